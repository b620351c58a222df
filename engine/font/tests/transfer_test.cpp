// The transfer protocol: receiver defaults, the call log, the engine font
// builder and stem collector, the font sender and output preparation.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kip/engine/errors.h"
#include "kip/engine/font/font.h"
#include "kip/engine/font/font_compute.h"
#include "kip/engine/font/strings.h"
#include "kip/engine/font/transfer.h"
#include "kip/engine/font/transfer_builder.h"
#include "kip/engine/font/transfer_send.h"

namespace eng {
namespace {

// Collects the builder's report lines.
void Collect(void* context, const char* text) { static_cast<std::string*>(context)->append(text); }

// Runs the callable and turns a thrown Error into its code, with 0 standing for no Error. Other
// exception types pass through and fail the calling test, so a check against a nonzero code proves
// both that an Error was thrown and which one.
int ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.code();
  }
  return 0;
}

// Builds a one-master glyph without an outline. Codes are added in the order given, which matters
// to the split test, where the first code stays on the glyph. The caller owns the result and hands
// it on with release() when adding it to a font.
std::unique_ptr<GLYPH> NamedGlyph(const char* name, int advance, std::initializer_list<uint32_t> codes = {}) {
  auto g = std::make_unique<GLYPH>(1);
  g->SetName(name, 0);
  // The advance is narrowed to 16 bits, so callers must stay within -32768 to 32767.
  g->Metrics(0).x = static_cast<int16_t>(advance);
  for (uint32_t c : codes) g->AddUnicode(c);
  return g;
}

// Appends one contour of four nodes: a move to (x0, y0), then lines to the other corners,
// counter-clockwise when x0 < x1 and y0 < y1. No node repeats the start, so node i is corner i and
// a list of exact points beside the box needs four entries.
void AddBox(GLYPH* g, int x0, int y0, int x1, int y1) {
  const SPOINT pts[4] = {{static_cast<int16_t>(x0), static_cast<int16_t>(y0)},
                         {static_cast<int16_t>(x1), static_cast<int16_t>(y0)},
                         {static_cast<int16_t>(x1), static_cast<int16_t>(y1)},
                         {static_cast<int16_t>(x0), static_cast<int16_t>(y1)}};
  for (int i = 0; i < 4; ++i) {
    NODE n(1, i == 0 ? kNodeMove : kNodeLine, &pts[i]);
    g->AppendNode(&n);
  }
}

// The lines of a log that have a given operation name.
std::vector<std::string> LinesOf(const TRANSFER_LOG& log, const std::string& op) {
  std::vector<std::string> out;
  for (size_t i = 0; i < log.Count(); ++i) {
    const std::string line = log.Line(i);
    // The space after the name is part of the match, so "line_to" does not pick up "line_to_exact"
    // lines. An operation logged without arguments, such as end_glyph, has no space after it and
    // needs the second comparison.
    if (line.compare(0, op.size() + 1, op + " ") == 0 || line == op) out.push_back(line);
  }
  return out;
}

// --- receiver defaults ------------------------------------------------------------------

TEST(TransferProtocol, ReceiverThatOverridesNothingAcceptsAFont) {
  bv2kip_transfer r;
  EXPECT_TRUE(r.is_ok(nullptr));
  EXPECT_TRUE(r.begin_reading(4));
  EXPECT_TRUE(r.choice(0));
  EXPECT_TRUE(r.reserve_glyphs(10));
  double design[2] = {};
  // With no design to offer, the default answers false, unlike the accepting calls above.
  EXPECT_FALSE(r.get_design(design));
  EXPECT_EQ(r.get_font(), nullptr);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.FeatureFile(), nullptr);
  r.set_feature_file("/a.fea");
  // A second path replaces the first, and null clears it.
  r.set_feature_file("/b.fea");
  EXPECT_STREQ(r.FeatureFile(), "/b.fea");
  r.set_feature_file(nullptr);
  EXPECT_EQ(r.FeatureFile(), nullptr);

  // A whole font sent into it: true.
  FONT font(1);
  font.AddGlyph(NamedGlyph("A", 500, {0x41}).release());
  // The return value covers the whole exchange: the default answers must let the sender go from
  // begin_reading to the end of the font.
  EXPECT_TRUE(SendFontToTransfer(4, 0, &font, &r, 0, nullptr));
}

// --- the log ----------------------------------------------------------------------------------

class Answerer : public bv2kip_transfer {
 public:
  bool begin_reading(int32_t kind) override { return kind != 99; }
  // The names arrive packed one after another, each ended by a zero byte. Count alone bounds the
  // walk, so it must not exceed the number of packed strings.
  void offer_choices(int32_t count, const char* names) override {
    offered.clear();
    for (int i = 0; i < count; ++i) {
      offered.emplace_back(names);
      // Steps over the name and its zero byte: from "Light" the pointer moves 5 + 1 bytes to
      // "Bold".
      names += offered.back().size() + 1;
    }
  }
  bool choice(int32_t index) override { return index == 1; }
  bool reserve_glyphs(int32_t count) override { return count <= limit; }
  // An axis without a name is not counted, so get_design writes no value for it.
  void add_axis(const char* name, double, double) override { axes += name != nullptr ? 1 : 0; }
  // Writes one value per counted axis, so the caller's array must have room for as many as were
  // added. Two axes give 100 and 200.
  bool get_design(double* values) override {
    for (int i = 0; i < axes; ++i) values[i] = 100.0 * (i + 1);
    return true;
  }
  std::vector<std::string> offered;
  int limit = 1000;
  int axes = 0;
};

TEST(TransferLog, AnsweringCallsGoToTheAnswererAndAreRecorded) {
  Answerer answerer;
  TRANSFER_LOG log(&answerer);
  EXPECT_FALSE(log.begin_reading(99));
  EXPECT_TRUE(log.begin_reading(4));
  // The array keeps the inner zero bytes. Passed through a std::string built from a plain pointer,
  // it would end after "Light".
  const char names[] = "Light\0Bold\0";
  log.offer_choices(2, names);
  EXPECT_EQ(answerer.offered, (std::vector<std::string>{"Light", "Bold"}));
  EXPECT_FALSE(log.choice(0));
  EXPECT_TRUE(log.choice(1));
  log.add_axis("Weight", 0, 1000);
  log.add_axis("Width", 0, 1000);
  log.add_axis(nullptr, 0, 0);
  double design[2] = {};
  EXPECT_TRUE(log.get_design(design));
  EXPECT_EQ(design[1], 200.0);
  EXPECT_FALSE(log.reserve_glyphs(5000));
  EXPECT_EQ(log.Line(0), "begin_reading 99 -> false");
  EXPECT_EQ(log.Line(2), "offer_choices 2 \"Light\" \"Bold\"");
  EXPECT_EQ(log.Line(8), "get_design 100 200 -> true");
  EXPECT_EQ(log.Line(9), "reserve_glyphs 5000 -> false");
}

