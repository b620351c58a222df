// PostScript autohinting: the hint-replacement program builder, the
// built-in stem hinter, the psautohint bridge (a helper process) and the
// driver that picks one of them for a glyph of a font.
//
// Everything runs on the calling thread; no process-wide state is kept
// beyond the hooks InstallAutohinting puts into engine/font.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kip/engine/glyph.h"

namespace eng {

class FONT;

// --- hint replacement -------------------------------------------------------

// Builds and edits a glyph's hint-replacement program: groups of stems that
// never overlap, each group followed by a marker {255, n} (n >= 0: the next
// group applies from node n on; n < 0: after node -n, where a contour
// closes).  The glyph's stems are its hints, then its links resolved on its
// outline, in the program's index order.
class HINTREPLBUILDER {
 public:
  explicit HINTREPLBUILDER(GLYPH* glyph);
  // Works on the caller's stem rows (16 masters wide each) instead of the
  // glyph's.
  HINTREPLBUILDER(GLYPH* glyph, const std::vector<std::array<HINT, 16>>& horizontal,
                  const std::vector<std::array<HINT, 16>>& vertical);

  // Replaces the glyph's program (emptied when no group conflicts).
  void Build();
  // Starts a new group at node: answers the program index after its marker.
  int SplitAt(int node);
  // Rebuilds the group holding program entry `entry` from its nodes:
  // answers the index of the group's first entry (-1 for no such entry).
  int RegroupEntry(int entry);

 private:
  using Row = std::array<HINT, 16>;
  bool NodeTouches(int kind, int node, const Row& stem) const;
  bool Overlap(const Row& a, const Row& b) const;
  bool SameStem(const Row& a, const Row& b) const;
  const std::vector<Row>& Rows(int kind) const { return kind == 1 ? rowsH_ : rowsV_; }
  bool Unused(int kind, int stem) const;
  bool InGroup(int kind, int stem) const;
  int FindOverlapInGroup(int kind, int stem) const;
  bool GroupTouchesNode(int kind) const;
  int AddToGroup(int kind, int stem, int touching);
  void EmitGroup(int closing);
  void ProcessNode(int node, int closing);
  void AssignRange(int first, int end);
  void LoadStems();
  DYNARRAY<HINTREPL>& Program() { return glyph_->hints->Replacement(); }

  GLYPH* glyph_;
  int masters_;
  bool ownStems_ = true;
  bool needed_ = false;
  int loopIndex_ = 0;
  int node_ = 0;
  int groupStart_ = 1;
  int end_ = 0;
  std::vector<HINTREPL> group_;
  std::vector<HINTREPL> output_;
  std::vector<Row> rowsH_, rowsV_;
};

// Gives the glyph a replacement program when its stems overlap (emptied
// when they never conflict) and updates its hint status.  0 done; -1 for a
// glyph without hints or nodes.
int FixHintOverlaps(GLYPH* glyph);

// --- the built-in stem hinter ----------------------------------------------

// The hinting parameters in thousandths of the em.
struct AUTOHINTPARAMS {
  int32_t minEdgeH = 60;    // minimum length of a horizontal edge group
  int32_t minEdgeV = 60;    // minimum length of a vertical edge group
  int32_t minWidthH = 20;   // minimum horizontal stem width
  int32_t minWidthV = 20;   // minimum vertical stem width
  int32_t maxWidthH = 250;  // maximum horizontal stem width
  int32_t maxWidthV = 250;  // maximum vertical stem width
  double ratioH = 2.0;      // largest width-to-edge ratio of a horizontal stem
  double ratioV = 2.0;      // largest width-to-edge ratio of a vertical stem

  // The engine preferences' block, or the font's generation options'.
  static AUTOHINTPARAMS FromPreferences();
  static AUTOHINTPARAMS FromFont(const FONT* font);
  // From the six integers of the autohint hook (ratios 2.0).
  static AUTOHINTPARAMS FromValues(const int32_t* values);
};

// A zone of the built-in hinter: the flat edge is position + extent; an
// extent of 1 or more marks a bottom zone, 0 or less a top zone.
struct STEMZONE {
  int16_t position = 0;
  int16_t extent = 0;
};

// The built-in hinter: finds the horizontal and vertical stems of one
// master, adds ghost hints at flat edges in zones and at the glyph's top
// and bottom, builds a replacement program when the stems overlap.  A
// quadratic or clockwise outline is hinted on a cubic, counter-clockwise
// copy and keeps its own form.  Glyphs of more than 1000 nodes are left
// unchanged (answers -1); zones past 28 are not used.  replaceExisting
// false keeps the glyph's hints and adds the new stems (no duplicates).
int AutoHintGlyphStems(GLYPH* glyph, int master, const STEMZONE* zones, int zoneCount, int unitsPerEm,
                       const AUTOHINTPARAMS& params, bool replaceExisting);

// --- the psautohint bridge ---------------------------------------------------

// One hint record of a hint set: on the first record of a set `count` is
// the set's size and `differs` whether it differs from the set before.
struct HINTSETRECORD {
  int16_t count = 0;
  uint8_t differs = 0;
  uint8_t vertical = 0;
  int32_t position = 0;
  int32_t width = 0;
};
inline constexpr int kMaxHintRecords = 1024;

// The 25 font-information keys of the autohinter, filled from zones and
// stems, and the helper process that hints glyphs with psautohint.  One
// helper is started for a run (the first glyph) and answers every glyph of
// it; a helper that cannot start, dies, answers late (10 s per glyph) or
// answers what does not read fails that glyph (and the run's later ones).
class CAutoColor {
 public:
  struct ZonePair {
    int16_t lower = 0;
    int16_t upper = 0;
  };
  CAutoColor(const ZonePair* zones, int zoneCount, const ZonePair* otherZones, int otherCount,
             const int32_t* stemsH, int countH, const int32_t* stemsV, int countV, int unitsPerEm, int flags);
  virtual ~CAutoColor();
  CAutoColor(const CAutoColor&) = delete;
  CAutoColor& operator=(const CAutoColor&) = delete;

