// The font development kit runs (see kit.h): the kit's programs as child
// processes in a private folder, their messages, the feature file's
// includes, the conversion and the layout-only compile.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kip/engine/errors.h"
#include "kip/engine/font/font.h"
#include "kip/engine/opentype/sfnt.h"
#include "kip/engine/postscript/cff_reader.h"
#include "kip/engine/postscript/cff_tables.h"
#include "kip/engine/postscript/t1_writer.h"
#include "kip/engine/truetype/streams.h"
#include "kit_internal.h"

namespace eng {

struct KitContext {
  std::string clientName;
  std::string extraIncludeDir;
  std::string featuresDir;  // from the PathNames files
  EngineMessageSink sink;
  GenerationProgress progress;
  int32_t timeLimit = 600;
  bool layoutOnly = false;
  bool haveInfo = false;
  KitFontInfo info;
  int32_t maxContext = 0;
  std::function<void()> beforeRun;  // once, as the next program starts
};

namespace {

std::string& ProgramFolder() {
  static std::string folder = "/usr/libexec/afdko";
  return folder;
}

std::string Program(const char* name) { return KitProgramFolder() + "/" + name; }

bool Executable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

void Send(const EngineMessageSink& sink, int level, const std::string& text) {
  if (sink) sink("kit", level, text);
}

// The folder part of a path ("" for a bare name), backslashes as '/'.
std::string FolderOf(const char* path) {
  if (path == nullptr || *path == 0) return {};
  std::string p = path;
  std::replace(p.begin(), p.end(), '\\', '/');
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

// A glyph name that a GOADB line and feature syntax both carry: a letter,
// "_" or "." first, then letters, digits, "_", ".", "-"; at most 63 bytes.
bool PlainGlyphName(const std::string& n) {
  if (n.empty() || n.size() > 63) return false;
  const unsigned char c0 = static_cast<unsigned char>(n[0]);
  if (!std::isalpha(c0) && c0 != '_' && c0 != '.') return false;
  for (unsigned char c : n)
    if (!std::isalnum(c) && c != '_' && c != '.' && c != '-') return false;
  return true;
}

// A GOADB line's Unicode column, a tab before it ("\tuni0041,u1F600"),
// appended to *line; nothing when no value can be written (past U+10FFFF,
// surrogates).
void AppendUnicodeColumn(const std::vector<uint32_t>& values, std::string* line) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  bool first = true;
  for (uint32_t v : values) {
    if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) continue;
    *line += first ? '\t' : ',';
    first = false;
    // "uni" and four digits in the BMP, else "u" and the digits the value has.
    int digits = 4;
    if (v > 0xFFFF) {
      *line += 'u';
      digits = v > 0xFFFFF ? 6 : 5;
    } else {
      *line += "uni";
    }
    for (int d = digits - 1; d >= 0; --d) *line += kHex[(v >> (4 * d)) & 15];
  }
}

// The FontName of a Type 1 font program (its clear-text part).
std::string Type1FontName(const std::vector<uint8_t>& bytes) {
  const size_t limit = std::min<size_t>(bytes.size(), 65536);
  const std::string text(reinterpret_cast<const char*>(bytes.data()), limit);
  const size_t at = text.find("/FontName");
  if (at == std::string::npos) return {};
  size_t p = text.find('/', at + 9);
  if (p == std::string::npos) return {};
  ++p;
  size_t e = p;
  while (e < text.size() && std::isgraph(static_cast<unsigned char>(text[e])) && text[e] != '/' && text[e] != '(' &&
         text[e] != '[' && text[e] != '{')
    ++e;
  return text.substr(p, e - p);
}

std::string AsciiOnly(const std::string& text) {
  std::string out;
  for (unsigned char c : text) out += (c >= 32 && c < 127 && c != ']' && c != '[') ? static_cast<char>(c) : '_';
  return out;
}

// Runs one program of the kit; messages go to sink.  Throws for a cancel,
// a missing program and a failed run.
ChildResult RunKit(KitContext* context, const char* program, std::vector<std::string> argv, const std::string& folder,
                   const EngineMessageSink& sink) {
  const std::string path = Program(program);
  if (!Executable(path)) {
    Send(sink, 3, std::string("the font development kit is not installed: ") + path + " is missing (package afdko-bin)");
    throw Error(kKitMissing);
  }
  argv.insert(argv.begin(), path);
  const GenerationProgress progress = context->progress;
  auto cancel = [progress]() {
    return progress.callback != nullptr && progress.callback(progress.context, 1, 0) != 0;
  };
  if (context->beforeRun) std::exchange(context->beforeRun, nullptr)();
  ChildResult r = RunChild(argv, folder, cancel, context->timeLimit);
  if (!r.spawned) {
    Send(sink, 3, std::string(program) + " could not be started: " + r.err);
    throw Error(kKitMissing);
  }
  if (r.cancelled) throw Error(kErrCancelled);
  const bool fatal = ForwardKitMessages(r.out + r.err, sink, program);
  if (r.timedOut) {
    Send(sink, 3, std::string(program) + " did not finish within " + std::to_string(context->timeLimit) + " seconds");
    throw Error(kKitFailed);
  }
  if (r.status != 0 || fatal) {
    if (!fatal) Send(sink, 3, std::string(program) + " failed (exit status " + std::to_string(r.status) + ")");
    throw Error(kKitFailed);
  }
  return r;
}

// Reads the font the kit wrote: the bytes, or a throw for a missing or
// truncated font (a directory that does not fit).
std::vector<uint8_t> ReadKitOutput(const std::string& path, const EngineMessageSink& sink) {
  std::vector<uint8_t> bytes;
  bool ok = ReadWholeFile(path, &bytes) && bytes.size() >= 12;
  if (ok) {
    try {
      TTF_FILE_RAM source(bytes.data(), static_cast<int64_t>(bytes.size()));
      OTF_FONT font;
      font.source = &source;
      ok = font.ReadDirectory() > 0;
    } catch (const Error&) {
      ok = false;
    }
  }
  if (!ok) {
    Send(sink, 3, "the font development kit wrote no usable font");
    throw Error(kKitFailed);
  }
  return bytes;
}

}  // namespace

