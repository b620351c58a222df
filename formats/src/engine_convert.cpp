// The editor font converter.
#include "kip/formats/engine_convert.h"
#include "kip/formats/kept_tables.h"
#include "kip/formats/source_hinting.h"
#include "kip/formats/source_layout.h"
#include "kip/engine/font/font.h"
#include "kip/engine/opentype/layout_remap.h"
#include "kip/engine/font/layout.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

#include "kip/engine/errors.h"
#include "kip/formats/engine_composites.h"
#include "kip/formats/engine_transfer.h"
#include "kip/formats/font_files.h"
#include "kip/formats/otf_editor.h"
#include "kip/model/bitmap_objects.h"
#include "kip/model/clusters.h"
#include "kip/model/encoding.h"
#include "kip/model/hints.h"
#include "kip/model/kerning.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/tag_dict.h"

namespace kip {

namespace {
// Makes path, which must not exist yet (created exclusively, private to
// the user), empty.  False when it exists or cannot be made.
bool CreateNewFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  if (::close(fd) != 0) {
    ::unlink(path.c_str());
    return false;
  }
  return true;
}

// The glyphs a TrueType or PostScript order puts first: the names looked
// up (the first is the name it goes out under when it is found by its code
// or made), the candidate whose advance a made glyph takes, the code it is
// found by, and what is made when it is missing.
struct Required {
  std::vector<const char*> names;
  const char* alternative;
  int32_t code;
  int kind;  // 1 the .notdef box, 2 a quarter-em space, 0 nothing
};

const std::vector<Required>& TrueTypeRequired() {
  static const std::vector<Required> table = {
      {{".notdef"}, nullptr, -1, 1},
      {{"NULL", "NUL", ".null"}, nullptr, 0, 0},
      {{"CR", "cr", "carriagereturn", "nonmarkingreturn", ".002"}, "space", 13, 0},
      {{"space", "uni0020", "nbspace", "u0020"}, nullptr, 32, 2}};
  return table;
}

const std::vector<Required>& NotdefSpaceRequired() {
  static const std::vector<Required> table = {TrueTypeRequired()[0], TrueTypeRequired()[3]};
  return table;
}

bool FeatureNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

// Feature text with the glyph names of `renamed` (old -> new) replaced:
// every name word ("\" before it or not) outside comments and strings,
// but not a class name ("@..."), nor the tag or label after "feature",
// "script", "language", "languagesystem" (two), "lookup", "table" and "}".
std::string RenameFeatureGlyphs(const std::string& text,
                                const std::unordered_map<std::string, std::string>& renamed) {
  std::string out;
  out.reserve(text.size() + 64);
  int tagsToSkip = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '#') {
      const size_t end = std::min(text.find('\n', i), text.size());
      out.append(text, i, end - i);
      i = end;
    } else if (c == '"') {
      const size_t close = text.find('"', i + 1);
      const size_t end = close == std::string::npos ? text.size() : close + 1;
      out.append(text, i, end - i);
      i = end;
    } else if (c == '@' || c == '\\' || FeatureNameChar(c)) {
      size_t start = i + (c == '@' || c == '\\' ? 1 : 0), end = start;
      while (end < text.size() && FeatureNameChar(text[end])) ++end;
      const std::string word = text.substr(start, end - start);
      out.append(text, i, start - i);
      const auto it = c != '@' && tagsToSkip == 0 ? renamed.find(word) : renamed.end();
      out += it != renamed.end() ? it->second : word;
      if (tagsToSkip > 0 && !word.empty()) {
        --tagsToSkip;
      } else if (c != '@' && c != '\\') {
        if (word == "feature" || word == "script" || word == "language" || word == "lookup" || word == "table")
          tagsToSkip = 1;
        else if (word == "languagesystem")
          tagsToSkip = 2;
      }
      i = std::max(end, i + 1);
    } else {
      if (c == '}') tagsToSkip = 1;
      out += c;
      ++i;
    }
  }
  return out;
}
}  // namespace

