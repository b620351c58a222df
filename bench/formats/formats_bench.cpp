// TrueType::FontRead of DejaVu Sans beside fontTools (load the font and draw
// every glyph with a RecordingPen) and FontForge (open the font), each run
// on the same font in the same run (counters "fontTools_ms", "fontforge_ms"
// and the ratios our time / theirs); and the stand-alone glyph reader
// walking every mapped code beside FreeType loading and decomposing the
// same glyphs ("freetype_ms", "ratio_freetype").  Smoke runs
// (KIP_BENCH_SMOKE) read a ten-glyph fixture font and leave the peers out.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kip/encodings/encodings.h"
#include "kip/formats/sfnt_glyph_reader.h"
#include "kip/formats/truetype.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/runtime_classes.h"
#include "kip/runtime/stream.h"

namespace {

using namespace kip;

// Only the variable's presence counts: an empty value or "0" also turns smoke mode on.
bool Smoke() { return std::getenv("KIP_BENCH_SMOKE") != nullptr; }

std::string FontPath() {
  return Smoke() ? std::string(KIP_FORMATS_DATA) + "/tt_mixed.ttf" : "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Setup() {
  // The benchmark library may enter a benchmark function more than once; the static's initializer
  // runs the installation only the first time.
  static const bool ready = [] {
    FailFrame frame;
    InstallModelClasses();
    InitShippedEncodings();
    return true;
  }();
  (void)ready;
}

// Seconds per run of a peer script (path, runs), 0 when it fails.
double PeerSeconds(const char* script, const std::string& path, int runs) {
  // Zero means "no figure" to the callers, which then leave the ratio out.
  if (Smoke()) return 0;
  FILE* f = std::fopen("/tmp/kip_formats_peer.py", "w");
  if (!f) return 0;
  std::fputs(script, f);
  std::fclose(f);
  const std::string command = "/usr/bin/python3 /tmp/kip_formats_peer.py '" + path + "' " + std::to_string(runs) +
                              " 2>/dev/null";
  double seconds = 0;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    // The script prints one number at its very end, so a failed import or open leaves nothing to
    // scan and the result stays 0.
    if (std::fscanf(p, "%lf", &seconds) != 1) seconds = 0;
    ::pclose(p);
  }
  return seconds;
}

// The clock starts after the imports, so interpreter start-up is not counted. fontTools loads
// tables lazily; drawing every glyph is what forces the outlines to be decoded.
const char* kFontTools = R"(
import sys, time
from fontTools.ttLib import TTFont
from fontTools.pens.recordingPen import RecordingPen
path, runs = sys.argv[1], int(sys.argv[2])
start = time.perf_counter()
for _ in range(runs):
    font = TTFont(path)
    glyphs = font.getGlyphSet()
    for name in font.getGlyphOrder():
        glyphs[name].draw(RecordingPen())
print((time.perf_counter() - start) / runs)
)";

const char* kFontForge = R"(
import sys, time
import fontforge
path, runs = sys.argv[1], int(sys.argv[2])
start = time.perf_counter()
for _ in range(runs):
    f = fontforge.open(path)
    f.close()
print((time.perf_counter() - start) / runs)
)";

void BM_FontRead(benchmark::State& state) {
  Setup();
  FailFrame frame;
  const std::vector<uint8_t> bytes = Bytes(FontPath());
  // The font is put in memory before the clock starts, so our time holds no disk reading, while
  // the peer scripts open the file by its path.
  Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
  auto n = static_cast<int32_t>(bytes.size());
  StreamWrite(heap, &n, bytes.data());
  double seconds = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    // The write above and each earlier read move the position, so every run has to go back to the
    // start.
    Send<sel::MStreamSetPosition_t>(heap, 0);
    const auto t0 = std::chrono::steady_clock::now();
    Obj font = TrueType::FontRead(heap);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++runs;
    // The new document is made and let go after the clock has been read, so its cost stays out of
    // the figure.
    ObjectRelease(ObjectRetain(NewDocument(font)));
  }
  ObjectRelease(heap);
  const double ours = seconds / static_cast<double>(runs);
  // The run counts may differ because each script divides by its own. With 0.3 s over our three
  // runs, ours is 0.1 s; against a peer's 0.4 s the ratio is 0.25.
  const double fontTools = PeerSeconds(kFontTools, FontPath(), 2);
  const double fontForge = PeerSeconds(kFontForge, FontPath(), 3);
  state.counters["ours_ms"] = ours * 1e3;
  state.counters["fontTools_ms"] = fontTools * 1e3;
  state.counters["fontforge_ms"] = fontForge * 1e3;
  if (fontTools > 0) state.counters["ratio_fontTools"] = ours / fontTools;
  if (fontForge > 0) state.counters["ratio_fontforge"] = ours / fontForge;
}
BENCHMARK(BM_FontRead)->Unit(benchmark::kMillisecond)->Iterations(3);

