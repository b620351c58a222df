// The Type 2 charstring interpreter: builds the glyph directly (nodes,
// stems, hint-replacement program, advance width, endchar accents) for
// every master at once, and runs the programs embedded in DICTs.
//
// Operands keep one exact value per master; a node point or stem edge is
// rounded once when stored.  Subroutines nest at most kMaxSubrDepth deep,
// an operator budget bounds the work one charstring may ask for, and every
// operator that takes operands from the top of the stack checks the depth.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "kip/engine/numeric.h"
#include "kip/engine/postscript/cff_reader.h"

namespace eng {

namespace {

// A stored coordinate: rounded once, its low 16 bits kept.
int16_t Coord(double v) {
  // The clamp keeps the conversion to int64_t defined for huge values. The result then wraps
  // instead of saturating: 40000 is stored as -25536.
  if (!std::isfinite(v)) return 0;
  const double r = std::clamp(RoundHalfDown(v), -1e15, 1e15);
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int64_t>(r) & 0xFFFF));
}

// Converting an out-of-range double to an integer is undefined in C++, so the value is clamped
// first. The fraction is cut off, and callers that want rounding do it beforehand.
int32_t Saturate(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// Reads the high byte first. The caller must have checked that two bytes are left.
uint32_t Get16(const uint8_t* p) { return (static_cast<uint32_t>(p[0]) << 8) | p[1]; }

}  // namespace

// An entry carries three views of one operand: m for each master, value for the blended real and
// scalar for the integer. A literal is the same in every master; the blend operator is what makes
// them differ. Path and stem operators read m, while arithmetic reads value and scalar.
int CFF_READER::Push(double v, bool integral) {
  if (depth_ >= kMaxStack) return kCffStackOverflow;
  Entry& e = stack_[depth_++];
  for (int m = 0; m < masters_; ++m) e.m[m] = v;
  e.value = v;
  e.scalar = integral ? static_cast<int32_t>(v) : Saturate(RoundHalfDown(v));
  return 0;
}

// Callers first take their own operands off, so whatever is left at the bottom of the stack is the
// width, given relative to the nominal width. With nominal 500 a remaining -20 sets 480. With
// nothing left, the default width set before the run stands. The stack is empty afterwards in both
// cases.
void CFF_READER::WidthRule() {
  if (depth_ > 0 && sink_ != nullptr) {
    const size_t fd = static_cast<size_t>(fd_);
    sink_->Width((fd < nominalWidth_.size() ? nominalWidth_[fd][0] : 0.0) + stack_[0].m[0]);
  }
  if (depth_ > 0 && glyph_ != nullptr) {
    const size_t fd = static_cast<size_t>(fd_);
    for (int m = 0; m < masters_; ++m) {
      const double nominal = fd < nominalWidth_.size() ? nominalWidth_[fd][m] : 0.0;
      glyph_->Metrics(m) = SPOINT(Coord(nominal + stack_[0].m[m]), 0);
    }
  }
  depth_ = 0;
}

// Slot 0 of px and py is the end point of a curve and slots 1 and 2 are its control points. A sink
// receives master 0 at once; otherwise the node is packed into nodeBytes_ until FlushNodes. False
// means the node limit is reached, which Interpret reports as kCffTooComplex.
bool CFF_READER::AppendNode(uint16_t type, int points, const double (*px)[kMaxMasters],
                            const double (*py)[kMaxMasters]) {
  if (nodeCount_ >= kMaxNodes) return false;
  if (sink_ != nullptr) {
    ++nodeCount_;
    if (type == kNodeMove) {
      sink_->MoveTo(px[0][0], py[0][0]);
    } else if (type == kNodeLine) {
      sink_->LineTo(px[0][0], py[0][0]);
    } else {
      // The sink takes the control points first, so the end point in slot 0 goes last.
      sink_->CurveTo(px[1][0], py[1][0], px[2][0], py[2][0], px[0][0], py[0][0]);
    }
    return true;
  }
  for (int k = 0; k < points; ++k) {
    // All masters of one point lie together: with two masters, point 1 of master 0 is at index 2.
    // Exact coordinates are kept for single-master fonts alone.
    for (int m = 0; m < masters_; ++m) scratch_.pts[k * masters_ + m] = SPOINT(Coord(px[k][m]), Coord(py[k][m]));
    if (masters_ == 1) exact_.push_back(DPOINT(px[k][0], py[k][0]));
  }
  scratch_.header = type;
  // The node's size depends on its header, so the header is set before Size is asked. Only that
  // many bytes are kept, which packs the buffer without gaps.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&scratch_);
  nodeBytes_.insert(nodeBytes_.end(), bytes, bytes + scratch_.Size(masters_));
  ++nodeCount_;
  return true;
}

