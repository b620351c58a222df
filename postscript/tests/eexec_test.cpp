// The eexec filter: round trips, leading bytes, hexadecimal input, line ends
// before the cipher text, key saving, and closefile dropping only it.
#include <gtest/gtest.h>

#include <string>

#include "kip/postscript/eexec.h"
#include "kip/postscript/xecutive.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/stream.h"

namespace kip {
namespace {

// Text goes through the filter in both directions over in-memory heap streams: Encrypt writes
// plain text through one filter and takes the heap's bytes, and Decrypt puts such bytes in a new
// heap and reads them through a second filter. The cipher text is four bytes longer than the plain
// text, so callers of Decrypt ask for the plain length. The closefile test runs an executive over
// a mixed program instead. Objects are retained and released by hand, and the heap that Heap
// returns belongs to its caller.
class EexecTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallPostScriptClasses(); }

  // The position returns to 0 after the write, as the next read would otherwise start behind the
  // last byte.
  static Obj Heap(const std::string& bytes) {
    Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
    int32_t n = static_cast<int32_t>(bytes.size());
    StreamWrite(heap, &n, bytes.data());
    Send<sel::MStreamSetPosition_t>(heap, 0);
    return heap;
  }
  static std::string Bytes(Obj heap) {
    // The length comes from the heap, because cipher text may hold zero bytes that would end a C
    // string early.
    return std::string(reinterpret_cast<const char*>(HeapStreamBytes(heap)), static_cast<size_t>(HeapStreamSize(heap)));
  }
  static std::string Encrypt(const std::string& plain, bool charstring = false) {
    Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
    Obj f = ObjectRetain(NewEexec(heap, 4, charstring));
    int32_t n = static_cast<int32_t>(plain.size());
    StreamWrite(f, &n, plain.data());
    std::string out = Bytes(heap);
    ObjectRelease(f);
    ObjectRelease(heap);
    return out;
  }
  // The read puts the count it reached in n, so a short read gives a shorter string and fails the
  // comparison instead of leaving zeros at the end.
  static std::string Decrypt(const std::string& cipher, int32_t want, bool charstring = false) {
    Obj heap = Heap(cipher);
    Obj f = ObjectRetain(NewEexec(heap, 4, charstring));
    std::string out(static_cast<size_t>(want), '\0');
    int32_t n = want;
    StreamRead(f, &n, out.data());
    out.resize(static_cast<size_t>(n));
    ObjectRelease(f);
    ObjectRelease(heap);
    return out;
  }
  // A line end follows 32 bytes, or 64 digits. The 50 cipher bytes of the hexadecimal test thus
  // give one full line and a second of 36 digits without a line end.
  static std::string Hex(const std::string& bytes, const char* lineEnd) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
      out += digits[static_cast<uint8_t>(bytes[i]) >> 4];
      out += digits[static_cast<uint8_t>(bytes[i]) & 15];
      if (i % 32 == 31) out += lineEnd;
    }
    return out;
  }
  FailFrame frame_;
};

TEST_F(EexecTest, WriteThenReadGivesTheTextBack) {
  const std::string text = "dup /Private 8 dict dup begin /RD {string currentfile exch readstring pop} def";
  const std::string cipher = Encrypt(text);
  ASSERT_EQ(cipher.size(), text.size() + 4);
  uint16_t key = kEexecKey;
  // The filter's four leading bytes have the plain value 1: encrypted with the starting key they
  // must equal the head of the cipher text.
  std::string ones(4, '\1');
  EexecEncrypt(reinterpret_cast<uint8_t*>(ones.data()), 4, &key);
  EXPECT_EQ(cipher.substr(0, 4), ones);
  EXPECT_EQ(Decrypt(cipher, static_cast<int32_t>(text.size())), text);
  EXPECT_EQ(Decrypt(Encrypt(text, true), static_cast<int32_t>(text.size()), true), text);
  EXPECT_NE(Encrypt(text, true), cipher);  // the charstring key differs
}

TEST_F(EexecTest, AnEmptyFirstWriteStillEmitsTheLeadingBytes) {
  Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
  Obj f = ObjectRetain(NewEexec(heap));
  int32_t n = 0;
  StreamWrite(f, &n, "");
  EXPECT_EQ(HeapStreamSize(heap), 4);
  ObjectRelease(f);
  ObjectRelease(heap);
}

TEST_F(EexecTest, HexadecimalAndLineEndsBeforeTheCipher) {
  const std::string text = "/FontName /Test def mark currentfile closefile";
  const std::string cipher = Encrypt(text);
  const auto n = static_cast<int32_t>(text.size());
  for (const char* lead : {"", "\n", "\r\n", " \t\r\n"}) {
    EXPECT_EQ(Decrypt(lead + Hex(cipher, "\n"), n), text) << "hex after " << lead;
    EXPECT_EQ(Decrypt(lead + Hex(cipher, "\r\n"), n), text);
    EXPECT_EQ(Decrypt(lead + cipher, n), text) << "binary after " << lead;
  }
}

TEST_F(EexecTest, SavedKeyComesBack) {
  const std::string cipher = Encrypt(std::string(64, 'a'));
  Obj heap = Heap(cipher);
  Obj f = ObjectRetain(NewEexec(heap));
  char buffer[16];
  // Two reads of 8 stay well inside the 64 letters, so the second one decrypts real bytes and
  // moves the key on.
  int32_t n = 8;
  StreamRead(f, &n, buffer);
  Send<sel::EexecSaveR_t>(f);
  const uint16_t saved = EexecKey(f);
  n = 8;
  StreamRead(f, &n, buffer);
  EXPECT_NE(EexecKey(f), saved);
  Send<sel::EexecRestoreR_t>(f);
  EXPECT_EQ(EexecKey(f), saved);
  ObjectRelease(f);
  ObjectRelease(heap);
}

TEST_F(EexecTest, CloseFileDropsOnlyTheDecryptionFilter) {
  // A program that switches to encrypted text and back; the stream below the
  // top filter is a segment reader that must stay in the chain.
  const std::string secret = "/hidden 42 def currentfile closefile ";
  const std::string program = "/before 1 def currentfile eexec\n" + Encrypt(secret) + "\n/after 2 def";
  Obj heap = Heap(program);
  Obj middle = ObjectRetain(NewFilterOn(kClass_PCFilter, heap));
  Obj top = ObjectRetain(NewFilterOn(kClass_Filter, middle));
  Obj x = ObjectRetain(NewXecutive());
  XBatch(x, top);
  // The top filter must read from the segment reader again, with the decryption filter gone from
  // between them.
  EXPECT_EQ(Send<sel::FilterGetStream_t>(top), middle);
  for (const char* name : {"before", "hidden", "after"}) {
    Obj key = InternMName(name);
    EXPECT_TRUE(XFindDict(x, key) != nullptr) << name;
    ObjectRelease(key);
  }
  ObjectRelease(x);
  ObjectRelease(top);
  ObjectRelease(middle);
  ObjectRelease(heap);
}

}  // namespace
}  // namespace kip