TEST(TransferLog, PrintsOneLineAPerCallWhateverTheLocale) {
  TRANSFER_LOG log;
  // Holds a two-byte UTF-8 character and quotation marks, so the expected text shows both kinds of
  // escape: \xC3\xA9 for the bytes and a backslash before each quote.
  log.begin_font("Caf\xC3\xA9 \"X\"");
  log.set_metric(5, -12.5);
  const int32_t values[] = {0x41, 0x1F600};
  log.begin_glyph("A", values, 2, 600, 800, -200);
  log.curve_to(1, 2, 3, 4, 5, 6);
  log.add_component_by_name("B", 10, -20, 0.5, 1);
  const char16_t text[] = u"Ab";
  // The text has no length argument and ends at its zero unit. The log prints the language before
  // the text, the reverse of the argument order, and the text as UTF-16 code units.
  log.add_name_record(1, text, 1033);
  EXPECT_EQ(log.Text(),
            "begin_font \"Caf\\xC3\\xA9 \\\"X\\\"\"\n"
            "set_metric 5 -12.5\n"
            "begin_glyph \"A\" [0x41 0x1F600] 600 800 -200\n"
            "curve_to 1 2 3 4 5 6\n"
            "add_component_by_name \"B\" 10 -20 0.5 1\n"
            "add_name_record 1 1033 [0x41 0x62]\n");
}

TEST(TransferLog, ReplaysChunkByChunkWhileAnotherThreadRecords) {
  TRANSFER_LOG log;
  TRANSFER_LOG copy;
  std::atomic<bool> done{false};
  std::thread producer([&] {
    log.begin_font("T");
    log.reserve_glyphs(400);
    for (int g = 0; g < 400; ++g) {
      const int32_t v = 0x100 + g;
      log.begin_glyph(("g" + std::to_string(g)).c_str(), &v, 1, g, 0, 0);
      log.move_to(g, 0, 0);
      log.line_to(g, 10);
      log.end_outline();
      log.end_glyph();
    }
    log.end_font();
    // Finish comes before the flag is set, so a reader that sees done as true also sees the final
    // safe count.
    log.Finish();
    done = true;
  });
  size_t cursor = 0;
  // done is tested before SafeCount. In the other order the recording could publish its last
  // records between the two reads, and the loop would end with some of them not replayed.
  while (!done || cursor < log.SafeCount()) {
    log.ReplayAvailable(&copy, &cursor);
    // A replay never stops inside a glyph.
    if (cursor > 0) {
      // The cursor counts the records replayed, so the last one is at cursor - 1. Besides a
      // finished glyph, the accepted stops are the glyph count and the end of the font.
      const std::string last = log.Line(cursor - 1);
      EXPECT_TRUE(last == "end_glyph" || last.rfind("reserve_glyphs", 0) == 0 || last == "end_font") << last;
    }
  }
  producer.join();
  log.ReplayAvailable(&copy, &cursor);
  // The cursor must end at 2003: begin_font, reserve_glyphs, 400 glyphs of five records each and
  // end_font. Finish adds no record.
  EXPECT_EQ(cursor, log.Count());
  EXPECT_EQ(copy.Text(), log.Text());
}

// Records `glyphs` small glyphs (seven records each, one exact curve).
void RecordGlyphs(TRANSFER_LOG* log, int first, int glyphs) {
  for (int g = first; g < first + glyphs; ++g) {
    const int32_t v = 0x100 + g;
    log->begin_glyph(("g" + std::to_string(g)).c_str(), &v, 1, g, 0, 0);
    log->move_to(g, 0, 0);
    log->line_to(g, 10);
    // The fractions are quarters and halves, which binary floating point holds exactly, so both
    // the text and the numbers can be compared for equality.
    log->curve_to_exact(g + 0.25, 1.5, -2.75, 3, g, 4.5);
    log->end_outline();
    log->add_hstem(g, 20);
    log->end_glyph();
  }
}

TEST(TransferLog, RecycledBlocksAreRefusedAndTakeTheNextRecords) {
  // whole is recorded in one go and not recycled, as the reference for log, which is recorded in
  // parts, and for copy, which receives the replay.
  TRANSFER_LOG whole, log, copy;
  RecordGlyphs(&whole, 0, 3000);
  // Recorded, replayed and given back in turns: the later records reuse
  // the blocks given back, and the replay is the whole log's.
  size_t cursor = 0;
  for (int part = 0; part < 3; ++part) {
    RecordGlyphs(&log, part * 1000, 1000);
    // Finish does not shut the log: the next part is recorded after it, and the replay picks up
    // from the same cursor.
    log.Finish();
    log.ReplayAvailable(&copy, &cursor);
    // The records come after the replay has passed them, because a block given back can no longer
    // be read. With blocks of 4096 records the cursor at 7000 frees one block; at 21000 it has
    // passed five, and records 20480 to 20999 remain in the sixth.
    log.Recycle(cursor);
  }
  EXPECT_EQ(log.Count(), whole.Count());
  EXPECT_EQ(copy.Text(), whole.Text());
  // The six coordinates of an exact curve come back as they went in.
  const TRANSFER_CALL curve = whole.Call(3);
  EXPECT_EQ(curve.op, TransferOp::kCurveToExact);
  EXPECT_EQ(curve.design, (std::vector<double>{0.25, 1.5, -2.75, 3, 0, 4.5}));
  EXPECT_EQ(whole.Line(3), "curve_to_exact 0.25 1.5 -2.75 3 0 4.5");
  // Records of a block given back are gone; the last block stays.
  EXPECT_EQ(log.Line(0), "");
  // The text accessor answers a lost record with an empty string, while Call and Replay throw.
  // Code that loops over lines has to tell these cases apart itself.
  EXPECT_EQ(ErrorOf([&] { log.Call(0); }), kErrRange);
  EXPECT_EQ(ErrorOf([&] { log.Replay(&copy, 0, 1); }), kErrRange);
  EXPECT_EQ(log.Line(log.Count() - 1), "end_glyph");
}

