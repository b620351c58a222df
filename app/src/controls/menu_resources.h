// Menus of the controls: popup menus from the program's menu resources and
// from lines of text.
#pragma once

#include <string_view>

class QMenu;

namespace kip {

// The first menu of a menu resource (type "MENU", by name or number), one
// action per item carrying its number as data (separators carry 0); null
// when there is no such resource or it holds no menu.  The caller owns it.
QMenu* LoadMenuResource(std::string_view name);
// A menu of lines ended by CR, LF or both: identifiers 1, 2, 3 ... by line,
// "%-%" a separator (using up its identifier), lines cut at 255 code
// points, the list ending at the first empty line or the end.  A text that
// starts with a line break gives one empty item.
QMenu* MenuFromLines(std::string_view text);

}  // namespace kip
