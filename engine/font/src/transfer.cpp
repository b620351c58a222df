// The transfer protocol's receiver defaults and the call log (transfer.h).
#include "kip/engine/font/transfer.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <initializer_list>
#include <cstring>

#include "kip/engine/errors.h"
#include "kip/engine/numeric.h"

namespace eng {

namespace {

// Gives receivers of a font transfer their default behaviour and defines a log that is itself a
// receiver: it stores calls as records, replays them to another receiver and prints them. Calls
// with text or lists are stored through Push, purely numeric ones through PushPlain or PushInts;
// both take a slot from Take and finish in Published. One thread writes while others read up to
// the safe count, which moves at points such as the end of a glyph. A reader loops over
// WaitForRecords and ReplayAvailable and may return finished blocks with Recycle, which the writer
// can be waiting for.
const char* const kOpNames[] = {
    "?",
    "get_font", "is_ok", "begin_reading", "offer_choices", "choice", "begin_font", "end_font", "set_name",
    "add_name_record", "set_metric", "set_value", "set_flag", "set_feature_file", "reserved14", "add_feature",
    "reserved16", "reserved17", "reserved18", "reserved19", "add_class", "set_font_type", "set_encoding_name",
    "reserve_glyphs", "begin_glyph", "end_glyph", "begin_mask", "glyph_index", "move_to", "line_to", "curve_to",
    "end_outline", "add_hstem", "add_vstem", "add_hint_replacement", "add_hguide", "add_vguide", "set_background",
    "add_bitmap", "add_component_by_name", "add_component", "add_kerning_by_name", "add_kerning",
    "add_vkerning_by_name", "add_vkerning", "add_axis", "set_design", "get_design", "move_to_exact",
    "line_to_exact", "curve_to_exact",
};

// A double in the shortest form that reads back exactly ('.' always).
void AppendReal(std::string* out, double v) {
  // The shortest form of a double needs at most 24 characters, so to_chars cannot run out of room
  // and its error code is not looked at.
  char buffer[32];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  out->append(buffer, r.ptr);
}

void AppendInt(std::string* out, int64_t v) {
  char buffer[24];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  out->append(buffer, r.ptr);
}

// A quoted text with backslash escapes for quotes, backslashes and bytes
// outside 0x20 .. 0x7E; "null" for no text.
void AppendText(std::string* out, bool has, const std::string& text) {
  if (!has) {
    out->append("null");
    return;
  }
  static const char kHex[] = "0123456789ABCDEF";
  out->push_back('"');
  for (unsigned char ch : text) {
    if (ch == '"' || ch == '\\') {
      out->push_back('\\');
      out->push_back(static_cast<char>(ch));
    } else if (ch < 0x20 || ch > 0x7E) {
      out->append("\\x");
      out->push_back(kHex[ch >> 4]);
      out->push_back(kHex[ch & 15]);
    } else {
      out->push_back(static_cast<char>(ch));
    }
  }
  out->push_back('"');
}

void AppendHex(std::string* out, uint32_t v) {
  char buffer[16];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, v, 16);
  out->append("0x");
  // to_chars writes small letters; they are raised to match the digits in AppendText. There are no
  // leading zeros: 10 gives 0xA.
  for (char* p = buffer; p != r.ptr; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  out->append(buffer, r.ptr);
}

}  // namespace

const char* TransferOpName(TransferOp op) {
  const int i = static_cast<int>(op);
  // The name table is indexed by the operation's number, with "?" in slot 0, so the enumeration
  // and the table must keep the same order.
  if (i < 1 || i > static_cast<int>(TransferOp::kCurveToExact)) return "?";
  return kOpNames[i];
}

// Checks the sizes before anything reads the bits and returns how many bytes they take. An image
// of no bytes may have null bits.
int32_t CheckTransferImage(const TRANSFER_IMAGE& image) {
  if (image.width < 0 || image.height < 0 || image.bytesPerRow < 0) Throw(kErrRange);
  // One bit a pixel, rounded up to whole bytes: a width of 9 needs rows of at least 2 bytes.
  const int64_t minRow = (static_cast<int64_t>(image.width) + 7) / 8;
  if (image.bytesPerRow < minRow) Throw(kErrRange);
  // Multiplied in 64 bits, so a product too large for the int32_t result is caught and not
  // wrapped.
  const int64_t total = static_cast<int64_t>(image.bytesPerRow) * image.height;
  if (total > 0x7FFFFFFF) Throw(kErrRange);
  if (total > 0 && image.bits == nullptr) Throw(kErrRange);
  return static_cast<int32_t>(total);
}

void StandardOutputSink(void*, const char* text) {
  // The flush makes each text appear at once, even when stdout is buffered.
  std::fputs(text, stdout);
  std::fflush(stdout);
}

bv2kip_transfer::~bv2kip_transfer() = default;

// The flag is kept beside the string so that an empty path can be told from no path.
void bv2kip_transfer::set_feature_file(const char* path) {
  if (path == nullptr) {
    feature_file_.clear();
    hasFeatureFile_ = false;
  } else {
    feature_file_ = path;
    hasFeatureFile_ = true;
  }
}

namespace {
int32_t WholeUnits(double v) {
  // NaN has to be handled first: clamp would let it through, and casting it to an integer is
  // undefined. The clamp does the same service for values outside 32 bits.
  if (!(v == v)) return 0;  // NaN
  return static_cast<int32_t>(std::clamp(RoundHalfDown(v), -2147483648.0, 2147483647.0));
}
}  // namespace

// The exact calls round and pass on to the whole-unit calls, so a receiver that handles only whole
// units still gets every outline. TRANSFER_LOG overrides all three to keep the doubles.
void bv2kip_transfer::move_to_exact(double x, double y, int32_t open) { move_to(WholeUnits(x), WholeUnits(y), open); }

void bv2kip_transfer::line_to_exact(double x, double y) { line_to(WholeUnits(x), WholeUnits(y)); }

void bv2kip_transfer::curve_to_exact(double x1, double y1, double x2, double y2, double x, double y) {
  curve_to(WholeUnits(x1), WholeUnits(y1), WholeUnits(x2), WholeUnits(y2), WholeUnits(x), WholeUnits(y));
}

// --- TRANSFER_LOG ---------------------------------------------------------------------

TRANSFER_LOG::~TRANSFER_LOG() = default;

// Called with the mutex held when the current block is full. With a limit set by KeepAhead, the
// writer sleeps here until a reader gives blocks back.
TRANSFER_LOG::Stored& TRANSFER_LOG::TakeLocked(std::unique_lock<std::mutex>& lock) {
  if (ahead_ > 0 && calls_.Full()) {
    recycled_.wait(lock, [&] {
      // Three things end the wait: the limit was lifted, fewer than ahead_ blocks are in use, or
      // the oldest block still held is not wholly below the safe point. The last prevents a
      // deadlock: readers cannot finish that block until the writer goes on, so waiting for its
      // return would never end.
      return ahead_ == 0 || calls_.blocks.size() - calls_.released < ahead_ ||
             safe_.load(std::memory_order_relaxed) < (calls_.released + 1) * Records::kPerBlock;
    });
  }
  return calls_.Next();
}

TRANSFER_LOG::Stored& TRANSFER_LOG::Take() {
  // Only this thread adds blocks, and readers never look past the published
  // count, so a record inside the current block needs no lock.  Recycle
  // gives back only blocks wholly below the published count.
  if (!calls_.Full()) return calls_.Next();
  // From here on the block list itself can change, which Replay, Line and Call read under the same
  // mutex.
  std::unique_lock<std::mutex> lock(mutex_);
  return TakeLocked(lock);
}

// Counts the record just filled, so it must come after the last write to it. Records that are not
// safe points become visible to Count but do not move safe_; the next safe point releases them all
// together.
void TRANSFER_LOG::Published(bool safePoint) {
  calls_.Publish();
  if (!safePoint) return;
  // The store and the look at waiting_ are both sequentially consistent, as
  // are WaitForRecords' own: either the waiter sees the new safe point or
  // this sees the waiter, and the lock taken before the wake keeps it from
  // coming between the waiter's look and its sleep.
  safe_.store(calls_.count.load(std::memory_order_relaxed));
  if (waiting_.load()) {
    { std::lock_guard<std::mutex> lock(mutex_); }
    published_.notify_all();
  }
}

// Stores a call that may carry text or lists. The slot can come from a recycled block and still
// hold an older call, so each part is written again and the old payload dropped.
void TRANSFER_LOG::Push(TRANSFER_CALL&& c, bool safePoint) {
  Stored& k = Take();
  k.op = c.op;
  k.hasText = c.hasText;
  k.hasText2 = c.hasText2;
  k.answer = c.answer;
  std::copy(std::begin(c.ints), std::end(c.ints), k.n.ints);
  std::copy(std::begin(c.reals), std::end(c.reals), k.n.reals);
  k.payload.reset();
  // The payload is allocated only if something is in it. A text that is present but empty gets
  // none; hasText alone then tells it from a null text.
  if (!c.text.empty() || !c.text2.empty() || !c.utf16.empty() || !c.values.empty() || !c.design.empty() ||
      !c.bytes.empty()) {
    // The initialisers follow the order of Payload's fields, so a field moved there has to be
    // moved here.
    k.payload.reset(new Payload{std::move(c.text), std::move(c.text2), std::move(c.utf16), std::move(c.values),
                                std::move(c.design), std::move(c.bytes)});
  }
  Published(safePoint);
}

// The path for calls made of numbers only: no TRANSFER_CALL is built and nothing is allocated for
// a payload. What an earlier call left in a reused slot is reset before fill writes the new
// numbers.
template <typename Fill>
void TRANSFER_LOG::PushPlain(TransferOp op, bool safePoint, Fill&& fill) {
  Stored& k = Take();
  k.op = op;
  k.hasText = k.hasText2 = false;
  k.answer = 0;
  std::fill(std::begin(k.exact), std::end(k.exact), 0.0);
  k.payload.reset();
  fill(k);
  Published(safePoint);
}

void TRANSFER_LOG::PushInts(TransferOp op, std::initializer_list<int32_t> ints, bool safePoint) {
  PushPlain(op, safePoint, [&](Stored& k) { std::copy(ints.begin(), ints.end(), k.n.ints); });
}

// Gives back the blocks that lie wholly below upTo. The caller must be finished with those
// records, because Replay and Line read a block after letting go of the mutex.
void TRANSFER_LOG::Recycle(size_t upTo) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The division rounds down: with upTo at two blocks and five records, two blocks go back and
    // the third stays. Unpublished records are never counted in.
    const size_t whole = std::min(upTo, calls_.size()) / Records::kPerBlock;
    if (whole <= calls_.released) return;
    // A record's payload goes when the record is written again (or with
    // the log), so nothing here reads the block.
    for (; calls_.released < whole; ++calls_.released) calls_.spare.push_back(std::move(calls_.blocks[calls_.released]));
  }
  // Wakes a writer sleeping in TakeLocked, which can now reuse a spare block.
  recycled_.notify_all();
}