// Moves everything gathered during a run into the glyph and empties the buffers. The node memory
// is reserved in one step beforehand, so the appends need not grow it piece by piece.
void CFF_READER::FlushNodes() {
  if (glyph_ != nullptr && nodeCount_ > 0) {
    glyph_->ReserveTotal(glyph_->Used() + static_cast<uint32_t>(nodeBytes_.size()));
    NODE node;
    for (size_t at = 0; at < nodeBytes_.size();) {
      // The records differ in length. The two header bytes are copied first because Size needs
      // them, and then the full record is copied over them.
      std::memcpy(static_cast<void*>(&node), nodeBytes_.data() + at, 2);
      const size_t size = static_cast<size_t>(node.Size(masters_));
      std::memcpy(static_cast<void*>(&node), nodeBytes_.data() + at, size);
      glyph_->AppendNode(&node);
      at += size;
    }
    // Fractional coordinates stay beside the whole units the nodes hold.
    if (masters_ == 1) glyph_->exactPoints.insert(glyph_->exactPoints.end(), exact_.begin(), exact_.end());
  }
  nodeBytes_.clear();
  exact_.clear();
  nodeCount_ = 0;
  // Hints are created only when there is a stem or a hintmask to store, so an unhinted glyph keeps
  // a null hints pointer.
  if (glyph_ != nullptr && (!hRows_.empty() || !vRows_.empty() || maskSeen_)) {
    if (glyph_->hints == nullptr) glyph_->hints = new GLYPHHINTS(masters_);
    auto move = [&](DYNARRAY<HINT>& list, const std::vector<HINT>& rows) {
      // The rows hold one record per master for each stem, so six rows with two masters make three
      // stems.
      const int n = static_cast<int>(rows.size()) / masters_;
      if (n == 0) return;
      list.Append(rows.data(), n);
    };
    move(glyph_->hints->Horizontal(), hRows_);
    move(glyph_->hints->Vertical(), vRows_);
    if (!program_.empty()) {
      DYNARRAY<HINTREPL>& p = glyph_->hints->Replacement();
      p.Append(program_.data(), static_cast<int>(program_.size()));
    }
  }
  hRows_.clear();
  vRows_.clear();
  program_.clear();
  maskSeen_ = false;
}

// A drawing operator before any moveto starts a contour at the current point.
void CFF_READER::OpenContourIfNeeded() {
  // The flag stays set until the next run starts, so at most one implied moveto is added. A failed
  // append can be ignored here, since the drawing node that follows meets the same limit and
  // reports it.
  if (contourOpen_) return;
  contourOpen_ = true;
  // x_ is one row of masters, so its address can serve as a list of one point.
  const double(*px)[kMaxMasters] = &x_;
  const double(*py)[kMaxMasters] = &y_;
  AppendNode(kNodeMove, 1, px, py);
}

// Reads pairs of distance and width, each distance counted from the far edge of the stem before.
// An odd count means that the lowest operand is the glyph width: 30 10 20 sets aside 30 and makes
// a stem from 10 to 30. Positions start again from 0 on each call.
int CFF_READER::Stems(bool horizontal) {
  const int first = depth_ % 2;
  if (sink_ != nullptr) {
    double position = 0;
    for (int i = first; i + 1 < depth_; i += 2) {
      if (hstems_ + vstems_ >= kMaxStems) return kCffTooComplex;
      const double low = position + stack_[i].m[0];
      position = low + stack_[i + 1].m[0];
      sink_->Stem(horizontal, low, position);
      ++(horizontal ? hstems_ : vstems_);
    }
  } else if (glyph_ != nullptr) {
    std::vector<HINT>& rows = horizontal ? hRows_ : vRows_;
    double position[kMaxMasters] = {};
    HINT row;
    for (int i = first; i + 1 < depth_; i += 2) {
      // The limit applies to horizontal and vertical stems together.
      if (hstems_ + vstems_ >= kMaxStems) return kCffTooComplex;
      for (int m = 0; m < masters_; ++m) {
        position[m] += stack_[i].m[m];
        // Only the stored copy is rounded. The running position stays exact, so rounding errors do
        // not add up along a row of stems.
        row.position = Coord(position[m]);
        row.width = Coord(stack_[i + 1].m[m]);
        position[m] += stack_[i + 1].m[m];
        rows.push_back(row);
      }
      ++(horizontal ? hstems_ : vstems_);
    }
  }
  // Leaves exactly the width operand, or nothing, for WidthRule to find.
  depth_ = first;
  WidthRule();
  return 0;
}

