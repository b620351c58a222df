// Subroutines, charstrings and the Type 1 charstring interpreter.
//
// One interpretation serves every master: each operand-stack entry holds
// one value per master (a plain number the same value for all, a blended
// one — othersubrs 14 to 18 — its own per master), and each path operator
// moves one current point per master.  Arithmetic is 64-bit; a coordinate
// that leaves 16 bits drops the glyph.  Subroutines are held by number and
// nest at most kMaxSubrDepth deep; a budget of operators bounds the work a
// charstring can ask for.
#include <algorithm>
#include <cstring>
#include <strings.h>
#include <memory>

#include "kip/engine/glyph_finisher.h"
#include "kip/engine/postscript/t1reader.h"
#include "t1_interp.h"

namespace eng {

// Grows subrs_ and subrDefined_ together, so an index that fits one fits the other, as callsubr
// relies on. Setting number 5 in an empty table makes six slots, with 0 to 4 marked undefined. A
// number outside 0 to 65535 or a negative length is ignored without an error.
void T1READER::SetSubr(int number, const uint8_t* bytes, int64_t length) {
  if (number < 0 || number > 0xFFFF || length < 0) return;
  if (static_cast<size_t>(number) >= subrs_.size()) {
    subrs_.resize(static_cast<size_t>(number) + 1);
    subrDefined_.resize(static_cast<size_t>(number) + 1, 0);
  }
  subrs_[static_cast<size_t>(number)].assign(bytes, bytes + length);
  // The flag tells a defined but empty subroutine from a gap left by resize; setting the same
  // number again replaces its bytes.
  subrDefined_[static_cast<size_t>(number)] = 1;
}

int T1READER::ReadSubrs() {
  const int32_t n = ReadInteger();
  if (!SkipTo("array")) return 0;
  // The first /Subrs wins; later arrays are read and forgotten.
  const bool keep = !subrsRead_;
  // Set before the count is checked, so a first array with a negative count still uses up the one
  // chance to be kept.
  subrsRead_ = true;
  if (n < 0) return 0;
  std::string t;
  std::vector<uint8_t> bytes;
  for (int32_t i = 0; i < n; ++i) {
    if (!NextToken(&t)) return 0;
    // The declared count is an upper limit: a token other than "dup" ends the array early and
    // counts as success.
    if (t != "dup") return 1;
    const int32_t number = ReadInteger();
    const int32_t length = ReadInteger();
    // Checked before the buffer is resized, so an absurd length allocates nothing. Clearing good_
    // also stops the token loop in ReadFont.
    if (length > BytesLeft()) {
      good_ = false;
      return 0;
    }
    if (length <= 0) return 0;
    if (!NextToken(&t)) return 0;
    bytes.resize(static_cast<size_t>(length));
    if (!ReadBytes(bytes.data(), length)) return 0;
    // A lenIV_ of -1 means the bytes are not encrypted. Decryption leaves the lenIV_ lead bytes in
    // place and Interpret steps over them, so /lenIV has to be known before this array is read.
    if (lenIV_ >= 0) DecryptCharstring(bytes.data(), length);
    if (!NextToken(&t)) return 0;
    // "noaccess put" is two tokens where NP or | is one, so a second token is read after
    // "noaccess".
    if (t == "noaccess" && !NextToken(&t)) return 0;
    // An entry numbered outside the array, or in an array not kept, has still been read in full,
    // so the input stands at the next entry.
    if (keep && number >= 0 && number < n && number <= 0xFFFF) SetSubr(number, bytes.data(), length);
    if (error_ != 0) return 0;
  }
  return good_ ? 1 : 0;
}

namespace {

// The clean-up of a glyph built from its charstring.
void FinishCharstringGlyph(GLYPH* glyph, const void*) {
  glyph->FlattenDegenerateCurves();
  glyph->RecalcNodeFlags(nullptr);
  glyph->UpdateHintStatus();
}

}  // namespace

// Replaces the glyphs the font holds. The list owns them, so they are deleted first, and
// glyphInfo_ is emptied with it because both are indexed by the same glyph number.
int T1READER::ReadCharStrings() {
  FONT* font = font_;
  for (int i = 0; i < font->glyphs.Count(); ++i) {
    delete *font->glyphs.At(i);
    *font->glyphs.At(i) = nullptr;
  }
  font->glyphs.RemoveAll();
  font->DiscardNameOrder();
  glyphInfo_.clear();

  const int32_t n = ReadInteger();
  if (!SkipTo("begin")) return 0;
  // Each entry takes at least "/a 1 RD x ND" of the input.
  const int64_t plausible = std::min<int64_t>({static_cast<int64_t>(std::max(n, 0)), BytesLeft() / 8, 65535});
  // The estimate sizes storage and does not limit the loop. A count of 1,000,000 with 8,000 bytes
  // left gives 1,000; a negative count gives 0, and the step is then 16.
  font->glyphs.SetStep(static_cast<int>(std::max<int64_t>(plausible, 16)));
  glyphInfo_.reserve(static_cast<size_t>(plausible));

  const int skip = std::max(lenIV_, 0);
  // A glyph's clean-up touches nothing but the glyph: it runs beside the
  // loop (glyph_finisher.h), every glyph finished before this returns.
  GLYPHFINISHER finisher(static_cast<int32_t>(plausible), &FinishCharstringGlyph, nullptr);
  const int result = ReadCharStringEntries(n, skip, &finisher);
  // Reached from every exit of ReadCharStringEntries, failures included, so ReadFont can go on to
  // composites and scaling with no clean-up still running.
  finisher.Finish();
  return result;
}

// Turns each entry into a glyph appended to the font. A bad charstring costs that glyph alone,
// while broken input returns 0. The normal end sets kT1EndOfData, which ReadFont takes as the end
// of the font.
int T1READER::ReadCharStringEntries(int32_t n, int skip, GLYPHFINISHER* finisher) {
  FONT* font = font_;
  std::string name;
  std::string t;
  std::vector<uint8_t> bytes;
  for (int32_t i = 0; i < n; ++i) {
    if (!NextToken(&name)) return 0;
    // The dictionary may close before the declared count is reached. A glyph called /end still has
    // its slash here and is not mistaken for the closing word.
    if (strcasecmp(name.c_str(), "end") == 0) {
      error_ = kT1EndOfData;
      return 1;
    }
    const int32_t length = ReadInteger();
    if (length < 0 || length > BytesLeft()) {
      // The font ends inside its charstrings.
      good_ = false;
      return 0;
    }
    if (!NextToken(&t)) return 0;
    bytes.resize(static_cast<size_t>(length));
    if (!ReadBytes(bytes.data(), length)) return 0;
    // With lenIV 4 an entry needs at least 6 bytes, the four lead bytes and two more; unencrypted,
    // one byte is enough. Shorter entries are passed over without a warning.
    if (length > skip + (lenIV_ >= 0 ? 1 : 0)) {
      if (lenIV_ >= 0) DecryptCharstring(bytes.data(), length);
      GLYPH* glyph = nullptr;
      if (font->glyphs.Count() >= 65535) {
        Warn("more than 65,535 glyphs: the rest are left out");
        error_ = kT1EndOfData;
        return 1;
      }
      // The index is the place the glyph will take in the list. When the build fails the next
      // entry gets the same index, and BuildGlyph resets the glyphInfo_ record.
      if (BuildGlyph(bytes.data(), length, font->glyphs.Count(), masters_, &glyph)) {
        glyph->SetName(name.size() > 1 && name[0] == '/' ? name.c_str() + 1 : name.c_str(), 0);
        font->AppendGlyph(glyph);
        // Handed over last: the clean-up may start at once on another thread, so the name and the
        // place in the font are settled before and the loop leaves the glyph alone afterwards.
        finisher->Add(glyph);
      } else {
        ++dropped_;
        Warn("glyph " + name + " left out: charstring error " + std::to_string(csError_));
      }
    }
    if (!NextToken(&t)) return 0;
    if (error_ != 0) return 0;
  }
  error_ = kT1EndOfData;
  return 1;
}

// Runs one charstring into a new glyph that the caller owns on success; on failure *out is null
// and csError_ holds the reason. A negative glyphIndex builds the glyph without a glyphInfo_
// record. Masters are held to 16, the size of the per-master arrays.
int T1READER::BuildGlyph(const uint8_t* bytes, int64_t length, int glyphIndex, int masters, GLYPH** out) {
  *out = nullptr;
  masters = std::clamp(masters, 1, 16);
  if (!interp_) interp_ = std::make_unique<Interp>();
  Interp* st = interp_.get();
  auto glyph = std::make_unique<GLYPH>(masters);
  // Room for a typical outline at once; trimmed when the glyph is done.
  glyph->SetStep(static_cast<uint32_t>(1024 * masters));
  st->Start(masters, glyph.get(), glyphIndex);
  if (glyphIndex >= 0) {
    // Done before the charstring runs, because hsbw, sbw and seac write to this record without
    // checking the index.
    if (static_cast<size_t>(glyphIndex) >= glyphInfo_.size()) glyphInfo_.resize(static_cast<size_t>(glyphIndex) + 1);
    glyphInfo_[static_cast<size_t>(glyphIndex)] = T1GLYPHINFO();
  }
  csError_ = 0;
  if (bytes != nullptr && length > 0) Interpret(st, bytes, length, 0);
  csError_ = st->error;
  // The unique_ptr still owns the half-built glyph here and deletes it on return.
  if (st->error != 0) return 0;
  if (st->replCount > 0 && glyph->hints != nullptr) glyph->hints->Replacement().Assign(&st->repl);
  glyph->Compact(0);
  glyph->SetStep(static_cast<uint32_t>(32 * masters + 8));
  *out = glyph.release();
  return 1;
}

// Runs one charstring or subroutine and calls itself for callsubr. Stack, current points, budget
// and error live in st, so a subroutine works on its caller's operands and leaves its results
// there. Running off the end of the bytes acts like return.
int T1READER::Interpret(Interp* st, const uint8_t* bytes, int64_t length, int depth) {
  const int M = st->masters;
  int64_t i = std::max(lenIV_, 0);
  while (i < length && st->error == 0 && !st->ended) {
    const int v = bytes[i++];
    if (v >= 32) {
      int64_t value;
      // One-byte numbers: 139 is 0, 32 is -107 and 246 is 107.
      if (v <= 246) {
        value = v - 139;
      } else if (v <= 250) {
        if (i >= length) break;
        // Two bytes cover 108 to 1131: 247 0 gives 108, and 250 255 gives 3 * 256 + 255 + 108 =
        // 1131. The next form mirrors it for -108 to -1131.
        value = (v - 247) * 256 + bytes[i++] + 108;
      } else if (v <= 254) {
        if (i >= length) break;
        value = -(v - 251) * 256 - bytes[i++] - 108;
      } else {
        // A number cut off by the end of the bytes ends this level without an error. The four
        // bytes are joined unsigned and then read as signed, so FF FF FF 9C is -100.
        if (i + 4 > length) break;
        const uint32_t u = (static_cast<uint32_t>(bytes[i]) << 24) | (static_cast<uint32_t>(bytes[i + 1]) << 16) |
                           (static_cast<uint32_t>(bytes[i + 2]) << 8) | bytes[i + 3];
        i += 4;
        value = static_cast<int32_t>(u);
      }
      st->Push(value);
      continue;
    }
    // Numbers cost nothing, operators cost one. The depth limit alone would not do: subroutines
    // that each call the next one twice double the work at every level.
    if (--st->budget < 0) {
      st->Fail(kCsTooComplex);
      break;
    }
    int op = v;
    if (op == 12) {
      if (i >= length) break;
      // Two-byte operators become 100 plus the second byte, so 12 7 is case 107 and cannot clash
      // with a one-byte operator.
      op = 100 + bytes[i++];
    }
    switch (op) {
      case 1:    // hstem
      case 3: {  // vstem
        if (!st->Require(2)) break;
        int64_t pos[16], width[16];
        for (int m = 0; m < M; ++m) {
          // Stem positions count from the side bearing point, so that is added to give glyph
          // coordinates: an operand of 20 with a bearing of 50 puts a vstem at 70.
          pos[m] = st->Arg(2, 0, m) + (op == 1 ? st->sby[m] : st->sbx[m]);
          width[m] = st->Arg(2, 1, m);
        }
        st->Drop(2);
        st->AddHint(op == 1 ? 1 : 2, pos, width);
        break;
      }
      case 102:    // hstem3
      case 101: {  // vstem3
        if (!st->Require(6)) break;
        int64_t pos[3][16], width[3][16];
        for (int k = 0; k < 3; ++k) {
          for (int m = 0; m < M; ++m) {
            pos[k][m] = st->Arg(6, 2 * k, m) + (op == 102 ? st->sby[m] : st->sbx[m]);
            width[k][m] = st->Arg(6, 2 * k + 1, m);
          }
        }
        st->Drop(6);
        for (int k = 0; k < 3; ++k) st->AddHint(op == 102 ? 1 : 2, pos[k], width[k]);
        break;
      }
      case 4:    // vmoveto
      case 22:   // hmoveto
      case 21: {  // rmoveto
        const int n = op == 21 ? 2 : 1;
        if (!st->Require(n)) break;
        for (int m = 0; m < M; ++m) {
          if (op == 21) {
            st->x[m] += st->Arg(2, 0, m);
            st->y[m] += st->Arg(2, 1, m);
          } else if (op == 22) {
            st->x[m] += st->Arg(1, 0, m);
          } else {
            st->y[m] += st->Arg(1, 0, m);
          }
        }
        st->Drop(n);
        // Inside a flex the moves shift the current point and add no node; othersubr 2 then picks
        // the point up.
        if (!st->inFlex) st->AppendPoint(kNodeMove);
        break;
      }
      case 5:    // rlineto
      case 6:    // hlineto
      case 7: {  // vlineto
        const int n = op == 5 ? 2 : 1;
        if (!st->Require(n)) break;
        for (int m = 0; m < M; ++m) {
          if (op == 5) {
            st->x[m] += st->Arg(2, 0, m);
            st->y[m] += st->Arg(2, 1, m);
          } else if (op == 6) {
            st->x[m] += st->Arg(1, 0, m);
          } else {
            st->y[m] += st->Arg(1, 0, m);
          }
        }
        st->Drop(n);
        st->AppendPoint(kNodeLine);
        break;
      }
      case 8:     // rrcurveto
      case 30:    // vhcurveto
      case 31: {  // hvcurveto
        const int n = op == 8 ? 6 : 4;
        if (!st->Require(n)) break;
        int64_t px[3][16], py[3][16];  // end, control 1, control 2
        for (int m = 0; m < M; ++m) {
          int64_t d[6];
          if (op == 8) {
            for (int k = 0; k < 6; ++k) d[k] = st->Arg(6, k, m);
          } else if (op == 30) {
            // The curve leaves vertically and arrives horizontally, so the first dx and the last
            // dy are missing from the stack and filled in as 0.
            d[0] = 0, d[1] = st->Arg(4, 0, m), d[2] = st->Arg(4, 1, m), d[3] = st->Arg(4, 2, m);
            d[4] = st->Arg(4, 3, m), d[5] = 0;
          } else {
            // From (10, 20) the operands 5 6 7 8 give controls (15, 20) and (21, 27) and the end
            // (21, 35).
            d[0] = st->Arg(4, 0, m), d[1] = 0, d[2] = st->Arg(4, 1, m), d[3] = st->Arg(4, 2, m);
            d[4] = 0, d[5] = st->Arg(4, 3, m);
          }
          px[1][m] = st->x[m] + d[0];
          py[1][m] = st->y[m] + d[1];
          px[2][m] = px[1][m] + d[2];
          py[2][m] = py[1][m] + d[3];
          px[0][m] = px[2][m] + d[4];
          py[0][m] = py[2][m] + d[5];
          st->x[m] = px[0][m];
          st->y[m] = py[0][m];
        }
        st->Drop(n);
        st->AppendNode(kNodeCurve, 3, px, py);
        break;
      }
      case 9:  // closepath
        // Adds no node and keeps the current point, so the next moveto counts from the last point
        // drawn.
        break;
      case 10: {  // callsubr
        const int64_t n = st->Pop();
        if (st->error != 0) break;
        // A number inside the table can still be a gap that SetSubr left, hence the test of the
        // flag as well as the size.
        if (n < 0 || n >= static_cast<int64_t>(subrs_.size()) || !subrDefined_[static_cast<size_t>(n)]) {
          st->Fail(kCsUndefinedSubr);
          break;
        }
        if (depth + 1 > kMaxSubrDepth) {
          st->Fail(kCsSubrDepth);
          break;
        }
        // The bytes stay put: nothing defines subroutines while one runs.
        const std::vector<uint8_t>& subr = subrs_[static_cast<size_t>(n)];
        // The result is not needed: an error or an endchar inside the subroutine is recorded in
        // st, and the loop condition stops every level on it.
        Interpret(st, subr.data(), static_cast<int64_t>(subr.size()), depth + 1);
        break;
      }
      case 11:  // return
        return st->error == 0 ? 1 : 0;
      case 13: {  // hsbw
        if (!st->Require(2)) break;
        for (int m = 0; m < M; ++m) {
          const int64_t sb = st->Arg(2, 0, m);
          const int64_t w = st->Arg(2, 1, m);
          // Fail does not leave the loop. The narrowed values are still stored, but BuildGlyph
          // drops the glyph because of the error.
          if (!Fits16(sb) || !Fits16(w)) st->Fail(kCsRange);
          st->x[m] = st->sbx[m] = sb;
          st->glyph->Metrics(m) = SPOINT(static_cast<int16_t>(w), 0);
          if (st->glyphIndex >= 0) glyphInfo_[static_cast<size_t>(st->glyphIndex)].sbx[m] = static_cast<int16_t>(sb);
        }
        st->Drop(2);
        if (st->glyphIndex >= 0) glyphInfo_[static_cast<size_t>(st->glyphIndex)].seac = 0;
        break;
      }
      case 107: {  // sbw
        if (!st->Require(4)) break;
        for (int m = 0; m < M; ++m) {
          const int64_t sx = st->Arg(4, 0, m), sy = st->Arg(4, 1, m);
          const int64_t wx = st->Arg(4, 2, m), wy = st->Arg(4, 3, m);
          if (!Fits16(sx) || !Fits16(sy) || !Fits16(wx) || !Fits16(wy)) st->Fail(kCsRange);
          st->x[m] = st->sbx[m] = sx;
          st->y[m] = st->sby[m] = sy;
          st->glyph->Metrics(m) = SPOINT(static_cast<int16_t>(wx), static_cast<int16_t>(wy));
          if (st->glyphIndex >= 0) glyphInfo_[static_cast<size_t>(st->glyphIndex)].sbx[m] = static_cast<int16_t>(sx);
        }
        st->Drop(4);
        if (st->glyphIndex >= 0) glyphInfo_[static_cast<size_t>(st->glyphIndex)].seac = 0;
        break;
      }
      case 14:  // endchar
        st->ended = true;
        break;
      case 106: {  // seac: asb adx ady bchar achar
        if (!st->Require(5)) break;
        // Only recorded here: the base and the accent may come later in the font, so
        // MakeSeacComposites resolves them once all glyphs are read.
        if (st->glyphIndex >= 0) {
          T1GLYPHINFO& info = glyphInfo_[static_cast<size_t>(st->glyphIndex)];
          // The two character codes are taken from the first master, since all masters share one
          // base and one accent.
          const int64_t b = st->Arg(5, 3, 0), a = st->Arg(5, 4, 0);
          if (!Fits16(b) || !Fits16(a)) {
            st->Fail(kCsRange);
            break;
          }
          info.seac = 1;
          info.bchar = static_cast<int16_t>(b);
          info.achar = static_cast<int16_t>(a);
          for (int m = 0; m < M; ++m) {
            const int64_t asb = st->Arg(5, 0, m), adx = st->Arg(5, 1, m), ady = st->Arg(5, 2, m);
            if (!Fits16(asb) || !Fits16(adx) || !Fits16(ady)) {
              st->Fail(kCsRange);
              break;
            }
            info.asb[m] = static_cast<int16_t>(asb);
            info.adx[m] = static_cast<int16_t>(adx);
            info.ady[m] = static_cast<int16_t>(ady);
            info.sbx[m] = static_cast<int16_t>(st->sbx[m]);
          }
        }
        st->Drop(5);
        st->ended = true;
        break;
      }
      case 112: {  // div
        if (!st->Require(2)) break;
        StackEntry result{};
        for (int m = 0; m < M; ++m) {
          const int64_t a = st->Arg(2, 0, m), b = st->Arg(2, 1, m);
          if (b == 0) {
            st->Fail(kCsDivideByZero);
            break;
          }
          // For positive operands half the divisor is added to round to nearest: 7 by 2 gives (7 +
          // 1) / 2 = 4.
          result.v[m] = (a + b / 2) / b;
        }
        // The break on a zero divisor leaves just the loop over masters, so the error is tested
        // again before the stack is changed.
        if (st->error != 0) break;
        result.blended = st->stack[st->depth - 1].blended || st->stack[st->depth - 2].blended;
        st->Drop(2);
        st->stack[st->depth++] = result;
        break;
      }
      case 116: {  // callothersubr
        const int64_t other = st->Pop();
        if (st->error != 0) break;
        switch (other) {
          case 0:  // end of flex: the last two values go with setcurrentpoint
            // After "height x y 3 0 callothersubr" four entries are left once the 0 is popped. Two
            // go here, the pops that follow take nothing, and setcurrentpoint drops the other two.
            st->Drop(2);
            break;
          case 1:  // start of flex
            st->inFlex = true;
            st->flexCount = 0;
            st->Drop(st->Pop());
            break;
          case 2:  // a flex point
            if (st->inFlex) {
              ++st->flexCount;
              // The first of the seven flex points is a reference point and is not stored; points
              // 2 to 7 go to slots 1 to 6.
              if (st->flexCount >= 2) {
                const int k = st->flexCount - 1;
                for (int m = 0; m < M; ++m) {
                  st->flexX[k][m] = st->x[m];
                  st->flexY[k][m] = st->y[m];
                }
              }
              if (st->flexCount >= 7) {
                st->inFlex = false;
                int64_t ax[3][16], ay[3][16], bx[3][16], by[3][16];
                for (int m = 0; m < M; ++m) {
                  // Slots 1 and 2 are the controls and 3 the end of the first curve; 4, 5 and 6
                  // serve the second. The end goes first, as AppendNode is given it elsewhere.
                  ax[0][m] = st->flexX[3][m], ay[0][m] = st->flexY[3][m];
                  ax[1][m] = st->flexX[1][m], ay[1][m] = st->flexY[1][m];
                  ax[2][m] = st->flexX[2][m], ay[2][m] = st->flexY[2][m];
                  bx[0][m] = st->flexX[6][m], by[0][m] = st->flexY[6][m];
                  bx[1][m] = st->flexX[4][m], by[1][m] = st->flexY[4][m];
                  bx[2][m] = st->flexX[5][m], by[2][m] = st->flexY[5][m];
                }
                if (st->AppendNode(kNodeCurve, 3, ax, ay)) st->AppendNode(kNodeCurve, 3, bx, by);
              }
            }
            st->Drop(st->Pop());
            break;
          case 3: {  // hint replacement
            ++st->replCount;
            HINTREPL entry;
            entry.kind = 255;
            entry.index = st->glyph->Count();
            st->repl.Append(&entry, 1);
            // Drops the argument count and leaves the subroutine number, which the callsubr after
            // the pop then uses.
            st->Drop(1);
            break;
          }
          case 14:
          case 15:
          case 16:
          case 17:
          case 18: {
            static constexpr int kValues[] = {1, 2, 3, 4, 6};
            const int k = kValues[other - 14];
            const int64_t a = st->Pop();
            if (st->error != 0) break;
            if (a != static_cast<int64_t>(k) * M) {
              st->Fail(kCsBadBlend);
              break;
            }
            if (!st->Require(k * M)) break;
            const int base = st->depth - k * M;
            StackEntry out[6];
            for (int j = 0; j < k; ++j) {
              const int64_t b = st->stack[base + j].v[0];
              out[j].v[0] = b;
              // The k base values come first, then M - 1 differences for each. With k = 2 and M =
              // 3, value 1 takes its differences from base + 4 and base + 5; a base of 100 and a
              // difference of 20 give 120.
              for (int m = 1; m < M; ++m) out[j].v[m] = b + st->stack[base + k + j * (M - 1) + (m - 1)].v[0];
              out[j].blended = true;
            }
            // The results replace the operands on the stack, where the next operator finds them
            // because pop is ignored.
            st->depth = base;
            for (int j = 0; j < k; ++j) st->stack[st->depth++] = out[j];
            break;
          }
          default:
            st->Drop(st->Pop());
            break;
        }
        break;
      }
      case 133:  // setcurrentpoint
        st->Drop(2);
        break;
      default:
        // An ignored escape leaves the stack as it is, which is what lets pop work as a no-op
        // here.
        if (op >= 100) break;  // dotsection, pop and other escapes
        st->Fail(kCsBadOperator);
        break;
    }
  }
  return st->error == 0 ? 1 : 0;
}

}  // namespace eng
