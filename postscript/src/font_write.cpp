// The editor's own PostScript font programs: output set-up, charstrings,
// Type 3 glyph procedures, template fields and whole programs.
#include "kip/postscript/font_write.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kip/encodings/encodings.h"
#include "kip/encodings/font_names.h"
#include "kip/model/clusters.h"
#include "kip/model/encoding.h"
#include "kip/model/hints.h"
#include "kip/model/model.h"
#include "kip/model/model_arrays.h"
#include "kip/model/paths.h"
#include "kip/model/startup.h"
#include "kip/model/style.h"
#include "kip/postscript/eexec.h"
#include "kip/postscript/font_read.h"
#include "kip/postscript/multi_master.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/list.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/output_scale.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/services.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/stream_text.h"
#include "kip/runtime/tag_dict.h"

namespace kip {

namespace {

// Turns a font object into PostScript: Type 1 programs, single or multiple-master, Type 3
// programs, and single glyphs drawn inline. PSFontOutputSetup must run first: it resets the run
// state in gState, sets the output scale, registers the encoding and measures the font.
// PSFontProgram then expands a text template whose numbered fields come back to FontTemplateField;
// glyphs gather in gState.glyphText while byte positions are noted. Afterwards the glyph text is
// spliced in, and a Type 1 program is cut at the noted positions and encrypted. Glyph names and
// Type 3 codes stay in gState so that encoding and glyph entries agree.
PSOutputServices gServices;
// One run's state, shared by the functions below, so two programs cannot be written at the same
// time. PSOutput() hands it out for changing.
PSOutputState gState;
// Optional: PSFontOutputSetup calls it for each master before measuring, and skips it while it is
// null.
EnsureNonBreakingSpaceRoutine gEnsureNbsp = nullptr;

// The encoding slot where PSFontOutputSetup registers the font's own encoding. Glyph names, the
// Encoding array and the standard codes of accented characters are looked up through it, so it has
// to hold the font being written.
constexpr int32_t kOutputEncodingId = 1000;

std::string Text(Obj font, uint16_t t) {
  const char* s = font ? TagDictGetCStr(font, t) : nullptr;
  return s ? std::string(s) : std::string();
}

// Comment and string text: line ends become blanks.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

// Makes a name token, by the installed service if there is one. Otherwise blanks, punctuation
// other than '-' and bytes above 'z' are dropped and a leading small letter becomes a capital: "my
// face-Bold" gives "Myface-Bold". The result can be empty, and FontName and WeightWord have
// fallbacks for that.
std::string CleanName(const std::string& name) {
  if (gServices.cleanNameToken) return gServices.cleanNameToken(name);
  std::string kept;
  for (char ch : name) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == 0) break;
    const bool junk = c <= 32 || (c >= 33 && c <= 47 && c != '-') || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
                      c > 122;
    if (!junk) kept += ch;
  }
  if (!kept.empty() && kept[0] >= 'a' && kept[0] <= 'z') kept[0] = static_cast<char>(kept[0] - 32);
  return kept;
}

std::string NameText(Obj name) {
  if (!name) return {};
  const std::string_view v = MStrView(name);
  return std::string(v);
}

Obj Chars(Obj font) {
  Obj chars = font ? TagDictGet(font, tag::chars) : nullptr;
  return chars && ObjectIsKindOf(chars, kClass_LODict) ? chars : nullptr;
}

std::vector<std::pair<int32_t, Obj>> Characters(Obj font);

std::string Format(const char* format, double v) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  // '.' whatever the locale.
  for (char* p = text; *p; ++p)
    if (*p == ',') *p = '.';
  return text;
}

// "%g" without the C library's locale and format parsing: to_chars with a
// precision of 6 writes what printf's %g does, always with '.'.
std::string G(double v) {
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, v, std::chars_format::general, 6);
  if (error != std::errc()) return Format("%g", v);
  return std::string(text, end);
}

// Writes the whole text or fails. StreamWrite takes the count by pointer and leaves there what it
// wrote, so a count that differs afterwards is a short write and raises -202. Empty text does not
// touch the stream.
void Put(Obj stream, const std::string& text) {
  int32_t n = static_cast<int32_t>(text.size());
  if (n == 0) return;
  StreamWrite(stream, &n, text.data());
  if (n != static_cast<int32_t>(text.size())) RaiseFailure(-202, 0);
}

int32_t Position(Obj stream) { return Send<sel::MStreamGetPosition_t>(stream); }

// The line end follows the stream mode at the time of the call, with a carriage return for any
// mode other than CRLF and LF. Text that is measured before it is written, as in WriteHexLines,
// relies on the mode staying the same in between.
std::string LineEnd() {
  const int16_t mode = MStreamGetLineEnd();
  return mode == kLineEndCRLF ? "\r\n" : mode == kLineEndLF ? "\n" : "\r";
}

// ---- contours collected through the segment protocol ----

struct Segment {
  bool curve = false;
  FixPoint c1{}, c2{}, p{};
};
// One closed outline: a start point and the segments from it. Each segment holds only its end
// point, so its beginning is the end of the one before, or start for the first.
struct Contour {
  FixPoint start{};
  std::vector<Segment> segments;
};

// Replays the contour through the path callbacks, mapped by m, and appends what they report to
// out. A move begins a new Contour; lines and curves that come before a move or after a close are
// ignored, because there is no open contour for them to join.
void CollectContour(Obj contour, const Matrix& m, std::vector<Contour>* out) {
  struct Walk {
    std::vector<Contour>* out;
    bool open = false;
  } walk{out};
  PathProcs procs;
  PathIterInit(contour, &procs, &m);
  // The callbacks are captureless lambdas, so they reach their state only through procs.data. walk
  // lives on this stack frame, which is enough because PathForAll is sent before the function
  // returns.
  procs.data = &walk;
  procs.move = [](Fixed x, Fixed y, PathProcs* p) {
    auto* w = static_cast<Walk*>(p->data);
    w->out->push_back({});
    w->out->back().start = {x, y};
    w->open = true;
  };
  procs.line = [](Fixed x, Fixed y, PathProcs* p) {
    auto* w = static_cast<Walk*>(p->data);
    if (!w->open) return;
    Segment s;
    s.p = {x, y};
    w->out->back().segments.push_back(s);
  };
  procs.curve = [](Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3, PathProcs* p) {
    auto* w = static_cast<Walk*>(p->data);
    if (!w->open) return;
    Segment s;
    s.curve = true;
    s.c1 = {x1, y1};
    s.c2 = {x2, y2};
    s.p = {x3, y3};
    w->out->back().segments.push_back(s);
  };
  procs.close = [](PathProcs* p) { static_cast<Walk*>(p->data)->open = false; };
  Send<sel::PathForAll_t>(contour, &procs);
}

bool SamePoint(const FixPoint& a, const FixPoint& b) { return a.x == b.x && a.y == b.y; }

// The contour run the other way round, from the same start point.
Contour Reversed(const Contour& c) {
  std::vector<Segment> segs = c.segments;
  // A contour whose last point is not its start closes with an implied line. Reversed, that line
  // comes first, so it has to be made a real segment before the order is turned.
  if (!segs.empty() && !SamePoint(segs.back().p, c.start)) {
    Segment close;
    close.p = c.start;
    segs.push_back(close);
  }
  Contour r;
  r.start = c.start;
  for (size_t i = segs.size(); i-- > 0;) {
    // The reversed segment ends where the forward one began, and its two control points change
    // places, since the control nearest the old end is now nearest the new beginning.
    const FixPoint from = i == 0 ? c.start : segs[i - 1].p;
    Segment s;
    s.curve = segs[i].curve;
    s.c1 = segs[i].c2;
    s.c2 = segs[i].c1;
    s.p = from;
    r.segments.push_back(s);
  }
  return r;
}

bool IsComponent(Obj e) { return e && ObjectIsKindOf(e, kClass_CharCompPath); }
bool IsContour(Obj e) { return e && ObjectIsKindOf(e, kClass_CubicPath); }

// Answers the element list of a compound path, and null for a single contour or a component
// reference. Callers treat null as nothing to walk, which is how CountTriplesOf comes to count a
// component as 0.
Obj PathList(Obj path) {
  if (!path) return nullptr;
  if (IsContour(path) || IsComponent(path)) return nullptr;
  return Send<sel::GetPathList_t>(path);
}

int32_t Triples(Obj contour) { return Send<sel::PathCountTriples_t>(contour); }

// The contours of a path and, through its references, of the characters it
// uses, mapped by m; contours of one level before those of its components.
void FlattenPath(Obj path, const Matrix& m, int depth, std::set<Obj>* walking, std::vector<Contour>* out) {
  // Deeper nesting than kMaxComponentDepth is left out without a failure. The limit also covers
  // plain nested paths, which are not recorded in walking.
  if (!path || depth > kMaxComponentDepth) return;
  if (IsContour(path)) {
    // A contour of fewer than two triples has no extent to draw, so it yields no outline here.
    // WriteType3Path applies the same test.
    if (Triples(path) >= 2) CollectContour(path, m, out);
    return;
  }
  Obj list = PathList(path);
  if (!list) return;
  const int32_t n = MListSize(list);
  for (int32_t i = 0; i < n; ++i) {
    Obj e = MListAt(list, i);
    if (IsContour(e) && Triples(e) >= 2) CollectContour(e, m, out);
  }
  for (int32_t i = 0; i < n; ++i) {
    Obj e = MListAt(list, i);
    if (IsContour(e) || !e) continue;
    if (IsComponent(e)) {
      Obj ch = Send<sel::GetCharCompChar_t>(e);
      // walking holds the characters on the way down to this point, and callers put the character
      // being drawn in it first. A character already there would contain itself, so the reference
      // is dropped.
      if (!ch || walking->count(ch)) continue;  // a reference back to a character being walked
      Matrix cm, inverse;
      Send<sel::GetMatrix_t>(e, &cm, &inverse);
      // The component's own matrix is combined with the one passed in, so that a reference inside
      // a reference carries both placements down to the contours.
      Matrix total = m;
      MatrixConcat(cm, &total);
      walking->insert(ch);
      FlattenPath(TagDictGet(ch, tag::path), total, depth + 1, walking, out);
      // The character leaves the set once its branch is done. The same character used twice side
      // by side, such as two dots of one accent, is therefore drawn both times; only a reference
      // to itself is barred.
      walking->erase(ch);
    } else {
      FlattenPath(e, m, depth + 1, walking, out);
    }
  }
}

// The character numbers a path refers to, through references of references.
void AddReferencedNumbers(Obj path, int depth, std::set<int32_t>* out) {
  if (!path || depth > kMaxComponentDepth) return;
  Obj list = PathList(path);
  for (int32_t i = 0; list && i < MListSize(list); ++i) {
    Obj e = MListAt(list, i);
    if (!e || IsContour(e)) continue;
    if (!IsComponent(e)) {
      AddReferencedNumbers(e, depth + 1, out);
      continue;
    }
    const int32_t num = Send<sel::GetCharNum_t>(e);
    // A number already in the set has been followed or is being followed. Stopping there ends
    // reference cycles and avoids walking shared components again.
    if (!out->insert(num).second) continue;
    if (Obj ch = Send<sel::GetCharCompChar_t>(e)) AddReferencedNumbers(TagDictGet(ch, tag::path), depth + 1, out);
  }
}

