// The layout-only compile of the TrueType build: a stub Type 1 font of
// empty glyphs in output order and the feature file through makeotfexe;
// GSUB, GPOS and usMaxContext read back from the kit's font.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <unordered_set>
#include <string>
#include <vector>

#include "kip/engine/errors.h"
#include "kip/engine/font/font.h"
#include "kip/engine/generation/kit.h"
#include "kip/engine/opentype/feature_text.h"
#include "kip/engine/opentype/sfnt.h"
#include "kip/engine/postscript/t1_writer.h"
#include "kip/engine/truetype/streams.h"
#include "kit_internal.h"

namespace eng {
namespace {

bool PlainName(const std::string& n) {
  if (n.empty() || n.size() > 63) return false;
  const unsigned char c0 = static_cast<unsigned char>(n[0]);
  if (!std::isalpha(c0) && c0 != '_' && c0 != '.') return false;
  for (unsigned char c : n)
    if (!std::isalnum(c) && c != '_' && c != '.' && c != '-') return false;
  return true;
}

// One segment of a PFB file: 0x80, its type (1 text, 2 binary), its
// length in four bytes, low byte first.
void AppendPfbSegment(std::string* out, uint8_t type, const void* data, size_t size) {
  const uint32_t n = static_cast<uint32_t>(size);
  const char head[6] = {'\x80', static_cast<char>(type), static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                        static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)};
  out->append(head, sizeof head);
  out->append(static_cast<const char*>(data), size);
}

// Names the kit leaves out of a font it builds (the TrueType control
// glyphs): they keep their place under a stand-in name.
bool DroppedByKit(const std::string& n) {
  return n == ".null" || n == "nonmarkingreturn" || n == "NULL" || n == "CR" || n == ".null.1";
}

// The stub font's name.
constexpr const char* kStubName = "KipLayoutStub";

// A Type 1 font (PFB: the kit reads the encrypted part as it stands, not
// as hex text) of empty glyphs with these names, in this order.
std::string StubType1(const std::vector<std::string>& names) {
  std::string clear =
      "%!PS-AdobeFont-1.0: KipLayoutStub 001.000\n"
      "11 dict begin\n"
      "/FontInfo 3 dict dup begin\n/FamilyName (KipLayoutStub) readonly def\n/Weight (Regular) readonly def\n"
      "/version (001.000) readonly def\nend readonly def\n"
      "/FontName /KipLayoutStub def\n"
      "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\nreadonly def\n/PaintType 0 def\n/FontType 1 def\n"
      "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n/FontBBox {0 0 0 0} readonly def\n"
      "currentdict end\ncurrentfile eexec\n";
  std::vector<uint8_t> priv = {0, 0, 0, 0};
  auto text = [&priv](const std::string& s) { priv.insert(priv.end(), s.begin(), s.end()); };
  text("dup /Private 8 dict dup begin\n/RD {string currentfile exch readstring pop} executeonly def\n"
       "/ND {noaccess def} executeonly def\n/NP {noaccess put} executeonly def\n/BlueValues [] def\n"
       "/MinFeature {16 16} def\n/password 5839 def\n/lenIV 4 def\n");
  text("2 index /CharStrings " + std::to_string(names.size()) + " dict dup begin\n");
  std::vector<uint8_t> glyph = {0, 0, 0, 0};
  T1PutNumber(&glyph, 0);
  T1PutNumber(&glyph, 0);
  glyph.push_back(13);  // hsbw
  glyph.push_back(14);  // endchar
  uint16_t r = 4330;
  T1Encrypt(glyph.data(), glyph.size(), &r);
  for (const std::string& n : names) {
    text("/" + n + " " + std::to_string(glyph.size()) + " RD ");
    priv.insert(priv.end(), glyph.begin(), glyph.end());
    text(" ND\n");
  }
  text("end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\nmark currentfile closefile\n");
  uint16_t e = 55665;
  T1Encrypt(priv.data(), priv.size(), &e);
  std::string trailer;
  for (int i = 0; i < 8; ++i) trailer += "0000000000000000000000000000000000000000000000000000000000000000\n";
  trailer += "cleartomark\n";
  std::string pfb;
  pfb.reserve(clear.size() + priv.size() + trailer.size() + 20);
  AppendPfbSegment(&pfb, 1, clear.data(), clear.size());
  AppendPfbSegment(&pfb, 2, priv.data(), priv.size());
  AppendPfbSegment(&pfb, 1, trailer.data(), trailer.size());
  pfb += "\x80\x03";
  return pfb;
}

// The kit names the font a message is about ("<KipLayoutStub>"); the stub
// is this module's own, and the user never hears of it.
std::string WithoutStubName(std::string text) {
  static const std::string kTag = "<" + std::string(kStubName) + ">";
  for (size_t at; (at = text.find(kTag)) != std::string::npos;) {
    size_t from = at, to = at + kTag.size();
    if (to < text.size() && text[to] == ' ')
      ++to;
    else if (from > 0 && text[from - 1] == ' ')
      --from;
    text.erase(from, to - from);
  }
  return text;
}

// A private-use value for stub glyph i, so that no glyph takes a value
// from its name (two names meaning one value would stop the kit).
std::string PrivateValue(size_t i) {
  char text[16];
  const uint32_t v = i < 65534 ? 0xF0000 + static_cast<uint32_t>(i) : 0x100000 + static_cast<uint32_t>(i - 65534);
  std::snprintf(text, sizeof text, "u%X", static_cast<unsigned>(v));
  return text;
}

}  // namespace