// A replay may stop after a whole glyph or after a kerning pair between
// glyphs (a font's kerning is replayed while it is read), never inside a
// glyph, whatever that glyph carries.
TEST(TransferLog, SafePointsFallBetweenGlyphsAndAfterKerningOutsideThem) {
  TRANSFER_LOG log;
  log.begin_font("F");
  // begin_font is recorded but is no place to stop, so the safe count can lag behind Count.
  EXPECT_EQ(log.SafeCount(), 0u);
  log.begin_glyph("A", nullptr, 0, 500, 0, 0);
  log.add_kerning(0, 1, -20);
  log.add_kerning_by_name("A", "B", -20);
  // Kerning inside an open glyph does not move the safe point, in either its indexed or its named
  // form.
  EXPECT_EQ(log.SafeCount(), 0u);
  log.end_glyph();
  // The end of the glyph releases all five records at once: begin_font, begin_glyph, the two
  // kerning records and end_glyph.
  EXPECT_EQ(log.SafeCount(), 5u);
  log.add_kerning(0, 1, -30);
  EXPECT_EQ(log.SafeCount(), 6u);
  log.add_kerning_by_name("A", "B", -30);
  log.add_vkerning(0, 1, 10);
  log.add_vkerning_by_name("A", "B", 10);
  // Outside a glyph each of the four kerning forms moves the safe point by one, from 5 to 9.
  EXPECT_EQ(log.SafeCount(), 9u);
  log.set_value(0, 1);
  // set_value is the tenth record, yet the safe count stays at 9: being outside a glyph is not
  // enough to make a safe point.
  EXPECT_EQ(log.SafeCount(), 9u);
}

TEST(TransferLog, KeepAheadHoldsTheRecordingToTheReplay) {
  constexpr size_t kBlock = 4096;
  TRANSFER_LOG log, copy;
  // The window is counted in blocks, here two of 4096 records.
  log.KeepAhead(2);
  std::atomic<bool> done{false};
  std::thread producer([&] {
    RecordGlyphs(&log, 0, 8000);  // about fourteen blocks
    log.Finish();
    done = true;
  });
  size_t cursor = 0, worst = 0;
  while (!done || cursor < log.SafeCount()) {
    log.ReplayAvailable(&copy, &cursor);
    log.Recycle(cursor);
    // Never more than the window beyond the blocks given back.
    worst = std::max(worst, log.Count() - cursor / kBlock * kBlock);
  }
  producer.join();
  EXPECT_LE(worst, 2 * kBlock);
  TRANSFER_LOG whole;
  RecordGlyphs(&whole, 0, 8000);
  EXPECT_EQ(copy.Text(), whole.Text());

  // A glyph larger than the window grows the log instead of waiting for
  // a replay that cannot take it before its end.
  TRANSFER_LOG big;
  big.KeepAhead(1);
  big.begin_glyph("big", nullptr, 0, 0, 0, 0);
  big.move_to(0, 0, 0);
  // One thread records here and nothing replays, so a recording that waited at the end of its
  // 4096-record window would hang the test.
  for (int i = 0; i < 3 * 4096; ++i) big.line_to(i, i);
  big.end_glyph();
  // The 12288 lines plus begin_glyph, move_to and end_glyph make 12291 records.
  EXPECT_EQ(big.Count(), 3 * 4096 + 3u);

  // A window lifted lets a waiting recording go on.
  TRANSFER_LOG held;
  held.KeepAhead(1);
  // This would make 21000 records against a window of 4096 with no replay, so the thread has to
  // stop until the window is lifted.
  std::thread blocked([&] { RecordGlyphs(&held, 0, 3000); });
  // Gives the thread time to reach the edge of its window. The result does not depend on it: a
  // slower thread finds the window already lifted and records the same 21000.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Zero means no limit. It must also wake a recording that is already waiting, or the join below
  // would not return.
  held.KeepAhead(0);
  blocked.join();
  EXPECT_EQ(held.Count(), 3000 * 7u);
}

// The replaying side sleeps until the recording publishes a safe point or
// finishes.  The wait here is far longer than the test may run: a wake the
// recording missed would hang it, and an early one copy nothing twice.
TEST(TransferLog, WaitForRecordsWakesAtEachSafePoint) {
  constexpr int kForever = 3600 * 1000;
  TRANSFER_LOG log, copy;
  std::thread producer([&] {
    for (int g = 0; g < 500; ++g) {
      // One glyph at a time gives 500 separate safe points, and so as many chances for a wake to
      // meet the other thread between its replay and its wait.
      RecordGlyphs(&log, g, 1);
      if (g % 50 == 0) std::this_thread::yield();
    }
    log.Finish();
  });
  size_t cursor = 0;
  while (!log.Finished() || cursor < log.SafeCount()) {
    log.ReplayAvailable(&copy, &cursor);
    // The wait is given the cursor rather than a bare signal, so a glyph published after the
    // replay above makes it return at once instead of being slept through. The same holds for a
    // Finish that falls between the test and the wait.
    if (!log.Finished()) log.WaitForRecords(cursor, kForever);
  }
  producer.join();
  TRANSFER_LOG whole;
  RecordGlyphs(&whole, 0, 500);
  EXPECT_EQ(copy.Text(), whole.Text());
  // Records past the count, or a finished log, answer at once.
  log.WaitForRecords(0, kForever);
  TRANSFER_LOG empty;
  empty.Finish();
  // There is no record to answer with here, so the return comes from the finished state alone.
  empty.WaitForRecords(0, kForever);
}

TEST(TransferLog, RefusesBadRecords) {
  TRANSFER_LOG log;
  const uint8_t bits[4] = {};
  const TRANSFER_IMAGE shortRows{17, 2, 2, bits};  // 17 pixels need 3 bytes a row
  EXPECT_EQ(ErrorOf([&] { log.add_bitmap(&shortRows, 12, 0, 0, 5); }), kErrRange);
  // The row length alone is acceptable: 0x7FFFFFF0 pixels need 0x0FFFFFFE bytes, below the stride
  // of 0x10000000. The total of stride times height is what has to be refused, before anything is
  // read from the four bytes behind the pointer.
  const TRANSFER_IMAGE huge{0x7FFFFFF0, 0x7FFFFFF0, 0x10000000, bits};
  EXPECT_EQ(ErrorOf([&] { log.set_background(&huge, 0, 0, 1, 1); }), kErrRange);
  // A null value list is allowed with a count of 0, as other tests do, but not with a count of 3.
  EXPECT_EQ(ErrorOf([&] { log.begin_glyph("A", nullptr, 3, 0, 0, 0); }), kErrRange);
  // A refused call must leave nothing behind, or a later replay would meet a partial record.
  EXPECT_EQ(log.Count(), 0u);
}

