// PostScript autohinting: the hint-replacement program builder, the
// built-in stem hinter, the bridge to psautohint (run as a helper process)
// and the driver that chooses between them for one master of a glyph.
//
// Everything works on the calling thread; nothing is process-wide except
// the hooks InstallAutohinting puts into engine/font and the TrueType
// build (installed once at start-up).
//
//   HINTREPLBUILDER / FixHintOverlaps   groups of non-overlapping stems,
//       each valid from a node on, for a glyph whose stems overlap.
//   AutoHintGlyphStems (the built-in hinter, STEMHINTER inside)
//       straight near-horizontal and near-vertical pieces merged into edge
//       groups with a 256-bin coverage map, facing groups paired into
//       stems under width, length and ratio limits, ghost hints at zones.
//   CAutoColor        one glyph through psautohint: font information as
//       the library's keys, the outline as a path, the hint sets it answers
//       turned into stems and a replacement program.  The library runs in
//       a child process (python3 -I) under a time limit and a size cap;
//       its answers are cached by outline and font information.
//   PsautohintBatch   a pass's requests sent ahead to several helpers at
//       once (a thread each, a few requests in each pipe), the answers
//       filed by request for the one-at-a-time helper to take in order.
//   CAutoHint         the driver: mode 0 the built-in hinter, mode 1
//       psautohint (a helper that is missing, dies, hangs or answers
//       garbage hands the glyph to the built-in hinter with one report
//       line).  CKipAutohint is built from an AUTOHINTREQUEST (an outline
//       that belongs to no FONT).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kip/engine/glyph_records.h"

namespace eng {

class FONT;
class GLYPH;

// --- shared routines ---------------------------------------------------------------
// 1 when [min(a, b), max(a, b)] and [min(c, d), max(c, d)] meet.
int RangesOverlap(int32_t a, int32_t b, int32_t c, int32_t d);

// --- hint replacement ---------------------------------------------------------------

// One row: a stem in every master (16 wide, unused masters zero).
struct StemRow {
  HINT m[16];
};

class HINTREPLBUILDER {
 public:
  explicit HINTREPLBUILDER(GLYPH* glyph);
  // Works on stem rows the caller gives (the editing operations).
  HINTREPLBUILDER(GLYPH* glyph, const std::vector<StemRow>& horizontal, const std::vector<StemRow>& vertical);
  ~HINTREPLBUILDER();

  // Replaces the glyph's replacement program (empty when nothing overlaps).
  void Build();
  // Editing operations on the glyph's program (see the .cpp).
  int SplitAt(int32_t node);
  int RegroupEntry(int entry);

 private:
  void LoadStems();
  void ProcessNode(int32_t node, int closing);
  int AddToGroup(int kind, int stem, int touching);
  void EmitGroup(int closing);
  void AssignRange(int32_t first, int32_t end);
  int FindOverlapInGroup(int kind, int stem) const;
  int IsInGroup(int kind, int stem) const;
  void AppendToGroup(int kind, int stem);
  int NodeTouches(int kind, int32_t node, int stem) const;
  int Unused(int kind, int stem) const;
  int GroupTouchesNode(int kind) const;
  // The first node at or after `from` (and before end_) touching the
  // stem, INT32_MAX when none.
  int32_t NextTouch(int kind, int stem, int32_t from) const;
  const std::vector<StemRow>& Stems(int kind) const { return kind == 1 ? horizontal_ : vertical_; }