bool IsFeatureGlyphName(const std::string& name) {
  if (name.empty() || name.size() > 63) return false;
  if (name[0] >= '0' && name[0] <= '9') return false;
  if (name[0] == '-') return false;
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

Kip2BVTransfer::~Kip2BVTransfer() {
  if (!workFile_.empty()) ::unlink(workFile_.c_str());
}

void InitTransferOptions(TransferOptions* options) {
  if (!options) return;
  *options = TransferOptions{};
  options->nameTable = StandardEngineNameTable();
}

int32_t EditorToFontUnits(Fixed value, int32_t userEm, Fixed em) {
  if (em <= 0) return 0;
  const double user = static_cast<double>(value) * userEm / static_cast<double>(em);
  const double r = std::floor(user + 0.5);
  return static_cast<int32_t>(std::clamp(r, -2147483648.0, 2147483647.0));
}

class EditorFontConverter {
 public:
  EditorFontConverter(Kip2BVTransfer* t, Obj font) : t_(t), font_(font) {
    em_ = TagDictGetMReal(font, tag::em);
    if (em_ <= 0) em_ = kDefaultEm << 16;
    userEm_ = TagDictKnown(font, tag::UserEm) ? TagDictGetLong(font, tag::UserEm) : em_ >> 16;
    if (userEm_ <= 0) userEm_ = em_ >> 16;
    encoding_ = TagDictGet(font, tag::Encoding);
    chars_ = TagDictGet(font, tag::chars);
    // The font's own values every glyph asks for, looked up once: the
    // strikes and background images of its document, and the ascent and
    // descent a glyph's vertical metrics start from.
    if (Obj doc = TagDictGet(font, tag::document)) {
      strikes_ = TagDictGet(doc, tag::bitmapFonts);
      if (strikes_ && !ObjectRespondsTo(strikes_, sel::MListSize)) strikes_ = nullptr;
      background_ = TagDictGet(doc, tag::background);
    }
    ascent_ = TagDictGetMReal(font, tag::ascent);
    descent_ = TagDictGetMReal(font, tag::descent);
  }

  void Run();

 private:
  int32_t U(Fixed v) const { return EditorToFontUnits(v, userEm_, em_); }
  std::string NameAt(int32_t code) const {
    if (!renamedCodes_.empty()) {
      const auto it = renamedCodes_.find(code);
      if (it != renamedCodes_.end()) return it->second;
    }
    const char* s = TextAt(code);
    return s && std::strcmp(s, ".notdef") != 0 ? std::string(s) : std::string();
  }
  // The encoding's text at a code as it stands (".notdef" too), nullptr
  // when it has none.  Every glyph, component and pair asks for names: the
  // encoding's texts are read in one pass on the first question (nothing
  // the conversion does changes the encoding), each string touched once
  // rather than at every question.
  const char* TextAt(int32_t code) const {
    IndexEncoding();
    return code >= 0 && static_cast<size_t>(code) < textOfCode_.size() ? textOfCode_[static_cast<size_t>(code)]
                                                                         : nullptr;
  }
  // The first code the encoding gives the name, -1 when none (the
  // required glyphs and the source's order ask for thousands of names).
  int32_t CodeOfName(std::string_view name) const {
    IndexEncoding();
    const auto it = codeOfName_.find(name);
    return it != codeOfName_.end() ? it->second : -1;
  }
  // The pass of TextAt and CodeOfName: the texts by code, and the first
  // code of each text (the keys are the encoding's own strings).
  void IndexEncoding() const {
    if (codesIndexed_) return;
    codesIndexed_ = true;
    if (!encoding_) return;
    const int32_t n = std::max(PsOpLength(encoding_), 0);
    textOfCode_.assign(static_cast<size_t>(n), nullptr);
    codeOfName_.reserve(static_cast<size_t>(std::min(n, (chars_ ? ArrayGetCount(chars_) : 0) + 64)));
    for (int32_t i = 0; i < n; ++i)
      if (Obj e = PsOpGet(encoding_, i))
        if (const char* text = MStrText(e)) {
          textOfCode_[static_cast<size_t>(i)] = text;
          codeOfName_.try_emplace(std::string_view(text), i);
        }
  }
  // FontCharNumForUnicode through a copy of the font's index made on the
  // first question (nothing the conversion does changes the font's codes):
  // each glyph asks for its codes, and the index's own look-up is a search.
  // The copy is a list sorted by code, searched by halves: one small
  // block, where a hash map's nodes were scattered over the heap.
  int32_t CharNumForUnicode(int32_t u) const {
    if (u < 0) return -1;
    if (!unicodeIndexed_) {
      unicodeIndexed_ = true;
      if (Obj index = FontUnicodeDict(font_)) {
        Send<sel::LLDictForAll_t>(index, [](int32_t key, int32_t value, intptr_t a, Obj) {
          reinterpret_cast<std::vector<std::pair<int32_t, int32_t>>*>(a)->emplace_back(key, value);
        }, reinterpret_cast<intptr_t>(&charNumOfUnicode_), false);
        // Of a code given twice the later value stands, as a map's would.
        std::stable_sort(charNumOfUnicode_.begin(), charNumOfUnicode_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::pair<int32_t, int32_t>> unique;
        unique.reserve(charNumOfUnicode_.size());
        for (const auto& p : charNumOfUnicode_) {
          if (!unique.empty() && unique.back().first == p.first)
            unique.back().second = p.second;
          else
            unique.push_back(p);
        }
        charNumOfUnicode_ = std::move(unique);
      }
    }
    const auto it = std::lower_bound(charNumOfUnicode_.begin(), charNumOfUnicode_.end(), u,
                                     [](const std::pair<int32_t, int32_t>& p, int32_t c) { return p.first < c; });
    return it != charNumOfUnicode_.end() && it->first == u ? it->second : -1;
  }
  Obj CharByUnicode(int32_t u) const {
    const int32_t n = CharNumForUnicode(u);
    return n >= 0 && LODictKnown(chars_, n) ? LODictGet(chars_, n) : nullptr;
  }
  void SendNames();
  void SendMetrics();
  void SendGlyphs();
  void SendGlyph(int32_t code, const std::string& name, Obj ch);
  void SendOutline(int32_t code, Obj ch);
  void SendHints(Obj ch);
  void SendBitmaps(Obj ch);
  void SendBackground(Obj ch);
  void SendKerning();
  void SendVerticalKerning();
  void KeepSourceLayout(const LayoutTexts& texts);
  void KeepSourceTables();
  void KeepSourcePrograms();
  void SendLayoutTexts(const LayoutTexts& texts);
  const std::vector<Required>* RequiredTable() const;
  Obj FindRequired(const Required& r, std::string* under) const;
  void PlanRenames();

  Kip2BVTransfer* t_;
  Obj font_;
  Obj encoding_ = nullptr;
  Obj chars_ = nullptr;
  Obj strikes_ = nullptr;
  Obj background_ = nullptr;
  mutable std::vector<std::pair<int32_t, int32_t>> charNumOfUnicode_;  // (code, character), by code
  mutable bool unicodeIndexed_ = false;
  Fixed ascent_ = 0;
  Fixed descent_ = 0;
  Fixed em_ = 0;
  int32_t userEm_ = 1000;
  std::vector<bool> sent_;
  // The source's glyph names in its order, while its own layout tables are
  // carried: glyphs go out in that order, so the tables' glyph ids keep
  // their order.
  std::vector<std::string> sourceOrder_;
  // Glyphs that go out under a required name in place of their own (a
  // space named "cid1" becomes "space"): by code, and old name -> new for
  // the feature text.  Kerning, components and layout follow the new name.
  std::unordered_map<int32_t, std::string> renamedCodes_;
  std::unordered_map<std::string, std::string> renamedNames_;
  struct FoundRequired {
    const Required* entry;
    Obj ch;
    std::string under;
  };
  mutable std::vector<FoundRequired> foundRequired_;
  mutable std::vector<const char*> textOfCode_;                       // the encoding's text by code
  mutable std::unordered_map<std::string_view, int32_t> codeOfName_;  // the first code of each name
  mutable bool codesIndexed_ = false;
  std::string kerningDigest_;  // KerningDigest of the font, while its layout texts go out
  // The source's own TrueType programs, read once while they may be kept:
  // the names of their glyphs, and CharOutlineDigest of those characters
  // as they were sent.
  std::optional<SourceHinting> sourceHinting_;
  std::unordered_set<std::string_view> programNames_;  // the names of sourceHinting_'s glyphs
  std::unordered_map<Obj, uint64_t> outlineDigests_;
};

void EditorFontConverter::SendNames() {
  if (Obj c = TagDictGet(font_, tag::Copyright); c && ObjectIsKindOf(c, kClass_LODict)) {
    const int32_t keys[][2] = {{2, 0}, {3, 7}, {0, 8}, {4, 9}, {7, 13}, {6, 11}, {5, 12}, {8, 14}};
    for (const auto& k : keys) {
      if (!LODictKnown(c, k[0])) continue;
      if (const char* s = LODictGetCStr(c, static_cast<uint16_t>(k[0]))) t_->set_name(k[1], s);
    }
  }
  const std::pair<uint16_t, int32_t> tags[] = {{tag::FamilyName, 23},      {tag::StyleName, 24},
                                               {tag::name, 27},            {tag::PostScriptFontName, 28},
                                               {tag::StylingGroupName, 25}, {tag::FontVersionRecord, 5},
                                               {tag::Notice, 10},          {tag::Vendor, 20}};
  for (const auto& [tg, kind] : tags) {
    if (const char* s = TagDictGetCStr(font_, tg)) t_->set_name(kind, s);
  }
  // The file's own name records, as read (those of a renamed name left out).
  for (const KeptNameRecord& r : KeptNameRecordsToWrite(font_))
    t_->add_name_record(r.nameId, r.text.c_str(), eng::NameRecordKey(r.platform, r.encoding, r.language));
  if (TagDictKnown(font_, tag::Embedding)) t_->set_flag(1, TagDictGetLong(font_, tag::Embedding));
  if (TagDictKnown(font_, tag::IsFixedWidth)) t_->set_flag(2, TagDictGetLong(font_, tag::IsFixedWidth));
  if (TagDictKnown(font_, tag::StylingLinkValue)) t_->set_flag(3, TagDictGetLong(font_, tag::StylingLinkValue));
  if ((TagDictGetLong(font_, tag::flags) & kFontFlagVerticalMetrics) != 0) t_->set_flag(4, 1);
}

void EditorFontConverter::SendMetrics() {
  t_->set_value(1, userEm_);
  const auto value = [&](uint16_t tg, int32_t kind, bool negate) {
    if (!TagDictKnown(font_, tg)) return;
    const Fixed v = TagDictGetMReal(font_, tg);
    t_->set_value(kind, negate ? -U(v) : U(v));
  };
  value(tag::ascent, 2, false);
  value(tag::descent, 3, true);
  value(tag::leading, 4, false);
  value(tag::SaveZoneTop, 9, false);
  value(tag::SaveZoneBottom, 10, true);
  if (TagDictKnown(font_, tag::HheaAscent) || TagDictKnown(font_, tag::HheaDescent)) {
    for (const auto& [tg, kind] : {std::pair{tag::HheaAscent, 32}, {tag::HheaDescent, 33}, {tag::HheaLineGap, 34}})
      t_->set_value(kind, TagDictKnown(font_, tg) ? U(TagDictGetMReal(font_, tg)) : 0);
  }
  value(tag::XHeight, 11, false);
  value(tag::CapsHeight, 12, false);
  if (Obj zones = TagDictGet(font_, tag::yZones); zones && ObjectIsKindOf(zones, kClass_BlueZone)) {
    for (int32_t i = 0, n = BlueZoneCount(zones); i < n; ++i) {
      const BlueZoneRecord z = BlueZoneAt(zones, i);
      const int32_t kind = z.kind != kZoneBelow ? 13 : 14;
      t_->set_value(kind, U(z.bottom));
      t_->set_value(kind, U(z.top));
    }
  }
  if (TagDictKnown(font_, tag::ItalicAngle)) {
    t_->set_metric(5, static_cast<double>(TagDictGetMReal(font_, tag::ItalicAngle)) * userEm_ / em_);
  }
  if (TagDictKnown(font_, tag::Weight)) t_->set_value(6, TagDictGetLong(font_, tag::Weight));
  if (TagDictKnown(font_, tag::OS2_usWidthClass)) t_->set_value(21, TagDictGetLong(font_, tag::OS2_usWidthClass));
  FixPoint date;
  // The date point holds the high half first; kind 22 is the high half.
  if (TagDictGetPoint(font_, tag::CreationDate, &date)) {
    t_->set_value(22, date.x);
    t_->set_value(23, date.y);
  }
  if (TagDictKnown(font_, tag::FontVersion)) t_->set_value(24, TagDictGetLong(font_, tag::FontVersion));
  value(tag::UnderlinePosition, 7, false);
  value(tag::UnderlineThickness, 8, false);
  t_->set_font_type(t_->options_.outputFormat == 7 ? 7 : 0);
  const int32_t range = t_->options_.encodingRange <= 1 ? 256 : (encoding_ ? PsOpLength(encoding_) : 0);
  for (int32_t code = 0; code < range && code < 256; ++code) {
    const std::string n = NameAt(code);
    if (!n.empty()) t_->set_encoding_name(code, n.c_str());
  }
}

void EditorFontConverter::SendOutline(int32_t code, Obj ch) {
  // The outline of a glyph whose own TrueType program may be kept is
  // digested in the walk that sends it (the digest tells whether the
  // program still fits it).
  std::optional<OutlineDigest> digest;
  if (!programNames_.empty())
    if (const char* text = TextAt(code); text && programNames_.count(text)) digest.emplace(t_);
  Obj list = CharPathList(ch);
  if (digest) outlineDigests_[ch] = digest->value;
  if (!list) return;
  struct Walk {
    EditorFontConverter* self;
    OutlineDigest* digest;
  } walk{this, digest ? &*digest : nullptr};
  MListEach(list, [](Obj e, intptr_t a, Obj, int32_t) {
    auto* w = reinterpret_cast<Walk*>(a);
    EditorFontConverter* self = w->self;
    if (ObjectIsKindOf(e, kClass_CharCompPath)) {
      if (w->digest) w->digest->Component(self->font_, e);
      const int32_t base = Send<sel::GetCharNum_t>(e);
      Matrix m, inverse;
      Send<sel::GetMatrix_t>(e, &m, &inverse);
      std::string name = self->NameAt(base);
      if (name.empty()) return;
      FixPoint origin;
      MatrixTransformPoint(m, 0, 0, &origin);
      self->t_->add_component_by_name(name.c_str(), self->U(origin.x), self->U(origin.y), m.real(kMa), m.real(kMd));
      return;
    }
    if (w->digest)
      SendPathOutline(w->digest, e, self->userEm_, self->em_);
    else
      SendPathOutline(self->t_, e, self->userEm_, self->em_);
  }, reinterpret_cast<intptr_t>(&walk));
  if (digest) outlineDigests_[ch] = digest->value;
}

void EditorFontConverter::SendHints(Obj ch) {
  Obj hints = TagDictGet(ch, tag::hints);
  if (!hints) return;
  for (int32_t type : {1, 0}) {
    Obj list = Send<sel::GetHintOfType_t>(hints, type, 1);
    if (!list) continue;
    uint8_t rec[kStemRecordSize];
    for (int32_t i = 0; Send<sel::GetIndexItem_t>(list, i, rec); ++i) {
      const StemRecord s = UnpackStem(rec);
      const int32_t a = U(s.e1), b = U(s.e2);
      if (type == 1) {
        t_->add_hstem(a, b - a);
      } else {
        t_->add_vstem(a, b - a);
      }
    }
  }
}

// Every strike's bitmap of the character: its pixel rectangle exactly
// (left, bottom + 1 as the image's offset; its width and height), rows
// bottom first at the bitmap's own stride, the advance in pixels.
void EditorFontConverter::SendBitmaps(Obj ch) {
  Obj strikes = strikes_;
  if (!strikes) return;
  const int32_t number = TagDictGetLong(ch, tag::charNum);
  for (int32_t i = 0, n = MListSize(strikes); i < n; ++i) {
    Obj strike = MListAt(strikes, i);
    if (!strike) continue;
    const int32_t ppem = TagDictGetLong(strike, tag::em);
    bool created = false;
    Obj bch = FontGetChar(strike, number, &created, 0);
    Obj bitmap = bch ? TagDictGet(bch, tag::bits) : nullptr;
    if (ppem < 1 || !bitmap || !ObjectIsKindOf(bitmap, kClass_Bitmap)) continue;
    if (BMUnpack(bitmap, false)) continue;
    BitmapBitsInfo info;
    const uint8_t* top = BMGetBitsInfo(bitmap, &info);
    BitmapLayout l;
    if (!BitmapLayoutFor(info.bounds, &l) || l.rowBytes != info.rowBytes) continue;
    // The engine's origin is the left column and the bottom row.
    const int32_t left = l.left, bottom = l.top - l.height + 1;
    const int32_t width = l.width, height = l.height;
    const int32_t rowBytes = l.rowBytes;
    if (width < 1 || height < 1) continue;
    std::vector<uint8_t> rows(static_cast<size_t>(height) * rowBytes);
    for (int32_t r = 0; r < height; ++r) {
      std::memcpy(rows.data() + static_cast<size_t>(r) * rowBytes, top + static_cast<size_t>(height - 1 - r) * rowBytes,
                  static_cast<size_t>(rowBytes));
    }
    eng::TRANSFER_IMAGE image;
    image.width = width;
    image.height = height;
    image.bytesPerRow = rowBytes;
    image.bits = rows.data();
    t_->add_bitmap(&image, ppem, left, bottom, FixedRound(TagDictGetMReal(bch, tag::width)));
  }
}

// The images of the character's background character, each over its box
// in font units, rows bottom first at the image's own stride (the engine
// keeps the last one sent).
void EditorFontConverter::SendBackground(Obj ch) {
  Obj background = background_;
  if (!background) return;
  const int32_t number = TagDictGetLong(ch, tag::charNum);
  Obj bg = LODictKnown(background, number) ? LODictGet(background, number) : nullptr;
  Obj bits = bg ? TagDictGet(bg, tag::bits) : nullptr;
  if (!bits || !ObjectIsKindOf(bits, kClass_MList)) return;
  for (int32_t i = 0, n = MListSize(bits); i < n; ++i) {
    Obj bitmap = MListAt(bits, i);
    if (!bitmap || !ObjectIsKindOf(bitmap, kClass_Bitmap)) continue;
    if (BMUnpack(bitmap, false)) continue;
    FixRect box;
    BMGetBBox(bitmap, &box, true, false);
    BitmapBitsInfo info;
    const uint8_t* top = BMGetBitsInfo(bitmap, &info);
    BitmapLayout l;
    if (!BitmapLayoutFor(info.bounds, &l) || l.rowBytes != info.rowBytes) continue;
    const int32_t rows = l.height, rowBytes = l.rowBytes, columns = l.width;
    if (rows < 1 || columns < 1 || BitmapRectEmpty(box)) continue;
    std::vector<uint8_t> bottomFirst(static_cast<size_t>(rows) * rowBytes);
    for (int32_t r = 0; r < rows; ++r) {
      std::memcpy(bottomFirst.data() + static_cast<size_t>(r) * rowBytes,
                  top + static_cast<size_t>(rows - 1 - r) * rowBytes, static_cast<size_t>(rowBytes));
    }
    eng::TRANSFER_IMAGE image;
    image.width = columns;
    image.height = rows;
    image.bytesPerRow = rowBytes;
    image.bits = bottomFirst.data();
    t_->set_background(&image, U(box.left), U(box.bottom), U(box.right), U(box.top));
  }
}

void EditorFontConverter::SendGlyph(int32_t code, const std::string& given, Obj ch) {
  std::string name = given;
  int32_t unicode = TagDictKnown(ch, tag::Unicode) ? TagDictGetLong(ch, tag::Unicode) : -1;
  // A code two characters hold (a damaged character map gave it twice)
  // goes to the one the font's own look-up finds, as the editor shows it;
  // the other keeps its name without it and the report says so.
  if (unicode >= 0 && code >= 0) {
    const int32_t holder = CharNumForUnicode(unicode);
    if (holder >= 0 && holder != code) {
      char text[32];
      std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(unicode));
      const std::string other = NameAt(holder), self = given.empty() ? "#" + std::to_string(code) : given;
      t_->reportNotes.emplace_back(1, "the glyphs \"" + other + "\" and \"" + self + "\" both have " + text +
                                          ": it stays with \"" + other + "\" and \"" + self + "\" is left without it");
      unicode = -1;
    }
  }
  if (name.empty() && unicode >= 0) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, unicode > 0xFFFF ? "u%.5X" : "uni%.4X", static_cast<unsigned>(unicode));
    name = buffer;
  }
  // Every code of the glyph: one glyph, several cmap entries.  A further
  // code another character holds as its own Unicode was given to that
  // character by the user and stays with it.
  std::vector<int32_t> codes = {unicode};
  for (const int32_t c : CharMoreUnicodes(ch)) {
    if (c == unicode) continue;
    const int32_t holder = CharNumForUnicode(c);
    if (holder < 0 || holder == code) {
      codes.push_back(c);
    } else {
      char text[32];
      std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
      t_->reportNotes.emplace_back(0, "the glyphs \"" + NameAt(holder) + "\" and \"" + name + "\" both have " + text +
                                          ": it stays with \"" + NameAt(holder) + "\" and \"" + name +
                                          "\" is left without it");
    }
  }
  // A glyph without a code whose name gives one another glyph holds (the
  // source mapped it there: Gcedilla beside Gcommaaccent, both U+0122 by
  // the glyph-name list) keeps its name without the code; the report says so.
  if (codes.size() == 1 && unicode < 0 && !name.empty()) {
    const int32_t implied = GlyphNameTextToUnicode(name.c_str());
    const int32_t holder = implied >= 0 ? CharNumForUnicode(implied) : -1;
    if (holder >= 0 && holder != code) {
      char text[32];
      std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(implied));
      t_->reportNotes.emplace_back(0, "the glyphs \"" + NameAt(holder) + "\" and \"" + name + "\" both name " + text +
                                          ": it stays with \"" + NameAt(holder) + "\", as the font maps it, and \"" +
                                          name + "\" keeps its name without it");
    }
  }
  // CharVertTop and CharVertAdvance, from the font's values read once when
  // the character is the font's own.
  Fixed vertTop = 0, vertAdvance = 0;
  if (TagDictGet(ch, tag::font) == font_) {
    vertTop = ascent_;
    vertAdvance = ascent_ + descent_;
    if (TagDictKnown(ch, tag::vertOrigin)) vertTop += TagDictGetMReal(ch, tag::vertOrigin);
    if (TagDictKnown(ch, tag::vertWidth)) vertAdvance += TagDictGetMReal(ch, tag::vertWidth);
  } else {
    vertTop = CharVertTop(ch);
    vertAdvance = CharVertAdvance(ch);
  }
  const int32_t top = U(vertTop);
  const int32_t advance = U(vertAdvance);
  t_->begin_glyph(name.c_str(), codes.data(), static_cast<int32_t>(codes.size()), U(TagDictGetMReal(ch, tag::width)),
                  top, top - advance);
  SendOutline(code, ch);
  SendHints(ch);
  SendBitmaps(ch);
  SendBackground(ch);
  t_->end_glyph();
  if (code >= 0 && static_cast<size_t>(code) < sent_.size()) sent_[static_cast<size_t>(code)] = true;
  (void)code;
}

