// Texts of the controls.
#include "controls/control_text.h"

#include "kip/app/text_convert.h"

namespace kip {

// Converts control texts between UTF-8 and QString; text that Utf8ToWide refuses is read as
// Latin-1, where no byte can fail.
QString ControlText(const std::string& utf8) {
  std::u16string wide;
  if (Utf8ToWide(utf8, wide)) return QString::fromStdU16String(wide);
  return QString::fromLatin1(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string ControlUtf8(const QString& text) { return text.toStdString(); }

}  // namespace kip
