// The segmented font reader, the hexadecimal filters and the token scanner
// on the URW Type 1 fonts.  PFB and PFA forms are made with t1binary and
// t1ascii (t1utils), the disassembly with t1disasm; expectations come from
// those tools and from the AFM text read with plain string code.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "kip/runtime/filter.h"
#include "kip/runtime/pslex.h"
#include "kip/testing/oracles.h"
#include "stream_test_util.h"

namespace kip {
namespace {

namespace fs = std::filesystem;
using testing::HeapText;
using testing::NewHeap;
using testing::ReadAll;
using testing::ReadFileBytes;

// Runs a command and answers its standard output; empty when it failed.
std::string RunTool(const std::string& command) {
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return {};
  std::string out;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  const int status = ::pclose(p);
  return status == 0 ? out : std::string();
}

struct Segments {
  std::vector<std::pair<int, std::string>> list;
  bool ok = false;
};

// An independent reading of the PFB layout.
Segments ParsePfb(const std::string& pfb) {
  Segments s;
  size_t p = 0;
  while (p + 2 <= pfb.size() && static_cast<uint8_t>(pfb[p]) == 0x80) {
    const int type = static_cast<uint8_t>(pfb[p + 1]);
    if (type == 3) {
      s.ok = true;
      break;
    }
    if (p + 6 > pfb.size()) break;
    uint32_t n = 0;
    for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<uint8_t>(pfb[p + 2 + i]);
    if (n > pfb.size() - p - 6) break;
    s.list.emplace_back(type, pfb.substr(p + 6, n));
    p += 6 + n;
  }
  return s;
}

std::string NormalHex(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// The text after a keyword at the start of a line of an AFM file.
std::string AfmValue(const std::string& afm, const std::string& key) {
  std::istringstream in(afm);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, key.size() + 1, key + " ") == 0) {
      std::string v = line.substr(key.size() + 1);
      while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) v.pop_back();
      return v;
    }
  }
  return {};
}

class UrwFontsTest : public testing::StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    KIP_REQUIRE_FONT_FOLDER(fontDir_, "urw-base35-type1");
    ASSERT_EQ(FontsWith(".t1").size(), 35u) << fontDir_;
    ASSERT_EQ(FontsWith(".afm").size(), 35u) << fontDir_;
    char pattern[] = "/tmp/kip-urw-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    scratch_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    if (!scratch_.empty()) fs::remove_all(scratch_, ec);
    StreamTest::TearDown();
  }
  // The package's own files of the folder, whatever else lies there.
  static std::vector<std::string> FontsWith(const std::string& extension) {
    return ::kip::testing::FamilyFontFiles("urw-base35-type1", {extension});
  }

  std::string fontDir_;
  std::string scratch_;
};

TEST_F(UrwFontsTest, PfbReaderAndHexFiltersAgreeWithT1utils) {
  std::string tool;
  KIP_REQUIRE_TOOL(tool, "t1binary");
  KIP_REQUIRE_TOOL(tool, "t1ascii");
  for (const std::string& t1 : FontsWith(".t1")) {
    SCOPED_TRACE(t1);
    const std::string pfbPath = scratch_ + "/font.pfb", pfaPath = scratch_ + "/font.pfa";
    ASSERT_EQ(std::system(("t1binary '" + t1 + "' " + pfbPath).c_str()), 0);
    ASSERT_EQ(std::system(("t1ascii " + pfbPath + " " + pfaPath).c_str()), 0);
    std::string pfb, pfa;
    ASSERT_TRUE(ReadFileBytes(pfbPath, &pfb));
    ASSERT_TRUE(ReadFileBytes(pfaPath, &pfa));
    const Segments segments = ParsePfb(pfb);
    ASSERT_TRUE(segments.ok);
    ASSERT_GE(segments.list.size(), 2u);
    const std::string& clear = segments.list[0].second;
    const std::string& binary = segments.list[1].second;
    ASSERT_EQ(segments.list[1].first, 2);

    // The segmented reader gives the segments back to back: the raw font.
    Obj stream = NewFileStreamForPath(pfbPath);
    Obj reader = ObjectRetain(NewFilterOn(kClass_PCFontFilter, stream));
    Send<sel::MStreamOpen_t>(reader, kOpenRead);
    const std::string data = ReadAll(reader, 1000);
    Send<sel::MStreamClose_t>(reader);
    ObjectRelease(reader);
    std::string joined;
    for (const auto& s : segments.list) joined += s.second;
    EXPECT_TRUE(data == joined) << data.size() << " bytes read, " << joined.size() << " expected";

    // The clear text is the head of the PFA form.
    ASSERT_TRUE(pfa.compare(0, clear.size(), clear) == 0);
    // The hexadecimal section: the next 2 x binary-size digits (a third
    // segment may follow it).
    size_t hexEnd = clear.size();
    for (size_t digits = 0; hexEnd < pfa.size() && digits < 2 * binary.size(); ++hexEnd) {
      if (std::isxdigit(static_cast<unsigned char>(pfa[hexEnd]))) ++digits;
    }
    const std::string hexSection = pfa.substr(clear.size(), hexEnd - clear.size());

    // The binary segment written as hexadecimal lines is the PFA's section.
    Obj heap = NewHeap();
    Obj writer = ObjectRetain(NewFilterOn(kClass_HexWrite, heap));
    Send<sel::CountBytes_t>(writer, 32);
    int32_t n = static_cast<int32_t>(binary.size());
    StreamWrite(writer, &n, binary.data());
    EXPECT_EQ(n, static_cast<int32_t>(binary.size()));
    const std::string written = HeapText(heap);
    EXPECT_TRUE(NormalHex(written) == NormalHex(hexSection));
    EXPECT_EQ(written.find_first_not_of("0123456789ABCDEF\r"), std::string::npos);
    ObjectRelease(writer);

    // Read back, from both texts, through the hexadecimal reader.
    for (const std::string* text : {&written, &hexSection}) {
      Obj hex = NewFilterOn(kClass_HexFilter, NewHeap(*text));
      std::string back(binary.size(), '\0');
      MStreamReadExact(hex, static_cast<int32_t>(back.size()), back.data());
      EXPECT_TRUE(back == binary);
      ObjectFree(hex);
    }
  }
}