const std::vector<Required>* EditorFontConverter::RequiredTable() const {
  return t_->options_.trueTypeOrder      ? &TrueTypeRequired()
         : t_->options_.notdefSpaceFirst ? &NotdefSpaceRequired()
                                         : nullptr;
}

// The glyph a required entry finds: by one of its names (*under that
// name), else by its code (*under its first name).
// Each entry is looked up once (the names walk the whole encoding).
Obj EditorFontConverter::FindRequired(const Required& r, std::string* under) const {
  for (const FoundRequired& f : foundRequired_)
    if (f.entry == &r) {
      *under = f.under;
      return f.ch;
    }
  FoundRequired f{&r, nullptr, r.names[0]};
  for (const char* n : r.names) {
    const int32_t code = CodeOfName(n);
    if (code >= 0 && LODictKnown(chars_, code)) {
      f.under = n;
      f.ch = LODictGet(chars_, code);
      break;
    }
  }
  if (!f.ch && r.code >= 0) f.ch = CharByUnicode(r.code);
  foundRequired_.push_back(f);
  *under = f.under;
  return f.ch;
}

// A required glyph found by its code goes out under the required name; in
// the source's order glyphs keep their names.
void EditorFontConverter::PlanRenames() {
  const std::vector<Required>* table = RequiredTable();
  if (table == nullptr || !sourceOrder_.empty()) return;
  for (const Required& r : *table) {
    std::string under;
    Obj ch = FindRequired(r, &under);
    if (!ch) continue;
    const int32_t code = TagDictGetLong(ch, tag::charNum);
    const std::string own = NameAt(code);
    if (own.empty() || own == under) continue;
    renamedCodes_[code] = under;
    renamedNames_[own] = under;
  }
}

