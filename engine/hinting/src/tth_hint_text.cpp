// Hint text: the interpreter's points, zones, stems and program as a text
// file; reading it back; re-targeting a program to another font's zones
// and stems.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>

#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/hinting/tth_interpreter.h"
#include "kip/engine/numeric.h"
#include "kip/engine/truetype/streams.h"

namespace eng {

namespace {

// Turns an interpreter's state into text and back, and carries a program over to another font's
// zones and stems. HintText and ParseHintText must agree on one section order: points, bottom
// zones, top zones, horizontal stems, vertical stems, program. WriteHintText and ReadHintText add
// the file handling around them. Parsing collects everything in locals and replaces the
// interpreter's state only once the whole text has passed. ImportProgramFrom copies commands from
// a second interpreter, renumbers their zone and stem operands, and can extend the font's own
// lists as it does so.
constexpr const char* kMnemonics[24] = {"null", "at",  "ab",  "slh", "slv", "dlh",  "dlv", "ah",
                                        "av",   "pgh", "pgv", "rgh", "rgv", "ih",   "iv",  "pgxy",
                                        "rgh",  "rgv", "rih", "riv", "mdh", "mdv",  "dh",  "dv"};

// A hint text file is small (a glyph's points and program); anything above
// this is not one.
constexpr size_t kMaxHintTextBytes = 16u << 20;
// Font-unit coordinates read from text stay where 1/64 units fit in 32 bits.
constexpr int32_t kMaxCoordinate = (1 << 24) - 1;

void SetError(std::string* error, const std::string& text) {
  // A null error pointer is accepted, so callers that need just the result code can omit the text.
  if (error != nullptr) *error = text;
}

std::string Upper(const char* s) {
  std::string out(s);
  // Changes ASCII letters alone, so the output doesn't depend on the locale.
  for (char& c : out) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return out;
}

}  // namespace

const char* TthMnemonic(int kind) { return kind >= 0 && kind < 24 ? kMnemonics[kind] : nullptr; }

std::string HintTextFileName(const std::string& glyphName) {
  std::string out;
  for (size_t i = 0; i < glyphName.size(); ++i) {
    const auto c = static_cast<unsigned char>(glyphName[i]);
    // Escaping '%' itself keeps a name holding "%2F" apart from one holding '/'. A dot is escaped
    // at the start only, so ".notdef" becomes "%2Enotdef.txt" and is not a hidden file.
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == '%' || (i == 0 && c == '.')) {
      // Exactly room for '%', two hex digits and the terminator; c is unsigned, so it never needs
      // more digits.
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  if (out.empty()) out = "%00";
  return out + ".txt";
}

std::string TTH_INTERPRETER::HintText() const {
  std::string t;
  auto line = [&t](const std::string& s) {
    t += s;
    t += '\n';
  };
  // std::to_chars writes numbers without the locale.
  auto num = [](int64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
  };
  line(num(static_cast<int64_t>(base.size())) + " POINTS");
  for (const TTH_POINT& p : base) {
    // base is kept in 1/64 font unit and the text in whole font units, so the division here
    // mirrors the multiplication in ParseHintText.
    line(num(RoundToInt(p.x / 64.0)) + " " + num(RoundToInt(p.y / 64.0)) + " " + num(p.flags));
  }
  auto zones = [&](const std::vector<TTH_ZONE>& zs, const char* word) {
    line("");
    line(num(static_cast<int64_t>(zs.size())) + " " + word);
    for (const TTH_ZONE& z : zs) line(num(z.position) + " " + num(z.height));
  };
  zones(bottomZonesFU, "BOTTOMZONES");
  zones(topZonesFU, "TOPZONES");
  auto stems = [&](const std::vector<TTH_STEM>& ss, const char* word) {
    line("");
    line(num(static_cast<int64_t>(ss.size())) + " " + word);
    // Just the width is written; a reader has to find the thresholds elsewhere, as ParseHintText
    // does from the stems it already holds.
    for (const TTH_STEM& s : ss) line(num(s.width));
  };
  stems(stemsHFU, "HSTEMS");
  stems(stemsVFU, "VSTEMS");
  line("");
  line(num(commands.Count()) + " PROGRAM");
  for (int i = 0; i < commands.Count(); ++i) {
    const TTH_COMMAND* c = *commands.At(i);
    const char* m = TthMnemonic(c->kind);
    std::string s = Upper(m != nullptr ? m : "null");
    for (int k = 0; k < c->count && k < 6; ++k) s += " " + num(c->points[k]);
    line(s);
  }
  return t;
}

bool TTH_INTERPRETER::WriteHintText(const std::string& path, std::string* error) const {
  const std::string text = HintText();
  std::string work;
  // A new file beside the target, renamed over it when complete: the old
  // file survives a failure, and a link at the path is replaced, never
  // written through.
  const int fd = CreateWorkFileBeside(path.c_str(), &work);
  if (fd < 0) {
    SetError(error, "Could not create a file beside " + path + ": " + std::strerror(errno));
    return false;
  }
  size_t done = 0;
  bool ok = true;
  // A short write continues from where it stopped and an interrupted one is retried. A return of 0
  // counts as failure, otherwise the loop might never end.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // Saved at once because close may change errno before the message is built.
  const int savedErrno = errno;
  // Some write errors show up only at close, so a failure here also keeps the old file in place.
  if (::close(fd) != 0) ok = false;
  struct stat st {};
  if (ok && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    SetError(error, path + " is a folder");
    ::unlink(work.c_str());
    return false;
  }
  if (!ok || RenameFile(work.c_str(), path.c_str()) != 0) {
    // The message is built before the work file is removed, since unlink can overwrite errno.
    SetError(error, "Could not write " + path + ": " + std::strerror(ok ? errno : savedErrno));
    ::unlink(work.c_str());
    return false;
  }
  return true;
}

int TTH_INTERPRETER::ReadHintText(const std::string& path, std::string* error) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    SetError(error, "Could not open " + path + ": " + std::strerror(errno));
    return kTthTextCannotOpen;
  }
  // lstat doesn't follow links, so a link is refused here even when it leads to a plain file.
  if (!S_ISREG(st.st_mode)) {
    SetError(error, path + (S_ISLNK(st.st_mode) ? " is a link" : " is not a plain file"));
    return kTthTextCannotOpen;
  }
  if (static_cast<uint64_t>(st.st_size) > kMaxHintTextBytes) {
    SetError(error, path + " is too large for hint text");
    return kTthTextMalformed;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    SetError(error, "Could not open " + path);
    return kTthTextCannotOpen;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file may have grown since lstat, so the limit is tested again on what was actually read.
  if (text.size() > kMaxHintTextBytes) {
    SetError(error, path + " is too large for hint text");
    return kTthTextMalformed;
  }
  return ParseHintText(text, error);
}

namespace {

// The text as lines (LF, CR LF or CR), each split into words.
struct HintLines {
  // The words are views into the text given to SplitLines, so that text must outlive this object.
  std::vector<std::vector<std::string_view>> lines;
  size_t at = 0;
  int LineNumber() const { return static_cast<int>(at); }
};

bool SplitLines(std::string_view text, HintLines* out, std::string* error) {
  size_t start = 0;
  const size_t n = text.size();
  while (start < n) {
    size_t end = start;
    while (end < n && text[end] != '\n' && text[end] != '\r') ++end;
    std::vector<std::string_view> words;
    size_t i = start;
    while (i < end) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c < 0x20 && c != '\t') {
        SetError(error, "line " + std::to_string(out->lines.size() + 1) + " holds a control character");
        return false;
      }
      if (c == ' ' || c == '\t') {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < end && text[j] != ' ' && text[j] != '\t') ++j;
      words.push_back(text.substr(i, j - i));
      i = j;
    }
    // Blank lines are stored as empty entries, which keeps indexes in step with the line numbers
    // in error messages. A line break at the very end adds no extra line.
    out->lines.push_back(std::move(words));
    start = end + 1;
    // CR LF is consumed as one break; without this each such line would be followed by an empty
    // one.
    if (end < n && text[end] == '\r' && start < n && text[start] == '\n') ++start;
  }
  return true;
}

