// The psautohint runner: outlines in the autohinter's text form, one
// batch per run of a small helper under python3 -I, stems read back.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "kip/engine/errors.h"
#include "kip/engine/font/font.h"
#include "kip/engine/generation/drivers.h"
#include "kip/engine/generation/kit.h"
#include "kip/engine/glyph.h"
#include "kit_internal.h"

namespace eng {
namespace {

// Converts outlines to the autohinter's text, runs them through a Python child process and turns
// the answer into hints on the glyphs. KitHintBatch and KitHintOne build the text with
// BezFromGlyph and BezFromOutline and pass it to KitAutohintGlyphs, which exchanges files with the
// helper in a work folder and parses the answer with ReadBezHints. ApplyStems then replaces the
// hints of the glyphs marked as hinted. Glyphs and answers are matched by position, so the batch,
// the helper's output and the list of owners must keep the same order. A failed run is reported
// through the message sink and leaves the glyphs as they were, while a cancelled run throws.
constexpr char kPython[] = "/usr/bin/python3";

// The helper: reads the batch (font information, then glyphs between
// "%%GLYPH name" and "%%END"), hints each with hint_bez_glyph, writes the
// answers in the same framing ("%%FAILED reason" for a refused glyph).
constexpr char kHelper[] = R"(import sys
from psautohint import hint_bez_glyph
src = open(sys.argv[1], encoding='latin-1').read()
info, _, rest = src.partition('%%FONTINFO-END\n')
out = open(sys.argv[2], 'w', encoding='latin-1')
name, lines = None, []
for line in rest.splitlines(True):
    if line.startswith('%%GLYPH '):
        name, lines = line[8:].strip(), []
    elif line.startswith('%%END'):
        out.write('%%GLYPH ' + name + '\n')
        try:
            out.write(hint_bez_glyph(info, ''.join(lines), allow_edit=False))
        except Exception as e:
            out.write('%%FAILED ' + str(e).replace('\n', ' ') + '\n')
        out.write('%%END\n')
        name = None
    elif name is not None:
        lines.append(line)
out.close()
)";

std::string Number(int32_t v) { return std::to_string(v); }

// Reads the number as a double, so a fractional value is accepted and rounded, halves away from
// zero: "12.5" gives 13 and "-12.5" gives -13. On failure *value is left as it was.
bool ParseInt(std::string_view word, int32_t* value) {
  if (word.empty()) return false;
  double d = 0;
  const auto r = std::from_chars(word.data(), word.data() + word.size(), d);
  // The whole word must be consumed, so "12a" is refused. from_chars also takes "inf" and "nan",
  // hence the finite test, and the 1e7 limit keeps the rounded value within int32_t.
  if (r.ec != std::errc() || r.ptr != word.data() + word.size() || !std::isfinite(d) || std::fabs(d) > 1e7) return false;
  *value = static_cast<int32_t>(std::lround(d));
  return true;
}

}  // namespace

