// The byte layer and the token layer of the Type 1 reader.
//
// The input is taken in whole when the reader is made (a font program is
// small; kMaxInput bounds it), so that every length can be checked against
// the bytes left before it is trusted.  PFB input is a run of segments, each
// a six-byte header {0x80, type, 32-bit little-endian length}: type 1 text,
// type 2 binary (eexec-encrypted), type 3 the end.  PFA input (and the 'POST'
// data of an LWFN file) is plain text whose eexec part is hexadecimal or
// binary.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "kip/engine/numeric.h"
#include "kip/engine/postscript/t1reader.h"
#include "kip/engine/postscript/t1_writer.h"
#include "t1_interp.h"

namespace eng {

namespace {

// Unsigned 32-bit so that the key step wraps instead of overflowing.
constexpr uint32_t kC1 = 52845;
constexpr uint32_t kC2 = 22719;
// StartEexec reloads this key for PFA input; for PFB input the value set by Reset is the one in
// force.
constexpr uint16_t kEexecKey = 55665;
constexpr uint16_t kCharstringKey = 4330;

// The zero test is needed because strchr also matches the terminating NUL of its string, so a NUL
// byte would otherwise pass as a delimiter.
bool IsDelimiter(int c) { return c != 0 && std::strchr("{}[]()<>/", c) != nullptr; }

int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Folds ASCII letters alone, so the result does not depend on the locale.
bool EqualNoCase(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    int x = static_cast<unsigned char>(a[i]);
    int y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

// The keyword table: ids 1 .. 90 in this order.
constexpr const char* kKeywords[] = {
    "/Private", "/FontInfo", "/CharStrings", "/FontMatrix", "/Encoding", "/BlueValues", "/OtherBlues",
    "/FamilyBlues", "/FamilyOtherBlues", "/BlueScale", "/BlueShift", "/BlueFuzz", "/StdHW", "/StdVW",
    "/StemSnapH", "/StemSnapV", "/ForceBold", "/LanguageGroup", "/RndStemUp", "/lenIV", "/MinFeature",
    "/password", "/ExpansionFactor", "/UniqueID", "/OtherSubrs", "/Subrs", "/Erode", "/RD", "/ND", "/NP",
    "/-|", "/|-", "/|", "/FontBBox", "/version", "/ItalicAngle", "/Notice", "/FullName", "/FamilyName",
    "/Weight", "/isFixedPitch", "/UnderlinePosition", "/UnderlineThickness", "/PaintType", "/FontName",
    "end", "eexec", "def", "/BlendDesignPositions", "/BlendDesignMap", "/BlendAxisTypes", "/WeightVector",
    "/Blend", "/ForceBoldThreshold", "/CDevProc", "/CIDCount", "/CIDFontName", "/CIDFontType",
    "/CIDFontVersion", "/CIDMapOffset", "/CIDSystemInfo", "/Registry", "/Ordering", "/Supplement",
    "/FDArray", "/FDBytes", "/GDBytes", "/UIDBase", "/XUID", "StartData", "%%BeginData",
    "%ADOBeginFontDict", "Binary", "%ADOEndFontDict", "%ADOBeginPrivateDict", "%ADOEndPrivateDict",
    "/SubrMapOffset", "/SDBytes", "/SubrCount", "/Copyright", "put", "currentdict", "dict", "begin",
    "/FontType", "dup", "closefile", "/ParaTypeSeac", "/sfnts", "/FSType"};
// T1KeywordText and LookupKeyword both use 90 as a literal; this check stops the table from
// growing or shrinking without them.
static_assert(sizeof(kKeywords) / sizeof(kKeywords[0]) == 90, "90 keywords");

}  // namespace

const char* T1KeywordText(int id) { return id >= 1 && id <= 90 ? kKeywords[id - 1] : nullptr; }

// --- construction --------------------------------------------------------------

T1READER::T1READER(const char* path) : path_(path != nullptr ? path : "") {
  stream_ = new TTF_FILE_BUFFERED(path_.c_str(), kOpenRead);
  ownsStream_ = true;
  LoadInput();
  Reset();
}

// The caller keeps ownership here: the destructor closes this stream but does not delete it.
T1READER::T1READER(TTF_FILE* stream) : stream_(stream) {
  LoadInput();
  Reset();
}

T1READER::~T1READER() {
  if (stream_ != nullptr) {
    stream_->Close();
    if (ownsStream_) delete stream_;
  }
}

// Takes the bytes from the stream's present position to its end, so pos_ 0 is wherever the stream
// stood. On failure loaded_ stays false, and Reset carries that into good_.
bool T1READER::LoadInput() {
  in_.clear();
  loaded_ = false;
  if (stream_ == nullptr || !stream_->Good()) return false;
  const int64_t start = stream_->Tell();
  const int64_t size = stream_->Size() - start;
  if (size <= 0 || size > kMaxInput) return false;
  in_.resize(static_cast<size_t>(size));
  const int64_t got = stream_->Read(in_.data(), size);
  // A short read trims the buffer to what arrived; a negative result counts as nothing read.
  in_.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
  loaded_ = !in_.empty();
  return loaded_;
}

// Rewinds to the start of the bytes already in memory. It must follow LoadInput, since good_ and
// pfa_ are derived from the result, and it drops the progress callback, which has to be set again
// afterwards.
void T1READER::Reset() {
  error_ = 0;
  encrypted_ = hex_ = binarySegment_ = false;
  braceDepth_ = 0;
  pending_ = 0;
  progress_ = nullptr;
  lenIV_ = 4;
  r_ = kEexecKey;
  ndName_ = "ND";
  pos_ = 0;
  good_ = loaded_;
  pfa_ = !(in_.size() >= 2 && in_[0] == 0x80 && in_[1] == 0x01);
  // With pos_ and segmentEnd_ both 0, the first PFB read finds its segment used up and so fetches
  // the first header.
  segmentEnd_ = 0;
}

// --- bytes ------------------------------------------------------------------------

uint8_t T1READER::DecryptByte(uint8_t cipher, uint16_t* key) {
  // The high byte of the key masks the data, then the cipher byte feeds the next key, so bytes
  // must pass through in order with none skipped. With key 55665 (0xD971), cipher 0xD9 gives plain
  // 0 and the next key is 54849.
  const uint8_t plain = static_cast<uint8_t>(cipher ^ (*key >> 8));
  *key = static_cast<uint16_t>((static_cast<uint32_t>(cipher) + *key) * kC1 + kC2);
  return plain;
}

void T1READER::DecryptBytes(uint8_t* bytes, int64_t count, uint16_t* key) {
  uint16_t r = *key;
  for (int64_t i = 0; i < count; ++i) {
    // Saved before the buffer is overwritten, because the next key depends on the cipher byte and
    // not on the plain one.
    const uint8_t cipher = bytes[i];
    bytes[i] = static_cast<uint8_t>(cipher ^ (r >> 8));
    r = static_cast<uint16_t>((static_cast<uint32_t>(cipher) + r) * kC1 + kC2);
  }
  *key = r;
}

// Starts from its own key on each call, so charstrings can be decrypted in any order and r_ is not
// disturbed. The leading padding bytes are decrypted but stay in the buffer.
void T1READER::DecryptCharstring(uint8_t* bytes, int64_t count) {
  uint16_t key = kCharstringKey;
  DecryptBytes(bytes, count, &key);
}

bool T1READER::ReadSegmentHeader() {
  // Jumps to the end of the current segment, so callers come here once pos_ has reached it.
  // Running out of bytes at this point clears good_ without an error code, unlike a malformed
  // header.
  pos_ = segmentEnd_;
  const int64_t size = static_cast<int64_t>(in_.size());
  if (pos_ + 2 > size) {
    good_ = false;
    return false;
  }
  const uint8_t mark = in_[static_cast<size_t>(pos_)];
  const uint8_t type = in_[static_cast<size_t>(pos_ + 1)];
  if (mark != 0x80 || (type != 1 && type != 2 && type != 3)) {
    error_ = kT1BadSegment;
    good_ = false;
    return false;
  }
  // Tested before the six-byte check because an end marker may be just two bytes long, with no
  // length field.
  if (type == 3) {  // the end of the font program
    good_ = false;
    return false;
  }
  if (pos_ + 6 > size) {
    error_ = kT1BadSegment;
    good_ = false;
    return false;
  }
  const uint8_t* p = &in_[static_cast<size_t>(pos_ + 2)];
  // Built in 64 bits so that a top byte of 0x80 or more cannot turn the length negative. The bytes
  // 00 02 00 00 give 512.
  const int64_t length = static_cast<int64_t>(p[0]) | (static_cast<int64_t>(p[1]) << 8) |
                         (static_cast<int64_t>(p[2]) << 16) | (static_cast<int64_t>(p[3]) << 24);
  if (length > size - (pos_ + 6)) {
    error_ = kT1BadSegment;
    good_ = false;
    return false;
  }
  binarySegment_ = type == 2;
  pos_ += 6;
  segmentEnd_ = pos_ + length;
  return true;
}

int T1READER::RawByte() {
  if (!good_) return -1;
  if (!pfa_) {
    // A loop and not a single test, because a segment of length zero leaves pos_ at its end and
    // the next header must be read at once.
    while (segmentEnd_ <= pos_) {
      if (!ReadSegmentHeader()) return -1;
    }
    // In PFB input the segment type decides whether bytes are encrypted; in PFA input StartEexec
    // sets the flag.
    encrypted_ = binarySegment_;
  }
  if (pos_ >= static_cast<int64_t>(in_.size())) {
    good_ = false;
    return -1;
  }
  // Called at each multiple of 1024, position 0 included. A nonzero answer records kT1Cancelled,
  // but this byte is still delivered.
  if (progress_ && (pos_ & 1023) == 0) {
    if (progress_(1, pos_, 0) != 0) error_ = kT1Cancelled;
  }
  return in_[static_cast<size_t>(pos_++)];
}

// Yields one plain byte, or -1 at the end or on an error. In hex mode two digits make one cipher
// byte, with blanks allowed before either: "D9" becomes 0xD9 and is then decrypted.
int T1READER::ReadByte() {
  int c = RawByte();
  if (c < 0 || !encrypted_) return c;
  if (hex_) {
    int digits[2];
    for (int& d : digits) {
      while (c >= 0 && c <= 0x20) c = RawByte();
      if (c < 0) return -1;
      if (c >= 0x80) {
        error_ = kT1BadHex;
        good_ = false;
        return -1;
      }
      // A character that is not a hex digit counts as 0, so "4G" reads as 0x40; a byte of 0x80 or
      // more has already ended the read with kT1BadHex.
      d = std::max(HexValue(c), 0);
      // The second digit is fetched after the first is stored, and nothing after the second, so no
      // byte beyond the pair is consumed.
      if (&d == &digits[0]) c = RawByte();
    }
    c = (digits[0] << 4) | digits[1];
  }
  return DecryptByte(static_cast<uint8_t>(c), &r_);
}

// Returns 1 when all count bytes were delivered and no error is set, else 0; after a failure the
// buffer may be partly filled. A delimiter held in pending_ is not included.
int T1READER::ReadBytes(uint8_t* buffer, int64_t count) {
  if (!good_ || count < 0) return 0;
  if (count == 0) return 1;
  if (count > BytesLeft()) {
    pos_ = static_cast<int64_t>(in_.size());
    good_ = false;
    return 0;
  }
  // Hex data has to go byte by byte through ReadByte, as the number of characters per byte varies
  // with the blanks between digits.
  if (encrypted_ && hex_) {
    for (int64_t i = 0; i < count; ++i) {
      const int c = ReadByte();
      if (c < 0 || error_ != 0) return 0;
      buffer[i] = static_cast<uint8_t>(c);
    }
    return good_ && error_ == 0 ? 1 : 0;
  }
  int64_t done = 0;
  // Each pass copies what the current segment can give, so a request may run across several PFB
  // segments. r_ carries over from one piece to the next.
  while (done < count) {
    if (!pfa_) {
      while (segmentEnd_ <= pos_) {
        if (!ReadSegmentHeader()) return 0;
      }
      encrypted_ = binarySegment_;
    }
    int64_t end = pfa_ ? static_cast<int64_t>(in_.size()) : segmentEnd_;
    const int64_t n = std::min(count - done, end - pos_);
    if (n <= 0) {
      good_ = false;
      return 0;
    }
    // Reports once per piece, and just when it reaches or crosses a 1024-byte boundary: from 1000,
    // a piece of 100 bytes reports 1024.
    if (progress_ && ((pos_ + n) >> 10) != (pos_ >> 10)) {
      if (progress_(1, (pos_ + n) & ~int64_t{1023}, 0) != 0) error_ = kT1Cancelled;
    }
    std::memcpy(buffer + done, &in_[static_cast<size_t>(pos_)], static_cast<size_t>(n));
    if (encrypted_) DecryptBytes(buffer + done, n, &r_);
    pos_ += n;
    done += n;
  }
  return error_ == 0 ? 1 : 0;
}

void T1READER::StartEexec() {
  if (pfa_) {
    // NextToken swallowed one character after eexec; with a CR LF pair the LF is still here and
    // would be taken for cipher data.
    while (pos_ < static_cast<int64_t>(in_.size()) && (in_[static_cast<size_t>(pos_)] == '\r' ||
                                                       in_[static_cast<size_t>(pos_)] == '\n')) {
      ++pos_;
    }
    if (BytesLeft() < 4) {
      good_ = false;
      return;
    }
    // Four hex digits in a row mean hexadecimal; a single other byte among them means binary.
    // hex_, encrypted_ and r_ must all be set before the first ReadByte below.
    bool allHex = true;
    for (int i = 0; i < 4; ++i) allHex = allHex && HexValue(in_[static_cast<size_t>(pos_ + i)]) >= 0;
    hex_ = allHex;
    encrypted_ = true;
    r_ = kEexecKey;
    char lead[4];
    for (char& c : lead) {
      const int b = ReadByte();
      if (b < 0) return;
      c = static_cast<char>(b);
    }
    if (EqualNoCase(std::string(lead, 4), "adbe")) {
      // A plain-text marker: the rest of the line is skipped and the program
      // continues unencrypted.
      while (pos_ < static_cast<int64_t>(in_.size()) && in_[static_cast<size_t>(pos_)] >= 0x20) ++pos_;
      encrypted_ = hex_ = false;
    }
    return;
  }
  // PFB: white space up to the binary segment, then the four leading bytes.
  while (good_) {
    // A further text segment, or an empty one, sends the loop round again; a binary segment ends
    // the search.
    if (segmentEnd_ <= pos_) {
      if (!ReadSegmentHeader()) return;
      if (binarySegment_) break;
      continue;
    }
    if (in_[static_cast<size_t>(pos_)] > 0x20) break;
    ++pos_;
  }
  encrypted_ = binarySegment_;
  // The four bytes are thrown away, but reading them moves the key on to where the real text
  // begins. r_ is not reloaded on this path, so no encrypted byte may have been read since Reset.
  uint8_t lead[4];
  ReadBytes(lead, 4);
}

// --- tokens --------------------------------------------------------------------------

int T1READER::NextToken(std::string* token) {
  token->clear();
  // A delimiter that ended the previous token is delivered first. A slash is joined to what
  // follows instead, so "/a/b" gives "/a" and then "/b".
  if (pending_ != 0) {
    const char p = pending_;
    pending_ = 0;
    if (p != '/') {
      token->push_back(p);
      return 1;
    }
    token->push_back('/');
  }
  int c;
  do {
    c = ReadByte();
    if (c < 0) return 0;
  } while (c < '!' || c >= 0x80);
  if (std::strchr("{}[]()<>", c) != nullptr) {
    token->push_back(static_cast<char>(c));
    return 1;
  }
  // A comment is returned as one token up to the line end, blanks and delimiters included, which
  // lets callers see header lines. A percent sign inside a token has no such effect.
  const bool comment = token->empty() && c == '%';
  token->push_back(static_cast<char>(c));
  while (token->size() < static_cast<size_t>(kMaxToken)) {
    c = ReadByte();
    if (c < 0 || c == '\r' || c == '\n') break;
    if (!comment) {
      // The blank that ends a token is consumed, so after a token such as RD a call to ReadBytes
      // starts right at the first data byte.
      if (c == ' ' || c == '\t') break;
      if (IsDelimiter(c)) {
        pending_ = static_cast<char>(c);
        break;
      }
    }
    token->push_back(static_cast<char>(c));
  }
  return 1;
}

// Gives the id that T1KeywordText turns back into text, or 0 for an unknown token; case matters.
// The size test spares hashing tokens longer than the longest keyword.
int T1READER::LookupKeyword(const std::string& token) {
  if (token.size() > 24) return 0;
  static const std::unordered_map<std::string_view, int> table = [] {
    std::unordered_map<std::string_view, int> m;
    for (int i = 0; i < 90; ++i) m.emplace(kKeywords[i], i + 1);
    return m;
  }();
  const auto it = table.find(std::string_view(token));
  return it == table.end() ? 0 : it->second;
}

namespace {

// Reads tokens until stop(token, depth) holds for one that is not a brace,
// depth counting the procedures open (a stray '}' leaves it at 0): 1 there,
// 0 at the end of the input.
template <class Stop>
int SkipUntil(T1READER& reader, Stop&& stop) {
  std::string t;
  int depth = 0;
  while (reader.NextToken(&t)) {
    if (t == "{") {
      ++depth;
    } else if (t == "}") {
      if (depth > 0) --depth;
    } else if (stop(t, depth)) {
      return 1;
    }
  }
  return 0;
}

}  // namespace

// Leaves the input just after the match. The comparison is case-sensitive, and matches inside
// procedures are passed over.
int T1READER::SkipTo(const char* name) {
  return SkipUntil(*this, [name](const std::string& t, int depth) { return depth == 0 && t == name; });
}

// A def inside braces belongs to a procedure body and does not count, while the name in ndName_
// ends the definition at any depth.
int T1READER::SkipDefinition() {
  return SkipUntil(*this, [this](const std::string& t, int depth) {
    return (depth == 0 && EqualNoCase(t, "def")) || EqualNoCase(t, ndName_.c_str());
  });
}

int T1READER::SkipArray() {
  std::string t;
  if (!NextToken(&t) || t != "[") return 0;
  int brackets = 1;
  int braces = 0;
  // Both counts must return to zero, so a bracket closed inside an open procedure does not end the
  // array early.
  while (brackets > 0 || braces > 0) {
    if (!NextToken(&t)) return 0;
    if (t == "[") ++brackets;
    else if (t == "]") --brackets;
    else if (t == "{") ++braces;
    else if (t == "}") --braces;
  }
  // Drops one token after the array, such as its def. Reaching the end of the input here still
  // counts as success.
  NextToken(&t);
  return 1;
}

// Malformed or absent input also returns 0; error_ is what tells it from a real false.
int T1READER::ReadBoolean() {
  std::string t;
  NextToken(&t);
  if (EqualNoCase(t, "true")) return 1;
  if (!EqualNoCase(t, "false")) error_ = kT1BadBoolean;
  return 0;
}

// Leaves *value untouched on failure, which callers use by presetting 0. A decimal needs just a
// numeric start, so "12abc" gives 12, but a radix number must be well formed to its last
// character.
bool T1READER::ParseNumber(const std::string& token, double* value) {
  if (token.empty()) return false;
  const char* begin = token.data();
  const char* end = begin + token.size();
  const size_t hash = token.find('#');
  // The base stands before the '#', the digits after it: "16#FF" gives 255 and "16#FFFFFFFF" gives
  // -1.
  if (hash != std::string::npos) {
    int base = 0;
    const auto b = std::from_chars(begin, begin + hash, base);
    if (b.ec != std::errc() || b.ptr != begin + hash || base < 2 || base > 36 || hash + 1 >= token.size()) {
      return false;
    }
    uint64_t v = 0;
    const auto d = std::from_chars(begin + hash + 1, end, v, base);
    if (d.ec != std::errc() || d.ptr != end) return false;
    // PostScript radix numbers are unsigned 32-bit patterns.
    *value = static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(v)));
    return true;
  }
  // from_chars does not accept a leading plus sign.
  if (*begin == '+') ++begin;
  double v = 0;
  const auto r = std::from_chars(begin, end, v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr == begin || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

double T1READER::ReadReal() {
  std::string t;
  double v = 0;
  if (!NextToken(&t) || !ParseNumber(t, &v)) return 0;
  return v;
}

// Truncates toward zero, so "3.9" gives 3, and clamps first because converting an out-of-range
// double to int is undefined. A missing or non-numeric token gives 0.
int32_t T1READER::ReadInteger() {
  std::string t;
  double v = 0;
  if (!NextToken(&t) || !ParseNumber(t, &v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int T1READER::ReadString(std::string* text) {
  text->clear();
  std::string t;
  do {
    if (!NextToken(&t)) return 0;
  } while (t != "(");
  int depth = 1;
  // Holds one character read too far, or -1 for none; the end of input is also -1 and so needs no
  // special handling.
  int pushed = -1;
  auto next = [&]() {
    if (pushed >= 0) {
      const int c = pushed;
      pushed = -1;
      return c;
    }
    return ReadByte();
  };
  // A string that reaches kMaxToken characters stops there, leaving the rest in the input.
  while (text->size() < static_cast<size_t>(kMaxToken)) {
    int c = next();
    if (c < 0) break;
    if (c == '\\') {
      // PostScript string escapes: \n \r \t \b \f, \ddd octal, a
      // backslash before a line end continues the line, any other
      // character stands for itself.
      c = next();
      if (c < 0) break;
      if (c == '\r' || c == '\n') {
        if (c == '\r') {
          const int after = next();
          if (after != '\n') pushed = after;
        }
        continue;
      }
      static const char kEscapes[] = "n\nr\rt\tb\bf\f";
      const char* e = c != 0 ? std::strchr(kEscapes, c) : nullptr;
      // The table alternates letter and replacement, so an even offset is a letter. The parity
      // test keeps a raw control character from matching a replacement.
      if (e != nullptr && ((e - kEscapes) % 2) == 0) {
        c = static_cast<unsigned char>(e[1]);
      } else if (c >= '0' && c <= '7') {
        int v = c - '0';
        // Takes at most two more octal digits: "\101" gives 65, the letter A. The first character
        // that is not one goes back through pushed.
        for (int k = 0; k < 2; ++k) {
          const int d = next();
          if (d < '0' || d > '7') {
            pushed = d;
            break;
          }
          v = v * 8 + (d - '0');
        }
        c = v & 0xFF;
      }
      // Control characters become spaces, so even the escape for a new line ends up as a blank.
      if (c < ' ') c = ' ';
      text->push_back(static_cast<char>(c));
      continue;
    }
    // Unescaped parentheses nest and are kept, so "(a(b)c)" yields "a(b)c". Escaped ones left the
    // loop body above and do not change the depth.
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) break;
    if (c < ' ') c = ' ';
    text->push_back(static_cast<char>(c));
  }
  return 1;
}

// Arrays: "[" or "{" opens a level and adds one to the count of the level
// it opens from; "]" or "}" raises the count of the level it closes to the
// number of values read since the last bracket.  A flat array gives
// counts[0] values; an array of arrays counts[0] inner arrays of at most
// counts[1] values; values are stored in reading order.
int T1READER::ReadRealArray(std::vector<double>* out, int counts[16]) {
  // For "[[1 2][3 4 5]]" the inner brackets raise counts[0] to 2 and counts[1] to 2 and then 3,
  // giving five values in out.
  out->clear();
  std::fill(counts, counts + 16, 0);
  std::string t;
  if (!NextToken(&t) || (t != "[" && t != "{")) return 0;
  int depth = 0;
  int since = 0;
  bool refused = false;
  while (NextToken(&t)) {
    if (t == "[" || t == "{") {
      // Levels too deep are not counted but are still tracked, so reading goes on to the matching
      // close and the input ends up past the whole array.
      if (depth + 1 >= kMaxNesting) refused = true;
      else ++counts[depth];
      ++depth;
      since = 0;
    } else if (t == "]" || t == "}") {
      if (depth < kMaxNesting) counts[depth] = std::max(counts[depth], since);
      since = 0;
      if (--depth < 0) break;
    } else {
      double v = 0;
      // A token that is not a number is stored as 0, which keeps later values at their proper
      // index.
      ParseNumber(t, &v);
      if (static_cast<int>(out->size()) >= kMaxArray) {
        refused = true;
      } else {
        out->push_back(v);
      }
      ++since;
    }
  }
  if (refused) {
    out->clear();
    std::fill(counts, counts + 16, 0);
    return 0;
  }
  // An array closed by the very last byte leaves good_ false, so depth below zero also proves it
  // complete. If the input ran out first, the result is 0 and the values read so far remain.
  return good_ || depth < 0 ? 1 : 0;
}

// Values are truncated and clamped as in ReadInteger. They are converted even when the array was
// cut short, so the return value has to be checked.
int T1READER::ReadIntArray(std::vector<int32_t>* out, int counts[16]) {
  std::vector<double> values;
  const int ok = ReadRealArray(&values, counts);
  out->clear();
  for (double v : values) {
    out->push_back(v >= 2147483647.0 ? INT32_MAX : (v <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(v)));
  }
  return ok;
}

// Reads forward from the current position without rewinding. The name comes back as the token
// stands, with its leading slash if it has one.
int T1READER::PeekFontName(std::string* name) {
  name->clear();
  std::string t;
  // The whole first line arrives as one comment token, so its first five characters are enough to
  // recognise the header.
  if (!NextToken(&t) || t.size() < 5 || !EqualNoCase(t.substr(0, 5), "%!PS-")) return 0;
  int depth = 0;
  while (NextToken(&t)) {
    if (t == "{") {
      ++depth;
      continue;
    }
    if (t == "}") {
      if (depth > 0) --depth;
      continue;
    }
    if (depth != 0 || t[0] == '%') continue;
    if (t == "/FontInfo") {
      SkipTo("begin");
    } else if (t == "/FontName" || t == "/CIDFontName") {
      NextToken(name);
      SkipTo("def");
      break;
    } else if (t == "/Private" || t == "/CharStrings" || t == "/OtherSubrs" || t == "/FDArray") {
      // Reaching one of these ends the search, so a font without a name gives 0 here and the bulk
      // of the program is not scanned.
      break;
    }
  }
  return name->empty() ? 0 : 1;
}

}  // namespace eng
