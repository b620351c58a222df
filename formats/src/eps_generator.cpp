// EPSGenerator (the EPS export) and EPSRead (the EPS character import).
#include "kip/formats/eps_generator.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "kip/model/encoding.h"
#include "kip/model/kerning.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/model/startup.h"
#include "kip/postscript/eps_read.h"
#include "kip/postscript/font_write.h"
#include "kip/runtime/command.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/dict_command.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"

namespace kip {

namespace {

// A page in the Illustrator 1.1 form, with Kipwriter as its creator and LF
// line ends; "^" and a character is a field (its code is the
// character minus 48): 0 the characters, 1 the font name, 2 the title, 3
// the date, 4 the bounding box (filled in at the end), 5 the template box.
const char* const kEPSStrings[] = {
    "%!PS-Adobe-3.0 EPSF-3.0",
    "%%BoundingBox:^4                                    ",
    "%%Creator:Kipwriter",
    "%%Title:^2",
    "%%CreationDate:^3",
    "%%DocumentProcSets:Adobe_Illustrator_1.1 0 0",
    "%%DocumentSuppliedProcSets:Adobe_Illustrator_1.1 0 0",
    "%%TemplateBox:^5",
    "%%EndComments",
    "%%BeginProcSet:Adobe_Illustrator_1.1 0 0",
    "% Copyright (C) 1987 Adobe Systems Incorporated.",
    "% All Rights Reserved.",
    "% Notices ^w",
    "/Adobe_Illustrator_1.1 dup 25 dict def load begin",
    "/ldef {load def} bind def",
    "/g /setgray ldef",
    "/_i currentflat def",
    "/i {dup 0 eq {pop _i} if setflat} bind def",
    "/c /curveto ldef",
    "/C /curveto ldef",
    "/l /lineto ldef",
    "/L /lineto ldef",
    "/m /moveto ldef",
    "/f /fill ldef",
    "/G /setgray ldef",
    "/j /setlinejoin ldef",
    "/J /setlinecap ldef",
    "/M /setmiterlimit ldef",
    "/w /setlinewidth ldef",
    "/S {closepath stroke}bind def",
    "/s /stroke ldef",
    "/d /setdash ldef",
    "/n /newpath ldef",
    "/u {}def",
    "/U {}def",
    "end",
    "%%EndProcSet",
    "%%EndProlog",
    "%%BeginSetup",
    "Adobe_Illustrator_1.1 begin",
    "n",
    "%%EndSetup",
    "0 g",
    "0 G",
    "0 i",
    "0 J",
    "0 j",
    "0 w",
    "4 M",
    "[]0 d",
    "^0",
    "%%Trailer",
    "end",
};

// Must not exceed the run of blanks after "^4" in kEPSStrings: the finished box is written over
// those blanks, so everything after it keeps its place.
constexpr int kBoxBlanks = 36;
constexpr double kLeft = 9.0;
constexpr double kTop = 720.0;
constexpr double kWrapRight = 540.0;
// A line breaks only when the pen is already past this x. A glyph of advance 300 at pen 300 would
// end at 600, beyond kWrapRight, yet stays on its line, so a very wide glyph cannot cause one
// break after another.
constexpr double kWrapAfter = 360.0;

// Six significant digits through to_chars, which ignores the locale; a decimal comma would not be
// a PostScript number. Large values take an exponent (1234567 gives "1.23457e+06"), and infinities
// and NaN become 0.
std::string G(double v) {
  if (!std::isfinite(v)) v = 0;
  if (v == 0) v = 0;  // no "-0"
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 6);
  return std::string(buffer, r.ptr);
}

// Line ends and other control characters out of a comment field.
std::string OneLine(std::string text) {
  // A line end inside a title or glyph name would end the "%" comment, and the rest would be run
  // as PostScript. Each such character becomes one space, so the length stays the same.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return text;
}

// The state of one export, passed to all the writers. penX and baseY are the origin of the next
// glyph in points, scale turns font units into points, and previous is the left side of the next
// kerning pair (-1 for none). The options are borrowed and must outlive the run.
struct Run {
  Obj font = nullptr;
  const EPSWriteOptions* options = nullptr;
  std::string out;
  Obj kerning = nullptr;
  Obj encoding = nullptr;
  double scale = 0;
  double penX = kLeft, baseY = 0;
  double boxL = 0, boxB = 0, boxR = 0, boxT = 0;
  int32_t previous = -1;
  size_t boxField = std::string::npos;
};

void Put(Run* r, const std::string& text) {
  r->out += text;
  r->out += '\n';
}

// Takes a point relative to the glyph origin, already scaled, and adds the pen here. Callers must
// not add it themselves.
void PutPoint(Run* r, double x, double y, const char* op) { Put(r, G(x + r->penX) + " " + G(y + r->baseY) + " " + op); }

// Start and current point are kept scaled but without the pen, the form PutPoint expects. open is
// true from a move until the contour's "s" has been written.
struct PathWriter {
  Run* run;
  double startX = 0, startY = 0, curX = 0, curY = 0;
  bool open = false;
};

PathWriter* WriterOf(PathProcs* p) { return static_cast<PathWriter*>(p->data); }
double Sc(Run* r, Fixed v) { return FixedToDouble(v) * r->scale; }

// Ends a contour once: a second call finds open false and writes nothing, so a close callback
// followed by a move or by the end of the path gives a single "s". The line back to the start is
// written only when the last point differs. Exact comparison works because equal Fixed values
// scale to equal doubles.
void CloseOpen(PathWriter* w) {
  if (!w->open) return;
  if (w->curX != w->startX || w->curY != w->startY) PutPoint(w->run, w->startX, w->startY, "l");
  Put(w->run, "s");
  w->open = false;
}

void WMove(Fixed x, Fixed y, PathProcs* p) {
  PathWriter* w = WriterOf(p);
  // Has to come before startX and startY change, since closing the previous contour may draw a
  // line back to its own start.
  CloseOpen(w);
  w->startX = w->curX = Sc(w->run, x);
  w->startY = w->curY = Sc(w->run, y);
  w->open = true;
  PutPoint(w->run, w->curX, w->curY, "m");
}
void WLine(Fixed x, Fixed y, PathProcs* p) {
  PathWriter* w = WriterOf(p);
  w->curX = Sc(w->run, x);
  w->curY = Sc(w->run, y);
  PutPoint(w->run, w->curX, w->curY, "l");
}
void WCurve(Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3, PathProcs* p) {
  PathWriter* w = WriterOf(p);
  Run* r = w->run;
  // Only the end point is remembered; the control points play no part in closing the contour.
  w->curX = Sc(r, x3);
  w->curY = Sc(r, y3);
  Put(r, G(Sc(r, x1) + r->penX) + " " + G(Sc(r, y1) + r->baseY) + " " + G(Sc(r, x2) + r->penX) + " " +
             G(Sc(r, y2) + r->baseY) + " " + G(w->curX + r->penX) + " " + G(w->curY + r->baseY) + " c");
}
void WClose(PathProcs* p) { CloseOpen(WriterOf(p)); }

void WritePath(Run* r, Obj path) {
  PathWriter w{r};
  PathProcs p;
  PathIterInit(path, &p, nullptr);
  p.move = &WMove;
  p.line = &WLine;
  p.curve = &WCurve;
  p.close = &WClose;
  p.data = &w;
  Send<sel::PathForAll_t>(path, &p);
  // Ends a last contour for which the iteration sent no close; after a close this does nothing.
  CloseOpen(&w);
}

// An empty result covers a font without an encoding, a negative number and an unnamed slot;
// WriteChar then writes the "Character #" form of the note.
std::string GlyphNameAt(Run* r, int32_t number) {
  if (!r->encoding || number < 0) return {};
  Obj name = EncodingObjGetName(r->encoding, number);
  if (!name) return {};
  return OneLine(std::string(MStrView(name)));
}

void NewLine(Run* r) {
  r->penX = kLeft;
  r->baseY -= FixedToDouble(r->options->pointSize);
}

// Writes one glyph as a group from "u" to "U": the note, a marker at the origin, the outline, and
// a marker at the pen after the advance. Kerning moves the pen first, so both the wrap test and
// the note see the kerned position.
void WriteChar(Run* r, int32_t number, Obj ch) {
  if (r->kerning && r->previous != -1) {
    const Fixed k = Send<sel::GetPair_t>(r->kerning, r->previous, number);
    r->penX += FixedToDouble(k) * r->scale;
  }
  r->previous = number;
  Obj path = TagDictGet(ch, tag::path);
  if (!path || Send<sel::PathCountTriples_t>(path) == 0) {
    // A path may count no points of its own and still draw through components, so its list is
    // searched for a component before the character is passed over.
    Obj list = path ? Send<sel::GetPathList_t>(path) : nullptr;
    bool components = false;
    for (int32_t i = 0; list && i < MListSize(list); ++i) {
      Obj m = MListAt(list, i);
      components = components || (m && ObjectIsKindOf(m, kClass_CharCompPath));
    }
    if (!components) return;
  }
  const Fixed width = TagDictGetMReal(ch, tag::width);
  const Fixed vertWidth = TagDictGetMReal(ch, tag::vertWidth);
  const double advance = FixedToDouble(width) * r->scale;
  const double vertAdvance = FixedToDouble(vertWidth) * r->scale;
  // The line breaks before the note, so the note gives the pen the glyph
  // is drawn at.
  if (r->penX + advance > kWrapRight && r->penX > kWrapAfter) NewLine(r);
  Put(r, "u");
  Put(r, "%%[Char name=], Char number, x offset, y offset, x width, y width, unicode value");
  const std::string name = GlyphNameAt(r, number);
  std::string note = name.empty() ? "%%Note:Character #" + std::to_string(number) + " "
                                  : "%%Note:" + name + "=" + std::to_string(number) + " ";
  // The order of these fields is what EPSGroupNotes reads back: pen x and y in points, then both
  // widths in font units, then the Unicode value. A change here needs the same change there.
  note += G(r->penX) + " " + G(r->baseY) + " " + G(FixedToDouble(width)) + " " + G(FixedToDouble(vertWidth)) + " " +
          std::to_string(FontCharUnicode(r->font, number));
  Put(r, note);
  // A move followed at once by "S" draws no outline and only marks the pen. EPSRunOutlines relies
  // on this pair to tell markers from contours.
  PutPoint(r, 0, 0, "m");
  Put(r, "S");
  WritePath(r, path);
  FixRect b;
  PathBBoxCalc(path, &b);
  // An inverted box means there are no bounds to add. The bounds are offset by the pen the glyph
  // was drawn at, so this has to stay ahead of the advance below.
  if (b.left <= b.right && b.bottom <= b.top) {
    r->boxL = std::min(r->boxL, Sc(r, b.left) + r->penX);
    r->boxB = std::min(r->boxB, Sc(r, b.bottom) + r->baseY);
    r->boxR = std::max(r->boxR, Sc(r, b.right) + r->penX);
    r->boxT = std::max(r->boxT, Sc(r, b.top) + r->baseY);
  }
  r->penX += advance;
  r->baseY -= vertAdvance;
  PutPoint(r, 0, 0, "m");
  Put(r, "S");
  Put(r, "U");
}

// One source is used, in this order: the text, the chosen characters, the whole font. In text,
// code 13 starts a new line and resets previous, so no pair is kerned across the break. A code the
// font has no character for is skipped and leaves previous alone, so its neighbours are kerned
// with each other.
void WriteCharacters(Run* r) {
  const EPSWriteOptions& o = *r->options;
  if (!o.text.empty()) {
    for (const char32_t u : o.text) {
      if (u == 13) {
        NewLine(r);
        r->previous = -1;
        continue;
      }
      const int32_t number = FontCharNumForUnicode(r->font, static_cast<int32_t>(u));
      if (number < 0) continue;
      Obj ch = FontGetChar(r->font, number, nullptr, 0);
      if (ch) WriteChar(r, number, ch);
    }
    return;
  }
  if (o.useCharacters) {
    for (Obj ch : o.characters)
      if (ch) WriteChar(r, TagDictGetLong(ch, tag::charNum), ch);
    return;
  }
  for (const auto& [number, ch] : FontCharactersInOrder(r->font)) WriteChar(r, number, ch);
}

// Uses the service's clock text when one is installed, otherwise the system time in UTC. Service
// text goes through OneLine because it lands in a comment line.
std::string NowText() {
  const PSOutputServices& s = GetPSOutputServices();
  if (s.nowDateTime) return OneLine(s.nowDateTime());
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M", &tm);
  return buffer;
}

std::string CleanName(Obj font) {
  const char* name = TagDictGetCStr(font, tag::name);
  std::string text = name ? name : "";
  const PSOutputServices& s = GetPSOutputServices();
  if (s.cleanNameToken) return OneLine(s.cleanNameToken(text));
  std::string out;
  // Without a service only letters, digits and hyphens stay: "My Font-Bold" gives "MyFont-Bold".
  // The cast matters, since isalnum is undefined for negative char values.
  for (const char c : text)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-') out += c;
  return out;
}

}  // namespace