// --- messages --------------------------------------------------------------------------

int KitMessageLevel(const std::string& line, std::string* text) {
  static const struct {
    const char* tag;
    int level;
  } kLevels[] = {{"[NOTE]", 0}, {"[WARNING]", 1}, {"[ERROR]", 2}, {"[FATAL]", 3}};
  for (const auto& l : kLevels) {
    const size_t at = line.find(l.tag);
    if (at == std::string::npos || at > 40) continue;
    if (text != nullptr) {
      size_t start = at + std::strlen(l.tag);
      while (start < line.size() && line[start] == ' ') ++start;
      *text = line.substr(start);
    }
    return l.level;
  }
  if (text != nullptr) *text = line;
  return -1;
}

bool ForwardKitMessages(const std::string& output, const EngineMessageSink& sink, const char* program) {
  bool fatal = false;
  std::istringstream in(output);
  std::string line;
  // A base glyph stated once per mark-to-base lookup lacks the anchors of
  // the lookup's other mark classes; the kit warns for each, though a null
  // anchor attaches nothing, as the source's separate subtables did.  One
  // note stands for them all.
  static constexpr char kNullAnchor[] = "does not have an anchor point for a mark class that was used in a previous";
  int64_t nullAnchors = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::string text;
    int level = KitMessageLevel(line, &text);
    if (level == 3) fatal = true;
    if (level == 1 && text.find(kNullAnchor) != std::string::npos) {
      ++nullAnchors;
      continue;
    }
    // Syntax errors of the feature parser come without a level.
    if (level < 0) level = line.find("syntax error") != std::string::npos ? 2 : 0;
    // Never more than one report line per kit line, kept to a sane length.
    if (text.size() > 2000) text.resize(2000);
    Send(sink, level, std::string(program) + ": " + text);
  }
  if (nullAnchors > 0)
    Send(sink, 0, std::string(program) + ": " + std::to_string(nullAnchors) +
                      " mark-to-base anchors were left empty (base glyphs without an anchor for a mark class of their "
                      "lookup: those marks do not attach to them)");
  return fatal;
}

