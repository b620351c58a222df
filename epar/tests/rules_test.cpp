// Validation, normalisation, number ranges and the section in force.
#include <gtest/gtest.h>

#include <vector>

#include "kip/epar/rules.h"
#include "kip/testing/oracles.h"

namespace epar {
namespace {

// Tests the rules that decide whether a section is valid, which sections survive normalisation,
// and which one applies when several share a key. Make builds a section that belongs to no
// document yet, so a test can check it alone or add it to one or more documents. Results are
// mostly compared by address, which works because documents share sections by reference instead of
// copying them. Expected values are written out as tables of cases, with each limit tried on both
// sides where it matters.
SmartPtr<Section> Make(uint16_t group, uint16_t kind, uint16_t value, uint32_t number = 0,
                       const char* english = nullptr) {
  SmartPtr<Section> s = Section::Create(group, kind);
  s->SetValue(value);
  s->SetNumber(number);
  if (english != nullptr) s->SetString(UString::FromUtf8(english), kEnglish);
  return s;
}

// A group without sections gives a null list, turned here into an empty one. The pointers are
// borrowed: the caller's own references must keep the sections alive.
std::vector<Section*> Permissions(const SmartPtr<Document>& d) {
  const auto* list = d->GroupSections(kPermissions);
  return list == nullptr ? std::vector<Section*>{} : *list;
}

TEST(RulesTest, TablesHaveTheirRows) {
  size_t n = 0;
  PermissionRules(&n);
  // A row lost or added by mistake changes these counts even if no case below uses it.
  EXPECT_EQ(n, 57u);
  RecommendationRules(&n);
  EXPECT_EQ(n, 50u);
}

TEST(RulesTest, PermissionValidity) {
  using namespace kind;
  using namespace value;
  struct Case {
    uint16_t kind, value;
    uint32_t number;
    const char* english;
    bool valid;
  };
  // A case passes only if number and text both suit the row for its kind and value. For
  // UNIT_USERS, 1 and 64000 are the ends of the range and still valid, 0 and 64001 are not, and
  // kNoNumber is accepted although it lies outside.
  const Case cases[] = {
      {COMPRESSION, NONE, 0, nullptr, true},
      {COMPRESSION, NONE, 0, "why", false},  // text forbidden
      {COMPRESSION, NONE, 5, nullptr, false},
      {COMPRESSION, ALLOWED_COND, 0, nullptr, false},  // text required
      {COMPRESSION, ALLOWED_COND, 0, "when asked", true},
      {LICENSING_UNITS, UNIT_USERS, 0, nullptr, false},
      {LICENSING_UNITS, UNIT_USERS, 1, nullptr, true},
      {LICENSING_UNITS, UNIT_USERS, 64000, nullptr, true},
      {LICENSING_UNITS, UNIT_USERS, 64001, nullptr, false},
      {LICENSING_UNITS, UNIT_USERS, kNoNumber, nullptr, true},
      {LINK, LINK_SOURCE, 3, nullptr, true},  // the third row
      {LINK, LINK_SOURCE, 4, nullptr, false},
      {METER, METER_USE, 99000000, nullptr, true},
      {METER, METER_USE, 99000001, nullptr, false},
      {MODIFICATION, EMBED_DISPLAY, 0, nullptr, false},  // no such row
      {SITE, SITE_WWW, 0, "example.com", true},
      {SITE, SITE_WWW, 0, "", false},  // an empty text is no text
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsValidPermission(Make(kPermissions, c.kind, c.value, c.number, c.english)), c.valid)
        << KindName(kPermissions, c.kind) << " " << ValueName(kPermissions, c.value) << " " << c.number;
}

TEST(RulesTest, RecommendationsCompareSignedButAreNotEnforced) {
  struct Case {
    uint16_t kind, value;
    // Signed here but stored unsigned in the section. -60 in fixed point is -3932160, which read
    // as unsigned would be a huge positive number, so the rule has to compare signed values.
    int32_t number;
    bool valid;
  };
  // Numbers are in 1/65536 steps: 0x8000 is 0.5 and 0x4000 is 0.25. A tenth is 6553.6 steps and
  // the limit is cut down to 6553, so that value passes and 6552 fails.
  const Case cases[] = {
      {8, 10, FixedFromInt(-10), true},   // LTRSPACE_MINIMUM, -50 to 0
      {8, 10, FixedFromInt(-60), false},
      {8, 10, FixedFromInt(1), false},
      {9, 11, FixedFromInt(-90), true},   // OBLIQUE_LEFT_MAXIMUM
      {10, 14, 0x8000, true},             // OVERSCALE_UPM_PER_PIXEL_MAXIMUM from 0.5
      {10, 14, 0x4000, false},
      {13, 25, 6553, true},               // STROKE from about 0.1
      {13, 25, 6552, false},
      {16, 31, FixedFromInt(33), true},   // UNKERN value 31: 32 to 34
      {1, 1, 0, true},                    // NOT_RECOMMENDED
      {1, 1, 5, false},
      {11, 1, 0, false},                  // SCALING has no NOT_RECOMMENDED row
      {17, 1, 0, true},                   // UNDERSCORE has one
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsValidRecommendation(Make(kRecommendations, c.kind, c.value, static_cast<uint32_t>(c.number))),
              c.valid)
        << c.kind << "/" << c.value << " " << c.number;

  SmartPtr<Document> d = Document::Create(1);
  // The same number failed on its own in the table above, yet the document passes: recommendations
  // out of range do not block it.
  d->AddSection(Make(kRecommendations, 8, 10, FixedFromInt(-60)));
  EXPECT_TRUE(ValidateDocument(d));
}

TEST(RulesTest, DocumentValidity) {
  EXPECT_TRUE(ValidateDocument(Document::Create(1)));
  EXPECT_FALSE(ValidateDocument(nullptr));
  SmartPtr<Document> d = Document::Create(1);
  // This kind needs a text, so the document stays invalid until one is set below.
  d->AddSection(Make(kInformations, kind::FULL_EULA_URL, 0));
  EXPECT_FALSE(ValidateDocument(d));
  // The key holds the group in its upper 16 bits and the kind in the lower: 0x30001 is group 3,
  // kind 1. The section is changed in place, so validity has to be worked out anew on each call.
  d->GetSection(0x30001, 0)->SetString(UString::FromUtf8("https://example.com"), kEnglish);
  EXPECT_TRUE(ValidateDocument(d));
  d->AddSection(Make(kPermissions, kind::SHARING, value::ALL, 1));
  EXPECT_FALSE(ValidateDocument(d));
}

TEST(RulesTest, NormalisationKeepsOneSectionPerText) {
  // SHARING allowed and disallowed for the same text: the disallowed one,
  // now last among the permissions.
  SmartPtr<Document> d = Document::Create(1);
  SmartPtr<Section> allowed = Make(kPermissions, kind::SHARING, value::ALLOWED_COND, 0, "friends");
  SmartPtr<Section> bundle = Make(kPermissions, kind::BUNDLE, value::ALLOWED_COND, 0, "family");
  SmartPtr<Section> disallowed = Make(kPermissions, kind::SHARING, value::DISALLOWED_COND, 0, "friends");
  for (auto& s : {allowed, bundle, disallowed}) d->AddSection(s);
  SmartPtr<Document> n = NormalizeDocument(d);
  // The addresses match, so the new document refers to the same sections as the old one. Changing
  // a text through either would show in both.
  EXPECT_EQ(Permissions(n), (std::vector<Section*>{bundle.Get(), disallowed.Get()}));
  EXPECT_EQ(d->CountAllSections(), 3u);  // the input is unchanged

  // SITE texts b, a, b: a and the first b, sorted, at the end.
  d = Document::Create(1);
  SmartPtr<Section> b1 = Make(kPermissions, kind::SITE, value::SITE_LAN, 0, "b");
  SmartPtr<Section> a = Make(kPermissions, kind::SITE, value::SITE_WAN, 0, "a");
  SmartPtr<Section> b2 = Make(kPermissions, kind::SITE, value::SITE_WWW, 0, "b");
  SmartPtr<Section> link = Make(kPermissions, kind::LINK, value::LINK_TYPE, 1);
  for (auto& s : {b1, a, b2, link}) d->AddSection(s);
  // The normalised document is a temporary and is gone after this line. Comparing addresses is
  // still sound because the local pointers hold the sections. The link moves to the front only
  // because the SITE sections are taken out and put back at the end; b2 repeats the text of b1 and
  // is dropped.
  EXPECT_EQ(Permissions(NormalizeDocument(d)), (std::vector<Section*>{link.Get(), a.Get(), b1.Get()}));

  // Distinct texts: left as they are.
  d = Document::Create(1);
  for (auto& s : {a, b1}) d->AddSection(s);
  EXPECT_EQ(Permissions(NormalizeDocument(d)), (std::vector<Section*>{a.Get(), b1.Get()}));
}

TEST(RulesTest, NumberRanges) {
  struct Case {
    uint32_t key;
    uint16_t value;
    int32_t minimum, maximum;
  };
  // Both ends belong to the range, and fractions are in fixed point: -50 is -3276800. The last two
  // rows share a key but differ in result, so the range depends on the value as well as on the
  // key.
  const Case cases[] = {
      {0x10004, 28, 1, 64000},
      {0x20008, 10, FixedFromInt(-50), 0},
      {0x30001, 0, 0, 0},
      {0x10002, value::NONE, -1, -1},
      {0x10002, value::EMBED_DISPLAY, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetNumberRange(c.key, c.value), std::make_pair(c.minimum, c.maximum)) << std::hex << c.key;
}

TEST(RulesTest, EffectiveSection) {
  using namespace value;
  const uint32_t compression = MakeKey(kPermissions, kind::COMPRESSION);
  SmartPtr<Document> d = Document::Create(1);
  SmartPtr<Section> all = Make(kPermissions, kind::COMPRESSION, ALL);
  SmartPtr<Section> allowed = Make(kPermissions, kind::COMPRESSION, ALLOWED_COND, 0, "t");
  SmartPtr<Section> disallowed = Make(kPermissions, kind::COMPRESSION, DISALLOWED_COND, 0, "t");
  for (auto& s : {all, allowed, disallowed}) d->AddSection(s);
  // The disallowing section wins although it was added last and has the same text as the allowing
  // one.
  EXPECT_EQ(GetEffectiveSection(d, compression, 0).Get(), disallowed.Get());

  d = Document::Create(1);
  SmartPtr<Section> none = Make(kPermissions, kind::COMPRESSION, NONE);
  // These sections were already in the first document; being counted, they may belong to several.
  // NONE stands in the middle, so neither first nor last place can explain its win.
  for (auto& s : {all, none, allowed}) d->AddSection(s);
  EXPECT_EQ(GetEffectiveSection(d, compression, 0).Get(), none.Get());

  // Smallest number among the UNIT_USERS sections; "no number" never wins.
  const uint32_t units = MakeKey(kPermissions, kind::LICENSING_UNITS);
  d = Document::Create(1);
  SmartPtr<Section> noNumber = Make(kPermissions, kind::LICENSING_UNITS, UNIT_USERS, kNoNumber);
  SmartPtr<Section> fifty = Make(kPermissions, kind::LICENSING_UNITS, UNIT_USERS, 50);
  SmartPtr<Section> devices = Make(kPermissions, kind::LICENSING_UNITS, UNIT_DEVICES, 1);
  SmartPtr<Section> twenty = Make(kPermissions, kind::LICENSING_UNITS, UNIT_USERS, 20);
  for (auto& s : {noNumber, fifty, devices, twenty}) d->AddSection(s);
  // Only sections with the value asked for compete: 20 beats 50, and the devices section with its
  // smaller number 1 is not considered.
  EXPECT_EQ(GetEffectiveSection(d, units, UNIT_USERS).Get(), twenty.Get());
  EXPECT_EQ(GetEffectiveSection(d, units, UNIT_DEVICES).Get(), devices.Get());
  EXPECT_TRUE(GetEffectiveSection(d, units, UNIT_SERVERS).IsNull());

  // Any other key: its first section.
  SmartPtr<Section> b1 = Make(kPermissions, kind::BUNDLE, ALLOWED_COND, 0, "x");
  d->AddSection(b1);
  d->AddSection(Make(kPermissions, kind::BUNDLE, ALLOWED_COND, 0, "y"));
  EXPECT_EQ(GetEffectiveSection(d, MakeKey(kPermissions, kind::BUNDLE), 0).Get(), b1.Get());
  // This document has no COMPRESSION section, so the answer is null and callers must be ready for
  // it.
  EXPECT_TRUE(GetEffectiveSection(d, compression, 0).IsNull());
}

}  // namespace
}  // namespace epar
