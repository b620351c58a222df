// The Type 1 writer's stream: sections, eexec, PFB segments and PFA lines,
// the small text writers and the order of the stages.
#include <fcntl.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "kip/engine/errors.h"
#include "kip/engine/truetype/streams.h"
#include "t1_writer_impl.h"

namespace eng {

// --- free helpers ------------------------------------------------------------

void T1PutNumber(std::vector<uint8_t>* out, int32_t v) {
  // The magnitude is taken in 64 bits because negating the smallest int32_t would overflow in 32.
  const int64_t a = v < 0 ? -static_cast<int64_t>(v) : v;
  if (a <= 107) {
    // One byte covers -107 to 107 and comes out as 32 to 246, which leaves 247 to 255 free as the
    // first bytes of the longer forms.
    out->push_back(static_cast<uint8_t>(v + 139));
  } else if (a <= 1131) {
    const int64_t d = a - 108;
    // The first byte carries the sign and the top two bits of d. 1000 gives d = 892 and the bytes
    // 250 124; -1000 gives 254 124.
    out->push_back(static_cast<uint8_t>((d >> 8) + (v > 0 ? 247 : 251)));
    out->push_back(static_cast<uint8_t>(d & 0xFF));
  } else {
    const auto u = static_cast<uint32_t>(v);
    out->push_back(255);
    out->push_back(static_cast<uint8_t>(u >> 24));
    out->push_back(static_cast<uint8_t>(u >> 16));
    out->push_back(static_cast<uint8_t>(u >> 8));
    out->push_back(static_cast<uint8_t>(u));
    // Values beyond +-32000 are read as 16.16 by some interpreters: "1 div"
    // makes them plain integers everywhere.
    if (v > 32000 || v < -32000) {
      // 140 is the one-byte form of 1 (1 + 139), and 12 12 is the escaped div operator.
      out->push_back(140);
      out->push_back(12);
      out->push_back(12);
    }
  }
}

// Encrypts in place and hands the advanced key back through r, so one encrypted run can be fed in
// pieces as long as the same key variable is passed each time.
void T1Encrypt(uint8_t* bytes, size_t n, uint16_t* r) {
  uint16_t key = *r;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = static_cast<uint8_t>(bytes[i] ^ (key >> 8));
    // The cipher byte, not the plain one, feeds the next key. The unsigned constants matter: the
    // product can reach about 3.48 billion, which overflows int but fits 32 unsigned bits.
    key = static_cast<uint16_t>((c + key) * 52845u + 22719u);
    bytes[i] = c;
  }
  *r = key;
}

