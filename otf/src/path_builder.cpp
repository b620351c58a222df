// PathBuilder: engine/postscript's Type 2 interpreter with an outline sink.
#include "kip/otf/path_builder.h"

#include <cmath>
#include <cstdio>

#include "kip/engine/postscript/cff_reader.h"

namespace otf {

namespace {

// Charstrings and subroutines larger than this are refused (the largest
// a 16-bit coordinate program could need is far below).
constexpr uint32_t kMaxProgram = 1u << 20;

// Turns the interpreter's calls into contours of one GlyphOutline, which it only refers to and
// which must outlive it. Run makes a new sink for each charstring and afterwards reads the public
// fields.
class OutlineSink final : public eng::Type2OutlineSink {
 public:
  explicit OutlineSink(GlyphOutline& out) : out_(out) {}

  void MoveTo(double x, double y) override {
    // A moveto also ends the contour before it, so that one has to be closed before the new one is
    // added at the back.
    Close();
    out_.contours.emplace_back();
    out_.contours.back().startX = x;
    out_.contours.back().startY = y;
    open_ = true;
    // The current point is kept so that Close can tell whether the contour came back to its start.
    x_ = x, y_ = y;
  }
  void LineTo(double x, double y) override {
    // Without a moveto there is no contour to add to, and back() on an empty list would be
    // undefined.
    if (!open_) return;
    OutlineSegment s;
    s.kind = OutlineSegment::kLine;
    s.x = x, s.y = y;
    out_.contours.back().segments.push_back(s);
    x_ = x, y_ = y;
  }
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override {
    if (!open_) return;
    OutlineSegment s;
    s.kind = OutlineSegment::kCurve;
    s.x1 = x1, s.y1 = y1, s.x2 = x2, s.y2 = y2, s.x = x3, s.y = y3;
    out_.contours.back().segments.push_back(s);
    x_ = x3, y_ = y3;
  }
  void Stem(bool horizontal, double low, double high) override {
    (horizontal ? out_.hStems : out_.vStems).push_back(OutlineStem{low, high});
  }
  // Replaces the default width that Run set before the charstring ran. Fractions are cut towards
  // zero: 512.7 becomes 512.
  void Width(double width) override { out_.width = std::trunc(width); }
  void Accent(double adx, double ady, int baseCode, int accentCode) override {
    // Only noted here. Run builds the two parts after the interpreter has returned, since that
    // takes further runs of the same reader.
    accent_ = true;
    adx_ = std::trunc(adx), ady_ = std::trunc(ady);
    base_ = baseCode, accentCode_ = accentCode;
  }
  void EndChar() override {
    Close();
    // Run refuses a charstring that stops without this, even when the interpreter reports no
    // error.
    ended_ = true;
  }

  bool ended_ = false;
  bool accent_ = false;
  double adx_ = 0, ady_ = 0;
  int base_ = 0, accentCode_ = 0;

 private:
  // A contour ending away from its start gets a line back to it; a moveto
  // alone makes no contour.
  void Close() {
    if (!open_) return;
    // Cleared first, so a second Close, as from endchar after the contour is done, does nothing.
    open_ = false;
    OutlineContour& c = out_.contours.back();
    if (c.segments.empty()) {
      out_.contours.pop_back();
      return;
    }
    // A contour from (0,0) that ends at (100,0) gets a line back to (0,0). The comparison is
    // exact, so even a tiny gap gets its line.
    if (x_ != c.startX || y_ != c.startY) LineTo2(c, c.startX, c.startY);
  }
  static void LineTo2(OutlineContour& c, double x, double y) {
    OutlineSegment s;
    s.kind = OutlineSegment::kLine;
    s.x = x, s.y = y;
    c.segments.push_back(s);
  }

