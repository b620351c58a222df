// Metrics files: the format choice on reading, the native metrics text, AFM,
// PFM and INF output, and the PFM reader.
#include "kip/formats/metrics_files.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kip/formats/afm_metrics.h"
#include "kip/formats/font_files.h"
#include "kip/formats/truetype.h"
#include "kip/encodings/encodings.h"
#include "kip/model/encoding.h"
#include "kip/model/font_em_scope.h"
#include "kip/model/paths.h"
#include "kip/model/startup.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/stream_text.h"
#include "kip/model/kerning.h"
#include "kip/model/model.h"
#include "kip/model/model_services.h"
#include "kip/postscript/font_write.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/output_scale.h"
#include "kip/runtime/services.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"

namespace kip {
namespace {

// Reads metrics files into a font and writes a font's widths and kerning as native text, AFM, INF
// or PFM. Reading loads the whole file, picks a reader from its bytes and stores what that reader
// finds in the font. AFM and PFM writing set up output at an em of 1000, build the complete file
// as a string and then write it to its path. Both directions lean on shared state: the font's
// encoding stands under id 1000, and the default encoding selects the output codes.
// FontEncodingScope puts both back, so the builders must run inside one.
constexpr int32_t kMetricsEncodingId = 1000;
// The text files are text files of this system: LF line ends.
constexpr const char* kEol = "\n";

// Set through SetMetricsAppVersion; while it is null, the PFM writer uses a fixed text for a font
// without a notice.
std::string (*gAppVersion)() = nullptr;

// "%g": six significant digits, '.' whatever the locale.
std::string G(double v) {
  // Infinities and NaN would print as words, so they become 0.
  if (!std::isfinite(v)) v = 0;
  char text[64];
  const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::general, 6);
  return std::string(text, r.ptr);
}

std::string Long(int64_t v) { return std::to_string(v); }

void AppendLong(std::string& out, int64_t v) {
  // 24 characters hold the longest 64-bit number, 19 digits and a sign.
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, v);
  out.append(digits, r.ptr);
}

// A double truncated toward zero into a whole number, saturated.
int64_t Trunc(double v) {
  // 2.9 gives 2, -2.9 gives -2 and 3e9 gives 2000000000; the limits keep the cast within range.
  if (!std::isfinite(v)) return 0;
  return static_cast<int64_t>(std::fmax(-2e9, std::fmin(2e9, std::trunc(v))));
}

// A null font and a missing text both give an empty string, which the name functions below take as
// a cue to try the next source.
std::string TextOf(Obj font, uint16_t t) {
  const char* s = font ? TagDictGetCStr(font, t) : nullptr;
  return s ? std::string(s) : std::string();
}

// A name as one line of text: control characters become blanks, blanks
// at either end go.
std::string OneLineName(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  // A name of nothing but blanks counts as no name.
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The family name as people read it ("Nimbus Sans"), else the font's name.
std::string FamilyNameOf(Obj font) {
  std::string family = OneLineName(TextOf(font, tag::FamilyName));
  if (family.empty()) family = OneLineName(TextOf(font, tag::name));
  return family.empty() ? std::string("Untitled") : family;
}

// The full name as people read it: the font's own, else the family and
// the style ("Nimbus Sans Regular"; a font without a style is Regular).
std::string FullNameOf(Obj font) {
  std::string full = OneLineName(TextOf(font, tag::FullFontName));
  if (!full.empty()) return full;
  const std::string style = OneLineName(TextOf(font, tag::StyleName));
  return FamilyNameOf(font) + " " + (style.empty() ? std::string("Regular") : style);
}

Obj DictChangedName() {
  // The name is looked up on the first call and kept for the later ones.
  static Obj n = nullptr;
  if (!n) n = InternMName("DictChanged");
  return n;
}

std::vector<std::pair<int32_t, Obj>> Characters(Obj font) { return FontCharactersInOrder(font); }

struct Pair {
  int32_t first, second;
  Fixed value;
};
// The font's pairs copied into a plain list, so callers can sort and filter without touching the
// kerning object. A null font, no kerning or an object of another class gives an empty list.
std::vector<Pair> KernPairs(Obj font) {
  std::vector<Pair> out;
  Obj pairs = font ? TagDictGet(font, tag::kernPairs) : nullptr;
  if (!pairs || !ObjectIsKindOf(pairs, kClass_Kerning)) return out;
  Send<sel::PairForAll_t>(
      pairs,
      [](int32_t first, int32_t second, Fixed value, void* data, Obj) {
        // A character number from 0x8000 can arrive negative: -32768 becomes 32768 again. Callers
        // rely on numbers from 0 to 65535.
        static_cast<std::vector<Pair>*>(data)->push_back({first & 0xFFFF, second & 0xFFFF, value});
      },
      &out, true);
  return out;
}

bool IsUsed(Obj ch) {
  Obj font = nullptr;
  return ch && CharIsUsed(ch, &font);
}

// A glyph name that can stand in an AFM line: no blank, no control byte.
bool CleanGlyphName(std::string_view name) {
  if (name.empty()) return false;
  // The bytes are compared unsigned, so those above 127 are accepted.
  for (unsigned char c : name)
    if (c <= 32 || c == 127) return false;
  return true;
}

// Registers the font's encoding as id 1000 for the call and puts back what
// was there (and the default encoding) afterwards.
struct FontEncodingScope {
  Obj saved;
  int32_t savedDefault;
  // The old vector is retained because registering the font's encoding takes its place. The
  // members are set before the body runs, so they hold the state from before the change.
  explicit FontEncodingScope(Obj font) : saved(ObjectRetain(EncodingGet(kMetricsEncodingId))), savedDefault(EncodingGetDefault()) {
    EncodingRegister(kMetricsEncodingId, font ? TagDictGet(font, tag::Encoding) : nullptr);
  }
  ~FontEncodingScope() {
    // The old vector goes back into the registry before this scope gives up its own reference.
    EncodingRegister(kMetricsEncodingId, saved);
    ObjectRelease(saved);
    EncodingSetDefault(savedDefault);
  }
};

double ToUser(Fixed v) { return FixedToDouble(EmScaleToUser(v)); }

std::string GeneratedPath(Obj font, int32_t fileType) {
  const FontFileHooks& hooks = GetFontFileHooks();
  // Without a hook to make a name there is no path to write to, and the call fails.
  if (hooks.makeGeneratedFileName) return hooks.makeGeneratedFileName(font, fileType, 0);
  RaiseFailure(5, 0);
}

// Reads a file in blocks of 64 KB and answers its bytes. The size limit is checked after each
// block, so an oversized file is given up early instead of being read to its end.
std::string ReadWholeFile(const std::string& path) {
  Obj stream = ObjectRetain(NewFileStreamForPath(path));
  std::string bytes;
  const CaughtFailure f = CatchFailure([&] {
    Send<sel::MStreamOpen_t>(stream, kOpenRead);
    char buffer[65536];
    for (;;) {
      // n goes in as the room in the buffer and comes back as the number of bytes read, so it is
      // set again for each block.
      int32_t n = sizeof buffer;
      StreamRead(stream, &n, buffer);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<size_t>(n));
      if (static_cast<int64_t>(bytes.size()) > kMetricsLargestFile) RaiseFailure(kFailUnknownFormat, 0);
      // A block that is not full is taken as the last one.
      if (n < static_cast<int32_t>(sizeof buffer)) break;
    }
  });
  // The close runs whether or not the read failed, and its own failure is dropped; a failure of
  // the read is raised below.
  CatchFailure([&] { Send<sel::MStreamClose_t>(stream); });
  ObjectRelease(stream);
  if (f.failed) RaiseFailure(f.code, f.value);
  return bytes;
}