void EditorFontConverter::SendGlyphs() {
  const std::vector<Required>* table = RequiredTable();
  const std::vector<Required>& trueType = TrueTypeRequired();
  sent_.assign(65536, false);
  const auto find = [this](const Required& r, std::string* under) { return FindRequired(r, under); };
  int32_t missing = 0;
  if (table) {
    for (const Required& r : *table) {
      std::string n;
      if (!find(r, &n)) ++missing;
    }
  }
  const int32_t count = ArrayGetCount(chars_);
  if (!t_->reserve_glyphs(count + missing)) return;
  if (table) {
    for (const Required& r : *table) {
      std::string under;
      if (Obj ch = find(r, &under)) {
        // In the source's order a glyph the font has stays where it is
        // (but .notdef, always first).
        if (!sourceOrder_.empty() && r.kind != 1) continue;
        SendGlyph(TagDictGetLong(ch, tag::charNum), under, ch);
        continue;
      }
      const int32_t code = r.code;
      if (r.kind == 1) {
        // A boxed .notdef of half an em: the outer rectangle and the inner
        // one inset by a sixteenth of an em.
        const Fixed e = em_;
        const Fixed a = TagDictGetMReal(font_, tag::ascent);
        const int32_t x0 = U(e >> 4), x1 = U((e >> 1) - (e >> 4)), top = U(a), in = U(e >> 4);
        const int32_t none = -1;
        t_->begin_glyph(".notdef", &none, 1, U(e >> 1), 0, 0);
        t_->move_to(x0, 0, 0);
        t_->line_to(x0, top);
        t_->line_to(x1, top);
        t_->line_to(x1, 0);
        t_->end_outline();
        t_->move_to(x0 + in, in, 0);
        t_->line_to(x1 - in, in);
        t_->line_to(x1 - in, top - in);
        t_->line_to(x0 + in, top - in);
        t_->end_outline();
        t_->end_glyph();
        continue;
      }
      // An empty glyph; a missing CR takes the advance of its alternative.
      int32_t width = 0;
      if (r.kind == 2) width = U(em_ >> 2);
      if (r.alternative) {
        for (const Required& alt : trueType) {
          if (std::string(alt.names[0]) != r.alternative) continue;
          std::string n;
          if (Obj ach = find(alt, &n)) {
            width = U(TagDictGetMReal(ach, tag::width));
          } else if (alt.kind == 2) {
            width = U(em_ >> 2);
          }
        }
      }
      t_->begin_glyph(r.names[0], &code, 1, width, 0, 0);
      t_->end_glyph();
    }
  }
  if (!sourceOrder_.empty() && encoding_) {
    // Each name by its first code, through the index the required glyphs
    // already made.
    for (const std::string& name : sourceOrder_) {
      const int32_t code = CodeOfName(name);
      if (code < 0 || code >= 65536 || sent_[static_cast<size_t>(code)] || !LODictKnown(chars_, code)) continue;
      SendGlyph(code, NameAt(code), LODictGet(chars_, code));
    }
  }
  struct Ctx {
    EditorFontConverter* self;
  } ctx{this};
  Send<sel::LODictForAll_t>(chars_, [](int32_t key, Obj ch, intptr_t a, Obj) {
    auto* c = reinterpret_cast<Ctx*>(a);
    if (key >= 0 && key < 65536 && c->self->sent_[static_cast<size_t>(key)]) return;
    c->self->SendGlyph(key, c->self->NameAt(key), ch);
  }, reinterpret_cast<intptr_t>(&ctx), false);
}