// Every character of the font, or of the run's subset and what its
// characters refer to, in number order.
std::vector<std::pair<int32_t, Obj>> Characters(Obj font) {
  // An empty subset means the whole font. PSFontOutputSetup clears the subset, so a caller that
  // wants one sets it after the set-up and before the program is written.
  if (gState.subset.empty()) return FontCharactersInOrder(font);
  // A subset looks its characters up instead of walking the whole font.
  Obj chars = Chars(font);
  std::vector<std::pair<int32_t, Obj>> out;
  if (!chars) return out;
  std::set<int32_t> keep;
  for (int32_t num : gState.subset) {
    // A subset number that the font does not hold is skipped without a failure.
    Obj ch = LODictKnown(chars, num) ? LODictGet(chars, num) : nullptr;
    if (!ch) continue;
    keep.insert(num);
    // Seac and the Type 3 component call refer to other characters by code rather than containing
    // their outlines, so those characters have to be written along with the ones asked for.
    AddReferencedNumbers(TagDictGet(ch, tag::path), 0, &keep);
  }
  // The set gives ascending order without repeats, the same order FontCharactersInOrder answers.
  // Referenced numbers without a character drop out here.
  for (int32_t num : keep)
    if (Obj ch = LODictKnown(chars, num) ? LODictGet(chars, num) : nullptr) out.emplace_back(num, ch);
  return out;
}

bool CharHasComponents(Obj path) {
  Obj list = PathList(path);
  for (int32_t i = 0; list && i < MListSize(list); ++i)
    if (IsComponent(MListAt(list, i))) return true;
  return false;
}

// Adds up the triples of the path's own contours through nested lists. A component adds 0, so
// callers that care about composites test CharHasComponents as well.
int32_t CountTriplesOf(Obj path) {
  if (!path) return 0;
  if (IsContour(path)) return Triples(path);
  Obj list = PathList(path);
  int32_t n = 0;
  for (int32_t i = 0; list && i < MListSize(list); ++i) n += CountTriplesOf(MListAt(list, i));
  return n;
}

bool Used(Obj ch) { return CharIsUsed(ch, nullptr); }

}  // namespace

// ---------------------------------------------------------------------------
// Services and state

std::vector<std::pair<int32_t, Obj>> FontCharactersInOrder(Obj font) {
  std::vector<std::pair<int32_t, Obj>> out;
  Obj chars = Chars(font);
  if (!chars) return out;
  Send<sel::LODictForAll_t>(
      chars,
      [](int32_t key, Obj value, intptr_t argument, Obj) {
        if (value) reinterpret_cast<std::vector<std::pair<int32_t, Obj>>*>(argument)->emplace_back(key, value);
      },
      reinterpret_cast<intptr_t>(&out), false);
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

void SetPSOutputServices(const PSOutputServices& services) { gServices = services; }
const PSOutputServices& GetPSOutputServices() { return gServices; }
PSOutputState& PSOutput() { return gState; }
void SetEnsureNonBreakingSpace(EnsureNonBreakingSpaceRoutine routine) { gEnsureNbsp = routine; }

// Keeps printable, non-blank characters that do not end a PostScript name, and stops at 127 bytes.
// "A(b)/c" gives "Abc". Unlike CleanName it keeps letter case and most punctuation, and it can
// also answer an empty string.
std::string CleanPSName(std::string_view name) {
  std::string out;
  for (char ch : name) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 33 || c > 126) continue;
    if (std::strchr("()<>[]{}/%", ch)) continue;
    out += ch;
    if (out.size() == 127) break;
  }
  return out;
}

// Settles a character's name on the first request and answers the same one from then on, until
// PSFontProgram clears the maps. Character 0 may be ".notdef"; any other character with that name,
// or with none, is named by number, such as "g65".
std::string OutputGlyphName(int32_t charNum) {
  auto& s = gState;
  const auto it = s.names.find(charNum);
  if (it != s.names.end()) return it->second;
  std::string name;
  if (charNum >= 0) name = CleanPSName(NameText(EncodingGetName(kOutputEncodingId, charNum)));
  if (name == ".notdef" && charNum != 0) name.clear();
  if (name.empty()) name = charNum == 0 ? ".notdef" : "g" + std::to_string(charNum);
  // Two characters never share a name (nor a "c" alias of Type 3).
  std::string unique = name;
  // A name taken by another character gets a numbered ending: the second "A" becomes "A.1", the
  // third "A.2". Cutting the base to 120 bytes leaves room for the ending within the 127 bytes of
  // CleanPSName. Which character keeps the plain name depends on who asks first, so PSFontProgram
  // asks in number order.
  for (int k = 1; s.nameOwners.count(unique) && s.nameOwners[unique] != charNum; ++k)
    unique = name.substr(0, 120) + "." + std::to_string(k);
  s.nameOwners[unique] = charNum;
  s.names[charNum] = unique;
  return unique;
}

// Measures the first of the letters the font holds, not the tallest of them, so the order of the
// letters is an order of preference. The answer is false, with out untouched, when the font has
// none of them.
bool MeasureLetters(const char* letters, int count, Obj chars, FixRect* out) {
  if (!chars || !letters) return false;
  for (int i = 0; i < count && letters[i]; ++i) {
    const char one[2] = {letters[i], 0};
    Obj name = InternMName(one);
    int32_t code = EncodingGetCode(name, -1);
    ObjectRelease(name);
    // A letter without a code by name is looked up by its character value, so 'H' is tried as 72.
    if (code <= 0) code = static_cast<unsigned char>(letters[i]);
    if (LODictKnown(chars, code)) {
      Obj ch = LODictGet(chars, code);
      FixRect r{};
      CharGetBBox(ch, &r);
      if (out) *out = r;
      return true;
    }
  }
  return false;
}

// Has to run before PSFontProgram, which takes the output em, the scale, the encoding slot, the
// multiple-master object and the measurements from here without setting them itself. makeHints
// also rebuilds the hints of each master, which changes the font.
void PSFontOutputSetup(Obj font, int16_t outputEm, uint32_t flags, bool makeHints) {
  PSOutputState& s = gState;
  const std::string procSet = s.procSetName;
  // Everything from an earlier run goes, the subset and sample code included; only the procedure
  // set's name is carried over.
  s = PSOutputState{};
  s.procSetName = procSet;
  s.outputEm = outputEm;
  s.highestCode = 255;
  const uint32_t kind = flags & kPSKindMask;
  std::vector<Obj> masters{font};
  if (kind == kPSKindMMPfb || kind == kPSKindMMRaw) {
    Obj doc = TagDictGet(font, tag::document);
    s.multiMaster = doc ? TagDictGet(doc, tag::MultiMaster) : nullptr;
    // Every master is prepared; the first one is measured.
    if (MMIsActive(s.multiMaster)) masters = MMGetMasters(s.multiMaster);
    font = masters.front();
  }
  for (Obj master : masters) {
    if (gEnsureNbsp) {
      int32_t space = -1, nbsp = -1;
      gEnsureNbsp(master, &space, &nbsp);
    }
    if (makeHints) FontUpdateAllHints(master, 0);
  }
  Obj chars = Chars(font);
  int32_t em = TagDictGetLong(font, tag::em);
  if (em <= 0) em = kDefaultEm;
  FixRect box{};
  int32_t count = 0;
  FontGetBBox(font, &box, &count);
  s.bbox = box;
  s.charCount = count;
  if (Obj pairs = TagDictGet(font, tag::kernPairs))
    if (ObjectIsKindOf(pairs, kClass_Array)) s.kernPairCount = ArrayGetCount(pairs);
  // The scale is a 16.16 ratio of output em to font em: 1000 over 2048 gives 32000, just under one
  // half. It must be set before the heights below, since FixToOutputUnits depends on it.
  SetOutputScale(static_cast<int32_t>(static_cast<int64_t>(outputEm) * 65536 / em));
  // Registering the font's encoding makes names in the output slot those of this font. For a
  // multiple-master font it is the first master's encoding.
  EncodingRegister(kOutputEncodingId, TagDictGet(font, tag::Encoding));
  ListTemplateSetNoNewline(false);
  FixRect r{};
  const bool hasCaps = TagDictKnown(font, tag::CapsHeight);
  // A stored CapsHeight stands for the whole group: when it is present, ascender and descender are
  // taken from the font's fields too. Without it, the font's box gives a first value and a sample
  // letter, if there is one, replaces it.
  s.capHeight = FixToOutputUnits(hasCaps ? TagDictGetMReal(font, tag::CapsHeight) : box.top);
  // Without stored heights the ascender starts as the top of the font's box. It is copied before
  // the next line replaces capHeight by a measured capital, so a font without d, b, h, k or l
  // keeps the box top and not the capital height.
  s.ascender = hasCaps ? FixToOutputUnits(TagDictGetMReal(font, tag::ascent)) : s.capHeight;
  if (!hasCaps && MeasureLetters("HIE", 3, chars, &r)) s.capHeight = FixToOutputUnits(r.top);
  if (TagDictKnown(font, tag::XHeight)) {
    s.xHeight = FixToOutputUnits(TagDictGetMReal(font, tag::XHeight));
  } else {
    s.xHeight = 0;
    if (MeasureLetters("xuvwzy", 6, chars, &r)) s.xHeight = FixToOutputUnits(r.top);
  }
  if (!hasCaps && MeasureLetters("dbhkl", 5, chars, &r)) s.ascender = FixToOutputUnits(r.top);
  if (!hasCaps) {
    s.descender = FixToOutputUnits(box.bottom);
    if (MeasureLetters("pqygj", 5, chars, &r)) s.descender = FixToOutputUnits(r.bottom);
  } else {
    const Fixed d = TagDictGetMReal(font, tag::descent);
    // kPSDescentNegated turns the sign of the stored descent. It has no effect on a measured
    // descender, which keeps the sign of the glyph's bottom edge.
    s.descender = FixToOutputUnits((flags & kPSDescentNegated) ? -d : d);
  }
  // Comes last, when the masters have been prepared and the output scale is in place.
  if (MMIsActive(s.multiMaster)) MultiMasterOutputSetup(s.multiMaster);
}

// ---------------------------------------------------------------------------
// Charstring numbers and commands

namespace {
// Rows are found by the Cmd values, so the two have to keep the same order. Rows from 16 on are
// two-byte commands that begin with the escape byte 12; in the rows before them the second number
// is only filler.
constexpr uint8_t kCommands[25][2] = {{5, 0},  {8, 0},  {1, 0},  {3, 0},   {4, 0},   {6, 0},  {7, 0},
                                      {9, 0},  {10, 0}, {11, 0}, {13, 0},  {14, 0},  {21, 0}, {22, 0},
                                      {30, 0}, {31, 0}, {12, 0}, {12, 1},  {12, 2},  {12, 6}, {12, 7},
                                      {12, 12}, {12, 16}, {12, 17}, {12, 33}};
// These are row numbers of kCommands and not charstring codes: kRMoveTo is 12, and row 12 holds
// the byte 21. Passing one to PutCharStringNumber, or a raw code to PutCharStringCommand, would
// write a different command.
enum Cmd { kRLineTo = 0, kRRCurveTo = 1, kHStem = 2, kVStem = 3, kClosePath = 7, kCallSubr = 8, kReturn = 9,
           kHsbw = 10, kEndChar = 11, kRMoveTo = 12, kVStem3 = 17, kHStem3 = 18, kSeac = 19, kCallOtherSubr = 22,
           kPop = 23, kSetCurrentPoint = 24 };
// Type 3 command bytes (compressed) and operators (uncompressed).
enum T3 { kT3Line = 0, kT3Curve = 1, kT3Move = 2, kT3Cache = 3, kT3LineWidth = 4, kT3ShowInt = 5,
          kT3FillStroke = 6, kT3SetWid = 7, kT3MulAdd = 8, kT3TogNS = 9, kT3Close = 10, kT3SG = 11 };
// Indexed by the T3 values, as are the operator names below, so a new command needs an entry at
// the same place in each table. T3Writer chooses the byte or the name.
constexpr uint8_t kType3Bytes[12] = {234, 235, 233, 238, 239, 240, 245, 248, 249, 250, 252, 254};
constexpr const char* kType3Relative[12] = {"rlineto", "rrcurveto", "moveto", "Cache", "10 div setlinewidth",
                                            "ShowInt", "FillStroke", "SetWid", "100 mul add", "togNS_",
                                            "closepath", "SG"};
constexpr const char* kType3Absolute[12] = {"lineto", "curveto", "moveto", "Cache", "10 div setlinewidth",
                                            "ShowInt", "FillStroke", "SetWid", "100 mul add", "togNS_",
                                            "closepath", "SG"};
}  // namespace