// The heap comes back without a reference taken for the caller, so ReadMetricsBytes retains it at
// once.
Obj HeapOf(const std::string& bytes) {
  Obj heap = Send<sel::New_t>(kClass_HeapStream);
  auto n = static_cast<int32_t>(bytes.size());
  if (n > 0) StreamWrite(heap, &n, bytes.data());
  // Writing leaves the position at the end; readers need it at the start.
  Send<sel::MStreamSetPosition_t>(heap, 0);
  return heap;
}

// The template lines of a LIST, its fields through FontTemplateField; a
// name that begins with a caret is itself the one line.
// With spacedNames the full name (field 2) and the family name (field 26)
// keep their spaces, as an AFM file's FullName and FamilyName lines do.
std::string Expand(Obj font, const char* list, bool spacedNames = false) {
  Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
  std::string bytes;
  // The line-end mode is shared by other stream users. It is saved here and put back below even
  // when the expansion fails, which is why the failure is caught first.
  const int16_t savedMode = MStreamGetLineEnd();
  MStreamSetLineEnd(kLineEndLF);
  const CaughtFailure caught = CatchFailure([&] {
    ExpandTemplate(
        heap, font,
        [list](int i) {
          if (list[0] == '^') return i == 1 ? std::string(list) : std::string();
          return PSTemplateLine(list, i);
        },
        [spacedNames](Obj st, Obj f, int code, const std::string& rest) {
          // Both names are written here without going through FontTemplateField; the remaining
          // text is handed back unchanged for the expansion to go on with.
          if (spacedNames && (code == 2 || code == 26)) {
            MStreamPutCString(st, (code == 2 ? FullNameOf(f) : FamilyNameOf(f)).c_str());
            return rest;
          }
          return FontTemplateField(st, f, code, rest);
        });
    // The bytes are copied out while the heap still exists.
    bytes.assign(reinterpret_cast<const char*>(HeapStreamBytes(heap)), static_cast<size_t>(HeapStreamSize(heap)));
  });
  MStreamSetLineEnd(savedMode);
  ObjectRelease(heap);
  if (caught.failed) RaiseFailure(caught.code, caught.value);
  return bytes;
}

// Little-endian output of the PFM writer.
struct LE {
  std::string out;
  // Masking to the low byte works for negative values too: W(-2) writes FE FF.
  void B(int64_t v) { out += static_cast<char>(v & 0xFF); }
  void W(int64_t v) {
    B(v);
    B(v >> 8);
  }
  void D(int64_t v) {
    W(v);
    W(v >> 16);
  }
};

// There is no bounds check here, so a caller must know that at + 4 lies within the string. The
// casts to unsigned bytes keep a char above 127 from spreading its sign into the higher bits.
uint32_t ReadLE32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
int16_t ReadLE16(const std::string& b, size_t at) {
  // The result is signed: the bytes CE FF give -50. A caller that wants an unsigned word casts it
  // back.
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8));
}

std::string CleanToken(const std::string& name) {
  // An installed service decides alone; the rules below are used when there is none.
  if (const auto clean = GetPSOutputServices().cleanNameToken) return clean(name);
  std::string kept;
  for (char ch : name) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // What stays is digits, letters and the hyphen, and a small first letter is then made a
    // capital: "nimbus Sans L" becomes "NimbusSansL", and "my_font-2" becomes "Myfont-2".
    const bool junk = c <= 32 || (c >= 33 && c <= 47 && c != '-') || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || c > 122;
    if (!junk) kept += ch;
  }
  if (!kept.empty() && kept[0] >= 'a' && kept[0] <= 'z') kept[0] = static_cast<char>(kept[0] - 32);
  return kept;
}

// The AFM and PFM writing procedure: the output set-up at em 1000 (which
// registers the font's encoding as id 1000) under the caller's default
// encoding, the file built, then put beside the target (the generated name
// of the file type when none is given) and renamed over it.
MetricsWriteNotes WriteAtOutputEm(Obj font, const std::string& path, int32_t fileType, uint32_t setupFlags,
                                  const std::function<std::string(Obj, MetricsWriteNotes*)>& build) {
  if (!font) RaiseFailure(kFailUnknownFormat, 0);
  MetricsWriteNotes notes;
  // Declared before the output set-up so that it records the caller's encodings and restores them
  // on every way out.
  FontEncodingScope encoding(font);
  PSFontOutputSetup(font, 1000, setupFlags);
  EncodingRegister(kMetricsEncodingId, TagDictGet(font, tag::Encoding));
  // The builder must see the caller's default encoding, since that is where it takes its output
  // codes from.
  EncodingSetDefault(encoding.savedDefault);
  const std::string target = path.empty() ? GeneratedPath(font, fileType) : path;
  // The file's whole text is made before the writing starts, so a failure in the builder leaves an
  // existing target as it was.
  WriteFileBeside(target, build(font, &notes));
  return notes;
}

}  // namespace