struct AfmCount {
  bool inMetrics = false;
  bool afterCount = false;    // the token follows the count or a ";"
  int32_t declared = -1;
  int32_t records = 0;
  std::string previous;
  std::string fontName;
  int failures = 0;
};

void CountRecords(PSToken* token, intptr_t client) {
  auto* c = reinterpret_cast<AfmCount*>(client);
  const std::string text(token->text, token->length);
  if (c->previous == "FontName" && c->fontName.empty()) c->fontName = text;
  if (c->previous == "StartCharMetrics" && token->kind == kTokInteger) {
    c->declared = std::stoi(text);
    c->inMetrics = true;
    c->afterCount = true;
  } else if (text == "EndCharMetrics") {
    c->inMetrics = false;
  } else if (c->inMetrics) {
    if (c->afterCount && token->kind == kTokName && text == "C") ++c->records;
    c->afterCount = token->kind == kTokName && text == ";";
  }
  c->previous = text;
}

TEST_F(UrwFontsTest, ScannerCountsEveryCharacterRecordOfEachAfm) {
  for (const std::string& path : FontsWith(".afm")) {
    SCOPED_TRACE(path);
    std::string afm;
    ASSERT_TRUE(ReadFileBytes(path, &afm));
    AfmCount count;
    Obj lex = NewPSLex();
    Send<sel::InitStates_t>(lex, &CountRecords, reinterpret_cast<intptr_t>(&count));
    Obj stream = NewFileStreamForPath(path);
    Send<sel::MStreamOpen_t>(stream, kOpenRead);
    EXPECT_EQ(Send<sel::Analyze_t>(lex, stream), -1);
    ObjectFree(stream);
    ObjectFree(lex);
    EXPECT_EQ(count.declared, std::stoi(AfmValue(afm, "StartCharMetrics")));
    EXPECT_EQ(count.records, count.declared);
    EXPECT_EQ(count.fontName, AfmValue(afm, "FontName"));
  }
}

struct DisasmCheck {
  std::string previous;
  int previousKind = 0;
  std::string fontName;
  long tokens = 0;
  long strings = 0;
};

void CheckDisasm(PSToken* token, intptr_t client) {
  auto* d = reinterpret_cast<DisasmCheck*>(client);
  const std::string text(token->text, token->length);
  ++d->tokens;
  if (token->kind == kTokString) ++d->strings;
  if (d->previousKind == kTokLiteral && d->previous == "FontName" && token->kind == kTokLiteral) d->fontName = text;
  d->previous = text;
  d->previousKind = token->kind;
}

TEST_F(UrwFontsTest, ScannerReadsTheDisassemblyOfEachFont) {
  std::string tool;
  KIP_REQUIRE_TOOL(tool, "t1disasm");
  for (const std::string& t1 : FontsWith(".t1")) {
    SCOPED_TRACE(t1);
    const std::string text = RunTool("t1disasm '" + t1 + "'");
    ASSERT_FALSE(text.empty());
    std::string afm;
    ASSERT_TRUE(ReadFileBytes(t1.substr(0, t1.size() - 3) + ".afm", &afm));
    DisasmCheck check;
    Obj lex = NewPSLex();
    Send<sel::InitStates_t>(lex, &CheckDisasm, reinterpret_cast<intptr_t>(&check));
    // Fed in blocks that cut tokens and strings anywhere.
    const CaughtFailure failure = CatchFailure([&] {
      for (size_t at = 0; at < text.size(); at += 4093) {
        int32_t n = static_cast<int32_t>(std::min<size_t>(4093, text.size() - at));
        StreamWrite(lex, &n, text.data() + at);
      }
      Send<sel::MStreamClose_t>(lex);
    });
    ObjectFree(lex);
    // Two of the fonts carry bytes after their eexec section that t1disasm
    // passes on raw; a "(" among them leaves a string open at the end.
    if (failure.failed) {
      EXPECT_EQ(failure.code, kFailHexTooLong);
      EXPECT_TRUE(std::any_of(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) >= 0x80; }))
          << "a syntax error in clean text";
    }
    EXPECT_EQ(check.fontName, AfmValue(afm, "FontName"));
    EXPECT_GT(check.tokens, 10000);
    EXPECT_GT(check.strings, 3);  // version, notice and names
  }
}

}  // namespace
}  // namespace kip
