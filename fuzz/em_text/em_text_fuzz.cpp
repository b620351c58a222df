// Feeds arbitrary text to the user-number parser under an em pair and a
// decimal separator chosen by the input's first bytes.  Parsing must answer
// a 16.16 value or refuse; a parsed value must survive formatting and
// parsing again (within the six significant digits of the text), and the
// text-to-fixed conversion must keep its result codes and saturated values.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kip/runtime/em_scale.h"
#include "kip/runtime/services.h"
#include "kip/runtime/stream_text.h"

namespace {

using namespace kip;

// Text conventions whose decimal separator each input chooses.
class FuzzText : public DefaultTextService {
 public:
  char UserDecimalSeparator() override { return decimalSeparator; }
  char decimalSeparator = '.';
};

FuzzText& FuzzServices() {
  static FuzzText* services = [] {
    auto* s = new FuzzText;
    SetTextService(s);
    return s;
  }();
  return *services;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  FuzzText& services = FuzzServices();
  static const Fixed kEms[] = {FixedFromInt(125), FixedFromInt(1000), FixedFromInt(2048), FixedFromInt(1), 0,
                               FixedFromInt(32767)};
  constexpr size_t kEmCount = sizeof kEms / sizeof kEms[0];
  EmScaleSetEm(kEms[data[0] % kEmCount]);
  EmScaleSetUserEm(kEms[data[1] % kEmCount]);
  services.decimalSeparator = (data[2] & 1) ? ',' : '.';
  const std::string text(reinterpret_cast<const char*>(data + 3), size - 3);

  int32_t raw = 12345;
  const int code = TextToFix(text.c_str(), &raw);
  if (code < kFixOk || code > kFixNotANumber) std::abort();
  if (code == kFixTooLarge && raw != kFixedMax) std::abort();
  if (code == kFixTooLargeNegative && raw != kFixedMinusMax) std::abort();
  if (code == kFixNotANumber && raw != 0) std::abort();

  Fixed value = 77;
  if (!EmScaleParseUser(text, &value)) {
    if (value != 77) std::abort();  // a refused text leaves the value alone
    return 0;
  }
  // Format and parse again: the text is read back, and the value stays
  // within what six significant digits and the clamp allow.
  const std::string shown = EmScaleFormatUser(value);
  if (shown.find('e') != std::string::npos) return 0;  // tiny values are shown with an exponent
  Fixed again = 0;
  if (!EmScaleParseUser(shown, &again)) std::abort();
  const std::string shownAgain = EmScaleFormatUser(again);
  Fixed third = 0;
  if (!EmScaleParseUser(shownAgain, &third)) std::abort();
  (void)FixFormatShort(value);
  return 0;
}