// Builds one keyword and value per line from the given master's alignment zones and standard
// stems. A null font gives an empty text.
std::string AutohintFontInfoText(FONT* font, int master) {
  std::ostringstream out;
  if (font == nullptr) return {};
  const MASTERINFO& m = font->masters.Get(master);
  const int em = font->info.unitsPerEm > 0 ? font->info.unitsPerEm : 1000;
  out << "OrigEmSqUnits " << em << "\n";
  out << "FontName " << (font->info.fontName != nullptr && *font->info.fontName ? font->info.fontName : "Untitled") << "\n";
  out << "FlexOK " << (font->flexFlag != 0 ? "true" : "false") << "\n";
  // Integer arithmetic: an em of 1000 gives 15 and one of 2048 gives 30. The lower limit of 1
  // keeps a tiny em from producing a zero overshoot.
  const int overshoot = std::max(1, em * 15 / 1000);
  // Bottom band: the first pair of the blue values; top bands: the others.
  const int count = std::min(font->info.blueValueCount, 14) / 2 * 2;
  // In the bottom pair the upper value is the flat edge and the lower one the overshoot, so the
  // difference is negative: {-15, 0} gives a baseline of 0 and an overshoot of -15.
  if (count >= 2) {
    out << "BaselineYCoord " << m.blueValues[1] << "\nBaselineOvershoot " << m.blueValues[0] - m.blueValues[1] << "\n";
  } else {
    out << "BaselineYCoord 0\nBaselineOvershoot " << -overshoot << "\n";
  }
  // Six labels are enough: at most 14 blue values make seven pairs, and the first is the baseline.
  // Both arrays are indexed by the same counter and must stay in step.
  static const char* const kTop[] = {"CapHeight", "LcHeight", "AscenderHeight", "FigHeight", "Height5", "Height6"};
  static const char* const kTopOvershoot[] = {"CapOvershoot", "LcOvershoot", "AscenderOvershoot", "FigOvershoot",
                                              "Height5Overshoot", "Height6Overshoot"};
  int top = 0;
  // For a top pair the lower value is the flat edge, so {700, 715} gives a height of 700 and an
  // overshoot of 15. Labels are handed out in the order of the pairs.
  for (int i = 2; i + 1 < count && top < 6; i += 2, ++top)
    out << kTop[top] << " " << m.blueValues[i] << "\n" << kTopOvershoot[top] << " " << m.blueValues[i + 1] - m.blueValues[i] << "\n";
  // With no top pair, the master's cap height and x-height stand in, with the overshoot derived
  // from the em.
  if (top == 0) {
    out << "CapHeight " << m.capHeight << "\nCapOvershoot " << overshoot << "\n";
    out << "LcHeight " << m.xHeight << "\nLcOvershoot " << overshoot << "\n";
  }
  // Reads the first pair of the other blues with its upper value as the flat edge: {-250, -235}
  // gives a height of -235 and an overshoot of -15.
  if (font->info.otherBlueCount >= 2)
    out << "DescenderHeight " << m.otherBlues[1] << "\nDescenderOvershoot " << m.otherBlues[0] - m.otherBlues[1] << "\n";
  out << "DominantV [" << m.stdVW << "]\nDominantH [" << m.stdHW << "]\n";
  return out.str();
}

// Writes one operator per line with absolute coordinates. An unknown point kind or a curve cut
// short gives an empty text, which the callers in this file take as a glyph that cannot be hinted.
std::string BezFromOutline(const AutohintOutlineRecord& record, const std::string& name) {
  std::ostringstream out;
  out << "% " << name << "\nsc\n";
  bool open = false;
  // Coordinates are reduced to their low 16 bits and read as signed, so 65535 is written as -1.
  auto x = [&record](int i) { return Number(static_cast<int16_t>(record.points[i].x & 0xFFFF)); };
  auto y = [&record](int i) { return Number(static_cast<int16_t>(record.points[i].y & 0xFFFF)); };
  for (int i = 0; record.points != nullptr && i < record.count; ++i) {
    switch (record.points[i].kind) {
      case kAutohintMove:
        // A move closes the contour before it. The last contour has no move after it and is closed
        // behind the loop.
        if (open) out << "cp\n";
        out << x(i) << " " << y(i) << " mt\n";
        open = true;
        break;
      case kAutohintLine:
        out << x(i) << " " << y(i) << " dt\n";
        break;
      case kAutohintCurve:
        // A curve takes three consecutive points: two controls and the end. The kind of the first
        // decides, and the other two are stepped over without looking at theirs.
        if (i + 2 >= record.count) return {};
        out << x(i) << " " << y(i) << " " << x(i + 1) << " " << y(i + 1) << " " << x(i + 2) << " " << y(i + 2) << " ct\n";
        i += 2;
        break;
      default:
        return {};
    }
  }
  if (open) out << "cp\n";
  out << "ed\n";
  return out.str();
}

