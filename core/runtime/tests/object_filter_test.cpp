// The document filer: the file layout, round trips of shared and cyclic
// graphs, and hostile files.
#include "kip/runtime/object_filter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/serialize.h"
#include "kip/runtime/tag_dict.h"
#include "test_classes.h"
#include "kip/runtime/value_classes.h"
#include "stream_test_util.h"

namespace kip {
namespace {

using testing::HeapText;
using testing::NewHeap;

// ---- building files by hand ----
struct Bytes {
  std::string s;
  Bytes& u8(unsigned v) {
    s += static_cast<char>(v & 0xFF);
    return *this;
  }
  Bytes& u16(unsigned v) { return u8(v >> 8).u8(v); }
  Bytes& u32(uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
  Bytes& raw(const std::string& t) {
    s += t;
    return *this;
  }
  Bytes& name(const std::string& t) { return u8(static_cast<unsigned>(t.size())).raw(t); }
};

std::string Complemented(const char* letters) {
  std::string out(letters, 4);
  for (int i = 0; i < 4; ++i) out += static_cast<char>(~letters[i]);
  return out;
}

// A payload that starts with the document signature.
Bytes Payload() { return Bytes{Complemented("Kip4")}; }

// A container of one packed block around a payload (no zero suppression
// needed for the reader: every byte is sent as a literal).
std::string Container(const std::string& payload, const char* letters = "Cff1") {
  Bytes b{Complemented(letters)};
  const auto n = static_cast<unsigned>(payload.size());
  std::string bitmap((n + 7) / 8, '\0');
  std::string literals;
  for (unsigned i = 0; i < n; ++i) {
    if (payload[i] != 0) {
      bitmap[i / 8] = static_cast<char>(bitmap[i / 8] | (0x80 >> (i % 8)));
      literals += payload[i];
    }
  }
  b.u16(n).u16(static_cast<unsigned>(literals.size())).raw(bitmap).raw(literals);
  return b.s;
}

// ---- test classes ----
// Node: child (strong), back (weak), a class field, a value.
constexpr size_t kChild = 4;
constexpr size_t kBack = 8;
constexpr size_t kHat = 12;
constexpr size_t kValue = 14;

struct AllowScope {
  ClassIndex cls;
  explicit AllowScope(ClassIndex c) : cls(c) { DocumentClassAllow(c); }
  ~AllowScope() { DocumentClassForbid(cls); }
};

// A class's Free releases what it holds, then frees the object.
void FreeHeld(Obj obj) {
  const ClassIndex cls = obj->classIndex;
  FormatReleaseRefs(obj->data + kAtomHeaderSize, static_cast<size_t>(ClassInstanceSize(cls)) - kAtomHeaderSize,
                    ClassFieldChain(cls));
  for (int32_t i = 0; i < ObjectGetCount(obj); ++i) {
    FormatReleaseRefs(ArrayElementAt(obj, i), static_cast<size_t>(ClassElementSize(cls)), ClassElementChain(cls));
  }
  ObjectDispose(obj);
}

struct TestClasses {
  TestClasses() {
    SetMethod<sel::Free_t>(node, &FreeHeld);
    SetMethod<sel::Free_t>(list, &FreeHeld);
  }
  ScopedTestClass node{258, {"TestNode", kClass_Atom, 18, 0, "@*^l", nullptr}};
  ScopedTestClass list{259, {"TestList", kClass_Array, 12, 4, nullptr, "@"}};
  AllowScope allowNode{258};
  AllowScope allowList{259};
};

Obj NewNode(ClassIndex cls, Obj child, uint16_t hat, int32_t value) {
  Obj n = ObjectNew(cls, 0);
  AtomPutFields(n, nullptr, child, nullptr, hat, value);
  return n;
}

Obj NewText(const std::string& text) {
  Obj s = ObjectNew(kClass_MString, static_cast<int32_t>((text.size() + 4) / 4));
  SetField<int32_t>(s->data, kAtomHeaderSize, static_cast<int32_t>(text.size()));
  std::memcpy(ObjectGetElements(s), text.data(), text.size());
  return s;
}

std::string TextOf(Obj s) {
  return std::string(reinterpret_cast<const char*>(ObjectGetElements(s)),
                     static_cast<size_t>(GetField<int32_t>(s->data, kAtomHeaderSize)));
}

class FilerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallSerialization();
    InstallHashDictClasses();
    filer_ = NewObjectFilter(nullptr);
    Send<sel::FilerSetSignature_t>(filer_, "Kip4");
    live_ = ObjectLiveCount();
  }
  void TearDown() override {
    EXPECT_EQ(ObjectLiveCount(), live_) << "objects leaked";
    ObjectRelease(filer_);
  }