KitLayoutGlyphs KitLayoutGlyphsOf(FONT* font, const char* featurePath, const int32_t* glyphList, int32_t glyphCount) {
  if (font == nullptr || featurePath == nullptr || *featurePath == 0) throw Error(kKitFailed);
  // Names in output order: the FONT's where a Type 1 name and feature
  // syntax carry them (each once), else a stand-in no feature can name.
  KitLayoutGlyphs glyphs;
  std::vector<std::string>& names = glyphs.names;
  const int32_t count = glyphList != nullptr ? glyphCount : font->GlyphCount();
  if (count <= 0 || count > 65535) throw Error(kKitFailed);
  std::unordered_set<std::string> used;
  used.reserve(static_cast<size_t>(count));
  names.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const int32_t index = glyphList != nullptr ? glyphList[i] : i;
    const GLYPH* g = index >= 0 && index < font->GlyphCount() ? font->GetGlyph(index) : nullptr;
    std::string n = g != nullptr && g->GetName() != nullptr ? g->GetName() : "";
    if (i == 0) n = ".notdef";
    if (!PlainName(n) || used.count(n) != 0 || (i > 0 && n == ".notdef") || DroppedByKit(n)) {
      if (!n.empty() && i > 0 && !DroppedByKit(n)) ++glyphs.standIns;
      char text[24];
      std::snprintf(text, sizeof text, "kip_glyph%05d", static_cast<int>(i));
      // A control glyph keeps its place under a stand-in name, which the
      // text that names it (GDEF's glyph classes do) is given too.
      if (i > 0 && DroppedByKit(n) && used.count(n) == 0) glyphs.controls.emplace_back(n, text);
      n = text;
    }
    used.insert(n);
    names.push_back(n);
  }
  const std::string source = font->sourcePath != nullptr ? font->sourcePath : featurePath;
  const size_t slash = source.rfind('/');
  if (slash != std::string::npos) glyphs.firstDir = source.substr(0, slash + 1);
  return glyphs;
}

int KitCompileLayoutTables(KitContext* context, FONT* font, const char* featurePath, LayoutTableBytes* result,
                           int32_t kitFlag, const int32_t* glyphList, int32_t glyphCount) {
  (void)kitFlag;
  if (result == nullptr) return 0;
  *result = LayoutTableBytes();
  if (context == nullptr) throw Error(kKitFailed);
  return KitCompileLayoutGlyphs(context, KitLayoutGlyphsOf(font, featurePath, glyphList, glyphCount), featurePath,
                                result);
}