  GLYPH* glyph_;
  int masters_;
  int needed_ = 0;
  int32_t loopIndex_ = 0;
  int32_t node_ = 0;
  int32_t contourStart_ = 0;
  std::vector<HINTREPL> group_;
  std::vector<HINTREPL> output_;
  std::vector<StemRow> horizontal_, vertical_;
  int32_t groupStart_ = 1;
  int32_t end_ = 0;
  std::vector<SPOINT> onCurve_;  // node points, masters side by side
  std::vector<uint8_t> offCurve_;
  std::vector<int32_t> firstTouchH_, firstTouchV_;  // per stem, INT32_MAX: none
  // Which nodes touch which stems, found once per LoadStems (a glyph of
  // many nodes and stems asks at every node): per kind (index kind - 1),
  // the stems node n touches are nodeStems[nodeStart[n] .. nodeStart[n +
  // 1]) and the nodes touching stem s stemNodes[stemStart[s] ..
  // stemStart[s + 1]), both ascending.
  struct Touches {
    std::vector<int32_t> nodeStart, nodeStems, stemStart, stemNodes;
  };
  Touches touches_[2];
  bool touchesBuilt_ = false;
  // The stems no node before unusedEnd_ touches, ascending, per kind.
  std::vector<int32_t> unused_[2];
  int32_t unusedEnd_ = -1;
};

// Builds the glyph's hint-replacement program, then its hint status.
void FixHintOverlaps(GLYPH* glyph);

// --- the built-in stem hinter -----------------------------------------------------

// The hinting parameters in thousandths of the em: minimum lengths of
// horizontal and vertical edge groups, minimum and maximum horizontal and
// vertical stem widths, the largest width-to-edge ratios.
struct AUTOHINTPARAMS {
  int32_t minEdgeH = 60, minEdgeV = 60;
  int32_t minStemH = 20, minStemV = 20;
  int32_t maxStemH = 250, maxStemV = 250;
  double ratioH = 2.0, ratioV = 2.0;

  // The engine preferences' block (six integers, then the two ratios of
  // the generation settings) or a font's export options.
  static AUTOHINTPARAMS FromPreferences();
  static AUTOHINTPARAMS FromFont(const FONT* font);
  static AUTOHINTPARAMS FromIntegers(const int32_t* six);
};

// A zone for the built-in hinter: the flat edge is position + extent; an
// extent of 1 or more is a bottom zone, 0 or less a top zone.
struct HINTZONE {
  int16_t position = 0;
  int16_t extent = 0;
};
// Master `master`'s blue values and other blues as HINTZONEs (at most 28).
std::vector<HINTZONE> FontHintZones(const FONT* font, int master);

// The most nodes a glyph may have for the built-in hinter, and for
// psautohint (larger glyphs go to the built-in hinter, which leaves them).
inline constexpr int kStemHinterNodeLimit = 1000;
inline constexpr int kPsautohintNodeLimit = 5000;

// Finds the stems of one master of the glyph and stores them (with ghosts
// and, when they overlap, a replacement program).  A quadratic or
// clockwise outline is hinted on a cubic, counter-clockwise copy and
// restored exactly.  Answers 0 when the glyph was hinted (a glyph without
// stems included), 1 for a glyph of more than kStemHinterNodeLimit nodes
// (left unchanged)
// and -1 when no PostScript form of the outline could be made (no hints
// found); a caller that leaves the glyph unhinted reports it.
int AutoHintGlyphStems(GLYPH* glyph, int master, const HINTZONE* zones, int zoneCount, int unitsPerEm,
                        const AUTOHINTPARAMS& params);

// --- psautohint ----------------------------------------------------------------------

// One hint record as the library reports it: on the first record of a set
// the set's count and whether it differs from the set before.
struct HINTSETRECORD {
  int16_t count = 0;
  uint8_t differs = 0;
  uint8_t vertical = 0;
  int32_t position = 0;
  int32_t width = 0;
};
inline constexpr int kMaxHintRecords = 1024;

class PsautohintBatch;

// A psautohint helper process serving one run: started on first use, one
// glyph at a time, 10 s per glyph, answers above 4 MB refused.  A helper
// that failed once is not started again in the run.  With a batch
// attached (`ahead`), a request the batch holds takes the batch's answer
// (waiting for it) in place of asking the helper.
class PsautohintHelper {
 public:
  PsautohintHelper();
  ~PsautohintHelper();
  PsautohintHelper(const PsautohintHelper&) = delete;
  PsautohintHelper& operator=(const PsautohintHelper&) = delete;

  // Hints one glyph: font information ("Key value" lines) and outline in
  // the library's text form.  True with the answer; false with the reason.
  bool Hint(const std::string& fontInfo, const std::string& outline, std::string* answer, std::string* why);