// Works in two passes, since whether a parenthesis is lone is known only once the whole text has
// been seen. A null text gives an empty string.
std::string T1EscapeString(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  // Parentheses that pair up stand as they are: PostScript takes them so,
  // and readers that keep a string's backslashes (the kit's, fontTools')
  // then read "(c)" and not "\(c\)".  Only a lone one is escaped.
  const std::string_view view(text);
  std::vector<bool> paired(view.size(), false);
  std::vector<size_t> open;
  for (size_t i = 0; i < view.size(); ++i) {
    if (view[i] == '(') {
      open.push_back(i);
    } else if (view[i] == ')' && !open.empty()) {
      // A closing parenthesis pairs with the nearest one still open. In "((a)" the second and the
      // last pair up, index 0 stays in the list, and the result is "\((a)".
      paired[open.back()] = paired[i] = true;
      open.pop_back();
    }
  }
  for (size_t i = 0; i < view.size(); ++i) {
    // The unsigned type keeps the shifts below in range: a negative char would give wrong octal
    // digits.
    const auto c = static_cast<unsigned char>(view[i]);
    if (((c == '(' || c == ')') && paired[i]) || c == '\n') {
      // A line feed stands as it is too: PostScript reads it as one.
      out += static_cast<char>(c);
    } else if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 32 || c > 126) {
      // Three octal digits are written even for small values, so a digit that follows in the text
      // is not read as part of the escape. Byte 233 becomes \351.
      char buf[5] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                     static_cast<char>('0' + (c & 7)), 0};
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

namespace {

bool IsNameDelimiter(unsigned char c) {
  // The range test also catches 0, which strchr would otherwise find as the terminator of its
  // list.
  return c <= 32 || c > 126 || std::strchr("()<>[]{}/%", c) != nullptr;
}

}  // namespace

// Drops the delimiters and joins what is left, so "My Font(1)" becomes "MyFont1". The result can
// be empty; FontNameText then falls back to "Untitled".
std::string T1NameCharacters(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  for (const char* p = text; *p != 0; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (!IsNameDelimiter(c)) out += static_cast<char>(c);
  }
  return out;
}

// Unlike T1NameCharacters this stops at the first cut character after the name has begun: " A,65"
// gives "A". An empty result is possible, and AssignNames then makes a name from the glyph index.
std::string T1CutGlyphName(const char* name) {
  std::string out;
  if (name == nullptr) return out;
  // The delimiters of glyph names in the font's own files, and every
  // character that cannot stand in a PostScript name.
  auto cuts = [](unsigned char c) {
    return IsNameDelimiter(c) || std::strchr(",;!'\"?`", c) != nullptr;
  };
  // Both loops below test for the terminator themselves, because cuts() answers true for 0 and the
  // skipping loop would run past the end.
  const char* p = name;
  while (*p != 0 && cuts(static_cast<unsigned char>(*p))) ++p;
  while (*p != 0 && !cuts(static_cast<unsigned char>(*p)) && out.size() < T1ESTREAM::kMaxNameLength) out += *p++;
  return out;
}

std::string T1FormatReal(double x, char format, int precision, double fallback) {
  // A fallback that is itself not finite becomes 0, so no "nan" or "inf" can get into the font
  // program.
  if (!std::isfinite(x)) x = std::isfinite(fallback) ? fallback : 0.0;
  char buf[128];
  // Whole values are written without a decimal point whatever the format, and the 1e15 limit keeps
  // the cast within int64_t. With 'f' and precision 2, -12 gives "-12" and -12.5 gives "-12.50".
  if (x == std::floor(x) && std::fabs(x) < 1e15) {
    auto res = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(x));
    return std::string(buf, res.ptr);
  }
  auto res = std::to_chars(buf, buf + sizeof buf, x, format == 'f' ? std::chars_format::fixed : std::chars_format::general,
                           precision);
  if (res.ec != std::errc()) return "0";
  std::string s(buf, res.ptr);
  // A general form can round to a whole value ("1" from 0.99999999).
  if (s == "-0") s = "0";
  return s;
}

// --- construction ----------------------------------------------------------------

T1ESTREAM::T1ESTREAM(const char* path, int flavour) : flavour_(flavour == kT1Pfa ? kT1Pfa : kT1Pfb) {
  if (path != nullptr) {
    // Truncation is requested when the stream is constructed, long before Run has anything to
    // write, so a later failure does not bring back the old content.
    file_ = std::make_unique<TTF_FILE_PC>(path, O_WRONLY | O_CREAT | O_TRUNC);
    opened_ = file_->Good();
  }
}

// The sink is borrowed: it must outlive the stream's last write. Run replaces its content and does
// not append to it.
T1ESTREAM::T1ESTREAM(std::vector<uint8_t>* sink, int flavour)
    : memorySink_(sink), flavour_(flavour == kT1Pfa ? kT1Pfa : kT1Pfb), opened_(sink != nullptr) {}

T1ESTREAM::~T1ESTREAM() = default;

bool T1ESTREAM::Good() const { return opened_ && (file_ == nullptr || file_->state >= 0); }

void T1ESTREAM::SetSelection(std::span<const int32_t> glyphs) {
  selection_.assign(glyphs.begin(), glyphs.end());
  // An empty selection counts as none, and ChoosePositions then takes every glyph of the font.
  hasSelection_ = !selection_.empty();
}

// The index is the glyph's place in the font, not its place in the output. The answer is empty for
// a glyph that got no name, and after a run that failed before the names were handed over.
std::string T1ESTREAM::WrittenName(int glyph) const {
  if (glyph < 0 || glyph >= static_cast<int>(writtenNames_.size())) return {};
  return writtenNames_[static_cast<size_t>(glyph)];
}

int T1ESTREAM::WriteFont(FONT* font, uint32_t options, T1WriterProgress progress) {
  return Run(font, options, std::move(progress), false);
}

int T1ESTREAM::WriteMMFont(FONT* font, uint32_t options, T1WriterProgress progress) {
  // A font with fewer than two masters has nothing to blend and takes the single-master path. A
  // null font passes on to Run, which answers 0.
  if (font != nullptr && font->MasterCount() < 2) return Run(font, options, nullptr, false);
  return Run(font, options, std::move(progress), true);
}

// --- the impl's output layers --------------------------------------------------------