// Sets how many blocks may be in use before the writer waits; 0 means no limit. The wake lets a
// writer already asleep judge the new value.
void TRANSFER_LOG::KeepAhead(size_t blocks) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ahead_ = blocks;
  }
  recycled_.notify_all();
}

// Ends the log: everything counted becomes safe to replay, even if the last record was no safe
// point. Without this a reader would never get the tail.
void TRANSFER_LOG::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The count is stored before the flag, so a reader that sees finished_ also sees the final
    // safe count. Holding the mutex keeps the change from falling between a waiter's test and its
    // sleep.
    safe_.store(calls_.size(), std::memory_order_release);
    finished_.store(true, std::memory_order_release);
  }
  published_.notify_all();
}

// Sleeps until more than count records are safe, the log is finished or the time is up. It does
// not say which, so the caller has to look at the safe count again. A negative time counts as 0.
void TRANSFER_LOG::WaitForRecords(size_t count, int milliseconds) const {
  std::unique_lock<std::mutex> lock(mutex_);
  waiting_.store(true);
  published_.wait_for(lock, std::chrono::milliseconds(std::max(milliseconds, 0)),
                      [&] { return safe_.load() > count || finished_.load(); });
  waiting_.store(false);
}

size_t TRANSFER_LOG::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_.size();
}

