// Each input is a program for the port: per step one byte chooses an entry
// of the operation table (or switches the painting route), and the values
// it takes follow as 32-bit numbers.  The port draws into a 64 x 64 printer
// canvas backed by an image, so no window system is needed.
#include <QImage>
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <cstring>

#include "kip/platform/antialias.h"
#include "kip/platform/canvas.h"
#include "kip/platform/port.h"
#include "kip/runtime/failure.h"

namespace {

// Turns the input into a sequence of calls on the port's drawing functions. Reader hands out
// operation codes and operands from one cursor, so what a step consumes decides where the next
// begins, and operands missing at the end read as zero. Canvas builds one drawing surface on the
// first call and returns the same one afterwards. The painting globals also outlive an input, so
// the entry point sets canvas and route before the loop and unwinds saved states, path, clip, dash
// and matrix after it.
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool more() const { return at < size; }
  uint8_t byte() { return at < size ? data[at++] : 0; }
  int32_t value() {
    // Big-endian: the bytes 00 01 00 00 give 65536, which is 1.0 in 16.16 fixed point. The shift
    // is done unsigned so that a set top bit cannot overflow a signed value.
    int32_t v = 0;
    for (int i = 0; i < 4; ++i) v = static_cast<int32_t>((static_cast<uint32_t>(v) << 8) | byte());
    return v;
  }
};