// Returns false as soon as a line cannot be understood. Stems are gathered in a local list and
// appended at the end, so a refused text leaves the caller's list alone.
bool ReadBezHints(std::string_view bez, std::vector<KitHintStem>* stems) {
  std::vector<KitHintStem> found;
  // The stems before the outline (a glyph of one hint group), then those of
  // the replacement groups inside it ("beginsubr" .. "endsubr"): a glyph
  // whose hints change has every group inside.  A stem that overlaps one
  // already read in its direction belongs to a later group's replacement
  // and is left out, so the stems never conflict.
  const auto overlaps = [&found](const KitHintStem& s) {
    // A width may be negative, so the edges are put in order first: position 100 with width -20
    // covers 80 to 100. The 64-bit sums cannot overflow.
    const int64_t lo = std::min<int64_t>(s.position, int64_t{s.position} + s.width);
    const int64_t hi = std::max<int64_t>(s.position, int64_t{s.position} + s.width);
    for (const KitHintStem& k : found) {
      if (k.vertical != s.vertical) continue;
      const int64_t klo = std::min<int64_t>(k.position, int64_t{k.position} + k.width);
      const int64_t khi = std::max<int64_t>(k.position, int64_t{k.position} + k.width);
      // The comparison includes the edges, so stems that merely touch, such as 0 to 20 and 20 to
      // 40, count as overlapping and the later one is dropped.
      if (lo <= khi && klo <= hi) return true;
    }
    return false;
  };
  bool outline = false, group = false;
  size_t at = 0;
  while (at < bez.size()) {
    size_t end = bez.find('\n', at);
    if (end == std::string_view::npos) end = bez.size();
    std::string_view line = bez.substr(at, end - at);
    at = end + 1;
    // Everything from a percent sign on is a comment, including the name line that BezFromOutline
    // writes at the top.
    const size_t comment = line.find('%');
    if (comment != std::string_view::npos) line = line.substr(0, comment);
    std::vector<std::string_view> words;
    size_t p = 0;
    while (p < line.size()) {
      while (p < line.size() && (line[p] == ' ' || line[p] == '\t' || line[p] == '\r')) ++p;
      const size_t s = p;
      while (p < line.size() && line[p] != ' ' && line[p] != '\t' && line[p] != '\r') ++p;
      if (p > s) words.push_back(line.substr(s, p - s));
    }
    if (words.empty()) continue;
    const std::string_view op = words.back();
    // From here on a stem counts only inside a replacement group, and unknown operators are
    // skipped instead of refused.
    if (op == "sc") {
      outline = true;
      continue;
    }
    // A stem line is exactly position, width and operator. Any other word count rejects the whole
    // answer, not just the line.
    if (op == "ry" || op == "rb" || op == "rv" || op == "rm") {
      if (words.size() != 3) return false;
      KitHintStem stem;
      stem.vertical = op == "ry" || op == "rv" || op == "rm";
      if (!ParseInt(words[0], &stem.position) || !ParseInt(words[1], &stem.width)) return false;
      if ((!outline || group) && !overlaps(stem)) found.push_back(stem);
      continue;
    }
    // "beginsubr snc" opens a group, "endsubr enc" closes it.
    for (const std::string_view w : words) {
      // The whole line is searched because the group word need not be the last one: in "beginsubr
      // snc" the operator taken above is "snc".
      if (w == "beginsubr") group = true;
      if (w == "endsubr") group = false;
    }
    if (op == "beginsubr" || op == "endsubr" || op == "snc" || op == "enc" || op == "newcolors" || op == "preflx1" ||
        op == "preflx2" || op == "flx")
      continue;
    if (outline) continue;  // the outline's own operators
    return false;
  }
  if (stems != nullptr) stems->insert(stems->end(), found.begin(), found.end());
  return true;
}

