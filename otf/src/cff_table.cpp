// The 'CFF ' table and its fonts: reading name- and CID-keyed fonts,
// writing name-keyed fonts in two passes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "kip/engine/postscript/cff_tables.h"
#include "kip/otf/cff_table.h"
#include "kip/otf/progress.h"

namespace otf {

namespace {

// Loads a CFF table into font objects and builds a new table from queued charstring tokens.
// Reading takes the header and four INDEXes, then makes one font per name and Top DICT pair, and
// the font follows its Top DICT's offsets to the rest. Those fonts point into the table's own
// strings and global subroutines, so they depend on its lifetime. Writing works in memory: Top
// DICTs go out with placeholder offsets, each font appends its data and records where it landed,
// and the Top DICTs are then written again in place. PrepareCharStrings has to follow SetTopDict,
// because it adds the placeholders.
constexpr uint32_t kCharset = 15, kEncoding = 16, kCharStrings = 17, kPrivate = 18, kSubrs = 19;
constexpr uint32_t kDefaultWidthX = 20, kNominalWidthX = 21;
// Two-byte operators keep the escape byte 12 in the high byte, so 0x0C1E is operator 12 30.
constexpr uint32_t kROS = 0x0C1E, kFDArray = 0x0C24, kFDSelect = 0x0C25;
constexpr uint32_t kEndchar = 14;

// An offset or size operand: a plain integer, not negative.
bool OffsetOf(const DictOperand* operand, int64_t& value) {
  // A null or non-integer operand leaves value untouched, while a negative integer is stored and
  // then refused.
  if (operand == nullptr || operand->Kind() != DictOperand::kInteger || operand->IsFixed()) return false;
  value = operand->AsInteger(false);
  return value >= 0;
}

bool SeekTo(IOStream& stream, int64_t position, int64_t end) {
  // Tell is compared too, so a seek that lands elsewhere counts as a failure. The end itself is a
  // valid position.
  return position >= 0 && position <= end && stream.Seek(position) && stream.Tell() == position;
}

// A Private DICT [size, offset] of a Top DICT or Font DICT, read with its
// Local Subr INDEX when it has Subrs.  False for one outside the table.
bool ReadPrivate(IOStream& stream, const std::vector<DictOperand>& operands, int64_t t, int64_t end,
                 std::unique_ptr<otf::PrivateDict>& dict, std::unique_ptr<IndexData>& subrs) {
  // The Private offset counts from the table start t, but the Subrs offset counts from the start
  // of the Private DICT. With t = 100, operands [40, 500] and Subrs 40, the DICT fills 600 to 640
  // and its subroutines start at 640.
  int64_t size = 0, offset = 0;
  if (operands.size() != 2 || !OffsetOf(&operands[0], size) || !OffsetOf(&operands[1], offset)) return false;
  // The size is compared with the room left after the offset, so a DICT may end exactly at the
  // table's end but not past it. This also keeps size small enough for the cast below.
  if (t + offset > end || size > end - (t + offset)) return false;
  dict = std::make_unique<otf::PrivateDict>(static_cast<uint32_t>(size));
  if (!SeekTo(stream, t + offset, end) || !dict->Read(stream)) return false;
  if (dict->Has(kSubrs)) {
    int64_t at = 0;
    if (!OffsetOf(dict->Get(kSubrs), at)) return false;
    subrs = std::make_unique<IndexData>();
    if (!SeekTo(stream, t + offset + at, end) || !subrs->ReadBounded(stream, end)) return false;
  }
  // Without a Subrs operator subrs stays null, which callers take as no local subroutines.
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// CFFFont

CFFFont::CFFFont(std::string name) : name_(std::move(name)) {}

// The two raw pointers are kept as given, and strings may be null: GetString then fails and Read
// counts no custom strings.
CFFFont::CFFFont(std::string name, std::unique_ptr<otf::TopDict> topDict, const IndexData* globalSubrs,
                 const Strings* strings)
    : name_(std::move(name)), topDict_(std::move(topDict)), globalSubrs_(globalSubrs), strings_(strings) {}

CFFFont::~CFFFont() = default;

void CFFFont::SetTopDict(std::unique_ptr<otf::TopDict> dict) { topDict_ = std::move(dict); }

// Without a Top DICT the value is dropped silently, so SetTopDict comes first.
void CFFFont::SetTopValue(const DictOperand& operand, uint32_t code) {
  if (topDict_) topDict_->Set(code, operand);
}

// The first call creates the Private DICT with a five-byte Subrs placeholder, which Write later
// replaces with the real offset. Operands go in by position, so a shorter array does not itself
// remove later operands set before.
void CFFFont::SetPrivateArray(const std::vector<DictOperand>& operands, uint32_t code) {
  if (!privateDict_) {
    privateDict_ = std::make_unique<otf::PrivateDict>();
    privateDict_->Set(kSubrs, DictOperand::Integer(0, DictOperand::kFiveByte));
  }
  for (size_t i = 0; i < operands.size(); ++i) privateDict_->SetAt(code, operands[i], static_cast<uint32_t>(i));
}

void CFFFont::SetFontBBox(double xMin, double yMin, double xMax, double yMax) {
  if (!topDict_) return;
  const double box[4] = {xMin, yMin, xMax, yMax};
  for (uint32_t i = 0; i < 4; ++i) {
    // The clamp comes before the cast because converting a double outside the int32_t range is
    // undefined. NaN and infinities become 0, and -12.7 becomes -12.
    const double v = std::isfinite(box[i]) ? std::clamp(box[i], -2147483647.0, 2147483647.0) : 0.0;
    topDict_->SetAt(5, DictOperand(static_cast<int32_t>(v), false), i);  // truncated toward zero
  }
}

// Sizes the CharStrings INDEX for glyphCount items and gives the Top DICT an operand for each
// offset that Write fills in later. The operands must exist before the first pass, or the second
// would come out longer and overwrite what follows it.
void CFFFont::PrepareCharStrings(uint32_t glyphCount) {
  charStrings_ = IndexData();
  charStrings_.Reset(glyphCount);
  if (!topDict_) return;
  topDict_->SetCharStringsOffset(0);
  topDict_->SetCharsetOffset(0);
  // Private takes two operands, size at index 0 and then offset; both are placeholders here.
  topDict_->SetAt(kPrivate, DictOperand::Integer(0, DictOperand::kFiveByte), 0);
  topDict_->SetPrivateOffset(0);
}

// Null covers three cases: FDSelect gives no Font DICT for the glyph, the index is past the array,
// or that Font DICT has no local subroutines.
const IndexData* CFFFont::FDLocalSubrs(uint32_t glyph) const {
  uint32_t fd = 0;
  if (!fdSelect_.FDOfGlyph(glyph, fd) || fd >= fdLocalSubrs_.size()) return nullptr;
  return fdLocalSubrs_[fd].get();
}

const otf::PrivateDict* CFFFont::FDPrivateDict(uint32_t glyph) const {
  uint32_t fd = 0;
  // The entry itself can be null as well, for a Font DICT without a Private operator.
  if (!fdSelect_.FDOfGlyph(glyph, fd) || fd >= fdPrivateDicts_.size()) return nullptr;
  return fdPrivateDicts_[fd].get();
}

// Every glyph takes its widths from its own Font DICT when it has one,
// glyph 0 included (its charstring is interpreted with that Private DICT).
double CFFFont::DefaultWidthX(uint32_t glyph) const {
  // The glyph's own Private DICT wins only if it holds the operator; otherwise the fallback
  // applies, which Read takes from the Top DICT's Private DICT when that one has the value.
  if (const otf::PrivateDict* p = FDPrivateDict(glyph); p != nullptr && p->Get(kDefaultWidthX) != nullptr)
    return p->Get(kDefaultWidthX)->AsReal();
  return defaultWidthFallback_;
}

double CFFFont::NominalWidthX(uint32_t glyph) const {
  if (const otf::PrivateDict* p = FDPrivateDict(glyph); p != nullptr && p->Get(kNominalWidthX) != nullptr)
    return p->Get(kNominalWidthX)->AsReal();
  return nominalWidthFallback_;
}

bool CFFFont::GetString(uint32_t sid, std::string& text) const {
  text.clear();
  return strings_ != nullptr && strings_->GetString(sid, text);
}

// On failure text still receives string 0 if the strings can supply it, so false means a
// substitute name rather than an empty one.
bool CFFFont::GlyphName(uint32_t glyph, std::string& text) const {
  text.clear();
  if (isCIDKeyed_) {
    // In a CID-keyed font the charset holds CIDs, not string ids, so a name is made from the
    // number: an entry of 34 gives "cid34". Glyph 0 takes string 0 instead.
    if (glyph == 0) return GetString(0, text);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "cid%u", unsigned{charset_.SIDAt(glyph)});
    text = buffer;
    return true;
  }
  uint32_t sid = charset_.SIDAt(glyph);
  // An empty SID list means no charset was read from the file, so the id selects a predefined one.
  // A glyph past the end of that array keeps the value from SIDAt.
  if (charset_.SIDs().empty()) {
    // The predefined charsets name their glyphs through the format's tables.
    if (charset_.Id() == 0 && glyph < std::size(eng::cff::kIsoAdobeCharset)) sid = eng::cff::kIsoAdobeCharset[glyph];
    if (charset_.Id() == 1 && glyph < std::size(eng::cff::kExpertCharset)) sid = eng::cff::kExpertCharset[glyph];
    if (charset_.Id() == 2 && glyph < std::size(eng::cff::kExpertSubsetCharset))
      sid = eng::cff::kExpertSubsetCharset[glyph];
  }
  if (GetString(sid, text)) return true;
  GetString(0, text);  // a SID past the strings
  return false;
}

// The order matters: the charstring count gives the number of glyphs that FDSelect and the charset
// are read against, and FDArray must be loaded before FDSelect so that FDCount is known. False can
// leave the font half filled, and the caller discards it.
bool CFFFont::Read(IOStream& stream, int64_t t, int64_t end) {
  if (!topDict_) return false;
  isCIDKeyed_ = topDict_->Has(kROS);

  int64_t at = 0;
  if (!OffsetOf(topDict_->Get(kCharStrings), at)) return false;
  if (!SeekTo(stream, t + at, end) || !charStrings_.ReadBounded(stream, end) || charStrings_.Count() == 0) return false;
  const uint32_t glyphs = charStrings_.Count();

  // Private is optional here, since a CID-keyed font keeps its Private DICTs under the Font DICTs.
  if (const std::vector<DictOperand>* p = topDict_->GetAll(kPrivate)) {
    std::unique_ptr<IndexData> subrs;
    if (!ReadPrivate(stream, *p, t, end, privateDict_, subrs)) return false;
    if (subrs) localSubrs_ = std::move(*subrs);
    if (const DictOperand* w = privateDict_->Get(kDefaultWidthX)) defaultWidthFallback_ = w->AsReal();
    if (const DictOperand* w = privateDict_->Get(kNominalWidthX)) nominalWidthFallback_ = w->AsReal();
  }

  if (topDict_->Has(kFDArray)) {
    if (!OffsetOf(topDict_->Get(kFDArray), at)) return false;
    // FDSelect stores a Font DICT index in one byte, so at most 256 can be addressed.
    if (!SeekTo(stream, t + at, end) || !fdArray_.ReadBounded(stream, end) || fdArray_.Count() > 256) return false;
    const uint32_t n = fdArray_.Count();
    // The three arrays stay parallel, indexed by Font DICT number; entries not filled below remain
    // null.
    fdDicts_.resize(n);
    fdPrivateDicts_.resize(n);
    fdLocalSubrs_.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
      fdDicts_[i] = std::make_unique<Type1Dict>(fdArray_.ItemLength(i));
      if (!SeekTo(stream, fdArray_.ItemPosition(i), end) || !fdDicts_[i]->Read(stream)) return false;
      // Font DICT Private offsets also count from the table start, hence the same t.
      if (const std::vector<DictOperand>* p = fdDicts_[i]->GetAll(kPrivate))
        if (!ReadPrivate(stream, *p, t, end, fdPrivateDicts_[i], fdLocalSubrs_[i])) return false;
    }
  }