int FeatureLineOf(const std::string& text) {
  const size_t close = text.rfind(']');
  if (close == std::string::npos) return -1;
  size_t p = close;
  while (p > 0 && std::isdigit(static_cast<unsigned char>(text[p - 1]))) --p;
  if (p == close || p == 0 || text[p - 1] != ' ') return -1;
  return std::atoi(text.substr(p, close - p).c_str());
}

// --- PathNames and includes ------------------------------------------------------------

namespace {

// One PathNames file: the expanded line whose last component is name; ""
// for no hit (a missing file, an unset variable).
std::string ReadPathNames(const std::string& file, const std::string& name, const EngineMessageSink& sink,
                          bool* found) {
  *found = false;
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const bool endedByNewline = !in.eof();
    if (line.size() > 258 || !endedByNewline) {
      if (!endedByNewline && line.empty()) break;
      Send(sink, 3, "line too long [" + file + " " + std::to_string(number) + "]");
      throw Error(kKitFailed);
    }
    const size_t slash = line.rfind('/');
    const std::string last = slash == std::string::npos ? line : line.substr(slash + 1);
    if (last != name) continue;
    std::string out;
    for (size_t i = 0; i < line.size();) {
      if (line[i] != '$') {
        out += line[i++];
        continue;
      }
      const size_t end = line.find('/', i + 1);
      const std::string var = line.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
      const char* value = std::getenv(var.c_str());
      if (value == nullptr) return {};
      out += value;
      i = end == std::string::npos ? line.size() : end;
    }
    *found = true;
    return out;
  }
  return {};
}

}  // namespace

std::string KitFindPathName(const std::string& name, const EngineMessageSink& sink) {
  std::vector<std::string> files;
  if (const char* home = std::getenv("HOME")) files.push_back(std::string(home) + "/lib/PathNames");
  if (const char* tools = std::getenv("FONTTOOLSPATH")) files.push_back(std::string(tools) + "/etc/share/PathNames");
  for (const std::string& f : files) {
    bool found = false;
    std::string hit = ReadPathNames(f, name, sink, &found);
    if (found) return hit;
  }
  return {};
}

std::string ResolveFeatureIncludes(const std::string& text, const std::vector<std::string>& dirs) {
  std::string out;
  out.reserve(text.size() + 256);
  size_t i = 0;
  while (i < text.size()) {
    // Everything up to the next comment, string or possible "include" is
    // copied as it stands.
    const size_t next = text.find_first_of("#\"i", i);
    if (next == std::string::npos) {
      out.append(text, i, std::string::npos);
      break;
    }
    out.append(text, i, next - i);
    i = next;
    const char c = text[i];
    if (c == '#') {  // a comment runs to the end of the line
      const size_t end = text.find('\n', i);
      const size_t stop = end == std::string::npos ? text.size() : end;
      out.append(text, i, stop - i);
      i = stop;
      continue;
    }
    if (c == '"') {  // a string
      const size_t end = text.find('"', i + 1);
      const size_t stop = end == std::string::npos ? text.size() : end + 1;
      out.append(text, i, stop - i);
      i = stop;
      continue;
    }
    const bool wordStart = i == 0 || !(std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_' ||
                                       text[i - 1] == '\\' || text[i - 1] == '.' || text[i - 1] == '-');
    if (wordStart && text.compare(i, 7, "include") == 0) {
      size_t p = i + 7;
      while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
      if (p < text.size() && text[p] == '(') {
        const size_t close = text.find(')', p + 1);
        if (close != std::string::npos) {
          std::string name = text.substr(p + 1, close - p - 1);
          while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
          while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.erase(0, 1);
          std::string resolved = name;
          if (!name.empty() && name[0] != '/') {
            resolved.clear();
            for (const std::string& dir : dirs) {
              if (dir.empty()) continue;
              const std::string candidate = dir == "/" ? name : (dir.back() == '/' ? dir + name : dir + "/" + name);
              if (FileExists(candidate)) {
                resolved = Absolute(candidate);
                break;
              }
            }
            if (resolved.empty() && FileExists(name)) resolved = Absolute(name);
            if (resolved.empty()) resolved = name;  // the kit names it as not found
          }
          out += "include(" + resolved + ")";
          i = close + 1;
          continue;
        }
      }
    }
    out += c;
    ++i;
  }
  return out;
}