bool ToInt(std::string_view w, int64_t lo, int64_t hi, int64_t* v) {
  int64_t r = 0;
  const char* b = w.data();
  const char* e = b + w.size();
  // from_chars accepts a minus sign but no plus, so a plus is skipped by hand.
  if (b != e && *b == '+') ++b;
  const auto res = std::from_chars(b, e, r);
  // The whole word must be a number, so "12a" fails, as does a value too large for 64 bits. The
  // output is written only on success.
  if (res.ec != std::errc() || res.ptr != e || r < lo || r > hi) return false;
  *v = r;
  return true;
}

}  // namespace

int TTH_INTERPRETER::ParseHintText(const std::string& text, std::string* error) {
  HintLines h;
  if (!SplitLines(text, &h, error)) return kTthTextMalformed;
  const size_t total = h.lines.size();
  auto fail = [&](const std::string& why) {
    SetError(error, "line " + std::to_string(h.at + 1) + ": " + why);
    return static_cast<int>(kTthTextMalformed);
  };
  // A section: blank lines, then "count WORD"; the count is bounded by the
  // lines that remain.
  auto header = [&](int64_t* count) {
    while (h.at < total && h.lines[h.at].empty()) ++h.at;
    if (h.at >= total) return false;
    const auto& w = h.lines[h.at];
    // With 10 lines and the header at index 3, the count can be at most 6. The loops below rely on
    // this when they index h.lines without a check. The word after the count isn't compared, so
    // the order of the sections alone gives them their meaning.
    if (w.size() < 1 || !ToInt(w[0], 0, static_cast<int64_t>(total - h.at - 1), count)) return false;
    ++h.at;
    return true;
  };
  std::vector<TTH_POINT> points;
  std::vector<TTH_ZONE> bottoms, tops;
  std::vector<TTH_STEM> hs, vs;
  int64_t count = 0;
  if (!header(&count)) return fail("expected the point count");
  for (int64_t i = 0; i < count; ++i, ++h.at) {
    const auto& w = h.lines[h.at];
    int64_t x = 0, y = 0, f = 0;
    if (w.size() != 3 || !ToInt(w[0], -kMaxCoordinate, kMaxCoordinate, &x) ||
        !ToInt(w[1], -kMaxCoordinate, kMaxCoordinate, &y) || !ToInt(w[2], 0, 0xFFFF, &f)) {
      return fail("expected x, y and flags");
    }
    TTH_POINT p;
    // The largest accepted coordinate, 16777215, becomes 1073741760, which still fits in 32 bits.
    p.x = static_cast<int32_t>(x * 64);
    p.y = static_cast<int32_t>(y * 64);
    p.flags = static_cast<uint16_t>(f);
    points.push_back(p);
  }
  for (auto* zones : {&bottoms, &tops}) {
    if (!header(&count)) return fail("expected a zone count");
    for (int64_t i = 0; i < count; ++i, ++h.at) {
      const auto& w = h.lines[h.at];
      int64_t p = 0, t = 0;
      if (w.size() != 2 || !ToInt(w[0], INT16_MIN, INT16_MAX, &p) || !ToInt(w[1], INT16_MIN, INT16_MAX, &t)) {
        return fail("expected a zone position and height");
      }
      // ToInt has already limited both values to 16 bits, so the casts lose nothing.
      zones->push_back({static_cast<int16_t>(p), static_cast<int16_t>(t)});
    }
  }
  for (auto* stems : {&hs, &vs}) {
    if (!header(&count)) return fail("expected a stem count");
    for (int64_t i = 0; i < count; ++i, ++h.at) {
      const auto& w = h.lines[h.at];
      int64_t width = 0;
      if (w.size() != 1 || !ToInt(w[0], 0, 0xFFFF, &width)) return fail("expected a stem width");
      TTH_STEM s;
      s.width = static_cast<int32_t>(width);
      stems->push_back(s);
    }
  }
  if (!header(&count)) return fail("expected the command count");
  // The commands are owned here until the end, so any early return frees them.
  std::vector<std::unique_ptr<TTH_COMMAND>> program;
  for (int64_t i = 0; i < count; ++i, ++h.at) {
    const auto& w = h.lines[h.at];
    // Blank lines are skipped before a section header but not between commands.
    if (w.empty()) return fail("expected a command");
    std::string word(w[0]);
    for (char& c : word) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    int kind = -1;
    // Stops at the first match. This matters for "rgh" and "rgv", which stand in the table twice
    // and are read as kinds 11 and 12.
    for (int k = 0; k < 24 && kind < 0; ++k) {
      if (word == kMnemonics[k]) kind = k;
    }
    if (kind < 0) {
      SetError(error, "line " + std::to_string(h.at + 1) + ": unknown command " + std::string(w[0]));
      return kTthTextUnknownWord;
    }
    std::unique_ptr<TTH_COMMAND> c(CreateCommand(kind));
    // A word can be in the table and still have no command class; that gets its own result code,
    // apart from an unknown word.
    if (c == nullptr) {
      SetError(error, "line " + std::to_string(h.at + 1) + ": " + std::string(w[0]) + " is no command");
      return kTthTextNoCommandClass;
    }
    if (static_cast<int>(w.size()) != 1 + c->count) return fail("expected " + std::to_string(c->count) + " operands");
    for (int k = 0; k < c->count; ++k) {
      int64_t v = 0;
      if (!ToInt(w[static_cast<size_t>(k + 1)], INT32_MIN, INT32_MAX, &v)) return fail("operand out of range");
      c->points[k] = static_cast<int32_t>(v);
    }
    program.push_back(std::move(c));
  }
  // Commands name points by number, so with a glyph set the counts must agree. This is the last
  // test before the interpreter's state is replaced.
  if (glyph_ != nullptr && static_cast<int64_t>(points.size()) != PointCount()) {
    SetError(error, "the hint text has " + std::to_string(points.size()) + " points, the glyph " +
                        std::to_string(PointCount()));
    return kTthTextOtherPointCount;
  }
  // The whole file read: it replaces points, zones, stems and program.  A
  // stem of a width this interpreter has keeps that stem's thresholds.
  auto keepThresholds = [](std::vector<TTH_STEM>& read, const std::vector<TTH_STEM>& old) {
    for (TTH_STEM& s : read) {
      for (const TTH_STEM& o : old) {
        // If several old stems share the width, the first one supplies the thresholds.
        if (o.width == s.width) {
          std::copy(o.thresholds, o.thresholds + 4, s.thresholds);
          break;
        }
      }
    }
  };
  // Must come before the stem lists are assigned below, because it reads the old ones.
  keepThresholds(hs, stemsHFU);
  keepThresholds(vs, stemsVFU);
  base = points;
  unhinted = current = base;
  bottomZonesFU = bottoms;
  topZonesFU = tops;
  stemsHFU = hs;
  stemsVFU = vs;
  SetSize(-1);
  Clear();
  // release hands each command over to the interpreter, so the local list no longer frees it.
  for (auto& c : program) Add(c.release());
  Validate();
  return kTthTextOk;
}