// Returns a full copy, so the result stays valid after the record is recycled. An index past the
// end, or one in a block already given back, raises kErrRange, where Line answers with an empty
// string.
TRANSFER_CALL TRANSFER_LOG::Call(size_t i) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (i >= calls_.size() || calls_.at(i) == nullptr) Throw(kErrRange);
  const Stored& k = *calls_.at(i);
  TRANSFER_CALL c;
  c.op = k.op;
  c.hasText = k.hasText;
  c.hasText2 = k.hasText2;
  c.answer = k.answer;
  if (k.op == TransferOp::kCurveToExact) {
    // The six coordinates of an exact curve are handed out in design. Such a record has no
    // payload, so the copying below does not overwrite them.
    c.design.assign(std::begin(k.exact), std::end(k.exact));
  } else {
    std::copy(std::begin(k.n.ints), std::end(k.n.ints), c.ints);
    std::copy(std::begin(k.n.reals), std::end(k.n.reals), c.reals);
  }
  if (k.payload) {
    c.text = k.payload->text;
    c.text2 = k.payload->text2;
    c.utf16 = k.payload->utf16;
    c.values = k.payload->values;
    c.design = k.payload->design;
    c.bytes = k.payload->bytes;
  }
  return c;
}

// Checks the image before copying, then keeps its own copy of the bits, so the caller may release
// them after the call. Width, height and row length go to ints 0 to 2, where ReplayOne and Format
// look for them.
void TRANSFER_LOG::CopyImage(TRANSFER_CALL* c, const TRANSFER_IMAGE* image) {
  if (image == nullptr) Throw(kErrRange);
  const int32_t total = CheckTransferImage(*image);
  c->ints[0] = image->width;
  c->ints[1] = image->height;
  c->ints[2] = image->bytesPerRow;
  if (total > 0) c->bytes.assign(image->bits, image->bits + total);
}

namespace {

// The order of the numbers given here is the order in which ReplayOne and Format read them back.
TRANSFER_CALL MakeCall(TransferOp op, std::initializer_list<int32_t> ints = {}) {
  TRANSFER_CALL c;
  c.op = op;
  int k = 0;
  for (int32_t v : ints) c.ints[k++] = v;
  return c;
}

// Null and empty stay different: only the flag is cleared for null, and replay passes null again.
void SetText(TRANSFER_CALL* c, const char* text) {
  c->hasText = text != nullptr;
  if (text != nullptr) c->text = text;
}

void SetText2(TRANSFER_CALL* c, const char* text) {
  c->hasText2 = text != nullptr;
  if (text != nullptr) c->text2 = text;
}

}  // namespace

// The questions work alike: the answerer is asked first, so that its answer can be stored with the
// call, and without an answerer the log says yes, except in get_design. The font pointer is not
// kept; a replay passes null.
bool TRANSFER_LOG::is_ok(FONT* font) {
  TRANSFER_CALL c = MakeCall(TransferOp::kIsOk);
  const bool answer = answerer_ != nullptr ? answerer_->is_ok(font) : true;
  c.answer = answer ? 1 : 0;
  Push(std::move(c), true);
  return answer;
}

bool TRANSFER_LOG::begin_reading(int32_t kind) {
  TRANSFER_CALL c = MakeCall(TransferOp::kBeginReading, {kind});
  const bool answer = answerer_ != nullptr ? answerer_->begin_reading(kind) : true;
  c.answer = answer ? 1 : 0;
  Push(std::move(c), false);
  return answer;
}

void TRANSFER_LOG::offer_choices(int32_t count, const char* names) {
  // Checked before the loop reads through names.
  if (count < 0 || (count > 0 && names == nullptr)) Throw(kErrRange);
  TRANSFER_CALL c = MakeCall(TransferOp::kOfferChoices, {count});
  const char* p = names;
  for (int32_t i = 0; i < count; ++i) {
    // names holds count texts one after another, each with its own end mark: "Roman" and "Bold"
    // take 6 + 5 = 11 bytes. The end marks are stored too, so a replay can hand on the bytes
    // unchanged.
    const size_t n = std::strlen(p) + 1;
    c.bytes.insert(c.bytes.end(), p, p + n);
    p += n;
  }
  if (answerer_ != nullptr) answerer_->offer_choices(count, names);
  Push(std::move(c), false);
}

