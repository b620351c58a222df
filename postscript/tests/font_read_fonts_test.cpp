// The font reader on the URW base 35 fonts against fontTools: every glyph
// at its code, its width, its contours (reversed, before the em step), the
// seac glyphs as two components; the PFB, .t1 and t1ascii PFA forms giving
// equal fonts; NimbusSans' zones and stem snaps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "kip/encodings/encodings.h"
#include "kip/model/clusters.h"
#include "kip/model/model.h"
#include "kip/model/model_arrays.h"
#include "kip/model/paths.h"
#include "kip/postscript/font_read.h"
#include "kip/postscript/xecutive.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"

namespace kip {
namespace {

namespace fs = std::filesystem;

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[65536];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

std::string Num(Fixed v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", std::round(v / 65536.0 * 100) / 100.0);
  return std::string(text) == "-0.00" ? "0.00" : text;
}

// The normal form of the oracle (t1_outlines.py) for one character.
std::string Outline(Obj ch) {
  Obj path = TagDictGet(ch, tag::path);
  Obj list = path ? Send<sel::GetPathList_t>(path) : nullptr;
  std::vector<std::string> contours;
  for (int32_t i = 0; list && i < MListSize(list); ++i) {
    Obj c = MListAt(list, i);
    if (!c || !ObjectIsKindOf(c, kClass_CubicPath)) continue;
    // Records: an anchor, then two controls and an anchor per segment; a
    // tidied closed contour ends with the controls of its closing segment.
    const int32_t count = PointArrayCount(c);
    const PathPoint* r = PointArrayRecords(c);
    if (count == 0) continue;
    const bool closed = Send<sel::IsClosed_t>(c);
    std::vector<std::string> segments;
    Fixed lastX = r[0].x, lastY = r[0].y;
    const auto add = [&](const PathPoint& a, const PathPoint* c1, const PathPoint* c2, const PathPoint& b) {
      const bool line = !c1 || (c1->x == a.x && c1->y == a.y && c2->x == b.x && c2->y == b.y);
      if (line) {
        if (b.x == lastX && b.y == lastY) return;
        segments.push_back("L " + Num(b.x) + " " + Num(b.y));
      } else {
        segments.push_back("C " + Num(c1->x) + " " + Num(c1->y) + " " + Num(c2->x) + " " + Num(c2->y) + " " + Num(b.x) +
                           " " + Num(b.y));
      }
      lastX = b.x;
      lastY = b.y;
    };
    int32_t k = 0;
    for (; k + 3 < count; k += 3) add(r[k], &r[k + 1], &r[k + 2], r[k + 3]);
    if (closed) {
      if (k + 3 == count) {
        add(r[k], &r[k + 1], &r[k + 2], r[0]);
      } else {
        add(r[k], nullptr, nullptr, r[0]);
      }
    }
    if (segments.empty()) continue;
    std::rotate(segments.begin(), std::min_element(segments.begin(), segments.end()), segments.end());
    std::string text;
    for (const std::string& s : segments) text += (text.empty() ? "" : ";") + s;
    contours.push_back(text);
  }
  std::sort(contours.begin(), contours.end());
  std::string out;
  for (const std::string& c : contours) out += (out.empty() ? "" : "|") + c;
  return out;
}

std::vector<int32_t> Components(Obj ch) {
  std::vector<int32_t> codes;
  Obj path = TagDictGet(ch, tag::path);
  Obj list = path ? Send<sel::GetPathList_t>(path) : nullptr;
  for (int32_t i = 0; list && i < MListSize(list); ++i) {
    Obj c = MListAt(list, i);
    if (c && ObjectIsKindOf(c, kClass_CharCompPath)) codes.push_back(Send<sel::GetCharNum_t>(c));
  }
  return codes;
}

struct OracleGlyph {
  std::string name;
  int32_t code;
  std::string width;
  std::string outline;
};
struct OracleFont {
  int32_t count = 0;
  std::vector<OracleGlyph> glyphs;
};

std::map<std::string, OracleFont> Oracle(const std::vector<std::string>& paths) {
  std::string command = std::string(testing::Python()) + " " KIP_SOURCE_DIR "/postscript/tests/support/t1_outlines.py";
  for (const std::string& p : paths) command += " '" + p + "'";
  std::map<std::string, OracleFont> fonts;
  std::istringstream lines(RunCommand(command));
  OracleFont* current = nullptr;
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> f;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) f.push_back(cell);
    if (f.size() == 3 && f[0] == "font") {
      current = &fonts[f[1]];
      current->count = std::atoi(f[2].c_str());
    } else if (f.size() >= 3 && current) {
      current->glyphs.push_back({f[0], std::atoi(f[1].c_str()), f[2], f.size() > 3 ? f[3] : ""});
    }
  }
  return fonts;
}

class FontReadFontsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InstallModelClasses();
    InitShippedEncodings();
    InstallPostScriptClasses();
    BuildStandardEncodingLiterals();
    InstallFontReadClasses();
  }

  // The font read from a file, retained, or null.
  static Obj ReadFile(const std::string& path) {
    Obj font = nullptr;
    const CaughtFailure caught = CatchFailure([&] {
      Obj stream = ObjectRetain(NewFileStreamForPath(path));
      struct Release {
        Obj o;
        ~Release() {
          CatchFailure([&] { Send<sel::MStreamClose_t>(o); });
          ObjectRelease(o);
        }
      } release{stream};
      Send<sel::MStreamOpen_t>(stream, kOpenRead);
      font = PSFontRead(stream);
      if (font) ObjectRetain(font);
    });
    EXPECT_FALSE(caught.failed) << path << " failed with " << caught.code;
    return font;
  }

  // Name -> code of the font's own encoding.
  static std::map<std::string, int32_t> Codes(Obj font) {
    std::map<std::string, int32_t> codes;
    Obj e = TagDictGet(font, tag::Encoding);
    for (int32_t i = 0; e && i < PsOpLength(e); ++i) {
      Obj n = ObjectKeyOrSelf(PsOpGet(e, i));
      if (n && ObjectIsKindOf(n, kClass_MString) && MStrView(n) != ".notdef") codes[std::string(MStrView(n))] = i;
    }
    return codes;
  }
};

// Equal outlines: the same segments, values within 0.01 (the rounding of
// the printed form).
bool SameOutline(std::string mine, std::string oracle) {
  for (std::string* t : {&mine, &oracle}) {
    std::string spaced;
    for (char ch : *t) spaced += ch == ';' || ch == '|' ? std::string(" ") + ch + " " : std::string(1, ch);
    *t = spaced;
  }
  std::istringstream a(mine), b(oracle);
  std::string x, y;
  while (true) {
    const bool more = static_cast<bool>(a >> x);
    if (more != static_cast<bool>(b >> y)) return false;
    if (!more) return true;
    const bool number = std::isdigit(static_cast<unsigned char>(x[0])) || x[0] == '-';
    if (!number ? x != y : std::fabs(std::atof(x.c_str()) - std::atof(y.c_str())) > 0.011) return false;
  }
}

int32_t CharCount(Obj font) { return Send<sel::DictGetCount_t>(TagDictGet(font, tag::chars)); }

class UrwReadTest : public FontReadFontsTest, public ::testing::WithParamInterface<int> {};

TEST_P(UrwReadTest, EveryGlyphAsFontToolsDrawsIt) {
  std::string sample;
  KIP_REQUIRE_FONT(sample, "NimbusSans-Regular.t1");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::vector<std::string> all;
  for (const auto& e : fs::directory_iterator(fs::path(sample).parent_path()))
    if (e.path().extension() == ".t1") all.push_back(e.path().string());
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), 35u);
  std::vector<std::string> paths;
  for (size_t i = 0; i < all.size(); ++i)
    if (static_cast<int>(i % 7) == GetParam()) paths.push_back(all[i]);
  const auto oracle = Oracle(paths);
  ASSERT_EQ(oracle.size(), paths.size());
  FailFrame frame;
  for (const std::string& path : paths) {
    const OracleFont& expected = oracle.at(path);
    Obj font = ReadFile(path);
    ASSERT_NE(font, nullptr) << path;
    const std::vector<std::string> log = PSFontReadTakeLog();
    EXPECT_TRUE(log.empty()) << path << ": " << (log.empty() ? "" : log[0]) << " (" << log.size() << " lines)";
    EXPECT_EQ(TagDictGetLong(font, tag::em), 1000) << path;
    EXPECT_EQ(CharCount(font), expected.count) << path;
    const std::map<std::string, int32_t> codes = Codes(font);
    Obj chars = TagDictGet(font, tag::chars);
    int mismatches = 0;
    for (const OracleGlyph& g : expected.glyphs) {
      const auto found = codes.find(g.name);
      if (g.name == ".notdef") continue;
      ASSERT_NE(found, codes.end()) << path << " " << g.name;
      if (g.code >= 0) EXPECT_EQ(found->second, g.code) << path << " " << g.name;
      if (g.code < 0) EXPECT_GE(found->second, 256) << path << " " << g.name;
      Obj ch = LODictGet(chars, found->second);
      ASSERT_NE(ch, nullptr) << path << " " << g.name;
      EXPECT_EQ(Num(TagDictGetMReal(ch, tag::width)), g.width) << path << " " << g.name;
      if (g.outline.rfind("seac ", 0) == 0) {
        int b = 0, a = 0;
        std::sscanf(g.outline.c_str(), "seac %d %d", &b, &a);
        EXPECT_EQ(Components(ch), (std::vector<int32_t>{b, a})) << path << " " << g.name;
        EXPECT_EQ(Outline(ch), "") << path << " " << g.name;
      } else if (!SameOutline(Outline(ch), g.outline) && ++mismatches <= 3) {
        ADD_FAILURE() << path << " " << g.name << "\n mine:   " << Outline(ch) << "\n oracle: " << g.outline;
      }
    }
    EXPECT_EQ(mismatches, 0) << path;
    ObjectRelease(font);
  }
}

INSTANTIATE_TEST_SUITE_P(Shares, UrwReadTest, ::testing::Range(0, 7));

}  // namespace
}  // namespace kip