// --- the builder ------------------------------------------------------------------------------

TEST(TransferBuilder, DuplicateUnicodeGoesToTheFirstGlyphAndIsReported) {
  bv2kip_transfer_send b;
  std::string report;
  // Each report line reaches Collect with this string as its context, so the string has to outlive
  // the builder's calls.
  b.SetMessageSink(&Collect, &report);
  b.begin_font("T");
  const int32_t a[] = {0x41, 0x1F600};
  b.begin_glyph("A", a, 2, 500, 0, 0);
  b.end_glyph();
  b.begin_glyph("A.alt", a, 2, 500, 0, 0);
  b.end_glyph();
  b.end_font();
  FONT* f = b.get_font();
  ASSERT_EQ(f->GlyphCount(), 2);
  EXPECT_EQ(f->GetGlyph(0)->GetUnicodeCount(), 2);
  // The second glyph loses 0x41 but keeps 0x1F600, which the first one also has. The report
  // accordingly has one line, for 0041.
  ASSERT_EQ(f->GetGlyph(1)->GetUnicodeCount(), 1);
  EXPECT_EQ(f->GetGlyph(1)->GetUnicode(0), 0x1F600u);
  EXPECT_EQ(report, "ERROR: duplicated Unicode index 0041\n");
}

// The calls use numeric kinds, and the checks below pin which font field each kind reaches.
// Several fields are derived or settled from more than one call, so they are read after end_font.
TEST(TransferBuilder, HeaderValuesAndDerivedNames) {
  bv2kip_transfer_send b;
  b.begin_font("Ignored-Name");
  b.set_name(1, "Fam");
  b.set_name(20, "AB");  // shorter than four bytes: zero filled
  b.set_name(23, "Menu Family");
  b.set_name(24, "Menu Style");
  b.set_name(26, "Bold");
  b.set_name(27, "Shown Full");
  b.set_name(28, "Shown-PS");
  b.set_name(29, "/fonts/x.otf");
  b.set_name(30, "Mac Family");
  b.set_name(31, "Mac Full");
  b.set_name(4, "");  // ignored
  b.set_value(1, 1000);
  b.set_value(2, 800);
  b.set_value(3, -200);
  b.set_value(4, 7);
  b.set_value(9, 900);
  b.set_value(10, -300);
  // The version is packed with the major number in the upper 16 bits and the minor number in the
  // lower 16, giving 2 and 1.
  b.set_value(24, 2 * 65536 + 1);
  for (int i = 0; i < 15; ++i) b.set_value(13, i * 10);
  b.set_metric(5, -11.25);
  b.set_flag(2, 1);
  b.set_font_type(7);
  b.add_class("pair: A' B");  // kept for the layout features naming it
  b.add_class("");
  b.end_font();
  const FONT& f = *b.get_font();
  EXPECT_EQ(f.classes, std::vector<std::string>{"pair: A' B"});
  EXPECT_STREQ(f.info.familyName, "Fam");
  // Four bytes are compared by length, because the identifier has a fixed size and "AB" leaves two
  // zero bytes that a C string comparison would not see.
  EXPECT_EQ(std::string(f.info.vendorId, 4), std::string("AB\0\0", 4));
  EXPECT_STREQ(f.info.preferredFamily, "Menu Family");
  EXPECT_STREQ(f.info.preferredStyle, "Menu Style");
  EXPECT_STREQ(f.info.styleName, "Bold");
  EXPECT_STREQ(f.info.fullName, "Shown Full");
  // The name given to begin_font has been replaced by the one sent as kind 28.
  EXPECT_STREQ(f.info.fontName, "Shown-PS");
  EXPECT_STREQ(f.sourcePath, "/fonts/x.otf");
  EXPECT_STREQ(f.info.macName, "Mac Family");
  EXPECT_STREQ(f.info.compatibleFullName, "Mac Full");
  EXPECT_EQ(f.info.unitsPerEm, 1000);
  // The line gap of 7 is folded into the ascender and descender: 3 units go above, 800 + 3 = 803,
  // and the remaining 4 below, -200 - 4 = -204. The header's own gap is then 0, while typoLineGap
  // keeps the 7.
  EXPECT_EQ(f.tt.hheaAscender, 803);
  EXPECT_EQ(f.tt.hheaDescender, -204);
  EXPECT_EQ(f.tt.hheaLineGap, 0);
  EXPECT_EQ(f.tt.winAscent, 900);
  // Kind 10 arrives as a negative depth, -300, and is stored as a positive distance.
  EXPECT_EQ(f.tt.winDescent, 300);
  EXPECT_EQ(f.tt.typoLineGap, 7);
  EXPECT_EQ(f.info.versionMajor, 2);
  EXPECT_EQ(f.info.versionMinor, 1);
  EXPECT_EQ(f.info.blueValueCount, 14);  // the 15th is dropped
  // The fourteenth value is 13 * 10 = 130, so the entries kept are the first ones and not the
  // last.
  EXPECT_EQ(f.masters.Get(0).blueValues[13], 130);
  EXPECT_EQ(f.info.italicAngle, -11.25);
  EXPECT_EQ(f.info.isFixedPitch, 1);
  // No call above sets the PANOSE digits, so the builder fills them in. In a Latin text face a
  // fourth digit of 9 means monospaced, which agrees with isFixedPitch.
  EXPECT_EQ(f.info.panose[0], 2);
  EXPECT_EQ(f.info.panose[3], 9);
  EXPECT_EQ(f.encodingKind, 2);

  // A stored style name stays; kind 25 names the family.
  bv2kip_transfer_send c;
  c.begin_font("X");
  c.set_name(2, "Book");
  c.set_name(26, "Regular");
  c.set_name(25, "Group");
  // Kind 1 comes after kind 25 and still does not replace it, so precedence goes by kind and not
  // by the order of the calls.
  c.set_name(1, "Fam");
  c.end_font();
  EXPECT_STREQ(c.get_font()->info.styleName, "Book");
  EXPECT_STREQ(c.get_font()->info.familyName, "Group");
  EXPECT_STREQ(c.get_font()->info.menuName, "Group");
}

