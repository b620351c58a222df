/*
 * Checks the text logic behind dialog fields on plain strings and structs, without opening a
 * window. Number text goes through filters, a caret-keeping rebuild and spin steps; list text is
 * split into entries and combo items, which the arrow, type-ahead and completion tests then
 * search. Many checks are tables of inputs and expected results. The type-ahead and completion
 * tests instead pass one state object from call to call, so the order of their lines matters.
 */
#include "kip/runtime/dialog_text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kip {
namespace {

// Runs one of the three filters, 0 for integer, 1 for fixed and 2 for hex, in a buffer made large
// enough for the typed text, the unit, the terminator and the decimals. The filters work in place
// and return the length with the terminator counted, hence n - 1 at the end.
std::u16string Filter(int which, const std::u16string& typed, const std::u16string& unit, bool sign,
                      int decimals = 2) {
  std::u16string buffer(typed);
  buffer.resize(typed.size() + unit.size() + 1 + static_cast<size_t>(decimals), u'\0');
  int n = 0;
  if (which == 0) n = FilterIntegerText(buffer.data(), buffer.size(), unit.c_str(), unit.size() + 1, sign);
  if (which == 1)
    n = FilterFixedText(buffer.data(), buffer.size(), unit.c_str(), unit.size() + 1, sign, decimals);
  if (which == 2) n = FilterHexText(buffer.data(), buffer.size(), unit.c_str(), unit.size() + 1);
  EXPECT_GT(n, 0);
  return buffer.substr(0, static_cast<size_t>(n - 1));
}

TEST(DialogTextTest, NumberFiltersKeepWhatTheKindAllows) {
  struct Case {
    int which;
    std::u16string typed, unit;
    bool sign;
    std::u16string expected;
  };
  // In "-12a.3456" the letter is dropped and the digits after the second decimal are cut, which
  // leaves "-12.34" before the unit is added; without sign the minus goes too. In "-1-2x3" only
  // the leading minus counts. In "0x1fZg" the x, Z and g are no hex digits, so "01f" remains.
  const Case cases[] = {
      {1, u"-12a.3456", u" pt", true, u"-12.34 pt"},
      {1, u"-12a.3456", u" pt", false, u"12.34 pt"},
      {1, u"7.", u"", true, u"7."},
      {0, u"-1-2x3", u"", true, u"-123"},
      {0, u"12a", u" em", false, u"12 em"},
      {0, u"", u"u", false, u"u"},
      {2, u"0x1fZg", u"", false, u"01f"},
      {2, u"aBcDeF09", u"h", false, u"aBcDeF09h"},
  };
  for (const Case& c : cases) EXPECT_EQ(Filter(c.which, c.typed, c.unit, c.sign), c.expected);
}

TEST(DialogTextTest, FiltersRefuseBadSizesAndStayInTheBuffer) {
  // With no terminator in the array, the filter has to stop at the size it is given.
  char16_t text[4] = {u'1', u'2', u'3', u'4'};  // not terminated
  const char16_t unit[] = u"unit";
  EXPECT_EQ(FilterIntegerText(nullptr, 4, unit, 5, false), 0);
  EXPECT_EQ(FilterIntegerText(text, 0, unit, 5, false), 0);
  // The cast gives the largest size_t, a size that adding even 1 would wrap to 0.
  EXPECT_EQ(FilterIntegerText(text, static_cast<size_t>(-1), unit, 5, false), 0);
  EXPECT_EQ(FilterHexText(text, 4, unit, 0), 0);
  // The last digit gives way to the terminator and nothing of the unit fits.
  EXPECT_EQ(FilterIntegerText(text, 4, unit, 5, false), 4);  // "123" and the terminator
  EXPECT_EQ(std::u16string(text), u"123");
}

// The caret keeps its distance from the end of the text. In "12a pt" caret 3 is three from the
// end, and in the five characters of "12 pt" that is 2. A caret at the end would land at 5 and is
// pulled back to 2, in front of the three characters of the unit.
TEST(DialogTextTest, RebuildKeepsCaretFromTheEndOutsideTheUnit) {
  // Caret after "12" in "12a pt": the a goes, the caret stays before " pt".
  NumberEdit e = RebuildNumberText(NumberFieldKind::kInteger, u"12a pt", 3, u" pt", false, 0);
  EXPECT_EQ(e.text, u"12 pt");
  EXPECT_EQ(e.caret, 2);
  // A caret at the very end never lands inside the unit.
  e = RebuildNumberText(NumberFieldKind::kInteger, u"12 pt", 5, u" pt", false, 0);
  EXPECT_EQ(e.caret, 2);
  // Before the first digit.
  e = RebuildNumberText(NumberFieldKind::kFixed, u"x1.5", 1, u"", true, 2);
  EXPECT_EQ(e.text, u"1.5");
  EXPECT_EQ(e.caret, 0);
}

TEST(DialogTextTest, SpinStepsClampAndTrimAndNeverWrap) {
  struct Case {
    NumberFieldKind kind;
    std::string text;
    int32_t delta, minimum, maximum;
    int decimals;
    std::string expected;
  };
  // The limits here are close to the ends of int32_t: 2147483647 + 1 must stay at the maximum, and
  // -2147483647 - 2147483647 must stop at INT32_MIN, so the sum needs more than 32 bits or a check
  // beforehand. For the fixed kind the limits are 16.16 values, so 100 << 16 means 100, while the
  // delta counts whole units: 99.5 + 1 is held at 100.
  const int32_t big = 0x7FFFFFFF;
  const Case cases[] = {
      {NumberFieldKind::kFixed, "1.5", 1, 0, 100 << 16, 2, "2.5"},
      {NumberFieldKind::kFixed, "1.0", 1, 0, 100 << 16, 2, "2"},
      {NumberFieldKind::kFixed, "1.25", 1, 0, 100 << 16, 0, "2"},
      {NumberFieldKind::kFixed, "99.5", 1, 0, 100 << 16, 2, "100"},
      {NumberFieldKind::kFixed, "1", -5, -(2 << 16), 100 << 16, 2, "-2"},
      {NumberFieldKind::kInteger, "4999", 5, -100, 5000, 0, "5000"},
      {NumberFieldKind::kInteger, "0", -1, -100, 5000, 0, "-1"},
      {NumberFieldKind::kInteger, "2147483647", 1, -big, big, 0, "2147483647"},
      {NumberFieldKind::kInteger, "-2147483647", -big, INT32_MIN, big, 0, "-2147483648"},
      {NumberFieldKind::kHex, "00FF", 1, 0, 0xFFFF, 0, "100"},
  };
  for (const Case& c : cases) {
    std::string out;
    ASSERT_TRUE(SpinStepNumber(c.kind, c.text, c.delta, c.minimum, c.maximum, c.decimals, &out, nullptr))
        << c.text;
    EXPECT_EQ(out, c.expected) << c.text;
  }
  std::string out;
  // Text that is not a number is refused rather than read up to the first bad character.
  EXPECT_FALSE(SpinStepNumber(NumberFieldKind::kInteger, "12a", 1, 0, 100, 0, &out, nullptr));
}

// The length is that of the longer limit when written out: "-100" and "5000" both take 4
// characters, "-10.00" and "100.00" both take 6.
TEST(DialogTextTest, FieldLengthsAndRounding) {
  EXPECT_EQ(NumberFieldLength(NumberFieldKind::kInteger, -100, 5000, 0), 4u);
  EXPECT_EQ(NumberFieldLength(NumberFieldKind::kHex, 0, 0xFFFF, 0), 4u);
  EXPECT_EQ(NumberFieldLength(NumberFieldKind::kFixed, -(10 << 16), 100 << 16, 2), 6u);
  const int32_t v = static_cast<int32_t>(1.23456 * 65536);
  // 1.23456 is 80908 in 16.16 and has to become the value nearest to 1.23, which is 80609. Adding
  // 50, half the divisor, makes the integer division round instead of cut.
  EXPECT_EQ(FixRoundToDecimals(v, 2), static_cast<int32_t>((123 * 65536 + 50) / 100));
}

TEST(DialogTextTest, PtrListLinksCopiesAndFinds) {
  PtrList* list = PtrListNew();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(PtrListNth(list, 0), nullptr);
  PtrEntry* b = PtrEntryNew("b", 2);
  PtrListInsertBefore(list, b, nullptr);
  PtrListInsertBefore(list, PtrEntryNew("a", 1), b);
  PtrListAppendCopy(list, nullptr, nullptr);  // an empty entry at the end
  // Inserting a null entry does nothing, so the count below is 3: a, b and the empty entry.
  PtrListInsertBefore(list, nullptr, nullptr);
  ASSERT_EQ(PtrListCount(list), 3u);
  EXPECT_STREQ(static_cast<PtrEntry*>(PtrListNth(list, 0))->text, "a");
  EXPECT_EQ(static_cast<PtrEntry*>(PtrListNth(list, 2))->text, nullptr);
  EXPECT_EQ(PtrListNth(list, 3), nullptr);
  EXPECT_EQ(PtrListNth(list, -1), nullptr);
  EXPECT_EQ(PtrListFindValue(list, 2), b);
  EXPECT_EQ(PtrListFindValue(list, 7), nullptr);

  const char* text = "bee";
  const int32_t value = 9;
  ASSERT_TRUE(PtrEntrySet(b, &text, &value));
  PtrList* copy = PtrListCopy(list);
  // Unlinking hands the entry back to the caller, who must free it. The copy is read afterwards to
  // show that it owns its entries and texts: it still has "bee" and 9 after b is gone.
  PtrEntryFree(PtrListUnlink(b));
  ASSERT_EQ(PtrListCount(copy), 3u);
  EXPECT_STREQ(static_cast<PtrEntry*>(PtrListNth(copy, 1))->text, "bee");
  EXPECT_EQ(static_cast<PtrEntry*>(PtrListNth(copy, 1))->value, 9);
  EXPECT_EQ(PtrListCount(list), 2u);

  PtrEntry* prefix = PtrEntryNewPrefix("abcdef", 3, 0);
  EXPECT_STREQ(prefix->text, "abc");
  PtrEntryFree(prefix);
  // A negative length gives an entry without text instead of being used as a size.
  prefix = PtrEntryNewPrefix("abc", -1, 0);
  EXPECT_EQ(prefix->text, nullptr);
  PtrEntryFree(prefix);

  PtrList* empty = PtrListCopy(nullptr);
  EXPECT_EQ(PtrListCount(empty), 0u);
  PtrListFree(empty);
  PtrListFree(copy);
  PtrListFree(list);
}

TEST(DialogTextTest, ListTextsAndDescriptions) {
  // A carriage return, a line feed or both together end an entry, and empty entries are dropped,
  // so the run of line ends before "d" adds nothing.
  EXPECT_EQ(SplitListText("a\rb\nc\r\n\r\n\nd"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitListText("\r\n"), std::vector<std::string>{});
  EXPECT_EQ(SplitExtraEntries("|x||y|"), (std::vector<std::string>{"x", "y"}));
  struct Case {
    std::string description, label;
    int picture;
    bool separator;
  };
  // The part after the bar is the picture number. It becomes 0 when it is missing, is not a
  // number, or does not fit an int, as with 99999999999, and the label is kept all the same.
  const Case cases[] = {{"Bold|12", "Bold", 12, false}, {"label|", "label", 0, false},
                        {"|12", "", 12, false},          {"label|x", "label", 0, false},
                        {"%-%", "", 0, true},            {"a|99999999999", "a", 0, false}};
  for (const Case& c : cases) {
    const std::string caller = c.description;  // never written
    ComboItem item = ComboItemFromDescription(caller);
    EXPECT_EQ(item.label, c.label);
    EXPECT_EQ(item.picture, c.picture);
    EXPECT_EQ(item.separator, c.separator);
    EXPECT_FALSE(item.enabled);
    EXPECT_EQ(caller, c.description);
  }
  // The last two bytes are one UTF-8 character. A limit of 3 would split it, so the cut falls back
  // to 2 bytes, while a limit of 4 keeps it whole.
  EXPECT_EQ(CutUtf8("ab\xC3\xA9", 3), "ab");
  EXPECT_EQ(CutUtf8("ab\xC3\xA9", 4), "ab\xC3\xA9");
}

std::vector<ComboItem> Items(std::initializer_list<std::pair<const char*, int>> list) {
  // int: 1 enabled, 0 disabled, -1 separator
  std::vector<ComboItem> out;
  for (auto [label, state] : list) {
    ComboItem c = ComboItemFromDescription(label);
    // Items made from a description start disabled, so the state is set here. Both flags come from
    // the int alone, whatever the label says.
    c.enabled = state == 1;
    c.separator = state == -1;
    out.push_back(c);
  }
  return out;
}

// From entry 0 a step down passes the separator at 1 and the disabled entry at 2 and lands on 3.
// When no allowed entry lies in that direction the index stays as it was, even if that entry is
// itself disabled.
TEST(DialogTextTest, ArrowsSkipSeparatorsAndDisabledEntries) {
  const auto items = Items({{"One", 1}, {"%-%", -1}, {"Three", 0}, {"Four", 1}});
  EXPECT_EQ(ComboStepAllowed(items, 0, 1), 3);
  EXPECT_EQ(ComboStepAllowed(items, 3, -1), 0);
  EXPECT_EQ(ComboStepAllowed(items, 3, 1), 3);
  EXPECT_EQ(ComboStepAllowed(items, 0, -1), 0);
  EXPECT_EQ(ComboStepAllowed(Items({{"a", 0}, {"b", 0}}), 0, 1), 0);
  // Index 4 is one past the end; positions outside the list count as skippable.
  EXPECT_TRUE(ComboItemSkippable(items, 4));
  EXPECT_TRUE(ComboItemSkippable(items, -1));
}

TEST(DialogTextTest, TypeAheadRestartsAfterHalfASecond) {
  const auto items = Items({{"alpha", 1}, {"Beta", 1}, {"bravo", 1}, {"Brown", 1}});
  ComboTypeAhead t;
  // The last argument is the time in milliseconds. The key at 1100 comes 100 after the first and
  // extends the prefix, while those at 1700 and 2300 come 600 after the one before and start a new
  // one. The z at 2400 is in time again, and no label begins with "bz".
  EXPECT_EQ(t.Key(items, 0, "b", 1000), 1);
  EXPECT_EQ(t.Key(items, 1, "R", 1100), 2);  // "br" in time
  EXPECT_EQ(t.Key(items, 2, "b", 1700), 3);  // restarted: after the current entry first
  EXPECT_EQ(t.Key(items, 3, "b", 2300), 1);  // wraps to the first match
  EXPECT_EQ(t.Key(items, 1, "z", 2400), -1);
  EXPECT_EQ(ComboFindPrefix(items, 9, "b"), -1);
  EXPECT_EQ(ComboFindPrefix(items, 0, ""), -1);
  EXPECT_EQ(ComboFindLabel(items, -1, "BRAVO"), 2);
}

TEST(DialogTextTest, CompletionOfBoldAndBook) {
  const auto items = Items({{"Bold", 1}, {"Book", 1}});
  ComboEditState s;
  ComboAutoCompleteChar(items, s, "b");
  ComboAutoCompleteChar(items, s, "o");
  // The typed letters stay in lower case and only the tail "ld" is added, selected from 2 to 4, so
  // that the next key can replace it.
  EXPECT_EQ(s.text, "bold");
  EXPECT_EQ(s.selectionStart, 2);
  EXPECT_EQ(s.selectionEnd, 4);
  EXPECT_EQ(s.selected, 0);
  // Backspace removes just the suggested tail and suggests nothing new, which leaves "bo" with no
  // entry selected. The next "o" makes "boo", which only Book matches.
  ComboAutoCompleteBackspace(items, s);
  EXPECT_EQ(s.text, "bo");
  EXPECT_EQ(s.selectionStart, s.selectionEnd);
  EXPECT_EQ(s.selected, -1);
  ComboAutoCompleteChar(items, s, "o");
  EXPECT_EQ(s.text, "book");
  EXPECT_EQ(s.selected, 1);
  std::string typed = "bold";
  EXPECT_TRUE(ComboFixCase(items, typed));
  EXPECT_EQ(typed, "Bold");
  ComboEditState none{"zz", 2, 2, -1};
  ComboAutoCompleteChar(items, none, "q");
  EXPECT_EQ(none.text, "zzq");
  EXPECT_EQ(none.selected, -1);
  // Enter on a full match that differs only in case takes over the spelling of the entry.
  ComboEditState enter{"BOOK", 4, 4, -1};
  ComboAutoCompleteEnter(items, enter);
  EXPECT_EQ(enter.text, "Book");
}

}  // namespace
}  // namespace kip