  GlyphOutline& out_;
  bool open_ = false;
  double x_ = 0, y_ = 0;
};

void Offset(std::vector<OutlineContour>& contours, double dx, double dy) {
  for (OutlineContour& c : contours) {
    // The start point moves with the segments; otherwise the contour would no longer meet its own
    // end.
    c.startX += dx, c.startY += dy;
    for (OutlineSegment& s : c.segments) {
      s.x1 += dx, s.y1 += dy, s.x2 += dx, s.y2 += dy, s.x += dx, s.y += dy;
    }
  }
}

}  // namespace

// Holds the engine's reader, which keeps the subroutines loaded by the constructor for all later
// runs.
struct PathBuilder::Engine {
  eng::CFF_READER reader;
};

PathBuilder::PathBuilder(IOStream& stream, const CFFFont& font, CodeLookup lookup)
    : stream_(stream), font_(font), lookup_(std::move(lookup)), engine_(std::make_unique<Engine>()) {
  const int64_t saved = stream_.Tell();
  std::vector<std::vector<uint8_t>> items;
  if (font_.GlobalSubrs() != nullptr) {
    // LoadIndex stands left of the && so that it runs even after an earlier index has failed;
    // swapping the two would skip the remaining subroutines.
    subrsOk_ = LoadIndex(font_.GlobalSubrs(), items) && subrsOk_;
    engine_->reader.SetGlobalSubrs(std::move(items));
  }
  if (font_.IsCIDKeyed()) {
    for (uint32_t fd = 0; fd < font_.FDCount() && fd < 256; ++fd) {
      const IndexData* subrs = font_.FDSubrs(fd);
      if (subrs == nullptr) continue;
      // items was moved from in the round before, so it is cleared to a known state before it is
      // used again.
      items.clear();
      subrsOk_ = LoadIndex(subrs, items) && subrsOk_;
      engine_->reader.SetLocalSubrs(static_cast<int>(fd), std::move(items));
    }
  } else if (font_.LocalSubrs().Count() > 0) {
    items.clear();
    subrsOk_ = LoadIndex(&font_.LocalSubrs(), items) && subrsOk_;
    // A font that is not CID-keyed has one set of local subroutines, stored under 0, the value fd
    // keeps in Run for such a font.
    engine_->reader.SetLocalSubrs(0, std::move(items));
  }
  // Trouble with the subroutines gives a warning, not a failure: glyphs can still be tried
  // afterwards.
  if (!subrsOk_) warnings_.push_back("The subroutines of the CFF font could not be read.");
  stream_.Seek(saved);
}

// Defined here, where Engine is complete, as unique_ptr needs for deleting it.
PathBuilder::~PathBuilder() = default;

bool PathBuilder::LoadIndex(const IndexData* index, std::vector<std::vector<uint8_t>>& items) {
  // One slot for each item, empty ones too, so that subroutine numbers keep matching their
  // positions.
  items.assign(index->Count(), {});
  for (uint32_t i = 0; i < index->Count(); ++i) {
    const uint32_t length = index->ItemLength(i);
    // Tested before the resize, so a damaged length does not lead to a huge allocation.
    if (length > kMaxProgram) return false;
    items[i].resize(length);
    if (length > 0 && (!stream_.Seek(index->ItemPosition(i)) ||
                       stream_.Read(items[i].data(), length) != static_cast<int64_t>(length))) {
      return false;
    }
  }
  return true;
}

void PathBuilder::Warn(uint32_t glyph, const std::string& text) {
  // Large enough for the longest number: "Glyph 4294967295: " takes 18 characters and the
  // terminator.
  char head[48];
  std::snprintf(head, sizeof head, "Glyph %u: ", glyph);
  warnings_.push_back(head + text);
}

bool PathBuilder::Build(uint32_t glyph, GlyphOutline& outline) {
  const int64_t saved = stream_.Tell();
  // The glyph is passed twice: as the one to run, and as the one to name in the warning about
  // nested accents.
  const bool ok = Run(glyph, outline, true, glyph);
  stream_.Seek(saved);
  // On failure the caller gets an empty outline, not the contours drawn before the error.
  if (!ok) outline = GlyphOutline();
  return ok;
}

// Runs one charstring and, for an accented glyph, calls itself for the two parts. They run with
// allowAccents false, so the recursion goes one level deep at most. It moves the stream; Build
// puts the position back.
bool PathBuilder::Run(uint32_t glyph, GlyphOutline& outline, bool allowAccents, uint32_t outer) {
  outline = GlyphOutline();
  const IndexData& charStrings = font_.CharStrings();
  if (glyph >= charStrings.Count()) {
    Warn(glyph, "no such glyph.");
    return false;
  }
  const uint32_t length = charStrings.ItemLength(glyph);
  if (length == 0 || length > kMaxProgram) {
    Warn(glyph, length == 0 ? "empty charstring." : "charstring too long.");
    return false;
  }
  std::vector<uint8_t> program(length);
  if (!stream_.Seek(charStrings.ItemPosition(glyph)) ||
      stream_.Read(program.data(), length) != static_cast<int64_t>(length)) {
    Warn(glyph, "charstring past the end of the font.");
    return false;
  }
  uint32_t fd = 0;
  if (font_.IsCIDKeyed()) font_.GetFDSelect().FDOfGlyph(glyph, fd);
  // The reader takes one value for each master; only the first is filled in and the rest are zero.
  double defaultWidth[eng::CFF_READER::kMaxMasters] = {font_.DefaultWidthX(glyph)};
  double nominalWidth[eng::CFF_READER::kMaxMasters] = {font_.NominalWidthX(glyph)};
  // Set again for each glyph, because the widths depend on the glyph's font dictionary.
  engine_->reader.SetWidths(static_cast<int>(fd), defaultWidth, nominalWidth);
  // Stands unless the charstring gives a width of its own, so it has to be set before the run.
  outline.width = std::trunc(defaultWidth[0]);

  OutlineSink sink(outline);
  const int r = engine_->reader.RunOutline(&sink, static_cast<int>(fd), program.data(), program.size());
  if (r < 0 || !sink.ended_) {
    char text[80];
    std::snprintf(text, sizeof text, "charstring refused (%s).",
                  r == eng::kCffStackOverflow ? "more than 48 operands"
                  : r == eng::kCffSubrDepth   ? "subroutines nested deeper than 10"
                  : r == eng::kCffBadSubr     ? "subroutine index out of range"
                  : r == eng::kCffTooComplex  ? "too complex"
                  : r == eng::kCffEnd || r >= 0 ? "no endchar"
                                                : "bad operands");
    Warn(glyph, text);
    return false;
  }
  if (!sink.accent_) return true;
  if (!allowAccents) {
    Warn(outer, "an accent component is itself an accented glyph.");
    return false;
  }
  const int codes[2] = {sink.base_, sink.accentCode_};
  for (int k = 0; k < 2; ++k) {
    // A code outside 0 to 255, or a missing lookup, gives 0, which the next line treats as no
    // glyph.
    const uint32_t part = codes[k] >= 0 && codes[k] < 256 && lookup_ ? lookup_(codes[k]) : 0;
    if (part == 0) continue;  // no glyph for the code: nothing added
    if (part == glyph) {
      Warn(glyph, "an accent component refers to the glyph itself.");
      return false;
    }
    GlyphOutline piece;
    // A part that fails makes the whole glyph fail; there is no outline with only the base or only
    // the accent.
    if (!Run(part, piece, false, outer)) return false;
    OutlineComponent component;
    component.glyph = part;
    // Only the second part, the accent, is shifted; the base keeps a displacement of zero.
    if (k == 1) component.dx = sink.adx_, component.dy = sink.ady_;
    Offset(piece.contours, component.dx, component.dy);
    // Only the contours go into the component. The piece's own width is not used: the accented
    // glyph keeps the width from its own run.
    component.contours = std::move(piece.contours);
    outline.components.push_back(std::move(component));
    outline.hStems.insert(outline.hStems.end(), piece.hStems.begin(), piece.hStems.end());
    outline.vStems.insert(outline.vStems.end(), piece.vStems.begin(), piece.vStems.end());
  }
  return true;
}

}  // namespace otf
