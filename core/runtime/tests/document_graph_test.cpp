// Documents made of the runtime's own stored classes: dictionaries, hashed
// dictionaries, lists with shared elements, strings, interned names, boxed
// values and stored classes, written, read and written again.
#include <gtest/gtest.h>

#include <string>

#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/object_filter.h"
#include "kip/runtime/serialize.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/value_classes.h"
#include "filer_fixture.h"

namespace kip {
namespace {

class DocumentGraphTest : public testing::FilerFixture {};

TEST_F(DocumentGraphTest, RuntimeClassesRoundTrip) {
  Obj text = NewMStringValue("hello, world");
  Obj point = NewPointValue({3 * kFixedOne, -kFixedOne / 2});
  Obj name = InternMName("Aring");  // retained for this test
  Obj seven = NewXIntegerValue(7);

  Obj list = Send<sel::NewMList_t>(kClass_MList);
  MListSetClass(list, kClass_MesaRect);  // a class field naming a class no object has
  for (Obj o : {text, point, text, name, seven}) MListInsLast(list, o);

  Obj hashed = Send<sel::New_t>(kClass_HashLODict);
  LODictPut(hashed, 0x10005, text);
  LODictPut(hashed, 0x20005, point);

  Matrix scale;
  MatrixSetScale(&scale, 2 * kFixedOne, 3 * kFixedOne);
  Obj root = ObjectRetain(Send<sel::New_t>(kClass_LODict));
  LODictPut(root, 1, list);
  LODictPut(root, 2, hashed);
  LODictPut(root, 3, Send<sel::NewXform_t>(kClass_Xform, &scale));
  LODictPut(root, 4, NewStoredClass(kClass_StoredClass, kClass_MesaPoint));
  LODictPut(root, 5, NewMRealValue(3 * kFixedOne / 2));

  const std::string first = Write(root);
  EXPECT_EQ(first.substr(0, 4), "Cff2");
  Obj back = Read(first);
  ASSERT_TRUE(back);
  EXPECT_EQ(Write(back), first);

  Obj readList = LODictGet(back, 1);
  ASSERT_EQ(MListSize(readList), 5);
  EXPECT_EQ(MListGetClass(readList), kClass_MesaRect);
  Obj readText = MListAt(readList, 0);
  EXPECT_EQ(MListAt(readList, 2), readText);
  EXPECT_EQ(MStrView(readText), "hello, world");
  EXPECT_NE(readText, text);
  // Interned values read back as the live object of their value or text.
  EXPECT_EQ(MListAt(readList, 3), name);
  EXPECT_EQ(MListAt(readList, 4), seven);
  Obj readHashed = LODictGet(back, 2);
  EXPECT_EQ(LODictGet(readHashed, 0x10005), readText);
  EXPECT_EQ(LODictGet(readHashed, 0x20005), MListAt(readList, 1));
  Matrix m;
  Send<sel::XformGetMatrix_t>(LODictGet(back, 3), &m);
  EXPECT_TRUE(MatrixEqual(m, scale));
  Send<sel::XformGetInverseMatrix_t>(LODictGet(back, 3), &m);
  EXPECT_EQ(m.fx(kMa), kFixedOne / 2);
  EXPECT_EQ(GetStoredClass(LODictGet(back, 4)), kClass_MesaPoint);
  EXPECT_EQ(Send<sel::XNumGetMReal_t>(LODictGet(back, 5)), 3 * kFixedOne / 2);
  EXPECT_EQ(readText->count, 3);  // twice in the list, once in the hashed dictionary

  ObjectRelease(back);
  ObjectRelease(root);
  ObjectRelease(name);
}

// A document of tagged dictionaries: the font points back at its document
// and each character at its font through weak entries.
TEST_F(DocumentGraphTest, TaggedDictionariesWithWeakBackReferences) {
  Obj doc = ObjectRetain(Send<sel::New_t>(kClass_TagDict));
  Obj font = Send<sel::New_t>(kClass_TagDict);
  Send<sel::TagDictPutObj_t>(doc, 24, 0, font);            // "font"
  Send<sel::TagDictPutObj_t>(font, 17, kTagWeak, doc);     // "document", weak
  Send<sel::TagDictPutLong_t>(font, 18, 0, 1000);          // "em"
  Send<sel::TagDictPutClass_t>(font, 13, 0, kClass_MesaRect);  // "class"
  Send<sel::TagDictPutLong_t>(font, 120, 0, 5);            // a tag named at every use
  Obj chars = Send<sel::New_t>(kClass_LODict);
  Send<sel::TagDictPutObj_t>(font, 12, 0, chars);          // "chars"
  for (int32_t i = 0; i < 3; ++i) {
    Obj c = Send<sel::New_t>(kClass_TagDict);
    LODictPut(chars, 65 + i, c);
    Send<sel::TagDictPutObj_t>(c, 24, kTagWeak, font);
    Send<sel::TagDictPutLong_t>(c, 81, 0, 500 + i);        // "width"
  }
  const std::string first = Write(doc);
  Obj back = Read(first);
  ASSERT_TRUE(back);
  EXPECT_EQ(Write(back), first);
  EXPECT_EQ(back->count, 1);  // the weak entry adds nothing
  Obj readFont = Send<sel::TagDictGet_t>(back, 24);
  EXPECT_EQ(Send<sel::TagDictGet_t>(readFont, 17), back);
  EXPECT_EQ(Send<sel::TagDictGetClass_t>(readFont, 13), kClass_MesaRect);
  Obj readChars = Send<sel::TagDictGet_t>(readFont, 12);
  EXPECT_EQ(Send<sel::TagDictGet_t>(LODictGet(readChars, 66), 24), readFont);
  EXPECT_EQ(Send<sel::TagDictGetLong_t>(LODictGet(readChars, 67), 81), 502);
  ObjectRelease(back);

  // A weak entry whose target nothing in the document owns reads as null.
  Obj stray = ObjectRetain(Send<sel::New_t>(kClass_TagDict));
  Send<sel::TagDictPutObj_t>(font, 17, kTagWeak, stray);
  back = Read(Write(doc));
  ASSERT_TRUE(back);
  EXPECT_EQ(Send<sel::TagDictGet_t>(Send<sel::TagDictGet_t>(back, 24), 17), nullptr);
  ObjectRelease(back);
  ObjectRelease(stray);
  ObjectRelease(doc);
}

}  // namespace
}  // namespace kip