  if (topDict_->Has(kFDSelect)) {
    if (!OffsetOf(topDict_->Get(kFDSelect), at)) return false;
    if (!SeekTo(stream, t + at, end) || !fdSelect_.Read(stream, glyphs, FDCount(), end)) return false;
  }

  if (topDict_->Has(kEncoding)) {
    // The encoding reader gets the stream at the table start together with the operand, and 0 when
    // there is no operand.
    if (!SeekTo(stream, t, end)) return false;
    const DictOperand* e = topDict_->Get(kEncoding);
    encoding_.Read(stream, e != nullptr ? static_cast<uint32_t>(e->AsInteger(false)) : 0);
  }

  if (topDict_->Has(kCharset)) {
    if (!OffsetOf(topDict_->Get(kCharset), at)) return false;
    // Offset 0 names a predefined charset, so nothing is read and charset_ keeps its initial
    // state.
    if (at != 0) {
      // The highest valid SID is the last custom string: with 10 custom strings it is
      // kStandardCount + 9. CIDs do not index strings, so a CID-keyed font passes -1 instead.
      const int64_t maxSID = isCIDKeyed_ ? -1 : int64_t{Strings::kStandardCount} - 1 + (strings_ ? strings_->CustomCount() : 0);
      if (at > end - t || !SeekTo(stream, t, end) || !charset_.Read(stream, static_cast<uint32_t>(at), glyphs, end, maxSID))
        return false;
    }
  }
  return true;
}

// An empty result means the font can be written. Both Write methods check it before they output
// anything.
std::string CFFFont::WriteProblem() const {
  if (name_.empty()) return "The CFF font has no name.";
  if (!topDict_) return "The CFF font has no Top DICT.";
  const uint32_t n = charStrings_.Count();
  if (n == 0) return "The CFF font has no glyphs.";
  // Each charstring ends with one endchar, so counting them counts complete glyph programs. The
  // loop stops at n, as surplus tokens are allowed.
  uint32_t endchars = 0;
  for (const CharstringToken& token : tokens_)
    if (token.code == kEndchar && ++endchars == n) break;
  if (endchars < n) return "The CFF font has fewer charstrings than glyphs.";
  // The charset leaves out glyph 0, so a font of n glyphs lists n - 1 SIDs.
  if (charset_.SIDs().size() != n - 1) return "The CFF charset does not name every glyph.";
  return {};
}

// Appends the CharStrings INDEX, Private DICT, empty Local Subr INDEX and charset at the current
// position, storing each offset relative to t in the Top DICT. The Top DICT itself is not written
// here; the table does that afterwards.
bool CFFFont::Write(IOStream& stream, int64_t t) {
  if (!WriteProblem().empty()) return false;
  const int64_t c = stream.Tell() - t;
  const uint32_t n = charStrings_.Count();

  // The charstrings of the first n glyphs; tokens after the n-th endchar
  // stay queued.
  std::vector<uint8_t> programs;
  uint32_t glyph = 0;
  size_t used = 0;
  size_t glyphStart = 0;
  for (; used < tokens_.size() && glyph < n; ++used) {
    const CharstringToken& token = tokens_[used];
    // A nonzero code is an operator; code 0 marks a token that carries a number in its operand.
    const DictOperand operand =
        token.code != 0 ? DictOperand::Integer(static_cast<int32_t>(token.code), DictOperand::kOperatorCode)
                        : token.operand;
    if (!AppendCharstringToken(programs, operand)) return false;
    if (token.code == kEndchar) {
      // An item's length is the growth since the previous endchar: if programs reaches 12 bytes
      // and then 20, the lengths are 12 and 8.
      charStrings_.SetItemLength(glyph++, static_cast<uint32_t>(programs.size() - glyphStart));
      glyphStart = programs.size();
    }
  }
  if (glyph < n) return false;

  // The INDEX was given only item lengths, so the program bytes have to follow it directly.
  if (!charStrings_.Write(stream)) return false;
  // Used tokens leave the queue, so every Write needs n charstrings of its own.
  tokens_.erase(tokens_.begin(), tokens_.begin() + static_cast<std::ptrdiff_t>(used));
  topDict_->SetCharStringsOffset(static_cast<int32_t>(c));
  if (!programs.empty() && stream.Write(programs.data(), int64_t(programs.size())) != int64_t(programs.size()))
    return false;

  const int64_t r = stream.Tell() - t;
  topDict_->SetPrivateOffset(static_cast<int32_t>(r));
  if (!privateDict_) privateDict_ = std::make_unique<otf::PrivateDict>();
  // The placeholder must be in five-byte form already in this first write, since the size recorded
  // below has to hold for the rewrite.
  privateDict_->Set(kSubrs, DictOperand::Integer(0, DictOperand::kFiveByte));
  if (!privateDict_->Write(stream)) return false;
  topDict_->SetAt(kPrivate, DictOperand::Integer(static_cast<int32_t>(stream.Tell() - t - r), DictOperand::kFiveByte), 0);

  // Subrs point at the empty Local Subr INDEX right after the Private DICT.
  const int64_t s = stream.Tell() - t;
  // The offset runs from the start of the Private DICT and so equals its size: with r = 500 and s
  // = 530, Subrs is 30.
  privateDict_->Set(kSubrs, DictOperand::Integer(static_cast<int32_t>(s - r), DictOperand::kFiveByte));
  IndexData none;
  if (!none.Write(stream)) return false;
  const int64_t h = stream.Tell();
  // The rewrite has to end exactly at t + s, or it would run into the Subr INDEX or leave a gap.
  // The stream then returns to h, where the charset goes.
  if (!stream.Seek(t + r) || !privateDict_->Write(stream) || stream.Tell() != t + s || !stream.Seek(h)) return false;

  topDict_->SetCharsetOffset(static_cast<int32_t>(h - t));
  return charset_.Write(stream) >= 0;
}

// ---------------------------------------------------------------------------
// CFFTable

namespace {

// Supplies the Name INDEX items; an empty name fails the build.
class NameWriter : public IndexedWriter {
 public:
  explicit NameWriter(const std::vector<std::unique_ptr<CFFFont>>& fonts) : fonts_(fonts) {}
  bool WriteItem(IOStream& stream, uint32_t i) override {
    const std::string& name = fonts_[i]->Name();
    return !name.empty() && stream.Write(name.data(), static_cast<int64_t>(name.size())) == int64_t(name.size());
  }