// Writes a number in the shortest charstring form. Up to 107 either way takes one byte, up to 1131
// two, anything larger five: 100 gives 239, 300 gives 247 and 192, -300 gives 251 and 192.
void PutCharStringNumber(std::string* out, int32_t value) {
  // Only the low 16 bits count, read as signed, so 40000 would be written as -25536. Callers have
  // to stay within -32768 to 32767.
  const int32_t v = static_cast<int16_t>(value);
  if (v >= -107 && v <= 107) {
    out->push_back(static_cast<char>(v + 139));
  } else if (v >= 108 && v <= 1131) {
    out->push_back(static_cast<char>(247 + (v - 108) / 256));
    out->push_back(static_cast<char>((v - 108) % 256));
  } else if (v >= -1131 && v <= -108) {
    out->push_back(static_cast<char>(251 + (-v - 108) / 256));
    out->push_back(static_cast<char>((-v - 108) % 256));
  } else {
    const uint32_t u = static_cast<uint32_t>(v);
    // The byte 255 announces a 32-bit number with its high byte first. The sign has already been
    // extended, so negative values need no special case.
    out->push_back(static_cast<char>(255));
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>((u >> shift) & 0xFF));
  }
}

void PutCharStringCommand(std::string* out, int index) {
  if (index < 0 || index > 24) return;
  out->push_back(static_cast<char>(kCommands[index][0]));
  if (index >= 16) out->push_back(static_cast<char>(kCommands[index][1]));
}

// Writes the last two decimal digits first, as one byte, then what has to be added in hundreds. 42
// is the byte 142; 250 is 150 and 218; -250 is 50 and 214. Remainder and quotient both keep the
// sign of v, so the parts add up for negative numbers too.
void PutType3Number(std::string* out, int32_t v) {
  out->push_back(static_cast<char>(v % 100 + 100));
  const int32_t a = v < 0 ? -v : v;
  if (a < 100) return;
  if (a < 1600) {
    out->push_back(static_cast<char>(v / 100 + 216));
  } else {
    // From 1600 on, the hundreds no longer fit their byte range, so they are written as a number
    // of their own followed by the "100 mul add" command. 2350 becomes 150, then 123 for 23, then
    // the command: 23 times 100 plus 50. Larger numbers nest further.
    PutType3Number(out, v / 100);
    out->push_back(static_cast<char>(kType3Bytes[kT3MulAdd]));
  }
}

// Whole numbers below 100 in size take the one-byte form. Other values become a mantissa of up to
// four digits and a power of two: 0.5 gives mantissa 1 and exponent -1, the bytes 101, 100 and
// 215.
void PutType3Fixed(std::string* out, Fixed v) {
  if ((v & 0xFFFF) == 0 && v > -100 * 65536 && v < 100 * 65536) {
    PutType3Number(out, v >> 16);
    return;
  }
  double value = v / 65536.0;
  int e = 0;
  // Doubling up to at least 5000 uses as many of the four digits as it can. The limit of 16 steps
  // keeps the exponent byte between 200 and 232, so very small values are held with fewer digits.
  while (std::fabs(value) < 5000 && e > -16) {
    value *= 2;
    --e;
  }
  while (std::fabs(value) >= 10000 && e < 16) {
    value /= 2;
    ++e;
  }
  int32_t r = static_cast<int32_t>(std::lround(value));
  if (r >= 10000 || r <= -10000) {  // rounding reached the next power
    r /= 2;
    ++e;
  }
  // Trailing factors of two move into the exponent without changing the value: 8192 with exponent
  // -14 becomes 1 with exponent -1.
  while (r != 0 && r % 2 == 0 && e < 16) {
    r /= 2;
    ++e;
  }
  // Low and high digit pairs are each offset by 100. The mantissa stays below 10000 in size, so
  // both bytes lie between 1 and 199 whatever the sign.
  out->push_back(static_cast<char>(r % 100 + 100));
  out->push_back(static_cast<char>(r / 100 + 100));
  out->push_back(static_cast<char>(e + 216));
}

// Answers PostScript that draws one glyph at the current point without defining it in a font. The
// transformed advance is put on the stack first, stays there under the gsave, and the closing
// rmoveto uses it to move on as show would.
std::string PSInlineGlyph(Obj ch, bool wrap) {
  if (!ch) return {};
  const std::string end = LineEnd();
  const auto num = [](Fixed v) { return G(ScaleDoubleToOutput(v / 65536.0)); };
  std::string out = num(TagDictGetMReal(ch, tag::width)) + " 0 currentfont /FontMatrix get transform" + end;
  // Here the stack holds dx and dy. The text copies dx, adds the current x and compares the sum
  // with the right margin, so a glyph that would cross it starts on the next line. _GetRM and
  // _NextLine have to be defined by the prolog.
  if (wrap) out += "1 index currentpoint pop add _GetRM gt{_NextLine}if" + end;
  out += "gsave" + end + "currentfont /FontMatrix get concat currentpoint translate" + end;
  std::vector<Contour> all;
  std::set<Obj> walking{ch};
  // The outlines are flattened through the components, because the fragment stands alone and
  // cannot call other glyphs.
  FlattenPath(TagDictGet(ch, tag::path), Matrix{}, 0, &walking, &all);
  const auto point = [&](const FixPoint& p) { return num(p.x) + " " + num(p.y) + " "; };
  for (const Contour& c : all) {
    if (c.segments.empty()) continue;
    out += point(c.start) + "moveto" + end;
    for (const Segment& sg : c.segments)
      out += sg.curve ? point(sg.c1) + point(sg.c2) + point(sg.p) + "curveto" + end : point(sg.p) + "lineto" + end;
    out += "closepath" + end;
  }
  Obj style = TagDictGet(ch, tag::style);
  // Without a style the flags are 0, which means a plain nonzero-winding black fill and no stroke.
  // Fill value 1 selects the even-odd rule, and 2 or more means no fill.
  const int32_t flags = style ? TagDictGetLong(style, tag::flags) : 0;
  const bool fills = (flags & kStyleFillMask) < 2;
  const bool strokes = (flags & kStyleStroke) != 0;
  if (strokes && style && TagDictKnown(style, tag::strokeWidth)) {
    const Fixed width = TagDictGetMReal(style, tag::strokeWidth);
    if (width != kStyleKeepWidth) out += num(width) + " setlinewidth" + end;
  }
  if (fills) {
    out += G((style ? TagDictGetMReal(style, tag::fillGray) : 0) / 65536.0) + " setgray" + end;
    // Filling consumes the path, so when a stroke follows, the fill runs inside gsave and grestore
    // and the path is still there for it.
    if (strokes) out += "gsave" + end;
    out += ((flags & kStyleFillMask) == 1 ? "eofill" : "fill") + end;
    if (strokes) out += "grestore" + end;
  }
  if (strokes) out += G(TagDictGetMReal(style, tag::lineGray) / 65536.0) + " setgray" + end + "stroke" + end;
  if (!fills && !strokes) out += "newpath" + end;
  out += "grestore" + end + "rmoveto" + end;
  return out;
}

// Puts four bytes in front before encrypting, which matches the usual lenIV of 4: a reader
// decrypts and drops them. The result is therefore four bytes longer than the plain charstring,
// and entry lengths must be taken from the result.
std::string EncryptCharString(const std::string& plain) {
  std::string bytes(4, '\0');
  bytes += plain;
  uint16_t key = kCharStringKey;
  EexecEncrypt(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), &key);
  return bytes;
}

// ---------------------------------------------------------------------------
// Type 1 charstrings

namespace {

// Builds one charstring. Commands are relative, and curX and curY hold the snapped point last
// written and not the exact one, so each difference starts where the written outline really is and
// rounding does not add up along a contour.
struct T1Writer {
  std::string cs;
  Fixed curX = 0, curY = 0;
  void Coord(Fixed v) { PutCharStringNumber(&cs, FixToOutputUnits(v)); }
  void Num(int32_t v) { PutCharStringNumber(&cs, v); }
  void Cmd(int c) { PutCharStringCommand(&cs, c); }
  void MoveTo(FixPoint p) {
    const Fixed x = OutputSnap(p.x), y = OutputSnap(p.y);
    Coord(x - curX);
    Coord(y - curY);
    Cmd(kRMoveTo);
    curX = x;
    curY = y;
  }
  void CurveTo(const FixPoint& a, const FixPoint& b, const FixPoint& c) {
    const Fixed x1 = OutputSnap(a.x), y1 = OutputSnap(a.y);
    const Fixed x2 = OutputSnap(b.x), y2 = OutputSnap(b.y);
    const Fixed x3 = OutputSnap(c.x), y3 = OutputSnap(c.y);
    Coord(x1 - curX);
    Coord(y1 - curY);
    Coord(x2 - x1);
    Coord(y2 - y1);
    Coord(x3 - x2);
    Coord(y3 - y2);
    Cmd(kRRCurveTo);
    curX = x3;
    curY = y3;
  }
  void LineTo(const FixPoint& p) {
    // In a blend, as a curve with its controls on its ends, so that every
    // master keeps the same command sequence; alone, as a line.
    const Fixed x = OutputSnap(p.x), y = OutputSnap(p.y);
    // In blend mode the line is a curve whose control points lie on its two ends: the first and
    // last differences are zero and the middle pair carries the whole move.
    if (gState.blendMode) {
      Num(0);
      Num(0);
      Coord(x - curX);
      Coord(y - curY);
      Num(0);
      Num(0);
      Cmd(kRRCurveTo);
    } else {
      Coord(x - curX);
      Coord(y - curY);
      Cmd(kRLineTo);
    }
    curX = x;
    curY = y;
  }
};

struct StemOut {
  int16_t pos, width;
};

// Tries to write three stems as one hstem3 or vstem3 command. It returns false before anything has
// been written, so PutStemHints can go on and write the stems one by one.
bool PutStem3(T1Writer* w, Obj list, Fixed offset, bool horizontal) {
  const int32_t n = list ? HintListCount(list) : 0;
  if (n < 3) return false;
  std::vector<StemOut> stems;
  for (int32_t i = 0; i < n; ++i) {
    const StemRecord r = StemAt(list, i);
    if (r.flags & kHintOutputSkip) continue;
    // A fourth stem that is not marked to be skipped rules the command out, since it describes
    // exactly three.
    if (stems.size() == 3) return false;  // more than three
    const Fixed lo = std::min(r.e1, r.e2);
    stems.push_back({FixToOutputUnits(lo - offset), FixToOutputUnits(std::abs(r.e2 - r.e1))});
  }
  if (stems.size() != 3) return false;
  std::sort(stems.begin(), stems.end(), [](const StemOut& a, const StemOut& b) { return a.pos < b.pos; });
  // The command asks for outer stems of equal width and evenly spaced centres. The centres are
  // compared doubled to stay in whole numbers: stems at 50, 255 and 450 with widths 60, 50 and 60
  // give 160, 560 and 960, two gaps of 400.
  if (stems[0].width != stems[2].width) return false;
  const int c0 = stems[0].pos * 2 + stems[0].width, c1 = stems[1].pos * 2 + stems[1].width,
            c2 = stems[2].pos * 2 + stems[2].width;
  if (c1 - c0 != c2 - c1) return false;
  for (const StemOut& s : stems) {
    w->Num(s.pos);
    w->Num(s.width);
  }
  w->Cmd(horizontal ? kHStem3 : kVStem3);
  return true;
}

void PutStemHints(T1Writer* w, Obj list, Fixed offset, bool horizontal) {
  if (!list) return;
  // Blended characters never use stem triples: the equal gaps of one
  // master need not hold in another.
  if (!gState.blendMode && PutStem3(w, list, offset, horizontal)) return;
  for (int32_t i = 0, n = HintListCount(list); i < n; ++i) {
    const StemRecord r = StemAt(list, i);
    if (r.flags & kHintOutputSkip) continue;
    // Edges are written as position and width, and the width keeps its sign when e2 lies below e1.
    // offset is the left side bearing for vertical stems and 0 for horizontal ones, because hints
    // are measured from the side bearing point.
    w->Coord(r.e1 - offset);
    w->Coord(r.e2 - r.e1);
    w->Cmd(horizontal ? kHStem : kVStem);
  }
}

// A base at the origin and a translated accent, both of the standard
// encoding: base code, accent code, accent offsets.
bool SeacComponents(Obj path, int32_t* base, int32_t* accent, Fixed* ax, Fixed* ay, Obj* accentChar) {
  Obj list = PathList(path);
  if (!list || MListSize(list) != 2) return false;
  Obj a = MListAt(list, 0), b = MListAt(list, 1);
  if (!IsComponent(a) || !IsComponent(b)) return false;
  Matrix ma, mb, inv;
  Send<sel::GetMatrix_t>(a, &ma, &inv);
  Send<sel::GetMatrix_t>(b, &mb, &inv);
  // The base is the component with the identity matrix, whichever comes first in the list. If both
  // are unmoved, the first one stays the base.
  if (!ma.isIdentity()) {
    std::swap(a, b);
    std::swap(ma, mb);
  }
  if (!ma.isIdentity()) return false;
  // Seac can only shift the accent, so scaling, mirroring or slanting rules it out.
  if (!MatrixIsUnitLinear(mb) || mb.real(kMb) != 0 || mb.real(kMc) != 0) return false;
  const Fixed tx = mb.isFloat() ? DoubleToFixed(mb.real(kMtx)) : mb.fx(kMtx);
  const Fixed ty = mb.isFloat() ? DoubleToFixed(mb.real(kMty)) : mb.fx(kMty);
  const int32_t standard = EncIdStandard();
  if (standard < 0) return false;
  const int32_t bc = EncodingMapCodeAny(kOutputEncodingId, standard, Send<sel::GetCharNum_t>(a));
  const int32_t ac = EncodingMapCodeAny(kOutputEncodingId, standard, Send<sel::GetCharNum_t>(b));
  // Seac names its two parts by one-byte codes of the standard encoding, whatever the font's own
  // encoding is. A part without such a code cannot be referred to.
  if (bc <= 0 || ac <= 0 || bc > 255 || ac > 255) return false;
  Obj ach = Send<sel::GetCharCompChar_t>(b);
  if (!ach || !Send<sel::GetCharCompChar_t>(a)) return false;
  FixRect box{};
  CharGetBBox(ach, &box);
  if (box.left == box.right && box.top == box.bottom && box.left == 0) return false;
  *base = bc;
  *accent = ac;
  *ax = tx;
  *ay = ty;
  *accentChar = ach;
  return true;
}

}  // namespace

