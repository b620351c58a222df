// TTH_INTERPRETER: runs a visual hint program on one glyph at one size in
// 1/64 pixel, the way the TrueType instructions made from the same
// commands move the points in a rasteriser.  It holds the glyph's TrueType
// points (outline points in TrueType order, then the two phantom points),
// the font's TrueType zones and stem widths in font units and at the
// current size, and the program (TTH_BASIC_INTERPRETER's command list).
//
// The unhinted points are built once per glyph in 1/64 font unit
// (composites decomposed, cubic outlines made quadratic on a copy);
// SetSize and Run only rescale them.  Zones, stems, their thresholds and
// the zone deltas are copied from the font by SetFont and kept here, so a
// program can be run against values read from hint text as well.
//
// Stored programs are outside data: every command that reaches the list
// through LoadProgram, LoadFromGlyph or ReadHintText is checked
// (Validate): a command on an absent point is dropped, an ALIGNTOP or
// ALIGNBOTTOM on an absent zone becomes ALIGNV (rounding 0), a link on an
// absent stem gets stem -1, delta sizes are kept within 1 .. 255.
//
// No process-wide state: the autohinting aids that need a glyph, an
// interpreter and a box centre take a TthLinkContext.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kip/engine/hint_records.h"
#include "kip/engine/hinting/tth_commands.h"
#include "kip/engine/points.h"
#include "kip/engine/rects.h"

namespace eng {

class FONT;
class GLYPH;
class CONTOUR;

// A point: x, y (1/64 font unit unscaled, 1/64 pixel at a size); flags 1
// on-curve, 2 off-curve, +0x10 on the first point of a contour; touched
// bits 1 x, 2 y.
struct TTH_POINT {
  int32_t x = 0;
  int32_t y = 0;
  uint16_t flags = 1;
  uint16_t touched = 0;
};

// A zone: position and height (a bottom zone's height is its depth).
struct TTH_ZONE {
  int16_t position = 0;
  int16_t height = 0;
};

// A stem's width with its first four ppem thresholds (the sizes from which
// it is 2, 3, 4 and 5 pixels wide; all 0: not set).
struct TTH_STEM {
  int32_t width = 0;
  int16_t thresholds[4] = {};
};

// A zone delta: zone number (bottom zones first), size, step in 1/8 pixel.
struct TTH_ZONEDELTA {
  int16_t zone = 0;
  int16_t size = 0;
  int16_t step = 0;
};

// Measures between two points at a size (whole pixels).
int32_t RoundedDistanceX(const TTH_POINT& p, const TTH_POINT& q);
int32_t RoundedDistanceY(const TTH_POINT& p, const TTH_POINT& q);
int32_t InnerDistanceX(const TTH_POINT& p, const TTH_POINT& q);
int32_t InnerDistanceY(const TTH_POINT& p, const TTH_POINT& q);
int32_t OuterDistanceX(const TTH_POINT& p, const TTH_POINT& q);
int32_t OuterDistanceY(const TTH_POINT& p, const TTH_POINT& q);

// The empty box extended by every point except the last two (phantoms).
void PointBounds(IRECT* box, const std::vector<TTH_POINT>& points);

// A stem seen as a centre and a width, 1/64 pixel.
struct TTH_RING {
  TTH_RING(IPOINT c, int32_t w, int32_t v = -1) : centre(c), width(w), value(v) {}
  virtual ~TTH_RING() = default;
  void RoundWidth();
  void SnapCentreX();
  void SnapCentreY();
  void PlaceBelow(int32_t pixel) { centre.y = pixel * 64 - width / 2; }
  void PlaceAbove(int32_t pixel) { centre.y = pixel * 64 + width / 2; }
  void ScaleWidth(int32_t a, int32_t b);
  void ScaleCentre(int32_t a, int32_t b);
  void AlignCentreX(const TTH_RING& other, int32_t offset) { centre.x = other.centre.x + offset; }
  void AlignCentreY(const TTH_RING& other, int32_t offset) { centre.y = other.centre.y + offset; }
  // p.x (p.y) to the ring's left (lower) edge when it lies left of (below)
  // the coordinate c, else to its right (upper) edge.
  void PlacePointX(TTH_POINT& p, int32_t c) const;
  void PlacePointY(TTH_POINT& p, int32_t c) const;