// Builds the whole page in memory by expanding kEPSStrings line by line. The bounding box is known
// only after the glyphs are written, so its place is remembered and filled in last.
std::string EPSFontText(Obj font, const EPSWriteOptions& options) {
  Run r;
  r.font = font;
  r.options = &options;
  Obj kerning = TagDictGet(font, tag::kernPairs);
  // A kerning object that does not answer GetPair is treated as no kerning, which spares WriteChar
  // the check for each pair.
  r.kerning = kerning && ObjectRespondsTo(kerning, sel::GetPair) ? kerning : nullptr;
  r.encoding = TagDictGet(font, tag::Encoding);
  int32_t em = TagDictGetLong(font, tag::em);
  if (em <= 0) em = kDefaultEm;
  const double size = std::clamp(FixedToDouble(options.pointSize), 0.01, 32000.0);
  r.scale = size / em;
  // The first baseline lies one size below the top: 24 points gives 696, and with an em of 1000
  // the scale is 0.024.
  r.baseY = kTop - size;
  // The box starts as a single point at the first pen position, so it is well formed even when no
  // glyph is drawn, and it includes that point in every export.
  r.boxL = r.boxR = kLeft;
  r.boxB = r.boxT = r.baseY;
  for (const char* line : kEPSStrings) {
    std::string text = line;
    size_t at;
    std::string expanded;
    // Consumed text moves to expanded and only the rest is searched again, so a "^" inside a title
    // is not taken for a field. An unknown code such as "^w" falls to the default case and
    // vanishes.
    while ((at = text.find('^')) != std::string::npos && at + 1 < text.size()) {
      expanded += text.substr(0, at);
      const int code = static_cast<unsigned char>(text[at + 1]) - '0';
      text = text.substr(at + 2);
      switch (code) {
        case 0: {
          // WriteCharacters appends straight to out, so text already expanded on this line has to
          // go out before it.
          r.out += expanded;
          expanded.clear();
          WriteCharacters(&r);
          break;
        }
        case 1: expanded += CleanName(font); break;
        case 2: expanded += OneLine(options.title); break;
        case 3: expanded += NowText(); break;
        // expanded has not reached out yet, hence the sum. The first line takes 23 characters and
        // its LF, and "%%BoundingBox:" takes 14, so the field starts at offset 38.
        case 4: r.boxField = r.out.size() + expanded.size(); break;
        case 5: expanded += "0 0 576 792"; break;
        default: break;
      }
    }
    expanded += text;
    // The glyphs are already in out by now; without this test the "^0" line would leave a blank
    // line behind them.
    if (expanded.empty() && std::string(line) == "^0") continue;
    Put(&r, expanded);
  }
  if (r.boxField != std::string::npos) {
    // Rounded outwards to whole points so that the box still encloses the drawing: 8.4 to 20.2
    // becomes 8 to 21.
    std::string box = G(std::floor(r.boxL)) + " " + G(std::floor(r.boxB)) + " " + G(std::ceil(r.boxR)) + " " +
                      G(std::ceil(r.boxT));
    if (box.size() > kBoxBlanks) box.resize(kBoxBlanks);
    // Replaces exactly as many characters as it inserts, so nothing behind the field moves and
    // unused blanks remain.
    r.out.replace(r.boxField, box.size(), box);
  }
  // A member of a local is not moved on return by itself; without the move the whole text would be
  // copied.
  return std::move(r.out);
}

