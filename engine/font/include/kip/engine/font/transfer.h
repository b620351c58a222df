// The transfer protocol: a whole font crosses between the engine's FONT
// and any other font model as a stream of calls on one receiver,
// `bv2kip_transfer`.  A producer (SendFontToTransfer, transfer_send.h; the
// editor's converter; the open dispatcher) walks its font and calls the
// operations in a fixed order; the receiver builds what it wants.
//
// Order of calls for one font (optional steps in brackets):
//   [begin_reading] [offer_choices, choice...] [add_axis..., add_axis(null),
//   set_design, offer_choices, get_design, choice...] begin_font; header
//   calls in any order (set_name, add_name_record, set_flag, set_value,
//   set_metric, set_font_type, add_class, add_feature, [begin_mask, outline,
//   end_outline]); reserve_glyphs (false: the producer sets status -9 and
//   stops); per glyph begin_glyph, components, outline, end_outline, [mask],
//   hints, guides, bitmaps, [background], end_glyph; set_encoding_name...;
//   kerning (by index, then by name); end_font; is_ok.
// add_feature with the empty tag carries the layout's prolog (its language
// systems and class definitions), sent before the features.
//
// Values: integer font units, y up.  Texts are NUL-terminated and valid
// only during the call.  Glyphs are named by index (begin_glyph order) or
// name.  Failures are eng::Error thrown by whoever fails; nothing in the
// protocol catches them.  A progress callback stops a send by throwing
// Error(kErrCancelled).  Protocol refusals stay values (status -9).
//
// Threads: a receiver serves one thread at a time; nothing is
// process-wide.  TRANSFER_LOG records calls on one thread and replays them
// on another (see below).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace eng {

class FONT;

// The image record of set_background and add_bitmap: one bit per pixel,
// rows in the engine image's order, bytesPerRow bytes per row.
struct TRANSFER_IMAGE {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bytesPerRow = 0;
  const uint8_t* bits = nullptr;
};

// The bytes an image record covers (height × bytesPerRow).  Refused with
// Error(kErrRange): a negative width or height, rows shorter than
// (width + 7) / 8 bytes, a size above 0x7FFFFFFF bytes, or no bits for a
// non-empty image.
int32_t CheckTransferImage(const TRANSFER_IMAGE& image);

// Open status codes kept in `status`.
enum : int32_t {
  kTransferOk = 0,
  kTransferGlyphCountRefused = -9,
};

// The operations in slot order (the log's record kinds).
enum class TransferOp : int32_t {
  kGetFont = 1, kIsOk, kBeginReading, kOfferChoices, kChoice, kBeginFont, kEndFont, kSetName,
  kAddNameRecord, kSetMetric, kSetValue, kSetFlag, kSetFeatureFile, kReserved14, kAddFeature,
  kReserved16, kReserved17, kReserved18, kReserved19, kAddClass, kSetFontType, kSetEncodingName,
  kReserveGlyphs, kBeginGlyph, kEndGlyph, kBeginMask, kGlyphIndex, kMoveTo, kLineTo, kCurveTo,
  kEndOutline, kAddHStem, kAddVStem, kAddHintReplacement, kAddHGuide, kAddVGuide, kSetBackground,
  kAddBitmap, kAddComponentByName, kAddComponent, kAddKerningByName, kAddKerning,
  kAddVKerningByName, kAddVKerning, kAddAxis, kSetDesign, kGetDesign, kMoveToExact, kLineToExact,
  kCurveToExact,
};

// add_name_record's language word for a record of another platform or
// encoding than Windows Unicode: bit 28 set, the platform in bits 24..27,
// the encoding in bits 16..23, the language in the low 16 bits.
inline constexpr int32_t kNameRecordKeyed = 1 << 28;
inline int32_t NameRecordKey(int32_t platform, int32_t encoding, int32_t language) {
  if (platform == 3 && encoding == 1) return language & 0xFFFF;
  return kNameRecordKeyed | ((platform & 0xF) << 24) | ((encoding & 0xFF) << 16) | (language & 0xFFFF);
}
// The platform, encoding and language of such a word.
inline void NameRecordUnkey(int32_t word, int32_t* platform, int32_t* encoding, int32_t* language) {
  const bool keyed = (word & kNameRecordKeyed) != 0;
  *platform = keyed ? (word >> 24) & 0xF : 3;
  *encoding = keyed ? (word >> 16) & 0xFF : 1;
  *language = word & 0xFFFF;
}

