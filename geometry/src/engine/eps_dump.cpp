// The Illustrator 88 debug dump and its reader.
#include "kip/geometry/engine/eps_dump.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "kip/geometry/engine/contours.h"
#include "kip/geometry/engine/paths.h"

namespace kip {

namespace {

// State of one thread's dump. pathOpen holds from the first moveto of a group until its "*U" is
// written; closed picks the paint operator of the current subpath, "f" when closed and "S" when
// not.
struct DumpState {
  FILE* file = nullptr;
  bool pathOpen = false;
  bool closed = false;
  double grey = 0;
};

// Each thread has its own state, so a dump opened on one thread does not exist for the others.
DumpState& Dump() {
  thread_local DumpState state;
  return state;
}

// A number as "%<width>.<precision>f" would write it in the C locale.
std::string Num(double v, int precision = 4, int width = 6) {
  // The largest double has 309 integer digits; with a sign, a point and six decimals, the highest
  // precision asked for here, that makes 317 characters, which fit.
  char buf[400];
  // Infinity and NaN would be written as words, which are not PostScript numbers.
  if (!std::isfinite(v)) v = 0;
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
  std::string s(buf, r.ptr);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), ' ');
  return s;
}

void Line(const std::string& s) {
  if (FILE* f = Dump().file) {
    std::fwrite(s.data(), 1, s.size(), f);
    std::fputc('\n', f);
  }
}

void Point(GeomPoint p, const char* op) { Line(Num(p.x) + " " + Num(p.y) + " " + op); }

void Curve(GeomPoint c1, GeomPoint c2, GeomPoint e) {
  Line(Num(c1.x) + " " + Num(c1.y) + " " + Num(c2.x) + " " + Num(c2.y) + " " + Num(e.x) + " " +
       Num(e.y) + " C");
}

// Sets fill (k) and stroke (K) alike, because the choice between "f" and "S" falls only when the
// subpath ends. The fourth number is black: 0 is white, 1 is black.
void Greys(double grey) {
  Line("0 0 0 " + Num(grey, 6, 0) + " k");
  Line("0 0 0 " + Num(grey, 6, 0) + " K");
}

// Paints the last subpath and ends the group. Clearing pathOpen makes a second call harmless,
// which matters when a group change is directly followed by the end of the path.
void EndPath() {
  DumpState& d = Dump();
  if (!d.pathOpen) return;
  Line(d.closed ? "f" : "S");
  Line("*U");
  d.pathOpen = false;
}

// The lines after "%%EndSetup" pass through ReadLine when a dump is read back, so none of them may
// end in a space and an operator that it handles.
const char* const kHeader[] = {
    "%!PS-Adobe-2.0 EPSF-1.2",
    "%%Creator: Kipwriter geometry dump",
    "%%Title: (geometry dump)",
    "%%DocumentProcessColors: Black",
    "%%DocumentProcSets: Adobe_packedarray 1.0 0",
    "%%DocumentProcSets: Adobe_cmykcolor 1.1 0",
    "%%DocumentProcSets: Adobe_cshow 1.1 0",
    "%%DocumentProcSets: Adobe_customcolor 1.0 0",
    "%%DocumentProcSets: Adobe_Illustrator881 1.19 0",
    "%%BoundingBox: 109 364 319 616 ",
    "%%TemplateBox: 306 396 306 396 ",
    "%%TileBox: 0 0 612 792 ",
    "%%DocumentPreview: None",
    "%%PageOrigin:0 0",
    "%%ColorUsage: Color",
    "%%DocumentProcessColors: Cyan Magenta Yellow Black",
    "%%DocumentFonts: Symbol",
    "%%DocumentNeededFonts: Symbol",
    "%%EndComments",
    "%%EndProlog",
    "%%BeginSetup",
    "Adobe_packedarray /initialize get exec",
    "Adobe_cmykcolor /initialize get exec",
    "Adobe_cshow /initialize get exec",
    "Adobe_customcolor /initialize get exec",
    "Adobe_Illustrator881 /initialize get exec",
    "%%EndSetup",
    "[] 0 d",
    "3.863708 M",
    "1 w",
    "0 j",
    "0 J",
    "0 O",
    "0 R",
    "0 i",
    "0 0 0 1  k",
    "0 0 0 1  K",
    "0 A",
};

}  // namespace

bool Apu88Open(const char* fileName) {
  // Runs before the name is looked at, so a failed open also ends the previous dump.
  Apu88Close();
  if (!fileName) return false;
  FILE* f = std::fopen(fileName, "wb");
  if (!f) return false;
  Dump() = DumpState{};
  // Must precede the header loop, since Line drops its text while file is null.
  Dump().file = f;
  for (const char* line : kHeader) Line(line);
  return true;
}

