// The layout model: finders, ownership, copies, the orderings of the text
// writers, lookup labels, the subtable choice and the font's interface.
#include "kip/engine/opentype/ot_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kip/engine/font/font.h"
#include "support/error_code.h"

namespace eng {
namespace {

using testing::CodeOf;

// A subtable kind for the tests: one coverage, base behaviour elsewhere.
class TestSubtable : public OT_LOOKUP_SUBTABLE {
 public:
  void Read(OT_BUFFER& b, uint32_t offset, FONT* font) override { coverage.Read(b, offset, font); }
  void Reserved() override {}
  void WriteFeatureText(OT_TEXT&, OT_DATA&) override {}
  void Resolve(FONT* font) override { coverage.Resolve(font); }
  OT_COVERAGE coverage;
};

// A lookup of one test subtable, with a named class on its coverage.
void AddLookupWithClass(OT_DATA* data, const char* className) {
  auto* lookup = new OT_LOOKUP();
  auto* sub = new TestSubtable();
  {
    // Append takes the address of a list element, and the list holds base pointers; the address of
    // sub itself would have the wrong type.
    OT_LOOKUP_SUBTABLE* p = sub;
    lookup->subtables.Append(&p);
  }
  data->lookups.Append(&lookup);
  OT_NAMEDCLASS c;
  // The class only borrows the coverage, which lives inside the subtable. Once the subtable is
  // deleted this pointer dangles, so lookups and classes have to be emptied together.
  c.coverage = &sub->coverage;
  std::snprintf(c.name, sizeof c.name, "%s", className);
  data->classes.Append(&c);
}

OT_SCRIPT* AddScript(OT_DATA* data, const char* tag) {
  auto* s = new OT_SCRIPT(OT_TAG(tag));
  data->scripts.Append(&s);
  return s;
}

OT_LANGUAGE* AddLanguage(OT_DATA* data, OT_SCRIPT* script, const char* tag) {
  auto* l = new OT_LANGUAGE(OT_TAG(tag));
  // A language stores its script as an index, found here by comparing pointers, so the script must
  // already be in data->scripts; otherwise the index keeps its starting value.
  for (int i = 0; i < data->scripts.Count(); ++i)
    if (*data->scripts.At(i) == script) l->script = i;
  script->languages.Append(&l);
  return l;
}

TEST(OtData, FreshDataFindsNothing) {
  OT_DATA data;
  EXPECT_EQ(data.FindFeature("kern"), -1);
  EXPECT_EQ(data.FindFeatureInfo("kern"), -1);
  EXPECT_EQ(data.FindClass("class1"), -1);
  EXPECT_EQ(data.HasLayoutData(), 0);
  EXPECT_EQ(data.separatorGlyph, -1);
}

TEST(OtData, FindersSkipNullEntriesAndCompareTags) {
  OT_DATA data;
  // The null entry sits at index 0, so the finder has to pass it without reading a tag, and it
  // still counts: kern is found at 1.
  OT_FEATURE* none = nullptr;
  data.features.Append(&none);
  auto* kern = new OT_FEATURE(OT_TAG("kern"));
  data.features.Append(&kern);
  EXPECT_EQ(data.FindFeature("kern"), 1);
  EXPECT_EQ(data.FindFeature("kerning"), 1);  // four characters compared
  EXPECT_EQ(data.FindFeature("ker"), -1);
  AddLookupWithClass(&data, "_kern1");
  EXPECT_EQ(data.FindClass("_kern1"), 0);
  EXPECT_EQ(data.FindClass("_Kern1"), -1);
}

TEST(OtData, ClearingAndTakingLayoutEmptiesTheClasses) {
  OT_DATA data;
  AddLookupWithClass(&data, "class1");
  data.AddFeatureInfo("liga", "feature liga { } liga;");
  data.ClearLayout();
  EXPECT_EQ(data.lookups.Count(), 0);
  EXPECT_EQ(data.classes.Count(), 0) << "class records must not outlive their coverages";
  // The feature texts are not part of what ClearLayout empties, so the liga info stays.
  EXPECT_EQ(data.FeatureInfoCount(), 1);

  OT_DATA other;
  AddLookupWithClass(&other, "class2");
  other.gsubLookupBase = 1;
  other.AddFeatureInfo("smcp", "x");
  other.prologText = CopyText("prolog");
  AddLookupWithClass(&data, "class3");
  // With 0 the lists move and class2 replaces class3, but the texts stay behind in other.
  data.TakeLayout(&other, 0);
  ASSERT_EQ(data.classes.Count(), 1);
  EXPECT_STREQ(data.classes.At(0)->name, "class2");
  // The lookup is moved, not rebuilt: the class still points into the very subtable that data now
  // holds.
  EXPECT_EQ(data.classes.At(0)->coverage,
            &static_cast<TestSubtable*>(*(*data.lookups.At(0))->subtables.At(0))->coverage);
  // The source must end up empty; otherwise both objects would hold the same lookups.
  EXPECT_EQ(other.classes.Count(), 0);
  EXPECT_EQ(other.lookups.Count(), 0);
  EXPECT_EQ(data.gsubLookupBase, 1);
  EXPECT_EQ(data.FeatureInfoCount(), 1);  // without texts: its own infos stay
  data.TakeLayout(&other, 1);
  // The count is 1 again, but the entry is another one: smcp has replaced liga, as the next check
  // shows.
  EXPECT_EQ(data.FeatureInfoCount(), 1);
  EXPECT_EQ(data.FeatureInfoTag(0), "smcp");
  EXPECT_STREQ(data.prologText.get(), "prolog");
  EXPECT_EQ(other.prologText, nullptr);
  data.TakeLayout(nullptr, 1);
}

TEST(OtData, CopyFeatureTextsCopiesTextsOnly) {
  OT_DATA source;
  source.AddFeatureInfo("liga", "feature liga {} liga;");
  (*source.featureInfos.At(0))->SetNote("a note");
  // A copied info must not carry references into the source's languages, so one is added here to
  // show that the copy drops it.
  OT_LANGSYSREF ref;
  (*source.featureInfos.At(0))->languageSystems.Append(&ref);
  source.prologText = CopyText("");
  source.languageSystemText = CopyText("languagesystem DFLT dflt;");
  AddLookupWithClass(&source, "class1");

  OT_DATA copy;
  // The old lookup and class show that the copy clears its own layout, and the source's class1
  // shows that none is brought over.
  AddLookupWithClass(&copy, "old");
  copy.CopyFeatureTexts(&source);
  EXPECT_EQ(copy.lookups.Count(), 0);
  EXPECT_EQ(copy.classes.Count(), 0);
  ASSERT_EQ(copy.FeatureInfoCount(), 1);
  const OT_FEATURE_INFO* info = *copy.featureInfos.At(0);
  EXPECT_NE(info, *source.featureInfos.At(0));
  EXPECT_EQ(info->tag, OT_TAG("liga"));
  EXPECT_STREQ(info->Name(), "feature liga {} liga;");
  EXPECT_STREQ(info->Note(), "a note");
  EXPECT_EQ(info->languageSystems.Count(), 0);
  EXPECT_EQ(copy.prologText, nullptr);  // an empty prolog is not copied
  EXPECT_STREQ(copy.languageSystemText.get(), "languagesystem DFLT dflt;");
  copy.CopyFeatureTexts(static_cast<const OT_DATA*>(nullptr));
  EXPECT_EQ(copy.FeatureInfoCount(), 1);
}

TEST(OtData, LanguageSystemOrder) {
  // dflt comes before TRK of the same script even against the word order: its last byte, t (0x74),
  // is above the space (0x20) of "TRK ". An equal pair compares false, as a sort needs.
  struct Case {
    const char *s1, *l1, *s2, *l2;
    bool less;
  } cases[] = {
      {"DFLT", "dflt", "latn", "dflt", true}, {"latn", "dflt", "DFLT", "dflt", false},
      {"latn", "dflt", "latn", "TRK ", true}, {"latn", "TRK ", "latn", "dflt", false},
      {"grek", "dflt", "latn", "dflt", true}, {"cyrl", "dflt", "grek", "dflt", false},
      {"latn", "TRK ", "latn", "DEU ", true}  /* word order: "K" < "U" in the third byte */, {"latn", "dflt", "latn", "dflt", false},
  };
  for (const auto& c : cases) {
    const OT_SCRIPTLANG a(OT_TAG(c.s1), OT_TAG(c.l1)), b(OT_TAG(c.s2), OT_TAG(c.l2));
    EXPECT_EQ(a < b, c.less) << c.s1 << "/" << c.l1 << " < " << c.s2 << "/" << c.l2;
  }
}

TEST(OtData, FeatureInfoLanguageSystemsSortLatinFirstAndStably) {
  OT_DATA data;
  OT_SCRIPT* arab = AddScript(&data, "arab");
  OT_SCRIPT* latn = AddScript(&data, "latn");
  OT_SCRIPT* cyrl = AddScript(&data, "cyrl");
  OT_LANGUAGE* arabDflt = AddLanguage(&data, arab, "DFLT");
  OT_LANGUAGE* latnTrk = AddLanguage(&data, latn, "TRK ");
  OT_LANGUAGE* latnDflt = AddLanguage(&data, latn, "DFLT");
  OT_LANGUAGE* cyrlDflt = AddLanguage(&data, cyrl, "DFLT");
  DYNARRAY<OT_LANGSYSREF> refs;
  for (const OT_LANGSYSREF r : {OT_LANGSYSREF{cyrlDflt, 1}, OT_LANGSYSREF{arabDflt, 0}, OT_LANGSYSREF{latnTrk, 5},
                                OT_LANGSYSREF{latnDflt, 7}, OT_LANGSYSREF{latnDflt, 2}})
    refs.Append(&r);
  // Word order alone would put latn last, since b < l < n in the last byte. The two latnDflt
  // entries, with lookups 7 and 2, differ only in the third key.
  SortLangSysRefs(data, &refs);
  // latn first whatever the words; DFLT first within a script; then lookups.
  const std::vector<std::pair<OT_LANGUAGE*, int>> expected = {
      {latnDflt, 2}, {latnDflt, 7}, {latnTrk, 5}, {arabDflt, 0}, {cyrlDflt, 1}};
  ASSERT_EQ(refs.Count(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(refs.At(i)->language, expected[i].first) << i;
    EXPECT_EQ(refs.At(i)->lookup, expected[i].second) << i;
  }
  // Equal pairs keep their order (stable).
  DYNARRAY<OT_FEATURELOOKUP> pairs;
  for (const OT_FEATURELOOKUP p : {OT_FEATURELOOKUP{0, 3}, OT_FEATURELOOKUP{1, 1}, OT_FEATURELOOKUP{2, 3},
                                   OT_FEATURELOOKUP{3, 1}})
    pairs.Append(&p);
  SortFeatureLookupPairs(&pairs);
  // The second numbers 3, 1, 3, 1 become 1, 1, 3, 3. Features 1 and 3 share number 1 and stay in
  // that order, then come 0 and 2.
  const int features[] = {1, 3, 0, 2};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pairs.At(i)->feature, features[i]);
}

TEST(OtData, LookupLabels) {
  // The letter comes from the table kind and the lookup type together: type 6 is m under kind 1
  // and x under kind 2, and U stands for a type without a letter of its own. A tag has room for
  // three digits after the letter, so 1000 is cut to "s100".
  struct Case {
    int kind, type, number;
    const char* label;
  } cases[] = {
      {1, 1, 1, "s001"},  {1, 2, 2, "p002"},  {1, 6, 4, "m004"},  {2, 4, 5, "l005"},  {2, 6, 12, "x012"},
      {1, 9, 3, "U003"},  {2, 7, 3, "U003"},  {1, 10, 3, "U003"}, {2, 0, 3, "U003"},  {1, 11, 3, "U003"},
      {2, 5, 99, "t099"}, {1, 1, 1000, "s100"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(LookupLabel(c.kind, c.type, c.number).Text().data(), c.label) << c.kind << "/" << c.type;
  }
  // The fifth lookup overall: a GSUB ligature lookup after four GPOS ones.
  OT_DATA data;
  for (int i = 0; i < 5; ++i) {
    auto* l = new OT_LOOKUP();
    l->tableKind = i < 4 ? 1 : 2;
    l->lookupType = i < 4 ? 6 : 4;
    data.lookups.Append(&l);
  }
  // The argument counts from 0 and the label from 1, through both kinds: index 3 gives "m004" and
  // index 4 "l005", with no new count for kind 2.
  data.LabelLookup(3);
  data.LabelLookup(4);
  data.LabelLookup(9);  // outside: nothing
  EXPECT_STREQ((*data.lookups.At(3))->tag.Text().data(), "m004");
  EXPECT_STREQ((*data.lookups.At(4))->tag.Text().data(), "l005");
}

TEST(OtData, SubtableChoiceAndBaseBehaviour) {
  // kNone means that no subtable object exists for the type. Kind 0 is not treated as kind 1: with
  // type 4 it gives the ligature subtable, not mark-to-base.
  struct Case {
    int kind, type;
    SubtableKind expected;
  } cases[] = {
      {1, 1, SubtableKind::kLspSingle},  {1, 2, SubtableKind::kLspPair},        {1, 3, SubtableKind::kLspCursive},
      {1, 4, SubtableKind::kLspMarkToBase}, {1, 5, SubtableKind::kNone},        {1, 6, SubtableKind::kNone},
      {1, 8, SubtableKind::kNone},       {2, 1, SubtableKind::kLssSingle},      {2, 3, SubtableKind::kLssAlternate},
      {2, 5, SubtableKind::kLssContext}, {2, 6, SubtableKind::kLssChainedContext}, {2, 8, SubtableKind::kNone},
      {0, 4, SubtableKind::kLssLigature},
  };
  for (const auto& c : cases) EXPECT_EQ(SubtableKindFor(c.kind, c.type), c.expected) << c.kind << "/" << c.type;
  // Callers get null, not an exception, for a type without a subtable object, so they have to test
  // the answer.
  EXPECT_EQ(OT_DATA::NewSubtable(1, 6), nullptr);
  EXPECT_EQ(OT_DATA::NewSubtable(2, 8), nullptr);
  // Every kept kind has its object.
  for (int type = 1; type <= 6; ++type) {
    std::unique_ptr<OT_LOOKUP_SUBTABLE> gsub(OT_DATA::NewSubtable(2, type));
    EXPECT_NE(gsub, nullptr) << type;
    if (type <= 4) EXPECT_NE(std::unique_ptr<OT_LOOKUP_SUBTABLE>(OT_DATA::NewSubtable(1, type)), nullptr) << type;
  }

  TestSubtable sub;
  int consumed = 0, produced = 0;
  // TestSubtable does not override these calls, so the base class answers: one glyph in, one out,
  // and no substitution applied.
  sub.GetSequenceCounts(&consumed, &produced);
  EXPECT_EQ(consumed, 1);
  EXPECT_EQ(produced, 1);
  OT_DATA data;
  OT_COVERAGE in, out;
  int position = 0;
  EXPECT_EQ(sub.ApplySubstitution(in, out, data, &position), 0);
  EXPECT_EQ(sub.format, 0);
  EXPECT_EQ(sub.commentedOut, 0);
}

TEST(OtData, FontHoldsLayoutThroughTheInstalledFactory) {
  // The factory is shared by the whole process, so the previous one is kept here and put back on
  // the last line for the tests that follow.
  const LayoutFactory previous = SetLayoutFactory(nullptr);
  EXPECT_EQ(CodeOf([] { NewLayoutData(); }), kErrNotAvailable);
  InstallLayoutFactory();
  FONT font(0);
  font.layout = NewLayoutData();
  ASSERT_NE(dynamic_cast<OT_DATA*>(font.layout.get()), nullptr);
  EXPECT_EQ(font.HasLayoutData(), 0);
  font.layout->AddFeatureInfo("kern", "feature kern {} kern;");
  EXPECT_EQ(font.HasLayoutData(), 1);
  auto copy = NewLayoutData();
  copy->CopyFeatureTexts(font.layout.get());
  EXPECT_EQ(copy->FeatureInfoTag(0), "kern");
  EXPECT_STREQ(copy->FeatureInfoText(0), "feature kern {} kern;");
  EXPECT_EQ(copy->FeatureInfoText(1), nullptr);
  std::string text;
  // These three calls throw the code instead of quietly leaving the text or the names as they
  // were.
  EXPECT_EQ(CodeOf([&] { copy->WriteFeatureText(&text, ""); }), kErrNotAvailable);
  EXPECT_EQ(CodeOf([&] { copy->ParseFeatureText("", 0); }), kErrNotAvailable);
  EXPECT_EQ(CodeOf([&] { copy->GenerateGlyphNames(&font, nullptr); }), kErrNotAvailable);
  SetLayoutFactory(previous);
}

}  // namespace
}  // namespace eng