  std::string Write(Obj root) {
    Obj heap = ObjectRetain(NewHeap());
    try {
      Send<sel::FilerWrite_t>(filer_, root, heap);
    } catch (...) {
      ObjectRelease(heap);
      throw;
    }
    std::string bytes = HeapText(heap);
    ObjectRelease(heap);
    return bytes;
  }

  Obj Read(const std::string& bytes) {
    Obj heap = ObjectRetain(NewHeap(bytes));
    Obj root = nullptr;
    try {
      root = Send<sel::FilerRead_t>(filer_, heap);
    } catch (...) {
      ObjectRelease(heap);
      throw;
    }
    ObjectRelease(heap);
    return root;
  }

  // The failure a read raises (0x7FFF: none); whatever it read is released.
  int16_t ReadFailure(const std::string& bytes) {
    const size_t before = ObjectLiveCount();
    const CaughtFailure f = CatchFailure([&] { ObjectRelease(Read(bytes)); });
    EXPECT_EQ(ObjectLiveCount(), before) << "a read left objects behind";
    return f.failed ? f.code : 0x7FFF;
  }

  // The synthetic graph: a dictionary holding a list, a string and a node;
  // the list holds the node twice, a second node and the string; the first
  // node owns the second, which points back at it weakly.
  Obj BuildGraph(const TestClasses& c, uint16_t hat) {
    Obj n2 = NewNode(c.node.index(), nullptr, 0, -5);
    Obj n1 = NewNode(c.node.index(), n2, hat, 7);
    SetObjField(n2->data, kBack, n1);
    Obj text = NewText("hello, world");
    Obj list = ObjectNew(c.list.index(), 0);
    for (Obj o : {n1, n2, n1, text}) ArrayAppendItemArgs(list, nullptr, o);
    Obj dict = ObjectRetain(Send<sel::New_t>(kClass_LODict));
    LODictPut(dict, 1, list);
    LODictPut(dict, 2, text);
    LODictPut(dict, 3, n1);
    return dict;
  }