void EPSGeneratorFontWrite(Obj font, Obj stream, const EPSWriteOptions& options) {
  const std::string text = EPSFontText(font, options);
  int32_t n = static_cast<int32_t>(text.size());
  StreamWrite(stream, &n, text.data());
}

void EPSGeneratorGenerateFont(Obj font, const std::string& path, const EPSWriteOptions& options) {
  // The text is complete before the file writer is called, so a failure while building it does not
  // reach the target.
  WriteFileBeside(path, EPSFontText(font, options));
}

std::string EPSSuggestedFileName(Obj font) {
  std::string name = CleanName(font);
  if (name.empty()) name = "Untitled";
  return name + ".eps";
}

// Reads back the notes WriteChar wrote. "A=65 9 696 600 0 65" gives name A, number 65, the pen at
// 9, 696, widths 600 and 0, and Unicode 65. A note without all five values after the number is
// left out.
std::vector<EPSGroupNote> EPSGroupNotes(const std::string& eps) {
  std::vector<EPSGroupNote> notes;
  size_t at = 0;
  while ((at = eps.find("%%Note:", at)) != std::string::npos) {
    at += 7;
    size_t end = eps.find_first_of("\r\n", at);
    if (end == std::string::npos) end = eps.size();
    const std::string line = eps.substr(at, end - at);
    EPSGroupNote n;
    size_t valuesAt;
    // "Character #" is 11 characters long, which is where the number starts.
    if (line.rfind("Character #", 0) == 0) {
      valuesAt = line.find(' ', 11);
      n.number = std::atoi(line.c_str() + 11);
    } else {
      // Takes the last "=" before the first space, so a name that itself contains "=" is still
      // split at the number.
      const size_t eq = line.rfind('=', line.find(' '));
      if (eq == std::string::npos) continue;
      n.name = line.substr(0, eq);
      n.number = std::atoi(line.c_str() + eq + 1);
      valuesAt = line.find(' ', eq);
    }
    if (valuesAt == std::string::npos) continue;
    if (std::sscanf(line.c_str() + valuesAt, "%lf %lf %lf %lf %d", &n.x, &n.y, &n.width, &n.vertWidth, &n.unicode) == 5)
      notes.push_back(n);
  }
  return notes;
}