// ---- reading ----

namespace {

// The format choice over the bytes; with progress, the text and TrueType
// readers read through a ProgressStream, so bar 0 follows the bytes they
// take and the window's Stop ends the read with the user's cancel.
bool ReadMetricsBytes(Obj font, const std::string& bytes, int32_t flags, bool progress) {
  if (!font) return false;
  const int64_t n = static_cast<int64_t>(bytes.size());
  // A file this small is refused before a reader is tried.
  if (n <= kMetricsSmallestFile) return false;
  FontEncodingScope encoding(font);
  // A PFM file states its own length in the four bytes at offset 2. When that equals the real
  // length, the bytes go to the PFM reader; otherwise they are tried as AFM and then as TrueType.
  if (ReadLE32(bytes, 2) == static_cast<uint64_t>(n)) {
    if (progress) Progress().ProgressCheckCancel();
    return PFMRead::FMStreamRead(font, bytes, flags);
  }
  Obj heap = ObjectRetain(HeapOf(bytes));
  // Either the heap itself or a progress filter around it; the readers do not need to know which.
  Obj stream = heap;
  if (progress) stream = ObjectRetain(Send<sel::NewFilter_t>(kClass_ProgressStream, heap));
  bool ok = false;
  const CaughtFailure f = CatchFailure([&] {
    ok = AFMRead::FMStreamRead(font, stream, flags);
    if (!ok) {
      // The AFM reader has moved the position, so the next reader is sent back to the first byte.
      Send<sel::MStreamSetPosition_t>(stream, 0);
      ok = TrueType::FMStreamRead(font, stream, flags);
    }
  });
  // A filter has a reference of its own to drop. When stream is the heap itself, the release below
  // is the one that counts.
  if (stream != heap) ObjectRelease(stream);
  ObjectRelease(heap);
  if (f.failed) RaiseFailure(f.code, f.value);
  return ok;
}

}  // namespace

// Takes bytes already in memory through the same format choice, with no progress window or check
// for a cancel.
bool FMRW::FMReadBytes(Obj font, const std::string& bytes, int32_t flags) {
  return ReadMetricsBytes(font, bytes, flags, false);
}

bool FMRW::FMRead(Obj font, const std::string& path, int32_t flags) {
  ProgressService& progress = Progress();
  progress.SetBusyCursor(true);
  // A window already open (the kerning tools') is borrowed and given back
  // as it was; otherwise the read opens its own.
  const bool borrowed = progress.ProgressIsOpen();
  std::string savedText;
  bool ok = false;
  const CaughtFailure f = CatchFailure([&] {
    const std::string bytes = ReadWholeFile(path);
    // The progress window takes a 32-bit size, so a longer length is cut to the largest such
    // number.
    const auto size = static_cast<int32_t>(std::min<size_t>(bytes.size(), INT32_MAX));
    if (borrowed) {
      savedText = progress.ProgressGetText().substr(0, 260);
      progress.ProgressPushState();
      progress.ProgressSetMax(0, size, true);
    } else {
      progress.ProgressBegin(kMetricsProgressDialog, size);
    }
    progress.ProgressSetLocText("Importing metrics...");
    ok = ReadMetricsBytes(font, bytes, flags, true);
  });
  if (borrowed) {
    progress.ProgressPopState();
    progress.ProgressSetText(savedText);
  } else {
    progress.ProgressEnd();
  }
  progress.SetBusyCursor(false);
  // The failure is held until the busy cursor is off.
  if (f.failed) RaiseFailure(f.code, f.value);
  return ok;
}

bool AFMRead::FMStreamRead(Obj font, Obj stream, int32_t flags) { return AFMReadMetrics(font, stream, flags); }