  Obj filer_ = nullptr;
  size_t live_ = 0;
  FailFrame frame_;
};

Obj ListAt(Obj list, int32_t i) {
  Obj o = nullptr;
  ArrayGetItemArgs(list, i, nullptr, &o);
  return o;
}

TEST_F(FilerTest, GraphRoundTripGivesTheSameBytes) {
  EXPECT_EQ(static_cast<size_t>(ClassInstanceSize(kClass_ObjectFilter)), layout::kObjectFilterSize);
  TestClasses c;
  Obj dict = BuildGraph(c, kClass_MesaRect);
  const std::string first = Write(dict);
  ASSERT_GT(first.size(), 8u);
  EXPECT_EQ(first.substr(0, 8), Complemented("Cff2"));  // the "^" field named a new class

  Obj back = Read(first);
  ASSERT_TRUE(ObjectIsKindOf(back, kClass_LODict));
  EXPECT_EQ(back->count, 1);
  Obj list = LODictGet(back, 1);
  Obj text = LODictGet(back, 2);
  Obj n1 = LODictGet(back, 3);
  ASSERT_TRUE(list && text && n1);
  EXPECT_EQ(ListAt(list, 0), n1);
  EXPECT_EQ(ListAt(list, 2), n1);
  EXPECT_EQ(ListAt(list, 3), text);
  Obj n2 = ListAt(list, 1);
  EXPECT_EQ(GetObjField(n1->data, kChild), n2);
  EXPECT_EQ(GetObjField(n2->data, kBack), n1);  // the cycle closes on the same object
  EXPECT_EQ(GetField<uint16_t>(n1->data, kHat), kClass_MesaRect);
  EXPECT_EQ(GetField<int32_t>(n2->data, kValue), -5);
  EXPECT_EQ(TextOf(text), "hello, world");
  // References as in the graph written: the weak one holds nothing.
  EXPECT_EQ(n1->count, 3);
  EXPECT_EQ(n2->count, 2);
  EXPECT_EQ(text->count, 2);

  EXPECT_EQ(Write(back), first);
  ObjectRelease(back);
  ObjectRelease(dict);
}

TEST_F(FilerTest, NumbersAcrossManyBlocksRoundTrip) {
  // Thousands of small objects: identities, class numbers and fields go
  // number by number through the block buffer, and some of them straddle
  // the ends of the 16 KB blocks.
  TestClasses c;
  constexpr int32_t kNodes = 7001;
  Obj list = ObjectRetain(ObjectNew(c.list.index(), 0));
  for (int32_t i = 0; i < kNodes; ++i) {
    // The list takes the new node's one reference.
    ArrayAppendItemArgs(list, nullptr, NewNode(c.node.index(), nullptr, i % 3 ? kClass_MesaRect : 0, i * 40503 - 0x12345678));
  }
  const std::string first = Write(list);
  ASSERT_GT(first.size(), 6u * 16384u / 2u);  // zero runs pack, but it still spans several blocks
  Obj back = Read(first);
  ASSERT_TRUE(ObjectIsClass(back, c.list.index()));
  ASSERT_EQ(ArrayGetCount(back), kNodes);
  for (int32_t i = 0; i < kNodes; ++i) {
    Obj node = ListAt(back, i);
    ASSERT_TRUE(ObjectIsClass(node, c.node.index())) << i;
    EXPECT_EQ(GetField<uint16_t>(node->data, kHat), i % 3 ? kClass_MesaRect : 0) << i;
    EXPECT_EQ(GetField<int32_t>(node->data, kValue), i * 40503 - 0x12345678) << i;
  }
  EXPECT_EQ(Write(back), first);
  ObjectRelease(back);
  ObjectRelease(list);
}

TEST_F(FilerTest, ContainerLettersFollowTheClassFields) {
  TestClasses c;
  struct Case {
    uint16_t hat;
    const char* letters;
  } cases[] = {
      {0, "Cff1"},                // no class
      {kClass_LODict, "Cff1"},    // named already as the root's class
      {kClass_MString, "Cff2"},   // named by the field before the string is written
      {kClass_XInteger, "Cff2"},  // named only by the field
  };
  for (const Case& k : cases) {
    Obj dict = BuildGraph(c, k.hat);
    const std::string bytes = Write(dict);
    EXPECT_EQ(bytes.substr(0, 8), Complemented(k.letters)) << k.hat;
    Obj back = Read(bytes);
    Obj n1 = LODictGet(back, 3);
    EXPECT_EQ(GetField<uint16_t>(n1->data, kHat), k.hat);
    ObjectRelease(back);
    ObjectRelease(dict);
  }
}

TEST_F(FilerTest, HandMadeFixtureByteByByte) {
  // A dictionary {1: p, 2: p} sharing one point (1.0, 2.0).
  const std::vector<uint8_t> fixture = {
      0x43, 0x66, 0x66, 0x31, 0xBC, 0x99, 0x99, 0xCE,  // "Cff1" and its complement
      0x00, 0x3F, 0x00, 0x23,                          // 63 bytes, 35 literals
      0xFF, 0x17, 0xF8, 0x82, 0x2F, 0xFE, 0x88, 0x22,  // the bitmap
      0x4B, 0x69, 0x70, 0x34, 0xB4, 0x96, 0x8F, 0xCB,  // "Kip4" and its complement
      0x01, 0x09, 0x06, 0x4C, 0x4F, 0x44, 0x69, 0x63, 0x74,  // identity 1, class 9 "LODict"
      0x02,                                                  // 2 elements (sort mode 0)
      0x01, 0x02, 0x97, 0x09, 0x4D, 0x65, 0x73, 0x61, 0x50, 0x6F, 0x69, 0x6E, 0x74,  // 1, identity 2, "MesaPoint"
      0x01, 0x02,  // x 1.0, y 2.0
      0x02, 0x02,  // key 2, identity 2 again
  };
  const std::string bytes(fixture.begin(), fixture.end());
  Obj point = NewPointValue({kFixedOne, 2 * kFixedOne});
  Obj dict = ObjectRetain(Send<sel::New_t>(kClass_LODict));
  LODictPut(dict, 1, point);
  LODictPut(dict, 2, point);
  EXPECT_EQ(Write(dict), bytes);

  Obj back = Read(bytes);
  ASSERT_EQ(ArrayGetCount(back), 2);
  Obj p1 = LODictGet(back, 1);
  ASSERT_TRUE(ObjectIsKindOf(p1, kClass_MesaPoint));
  EXPECT_EQ(p1, LODictGet(back, 2));
  FixPoint xy;
  Send<sel::GetMPoint_t>(p1, &xy);
  EXPECT_EQ(xy, (FixPoint{kFixedOne, 2 * kFixedOne}));
  EXPECT_EQ(Write(back), bytes);
  ObjectRelease(back);
  ObjectRelease(dict);
}

TEST_F(FilerTest, BlockOfZerosPacksToBitmapAlone) {
  ScopedTestClass bytes(260, {"TestBytes", kClass_Array, 12, 1, nullptr, "C"});
  AllowScope allow(260);
  Obj blob = ObjectRetain(Send<sel::NewSetCap_t>(bytes.index(), 40000));
  const std::string file = Write(blob);
  // Payload: signature 8, identity 4, class 2 + 10 ("TestBytes"), count 4,
  // then 40000 zero bytes: 40028 bytes in blocks of 16384, 16384, 7260.
  const auto header = [&](size_t at) {
    return std::make_pair((static_cast<uint8_t>(file[at]) << 8) | static_cast<uint8_t>(file[at + 1]),
                          (static_cast<uint8_t>(file[at + 2]) << 8) | static_cast<uint8_t>(file[at + 3]));
  };
  const auto [n1, m1] = header(8);
  EXPECT_EQ(n1, 16384);
  const size_t second = 8 + 4 + 2048 + static_cast<size_t>(m1);
  EXPECT_EQ(header(second), std::make_pair(16384, 0));
  EXPECT_EQ(file.substr(second + 4, 2048), std::string(2048, '\0'));
  const size_t third = second + 4 + 2048;
  EXPECT_EQ(header(third), std::make_pair(7260, 0));
  EXPECT_EQ(file.size(), third + 4 + (7260 + 7) / 8);
  Obj back = Read(file);
  EXPECT_EQ(ArrayGetCount(back), 40000);
  ObjectRelease(back);
  ObjectRelease(blob);
}

TEST_F(FilerTest, OverReleasedObjectIsWrittenInFull) {
  TestClasses c;
  Obj lost = NewNode(c.node.index(), nullptr, 0, 42);
  ObjectRelease(lost);  // count 0 -> 0xFFFF: over-released
  ASSERT_TRUE(ObjectWasOverReleased(lost));
  AtomSetFlags(lost, kAtomWritten);  // left over from an earlier save
  Obj list = ObjectRetain(ObjectNew(c.list.index(), 0));
  ArrayAppendItemArgs(list, nullptr, lost);
  ArrayAppendItemArgs(list, nullptr, lost);
  Obj back = Read(Write(list));
  Obj first = ListAt(back, 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(ListAt(back, 1), first);
  EXPECT_EQ(GetField<int32_t>(first->data, kValue), 42);
  ObjectRelease(back);
  ObjectRelease(list);
  ObjectDispose(lost);
}

TEST_F(FilerTest, WeakReferenceToAnUnownedObjectIsNulled) {
  TestClasses c;
  // The node's weak field points at an object that nothing in the graph
  // owns: the file holds it, the read graph must not keep a dangling
  // reference to it.
  Obj stray = ObjectRetain(NewNode(c.node.index(), nullptr, 0, 9));
  Obj holder = NewNode(c.node.index(), nullptr, 0, 1);
  SetObjField(holder->data, kBack, stray);
  Obj list = ObjectRetain(ObjectNew(c.list.index(), 0));
  ArrayAppendItemArgs(list, nullptr, holder);
  const size_t before = ObjectLiveCount();
  Obj back = Read(Write(list));
  Obj readHolder = ListAt(back, 0);
  EXPECT_EQ(GetObjField(readHolder->data, kBack), nullptr);
  EXPECT_EQ(GetField<uint32_t>(readHolder->data, kBack), 0u);
  EXPECT_EQ(ObjectLiveCount(), before + 2);  // the list and the holder only
  ObjectRelease(back);
  ObjectRelease(list);
  ObjectRelease(stray);
}

TEST_F(FilerTest, WriterRefusesClassesOutsideDocuments) {
  TestClasses c;
  Obj list = ObjectRetain(ObjectNew(c.list.index(), 0));
  Obj heap = NewHeap();
  ArrayAppendItemArgs(list, nullptr, heap);
  EXPECT_EQ(CatchFailure([&] { Write(list); }).code, kFailNoMemory);
  ObjectRelease(list);
}

TEST_F(FilerTest, PlainPayloadWithoutContainer) {
  TestClasses c;
  // Version 0: a class field whose class was not named is the index itself.
  Bytes p = Payload();
  p.u32(1).u16(258).name("TestNode").u32(0).u32(0).u16(kClass_MesaRect).u32(77);
  Obj root = Read(p.s);
  ASSERT_TRUE(ObjectIsClass(root, c.node.index()));
  EXPECT_EQ(GetField<uint16_t>(root->data, kHat), kClass_MesaRect);
  EXPECT_EQ(GetField<int32_t>(root->data, kValue), 77);
  ObjectRelease(root);
  // In a "Cff2" container the same field must carry the class's name: the
  // value's first byte reads as an empty name.
  EXPECT_EQ(ReadFailure(Container(p.s, "Cff2")), kFailBadDocument);
  Bytes named = Payload();
  named.u32(1).u16(258).name("TestNode").u32(0).u32(0).u16(300).name("MesaRect").u32(77);
  EXPECT_EQ(ReadFailure(Container(named.s, "Cff2")), kFailBadDocument);  // 300 is no class number
  Bytes good = Payload();
  good.u32(1).u16(258).name("TestNode").u32(0).u32(0).u16(40).name("MesaRect").u32(77);
  root = Read(Container(good.s, "Cff2"));
  EXPECT_EQ(GetField<uint16_t>(root->data, kHat), kClass_MesaRect);  // mapped by name
  ObjectRelease(root);
}

TEST_F(FilerTest, HostileFilesFailCleanly) {
  TestClasses c;
  const auto node = [](Bytes b) { return b.u32(1).u16(258).name("TestNode"); };
  struct Case {
    const char* what;
    std::string bytes;
    int16_t failure;
  };
  std::vector<Case> cases = {
      {"empty file", "", kFailBadDocument},
      {"wrong signature", Bytes{Complemented("Kip5")}.u32(0).s, kFailBadDocument},
      {"unknown class name", Payload().u32(1).u16(5).name("NoSuchClass").s, kFailBadDocument},
      {"class number 264", Payload().u32(1).u16(264).name("TestNode").s, kFailBadDocument},
      {"class number 0xFFFF", Payload().u32(1).u16(0xFFFF).name("TestNode").s, kFailBadDocument},
      {"class outside documents", Payload().u32(1).u16(141).name("HeapStream").s, kFailBadDocument},
      {"abstract class", Payload().u32(1).u16(2).name("Array").s, kFailBadDocument},
      {"name with a zero byte", Payload().u32(1).u16(5).u8(3).raw(std::string("Ar\0", 3)).s, kFailBadDocument},
      {"negative count", Payload().u32(1).u16(9).name("LODict").u32(0xFFFFFFFF).s, kFailBadDocument},
      {"huge count", Payload().u32(1).u16(9).name("LODict").u32(0x10000000).u16(0).s, kFailBadDocument},
      {"count beyond the data", Payload().u32(1).u16(9).name("LODict").u32(3).u16(0).u32(1).u32(0).s,
       kFailBadDocument},
      {"object cut short", node(Payload()).u32(0).s, kFailShortInput},
      {"nan in a transform",
       [] {
         Bytes b = Payload();
         b.u32(1).u16(53).name("Xform").u16(0x890);
         for (int i = 0; i < 6; ++i) b.u32(0x7FC00000);
         return b.u16(0x490).s;
       }(),
       kFailBadDocument},
      {"block too long", Bytes{Complemented("Cff1")}.u16(0x4001).u16(0).s, kFailShortInput},
      {"more literals than bytes", Bytes{Complemented("Cff1")}.u16(2).u16(3).u8(0xC0).raw("abc").s,
       kFailShortInput},
      {"bitmap disagrees with the literal count", Bytes{Complemented("Cff1")}.u16(8).u16(1).u8(0xC0).raw("ab").s,
       kFailShortInput},
      {"block of no bytes", Bytes{Complemented("Cff1")}.u16(0).u16(0).s, kFailBadDocument},
      {"negative block", Bytes{Complemented("Cff2")}.u16(0x8000).u16(0).s, kFailBadDocument},
  };
  // Objects nested deeper than any document: a chain of lists.
  Bytes deep = Payload();
  for (int i = 0; i < kMaxObjectDepth + 10; ++i) {
    deep.u32(static_cast<uint32_t>(i + 1)).u16(259);
    if (i == 0) deep.name("TestList");
    deep.u32(1);
  }
  cases.push_back({"nesting too deep", deep.s, kFailBadDocument});
  // Owned references in a cycle: a list holding itself, two lists holding each other.
  cases.push_back({"list owning itself", Payload().u32(1).u16(259).name("TestList").u32(1).u32(1).s,
                   kFailBadDocument});
  cases.push_back({"lists owning each other",
                   Payload().u32(1).u16(259).name("TestList").u32(1).u32(2).u16(259).u32(1).u32(1).s,
                   kFailBadDocument});
  for (const Case& k : cases) EXPECT_EQ(ReadFailure(k.bytes), k.failure) << k.what;
}

TEST_F(FilerTest, TruncatedAndDamagedFilesFailCleanly) {
  TestClasses c;
  Obj dict = BuildGraph(c, kClass_MesaRect);
  const std::string file = Write(dict);
  ObjectRelease(dict);
  for (size_t n = 0; n < file.size(); ++n) {
    const int16_t f = ReadFailure(file.substr(0, n));
    EXPECT_TRUE(f == kFailBadDocument || f == kFailShortInput) << "cut at " << n << ": " << f;
  }
  // Every byte changed in turn: a clean failure or a graph, never a crash
  // or a leak (ReadFailure checks the objects left).
  for (size_t i = 0; i < file.size(); ++i) {
    for (unsigned char v : {0x00, 0x01, 0x80, 0xFF}) {
      std::string damaged = file;
      damaged[i] = static_cast<char>(damaged[i] ^ v ^ 0x5A);
      ReadFailure(damaged);
    }
  }
}

// ---- tag references ----
// A class that stores one tag through the filer's tag references.
std::vector<Obj>* gTagNames = nullptr;
Obj TestTagName(uint16_t tag) {
  return tag < gTagNames->size() ? (*gTagNames)[tag] : nullptr;
}
uint16_t TestTagNumber(Obj name) {
  for (size_t i = 0; i < gTagNames->size(); ++i) {
    if ((*gTagNames)[i] && TextOf((*gTagNames)[i]) == TextOf(name)) return static_cast<uint16_t>(i);
  }
  return kTagNone;
}
void TaggedWrite(Obj obj, Obj stream) { FilerWriteTagRef(stream, GetField<uint16_t>(obj->data, kAtomHeaderSize)); }
Obj TaggedRead(ClassIndex cls, Obj stream, const void* context) {
  Obj obj = ObjectNew(cls, 0);
  const auto* hook = static_cast<const ReadObjectHook*>(context);
  hook->routine(stream, obj, hook);
  SetField<uint16_t>(obj->data, kAtomHeaderSize, FilerReadTagRef(stream));
  return obj;
}

TEST_F(FilerTest, TagReferencesCarryNamesAsTheNumberSays) {
  TestClasses c;
  ScopedTestClass tagged(261, {"TestTagged", kClass_Atom, 6, 0, nullptr, nullptr});
  AllowScope allow(261);
  SetMethod<sel::WriteObject_t>(tagged.index(), &TaggedWrite);
  SetMethod<sel::ReadObject_t>(tagged.index(), &TaggedRead);
  // Name objects: strings of the name class (its layout is the string's).
  std::vector<Obj> names(121, nullptr);
  for (auto [t, text] : {std::pair<int, const char*>{3, "three"}, {120, "onetwenty"}}) {
    Obj name = ObjectRetain(NewText(text));
    name->classIndex = kClass_MName;
    SetField<uint16_t>(name->data, 0, kClass_MName);
    names[static_cast<size_t>(t)] = name;
  }
  gTagNames = &names;
  FilerSetTagNames(&TestTagName, &TestTagNumber);

  Obj list = ObjectRetain(ObjectNew(c.list.index(), 0));
  for (uint16_t t : {3, 120, 3, 120}) {
    Obj o = ObjectNew(tagged.index(), 0);
    SetField<uint16_t>(o->data, kAtomHeaderSize, t);
    ArrayAppendItemArgs(list, nullptr, o);
  }
  Obj back = Read(Write(list));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(GetField<uint16_t>(ListAt(back, i)->data, kAtomHeaderSize), i % 2 ? 120 : 3);
  }
  ObjectRelease(back);

  // By hand: tag 3 named once, then by number alone; tag 120 named each
  // time (here by the identity of the name read before).
  const auto tag = [](Bytes b, uint32_t id, bool first) {
    b.u32(id).u16(261);
    if (first) b.name("TestTagged");
    return b;
  };
  Bytes p = Payload();
  p.u32(1).u16(259).name("TestList").u32(4);
  p = tag(p, 2, true);
  p.u16(3).u32(10).u16(21).name("MName").u32(2).u32(5).u32(0x74687265).u32(0x65000000);  // "three"
  p = tag(p, 3, false);
  p.u16(3);
  p = tag(p, 4, false);
  p.u16(120).u32(11).u16(21).u32(3).u32(9).u32(0x6F6E6574).u32(0x77656E74).u32(0x79000000);  // "onetwenty"
  p = tag(p, 5, false);
  p.u16(120).u32(11);
  back = Read(p.s);
  EXPECT_EQ(GetField<uint16_t>(ListAt(back, 1)->data, kAtomHeaderSize), 3);
  EXPECT_EQ(GetField<uint16_t>(ListAt(back, 3)->data, kAtomHeaderSize), 120);
  ObjectRelease(back);

  // A name that is no tag reads as none; a name object that is not a name fails.
  Bytes unknown = Payload();
  unknown.u32(1).u16(261).name("TestTagged").u16(7).u32(2).u16(21).name("MName").u32(1).u32(1).u32(0x71000000);
  back = Read(unknown.s);
  EXPECT_EQ(GetField<uint16_t>(back->data, kAtomHeaderSize), kTagNone);
  ObjectRelease(back);
  Bytes notName = Payload();
  notName.u32(1).u16(261).name("TestTagged").u16(7).u32(2).u16(151).name("MesaPoint").u32(0).u32(0);
  EXPECT_EQ(ReadFailure(notName.s), kFailBadDocument);

  FilerSetTagNames(&TagNameOf, &TagNumberOf);  // the tagged dictionaries' names again
  gTagNames = nullptr;
  ObjectRelease(list);
  ObjectRelease(names[3]);
  ObjectRelease(names[120]);
}

// ---- files ----
TEST_F(FilerTest, FailedSaveLeavesThePreviousFile) {
  TestClasses c;
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(::testing::TempDir()) / "kip_filer_save";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string path = (dir / "font.kip").string();

  Obj dict = BuildGraph(c, 0);
  FilerWriteFile(filer_, dict, path);
  std::ifstream in(path, std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(saved, Write(dict));

  // A graph the writer refuses midway: the old file stays, no temporary one.
  Obj list = LODictGet(dict, 1);
  Obj heap = NewHeap();
  ArrayAppendItemArgs(list, nullptr, heap);
  EXPECT_EQ(CatchFailure([&] { FilerWriteFile(filer_, dict, path); }).code, kFailNoMemory);
  std::ifstream again(path, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), saved);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  Obj back = FilerReadFile(filer_, path);
  EXPECT_TRUE(ObjectIsKindOf(back, kClass_LODict));
  ObjectRelease(back);
  ObjectRelease(dict);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kip