// Takes the subroutine number from the stack and runs it through a nested Interpret with cur_
// pointed at its bytes. A failure also sets stop_, so the callers further out end as well.
int CFF_READER::CallSubr(const SubrSet* set, int depth) {
  if (depth_ < 1) return kCffStackUnderflow;
  // The bias is added in 64 bits so that an extreme operand cannot overflow before the range test.
  // With a bias of 107, operand -107 selects subroutine 0.
  const int64_t index = int64_t{stack_[--depth_].scalar} + (set != nullptr ? set->bias : 0);
  if (set == nullptr || index < 0 || index >= set->Count()) {
    stop_ = true;
    return kCffBadSubr;
  }
  if (depth + 1 > kMaxSubrDepth) {
    stop_ = true;
    return kCffSubrDepth;
  }
  const Cursor saved = cur_;
  if (!set->owned.empty()) {
    // A set either owns its subroutines as separate byte vectors or points into the font data,
    // where each one ends at the next offset.
    const std::vector<uint8_t>& bytes = set->owned[static_cast<size_t>(index)];
    cur_ = Cursor{bytes.data(), 0, bytes.size()};
  } else {
    cur_ = Cursor{set->base + set->offsets[index], 0, set->offsets[index + 1] - set->offsets[index]};
  }
  const int r = Interpret(depth + 1);
  if (r < 0) {
    stop_ = true;
    return r;
  }
  // An endchar inside the subroutine ends the whole glyph, so the caller's position is not
  // restored. It is needed only after an ordinary return.
  if (stop_) return r;
  cur_ = saved;
  return 0;
}

// The state every charstring run starts from.
void CFF_READER::StartRun(GLYPH* glyph, const uint8_t* data, size_t length) {
  // Starts at the origin for all masters. The operator budget set below is shared with the
  // subroutines of the run, because they execute within the same recursion. Hint rows are not
  // reset here; RunGlyphCharstring does that itself.
  for (int m = 0; m < kMaxMasters; ++m) x_[m] = y_[m] = 0;
  hstems_ = vstems_ = 0;
  stop_ = false;
  depth_ = 0;
  contourOpen_ = false;
  budget_ = kOperatorBudget;
  glyph_ = glyph;
  cur_ = Cursor{data, 0, length};
  nodeBytes_.clear();
  exact_.clear();
  nodeCount_ = 0;
}

// Fills the glyph for all masters. What was gathered before an error is still flushed into it, so
// the caller must look at the result to tell a complete outline from a partial one.
int CFF_READER::RunGlyphCharstring(GLYPH* glyph, const uint8_t* data, size_t length) {
  StartRun(glyph, data, length);
  const size_t fd = static_cast<size_t>(fd_);
  for (int m = 0; m < masters_ && glyph != nullptr; ++m) {
    // The default width goes in first; WidthRule overwrites it if the charstring carries a width
    // of its own.
    const double width = fd < defaultWidth_.size() ? defaultWidth_[fd][m] : 0.0;
    glyph->Metrics(m) = SPOINT(Coord(width), 0);
  }
  hRows_.clear();
  vRows_.clear();
  program_.clear();
  maskSeen_ = false;
  const int r = Interpret(0);
  FlushNodes();
  glyph_ = nullptr;
  return r;
}

// Sends master 0 to the sink and leaves no outline in the reader. The font dict index given here
// applies to this run alone and is put back afterwards.
int CFF_READER::RunOutline(Type2OutlineSink* sink, int fd, const uint8_t* data, size_t length) {
  if (sink == nullptr) return kCffNoFont;
  StartRun(nullptr, data, length);
  // Set for the duration of the run only. A sink left behind would make a later RunProgram draw
  // instead of just calculating.
  sink_ = sink;
  const int savedFd = fd_;
  fd_ = std::clamp(fd, 0, 255);
  const int r = Interpret(0);
  nodeCount_ = 0;
  sink_ = nullptr;
  fd_ = savedFd;
  return r;
}

// With no glyph, the arithmetic and blend operators still work and their results stay on the
// stack, where the caller finds them as the first depth_ entries.
int CFF_READER::RunProgram(const uint8_t* data, size_t length) {
  depth_ = 0;
  stop_ = false;
  budget_ = kOperatorBudget;
  glyph_ = nullptr;
  cur_ = Cursor{data, 0, length};
  return Interpret(0);
}

