// What the Type 1 reader tests share: reading a font from a path or from
// bytes, the text forms of glyphs the oracle script prints, a deep
// comparison of two read fonts and running a fixture script.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/postscript/t1reader.h"
#include "kip/engine/truetype/streams.h"
#include "kip/testing/oracles.h"

namespace eng::t1test {

// The 35 fonts of fonts-urw-base35.
inline const char* const kUrwFonts[] = {
    "C059-BdIta", "C059-Bold", "C059-Italic", "C059-Roman", "D050000L", "NimbusMonoPS-Bold",
    "NimbusMonoPS-BoldItalic", "NimbusMonoPS-Italic", "NimbusMonoPS-Regular", "NimbusRoman-Bold",
    "NimbusRoman-BoldItalic", "NimbusRoman-Italic", "NimbusRoman-Regular", "NimbusSans-Bold",
    "NimbusSans-BoldItalic", "NimbusSans-Italic", "NimbusSans-Regular", "NimbusSansNarrow-Bold",
    "NimbusSansNarrow-BoldOblique", "NimbusSansNarrow-Oblique", "NimbusSansNarrow-Regular", "P052-Bold",
    "P052-BoldItalic", "P052-Italic", "P052-Roman", "StandardSymbolsPS", "URWBookman-Demi",
    "URWBookman-DemiItalic", "URWBookman-Light", "URWBookman-LightItalic", "URWGothic-Book",
    "URWGothic-BookOblique", "URWGothic-Demi", "URWGothic-DemiOblique", "Z003-MediumItalic"};

// The font stays null when a read hands none back, so a test checks it before use. The error code
// and warnings are copies that outlast the reader.
struct ReadResult {
  std::unique_ptr<FONT> font;
  int result = 0;
  int error = 0;
  std::vector<std::string> warnings;
};

inline ReadResult ReadPath(const std::string& path, int flags = 0) {
  ReadResult r;
  T1READER reader(path.c_str());
  FONT* font = nullptr;
  r.result = reader.ReadFont(&font, nullptr, flags);
  // Takes ownership of whatever the reader handed out, whichever result it gave; the pointer began
  // as null, so a read that sets nothing leaves the result without a font.
  r.font.reset(font);
  r.error = reader.Error();
  r.warnings = reader.Warnings();
  return r;
}

// The bytes come by value because the stream works on a pointer into them: this copy lives until
// the return, and the reader, declared after the stream, is destroyed before it.
inline ReadResult ReadBytes(std::vector<uint8_t> bytes, int flags = 0, T1Progress progress = nullptr) {
  ReadResult r;
  TTF_FILE_RAM stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  T1READER reader(&stream);
  FONT* font = nullptr;
  r.result = reader.ReadFont(&font, std::move(progress), flags);
  r.font.reset(font);
  r.error = reader.Error();
  r.warnings = reader.Warnings();
  return r;
}

// The length comes from the string's size, so zero bytes and bytes of 0x80 and above reach the
// reader unchanged.
inline ReadResult ReadText(const std::string& text, int flags = 0) {
  return ReadBytes(std::vector<uint8_t>(text.begin(), text.end()), flags);
}

// A file that can't be opened gives an empty vector, not an error, so callers check for emptiness
// themselves.
inline std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns standard output and standard error as one text, or an empty text when the command can't
// be started. The exit status is dropped; a caller that needs it has the shell print it. The
// redirect is appended at the end, so in a list joined by ';' it covers the last command.
inline std::string RunCommand(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen((cmd + " 2>&1").c_str(), "r")) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

inline std::string RunFixtureScript(const std::string& script, const std::vector<std::string>& args) {
  // The data folder macro has to be a string literal, since it is joined to its neighbours at
  // compile time.
  std::string cmd = std::string(::kip::testing::Python()) + " " KIP_TEST_DATA_DIR "/" + script;
  // Single quotes keep spaces and shell characters in an argument literal, provided the argument
  // holds no single quote itself.
  for (const std::string& a : args) cmd += " '" + a + "'";
  return RunCommand(cmd);
}

// The segments of master 0 in the oracle's form: M, L and C joined by ';'
// (a move replaced by the next move is dropped).
inline std::string Segments(const GLYPH& g, int master = 0) {
  std::string out;
  // A move waits here until a line or curve follows it. Nodes M 0 0, M 5 5, L 9 5 give "M 5 5;L 9
  // 5", and a move at the very end prints nothing.
  std::string pendingMove;
  const int M = g.Masters();
  // The longest entry is a curve: "C" and six ints of at most 11 characters, each after a space,
  // make 1 + 6 × 12 = 73 characters.
  char buf[96];
  for (int i = 0; i < g.Count(); ++i) {
    const NODE* n = g.GetNode(i);
    const SPOINT* p0 = n->PointAt(M, master, 0);
    if (n->IsMove()) {
      std::snprintf(buf, sizeof buf, "M %d %d", p0->x, p0->y);
      pendingMove = buf;
      continue;
    }
    if (!pendingMove.empty()) {
      if (!out.empty()) out += ";";
      out += pendingMove;
      pendingMove.clear();
    }
    if (n->IsCurve()) {
      // Points 1 and 2 are the control points and point 0 is the end, so the end is printed last.
      const SPOINT* c1 = n->PointAt(M, master, 1);
      const SPOINT* c2 = n->PointAt(M, master, 2);
      std::snprintf(buf, sizeof buf, "C %d %d %d %d %d %d", c1->x, c1->y, c2->x, c2->y, p0->x, p0->y);
    } else {
      std::snprintf(buf, sizeof buf, "L %d %d", p0->x, p0->y);
    }
    if (!out.empty()) out += ";";
    out += buf;
  }
  return out;
}

// Kind 1 selects the horizontal rows and any other value the vertical ones. A glyph without a hint
// object gives the same empty text as one with no rows.
inline std::string HintRows(const GLYPH& g, int kind, int master = 0) {
  std::string out;
  if (g.hints == nullptr) return out;
  const DYNARRAY<HINT>& rows = kind == 1 ? g.hints->Horizontal() : g.hints->Vertical();
  const int M = g.hints->Masters();
  for (int i = 0; i < rows.Count(); ++i) {
    // A row holds one hint per master, side by side, and Count() counts rows: with 4 masters, row
    // 2 of master 1 is at 2 × 4 + 1 = 9.
    const HINT& h = rows.Data()[i * M + master];
    if (!out.empty()) out += " ";
    out += std::to_string(h.position) + " " + std::to_string(h.width);
  }
  return out;
}

// Entries keep their stored order as kind:index, such as "1:0 2:3", so a reordering shows up as a
// difference.
inline std::string Replacement(const GLYPH& g) {
  std::string out;
  if (g.hints == nullptr) return out;
  const DYNARRAY<HINTREPL>& r = g.hints->Replacement();
  for (int i = 0; i < r.Count(); ++i) {
    if (!out.empty()) out += " ";
    out += std::to_string(r.At(i)->kind) + ":" + std::to_string(r.At(i)->index);
  }
  return out;
}

// Makes null and empty names compare equal, and has EXPECT_EQ compare characters rather than
// addresses.
inline std::string Text(const char* s) { return s != nullptr ? s : ""; }

// Every value the reader stores, compared between two reads of one font.
inline void ExpectSameFont(const FONT& a, const FONT& b, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(Text(a.info.fontName), Text(b.info.fontName));
  EXPECT_EQ(Text(a.info.fullName), Text(b.info.fullName));
  EXPECT_EQ(Text(a.info.familyName), Text(b.info.familyName));
  EXPECT_EQ(Text(a.info.weightName), Text(b.info.weightName));
  EXPECT_EQ(Text(a.info.notice), Text(b.info.notice));
  EXPECT_EQ(Text(a.info.version), Text(b.info.version));
  EXPECT_EQ(a.info.unitsPerEm, b.info.unitsPerEm);
  EXPECT_EQ(a.info.italicAngle, b.info.italicAngle);
  EXPECT_EQ(a.info.underlinePosition, b.info.underlinePosition);
  EXPECT_EQ(a.info.underlineThickness, b.info.underlineThickness);
  EXPECT_EQ(a.info.uniqueId, b.info.uniqueId);
  EXPECT_EQ(a.info.blueValueCount, b.info.blueValueCount);
  EXPECT_EQ(a.info.otherBlueCount, b.info.otherBlueCount);
  EXPECT_EQ(a.info.stemSnapHCount, b.info.stemSnapHCount);
  EXPECT_EQ(a.info.stemSnapVCount, b.info.stemSnapVCount);
  // Only master 0 is compared. The memcmp calls cover the whole arrays, so slots beyond the counts
  // must match too.
  const MASTERINFO& ma = a.masters.Get(0);
  const MASTERINFO& mb = b.masters.Get(0);
  EXPECT_EQ(0, std::memcmp(ma.blueValues, mb.blueValues, sizeof ma.blueValues));
  EXPECT_EQ(0, std::memcmp(ma.otherBlues, mb.otherBlues, sizeof ma.otherBlues));
  EXPECT_EQ(0, std::memcmp(ma.stemSnapH, mb.stemSnapH, sizeof ma.stemSnapH));
  EXPECT_EQ(0, std::memcmp(ma.stemSnapV, mb.stemSnapV, sizeof ma.stemSnapV));
  EXPECT_EQ(0, std::memcmp(ma.fontMatrix, mb.fontMatrix, sizeof ma.fontMatrix));
  EXPECT_EQ(ma.blueScale, mb.blueScale);
  EXPECT_EQ(ma.blueShift, mb.blueShift);
  EXPECT_EQ(ma.blueFuzz, mb.blueFuzz);
  EXPECT_EQ(ma.stdHW, mb.stdHW);
  EXPECT_EQ(ma.stdVW, mb.stdVW);
  EXPECT_EQ(ma.forceBold, mb.forceBold);
  EXPECT_EQ(a.encodingId, b.encodingId);
  // Both or neither must have an encoding, or the loop below would dereference a null one.
  ASSERT_EQ(a.encoding != nullptr, b.encoding != nullptr);
  if (a.encoding) {
    for (int c = 0; c < 256; ++c) EXPECT_EQ(Text(a.encoding->NameAt(c)), Text(b.encoding->NameAt(c))) << c;
  }
  // For these stem lists just the lengths are compared, not the entries.
  EXPECT_EQ(a.tt.stemsH.Count(), b.tt.stemsH.Count());
  EXPECT_EQ(a.tt.stemsV.Count(), b.tt.stemsV.Count());
  ASSERT_EQ(a.GlyphCount(), b.GlyphCount());
  for (int i = 0; i < a.GlyphCount(); ++i) {
    const GLYPH* g = a.GetGlyph(i);
    const GLYPH* h = b.GetGlyph(i);
    ASSERT_TRUE(g != nullptr && h != nullptr);
    // Glyphs are paired by index, so one missing or moved glyph would make all later pairs differ;
    // stopping here reports the first.
    ASSERT_EQ(Text(g->GetName()), Text(h->GetName()));
    EXPECT_EQ(g->Metrics(0).x, h->Metrics(0).x) << g->GetName();
    // Equal sizes must be certain before memcmp reads g's length from h's buffer.
    ASSERT_EQ(g->Used(), h->Used()) << g->GetName();
    if (g->Used() > 0) EXPECT_EQ(0, std::memcmp(g->Buffer(), h->Buffer(), g->Used())) << g->GetName();
    EXPECT_EQ(HintRows(*g, 1), HintRows(*h, 1)) << g->GetName();
    EXPECT_EQ(HintRows(*g, 2), HintRows(*h, 2)) << g->GetName();
    EXPECT_EQ(Replacement(*g), Replacement(*h)) << g->GetName();
  }
}

}  // namespace eng::t1test