// Reads the page back as segments in page coordinates, one operator per line as the export writes
// it. It is no PostScript interpreter: operators other than m, l, c, s and S add no segment.
EPSRunDrawing EPSRunOutlines(const std::string& eps) {
  EPSRunDrawing d;
  const size_t boxAt = eps.find("%%BoundingBox:");
  if (boxAt != std::string::npos)
    std::sscanf(eps.c_str() + boxAt + 14, "%lf %lf %lf %lf", &d.left, &d.bottom, &d.right, &d.top);
  // Drawing is read only from here on, which keeps the procset's definitions out. Without this
  // line only the box is returned.
  size_t at = eps.find("%%EndSetup");
  if (at == std::string::npos) return d;
  std::vector<double> numbers;
  bool pendingMove = false;
  EPSRunSegment move;
  while (at < eps.size()) {
    size_t end = eps.find_first_of("\r\n", at);
    if (end == std::string::npos) end = eps.size();
    const std::string line = eps.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line[0] == '%') continue;
    numbers.clear();
    const char* p = line.c_str();
    char* next = nullptr;
    // Collects the leading numbers; strtod leaves next equal to p when no number follows, and p
    // then stands before the operator.
    for (double v = std::strtod(p, &next); next != p; v = std::strtod(p, &next)) {
      numbers.push_back(v);
      p = next;
    }
    std::string op(p);
    while (!op.empty() && op.front() == ' ') op.erase(op.begin());
    if (op == "S") {
      pendingMove = false;  // a marker
      continue;
    }
    // A move is held until the next operator shows what it was. "9 696 m" then "S" yields nothing,
    // while "9 696 m" then "20 696 l" yields both segments. A second move simply replaces the held
    // one.
    if (pendingMove && op != "m") {
      d.segments.push_back(move);
      pendingMove = false;
    }
    if (op == "m" && numbers.size() == 2) {
      move = EPSRunSegment{'m', {numbers[0], numbers[1]}};
      pendingMove = true;
    } else if (op == "l" && numbers.size() == 2) {
      d.segments.push_back({'l', {numbers[0], numbers[1]}});
    } else if (op == "c" && numbers.size() == 6) {
      EPSRunSegment c{'c', {}};
      std::copy(numbers.begin(), numbers.end(), c.v);
      d.segments.push_back(c);
    } else if (op == "s") {
      d.segments.push_back({'z', {}});
    }
  }
  return d;
}

