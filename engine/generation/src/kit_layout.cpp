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

void AppendHex(std::string* out, const std::vector<uint8_t>& bytes) {
  static const char kHex[] = "0123456789abcdef";
  out->reserve(out->size() + 2 * bytes.size() + bytes.size() / 32 + 1);
  for (size_t i = 0; i < bytes.size(); ++i) {
    *out += kHex[bytes[i] >> 4];
    *out += kHex[bytes[i] & 15];
    if (i % 32 == 31) *out += '\n';
  }
  *out += '\n';
}

// Names the kit leaves out of a font it builds (the TrueType control
// glyphs): they keep their place under a stand-in name.
bool DroppedByKit(const std::string& n) {
  return n == ".null" || n == "nonmarkingreturn" || n == "NULL" || n == "CR" || n == ".null.1";
}

// The stub font's name.
constexpr const char* kStubName = "KipLayoutStub";

// A Type 1 font (PFA) of empty glyphs with these names, in this order.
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
  AppendHex(&clear, priv);
  for (int i = 0; i < 8; ++i) clear += "0000000000000000000000000000000000000000000000000000000000000000\n";
  clear += "cleartomark\n";
  return clear;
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

int KitCompileLayoutTables(KitContext* context, FONT* font, const char* featurePath, LayoutTableBytes* result,
                           int32_t kitFlag, const int32_t* glyphList, int32_t glyphCount) {
  (void)kitFlag;
  if (result == nullptr) return 0;
  *result = LayoutTableBytes();
  if (context == nullptr || font == nullptr || featurePath == nullptr || *featurePath == 0) throw Error(kKitFailed);
  const EngineMessageSink& sink = KitContextSink(context);
  auto send = [&sink](int level, const std::string& text) {
    if (sink) sink("kit", level, text);
  };

  // Names in output order: the FONT's where a Type 1 name and feature
  // syntax carry them (each once), else a stand-in no feature can name.
  std::vector<std::string> names;
  const int32_t count = glyphList != nullptr ? glyphCount : font->GlyphCount();
  if (count <= 0 || count > 65535) throw Error(kKitFailed);
  std::unordered_set<std::string> used;
  used.reserve(static_cast<size_t>(count));
  names.reserve(static_cast<size_t>(count));
  int32_t standIns = 0;
  // The control glyphs under their stand-in names, for the text that names
  // them (the glyph classes of GDEF do).
  std::vector<std::pair<std::string, std::string>> controls;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t index = glyphList != nullptr ? glyphList[i] : i;
    const GLYPH* g = index >= 0 && index < font->GlyphCount() ? font->GetGlyph(index) : nullptr;
    std::string n = g != nullptr && g->GetName() != nullptr ? g->GetName() : "";
    if (i == 0) n = ".notdef";
    if (!PlainName(n) || used.count(n) != 0 || (i > 0 && n == ".notdef") || DroppedByKit(n)) {
      if (!n.empty() && i > 0 && !DroppedByKit(n)) ++standIns;
      char text[24];
      std::snprintf(text, sizeof text, "kip_glyph%05d", static_cast<int>(i));
      if (i > 0 && DroppedByKit(n) && used.count(n) == 0) controls.emplace_back(n, text);
      n = text;
    }
    used.insert(n);
    names.push_back(n);
  }
  if (standIns > 0)
    send(1, std::to_string(standIns) + " glyph names cannot be named in feature text (their layout rules are left out)");

  GenerationWorkFolder work;
  if (work.Create() != 0) throw Error(kKitFailed);
  const std::string folder = work.Path();
  const std::string stub = StubType1(names);
  std::string goadb;
  for (size_t i = 0; i < names.size(); ++i) goadb += names[i] + "\t" + names[i] + "\t" + PrivateValue(i) + "\n";
  if (!WriteWholeFile(folder + "stub.pfa", stub.data(), stub.size()) ||
      !WriteWholeFile(folder + "GlyphOrderAndAliasDB", goadb.data(), goadb.size()))
    throw Error(kKitFailed);
  std::string firstDir;
  {
    const std::string source = font->sourcePath != nullptr ? font->sourcePath : featurePath;
    const size_t slash = source.rfind('/');
    if (slash != std::string::npos) firstDir = source.substr(0, slash + 1);
  }
  std::string error;
  const std::string features = CopyFeatureFile(featurePath, folder, KitIncludeFolders(context, firstDir), &error);
  if (features.empty()) {
    send(3, error);
    throw Error(kKitFailed);
  }
  if (!controls.empty()) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(features, &bytes)) throw Error(kKitFailed);
    std::string text(bytes.begin(), bytes.end());
    for (const auto& [name, standIn] : controls)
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
                {"-f", folder + "stub.pfa", "-o", folder + "layout.otf", "-ff", features, "-gf",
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