std::string CopyFeatureFile(const std::string& featurePath, const std::string& folder,
                            const std::vector<std::string>& dirs, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(featurePath, &bytes)) {
    *error = "the feature file " + featurePath + " could not be read";
    return {};
  }
  const std::string out = ResolveFeatureIncludes(std::string(bytes.begin(), bytes.end()), dirs);
  const std::string copy = folder + "features.fea";
  if (!WriteWholeFile(copy, out.data(), out.size())) {
    *error = "the feature file could not be copied to the work folder";
    return {};
  }
  return copy;
}

// --- containers ------------------------------------------------------------------------

bool ContainerTableBytes(OTF_FONT* font, const char* tag, std::vector<uint8_t>* bytes) {
  bytes->clear();
  OTF_TABLE* t = font != nullptr ? font->FindTable(tag) : nullptr;
  if (t == nullptr) return false;
  if (auto* head = dynamic_cast<TABLE_HEAD*>(t)) {
    bytes->resize(TABLE_HEAD::kSize);
    head->Encode(bytes->data());
    return true;
  }
  if (auto* binary = dynamic_cast<OTF_BINARY_TABLE*>(t)) {
    if (binary->block != nullptr) bytes->assign(binary->block, binary->block + binary->length);
    return true;
  }
  if (t->state != kTableInSource || font->source == nullptr) return false;
  bytes->resize(t->length);
  if (t->length == 0) return true;
  if (font->source->Seek(int64_t{font->fontOffset} + 0 + t->offset, kSeekSet) < 0) return false;
  return font->source->Read(bytes->data(), t->length) == t->length;
}

void PutContainerTable(OTF_FONT* font, const char* tag, const std::vector<uint8_t>& bytes) {
  auto* block = new uint8_t[std::max<size_t>(bytes.size(), 1)];
  if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
  auto* table = new OTF_BINARY_TABLE(OT_TAG(tag), block, static_cast<uint32_t>(bytes.size()), 1);
  const int index = font->FindTableIndex(tag);
  if (index >= 0) {
    font->ReplaceTable(index, table);
  } else {
    font->AddTable(table);
  }
}

void RemoveContainerTable(OTF_FONT* font, const char* tag) {
  const int index = font->FindTableIndex(tag);
  if (index < 0) return;
  OTF_TABLE* t = *font->tables.At(index);
  font->tables.Delete(index);
  delete t;
}

