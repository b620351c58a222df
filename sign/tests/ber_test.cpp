// The BER pull decoder: walks, typed readers, copies, and hostile input.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "kip/sign/ber.h"
#include "kip/testing/oracles.h"
#include "support/sign_test_support.h"

namespace sign {
namespace {

using testing::Bytes;
using testing::Hex;
using testing::ThrowsCode;

// Feeds short hex byte strings to BER_decoder and compares what it reports with values worked out
// by hand. Peeking leaves a header pending, and a typed read, Skip, Enter or copy then uses that
// element up; Enter opens a frame that Leave closes and steps past. Failures are exceptions, which
// ThrowsCode turns into a number, with 0 meaning that nothing was thrown. Walk ties the pull calls
// together into a full traversal, used both on malformed input and on real files whose listing
// openssl provides.
struct Peeked {
  bool found;
  int32_t tag, flags;
};

Peeked Peek(BER_decoder& d) {
  Peeked p{false, -1, -1};
  p.found = d.PeekHeader(&p.tag, &p.flags);
  return p;
}

TEST(BER_decoder, WalksADefiniteSequence) {
  Bytes in(Hex("30 03 02 01 05"));
  BER_decoder d(&in.stream());
  Peeked p = Peek(d);
  EXPECT_TRUE(p.found);
  EXPECT_EQ(p.tag, 16);
  // The first octet 0x30 splits into tag 16 in its low five bits and the constructed bit, which
  // comes back as flag 1. The integer's octet 0x02 gives tag 2 and flags 0.
  EXPECT_EQ(p.flags, 1);
  EXPECT_EQ(Peek(d).tag, 16);  // the same pending header again
  d.Enter();
  p = Peek(d);
  EXPECT_EQ(p.tag, 2);
  EXPECT_EQ(p.flags, 0);
  EXPECT_EQ(d.ReadInt(), 5);
  // The three content bytes are used up, so the frame has no further element. The decoder stays
  // inside it until Leave, even if more input follows the sequence.
  EXPECT_FALSE(Peek(d).found);
  d.Leave();
  EXPECT_FALSE(Peek(d).found);
  EXPECT_EQ(d.Depth(), 0);
  // Two header bytes plus three content bytes. Offset counts from the start of the stream, not
  // from the current frame.
  EXPECT_EQ(d.Offset(), 5);
}

TEST(BER_decoder, WalksAnIndefiniteSequence) {
  Bytes in(Hex("30 80 02 01 05 00 00"));
  BER_decoder d(&in.stream());
  d.Enter();
  EXPECT_EQ(d.ReadInt(), 5);
  EXPECT_FALSE(Peek(d).found);  // at the end-of-contents octets
  d.Leave();
  EXPECT_FALSE(Peek(d).found);  // all 7 bytes counted in the base frame
  // 2 header bytes, 3 for the integer and 2 for the end-of-contents octets. Leave has to account
  // for that closing pair, or the base frame would see 00 00 as its next element.
  EXPECT_EQ(d.Offset(), 7);
}

TEST(BER_decoder, LeaveAndSkipPassOverWhatIsLeft) {
  // SEQUENCE { SEQUENCE(indef) { INT, SEQUENCE(indef) { INT } }, INT 9 }
  Bytes in(Hex("30 11 30 80 02 01 01 30 80 02 01 02 00 00 00 00 02 01 09"));
  // The outer length 0x11 is 17: 14 bytes for the indefinite sequence (2 + 3 + 2 + 3 + 2 + 2) and
  // 3 for the last integer. One closing pair too few or too many in the skip would make the read
  // of 9 fail.
  BER_decoder d(&in.stream());
  d.Enter();
  d.Enter();
  EXPECT_EQ(d.ReadInt(), 1);
  d.Leave();  // skips the nested indefinite element and its end
  EXPECT_EQ(d.ReadInt(), 9);
  d.Leave();
  Bytes again(Hex("30 80 30 80 02 01 02 00 00 00 00 02 01 03"));
  BER_decoder e(&again.stream());
  // Skip at the base level has to match the closing pairs to the nested headers: the first 00 00
  // ends the inner sequence, the second the outer one. Stopping at the first would leave 00 00 in
  // front of the integer 3.
  e.Skip();
  EXPECT_EQ(e.ReadInt(), 3);
  EXPECT_EQ(ThrowsCode([&] { e.Leave(); }), kErrUnexpected);  // nothing entered
}

TEST(BER_decoder, CopiesElementsByteForByte) {
  // In the third string 04 00 is an empty octet string, so its length byte and the two closing
  // pairs form a run of five zeros that must be split by parsing, not by searching for 00 00. In
  // the last, 9F 81 01 is the multi-byte tag form, number 1 * 128 + 1 = 129.
  for (const char* hex : {"30 80 02 01 05 00 00", "30 03 02 01 05", "30 80 24 80 04 01 AA 04 00 00 00 00 00",
                          "9F 81 01 02 AB CD"}) {
    const std::vector<uint8_t> bytes = Hex(hex);
    Bytes in(bytes);
    BER_decoder d(&in.stream());
    MemoryStream out;
    // The count returned covers header, content and closing octets, so the first string gives 7
    // and not the 3 bytes of its integer.
    EXPECT_EQ(d.CopyElement(&out), static_cast<int32_t>(bytes.size())) << hex;
    EXPECT_EQ(std::vector<uint8_t>(out.Data(), out.Data() + out.Position()), bytes) << hex;
    EXPECT_FALSE(Peek(d).found) << hex;
  }
}

TEST(BER_decoder, ReadsIntegers) {
  // A code of 0 marks a successful read. Content is two's complement with the high byte first: FF
  // is -1, while 00 80 needs its leading zero to stay 128. Four octets can hold INT32_MIN, but
  // five are refused whatever their value, and so are none.
  struct Case {
    const char* hex;
    int code;
    int32_t value;
  } cases[] = {
      {"02 01 FF", 0, -1},
      {"02 01 7F", 0, 127},
      {"02 02 00 80", 0, 128},
      {"02 04 80 00 00 00", 0, INT32_MIN},
      {"02 05 01 02 03 04 05", kErrInteger, 0},
      {"02 00", kErrInteger, 0},
      {"04 01 05", kErrUnexpected, 0},   // another tag
      {"22 01 05", kErrUnexpected, 0},   // constructed
      {"02 80 00 00", kErrUnexpected, 0},  // indefinite
  };
  for (const Case& c : cases) {
    Bytes in(Hex(c.hex));
    BER_decoder d(&in.stream());
    int32_t value = 0;
    EXPECT_EQ(ThrowsCode([&] { value = d.ReadInt(); }), c.code) << c.hex;
    if (c.code == 0) {
      EXPECT_EQ(value, c.value) << c.hex;
    }
  }
}

TEST(BER_decoder, ReadsBigIntegersLittleEndian) {
  Bytes in(Hex("02 05 01 02 03 04 05 02 02 FF 01 02 02 00 81"));
  BER_decoder d(&in.stream());
  // A null buffer asks for the content size without consuming the element, so a caller can
  // measure, allocate and then read.
  EXPECT_EQ(d.ReadBigInt(nullptr, 0), 5);
  EXPECT_EQ(d.ReadBigInt(nullptr, 0), 5);  // still pending
  uint8_t small[4];
  // Five content bytes do not fit in four, and the reader throws instead of cutting the number
  // short.
  EXPECT_EQ(ThrowsCode([&] { d.ReadBigInt(small, 4); }), kErrBufferSmall);

  Bytes in2(Hex("02 05 01 02 03 04 05 02 02 FF 01 02 02 00 81 02 00"));
  BER_decoder e(&in2.stream());
  uint8_t five[5];
  // The bytes are stored in reverse order of the encoding, lowest first: 01 02 03 04 05 becomes 05
  // 04 03 02 01.
  EXPECT_EQ(e.ReadBigInt(five, 5), 5);
  EXPECT_EQ(std::vector<uint8_t>(five, five + 5), Hex("05 04 03 02 01"));
  uint8_t four[4];
  // FF 01 is -255, stored as 01 FF and then filled with FF. The result is the encoded size 2, not
  // the 4 bytes written.
  EXPECT_EQ(e.ReadBigInt(four, 4), 2);  // sign-extended to the buffer
  EXPECT_EQ(std::vector<uint8_t>(four, four + 4), Hex("01 FF FF FF"));
  // 00 81 is +129: the sign comes from the leading zero, so the fill is 00. That zero counts
  // towards the returned 2.
  EXPECT_EQ(e.ReadBigInt(four, 4), 2);
  EXPECT_EQ(std::vector<uint8_t>(four, four + 4), Hex("81 00 00 00"));
  // An integer must have at least one content octet, and even the measuring call enforces this.
  EXPECT_EQ(ThrowsCode([&] { e.ReadBigInt(nullptr, 0); }), kErrInteger);
}

TEST(BER_decoder, ReadsBitStrings) {
  // The first content octet tells how many low bits of the last octet are unused, from 0 to 7. The
  // size in bits is 8 * (length - 1) less that number: 04 F0 gives 8 - 4 = 4, and 00 AB CD gives
  // 16.
  struct Case {
    const char* hex;
    int code;
    int32_t bits;
    const char* content;
  } cases[] = {
      {"03 03 00 AB CD", 0, 16, "AB CD"},
      {"03 02 04 F0", 0, 4, "F0"},
      {"03 01 00", 0, 0, ""},
      {"03 01 08", kErrBitString, 0, ""},
      {"03 02 08 00", kErrBitString, 0, ""},
      {"03 00", kErrBitString, 0, ""},
      {"03 01 03", kErrBitString, 0, ""},  // unused bits of no octet
  };
  for (const Case& c : cases) {
    Bytes in(Hex(c.hex));
    BER_decoder d(&in.stream());
    int32_t measured = -1;
    // Measuring already validates the unused-bits octet, so a malformed string fails here before a
    // buffer is involved.
    EXPECT_EQ(ThrowsCode([&] { measured = d.ReadBits(nullptr, 0); }), c.code) << c.hex;
    if (c.code != 0) continue;
    EXPECT_EQ(measured, c.bits) << c.hex;
    std::vector<uint8_t> buffer(8);
    // The capacity is given in bytes while the result is in bits. The same answer as before shows
    // that measuring left the element pending.
    EXPECT_EQ(d.ReadBits(buffer.data(), 8), c.bits) << c.hex;
    const std::vector<uint8_t> content = Hex(c.content);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + static_cast<long>(content.size())), content);
    EXPECT_FALSE(Peek(d).found) << c.hex;
  }
  Bytes in(Hex("03 03 00 AB CD"));
  BER_decoder d(&in.stream());
  uint8_t one;
  EXPECT_EQ(ThrowsCode([&] { d.ReadBits(&one, 1); }), kErrBufferSmall);
}