  // For tests: the command line (default: /usr/bin/python3 -I -c <helper>)
  // and the time limit per glyph in milliseconds.
  std::vector<std::string> command;
  int timeoutMs = 10000;
  size_t answerCap = 4u << 20;
  int started = 0;  // helper processes started
  int cached = 0;   // answers taken from the cache
  PsautohintBatch* ahead = nullptr;

 private:
  friend class PsautohintBatch;
  bool Start(std::string* why);
  void Stop();
  int pid_ = -1;
  int in_ = -1, out_ = -1;
  bool failed_ = false;
  // Answers by font information and outline (the same glyph hinted again,
  // or a glyph whose outline recurs, asks the helper once).
  std::vector<std::pair<std::string, std::string>> cache_;
  std::vector<size_t> cacheKeys_;
};

// Requests sent ahead to several helper processes at once, each helper
// kept busy with a few requests in its pipe; answers are kept by request
// until taken.  A helper that fails (ends, hangs past the time limit,
// answers garbage or too much) blames the request it was working on: no
// request after that one is sent any more, and the requests it held
// behind it are left unanswered (Take answers 0 for them).
class PsautohintBatch {
 public:
  // `settings` gives the command, time limit and answer cap; `helpers`
  // processes are started at once (at least 1).
  PsautohintBatch(const PsautohintHelper& settings, int helpers);
  ~PsautohintBatch();
  PsautohintBatch(const PsautohintBatch&) = delete;
  PsautohintBatch& operator=(const PsautohintBatch&) = delete;

  // Queues a request (font information and outline); a request already
  // queued and not yet taken is not queued twice.
  void Add(const std::string& fontInfo, const std::string& outline);
  // Waits for the answer to a queued request and forgets the request.
  // 0: not queued or left unanswered; 1: the answer; 2: psautohint
  // refused the glyph (text: its reason); 3: the helper failed on it
  // (text: what failed).
  int Take(const std::string& fontInfo, const std::string& outline, std::string* text);
  // Forgets requests queued before the `keep` most recent ones that were
  // never taken.
  void Trim(size_t keep);
  int helpersStarted = 0;

 private:
  struct Slot;
  struct Worker;
  void Serve(Worker* worker);
  struct State;
  std::unique_ptr<State> state_;
};

// The number of helper processes for a batch of `requests`: one per
// processor this process may run on, at most 8, and no more than one per
// 256 requests; at least 1.
int PsautohintHelperCount(size_t requests);

// The library's font information for one run; Run hints one glyph.
class CAutoColor {
 public:
  CAutoColor(const int16_t (*zones)[2], int zoneCount, const int16_t (*otherZones)[2],
             int otherCount, const int16_t* stemsH, int stemHCount, const int16_t* stemsV, int stemVCount,
             int unitsPerEm, uint32_t flags, PsautohintHelper* helper);
  virtual ~CAutoColor();

  // 0 success, -1 failure (the glyph unchanged); why says what failed.
  int Run(int master, GLYPH* glyph);
  // The font-information key's text ("" when unset).
  std::string Key(const std::string& key) const;
  std::string FontInfoText() const;
  std::string why;
  int recordsDropped = 0;  // hint records past the 1024 kept

  // Reads the library's answer into hint records and path element counts
  // (exposed for tests and the fuzz target): per set, the index of the
  // path element it starts at.  False for garbage.
  static bool ReadAnswer(const std::string& answer, std::vector<HINTSETRECORD>* records,
                         std::vector<int32_t>* setStarts, int32_t* elements, int* dropped);

