/*
 * Turns the text printed by helper scripts into encodings and font documents that tests can use,
 * and carries documents to bytes and back. Script runs go through one cached runner, whose
 * line-based output is split by a leading keyword. For a font, the dump is parsed into glyph
 * records first; the document builder then reads the raw text again and takes only the outlines
 * from those records, so text and records must come from the same dump. Saving and loading share a
 * single filer.
 */
#include "model_support.h"

#include <sys/stat.h>

#include "kip/testing/oracle_cache.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/array.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/object_filter.h"
#include "kip/testing/oracles.h"

#ifndef KIP_MODEL_SUPPORT_DIR
#error "KIP_MODEL_SUPPORT_DIR names the folder of the support scripts"
#endif

namespace kip::testing {

namespace {

// Two hex digits make one byte, so "4b69" gives "Ki". The lone "-" stands for an empty string,
// which would otherwise vanish between the blanks that separate the fields. A pair that does not
// start with a hex digit makes stoi throw.
std::string FromHex(const std::string& hex) {
  if (hex == "-") return {};
  std::string text;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) text.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return text;
}

// The length is the highest code plus one, because the map is ordered: codes 32 and 65 give 66
// slots, of which only those two are put here. No names give a vector of length 0.
Obj NewVector(const std::map<int32_t, std::string>& names) {
  const int32_t n = names.empty() ? 0 : names.rbegin()->first + 1;
  Obj vector = NewPSArray(n);
  for (const auto& [code, name] : names) {
    Obj interned = InternMName(name.c_str());
    PsOpPut(vector, code, interned);
    ObjectRelease(interned);
  }
  return vector;
}

}  // namespace

uint32_t FixedTestClock() { return 123456789u; }

bool RunModelScript(const std::string& script, const std::string& arguments, std::string* output,
                    std::string* error) {
  // The answer depends on the script and on every argument that names a
  // file (the fonts): the build folder's oracle cache runs each question once.
  const std::string scriptPath = std::string(KIP_MODEL_SUPPORT_DIR) + "/" + script;
  // Arguments are split at white space, so a font path must contain none to be recognised as an
  // input. Words that are not regular files, such as a member number, count only through the
  // command text.
  std::vector<std::string> inputs{scriptPath};
  std::istringstream words(arguments);
  for (std::string word; words >> word;) {
    struct stat st;
    if (stat(word.c_str(), &st) == 0 && S_ISREG(st.st_mode)) inputs.push_back(word);
  }
  return CachedOracleRun(std::string(Python()) + " " + scriptPath + " " + arguments, inputs, output, error);
}

bool RegisterTestEncodings(TestEncodings* out, std::string* error) {
  std::string text;
  // The script runs before the registry is emptied, so a failure leaves the registered encodings
  // as they were.
  if (!RunModelScript("encodings.py", "", &text, error)) return false;
  InitEncodings();
  std::map<int32_t, std::string> unicode;
  std::map<int32_t, std::map<int32_t, std::string>> vectors;
  std::vector<std::pair<int32_t, std::string>> alternatives;
  std::istringstream lines(text);
  std::string kind;
  while (lines >> kind) {
    if (kind == "unicode") {
      int32_t code;
      std::string name;
      lines >> code >> name;
      unicode[code] = name;
    } else if (kind == "alt") {
      int32_t code;
      std::string name;
      lines >> code >> name;
      alternatives.emplace_back(code, name);
    } else if (kind == "vector") {
      int32_t id, code;
      std::string name;
      lines >> id >> code >> name;
      // Any id other than 1252 is taken as Mac Roman, here and for the decode lines.
      vectors[id == 1252 ? kTestWindowsId : kTestMacRomanId][code] = name;
    } else if (kind == "decode") {
      int32_t id, code, value;
      lines >> id >> code >> value;
      // The table starts as zeros when its id is first seen, so the script has to list undecodable
      // bytes itself as -1. The code must lie in 0..255, since it is used directly as the index.
      if (out) out->decode[id == 1252 ? kTestWindowsId : kTestMacRomanId][static_cast<size_t>(code)] = value;
    }
  }
  EncodingRegister(kTestUnicodeId, NewVector(unicode));
  EncodingSetName(kTestUnicodeId, "Unicode");
  // Alternative names are added to an encoding already registered under this id, hence after
  // EncodingRegister.
  for (const auto& [code, name] : alternatives) {
    Obj interned = InternMName(name.c_str());
    EncodingAddAltName(kTestUnicodeId, code, interned);
    ObjectRelease(interned);
  }
  for (const auto& [id, names] : vectors) EncodingRegister(id, NewVector(names));
  EncodingSetName(kTestWindowsId, "Windows-1252");
  EncodingSetName(kTestMacRomanId, "Mac Roman");
  EncodingSetUnicodeId(kTestUnicodeId);
  EncodingSetPlatformId(kTestWindowsId);
  return true;
}

