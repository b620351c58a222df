// Base64 lines of time-stamp requests, MIME replies and little-endian big
// numbers, checked against Python's base64, email and int.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kip/sign/mime.h"
#include "kip/testing/oracles.h"
#include "support/sign_test_support.h"

namespace sign {
namespace {

// The encoder's lines joined by `separator`.
std::string EncodeLines(const std::vector<uint8_t>& data, const std::string& separator) {
  // The size is narrowed to int32_t, so data must stay below 2^31 bytes. The largest input in
  // these tests is 1 << 20 bytes.
  Base64MimeEncoder encoder(data.data(), static_cast<int32_t>(data.size()));
  std::string out;
  bool first = true;
  for (const char* line = encoder.NextLine(); line != nullptr; line = encoder.NextLine()) {
    // 72 characters carry 54 bytes, since every 3 bytes become 4 characters: 54 / 3 * 4 = 72.
    EXPECT_LE(std::strlen(line), 72u);
    // The separator goes between lines and not after the last one, so empty data gives "" and one
    // line gives no separator. The expected text is joined the same way.
    if (!first) out += separator;
    out += line;
    first = false;
  }
  // An encoder that has run out must go on returning null; the loop took the first null, this call
  // asks for a second.
  EXPECT_EQ(encoder.NextLine(), nullptr);
  return out;
}

// The same pseudo-random bytes the Python programs below make.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> out(n);
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, which the Python version gets by masking with
    // 0xFFFFFFFF. From 12345 the first step gives 3554416254.
    x = x * 1103515245u + 12345u;
    // Bits 16 to 23 are used because the low bits of such a generator repeat after few steps. For
    // 3554416254 this gives 54236, whose low octet is 0xDC.
    out[i] = static_cast<uint8_t>(x >> 16);
  }
  return out;
}

// Put in front of each Python program that needs the bytes. It must stay in step with Pattern():
// another seed, factor or shift on one side alone makes every comparison fail.
constexpr const char* kPythonPattern = R"(
def pattern(n):
    out = bytearray(n)
    x = 12345
    for i in range(n):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out[i] = (x >> 16) & 0xFF
    return bytes(out)
)";

// The lengths cover the three endings of base64: no pad, "==" after one spare byte, "=" after two.
// 54 zero bytes fill a line exactly and no empty line may follow; the 55th starts a second line,
// "AA==".
TEST(Base64MimeEncoder, LineCases) {
  struct Case {
    std::vector<uint8_t> data;
    std::string lines;
  } cases[] = {
      {{}, ""},
      {{0x4D, 0x61, 0x6E}, "TWFu"},
      {{0x4D}, "TQ=="},
      {{0x4D, 0x61}, "TWE="},
      {std::vector<uint8_t>(54, 0), std::string(72, 'A')},
      {std::vector<uint8_t>(55, 0), std::string(72, 'A') + "|AA=="},
  };
  for (const Case& c : cases) EXPECT_EQ(EncodeLines(c.data, "|"), c.lines) << c.data.size();
}

TEST(Base64MimeEncoder, LinesEqualPythonBase64CutAt72) {
  KIP_REQUIRE_PYTHON_MODULE("base64");
  // Python encodes the whole text first and cuts it afterwards, so lines must break only between
  // characters of one continuous encoding. For n = 0 the join is empty, but print still writes a
  // line, which keeps the lines in step with n.
  const std::string out = testing::RunPython(std::string(kPythonPattern) + R"(
import base64, sys
def lines(data):
    text = base64.b64encode(data).decode()
    return '|'.join(text[i:i + 72] for i in range(0, len(text), 72))
for n in range(201):
    print(lines(pattern(n)))
print(lines(pattern(1 << 20)))
)");
  std::istringstream in(out);
  std::string expected;
  // Lines are read in the order they were printed. Lengths 0 to 200 pass through all three
  // remainders of division by 3 and cross the line limit at 54, 108 and 162 bytes.
  for (size_t n = 0; n <= 200; ++n) {
    ASSERT_TRUE(std::getline(in, expected));
    EXPECT_EQ(EncodeLines(Pattern(n), "|"), expected) << n;
  }
  ASSERT_TRUE(std::getline(in, expected));
  // 1048576 bytes make 19418 full lines and a last one that holds 4 bytes.
  EXPECT_EQ(EncodeLines(Pattern(1 << 20), "|"), expected);
}

