// Macintosh resource files with 'sfnt' resources: a three-member file from
// make_dfont.py (checked there by fontTools' ResourceReader, each member
// read by TTFont(res_name_or_index)), FontForge's .dfont of DejaVu Sans,
// and damaged maps.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "kip/formats/mac_resource.h"
#include "kip/formats/truetype.h"
#include "kip/model/model.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "truetype_fixture.h"

namespace kip::testing {
namespace {

struct OracleMember {
  int index = 0;
  std::string name, family;
  int em = 0;
};

std::string FromHex(const std::string& h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

// Runs make_dfont.py; answers the members fontTools read back.
bool MakeDfont(const std::string& arguments, std::vector<OracleMember>* out, std::string* error) {
  const std::string script = std::string(KIP_SOURCE_DIR) + "/formats/tests/support/make_dfont.py";
  const std::string command = std::string(Python()) + " " + script + " " + arguments + " 2>/dev/null";
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return false;
  std::string text;
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) text.append(buf, n);
  if (::pclose(p) != 0) {
    *error = "make_dfont.py failed: " + command;
    return false;
  }
  std::istringstream lines(text);
  OracleMember m;
  std::string name, family;
  int glyphs = 0;
  while (lines >> m.index >> name >> m.em >> family >> glyphs) {
    m.name = FromHex(name);
    m.family = FromHex(family);
    out->push_back(m);
  }
  return !out->empty();
}

class MacResourceTest : public FormatsTest {
 protected:
  void TearDown() override {
    SetChooseFontDialog(nullptr);
    FormatsTest::TearDown();
  }
  static std::string Family(Obj font) {
    const char* s = TagDictGetCStr(font, tag::FamilyName);
    return s ? s : "";
  }
  static Obj OpenPath(const std::string& path) {
    Obj file = ObjectRetain(Send<sel::NewMFile_t>(kClass_MFile, path.c_str(), nullptr));
    Obj font = nullptr;
    const CaughtFailure f = CatchFailure([&] { font = ObjectRetain(MacFMRW::FontOpen(nullptr, file)); });
    ObjectRelease(file);
    if (f.failed) RaiseFailure(f.code, f.value);
    return font;
  }
  std::string Temp(const char* name) { return ::testing::TempDir() + "/" + name; }
};

TEST_F(MacResourceTest, TheChosenMemberOpensByItsPlaceEvenWhenNamesRepeat) {
  std::string sans, serif, mono;
  KIP_REQUIRE_FONT(sans, "DejaVuSans.ttf");
  KIP_REQUIRE_FONT(serif, "DejaVuSerif.ttf");
  KIP_REQUIRE_FONT(mono, "DejaVuSansMono.ttf");
  const std::string path = Temp("three.dfont");
  std::vector<OracleMember> oracle;
  std::string error;
  ASSERT_TRUE(MakeDfont("three " + path + " " + sans + " " + serif + " " + mono, &oracle, &error)) << error;
  ASSERT_EQ(oracle.size(), 3u);
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  const std::vector<MacResourceMember> members = ReadMacSfntResources(bytes.data(), bytes.size());
  ASSERT_EQ(members.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(members[i].name, oracle[i].name);
  for (int chosen = 0; chosen < 3; ++chosen) {
    std::vector<std::string> shown;
    SetChooseFontDialog([&](const std::vector<std::string>& names) {
      shown = names;
      return chosen;
    });
    Obj font = OpenPath(path);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(shown, (std::vector<std::string>{"DejaVu Sans", "Same", "Same"}));
    EXPECT_EQ(Family(font), oracle[static_cast<size_t>(chosen)].family) << chosen;
    ObjectRelease(font);
  }
  // A cancel is the silent cancel.
  SetChooseFontDialog([](const std::vector<std::string>&) { return -1; });
  const CaughtFailure f = CatchFailure([&] { OpenPath(path); });
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, 0);
  EXPECT_EQ(f.value, 0x10000);
  // Every truncation is damaged, never read past its end.
  for (size_t n = 0; n < bytes.size(); n += (n < 300 ? 1 : 97)) {
    const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    const CaughtFailure t = CatchFailure([&] { ReadMacSfntResources(cut.data(), cut.size()); });
    EXPECT_TRUE(t.failed && t.code == 11501) << n;
  }
}

TEST_F(MacResourceTest, FontForgesDfontOfOneUnnamedSfntOpensWithoutAChooser) {
  KIP_REQUIRE_PYTHON_MODULE("fontforge");
  std::string sans;
  KIP_REQUIRE_FONT(sans, "DejaVuSans.ttf");
  const std::string path = Temp("fontforge.dfont");
  std::vector<OracleMember> oracle;
  std::string error;
  ASSERT_TRUE(MakeDfont("fontforge " + path + " " + sans, &oracle, &error)) << error;
  ASSERT_EQ(oracle.size(), 1u);
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  const std::vector<MacResourceMember> members = ReadMacSfntResources(bytes.data(), bytes.size());
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].name, "#" + std::to_string(members[0].id));
  bool asked = false;
  SetChooseFontDialog([&](const std::vector<std::string>&) {
    asked = true;
    return 0;
  });
  Obj font = OpenPath(path);
  ASSERT_NE(font, nullptr);
  EXPECT_FALSE(asked);
  EXPECT_EQ(Family(font), oracle[0].family);
  ObjectRelease(font);
}