void EditorFontConverter::SendKerning() {
  Obj k = TagDictGet(font_, tag::kernPairs);
  if (!k || !ObjectIsKindOf(k, kClass_Kerning)) return;
  Send<sel::PairForAll_t>(k, [](int32_t l, int32_t r, Fixed v, void* d, Obj) {
    l &= 0xFFFF;  // first characters from 0x8000 arrive sign-extended
    auto* self = static_cast<EditorFontConverter*>(d);
    if (l == 0 || r == 0) return;
    const std::string a = self->NameAt(l), b = self->NameAt(r);
    if (a.empty() || b.empty()) return;
    self->t_->add_kerning_by_name(a.c_str(), b.c_str(), self->U(v));
  }, this, false);
}

void EditorFontConverter::Run() {
  const char* name = TagDictGetCStr(font_, tag::name);
  const std::string fontName = name ? name : "";
  t_->offer_choices(1, fontName.c_str());
  t_->begin_font(fontName.c_str());
  SendNames();
  SendMetrics();
  // The glyph-name layout takes the place of the font's own in its run.
  LayoutTexts texts;
  const bool layout = !t_->options_.glyphNameLayout && FontLayoutTexts(font_, &texts);
  // The pairs' digest, once: both the carried tables and the kern
  // feature ask whether the pairs are as read.
  if (layout) kerningDigest_ = KerningDigest(font_);
  if (layout) KeepSourceLayout(texts);
  KeepSourceTables();
  PlanRenames();
  if (layout) SendLayoutTexts(texts);
  if (t_->options_.trueTypeOutput && !t_->options_.trueTypeHintText) {
    SourceHinting kept;
    if (FontSourceHinting(font_, &kept)) {
      sourceHinting_ = std::move(kept);
      for (const SourceHinting::Glyph& g : sourceHinting_->glyphs) programNames_.insert(g.name);
    }
  }
  SendGlyphs();
  SendKerning();
  SendVerticalKerning();
  t_->end_font();
  if (t_->options_.trueTypeOutput) KeepSourcePrograms();
}