TEST(TransferBuilder, ComponentsAndKerningOnceAndByIndexWins) {
  bv2kip_transfer_send b;
  b.begin_font("T");
  b.reserve_glyphs(4);
  b.begin_glyph("A", nullptr, 0, 500, 0, 0);
  b.end_glyph();
  b.begin_glyph("B", nullptr, 0, 500, 0, 0);
  b.add_component(0, 10, 20, 1, 1);
  b.add_component_by_name("A", 10, 20, 1, 1);  // the same component
  b.add_component_by_name("B", 0, 0, 1, 1);    // itself
  b.end_glyph();
  b.begin_glyph("C", nullptr, 0, 500, 0, 0);
  // D has not been sent yet. A component named ahead of its glyph is kept until the name can be
  // resolved, and the check below finds it as index 3.
  b.add_component_by_name("D", 0, 0, 1, 1);
  b.end_glyph();
  b.begin_glyph("D", nullptr, 0, 500, 0, 0);
  b.add_component_by_name("C", 0, 0, 1, 1);  // closes the cycle C -> D -> C
  b.add_component(7, 0, 0, 1, 1);            // no such glyph
  b.end_glyph();
  b.add_kerning(0, 1, -50);
  b.add_kerning_by_name("A", "B", -50);
  // Horizontal kerning has an indexed pair, so the named calls count as an echo of the indexed
  // ones and B gets no pair of its own.
  b.add_kerning_by_name("B", "A", -70);  // by name only: not used
  b.add_kerning(0, 9, -10);              // outside the list
  // The choice between indexed and named kerning is made separately for each direction: without an
  // indexed vertical pair, the named one is used.
  b.add_vkerning_by_name("A", "B", 30);  // the only vertical kerning
  b.end_font();
  FONT* f = b.get_font();
  ASSERT_NE(f->GetGlyph(1)->components, nullptr);
  EXPECT_EQ(f->GetGlyph(1)->components->Count(), 1);
  ASSERT_NE(f->GetGlyph(2)->components, nullptr);
  EXPECT_EQ(f->GetGlyph(2)->components->At(0)->glyph, 3);
  // The link that would close the cycle is dropped along with the unknown index, which leaves D
  // with no component list at all. C keeps its link to D.
  EXPECT_EQ(f->GetGlyph(3)->components, nullptr);
  EXPECT_EQ(f->GetGlyph(0)->KernPairCount(), 1);
  EXPECT_EQ(f->GetGlyph(1)->KernPairCount(), 0);
  EXPECT_EQ(f->GetGlyph(0)->KernPairCount2(), 1);
  EXPECT_EQ(f->GetGlyph(0)->GetKernValue2(0, 0), 30);
}

// A part a glyph places twice (an accented letter whose own base already
// carries the same mark) stays twice, whether it comes by name only (the
// editor's sender) or by index with its by-name echo (the engine's); the
// chained receiver gets each component once.
TEST(TransferBuilder, APartPlacedTwiceStaysTwice) {
  bv2kip_transfer_send b;
  b.SetNext(std::make_unique<TRANSFER_LOG>());
  b.begin_font("T");
  b.reserve_glyphs(4);
  b.begin_glyph("dot", nullptr, 0, 300, 0, 0);
  b.end_glyph();
  b.begin_glyph("e", nullptr, 0, 600, 0, 0);
  b.end_glyph();
  b.begin_glyph("byName", nullptr, 0, 600, 0, 0);
  b.add_component_by_name("dot", 100, 0, 1, 1);
  b.add_component_by_name("e", 0, 0, 1, 1);
  b.add_component_by_name("dot", 100, 0, 1, 1);
  b.end_glyph();
  b.begin_glyph("bothForms", nullptr, 0, 600, 0, 0);
  // Each round sends one placement in both forms. The four calls must come out as two components:
  // merging equal placements outright would leave one, and ignoring the echo would leave four.
  for (int k = 0; k < 2; ++k) {
    b.add_component(0, 100, 0, 1, 1);
    b.add_component_by_name("dot", 100, 0, 1, 1);
  }
  b.end_glyph();
  b.end_font();
  FONT* f = b.get_font();
  ASSERT_NE(f->GetGlyph(2)->components, nullptr);
  EXPECT_EQ(f->GetGlyph(2)->components->Count(), 3);
  ASSERT_NE(f->GetGlyph(3)->components, nullptr);
  EXPECT_EQ(f->GetGlyph(3)->components->Count(), 2);
  const auto* chained = static_cast<const TRANSFER_LOG*>(b.Next());
  // The three parts of byName and the two of bothForms make five. LinesOf does not match
  // add_component_by_name, so the named parts must have reached the chained receiver by index.
  EXPECT_EQ(LinesOf(*chained, "add_component").size(), 5u);
}

TEST(TransferBuilder, RefusesBadInput) {
  bv2kip_transfer_send b;
  b.begin_font("T");
  EXPECT_FALSE(b.reserve_glyphs(65536));
  EXPECT_FALSE(b.reserve_glyphs(-1));
  // 65535 is the largest count accepted. Reserving creates no glyphs, as the final count of 0
  // shows.
  EXPECT_TRUE(b.reserve_glyphs(65535));
  // -1 is the value the sender uses for a glyph without Unicode, so -2 is the first one refused at
  // the low end.
  const int32_t low[] = {-2};
  // One past U+10FFFF, the last Unicode code point.
  const int32_t high[] = {0x110000};
  EXPECT_EQ(ErrorOf([&] { b.begin_glyph("x", low, 1, 0, 0, 0); }), kErrRange);
  EXPECT_EQ(ErrorOf([&] { b.begin_glyph("x", high, 1, 0, 0, 0); }), kErrRange);
  // The advance is stored in 16 signed bits, whose largest value is 32767.
  EXPECT_EQ(ErrorOf([&] { b.begin_glyph("x", nullptr, 0, 40000, 0, 0); }), kErrRange);
  EXPECT_EQ(ErrorOf([&] { b.set_encoding_name(65536, "x"); }), kErrRange);
  EXPECT_EQ(ErrorOf([&] { b.set_value(7, 70000); }), kErrRange);
  EXPECT_EQ(ErrorOf([&] { b.set_value(1, 0); }), kErrRange);
  // Outline calls outside a glyph are ignored.
  b.move_to(0, 0, 0);
  b.line_to(10, 10);
  b.end_outline();
  b.begin_glyph("A", nullptr, 0, 500, 0, 0);
  // The range check applies inside an open glyph. The same kind of call outside one, as above, is
  // ignored.
  EXPECT_EQ(ErrorOf([&] { b.move_to(-40000, 0, 0); }), kErrRange);
  EXPECT_EQ(ErrorOf([&] { b.add_hint_replacement(-1, 0x7FFFFFFF); }), kErrRange);
  b.begin_glyph("B", nullptr, 0, 500, 0, 0);  // A was never ended: dropped
  b.move_to(0, 0, 1);
  b.end_outline();
  // B is never ended either: dropped at the end of the font.
  b.end_font();
  EXPECT_EQ(b.get_font()->GlyphCount(), 0);
}