void EPSReadIntoCharacter(Obj character, Obj manager, const std::string& bytes, bool replace) {
  Obj font = TagDictGet(character, tag::font);
  const Fixed ascent = font ? TagDictGetMReal(font, tag::ascent) : 0;
  FixRect rect{0, 0, ascent, ascent};
  Obj style = nullptr;
  Obj read = ReadEPSBytes(bytes, &style, &rect, kEPSCharPointLimit);
  // Releases the imported path and style on every way out from here, including the failure raised
  // when no contour is left.
  struct Release {
    Obj* a;
    Obj* b;
    ~Release() {
      ObjectRelease(*a);
      ObjectRelease(*b);
    }
  } release{&read, &style};
  // Clears bits 0, 1 and 6 and keeps the others: 0x47 becomes 0x04.
  TagDictPutLong(style, tag::flags, 0, TagDictGetLong(style, tag::flags) & ~(3 | 0x40));
  TagDictPutMReal(style, tag::fillGray, 0, 0);
  TagDictPutMReal(style, tag::lineGray, 0, 0);
  TagDictPutMReal(style, tag::strokeWidth, 0, 0);
  Obj list = Send<sel::GetPathList_t>(read);
  // Runs from the end so that deleting an entry does not shift those still to be visited.
  for (int32_t i = MListSize(list) - 1; i >= 0; --i) {
    Obj contour = MListAt(list, i);
    Send<sel::PathCleanup_t>(contour);
    if (Send<sel::PathCountTriples_t>(contour) < 2) MListDelIndex(list, i);
  }
  // Raised before the character is touched, so an import without usable contours leaves it as it
  // was.
  if (Send<sel::PathCountTriples_t>(read) < 2) RaiseFailure(kFailNoEPSContours, 0);
  Obj old = TagDictGet(character, tag::path);
  // Contours are added to a clone, not to the path the character holds, so the old outline stays
  // intact until the new one is put in its place.
  Obj target = ObjectRetain(replace || !old ? NewCompPathObject() : Send<sel::Clone_t>(old));
  struct ReleaseTarget {
    Obj* t;
    ~ReleaseTarget() { ObjectRelease(*t); }
  } releaseTarget{&target};
  // Must be read before the contours move in. Style and width are set only when the target starts
  // without points; otherwise only the path changes.
  const bool empty = Send<sel::PathCountTriples_t>(target) == 0;
  while (MListSize(list) > 0) {
    // Retained before it leaves the list, which may hold the only other reference. Taking index 0
    // each time keeps the contours in order.
    Obj contour = ObjectRetain(MListAt(list, 0));
    MListDelIndex(list, 0);
    CompPathAppend(target, contour);
    ObjectRelease(contour);
  }
  // About 1.05 times the ascent: 800 gives just under 840. The product needs 64 bits, since 800 in
  // Fixed times 68812 is far beyond 32.
  const Fixed width = static_cast<Fixed>((static_cast<int64_t>(ascent) * 68812) >> 16);
  if (!manager) {
    if (empty) {
      TagDictPutObj(character, tag::style, kTagTypeObj, style);
      TagDictPutMReal(character, tag::width, 0, width);
    }
    TagDictPutObj(character, tag::path, kTagTypeObj, target);
    return;
  }
  // With a manager the same values go into one command, so style, width and path change together.
  // If filling it fails, the command is freed here, before the manager has seen it.
  Obj cmd = NewCommand(kClass_TDictCmd, manager, 0);
  try {
    if (empty) {
      Send<sel::TDCPutObj_t>(cmd, character, tag::style, kTagTypeObj, style);
      Send<sel::TDCPutMReal_t>(cmd, character, tag::width, kTagTypeMReal, width);
    }
    Send<sel::TDCPutObj_t>(cmd, character, tag::path, kTagTypeObj, target);
    Send<sel::TDCDictChanged_t>(cmd, character, tag::path);
  } catch (...) {
    ObjectFree(cmd);
    throw;
  }
  HeldRef hold(cmd);
  Send<sel::DMPerformCommand_t>(manager, cmd);
}

}  // namespace kip