 private:
  void Set(const std::string& key, const std::string& value);
  void SetInt(const std::string& key, int value);
  std::vector<std::pair<std::string, std::string>> keys_;
  std::string info_;  // FontInfoText, made once the keys are set
  uint32_t flags_;
  PsautohintHelper* helper_;
  std::unique_ptr<PsautohintHelper> ownHelper_;
};

// The calling thread's helper for work that is no run over a font (the
// editor's Autohint, one glyph at a time): started on first use, kept
// while the thread lives.
PsautohintHelper& ThreadPsautohintHelper();

// The outline of one master of a cubic glyph in the library's text form;
// empty for quadratic pieces.
std::string BezFromGlyph(const GLYPH* glyph, int master, const std::string& name);

// --- the driver --------------------------------------------------------------------

// The generation driver's request for an outline without a FONT.
struct AUTOHINTREQUEST {
  int32_t unitsPerEm = 1000;
  std::vector<std::pair<int32_t, int32_t>> blueValues;   // {lower, upper}
  std::vector<std::pair<int32_t, int32_t>> otherBlues;   // {lower, upper}
  std::vector<int32_t> stemSnapH, stemSnapV;
};

// What the driver tells: one line per glyph the chosen hinter could not
// hint (level 1 warning, 2 error).
using AutohintReport = std::function<void(int level, const std::string& text)>;

class CAutoHint {
 public:
  // flags bits 0-1: mode (0 built-in, 1 psautohint, 2 and 3 nothing);
  // bit 4 no zone lists; bit 5 verbose.
  CAutoHint(uint32_t flags, FONT* font);
  virtual ~CAutoHint();

  void SetMaster(int master);
  // 0 on success, -1 on failure (modes 2 and 3 too), 1 when the built-in
  // hinter leaves the glyph unhinted (more than 1000 nodes): the caller
  // reports each glyph that stays unhinted.  In mode 1 a failing helper
  // hands the glyph to the built-in hinter (reported once).
  int AutohintGlyph(int master, GLYPH* glyph);
  // The glyphs the caller is about to hint in this order with master, in
  // mode 1: their requests go ahead to a batch of `helpers` psautohint
  // processes (0: PsautohintHelperCount), a window of them at a time, and
  // AutohintGlyph takes the answers as it reaches each glyph.  Hints,
  // report lines and the fallback are those of hinting one at a time.
  void PlanAhead(std::vector<GLYPH*> glyphs, int master, int helpers = 0);
  // In mode 1, starts the psautohint processes for about `glyphs` glyphs
  // now (PsautohintHelperCount of them), while the caller is still reading
  // the font: their interpreter starts are over by the time the plan comes.
  // The next PlanAhead (with helpers 0) takes them; without one they end
  // with the driver.
  void StartHelpersAhead(size_t glyphs);

  AutohintReport report;
  PsautohintHelper helper;
  // Another helper to use instead of `helper` (the editor's session
  // helper, ThreadPsautohintHelper); null: `helper`.
  PsautohintHelper* sharedHelper = nullptr;
  int fellBack = 0;  // glyphs the built-in hinter took over in mode 1

 protected:
  int unitsPerEm_ = 1000;
  int32_t master_ = -1;
  std::vector<std::array<int16_t, 2>> zones_, otherZones_;
  std::vector<HINTZONE> builtInZones_;
  std::vector<int16_t> stemsH_, stemsV_;
  uint32_t flags_;
  FONT* font_;
  bool zoneLists_ = false;
  bool reported_ = false;

 private:
  // The request AutohintGlyph would send for glyph (font information and
  // outline); false when it would send none.
  bool Request(int master, const GLYPH* glyph, std::string* fontInfo, std::string* outline);
  int HintOne(int master, GLYPH* glyph);
  CAutoColor& Color(uint32_t library);
  void SendAhead(size_t upTo);
  std::vector<GLYPH*> plan_;
  int planMaster_ = 0;
  int planHelpers_ = 0;
  size_t planNext_ = 0, planSent_ = 0, planTrimmed_ = 0;
  std::unique_ptr<PsautohintBatch> batch_;
  std::unique_ptr<CAutoColor> color_;
  int colorMaster_ = -2;
  uint32_t colorLibrary_ = 0;
  PsautohintHelper* colorHelper_ = nullptr;
};

class CKipAutohint : public CAutoHint {
 public:
  CKipAutohint(uint32_t flags, const AUTOHINTREQUEST& request);
};

// The mode the engine preferences choose (autohintMethod: 1 psautohint,
// 0 built-in) as driver flags.
uint32_t PreferredAutohintFlags();

// Installs the autohinting hooks: engine/font's autohint run factory and
// FixHintOverlaps hook, and the TrueType build's command maker.
void InstallAutohinting();

}  // namespace eng