int KitCompileLayoutGlyphs(KitContext* context, const KitLayoutGlyphs& glyphs, const char* featurePath,
                           LayoutTableBytes* result) {
  if (result == nullptr) return 0;
  *result = LayoutTableBytes();
  if (context == nullptr || featurePath == nullptr || *featurePath == 0) throw Error(kKitFailed);
  const EngineMessageSink& sink = KitContextSink(context);
  auto send = [&sink](int level, const std::string& text) {
    if (sink) sink("kit", level, text);
  };
  const std::vector<std::string>& names = glyphs.names;
  if (glyphs.standIns > 0)
    send(1, std::to_string(glyphs.standIns) +
                " glyph names cannot be named in feature text (their layout rules are left out)");

  GenerationWorkFolder work;
  if (work.Create() != 0) throw Error(kKitFailed);
  const std::string folder = work.Path();
  const std::string stub = StubType1(names);
  std::string goadb;
  for (size_t i = 0; i < names.size(); ++i) goadb += names[i] + "\t" + names[i] + "\t" + PrivateValue(i) + "\n";
  if (!WriteWholeFile(folder + "stub.pfb", stub.data(), stub.size()) ||
      !WriteWholeFile(folder + "GlyphOrderAndAliasDB", goadb.data(), goadb.size()))
    throw Error(kKitFailed);
  std::string error;
  const std::string features =
      CopyFeatureFile(featurePath, folder, KitIncludeFolders(context, glyphs.firstDir), &error);
  if (features.empty()) {
    send(3, error);
    throw Error(kKitFailed);
  }
  if (!glyphs.controls.empty()) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(features, &bytes)) throw Error(kKitFailed);
    std::string text(bytes.begin(), bytes.end());
    for (const auto& [name, standIn] : glyphs.controls)
      if (auto replaced = ReplaceWholeWord(text.c_str(), name.c_str(), standIn.c_str())) text = replaced.get();
    if (!WriteWholeFile(features, text.data(), text.size())) throw Error(kKitFailed);
  }
  // The stub font's own warnings (no menu names, empty encodings, its
  // metrics) say nothing about the user's font: only errors and the
  // messages about the feature text are passed on.
  const EngineMessageSink featureSink = [&sink](const std::string& what, int level, const std::string& text) {
    if (sink && (level >= 2 || FeatureLineOf(text) >= 0)) sink(what, level, WithoutStubName(text));
  };
  RunKitProgram(context, "makeotfexe",
                {"-f", folder + "stub.pfb", "-o", folder + "layout.otf", "-ff", features, "-gf",
                 folder + "GlyphOrderAndAliasDB", "-ga", "-shw", "-nS"},
                folder, featureSink);
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(folder + "layout.otf", &bytes)) {
    send(3, "the font development kit wrote no font");
    throw Error(kKitFailed);
  }
  try {
    TTF_FILE_RAM source(bytes.data(), static_cast<int64_t>(bytes.size()));
    OTF_FONT otf;
    otf.source = &source;
    if (otf.ReadDirectory() <= 0) throw Error(kKitFailed);
    std::vector<uint8_t> cff;
    std::vector<std::string> order;
    if (ContainerTableBytes(&otf, "CFF ", &cff)) order = CffGlyphOrder(cff);
    if (order != names) {
      size_t at = 0;
      while (at < order.size() && at < names.size() && order[at] == names[at]) ++at;
      send(3, "the font development kit did not keep the glyph order (glyph " + std::to_string(at) + ": \"" +
                  (at < order.size() ? order[at] : std::string()) + "\" for \"" +
                  (at < names.size() ? names[at] : std::string()) + "\")");
      throw Error(kKitFailed);
    }
    ContainerTableBytes(&otf, "GSUB", &result->gsub);
    ContainerTableBytes(&otf, "GPOS", &result->gpos);
    ContainerTableBytes(&otf, "GDEF", &result->gdef);
    std::vector<uint8_t> os2;
    if (ContainerTableBytes(&otf, "OS/2", &os2) && os2.size() >= 96)
      result->maxContext = (os2[94] << 8) | os2[95];
  } catch (const Error&) {
    *result = LayoutTableBytes();
    send(3, "the font development kit wrote no usable font");
    throw Error(kKitFailed);
  }
  SetKitMaxContext(context, result->maxContext);
  return 1;
}

}  // namespace eng