// The name of an operation ("begin_glyph"), "?" outside the list.
const char* TransferOpName(TransferOp op);

// The receiver.  Every operation has a default: empty, or the answers true
// (is_ok, begin_reading, choice, reserve_glyphs), false (get_design) and
// null (get_font).
class bv2kip_transfer {
 public:
  bv2kip_transfer() = default;
  virtual ~bv2kip_transfer();
  bv2kip_transfer(const bv2kip_transfer&) = delete;
  bv2kip_transfer& operator=(const bv2kip_transfer&) = delete;

  virtual FONT* get_font() { return nullptr; }
  virtual bool is_ok(FONT* /*font*/) { return true; }
  virtual bool begin_reading(int32_t /*kind*/) { return true; }
  // count names stored one after another, each NUL-terminated.
  virtual void offer_choices(int32_t /*count*/, const char* /*names*/) {}
  virtual bool choice(int32_t /*index*/) { return true; }
  virtual void begin_font(const char* /*name*/) {}
  virtual void end_font() {}
  virtual void set_name(int32_t /*kind*/, const char* /*text*/) {}
  // A 'name' record.  `language` is the record's language for a Windows
  // Unicode record (platform 3, encoding 1); any other record carries
  // kNameRecordKeyed with its platform and encoding (NameRecordKey).
  virtual void add_name_record(int32_t /*nameId*/, const char16_t* /*text*/, int32_t /*language*/) {}
  virtual void set_metric(int32_t /*kind*/, double /*value*/) {}
  virtual void set_value(int32_t /*kind*/, int32_t /*value*/) {}
  // Kinds: 1 embedding word (OS/2 fsType), 2 fixed pitch, 3 style bits,
  // 4 vertical metrics (non-zero: the font has vertical metrics of its own,
  // its source had 'vhea', so generating writes vhea, vmtx and VORG even
  // when every glyph shares one vertical metric).
  virtual void set_flag(int32_t /*kind*/, int32_t /*value*/) {}
  // Keeps a copy of the path (null clears it).
  virtual void set_feature_file(const char* path);
  virtual void reserved14(int32_t /*value*/) {}
  virtual void add_feature(const char* /*tag*/, const char* /*text*/) {}
  virtual void reserved16(int32_t /*value*/) {}
  virtual void reserved17(int32_t /*value*/) {}
  virtual void reserved18(int32_t /*value*/) {}
  virtual void reserved19(int32_t /*value*/) {}
  virtual void add_class(const char* /*text*/) {}
  virtual void set_font_type(int32_t /*type*/) {}
  virtual void set_encoding_name(int32_t /*code*/, const char* /*name*/) {}
  virtual bool reserve_glyphs(int32_t /*count*/) { return true; }
  virtual void begin_glyph(const char* /*name*/, const int32_t* /*values*/, int32_t /*count*/, int32_t /*advance*/,
                           int32_t /*top*/, int32_t /*bottom*/) {}
  virtual void end_glyph() {}
  virtual void begin_mask() {}
  virtual void glyph_index(int32_t /*index*/) {}
  virtual void move_to(int32_t /*x*/, int32_t /*y*/, int32_t /*open*/) {}
  virtual void line_to(int32_t /*x*/, int32_t /*y*/) {}
  virtual void curve_to(int32_t /*x1*/, int32_t /*y1*/, int32_t /*x2*/, int32_t /*y2*/, int32_t /*x*/,
                        int32_t /*y*/) {}
  virtual void end_outline() {}
  virtual void add_hstem(int32_t /*position*/, int32_t /*width*/) {}
  virtual void add_vstem(int32_t /*position*/, int32_t /*width*/) {}
  virtual void add_hint_replacement(int32_t /*kind*/, int32_t /*value*/) {}
  virtual void add_hguide(int32_t /*position*/) {}
  virtual void add_vguide(int32_t /*position*/) {}
  virtual void set_background(const TRANSFER_IMAGE* /*image*/, int32_t /*x0*/, int32_t /*y0*/, int32_t /*x1*/,
                              int32_t /*y1*/) {}
  virtual void add_bitmap(const TRANSFER_IMAGE* /*image*/, int32_t /*ppem*/, int32_t /*x*/, int32_t /*y*/,
                          int32_t /*advance*/) {}
  virtual void add_component_by_name(const char* /*name*/, int32_t /*dx*/, int32_t /*dy*/, double /*sx*/,
                                     double /*sy*/) {}
  virtual void add_component(int32_t /*index*/, int32_t /*dx*/, int32_t /*dy*/, double /*sx*/, double /*sy*/) {}
  virtual void add_kerning_by_name(const char* /*left*/, const char* /*right*/, int32_t /*value*/) {}
  virtual void add_kerning(int32_t /*left*/, int32_t /*right*/, int32_t /*value*/) {}
  virtual void add_vkerning_by_name(const char* /*first*/, const char* /*second*/, int32_t /*value*/) {}
  virtual void add_vkerning(int32_t /*first*/, int32_t /*second*/, int32_t /*value*/) {}
  virtual void add_axis(const char* /*name*/, double /*minimum*/, double /*maximum*/) {}
  virtual void set_design(const double* /*values*/) {}
  virtual bool get_design(double* /*values*/) { return false; }
  // The outline calls in fractional font units, for producers whose
  // points are not whole units (a CFF outline's, the editor's 16.16
  // paths).  The defaults round each value half down (RoundHalfDown) and
  // make the whole-unit call, so a receiver that keeps whole units needs
  // nothing more.
  virtual void move_to_exact(double x, double y, int32_t open);
  virtual void line_to_exact(double x, double y);
  virtual void curve_to_exact(double x1, double y1, double x2, double y2, double x, double y);