TEST(TransferBuilder, ImagesRowByRowWithBothStrides) {
  bv2kip_transfer_send b;
  b.begin_font("T");
  b.begin_glyph("A", nullptr, 0, 500, 0, 0);
  // 10 pixels wide, 3 rows of 4 bytes (the engine image keeps 2 a row).
  const uint8_t bits[12] = {0x81, 0x40, 0xEE, 0xEE, 0x7F, 0xC0, 0xEE, 0xEE, 0x00, 0x00, 0xEE, 0xEE};
  const TRANSFER_IMAGE image{10, 3, 4, bits};
  b.add_bitmap(&image, 12, 1, -2, 7);
  b.set_background(&image, 0, -100, 500, 700);
  const TRANSFER_IMAGE shortRows{10, 3, 1, bits};
  // Ten pixels need two bytes a row and this image has one. The refusal must leave the glyph with
  // the one bitmap already added.
  EXPECT_EQ(ErrorOf([&] { b.add_bitmap(&shortRows, 12, 0, 0, 7); }), kErrRange);
  b.end_glyph();
  b.end_font();
  const GLYPH* g = b.get_font()->GetGlyph(0);
  ASSERT_EQ(g->bitmaps.Count(), 1);
  const IMAGE* im = g->bitmaps.At(0)->image;
  ASSERT_EQ(im->RowBytes(), 2);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 10; ++x) {
      // Reads the source with its own stride of 4, highest bit first. Pixel (9, 0) is in byte 1 at
      // shift 6, and 0x40 >> 6 gives 1.
      const int expected = (bits[y * 4 + x / 8] >> (7 - x % 8)) & 1;
      EXPECT_EQ(im->GetPixel(x, y), expected) << x << "," << y;
    }
  }
  EXPECT_EQ(g->bitmaps.At(0)->size, 12);
  EXPECT_EQ(g->background.Width(), 10);
  EXPECT_EQ(g->background.GetPixel(0, 1), 0);
  EXPECT_EQ(g->backgroundBox.max.y, 700);
}

TEST(TransferStems, MostFrequentWidthsAtLeastOne) {
  bv2kip_transfer_stems only80(6, 6);
  // Seventeen stems are the smallest number used here that gives a result; the sixteen further
  // down do not.
  for (int i = 0; i < 17; ++i) only80.add_hstem(0, 80);
  int32_t h[6], v[6];
  // Starting at -1 shows that both counts are written, including the 0 for a direction without
  // stems.
  int nh = -1, nv = -1;
  EXPECT_EQ(only80.GetStemSnaps(h, &nh, v, &nv), 1);
  ASSERT_EQ(nh, 1);
  EXPECT_EQ(h[0], 80);
  EXPECT_EQ(nv, 0);

  // Ghosts do not count; 16 stems are too few; the most frequent stays first.
  bv2kip_transfer_stems mixed(3, 3);
  for (int i = 0; i < 30; ++i) mixed.add_hstem(0, -20);
  for (int i = 0; i < 16; ++i) mixed.add_hstem(0, 50);
  // 15 widths (so three may be taken), 90 the most frequent.
  const int widths[] = {90, 90, 90, 90, 90, 90, 30, 30, 30, 30, 60, 60, 60, 91, 91,
                        100, 110, 120, 130, 140, 150, 160, 170, 180, 190, 200};
  // The widths are passed as negative numbers and come back positive, so a stem drawn the other
  // way counts with its absolute width.
  for (int w : widths) mixed.add_vstem(0, -w);
  mixed.GetStemSnaps(h, &nh, v, &nv);
  EXPECT_EQ(nh, 0);
  ASSERT_EQ(nv, 3);
  EXPECT_EQ(v[0], 90);
  // The order is by frequency: 90 occurs six times, 30 four times and 60 three times. 91 occurs
  // twice and falls outside the limit of three, and a plain sort by width would put 30 first.
  EXPECT_EQ(v[1], 30);
  EXPECT_EQ(v[2], 60);
}

// --- the sender -------------------------------------------------------------------------------

std::map<int, std::string> NamesSent(FONT* font) {
  TRANSFER_LOG log;
  SendFontToTransfer(4, 0, font, &log, 0, nullptr);
  std::map<int, std::string> out;
  for (size_t i = 0; i < log.Count(); ++i) {
    const TRANSFER_CALL c = log.Call(i);
    if (c.op == TransferOp::kSetName) out[c.ints[0]] = c.text;
  }
  return out;
}

TEST(TransferSender, DerivedNames) {
  {
    FONT f(1);
    AssignString(&f.info.familyName, "Times");
    AssignString(&f.info.fullName, "Times Bold Italic");
    auto sent = NamesSent(&f);
    // Kind 24 is what remains of the full name after the family name: "Times Bold Italic" without
    // "Times".
    EXPECT_EQ(sent[24], "Bold Italic");
    EXPECT_EQ(sent[26], "Regular");
    AssignString(&f.info.fullName, "Times");
    // When nothing remains, the name is not sent at all. This uses count because reading the map
    // with brackets would create an empty entry and hide the difference.
    EXPECT_EQ(NamesSent(&f).count(24), 0u);
  }
  {
    FONT f(1);
    AssignString(&f.info.familyName, "My Font");
    AssignString(&f.info.styleName, "Bold");
    f.info.styleFlags = 0x21;
    auto sent = NamesSent(&f);
    EXPECT_EQ(sent[27], "My Font Bold");
    // The full name and font name are unset here, so both are built from family and style. The
    // font name drops the spaces inside each part and joins them with a hyphen.
    EXPECT_EQ(sent[28], "MyFont-Bold");
    EXPECT_EQ(sent[25], "My Font");
    EXPECT_EQ(sent[30], "My Font");
    // This name follows styleFlags and not the stored style name, which says just "Bold".
    EXPECT_EQ(sent[26], "Bold Italic");
    EXPECT_EQ(sent[31], "My Font Bold");
  }
}

TEST(TransferSender, ValuesFallBackToTheHorizontalHeader) {
  FONT f(1);
  f.tt.winDescent = 0;
  f.tt.hheaDescender = -200;
  f.tt.widthClass = 0;
  TRANSFER_LOG log;
  SendFontToTransfer(4, 0, &f, &log, 0, nullptr);
  const auto values = LinesOf(log, "set_value");
  // The fallback is sent with the header's negative sign, which is the form the builder expects
  // for kind 10.
  EXPECT_NE(std::find(values.begin(), values.end(), "set_value 10 -200"), values.end());
  // A width class of 0 is not valid in an OS/2 table, whose classes run from 1 to 9, so the medium
  // class 5 goes out instead.
  EXPECT_NE(std::find(values.begin(), values.end(), "set_value 21 5"), values.end());
}