namespace {

// The glyph names of a CFF table from its charset alone, as the full read
// names them: ".notdef", the charset's strings (name-keyed) or "cid<n>"
// (CID-keyed).  False where the full read would decide otherwise or differ
// (a predefined charset, an empty charstring, a string that is not there,
// a name given twice, anything out of bounds): the caller then reads the
// whole table.
bool CharsetGlyphNames(const std::vector<uint8_t>& cff, std::vector<std::string>* names) {
  const uint8_t* table = cff.data();
  if (cff.size() < 4 || cff.size() > 0xFFFFFFFFu) return false;
  const uint32_t length = static_cast<uint32_t>(cff.size());
  CFF_INDEX nameIndex, topIndex, strings, charStrings;
  if (ReadCffIndex(table, length, table[2], &nameIndex) != 0 ||
      ReadCffIndex(table, length, nameIndex.end, &topIndex) != 0 || topIndex.count == 0 ||
      ReadCffIndex(table, length, topIndex.end, &strings) != 0)
    return false;
  // The first Top DICT: the charset (15), the CharStrings (17), ROS (12 30).
  int64_t charset = 0, charStringsAt = -1;
  bool cidKeyed = false;
  {
    const uint8_t* dict = topIndex.Item(0);
    const size_t end = topIndex.Length(0);
    size_t pos = 0;
    int64_t last = 0;
    int operands = 0;
    while (pos < end) {
      cff::DictToken token;
      if (cff::ReadDictToken(dict, end, &pos, &token) != 0 || token.kind == cff::DictToken::kReserved) return false;
      if (token.kind == cff::DictToken::kInteger) {
        last = token.integer;
        ++operands;
        continue;
      }
      if (token.kind == cff::DictToken::kReal) {
        ++operands;
        continue;
      }
      if (token.code == 15 || token.code == 17) {
        if (operands != 1) return false;
        (token.code == 15 ? charset : charStringsAt) = last;
      } else if (token.code == 0x0C00 + 30) {
        cidKeyed = true;
      }
      operands = 0;
    }
  }
  if (charset <= 2 || charset >= length || charStringsAt <= 0 || charStringsAt >= length) return false;
  if (ReadCffIndex(table, length, static_cast<uint32_t>(charStringsAt), &charStrings) != 0) return false;
  const uint32_t count = charStrings.count;
  if (count == 0) return false;
  for (uint32_t g = 0; g < count; ++g)
    if (charStrings.Length(static_cast<int>(g)) == 0) return false;
  std::vector<uint16_t> sids(count, 0);
  uint32_t at = static_cast<uint32_t>(charset);
  const int format = table[at++];
  auto get16 = [table](uint32_t i) { return static_cast<uint32_t>(table[i] << 8 | table[i + 1]); };
  if (format == 0) {
    if ((length - at) / 2 < count - 1) return false;
    for (uint32_t g = 1; g < count; ++g) sids[g] = static_cast<uint16_t>(get16(at + 2 * (g - 1)));
  } else if (format == 1 || format == 2) {
    const uint32_t rangeSize = format == 1 ? 3 : 4;
    for (uint32_t g = 1; g < count;) {
      if (length - at < rangeSize) return false;
      const uint32_t first = get16(at);
      const uint32_t left = format == 1 ? table[at + 2] : get16(at + 2);
      at += rangeSize;
      if (left >= count - g || first + left > 0xFFFF) return false;
      for (uint32_t k = 0; k <= left; ++k) sids[g++] = static_cast<uint16_t>(first + k);
    }
  } else {
    return false;
  }
  std::vector<std::string> out;
  out.reserve(count);
  char text[32];
  for (uint32_t g = 0; g < count; ++g) {
    std::string name;
    if (cidKeyed) {
      if (g == 0) {
        name = ".notdef";
      } else {
        std::snprintf(text, sizeof text, "cid%d", sids[g]);
        name = text;
      }
    } else if (sids[g] < 391) {
      name = cff::kStandardStrings[sids[g]];
    } else if (static_cast<uint32_t>(sids[g] - 391) < strings.count) {
      name = strings.Text(sids[g] - 391).c_str();
    } else {
      return false;
    }
    out.push_back(std::move(name));
  }
  std::vector<std::string_view> sorted(out.begin(), out.end());
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return false;
  *names = std::move(out);
  return true;
}

}  // namespace

std::vector<std::string> CffGlyphOrder(const std::vector<uint8_t>& cff) {
  std::vector<std::string> names;
  if (CharsetGlyphNames(cff, &names)) return names;
  names.clear();
  FONT scratch(1);
  CFF_READER reader;
  if (reader.ReadCffTable(cff.data(), cff.size(), &scratch, nullptr) != 0) return names;
  names.reserve(static_cast<size_t>(scratch.GlyphCount()));
  for (int g = 0; g < scratch.GlyphCount(); ++g) {
    const GLYPH* glyph = scratch.GetGlyph(g);
    names.emplace_back(glyph != nullptr && glyph->GetName() != nullptr ? glyph->GetName() : "");
  }
  return names;
}

// --- settings and contexts -------------------------------------------------------------

std::string SetKitProgramFolder(const std::string& folder) {
  std::string previous = ProgramFolder();
  ProgramFolder() = folder;
  return previous;
}

std::string KitProgramFolder() { return ProgramFolder(); }

bool KitAvailable(std::string* missing) {
  for (const char* p : {"makeotfexe", "tx"}) {
    if (!Executable(Program(p))) {
      if (missing != nullptr) *missing = Program(p);
      return false;
    }
  }
  return true;
}

KitContext* NewKitContext(const char* clientName, const char* extraIncludeDir) {
  auto* context = new KitContext;
  context->clientName = clientName != nullptr ? clientName : "";
  context->extraIncludeDir = extraIncludeDir != nullptr ? extraIncludeDir : "";
  try {
    context->featuresDir = KitFindPathName("features", context->sink);
  } catch (...) {
    delete context;
    throw;
  }
  return context;
}

