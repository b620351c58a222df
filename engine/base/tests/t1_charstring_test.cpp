// The byte stream's integer encoding is the Type 1 charstring number
// encoding.  Checked against real charstrings of URW fonts: the decrypted
// bytes (fontTools) beside the same charstrings taken apart by t1disasm
// (t1utils), both recorded in tests/data/t1_charstrings.txt by
// make_t1_charstrings.py.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/bytestream.h"

namespace eng {
namespace {

struct Charstring {
  std::string glyph;
  std::vector<uint8_t> bytes;
  std::vector<std::string> tokens;
};

// Each pair of digits makes one byte, so "8bf7" gives 139 and 247; an odd last digit is ignored.
std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// A "glyph" line starts a record and the "bytes" and "disasm" lines after it fill that record;
// several "disasm" lines add up. A file that cannot be opened gives an empty list, which the
// test's size check catches.
std::vector<Charstring> LoadFixture() {
  std::ifstream in(std::string(KIP_TEST_DATA_DIR) + "/t1_charstrings.txt");
  std::vector<Charstring> all;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "glyph") {
      all.emplace_back();
      std::getline(words, all.back().glyph);
    } else if (key == "bytes" && !all.empty()) {
      std::string hex;
      words >> hex;
      all.back().bytes = FromHex(hex);
    } else if (key == "disasm" && !all.empty()) {
      for (std::string t; words >> t;) all.back().tokens.push_back(t);
    }
  }
  return all;
}

bool IsNumber(const std::string& token) {
  char* end = nullptr;
  std::strtol(token.c_str(), &end, 10);
  // The whole token must be consumed: "12" passes, "hstem" and "-" do not. An empty token also
  // ends at the terminator, hence the separate test.
  return !token.empty() && *end == '\0';
}

TEST(T1Charstrings, NumbersDecodeAsT1disasmShowsAndReencodeToTheSameBytes) {
  const std::vector<Charstring> charstrings = LoadFixture();
  ASSERT_EQ(charstrings.size(), 10u);
  std::set<int> forms;  // encoded lengths met, by sign: ±1, ±2, ±5
  for (const Charstring& cs : charstrings) {
    std::vector<int32_t> expected;
    for (const std::string& t : cs.tokens) {
      if (IsNumber(t)) expected.push_back(std::stoi(t));
    }
    BYTESTREAM in;
    in.Attach(cs.bytes.data(), static_cast<int>(cs.bytes.size()));
    BYTESTREAM out;
    out.Allocate(16);
    out.SetGrowable(true);
    size_t n = 0;
    while (!in.AtEnd()) {
      const int start = in.Tell();
      // The first byte is looked at before GetInt moves on, because it tells operators from
      // numbers.
      const int first = in.Data()[start];
      const int32_t value = in.GetInt();
      if (first < 32) {  // an operator; 12 escapes a second byte
        if (first == 12) in.GetByte();
        // Operators are copied unchanged, one byte or two after an escape, so that the final
        // comparison of bytes tests how PutInt encodes the numbers.
        out.PutBytes(cs.bytes.data() + start, in.Tell() - start);
        continue;
      }
      // Stops before expected[n] could be read past its end.
      ASSERT_LT(n, expected.size()) << cs.glyph;
      EXPECT_EQ(value, expected[n]) << cs.glyph << " number " << n;
      ++n;
      const int before = out.Tell();
      out.PutInt(value);
      // The sign is folded into the length: 100 takes one byte and records 1, -200 takes two and
      // records -2.
      forms.insert((value < 0 ? -1 : 1) * (out.Tell() - before));
    }
    // Catches a stream that ends with listed numbers still unread.
    EXPECT_EQ(n, expected.size()) << cs.glyph;
    EXPECT_FALSE(in.Failed()) << cs.glyph;
    EXPECT_EQ(std::vector<uint8_t>(out.Data(), out.Data() + out.Tell()), cs.bytes) << cs.glyph;
  }
  // Shows that the fixture exercised every encoded length with both signs.
  EXPECT_EQ(forms, (std::set<int>{-5, -2, -1, 1, 2, 5}));
}

}  // namespace
}  // namespace eng