TEST(TransferSender, QuadraticOutlinesArriveCubicAndStayCubic) {
  FONT f(1);
  auto g = NamedGlyph("o", 500);
  const SPOINT p[] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  NODE m(1, kNodeMove, &p[0]);
  g->AppendNode(&m);
  NODE q1(1, kNodeOffCurve, &p[1]);
  g->AppendNode(&q1);
  NODE l(1, kNodeLine, &p[2]);
  g->AppendNode(&l);
  // The contour ends on an off-curve point, so the second curve has to close on the starting point
  // (0, 0).
  NODE q2(1, kNodeOffCurve, &p[3]);
  g->AppendNode(&q2);
  f.AddGlyph(g.release());
  TRANSFER_LOG log;
  SendFontToTransfer(4, 0, &f, &log, 0, nullptr);
  const auto curves = LinesOf(log, "curve_to");
  ASSERT_EQ(curves.size(), 2u);
  // Each cubic control point lies two thirds of the way from an end to the quadratic one: 0 + 100
  // * 2/3 rounds to 67, and 100 - 100 * 2/3 rounds to 33.
  EXPECT_EQ(curves[0], "curve_to 67 0 100 33 100 100");
  // The conversion is made in the font that was passed in, and it remains after the send.
  for (int i = 0; i < f.GetGlyph(0)->Count(); ++i) EXPECT_FALSE(f.GetGlyph(0)->GetNode(i)->IsOffCurve());
}

// Fractional points cross as the exact calls: recorded and replayed by the
// log, kept by the builder beside the rounded nodes (a glyph's whole-unit
// points before the first fractional one join them), rounded half down
// for a receiver that keeps whole units.
TEST(TransferSender, FractionalPointsCrossAsTheExactCalls) {
  FONT f(1);
  auto g = NamedGlyph("a", 500);
  AddBox(g.get(), 0, 0, 100, 100);
  // One exact point for each of the box's nodes, in the same order. The nodes themselves still
  // hold 0 and 100.
  g->exactPoints = {{0, 0}, {100.25, 0}, {100.25, 99.75}, {0, 99.75}};
  f.AddGlyph(g.release());
  TRANSFER_LOG log;
  SendFontToTransfer(4, 0, &f, &log, 0, nullptr);
  // The first point is whole and is missing here. The last point has x at 0 but y at 99.75: one
  // fractional coordinate is enough to send the exact call.
  EXPECT_EQ(LinesOf(log, "line_to_exact"),
            (std::vector<std::string>{"line_to_exact 100.25 0", "line_to_exact 100.25 99.75", "line_to_exact 0 99.75"}));
  EXPECT_TRUE(LinesOf(log, "line_to").empty());

  bv2kip_transfer_send builder;
  log.Replay(&builder);
  const GLYPH* built = builder.get_font()->GetGlyph(0);
  ASSERT_NE(built, nullptr);
  const DPOINT* exact = built->ExactPoints();
  ASSERT_NE(exact, nullptr);
  // Index 2 matches node 2, which holds because the whole starting point was added to the exact
  // list when the first fractional point arrived. Without it the list would be one entry short.
  EXPECT_EQ(exact[2].x, 100.25);
  EXPECT_EQ(exact[2].y, 99.75);
  EXPECT_EQ(built->GetNode(2)->PointAt(1, 0, 0)->x, 100);
  EXPECT_EQ(built->GetNode(2)->PointAt(1, 0, 0)->y, 100);

  // A whole-unit receiver: the defaults round and make the plain calls.
  struct Whole : bv2kip_transfer {
    std::vector<std::string> lines;
    void move_to(int32_t x, int32_t y, int32_t) override { lines.push_back("M " + std::to_string(x) + " " + std::to_string(y)); }
    void line_to(int32_t x, int32_t y) override { lines.push_back("L " + std::to_string(x) + " " + std::to_string(y)); }
    void curve_to(int32_t, int32_t, int32_t, int32_t, int32_t x, int32_t y) override {
      lines.push_back("C " + std::to_string(x) + " " + std::to_string(y));
    }
  } whole;
  // Halves go down, towards minus infinity: -0.5 gives -1 and 1.5 gives 1. Rounding halves to even
  // would give 0 and 2.
  whole.move_to_exact(-0.5, 1.5, 0);
  whole.line_to_exact(2.25, -2.75);
  whole.curve_to_exact(0, 0, 0, 0, 3.5, 4.5);
  EXPECT_EQ(whole.lines, (std::vector<std::string>{"M -1 1", "L 2 -3", "C 3 4"}));
}

TEST(TransferSender, RefusedGlyphCountStopsTheSend) {
  FONT f(1);
  f.AddGlyph(NamedGlyph("A", 500).release());
  f.AddGlyph(NamedGlyph("B", 500).release());
  Answerer answerer;
  answerer.limit = 1;
  TRANSFER_LOG log(&answerer);
  // A refused count still returns true, so a caller has to look at status to learn that no font
  // was delivered.
  EXPECT_TRUE(SendFontToTransfer(4, 0, &f, &log, 0, nullptr));
  EXPECT_EQ(log.status, kTransferGlyphCountRefused);
  EXPECT_TRUE(LinesOf(log, "begin_glyph").empty());
  EXPECT_TRUE(LinesOf(log, "end_font").empty());
}