KitContext* NewKitLayoutContext(const char* extraIncludeDir, EngineMessageSink sink) {
  KitContext* context = NewKitContext("", extraIncludeDir);
  context->sink = std::move(sink);
  context->layoutOnly = true;
  return context;
}

void FreeKitContext(KitContext* context) { delete context; }
void FreeKitLayoutContext(KitContext* context) { delete context; }

void SetKitProgress(KitContext* context, GenerationProgress progress) {
  if (context != nullptr) context->progress = progress;
}

void SetKitTimeLimit(KitContext* context, int32_t seconds) {
  if (context != nullptr) context->timeLimit = seconds;
}

std::vector<uint32_t> SortedFontCodes(const FONT* font) {
  std::vector<uint32_t> codes;
  for (int g = 0; g < font->GlyphCount(); ++g)
    if (const GLYPH* glyph = font->GetGlyph(g))
      for (int i = 0; i < glyph->GetUnicodeCount(); ++i) codes.push_back(glyph->GetUnicode(i));
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  return codes;
}

void SetKitBeforeRun(KitContext* context, std::function<void()> hook) {
  if (context != nullptr) context->beforeRun = std::move(hook);
}

KitFontInfo KitFillFontInfo(KitContext* context, FONT* font) {
  KitFontInfo info = KitCollectFontInfo(font);
  if (context != nullptr) {
    context->info = info;
    context->haveInfo = true;
  }
  return info;
}

int32_t KitMaxContext(KitContext* context) { return context != nullptr ? context->maxContext : 0; }

const EngineMessageSink& KitContextSink(KitContext* context) { return context->sink; }

std::vector<std::string> KitIncludeFolders(KitContext* context, const std::string& first) {
  return {first, context->extraIncludeDir, context->featuresDir};
}

GenerationProgress KitContextProgress(KitContext* context) { return context->progress; }

void SetKitMaxContext(KitContext* context, int32_t value) {
  if (context != nullptr) context->maxContext = value;
}

ChildResult RunKitProgram(KitContext* context, const char* program, std::vector<std::string> argv,
                          const std::string& folder, const EngineMessageSink& sink) {
  return RunKit(context, program, std::move(argv), folder, sink);
}

// --- the conversion --------------------------------------------------------------------