  void SetStatus(int32_t value) { status = value; }
  int32_t GetStatus() const { return status; }
  const char* FeatureFile() const { return feature_file_.empty() && !hasFeatureFile_ ? nullptr : feature_file_.c_str(); }

  int32_t status = kTransferOk;
  // Lines the sender adds to a generation's report, before the run's own:
  // (level, text), levels as the report's (1 warning, 2 error).
  std::vector<std::pair<int32_t, std::string>> reportNotes;

 private:
  std::string feature_file_;
  bool hasFeatureFile_ = false;
};

// Where a receiver writes its report lines (the duplicate-Unicode line):
// the default writes the text to the standard output.
using TransferMessageSink = void (*)(void* context, const char* text);
void StandardOutputSink(void* context, const char* text);

// One recorded call with copies of its arguments.
struct TRANSFER_CALL {
  TransferOp op = TransferOp::kGetFont;
  int32_t ints[6] = {};
  double reals[2] = {};
  bool hasText = false;  // text given (not null)
  bool hasText2 = false;
  std::string text;
  std::string text2;
  std::u16string utf16;
  std::vector<int32_t> values;   // Unicode values
  std::vector<double> design;    // set_design / get_design coordinates
  std::vector<uint8_t> bytes;    // image bits (rows of ints[2] bytes) or the choice names
  int32_t answer = 0;            // what an answering call answered while recording
};

// TRANSFER_LOG: a receiver that records every call.  The answering calls
// (begin_reading, offer_choices and choice, reserve_glyphs, get_design,
// with add_axis and set_design that prepare get_design, and is_ok) go to
// the answerer its owner gives (null: the defaults) and their answers are
// recorded.  The log replays into any receiver, whole or chunk by chunk
// while another thread still records: records up to the last safe point
// (after end_glyph, end_font, is_ok, a kerning pair outside a glyph, or
// Finish) may be replayed: a font's kerning, sent after its glyphs, is
// replayed while it is read, and its records' blocks go back to the
// recording as the glyphs' do.  A log
// replayed once, in order, may give the blocks of records it has replayed
// back to its recording (Recycle), so that a long read keeps a few blocks
// in use instead of every record it made; KeepAhead then makes the
// recording wait for the replay rather than run far ahead of it.
class TRANSFER_LOG : public bv2kip_transfer {
 public:
  explicit TRANSFER_LOG(bv2kip_transfer* answerer = nullptr) : answerer_(answerer) {}
  ~TRANSFER_LOG() override;