bool Apu88IsOpen() { return Dump().file != nullptr; }

void Apu88Close() {
  DumpState& d = Dump();
  if (!d.file) return;
  for (const char* line : {"%%PageTrailer", "%%Trailer", "Adobe_Illustrator881", "/terminate get exec",
                           "Adobe_customcolor /terminate get exec", "Adobe_cshow /terminate get exec",
                           "Adobe_cmykcolor /terminate get exec",
                           "Adobe_packedarray /terminate get exec"}) {
    Line(line);
  }
  // Written directly because Line would add a newline after the last comment.
  std::fputs("%%EOF", d.file);
  std::fclose(d.file);
  // d refers to the thread's state, so this also clears the file pointer that fclose has just made
  // invalid.
  d = DumpState{};
}

// Writes each group as "*u", colours, subpaths, "*U". The callbacks capture nothing and share
// pathOpen, closed and grey through Dump(). An open contour followed by a closed one in the same
// group gives "*u", colours, m, ..., "S", m, ..., "f", "*U".
void Apu88DumpPath(GeomPath* path, double grey) {
  DumpState& d = Dump();
  if (!d.file) return;
  GeomCheckPath(path);
  d.pathOpen = false;
  d.grey = grey;
  GeomPathCallbacks cb;
  cb.moveto = [](void*, double x, double y) {
    DumpState& s = Dump();
    // A moveto inside an open group first paints the previous subpath, whose operator depends on
    // its own closed flag; the flag is reset afterwards.
    if (s.pathOpen) {
      Line(s.closed ? "f" : "S");
    } else {
      Line("*u");
      Greys(s.grey);
    }
    s.pathOpen = true;
    s.closed = false;
    Point({x, y}, "m");
  };
  cb.lineto = [](void*, double x, double y) {
    // Without a moveto there is no current point to draw from, so the segment is dropped.
    if (Dump().pathOpen) Point({x, y}, "L");
  };
  cb.curveto = [](void*, double x1, double y1, double x2, double y2, double x3, double y3) {
    if (Dump().pathOpen) Curve({x1, y1}, {x2, y2}, {x3, y3});
  };
  // Only noted here; the operator is written at the next moveto or at the end of the group.
  cb.closepath = [](void*) { Dump().closed = true; };
  cb.groupChange = [](void*) { EndPath(); };
  GeomPathForEach(path, cb);
  EndPath();
}

// The first segment supplies only the starting point, through its end; drawing begins with the one
// after it. The contour is stroked as a group of its own.
void Apu88DumpContour(const GeomContour* contour, double grey) {
  if (!Dump().file || !contour || !contour->first) return;
  Line("*u");
  Greys(grey);
  GeomPoint start = contour->first->end;
  Point(start, "m");
  for (const GeomSegment* s = contour->first->next; s; s = s->next) {
    // A segment is straight when c2 sits on its end and c1 on either end. From (0,0), c1 (0,0) and
    // c2 = end (10,0) give an "L" line.
    if (s->c2 == s->end && (s->c1 == s->end || s->c1 == start)) {
      Point(s->end, "L");
    } else {
      Curve(s->c1, s->c2, s->end);
    }
    start = s->end;
  }
  Line("S");
  Line("*U");
}

// A negative grey switches off that stroke or fill, and its colour line is left out.
void Apu88DumpQuad(GeomPoint a, GeomPoint b, GeomPoint c, GeomPoint dd, double strokeGrey,
                   double fillGrey) {
  if (!Dump().file) return;
  const bool stroke = strokeGrey >= 0, fill = fillGrey >= 0;
  if (stroke) Line("0 0 0 " + Num(strokeGrey) + " K");
  if (fill) Line("0 0 0 " + Num(fillGrey) + " k");
  Point(a, "m");
  Point(b, "L");
  Point(c, "L");
  Point(dd, "L");
  Point(a, "L");
  // b fills and strokes, s strokes, f fills and n paints nothing.
  Line(stroke && fill ? "b" : stroke ? "s" : fill ? "f" : "n");
}

void Apu88DumpRect(const GeomRect& r, double strokeGrey, double fillGrey) {
  Apu88DumpQuad({r.xMin, r.yMin}, {r.xMin, r.yMax}, {r.xMax, r.yMax}, {r.xMax, r.yMin}, strokeGrey,
                fillGrey);
}

void Apu88DumpMarker(GeomPoint p, double strokeGrey, double fillGrey) {
  Apu88DumpRect({p.x - 1.5, p.y - 1.5, p.x + 1.5, p.y + 1.5}, strokeGrey, fillGrey);
}

