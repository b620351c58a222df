// DER objects and primitives: headers, integers, identifiers, raw objects,
// sequences, arrays and references.  Every encoding goes through Encoded(),
// which checks that measuring and writing agree.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kip/sign/asn1.h"
#include "kip/testing/oracles.h"
#include "support/sign_test_support.h"

namespace sign {
namespace {

using testing::Bytes;
using testing::Encoded;
using testing::Hex;
using testing::ThrowsCode;

// An object that writes one header, the way callers describe them.
struct Header : ASN1_Object {
  Header(int32_t t, int32_t f, int32_t l) : tag(t), flags(f), length(l) {}
  int32_t Encode(OutputStream* out) const override { return DerWriteHeader(out, tag, flags, length); }
  int32_t tag, flags, length;
};

// The first octet is flags << 5 | tag: flags 5 and tag 0 give A0. Bit 0 of the flags means
// constructed and the two bits above it are the class. Tags from 31 up put 1F in the low bits and
// follow in base 128, so 200 = 1 * 128 + 72 becomes 81 48. Lengths up to 127 take one octet;
// longer ones take a count octet and then the fewest octets that hold them.
TEST(DerHeader, WritesShortestLengthsAndClassBits) {
  struct Case {
    int32_t tag, flags, length;
    const char* hex;
  } cases[] = {
      {16, 1, 0, "30 00"},
      {2, 0, 127, "02 7F"},
      {4, 0, 128, "04 81 80"},
      {4, 0, 255, "04 81 FF"},
      {4, 0, 256, "04 82 01 00"},
      {4, 0, 65536, "04 83 01 00 00"},
      {4, 0, INT32_MAX, "04 84 7F FF FF FF"},
      {0, 5, 3, "A0 03"},
      {1, 4, 0, "81 00"},
      {3, 3, 0, "63 00"},   // application, constructed
      {5, 6, 0, "C5 00"},   // private
      {31, 4, 0, "9F 1F 00"},
      {200, 5, 1, "BF 81 48 01"},
  };
  for (const Case& c : cases) EXPECT_EQ(Encoded(Header(c.tag, c.flags, c.length)), Hex(c.hex)) << c.hex;
}

// A length of -1 stands for the indefinite form (30 80). Four length octets of FF would also be -1
// as a signed number, so they must be refused and not mistaken for it. Five length octets are
// refused even when their value is 1. For the tag 90 80 80 80 00, the first octet contributes 16
// << 28 = 2^32, one more than 32 bits can hold.
TEST(DerHeader, ReadsWhatItWritesAndRefusesHugeLengths) {
  struct Case {
    const char* hex;
    int code;  // 0: reads as tag/flags/length below
    int32_t tag, flags, length, size;
  } cases[] = {
      {"30 82 01 00", 0, 16, 1, 256, 4},
      {"30 80", 0, 16, 1, -1, 2},
      {"9F 81 01 05", 0, 129, 4, 5, 4},
      {"04 84 7F FF FF FF", 0, 4, 0, INT32_MAX, 6},
      {"04 84 80 00 00 00", kErrLength, 0, 0, 0, 0},
      {"04 84 FF FF FF FF", kErrLength, 0, 0, 0, 0},  // never the indefinite form
      {"04 85 00 00 00 00 01", kErrLength, 0, 0, 0, 0},
      {"04 FF", kErrLength, 0, 0, 0, 0},
      {"1F 81 81 81 81 81 01 00", kErrBase128, 0, 0, 0, 0},  // six-octet tag number
      {"1F 90 80 80 80 00 00", kErrBase128, 0, 0, 0, 0},     // beyond 32 bits
      {"30", kErrStreamShort, 0, 0, 0, 0},
      {"04 82 01", kErrStreamShort, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Bytes in(Hex(c.hex));
    int32_t tag = 0, flags = 0, length = 0, size = 0;
    // Code 0 stands for a call that threw nothing.
    EXPECT_EQ(ThrowsCode([&] { size = DerReadHeader(in.stream(), &tag, &flags, &length); }), c.code) << c.hex;
    // The outputs are compared only after success, so the zeros in the failing rows are fillers
    // and not expected values.
    if (c.code == 0) {
      EXPECT_EQ(tag, c.tag) << c.hex;
      EXPECT_EQ(flags, c.flags) << c.hex;
      EXPECT_EQ(length, c.length) << c.hex;
      EXPECT_EQ(size, c.size) << c.hex;
    }
  }
}

// The top bit of the first octet is the sign. 128 therefore needs a leading 00, since 80 alone is
// -128, while -129 no longer fits one octet and becomes FF 7F.
TEST(DerInt, FewestTwosComplementOctets) {
  struct Int : ASN1_Object {
    explicit Int(int32_t v) : value(v) {}
    int32_t Encode(OutputStream* out) const override { return DerWriteInt(out, value); }
    int32_t value;
  };
  struct Case {
    int32_t value;
    const char* hex;
  } cases[] = {
      {0, "02 01 00"},         {1, "02 01 01"},           {127, "02 01 7F"},
      {128, "02 02 00 80"},    {-1, "02 01 FF"},          {-128, "02 01 80"},
      {-129, "02 02 FF 7F"},   {65535, "02 03 00 FF FF"}, {INT32_MAX, "02 04 7F FF FF FF"},
      {INT32_MIN, "02 04 80 00 00 00"},
  };
  for (const Case& c : cases) EXPECT_EQ(Encoded(Int(c.value)), Hex(c.hex)) << c.value;
}

// The first two numbers share one octet as 40 * first + second: 1.2 gives 42 = 2A and 2.5 gives 85
// = 55. Later numbers are written in base 128 with the high bit set on all octets but the last, so
// 840 = 6 * 128 + 72 becomes 86 48.
TEST(ASN1_Oid, EncodesKnownIdentifiers) {
  EXPECT_EQ(Encoded(ASN1_Oid("1.2.840.113549.1.7.2")), Hex("06 09 2A 86 48 86 F7 0D 01 07 02"));
  EXPECT_EQ(Encoded(ASN1_Oid("2.5.29.37")), Hex("06 03 55 1D 25"));
}

// Uses the openssl command as an independent encoder. The run 127, 128, 16383, 16384 crosses the
// points where a number grows from one octet to two and from two to three.
TEST(ASN1_Oid, EncodingsEqualOpenssl) {
  std::string openssl;
  KIP_REQUIRE_TOOL(openssl, "openssl");
  const char* texts[] = {"1.3.6.1.4.1.311.2.1.21", "1.2.840.113549.1.1.1", "0.0.0", "2.39.127.128.16383.16384",
                         "1.3.6.1.4.1.2147483647", "2.5.8.1.1", "1.3.14.3.2.26"};
  for (const char* text : texts) {
    testing::TempFile der("");
    ASSERT_EQ(testing::Run(openssl + " asn1parse -genstr OID:" + text + " -noout -out " + der.path()), 0);
    EXPECT_EQ(Encoded(ASN1_Oid(text)), testing::ReadFileBytes(der.path())) << text;
    // Reading it back gives the same identifier.
    Bytes in(testing::ReadFileBytes(der.path()));
    // The round trip covers the decoder with the same bytes, so an error shared by our writer and
    // reader would still show against openssl's output.
    ASN1_Oid back;
    back.Read(in.stream());
    EXPECT_EQ(back.ToText(), text);
  }
}

// Parsing is lenient about blanks, a plus sign and trailing characters within a number, but strict
// about range and length. Refused text leaves the new identifier empty. "1.2" is accepted here
// although it cannot be encoded, because that rule is applied only on writing.
TEST(ASN1_Oid, TextCases) {
  struct Case {
    const char* text;
    bool ok;
    const char* parsed;  // as dotted text ("" when empty)
  } cases[] = {
      {"1.2.840.113549.1.7.2", true, "1.2.840.113549.1.7.2"},
      {"1. 3.6", true, "1.3.6"},
      {"1.\t3.6", true, "1.3.6"},
      {"1.2", true, "1.2"},
      {"1.2.x", true, "1.2.0"},       // no digits: 0
      {"1.2.3x4", true, "1.2.3"},     // digits end at the first other character
      {"1.2.+7", true, "1.2.7"},
      {"1.2.2147483647", true, "1.2.2147483647"},
      {"1.2.2147483648", false, ""},  // past 2^31 - 1
      {"1.-2.3", false, ""},
      {"1.2.999999999999999", false, ""},   // 15 digits: too large
      {"1.2.9999999999999999", false, ""},  // 16 characters
      {"1.2.0000000000000001", false, ""},
  };
  for (const Case& c : cases) {
    ASN1_Oid oid;
    EXPECT_EQ(oid.SetFromText(c.text), c.ok) << c.text;
    EXPECT_EQ(oid.ToText(), c.parsed) << c.text;
  }
  ASN1_Oid oid;
  EXPECT_FALSE(oid.SetFromText(nullptr));
  EXPECT_FALSE(oid.Is("1.2.9999999999999999"));  // invalid text: false, even for an empty identifier
  EXPECT_FALSE(oid.Is(nullptr));
  // The numbers are compared, not the spelling, so the blank makes no difference.
  EXPECT_TRUE(ASN1_Oid("1.3.6").Is("1. 3.6"));
  EXPECT_TRUE(ASN1_Oid("1.3.6").IsNot("1.3.6.0"));
}

// The cases are only two numbers, a first number above 2, a second number above 39 under 1, and no
// numbers at all. A null stream asks only for the size, so the refusal already comes in the
// measuring pass.
TEST(ASN1_Oid, IdentifiersThatCannotBeWritten) {
  for (const char* text : {"1.2", "4.1.1", "1.40.1", ""}) {
    ASN1_Oid oid(text);
    EXPECT_EQ(ThrowsCode([&] { oid.Encode(nullptr); }), kErrOidEncode) << text;
  }
}

// 88 37 is 8 * 128 + 55 = 1079; from 80 up the first number is 2, and 1079 - 80 leaves 999. The
// last row is the largest component, 2^32 - 1, which is beyond the 2^31 - 1 that dotted text may
// hold.
TEST(ASN1_Oid, ContentCases) {
  struct Case {
    const char* hex;
    int code;
    const char* text;
  } cases[] = {
      {"2B 06 01", 0, "1.3.6.1"},
      {"2A 86 48 86 F7 0D 01 07 02", 0, "1.2.840.113549.1.7.2"},
      {"88 37 03", 0, "2.999.3"},          // first number above 79
      {"", kErrUnexpected, ""},
      {"2B 06 81", kErrUnexpected, ""},    // dangling last octet
      {"2B 81 81 81 81 81 01", kErrBase128, ""},  // six-octet component
      {"2B 90 80 80 80 00", kErrBase128, ""},     // beyond 32 bits
      {"2B 8F FF FF FF 7F", 0, "1.3.4294967295"},
  };
  for (const Case& c : cases) {
    ASN1_Oid oid;
    const std::vector<uint8_t> content = Hex(c.hex);
    EXPECT_EQ(ThrowsCode([&] { oid.SetFromContent(content.data(), static_cast<int32_t>(content.size())); }), c.code)
        << c.hex;
    if (c.code == 0) {
      EXPECT_EQ(oid.ToText(), c.text);
    }
  }
}

// An object built from bytes alone writes just those bytes, while one built from a tag and flags
// puts a header before them. SetHeader(1, 4) changes only the identifier, from 04 to 81.
TEST(ASN1_RawObject, WritesItsBytesWithOrWithoutHeader) {
  const std::vector<uint8_t> bytes = Hex("01 02 03");
  ASN1_RawObject bare(bytes.data(), 3, true);
  EXPECT_EQ(Encoded(bare), bytes);
  ASN1_RawObject tagged(4, 0);
  tagged.CopyData(bytes.data(), 3);
  EXPECT_EQ(Encoded(tagged), Hex("04 03 01 02 03"));
  tagged.SetHeader(1, 4);
  EXPECT_EQ(Encoded(tagged), Hex("81 03 01 02 03"));
  // With false as the last argument the object keeps the caller's pointer, so the bytes must
  // outlive it.
  ASN1_RawObject borrowed(bytes.data(), 3, false);
  EXPECT_EQ(borrowed.Data(), bytes.data());
  EXPECT_EQ(Encoded(ASN1_Octet(bytes.data(), 3, false)), Hex("04 03 01 02 03"));
  EXPECT_EQ(Encoded(ASN1_Octet()), Hex("04 00"));
  EXPECT_EQ(Encoded(ASN1_Null()), Hex("05 00"));
}

// consumed counts header and content, 2 + 3 = 5 in the first row, and the FF after them stays in
// the stream. For the indefinite form only the two header octets are taken, so the nested elements
// are left for the caller to read.
TEST(ASN1_Octet, ReadsAnyElementWithinTheStream) {
  struct Case {
    const char* hex;
    int code;
    int32_t consumed;
    const char* content;
  } cases[] = {
      {"04 03 01 02 03 FF", 0, 5, "01 02 03"},
      {"80 02 AA BB", 0, 4, "AA BB"},           // the identifier is not examined
      {"24 80 04 01 01 00 00", 0, 2, ""},       // indefinite: empty
      {"04 00", 0, 2, ""},
      {"04 04 01 02 03", kErrStreamShort, 0, ""},
      {"04 84 7F FF FF FF 00", kErrStreamShort, 0, ""},  // no 2 GB buffer for 1 byte
  };
  for (const Case& c : cases) {
    Bytes in(Hex(c.hex));
    ASN1_Octet octet;
    int32_t consumed = 0;
    EXPECT_EQ(ThrowsCode([&] { consumed = octet.Read(in.stream()); }), c.code) << c.hex;
    if (c.code != 0) continue;
    EXPECT_EQ(consumed, c.consumed) << c.hex;
    EXPECT_EQ(std::vector<uint8_t>(octet.Data(), octet.Data() + octet.Length()), Hex(c.content)) << c.hex;
  }
}

// The three bad inputs differ from 05 00 in one respect each: a length that is not zero, another
// tag, and the constructed bit.
TEST(ASN1_Null, ReadsOnlyAnEmptyNull) {
  Bytes good(Hex("05 00"));
  EXPECT_EQ(ASN1_Null().Read(good.stream()), 2);
  for (const char* hex : {"05 01 00", "04 00", "25 00"}) {
    Bytes bad(Hex(hex));
    EXPECT_EQ(ThrowsCode([&] { ASN1_Null().Read(bad.stream()); }), kErrUnexpected) << hex;
  }
}

TEST(ASN1_Sequence, WritesPartsInOrderUnderItsHeader) {
  EXPECT_EQ(Encoded(ASN1_Sequence()), Hex("30 00"));
  ASN1_Sequence set(kTagSet, kFlagConstructed);
  set.Add(ObjectRef(new ASN1_Oid("2.5.29.37")));
  set.Add(ObjectRef(new ASN1_Null));
  set.Add(ObjectRef(new ASN1_Oid("1.3.6.1")));  // a SET keeps the order of adding
  // The content is 5 + 2 + 5 = 12 octets, hence the length 0C.
  EXPECT_EQ(Encoded(set), Hex("31 0C 06 03 55 1D 25 05 00 06 03 2B 06 01"));
  // Tag -1 means no header, so the parts are written one after the other with nothing around them.
  ASN1_Sequence bare(-1, 0);
  bare.Add(ObjectRef(new ASN1_Null));
  bare.Add(ObjectRef(new ASN1_Null));
  EXPECT_EQ(Encoded(bare), Hex("05 00 05 00"));
  // 200 bytes of content take a long-form length.
  ASN1_Sequence wrapper(0, 5);
  std::vector<uint8_t> big(198, 0x11);
  wrapper.Add(ObjectRef(new ASN1_Octet(big.data(), 198, true)));
  const std::vector<uint8_t> out = Encoded(wrapper);
  // 198 bytes (C6) need the three-octet header 04 81 C6, which makes 201 (C9) bytes of content for
  // the wrapper. Both lengths are above 127 and so take the 81 form.
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 6), Hex("A0 81 C9 04 81 C6"));
  EXPECT_EQ(out.size(), 3u + 3u + 198u);
}

TEST(EncodeExact, WritesIntoABufferOfTheMeasuredSize) {
  MemoryStream out;
  const ASN1_Oid oid("1.2.840.113549.1.7.2");
  EncodeExact([&](OutputStream* s) { return oid.Encode(s); }, out);
  EXPECT_EQ(out.Size(), 11);
  // A position equal to the size shows that the second pass filled the whole buffer: 2 header
  // octets and 9 of content.
  EXPECT_EQ(out.Position(), 11);
  // A writer whose passes disagree is caught either way.
  for (int extra : {-1, 1}) {
    MemoryStream bad;
    EXPECT_EQ(ThrowsCode([&] {
                EncodeExact([&](OutputStream* s) {
                  // A null stream marks the measuring pass. It promises 4 bytes, and the writing
                  // pass then delivers 3 or 5; the surplus must also come out as kErrMeasure and
                  // not as a full stream.
                  if (s == nullptr) return 4;
                  const uint8_t bytes[5] = {};
                  s->Write(bytes, 4 + extra);
                  return 4 + extra;
                }, bad);
              }),
              kErrMeasure)
        << extra;
  }
}

// At() on an index past the end grows the array up to that index, so even looking at an element
// can change Count(). The elements added on the way are empty references.
TEST(ASN1_Array, ExtendsOnAccessAndRefusesBadIndexes) {
  ASN1_Array<ObjectRef> parts;
  parts.At(1).Reset(new ASN1_Null);
  EXPECT_EQ(parts.Count(), 2);
  parts.At(5);
  EXPECT_EQ(parts.Count(), 6);
  EXPECT_FALSE(parts.At(4));
  EXPECT_TRUE(parts.At(1));
  EXPECT_EQ(ThrowsCode([&] { parts.At(-1); }), kErrArrayIndex);
  // With six elements the last index is 5, so 6 is already refused, as is a removal count of 0 on
  // the next line.
  EXPECT_EQ(ThrowsCode([&] { parts.RemoveAt(6); }), kErrArrayIndex);
  EXPECT_EQ(ThrowsCode([&] { parts.RemoveAt(0, 0); }), kErrArrayIndex);
  // The ASN1_Null from index 1 moves down to index 0.
  parts.RemoveAt(0, 1);
  EXPECT_TRUE(parts.At(0));
  parts.RemoveAt(1, 100);  // fewer when the array ends first
  EXPECT_EQ(parts.Count(), 1);
  // A negative size empties the array; it does not throw.
  parts.Resize(-3);
  EXPECT_EQ(parts.Count(), 0);
}

TEST(ASN1_Ref, SharesAndReleasesOnlyWhatItOwns) {
  // The counter is outside the struct because a local class cannot have static data members.
  static int alive = 0;
  struct Counted : ASN1_Object {
    Counted() { ++alive; }
    ~Counted() override { --alive; }
  };
  {
    ObjectRef a(new Counted);
    ObjectRef b = a;
    EXPECT_EQ(a.UseCount(), 2);
    a.Reset();
    // Resetting one of the two references must not destroy the object, since b still holds it.
    EXPECT_EQ(alive, 1);
  }
  EXPECT_EQ(alive, 0);
  // This object lives on the stack, so a reference that deleted it would be an error. The copy
  // made below must inherit the unowned state as well, or its destructor would do just that.
  Counted mine;
  {
    ObjectRef borrowed;
    borrowed.ResetUnowned(&mine);
    ObjectRef copy = borrowed;
  }
  EXPECT_EQ(alive, 1);  // the caller's object survives its references
}

}  // namespace
}  // namespace sign