// Glyph records are appended and never cleared, so pass a fresh dump. Detail lines carry no glyph
// number: each belongs to the latest "glyph" line, and those before the first one are skipped.
bool DumpFont(const std::string& path, int member, int limit, FontDump* dump, std::string* error, bool outlines,
              bool measured) {
  // Without outlines, `measured` has no effect.
  const char* option = !outlines ? "" : (measured ? " outlines" : " outlines-bare");
  if (!RunModelScript("font_dump.py", path + " " + std::to_string(member) + " " + std::to_string(limit) + option,
                      &dump->text, error)) {
    return false;
  }
  std::istringstream lines(dump->text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "em") {
      fields >> dump->unitsPerEm;
    } else if (kind == "glyph") {
      DumpGlyph g;
      fields >> g.number >> g.name >> g.advance >> g.unicode;
      dump->glyphs.push_back(g);
    } else if (dump->glyphs.empty()) {
      continue;
    } else if (kind == "o") {
      // Cuts off the leading "o ", so "o l 10 20" is kept as "l 10 20" and starts with its
      // operator.
      dump->glyphs.back().outline.push_back(line.substr(2));
    } else if (kind == "b") {
      DumpGlyph& g = dump->glyphs.back();
      // True only if all four numbers are read; a "b" line without them marks a glyph that has no
      // bounds.
      g.hasBounds = static_cast<bool>(fields >> g.bounds[0] >> g.bounds[1] >> g.bounds[2] >> g.bounds[3]);
    } else if (kind == "f") {
      fields >> dump->glyphs.back().peerClockwise;
    } else if (kind == "a") {
      double area = 0;
      int32_t depth = 0;
      fields >> area >> depth;
      dump->glyphs.back().contours.emplace_back(area, depth);
    }
  }
  return true;
}

namespace {
// Builds a character's outline from its "o" lines.
void BuildOutline(Obj ch, Obj font, const std::vector<std::string>& outline) {
  Obj comp = TagDictGet(ch, tag::path);
  Obj contour = nullptr;
  auto fx = [](double v) { return DoubleToFixed(v); };
  for (const std::string& line : outline) {
    std::istringstream f(line);
    char op = 0;
    f >> op;
    double v[7] = {};
    // A component has an integer character number before its six matrix values, so it is read
    // apart from the drawing operators.
    if (op == 'k') {
      int32_t number = 0;
      f >> number >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> v[5];
      Matrix m;
      for (int i = 0; i < 6; ++i) m.setFx(i, fx(v[i]));
      MatrixSetFlags(&m, true);
      CompPathAppend(comp, NewCharCompPath(font, m, number));
      continue;
    }
    // Stops at the first missing number: "l 10 20" fills two values and leaves the rest 0.
    for (int i = 0; i < 6 && f >> v[i]; ++i) {
    }
    if (op == 'm') {
      contour = NewCubicPath();
      CompPathAppend(comp, contour);
      Send<sel::Moveto_t>(contour, fx(v[0]), fx(v[1]));
    } else if (!contour) {
      // Segments and endings outside a contour are ignored until the next 'm'.
      continue;
    } else if (op == 'l') {
      Send<sel::Lineto_t>(contour, fx(v[0]), fx(v[1]));
    } else if (op == 'c') {
      Send<sel::Curveto_t>(contour, fx(v[0]), fx(v[1]), fx(v[2]), fx(v[3]), fx(v[4]), fx(v[5]));
    } else if (op == 'q') {
      Send<sel::Quadto_t>(contour, fx(v[0]), fx(v[1]), fx(v[2]), fx(v[3]));
    } else if (op == 'z') {
      Send<sel::Close_t>(contour);
      contour = nullptr;
    } else if (op == 'e') {
      // Unlike 'z', this ends the contour without sending Close, so it stays open.
      contour = nullptr;
    }
  }
}
}  // namespace