// Both walks hand a Count to their callbacks as the untyped context pointer, so every callback
// must cast back to exactly this type.
struct Count {
  long calls = 0;
};
void Move(Fixed, Fixed, void* v) { ++static_cast<Count*>(v)->calls; }
void Line(Fixed, Fixed, void* v) { ++static_cast<Count*>(v)->calls; }
void Close(void* v) { ++static_cast<Count*>(v)->calls; }
void Quad(Fixed, Fixed, Fixed, Fixed, void* v) { ++static_cast<Count*>(v)->calls; }
// FreeType stops decomposing at the first nonzero result, so these add to the tally and then
// answer 0.
int FtMove(const FT_Vector*, void* v) { return ++static_cast<Count*>(v)->calls, 0; }
int FtLine(const FT_Vector*, void* v) { return ++static_cast<Count*>(v)->calls, 0; }
int FtConic(const FT_Vector*, const FT_Vector*, void* v) { return ++static_cast<Count*>(v)->calls, 0; }
int FtCubic(const FT_Vector*, const FT_Vector*, const FT_Vector*, void* v) { return ++static_cast<Count*>(v)->calls, 0; }

void BM_GlyphWalk(benchmark::State& state) {
  FailFrame frame;
  const std::vector<uint8_t> bytes = Bytes(FontPath());
  FT_Library lib;
  FT_Face face;
  FT_Init_FreeType(&lib);
  // FreeType does not copy the buffer: `bytes` must stay alive and unchanged until FT_Done_Face.
  FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face);
  std::vector<FT_ULong> codes;
  FT_UInt gid = 0;
  // FreeType reports the end of the character map with glyph index 0. Codes above 0xFFFF are
  // dropped, so U+FB01 stays and U+1D400 goes; both readers then walk this same list.
  for (FT_ULong c = FT_Get_First_Char(face, &gid); gid != 0; c = FT_Get_Next_Char(face, c, &gid)) {
    if (c <= 0xFFFF) codes.push_back(c);
  }
  SfntGlyphReader r;
  SfntReaderOpen(&r, bytes.data(), bytes.size(), nullptr, 0, 1000 << 16, 0);
  const SfntDrawRoutines routines{&Move, &Line, &Close, nullptr, &Quad};
  Count ours;
  double seconds = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (FT_ULong c : codes) SfntReaderWalkGlyph(&r, static_cast<int32_t>(c), routines, &ours);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++runs;
  }
  SfntReaderClose(&r);
  double peer = 0;
  if (!Smoke()) {
    // The two trailing zeros are shift and delta, which leave the coordinates as they are.
    const FT_Outline_Funcs funcs{&FtMove, &FtLine, &FtConic, &FtCubic, 0, 0};
    Count theirs;
    // The size is in 1/64 points, and at 72 dpi a point is a pixel: 1000 * 64 gives an em of 1000
    // pixels. Width 0 means the same as the height.
    FT_Set_Char_Size(face, 0, 1000 * 64, 72, 72);
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < 3; ++k) {
      for (FT_ULong c : codes) {
        // This looks the code up in the character map as well as loading the outline, so the
        // lookup is timed too. A glyph that fails to load is skipped.
        if (FT_Load_Char(face, c, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
          FT_Outline_Decompose(&face->glyph->outline, &funcs, &theirs);
        }
      }
    }
    // Three passes over the list, divided by 3, give the time of one pass, as `mine` is for our
    // reader.
    peer = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 3;
  }
  // The face goes first: FT_Done_FreeType destroys the faces still open, and the handle would then
  // dangle.
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  const double mine = seconds / static_cast<double>(runs);
  // This counts mapped codes, so a glyph reached from two codes counts twice.
  state.counters["glyphs"] = static_cast<double>(codes.size());
  state.counters["ours_ms"] = mine * 1e3;
  state.counters["freetype_ms"] = peer * 1e3;
  if (peer > 0) state.counters["ratio_freetype"] = mine / peer;
}
BENCHMARK(BM_GlyphWalk)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