bool TRANSFER_LOG::choice(int32_t index) {
  TRANSFER_CALL c = MakeCall(TransferOp::kChoice, {index});
  const bool answer = answerer_ != nullptr ? answerer_->choice(index) : true;
  c.answer = answer ? 1 : 0;
  Push(std::move(c), false);
  return answer;
}

void TRANSFER_LOG::begin_font(const char* name) {
  TRANSFER_CALL c = MakeCall(TransferOp::kBeginFont);
  SetText(&c, name);
  Push(std::move(c), false);
}

// A safe point, so a reader following the log gets the end of the font without waiting for another
// call.
void TRANSFER_LOG::end_font() { PushInts(TransferOp::kEndFont, {}, true); }

void TRANSFER_LOG::set_name(int32_t kind, const char* text) {
  TRANSFER_CALL c = MakeCall(TransferOp::kSetName, {kind});
  SetText(&c, text);
  Push(std::move(c), false);
}

void TRANSFER_LOG::add_name_record(int32_t nameId, const char16_t* text, int32_t language) {
  // The language is the last argument but the second number; ReplayOne puts it back in its place.
  TRANSFER_CALL c = MakeCall(TransferOp::kAddNameRecord, {nameId, language});
  c.hasText = text != nullptr;
  if (text != nullptr) c.utf16 = text;
  Push(std::move(c), false);
}

void TRANSFER_LOG::set_metric(int32_t kind, double value) {
  PushPlain(TransferOp::kSetMetric, false, [&](Stored& k) {
    k.n.ints[0] = kind;
    k.n.reals[0] = value;
  });
}

void TRANSFER_LOG::set_value(int32_t kind, int32_t value) { PushInts(TransferOp::kSetValue, {kind, value}, false); }
void TRANSFER_LOG::set_flag(int32_t kind, int32_t value) { PushInts(TransferOp::kSetFlag, {kind, value}, false); }

void TRANSFER_LOG::set_feature_file(const char* path) {
  // The base class keeps the path as well, so the log holds it as state besides recording the
  // call.
  bv2kip_transfer::set_feature_file(path);
  TRANSFER_CALL c = MakeCall(TransferOp::kSetFeatureFile);
  SetText(&c, path);
  Push(std::move(c), false);
}

void TRANSFER_LOG::reserved14(int32_t v) { PushInts(TransferOp::kReserved14, {v}, false); }
void TRANSFER_LOG::reserved16(int32_t v) { PushInts(TransferOp::kReserved16, {v}, false); }
void TRANSFER_LOG::reserved17(int32_t v) { PushInts(TransferOp::kReserved17, {v}, false); }
void TRANSFER_LOG::reserved18(int32_t v) { PushInts(TransferOp::kReserved18, {v}, false); }
void TRANSFER_LOG::reserved19(int32_t v) { PushInts(TransferOp::kReserved19, {v}, false); }

void TRANSFER_LOG::add_feature(const char* tag, const char* text) {
  TRANSFER_CALL c = MakeCall(TransferOp::kAddFeature);
  SetText(&c, tag);
  SetText2(&c, text);
  Push(std::move(c), false);
}

void TRANSFER_LOG::add_class(const char* text) {
  TRANSFER_CALL c = MakeCall(TransferOp::kAddClass);
  SetText(&c, text);
  Push(std::move(c), false);
}

void TRANSFER_LOG::set_font_type(int32_t type) { PushInts(TransferOp::kSetFontType, {type}, false); }

void TRANSFER_LOG::set_encoding_name(int32_t code, const char* name) {
  TRANSFER_CALL c = MakeCall(TransferOp::kSetEncodingName, {code});
  SetText(&c, name);
  Push(std::move(c), false);
}

bool TRANSFER_LOG::reserve_glyphs(int32_t count) {
  TRANSFER_CALL c = MakeCall(TransferOp::kReserveGlyphs, {count});
  const bool answer = answerer_ != nullptr ? answerer_->reserve_glyphs(count) : true;
  c.answer = answer ? 1 : 0;
  // A safe point: a following reader can receive the number of glyphs before the first glyph is
  // complete.
  Push(std::move(c), true);
  return answer;
}

void TRANSFER_LOG::begin_glyph(const char* name, const int32_t* values, int32_t count, int32_t advance, int32_t top,
                               int32_t bottom) {
  if (count < 0 || (count > 0 && values == nullptr)) Throw(kErrRange);
  // count is stored for Call only; a replay takes the number of values from the list itself.
  TRANSFER_CALL c = MakeCall(TransferOp::kBeginGlyph, {count, advance, top, bottom});
  SetText(&c, name);
  c.values.assign(values, values + count);
  // While this is set, kerning calls are no safe points, so a reader never stops in the middle of
  // a glyph because of them.
  inGlyph_ = true;
  Push(std::move(c), false);
}