// Answers one plain, unencrypted charstring: width and side bearing, hints, then either a seac or
// the outlines. An empty answer means that the character is not used and has nothing to draw; a
// used blank such as a space still gets its width and an endchar.
std::string BuildType1CharString(Obj ch) {
  if (!ch) return {};
  Obj path = TagDictGet(ch, tag::path);
  const bool hasComps = path && CharHasComponents(path);
  if (!Used(ch) && CountTriplesOf(path) == 0 && !hasComps) return {};
  T1Writer w;
  FixRect box{};
  CharGetBBox(ch, &box);
  if (box.right < box.left) box = FixRect{};
  // Hsbw puts the current point at the left side bearing on the baseline, so the first relative
  // move has to be counted from there.
  w.curX = OutputSnap(box.left);
  w.curY = 0;
  w.Coord(box.left);
  w.Coord(TagDictGetMReal(ch, tag::width));
  w.Cmd(kHsbw);
  if (gState.flags & kPSType1Hints) {
    Obj hints = CharGetHints(ch);
    if (hints) {
      PutStemHints(&w, CharHintList(hints, kHintVStem), box.left, false);
      PutStemHints(&w, CharHintList(hints, kHintHStem), 0, true);
    }
  }
  int32_t base = 0, accent = 0;
  Fixed ax = 0, ay = 0;
  Obj accentChar = nullptr;
  if (hasComps && SeacComponents(path, &base, &accent, &ax, &ay, &accentChar)) {
    FixRect abox{};
    CharGetBBox(accentChar, &abox);
    w.Coord(abox.left);
    // A reader places the accent's origin at the composite's side bearing, less the accent's, plus
    // this value. With an offset of 100, an accent bearing of 30 and a composite bearing of 20 it
    // writes 110, and 20 - 30 + 110 gives back 100.
    w.Coord(ax + abox.left - box.left);
    w.Coord(ay);
    w.Num(base);
    w.Num(accent);
    w.Cmd(kSeac);
    // Seac ends the character itself, so no endchar follows.
    return w.cs;
  }
  std::vector<Contour> contours;
  std::set<Obj> walking{ch};
  FlattenPath(path, Matrix{}, 0, &walking, &contours);
  for (const Contour& raw : contours) {
    if (raw.segments.empty()) continue;
    // Type 1 outlines are written against the stored direction. Reversed has also made the closing
    // line explicit, and the loop below can drop it again.
    const Contour c = Reversed(raw);
    w.MoveTo(c.start);
    const Fixed sx = w.curX, sy = w.curY;
    for (size_t i = 0; i < c.segments.size(); ++i) {
      const Segment& s = c.segments[i];
      const bool last = i + 1 == c.segments.size();
      if (s.curve) {
        w.CurveTo(s.c1, s.c2, s.p);
      } else if (last && OutputSnap(s.p.x) == sx && OutputSnap(s.p.y) == sy) {
        break;  // closepath draws it
      } else {
        w.LineTo(s.p);
      }
    }
    w.Cmd(kClosePath);
  }
  w.Cmd(kEndChar);
  return w.cs;
}