// A TrueType source's own programs, while no outline they serve changed;
// otherwise the build makes its own, and the report says why.
void EditorFontConverter::KeepSourcePrograms() {
  std::string why;
  if (t_->options_.trueTypeHintText) {
    SourceHinting kept;
    if (FontSourceHinting(font_, &kept))
      t_->reportNotes.emplace_back(
          1, "the font's own TrueType programs were replaced by generated ones: TrueType hint text was asked for");
  } else if (std::vector<std::string> unmatched; ApplySourceHinting(font_, t_->get_font(), userEm_, &why, &unmatched, &renamedNames_,
                                                                      &outlineDigests_,
                                                                      sourceHinting_ ? &*sourceHinting_ : nullptr)) {
    t_->keepsSourcePrograms_ = true;
    t_->reportNotes.emplace_back(0, "the font's own TrueType programs (fpgm, prep, cvt and its glyphs' programs) are kept");
    if (!unmatched.empty()) {
      std::string names;
      for (size_t i = 0; i < unmatched.size() && i < 8; ++i) names += (i > 0 ? ", " : "") + unmatched[i];
      if (unmatched.size() > 8) names += ", ...";
      t_->reportNotes.emplace_back(1, std::to_string(unmatched.size()) +
                                          " composite glyphs go out without their own TrueType programs: their "
                                          "components are not the source's as it stored them (" + names + ")");
    }
  } else if (!why.empty()) {
    t_->reportNotes.emplace_back(1, "the font's own TrueType programs were replaced by generated ones: " + why);
  }
}