void TRANSFER_LOG::end_glyph() {
  inGlyph_ = false;
  // The usual safe point: all calls since begin_glyph become available to ReplayAvailable in one
  // go.
  PushInts(TransferOp::kEndGlyph, {}, true);
}
void TRANSFER_LOG::begin_mask() { PushInts(TransferOp::kBeginMask, {}, false); }
void TRANSFER_LOG::glyph_index(int32_t index) { PushInts(TransferOp::kGlyphIndex, {index}, false); }
void TRANSFER_LOG::move_to(int32_t x, int32_t y, int32_t open) { PushInts(TransferOp::kMoveTo, {x, y, open}, false); }
void TRANSFER_LOG::line_to(int32_t x, int32_t y) { PushInts(TransferOp::kLineTo, {x, y}, false); }
// Six numbers, the most that a call here puts into ints.
void TRANSFER_LOG::curve_to(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x, int32_t y) {
  PushInts(TransferOp::kCurveTo, {x1, y1, x2, y2, x, y}, false);
}
void TRANSFER_LOG::move_to_exact(double x, double y, int32_t open) {
  PushPlain(TransferOp::kMoveToExact, false, [&](Stored& k) {
    // The whole number open goes to ints and the coordinates to reals, unrounded; Format prints
    // them in argument order again.
    k.n.ints[0] = open;
    k.n.reals[0] = x;
    k.n.reals[1] = y;
  });
}
void TRANSFER_LOG::line_to_exact(double x, double y) {
  PushPlain(TransferOp::kLineToExact, false, [&](Stored& k) {
    k.n.reals[0] = x;
    k.n.reals[1] = y;
  });
}
// The six coordinates stay in the record: no list per curve.
void TRANSFER_LOG::curve_to_exact(double x1, double y1, double x2, double y2, double x, double y) {
  PushPlain(TransferOp::kCurveToExact, false, [&](Stored& k) {
    const double v[6] = {x1, y1, x2, y2, x, y};
    std::copy(std::begin(v), std::end(v), k.exact);
  });
}
void TRANSFER_LOG::end_outline() { PushInts(TransferOp::kEndOutline, {}, false); }
void TRANSFER_LOG::add_hstem(int32_t p, int32_t w) { PushInts(TransferOp::kAddHStem, {p, w}, false); }
void TRANSFER_LOG::add_vstem(int32_t p, int32_t w) { PushInts(TransferOp::kAddVStem, {p, w}, false); }
void TRANSFER_LOG::add_hint_replacement(int32_t kind, int32_t value) {
  PushInts(TransferOp::kAddHintReplacement, {kind, value}, false);
}
void TRANSFER_LOG::add_hguide(int32_t p) { PushInts(TransferOp::kAddHGuide, {p}, false); }
void TRANSFER_LOG::add_vguide(int32_t p) { PushInts(TransferOp::kAddVGuide, {p}, false); }

void TRANSFER_LOG::set_background(const TRANSFER_IMAGE* image, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  TRANSFER_CALL c = MakeCall(TransferOp::kSetBackground, {0, 0, 0, 0, 0, 0});
  CopyImage(&c, image);
  // These four values must all be stored: ReplayOne reads indexes 0 to 3 without asking for the
  // size.
  c.values = {x0, y0, x1, y1};
  Push(std::move(c), false);
}

void TRANSFER_LOG::add_bitmap(const TRANSFER_IMAGE* image, int32_t ppem, int32_t x, int32_t y, int32_t advance) {
  TRANSFER_CALL c = MakeCall(TransferOp::kAddBitmap);
  CopyImage(&c, image);
  c.values = {ppem, x, y, advance};
  Push(std::move(c), false);
}

void TRANSFER_LOG::add_component_by_name(const char* name, int32_t dx, int32_t dy, double sx, double sy) {
  TRANSFER_CALL c = MakeCall(TransferOp::kAddComponentByName, {dx, dy});
  SetText(&c, name);
  c.reals[0] = sx;
  c.reals[1] = sy;
  Push(std::move(c), false);
}

void TRANSFER_LOG::add_component(int32_t index, int32_t dx, int32_t dy, double sx, double sy) {
  PushPlain(TransferOp::kAddComponent, false, [&](Stored& k) {
    k.n.ints[0] = index;
    k.n.ints[1] = dx;
    k.n.ints[2] = dy;
    k.n.reals[0] = sx;
    k.n.reals[1] = sy;
  });
}

void TRANSFER_LOG::add_kerning_by_name(const char* left, const char* right, int32_t value) {
  TRANSFER_CALL c = MakeCall(TransferOp::kAddKerningByName, {value});
  SetText(&c, left);
  SetText2(&c, right);
  // Outside a glyph each pair is a safe point of its own; inside one the pair waits for end_glyph.
  // The other three kerning calls follow the same rule.
  Push(std::move(c), !inGlyph_);
}

void TRANSFER_LOG::add_kerning(int32_t left, int32_t right, int32_t value) {
  PushInts(TransferOp::kAddKerning, {left, right, value}, !inGlyph_);
}

void TRANSFER_LOG::add_vkerning_by_name(const char* first, const char* second, int32_t value) {
  TRANSFER_CALL c = MakeCall(TransferOp::kAddVKerningByName, {value});
  SetText(&c, first);
  SetText2(&c, second);
  Push(std::move(c), !inGlyph_);
}

void TRANSFER_LOG::add_vkerning(int32_t first, int32_t second, int32_t value) {
  PushInts(TransferOp::kAddVKerning, {first, second, value}, !inGlyph_);
}

