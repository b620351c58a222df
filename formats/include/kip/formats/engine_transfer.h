// The bridge from the font engine to the editor's model.
//
// A font the engine reads arrives as a stream of transfer calls
// (kip/engine/font/transfer.h).  The reader thread runs engine code only and
// records every call into a TRANSFER_LOG; the calls that need an answer go
// to an OpenAnswerer (thread-safe, makes no editor object).  The UI thread
// replays finished glyphs from the log into a BV2KipTransfer, which builds
// the OutlineFont with its KipDoc, characters, outlines, hints and kerning.
// Editor objects are therefore made on the UI thread only.
//
// Units: the protocol carries integer font units, y up; the editor keeps
// 16.16 values in an internal em of 125.  The receiver scales with its own
// font's em (set_metric kind 1), never through the process-wide em pair.
//
// This is also the one place where engine failures (eng::Error) become
// editor failures (kip::Failure): see RaiseEngineFailure.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kip/engine/errors.h"
#include "kip/engine/font/transfer.h"
#include "kip/formats/kept_tables.h"
#include "kip/model/more_unicodes.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"

namespace kip {

// Highest glyph count the editor takes for one font.
constexpr int32_t kMaxOpenGlyphs = 32767;

// The progress message of a file kind the editor opens, or null for a kind
// it refuses (the older sibling-editor file 5, the unnamed kinds, ...).
// The Macintosh kinds 11, 15, 17 and 18 are taken with "Reading file...".
const char* OpenKindMessage(int32_t kind);

// Turns an engine failure into an editor failure: memory codes (-1, 2005,
// 10001, 10004, 10005) -> -108, the cancel -> the silent cancel (0,
// 0x10000), a service not installed -> 10009, any other code -> 11501 with
// `value`.
[[noreturn]] void RaiseEngineFailure(int engineCode, int32_t value = 0);

// The work an engine call does, which gives a failure its value: reading
// (FailureValueForAction(kActionReadFile)), converting (kActionConvertFile)
// or generating, where a range or degenerate-geometry code (-2, 10006) is
// 12060 and other codes keep the reading mapping with value 0.
enum class EngineWork { kRead, kConvert, kGenerate };
[[noreturn]] void RaiseEngineFailure(int engineCode, EngineWork work);
// std::bad_alloc is the engine code kErrNoMemory: -108.
constexpr int kEngineNoMemoryCode = -1;

// Runs engine code on the calling (UI) thread: an eng::Error or an
// exhausted memory escaping it becomes the editor failure of `work`.
template <typename F>
decltype(auto) EngineCall(EngineWork work, F&& f);

// What an engine call on another thread left: its status and the code of
// a failure that escaped it (0: none), to be raised on the UI thread.
struct EngineOutcome {
  int32_t status = -5;
  int code = 0;
  // Runs f (answering a status) and keeps what escaped it; never throws.
  template <typename F>
  void Run(F&& f) noexcept;
  // UI thread: raises the kept failure, if any.
  void RaiseIfFailed(EngineWork work) const {
    if (code != 0) RaiseEngineFailure(code, work);
  }
};

// Bit of an editor font's "flags": the font has vertical metrics of its
// own (the engine's set_flag kind 4, from a source with 'vhea').  It is
// stored with the document and sent back when the font is generated, so a
// font whose glyphs all share one vertical metric keeps vhea, vmtx and VORG.
inline constexpr int32_t kFontFlagVerticalMetrics = 0x10000;

// The receiver that builds editor objects.  UI thread only.
class BV2KipTransfer : public eng::bv2kip_transfer {
 public:
  // The receiver's state record (engine_receiver.h).
  class _Impl;

  BV2KipTransfer();
  ~BV2KipTransfer() override;

  _Impl& Impl() { return *impl_; }
  // Glyphs built so far for the current font.
  int32_t GlyphsBuilt() const { return glyphCounter_; }

  // Forgets every font built so far, releasing the documents that nobody
  // took (GetResult moves them out).
  void Reset();
  // The fonts built: a single OutlineFont, or a PSArray of them (retained
  // once, its elements retained) when several were built; null when none.
  // The caller owns the result and each font's KipDoc (retained once):
  // release both with ReleaseOpenResult.  The transfer forgets them.
  Obj GetResult();
  // Number of fonts finished or accepted so far.
  size_t FontCount() const { return documents_.size(); }