TEST(BER_decoder, ReadsObjectIdentifiersAndOctets) {
  Bytes in(Hex("06 03 2B 06 01 04 03 01 02 03 06 00 06 02 2B 86 06 06 2B 81 81 81 81 81 01"));
  BER_decoder d(&in.stream());
  ASN1_Oid oid;
  d.ReadOid(oid);
  // The first octet packs two components: 0x2B is 43 = 1 * 40 + 3, giving 1.3. The octets 06 and
  // 01 follow as one component each.
  EXPECT_EQ(oid.ToText(), "1.3.6.1");
  EXPECT_EQ(d.ReadOctets(nullptr, 0), 3);
  uint8_t two[2];
  EXPECT_EQ(ThrowsCode([&] { d.ReadOctets(two, 2); }), kErrBufferSmall);
  uint8_t three[3];
  // The refused two-byte read above did not use up the element, so its three bytes can still be
  // fetched with a larger buffer.
  EXPECT_EQ(d.ReadContent(three, 3), 3);
  EXPECT_EQ(three[2], 3);
  EXPECT_EQ(ThrowsCode([&] { d.ReadOid(oid); }), kErrUnexpected);  // empty
  EXPECT_EQ(d.ReadOther(two, 2), -1);
}

TEST(BER_decoder, OidReaderRefusesDanglingAndHugeComponents) {
  // An octet with its high bit set promises another one, so 86 at the end leaves its component
  // unfinished. The second identifier has six groups of seven bits, and its top group alone is
  // worth 2^35, beyond 32 bits.
  for (const auto& [hex, code] : std::vector<std::pair<const char*, int>>{
           {"06 02 2B 86", kErrUnexpected}, {"06 07 2B 81 81 81 81 81 01", kErrBase128}}) {
    Bytes in(Hex(hex));
    BER_decoder d(&in.stream());
    ASN1_Oid oid;
    EXPECT_EQ(ThrowsCode([&] { d.ReadOid(oid); }), code) << hex;
  }
}

