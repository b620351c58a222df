// Fuzzes the engine-to-editor receiver.  The input is a call sequence: one
// byte picks the operation, the next bytes its arguments (32-bit values
// little-endian, texts as a length byte and bytes).  The calls are recorded
// into a TRANSFER_LOG and replayed into a BV2KipTransfer in chunks, as an
// open does.  The receiver never raises for any sequence; whatever it
// built is released and nothing may stay alive but what the program makes
// once (a replay that leaves objects is repeated, and the repeat must leave
// none).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kip/encodings/encodings.h"
#include "kip/engine/errors.h"
#include "support/call_input.h"
#include "kip/engine/font/transfer.h"
#include "kip/formats/engine_transfer.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "support/check.h"

namespace {

using namespace kip;

bool Setup() {
  FailFrame frame;
  InstallModelClasses();
  InitShippedEncodings();
  for (int32_t id : {EncIdUnicode(), EncIdWindows(), EncIdNotdef()}) EncodingGetCode(EncodingNotdef(), id);
  for (int c = 1; c <= 71; ++c) ObjectRelease(InternMName(std::string(1, static_cast<char>(c)).c_str()));
  return true;
}

using Input = kip::fuzzing::CallInput;

void Call(Input& in, eng::bv2kip_transfer& t) {
  switch (in.Byte() % 24) {
    case 0: t.begin_font(in.Text().c_str()); break;
    case 1: t.end_font(); break;
    case 2: { const int32_t k = in.Byte() % 32; t.set_name(k, in.Text().c_str()); break; }
    case 3: { const int32_t k = in.Byte() % 26; t.set_value(k, in.Small()); break; }
    case 4: { const int32_t k = in.Byte() % 26; t.set_metric(k, static_cast<double>(in.Int()) / (1 + in.Byte())); break; }
    case 5: { const int32_t k = in.Byte() % 4; t.set_flag(k, in.Small()); break; }
    case 6: t.reserve_glyphs(in.Small()); break;
    case 7: {
      const std::string name = in.Text();
      const uint8_t n = in.Byte();
      std::vector<int32_t> values(n == 0xFF ? 65 : n % 4);
      for (int32_t& v : values) v = static_cast<int32_t>(static_cast<uint32_t>(in.Small()) + 0x40u);  // wraps
      const int32_t a = in.Small(), top = in.Small(), bottom = in.Small();
      t.begin_glyph(name.c_str(), values.data(), static_cast<int32_t>(values.size()), a, top, bottom);
      break;
    }
    case 8: t.end_glyph(); break;
    case 9: t.begin_mask(); break;
    case 10: { const int32_t x = in.Small(), y = in.Small(); t.move_to(x, y, in.Byte() & 1); break; }
    case 11: { const int32_t x = in.Small(); t.line_to(x, in.Small()); break; }
    case 12: {
      int32_t v[6];
      for (int32_t& x : v) x = in.Small();
      t.curve_to(v[0], v[1], v[2], v[3], v[4], v[5]);
      break;
    }
    case 13: t.end_outline(); break;
    case 14: { const int32_t p = in.Small(); t.add_hstem(p, in.Small()); break; }
    case 15: { const int32_t p = in.Small(); t.add_vstem(p, in.Small()); break; }
    case 16: t.add_hguide(in.Small()); break;
    case 17: {
      // Images whose rows may be shorter than their width: the log checks
      // the record before copying; a refusal is the engine's range error.
      eng::TRANSFER_IMAGE image;
      image.width = in.Small();
      image.height = in.Small();
      image.bytesPerRow = in.Small();
      const std::vector<uint8_t> bits = in.Bytes(in.Byte());
      const int64_t need = static_cast<int64_t>(image.bytesPerRow) * image.height;
      if (need > static_cast<int64_t>(bits.size()) && image.bytesPerRow > 0) {
        image.height = static_cast<int32_t>(bits.size() / static_cast<size_t>(image.bytesPerRow));
      }
      image.bits = bits.empty() ? nullptr : bits.data();
      const int32_t a = in.Small(), c = in.Small(), d = in.Small();
      try {
        t.add_bitmap(&image, a, c, d, in.Small());
      } catch (const eng::Error&) {
      }
      break;
    }
    case 18: {
      const int32_t i = in.Small(), x = in.Small(), y = in.Small();
      t.add_component(i, x, y, (in.Byte() & 1) ? 1e300 : 1.0, (in.Byte() & 1) ? -0.5 : 1.0);
      break;
    }
    case 19: { const int32_t l = in.Small(), r = in.Small(); t.add_kerning(l, r, in.Small()); break; }
    case 20: { const int32_t l = in.Small(), r = in.Small(); t.add_vkerning(l, r, in.Small()); break; }
    case 21: t.begin_reading(in.Small()); break;
    case 22: { const int32_t c = in.Small(); t.set_encoding_name(c, in.Text().c_str()); break; }
    case 23: t.set_font_type(in.Small()); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  (void)ready;
  const size_t live = ObjectLiveCount();
  eng::TRANSFER_LOG log;
  Input in(data, size, true);
  int calls = 0;
  while (in.More() && calls++ < 4000) Call(in, log);
  log.Finish();
  const auto replay = [&log] {
    FailFrame frame;
    const CaughtFailure f = CatchFailure([&] {
      BV2KipTransfer receiver;
      size_t cursor = 0;
      while (cursor < log.Count()) cursor += log.Replay(&receiver, cursor, cursor + 7);
      ReleaseOpenResult(receiver.GetResult());
    });
    fuzzing::Check(!f.failed);
  };
  replay();
  // The first replay that needs one makes the objects the program makes once
  // (the document filer, interned names, encoding caches) and they stay; a
  // leak grows with every replay.  So a replay that left objects is run
  // again, and the second must leave none.
  if (ObjectLiveCount() != live) {
    const size_t after = ObjectLiveCount();
    replay();
    fuzzing::Check(ObjectLiveCount() == after);
  }
  return 0;
}