  // --- the protocol ---
  bool begin_reading(int32_t kind) override;
  bool choice(int32_t index) override;
  void begin_font(const char* name) override;
  void end_font() override;
  void set_name(int32_t kind, const char* text) override;
  void add_name_record(int32_t nameId, const char16_t* text, int32_t language) override;
  void set_metric(int32_t kind, double value) override;
  void set_value(int32_t kind, int32_t value) override { set_metric(kind, static_cast<double>(value)); }
  void set_flag(int32_t kind, int32_t value) override;
  void set_font_type(int32_t type) override;
  void set_encoding_name(int32_t code, const char* name) override;
  bool reserve_glyphs(int32_t count) override;
  void begin_glyph(const char* name, const int32_t* values, int32_t count, int32_t advance, int32_t top,
                   int32_t bottom) override;
  void end_glyph() override;
  void begin_mask() override;
  void move_to(int32_t x, int32_t y, int32_t open) override;
  void line_to(int32_t x, int32_t y) override;
  void curve_to(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x, int32_t y) override;
  // Fractional font units (a CFF outline's) kept as they are in the
  // 16.16 paths.
  void move_to_exact(double x, double y, int32_t open) override;
  void line_to_exact(double x, double y) override;
  void curve_to_exact(double x1, double y1, double x2, double y2, double x, double y) override;
  void end_outline() override;
  void add_hstem(int32_t position, int32_t width) override;
  void add_vstem(int32_t position, int32_t width) override;
  void add_component(int32_t index, int32_t dx, int32_t dy, double sx, double sy) override;
  // A strike image: the document's strike of that size (made when missing)
  // gets the glyph's bitmap character, rows top first, over the pixel
  // rectangle left x, bottom y - 1, right x + width, top y - 1 + height;
  // its width is the advance in pixels.
  void add_bitmap(const eng::TRANSFER_IMAGE* image, int32_t ppem, int32_t x, int32_t y, int32_t advance) override;
  // Guides go to the document's guides (one set per document, whatever
  // glyph they came with), at their height or x position.
  void add_hguide(int32_t position) override;
  void add_vguide(int32_t position) override;
  // A background image: the glyph's background character gets a bitmap
  // over the rectangle, one pixel per font unit (the image stretched to
  // it, rows top first); a rectangle over 4,096 units a side is not kept.
  void set_background(const eng::TRANSFER_IMAGE* image, int32_t x0, int32_t y0, int32_t x1, int32_t y1) override;
  void add_kerning(int32_t left, int32_t right, int32_t value) override;
  void add_vkerning(int32_t first, int32_t second, int32_t value) override;
  // The font's layout (class texts, the prolog under the empty tag, one
  // feature text per tag) is kept with the font (kept_tables.h) at
  // end_font, for generation to hand back to the engine.
  void add_class(const char* text) override;
  void add_feature(const char* tag, const char* text) override;

  // Keeps each glyph's character of the first font built (retained, in
  // glyph order) in *chars, for a psautohint pass that comes later.
  void KeepGlyphCharacters(std::vector<Obj>* chars) { glyphChars_ = chars; }
  // Gives a font this receiver built from a read without the psautohint
  // pass what the pass's own read of the same file sent (HintPassResult):
  // its zone edges, then each glyph's stems to the character kept for it,
  // as the hinted read would have built them.  UI thread.
  static void ApplyHintPass(Obj font, const std::vector<Obj>& glyphChars, const struct HintPassResult& pass);

  // S(v): font units to internal 16.16 units at this font's em,
  // floor(x + 0.5) in internal units of 1/65536.
  Fixed Scale(double value) const;

 private:
  void DropFont();
  void KeepFont();
  void AddStem(int32_t type, uint16_t flags, int32_t position, int32_t width);
  void AddGuide(int32_t position, bool horizontal);