  // Hints master `master` of glyph: 0 done, -1 failure (glyph unchanged).
  int Run(int master, GLYPH* glyph);
  // The value of a font-information key ("" when unset or unknown).
  std::string FontInfo(const std::string& key) const;
  // All keys as the autohinter's "key value" lines.
  std::string FontInfoText() const;
  // Why the last Run failed, and whether the helper is gone for good.
  const std::string& LastError() const { return error_; }
  bool HelperLost() const { return lost_; }

  // The hint sets of a hinted outline text as records (sets that repeat
  // the set before are dropped), with the path-element count before each
  // set in `elementAt`.  False when the text does not read.  Records stop
  // at kMaxHintRecords (`overflow` set; the sets read before are kept).
  static bool ReadHintSets(const std::string& bez, std::vector<HINTSETRECORD>* records,
                           std::vector<int>* elementAt, bool* overflow);
  // Turns hint sets into the glyph's stems and replacement program.
  static void ApplyHintSets(GLYPH* glyph, const std::vector<HINTSETRECORD>& records,
                            const std::vector<int>& elementAt, bool keepExisting);
  // The outline of one master in the autohinter's text form.
  static std::string OutlineText(const GLYPH* glyph, int master, const std::string& name);

  // The helper's program (tests point it at a stand-in); empty: the
  // system's python3 with the built-in helper script.
  static void SetHelperCommandForTests(const std::vector<std::string>& argv);
  // Seconds a glyph may take (10 by default).
  static void SetGlyphTimeoutForTests(int seconds);

  struct Helper;

 private:
  void SetKey(const char* key, const std::string& value);
  void SetKey(const char* key, int value) { SetKey(key, std::to_string(value)); }

  int flags_ = 0;
  std::vector<std::pair<std::string, std::string>> keys_;
  std::string error_;
  bool lost_ = false;
  std::shared_ptr<Helper> helper_;
  friend class CAutoHint;
};

// --- the driver --------------------------------------------------------------

// The request of the generation drivers for an outline without a FONT.
struct AUTOHINTREQUEST {
  int32_t unitsPerEm = 1000;
  std::vector<std::pair<int32_t, int32_t>> blueValues;   // {lower, upper}
  std::vector<std::pair<int32_t, int32_t>> otherBlues;   // {lower, upper}
  std::vector<int32_t> stemSnapH;
  std::vector<int32_t> stemSnapV;
};

// Gives glyphs PostScript stem hints for one master of a font: flags bits
// 0-1 the mode (0 built-in, 1 psautohint, 2 and 3 nothing), 0x10 no zones,
// 0x20 verbose.  Mode 1 falls back to the built-in hinter for a glyph the
// helper cannot hint, with one report line per run (`Report`).
class CAutoHint {
 public:
  CAutoHint(int flags, FONT* font);
  virtual ~CAutoHint();
  CAutoHint(const CAutoHint&) = delete;
  CAutoHint& operator=(const CAutoHint&) = delete;

  void SetMaster(int master);
  // 0 done, -1 failure (or modes 2 and 3).  A master below 0 keeps the
  // loaded one.
  int AutohintGlyph(int master, GLYPH* glyph);

  // Lines for the user (the fallback, records cut at 1024); each once.
  const std::vector<std::string>& Report() const { return report_; }
  int FallbackCount() const { return fallbacks_; }
  int CurrentMaster() const { return master_; }
  // psautohint answers this run took from its cache.
  int CacheHits() const;
  int HorizontalStemCount() const { return static_cast<int>(stemsH_.size()); }
  int VerticalStemCount() const { return static_cast<int>(stemsV_.size()); }
  const std::vector<CAutoColor::ZonePair>& Zones() const { return zones_; }
  const std::vector<CAutoColor::ZonePair>& OtherZones() const { return otherZones_; }

 protected:
  void Note(const std::string& line);
  int HintBuiltIn(GLYPH* glyph);
  int HintWithHelper(GLYPH* glyph);

  int unitsPerEm_ = 1000;
  int master_ = -1;
  int flags_ = 0;
  FONT* font_ = nullptr;
  bool zoneLists_ = false;
  std::vector<CAutoColor::ZonePair> zones_;       // mode 1: {lower, upper}; mode 0: {edge, extent}
  std::vector<CAutoColor::ZonePair> otherZones_;  // {lower, upper}
  std::vector<int32_t> stemsH_, stemsV_;
  std::vector<std::string> report_;
  int fallbacks_ = 0;
  std::string lastError_;
  std::shared_ptr<CAutoColor::Helper> helper_;  // one helper process per run
};

// The driver built from a generation request (no FONT).  In mode 1 the
// calling thread's psautohint helper serves every such driver in turn.
class CKipAutohint : public CAutoHint {
 public:
  CKipAutohint(int flags, const AUTOHINTREQUEST& request);
};

// Installs the driver as engine/font's autohint hook (mode from the
// autohintMethod preference), FixHintOverlaps as its replacement hook, and
// the TrueType autohinter as the TrueType build's command maker.
void InstallAutohinting();

}  // namespace eng