std::vector<uint8_t> UtcElement(const std::string& text) {
  // Tag 23 is UTCTime. The length is written as a single octet, which is valid only for texts
  // shorter than 128 characters.
  std::vector<uint8_t> out = {23, static_cast<uint8_t>(text.size())};
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

TEST(BER_decoder, ReadsUtcTimes) {
  // Two-digit years up to 39 land in the 2000s and from 40 on in the 1900s. A minus sign applies
  // to both zone parts, so -0815 gives -8 and -15. Without seconds the field is 0 and hasSeconds
  // is false, which tells it apart from a real zero.
  struct Case {
    const char* text;
    int code;
    UtcTime t;
  } cases[] = {
      {"991231235959Z", 0, {1999, 12, 31, 23, 59, 59, 0, 0, true}},
      {"3901010000+0130", 0, {2039, 1, 1, 0, 0, 0, 1, 30, false}},
      {"4001010000-0815", 0, {1940, 1, 1, 0, 0, 0, -8, -15, false}},
      {"000229120000Z", 0, {2000, 2, 29, 12, 0, 0, 0, 0, true}},
      {"0001010000Zjunk", 0, {2000, 1, 1, 0, 0, 0, 0, 0, false}},
      {"990101000", kErrUtcTime, {}},       // too short
      {"99010100000000000Z", kErrUtcTime, {}},  // too long
      {"9901010000X", kErrUtcTime, {}},     // unknown zone
      {"99O1010000Z", kErrUtcTime, {}},     // a letter for a digit
      {"99010100000", kErrUtcTime, {}},     // no zone after the seconds
      {"9901010000+01", kErrUtcTime, {}},   // zone without minutes
      {"9901010000590", kErrUtcTime, {}},
  };
  for (const Case& c : cases) {
    Bytes in(UtcElement(c.text));
    BER_decoder d(&in.stream());
    UtcTime t;
    EXPECT_EQ(ThrowsCode([&] { d.ReadUtcTime(t); }), c.code) << c.text;
    // A refused text has no expected fields, so only its code is compared.
    if (c.code != 0) continue;
    EXPECT_EQ(std::vector<int32_t>({t.year, t.month, t.day, t.hour, t.minute, t.second, t.zoneHours, t.zoneMinutes}),
              std::vector<int32_t>({c.t.year, c.t.month, c.t.day, c.t.hour, c.t.minute, c.t.second, c.t.zoneHours,
                                    c.t.zoneMinutes}))
        << c.text;
    EXPECT_EQ(t.hasSeconds, c.t.hasSeconds) << c.text;
  }
  // The content is 991231235959Z, the same text that is accepted above, so the tag alone causes
  // the refusal.
  Bytes wrongTag(Hex("18 0D 39 39 31 32 33 31 32 33 35 39 35 39 5A"));  // GeneralizedTime tag
  BER_decoder d(&wrongTag.stream());
  UtcTime t;
  EXPECT_EQ(ThrowsCode([&] { d.ReadUtcTime(t); }), kErrUnexpected);
}

// (offset, depth, header size, length) of every element, depth first.
std::vector<std::string> Walk(const std::vector<uint8_t>& bytes) {
  Bytes in(bytes);
  BER_decoder d(&in.stream());
  std::vector<std::string> out;
  // A std::function lets the lambda call itself through the captured reference, one call per level
  // of nesting.
  std::function<void()> level = [&] {
    int32_t tag, flags;
    // PeekHeader answers false at the end of the current frame, whether that comes from a definite
    // length or from closing octets. This ends the level and lets the caller Leave.
    while (d.PeekHeader(&tag, &flags)) {
      // Both values describe the pending header and must be read before Enter or Skip consumes it.
      const int32_t hl = d.PendingHeaderSize(), length = d.PendingLength();
      char line[96];
      // After a peek the offset lies just behind the header, so its size is taken off to get the
      // element's start. A negative length means indefinite and prints as inf, the word asn1parse
      // uses. For 30 03 02 01 05 the lines are "0 d=0 hl=2 l=3" and "2 d=1 hl=2 l=1".
      std::snprintf(line, sizeof line, "%lld d=%d hl=%d l=%s", static_cast<long long>(d.Offset() - hl), d.Depth(), hl,
                    length < 0 ? "inf" : std::to_string(length).c_str());
      out.push_back(line);
      if ((flags & kFlagConstructed) != 0) {
        d.Enter();
        level();
        d.Leave();
      } else {
        d.Skip();
      }
    }
  };
  level();
  return out;
}

TEST(BER_decoder, RefusesHostileLengthsAndNesting) {
  // Five length octets are refused although their value is only 3. A limit set by a definite
  // element also binds everything below it: in 30 03 30 80 30 80 the inner header takes two of
  // three bytes, leaving one for a header of two, and the indefinite parent does not lift that
  // bound.
  struct Case {
    const char* name;
    std::string hex;
    int code;
  } cases[] = {
      {"length octets FF FF FF FF", "30 84 FF FF FF FF 02 01 05", kErrLength},
      {"length of 2^31", "30 84 80 00 00 00 02 01 05", kErrLength},
      {"five length octets", "30 85 00 00 00 00 03 02 01 05", kErrLength},
      {"past the input", "30 04 02 01 05", kErrOverrun},
      {"child past its parent", "30 03 02 02 05 05", kErrOverrun},
      {"header past its parent", "30 01 02 01 05", kErrOverrun},
      {"indefinite header past its grandparent", "30 03 30 80 30 80 00 00 00 00", kErrOverrun},
      {"end-of-contents past its grandparent", "30 03 30 80 00 00 02 01 05", kErrOverrun},
      {"end-of-contents in a definite element", "30 04 00 00 02 00", kErrUnexpected},
      {"input ends inside an indefinite element", "30 80 02 01 05", kErrStreamShort},
      {"end-of-contents with a long length", "30 80 02 01 05 00 81 00", kErrUnexpected},
      {"end-of-contents with a high tag form", "30 80 02 01 05 1F 00 00", kErrUnexpected},
  };
  // Walk everything: enter constructed elements, skip the rest.
  for (const Case& c : cases) EXPECT_EQ(ThrowsCode([&] { Walk(Hex(c.hex)); }), c.code) << c.name;
}

TEST(BER_decoder, TenThousandNestedIndefiniteElementsAreRefused) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 10000; ++i) bytes.insert(bytes.end(), {0x30, 0x80});
  for (int i = 0; i < 10000; ++i) bytes.insert(bytes.end(), {0x00, 0x00});
  // Skipping, copying and entering each have to keep track of nesting, so each is tried on a fresh
  // stream and decoder.
  for (int how = 0; how < 3; ++how) {
    Bytes in(bytes);
    BER_decoder d(&in.stream());
    const int code = ThrowsCode([&] {
      if (how == 0) d.Skip();
      if (how == 1) d.CopyElement(nullptr);
      if (how == 2) {
        // This loop ends only through an exception.
        for (;;) d.Enter();
      }
    });
    EXPECT_EQ(code, kErrOverrun) << how;
  }
  // 64 levels are fine.
  std::vector<uint8_t> ok;
  for (int i = 0; i < 64; ++i) ok.insert(ok.end(), {0x30, 0x80});
  for (int i = 0; i < 64; ++i) ok.insert(ok.end(), {0x00, 0x00});
  Bytes in(ok);
  BER_decoder d(&in.stream());
  MemoryStream out;
  // 64 headers and 64 closing pairs of two bytes each: 128 + 128 = 256.
  EXPECT_EQ(d.CopyElement(&out), 256);
}