// Runs the bytes at cur_ until a return, an endchar, the end of the data or an error. A return
// gives 0 and an endchar gives the number of values left on the stack. Numbers are pushed and the
// loop goes on; operators spend budget and then act. The argument is the subroutine nesting level.
int CFF_READER::Interpret(int depth) {
  const int M = masters_;
  auto need = [&](int n) { return depth_ >= n; };
  // Appends a curve from the current point through the deltas d (six per
  // master: dxa dya dxb dyb dxc dyc) for every master.
  double d[kMaxMasters][6];
  auto curve = [&]() -> bool {
    OpenContourIfNeeded();
    double px[3][kMaxMasters], py[3][kMaxMasters];
    for (int m = 0; m < M; ++m) {
      // From (0, 0) the deltas 10 0 10 20 0 30 give control points (10, 0) and (20, 20) and the
      // end point (20, 50), which also becomes the new current point.
      px[1][m] = x_[m] + d[m][0];
      py[1][m] = y_[m] + d[m][1];
      px[2][m] = px[1][m] + d[m][2];
      py[2][m] = py[1][m] + d[m][3];
      px[0][m] = px[2][m] + d[m][4];
      py[0][m] = py[2][m] + d[m][5];
      x_[m] = px[0][m];
      y_[m] = py[0][m];
    }
    return AppendNode(kNodeCurve, 3, px, py);
  };
  auto line = [&](const double* dx, const double* dy) -> bool {
    // This must come before the position changes, or an implied contour would start at the end of
    // the line. A null delta means no movement along that axis.
    OpenContourIfNeeded();
    for (int m = 0; m < M; ++m) {
      x_[m] += dx != nullptr ? dx[m] : 0.0;
      y_[m] += dy != nullptr ? dy[m] : 0.0;
    }
    const double(*px)[kMaxMasters] = &x_;
    const double(*py)[kMaxMasters] = &y_;
    return AppendNode(kNodeLine, 1, px, py);
  };
  auto move = [&](const double* dx, const double* dy) -> bool {
    for (int m = 0; m < M; ++m) {
      x_[m] += dx != nullptr ? dx[m] : 0.0;
      y_[m] += dy != nullptr ? dy[m] : 0.0;
    }
    // Marks the contour as begun, so the next drawing operator adds no moveto of its own.
    contourOpen_ = true;
    const double(*px)[kMaxMasters] = &x_;
    const double(*py)[kMaxMasters] = &y_;
    return AppendNode(kNodeMove, 1, px, py);
  };
  auto pop = [&](Entry* out) -> bool {
    if (depth_ < 1) return false;
    *out = stack_[--depth_];
    return true;
  };
  // Does not check for room. Callers have popped at least one entry before, or test the depth
  // themselves.
  auto pushEntry = [&](double value, int32_t scalar) {
    Entry& e = stack_[depth_++];
    for (int m = 0; m < M; ++m) e.m[m] = value;
    e.value = value;
    e.scalar = scalar;
  };

  for (;;) {
    if (cur_.pos >= cur_.end) return kCffEnd;
    const uint8_t b0 = cur_.data[cur_.pos++];
    int r = 0;
    if (b0 >= 32 || b0 == 28) {
      if (b0 <= 246 && b0 != 28) {
        // One byte covers -107 to 107; 139 stands for 0.
        r = Push(b0 - 139, true);
      } else if (b0 <= 250 && b0 != 28) {
        if (cur_.pos >= cur_.end) return kCffEnd;
        // Bytes 248 10 give 256 + 10 + 108 = 374.
        r = Push((b0 - 247) * 256 + cur_.data[cur_.pos++] + 108, true);
      } else if (b0 <= 254 && b0 != 28) {
        if (cur_.pos >= cur_.end) return kCffEnd;
        // The negative mirror of the form above: bytes 252 10 give -374.
        r = Push(-(b0 - 251) * 256 - cur_.data[cur_.pos++] - 108, true);
      } else if (b0 == 28) {
        if (cur_.end - cur_.pos < 2) return kCffEnd;
        // The cast to int16_t restores the sign, so bytes FF FE give -2.
        r = Push(static_cast<int16_t>(Get16(cur_.data + cur_.pos)), true);
        cur_.pos += 2;
      } else {
        if (cur_.end - cur_.pos < 4) return kCffEnd;
        // A signed number with 16 fraction bits: 00 01 80 00 gives 1.5.
        const uint32_t u = (Get16(cur_.data + cur_.pos) << 16) | Get16(cur_.data + cur_.pos + 2);
        cur_.pos += 4;
        r = Push(static_cast<int32_t>(u) / 65536.0, false);
      }
      if (r < 0) return r;
      continue;
    }
    // Counts operators across all nesting levels. Without it, subroutines that call others many
    // times over could turn a short charstring into an enormous amount of work.
    if (--budget_ < 0) return kCffTooComplex;
    int op = b0;
    if (op == 12) {
      if (cur_.pos >= cur_.end) return kCffEnd;
      // Two-byte operators are moved above 1000 so that one switch serves both kinds: 12 35
      // becomes 1035.
      op = 1000 + cur_.data[cur_.pos++];
    }
    // Without a glyph, path, stem, mask and subroutine operators only empty
    // the stack.
    if (glyph_ == nullptr && sink_ == nullptr) {
      switch (op) {
        case 1: case 3: case 18: case 23: case 4: case 22: case 21: case 5: case 6: case 7: case 8:
        case 24: case 25: case 26: case 27: case 30: case 31: case 1034: case 1035: case 1036: case 1037:
        case 10: case 29: case 11:
          depth_ = 0;
          continue;
        case 19: case 20:
          depth_ = 0;
          continue;
        case 14:
          stop_ = true;
          // The stack is kept here, because the values on it are the outcome of the program.
          return depth_;
        default:
          break;
      }
    }
    bool ok = true;
    switch (op) {
      case 1: case 18:
        r = Stems(true);
        break;
      case 3: case 23:
        r = Stems(false);
        break;
      case 4:     // vmoveto
      case 22: {  // hmoveto
        if (!need(1)) return kCffStackUnderflow;
        // Points into the stack, so the entry is dropped only after the move has read it. In "-20
        // 100 hmoveto" the 100 moves the point and -20 remains for WidthRule.
        const double* delta = stack_[depth_ - 1].m;
        ok = op == 4 ? move(nullptr, delta) : move(delta, nullptr);
        --depth_;
        WidthRule();
        break;
      }
      case 21: {  // rmoveto
        if (!need(2)) return kCffStackUnderflow;
        ok = move(stack_[depth_ - 2].m, stack_[depth_ - 1].m);
        depth_ -= 2;
        WidthRule();
        break;
      }
      case 5:  // rlineto
        // A single operand left over at the end is ignored.
        for (int i = 0; i + 1 < depth_ && ok; i += 2) ok = line(stack_[i].m, stack_[i + 1].m);
        depth_ = 0;
        break;
      case 6:    // hlineto
      case 7: {  // vlineto
        for (int i = 0; i < depth_ && ok; ++i) {
          // The directions alternate, starting with horizontal for hlineto and vertical for
          // vlineto.
          const bool horizontal = (i % 2 == 0) == (op == 6);
          ok = horizontal ? line(stack_[i].m, nullptr) : line(nullptr, stack_[i].m);
        }
        depth_ = 0;
        break;
      }
      case 8:  // rrcurveto
        for (int i = 0; i + 5 < depth_ && ok; i += 6) {
          for (int m = 0; m < M; ++m)
            for (int k = 0; k < 6; ++k) d[m][k] = stack_[i + k].m[m];
          ok = curve();
        }
        depth_ = 0;
        break;
      case 24: {  // rcurveline
        if (!need(2)) return kCffStackUnderflow;
        // The last two operands belong to the closing line, so 14 operands make two curves and a
        // line.
        const int curves = (depth_ - 2) / 6;
        for (int c = 0; c < curves && ok; ++c) {
          for (int m = 0; m < M; ++m)
            for (int k = 0; k < 6; ++k) d[m][k] = stack_[c * 6 + k].m[m];
          ok = curve();
        }
        if (ok) ok = line(stack_[depth_ - 2].m, stack_[depth_ - 1].m);
        depth_ = 0;
        break;
      }
      case 25: {  // rlinecurve
        if (!need(6)) return kCffStackUnderflow;
        // The last six operands belong to the closing curve, so 10 operands make two lines and a
        // curve.
        const int lines = (depth_ - 6) / 2;
        for (int i = 0; i < lines && ok; ++i) ok = line(stack_[2 * i].m, stack_[2 * i + 1].m);
        for (int m = 0; m < M; ++m)
          for (int k = 0; k < 6; ++k) d[m][k] = stack_[depth_ - 6 + k].m[m];
        if (ok) ok = curve();
        depth_ = 0;
        break;
      }
      case 26:    // vvcurveto
      case 27: {  // hhcurveto
        int i = 0;
        double first[kMaxMasters] = {};
        // An odd count puts one extra delta first. It shifts the start of the first curve across
        // the main direction and is zeroed after that curve. In vvcurveto, 3 10 5 20 10 gives the
        // deltas (3, 10), (5, 20) and (0, 10).
        if (depth_ % 2 == 1) {
          for (int m = 0; m < M; ++m) first[m] = stack_[0].m[m];
          i = 1;
        }
        for (; i + 3 < depth_ && ok; i += 4) {
          for (int m = 0; m < M; ++m) {
            const double a = stack_[i].m[m], bx = stack_[i + 1].m[m], by = stack_[i + 2].m[m], c = stack_[i + 3].m[m];
            if (op == 26) {
              d[m][0] = first[m], d[m][1] = a, d[m][2] = bx, d[m][3] = by, d[m][4] = 0, d[m][5] = c;
            } else {
              d[m][0] = a, d[m][1] = first[m], d[m][2] = bx, d[m][3] = by, d[m][4] = c, d[m][5] = 0;
            }
            first[m] = 0;
          }
          ok = curve();
        }
        depth_ = 0;
        break;
      }
      case 30:    // vhcurveto
      case 31: {  // hvcurveto
        const int curves = (depth_ - depth_ % 2) / 4;
        // One operand beyond a multiple of four gives the last curve an end that is not strictly
        // horizontal or vertical. Nine operands make two curves, and the ninth goes to the second.
        const bool extra = depth_ % 4 == 1;
        bool vertical = op == 30;
        for (int c = 0; c < curves && ok; ++c, vertical = !vertical) {
          const bool last = c == curves - 1;
          for (int m = 0; m < M; ++m) {
            const double a = stack_[4 * c].m[m], bx = stack_[4 * c + 1].m[m], by = stack_[4 * c + 2].m[m],
                         e = stack_[4 * c + 3].m[m];
            const double f = last && extra ? stack_[depth_ - 1].m[m] : 0.0;
            // A curve that leaves vertically arrives horizontally and the other way round, which
            // is why the direction flips after each one.
            if (vertical) {
              d[m][0] = 0, d[m][1] = a, d[m][2] = bx, d[m][3] = by, d[m][4] = e, d[m][5] = f;
            } else {
              d[m][0] = a, d[m][1] = 0, d[m][2] = bx, d[m][3] = by, d[m][4] = f, d[m][5] = e;
            }
          }
          ok = curve();
        }
        depth_ = 0;
        break;
      }
      case 1034:    // hflex
      case 1035:    // flex
      case 1036:    // hflex1
      case 1037: {  // flex1
        const int n = op == 1034 ? 7 : op == 1035 ? 13 : op == 1036 ? 9 : 11;
        if (!need(n)) return kCffStackUnderflow;
        // The operands are counted from the top of the stack, so extra ones below them are not
        // touched.
        const int base = depth_ - n;
        double e[kMaxMasters][12];
        for (int m = 0; m < M; ++m) {
          auto a = [&](int k) { return stack_[base + k].m[m]; };
          if (op == 1034) {
            // The second curve takes back the a(2) of the first, so hflex ends at the height where
            // it began.
            const double v[12] = {a(0), 0, a(1), a(2), a(3), 0, a(4), 0, a(5), -a(2), a(6), 0};
            std::memcpy(e[m], v, sizeof v);
          } else if (op == 1035) {
            // The thirteenth operand is taken off the stack but does not affect the curves.
            for (int k = 0; k < 12; ++k) e[m][k] = a(k);
          } else if (op == 1036) {
            // The last vertical delta cancels all the earlier ones, so the end point returns to
            // the starting height.
            const double v[12] = {a(0), a(1), a(2), a(3), a(4), 0, a(5), 0, a(6), a(7), a(8), -(a(1) + a(3) + a(7))};
            std::memcpy(e[m], v, sizeof v);
          } else {
            double dx = 0, dy = 0;
            for (int k = 0; k < 10; k += 2) dx += a(k), dy += a(k + 1);
            for (int k = 0; k < 10; ++k) e[m][k] = a(k);
            // The single last operand extends the longer direction, and the other coordinate
            // returns to its start. With sums dx = 50 and dy = 5 it is a horizontal delta and the
            // vertical one becomes -5. A tie counts as vertical.
            if (std::fabs(dy) < std::fabs(dx)) {
              e[m][10] = a(10), e[m][11] = -dy;
            } else {
              e[m][10] = -dx, e[m][11] = a(10);
            }
          }
        }
        for (int half = 0; half < 2 && ok; ++half) {
          for (int m = 0; m < M; ++m)
            for (int k = 0; k < 6; ++k) d[m][k] = e[m][half * 6 + k];
          ok = curve();
        }
        // flex1 marks the font as one with flex hints (read by the Type 1
        // generation).
        if (op == 1037 && font_ != nullptr) font_->flexFlag = 1;
        depth_ = 0;
        break;
      }
      case 14: {  // endchar
        // Four operands on top make an accented glyph: the accent's x and y offset, then the base
        // and accent codes. Counting from the top leaves a width below them for WidthRule.
        if (depth_ >= 4 && sink_ != nullptr) {
          sink_->Accent(stack_[depth_ - 4].m[0], stack_[depth_ - 3].m[0], stack_[depth_ - 2].scalar,
                        stack_[depth_ - 1].scalar);
          depth_ -= 4;
        } else if (depth_ >= 4) {
          // glyph_ cannot be null here, because a run without glyph and sink was handled before
          // the switch. The base is appended before the accent, and only the accent is given an
          // offset.
          if (glyph_->components == nullptr) glyph_->components = new COMPONENTLIST();
          COMPONENT base;
          base.glyph = stack_[depth_ - 2].scalar;
          COMPONENT accent;
          accent.glyph = stack_[depth_ - 1].scalar;
          for (int m = 0; m < M; ++m) {
            accent.offset[m] = SPOINT(Coord(stack_[depth_ - 4].m[m]), Coord(stack_[depth_ - 3].m[m]));
          }
          glyph_->components->Append(&base, 1);
          glyph_->components->Append(&accent, 1);
          depth_ -= 4;
        }
        WidthRule();
        if (sink_ != nullptr) sink_->EndChar();
        // Makes each enclosing CallSubr and Interpret return as well, so nothing after endchar
        // runs even when it sits inside a subroutine.
        stop_ = true;
        return depth_;
      }
      case 19:    // hintmask
      case 20: {  // cntrmask
        // Operands still waiting before a mask are vertical stems without an operator of their
        // own. They must be counted first, because the length of the mask depends on the number of
        // stems.
        if (depth_ > 0 && (r = Stems(false)) < 0) return r;
        const int stems = hstems_ + vstems_;
        // One bit per stem, rounded up to whole bytes: nine stems take two bytes.
        const size_t bytes = static_cast<size_t>((stems + 7) / 8);
        if (cur_.end - cur_.pos < bytes) return kCffEnd;
        if (op == 19 && glyph_ != nullptr) {
          maskSeen_ = true;
          std::vector<HINTREPL>& program = program_;
          HINTREPL entry;
          // Kind 255 opens a new hint set that starts at the current node count. One entry follows
          // per active stem, with kind 1 for horizontal or 2 for vertical and an index within that
          // direction. With two horizontal stems and one vertical, mask A0 gives (1, 0) and (2,
          // 0).
          entry.kind = 255;
          entry.index = nodeCount_;
          program.push_back(entry);
          for (int i = 0; i < stems; ++i) {
            if (cur_.data[cur_.pos + static_cast<size_t>(i / 8)] & (0x80 >> (i % 8))) {
              entry.kind = static_cast<int16_t>(i < hstems_ ? 1 : 2);
              entry.index = i < hstems_ ? i : i - hstems_;
              program.push_back(entry);
            }
          }
        }
        // The mask bytes are skipped for both operators and for sinks too, or they would be read
        // as operators.
        cur_.pos += bytes;
        break;
      }
      case 10:  // callsubr
      case 29: {  // callgsubr
        // Stays null when the current font dict has no local subroutines, which CallSubr reports
        // as kCffBadSubr.
        const SubrSet* set = nullptr;
        if (op == 29) {
          set = &global_;
        } else if (static_cast<size_t>(fd_) < local_.size() && !local_[static_cast<size_t>(fd_)].offsets.empty()) {
          set = &local_[static_cast<size_t>(fd_)];
        }
        r = CallSubr(set, depth);
        if (r < 0) return r;
        if (stop_) return depth_;
        break;
      }
      case 11:  // return
        // Ends this level only; CallSubr then puts the caller's position back. At the outermost
        // level it ends the run.
        return 0;
      case 16: {  // blend
        Entry count;
        if (!pop(&count)) return kCffStackUnderflow;
        const int n = count.scalar;
        if (n < 0) return kCffBadBlend;
        const int k = M;
        // Multiplied in 64 bits, so a huge count fails this test instead of overflowing.
        if (int64_t{n} * k > depth_) return kCffStackUnderflow;
        const int base = depth_ - n * k;
        for (int i = 0; i < n; ++i) {
          Entry& v = stack_[base + i];
          // The n values of master 0 come first, followed by k - 1 deltas for each of them. With
          // two masters, 100 20 1 gives 100 and 120, and equal weights make the blended value 110.
          for (int j = 1; j < k; ++j) v.m[j] = v.m[0] + stack_[base + n + (k - 1) * i + (j - 1)].value;
          double sum = 0;
          for (int j = 0; j < k; ++j) sum += v.m[j] * weights_[j];
          v.value = sum;
          // The integer view is cut toward zero here, whereas Push rounds a fraction.
          v.scalar = Saturate(std::trunc(sum));
        }
        // Drops the deltas and leaves the n blended values in place.
        depth_ -= n * (k - 1);
        break;
      }
      case 1003: case 1004: {  // and, or
        Entry b, a;
        if (!pop(&b) || !pop(&a)) return kCffStackUnderflow;
        // Truth is judged by the integer view, so a pushed 0.3 counts as false.
        const bool v = op == 1003 ? (a.scalar != 0 && b.scalar != 0) : (a.scalar != 0 || b.scalar != 0);
        pushEntry(v ? 1 : 0, v ? 1 : 0);
        break;
      }
      case 1005: {  // not
        Entry a;
        if (!pop(&a)) return kCffStackUnderflow;
        pushEntry(a.scalar == 0 ? 1 : 0, a.scalar == 0 ? 1 : 0);
        break;
      }
      case 1008:  // store
        if (!need(4)) return kCffStackUnderflow;
        depth_ -= 4;
        break;
      case 1013:  // load
        if (!need(3)) return kCffStackUnderflow;
        depth_ -= 3;
        break;
      case 1009: {  // abs
        Entry a;
        if (!pop(&a)) return kCffStackUnderflow;
        // INT32_MIN has no positive counterpart in 32 bits, so it becomes INT32_MAX.
        pushEntry(std::fabs(a.value), a.scalar == INT32_MIN ? INT32_MAX : std::abs(a.scalar));
        break;
      }
      case 1010: case 1011: case 1024: {  // add, sub, mul
        Entry b, a;
        if (!pop(&b) || !pop(&a)) return kCffStackUnderflow;
        // The integer and real results are worked out side by side. For 100000 times 100000 the
        // integer saturates at 2147483647 while the real keeps the full product.
        const int64_t ia = a.scalar, ib = b.scalar;
        const int64_t s = op == 1010 ? ia + ib : op == 1011 ? ia - ib : ia * ib;
        const double v = op == 1010 ? a.value + b.value : op == 1011 ? a.value - b.value : a.value * b.value;
        pushEntry(v, static_cast<int32_t>(std::clamp<int64_t>(s, INT32_MIN, INT32_MAX)));
        break;
      }
      case 1012: {  // div
        Entry b, a;
        if (!pop(&b) || !pop(&a)) return kCffStackUnderflow;
        if (b.value == 0) return kCffDivideByZero;
        // A divisor such as 0.3 is not zero but its integer view is. The integer result then keeps
        // the dividend, which avoids an integer division by zero. For 7 and 2 the real result is
        // 3.5 and the integer 3.
        const int64_t s = b.scalar == 0 ? a.scalar : int64_t{a.scalar} / b.scalar;
        pushEntry(a.value / b.value, static_cast<int32_t>(std::clamp<int64_t>(s, INT32_MIN, INT32_MAX)));
        break;
      }
      case 1014: {  // neg
        Entry a;
        if (!pop(&a)) return kCffStackUnderflow;
        pushEntry(-a.value, a.scalar == INT32_MIN ? INT32_MAX : -a.scalar);
        break;
      }
      case 1015: {  // eq
        Entry b, a;
        if (!pop(&b) || !pop(&a)) return kCffStackUnderflow;
        // Compares the blended reals exactly, without a tolerance.
        pushEntry(a.value == b.value ? 1 : 0, a.value == b.value ? 1 : 0);
        break;
      }
      case 1018:  // drop
        if (!need(1)) return kCffStackUnderflow;
        --depth_;
        break;
      case 1020: {  // put
        Entry index, value;
        if (!pop(&index) || !pop(&value)) return kCffStackUnderflow;
        // The index is on top of the stack with the value below it. Both views are stored, so get
        // returns the pair unchanged.
        if (index.scalar < 0 || index.scalar >= kMaxStack) return kCffBadTransient;
        transientInt_[index.scalar] = value.scalar;
        transientValue_[index.scalar] = value.value;
        break;
      }
      case 1021: {  // get
        Entry index;
        if (!pop(&index)) return kCffStackUnderflow;
        if (index.scalar < 0 || index.scalar >= kMaxStack) return kCffBadTransient;
        pushEntry(transientValue_[index.scalar], transientInt_[index.scalar]);
        break;
      }
      case 1022: {  // ifelse
        if (!need(4)) return kCffStackUnderflow;
        const Entry& s1 = stack_[depth_ - 4];
        const Entry& s2 = stack_[depth_ - 3];
        const bool first = !(stack_[depth_ - 2].value > stack_[depth_ - 1].value);
        // Copied before the push, since the new entry overwrites the slot that s1 refers to. The
        // first value is chosen when the third operand is not greater than the fourth: 5 6 1 2
        // picks 5.
        const int32_t chosen = first ? s1.scalar : s2.scalar;
        depth_ -= 4;
        pushEntry(chosen, chosen);
        break;
      }
      case 1023: {  // random: the reader's own generator, 0 .. 32767
        // Nothing is popped here, so room has to be checked before pushEntry. Dividing by 32767
        // gives a value from 0 to 1, both included.
        if (depth_ >= kMaxStack) return kCffStackOverflow;
        const double v = static_cast<double>(random_() % 32768) / 32767.0;
        pushEntry(v, Saturate(RoundHalfDown(v)));
        break;
      }
      case 1026: {  // sqrt
        Entry a;
        if (!pop(&a)) return kCffStackUnderflow;
        if (a.value < 0) return kCffNegativeSqrt;
        const double v = std::sqrt(a.value);
        pushEntry(v, Saturate(RoundHalfDown(v)));
        break;
      }
      case 1027:  // dup
        if (!need(1)) return kCffStackUnderflow;
        if (depth_ >= kMaxStack) return kCffStackOverflow;
        // Copies the whole entry, so values that differ between masters survive, as they do for
        // exch, index and roll.
        stack_[depth_] = stack_[depth_ - 1];
        ++depth_;
        break;
      case 1028:  // exch
        if (!need(2)) return kCffStackUnderflow;
        std::swap(stack_[depth_ - 1], stack_[depth_ - 2]);
        break;
      case 1029: {  // index
        Entry i;
        if (!pop(&i)) return kCffStackUnderflow;
        // A negative index counts as 0 and copies the top entry. Popping the index has already
        // made room for the copy.
        const int k = std::max(i.scalar, 0);
        if (k >= depth_) return kCffStackUnderflow;
        stack_[depth_] = stack_[depth_ - 1 - k];
        ++depth_;
        break;
      }
      case 1030: {  // roll
        Entry j, n;
        if (!pop(&j) || !pop(&n)) return kCffStackUnderflow;
        if (n.scalar < 0) return kCffBadRoll;
        if (n.scalar > depth_) return kCffStackUnderflow;
        const int count = n.scalar;
        if (count > 0) {
          // The remainder takes the sign of j in C++, so count is added to bring it into 0 to
          // count - 1. For a b c, j = 1 gives c a b, and j = -1 becomes a shift of 2 and gives b c
          // a. A count of 0 must not get here, as it would divide by zero.
          const int shift = static_cast<int>(((int64_t{j.scalar} % count) + count) % count);
          std::rotate(stack_ + depth_ - count, stack_ + depth_ - shift, stack_ + depth_);
        }
        break;
      }
      default:  // reserved operators leave the stack as it is
        break;
    }
    if (r < 0) return r;
    // ok turns false only when AppendNode has reached its node limit.
    if (!ok) return kCffTooComplex;
  }
}

}  // namespace eng