T1ESTREAM::Impl::Impl(T1ESTREAM& owner, FONT* f, uint32_t options, T1WriterProgress p, bool multipleMaster)
    : w(owner), font(f), opt(options), progress(std::move(p)), mm(multipleMaster) {
  ENCODINGFILELIST().LoadEncoding(&standard, 2, 1, f != nullptr ? f->nameTable : nullptr);
  // Turns the encoding round into a lookup from name to code, leaving out empty slots.
  for (int i = 0; i < standard.names.Count(); ++i) {
    const char* name = standard.names.NameAt(i);
    if (name != nullptr && *name != 0) standardCodes.emplace(name, i);
  }
}

void T1ESTREAM::Impl::Put(std::string_view text) {
  if (Stopped()) return;
  // Modes 1 and 2 collect text for the clear and the private section, which FlushSections later
  // sends out in order. In any other mode the text goes straight to the output through PutBytes.
  if (mode == 1) {
    clearText.append(text);
  } else if (mode == 2) {
    privateText.append(text);
  } else {
    PutBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
}

void T1ESTREAM::Impl::PutBytes(const uint8_t* bytes, size_t n) {
  if (Stopped() || n == 0) return;
  if (mode == 1) {
    clearText.append(reinterpret_cast<const char*>(bytes), n);
    return;
  }
  if (mode == 2) {
    privateText.append(reinterpret_cast<const char*>(bytes), n);
    return;
  }
  const size_t at = out.size();
  if (!eexec || w.flavour_ == kT1Pfb) {
    out.insert(out.end(), bytes, bytes + n);
    // The bytes are appended plain and then encrypted where they stand. The key r lives in the
    // object, so the cipher runs on across calls.
    if (eexec) T1Encrypt(out.data() + at, n, &r);
    return;
  }
  static const char kHex[] = "0123456789abcdef";
  uint16_t key = r;
  // Grow geometrically: reserving exactly what this call needs would copy the
  // whole output on every call (quadratic over a font's charstrings).
  const size_t need = at + 2 * n + n / 36 + 1;
  if (out.capacity() < need) out.reserve(std::max(need, 2 * out.capacity()));
  for (size_t i = 0; i < n; ++i) {
    // The same cipher step as T1Encrypt, repeated here so that the caller's bytes stay untouched;
    // the two must stay in step.
    const auto c = static_cast<uint8_t>(bytes[i] ^ (key >> 8));
    key = static_cast<uint16_t>((c + key) * 52845u + 22719u);
    out.push_back(static_cast<uint8_t>(kHex[c >> 4]));
    out.push_back(static_cast<uint8_t>(kHex[c & 15]));
    // The column is kept between calls, so lines hold 72 digits wherever one call ends and the
    // next begins.
    if (++hexColumn == 36) {
      out.push_back(static_cast<uint8_t>(Eol()));
      hexColumn = 0;
    }
  }
  r = key;
}

void T1ESTREAM::Impl::Key(int id, bool line) {
  const char* text = T1KeywordText(id);
  if (text == nullptr || id > 90) {
    // An earlier stop reason is kept. Once a stop is set, Put and PutBytes drop everything and Run
    // answers 0.
    if (!Stopped()) w.stop_ = kT1StopBadKeyword;
    return;
  }
  Token(text, line);
}

void T1ESTREAM::Impl::Int(int64_t v, bool line) {
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  Token(std::string_view(buf, static_cast<size_t>(res.ptr - buf)), line);
}

void T1ESTREAM::Impl::Real(double x, char format, int precision, bool line, double fallback) {
  if (!std::isfinite(x)) Report(kMessageWarning, "a value that is not a number was written as " +
                                                     T1FormatReal(fallback, 'g', 6));
  Token(T1FormatReal(x, format, precision, fallback), line);
}

void T1ESTREAM::Impl::ClampedInt(int64_t v, int64_t low, int64_t high, bool line) {
  // Out-of-range values are pulled to the nearer limit without a report: 5000 with limits of -4000
  // and 4000 is written as 4000.
  Int(std::clamp(v, low, high), line);
}

void T1ESTREAM::Impl::StringDef(const char* key, const char* text) {
  Put(key);
  Put(" (");
  Put(T1EscapeString(text));
  Token(") readonly def", true);
}

void T1ESTREAM::Impl::EndClearText() {
  Line("currentdict end");
  Line("currentfile eexec");
  // The switch comes after the two lines above, since "currentfile eexec" has to be in the clear
  // section for the interpreter to start decrypting.
  mode = 2;
}

void T1ESTREAM::Impl::ClosePfbSegment() {
  const size_t end = out.size();
  // Counts only what follows the four length bytes. With lengthPos 2 and 306 bytes of output the
  // length is 300, stored low byte first as 2C 01 00 00.
  const auto length = static_cast<uint32_t>(end - lengthPos - 4);
  for (int i = 0; i < 4; ++i) out[lengthPos + static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (8 * i));
}

static void PfbHeader(std::vector<uint8_t>* out, int type, size_t* lengthPos) {
  out->push_back(0x80);
  out->push_back(static_cast<uint8_t>(type));
  // Type 3 marks the end of the file and has no length field, so lengthPos is left alone.
  if (type == 3) return;
  *lengthPos = out->size();
  // Placeholder bytes for ClosePfbSegment, which must run before the next header overwrites
  // lengthPos.
  for (int i = 0; i < 4; ++i) out->push_back(0);
}

void T1ESTREAM::Impl::FlushSections() {
  if (Stopped()) return;
  // This must precede the first Put: in mode 2 the clear text would be appended to privateText and
  // not to the output.
  mode = 0;
  if (w.flavour_ == kT1Pfb) PfbHeader(&out, 1, &lengthPos);
  Put(clearText);
  if (w.flavour_ == kT1Pfb) {
    ClosePfbSegment();
    PfbHeader(&out, 2, &lengthPos);
  }
  // Encryption starts only after the clear text is out. From here on the Subrs and CharStrings are
  // encrypted as they are written.
  eexec = true;
  hexColumn = 0;
  r = 55665;
  // Readers discard the first four decrypted bytes. In binary form they must not all look like
  // hexadecimal digits; '1' (0x31) under the starting key becomes 0xE8, which is none.
  Put("1234");
  Put(privateText);
  clearText.clear();
  privateText.clear();
}

void T1ESTREAM::Impl::WriteTrailer() {
  if (Stopped()) return;
  // The closing text still belongs to the encrypted part, so it has to go out before eexec is
  // switched off.
  FixedText(kTextClosing);
  eexec = false;
  if (w.flavour_ == kT1Pfa) {
    // Ends the last hexadecimal line, which may be only part full, so that the zeros start on a
    // line of their own.
    out.push_back(static_cast<uint8_t>(Eol()));
  } else {
    ClosePfbSegment();
    PfbHeader(&out, 1, &lengthPos);
  }
  // Eight lines of 64 make the 512 zeros that conventionally follow an eexec section, ahead of
  // cleartomark.
  for (int i = 0; i < 8; ++i) Line(std::string(64, '0'));
  Line("cleartomark");
  if (w.flavour_ == kT1Pfb) {
    ClosePfbSegment();
    PfbHeader(&out, 3, &lengthPos);
  }
}

void T1ESTREAM::Impl::FixedText(int block) {
  std::string text = T1FixedText(block);
  // Works on a copy, turning each carriage return of the stored text into this stream's line end.
  std::replace(text.begin(), text.end(), '\r', Eol());
  Put(text);
}

void T1ESTREAM::Impl::Report(int level, const std::string& text) {
  if (w.sink_) w.sink_("t1 writer", level, text);
}

void T1ESTREAM::Impl::GlyphReport(int level, int glyph, const std::string& text) {
  if (!w.sink_) return;
  const GLYPH* g = font->GetGlyph(glyph);
  std::string context = "glyph " + std::to_string(glyph);
  if (g != nullptr && g->GetName() != nullptr) context += " (" + T1EscapeString(g->GetName()) + ")";
  w.sink_(context, level, text);
}

bool T1ESTREAM::Impl::Poll(int kind, int64_t value, int64_t total) {
  if (!progress) return true;
  const int answer = progress(kind, value, total);
  // Only a poll of kind 1 can cancel; answers to the other kinds are ignored. The glyph loops send
  // that kind for every tenth position.
  if (kind == 1 && answer != 0) {
    if (!Stopped()) w.stop_ = kT1StopCancelled;
    Report(kMessageInfo, "cancelled");
    return false;
  }
  return true;
}

// --- the stages ----------------------------------------------------------------------

std::shared_ptr<void> T1ESTREAM::Impl::TakeWorkState() {
  // Only what is the write's own: the copies were made from the font's
  // glyphs and share nothing with them, so they may be freed on any thread.
  struct State {
    std::vector<GLYPH*> prepared;
    std::vector<std::unique_ptr<GLYPH>> owned;
    std::vector<GLYPHSCRATCH> scratch;
    std::vector<std::vector<uint8_t>> subrs;
    std::vector<std::vector<uint8_t>> fragments;
  };
  return std::make_shared<State>(State{std::move(prepared), std::move(owned), std::move(scratch), std::move(subrs),
                                       std::move(fragments)});
}

int T1ESTREAM::Run(FONT* font, uint32_t options, T1WriterProgress progress, bool multipleMaster) {
  // The results of an earlier run are cleared before any check, so a refused run does not show old
  // names or counts.
  writtenNames_.clear();
  writtenCount_ = 0;
  workState_.reset();
  if (font == nullptr || !Good() || stop_ != 0) return 0;
  Impl s(*this, font, options, std::move(progress), multipleMaster);
  s.fontMasters = std::clamp(font->MasterCount(), 1, 16);
  s.masters = multipleMaster ? s.fontMasters : 1;
  s.blend = font->info.blend;
  // A blend vector of the wrong size cannot be applied to the masters' values, so it is replaced
  // by one that selects master 0.
  if (s.blend.masters != s.fontMasters) {
    BLENDVECTOR b(s.fontMasters);
    b.SelectMaster(0);
    if (s.fontMasters > 1) s.Report(kMessageWarning, "the blend vector does not fit the masters: master 0 is written");
    s.blend = b;
  }
  s.upm = font->info.unitsPerEm;
  if (s.upm == 0) {
    s.Report(kMessageWarning, "units per em 0: written as 1000");
    // WriteFontMatrix divides by this value, so it must not stay 0.
    s.upm = 1000;
  }
  try {
    // Comes first because it also assigns the names, which the Encoding needs well before the
    // glyphs are written.
    s.ChoosePositions();
    const auto n = static_cast<int64_t>(s.positions.size());
    s.LoadMasterInfo();
    // Each glyph counts twice, once prepared and once written. With 500 glyphs that is 1000, or
    // 1100 when the precise matrix option is set.
    int64_t total = 2 * n;
    if (!multipleMaster && (options & T1_PRECISE_MATRIX)) total += n * 2 / 10;
    s.Poll(2, 0, total);
    if (!multipleMaster) {
      MASTERINFO v;
      s.CurrentInfo(&v, s.mi);
      s.flexThreshold = v.blueShift;
    }
    s.mode = 1;
    if (multipleMaster) {
      s.WriteMMFontDict();
      s.Poll(0, 0, total);
      s.WritePrivate();
      s.WriteBlendPrivate();
      s.WriteBlendOtherSubrs();
    } else {
      s.WriteFontDict();
      s.Poll(0, 0, total);
      s.WritePrivate();
      s.WriteOtherSubrs();
    }
    s.Poll(0, 0, total);
    s.FlushSections();
    s.BuildStandardSubrs();
    if (multipleMaster) s.BuildBlendSubrs();
    s.PrepareGlyphs();
    // A cancelled preparation leaves empty slots in the prepared list, so the later stages must
    // not run on it.
    if (stop_ != 0) return 0;
    s.Poll(0, 0, total);
    s.AssignNames();
    // Must run before WriteSubrs, which puts the number of Subrs ahead of their content.
    s.BuildHintSubrs();
    s.WriteSubrs();
    s.Poll(0, 0, total);
    s.WriteCharStrings();
    s.WriteTrailer();
    if (s.overlapCount > 0) {
      s.Report(kMessageInfo, std::to_string(s.overlapCount) +
                                 " glyphs keep overlapping hints (no hint-replacement program could be built)");
    }
    if (s.autohintSkipped > 0) {
      s.Report(kMessageInfo,
               std::to_string(s.autohintSkipped) + " glyphs without hints were written unhinted: no autohinter is installed");
    }
  } catch (const Error& e) {
    s.Report(kMessageError, e.what());
    // The error is reported and then passed on, so callers must expect exceptions as well as a
    // result of 0. Nothing has reached the file or the sink by then.
    throw;
  }
  if (stop_ != 0) return 0;
  writtenNames_ = std::move(s.names);
  workState_ = s.TakeWorkState();
  // The one flush: the whole program reaches the file or the result is 0.
  if (memorySink_ != nullptr) {
    *memorySink_ = std::move(s.out);
    return 1;
  }
  const uint8_t* p = s.out.data();
  int64_t left = static_cast<int64_t>(s.out.size());
  // One write may take only part of the data, so the loop goes on from where it ended and gives up
  // when nothing more is accepted.
  while (left > 0 && file_->state >= 0) {
    const int64_t n = file_->Write(p, left);
    if (n <= 0) break;
    p += n;
    left -= n;
  }
  const int closed = file_->Close();
  // The close is checked too, since a write error may surface only there. Clearing opened_ makes
  // Good() false, and later runs on this stream are refused.
  if (left != 0 || closed != 0) {
    s.Report(kMessageError, "the font file could not be written whole");
    opened_ = false;
    return 0;
  }
  return 1;
}

}  // namespace eng