// Fills in stems and hinted for the glyphs that were answered and returns how many were hinted.
// Setup or helper failures return 0 after a message. A cancelled run throws kErrCancelled, so
// callers must be ready for an exception as well as a count.
int KitAutohintGlyphs(KitContext* context, const std::string& fontInfo, std::vector<KitAutohintGlyph>* glyphs,
                      EngineMessageSink sink) {
  if (glyphs == nullptr || glyphs->empty()) return 0;
  auto send = [&sink](int level, const std::string& text) {
    if (sink) sink("autohint", level, text);
  };
  GenerationWorkFolder work;
  if (work.Create() != 0) {
    send(2, "no work folder for the autohinter: the glyphs stay unhinted");
    return 0;
  }
  const std::string folder = work.Path();
  std::string batch = fontInfo;
  // Ends the last information line, so the helper passes on complete lines when it splits the text
  // at the marker.
  if (!batch.empty() && batch.back() != '\n') batch += '\n';
  batch += "%%FONTINFO-END\n";
  for (const KitAutohintGlyph& g : *glyphs) {
    // Names are framed on one line: line breaks cannot travel.
    std::string name = g.name;
    for (char& c : name)
      if (c == '\n' || c == '\r') c = '_';
    // The outline text must end in a line break, as BezFromOutline's does. Otherwise "%%END" would
    // not start a line and the helper would miss the end of the glyph.
    batch += "%%GLYPH " + name + "\n" + g.bez + "%%END\n";
  }
  // The size leaves out the terminating zero byte of the literal, which Python would not accept in
  // a source file.
  if (!WriteWholeFile(folder + "helper.py", kHelper, sizeof kHelper - 1) ||
      !WriteWholeFile(folder + "batch.txt", batch.data(), batch.size())) {
    send(2, "the autohinter's batch could not be written: the glyphs stay unhinted");
    return 0;
  }
  const GenerationProgress progress = context != nullptr ? KitContextProgress(context) : GenerationProgress{};
  auto cancel = [progress]() {
    return progress.callback != nullptr && progress.callback(progress.context, 1, 0) != 0;
  };
  // Isolated mode ignores the PYTHON environment variables and the user's site directory, so
  // psautohint has to be importable from the interpreter's own installation.
  ChildResult r = RunChild({kPython, "-I", folder + "helper.py", folder + "batch.txt", folder + "answer.txt"}, folder,
                           cancel, 600);
  if (r.cancelled) throw Error(kErrCancelled);
  std::vector<uint8_t> answer;
  if (!r.spawned || r.status != 0 || !ReadWholeFile(folder + "answer.txt", &answer)) {
    std::string why = r.spawned ? r.err : "python3 could not be started";
    // The end of the error output is kept because a Python traceback names the exception on its
    // last line.
    if (why.size() > 300) why = why.substr(why.size() - 300);
    send(2, "the autohinter (psautohint) failed: the glyphs stay unhinted (" + why + ")");
    return 0;
  }
  // Answers by position: the helper writes one frame per glyph in order.
  const std::string text(answer.begin(), answer.end());
  size_t at = 0;
  int hinted = 0;
  size_t answered = 0;
  for (KitAutohintGlyph& g : *glyphs) {
    // Names in the answer are not compared with the glyphs. The helper also writes a frame for a
    // refused glyph, which keeps the following ones aligned.
    const size_t start = text.find("%%GLYPH ", at);
    if (start == std::string::npos) break;
    const size_t body = text.find('\n', start);
    const size_t end = body == std::string::npos ? std::string::npos : text.find("%%END\n", body);
    if (end == std::string::npos) break;
    const std::string_view frame(text.data() + body + 1, end - body - 1);
    // Steps over the six characters of "%%END" and its line break, so the next search starts
    // behind this frame.
    at = end + 6;
    ++answered;
    if (frame.rfind("%%FAILED", 0) == 0) {
      // Offset 9 skips "%%FAILED" and the blank that the helper writes after it. At most 200
      // characters of the reason are passed on.
      send(1, "the glyph \"" + g.name + "\" was not autohinted: " + std::string(frame.substr(9, 200)));
      continue;
    }
    std::vector<KitHintStem> stems;
    if (!ReadBezHints(frame, &stems)) {
      send(1, "the autohinter's answer for the glyph \"" + g.name + "\" does not read: it stays unhinted");
      continue;
    }
    // A readable answer without stems still counts as hinted. ApplyStems then removes the old
    // hints and adds none.
    g.stems = std::move(stems);
    g.hinted = true;
    ++hinted;
  }
  if (answered < glyphs->size())
    send(1, "the autohinter answered " + std::to_string(hinted) + " of " + std::to_string(glyphs->size()) + " glyphs");
  return hinted;
}

// Flattens the nodes into point records, using the first master's points. A null glyph, one
// without nodes or one with another node type gives an empty text.
std::string BezFromGlyph(const GLYPH* glyph, const std::string& name) {
  if (glyph == nullptr || glyph->Count() == 0) return {};
  const int masters = glyph->Masters();
  std::vector<AutohintPoint> points;
  for (int i = 0; i < glyph->Count(); ++i) {
    const NODE* n = glyph->GetNode(i);
    if (n == nullptr) break;
    auto at = [&](int k) {
      const SPOINT* p = n->PointAt(masters, 0, k);
      return AutohintPoint{p->x, p->y, 0};
    };
    switch (n->Type()) {
      case kNodeMove: points.push_back(at(0)), points.back().kind = kAutohintMove; break;
      case kNodeLine: points.push_back(at(0)), points.back().kind = kAutohintLine; break;
      case kNodeCurve:
        // The curve's two controls, then its end.
        for (int k : {1, 2, 0}) {
          // The node keeps its end point at index 0 and the controls at 1 and 2, while the record
          // wants the end last. The curve kind goes on the first control alone, since
          // BezFromOutline does not read the other two.
          points.push_back(at(k));
          points.back().kind = k == 1 ? kAutohintCurve : 0;
        }
        break;
      default: return {};  // quadratic pieces are not PostScript outlines
    }
  }
  AutohintOutlineRecord record;
  record.count = static_cast<int32_t>(points.size());
  // The record borrows the vector's storage, which is valid because BezFromOutline finishes before
  // the vector goes away.
  record.points = points.data();
  return BezFromOutline(record, name);
}

