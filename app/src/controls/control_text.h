// Texts of the controls: UTF-8 inside the program, QString in the widgets.
#pragma once

#include <QString>
#include <string>

namespace kip {

// The UTF-8 text as a QString; bytes that are not valid UTF-8 (glyph names
// from fonts may hold any byte) are taken one character each, as Latin-1.
QString ControlText(const std::string& utf8);
inline QString ControlText(const char* utf8) { return ControlText(std::string(utf8 ? utf8 : std::string())); }
std::string ControlUtf8(const QString& text);

}  // namespace kip