  IPOINT centre;
  int32_t width = 0;
  int16_t unused = 0;
  int32_t value = -1;
};

// Places p and q (1/64 pixel) on the edges of a whole-pixel stem of the
// given width centred on their middle.
void CentreStemX(TTH_POINT& p, TTH_POINT& q, int32_t distance);
void CentreStemY(TTH_POINT& p, TTH_POINT& q, int32_t distance);

// The autohinter's stem between two outline nodes (second -1: one edge).
struct TthHintLink {
  int32_t first = -1;
  int32_t second = -1;
};

// What the link comparison reads: the glyph (master 0 nodes), the
// interpreter (origin and zones) and the glyph box's centre in font units.
struct TthLinkContext {
  const GLYPH* glyph = nullptr;
  const TTH_INTERPRETER* interp = nullptr;
  IPOINT centre;
};

// A total order on hint links for the autohinter's sort: true when a comes
// before b.  Links whose points are not nodes of the glyph come last, ties
// go by the first then the second point.
bool CompareHintLinks(const TthLinkContext& context, const TthHintLink& a, const TthHintLink& b);
// Sorts links stably with CompareHintLinks.
void SortHintLinks(const TthLinkContext& context, std::vector<TthHintLink>* links);

// The autohinter's contour predicates (node numbers of contour).
int Adjacency(const CONTOUR& contour, int32_t p, int32_t q, int32_t e1, int32_t e2);
int IsRoundExtremum(const CONTOUR& contour, int32_t i, int32_t start, int32_t end);
int OnFlatSegment(const CONTOUR& contour, int32_t i, int32_t start, int32_t end, bool vertical);

// The TrueType autohinting parameter's default (export options field 22):
// tolerance 7/1000 em, the three-stem rule, round-stem deltas, corner
// interpolation, nested stems and the link to the advance point.
inline constexpr uint32_t kTthAutohintFlags = 7 | 0x100 | 0x200 | 0x800 | 0x1000 | 0x2000;
// The flags the TrueType build autohints a font with: field 22 of the
// font's own export options when they are in force, else the preference.
uint32_t TthAutohintFlagsOf(const FONT* font);

// Result codes of ReadHintText.
enum TthHintTextResult : int {
  kTthTextOk = 0,
  kTthTextCannotOpen = -1,
  kTthTextUnknownWord = -2,
  kTthTextNoCommandClass = -3,
  kTthTextMalformed = -4,         // a count, number or line the file cannot hold
  kTthTextOtherPointCount = -5,   // the points do not match the bound glyph
};

class TTH_INTERPRETER : public TTH_BASIC_INTERPRETER {
 public:
  TTH_INTERPRETER();
  ~TTH_INTERPRETER() override;

  // The concrete class of the kind; null for other codes.
  TTH_COMMAND* CreateCommand(int kind) override;

  // --- binding -----------------------------------------------------------------
  void Attach(FONT* font, GLYPH* glyph);
  // Binds the font: units per em, zones, stems, thresholds and zone deltas
  // copied from its TrueType settings.  Without a font the em is 1000 and
  // the lists stay as they are.
  void SetFont(FONT* font);
  // Binds the glyph and builds its points (glyphs resolves components;
  // null: the bound font's glyphs).
  void SetGlyph(GLYPH* glyph, GLYPH* const* glyphs = nullptr, int glyphCount = 0);
  void BuildPoints(GLYPH* const* glyphs, int glyphCount);
  // Rescales points, zones and stems to size (negative: the current one).
  // Size 0, a size above 65,535 or an em of 0 leaves the points unscaled
  // (in 1/64 font unit) and the zones and stems at zero: nothing can run.
  void SetSize(int32_t size);
  // Runs the program from fresh points (size < 0: the current one); with
  // order set OrderCommands first.  Nothing runs at an unusable size.
  void Run(int32_t size, bool order);
  bool CanRun() const { return scaled_; }
  // Clears the commands and loads the glyph's stored program (checked).
  void LoadFromGlyph(const GLYPH* glyph);
  // LoadProgram, then Validate.
  void LoadChecked(const uint8_t* bytes, int32_t length, int32_t pointShift);
  // Checks every command against the points, zones and stems (see the
  // head of this file); answers how many commands were dropped or changed.
  int Validate();

  int MovesPhantomPoint() const;
  int HasYCommand() const;
  int HasYDelta() const;