TEST(BER_decoder, TypedReadersWithNothingLeftThrow) {
  Bytes in(Hex("30 00"));
  BER_decoder d(&in.stream());
  d.Enter();
  uint8_t buffer[4];
  ASN1_Oid oid;
  UtcTime t;
  // The readers share one decoder standing in an empty sequence, so a refused call must leave it
  // there for the next one to meet the same state.
  const std::function<void()> readers[] = {
      [&] { d.ReadInt(); },          [&] { d.ReadBigInt(buffer, 4); }, [&] { d.ReadOid(oid); },
      [&] { d.ReadOctets(buffer, 4); }, [&] { d.ReadBits(buffer, 4); }, [&] { d.ReadUtcTime(t); },
      [&] { d.CopyElement(nullptr); }, [&] { d.Skip(); },              [&] { d.Enter(); },
  };
  for (const auto& read : readers) EXPECT_EQ(ThrowsCode(read), kErrUnexpected);
  // Without a stream the decoder reports that there is no element, and the two output pointers of
  // PeekHeader may be null.
  BER_decoder none(nullptr);
  EXPECT_FALSE(none.PeekHeader(nullptr, nullptr));
}

TEST(BER_decoder, ElementsOfUnknownSizeAreLimitedTo16Megabytes) {
  // Base64 text cannot tell its size: a header claiming 2 GB - 1 is refused
  // at once instead of being read (or allocated) to the end.
  const std::string text = "MIR/////AgEF";  // 30 84 7F FF FF FF 02 01 05
  MemoryStream source;
  source.Attach(static_cast<int32_t>(text.size()), const_cast<char*>(text.data()), true);
  Base64InStream base64(&source);
  BER_decoder d(&base64);
  // 7F FF FF FF is still a valid positive 32-bit length, so the length check lets it through, and
  // the size limit has to stop it at the peek.
  EXPECT_EQ(ThrowsCode([&] { d.PeekHeader(nullptr, nullptr); }), kErrOverrun);
  // The counterpart: a source of unknown size is still readable when its lengths are modest.
  const std::string fine = "MAMCAQU=";  // 30 03 02 01 05
  MemoryStream source2;
  source2.Attach(static_cast<int32_t>(fine.size()), const_cast<char*>(fine.data()), true);
  Base64InStream base64b(&source2);
  BER_decoder e(&base64b);
  e.Enter();
  EXPECT_EQ(e.ReadInt(), 5);
}