  // --- recording (the producer's thread) ---------------------------------------
  bool is_ok(FONT* font) override;
  bool begin_reading(int32_t kind) override;
  void offer_choices(int32_t count, const char* names) override;
  bool choice(int32_t index) override;
  void begin_font(const char* name) override;
  void end_font() override;
  void set_name(int32_t kind, const char* text) override;
  void add_name_record(int32_t nameId, const char16_t* text, int32_t language) override;
  void set_metric(int32_t kind, double value) override;
  void set_value(int32_t kind, int32_t value) override;
  void set_flag(int32_t kind, int32_t value) override;
  void set_feature_file(const char* path) override;
  void reserved14(int32_t value) override;
  void add_feature(const char* tag, const char* text) override;
  void reserved16(int32_t value) override;
  void reserved17(int32_t value) override;
  void reserved18(int32_t value) override;
  void reserved19(int32_t value) override;
  void add_class(const char* text) override;
  void set_font_type(int32_t type) override;
  void set_encoding_name(int32_t code, const char* name) override;
  bool reserve_glyphs(int32_t count) override;
  void begin_glyph(const char* name, const int32_t* values, int32_t count, int32_t advance, int32_t top,
                   int32_t bottom) override;
  void end_glyph() override;
  void begin_mask() override;
  void glyph_index(int32_t index) override;
  void move_to(int32_t x, int32_t y, int32_t open) override;
  void line_to(int32_t x, int32_t y) override;
  void curve_to(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x, int32_t y) override;
  void end_outline() override;
  void add_hstem(int32_t position, int32_t width) override;
  void add_vstem(int32_t position, int32_t width) override;
  void add_hint_replacement(int32_t kind, int32_t value) override;
  void add_hguide(int32_t position) override;
  void add_vguide(int32_t position) override;
  void set_background(const TRANSFER_IMAGE* image, int32_t x0, int32_t y0, int32_t x1, int32_t y1) override;
  void add_bitmap(const TRANSFER_IMAGE* image, int32_t ppem, int32_t x, int32_t y, int32_t advance) override;
  void add_component_by_name(const char* name, int32_t dx, int32_t dy, double sx, double sy) override;
  void add_component(int32_t index, int32_t dx, int32_t dy, double sx, double sy) override;
  void add_kerning_by_name(const char* left, const char* right, int32_t value) override;
  void add_kerning(int32_t left, int32_t right, int32_t value) override;
  void add_vkerning_by_name(const char* first, const char* second, int32_t value) override;
  void add_vkerning(int32_t first, int32_t second, int32_t value) override;
  void add_axis(const char* name, double minimum, double maximum) override;
  void set_design(const double* values) override;
  bool get_design(double* values) override;
  void move_to_exact(double x, double y, int32_t open) override;
  void line_to_exact(double x, double y) override;
  void curve_to_exact(double x1, double y1, double x2, double y2, double x, double y) override;

  // Every record so far may be replayed (the producer has finished).
  void Finish();

  // --- reading (any thread) ------------------------------------------------------
  size_t Count() const;
  // Records that may be replayed now.
  size_t SafeCount() const { return safe_.load(std::memory_order_acquire); }
  bool Finished() const { return finished_.load(std::memory_order_acquire); }
  // Waits at most `milliseconds` until records past the first `count` may
  // be replayed or the recording has finished: the replaying side, once it
  // has replayed all it may, sleeps until the recording publishes more (a
  // safe point) rather than for a fixed time.  One thread waits at a time.
  void WaitForRecords(size_t count, int milliseconds) const;
  // Replays records from .. to - 1 (to clamped to Count()) into receiver;
  // answers the number replayed.  The answers of answering calls are not
  // used: the recording answered them.
  size_t Replay(bv2kip_transfer* receiver, size_t from = 0, size_t to = SIZE_MAX) const;
  // Replays the records from *cursor up to the safe point and moves the
  // cursor; answers the number replayed.
  size_t ReplayAvailable(bv2kip_transfer* receiver, size_t* cursor) const;
  // Gives every whole block of records before `upTo` back to the recording,
  // which fills it again before it allocates another.  Those records are
  // gone: replaying, printing or copying one of them is refused
  // (Error(kErrRange); Line answers an empty text).  Counts and indexes
  // stay as they were.
  void Recycle(size_t upTo);
  // The recording waits, before it takes another block, while `blocks`
  // blocks are in use and a whole block of them may be replayed and given
  // back (so a glyph larger than the window still grows it); 0 (the
  // default) never waits.  The replaying side that asks for it calls
  // Recycle as it goes and KeepAhead(0) when it stops replaying.
  void KeepAhead(size_t blocks);
  // One line per call ("begin_glyph \"A\" [0x41] 600 0 0"); numbers in the
  // C form whatever the locale.
  std::string Line(size_t i) const;
  std::string Text() const;
  void Print(std::FILE* out) const;
  // The record i (a copy), for tests and tools.
  TRANSFER_CALL Call(size_t i) const;