// axisCount_ grows here and tells set_design and get_design how many values their plain pointers
// cover. A null name is recorded and passed on but not counted.
void TRANSFER_LOG::add_axis(const char* name, double minimum, double maximum) {
  TRANSFER_CALL c = MakeCall(TransferOp::kAddAxis);
  SetText(&c, name);
  c.reals[0] = minimum;
  c.reals[1] = maximum;
  if (name != nullptr) {
    // A seventeenth axis is refused before the answerer hears of it and before anything is
    // recorded.
    if (axisCount_ >= 16) Throw(kErrRange);
    ++axisCount_;
  }
  if (answerer_ != nullptr) answerer_->add_axis(name, minimum, maximum);
  Push(std::move(c), false);
}

void TRANSFER_LOG::set_design(const double* values) {
  // The pointer carries no length, so it is checked against the axes announced so far; without
  // axes null is accepted.
  if (axisCount_ > 0 && values == nullptr) Throw(kErrRange);
  TRANSFER_CALL c = MakeCall(TransferOp::kSetDesign, {axisCount_});
  if (axisCount_ > 0) c.design.assign(values, values + axisCount_);
  if (answerer_ != nullptr) answerer_->set_design(values);
  Push(std::move(c), false);
}

// Lets the answerer fill values, which needs room for one number per axis. Without an answerer the
// result is false, and neither the values nor the axis count change.
bool TRANSFER_LOG::get_design(double* values) {
  if (axisCount_ > 0 && values == nullptr) Throw(kErrRange);
  TRANSFER_CALL c = MakeCall(TransferOp::kGetDesign, {axisCount_});
  const bool answer = answerer_ != nullptr ? answerer_->get_design(values) : false;
  c.answer = answer ? 1 : 0;
  if (answer && axisCount_ > 0) c.design.assign(values, values + axisCount_);
  // The receiver forgets the axes once the user has chosen.
  if (answer) axisCount_ = 0;
  Push(std::move(c), false);
  return answer;
}

// --- replay -------------------------------------------------------------------------------

void TRANSFER_LOG::ReplayOne(const Stored& c, bv2kip_transfer* r) {
  static const Payload kNone;
  // Records without a payload share one empty one, so the cases below need no null tests.
  const Payload& p = c.payload ? *c.payload : kNone;
  const int32_t* n = c.n.ints;
  // A null text is passed as null again, and an empty one as "".
  const char* t = c.hasText ? p.text.c_str() : nullptr;
  const char* t2 = c.hasText2 ? p.text2.c_str() : nullptr;
  // The image points into the log's own bytes, so the receiver has to copy what it wants to keep
  // beyond the call.
  auto image = [&c, &p]() {
    TRANSFER_IMAGE im;
    im.width = c.n.ints[0];
    im.height = c.n.ints[1];
    im.bytesPerRow = c.n.ints[2];
    im.bits = p.bytes.empty() ? nullptr : p.bytes.data();
    return im;
  };
  switch (c.op) {
    case TransferOp::kGetFont: r->get_font(); break;
    case TransferOp::kIsOk: r->is_ok(nullptr); break;
    case TransferOp::kBeginReading: r->begin_reading(n[0]); break;
    case TransferOp::kOfferChoices:
      r->offer_choices(n[0], p.bytes.empty() ? nullptr : reinterpret_cast<const char*>(p.bytes.data()));
      break;
    case TransferOp::kChoice: r->choice(n[0]); break;
    case TransferOp::kBeginFont: r->begin_font(t); break;
    case TransferOp::kEndFont: r->end_font(); break;
    case TransferOp::kSetName: r->set_name(n[0], t); break;
    case TransferOp::kAddNameRecord: r->add_name_record(n[0], c.hasText ? p.utf16.c_str() : nullptr, n[1]); break;
    case TransferOp::kSetMetric: r->set_metric(n[0], c.n.reals[0]); break;
    case TransferOp::kSetValue: r->set_value(n[0], n[1]); break;
    case TransferOp::kSetFlag: r->set_flag(n[0], n[1]); break;
    case TransferOp::kSetFeatureFile: r->set_feature_file(t); break;
    case TransferOp::kReserved14: r->reserved14(n[0]); break;
    case TransferOp::kAddFeature: r->add_feature(t, t2); break;
    case TransferOp::kReserved16: r->reserved16(n[0]); break;
    case TransferOp::kReserved17: r->reserved17(n[0]); break;
    case TransferOp::kReserved18: r->reserved18(n[0]); break;
    case TransferOp::kReserved19: r->reserved19(n[0]); break;
    case TransferOp::kAddClass: r->add_class(t); break;
    case TransferOp::kSetFontType: r->set_font_type(n[0]); break;
    case TransferOp::kSetEncodingName: r->set_encoding_name(n[0], t); break;
    case TransferOp::kReserveGlyphs: r->reserve_glyphs(n[0]); break;
    case TransferOp::kBeginGlyph:
      r->begin_glyph(t, p.values.empty() ? nullptr : p.values.data(), static_cast<int32_t>(p.values.size()), n[1],
                     n[2], n[3]);
      break;
    case TransferOp::kEndGlyph: r->end_glyph(); break;
    case TransferOp::kBeginMask: r->begin_mask(); break;
    case TransferOp::kGlyphIndex: r->glyph_index(n[0]); break;
    case TransferOp::kMoveTo: r->move_to(n[0], n[1], n[2]); break;
    case TransferOp::kLineTo: r->line_to(n[0], n[1]); break;
    case TransferOp::kCurveTo: r->curve_to(n[0], n[1], n[2], n[3], n[4], n[5]); break;
    case TransferOp::kMoveToExact: r->move_to_exact(c.n.reals[0], c.n.reals[1], n[0]); break;
    case TransferOp::kLineToExact: r->line_to_exact(c.n.reals[0], c.n.reals[1]); break;
    case TransferOp::kCurveToExact:
      r->curve_to_exact(c.exact[0], c.exact[1], c.exact[2], c.exact[3], c.exact[4], c.exact[5]);
      break;
    case TransferOp::kEndOutline: r->end_outline(); break;
    case TransferOp::kAddHStem: r->add_hstem(n[0], n[1]); break;
    case TransferOp::kAddVStem: r->add_vstem(n[0], n[1]); break;
    case TransferOp::kAddHintReplacement: r->add_hint_replacement(n[0], n[1]); break;
    case TransferOp::kAddHGuide: r->add_hguide(n[0]); break;
    case TransferOp::kAddVGuide: r->add_vguide(n[0]); break;
    case TransferOp::kSetBackground: {
      const TRANSFER_IMAGE im = image();
      r->set_background(&im, p.values[0], p.values[1], p.values[2], p.values[3]);
      break;
    }
    case TransferOp::kAddBitmap: {
      const TRANSFER_IMAGE im = image();
      r->add_bitmap(&im, p.values[0], p.values[1], p.values[2], p.values[3]);
      break;
    }
    case TransferOp::kAddComponentByName: r->add_component_by_name(t, n[0], n[1], c.n.reals[0], c.n.reals[1]); break;
    case TransferOp::kAddComponent: r->add_component(n[0], n[1], n[2], c.n.reals[0], c.n.reals[1]); break;
    case TransferOp::kAddKerningByName: r->add_kerning_by_name(t, t2, n[0]); break;
    case TransferOp::kAddKerning: r->add_kerning(n[0], n[1], n[2]); break;
    case TransferOp::kAddVKerningByName: r->add_vkerning_by_name(t, t2, n[0]); break;
    case TransferOp::kAddVKerning: r->add_vkerning(n[0], n[1], n[2]); break;
    case TransferOp::kAddAxis: r->add_axis(t, c.n.reals[0], c.n.reals[1]); break;
    case TransferOp::kSetDesign: r->set_design(p.design.empty() ? nullptr : p.design.data()); break;
    case TransferOp::kGetDesign: {
      // One place more than there are axes, so the receiver gets a valid pointer even with none.
      std::vector<double> scratch(static_cast<size_t>(n[0]) + 1, 0.0);
      r->get_design(scratch.data());
      break;
    }
  }
}

