// CFFFontBuilder: editor characters to Type 2 charstrings.
#include "kip/formats/cff_font_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kip/model/clusters.h"
#include "kip/model/encoding.h"
#include "kip/model/hints.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/array.h"
#include "kip/runtime/tag_dict.h"

namespace kip {

namespace {

constexpr uint32_t kHstem = 1, kVstem = 3, kVmoveto = 4, kRlineto = 5, kHlineto = 6, kVlineto = 7, kRrcurveto = 8,
                   kEndchar = 14, kRmoveto = 21, kHmoveto = 22;
// The Type 2 argument stack.
constexpr int kMaxOperands = 48;
// Top DICT operators.
constexpr uint32_t kVersion = 0, kNotice = 1, kFullName = 2, kFamilyName = 3, kUniqueID = 13;
// Private DICT operators.
constexpr uint32_t kBlueValues = 6, kOtherBlues = 7, kFamilyBlues = 8, kFamilyOtherBlues = 9;

// The walk's user data: the builder of this walk only.
struct Walk {
  CFFFontBuilder* builder;
};

// The path callbacks are captureless functions, so this is their only way to the builder; data
// must be set before the walk starts.
CFFFontBuilder* Of(PathProcs* p) { return static_cast<Walk*>(p->data)->builder; }

}  // namespace

CFFFontBuilder::CFFFontBuilder(otf::CFFTable& table, Obj editorFont, otf::CFFFont& font)
    : table_(table), font_(editorFont), cff_(font) {
  // em_ is fixed-point and userEm_ a whole number. em_ must end up above zero because the
  // conversions divide by it. A missing or non-positive UserEm falls back to the em's whole part,
  // which leaves coordinates unscaled.
  em_ = font_ != nullptr ? TagDictGetMReal(font_, tag::em) : 0;
  if (em_ <= 0) em_ = kDefaultEm << 16;
  userEm_ = font_ != nullptr && TagDictKnown(font_, tag::UserEm) ? TagDictGetLong(font_, tag::UserEm) : em_ >> 16;
  if (userEm_ <= 0) userEm_ = em_ >> 16;
}

int32_t CFFFontBuilder::ToUser(Fixed v) const {
  const double user = FixedToDouble(v) * userEm_ / FixedToDouble(em_);
  return static_cast<int32_t>(std::trunc(std::clamp(user, -32767.0, 32767.0)));
}

// Whole user units, halves away from zero (zone edges).
int32_t CFFFontBuilder::Rounded(Fixed v) const {
  // Differs from ToUser in rounding: at equal ems 10.5 becomes 11 here and 10 there.
  const double user = FixedToDouble(v) * userEm_ / FixedToDouble(em_);
  return static_cast<int32_t>(std::round(std::clamp(user, -32768.0, 32767.0)));
}

// Each point converted once; the glyph's box widened by it.
CFFFontBuilder::Point CFFFontBuilder::Convert(Fixed x, Fixed y) {
  // Absolute positions are converted before any difference is taken, so rounding errors do not add
  // up along a contour. Curve control points pass through here too, so the box covers them and may
  // exceed the drawn shape.
  Point p{ToUser(x), ToUser(y)};
  // The first point replaces the edges left from the previous glyph.
  if (!glyphHasPoints_) {
    xMin_ = xMax_ = p.x;
    yMin_ = yMax_ = p.y;
    glyphHasPoints_ = true;
  }
  xMin_ = std::min(xMin_, p.x), xMax_ = std::max(xMax_, p.x);
  yMin_ = std::min(yMin_, p.y), yMax_ = std::max(yMax_, p.y);
  return p;
}

// The operators used here clear the Type 2 stack, so the count restarts at 0. maxOperands_ keeps
// the deepest stack seen over all glyphs.
void CFFFontBuilder::Operator(uint32_t code) {
  maxOperands_ = std::max(maxOperands_, operands_);
  operands_ = 0;
  glyph_.push_back(otf::CharstringToken::Op(code));
}

void CFFFontBuilder::MoveTo(Fixed x, Fixed y) {
  // Settles the line still held from the previous contour; this needs the old start_, which is
  // replaced below.
  ClosePath();
  const Point p = Convert(x, y);
  // Type 2 takes the width as an extra first operand of the first stack-clearing operator. If a
  // stem operator has already carried it, widthPending_ is false by now.
  if (widthPending_) {
    Number(width_);
    widthPending_ = false;
  }
  Step(p, kVmoveto, kHmoveto, kRmoveto);
  start_ = p;
}

// To p from the current point: the vertical, horizontal or general form.
void CFFFontBuilder::Step(const Point& p, uint32_t vertical, uint32_t horizontal, uint32_t general) {
  // From (100, 200) to (100, 250) only 50 is written, with the vertical operator; to (130, 250)
  // both 30 and 50 are, with the general one. A move to the same point takes the vertical form
  // with 0.
  if (p.x == current_.x) {
    Number(p.y - current_.y);
    Operator(vertical);
  } else if (p.y == current_.y) {
    Number(p.x - current_.x);
    Operator(horizontal);
  } else {
    Number(p.x - current_.x);
    Number(p.y - current_.y);
    Operator(general);
  }
  current_ = p;
}

void CFFFontBuilder::EmitLine(const Point& p) { Step(p, kVlineto, kHlineto, kRlineto); }

// A line is held back until the next segment: one that closes the contour
// on its start is implied by the next moveto or endchar.
void CFFFontBuilder::LineTo(Fixed x, Fixed y) {
  // Another line proves that the held one was not the last of its contour, so it has to be
  // written.
  if (pendingLine_) EmitLine(pending_);
  // Converted now, so the point counts in the glyph's box even if the line is later left out.
  pending_ = Convert(x, y);
  pendingLine_ = true;
}

void CFFFontBuilder::CurveTo(Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3) {
  // The held line must go out first, since the curve's first offset is taken from its end.
  if (pendingLine_) EmitLine(pending_);
  pendingLine_ = false;
  const Point a = Convert(x1, y1), b = Convert(x2, y2), c = Convert(x3, y3);
  // Each pair is relative to the point before it, not to the curve's start. From (0, 0) through
  // (10, 0) and (20, 5) to (20, 15) the operands are 10 0 10 5 0 10.
  Number(a.x - current_.x), Number(a.y - current_.y);
  Number(b.x - a.x), Number(b.y - a.y);
  Number(c.x - b.x), Number(c.y - b.y);
  Operator(kRrcurveto);
  current_ = c;
}

void CFFFontBuilder::ClosePath() {
  // The comparison is in whole user units, so a last point that differs from the start only by a
  // fraction lost in conversion counts as closing.
  if (pendingLine_ && (pending_.x != start_.x || pending_.y != start_.y)) EmitLine(pending_);
  if (pendingLine_) current_ = pending_;
  pendingLine_ = false;
}

// Stems sorted by their low edge, one operator per direction with deltas
// from 0, at most 48 operands (the width included).
void CFFFontBuilder::EncodeHints(Obj hints, bool& widthPending, int32_t width) {
  if (hints == nullptr) return;
  // Horizontal stems (kind 1) come first because Type 2 requires hstem before vstem.
  for (const int32_t kind : {1, 0}) {
    Obj list = Send<sel::GetHintOfType_t>(hints, kind, 1);
    if (list == nullptr) continue;
    std::vector<std::pair<int32_t, int32_t>> stems;
    uint8_t record[kMaxHintRecordSize];
    for (int32_t i = 0; Send<sel::GetNdxHint_t>(list, i, record); ++i) {
      const StemRecord s = UnpackStem(record);
      int32_t low = ToUser(s.e1), high = ToUser(s.e2);
      // The two edges may come in either order; swapping keeps the stem's width from being
      // negative.
      if (high < low) std::swap(low, high);
      stems.emplace_back(low, high);
    }
    if (stems.empty()) continue;
    std::sort(stems.begin(), stems.end());
    // A stem takes two operands. With the width still pending there is room for (48 - 1) / 2 = 23
    // stems, otherwise for 24. As the list is sorted, the stems with the highest low edges are the
    // ones dropped.
    const size_t room = static_cast<size_t>((kMaxOperands - (widthPending ? 1 : 0)) / 2);
    if (stems.size() > room) {
      char line[120];
      std::snprintf(line, sizeof line, "%zu %s stems of glyph %u dropped: a charstring operator takes 48 operands.",
                    stems.size() - room, kind == 1 ? "horizontal" : "vertical", glyphs_);
      report_.push_back(line);
      stems.resize(room);
    }
    // Clears the caller's flag through the reference, so neither a later stem operator nor MoveTo
    // writes the width again.
    if (widthPending) {
      Number(width);
      widthPending = false;
    }
    // Each low edge is given from the previous stem's high edge, the first from 0: stems 0-20 and
    // 700-720 become 0 20 680 20.
    int32_t edge = 0;
    for (const auto& [low, high] : stems) {
      Number(low - edge);
      Number(high - low);
      edge = high;
    }
    Operator(kind == 1 ? kHstem : kVstem);
  }
}

// Looks the character's number up in the font's Encoding. No encoding, a number outside it or a
// slot without text gives an empty string, which sends AddGlyphName to its fallbacks.
std::string CFFFontBuilder::GlyphName(Obj c) {
  Obj encoding = TagDictGet(font_, tag::Encoding);
  const int32_t code = TagDictGetLong(c, tag::charNum);
  if (encoding == nullptr || code < 0 || code >= PsOpLength(encoding)) return {};
  Obj name = PsOpGet(encoding, code);
  const char* text = name != nullptr ? MStrText(name) : nullptr;
  return text != nullptr ? std::string(text) : std::string();
}

// The name, else "uniXXXX" of the character's Unicode value, else the
// first free "undefined%d".  False only when the font has no room for
// another string.
bool CFFFontBuilder::AddGlyphName(const std::string& text, Obj c, uint32_t& sid) {
  // ".notdef" (SID 0) belongs to glyph 0: another glyph of that name is
  // renamed like any glyph whose name is taken.
  const bool usable = !text.empty() && text != ".notdef";
  if (usable && table_.AddString(text, sid)) return true;
  // After a failed AddString, a sid still at 0 is taken as no room left, so trying other names is
  // pointless. Any other sid means that the name is taken, and the next candidate is tried.
  if (usable && sid == 0) return false;
  // Stays -1 when no Unicode value is found. The character's own value wins; otherwise its number
  // is looked up in encoding 1000 and that name is translated.
  int32_t u = -1;
  if (TagDictKnown(c, tag::Unicode)) {
    u = TagDictGetLong(c, tag::Unicode);
  } else if (Obj standard = EncodingGetName(1000, TagDictGetLong(c, tag::charNum))) {
    u = GlyphNameToUnicode(standard);
  }
  if (u >= 0) {
    char uni[16];
    // 0x41 gives "uni0041", and values above 0xFFFF take the short prefix: 0x1F600 gives "u1F600".
    std::snprintf(uni, sizeof uni, u > 0xFFFF ? "u%05X" : "uni%04X", static_cast<unsigned>(u));
    if (table_.AddString(uni, sid)) return true;
    if (sid == 0) return false;
  }
  for (int tries = 0; tries < 65536; ++tries) {
    char undefined[32];
    // The counter belongs to the builder and is not reset, so later glyphs do not retry numbers
    // already used. The limit on tries keeps the loop finite.
    std::snprintf(undefined, sizeof undefined, "undefined%d", undefinedCount_++);
    if (table_.AddString(undefined, sid)) return true;
    if (sid == 0) return false;
  }
  return false;
}

// Builds the glyph in glyph_ and hands it over only once outline and name have both succeeded.
// Tokens, charset and glyph count therefore move together, and a false result leaves all three as
// they were.
bool CFFFontBuilder::EncodeGlyph(Obj c) {
  glyph_.clear();
  current_ = start_ = Point{};
  pendingLine_ = false;
  operands_ = 0;
  glyphHasPoints_ = false;
  widthPending_ = false;
  // Writes a bare endchar with no width, so the font's default width applies. No SID is appended:
  // a CFF charset has no entry for glyph 0.
  if (c == nullptr) {
    Operator(kEndchar);
    tokens_.insert(tokens_.end(), glyph_.begin(), glyph_.end());
    ++glyphs_;
    return true;
  }
  uint32_t sid = 0;
  Obj copy = nullptr;
  // A failure while reading one character is caught here, so the caller can go on with the others.
  const CaughtFailure caught = CatchFailure([&] {
    width_ = static_cast<int32_t>(std::trunc(
        std::clamp(FixedToDouble(TagDictGetMReal(c, tag::width)) * userEm_ / FixedToDouble(em_), -32767.0, 32767.0)));
    widthPending_ = true;
    // Hints go before the path because Type 2 stems must precede the first moveto.
    EncodeHints(TagDictGet(c, tag::hints), widthPending_, width_);
    if (Obj path = TagDictGet(c, tag::path)) {
      // Only a path object can be walked; anything else under the tag is
      // a damaged character.
      if (!ObjectIsKindOf(path, kClass_GenericPath)) RaiseFailure(kFailBadDocument, 0);
      // Reverse changes the path in place, so it works on a clone and the document's outline keeps
      // its direction.
      copy = Send<sel::Clone_t>(path);
      Send<sel::Reverse_t>(copy);
      Walk walk{this};
      PathProcs procs;
      PathIterInit(copy, &procs, nullptr);
      Send<sel::ToCubicProcs_t>(copy, &procs);
      // The builder's data and callbacks are set after the two setup calls, so these are the ones
      // the walk uses.
      procs.data = &walk;
      procs.move = [](Fixed x, Fixed y, PathProcs* p) { Of(p)->MoveTo(x, y); };
      procs.line = [](Fixed x, Fixed y, PathProcs* p) { Of(p)->LineTo(x, y); };
      procs.curve = [](Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3, PathProcs* p) {
        Of(p)->CurveTo(x1, y1, x2, y2, x3, y3);
      };
      procs.close = [](PathProcs* p) { Of(p)->ClosePath(); };
      Send<sel::PathForAll_t>(copy, &procs);
      // Handles a path that ends without a close. After a close it does nothing, since no line is
      // held any more.
      ClosePath();
    }
  });
  // The clone is declared outside the guarded block so that it is freed after a failure as well.
  if (copy != nullptr) ObjectFree(copy);
  bool named = false;
  if (!caught.failed) {
    // Naming comes only after the outline succeeded, so a character with an unreadable outline
    // does not use up a name.
    const CaughtFailure naming = CatchFailure([&] { named = AddGlyphName(GlyphName(c), c, sid); });
    if (naming.failed) named = false;
  }
  if (caught.failed || !named) {
    char line[120];
    std::snprintf(line, sizeof line, "Character %d could not be written to the CFF font (%s); it is left out.",
                  static_cast<int>(TagDictKnown(c, tag::charNum) ? TagDictGetLong(c, tag::charNum) : -1),
                  caught.failed ? "its outline could not be read" : "no free glyph name");
    report_.push_back(line);
    glyph_.clear();
    return false;
  }
  // Still pending when there was neither a stem nor a moveto, as for a space: with width 600 the
  // glyph is "600 endchar".
  if (widthPending_) Number(width_);
  widthPending_ = false;
  Operator(kEndchar);
  tokens_.insert(tokens_.end(), glyph_.begin(), glyph_.end());
  cff_.AppendCharsetSID(static_cast<uint16_t>(sid));
  // Glyphs without points are kept out of the font's box; their edges are leftovers from an
  // earlier glyph.
  if (glyphHasPoints_) {
    if (!hasPoints_) {
      fxMin_ = xMin_, fyMin_ = yMin_, fxMax_ = xMax_, fyMax_ = yMax_;
      hasPoints_ = true;
    }
    fxMin_ = std::min(fxMin_, xMin_), fyMin_ = std::min(fyMin_, yMin_);
    fxMax_ = std::max(fxMax_, xMax_), fyMax_ = std::max(fyMax_, yMax_);
  }
  ++glyphs_;
  return true;
}

void CFFFontBuilder::BuildDicts() {
  // Clearing the tokens afterwards means that a second call would not append the same glyphs
  // again.
  for (const otf::CharstringToken& t : tokens_) cff_.AppendToken(t);
  tokens_.clear();
  // A font without points has the empty box 0 0 0 0.
  if (hasPoints_) {
    cff_.SetFontBBox(fxMin_, fyMin_, fxMax_, fyMax_);
  } else {
    cff_.SetFontBBox(0, 0, 0, 0);
  }
  if (Obj zones = TagDictGet(font_, tag::yZones); zones != nullptr && ObjectIsKindOf(zones, kClass_BlueZone)) {
    std::vector<int32_t> blue, other;
    for (int32_t i = 0, n = BlueZoneCount(zones); i < n; ++i) {
      const BlueZoneRecord z = BlueZoneAt(zones, i);
      // Zones marked above or baseline go to BlueValues, the others to OtherBlues.
      std::vector<int32_t>& list = (z.kind & (kZoneAbove | kZoneBaseline)) != 0 ? blue : other;
      // CFF allows 14 values (7 zones) in BlueValues and 10 (5 zones) in OtherBlues; further zones
      // of a full list are left out.
      if (list.size() >= ((&list == &blue) ? 14u : 10u)) continue;
      list.push_back(Rounded(z.bottom));
      list.push_back(Rounded(z.top));
    }
    auto deltas = [](const std::vector<int32_t>& values) {
      std::vector<otf::DictOperand> out;
      for (size_t i = 0; i < values.size(); ++i) {
        // These arrays are delta-encoded: -15, 0, 480, 495 is stored as -15, 15, 480, 15.
        out.push_back(otf::DictOperand(i == 0 ? values[0] : values[i] - values[i - 1], false));
      }
      return out;
    };
    if (!blue.empty()) {
      cff_.SetPrivateArray(deltas(blue), kBlueValues);
      // The family arrays get the same values as the font's own.
      cff_.SetPrivateArray(deltas(blue), kFamilyBlues);
    }
    if (!other.empty()) {
      cff_.SetPrivateArray(deltas(other), kOtherBlues);
      cff_.SetPrivateArray(deltas(other), kFamilyOtherBlues);
    }
  }
  for (const auto& [t, code] : {std::pair{tag::Notice, kNotice}, {tag::name, kFullName}, {tag::FamilyName, kFamilyName}}) {
    const char* text = TagDictGetCStr(font_, t);
    if (text == nullptr) continue;
    uint32_t sid = 0;
    // The result is not tested, because a string that is already in the table still serves through
    // its sid. Only a sid of 0 leaves the entry out.
    table_.AddString(text, sid);
    if (sid != 0) cff_.SetTopValue(otf::DictOperand(static_cast<int32_t>(sid), false), code);
  }
  // version is a string in the Top DICT: the text of the editor's number.
  if (TagDictKnown(font_, tag::version)) {
    uint32_t sid = 0;
    table_.AddString(std::to_string(TagDictGetLong(font_, tag::version)), sid);
    if (sid != 0) cff_.SetTopValue(otf::DictOperand(static_cast<int32_t>(sid), false), kVersion);
  }
  if (TagDictKnown(font_, tag::UniqueID)) {
    // Stored as the number itself, unlike the entries above, which hold string ids.
    cff_.SetTopValue(otf::DictOperand(TagDictGetLong(font_, tag::UniqueID), false), kUniqueID);
  }
}

// Belongs after the last EncodeGlyph: the collected tokens must reach cff_ before the charstrings
// are prepared for glyphs_ glyphs.
void CFFFontBuilder::Finish() {
  BuildDicts();
  cff_.PrepareCharStrings(glyphs_);
}

}  // namespace kip