  // AutoHint's per-glyph work arrays, kept from glyph to glyph so that
  // hinting a font allocates them once (defined in tth_autohint.cpp).
  struct AutohintStore;
  struct AutohintStoreDelete {
    void operator()(AutohintStore* store) const;
  };

  // --- delta normalisation and ordering --------------------------------------
  void NormaliseDeltas();
  void OrderCommands();
  int FindDelta(int kind, int32_t point, int32_t step, int32_t first, int32_t last, int32_t slack) const;
  // NormaliseDeltas, OrderCommands, then the program saved into the glyph
  // (unchanged bytes are not stored again).
  void StoreIntoGlyph(GLYPH* glyph);

  // --- command-list queries and edits ------------------------------------------
  int FindAlign(bool horizontal, int32_t point) const;
  int FindCommand(int kind, int32_t op1, int32_t op3, int32_t op4) const;
  int FindReferencing(bool x, int skip, int32_t point) const;
  int FindMoving(bool x, int skip, int32_t point) const;
  void RemoveDeltas();
  void RemoveFinalDeltas();
  void RemoveAxis(bool x);
  void ReassignAlignZones();
  void ReassignStems();

  // --- look-ups ---------------------------------------------------------------------
  int FindZone(int32_t y) const;
  int FindStem(bool x, int32_t p, int32_t q) const;
  int NearestStem(bool x, double dx, double dy) const;
  int CompareZones(const TTH_INTERPRETER& other, int a, int b) const;
  int CompareVStems(const TTH_INTERPRETER& other, int a, int b) const;
  int CompareHStems(const TTH_INTERPRETER& other, int a, int b) const;
  // The stem checks: stem, or -1 when the distance (1/64 font unit) does
  // not fit it.
  int32_t CheckStemX(int32_t stem, int32_t distance) const;
  int32_t CheckStemY(int32_t stem, int32_t distance) const;

  // --- autohinting aids ---------------------------------------------------------------
  int MatchDoubleLink(const TTH_COMMAND& command, const CONTOUR& contour, int32_t tolerance, int32_t p,
                      SPOINT u, SPOINT v, int32_t ep) const;
  // Appends MIDDLEDELTAH commands that keep a round vertical stem from
  // collapsing at small sizes; centreX is the glyph box's centre.
  void AddRoundStemDeltas(const CONTOUR& contour, int32_t stem, int32_t p1, int32_t p2, int32_t c1, int32_t c2,
                          bool left, bool right, int32_t centreX);

  // --- autohinting ----------------------------------------------------------------------
  // Replaces the command list with commands made from the glyph's stems
  // (the bound glyph, its nodes numbered as the points).  flags: the low
  // byte the tolerance in thousandths of the em; 0x100 the three-stem
  // rule, 0x200 round-stem deltas, 0x400 the right stem of two anchored at
  // the advance point, 0x800 corner interpolation, 0x1000 nested stems,
  // 0x2000 the rightmost stem edge linked to the advance point.  Nothing
  // for a glyph without hints or nodes or with a flagged contour.
  void AutoHint(GLYPH* glyph, uint32_t flags);

  // --- hint text ------------------------------------------------------------------------
  // Writes points (font units), zones, stems and commands; LF line ends,
  // numbers free of the locale.  Written beside the path and renamed over
  // it; never through a link.  False (error set, no file left) on failure.
  bool WriteHintText(const std::string& path, std::string* error = nullptr) const;
  std::string HintText() const;
  // Reads a hint text file (any line end): see TthHintTextResult.  With a
  // glyph bound, a file for another number of points is refused.  Nothing
  // changes unless the whole file reads.
  int ReadHintText(const std::string& path, std::string* error = nullptr);
  int ParseHintText(const std::string& text, std::string* error = nullptr);
  // Re-targets the glyph's stored program from the source font's zones and
  // stems to this interpreter's (and its font's), then stores it.
  void ImportGlyphProgram(FONT* sourceFont, GLYPH* glyph, GLYPH* const* glyphs = nullptr, int glyphCount = 0);
  // The same from an interpreter holding the program and its zones and
  // stems (as read from hint text).
  void ImportProgramFrom(TTH_INTERPRETER& source, GLYPH* glyph);