// The source's own tables, where the layout model could not hold all its
// lookups: generation carries them in place of the feature text, while the
// kerning is as it was read (edited pairs are written from the feature
// text and the pairs, as before).  Glyphs then go out in the source's order.
void EditorFontConverter::KeepSourceLayout(const LayoutTexts& texts) {
  SourceLayout source;
  if (texts.kerningDigest == kerningDigest_ && FontSourceLayout(font_, &source) && source.HasTables() &&
      !source.glyphNames.empty()) {
    if (eng::FONT* font = t_->get_font()) {
      auto keep = [font](const char* tag, std::vector<uint8_t> bytes) {
        if (bytes.empty()) return;
        eng::KEPTTABLE kept;
        kept.SetTag(tag);
        kept.bytes = std::move(bytes);
        kept.flags = eng::kKeptTableNotCarried;
        font->binaryTables.push_back(std::move(kept));
      };
      std::string names;
      for (size_t i = 0; i < source.glyphNames.size(); ++i) names += (i > 0 ? "\n" : "") + source.glyphNames[i];
      keep(eng::kSourceGsubTag, std::move(source.gsub));
      keep(eng::kSourceGposTag, std::move(source.gpos));
      keep(eng::kSourceGdefTag, std::move(source.gdef));
      keep(eng::kSourceGlyphNamesTag, std::vector<uint8_t>(names.begin(), names.end()));
      sourceOrder_ = std::move(source.glyphNames);
    }
  }
}

