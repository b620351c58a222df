// The Kerning Pairs dialog and its data sources (see kerning_pairs.h).
#include "kip/metrics/kerning_pairs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

#include "kip/metrics/glyph_unicode.h"
#include "kip/model/encoding.h"
#include "kip/model/font_em_scope.h"
#include "kip/model/kerning.h"
#include "kip/model/model.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/dialogs.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/notifications.h"
#include "kip/runtime/services.h"
#include "kip/runtime/startup_columns.h"
#include "kip/runtime/tag_dict.h"

namespace kip {
namespace KerningPairs {

namespace {

// Bytewise order of names as unsigned bytes; a prefix first.
bool NameLess(const std::string& a, const std::string& b) {
  // BuildGlyphIndex sorts with this order and PositionOfName bisects with it, so a change here has
  // to suit both.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

// The offset takes no part in the order, so a probe pair with offset 0 finds a row whatever its
// offset is.
bool PairLess(const Pair& a, const Pair& b) { return a.first != b.first ? a.first < b.first : a.second < b.second; }

}  // namespace

// The caller sets value->type to say what it asks for, and colour and placeholder requests are
// refused before the column is looked at.
bool DataSource::GetCell(int row, int column, TableCellValue* value) {
  if (!value || row < 0 || row >= RowCount()) return false;
  if (value->type == kTableCellColour || value->type == kTableCellPlaceholder) return false;
  switch (column) {
    case 0:
    case 1:
      // The cell's text points into text_, so it holds only until the next text cell is fetched or
      // the source goes away.
      text_ = column == 0 ? PairFirstName(row) : PairSecondName(row);
      value->type = kTableCellText;
      value->text = text_.c_str();
      return true;
    case 2:
      value->type = kTableCellNumber;
      value->real = PairValue(row);
      return true;
    default:
      return false;
  }
}

// Nothing is stored from the cell; the result tells whether the row exists. Offsets are changed
// through SetPairValue instead.
bool DataSource::SetCell(int row, int, const TableCellValue*) { return row >= 0 && row < RowCount(); }

// Searches the first glyph's name, case-sensitively, from startRow on. An empty prefix matches the
// first row looked at.
int DataSource::FindRow(int startRow, const char* prefix) {
  if (!prefix) return -1;
  const size_t n = std::strlen(prefix);
  for (int r = std::max(startRow, 0); r < RowCount(); ++r)
    if (PairFirstName(r).compare(0, n, prefix, n) == 0) return r;
  return -1;
}

void DataSource::Clear() {
  glyphs_.clear();
  codes_.clear();
  pairs_.clear();
}

void DataSource::ResizeGlyphs(int n) {
  glyphs_.resize(std::max(n, 0));
  codes_.resize(std::max(n, 0));
}

// Only the glyph itself is written. The code index is stale until BuildGlyphIndex runs, which also
// moves the glyph to its sorted position.
void DataSource::SetGlyph(int position, std::string name, int32_t code) {
  if (position < 0 || position >= GlyphCount()) return;
  glyphs_[position] = {code, std::move(name)};
}

// Sorting changes glyph positions, and pairs refer to glyphs by position, so this has to run
// before SetPair. With B (66) set before A (65), A ends at position 1 and B at 2.
void DataSource::BuildGlyphIndex() {
  // Entry 0 (no glyph) stays first.
  if (glyphs_.size() > 1)
    std::stable_sort(glyphs_.begin() + 1, glyphs_.end(),
                     [](const Glyph& a, const Glyph& b) { return NameLess(a.name, b.name); });
  codes_.resize(glyphs_.size());
  for (size_t i = 0; i < glyphs_.size(); ++i) codes_[i] = {glyphs_[i].code, static_cast<int>(i)};
  // Entry 0 carries code 0 and is kept out of the sorted part, so that it cannot be found in place
  // of a real character with code 0.
  std::sort(codes_.begin() + (codes_.empty() ? 0 : 1), codes_.end());
}

int DataSource::PositionOfCode(int32_t code) const {
  if (codes_.size() < 2) return -1;
  // Position -1 sorts below every real position, so the search lands on the first entry with this
  // code, the one with the lowest position if the code occurs twice.
  auto it = std::lower_bound(codes_.begin() + 1, codes_.end(), std::make_pair(code, -1));
  return it != codes_.end() && it->first == code ? it->second : -1;
}

int DataSource::PositionOfName(std::string_view name) const {
  if (glyphs_.size() < 2) return -1;
  const std::string key(name);
  auto it = std::lower_bound(glyphs_.begin() + 1, glyphs_.end(), key,
                             [](const Glyph& g, const std::string& k) { return NameLess(g.name, k); });
  // Of several glyphs with the same name the first is returned, which the stable sort makes the
  // one set earliest.
  return it != glyphs_.end() && it->name == key ? static_cast<int>(it - glyphs_.begin()) : -1;
}

void DataSource::ResizePairs(int n) { pairs_.resize(std::max(n, 0)); }

// A code that is not in the index becomes position 0, no glyph. Rows are filled as they come, so
// SortPairs(0) has to follow before FindPair, CountPairs or InsertPair can bisect.
void DataSource::SetPair(int row, int32_t firstCode, int32_t secondCode, double offset) {
  if (row < 0 || row >= RowCount()) return;
  pairs_[row] = {std::max(PositionOfCode(firstCode), 0), std::max(PositionOfCode(secondCode), 0), offset};
}

// The offset is not part of the row order, so the rows need no sorting afterwards.
void DataSource::SetPairValue(int row, double offset) {
  if (row >= 0 && row < RowCount()) pairs_[row].offset = offset;
}

// Column 0 is the one order the lookups can use; other columns leave the rows alone. Equal pairs
// keep their relative order.
void DataSource::SortPairs(int column) {
  if (column == 0) std::stable_sort(pairs_.begin(), pairs_.end(), PairLess);
}

bool DataSource::Sorted() const { return std::is_sorted(pairs_.begin(), pairs_.end(), PairLess); }

// A negative glyph position stands for any glyph, while 0 is matched like an ordinary position.
// The result is the first matching row at or after startRow, or -1.
int DataSource::FindPair(int first, int second, int startRow) const {
  startRow = std::max(startRow, 0);
  if (first >= 0 && second >= 0) {
    // Rows are kept in position order: bisect.
    auto it = std::lower_bound(pairs_.begin() + std::min<size_t>(startRow, pairs_.size()), pairs_.end(),
                               Pair{first, second, 0}, PairLess);
    return it != pairs_.end() && it->first == first && it->second == second ? static_cast<int>(it - pairs_.begin())
                                                                             : -1;
  }
  if (first >= 0) {
    // Second position -1 sorts before every real one, so the search stops at the first row of this
    // first glyph.
    auto it = std::lower_bound(pairs_.begin() + std::min<size_t>(startRow, pairs_.size()), pairs_.end(),
                               Pair{first, -1, 0}, PairLess);
    return it != pairs_.end() && it->first == first ? static_cast<int>(it - pairs_.begin()) : -1;
  }
  // Rows are not ordered by their second glyph alone, so this case has to scan. With both glyphs
  // negative it returns startRow if that row exists.
  for (int r = startRow; r < PairCount(); ++r)
    if (second < 0 || pairs_[r].second == second) return r;
  return -1;
}

int DataSource::CountPairs(int first, int second) const {
  if (first >= 0) {
    // The probes bracket the block of rows that start with this glyph. For rows (1,2), (1,5),
    // (3,2), counting (1,-1) gives lo 0 and hi 2, so 2; counting (-1,2) takes the scan below and
    // also gives 2.
    auto lo = std::lower_bound(pairs_.begin(), pairs_.end(), Pair{first, second < 0 ? -1 : second, 0}, PairLess);
    auto hi = std::upper_bound(pairs_.begin(), pairs_.end(), Pair{first, second < 0 ? INT32_MAX : second, 0},
                               PairLess);
    return static_cast<int>(hi - lo);
  }
  if (second < 0) return PairCount();
  return static_cast<int>(std::count_if(pairs_.begin(), pairs_.end(), [&](const Pair& p) { return p.second == second; }));
}

// Keeps the rows sorted and returns the new row. A pair that is already listed is inserted again
// after its equals, so callers that want no duplicates call FindPair first, as the Add button
// does.
int DataSource::InsertPair(int first, int second, double offset) {
  const Pair pair{first, second, offset};
  auto it = std::upper_bound(pairs_.begin(), pairs_.end(), pair, PairLess);
  return static_cast<int>(pairs_.insert(it, pair) - pairs_.begin());
}

void DataSource::RemovePair(int row) {
  if (row >= 0 && row < RowCount()) pairs_.erase(pairs_.begin() + row);
}

// Rows are marked before anything moves, so the numbers all refer to the list as it was. They may
// come in any order, repeat or lie out of range, and the remaining rows keep their order.
void DataSource::RemoveRows(const std::vector<int>& rows) {
  std::vector<char> gone(pairs_.size(), 0);
  for (int r : rows)
    if (r >= 0 && r < RowCount()) gone[r] = 1;
  size_t out = 0;
  for (size_t i = 0; i < pairs_.size(); ++i)
    if (!gone[i]) pairs_[out++] = pairs_[i];
  pairs_.resize(out);
}

std::string UnnamedGlyphLabel(int32_t code, int32_t unicode) {
  char text[32];
  // Unicode 0x41 gives "uni0041" and 0x1F600 gives "u1F600". Without a valid Unicode value, code
  // 300 gives "#300".
  if (unicode >= 0 && unicode <= 0x10FFFF)
    std::snprintf(text, sizeof text, unicode > 0xFFFF ? "u%05X" : "uni%04X", static_cast<unsigned>(unicode));
  else
    std::snprintf(text, sizeof text, "#%d", static_cast<int>(code));
  return text;
}

// Works in box units: picks a scale, has the caller measure both glyphs in the reduced box, then
// centres the pair or shrinks it to fit. On false, out is left untouched.
bool PlacePreviewPair(double left, double top, double right, double bottom, bool vertical, double offset,
                      double ascent, double descent, double advanceA, double advanceB,
                      const PreviewMeasure& measure, PreviewPlacement* out) {
  if (!out || !measure) return false;
  // Along is the axis the glyphs follow each other on, across the other.
  double alongLo = vertical ? top : left, alongHi = vertical ? bottom : right;
  double acrossLo = vertical ? left : top, acrossHi = vertical ? right : bottom;
  if (!vertical) {
    // A box 100 high loses 25 at top and bottom here, leaving 50 for the glyphs' height. In the
    // vertical case below it loses 20 at each end of the line.
    const int margin = static_cast<int>((bottom - top) * 0.25 + 0.5);
    acrossLo += margin;
    acrossHi -= margin;
  } else {
    const int margin = static_cast<int>((bottom - top) * 0.2 + 0.5);
    alongLo += margin;
    alongHi -= margin;
  }
  // Written as negated comparisons so that NaN is refused along with an empty or inverted extent.
  if (!(acrossHi > acrossLo) || !(alongHi > alongLo)) return false;
  double scale = 0;
  if (!vertical) {
    // The absolute value lets the descent come with either sign: ascent 0.8 and descent -0.2 make
    // an em of 1, so a height of 50 gives scale 50.
    const double em = ascent + std::fabs(descent);
    if (!(em > 0)) return false;
    scale = (acrossHi - acrossLo) / em;
  } else {
    // The narrower of the two scales that fit each glyph's width.
    const double w = acrossHi - acrossLo;
    // A scale of 0 means none chosen yet. Glyphs without a positive width are passed over, and if
    // neither has one the placement fails.
    for (double advance : {advanceA, advanceB})
      if (advance > 0) scale = scale > 0 ? std::min(scale, w / advance) : w / advance;
    if (!(scale > 0)) return false;
  }
  if (!std::isfinite(scale) || !std::isfinite(offset)) return false;
  const double kern = offset * scale;
  // The lambda reads the extents by reference, so the call at the end picks up the inset made when
  // the pair is shrunk, while the first call gives the full extent for measuring.
  auto rect = [&](double* l, double* t, double* r, double* b) {
    *l = vertical ? acrossLo : alongLo;
    *r = vertical ? acrossHi : alongHi;
    *t = vertical ? alongLo : acrossLo;
    *b = vertical ? alongHi : acrossHi;
  };
  double l, t, r, b;
  rect(&l, &t, &r, &b);
  double a = 0, bb = 0;
  if (!measure(0, l, t, r, b, &a) || !measure(1, l, t, r, b, &bb)) return false;
  const double start = a + kern;  // the second glyph's start from the first's
  // The span runs from the earlier start to the later end. With a = 40, bb = 30 and kern = -10,
  // start is 30 and total is 60; in a room of 100 the pad is 20, so the glyphs start 20 and 50
  // from alongLo.
  const double total = std::max(a, start + bb) - std::min(0.0, start);
  const double room = alongHi - alongLo;
  double first, second;
  if (room < total) {
    // Shrunk by f: the across extent is inset so that the glyphs stay
    // centred, the pair spans the whole room.
    const double f = room / total;
    // With room 30 and total 60, f is 0.5, and an across extent of 50 is inset by 13 on both sides
    // after rounding.
    const int inset = static_cast<int>((acrossHi - acrossLo) * (1 - f) / 2 + 0.5);
    acrossLo += inset;
    acrossHi -= inset;
    if (start > 0) {
      first = alongLo;
      second = alongHi - bb * f;
    } else {
      // A kern at least as negative as the first glyph's advance puts the second glyph level with
      // or before the first, so the second is the one set at the near edge.
      second = alongLo;
      first = alongHi - a * f;
    }
  } else {
    const double pad = (room - total) / 2;
    if (start > 0) {
      first = alongLo + pad;
      second = alongLo + pad + a + kern;
    } else {
      second = alongLo + pad;
      // With a = 40 and kern = -50 the second glyph starts at the pad and the first 10 further on.
      first = alongLo + pad - kern - a;
    }
  }
  rect(&out->left, &out->top, &out->right, &out->bottom);
  // The starts are cut to whole units. The reported scale is the one before any shrinking; the
  // shrink shows only in the rectangle and the starts.
  out->firstStart = std::trunc(first);
  out->secondStart = std::trunc(second);
  out->scale = scale;
  return true;
}

namespace {
// Until SetPreviewPainter supplies the callbacks, DrawPreview finds them unset and draws nothing.
PreviewPainter gPainter;
}  // namespace

void SetPreviewPainter(const PreviewPainter& painter) { gPainter = painter; }

namespace {

// A pair as read from the font, by character codes and with its value not yet scaled. It is held
// back because positions are not known until the glyph index is built.
struct RawPair {
  int32_t first, second;
  Fixed value;
};

}  // namespace

// The result tells whether the font has a pair dictionary. It is also false when the glyphs were
// loaded but there are no pairs, so false does not mean that the source is empty.
bool LoadPairs(Obj font, DataSource* source, bool vertical) {
  if (!source) return false;
  source->Clear();
  Obj pairs = font ? TagDictGet(font, vertical ? tag::vertKernPairs : tag::kernPairs) : nullptr;
  Obj chars = font ? TagDictGet(font, tag::chars) : nullptr;
  if (!chars) return false;
  // Stays open to the end of the function, so that the offsets are converted to user units inside
  // it.
  FontEmScope em(font);
  Obj encoding = TagDictGet(font, tag::Encoding);
  // The glyphs: every character, named by the font's encoding.
  std::vector<Glyph> glyphs;
  // The callback captures nothing, so what it needs travels through the integer argument as a
  // pointer to this struct, which outlives the call.
  struct Walk {
    Obj encoding;
    std::vector<Glyph>* glyphs;
  } walk{encoding, &glyphs};
  Send<sel::LODictForAll_t>(
      chars,
      [](int32_t code, Obj, intptr_t arg, Obj) {
        auto* w = reinterpret_cast<Walk*>(arg);
        Obj name = w->encoding ? EncodingObjGetName(w->encoding, code) : nullptr;
        w->glyphs->push_back({code, name ? std::string(MStrView(name)) : std::string()});
      },
      reinterpret_cast<intptr_t>(&walk), false);
  std::vector<RawPair> raw;
  if (pairs) {
    raw.reserve(static_cast<size_t>(std::max(KerningPairCount(pairs), 0)));
    Send<sel::PairForAll_t>(
        pairs,
        [](int32_t first, int32_t second, Fixed value, void* data, Obj) {
          // Codes are reduced to their low 16 bits, so one that arrives sign-extended, such as -1,
          // becomes 65535.
          static_cast<std::vector<RawPair>*>(data)->push_back({first & 0xFFFF, second & 0xFFFF, value});
        },
        &raw, false);
  }
  // A pair's glyph that is missing or has no name gets a label of its
  // number, so that the pair is listed and written back.
  std::vector<int32_t> known;
  // A sorted copy of the codes to bisect. Added codes go in at their sorted place, so a missing
  // glyph used by several pairs is added once.
  for (const Glyph& g : glyphs) known.push_back(g.code);
  std::sort(known.begin(), known.end());
  for (const RawPair& p : raw)
    for (int32_t code : {p.first, p.second})
      if (!std::binary_search(known.begin(), known.end(), code)) {
        known.insert(std::lower_bound(known.begin(), known.end(), code), code);
        glyphs.push_back({code, std::string()});
      }
  for (Glyph& g : glyphs)
    if (g.name.empty()) g.name = UnnamedGlyphLabel(g.code, GlyphUnicode(font, g.code));
  // One more than the glyphs found, for the no-glyph entry at position 0.
  source->ResizeGlyphs(static_cast<int>(glyphs.size()) + 1);
  source->SetGlyph(0, std::string(), 0);
  for (size_t i = 0; i < glyphs.size(); ++i)
    source->SetGlyph(static_cast<int>(i) + 1, std::move(glyphs[i].name), glyphs[i].code);
  // The order matters from here: the index turns codes into positions for SetPair, and sorting the
  // pairs is only meaningful once those positions are final.
  source->BuildGlyphIndex();
  source->ResizePairs(static_cast<int>(raw.size()));
  for (size_t i = 0; i < raw.size(); ++i)
    source->SetPair(static_cast<int>(i), raw[i].first, raw[i].second, FixedToDouble(EmScaleToUser(raw[i].value)));
  source->SortPairs(0);
  return pairs != nullptr;
}

// Replaces the font's whole pair list with the source's rows, creating the dictionary if the font
// has none.
void StorePairs(Obj font, const DataSource& source, bool vertical) {
  if (!font) return;
  const uint16_t t = vertical ? tag::vertKernPairs : tag::kernPairs;
  Obj pairs = TagDictGet(font, t);
  if (!pairs) {
    TagDictPutObj(font, t, kTagPutAdopt, NewKerning());
    pairs = TagDictGet(font, t);
  }
  FontEmScope em(font);
  // Emptying the dictionary first makes pairs removed in the dialog disappear from the font. The
  // loop ends when no last pair is reported.
  int32_t first = 0, second = 0;
  while (Send<sel::GetLastPair_t>(pairs, &first, &second)) Send<sel::PairRemove_t>(pairs, first, second);
  for (int r = 0; r < source.PairCount(); ++r) {
    const int32_t a = source.PairFirstCode(r), b = source.PairSecondCode(r);
    // Position 0 is no glyph, so such a row has no character to be stored under.
    if (source.PairFirst(r) <= 0 || source.PairSecond(r) <= 0) continue;
    // Offsets beyond what the field holds are cut to its range.
    const double offset = std::clamp(source.PairValue(r), -30000.0, 30000.0);
    const Fixed value = EmScaleFromUser(DoubleToFixed(offset));
    Send<sel::PutPair_t>(pairs, a, b, value);
  }
}

Obj DictChangedFactName() {
  static Obj name = InternMName("DictChanged");  // kept for the program's life
  return name;
}

DataSource& Horizontal() {
  static auto* source = new DataSource;  // lives until exit
  return *source;
}
DataSource& Vertical() {
  static auto* source = new DataSource;  // lives until exit
  return *source;
}

namespace {

// ---- the running dialog ----

struct Run {
  Obj font = nullptr;
  DataSource* current = nullptr;
  bool vertical = false;  // vertical metrics in use (preference 25)
  // Nesting depth of UpdateControls, which can re-enter itself by selecting a row. Beyond 4 the
  // update is dropped, which bounds the recursion.
  int updating = 0;
};
Run gRun;

TableView* Table() { return DialogTable(kItemTable); }

// Table() can be null, and then the item-level calls are used instead. The same split runs through
// the helpers below.
int SelectedRow() {
  if (TableView* t = Table()) return t->SelectedRow();
  return DItemTableGetSelection(kItemTable);
}
int SelectedCount() {
  if (TableView* t = Table()) return t->GetSelectedRows(nullptr, 0);
  return DItemTableGetSelection(kItemTable) >= 0 ? 1 : 0;
}
std::vector<int> SelectedRows() {
  if (TableView* t = Table()) {
    // The first call with a null buffer asks for the count, the second fills the rows.
    std::vector<int> rows(static_cast<size_t>(std::max(t->GetSelectedRows(nullptr, 0), 0)));
    if (!rows.empty()) t->GetSelectedRows(rows.data(), static_cast<int>(rows.size()));
    return rows;
  }
  const int row = DItemTableGetSelection(kItemTable);
  return row >= 0 ? std::vector<int>{row} : std::vector<int>{};
}
void ReloadTable() {
  if (TableView* t = Table())
    t->Reload();
  else
    DItemTableReload(kItemTable);
}

void UpdateControls();
void SelectionChanged();

void SelectTableRow(int row) {
  if (TableView* t = Table()) {
    t->SelectRow(row);  // posts the selection change, which updates the controls
  } else {
    // A backend without the framework's tables posts nothing: the change
    // is followed here.
    DItemTableSelectRow(kItemTable, row);
    SelectionChanged();
  }
}

// An offset as the field shows it: up to 3 decimals, no trailing zeros.
std::string OffsetText(Fixed value) {
  char text[48];
  // The fixed three decimals guarantee a point, so stripping zeros cannot eat into the whole part:
  // "10.000" becomes "10". A tiny negative value prints as "-0.000" and ends as "0".
  std::snprintf(text, sizeof text, "%.3f", FixedToDouble(value));
  std::string s(text);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

Fixed EnteredOffset() {
  int32_t value = 0;
  DItemReadRawValue(kItemOffset, &value);
  return value;
}

// Brings the table's selection into line with the glyphs chosen in the popups, then refreshes the
// counts, buttons, status and preview.
void UpdateControls() {
  DataSource* source = gRun.current;
  if (!source || gRun.updating > 4) return;
  ++gRun.updating;
  // Popup items count from 1 and item 1 is the no-glyph entry, so item 3 is glyph position 2, and
  // a result of 0 or less means no glyph.
  const int first = DItemPopupGetSelection(kItemFirstPopup) - 1;
  const int second = DItemPopupGetSelection(kItemSecondPopup) - 1;
  const int row = first > 0 && second > 0 ? source->FindPair(first, second, 0) : -1;
  const int selected = SelectedCount();
  const int current = SelectedRow();
  // Selecting the row leads through SelectionChanged back into this function, and that inner call
  // does the rest. A multiple selection is left alone so that it can be removed as a whole.
  if (current != row && selected <= 1) {
    SelectTableRow(row);
    --gRun.updating;
    return;
  }
  if (selected == 1 && current >= 0 && current < source->RowCount()) {
    DItemSetText(kItemFirstCount, std::to_string(source->CountPairs(source->PairFirst(current), -1)));
    DItemSetText(kItemSecondCount, std::to_string(source->CountPairs(-1, source->PairSecond(current))));
  } else {
    DItemSetText(kItemFirstCount, "-");
    DItemSetText(kItemSecondCount, "-");
  }
  const Fixed entered = EnteredOffset();
  // Add is offered just for a pair that is not listed yet, with two real glyphs and an offset
  // other than zero.
  const bool canAdd = row < 0 && entered != 0 && first > 0 && second > 0;
  DItemEnable(kItemAdd, canAdd);
  DItemEnable(kItemRemove, selected > 0);
  const char* status = nullptr;
  if (first <= 0)
    status = "Invalid first glyph";
  else if (second <= 0)
    status = "Invalid second glyph";
  else if (entered == 0)
    status = "Kerning pair cannot have zero offset";
  if (status) DItemSetText(kItemStatus, status);
  DItemShow(kItemStatus, status != nullptr);
  DItemSetText(kItemTotal, std::to_string(source->RowCount()));
  DItemRedraw(kItemPreview);
  --gRun.updating;
}

// The opposite direction to UpdateControls: the selected row fills the popups and the offset
// field.
void SelectionChanged() {
  DataSource* source = gRun.current;
  if (!source) return;
  if (SelectedCount() == 1) {
    const int row = SelectedRow();
    if (row >= 0 && row < source->RowCount()) {
      DItemPopupSetSelection(kItemFirstPopup, source->PairFirst(row) + 1);
      DItemPopupSetSelection(kItemSecondPopup, source->PairSecond(row) + 1);
      DItemSetText(kItemOffset, OffsetText(DoubleToFixed(source->PairValue(row))));
    }
  } else {
    const int first = DItemPopupGetSelection(kItemFirstPopup) - 1;
    const int second = DItemPopupGetSelection(kItemSecondPopup) - 1;
    // The popups are reset only if they name a listed pair. A pair that is not listed has no row
    // to select, and its glyphs must stay chosen so that it can be added.
    if (first > 0 && second > 0 && source->FindPair(first, second, 0) >= 0) {
      DItemPopupSetSelection(kItemFirstPopup, 1);
      DItemPopupSetSelection(kItemSecondPopup, 1);
      DItemSetText(kItemOffset, "0");
    }
  }
  UpdateControls();
}

class SelectionObserver : public Observer {
 public:
  SelectionObserver() : Observer(nullptr, 0) {}
  void Notify(const char*, void* sender, int32_t) override {
    // Selection changes of other tables are ignored, as are those arriving while updates are
    // nested too deeply.
    if (!sender || sender != Table() || gRun.updating > 4) return;
    SelectionChanged();
  }
};

class AddRemoveObserver : public Observer {
 public:
  AddRemoveObserver() : Observer(nullptr, 0) {}
  void Notify(const char*, void* sender, int32_t) override {
    if (!sender || sender != Table() || !gRun.current) return;
    DItemSetText(kItemTotal, std::to_string(gRun.current->RowCount()));
  }
};

void FillPopups() {
  DataSource* source = gRun.current;
  for (int item : {kItemFirstPopup, kItemSecondPopup}) {
    while (DItemPopupCount(item) > 0) DItemPopupDelete(item, DItemPopupCount(item));
    // Items are added in position order, which the popup-to-position arithmetic elsewhere depends
    // on.
    for (int i = 0; i < source->GlyphCount(); ++i) DItemPopupAdd(item, source->GlyphAt(i).name, source->GlyphAt(i).code);
    DItemPopupSetSelection(item, 1);
  }
}

void Action(int event, int item) {
  DataSource* source = gRun.current;
  if (!source) return;
  switch (item) {
    case kItemFirstPopup:
    case kItemSecondPopup:
      // Both popups get a setup event, but FillPopups fills the two and selects item 1 in them, so
      // the second event finds a selection and does not fill them again.
      if (event == kDIEventSetup && DItemPopupGetSelection(kItemFirstPopup) <= 0) {
        FillPopups();
        SelectTableRow(0);
      }
      UpdateControls();
      break;
    case kItemOffset:
      if (event == kDIEventUsed && DlgCurNotifyCode() == kNotifyEditUpdate) {
        const int row = SelectedRow();
        if (SelectedCount() == 1 && row >= 0) {
          // An edit goes straight into the selected row of the source. The font itself is not
          // changed until the dialog is closed with OK.
          source->SetPairValue(row, FixedToDouble(EnteredOffset()));
          if (TableView* t = Table()) t->RefreshRow(row);
        }
        UpdateControls();
      }
      break;
    case kItemAdd:
      if (event == kDIEventUsed) {
        const int first = DItemPopupGetSelection(kItemFirstPopup) - 1;
        const int second = DItemPopupGetSelection(kItemSecondPopup) - 1;
        const Fixed entered = EnteredOffset();
        // InsertPair does not refuse duplicates, so the conditions are tested again here.
        if (first <= 0 || second <= 0 || entered == 0 || source->FindPair(first, second, 0) >= 0) break;
        const int row = source->InsertPair(first, second, FixedToDouble(entered));
        // The table has to learn of the new row before it can be selected.
        ReloadTable();
        SelectTableRow(row);
      }
      break;
    case kItemRemove:
      if (event == kDIEventUsed) {
        source->RemoveRows(SelectedRows());
        ReloadTable();
        // The remaining rows have moved up, so the selection is cleared instead of passing to
        // another pair.
        SelectTableRow(-1);
        UpdateControls();
      }
      break;
    case kItemVertical:
      if (event == kDIEventSetup) {
        DItemShow(kItemVertical, gRun.vertical);
      } else if (event == kDIEventUsed) {
        // Edits to the other direction stay in its own source, so switching back and forth loses
        // nothing.
        gRun.current = DItemGetCheck(kItemVertical) ? &Vertical() : &Horizontal();
        if (TableView* t = Table()) t->SetDataSource(gRun.current);
        // Glyph positions can differ between the two sources, since each adds labels for the
        // glyphs its own pairs lack.
        FillPopups();
        SelectTableRow(0);
        UpdateControls();
      }
      break;
    default:
      break;
  }
}

// The program's start-up layout of the dialog's columns, with their titles.
std::vector<TableColumn> PairColumns() {
  static const char* const kTitles[] = {"First glyph", "Second glyph", "Offset"};
  // The titles are matched to the columns by index, so these checks stop the build if the count or
  // the order changes.
  static_assert(std::size(kKerningPairsColumns) == std::size(kTitles));
  static_assert(kKerningPairsColumns[0].id == kColumnFirst && kKerningPairsColumns[1].id == kColumnSecond &&
                kKerningPairsColumns[2].id == kColumnOffset);
  std::vector<TableColumn> columns(std::size(kKerningPairsColumns));
  for (size_t i = 0; i < columns.size(); ++i) {
    const StartupColumn& c = kKerningPairsColumns[i];
    columns[i].Init(c.id, c.kind, c.width, c.flag);
    columns[i].title = kTitles[i];
  }
  return columns;
}

}  // namespace

void DrawPreview(int, const DlgRect& box, void* context) {
  if (!gPainter.fillWhite || !gPainter.measure || !gPainter.glyph) return;
  const double left = box.x + kPreviewEdge, top = box.y + kPreviewEdge;
  const double right = box.x + box.width - kPreviewEdge, bottom = box.y + box.height - kPreviewEdge;
  gPainter.fillWhite(context, left, top, right, bottom);
  DataSource* source = gRun.current;
  Obj font = gRun.font;
  const int first = DItemPopupGetSelection(kItemFirstPopup) - 1;
  const int second = DItemPopupGetSelection(kItemSecondPopup) - 1;
  // The popups can be at no glyph, and then only the white ground and the frame are drawn.
  if (source && font && TagDictGet(font, tag::chars) && first > 0 && second > 0 && first < source->GlyphCount() &&
      second < source->GlyphCount()) {
    Obj a = FontGetChar(font, source->GlyphAt(first).code, nullptr, 0);
    Obj b = FontGetChar(font, source->GlyphAt(second).code, nullptr, 0);
    if (a && b) {
      // A listed pair is drawn with grey 0.0, one not in the list with 0.7.
      const double grey = source->FindPair(first, second, 0) >= 0 ? 0.0 : 0.7;
      const bool vertical = DItemGetCheck(kItemVertical) != 0;
      double offset = 0;
      {
        FontEmScope em(font);
        // The field holds user units, so the offset is converted to the font's own units to match
        // the ascent, descent and widths passed with it.
        offset = FixedToDouble(EmScaleFromUser(EnteredOffset()));
      }
      const Obj glyphs[2] = {a, b};
      PreviewPlacement place;
      const bool placed = PlacePreviewPair(
          left, top, right, bottom, vertical, offset, FixedToDouble(TagDictGetMReal(font, tag::ascent)),
          FixedToDouble(TagDictGetMReal(font, tag::descent)), FixedToDouble(TagDictGetMReal(a, tag::width)),
          FixedToDouble(TagDictGetMReal(b, tag::width)),
          [&](int glyph, double l, double t, double r, double bm, double* advance) {
            return gPainter.measure(glyphs[glyph], l, t, r, bm, vertical, advance);
          },
          &place);
      if (placed) {
        for (int i = 0; i < 2; ++i) {
          const double start = i == 0 ? place.firstStart : place.secondStart;
          // The start replaces the rectangle's near edge on the axis the glyphs follow: the top
          // when vertical, the left otherwise.
          if (vertical)
            gPainter.glyph(context, glyphs[i], place.left, start, place.right, place.bottom, true, grey);
          else
            gPainter.glyph(context, glyphs[i], start, place.top, place.right, place.bottom, false, grey);
        }
      }
    }
  }
  if (gPainter.frame) gPainter.frame(context, box);
}

}  // namespace KerningPairs

// Edits are made on the two sources, and the font is written only if the dialog closes with 1.
void EditKerningPairs(Obj font) {
  using namespace KerningPairs;
  if (!font) return;
  Run& run = gRun;
  run = Run{};
  run.font = font;
  run.vertical = Preferences().PrefGetValue(kPrefVerticalMetrics) != 0;
  Horizontal().Clear();
  // The sources outlive the dialog, and the vertical one may not be loaded below; without this it
  // would keep the previous font's rows.
  Vertical().Clear();
  // Without a dictionary the glyphs still fill the popups; OK makes one.
  LoadPairs(font, &Horizontal(), false);
  // Preference 25 makes the vertical pairs available (the Vertical box is
  // shown); the dialog opens on the horizontal pairs, as the metrics
  // window opens horizontal, and the box switches.
  run.current = &Horizontal();
  if (run.vertical) LoadPairs(font, &Vertical(), true);
  SelectionObserver selection;
  AddRemoveObserver addRemove;
  NotificationCenter& center = NotificationCenter::Instance();
  center.AddObserver(&selection, "NotificationSelectionChanged");
  for (const char* name : {"NotificationNumberOfRowsChanged", "NotificationItemAdded", "NotificationItemRemoved"})
    center.AddObserver(&addRemove, name);
  // Declared after the observers, so it is destroyed before them: they are unregistered while they
  // still exist, also when an exception leaves the function.
  struct Cleanup {
    Observer* a;
    Observer* b;
    ~Cleanup() {
      NotificationCenter::Instance().RemoveObserverEverywhere(a);
      NotificationCenter::Instance().RemoveObserverEverywhere(b);
      gRun = Run{};
    }
  } cleanup{&selection, &addRemove};

  static const std::vector<TableColumn> columns = PairColumns();
  DlgBegin();
  int closed = 2;
  try {
    FailFrame frame;
    DItemDefineTable(kItemTable, static_cast<int>(columns.size()), columns.data(), run.current, true);
    DItemDefineStatic(kItemTotal);
    DItemDefineStatic(kItemFirstCount);
    DItemDefineStatic(kItemSecondCount);
    DItemDefinePopupText(kItemFirstPopup, "", 0);
    DItemDefinePopupText(kItemSecondPopup, "", 0);
    DItemDefineFixedPlaces(kItemOffset, 0, FixedFromInt(-8000), FixedFromInt(8000), 2);
    DItemDefineSpin(kItemOffsetSpin, kItemOffset);
    DItemDefineButton(kItemAdd);
    DItemDefineButton(kItemRemove);
    DItemDefineStatic(kItemStatus);
    DItemDefineDrawn(kItemPreview, &DrawPreview);
    DItemDefineCheck(kItemVertical, 0);
    DItemSetAction(&Action, {kItemTable, kItemFirstPopup, kItemSecondPopup, kItemOffset, kItemAdd, kItemRemove,
                             kItemVertical});
    // Action fills the popups and shows or hides the Vertical box on the setup event, so these
    // items need the flag; it is added to the flags they have. The items must be defined before
    // they can be looked up.
    for (int item : {kItemFirstPopup, kItemSecondPopup, kItemVertical}) {
      DItemDesc d;
      if (DItemLookup(item, &d)) {
        d.flags |= kDIActionAtSetup;
        DItemStore(d);
      }
    }
    closed = DlgRunModal(kTemplate);
    if (closed == 1) {
      StorePairs(font, Horizontal(), false);
      // Without the preference the vertical source was not loaded, and storing it empty would wipe
      // the font's vertical pairs.
      if (run.vertical) StorePairs(font, Vertical(), true);
      if (Obj doc = TagDictGet(font, tag::document)) DocMakeDirty(doc, true);
      PostFact(DictChangedFactName(), TagDictGet(font, tag::kernPairs));
    }
  } catch (const Failure&) {
    // The same teardown as on the normal path, done before the failure is passed on to the caller.
    ForgetTableItemSetup(kItemTable);
    DlgEnd();
    throw;
  }
  ForgetTableItemSetup(kItemTable);
  DlgEnd();
}

}  // namespace kip