void KitConvertFont(KitContext* context, int32_t readOptions, EngineMessageSink sink, FONT* font,
                    const char* type1Path, const char* outputPath, const char* featurePath,
                    int32_t conversionWord) {
  (void)conversionWord;  // the kit writes its vertical tables itself only for CID fonts
  if (context == nullptr || font == nullptr || type1Path == nullptr || *type1Path == 0) throw Error(kKitFailed);
  if (!sink) sink = context->sink;
  std::string missing;
  if (!KitAvailable(&missing)) {
    Send(sink, 3, "the font development kit is not installed: " + missing + " is missing (package afdko-bin)");
    throw Error(kKitMissing);
  }
  std::string output;
  if (outputPath != nullptr && *outputPath != 0) {
    output = outputPath;
  } else {
    output = type1Path;
    const size_t slash = output.rfind('/');
    const size_t dot = output.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) output.resize(dot);
    output += ".otf";
  }
  // A name-keyed CFF holds at most 64,999 strings: refuse before the run.
  if (font->GlyphCount() > 64999 - 391) {
    Send(sink, 3, "the font has " + std::to_string(font->GlyphCount()) +
                      " glyphs, more than an OpenType-CFF font with glyph names can hold");
    throw Error(kKitFailed);
  }

  GenerationWorkFolder work;
  if (work.Create() != 0) {
    Send(sink, 3, "no work folder for the font development kit");
    throw Error(kKitFailed);
  }
  const std::string folder = work.Path();
  // The Type 1 font: "%!" or 0x80 0x01.
  std::vector<uint8_t> type1;
  if (!ReadWholeFile(type1Path, &type1) || type1.size() < 2 ||
      !((type1[0] == '%' && type1[1] == '!') || (type1[0] == 0x80 && type1[1] == 0x01))) {
    Send(sink, 3, std::string("unknown file type [") + type1Path + "]");
    throw Error(kKitFailed);
  }
  // The kit reads the font under its own folder: a second name of the same
  // file where the system allows one (the folders share the temporary
  // folder), else a copy.
  const std::string fontCopy = folder + "font.pfb";
  if (::link(type1Path, fontCopy.c_str()) != 0 && !WriteWholeFile(fontCopy, type1.data(), type1.size()))
    throw Error(kKitFailed);

  // The font information, the glyph order and alias file (Unicode values),
  // the menu name file.
  KitFontInfo info = KitFillFontInfo(context, font);
  {
    // Every glyph in the FONT's order (the kit keeps that order with -ga),
    // with its Unicode values.
    const size_t count = static_cast<size_t>(std::max(font->GlyphCount(), 0));
    std::string goadb;
    goadb.reserve(count * 48);
    // Names and codes are looked up as views of the glyphs' own names,
    // which no step of this walk changes.
    std::unordered_set<std::string_view> listed;
    listed.reserve(count);
    // A code given to two glyphs goes to the first (the kit refuses a
    // character map with both); the report names the one left without it.
    // The kit also reads a code from a "uniXXXX"/"uXXXXX" name (whatever
    // values the glyph has): such a glyph keeps the code its name says.
    // The merge gives such a code back to the glyph the font gives it.
    std::unordered_map<uint32_t, std::string_view> codeOwner;
    codeOwner.reserve(count);
    std::unordered_set<uint32_t> byNameOnly;  // codes a name holds that its glyph does not
    for (int g = 0; g < font->GlyphCount(); ++g) {
      const GLYPH* glyph = font->GetGlyph(g);
      if (glyph == nullptr || glyph->GetName() == nullptr) continue;
      const std::string_view name = glyph->GetName();
      uint32_t implied = 0;
      const bool uni = name.size() == 7 && name.substr(0, 3) == "uni";
      const bool u = !uni && (name.size() == 6 || name.size() == 7) && name[0] == 'u';
      if (!uni && !u) continue;
      const std::string_view hex = name.substr(uni ? 3 : 1);
      if (hex.find_first_not_of("0123456789ABCDEF") != std::string_view::npos) continue;
      std::from_chars(hex.data(), hex.data() + hex.size(), implied, 16);
      if (!codeOwner.emplace(implied, name).second) continue;
      bool own = false;
      for (int i = 0; i < glyph->GetUnicodeCount() && !own; ++i) own = glyph->GetUnicode(i) == implied;
      if (!own) byNameOnly.insert(implied);
    }
    // The kit also gives a glyph without a column the code its own glyph
    // list has for the name; where another glyph holds that code (the
    // source mapped U+0122 to Gcommaaccent, Gcedilla names it too) the
    // glyph gets a stand-in code of plane 15's private area instead, which
    // the merge takes out of the character map again.
    const std::vector<uint32_t> held = SortedFontCodes(font);
    const auto isHeld = [&held](uint32_t code) { return std::binary_search(held.begin(), held.end(), code); };
    uint32_t nextStandIn = kKitStandInFirst;
    std::vector<int32_t> entries;
    auto impliesHeldCode = [&](const std::string& name) {
      if (font->nameTable == nullptr) return false;
      font->nameTable->FindAllByName(name.c_str(), &entries);
      for (const int32_t e : entries) {
        const int32_t code = font->nameTable->Entry(e).code;
        if (code >= 0 && isHeld(static_cast<uint32_t>(code))) return true;
      }
      return false;
    };
    std::vector<uint32_t> values;
    std::string name;
    for (int g = 0; g < font->GlyphCount(); ++g) {
      const GLYPH* glyph = font->GetGlyph(g);
      if (glyph == nullptr || glyph->GetName() == nullptr) continue;
      const std::string_view own = glyph->GetName();
      if (!listed.insert(own).second) continue;
      name.assign(own);
      values.clear();
      for (int i = 0; i < glyph->GetUnicodeCount(); ++i) {
        const uint32_t u = glyph->GetUnicode(i);
        const auto [it, first] = codeOwner.emplace(u, own);
        if (first || it->second == own) {
          // Its own codes all go in the column, the one its name implies
          // among them: a column replaces what the kit reads from a name.
          if (std::find(values.begin(), values.end(), u) == values.end()) values.push_back(u);
        } else if (byNameOnly.count(u) == 0) {
          // (A code only a name holds comes back to this glyph in the
          // merge, which reports it.)
          char code[16];
          std::snprintf(code, sizeof code, "U+%04X", u);
          Send(sink, 1, "the glyphs \"" + std::string(it->second) + "\" and \"" + name + "\" both have " + code +
                            ": it stays with \"" + std::string(it->second) + "\" and \"" + name + "\" is left without it");
        }
      }
      if (!PlainGlyphName(name)) {
        if (!values.empty())
          Send(sink, 1, "the Unicode values of the glyph \"" + name + "\" cannot be handed to the kit (its name)");
        continue;
      }
      if (values.empty() && ParseUniName(name.c_str()) == -1 && impliesHeldCode(name)) {
        while (isHeld(nextStandIn)) ++nextStandIn;
        if (nextStandIn <= kKitStandInLast) values.push_back(nextStandIn++);
      }
      goadb += name;
      goadb += '\t';
      goadb += name;
      if (!values.empty()) {
        goadb += '\t';
        AppendUnicodeColumn(values, &goadb);
      }
      goadb += '\n';
    }
    if (!WriteWholeFile(folder + "GlyphOrderAndAliasDB", goadb.data(), goadb.size())) throw Error(kKitFailed);
    std::string fontName = Type1FontName(type1);
    if (fontName.empty()) fontName = info.postScriptName;
    const std::string menu = "[" + fontName + "]\n\tf=" + AsciiOnly(info.family) + "\n\ts=" + AsciiOnly(info.style) + "\n";
    if (!WriteWholeFile(folder + "FontMenuNameDB", menu.data(), menu.size())) throw Error(kKitFailed);
  }
  // The feature file, its includes made absolute.
  std::string featureCopy;
  if (featurePath != nullptr && *featurePath != 0) {
    if (!FileExists(featurePath)) {
      Send(sink, 3, std::string("Specifed feature file not found: ") + featurePath);
      throw Error(kKitFailed);
    }
    std::string firstDir = font->sourcePath != nullptr && *font->sourcePath != 0 ? FolderOf(font->sourcePath) : FolderOf(featurePath);
    std::string error;
    featureCopy = CopyFeatureFile(featurePath, folder, {firstDir, context->extraIncludeDir, context->featuresDir}, &error);
    if (featureCopy.empty()) {
      Send(sink, 3, error);
      throw Error(kKitFailed);
    }
  }

  std::vector<std::string> argv = {"-f", fontCopy, "-o", folder + "kit.otf", "-gf", folder + "GlyphOrderAndAliasDB",
                                   "-mf", folder + "FontMenuNameDB", "-ga"};
  if (!featureCopy.empty()) {
    argv.push_back("-ff");
    argv.push_back(featureCopy);
  }
  argv.push_back((readOptions & 0x20) != 0 ? "-S" : "-nS");
  if ((info.fontFlags & 1) != 0) argv.push_back("-b");
  if ((info.fontFlags & 2) != 0) argv.push_back("-i");
  if ((info.fsSelectionOn & 0x200) != 0) {
    argv.push_back("-osbOn");
    argv.push_back("9");
  }
  RunKit(context, "makeotfexe", argv, folder, sink);

  std::vector<uint8_t> bytes = ReadKitOutput(folder + "kit.otf", sink);
  if (KitPatchFontInfo(info, &bytes) != 0) {
    Send(sink, 3, "the font information could not be written into the kit's font");
    throw Error(kKitFailed);
  }
  // Written beside the output and renamed over it.
  std::string beside = output + ".kit-XXXXXX";
  const int fd = ::mkstemp(beside.data());
  bool written = fd >= 0;
  if (fd >= 0) {
    size_t done = 0;
    while (written && done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) written = false;
      else done += static_cast<size_t>(n);
    }
    written = ::close(fd) == 0 && written;
  }
  if (!written || std::rename(beside.c_str(), output.c_str()) != 0) {
    if (fd >= 0) std::remove(beside.c_str());
    Send(sink, 3, "the kit's font could not be written to " + output);
    throw Error(kKitFailed);
  }
}

}  // namespace eng