TEST(BER_decoder, WalksFixturesAsOpensslAsn1parseDoes) {
  std::string openssl;
  KIP_REQUIRE_TOOL(openssl, "openssl");
  for (const char* name : {"cert_cs21.der", "bundle.p7b", "signed_sha1.p7", "signed_stream.p7"}) {
    const std::string path = testing::DataPath(name);
    testing::TempFile listing("");
    ASSERT_EQ(testing::Run(openssl + " asn1parse -inform DER -in " + path + " > " + listing.path()), 0);
    std::ifstream in(listing.path());
    std::vector<std::string> expected;
    for (std::string text; std::getline(in, text);) {
      if (text.empty()) continue;
      long long offset = 0;
      int depth = 0, hl = 0;
      char length[16] = {}, form[8] = {}, kind[32] = {};
      // The field widths 15, 7 and 31 leave room for the terminator in each array. The length is
      // kept as text because it may read inf, and all six fields must be found or the listing has
      // a form this parser does not know.
      ASSERT_EQ(std::sscanf(text.c_str(), " %lld:d=%d hl=%d l=%15s %7[a-z]: %31s", &offset, &depth, &hl, length,
                            form, kind),
                6)
          << text;
      if (std::string(kind) == "EOC") continue;  // the decoder reports these as the end of their element
      expected.push_back(std::to_string(offset) + " d=" + std::to_string(depth) + " hl=" + std::to_string(hl) +
                         " l=" + length);
    }
    // An empty listing would otherwise match a walk that found nothing.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Walk(testing::ReadFileBytes(path)), expected) << name;
  }
}

}  // namespace
}  // namespace sign
