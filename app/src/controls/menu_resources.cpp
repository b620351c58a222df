// Menus of the controls.
#include "controls/menu_resources.h"

#include <QMenu>
#include <QString>
#include <string>

#include "kip/app/menus.h"
#include "kip/app/resources.h"

namespace kip {

// Builds popup menus whose actions carry a number as their data, so that a choice can be told by
// number and not by its text. One function reads a stored menu description and takes the numbers
// from it; the other splits plain text and numbers the lines itself. Both return menus without a
// parent, which Qt will not delete on its own.
QMenu* LoadMenuResource(std::string_view name) {
  ResHandle res = ResLoadNamed(std::string_view("MENU"), name);
  if (!res) return nullptr;
  const std::vector<MenuDesc> menus =
      ParseMenuDescription(std::string_view(reinterpret_cast<const char*>(res->data()), res->size()));
  if (menus.empty()) return nullptr;
  auto* menu = new QMenu();
  for (const MenuItemDesc& d : menus.front().items) {
    if (d.kind == MenuItemDesc::kSeparator) {
      menu->addSeparator()->setData(0);
      continue;
    }
    QAction* a = menu->addAction(QString::fromUtf8(d.text.data(), static_cast<qsizetype>(d.text.size())));
    a->setData(d.number);
  }
  return menu;
}

QMenu* MenuFromLines(std::string_view text) {
  auto* menu = new QMenu();
  int id = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = at;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    const std::string_view line = text.substr(at, end - at);
    // A line break ends the line: CR LF counts as one.
    size_t next = end;
    if (next < text.size() && text[next] == '\r') ++next;
    // For "a\r\nb" end is 1 and next moves to 2 and then 3. LF followed by CR is two breaks, so it
    // leaves an empty line between them.
    if (next < text.size() && text[next] == '\n' && (next == end || text[end] == '\r')) ++next;
    // The first empty line ends the list; as the very first line it still
    // gives one empty item.
    if (line.empty() && id > 0) break;
    ++id;
    if (line.empty()) {
      menu->addAction(QString())->setData(id);
      break;
    }
    if (line == "%-%") {
      menu->addSeparator()->setData(id);
    } else {
      QString s = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
      const QList<uint> cps = s.toUcs4();
      // Cutting by code points keeps a surrogate pair whole.
      if (cps.size() > 255) s = QString::fromUcs4(reinterpret_cast<const char32_t*>(cps.constData()), 255);
      menu->addAction(s)->setData(id);
    }
    if (end >= text.size()) break;
    // After a final line break this equals the text's size, so the loop ends without an extra
    // item.
    at = next;
  }
  return menu;
}

}  // namespace kip