 private:
  const std::vector<std::unique_ptr<CFFFont>>& fonts_;
};

// The item number is a custom string index, not a SID. An empty string is a valid item of length
// zero, so it succeeds without a write.
class StringsWriter : public IndexedWriter {
 public:
  explicit StringsWriter(const Strings& strings) : strings_(strings) {}
  bool WriteItem(IOStream& stream, uint32_t i) override {
    std::string text;
    if (!strings_.CustomString(i, text)) return false;
    return text.empty() || stream.Write(text.data(), static_cast<int64_t>(text.size())) == int64_t(text.size());
  }

 private:
  const Strings& strings_;
};

// Writes each Top DICT as it stands at the time of the call, so the same writer serves both passes
// and the second picks up the final offsets.
class TopDictWriter : public IndexedWriter {
 public:
  explicit TopDictWriter(const std::vector<std::unique_ptr<CFFFont>>& fonts) : fonts_(fonts) {}
  bool WriteItem(IOStream& stream, uint32_t i) override {
    return fonts_[i]->TopDict() != nullptr && fonts_[i]->TopDict()->Write(stream);
  }

 private:
  const std::vector<std::unique_ptr<CFFFont>>& fonts_;
};

}  // namespace

CFFTable::CFFTable() : FontTable(TagOf("CFF ")) {}
CFFTable::~CFFTable() = default;

// Returns a newly allocated table by raw pointer.
FontTable* CFFTable::Create(uint32_t) { return new CFFTable(); }

bool CFFTable::AddString(const std::string& text, uint32_t& sid) { return strings_.GetOrAddSID(text, sid); }

bool CFFTable::Read(IOStream& stream) {
  auto clear = [this] {
    // Fonts go first because they hold pointers to strings_ and globalSubrs_.
    fonts_.clear();
    strings_ = Strings();
    nameIndex_ = topDictIndex_ = stringIndex_ = globalSubrs_ = IndexData();
  };
  clear();
  if (!FontTable::Read(stream)) return false;
  bool ok = false;
  try {
    ok = ReadBytes(stream);
  } catch (...) {
    clear();  // a stop from the progress window keeps nothing either
    throw;
  }
  if (!ok) clear();
  return ok;
}

// Reads the parts in file order, leaving cleanup to Read, which clears everything on false or an
// exception.
bool CFFTable::ReadBytes(IOStream& stream) {
  ProgressReporter& progress = ProgressReporter::Instance();
  const int64_t t = Offset();
  // The declared length may run past the stream, so the nearer end bounds each later seek.
  const int64_t end = std::min<int64_t>(t + Length(), stream.Size());
  if (!SeekTo(stream, t, end) || !stream.ReadU8(major_) || major_ != 1) return false;
  progress.SetFraction(0, 5);
  if (!stream.ReadU8(minor_) || !stream.ReadU8(hdrSize_) || !stream.ReadU8(offSize_)) return false;
  // A header longer than the four bytes read is allowed, and its extra bytes are skipped.
  if (hdrSize_ < 4 || !SeekTo(stream, t + hdrSize_, end)) return false;
  // The INDEXes lie back to back in this order, so each read starts where the one before stopped.
  IndexData* globals[4] = {&nameIndex_, &topDictIndex_, &stringIndex_, &globalSubrs_};
  for (int i = 0; i < 4; ++i) {
    if (!globals[i]->ReadBounded(stream, end)) return false;
    progress.SetFraction(i + 1, 5);
  }
  // Names and Top DICTs are paired by position, so their counts must agree.
  if (nameIndex_.Count() == 0 || nameIndex_.Count() != topDictIndex_.Count()) return false;
  // The strings must be loaded before the fonts, whose charsets are checked against the custom
  // string count.
  if (!Strings::ReadStrings(strings_, stream, stringIndex_)) return false;
  for (uint32_t i = 0; i < nameIndex_.Count(); ++i) {
    std::string name;
    if (!Strings::ReadStringAt(stream, nameIndex_.ItemPosition(i), nameIndex_.ItemLength(i), name)) return false;
    auto top = std::make_unique<otf::TopDict>(topDictIndex_.ItemLength(i));
    if (!SeekTo(stream, topDictIndex_.ItemPosition(i), end) || !top->Read(stream)) return false;
    auto font = std::make_unique<CFFFont>(std::move(name), std::move(top), &globalSubrs_, &strings_);
    if (!font->Read(stream, t, end)) return false;
    fonts_.push_back(std::move(font));
  }
  progress.SetFraction(5, 5);
  return true;
}

bool CFFTable::Write(IOStream& stream) {
  if (fonts_.empty()) return false;
  // All fonts are checked before any is written, because writing one uses up its tokens and
  // changes its DICTs.
  for (const auto& font : fonts_)
    if (!font->WriteProblem().empty()) return false;
  // The table starts at 0 in this stream, which is why the fonts are written with t = 0.
  IORamStream out;
  // Major version 1, minor 0, header size 4 and offset size 3.
  const uint8_t header[4] = {1, 0, 4, 3};
  if (out.Write(header, 4) != 4) return false;
  NameWriter names(fonts_);
  TopDictWriter tops(fonts_);
  StringsWriter strings(strings_);
  if (!nameIndex_.BuildFromWriter(out, FontCount(), names)) return false;
  const int64_t p = out.Tell();
  if (!topDictIndex_.BuildFromWriter(out, FontCount(), tops)) return false;
  const int64_t topEnd = out.Tell();
  if (!stringIndex_.BuildFromWriter(out, strings_.CustomCount(), strings)) return false;
  IndexData noGlobals;  // fonts built for writing have no subroutines
  if (!noGlobals.Write(out)) return false;
  for (const auto& font : fonts_)
    if (!font->Write(out, 0)) return false;
  // The Top DICT INDEX again, with the offsets now known: every offset is
  // in the five-byte form, so it has the first pass's length.
  const int64_t e = out.Tell();
  if (!out.Seek(p) || !topDictIndex_.BuildFromWriter(out, FontCount(), tops) || out.Tell() != topEnd) return false;
  if (!out.Seek(e)) return false;
  return WriteBody(stream, out.Data(), static_cast<uint32_t>(out.Size()));
}

}  // namespace otf