namespace {

// The number before RD is the length of the encrypted bytes, and the reader takes exactly that
// many after a single blank. A charstring of 10 plain bytes is announced as 14.
void PutCharStringEntry(std::string* out, const std::string& name, const std::string& plain) {
  const std::string cs = EncryptCharString(plain);
  *out += "/" + name + " " + std::to_string(cs.size()) + " RD ";
  *out += cs;
  *out += " ND" + LineEnd();
}

// Collects the CharStrings entries as text and makes sure that one .notdef is among them.
// notdefWritten is set only once an entry has really been added, so a character 0 that yields
// nothing still leads to the default entry at the end.
void WriteType1CharStrings(std::string* stream, Obj font) {
  gState.notdefWritten = false;
  Obj mm = gState.multiMaster;
  if (MMIsActive(mm)) {
    for (const auto& [code, ch] : Characters(font)) {
      if (OutputGlyphName(code) == ".notdef") {
        if (gState.notdefWritten) continue;
        const size_t before = stream->size();
        MMWriteCharString(mm, code, stream);
        // The multiple-master writer reports nothing, so growth of the text shows whether it wrote
        // an entry.
        gState.notdefWritten = stream->size() != before;
        continue;
      }
      MMWriteCharString(mm, code, stream);
    }
  }
  // Runs over an empty list for a multiple-master font, whose characters the loop above has
  // written already.
  for (const auto& [code, ch] : MMIsActive(mm) ? std::vector<std::pair<int32_t, Obj>>{} : Characters(font)) {
    Progress().ProgressAdvance(0, 1);
    const std::string name = OutputGlyphName(code);
    if (name == ".notdef") {
      if (gState.notdefWritten) continue;
    }
    const std::string cs = BuildType1CharString(ch);
    if (cs.empty()) continue;
    if (name == ".notdef") gState.notdefWritten = true;
    PutCharStringEntry(stream, name, cs);
  }
  // The default .notdef is an empty glyph with side bearing 0 and the width of the default em.
  if (!gState.notdefWritten) {
    std::string cs;
    PutCharStringNumber(&cs, 0);
    PutCharStringNumber(&cs, FixToOutputUnits(kDefaultEm * 65536));
    PutCharStringCommand(&cs, kHsbw);
    PutCharStringCommand(&cs, kEndChar);
    PutCharStringEntry(stream, ".notdef", cs);
    gState.notdefWritten = true;
  }
}

// Writes 16 subroutines at fixed numbers that charstrings call by index, so an entry may not be
// moved. Entries without a body are still written, as a bare return, to keep the numbering whole.
void WriteType1Subrs(Obj stream) {
  Obj mm = gState.multiMaster;
  // The blend subroutines take one number from each master for every result: with 4 masters,
  // subroutine 8 passes 8 numbers on and pops 2 results.
  const int32_t m = MMIsActive(mm) ? MMGetMasterCount(mm) : 1;
  const auto entry = [&](int index, std::string plain) {
    // Adds the return here, so the bodies below leave it out. plain is a copy, and the shared
    // buffer s stays as it was.
    PutCharStringCommand(&plain, kReturn);
    const std::string cs = EncryptCharString(plain);
    Put(stream, "dup " + std::to_string(index) + " " + std::to_string(cs.size()) + " RD ");
    Put(stream, cs);
    Put(stream, " NP" + LineEnd());
  };
  std::string s;
  const auto n = [&](int32_t v) { PutCharStringNumber(&s, v); };
  const auto c = [&](int k) { PutCharStringCommand(&s, k); };
  for (int i = 0; i < 16; ++i) {
    s.clear();
    switch (i) {
      case 0: n(3); n(0); c(kCallOtherSubr); c(kPop); c(kPop); c(kSetCurrentPoint); break;
      case 1: n(0); n(1); c(kCallOtherSubr); break;
      case 2: n(0); n(2); c(kCallOtherSubr); break;
      // Hint replacement: the number of the hint subroutine goes through OtherSubrs entry 3 and
      // comes back by pop, and the result is then called. An interpreter without hint replacement
      // can answer 3 instead, which is a bare return.
      case 4: n(1); n(3); c(kCallOtherSubr); c(kPop); c(kCallSubr); break;
      case 7: n(m); n(14); c(kCallOtherSubr); c(kPop); break;
      case 8: n(2 * m); n(15); c(kCallOtherSubr); c(kPop); c(kPop); break;
      case 9: n(3 * m); n(16); c(kCallOtherSubr); c(kPop); c(kPop); c(kPop); break;
      case 10: n(4 * m); n(17); c(kCallOtherSubr); c(kPop); c(kPop); c(kPop); c(kPop); break;
      case 11:
      case 12:
      case 14:
        if (MMIsActive(mm)) s = MMWriteSubrHint(mm, i == 11 ? 0 : i == 12 ? 1 : 2);
        break;
      // Subroutines 13 and 15 join two hint sets by calling 11 together with 12, or 11 together
      // with 14. In a font that is not multiple-master those are bare returns, so the calls have
      // no effect.
      case 13: n(11); c(kCallSubr); n(12); c(kCallSubr); break;
      case 15: n(11); c(kCallSubr); n(14); c(kCallSubr); break;
      default: break;  // 3, 5, 6 and the blended stems of a multiple-master font
    }
    entry(i, s);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Type 3 glyph procedures

namespace {

// Collects one glyph procedure, either as bytes to be written in hexadecimal or as readable
// operators. The current point is kept in snapped units as in T1Writer, and the start point
// besides, because closepath goes back to it.
struct T3Writer {
  std::string out;  // bytes (compressed) or text (uncompressed)
  bool compressed = true;
  bool absolute = false;
  Fixed curX = 0, curY = 0, startX = 0, startY = 0;
  void Num(int32_t v) {
    if (compressed) {
      PutType3Number(&out, v);
    } else {
      out += std::to_string(v) + " ";
    }
  }
  void Coord(Fixed v) { Num(FixToOutputUnits(v)); }
  void FixedNum(Fixed v) {
    if (compressed) {
      PutType3Fixed(&out, v);
    } else {
      out += G(v / 65536.0) + " ";
    }
  }
  void Cmd(int c) {
    if (compressed) {
      out.push_back(static_cast<char>(kType3Bytes[c]));
    } else {
      out += absolute ? kType3Absolute[c] : kType3Relative[c];
      // Marks the end of an operator with a bare carriage return, which WriteType3Glyph replaces
      // by the stream's own line end.
      out += "\r";
    }
  }
  void MoveTo(const FixPoint& p) {
    // Moves are written as absolute positions in both modes; only lines and curves differ between
    // absolute and relative coordinates.
    curX = startX = OutputSnap(p.x);
    curY = startY = OutputSnap(p.y);
    Coord(curX);
    Coord(curY);
    Cmd(kT3Move);
  }
  void LineTo(const FixPoint& p) {
    const Fixed x = OutputSnap(p.x), y = OutputSnap(p.y);
    Coord(absolute ? x : x - curX);
    Coord(absolute ? y : y - curY);
    Cmd(kT3Line);
    curX = x;
    curY = y;
  }
  void CurveTo(const FixPoint& a, const FixPoint& b, const FixPoint& c) {
    const Fixed x1 = OutputSnap(a.x), y1 = OutputSnap(a.y);
    const Fixed x2 = OutputSnap(b.x), y2 = OutputSnap(b.y);
    const Fixed x3 = OutputSnap(c.x), y3 = OutputSnap(c.y);
    if (absolute) {
      Coord(x1);
      Coord(y1);
      Coord(x2);
      Coord(y2);
      Coord(x3);
      Coord(y3);
    } else {
      Coord(x1 - curX);
      Coord(y1 - curY);
      Coord(x2 - x1);
      Coord(y2 - y1);
      Coord(x3 - x2);
      Coord(y3 - y2);
    }
    Cmd(kT3Curve);
    curX = x3;
    curY = y3;
  }
  void Close() {
    Cmd(kT3Close);
    // After closepath the current point is the contour's start, and a relative command that
    // follows must be counted from there.
    curX = startX;
    curY = startY;
  }
};

// Maps a gray from 0 to 1 onto -99 to 99, a range that PutType3Number writes in one byte: black
// gives -99, middle gray 0 and white 99.
int32_t GrayNumber(Fixed gray) { return static_cast<int32_t>(std::lround(gray / 65536.0 * 198)) - 99; }

void PutType3Paint(T3Writer* w, Obj style, bool cached) {
  const int32_t flags = style ? TagDictGetLong(style, tag::flags) : 0;
  const bool fills = (flags & kStyleFillMask) < 2;
  const bool strokes = (flags & kStyleStroke) != 0;
  if (!fills && !strokes) return;
  if (strokes && style && TagDictKnown(style, tag::strokeWidth)) {
    const Fixed width = TagDictGetMReal(style, tag::strokeWidth);
    if (width != kStyleKeepWidth) {
      // The width is written in tenths, which the command divides by 10 again, so one decimal
      // survives: 2.5 output units become 25.
      w->Coord(width * 10);
      w->Cmd(kT3LineWidth);
    }
  }
  const Fixed fg = style ? TagDictGetMReal(style, tag::fillGray) : 0;
  const Fixed lg = style ? TagDictGetMReal(style, tag::lineGray) : 0;
  // Grays are written only for glyphs that are not cached, because PostScript does not allow
  // colour changes once a glyph has declared a cache box. If both are zero the command is left
  // out.
  if (!cached && ((fg != 0 && fills) || (lg != 0 && strokes))) {
    w->Num(GrayNumber(fg));
    w->Num(GrayNumber(lg));
    w->Cmd(kT3SG);
  }
  w->Num(flags & 0x7F);
  w->Cmd(kT3FillStroke);
}

void WriteContour(T3Writer* w, const Contour& c) {
  if (c.segments.empty()) return;
  w->MoveTo(c.start);
  for (size_t i = 0; i < c.segments.size(); ++i) {
    const Segment& s = c.segments[i];
    const bool last = i + 1 == c.segments.size();
    if (s.curve) {
      w->CurveTo(s.c1, s.c2, s.p);
    } else if (last && OutputSnap(s.p.x) == w->startX && OutputSnap(s.p.y) == w->startY) {
      break;
    } else {
      w->LineTo(s.p);
    }
  }
  w->Close();
}

// True when the character's components lead back to `target` (a
// reference cycle draws without end in the printer).
bool Reaches(Obj ch, Obj target, int depth) {
  if (!ch || depth > kMaxComponentDepth) return depth > kMaxComponentDepth;
  Obj list = PathList(TagDictGet(ch, tag::path));
  for (int32_t i = 0; list && i < MListSize(list); ++i) {
    Obj e = MListAt(list, i);
    if (!IsComponent(e)) continue;
    Obj next = Send<sel::GetCharCompChar_t>(e);
    if (next == target || Reaches(next, target, depth + 1)) return true;
  }
  return false;
}

// Writes a glyph's own contours as outlines but its components as calls to other glyphs by code,
// where Type 1 output flattens them or uses seac.
void WriteType3Path(T3Writer* w, Obj path, Obj style, bool cached, Obj self) {
  Obj list = PathList(path);
  if (IsContour(path)) {
    std::vector<Contour> cs;
    if (Triples(path) >= 2) CollectContour(path, Matrix{}, &cs);
    for (const Contour& c : cs) WriteContour(w, c);
    PutType3Paint(w, style, cached);
    return;
  }
  if (!list) return;
  const int32_t n = MListSize(list);
  // Painting waits for the last drawable contour, so that the contours are filled together and
  // inner ones can cut holes in outer ones.
  int32_t lastContour = -1;
  for (int32_t i = 0; i < n; ++i)
    if (IsContour(MListAt(list, i)) && Triples(MListAt(list, i)) >= 2) lastContour = i;
  for (int32_t i = 0; i < n; ++i) {
    Obj e = MListAt(list, i);
    if (IsContour(e)) {
      if (Triples(e) < 2) continue;
      std::vector<Contour> cs;
      CollectContour(e, Matrix{}, &cs);
      for (const Contour& c : cs) WriteContour(w, c);
      if (i == lastContour) PutType3Paint(w, style, cached);
    } else if (IsComponent(e)) {
      const int32_t num = Send<sel::GetCharNum_t>(e);
      const auto it = gState.codeMap.find(num);
      // A character the font does not hold, or one not written (its code
      // would draw .notdef, whose width is the glyph's own second one).
      Obj target = Send<sel::GetCharCompChar_t>(e);
      if (it == gState.codeMap.end() || !target || !Used(target) || OutputGlyphName(num) == ".notdef") continue;
      if (target == self || Reaches(target, self, 0)) continue;  // a reference back to the glyph
      Matrix m, inverse;
      Send<sel::GetMatrix_t>(e, &m, &inverse);
      // The component is called by its code from BuildType3CodeMap, which differs from the
      // character number for characters above 255.
      w->Num(it->second);
      if (!m.isIdentity()) {
        w->Cmd(kT3TogNS);
        // The four linear factors have no unit and are written as they are; only the two offsets
        // are scaled to output units. At an output em half the font's, a half-size part moved by
        // 100 is written as 0.5 0 0 0.5 50 0.
        for (int k = 0; k < 4; ++k) w->FixedNum(DoubleToFixed(m.real(k)));
        for (int k = 4; k < 6; ++k) {
          const double v = ScaleDoubleToOutput(m.real(k));
          w->FixedNum(DoubleToFixed(v));
        }
      }
      w->Cmd(kT3ShowInt);
    }
  }
}

void WriteHexLines(std::string* text, const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  if (bytes.empty()) return;
  const std::string end = LineEnd();
  // Two digits a byte, a line end after every 40 bytes but the last ones.
  const size_t breaks = (bytes.size() - 1) / 40;
  const size_t at = text->size();
  text->resize(at + 2 * bytes.size() + breaks * end.size());
  char* out = text->data() + at;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0 && i % 40 == 0) out = std::copy(end.begin(), end.end(), out);
    const uint8_t b = static_cast<uint8_t>(bytes[i]);
    *out++ = kDigits[b >> 4];
    *out++ = kDigits[b & 15];
  }
}

}  // namespace

void WriteType3Glyph(Obj stream, int32_t charNum, Obj ch) {
  std::string text;
  WriteType3Glyph(&text, charNum, ch);
  Put(stream, text);
}

// Adds one glyph procedure to the text. PSFontProgram must have built the code map, since a
// character without a code is left out, and the name comes from OutputGlyphName so that it matches
// the Encoding array.
void WriteType3Glyph(std::string* stream, int32_t charNum, Obj ch) {
  PSOutputState& s = gState;
  Progress().ProgressAdvance(0, 1);
  if (!ch) return;
  const std::string name = OutputGlyphName(charNum);
  if (name == ".notdef") {
    if (s.notdefWritten) return;
    s.notdefWritten = true;
  }
  if (!Used(ch)) return;
  const auto code = s.codeMap.find(charNum);
  if (code == s.codeMap.end()) return;
  T3Writer w;
  // Absolute coordinates go with the byte form: the uncompressed flag is followed only when the
  // absolute flag is off.
  w.compressed = !(s.flags & kPSType3Uncompressed) || (s.flags & kPSType3Absolute);
  w.absolute = (s.flags & kPSType3Absolute) != 0;
  w.Coord(TagDictGetMReal(ch, tag::width));
  // A glyph painted only in black declares its box and can be cached by the printer. One with
  // grays gives just its width, which leaves it free to set colours.
  const bool cached = CharPaintsBlackOnly(ch);
  if (cached) {
    // The box of every point and control (through components): a curve
    // never leaves it, so the cache never cuts the glyph.
    FixRect box{};
    CharBBoxWithStroke(nullptr, ch, &box);
    if (box.right < box.left) box = FixRect{};
    std::vector<Contour> all;
    std::set<Obj> walking{ch};
    FlattenPath(TagDictGet(ch, tag::path), Matrix{}, 0, &walking, &all);
    // An all-zero box means that nothing has been measured yet. The first point then replaces it,
    // since extending it would draw the origin into the box of a glyph that lies elsewhere.
    bool first = box.left == 0 && box.right == 0 && box.top == 0 && box.bottom == 0;
    const auto grow = [&](const FixPoint& p) {
      if (first) {
        box = {p.x, p.y, p.x, p.y};
        first = false;
        return;
      }
      box.left = std::min(box.left, p.x);
      box.right = std::max(box.right, p.x);
      box.bottom = std::min(box.bottom, p.y);
      box.top = std::max(box.top, p.y);
    };
    for (const Contour& c : all) {
      grow(c.start);
      for (const Segment& sg : c.segments) {
        if (sg.curve) {
          grow(sg.c1);
          grow(sg.c2);
        }
        grow(sg.p);
      }
    }
    // The box gets a margin: a seventh of the width at each side and a twentieth of the height
    // above and below, plus one unit. A box 700 wide and 700 high grows by 101 sideways and 36 up
    // and down.
    const Fixed dx = (box.right - box.left) / 7 + kFixedOne;
    const Fixed dy = (box.top - box.bottom) / 20 + kFixedOne;
    w.Coord(0);
    w.Coord(box.left - dx);
    w.Coord(box.bottom - dy);
    w.Coord(box.right + dx);
    w.Coord(box.top + dy);
    w.Cmd(kT3Cache);
  } else {
    w.Cmd(kT3SetWid);
  }
  Obj path = TagDictGet(ch, tag::path);
  if (CountTriplesOf(path) > 1 || (path && CharHasComponents(path)))
    WriteType3Path(&w, path, TagDictGet(ch, tag::style), cached, ch);
  const std::string end = LineEnd();
  if (w.compressed) {
    *stream += "/" + name + "<";
    WriteHexLines(stream, w.out);
    *stream += ">def" + end;
  } else {
    *stream += "/" + name + "{";
    // The operators' line ends in the stream's line-end mode.
    for (char c : w.out) {
      if (c == '\r') {
        *stream += end;
      } else {
        *stream += c;
      }
    }
    *stream += "}def" + end;
  }
  // Codes above 255 cannot be reached through a one-byte string, so the glyph gets a second name
  // made from its code, such as /c300.
  if (code->second >= 256) *stream += "/c" + std::to_string(code->second) + " /" + name + " load def" + end;
}

// ---------------------------------------------------------------------------
// Fields

namespace {

// Takes the stored PostScript name, or else joins family and style, as in "Face-Bold", leaving out
// an empty style and "Regular". If cleaning leaves nothing, the font's own name is tried and then
// "Untitled".
std::string FontName(Obj font) {
  std::string name = Text(font, tag::PostScriptFontName);
  if (name.empty()) {
    const std::string family = Text(font, tag::FamilyName);
    const std::string style = Text(font, tag::StyleName);
    name = family;
    if (!style.empty() && style != "Regular") name += "-" + style;
  }
  if (name.size() > 259) name.resize(259);
  name = CleanName(name);
  if (name.empty()) name = CleanName(Text(font, tag::name));
  if (name.empty()) name = "Untitled";
  return CleanPSName(name);
}

// Cuts the slant word and whatever follows it off the style: "Bold Italic" is cleaned to
// "BoldItalic" and gives "Bold". A plain "Italic" leaves nothing and answers "Medium".
std::string WeightWord(Obj font) {
  std::string style = CleanName(Text(font, tag::StyleName));
  for (const char* cut : {"Italic", "Oblique", "Slanted"}) {
    const size_t at = style.find(cut);
    if (at != std::string::npos) {
      style.resize(at);
      break;
    }
  }
  if (!style.empty() && style[0] == '-') style.erase(0, 1);
  return style.empty() ? "Medium" : style;
}

std::string PSStringBody(std::string_view text) {
  std::string out;
  // The text is cut before its parentheses are paired. A parenthesis whose partner falls beyond
  // the cut therefore counts as a lone one and is escaped.
  text = text.substr(0, 768);
  // Paired parentheses stand as they are (PostScript takes them so, and a
  // reader that keeps backslashes reads the text as written); a lone one
  // is escaped.
  std::vector<bool> paired(text.size(), false);
  std::vector<size_t> open;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '(') {
      open.push_back(i);
    } else if (text[i] == ')' && !open.empty()) {
      paired[open.back()] = paired[i] = true;
      open.pop_back();
    }
  }
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c == '(' || c == ')') && paired[i]) {
      out += static_cast<char>(c);
    } else if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 32 || c >= 127) {
      char oct[8];
      // Three octal digits are written even for small values, so a digit that follows in the text
      // is not read as part of the escape.
      std::snprintf(oct, sizeof oct, "\\%03o", c);
      out += oct;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Counts the zones of one group: which 0 takes those with either of the two low kind bits set, any
// other value the rest. ZoneValues has to sort them by the same test, because fields 69 and 70
// drop their lines on a count of zero.
int32_t CountZones(Obj zones, int which) {
  int32_t n = 0;
  for (int32_t i = 0, c = zones ? BlueZoneCount(zones) : 0; i < c; ++i) {
    const bool blue = (BlueZoneAt(zones, i).kind & 3) != 0;
    if ((which == 0) == blue) ++n;
  }
  return n;
}

std::string ZoneValues(Obj zones, int which) {
  std::string out;
  for (int32_t i = 0, c = zones ? BlueZoneCount(zones) : 0; i < c; ++i) {
    const BlueZoneRecord z = BlueZoneAt(zones, i);
    const bool blue = (z.kind & 3) != 0;
    if ((which == 0) != blue) continue;
    if (!out.empty()) out += " ";
    out += std::to_string(FixToOutputUnits(z.bottom)) + " " + std::to_string(FixToOutputUnits(z.top));
  }
  return out;
}

// A missing array, one of another class or one that is too short answers 0, which callers take as
// no value.
Fixed UserStem(Obj font, uint16_t t, int i) {
  Obj a = TagDictGet(font, t);
  if (!a || !ObjectIsKindOf(a, kClass_MRealArray) || ArrayGetCount(a) <= i) return 0;
  return MRealArrayGet(a, i);
}

std::string Stem3(double v) { return Format("%.3f", v); }

Fixed EmFromUser(Obj font) {
  // The output em in internal units.
  const int32_t em = std::max<int32_t>(1, TagDictGetLong(font, tag::em));
  return em * 65536;
}

// A stem entered by the user goes before the measured cluster. If neither is positive the whole em
// is used, so that the field still holds a usable width.
std::string StdStem(Obj font, bool horizontal) {
  const uint16_t t = horizontal ? tag::UserStemSnapH : tag::UserStemSnapV;
  Fixed v = TagDictKnown(font, t) ? UserStem(font, t, 0) : FontClusterValue(font, horizontal ? 1 : 0, 0);
  if (v <= 0) v = EmFromUser(font);
  return Stem3(ScaleToOutputReal(v));
}

// Writes the user's one or two widths in ascending order, so 80 and 60 become 60 and 80. Without
// user values the measured widths are listed, and if there are none the single standard stem
// stands in.
std::string StemSnap(Obj font, bool horizontal) {
  const uint16_t t = horizontal ? tag::UserStemSnapH : tag::UserStemSnapV;
  if (TagDictKnown(font, t)) {
    Fixed a = UserStem(font, t, 0), b = UserStem(font, t, 1);
    if (b > 0 && b < a) std::swap(a, b);
    if (a <= 0) a = EmFromUser(font);
    std::string out = Stem3(ScaleToOutputReal(a));
    if (b > 0) out += " " + Stem3(ScaleToOutputReal(b));
    return out;
  }
  std::string out;
  Obj list = FontClusterTopValues(font, horizontal ? 1 : 0);
  if (list) {
    // The list is held for the length of the loop, so that it stays alive while its values are
    // read.
    ObjectRetain(list);
    for (int32_t i = 0, n = ArrayGetCount(list); i < n; ++i)
      out += (i ? " " : "") + Stem3(ScaleToOutputReal(MRealArrayGet(list, i)));
    ObjectRelease(list);
  }
  if (out.empty()) out = StdStem(font, horizontal);
  return out;
}

// Compares 256 slots by name, with an empty slot and ".notdef" counting as equal.
// WriteEncodingArray and field 37 both ask here.
bool EncodingIsStandard() {
  const int32_t standard = EncIdStandard();
  if (standard < 0) return false;
  Obj standardVector = EncodingGet(standard);
  Obj vector = EncodingGet(kOutputEncodingId);
  if (!standardVector || !vector) return false;
  for (int32_t i = 0; i < 256; ++i) {
    const std::string a = NameText(EncodingObjGetName(standardVector, i));
    const std::string b = NameText(EncodingObjGetName(vector, i));
    if (a != b && !(a.empty() && b == ".notdef") && !(b.empty() && a == ".notdef")) return false;
  }
  return true;
}

std::string Notices(Obj font) {
  Obj trail = TagDictGet(font, tag::NoticeTrail);
  if (!trail) return {};
  std::vector<std::string> texts;
  const bool oid = ObjectIsKindOf(trail, kClass_OidArray);
  const int32_t n = oid ? ObjectGetCount(trail) : ObjectRespondsTo(trail, sel::MListAt) ? MListSize(trail) : 0;
  for (int32_t i = 0; i < n; ++i) {
    Obj s = oid ? OidArrayGet(trail, i) : MListAt(trail, i);
    if (s) texts.emplace_back(MStrView(s));
  }
  const std::string notice = Text(font, tag::Notice);
  // The current notice joins the trail only if the trail does not hold it already, and the count
  // written in front includes it.
  if (!notice.empty() && std::find(texts.begin(), texts.end(), notice) == texts.end()) texts.push_back(notice);
  std::string out = " " + std::to_string(texts.size());
  for (const std::string& t : texts) out += LineEnd() + "%" + ScrambleNotice(OneLine(t));
  return out;
}

void WriteOtherSubrs(Obj stream, Obj font) {
  ExpandTemplate(
      stream, font, [](int i) { return PSTemplateLine("Type1Subrs0", i); },
      [](Obj s, Obj f, int code, const std::string& rest) { return FontTemplateField(s, f, code, rest); });
  ListTemplateSetNoNewline(true);
}

}  // namespace