// Stores the widths and kerning pairs of a PFM file in the font, as the flags ask. The tables'
// bounds and the em are checked first, so a file refused by those checks changes nothing. Values
// are scaled from 1000 units to the font's em, and codes are mapped to the font's own encoding
// when the file uses the Windows one. A null font is answered with true and nothing is read.
bool PFMRead::FMStreamRead(Obj font, const std::string& b, int32_t flags) {
  if (!font) return true;
  const size_t n = b.size();
  // The header's fields up to the pair table's offset.
  if (n < 147) RaiseFailure(kFailUnknownFormat, 0);
  // A zero character-set byte means Windows codes. With another value the codes are taken as the
  // font's own numbers.
  const bool ansi = static_cast<uint8_t>(b[85]) == 0;
  const int32_t first = static_cast<uint8_t>(b[95]), last = static_cast<uint8_t>(b[96]);
  // An offset of 0 means that the file has no such table.
  const uint32_t extentAt = ReadLE32(b, 123), pairAt = ReadLE32(b, 131);
  const bool wantWidths = (flags & kMetricsWidths) != 0, wantKerning = (flags & kMetricsKerning) != 0;
  // Everything is checked before anything is stored.
  if (wantWidths && extentAt != 0) {
    if (first > last) RaiseFailure(kFailUnknownFormat, 0);
    // The sum is made in 64 bits so that a large offset cannot wrap. Codes 32 to 255 need 224
    // widths, or 448 bytes.
    const uint64_t end = uint64_t{extentAt} + uint64_t(last - first + 1) * 2;
    if (end > n) RaiseFailure(kFailUnknownFormat, 0);
  }
  int32_t pairs = 0;
  if (wantKerning && pairAt != 0) {
    if (uint64_t{pairAt} + 2 > n) RaiseFailure(kFailUnknownFormat, 0);
    pairs = ReadLE16(b, pairAt);
    if (pairs < 0 || uint64_t{pairAt} + 2 + uint64_t(pairs) * 4 > n) RaiseFailure(kFailUnknownFormat, 0);
  }
  const int64_t em = TagDictGetLong(font, tag::em);
  if (em <= 0 || em > 32767) RaiseFailure(4, 0);
  // The factor is a 16.16 number: an em of 2000 gives 131072, which is 2.0, and turns a width of
  // 500 into 1000.
  const Fixed scale = static_cast<Fixed>(em * 65536 / 1000);
  const auto scaleIn = [scale](int16_t v) { return FixedMul(DoubleToFixed(v), scale); };
  FontEncodingScope encoding(font);
  // The scope declared above puts the former default back when the read ends.
  EncodingSetDefault(kMetricsEncodingId);
  const int32_t windows = EncIdWindows();
  const int32_t maxChars = TagDictGetLong(font, tag::maxChars);
  if (wantWidths && extentAt != 0) {
    for (int32_t c = first; c <= last; ++c) {
      const int16_t width = ReadLE16(b, extentAt + static_cast<uint32_t>(c - first) * 2);
      // A Windows code that the font's encoding lacks comes back negative and is skipped, as is a
      // number from maxChars up.
      const int32_t target = ansi ? EncodingMapCodeAny(windows, kMetricsEncodingId, c) : c;
      if (target < 0 || target >= maxChars) continue;
      if (Obj ch = FontGetChar(font, target, nullptr, 1)) {
        TagDictPutMReal(ch, tag::width, 0, scaleIn(width));
        // Observers are told of each character whose width was stored.
        GetModelServices().PostFact(DictChangedName(), ch);
      }
    }
  }
  if (wantKerning && pairAt != 0 && pairs > 0) {
    Obj kern = TagDictGet(font, tag::kernPairs);
    // Missing kerning, or an object of another class in its place, is replaced by new kerning. It
    // is then fetched again, so that the pairs go into the object the font holds.
    if (!kern || !ObjectIsKindOf(kern, kClass_Kerning)) {
      TagDictPutObj(font, tag::kernPairs, kTagPutAdopt, NewKerning());
      kern = TagDictGet(font, tag::kernPairs);
    }
    int32_t stored = 0;
    for (int32_t i = 0; i < pairs; ++i) {
      const uint32_t at = pairAt + 2 + static_cast<uint32_t>(i) * 4;
      const uint16_t word = static_cast<uint16_t>(ReadLE16(b, at));
      const int16_t amount = ReadLE16(b, at + 2);
      // The low byte is the first character and the high byte the second: 0x5641 is 65 and 86, "A"
      // then "V".
      int32_t l = word & 0xFF, r = word >> 8;
      if (ansi) {
        l = EncodingMapCodeAny(windows, kMetricsEncodingId, l);
        r = EncodingMapCodeAny(windows, kMetricsEncodingId, r);
        // 255 stands for "no character" in this loop. A code that cannot be mapped becomes 255,
        // and the pair is then skipped below.
        if (l < 0 || l > 0xFFFF) l = 255;
        if (r < 0 || r > 0xFFFF) r = 255;
      }
      if (l == 255 || r == 255) continue;
      Send<sel::PutPair_t>(kern, l, r, scaleIn(amount));
      ++stored;
    }
    // One notice covers all the pairs, and none is posted when no pair was stored.
    if (stored > 0) GetModelServices().PostFact(DictChangedName(), kern);
  }
  return true;
}

// ---- the native metrics text ----