void Apu88DumpLine(GeomPoint from, GeomPoint to, double grey) {
  if (!Dump().file) return;
  Line("0 0 0 " + Num(grey) + " K");
  Point(from, "m");
  Point(to, "L");
  Line("S");
}

void Apu88DumpCubic(const GeomCubic& c, double grey) {
  if (!Dump().file) return;
  Line("0 0 0 " + Num(grey) + " K");
  Point(c.p0, "m");
  Curve(c.p1, c.p2, c.p3);
  Line("S");
}

// Two decimals and no padding: 0.5 becomes "0.50 w".
void Apu88DumpLineWidth(double w) {
  if (Dump().file) Line(Num(w, 2, 0) + " w");
}

// --- reader -------------------------------------------------------------------

namespace {

// Reads up to n numbers from the start of `s`; false unless all are there
// and finite.
bool ReadNumbers(std::string_view s, double* out, int n) {
  const char* p = s.data();
  const char* end = p + s.size();
  for (int i = 0; i < n; ++i) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    // from_chars accepts a minus sign but no leading plus.
    if (p < end && *p == '+') ++p;
    double v = 0;
    auto r = std::from_chars(p, end, v);
    // Numbers before the bad one are already in out, so callers may use the array only after a
    // true result.
    if (r.ec != std::errc() || !std::isfinite(v)) return false;
    out[i] = v;
    p = r.ptr;
  }
  return true;
}

// Expects the operator as the last character, after a space, with its numbers in front: "10 20 L"
// splits into "10 20" and L. current follows the end of each accepted segment for the V operator.
void ReadLine(std::string_view line, GeomPath* path, GeomPoint& current) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // Lines under two characters carry no operator with numbers.
  if (line.size() < 2) return;
  const char op = line.back();
  // Keeps out words that merely end in an operator letter, such as the "exec" of the trailer
  // lines, which ends in c.
  if (line[line.size() - 2] != ' ') return;
  const std::string_view args = line.substr(0, line.size() - 2);
  double v[6];
  switch (op) {
    case 'm':
      if (ReadNumbers(args, v, 2)) {
        GeomPathMoveTo(path, v[0], v[1]);
        current = {v[0], v[1]};
      }
      break;
    case 'L':
    case 'l':
      // A segment needs a contour to extend, so one that comes before the first moveto is skipped.
      if (path->contours && ReadNumbers(args, v, 2)) {
        GeomPathLineTo(path, v[0], v[1]);
        current = {v[0], v[1]};
      }
      break;
    case 'C':
    case 'c':
      if (path->contours && ReadNumbers(args, v, 6)) {
        GeomPathCurveTo(path, v[0], v[1], v[2], v[3], v[4], v[5]);
        current = {v[4], v[5]};
      }
      break;
    case 'V':
    case 'v':
      // The first control point is the current point: after "0 0 m", "5 5 10 0 v" becomes a curve
      // with controls (0,0) and (5,5) and end (10,0).
      if (path->contours && ReadNumbers(args, v, 4)) {
        GeomPathCurveTo(path, current.x, current.y, v[0], v[1], v[2], v[3]);
        current = {v[2], v[3]};
      }
      break;
    case 'Y':
    case 'y':
      // The second control point is the end point: "5 5 10 0 y" gets controls (5,5) and (10,0).
      if (path->contours && ReadNumbers(args, v, 4)) {
        GeomPathCurveTo(path, v[0], v[1], v[2], v[3], v[2], v[3]);
        current = {v[2], v[3]};
      }
      break;
    case 'b':
    case 'f':
    case 'n':
    case 's':
      if (path->contours) GeomPathClose(path);
      break;
    default:
      break;
  }
}

}  // namespace

// Adds to the path as it goes. Text without a line that starts with "%%EndSetu" adds nothing,
// because the body never begins.
void Apu88InputText(const char* text, size_t size, GeomPath* path) {
  GeomCheckPath(path);
  std::string_view all(text, size);
  bool body = false;
  GeomPoint current{};
  size_t pos = 0;
  while (pos < all.size()) {
    size_t nl = all.find('\n', pos);
    const bool last = nl == std::string_view::npos;
    std::string_view line = all.substr(pos, last ? std::string_view::npos : nl - pos);
    pos = last ? all.size() : nl + 1;
    if (!body) {
      body = line.substr(0, 9) == "%%EndSetu";
      continue;
    }
    // An empty line or one starting with '@' ends the drawing; whatever follows is not read.
    if (line.empty() || line[0] == '@') break;
    ReadLine(line, path, current);
  }
}

// True means that the file could be opened, not that it held any path.
bool Apu88Input(const char* fileName, GeomPath* path) {
  GeomCheckPath(path);
  if (!fileName) return false;
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return false;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Apu88InputText(text.data(), text.size(), path);
  return true;
}

}  // namespace kip