// A resource file built here: members (id, name or none, body).
struct Res {
  int16_t id;
  const char* name;
  std::vector<uint8_t> body;
};
void Put(std::vector<uint8_t>* b, uint32_t v, int n) {
  for (int i = n - 1; i >= 0; --i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
std::vector<uint8_t> Build(const std::vector<Res>& members, uint32_t type = 0x73666E74) {
  std::vector<uint8_t> data, names, refs;
  for (const Res& r : members) {
    const auto offset = static_cast<uint32_t>(data.size());
    Put(&data, static_cast<uint32_t>(r.body.size()), 4);
    data.insert(data.end(), r.body.begin(), r.body.end());
    Put(&refs, static_cast<uint16_t>(r.id), 2);
    if (r.name) {
      Put(&refs, static_cast<uint32_t>(names.size()), 2);
      names.push_back(static_cast<uint8_t>(std::strlen(r.name)));
      names.insert(names.end(), r.name, r.name + std::strlen(r.name));
    } else {
      Put(&refs, 0xFFFF, 2);
    }
    Put(&refs, offset, 4);
    Put(&refs, 0, 4);
  }
  std::vector<uint8_t> types;
  Put(&types, 0, 2);
  Put(&types, type, 4);
  Put(&types, static_cast<uint32_t>(members.size() - 1), 2);
  Put(&types, 10, 2);
  const uint32_t dataStart = 16, mapStart = 16 + static_cast<uint32_t>(data.size());
  const uint32_t mapLength = 28 + static_cast<uint32_t>(types.size() + refs.size() + names.size());
  std::vector<uint8_t> out;
  Put(&out, dataStart, 4);
  Put(&out, mapStart, 4);
  Put(&out, static_cast<uint32_t>(data.size()), 4);
  Put(&out, mapLength, 4);
  out.insert(out.end(), data.begin(), data.end());
  for (int i = 0; i < 16; ++i) out.push_back(out[static_cast<size_t>(i)]);
  Put(&out, 0, 4);
  Put(&out, 0, 2);
  Put(&out, 0, 2);
  Put(&out, 28, 2);
  Put(&out, 28 + static_cast<uint32_t>(types.size() + refs.size()), 2);
  out.insert(out.end(), types.begin(), types.end());
  out.insert(out.end(), refs.begin(), refs.end());
  out.insert(out.end(), names.begin(), names.end());
  return out;
}

TEST_F(MacResourceTest, DamagedMapsFailAndOddOnesReadSafely) {
  const std::vector<uint8_t> body(60, 7);
  const std::vector<uint8_t> good = Build({{128, "A", body}, {129, nullptr, body}});
  std::vector<MacResourceMember> m = ReadMacSfntResources(good.data(), good.size());
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].name, "A");
  EXPECT_EQ(m[1].name, "#129");
  EXPECT_EQ(m[1].length, 60u);
  EXPECT_EQ(m[1].offset, 16u + 64 + 4);
  // Another type only, or 0xFFFF types: nothing.
  const std::vector<uint8_t> other = Build({{128, "A", body}}, 0x504F5354);
  EXPECT_TRUE(ReadMacSfntResources(other.data(), other.size()).empty());
  std::vector<uint8_t> none = good;
  const size_t typeList = 16 + 128 + 28;
  none[typeList] = none[typeList + 1] = 0xFF;
  EXPECT_TRUE(ReadMacSfntResources(none.data(), none.size()).empty());

  auto damaged = [](std::vector<uint8_t> b, size_t at, std::vector<uint8_t> bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) b[at + i] = bytes[i];
    const CaughtFailure f = CatchFailure([&] { ReadMacSfntResources(b.data(), b.size()); });
    return f.failed && f.code == 11501;
  };
  const size_t refs = typeList + 10;
  EXPECT_TRUE(damaged(good, 0, {0, 0, 0xFF, 0xFF}));             // data past the end
  EXPECT_TRUE(damaged(good, 4, {0x7F, 0, 0, 0}));                // map past the end
  EXPECT_TRUE(damaged(good, typeList + 8, {0x40, 0}));           // reference list outside the map
  EXPECT_TRUE(damaged(good, typeList + 6, {0x40, 0}));           // too many references
  EXPECT_TRUE(damaged(good, refs + 2, {0x10, 0}));               // name past the map
  EXPECT_TRUE(damaged(good, refs + 5, {0, 0xFF, 0}));            // data offset past the data
  EXPECT_TRUE(damaged(good, 16, {0x7F, 0xFF, 0xFF, 0xFF}));      // length past the data
  EXPECT_TRUE(damaged(good, 16 + 128 + 24, {0xFF, 0xF0}));       // type list past the map

  // No 'sfnt' and a 50-byte 'sfnt' open nothing.
  const std::string path = Temp("small.dfont");
  for (const std::vector<uint8_t>& bytes : {other, Build({{128, "Tiny", std::vector<uint8_t>(50, 0)}})}) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    EXPECT_EQ(OpenPath(path), nullptr);
  }
}

}  // namespace
}  // namespace kip::testing