std::string FMRW::CharCodeToken(int32_t code) {
  std::string out;
  // Letters stand bare and other printable characters go in parentheses, with a backslash before a
  // parenthesis or backslash; the rest are written as numbers. So 65 gives "A", 40 gives "(\()",
  // 49 gives "(1)" and 200 gives "200". The parentheses keep the character "1" apart from the code
  // 1. Each token ends with a blank, so callers can join tokens directly.
  if ((code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z')) {
    out += static_cast<char>(code);
  } else if (code == '(' || code == ')' || code == '\\') {
    out = "(\\";
    out += static_cast<char>(code);
    out += ')';
  } else if (code >= 32 && code <= 126) {
    out = "(";
    out += static_cast<char>(code);
    out += ')';
  } else {
    out = Long(code);
  }
  return out + " ";
}

std::string FMRW::FMStreamWrite(Obj font, int32_t flags) {
  FontEmScope em(font);
  std::string out = "KipMetricsFile";
  out += kEol;
  out += G(FixedToDouble(EmScaleGetUserEm())) + " emsquare" + kEol;
  out += G(ToUser(TagDictGetMReal(font, tag::ascent))) + " ascent" + kEol;
  // The descent is written with its sign turned: a stored -200 becomes 200.
  out += G(ToUser(-TagDictGetMReal(font, tag::descent))) + " descent" + kEol;
  if (flags & kMetricsWidths) {
    out += std::string(kEol) + "% Output character spacing" + kEol;
    for (const auto& [num, ch] : Characters(font))
      if (IsUsed(ch)) out += CharCodeToken(num) + G(ToUser(TagDictGetMReal(ch, tag::width))) + " width" + kEol;
  }
  if (flags & kMetricsKerning) {
    out += std::string(kEol) + "% Output kerning pairs" + kEol;
    for (const Pair& p : KernPairs(font))
      out += CharCodeToken(p.first) + CharCodeToken(p.second) + G(ToUser(p.value)) + " kern" + kEol;
  }
  return out;
}

void FMRW::FMWrite(Obj font, const std::string& path, int32_t flags) {
  if (!font) RaiseFailure(kFailUnknownFormat, 0);
  // The text is finished before the file writer is called, so a failure while building it leaves
  // the target alone.
  const CaughtFailure f = CatchFailure([&] { WriteFileBeside(path, FMStreamWrite(font, flags)); });
  if (f.failed) RaiseFailure(f.code, f.value);
}

// ---- AFM ----

namespace {

// The code of a glyph name in an output encoding, as EncodingGetCode
// answers it (the last code holding the name), from one pass over an
// array of codes rather than one registry search per name; other vectors
// (sparse ones span the Unicode space) are searched name by name.
class OutputCodes {
 public:
  explicit OutputCodes(int32_t id) : id_(id) {
    Obj vector = EncodingGet(id);
    // Other kinds of vector leave direct_ false, and CodeOf then asks the registry for each name.
    if (!ObjectIsKindOf(vector, kClass_PSArray) && !ObjectIsKindOf(vector, kClass_SharedArray)) return;
    const int32_t n = PsOpLength(vector);
    last_.reserve(static_cast<size_t>(std::max<int32_t>(n, 0)));
    for (int32_t code = 0; code < n; ++code) {
      Obj name = PsOpGet(vector, code);
      // A later code overwrites an earlier one, which gives the last code holding the name. The
      // key is the name object itself, not its text.
      if (name && ObjectIsKindOf(name, kClass_MName)) last_[name] = code;
    }
    direct_ = true;
  }
  int32_t CodeOf(Obj name) const {
    if (!direct_) return EncodingGetCode(name, id_);
    const auto it = last_.find(name);
    return it == last_.end() ? -1 : it->second;
  }

 private:
  int32_t id_;
  bool direct_ = false;
  std::unordered_map<Obj, int32_t> last_;
};

}  // namespace


// Writes one "C" line for each used character with a usable name, ordered by output code. Codes
// come from the default encoding and names from id 1000, so both must be set up before the call.
// The number of lines written goes to lines and the number of names refused is added to notes;
// either may be null.
std::string AFMWrite::FMStreamWriteMetrics(Obj font, int32_t* lines, MetricsWriteNotes* notes) {
  const int32_t out = EncodingGetDefault();
  const OutputCodes outputCodes(out);
  // Character number -> output code for the names both encodings have
  // (-1: none).  A ".notdef" entry never has a code.
  std::vector<int32_t> codeOf;
  // Starting at 255 puts characters without a code at 256 or above, where the line shows -1 as
  // their code.
  int32_t highest = 255;
  if (Obj vector = TagDictGet(font, tag::Encoding); vector && ObjectRespondsTo(vector, sel::PsOpLength)) {
    const int32_t n = std::max<int32_t>(PsOpLength(vector), 0);
    codeOf.assign(static_cast<size_t>(n), -1);
    Obj notdef = EncodingNotdef();
    for (int32_t c = 0; c < n; ++c) {
      Obj name = PsOpGet(vector, c);
      if (!name || name == notdef || !ObjectIsKindOf(name, kClass_MName)) continue;
      const int32_t t = outputCodes.CodeOf(name);
      if (t < 0) continue;
      codeOf[static_cast<size_t>(c)] = t;
      highest = std::max(highest, t);
    }
  }
  // The used characters by output code; those without one follow the
  // highest code in number order.
  struct Line {
    int32_t code, num;
    Obj ch;
  };
  std::vector<Line> order;
  Obj owner = font;
  for (const auto& [num, ch] : Characters(font)) {
    if (!ch || !CharIsUsed(ch, &owner)) continue;
    const int32_t code = num >= 0 && static_cast<size_t>(num) < codeOf.size() ? codeOf[static_cast<size_t>(num)] : -1;
    // The first character without a code gets highest + 1, the next one more, so they sort behind
    // the coded ones and keep their number order.
    order.push_back({code >= 0 ? code : ++highest, num, ch});
  }
  // Two characters can share an output code when their numbers carry the same name; the character
  // number then settles the order.
  std::sort(order.begin(), order.end(),
            [](const Line& a, const Line& b) { return a.code != b.code ? a.code < b.code : a.num < b.num; });
  Obj names = EncodingGet(kMetricsEncodingId);
  std::string text;
  text.reserve(order.size() * 64);
  int32_t written = 0;
  for (const Line& line : order) {
    Obj nameObj = EncodingObjGetName(names, line.num);
    // A character without a name is written as ".notdef".
    const std::string_view name = nameObj ? MStrView(nameObj) : std::string_view(".notdef");
    if (!CleanGlyphName(name)) {
      if (notes) ++notes->namesLeftOut;
      continue;
    }
    FixRect box{};
    CharGetBBox(line.ch, &box);
    // A box whose edges are crossed means that there is no outline, and it is written as four
    // zeros.
    const bool empty = box.left > box.right || box.bottom > box.top;
    text += "C ";
    AppendLong(text, line.code > 255 ? -1 : line.code);
    text += " ; WX ";
    // Fractions are cut rather than rounded: 499.9 is written as 499.
    AppendLong(text, Trunc(ScaleToOutputReal(TagDictGetMReal(line.ch, tag::width))));
    text += " ; N ";
    text += name;
    text += " ; B ";
    if (empty) {
      text += "0 0 0 0";
    } else {
      AppendLong(text, Trunc(ScaleToOutputReal(box.left)));
      text += ' ';
      AppendLong(text, Trunc(ScaleToOutputReal(box.bottom)));
      text += ' ';
      AppendLong(text, Trunc(ScaleToOutputReal(box.right)));
      text += ' ';
      AppendLong(text, Trunc(ScaleToOutputReal(box.top)));
    }
    text += " ;";
    text += kEol;
    // Counted here and not from the list's size, because characters with refused names were passed
    // over.
    ++written;
  }
  if (lines) *lines = written;
  return text;
}

// Writes one KPX line for each pair of names, sorted by left and then right name. Pairs whose
// value is 0 are written too. The number of lines goes to lines, and pairs with an unusable name
// are added to notes.
std::string AFMWrite::FMStreamWriteKerning(Obj font, int32_t* lines, MetricsWriteNotes* notes) {
  // Pairs hold character numbers: their names come from the font's own
  // encoding (id 1000), whatever the output codes are.  Each number's name
  // is looked up once (empty when it cannot stand in a KPX line).
  Obj names = EncodingGet(kMetricsEncodingId);
  // These are views of the names' own text, not copies, so the name objects must outlive the text
  // built here.
  std::vector<std::string_view> nameOf;
  std::vector<bool> looked;
  const auto nameAt = [&](int32_t num) -> std::string_view {
    // KernPairs has masked the numbers to 16 bits, so the index is not negative and the tables
    // stay within 65,536 entries.
    const auto at = static_cast<size_t>(num);
    if (at >= looked.size()) {
      looked.resize(at + 1, false);
      nameOf.resize(at + 1);
    }
    // A separate mark is needed because an empty name is itself an answer: the number was looked
    // up and cannot be used.
    if (!looked[at]) {
      looked[at] = true;
      Obj name = EncodingObjGetName(names, num);
      const std::string_view text = name ? MStrView(name) : std::string_view();
      nameOf[at] = CleanGlyphName(text) ? text : std::string_view();
    }
    return nameOf[at];
  };
  struct Named {
    std::string_view left, right;
    Fixed value;
  };
  std::vector<Named> named;
  const std::vector<Pair> pairs = KernPairs(font);
  named.reserve(pairs.size());
  for (const Pair& p : pairs) {
    const std::string_view l = nameAt(p.first), r = nameAt(p.second);
    if (l.empty() || r.empty()) {
      if (notes) ++notes->pairsLeftOut;
      continue;
    }
    named.push_back({l, r, p.value});
  }
  // In name order; of two pairs with the same names the later one stands.
  std::stable_sort(named.begin(), named.end(), [](const Named& a, const Named& b) {
    return a.left != b.left ? a.left < b.left : a.right < b.right;
  });
  std::string text;
  text.reserve(named.size() * 24);
  int32_t written = 0;
  for (size_t i = 0; i < named.size(); ++i) {
    const Named& k = named[i];
    // Equal names stand side by side after the sort. Of three pairs "A V", the first two are
    // skipped here and the third is written.
    if (i + 1 < named.size() && named[i + 1].left == k.left && named[i + 1].right == k.right) continue;
    text += "KPX ";
    text += k.left;
    text += ' ';
    text += k.right;
    text += ' ';
    AppendLong(text, Trunc(ScaleToOutputReal(k.value)));
    text += kEol;
    ++written;
  }
  if (lines) *lines = written;
  return text;
}

std::string AFMWrite::FMStreamWrite(Obj font, int32_t flags, MetricsWriteNotes* notes) {
  // The counts announced are those of the lines that follow.
  int32_t charLines = 0, pairLines = 0;
  // The body is built before the header because its line counts have to be known by then. A part
  // that the flags do not ask for stays empty, with a count of 0.
  const std::string metrics = (flags & kMetricsWidths) ? FMStreamWriteMetrics(font, &charLines, notes) : std::string();
  const std::string kerning = (flags & kMetricsKerning) ? FMStreamWriteKerning(font, &pairLines, notes) : std::string();
  // The counts go into the shared output state, so they must be set before the templates are
  // expanded.
  PSOutputState& s = PSOutput();
  s.charCount = charLines;
  s.kernPairCount = pairLines;
  std::string text = Expand(font, "AFMHeader", true);
  const std::string trailer1 = Expand(font, "AFMTrailer1"), trailer2 = Expand(font, "AFMTrailer2");
  text.reserve(text.size() + metrics.size() + trailer1.size() + kerning.size() + trailer2.size());
  text += metrics;
  text += trailer1;
  text += kerning;
  text += trailer2;
  return text;
}

// The output set-up, the choice of path and the writing are left to WriteAtOutputEm; an empty path
// means a generated AFM name.
MetricsWriteNotes AFMWrite::FMWrite(Obj font, const std::string& path, int32_t flags) {
  return WriteAtOutputEm(font, path, kGeneratedAfm, kPSDescentNegated,
                         [flags](Obj f, MetricsWriteNotes* notes) { return FMStreamWrite(f, flags, notes); });
}

// ---- INF ----

std::string INFText(Obj font) {
  FontEncodingScope encoding(font);
  // The default encoding from before the set-up is chosen again after it, as in WriteAtOutputEm.
  const int32_t chosen = encoding.savedDefault;
  PSFontOutputSetup(font, 1000, 0);
  EncodingSetDefault(chosen);
  return Expand(font, "INFStrings");
}

void WriteINFFile(Obj font, const std::string& path) {
  if (!font) RaiseFailure(kFailUnknownFormat, 0);
  // The text is made first, so a failure there comes before a file name is generated or a file
  // written.
  const std::string text = INFText(font);
  WriteFileBeside(path.empty() ? GeneratedPath(font, kGeneratedInf) : path, text);
}

// ---- PFM ----

std::string PFMWrite::FMStreamWrite(Obj font, int32_t /*flags*/, MetricsWriteNotes* notes) {
  FontEmScope emScope(font);
  const int32_t defaultId = EncodingGetDefault();
  Obj defaultVector = EncodingGet(defaultId);
  // With the standard or the Windows encoding as default, the file is written in Windows codes
  // from 32 up. With another default its own codes are used, from 0. The character-set byte tells
  // a reader which case applies.
  const bool ansi = EncodingMatches(defaultVector, EncIdStandard()) || EncodingMatches(defaultVector, EncIdWindows());
  const int32_t mapId = ansi ? EncIdWindows() : defaultId;
  const int32_t firstCode = ansi ? 32 : 0;
  const std::string device = "PostScript";
  const std::string face = CleanToken(TextOf(font, tag::FamilyName));
  // The name the font program declares as its FontName: Windows pairs a
  // PFM with its program by this name.
  std::string psName = Expand(font, "^4");
  while (!psName.empty() && (psName.back() == '\r' || psName.back() == '\n')) psName.pop_back();
  // The three lengths include the zero byte that ends each string, since the offsets below are
  // sums of them.
  const int32_t deviceLen = static_cast<int32_t>(device.size()) + 1;
  const int32_t faceLen = static_cast<int32_t>(face.size()) + 1;
  const int32_t nameLen = static_cast<int32_t>(psName.size()) + 1;
  // Two bytes for each code: 448 when the codes start at 32, 512 when they start at 0.
  const int32_t extentBytes = (256 - firstCode) * 2;
  Obj doc = TagDictGet(font, tag::document);
  // The family goes into the high four bits, and the lowest bit is 1 for a font that is not
  // monospaced: family 2 with varying widths gives 33.
  const int32_t pitchFamily = (doc ? TagDictGetLong(doc, tag::PCFamily) : 0) * 16 + (FontIsMonospaced(font) ? 0 : 1);

  // Extents: every code the default width, then each used character below
  // 256 at its code of the map encoding.
  Fixed defaultWidth = 0x3E8000;  // 62.5
  Obj chars = TagDictGet(font, tag::chars);
  const int32_t bulletCode = EncodingMapCodeAny(EncIdMacintosh(), kMetricsEncodingId, 165);
  // Codes without a character of their own get the bullet's width if the font has a bullet;
  // otherwise 62.5 stays.
  if (bulletCode >= 0 && chars && LODictKnown(chars, bulletCode))
    if (Obj bullet = FontGetChar(font, bulletCode, nullptr, 0)) defaultWidth = TagDictGetMReal(bullet, tag::width);
  std::vector<Fixed> extents(static_cast<size_t>(256 - firstCode), defaultWidth);
  Fixed maxWidth = 0x3E8000;
  double sum = 0;
  int32_t count = 0;
  for (const auto& [num, ch] : Characters(font)) {
    // This relies on the characters coming in number order: the first one past 255 ends the loop.
    if (num > 255) break;
    if (!IsUsed(ch)) continue;
    const Fixed w = TagDictGetMReal(ch, tag::width);
    // The average and the largest width take in each used character up to 255, including those
    // with no code in the file.
    sum += w;
    ++count;
    const int32_t r = EncodingMapCodeAny(kMetricsEncodingId, mapId, num);
    // A character the map encoding lacks has a negative code and fails this test, so it changes no
    // extent.
    if (r >= firstCode && r < 256) extents[static_cast<size_t>(r - firstCode)] = w;
    maxWidth = std::max(maxWidth, w);
  }
  // No used character: the average is the default width, never 0 / 0.
  const Fixed average = count > 0 ? DoubleToFixed(sum / count / 65536.0) : defaultWidth;

  // Pairs keyed second x 256 + first: the file's order.
  std::map<int32_t, Fixed> table;
  for (const Pair& p : KernPairs(font)) {
    const int32_t l = EncodingMapCodeAny(kMetricsEncodingId, mapId, p.first);
    const int32_t r = EncodingMapCodeAny(kMetricsEncodingId, mapId, p.second);
    if (l < 0 || l > 255 || r < 0 || r > 255) {
      if (notes) ++notes->pairsLeftOut;
      continue;
    }
    // A pair without effect takes no room in the file and is not reported as left out.
    if (p.value == 0) continue;
    // "A" then "V" has the key 86 x 256 + 65 = 22081. If two pairs map to the same codes, the
    // later value replaces the earlier.
    table[r * 256 + l] = p.value;
  }
  // The count is a 16-bit word: pairs past 65,535 are left out.
  while (table.size() > 65535) {
    // The pairs dropped are those with the highest keys, so those with the highest second code go
    // first.
    table.erase(std::prev(table.end()));
    if (notes) ++notes->pairsCapped;
  }
  const int32_t pairCount = static_cast<int32_t>(table.size());
  // Two bytes for the count and four for each pair: 3 pairs take 14 bytes. Without pairs the table
  // is absent, count included.
  const int32_t kernBytes = pairCount > 0 ? pairCount * 4 + 2 : 0;

  FixRect box{};
  FontGetBBox(font, &box);
  const int64_t em = TagDictGetLong(font, tag::em);
  // The strings start at 199, after a header of 117 bytes, an extension of 30 and metrics of 52.
  // With strings of 11, 11 and 19 bytes the extents start at 240. Adding or removing a field below
  // means changing the fixed offsets too.
  const int32_t extentAt = 199 + deviceLen + faceLen + nameLen;
  std::string notice = TextOf(font, tag::Notice);
  for (char& c : notice)
    if (c == '\r' || c == '\n') c = ' ';
  if (notice.empty()) notice = "Created by " + (gAppVersion ? gAppVersion() : std::string("Kipwriter 5.0"));
  const PSOutputState& s = PSOutput();
  const auto trunc = [](Fixed v) { return Trunc(ScaleToOutputReal(v)); };
  const Fixed angle = TagDictGetMReal(font, tag::ItalicAngle);
  const int32_t u = EmScaleToUserRounded(TagDictGetMReal(font, tag::UnderlinePosition));
  const int32_t t = EmScaleToUserRounded(TagDictGetMReal(font, tag::UnderlineThickness));

  LE o;
  o.W(0x0100);
  // The length of the whole file. ReadMetricsBytes knows a PFM file by this value, so it must
  // equal the number of bytes written.
  o.D(extentAt + extentBytes + kernBytes);
  std::string copyright = notice.substr(0, 60);
  // A short notice ends with a zero byte and is filled up with blanks. One of 60 characters or
  // more fills the field and has no zero byte.
  if (copyright.size() < 60) copyright += '\0';
  copyright.resize(60, ' ');
  o.out += copyright;
  o.W(0x0081);
  o.W(10);
  o.W(300);
  o.W(300);
  o.W(FixToOutputUnits(box.top));
  // The height of the font's box beyond the em: a top of 900 and a bottom of -250 at an em of 1000
  // leave 150. The difference is taken in 64 bits before it is narrowed.
  o.W(FixToOutputUnits(static_cast<Fixed>(static_cast<int64_t>(box.top) - box.bottom - (em << 16))));
  o.W(TagDictGetMReal(font, tag::leading) >> 16);
  o.B(angle != 0 ? 1 : 0);
  o.B(0);
  o.B(0);
  o.W(TagDictGetLong(font, tag::Weight));
  // PFMRead finds this byte at offset 85 and maps the codes from Windows when it is 0.
  o.B(ansi ? 0 : 2);
  o.W(0);
  o.W(FixToOutputUnits(static_cast<Fixed>(static_cast<int64_t>(box.top) - box.bottom)));
  o.B(pitchFamily);
  o.W(trunc(average));
  o.W(trunc(maxWidth));
  o.B(firstCode);
  o.B(255);
  // This code and the next are stored as distances from the first code: 117 and 0 when the codes
  // start at 32.
  o.B(149 - firstCode);
  o.B(32 - firstCode);
  o.W(0);
  // This offset leads to the device string and the next one to the face name that follows it.
  o.D(199);
  o.D(199 + deviceLen);
  o.D(0);
  o.D(0);
  // The extension.
  o.W(30);
  o.D(147);
  o.D(extentAt);
  o.D(0);
  // PFMRead takes 0 here as "no pairs", so the offset is written only when the table follows.
  o.D(pairCount > 0 ? extentAt + extentBytes : 0);
  o.D(0);
  // The offset of the PostScript name, behind the device and face strings.
  o.D(199 + deviceLen + faceLen);
  o.D(0);
  // The extended text metrics.
  o.W(52);
  o.W(240);
  o.W(0);
  o.W(1000);
  o.W(3);
  o.W(1000);
  o.W(1000);
  o.W(s.capHeight);
  o.W(s.xHeight);
  o.W(s.ascender);
  // The descender is written without its sign.
  o.W(std::abs(static_cast<int32_t>(s.descender)));
  // The angle is in tenths of a degree: -12 is written as -120.
  o.W(std::lround(FixedToDouble(angle) * 10));
  o.W(-500);
  o.W(250);
  o.W(500);
  o.W(500);
  // The underline position is written with its sign turned: -100 becomes 100.
  o.W(-u);
  o.W(t);
  o.W((-u) / 2);
  o.W(-u);
  o.W(t / 2);
  o.W(t / 2);
  o.W(500);
  o.W(t);
  // The same count stands at the head of the pair table, and both come from pairCount after the
  // cap.
  o.W(pairCount);
  o.W(0);
  // The strings, the extents and the pairs.
  o.out += device;
  o.out += '\0';
  o.out += face;
  o.out += '\0';
  o.out += psName;
  o.out += '\0';
  for (Fixed w : extents) o.W(trunc(w));
  if (kernBytes > 0) {
    o.W(pairCount);
    for (const auto& [key, value] : table) {
      // The low byte of the key is the first character, as PFMRead expects. The map yields its
      // keys in rising order, so the pairs are sorted by second code and then by first.
      o.B(key & 0xFF);
      o.B(key >> 8);
      o.W(trunc(value));
    }
  }
  return o.out;
}

// The flags are passed on but FMStreamWrite does not use them, so a PFM file holds both widths and
// pairs whatever they say.
MetricsWriteNotes PFMWrite::FMWrite(Obj font, const std::string& path, int32_t flags) {
  return WriteAtOutputEm(font, path, kGeneratedPfm, 0,
                         [flags](Obj f, MetricsWriteNotes* notes) { return FMStreamWrite(f, flags, notes); });
}

// Writes one metrics file: format 1 is the native text, 2 is AFM and 3 is PFM. Another format or a
// null font fails before the encodings are touched.
MetricsWriteNotes MetricsExportFile(Obj font, const std::string& path, int16_t format, int32_t flags) {
  if (!font || format < 1 || format > 3) RaiseFailure(kFailUnknownFormat, 0);
  FontEncodingScope encoding(font);
  // For PFM the standard encoding is made the default, which leads its writer to Windows codes
  // from 32. The other formats use the font's own encoding, registered as id 1000 by the scope
  // above.
  EncodingSetDefault(format == 3 ? EncIdStandard() : kMetricsEncodingId);
  switch (format) {
    // The native writer keeps no notes, so the answer is empty.
    case 1: FMRW::FMWrite(font, path, flags); return {};
    case 2: return AFMWrite::FMWrite(font, path, flags);
    default: return PFMWrite::FMWrite(font, path, flags);
  }
}

// Reads the kerning of a metrics file without changing the font. A temporary dictionary stands in
// for the font and is filled by the usual reader. The kerning comes back retained, so the caller
// must release it; a file that yields no pairs is a failure.
Obj MetricsImportKerningForAutoKern(Obj font, const std::string& path) {
  if (!font) RaiseFailure(kFailNoKerningPairs, 0);
  Obj dict = ObjectRetain(Send<sel::New_t>(kClass_TagDict));
  Obj kerning = nullptr;
  const CaughtFailure f = CatchFailure([&] {
    // The readers need the em to scale values and the encoding to turn names or codes into
    // character numbers, so the temporary dictionary gets both from the font.
    TagDictPutLong(dict, tag::em, 0, TagDictGetLong(font, tag::em));
    TagDictPutObj(dict, tag::Encoding, 0, TagDictGet(font, tag::Encoding));
    TagDictPutObj(dict, tag::kernPairs, kTagPutAdopt, NewKerning());
    const bool ok = FMRW::FMRead(dict, path, kMetricsKerning);
    Obj pairs = TagDictGet(dict, tag::kernPairs);
    if (!ok || !pairs || KerningPairCount(pairs) == 0) RaiseFailure(kFailNoKerningPairs, 0);
    // The dictionary is released below, so the kerning needs a reference of its own to outlive it.
    kerning = ObjectRetain(pairs);
  });
  ObjectRelease(dict);
  if (f.failed) RaiseFailure(f.code, f.value);
  return kerning;
}

// Turns the counts of what a writer left out into sentences for the user. The text is empty when
// nothing was left out, and pfm selects the reason given for pairs.
std::string MetricsNotesText(const MetricsWriteNotes& notes, bool pfm) {
  const auto count = [](int32_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  std::string text;
  // Sentences are parted by one blank, with none before the first.
  const auto add = [&text](const std::string& sentence) { text += (text.empty() ? "" : " ") + sentence; };
  if (notes.namesLeftOut > 0)
    add(count(notes.namesLeftOut, "glyph was left out because its name holds a blank or a control character.",
              "glyphs were left out because their names hold blanks or control characters."));
  if (notes.pairsLeftOut > 0)
    add(pfm ? count(notes.pairsLeftOut, "kerning pair was left out because a glyph in it has no code from 0 to 255.",
                    "kerning pairs were left out because a glyph in each has no code from 0 to 255.")
            : count(notes.pairsLeftOut, "kerning pair was left out because a glyph in it has no usable name.",
                    "kerning pairs were left out because a glyph in each has no usable name."));
  if (notes.pairsCapped > 0)
    add(count(notes.pairsCapped, "kerning pair was left out because a PFM file holds at most 65,535 pairs.",
              "kerning pairs were left out because a PFM file holds at most 65,535 pairs."));
  return text;
}

// The function is called when a PFM file needs it, not here; passing null brings the fixed text
// back.
void SetMetricsAppVersion(std::string (*version)()) { gAppVersion = version; }

}  // namespace kip