// Turns each byte into two hexadecimal digits after an exclusive-or with a running key. The key
// starts from the text's length and grows by each plain byte, so a reader can rebuild it from half
// the number of digits and undo the text from the front.
std::string ScrambleNotice(std::string_view text) {
  uint8_t key = static_cast<uint8_t>(text.size() + kNoticeKeyOffset);
  std::string out;
  char hex[4];
  for (unsigned char c : text) {
    std::snprintf(hex, sizeof hex, "%.2X", static_cast<unsigned>(c ^ key));
    out += hex;
    key = static_cast<uint8_t>(key + c);
  }
  return out;
}

void WriteEncodingArray(Obj stream) {
  PSOutputState& s = gState;
  // A Type 3 font with codes above 255 always gets its array (and
  // Encoding1), so that every glyph has a code.
  if (EncodingIsStandard() && !(s.type3 && s.highestCode > 255)) {
    MStreamPrintf(stream, "StandardEncoding");
    return;
  }
  int32_t n = 256;
  if (s.type3) n = s.highestCode + 1;
  if (s.type3) {
    // The array begins as a copy of the standard encoding, so only slots that differ need a put
    // below. The Type 1 branch fills its array with .notdef instead and names each slot.
    MStreamPrintf(stream, "%d array dup 0 StandardEncoding putinterval\r", n);
  } else {
    MStreamPrintf(stream, "%d array\r", n);
    MStreamPrintf(stream, "0 1 255{1 index exch/.notdef put}for\r");
  }
  const int32_t standard = EncIdStandard();
  Obj standardVector = standard >= 0 ? EncodingGet(standard) : nullptr;
  std::map<int32_t, int32_t> byCode;
  // Turns the character-to-code map round, since the array is written in code order.
  for (const auto& [num, code] : s.codeMap) byCode[code] = num;
  for (int32_t i = 0; i < n; ++i) {
    std::string name;
    if (s.type3) {
      const auto it = byCode.find(i);
      if (it == byCode.end()) continue;
      name = OutputGlyphName(it->second);
      if (i < 256 && standardVector && NameText(EncodingObjGetName(standardVector, i)) == name) continue;
    } else {
      Obj nm = EncodingGetName(kOutputEncodingId, i);
      if (!nm) continue;
      // The name comes from OutputGlyphName and not from the encoding directly, so that a name
      // made unique or replaced by a number is spelled as in CharStrings.
      name = OutputGlyphName(i);
      if (name == ".notdef") continue;
    }
    MStreamPrintf(stream, "dup %d/%s put\r", i, name.c_str());
  }
  if (!s.type3) MStreamPrintf(stream, " readonly");
  // Encoding may hold only 256 entries here. The text defines it as the first 256 of the long
  // array, and then leaves /Encoding1 and the full array on the stack for the def that follows in
  // the template.
  if (s.type3 && n > 256) MStreamPrintf(stream, " exch 1 index 0 256 getinterval def\r/Encoding1 exch");
}