  // --- state --------------------------------------------------------------------------
  int32_t PointCount() const { return static_cast<int32_t>(current.size()); }
  int32_t Size() const { return size_; }
  // The 16.16 factor from font units to 1/64 pixel at the size.
  int64_t ScaleFactor() const;
  int32_t UnitsPerEm() const { return em_; }
  FONT* Font() const { return font_; }
  GLYPH* Glyph() const { return glyph_; }

  std::vector<TTH_POINT> current;
  std::vector<TTH_POINT> unhinted;
  std::vector<TTH_POINT> base;  // 1/64 font unit, built once per glyph
  std::vector<TTH_ZONE> topZones, bottomZones;          // at the size
  std::vector<TTH_ZONE> topZonesFU, bottomZonesFU;      // font units
  std::vector<int32_t> stemsH, stemsV;                  // whole pixels
  std::vector<TTH_STEM> stemsHFU, stemsVFU;             // font units
  std::vector<TTH_ZONEDELTA> zoneDeltas;

 private:
  void ApplyAll();
  void InterpolateUntouched(bool x);
  int32_t StemPixels(const TTH_STEM& s) const;

  GLYPH* glyph_ = nullptr;
  FONT* font_ = nullptr;
  int32_t em_ = 1000;
  int32_t size_ = 0;
  bool scaled_ = false;
  std::unique_ptr<AutohintStore, AutohintStoreDelete> autohintStore_;
};

// Sorters that hand out instructions in dependency order.
struct INSTRUCTION {
  int32_t value = 0;
  int32_t type = 0;
  int32_t dep1 = -1;
  int32_t dep2 = -1;
  int32_t state = 0;
};

// Instructions are filed by key as they are added (each key's list keeps
// its order by type, a new instruction at the binary probe that meets its
// own type); the lists are laid out together in one array when sorting
// begins, so every instruction is added before the first Sort.  Only the
// keys that hold instructions take room: sorting costs nothing per key of
// the whole range.
class CTTInstructionSorter {
 public:
  explicit CTTInstructionSorter(int32_t keys);
  virtual ~CTTInstructionSorter() = default;
  virtual void OnCycle(int32_t /*key*/) {}
  virtual void Emit(const INSTRUCTION& /*instruction*/) {}

  // Empties the sorter for keys 0 .. keys - 1, keeping its storage.
  void Reset(int32_t keys);
  void AddLink(int32_t value, int32_t key, int32_t dependency);
  void AddInterpolation(int32_t value, int32_t key, int32_t dep1, int32_t dep2);
  void AddDelta(int32_t value, int32_t key);
  void AddPair(int32_t value, int32_t key1, int32_t key2);
  void Sort(int32_t key);
  void SortAll();

 protected:
  // One key's instructions: items_[first .. first + count), emptied when
  // they have been handed out.
  struct List {
    int32_t key = 0;
    int32_t first = 0;
    int32_t count = 0;
    bool inProgress = false;
  };
  struct Frame {
    List* list;
    int32_t item;
    int dep;
    int32_t waiting;
  };
  void Add(const INSTRUCTION& instruction, int32_t key1, int32_t key2);
  void Build();
  List* Find(int32_t key);
  bool ValidKey(int32_t key) const { return key >= 0 && key < keys_; }

  int32_t keys_;
  std::vector<INSTRUCTION> instructions_;
  std::vector<uint64_t> filed_;  // key << 32 | instruction, in the order added
  std::vector<List> lists_;      // by key, once built
  std::vector<int32_t> items_;
  std::vector<Frame> stack_;
  bool built_ = false;
};

class CTTHInstructionSorter : public CTTInstructionSorter {
 public:
  CTTHInstructionSorter(int32_t keys, const TTH_INTERPRETER* interp) : CTTInstructionSorter(keys), interp_(interp) {}
  // Empties the sorter and its output state for keys 0 .. keys - 1.
  void Reset(int32_t keys);
  void OnCycle(int32_t key) override;
  void Emit(const INSTRUCTION& instruction) override;

  std::vector<int32_t>* output = nullptr;
  int32_t outputBase = 0;
  int32_t emitted = 0;
  std::vector<int32_t> cycles;

 private:
  const TTH_INTERPRETER* interp_;
};

// The hint text mnemonic of a kind code 0 .. 23 (lower case), null outside.
const char* TthMnemonic(int kind);
// A file name for a glyph's hint text: "/" "\\", a leading "." and
// control characters escaped as %XX, "%" itself too; then ".txt".
std::string HintTextFileName(const std::string& glyphName);

}  // namespace eng