// Replays the records from up to but not including to, or to the end of the log if that comes
// first, and returns how many were passed on. The receiver is called without the mutex, so the
// writer can go on meanwhile.
size_t TRANSFER_LOG::Replay(bv2kip_transfer* receiver, size_t from, size_t to) const {
  if (receiver == nullptr) return 0;
  size_t done = 0;
  for (size_t i = from;;) {
    const Stored* block = nullptr;
    size_t end = 0;
    {
      // Records never change once pushed and blocks never move; the lock
      // only guards the block list and the count, taken once a block.
      std::lock_guard<std::mutex> lock(mutex_);
      end = std::min(to, calls_.size());
      if (i >= end) break;
      block = calls_.blocks[i / Records::kPerBlock].get();
      if (block == nullptr) Throw(kErrRange);  // given back by Recycle
      // Stops at the end of the current block, since the pointer taken covers no more. If a block
      // held 100 records, i = 250 would give 300, and the next turn would fetch the following
      // block.
      end = std::min(end, (i / Records::kPerBlock + 1) * Records::kPerBlock);
    }
    for (; i < end; ++i, ++done) ReplayOne(block[i % Records::kPerBlock], receiver);
  }
  return done;
}

// Replays what has become safe since the last call and moves *cursor past it. The cursor changes
// only after Replay returns, so if the receiver throws, the next call starts at the same record.
size_t TRANSFER_LOG::ReplayAvailable(bv2kip_transfer* receiver, size_t* cursor) const {
  // Read once, so that records made safe during the replay wait for the next call.
  const size_t safe = SafeCount();
  if (cursor == nullptr || *cursor >= safe) return 0;
  const size_t done = Replay(receiver, *cursor, safe);
  *cursor += done;
  return done;
}

// --- printing -------------------------------------------------------------------------------