// Called by the template expansion for each numbered field: it writes the value and answers the
// text still to come on that line, normally rest unchanged. The codes belong to the templates, so
// renumbering a case changes what a template line prints.
std::string FontTemplateField(Obj stream, Obj font, int code, const std::string& rest) {
  PSOutputState& s = gState;
  const bool mm = MMIsActive(s.multiMaster);
  // Leaves out the remainder of a template line: the empty answer drops the text after the field,
  // and the flag suppresses the line end that would remain as a blank line.
  const auto dropLine = [&] {
    ListTemplateSetNoNewline(true);
    return std::string();
  };
  switch (code) {
    case 0: Put(stream, G(1.0 / s.outputEm)); break;
    case 1: {
      if (mm) {
        Put(stream, MMWriteInstanceBBox(s.multiMaster, 0));
        break;
      }
      FixRect b{};
      TagDictGetRect(font, tag::bbox, &b);
      MStreamPrintf(stream, "%d %d %d %d", FixToOutputUnits(b.left), FixToOutputUnits(b.bottom),
                    FixToOutputUnits(b.right), FixToOutputUnits(b.top));
      break;
    }
    case 2:
    case 4: Put(stream, mm ? CleanPSName(MultiMasterGetName(s.multiMaster)) : FontName(font)); break;
    case 3: {
      std::string now;
      if (gServices.nowDateTime) {
        now = gServices.nowDateTime();
      } else {
        const std::time_t t = std::time(nullptr);
        std::tm tm{};
        gmtime_r(&t, &tm);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm);
        now = text;
      }
      Put(stream, OneLine(now));
      break;
    }
    case 5: Put(stream, G(ScaleToOutputReal(TagDictGetMReal(font, tag::strokeWidth)))); break;
    case 6:
      if (TagDictGetLong(font, tag::UniqueID) == 0 || s.suppressUniqueID) Put(stream, "%");
      break;
    case 7: Put(stream, "16"); break;
    case 8: Put(stream, s.procSetName); break;
    case 9: Put(stream, G(ScaleToOutputReal(TagDictGetMReal(font, tag::UnderlinePosition)))); break;
    case 10: Put(stream, G(ScaleToOutputReal(TagDictGetMReal(font, tag::UnderlineThickness)))); break;
    case 11: MStreamPrintf(stream, "%d", TagDictGetLong(font, tag::UniqueID)); break;
    case 12: MStreamPrintf(stream, "%d", s.charCount + 1); break;
    case 13: MStreamPrintf(stream, "%d", s.capHeight); break;
    case 14: MStreamPrintf(stream, "%d", s.xHeight); break;
    case 15: MStreamPrintf(stream, "%d", s.descender); break;
    case 16: MStreamPrintf(stream, "%d", s.ascender); break;
    case 17: MStreamPrintf(stream, "%d", s.charCount); break;
    case 18: MStreamPrintf(stream, "%d", s.kernPairCount); break;
    case 19: Put(stream, PSStringBody(OneLine(Text(font, tag::Notice)))); break;
    case 20: MStreamPrintf(stream, "%d", FixToOutputUnits(TagDictGetMReal(font, tag::descent))); break;
    case 21: MStreamPrintf(stream, "%d", FixToOutputUnits(TagDictGetMReal(font, tag::ascent))); break;
    case 22: {
      // The printer's sample code: a byte shown through the sample prolog's
      // wrapping show, a higher code drawn inline.  Two digits always: a
      // blank inside a hexadecimal string is skipped, so "< 5>" would show
      // the byte 0x50.
      const int32_t sample = s.sampleCode;
      if (sample < 0 || sample > 0xFFFF) break;
      if (sample <= 255) {
        MStreamPrintf(stream, "<%02x> _WrapShow", sample);
        break;
      }
      Obj ch = FontGetChar(font, sample, nullptr, 0);
      if (!ch || !CharIsUsed(ch, nullptr)) break;
      // The counter restarts at 1, so the glyph always checks the margin.
      s.sampleGlyphCount = 1;
      Put(stream, PSInlineGlyph(ch, true));
      ++s.sampleGlyphCount;
      break;
    }
    case 23: MStreamPrintf(stream, "%d", s.outputEm); break;
    // With no code above 255 this gives 257. Each higher code adds two, one for its glyph
    // procedure and one for the /c name that WriteType3Glyph defines beside it, so a highest code
    // of 300 gives 347.
    case 24: MStreamPrintf(stream, "%d", 2 * s.highestCode - 253); break;
    case 25: {
      // The version holds its major part in the high 16 bits and its minor part in the low ones:
      // 0x00010005 prints as 001.005.
      const uint32_t v = static_cast<uint32_t>(TagDictGetLong(font, tag::FontVersion));
      MStreamPrintf(stream, "%03u.%03u", v >> 16, v & 0xFFFF);
      break;
    }
    case 26: {
      if (mm) {
        Put(stream, PSStringBody(MultiMasterGetName(s.multiMaster)));
        break;
      }
      std::string family = Text(font, tag::FamilyName);
      if (family.empty()) family = Text(font, tag::name);
      Put(stream, PSStringBody(CleanName(family)));
      break;
    }
    case 27: Put(stream, PSStringBody(WeightWord(font))); break;
    case 28:
      Put(stream, mm ? MMWriteBlendedZones(s.multiMaster, 0) : ZoneValues(TagDictGet(font, tag::yZones), 0));
      break;
    case 29:
      if (mm) {
        for (const char* list : {"Type1MMHeader1", "Type1MMHeader2"})
          ExpandTemplate(
              stream, font, [list](int i) { return PSTemplateLine(list, i); },
              [](Obj st, Obj f, int c, const std::string& r) { return FontTemplateField(st, f, c, r); });
        ListTemplateSetNoNewline(true);
      }
      break;
    case 30: {
      if (mm) {
        Put(stream, MMWriteBlueScale(s.multiMaster));
        break;
      }
      // The font keeps its largest zone height: the scale keeps every zone
      // below one device pixel up to that height.
      const double height = ScaleToOutputReal(TagDictGetMReal(font, tag::BlueScale));
      Put(stream, height > 0 ? Format("%.9g", 1.0 / (height + 1.0)) : std::string("0.039625"));
      break;
    }
    case 31: MStreamPrintf(stream, "%d", FixToOutputUnits(TagDictGetMReal(font, tag::leading))); break;
    case 32: Put(stream, mm ? MMWriteStdStem(s.multiMaster, true, false) : StdStem(font, true)); break;
    case 33: Put(stream, mm ? MMWriteStdStem(s.multiMaster, false, false) : StdStem(font, false)); break;
    case 34: Put(stream, mm ? MMWriteStemSnap(s.multiMaster, true, false) : StemSnap(font, true)); break;
    case 35: Put(stream, mm ? MMWriteStemSnap(s.multiMaster, false, false) : StemSnap(font, false)); break;
    case 36: WriteEncodingArray(stream); break;
    case 37: Put(stream, EncodingIsStandard() ? "AdobeStandardEncoding" : "FontSpecific"); break;
    case 38:
      // Reserves seven blanks and notes where they are. Type1Program overwrites them once the size
      // is known, so the width here and its number format have to stay the same.
      s.vmPosition = Position(stream);
      Put(stream, "       ");
      break;
    case 39: {
      const Fixed em = std::max<Fixed>(1, TagDictGetMReal(font, tag::em));
      Put(stream, G(FixedDiv(TagDictGetMReal(font, tag::ascent), em) / 65536.0));
      break;
    }
    case 40:
      // Only marks the place where the encrypted part ends; nothing is written.
      s.eexecEnd = Position(stream);
      break;
    case 41:
      // The line end after "currentfile eexec", as the program's other
      // lines end.
      Put(stream, LineEnd());
      s.eexecStart = Position(stream);
      break;
    case 42:
      // The entries go to the run's glyph text, put in at this position
      // when the program is assembled.
      s.compositeDepth = 0;
      s.glyphPosition = Position(stream);
      s.glyphText.clear();
      if (s.type3) {
        s.notdefWritten = false;
        for (const auto& [num, ch] : Characters(font)) WriteType3Glyph(&s.glyphText, num, ch);
      } else {
        WriteType1CharStrings(&s.glyphText, font);
      }
      break;
    case 43: WriteType1Subrs(stream); break;
    case 44:
      if (s.type3) break;
      if (mm) {
        Put(stream, MMWriteOtherSubrs(s.multiMaster));
      } else {
        WriteOtherSubrs(stream, font);
      }
      break;
    case 45:
      Put(stream, mm ? MMWriteBlendedZones(s.multiMaster, 1) : ZoneValues(TagDictGet(font, tag::yZones), 1));
      break;
    case 46: MStreamPrintf(stream, "%d", TagDictGetMReal(font, tag::ItalicAngle) >> 16); break;
    case 47: {
      Obj doc = TagDictGet(font, tag::document);
      MStreamPrintf(stream, "%d", doc ? TagDictGetLong(doc, tag::bitmapID) : 0);
      break;
    }
    case 49: Put(stream, Text(font, tag::StyleName).find("Bold") != std::string::npos ? "true" : "false"); break;
    case 50:
      if (!mm) return dropLine();
      break;
    case 51: Put(stream, MMWriteDesignPositions(s.multiMaster)); break;
    case 52: Put(stream, MMWriteDesignMap(s.multiMaster)); break;
    case 53: Put(stream, MMWriteAxisTypes(s.multiMaster)); break;
    case 54: Put(stream, MMWriteBlendFontBBox(s.multiMaster)); break;
    case 55: Put(stream, MMWriteWeightVector(s.multiMaster)); break;
    case 56: Put(stream, MMWriteBlendProc(s.multiMaster)); break;
    case 57: Put(stream, MMWriteMasterZones(s.multiMaster, 0)); break;
    case 65: Put(stream, MMWriteMasterZones(s.multiMaster, 1)); break;
    case 58: Put(stream, MMWriteForceBold(s.multiMaster)); break;
    case 59: Put(stream, MMWriteStdStem(s.multiMaster, true, true)); break;
    case 60: Put(stream, MMWriteStdStem(s.multiMaster, false, true)); break;
    case 61: Put(stream, MMWriteStemSnap(s.multiMaster, true, true)); break;
    case 62: Put(stream, MMWriteStemSnap(s.multiMaster, false, true)); break;
    case 63: Put(stream, MMWriteNormalizeProc(s.multiMaster)); break;
    case 64: Put(stream, MMWriteConvertProc(s.multiMaster)); break;
    case 66: Put(stream, MMWriteMasterBlueScales(s.multiMaster)); break;
    case 67: {
      const bool italic = TagDictGetMReal(font, tag::ItalicAngle) != 0;
      const bool bold = TagDictGetLong(font, tag::Weight) >= 600;
      Put(stream, italic ? (bold ? "T" : "I") : (bold ? "B" : "N"));
      break;
    }
    case 68: {
      std::string prefix = MakeFontFileName(Text(font, tag::name), 3, 20);
      // Keeps the part before the first underscore or dot, which removes any ending that the file
      // name routine has added.
      const size_t cut = prefix.find_first_of("_.");
      if (cut != std::string::npos) prefix.resize(cut);
      Put(stream, prefix);
      break;
    }
    // A multiple-master program leaves out the stems of a direction no
    // master has ('{' horizontal, '}' vertical), where a single master
    // writes its default.
    case '{' - '0':
      // Field codes are the template's letter less '0', so '{' is 75 and '}' is 77, clear of the
      // numbered cases.
      if (mm && !MMHasStems(s.multiMaster, true)) return dropLine();
      break;
    case '}' - '0':
      if (mm && !MMHasStems(s.multiMaster, false)) return dropLine();
      break;
    case 69:
      if (CountZones(TagDictGet(font, tag::yZones), 0) == 0) return dropLine();
      break;
    case 70:
      if (CountZones(TagDictGet(font, tag::yZones), 1) == 0) return dropLine();
      break;
    case 71: Put(stream, Notices(font)); break;
    case 72: Put(stream, FontIsMonospaced(font) ? "true" : "false"); break;
    case 74: {
      // The instance-name prefix without its underscore.
      std::string prefix = mm ? MMGetSetup(s.multiMaster)->prefix : "";
      if (!prefix.empty() && prefix.back() == '_') prefix.pop_back();
      Put(stream, CleanPSName(prefix));
      break;
    }
    case 73:
      if (gServices.userName) Put(stream, OneLine(gServices.userName()));
      break;
    default: break;
  }
  return rest;
}

