// Fuzzes the engine font builder.  The input is a sequence of calls: one
// byte picks the operation, the next bytes its arguments (32-bit values
// little-endian, texts as a length byte and bytes).  Refusals are
// eng::Error; anything else (a crash, a leak, an uncaught exception) is a
// finding.  Whatever the builder built is then sent into a call log, whose
// replay into a second log must print the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kip/engine/errors.h"
#include "support/call_input.h"
#include "kip/engine/font/transfer.h"
#include "kip/engine/font/transfer_builder.h"
#include "kip/engine/font/transfer_send.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void Quiet(void*, const char*) {}

using Input = kip::fuzzing::CallInput;

// A value in 1/256 units around a whole one.
double Exact(Input& in) {
  const int32_t whole = in.Small();
  return whole + (in.Byte() - 128) / 256.0;
}

void Call(Input& in, eng::bv2kip_transfer_send& b) {
  switch (in.Byte() % 29) {
    case 0: b.begin_font(in.Text().c_str()); break;
    case 1: b.end_font(); break;
    case 2: { const int32_t k = in.Byte() % 40; b.set_name(k, in.Text().c_str()); break; }
    case 3: { const int32_t k = in.Byte() % 30; b.set_value(k, in.Small()); break; }
    case 4: { const int32_t k = in.Byte() % 4; b.set_flag(k, in.Small()); break; }
    case 5: { const int32_t k = in.Small(); b.set_encoding_name(k, in.Text().c_str()); break; }
    case 6: b.reserve_glyphs(in.Small()); break;
    case 7: {
      const std::string name = in.Text();
      std::vector<int32_t> values(in.Byte() % 5);
      for (int32_t& v : values) v = in.Small() + 0x40;
      const int32_t a = in.Small(), t = in.Small(), bottom = in.Small();
      b.begin_glyph(name.c_str(), values.data(), static_cast<int32_t>(values.size()), a, t, bottom);
      break;
    }
    case 8: b.end_glyph(); break;
    case 9: b.begin_mask(); break;
    case 10: { const int32_t x = in.Small(), y = in.Small(); b.move_to(x, y, in.Byte() & 1); break; }
    case 11: { const int32_t x = in.Small(); b.line_to(x, in.Small()); break; }
    case 12: {
      int32_t v[6];
      for (int32_t& x : v) x = in.Small();
      b.curve_to(v[0], v[1], v[2], v[3], v[4], v[5]);
      break;
    }
    case 13: b.end_outline(); break;
    case 14: { const int32_t p = in.Small(); b.add_hstem(p, in.Small()); break; }
    case 15: { const int32_t p = in.Small(); b.add_vstem(p, in.Small()); break; }
    case 16: { const int32_t k = in.Small(); b.add_hint_replacement(k, in.Small()); break; }
    case 17: b.add_hguide(in.Small()); break;
    case 18:
    case 19: {
      eng::TRANSFER_IMAGE image;
      image.width = in.Small();
      image.height = in.Small();
      image.bytesPerRow = in.Small();
      const std::vector<uint8_t> bits = in.Bytes(in.Byte());
      // The record's size is the producer's promise: hand over no more
      // rows than the bytes hold.
      const int64_t need = static_cast<int64_t>(image.bytesPerRow) * image.height;
      if (need > static_cast<int64_t>(bits.size()) && need > 0 && image.bytesPerRow > 0) {
        image.height = static_cast<int32_t>(bits.size() / static_cast<size_t>(image.bytesPerRow));
      }
      image.bits = bits.empty() ? nullptr : bits.data();
      const int32_t a = in.Small(), c = in.Small();
      if (in.Byte() & 1) {
        b.add_bitmap(&image, a, c, in.Small(), in.Small());
      } else {
        b.set_background(&image, a, c, in.Small(), in.Small());
      }
      break;
    }
    case 20: {
      const int32_t i = in.Small(), x = in.Small(), y = in.Small();
      b.add_component(i, x, y, 1.0, (in.Byte() & 1) ? 0.5 : 1.0);
      break;
    }
    case 21: { const std::string n = in.Text(); const int32_t x = in.Small(); b.add_component_by_name(n.c_str(), x, in.Small(), 1, 1); break; }
    case 22: { const int32_t l = in.Small(), r = in.Small(); b.add_kerning(l, r, in.Small()); break; }
    case 23: { const std::string l = in.Text(), r = in.Text(); b.add_kerning_by_name(l.c_str(), r.c_str(), in.Small()); break; }
    case 24: { const int32_t l = in.Small(), r = in.Small(); b.add_vkerning(l, r, in.Small()); break; }
    case 25: { const std::string l = in.Text(), r = in.Text(); b.add_vkerning_by_name(l.c_str(), r.c_str(), in.Small()); break; }
    // The outline calls in fractional units (a CFF source's points).
    case 26: { const double x = Exact(in), y = Exact(in); b.move_to_exact(x, y, in.Byte() & 1); break; }
    case 27: { const double x = Exact(in); b.line_to_exact(x, Exact(in)); break; }
    case 28: {
      double v[6];
      for (double& x : v) x = Exact(in);
      b.curve_to_exact(v[0], v[1], v[2], v[3], v[4], v[5]);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  eng::bv2kip_transfer_send builder;
  builder.SetMessageSink(&Quiet, nullptr);
  int calls = 0;
  while (in.More() && calls++ < 4096) {
    try {
      Call(in, builder);
    } catch (const eng::Error&) {
      // A refusal; the builder stays usable.
    }
  }
  try {
    builder.end_font();
  } catch (const eng::Error&) {
  }
  eng::FONT* font = builder.get_font();
  if (font == nullptr) return 0;
  eng::TRANSFER_LOG log;
  try {
    eng::SendFontToTransfer(4, 0, font, &log, 0, nullptr);
  } catch (const eng::Error&) {
    return 0;
  }
  eng::TRANSFER_LOG again;
  log.Replay(&again);
  Check(again.Text() == log.Text());
  return 0;
}