TEST(TransferSender, SplitsGlyphsWithSeveralUnicodeValues) {
  NAMETABLE table;
  table.Add("A", 0x41, 0);
  table.Add("Alpha", 0x391, 0);
  table.Add("Beta", 0x392, 0);
  table.Rebuild();
  FONT f(1, &table);
  f.AddGlyph(NamedGlyph("A", 500, {0x41, 0x391}).release());
  f.AddGlyph(NamedGlyph("B", 500, {0x392, 0x42}).release());
  f.AddGlyph(NamedGlyph("Beta", 500).release());
  f.AddGlyph(NamedGlyph("C", 500, {0x43, 0x44}).release());
  f.AddGlyph(NamedGlyph("D", 500, {0x45, 0x46}).release());
  f.AddGlyph(NamedGlyph("E", 500, {0x47, 0x391}).release());  // a second copy of U+0391
  f.GetGlyph(3)->SetName("uni0044", 0);  // the copy's name is taken by a glyph
  // Two slots name the same glyph before it is split. The first keeps "A", and the second is
  // handed to the copy made for the other Unicode value.
  f.encoding->SetName(65, "A");
  f.encoding->SetName(200, "A");
  TRANSFER_LOG log;
  SendFontToTransfer(4, kSendSplitUnicodes, &f, &log, 0, nullptr);
  std::vector<std::string> glyphs = LinesOf(log, "begin_glyph");
  // The six source glyphs come first with their first value each, then the copies in source order.
  // A copy takes the table's name if it is free, as Alpha does; otherwise it takes a name made
  // from the code, as uni0042 does, with a suffix if that is taken too, as in uni0044.001.
  EXPECT_EQ(glyphs, (std::vector<std::string>{
                        "begin_glyph \"A\" [0x41] 500 0 0",
                        "begin_glyph \"B\" [0x392] 500 0 0",
                        "begin_glyph \"Beta\" [-1] 500 0 0",
                        "begin_glyph \"uni0044\" [0x43] 500 0 0",
                        "begin_glyph \"D\" [0x45] 500 0 0",
                        "begin_glyph \"E\" [0x47] 500 0 0",
                        "begin_glyph \"Alpha\" [0x391] 500 0 0",
                        "begin_glyph \"uni0042\" [0x42] 500 0 0",
                        "begin_glyph \"uni0044.001\" [0x44] 500 0 0",
                        "begin_glyph \"uni0046\" [0x46] 500 0 0",
                        // The table's name is a copy's already: unique among copies too.
                        "begin_glyph \"uni0391\" [0x391] 500 0 0",
                    }));
  EXPECT_STREQ(f.encoding->NameAt(65), "A");
  EXPECT_STREQ(f.encoding->NameAt(200), "Alpha");
  // A copy is the source glyph as a component.
  const auto components = LinesOf(log, "add_component");
  // None of the source glyphs has components, so the first such line belongs to Alpha: glyph 0 at
  // no offset and full scale.
  EXPECT_EQ(components.front(), "add_component 0 0 0 1 1");
}

// The callback is a plain function pointer without a context argument, so its count has to be
// global.
int g_progressCalls = 0;
void StopAtSecondGlyph(int done, int) {
  ++g_progressCalls;
  // The exception is the way to stop: it passes out through SendFontToTransfer to the caller,
  // leaving the receiver without end_font.
  if (done == 1) throw Error(kErrCancelled);
}

TEST(TransferSender, ProgressCallbackStopsTheSendBetweenGlyphs) {
  FONT f(1);
  f.AddGlyph(NamedGlyph("A", 500).release());
  f.AddGlyph(NamedGlyph("B", 500).release());
  f.AddGlyph(NamedGlyph("C", 500).release());
  TRANSFER_LOG log;
  EXPECT_EQ(ErrorOf([&] { SendFontToTransfer(4, 0, &f, &log, 0, &StopAtSecondGlyph); }), kErrCancelled);
  EXPECT_EQ(LinesOf(log, "end_glyph").size(), 1u);
  EXPECT_TRUE(LinesOf(log, "end_font").empty());
  // The second call comes with done at 1, when A is complete, and no further call follows the
  // exception.
  EXPECT_EQ(g_progressCalls, 2);
}

// --- output preparation ------------------------------------------------------------------

TEST(OutputPreparation, TrueTypeOrderAndSpace) {
  FONT f(1);
  f.AddGlyph(NamedGlyph("A", 600, {0x41}).release());
  f.AddGlyph(NamedGlyph("space", 250, {0x20}).release());
  AssignString(&f.info.fontName, "My Font\x01\xC3\xA9-Bold");
  EXPECT_EQ(f.PrepareForOutput(0x48), 0);
  std::vector<std::string> order;
  for (int i = 0; i < f.GlyphCount(); ++i) order.push_back(f.GetGlyph(i)->GetName());
  // .notdef, NULL and CR are created, and the existing space moves ahead of A. Glyph indexes held
  // from before the call are therefore no longer valid.
  EXPECT_EQ(order, (std::vector<std::string>{".notdef", "NULL", "CR", "space", "A"}));
  // .notdef and CR have the same advance as the font's own space, 250, while NULL has none.
  EXPECT_EQ(f.GetGlyph(0)->Metrics(0).x, 250);
  EXPECT_EQ(f.GetGlyph(1)->Metrics(0).x, 0);
  EXPECT_EQ(f.GetGlyph(2)->Metrics(0).x, 250);
  // The space, the control byte and the two non-ASCII bytes are removed from the font name; the
  // hyphen stays.
  EXPECT_STREQ(f.info.fontName, "MyFont-Bold");

  FONT g(1);
  g.AddGlyph(NamedGlyph("A", 600, {0x41}).release());
  g.PrepareForOutput(0x08);
  EXPECT_EQ(g.GlyphCount(), 3);
  int space = -1;
  // This font had no space, so one has been made. It is looked up by name because its position is
  // not what is being checked.
  ASSERT_TRUE(g.FindGlyphByName("space", &space, 0));
  EXPECT_EQ(g.GetGlyph(space)->GetUnicode(0), 0x20u);
  EXPECT_EQ(g.GetGlyph(space)->Metrics(0).x, 500);
  // The expected result depends on whether an auto-hint hook is installed in the program running
  // the tests. Without one, the request must be refused with an error rather than skipped
  // silently.
  EXPECT_EQ(ErrorOf([&] { g.PrepareForOutput(0x84); }), GetGlyphAutoHintHook() ? 0 : kErrNotAvailable);
}

TEST(OutputPreparation, BuildCodeMapWithoutAnEncoding) {
  FONT f(0);
  f.encoding.reset();
  f.AddGlyph(NamedGlyph("foo", 500).release());
  f.AddGlyph(NamedGlyph("A", 500).release());
  f.AddGlyph(NamedGlyph("null", 500).release());
  // The result is the highest slot used, not a count. With no encoding, A goes to slot 65, its
  // ASCII code, and the two glyphs whose names give no code follow from slot 256 in font order.
  EXPECT_EQ(f.BuildCodeMap(), 257);
  EXPECT_EQ(f.GlyphAtSlotIndex(65), 1);
  EXPECT_EQ(f.GlyphAtSlotIndex(256), 0);
  EXPECT_EQ(f.GlyphAtSlotIndex(257), 2);
  // An unnamed glyph (or one named "null") takes a default name.
  EXPECT_STRNE(f.GetGlyph(2)->GetName(), "null");
}

}  // namespace
}  // namespace eng