TEST(Base64MimeEncoder, EncodersRunningAtOnceDoNotShareState) {
  // Each encoder keeps its own bits: encoders on several threads, and
  // encoders interleaved line by line, give what each gives alone.
  std::vector<std::vector<uint8_t>> inputs;
  std::vector<std::string> alone;
  for (int i = 0; i < 4; ++i) {
    // The lengths 40001 to 40004 leave remainders 2, 0, 1 and 2 on division by 3, so the encoders
    // end in different states and a shared one would show.
    inputs.push_back(Pattern(40001 + i));
    alone.push_back(EncodeLines(inputs.back(), "|"));
  }
  std::vector<std::string> threaded(4);
  std::vector<std::thread> threads;
  // The index is captured by value because the loop changes it while the threads run. Each thread
  // writes its own element of a vector already at full size, so no lock is needed.
  for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { threaded[i] = EncodeLines(inputs[i], "|"); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(threaded, alone);

  const std::vector<uint8_t> a = {1}, b = {2, 3};
  // Both encoders exist before either is read. 0x01 splits into 000000 010000, "AQ"; 0x02 0x03
  // into 000000 100000 001100, "AgM". Bits left over from the first would change the second.
  Base64MimeEncoder ea(a.data(), 1), eb(b.data(), 2);
  EXPECT_STREQ(ea.NextLine(), "AQ==");
  EXPECT_STREQ(eb.NextLine(), "AgM=");
}

// Feeds `reply` through the decoder the way the time stamper does.
std::vector<uint8_t> DecodeReply(const std::string& reply) {
  int32_t length = 0;
  uint8_t* out = DecodeMimeReply(reply.data(), static_cast<int32_t>(reply.size()), &length);
  // The bytes are copied before the buffer is released. The buffer belongs to the caller and is
  // freed with std::free, not delete. A null result with length 0 gives an empty vector.
  std::vector<uint8_t> bytes(out, out + length);
  std::free(out);
  return bytes;
}

// The expected bytes show where decoding stops. A pad ends it, so the TWFu after "TWE=" is
// dropped. "TWFuTW" followed by a line with a leading space gives 4 bytes: TW carries 12 bits, and
// the first 8 of them are 0x4D. The same lines give two groups under a base64 header and one under
// 7bit.
TEST(Base64MimeDecoder, ReplyCases) {
  const std::vector<uint8_t> man = {0x4D, 0x61, 0x6E};
  const std::vector<uint8_t> manMan = {0x4D, 0x61, 0x6E, 0x4D, 0x61, 0x6E};
  struct Case {
    const char* name;
    std::string reply;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"bare lines", "TWFu\r\nTWFu\r\n", manMan},
      {"header", "Content-transfer-encoding: base64\r\n\r\nTWFu\r\nTWFu", manMan},
      {"header in capitals", "CONTENT-TRANSFER-ENCODING: BASE64\r\nTWFu\r\nTWFu", manMan},
      {"other encoding", "Content-Transfer-Encoding: 7bit\r\nTWFu\r\nTWFu", man},
      {"continued content type",
       "Content-Type: application/octet-stream;\r\n name=\"reply.tsr\"\r\nContent-Transfer-Encoding: base64\r\n\r\nTWFu",
       man},
      {"space in a body line", "TWFu\r\nTWFu TWFu\r\nTWFu", {0x4D, 0x61, 0x6E, 0x4D, 0x61, 0x6E, 0x4D, 0x61, 0x6E}},
      {"not a data line in the header", "TWFu TWFu\r\nTWFu", man},
      {"blank line between whole groups", "TWFu\r\n TWFu\r\nTWFu", manMan},
      {"blank line inside a group", "TWFuTW\r\n TWFu\r\nTWFu", {0x4D, 0x61, 0x6E, 0x4D}},
      {"pad", "TWE=\r\nTWFu", {0x4D, 0x61}},
      {"no data", "Content-Type: text/plain\r\n", {}},
      {"high byte", "TWFu\r\nTW\xC3" "\xA9" "Fu\r\nTWFu", {0x4D, 0x61, 0x6E, 0x4D}},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeReply(c.reply), c.bytes) << c.name;
}