// The source's MATH and gasp, which the editor does not model: generation
// carries the gasp as it was and the MATH renumbered by glyph name, so the
// glyphs go out in the source's order under their own names.
void EditorFontConverter::KeepSourceTables() {
  SourceLayout source;
  eng::FONT* font = t_->get_font();
  if (font == nullptr || !FontSourceLayout(font_, &source) || !source.HasOtherTables()) return;
  auto keep = [font](const char* tag, std::vector<uint8_t> bytes) {
    if (bytes.empty() || font->FindBinaryTable(tag) >= 0) return;
    eng::KEPTTABLE kept;
    kept.SetTag(tag);
    kept.bytes = std::move(bytes);
    kept.flags = eng::kKeptTableNotCarried;
    font->binaryTables.push_back(std::move(kept));
  };
  keep(eng::kSourceGaspTag, std::move(source.gasp));
  if (source.math.empty() || source.glyphNames.empty()) return;
  keep(eng::kSourceMathTag, std::move(source.math));
  if (font->FindBinaryTable(eng::kSourceGlyphNamesTag) < 0) {
    std::string names;
    for (size_t i = 0; i < source.glyphNames.size(); ++i) names += (i > 0 ? "\n" : "") + source.glyphNames[i];
    keep(eng::kSourceGlyphNamesTag, std::vector<uint8_t>(names.begin(), names.end()));
  }
  if (sourceOrder_.empty()) sourceOrder_ = std::move(source.glyphNames);
}

// The layout the font keeps from the font it was opened from: its class
// texts, the prolog (under the empty tag) and each feature's text, under
// the names the glyphs go out with.  A kept "vkrn" gives way to the one
// made from the vertical pairs.
void EditorFontConverter::SendLayoutTexts(const LayoutTexts& texts) {
  const auto named = [this](const std::string& text) {
    return renamedNames_.empty() ? text : RenameFeatureGlyphs(text, renamedNames_);
  };
  for (const std::string& c : texts.classes) t_->add_class(named(c).c_str());
  if (!texts.prolog.empty()) t_->add_feature("", named(texts.prolog).c_str());
  const bool pairsMakeVkrn = t_->options_.verticalKerning && TagDictGet(font_, tag::vertKernPairs) != nullptr;
  // Pairs as they were read: the font's own kern feature stands for them.
  const bool kerningAsRead = !texts.kerningDigest.empty() && texts.kerningDigest == kerningDigest_;
  for (const auto& [tag, text] : texts.features) {
    if (tag.empty() || (pairsMakeVkrn && tag == "vkrn")) continue;
    if (tag == "kern" && kerningAsRead)
      t_->add_feature(tag.c_str(), (std::string(eng::kKerningAsReadMark) + named(text)).c_str());
    else
      t_->add_feature(tag.c_str(), named(text).c_str());
  }
}

void EditorFontConverter::SendVerticalKerning() {
  if (!t_->options_.verticalKerning) return;
  Obj k = TagDictGet(font_, tag::vertKernPairs);
  if (!k || !ObjectIsKindOf(k, kClass_Kerning)) return;
  struct Ctx {
    EditorFontConverter* self;
    std::string lines;
    int32_t pairs;
  } ctx{this, {}, 0};
  Send<sel::PairForAll_t>(k, [](int32_t l, int32_t r, Fixed v, void* d, Obj) {
    l &= 0xFFFF;  // first characters from 0x8000 arrive sign-extended
    auto* c = static_cast<Ctx*>(d);
    EditorFontConverter* self = c->self;
    if (l == 0 || r == 0) return;
    const std::string a = self->NameAt(l), b = self->NameAt(r);
    if (a.empty() || b.empty()) return;
    bool skip = false;
    for (const std::string* n : {&a, &b}) {
      if (!IsFeatureGlyphName(*n)) {
        self->t_->skippedNames_.push_back(*n);
        skip = true;
      }
    }
    if (skip) return;
    AddVerticalKernPair(&c->lines, a, b, self->U(v));
    ++c->pairs;
  }, &ctx, false);
  if (ctx.pairs == 0) return;
  const std::string text = VerticalKernFeature(ctx.lines, t_->FeatureFile() != nullptr);
  t_->add_feature("vkrn", text.c_str());
}

std::unique_ptr<Kip2BVTransfer> BuildKip2BVTransfer(Obj font, const TransferOptions& options) {
  if (!font || !ObjectIsKindOf(font, kClass_OutlineFont)) RaiseFailure(kFailUnknownFormat, 0);
  auto transfer = std::make_unique<Kip2BVTransfer>(options);
  transfer->nameTable = options.nameTable;
  transfer->SetMessageSink([](void*, const char*) {}, nullptr);
  if (transfer->options_.wantFeatureFile) {
    // The glyph-name feature file as the feature work file: a fixed name
    // beside the target, created exclusively (never over a file already
    // there), removed with the transfer also when the conversion fails or
    // is cancelled.  Its warnings go to the run's report.
    const std::string path = options.targetPath.empty() ? std::string() : options.targetPath + ".~fea";
    bool written = false;
    if (options.glyphNameLayout && !path.empty()) {
      if (!CreateNewFile(path)) RaiseFailure(kFailTempFile, 0);
      transfer->workFile_ = path;
      otf::OpenTypeGenerator generator(font);
      written = generator.Generate(path);
      for (const auto& [severity, text] : generator.Messages()) transfer->reportNotes.emplace_back(severity, text);
      if (written) {
        transfer->set_feature_file(path.c_str());
      } else {
        ::unlink(path.c_str());
        transfer->workFile_.clear();
      }
    }
    if (!written) transfer->options_.wantFeatureFile = 0;
  }
  try {
    EditorFontConverter(transfer.get(), font).Run();
  } catch (const eng::Error& e) {
    RaiseEngineFailure(e.code(), EngineWork::kConvert);
  } catch (const std::bad_alloc&) {
    RaiseEngineFailure(kEngineNoMemoryCode, EngineWork::kConvert);
  }
  return transfer;
}

}  // namespace kip