std::string TRANSFER_LOG::Format(const Stored& c) {
  static const Payload kNone;
  const Payload& p = c.payload ? *c.payload : kNone;
  std::string s = TransferOpName(c.op);
  const int32_t* n = c.n.ints;
  auto ints = [&](int k) {
    for (int i = 0; i < k; ++i) {
      s.push_back(' ');
      AppendInt(&s, n[i]);
    }
  };
  auto reals = [&](int k) {
    for (int i = 0; i < k; ++i) {
      s.push_back(' ');
      AppendReal(&s, c.n.reals[i]);
    }
  };
  auto text = [&]() {
    s.push_back(' ');
    AppendText(&s, c.hasText, p.text);
  };
  auto text2 = [&]() {
    s.push_back(' ');
    AppendText(&s, c.hasText2, p.text2);
  };
  auto answer = [&]() { s.append(c.answer ? " -> true" : " -> false"); };
  auto imageArgs = [&]() {
    // Images print as width x height / bytes per row, then the checksum and the stored values.
    s.push_back(' ');
    AppendInt(&s, n[0]);
    s.push_back('x');
    AppendInt(&s, n[1]);
    s.push_back('/');
    AppendInt(&s, n[2]);
    // A checksum of the bits keeps lines short and still tells images apart.
    uint32_t h = 2166136261u;
    for (uint8_t b : p.bytes) h = (h ^ b) * 16777619u;
    s.push_back(' ');
    AppendHex(&s, h);
    for (int32_t v : p.values) {
      s.push_back(' ');
      AppendInt(&s, v);
    }
  };
  switch (c.op) {
    case TransferOp::kIsOk: answer(); break;
    case TransferOp::kBeginReading: ints(1); answer(); break;
    case TransferOp::kOfferChoices: {
      ints(1);
      // Walks the stored texts by their end marks, n[0] of them. An empty list may give a null
      // pointer, which ends the loop.
      const char* name = reinterpret_cast<const char*>(p.bytes.data());
      for (int32_t i = 0; i < n[0] && name != nullptr; ++i) {
        const std::string one(name);
        s.push_back(' ');
        AppendText(&s, true, one);
        name += one.size() + 1;
      }
      break;
    }
    case TransferOp::kChoice: ints(1); answer(); break;
    case TransferOp::kReserveGlyphs: ints(1); answer(); break;
    case TransferOp::kBeginFont: case TransferOp::kAddClass: case TransferOp::kSetFeatureFile: text(); break;
    case TransferOp::kSetName: case TransferOp::kSetEncodingName: ints(1); text(); break;
    case TransferOp::kAddNameRecord: {
      ints(2);
      s.push_back(' ');
      if (!c.hasText) {
        s.append("null");
      } else {
        s.push_back('[');
        for (size_t i = 0; i < p.utf16.size(); ++i) {
          if (i > 0) s.push_back(' ');
          AppendHex(&s, p.utf16[i]);
        }
        s.push_back(']');
      }
      break;
    }
    case TransferOp::kSetMetric: ints(1); reals(1); break;
    case TransferOp::kSetValue: case TransferOp::kSetFlag: ints(2); break;
    case TransferOp::kAddFeature: text(); text2(); break;
    case TransferOp::kBeginGlyph: {
      text();
      s.append(" [");
      for (size_t i = 0; i < p.values.size(); ++i) {
        if (i > 0) s.push_back(' ');
        // Negative values print as decimal and others as hexadecimal: -1 stays -1, and 65 becomes
        // 0x41.
        if (p.values[i] < 0) AppendInt(&s, p.values[i]); else AppendHex(&s, static_cast<uint32_t>(p.values[i]));
      }
      s.push_back(']');
      // Starts at 1 because number 0 is the count, which the bracketed list already shows.
      for (int i = 1; i < 4; ++i) {
        s.push_back(' ');
        AppendInt(&s, n[i]);
      }
      break;
    }
    case TransferOp::kMoveTo: ints(3); break;
    case TransferOp::kCurveTo: ints(6); break;
    case TransferOp::kMoveToExact: reals(2); ints(1); break;
    case TransferOp::kLineToExact: reals(2); break;
    case TransferOp::kCurveToExact:
      for (double v : c.exact) {
        s.push_back(' ');
        AppendReal(&s, v);
      }
      break;
    case TransferOp::kLineTo: case TransferOp::kAddHStem: case TransferOp::kAddVStem:
    case TransferOp::kAddHintReplacement: ints(2); break;
    case TransferOp::kReserved14: case TransferOp::kReserved16: case TransferOp::kReserved17:
    case TransferOp::kReserved18: case TransferOp::kReserved19: case TransferOp::kSetFontType:
    case TransferOp::kGlyphIndex: case TransferOp::kAddHGuide: case TransferOp::kAddVGuide: ints(1); break;
    case TransferOp::kSetBackground: case TransferOp::kAddBitmap: imageArgs(); break;
    case TransferOp::kAddComponentByName: text(); ints(2); reals(2); break;
    case TransferOp::kAddComponent: ints(3); reals(2); break;
    case TransferOp::kAddKerningByName: case TransferOp::kAddVKerningByName: text(); text2(); ints(1); break;
    case TransferOp::kAddKerning: case TransferOp::kAddVKerning: ints(3); break;
    case TransferOp::kAddAxis: text(); reals(2); break;
    case TransferOp::kSetDesign: case TransferOp::kGetDesign:
      for (double v : p.design) {
        s.push_back(' ');
        AppendReal(&s, v);
      }
      // The values come before the answer; when it is false none were stored, and the line is just
      // "get_design -> false".
      if (c.op == TransferOp::kGetDesign) answer();
      break;
    default: break;
  }
  return s;
}

// The mutex covers only the look-up; the formatting runs without it, since a finished record does
// not change until its block is recycled.
std::string TRANSFER_LOG::Line(size_t i) const {
  const Stored* c = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (i >= calls_.size() || calls_.at(i) == nullptr) return std::string();
    c = calls_.at(i);
  }
  return Format(*c);
}

std::string TRANSFER_LOG::Text() const {
  std::string out;
  // The count is taken once, so records added meanwhile are left out. A recycled record gives an
  // empty line, which keeps line numbers equal to record indexes.
  const size_t n = Count();
  for (size_t i = 0; i < n; ++i) {
    out += Line(i);
    out.push_back('\n');
  }
  return out;
}

// Writes line by line and never holds the whole text, unlike Text, with the same content.
void TRANSFER_LOG::Print(std::FILE* out) const {
  const size_t n = Count();
  for (size_t i = 0; i < n; ++i) {
    const std::string line = Line(i);
    std::fputs(line.c_str(), out);
    std::fputc('\n', out);
  }
}

}  // namespace eng