// --- re-targeting ---------------------------------------------------------------------------

void TTH_INTERPRETER::ImportGlyphProgram(FONT* sourceFont, GLYPH* glyph, GLYPH* const* glyphs, int glyphCount) {
  if (sourceFont == nullptr || glyph == nullptr || glyph->ttProgram == nullptr || glyph->ttProgramSize <= 0) return;
  TTH_INTERPRETER source;
  source.SetFont(sourceFont);
  // With no list given, the glyphs come from this interpreter's font, although zones and stems are
  // looked up in the source font.
  if (glyphs == nullptr && font_ != nullptr) {
    glyphs = font_->glyphs.Data();
    glyphCount = font_->glyphs.Count();
  }
  source.SetGlyph(glyph, glyphs, glyphCount);
  source.LoadFromGlyph(glyph);
  ImportProgramFrom(source, glyph);
}

void TTH_INTERPRETER::ImportProgramFrom(TTH_INTERPRETER& source, GLYPH* glyph) {
  // Zones are numbered with the bottoms first and the tops following, so a source top zone z sits
  // at z - snb in its own list.
  const int snb = static_cast<int>(source.bottomZonesFU.size());
  // Source zone number -> this interpreter's zone number (-1 not yet, -2
  // no room: ALIGNV).
  std::vector<int> zoneMap(source.bottomZonesFU.size() + source.topZonesFU.size(), -1);
  // Stems have no limit on their number, so unlike zones they need just the "not yet" mark.
  std::vector<int> vMap(source.stemsVFU.size(), -1), hMap(source.stemsHFU.size(), -1);
  auto mapZone = [&](int z, bool top) -> int {
    // Each source zone is settled once; later commands reuse the answer, including -2.
    if (zoneMap[static_cast<size_t>(z)] != -1) return zoneMap[static_cast<size_t>(z)];
    std::vector<TTH_ZONE>& mine = top ? topZonesFU : bottomZonesFU;
    // Taken anew at each call, because bottom zones added by earlier commands shift the combined
    // numbers of the tops.
    const int nb = static_cast<int>(bottomZonesFU.size());
    const int first = top ? nb : 0, count = static_cast<int>(mine.size());
    for (int i = 0; i < count; ++i) {
      const int r = CompareZones(source, first + i, z);
      // 0 means no match and 3 an overlap that needs widening; other results reuse the zone as it
      // stands.
      if (r == 0) continue;
      if (r == 3) {
        // Overlapping: this zone widens to cover both.
        TTH_ZONE& a = mine[static_cast<size_t>(i)];
        const TTH_ZONE b = top ? source.topZonesFU[static_cast<size_t>(z - snb)] : source.bottomZonesFU[static_cast<size_t>(z)];
        if (top) {
          const int32_t lo = std::min(a.position, b.position);
          // A top zone extends upward from its position: 700 with height 15 and 690 with height 20
          // join to 690 with height 25, covering 690 to 715.
          const int32_t hi = std::max(a.position + a.height, b.position + b.height);
          a.position = static_cast<int16_t>(lo);
          a.height = static_cast<int16_t>(std::clamp<int32_t>(hi - lo, INT16_MIN, INT16_MAX));
        } else {
          const int32_t hi = std::max(a.position, b.position);
          // A bottom zone extends downward: 0 with height 10 and 5 with height 20 join to 5 with
          // height 20, covering 5 down to -15.
          const int32_t lo = std::min(a.position - a.height, b.position - b.height);
          a.position = static_cast<int16_t>(hi);
          a.height = static_cast<int16_t>(std::clamp<int32_t>(hi - lo, INT16_MIN, INT16_MAX));
        }
        if (font_ != nullptr) {
          DYNARRAY<ZONE>& fz = top ? font_->tt.topZones : font_->tt.bottomZones;
          // The same change goes into the font so both lists keep describing one zone under one
          // number; the test covers a font list shorter than this one.
          if (i < fz.Count()) {
            fz.At(i)->hint.position = a.position;
            fz.At(i)->hint.width = a.height;
          }
        }
      }
      // The result is the index within the zone's own side, which is what a zone command's operand
      // holds, and not the combined number.
      zoneMap[static_cast<size_t>(z)] = i;
      return i;
    }
    // Each side holds at most 12 zones. A further one isn't added, and commands that refer to it
    // become plain alignments.
    if (count >= 12) {
      zoneMap[static_cast<size_t>(z)] = -2;
      return -2;
    }
    const TTH_ZONE b = top ? source.topZonesFU[static_cast<size_t>(z - snb)] : source.bottomZonesFU[static_cast<size_t>(z)];
    mine.push_back(b);
    if (font_ != nullptr) {
      DYNARRAY<ZONE>& fz = top ? font_->tt.topZones : font_->tt.bottomZones;
      ZONE nz;
      nz.hint.position = b.position;
      nz.hint.width = b.height;
      char name[32];
      std::snprintf(name, sizeof name, top ? "t: %d" : "b: %d", fz.Count());
      nz.SetName(name);
      fz.Append(&nz);
    }
    zoneMap[static_cast<size_t>(z)] = count;
    return count;
  };
  auto mapStem = [&](int s, bool vertical) -> int {
    std::vector<int>& m = vertical ? vMap : hMap;
    if (m[static_cast<size_t>(s)] >= 0) return m[static_cast<size_t>(s)];
    std::vector<TTH_STEM>& mine = vertical ? stemsVFU : stemsHFU;
    for (size_t i = 0; i < mine.size(); ++i) {
      // Only a result of 1 counts as the same stem. Stems are never widened; one without a match
      // is appended.
      if ((vertical ? CompareVStems(source, static_cast<int>(i), s) : CompareHStems(source, static_cast<int>(i), s)) == 1) {
        return m[static_cast<size_t>(s)] = static_cast<int>(i);
      }
    }
    const TTH_STEM st = (vertical ? source.stemsVFU : source.stemsHFU)[static_cast<size_t>(s)];
    mine.push_back(st);
    if (font_ != nullptr) {
      TTSTEM t;
      // The font's field is 16 bits wide, so the width is clamped before the cast.
      t.width = static_cast<uint16_t>(std::clamp(st.width, 0, 0xFFFF));
      for (int k = 0; k < 4; ++k) t.thresholds[k] = st.thresholds[k];
      t.Complete(t.width, em_);
      (vertical ? font_->tt.stemsV : font_->tt.stemsH).Append(&t);
    }
    return m[static_cast<size_t>(s)] = static_cast<int>(mine.size() - 1);
  };
  // The old program goes before the source's is read, so source must be a different interpreter.
  Clear();
  for (int i = 0; i < source.commands.Count(); ++i) {
    const TTH_COMMAND* c = *source.commands.At(i);
    TTH_COMMAND* n = CreateCommand(c->kind);
    if (n == nullptr) continue;
    // Point numbers are carried over unchanged, so they must mean the same points in the target
    // glyph. Just zone and stem numbers are replaced below.
    std::copy(c->points, c->points + 6, n->points);
    if (c->kind == kTthAlignTop || c->kind == kTthAlignBottom) {
      const bool top = c->kind == kTthAlignTop;
      // A top command counts within the top zones, while mapZone expects the combined number,
      // hence the added snb.
      const int z = top ? snb + c->points[1] : c->points[1];
      const int limit = top ? static_cast<int>(source.topZonesFU.size()) : snb;
      const int r = c->points[1] >= 0 && c->points[1] < limit ? mapZone(z, top) : -2;
      if (r < 0) {
        delete n;
        // A zone that is out of range or found no room still leaves the point aligned: rounding
        // kind 0 takes its y to the pixel grid.
        n = new TTH_COMMAND_ALIGNV(c->points[0], 0);
      } else {
        n->points[1] = r;
      }
    } else if (c->kind >= kTthSingleLinkH && c->kind <= kTthDoubleLinkV && c->points[2] >= 0) {
      // A horizontal link measures along x, and those widths are in the vertical stem list.
      // Negative stem operands carry their own meaning and never reach this branch.
      const bool vertical = c->kind == kTthSingleLinkH || c->kind == kTthDoubleLinkH;
      const size_t limit = vertical ? source.stemsVFU.size() : source.stemsHFU.size();
      // A number beyond the source's list becomes -1, a link without a stem.
      n->points[2] = static_cast<size_t>(c->points[2]) < limit ? mapStem(c->points[2], vertical) : -1;
    }
    Add(n);
  }
  // Brings the scaled lists to the length of the font-unit ones, filled with zeros. A size has to
  // be set before the program runs, as PrepareGlyph does after its import.
  stemsH.assign(stemsHFU.size(), 0);
  stemsV.assign(stemsVFU.size(), 0);
  StoreIntoGlyph(glyph);
}

}  // namespace eng
