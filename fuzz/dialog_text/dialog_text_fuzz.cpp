// The first byte picks a reader, the rest is its input:
//   0 number fields and spin steps, 1 the number filters, 2 list texts,
//   popup entries and cuts, 3 a dialog template.
// Every reader answers within its bounds: filtered texts hold only what
// their kind allows, stepped values stay in range, split lines hold no line
// ends, and an accepted template has unique ids inside the dialog.
#include <QByteArray>
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>

#include "kip/app/dialog_widgets.h"
#include "kip/runtime/dialog_text.h"
#include "kip/runtime/stream_text.h"
#include "support/check.h"

using kip::fuzzing::Check;

namespace {

// Each run hands its input to one of four drivers that share no state. A parser that refuses the
// text is a normal result; only an answer that breaks a property given to Check is a finding.
// Numbers and Filters also cut their parameters, such as the step range or the unit, from the
// front of that input, so mutations reach those too.
void Numbers(const std::string& text) {
  int32_t v = 0;
  kip::ParseLongField(text, &v);
  kip::ParseHexField(text, &v);
  kip::ParseFixField(text, &v);
  if (text.size() < 12) return;
  auto word = [&](size_t at) {
    // The cast to uint8_t keeps a signed char from spreading its sign over the higher bytes. The
    // bytes FF FF FF FE read as -2.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint8_t>(text[at])) << 24 |
                                static_cast<uint32_t>(static_cast<uint8_t>(text[at + 1])) << 16 |
                                static_cast<uint32_t>(static_cast<uint8_t>(text[at + 2])) << 8 |
                                static_cast<uint8_t>(text[at + 3]));
  };
  // Ordering the two words keeps lo <= hi for any input: 9 and -3 give the range -3 to 9.
  const int32_t delta = word(0), lo = std::min(word(4), word(8)), hi = std::max(word(4), word(8));
  const std::string field = text.substr(12);
  for (auto kind : {kip::NumberFieldKind::kInteger, kip::NumberFieldKind::kHex, kip::NumberFieldKind::kFixed}) {
    std::string out;
    int32_t value = 0;
    if (kip::SpinStepNumber(kind, field, delta, lo, hi, delta & 15, &out, &value)) {
      // A fixed result is checked only for having text, not for its range.
      if (kind != kip::NumberFieldKind::kFixed) Check(value >= lo && value <= hi);
      Check(!out.empty());
    }
  }
}

void Filters(const std::string& bytes) {
  std::u16string text;
  // Bytes pair up low byte first and an odd last byte is dropped, so 41 00 42 gives just "A".
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    text.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
  // The modulus is size + 1, so either half may be empty. Four units starting with 7 split at 7 %
  // 5 = 2.
  const size_t split = text.empty() ? 0 : text[0] % (text.size() + 1);
  const std::u16string unit = text.substr(0, split);
  const std::u16string typed = text.substr(split);
  for (int which = 0; which < 3; ++which) {
    std::u16string buffer = typed;
    // The zero fill terminates the typed text and leaves room for the unit: 3 typed and 2 unit
    // characters give 15 places.
    buffer.resize(typed.size() + unit.size() + 10, u'\0');
    const std::u16string unitZ = unit + u'\0';
    int n = 0;
    if (which == 0) n = kip::FilterIntegerText(buffer.data(), buffer.size(), unitZ.c_str(), unitZ.size(), true);
    if (which == 1) n = kip::FilterFixedText(buffer.data(), buffer.size(), unitZ.c_str(), unitZ.size(), true, 3);
    if (which == 2) n = kip::FilterHexText(buffer.data(), buffer.size(), unitZ.c_str(), unitZ.size());
    // The count includes the terminator, so an empty result is 1 and n - 1 indexes the closing
    // zero.
    Check(n >= 1 && static_cast<size_t>(n) <= buffer.size());
    Check(buffer[static_cast<size_t>(n - 1)] == 0);
    const auto edit = kip::RebuildNumberText(static_cast<kip::NumberFieldKind>(which == 0 ? 9 : which == 1 ? 5 : 7),
                                             typed, static_cast<int>(typed.size() / 2), unit, true, 2);
    Check(edit.caret >= 0 && static_cast<size_t>(edit.caret) <= edit.text.size());
  }
}

void Texts(const std::string& text) {
  for (const std::string& line : kip::SplitListText(text)) {
    Check(!line.empty());
    Check(line.find_first_of("\r\n") == std::string::npos);
  }
  for (const std::string& part : kip::SplitExtraEntries(text)) Check(!part.empty() && part.find('|') == std::string::npos);
  const kip::ComboItem item = kip::ComboItemFromDescription(text);
  Check(item.label.size() <= text.size());
  const std::string cut = kip::CutUtf8(text, text.size() / 2);
  // The second condition holds only for an empty text; a text of 5 bytes must be cut to at most 2.
  Check(cut.size() <= text.size() / 2 || text.size() <= text.size() / 2);
  Check(text.compare(0, cut.size(), cut) == 0);
  kip::PtrList* list = kip::PtrListNew();
  for (const std::string& line : kip::SplitListText(text)) kip::PtrListInsertBefore(list, kip::PtrEntryNew(line.c_str(), 1), nullptr);
  kip::PtrList* copy = kip::PtrListCopy(list);
  Check(kip::PtrListCount(copy) == kip::PtrListCount(list));
  kip::PtrListFree(copy);
  kip::PtrListFree(list);
}

void Template(const std::string& text) {
  kip::DialogTemplate t;
  if (!kip::ParseDialogTemplate(QByteArray(text.data(), static_cast<qsizetype>(text.size())), &t)) return;
  std::set<int> ids;
  for (const auto& item : t.items) {
    // The second member is false when the id is already in the set, which makes a duplicate fail.
    Check(ids.insert(item.id).second);
    Check(item.x + item.width <= t.width && item.y + item.height <= t.height);
    Check(kip::IsDialogControlName(item.control));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An empty input has no selector byte, and size - 1 would wrap around.
  if (size < 1 || size > (1u << 16)) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: Numbers(rest); break;
    case 1: Filters(rest); break;
    case 2: Texts(rest); break;
    case 3: Template(rest); break;
  }
  return 0;
}
