// Sections, documents and their three views.
#include <gtest/gtest.h>

#include <vector>

#include "kip/epar/document.h"
#include "kip/testing/oracles.h"

namespace epar {
namespace {

SmartPtr<Section> Permission(uint16_t kind, uint16_t value = value::ALL) {
  SmartPtr<Section> s = Section::Create(kPermissions, kind);
  s->SetValue(value);
  return s;
}

SmartPtr<Section> WithEnglish(SmartPtr<Section> s, const char* text) {
  s->SetString(UString::FromUtf8(text), kEnglish);
  return s;
}

// Collects raw pointers, so the result holds no references and leaves later RefCount checks
// undisturbed; the sections must be kept alive elsewhere while it is compared. A null enumerator
// gives an empty list.
std::vector<Section*> Walk(SmartPtr<Enumerator<SmartPtr<Section>>> e) {
  std::vector<Section*> out;
  if (!e) return out;
  while (SmartPtr<Section> s = e->Next()) out.push_back(s.Get());
  return out;
}

TEST(DocumentTest, NewDocumentIsEmpty) {
  SmartPtr<Document> d = Document::Create(1);
  EXPECT_EQ(d->Version(), 1);
  EXPECT_EQ(d->CountSections(MakeKey(kPermissions, kind::SHARING)), 0u);
  // A key without sections gives a null enumerator, while the one over all sections exists and
  // counts 0.
  EXPECT_TRUE(d->EnumerateSections(MakeKey(kPermissions, kind::SHARING)).IsNull());
  EXPECT_EQ(d->EnumerateAllSections()->Count(), 0u);
  EXPECT_TRUE(d->GetSection(0x10001, 0).IsNull());
}

TEST(DocumentTest, ViewsKeepTheOrderOfAdding) {
  SmartPtr<Document> d = Document::Create(1);
  SmartPtr<Section> info = Section::Create(kInformations, kind::FULL_EULA_URL);
  SmartPtr<Section> p1 = Permission(kind::SHARING);
  SmartPtr<Section> p2 = Permission(kind::BUNDLE);
  // The braced list holds copies of the pointers, which are gone after the loop and so do not add
  // to the count checked below.
  for (auto& s : {info, p1, p2}) EXPECT_TRUE(d->AddSection(s));
  EXPECT_FALSE(d->AddSection(p1));  // already held
  EXPECT_EQ(d->CountAllSections(), 3u);
  // The index counts within the group: info, though added first, belongs to another group, so p2
  // is at 1.
  EXPECT_EQ(d->GetSectionInGroup(kPermissions, 1).Get(), p2.Get());
  EXPECT_EQ(Walk(d->EnumerateAllSections()), (std::vector<Section*>{info.Get(), p1.Get(), p2.Get()}));
  EXPECT_EQ(p1->RefCount(), 2u);  // ours and the document's

  // Removing the only section of a group drops the group.
  EXPECT_TRUE(d->RemoveSection(info));
  EXPECT_TRUE(d->EnumerateSectionsInGroup(kInformations).IsNull());
  EXPECT_FALSE(d->RemoveSection(info));
  EXPECT_TRUE(d->RemoveSectionInGroupAt(kPermissions, 0));
  // With p1 removed, p2 has moved up from index 1 to 0.
  EXPECT_EQ(d->GetSectionInGroup(kPermissions, 0).Get(), p2.Get());
  // Only p2 is left under this key, so index 1 is past the end and nothing is removed.
  EXPECT_FALSE(d->RemoveSectionAt(MakeKey(kPermissions, kind::BUNDLE), 1));
  d->RemoveAllSections(MakeKey(kPermissions, kind::BUNDLE));
  EXPECT_EQ(d->CountAllSections(), 0u);
  // Both ways of removing, by group index and by key, must give up the document's reference; for
  // p1 only the test's own is left.
  EXPECT_EQ(p1->RefCount(), 1u);
}

TEST(DocumentTest, ReplacementUpdatesTheOwner) {
  // The replaced section is released and the new one can later be removed
  // by identity like any other.
  SmartPtr<Document> d = Document::Create(1);
  SmartPtr<Section> a = Permission(kind::SHARING, value::NONE);
  SmartPtr<Section> b = Permission(kind::SHARING, value::ALL);
  SmartPtr<Section> info = Section::Create(kInformations, 1);
  SmartPtr<Section> c = Permission(kind::SHARING, value::ALLOWED_COND);
  d->AddSection(a);
  d->AddSection(info);
  d->AddSection(b);
  // Index 0 counts within the key of c, whose list is a, b. So c takes the place of a, also in the
  // document's order, ahead of info.
  EXPECT_TRUE(d->ReplaceSectionAt(c, 0));
  EXPECT_EQ(a->RefCount(), 1u);
  EXPECT_FALSE(d->Holds(a.Get()));
  EXPECT_EQ(Walk(d->EnumerateAllSections()), (std::vector<Section*>{c.Get(), info.Get(), b.Get()}));
  // The key's list is now c, b. Putting c in place of b would hold one section twice.
  EXPECT_FALSE(d->ReplaceSectionAt(c, 1));  // held already, at another place
  EXPECT_FALSE(d->ReplaceSectionAt(a, 2));  // past the key's list
  // Finding c by identity shows that the replacement was recorded as fully as an added section;
  // info and b remain.
  EXPECT_TRUE(d->RemoveSection(c));
  EXPECT_EQ(c->RefCount(), 1u);

  // Through the group list a section of another key takes the place, and
  // each key list keeps the document's order.
  SmartPtr<Section> bundle = Permission(kind::BUNDLE, value::ALLOWED_COND);
  // The permissions group now holds only b, so bundle replaces it. Their kinds differ, so b's key
  // list empties and the section appears under the key of bundle.
  EXPECT_TRUE(d->ReplaceSectionInGroupAt(bundle, 0));
  EXPECT_EQ(d->CountSections(MakeKey(kPermissions, kind::SHARING)), 0u);
  EXPECT_EQ(d->GetSection(MakeKey(kPermissions, kind::BUNDLE), 0).Get(), bundle.Get());
  EXPECT_EQ(Walk(d->EnumerateAllSections()), (std::vector<Section*>{info.Get(), bundle.Get()}));
}

TEST(DocumentTest, CloneSharesSections) {
  SmartPtr<Document> d = Document::Create(1);
  SmartPtr<Section> s = Permission(kind::LINK);
  d->AddSection(s);
  SmartPtr<Document> copy = d->Clone();
  // The same pointer shows that Clone shares the sections and does not copy them.
  EXPECT_EQ(copy->GetSection(s->Key(), 0).Get(), s.Get());
  d = nullptr;
  // One reference is the test's and one is the clone's; the first document gave up its own when it
  // was destroyed.
  EXPECT_EQ(s->RefCount(), 2u);
}

TEST(DocumentTest, FindSectionMatchesValueAndEnglishText) {
  SmartPtr<Document> d = Document::Create(1);
  const uint32_t key = MakeKey(kPermissions, kind::SITE);
  SmartPtr<Section> noText = Permission(kind::SITE, value::SITE_LAN);
  SmartPtr<Section> lan = WithEnglish(Permission(kind::SITE, value::SITE_LAN), "here");
  SmartPtr<Section> wan = WithEnglish(Permission(kind::SITE, value::SITE_WAN), "there");
  for (auto& s : {noText, lan, wan}) d->AddSection(s);
  // A null text asks nothing about the text: it finds noText here and, on the next line, wan,
  // which has one.
  EXPECT_EQ(d->FindSection(key, 0, nullptr).Get(), noText.Get());
  EXPECT_EQ(d->FindSection(key, value::SITE_WAN, nullptr).Get(), wan.Get());
  EXPECT_EQ(d->FindSection(key, 0, u"here").Get(), lan.Get());
  // Value and text must match in the same section: "here" belongs to a SITE_LAN section, and the
  // SITE_WAN one says "there".
  EXPECT_TRUE(d->FindSection(key, value::SITE_WAN, u"here").IsNull());
}

TEST(SectionTest, TextsByLanguage) {
  SmartPtr<Section> s = Section::Create(kInformations, kind::FULL_EULA_URL);
  s->SetString(nullptr, kEnglish);  // nothing to remove
  EXPECT_TRUE(s->GetString(kEnglish).IsNull());
  // Added as 1036, 1031, 1033 on purpose, to show that the texts come back sorted by language and
  // not in the order of adding.
  s->SetString(UString::FromUtf8("fr"), 1036);
  s->SetString(UString::FromUtf8("de"), 1031);
  s->SetString(UString::FromUtf8("en"), kEnglish);
  auto e = s->EnumerateStrings();
  EXPECT_EQ(e->Count(), 3u);
  std::vector<uint16_t> order;
  // The end is marked by a pair with a null text, since the enumerator yields pairs and not
  // pointers.
  for (auto p = e->Next(); p.second; p = e->Next()) order.push_back(p.first);
  EXPECT_EQ(order, (std::vector<uint16_t>{1031, 1033, 1036}));
  // A further call past the end still gives the empty pair, with language 0.
  EXPECT_EQ(e->Next().first, 0);
  EXPECT_TRUE(s->RemoveString(1031));
  EXPECT_FALSE(s->RemoveString(1031));
  EXPECT_EQ(s->Group(), kInformations);
  // The group fills the high 16 bits and the kind the low ones: group 3 with kind 1 makes 0x30001.
  EXPECT_EQ(s->Key(), 0x30001u);
}

TEST(DocumentTest, LanguagesInOrderOfFirstAppearance) {
  SmartPtr<Document> d = Document::Create(1);
  SmartPtr<Section> a = Section::Create(kInformations, 1);
  a->SetString(UString::FromUtf8("x"), 1031);
  a->SetString(UString::FromUtf8("x"), 1033);
  SmartPtr<Section> b = Section::Create(kInformations, 2);
  b->SetString(UString::FromUtf8("x"), 1033);
  b->SetString(UString::FromUtf8("x"), 1036);
  d->AddSection(a);
  d->AddSection(b);
  // Key 0 takes in all sections here: a gives 1031 and 1033, and b adds only 1036, as 1033 has
  // been seen.
  auto e = d->EnumerateLanguages(0);
  std::vector<uint16_t> languages;
  while (auto v = e->Next()) languages.push_back(v->Get());
  EXPECT_EQ(languages, (std::vector<uint16_t>{1031, 1033, 1036}));
  // Only b has this key, so its own two languages are counted, 1033 among them.
  EXPECT_EQ(d->EnumerateLanguages(0x30002)->Count(), 2u);
}

// Names depend on the group as well as the number. An unlisted number gives null, which the XML
// export relies on to write the number instead; value 1 has no name for informations.
TEST(VocabularyTest, Names) {
  EXPECT_STREQ(KindName(kPermissions, kind::LICENSING_UNITS), "LICENSING_UNITS");
  EXPECT_STREQ(ValueName(kPermissions, value::UNIT_WORKSTATIONS), "UNIT_WORKSTATIONS");
  EXPECT_STREQ(ValueName(kRecommendations, 36), "XY_SCALING_Y_MAXIMUM");
  EXPECT_STREQ(KindName(kRecommendations, 17), "UNDERSCORE");
  EXPECT_STREQ(KindName(kInformations, kind::PASSWORD), "PASSWORD");
  EXPECT_EQ(ValueName(kPermissions, 30), nullptr);
  EXPECT_EQ(KindName(kInformations, 0), nullptr);
  EXPECT_EQ(ValueName(kInformations, 1), nullptr);
}

}  // namespace
}  // namespace epar