// ProcessLine returns 0 for a header line and -1 for a line whose pad ends the data; the bytes of
// that last line are still kept for TakeOutput.
TEST(Base64MimeDecoder, ProcessLineResults) {
  Base64MimeDecoder d;
  EXPECT_EQ(d.ProcessLine("MIME-Version: 1.0"), 0);
  EXPECT_EQ(d.ProcessLine("TWE="), -1);
  int32_t length = -1;
  uint8_t* out = d.TakeOutput(&length);
  ASSERT_EQ(length, 2);
  EXPECT_EQ(out[1], 0x61);
  std::free(out);
  // The output is handed over once: the first call passes the buffer to the caller, who frees it,
  // and a second call gives null and sets the length to 0.
  EXPECT_EQ(d.TakeOutput(&length), nullptr);
  EXPECT_EQ(length, 0);
}

TEST(Base64MimeDecoder, RepliesMadeByPythonEmailDecodeToTheirBytes) {
  KIP_REQUIRE_PYTHON_MODULE("email");
  // Python writes body lines of up to 76 characters, longer than this encoder's 72; 57 bytes fill
  // exactly one such line. Each reply is preceded by its data size and text length.
  const std::string out = testing::RunPython(std::string(kPythonPattern) + R"(
from email.mime.application import MIMEApplication
from email.message import EmailMessage
from email import policy
import sys
for n in (1, 2, 3, 57, 1000, 70000):
    data = pattern(n)
    # Content-Type first, then the transfer encoding.
    part = MIMEApplication(data, 'timestamp-reply', name='reply.tsr')
    # The transfer encoding first, then a Content-Type continued on a second line.
    folded = EmailMessage()
    folded.set_content(data, 'application', 'timestamp-reply', cte='base64',
                       params={'name': 'reply.tsr', 'server': 'time-stamp-server.example.com',
                               'request': 'request-number-12345678'})
    for text in (part.as_string(policy=policy.SMTP), folded.as_string(policy=policy.SMTP)):
        sys.stdout.write('%d %d\n%s' % (n, len(text), text))
)");
  size_t pos = 0;
  int replies = 0;
  while (pos < out.size()) {
    // Only the first newline belongs to the frame. The reply itself is full of newlines, so it is
    // cut out by its length.
    const size_t eol = out.find('\n', pos);
    ASSERT_NE(eol, std::string::npos);
    size_t n = 0, length = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + pos, "%zu %zu", &n, &length), 2);
    const std::string reply = out.substr(eol + 1, length);
    // For each size the folded message is written second, so odd counts are the folded ones.
    // Without this check a Python that did not fold the header would leave continuation lines
    // untested unnoticed.
    if (replies % 2 == 1) {
      EXPECT_NE(reply.find(";\r\n server="), std::string::npos) << "a continued Content-Type";
    }
    EXPECT_EQ(DecodeReply(reply), Pattern(n)) << n;
    pos = eol + 1 + length;
    ++replies;
  }
  // Six sizes in two forms make 12. The count also fails a run that printed nothing, where the
  // loop would never be entered.
  EXPECT_EQ(replies, 12);
}

TEST(BigNumFromLittleEndian, EqualsPythonIntFromBytes) {
  KIP_REQUIRE_PYTHON_MODULE("sys");
  const std::string out = testing::RunPython(std::string(kPythonPattern) + R"(
data = pattern(512)
for n in range(1, 513):
    print('%X' % int.from_bytes(data[:n], 'little'))
)");
  const std::vector<uint8_t> data = Pattern(512);
  std::istringstream in(out);
  for (int32_t n = 1; n <= 512; ++n) {
    std::string expected;
    ASSERT_TRUE(std::getline(in, expected));
    std::unique_ptr<BIGNUM, decltype(&BN_free)> bn(BigNumFromLittleEndian(data.data(), n), BN_free);
    ASSERT_NE(bn, nullptr);
    // BN_hex2bn allocates the number when the pointer is null and returns the count of digits
    // read, 0 on failure.
    BIGNUM* parsed = nullptr;
    ASSERT_GT(BN_hex2bn(&parsed, expected.c_str()), 0);
    // Numbers are compared, not text: Python prints no leading zero, while libcrypto's hex has
    // whole octets.
    EXPECT_EQ(BN_cmp(bn.get(), parsed), 0) << n << ": " << expected;
    BN_free(parsed);
  }
  // The first octet is the lowest: 0x01 + 0x02 * 256 = 0x0201. A negative length gives null.
  const uint8_t two[2] = {0x01, 0x02};
  std::unique_ptr<BIGNUM, decltype(&BN_free)> bn(BigNumFromLittleEndian(two, 2), BN_free);
  EXPECT_EQ(BN_get_word(bn.get()), 0x0201u);
  EXPECT_EQ(BigNumFromLittleEndian(two, -1), nullptr);
}

}  // namespace
}  // namespace sign