kip::Obj Canvas() {
  static kip::FailFrame frame;
  static kip::Obj canvas = nullptr;
  if (canvas) return canvas;
  canvas = [] {
    kip::PortInit(32);
    auto* page = new QImage(64, 64, QImage::Format_RGB32);
    page->fill(Qt::white);
    kip::Obj c = kip::ObjectRetain(kip::NewPrintCanvas(page));
    const kip::FixRect r{0, 0, 64 << 16, 64 << 16};
    kip::Send<kip::sel::MCanvasSetParms_t>(c, 0, 0, 1 << 16, 1 << 16, r, r);
    // The port and canvas live for the run and go at its end.
    std::atexit([] {
      // Registered after the static frame above was constructed, so this handler runs before that
      // frame is destroyed. The port ends before its canvas is released.
      kip::PortEnd();
      kip::ObjectRelease(canvas);
    });
    return c;
  }();
  return canvas;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kip::Obj canvas = Canvas();
  kip::PortSetCanvas(canvas);
  // An earlier input may have left this at 0 through operation 40.
  kip::GdiplusRunning = 1;
  kip::PortOps ops;
  kip::FillPortOps(&ops);
  Reader in{data, size};
  int steps = 0;
  // At most 2,000 steps run, which bounds the work for one input; bytes beyond them are ignored.
  while (in.more() && steps++ < 2000) {
    const uint8_t op = in.byte();
    const auto v = [&] { return in.value(); };
    const auto rect = [&] {
      kip::FixRect r;
      r.left = v();
      r.bottom = v();
      r.right = v();
      r.top = v();
      return r;
    };
    // Codes wrap, so bytes 0 and 48 both choose moveTo; remainder 47 falls to the default.
    switch (op % 48) {
      case 0: ops.moveTo(v(), v()); break;
      case 1: ops.lineTo(v(), v()); break;
      case 2: ops.curveTo(v(), v(), v(), v(), v(), v()); break;
      case 3: ops.closePath(); break;
      case 4: ops.newPath(); break;
      case 5: ops.rMoveTo(v(), v()); break;
      case 6: ops.rLineTo(v(), v()); break;
      case 7: ops.rCurveTo(v(), v(), v(), v(), v(), v()); break;
      case 8: ops.clip(); break;
      case 9: ops.eoClip(); break;
      case 10: ops.clipOval(rect()); break;
      case 11: ops.clipRect(rect()); break;
      case 12: { const kip::FixRect r = rect(); ops.clipRoundRect(r, v()); break; }
      case 13: ops.eoFill(); break;
      case 14: ops.fill(); break;
      case 15: ops.fillOval(rect()); break;
      case 16: ops.fillRect(rect()); break;
      case 17: { const kip::FixRect r = rect(); ops.fillRoundRect(r, v()); break; }
      case 18: ops.stroke(); break;
      case 19: ops.frameOval(rect()); break;
      case 20: ops.frameRect(rect()); break;
      case 21: { const kip::FixRect r = rect(); ops.frameRoundRect(r, v()); break; }
      case 22: {
        kip::Matrix m;
        const bool floating = in.byte() & 1;
        for (int i = 0; i < 6; ++i) m.v[i] = v();
        m.flags = floating ? kip::kMatrixFloat : 0;
        kip::MatrixSetFlags(&m, false);
        ops.concat(m);
        break;
      }
      case 23: ops.save(); break;
      case 24: ops.restore(); break;
      case 25: ops.reset(); break;
      case 26: ops.initMatrix(); break;
      case 27: ops.rotate(v()); break;
      case 28: {
        // Each value carries two 16-bit components, low half first: 0x00012345 gives 0x2345 and
        // then 0x0001.
        const uint32_t a = static_cast<uint32_t>(v()), b = static_cast<uint32_t>(v());
        ops.setCMYKColor(kip::PortCMYK{uint16_t(a), uint16_t(a >> 16), uint16_t(b), uint16_t(b >> 16)});
        break;
      }
      case 29: ops.setFlatness(v()); break;
      case 30: ops.setForeGray(v()); break;
      case 31: ops.setLineCap(static_cast<int16_t>(v())); break;
      case 32: ops.setLineJoin(static_cast<int16_t>(v())); break;
      case 33: ops.setLineWidth(v()); break;
      case 34: ops.setMiterLimit(v()); break;
      case 35: {
        const uint32_t a = static_cast<uint32_t>(v()), b = static_cast<uint32_t>(v());
        ops.setForeColor(kip::PortColor{uint16_t(a), uint16_t(a >> 16), uint16_t(b), uint16_t(b >> 16)});
        break;
      }
      case 36: ops.scale(v(), v()); break;
      case 37: ops.translate(v(), v()); break;
      case 38: {
        // A dash pattern of up to 8 lengths.
        kip::Fixed d[8];
        // Gives 0 to 8 entries, never more than d holds: a byte of 17 gives 8, and 18 gives 0.
        const int n = in.byte() % 9;
        for (int i = 0; i < n; ++i) d[i] = v();
        kip::PortSetDash(static_cast<int16_t>(n), d, v());
        break;
      }
      case 39: kip::PortSetPenMode(static_cast<int16_t>(in.byte() % 6) - 1); break;
      case 40: kip::GdiplusRunning = in.byte() & 1; break;
      case 41: kip::PortSetAntialias(in.byte() & 1); break;
      case 42: kip::GdiPathSnapping = in.byte() & 1; break;
      case 43: (void)kip::PortInStroke(v(), v()); break;
      case 44: (void)kip::PortInFill(v(), v()); break;
      case 45: (void)kip::PortInEOFill(v(), v()); break;
      case 46: {
        kip::Fixed dx = v(), dy = v();
        // The remainder keeps its sign and holds each shift under 100.0 either way, which still
        // exceeds the 64-pixel canvas: 200.0 becomes 0 and -150.0 becomes -50.0.
        kip::Send<kip::sel::MCanvasShiftBits_t>(canvas, dx % (100 << 16), dy % (100 << 16), true);
        break;
      }
      default: kip::PortSetStrokeAdjust(v()); break;
    }
  }
  // Back to the base state for the next input.
  while (kip::PortDepth() > 0) kip::PortRestore();
  // These calls follow the restores, since a restore after them could bring back state saved by
  // the finished input.
  kip::PortNewPath();
  kip::PortReset();
  kip::PortSetClip(nullptr);
  kip::PortSetDash(0, nullptr, 0);
  kip::PortInitMatrix();
  // Operation 42 may have cleared this global, and the start of an input does not set it.
  kip::GdiPathSnapping = 1;
  (void)kip::PortGetError();
  return 0;
}