namespace {

// The glyph owns its hints: the old object is deleted before a new one is attached. An empty list
// leaves the pointer null instead of an empty hint object.
void ApplyStems(GLYPH* glyph, const std::vector<KitHintStem>& stems) {
  delete glyph->hints;
  glyph->hints = nullptr;
  if (stems.empty()) return;
  glyph->hints = new GLYPHHINTS(1);
  for (const KitHintStem& s : stems) {
    // Clamping comes before the narrowing cast, so a position of 40000 becomes 32767 instead of
    // wrapping to a negative value.
    const HINT h{static_cast<int16_t>(std::clamp(s.position, -32768, 32767)),
                 static_cast<int16_t>(std::clamp(s.width, -32768, 32767))};
    (s.vertical ? glyph->hints->Vertical() : glyph->hints->Horizontal()).Append(&h);
  }
}

// Skips null glyphs, glyphs with several masters and those without a usable outline. Returns the
// number hinted, which may be lower than count. Glyphs that got no answer keep the hints they had.
int KitHintBatch(void*, FONT* font, GLYPH* const* glyphs, int count, GenerationReport* report) {
  if (font == nullptr || glyphs == nullptr || count <= 0) return 0;
  std::vector<KitAutohintGlyph> batch;
  std::vector<GLYPH*> owners;
  for (int i = 0; i < count; ++i) {
    // One master: the stems are that master's rows.
    if (glyphs[i] == nullptr || glyphs[i]->Masters() != 1) continue;
    KitAutohintGlyph g;
    // The name is the glyph's index in the caller's array, so messages speak of "g3" instead of
    // the glyph's own name.
    g.name = "g" + std::to_string(i);
    g.bez = BezFromGlyph(glyphs[i], g.name);
    if (g.bez.empty()) continue;
    batch.push_back(std::move(g));
    // Grows together with batch, so the same index finds the glyph after others have been skipped.
    owners.push_back(glyphs[i]);
  }
  if (batch.empty()) return 0;
  const int hinted = KitAutohintGlyphs(nullptr, AutohintFontInfoText(font, 0), &batch,
                                       report != nullptr ? report->Sink() : EngineMessageSink());
  for (size_t i = 0; i < batch.size(); ++i)
    if (batch[i].hinted) ApplyStems(owners[i], batch[i].stems);
  return hinted;
}

// One glyph (of a font, or of an outline record without one): a batch of one.
int KitHintOne(void*, FONT* font, const AutohintOutlineRecord* record, GLYPH* glyph, int) {
  if (glyph == nullptr || glyph->Masters() != 1) return -1;
  if (font != nullptr) {
    GLYPH* one[] = {glyph};
    return KitHintBatch(nullptr, font, one, 1, nullptr) == 1 ? 0 : -1;
  }
  const int em = record != nullptr && record->em > 0 ? record->em : 1000;
  std::ostringstream info;
  info << "OrigEmSqUnits " << em << "\nFontName Autohint\nFlexOK false\n";
  // With no font there are no alignment zones to describe, so just a baseline at 0 is given. An em
  // of 1000 gets an overshoot of -15.
  info << "BaselineYCoord 0\nBaselineOvershoot " << -std::max(1, em * 15 / 1000) << "\n";
  std::vector<KitAutohintGlyph> batch(1);
  batch[0].name = "g0";
  batch[0].bez = BezFromGlyph(glyph, "g0");
  if (batch[0].bez.empty()) return -1;
  if (KitAutohintGlyphs(nullptr, info.str(), &batch, nullptr) != 1) return -1;
  ApplyStems(glyph, batch[0].stems);
  return 0;
}

}  // namespace

void InstallKitAutohinter() {
  GenerationAutohinter hinter;
  hinter.hintGlyph = &KitHintOne;
  hinter.hintGlyphs = &KitHintBatch;
  InstallGenerationAutohinter(hinter);
}

}  // namespace eng