// The nth "glyph" line takes the outline of the nth record in dump.glyphs. The caller owns the one
// reference retained here and must release it.
Obj BuildFontDocument(const FontDump& dump) {
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj font = TagDictGet(doc, tag::font);
  std::map<int32_t, std::string> names;
  std::vector<Obj> characters;
  characters.reserve(dump.glyphs.size());
  std::istringstream text(dump.text);
  std::string line;
  size_t glyphIndex = 0;
  while (std::getline(text, line)) {
    std::istringstream lines(line);
    std::string kind;
    lines >> kind;
    if (kind == "em") {
      int32_t em;
      lines >> em;
      TagDictPutLong(font, tag::em, 0, em);
    } else if (kind == "metrics") {
      int32_t ascent, descent, gap;
      lines >> ascent >> descent >> gap;
      TagDictPutLong(font, tag::ascent, 0, ascent);
      // The sign is turned: a dumped descent of -200 is stored as 200.
      TagDictPutLong(font, tag::descent, 0, -descent);
      TagDictPutLong(font, tag::leading, 0, gap);
    } else if (kind == "name") {
      std::string family, style, postscript;
      lines >> family >> style >> postscript;
      TagDictPutPSString(font, tag::name, 0, FromHex(family).c_str());
      TagDictPutPSString(font, tag::FamilyName, 0, FromHex(family).c_str());
      TagDictPutPSString(font, tag::StyleName, 0, FromHex(style).c_str());
      TagDictPutPSString(font, tag::PostScriptFontName, 0, FromHex(postscript).c_str());
    } else if (kind == "glyph") {
      DumpGlyph g;
      lines >> g.number >> g.name >> g.advance >> g.unicode;
      names[g.number] = g.name;
      // Retained so that the character lives until the bulk add below, after which this reference
      // is released.
      Obj ch = ObjectRetain(NewCharOf(kClass_OutlineCharacter, g.number, nullptr));
      characters.push_back(ch);
      TagDictPutLong(ch, tag::width, 0, g.advance);
      // A negative value means the glyph has no code point, and the tag is then left out.
      if (g.unicode >= 0) TagDictPutLong(ch, tag::Unicode, 0, g.unicode);
      TagDictPutObj(ch, tag::font, kTagWeak, font);
      // Components name their character by number, so they can be built although no character has
      // been added to the font yet.
      if (glyphIndex < dump.glyphs.size()) BuildOutline(ch, font, dump.glyphs[glyphIndex].outline);
      ++glyphIndex;
    }
  }
  Obj encoding = NewVector(names);
  TagDictPutObj(font, tag::Encoding, kTagPutAdopt, encoding);
  // A clone, so that later changes to "Encoding" do not alter the original. Both references are
  // adopted by the dictionary and not released here.
  TagDictPutObj(font, tag::OriginalEncoding, kTagPutAdopt, Send<sel::Clone_t>(encoding));
  FontAddCharsBulk(font, characters);
  for (Obj ch : characters) ObjectRelease(ch);
  // Comes last, when the em, metrics, widths and outlines it may concern are all in place.
  FontApplyEmStep(font);
  return doc;
}

Obj DocumentFiler() {
  // Made on the first call and kept for the whole run, so writer and reader use the same
  // signature.
  static Obj filer = [] {
    Obj f = NewObjectFilter(nullptr);
    Send<sel::FilerSetSignature_t>(f, "Kip4");
    return f;
  }();
  return filer;
}

std::string SaveDocumentBytes(Obj doc) {
  Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
  Send<sel::FilerWrite_t>(DocumentFiler(), doc, heap);
  // Copies the bytes with an explicit length, which keeps zero bytes, and does so before the
  // stream that holds them is released.
  std::string bytes(reinterpret_cast<const char*>(HeapStreamBytes(heap)), static_cast<size_t>(HeapStreamSize(heap)));
  ObjectRelease(heap);
  return bytes;
}

Obj LoadDocumentBytes(const std::string& bytes) {
  Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
  auto n = static_cast<int32_t>(bytes.size());
  StreamWrite(heap, &n, bytes.data());
  // Writing left the position at the end; reading has to start at the first byte.
  Send<sel::MStreamSetPosition_t>(heap, 0);
  Obj doc = nullptr;
  // The stream is released on both ways out, and an exception from the reader still reaches the
  // caller.
  try {
    doc = ModelReadDocument(DocumentFiler(), heap);
  } catch (...) {
    ObjectRelease(heap);
    throw;
  }
  ObjectRelease(heap);
  return doc;
}

// `measured` keeps its default, so asking for outlines also asks the script for the measures.
Obj LoadFontDocument(const std::string& path, int member, int limit, std::string* error, bool outlines) {
  FontDump dump;
  if (!DumpFont(path, member, limit, &dump, error, outlines)) return nullptr;
  return BuildFontDocument(dump);
}

// An entry ending at 13 is padded to 14 and 14 is recorded. If nothing was written since the last
// call, the same offset is recorded again, which marks an empty glyph. The starting offset 0 is
// not recorded here, so the caller supplies it.
void EndGlyfEntry(Obj glyf, std::vector<uint32_t>* loca) {
  if (HeapStreamSize(glyf) % 2) {
    const uint8_t zero = 0;
    int32_t one = 1;
    StreamWrite(glyf, &one, &zero);
  }
  loca->push_back(static_cast<uint32_t>(HeapStreamSize(glyf)));
}

}  // namespace kip::testing