// ---------------------------------------------------------------------------
// Whole programs

namespace {

// Gives each character to be written a code. Characters 65, 300 and 500 get 65, 256 and 257, which
// keeps the Encoding array short however large the numbers are. highestCode stays at 255 when no
// character needs a higher code.
void BuildType3CodeMap(Obj font) {
  PSOutputState& s = gState;
  s.codeMap.clear();
  const auto chars = Characters(font);
  int32_t highest = 255;
  // Codes below 256 keep their numbers; every other character gets the
  // next code above 255 in number order.
  for (const auto& [num, ch] : chars)
    if (num >= 0 && num < 256) s.codeMap[num] = num;
  for (const auto& [num, ch] : chars)
    if (num >= 256 || num < 0) s.codeMap[num] = ++highest;
  s.highestCode = highest;
}

// Puts the run's glyph text in at its position; the positions recorded
// after it move with it.
void SpliceGlyphText(std::string* bytes) {
  PSOutputState& s = gState;
  // Without a recorded glyph field, or with a position outside the text, the text is left as it
  // is.
  if (s.glyphPosition < 0 || static_cast<size_t>(s.glyphPosition) > bytes->size()) return;
  const auto at = static_cast<size_t>(s.glyphPosition);
  bytes->insert(at, s.glyphText);
  const auto shift = static_cast<int32_t>(s.glyphText.size());
  // Positions were noted before the glyphs were in the text. With glyphs at 5000 and an end mark
  // at 5200, 30000 bytes of glyph text move the mark to 35200, while marks before 5000 stay. Zero
  // and negative values mean not recorded and are not moved.
  for (int32_t* p : {&s.eexecStart, &s.eexecEnd, &s.vmPosition})
    if (*p >= s.glyphPosition && *p > 0) *p += shift;
  s.glyphText.clear();
  s.glyphPosition = -1;
}

// Expands the template to plain text, cuts it into clear part, encrypted part and trailer, and
// wraps the three as the kind asks.
std::string Type1Program(Obj font, uint32_t kind) {
  Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
  std::string bytes;
  // A failure is caught only so that the heap stream can be released; it is raised again with the
  // same code and value.
  const CaughtFailure caught = CatchFailure([&] {
    ExpandTemplate(
        heap, font, [](int i) { return PSTemplateLine("Type1Strings", i); },
        [](Obj st, Obj f, int code, const std::string& rest) { return FontTemplateField(st, f, code, rest); });
    bytes.assign(reinterpret_cast<const char*>(HeapStreamBytes(heap)), static_cast<size_t>(HeapStreamSize(heap)));
  });
  ObjectRelease(heap);
  if (caught.failed) RaiseFailure(caught.code, caught.value);
  PSOutputState& s = gState;
  SpliceGlyphText(&bytes);
  // Without a start mark the whole text counts as clear, and an end mark before the start is
  // pulled up to it, so the lengths below cannot become negative.
  const size_t start = s.eexecStart < 0 ? bytes.size() : static_cast<size_t>(s.eexecStart);
  const size_t end = s.eexecEnd < 0 ? bytes.size() : std::max(start, static_cast<size_t>(s.eexecEnd));
  std::string clear = bytes.substr(0, start);
  // Eexec readers throw away the first four decrypted bytes, so four are put in front before
  // encrypting.
  std::string secret(4, '\0');
  secret += bytes.substr(start, end - start);
  std::string trailer = bytes.substr(end);
  uint16_t key = kEexecKey;
  EexecEncrypt(reinterpret_cast<uint8_t*>(secret.data()), secret.size(), &key);
  // The PFA form carries the encrypted part as hexadecimal text, 40 bytes to a line, which doubles
  // its size. The other kinds keep the raw bytes.
  if (kind == kPSKindPfa) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (size_t i = 0; i < secret.size(); ++i) {
      if (i > 0 && i % 40 == 0) hex += LineEnd();
      hex += kDigits[static_cast<uint8_t>(secret[i]) >> 4];
      hex += kDigits[static_cast<uint8_t>(secret[i]) & 15];
    }
    secret = hex;
  }
  // A PFB segment is the byte 0x80, its type, and the data length in four bytes, lowest first: 300
  // bytes give 2C 01 00 00. Type 1 is text and type 2 binary, and the file ends with 0x80 0x03.
  const auto segment = [](int type, const std::string& data) {
    std::string out;
    out += static_cast<char>(0x80);
    out += static_cast<char>(type);
    const uint32_t n = static_cast<uint32_t>(data.size());
    for (int k = 0; k < 4; ++k) out += static_cast<char>((n >> (8 * k)) & 0xFF);
    return out + data;
  };
  const bool pfb = kind == kPSKindPfb || kind == kPSKindMMPfb;
  const auto assemble = [&] {
    if (pfb) return segment(1, clear) + segment(2, secret) + segment(1, trailer) + std::string("\x80\x03", 2);
    return clear + secret + trailer;
  };
  std::string out = assemble();
  // The memory figure depends on the size of the finished program, so the program is assembled
  // once to measure it and again after the number is put in. Exactly seven characters are
  // replaced, so lengths and positions do not change. The PFA size is halved first because of its
  // hexadecimal digits.
  if (s.vmPosition > 0 && static_cast<size_t>(s.vmPosition) + 7 <= clear.size()) {
    int64_t usage = static_cast<int64_t>(out.size());
    if (kind == kPSKindPfa) usage /= 2;
    usage = std::min<int64_t>(usage + 1024, kPSMaxVMUsage);
    char text[16];
    std::snprintf(text, sizeof text, "%7lld", static_cast<long long>(usage));
    clear.replace(static_cast<size_t>(s.vmPosition), 7, text, 7);
    out = assemble();
  }
  return out;
}

// Works like Type1Program without the encryption: the flags choose one of three link lists, and
// the expanded text is the program.
std::string Type3Program(Obj font) {
  PSOutputState& s = gState;
  const char* links = (s.flags & kPSType3Absolute)       ? "Type3ABSStringsLinks"
                      : (s.flags & kPSType3Uncompressed) ? "Type3StringNCLinks"
                                                         : "Type3StringLinks";
  Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
  std::string bytes;
  const CaughtFailure caught = CatchFailure([&] {
    s.procSetName = PSTemplateLine(links, 1);
    ExpandTemplateLinks(
        heap, font, nullptr, [links](int i) { return PSTemplateLine(links, i); },
        [](const std::string& name) { return TemplateLineSource([name](int i) { return PSTemplateLine(name, i); }); },
        [](Obj st, Obj f, int code, const std::string& rest) { return FontTemplateField(st, f, code, rest); });
    bytes.assign(reinterpret_cast<const char*>(HeapStreamBytes(heap)), static_cast<size_t>(HeapStreamSize(heap)));
  });
  ObjectRelease(heap);
  if (caught.failed) RaiseFailure(caught.code, caught.value);
  // The glyph text is most of the program: the template's text goes round
  // it in its own buffer rather than the glyphs being copied into the
  // template's.
  if (s.glyphPosition >= 0 && static_cast<size_t>(s.glyphPosition) <= bytes.size()) {
    std::string out = std::move(s.glyphText);
    s.glyphText.clear();
    const auto at = static_cast<size_t>(s.glyphPosition);
    const auto shift = static_cast<int32_t>(out.size());
    for (int32_t* p : {&s.eexecStart, &s.eexecEnd, &s.vmPosition})
      if (*p >= s.glyphPosition && *p > 0) *p += shift;
    s.glyphPosition = -1;
    out.reserve(out.size() + bytes.size());
    out.insert(0, bytes, 0, at);
    out.append(bytes, at, std::string::npos);
    return out;
  }
  SpliceGlyphText(&bytes);
  return bytes;
}

}  // namespace

// Writes a whole program from the state PSFontOutputSetup left behind. Names, positions and glyph
// text start afresh here, while measurements, scale and subset are kept.
std::string PSFontProgram(Obj font, uint32_t flags) {
  // The output slot serves as the default encoding while the program is
  // written; the program's own default comes back afterwards, failure or
  // not, so that fonts opened later are not read through this font's
  // encoding.
  struct KeepDefaultEncoding {
    int32_t id = EncodingGetDefault();
    ~KeepDefaultEncoding() { EncodingSetDefault(id); }
  } keepDefault;
  PSOutputState& s = gState;
  s.flags = flags;
  s.kind = flags & kPSKindMask;
  s.type3 = (flags & kPSType3) != 0;
  s.open = '<';
  s.close = '>';
  s.vmPosition = 0;
  s.eexecStart = s.eexecEnd = -1;
  s.glyphPosition = -1;
  s.glyphText.clear();
  s.names.clear();
  s.nameOwners.clear();
  s.notdefWritten = false;
  if (s.type3) {
    // From here until the return, lookups that use the default encoding see the font's own slot.
    EncodingSetDefault(kOutputEncodingId);
    BuildType3CodeMap(font);
    if ((flags & kPSType3Uncompressed) && !(flags & kPSType3Absolute)) {
      s.open = '{';
      s.close = '}';
    }
    // Names of every character first, so that Encoding and CharStrings agree.
    for (const auto& [num, code] : s.codeMap) (void)OutputGlyphName(num);
    std::string out = Type3Program(font);
    // The codes belong to this program only; a later WriteType3Glyph call would find none and
    // write nothing.
    s.codeMap.clear();
    return out;
  }
  const uint32_t kind = s.kind;
  if (kind != kPSKindPfb && kind != kPSKindPfa && kind != kPSKindMMPfb && kind != kPSKindMMRaw)
    RaiseFailure(kFailNoMultipleMaster, 0);
  // A multiple-master program is written from its first master.
  if (MMIsActive(s.multiMaster)) font = MMGetMasters(s.multiMaster).front();
  // Names are given out in number order before the template runs. Otherwise the first field to ask
  // for a shared name would decide which character keeps it without an ending.
  for (const auto& [num, ch] : Characters(font)) (void)OutputGlyphName(num);
  return Type1Program(font, kind);
}

void PSFontWrite(Obj font, Obj stream, uint32_t flags) { Put(stream, PSFontProgram(font, flags)); }

// Writes a new file in the target's own folder and renames it over the target. The rename stays
// within one file system and replaces the old file in one step, so a failure before it leaves the
// old file as it was.
void WriteFileBeside(const std::string& path, const std::string& bytes) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // Only a regular file (or none) is ever replaced: never a device, a
  // folder or what a link points to.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) RaiseFailure(5, 0);
  // mkstemp replaces the six X with characters that make the name unused, and it writes into the
  // buffer, hence the copy that ends in a zero byte.
  std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) RaiseFailure(errno == ENOSPC ? -202 : 5, 0);
  const std::string temp(name.data());
  size_t done = 0;
  bool ok = true;
  int error = 0;
  // A write may take fewer bytes than it was offered, so the loop goes on from where the last one
  // stopped.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ok = false;
      error = errno;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // The data is forced to disk before the rename, so the new name does not point to contents that
  // have not arrived. EINVAL only means that this kind of file cannot be synchronised and is let
  // pass.
  if (ok && ::fsync(fd) != 0 && errno != EINVAL) {
    ok = false;
    error = errno;
  }
  // Closing can report a late write error. It counts only if nothing failed earlier, so that the
  // first error is the one reported.
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  // mkstemp creates the file readable by its owner alone, so the usual permissions are set before
  // it takes the target's name.
  if (ok) {
    ::chmod(temp.c_str(), 0644);
    if (::rename(temp.c_str(), path.c_str()) != 0) {
      ok = false;
      error = errno;
    }
  }
  // The temporary file is removed first, because RaiseFailure does not return here. Refused access
  // and a read-only file system report 5, and other errors, a full disk among them, report -202.
  if (!ok) {
    ::unlink(temp.c_str());
    RaiseFailure(error == ENOSPC || error == EDQUOT ? -202 : error == EACCES || error == EROFS ? 5 : -202, 0);
  }
}

}  // namespace kip