  Obj doc_ = nullptr;        // the document being built (retained)
  Obj font_ = nullptr;       // its font (held by the document)
  bool kept_ = false;        // doc_ is already in documents_
  Obj character_ = nullptr;  // the open character (held by "chars")
  Obj path_ = nullptr;       // where contours go (the character's or a mask)
  Obj maskPath_ = nullptr;   // the glyph's mask outline: its background character's path
  std::unique_ptr<_Impl> impl_;  // the open contour, name rules, choices
  Obj hstems_ = nullptr;
  Obj vstems_ = nullptr;
  Obj kerning_ = nullptr;
  Obj vkerning_ = nullptr;
  int32_t userEm_ = 1000;
  int32_t glyphCounter_ = 0;
  int32_t fileKind_ = 0;
  int32_t fontType_ = 10;
  int32_t stemSnapH_ = 0, stemSnapV_ = 0;
  uint32_t dateHigh_ = 0, dateLow_ = 0;
  bool zoneOpen_ = false;    // a zone's bottom edge has arrived
  int32_t zoneKind_ = 0;
  Fixed zoneBottom_ = 0;
  int32_t blueZones_ = 0;
  bool refused_ = false;     // the current font was refused: its calls are dropped
  LayoutTexts layout_;       // the layout texts received for the current font
  std::unordered_set<Obj> glyphNames_;  // the interned names of this font's glyphs (held by "Encoding")
  std::vector<Obj> documents_;  // finished or accepted documents (retained)
  std::vector<Obj>* glyphChars_ = nullptr;  // KeepGlyphCharacters
  int32_t fontsBegun_ = 0;
};

// What a read with the psautohint pass sends of the pass's work: each
// glyph's stems (font units, in the read's glyph order) and the zone
// edges (set_metric kinds 13 and 14, in their order).  HintPass fills it.
struct HintPassResult {
  struct Glyph {
    std::vector<std::pair<int32_t, int32_t>> hstems, vstems;  // (position, width)
  };
  std::vector<Glyph> glyphs;
  std::vector<std::pair<int32_t, double>> zones;
};

// Releases what GetResult or OpenFontThroughEngine answered: each font's
// document (its manager taken away first), then the array.  Null is
// allowed.  A caller that hands a document to the editor keeps it instead.
void ReleaseOpenResult(Obj result);

// The font file's 'name' records as the font keeps them (tag NameRecords,
// an array of strings): each record one string "R platform encoding
// language nameID " + its text in UTF-8 (unpaired surrogates kept as
// three-byte sequences, so every UTF-16 text comes back as it was); one
// string "S" + tab-separated family, style, full and PostScript names as
// the editor had them after reading (a name the user changes since then
// drops the records of its name IDs: 1 and 16, 2 and 17, 4, 6, and is
// replaced by the new one in the records that name the font otherwise:
// 3, 18, 21, 22, 25).
struct KeptNameRecord {
  int32_t platform = 3, encoding = 1, language = 0x409, nameId = 0;
  std::u16string text;
};
std::string KeptNameRecordLine(const KeptNameRecord& record);
bool ParseKeptNameRecordLine(const std::string& line, KeptNameRecord* record);
// The records of `font` to write back (those of renamed IDs left out).
std::vector<KeptNameRecord> KeptNameRecordsToWrite(Obj font);

// A character's code points beside its Unicode: kip/model/more_unicodes.h
// (CharMoreUnicodes, SetCharMoreUnicodes, CharAllUnicodes).

// Answers the transfer's questions on the reader thread without touching
// editor objects.  A choice among several fonts is handed to the UI thread
// (see PendingChoice) and the reader waits for it.
class TransferUICalls;
class OpenAnswerer : public eng::bv2kip_transfer {
 public:
  // direct: the choices run on the calling thread (no reader thread).
  explicit OpenAnswerer(bool direct = false);
  ~OpenAnswerer() override;
  // The receiver whose record keeps the choices (none: a record of the
  // answerer's own), and the reader's calls onto the UI thread (none: the
  // open's loop runs a pending choice through RunPendingChoice).
  void Attach(BV2KipTransfer* receiver, TransferUICalls* ui);

  bool begin_reading(int32_t kind) override;
  void offer_choices(int32_t count, const char* names) override;
  bool choice(int32_t index) override;
  bool reserve_glyphs(int32_t count) override;
  void add_axis(const char* name, double minimum, double maximum) override;
  void set_design(const double* values) override;
  bool get_design(double* values) override;

  // --- the UI side ---
  // Runs a pending choice (the record's ChooseFonts) and wakes the reader.
  // Answers true when one was run.
  bool RunPendingChoice();
  // Answers a pending choice with "nothing chosen" (a stop) and refuses
  // every later one.
  void CancelChoices();

  int32_t kind() const { return kind_.load(); }
  bool kindRefused() const { return kindRefused_.load(); }
  int32_t announced() const { return announced_.load(); }

 private:
  bool direct_;
  BV2KipTransfer::_Impl* impl_ = nullptr;
  std::unique_ptr<BV2KipTransfer> own_;  // the record's holder when none is attached
  TransferUICalls* ui_ = nullptr;
  std::atomic<int32_t> kind_{0};
  std::atomic<bool> kindRefused_{false};
  std::atomic<int32_t> announced_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool pending_ = false;
  bool choosing_ = false;  // the UI thread runs the pending choice
  bool cancelled_ = false;
};

template <typename F>
decltype(auto) EngineCall(EngineWork work, F&& f) {
  try {
    return f();
  } catch (const eng::Error& e) {
    RaiseEngineFailure(e.code(), work);
  } catch (const std::bad_alloc&) {
    RaiseEngineFailure(kEngineNoMemoryCode, work);
  }
}

template <typename F>
void EngineOutcome::Run(F&& f) noexcept {
  try {
    status = f();
  } catch (const eng::Error& e) {
    code = e.code() != 0 ? e.code() : kEngineNoMemoryCode;
  } catch (const std::bad_alloc&) {
    code = kEngineNoMemoryCode;
  } catch (...) {
    // Anything else from a reader is a damaged file.
    code = eng::kErrFormat;
  }
}

}  // namespace kip