 private:
  void Push(TRANSFER_CALL&& c, bool safePoint);
  // A record as kept: the fixed fields, and the texts, lists and bits
  // only for the calls that carry them (most calls carry none).
  struct Payload {
    std::string text, text2;
    std::u16string utf16;
    std::vector<int32_t> values;
    std::vector<double> design;
    std::vector<uint8_t> bytes;
  };
  // The numbers of a call: whole-unit arguments and reals, or the six
  // coordinates of curve_to_exact, kept in the record itself.
  struct Numbers {
    int32_t ints[6];
    double reals[2];
  };
  struct Stored {
    TransferOp op;
    bool hasText, hasText2;
    int32_t answer;
    union {
      Numbers n;
      double exact[6];
    };
    std::unique_ptr<Payload> payload;
  };
  static void ReplayOne(const Stored& c, bv2kip_transfer* r);
  static std::string Format(const Stored& c);
  static void CopyImage(TRANSFER_CALL* c, const TRANSFER_IMAGE* image);
  // Records a call that carries no texts, lists or bits: `fill` sets the
  // numbers of a record whose fields are all zero.
  template <typename Fill>
  void PushPlain(TransferOp op, bool safePoint, Fill&& fill);
  // The next record's place, once KeepAhead lets the recording go on; the
  // record counts once it is published (Records::Publish).  Within a block
  // the recording takes no lock: readers look only at published records,
  // and only the recording adds to the block list, under the lock.
  Stored& Take();
  Stored& TakeLocked(std::unique_lock<std::mutex>& lock);
  void Published(bool safePoint);
  void PushInts(TransferOp op, std::initializer_list<int32_t> ints, bool safePoint);

  bv2kip_transfer* answerer_;
  mutable std::mutex mutex_;
  // The records in blocks of kPerBlock: every record stays in place while
  // records are added, and a block is one allocation for thousands of
  // calls (a glyph's outline is hundreds of them).
  // Blocks given back by Recycle are null in `blocks` and wait in `spare`
  // for the next records (a record's payload goes when it is written again).
  struct Records {
    static constexpr size_t kPerBlock = 4096;
    std::vector<std::unique_ptr<Stored[]>> blocks;
    std::vector<std::unique_ptr<Stored[]>> spare;
    std::atomic<size_t> count{0};  // published records
    size_t released = 0;           // leading blocks given back
    size_t size() const { return count.load(std::memory_order_acquire); }
    // The recording's own: whether the next record needs another block.
    bool Full() const { return count.load(std::memory_order_relaxed) == blocks.size() * kPerBlock; }
    // The next record's place (another block only under the log's lock).
    Stored& Next() {
      // Default-initialised, not zero-filled: Push sets every field.
      const size_t at = count.load(std::memory_order_relaxed);
      if (at == blocks.size() * kPerBlock) {
        if (spare.empty()) {
          blocks.push_back(std::unique_ptr<Stored[]>(new Stored[kPerBlock]));
        } else {
          blocks.push_back(std::move(spare.back()));
          spare.pop_back();
        }
      }
      return blocks[at / kPerBlock][at % kPerBlock];
    }
    // Makes the record Next gave one of the records, written in full.
    void Publish() { count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
    // Null for a record given back.
    const Stored* at(size_t i) const {
      const Stored* block = blocks[i / kPerBlock].get();
      return block != nullptr ? block + i % kPerBlock : nullptr;
    }
  };
  Records calls_;
  size_t ahead_ = 0;                  // KeepAhead's window, in blocks
  std::condition_variable recycled_;  // a block given back, or the window lifted
  // The replaying side waits in WaitForRecords (waiting_ set): a safe point
  // or the end wakes it.
  mutable std::condition_variable published_;
  mutable std::atomic<bool> waiting_{false};
  std::atomic<size_t> safe_{0};
  std::atomic<bool> finished_{false};
  int32_t axisCount_ = 0;
  bool inGlyph_ = false;  // between begin_glyph and end_glyph (the recording's thread)
};

}  // namespace eng
