// Packed bitmap rows: packer, unpacker and pixel reader.
#include "kip/model/packed_rows.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "kip/runtime/failure.h"

namespace kip {
namespace {

// Codes one-bit rows as black runs or literal bytes, folds repeated rows into markers and puts a
// four-byte big-endian total length in front. Packing goes row by row: FindRuns lists the runs,
// CodeRow writes a trial code, and BitmapPack replaces that code with a marker when it equals the
// last kept one. Reading mirrors this: NextCode decodes one code into row_, while first_ and span_
// tell which rows it stands for. Packer and reader must agree on this width limit and on the
// reserved code values.
constexpr size_t kWideRowBytes = 32;  // rows of 32 bytes or more use 16-bit codes

[[noreturn]] void Malformed() { RaiseFailure(kFailShortInput, 0); }

struct Run {
  uint64_t start, end;
};

// The black runs of a row, scanning from the most significant bit of its
// first byte.
void FindRuns(const uint8_t* row, size_t rowBytes, std::vector<Run>& runs) {
  // BitmapPack reuses one vector for all rows, so the previous row's runs have to go first.
  runs.clear();
  const uint64_t width = uint64_t{rowBytes} * 8;
  uint64_t x = 0;
  while (x < width) {
    // Skip white whole bytes quickly.
    if ((x & 7) == 0 && row[x >> 3] == 0) {
      x += 8;
      continue;
    }
    if (!(row[x >> 3] & (0x80 >> (x & 7)))) {
      ++x;
      continue;
    }
    const uint64_t start = x;
    while (x < width && (x & 7) == 0 && row[x >> 3] == 0xFF) x += 8;
    // Steps bit by bit, but jumps over 0xFF bytes at each byte boundary. For the bytes 0F FF C0
    // the run starts at 4, x reaches 8, jumps to 16 and stops at 18, giving the half-open run 4 to
    // 18.
    while (x < width && (row[x >> 3] & (0x80 >> (x & 7)))) {
      ++x;
      while (x < width && (x & 7) == 0 && row[x >> 3] == 0xFF) x += 8;
    }
    runs.push_back({start, x});
  }
}

class Writer {
 public:
  explicit Writer(std::span<uint8_t> out) : out_(out) {}
  bool Put(uint32_t value, size_t width) {
    // A failed write leaves fits_ false even if a shorter one succeeds later, so CodeRow can
    // ignore the results and BitmapPack tests fits() once per row.
    if (out_.size() - at_ < width) return fits_ = false;
    for (size_t i = width; i-- > 0;) out_[at_++] = static_cast<uint8_t>(value >> (8 * i));
    return true;
  }
  bool PutBytes(const uint8_t* bytes, size_t n) {
    if (out_.size() - at_ < n) return fits_ = false;
    std::memcpy(out_.data() + at_, bytes, n);
    at_ += n;
    return true;
  }
  size_t at() const { return at_; }
  bool fits() const { return fits_; }
  uint8_t* data() { return out_.data(); }
  void Truncate(size_t at) { at_ = at; }

 private:
  std::span<uint8_t> out_;
  size_t at_ = 0;
  bool fits_ = true;
};

// Codes one row (not yet compared with the last coded row).
void CodeRow(const uint8_t* row, size_t rowBytes, const std::vector<Run>& runs, Writer& w) {
  const size_t n = runs.size();
  if (rowBytes < kWideRowBytes) {
    // Runs cost 2n + 1 bytes and a literal rowBytes + 1, so a tie goes to the literal. Otherwise n
    // is at most 15 and a column at most 248: both fit a byte, and the count stays clear of the
    // markers 253 to 255.
    if (n * 2 >= rowBytes) {
      w.Put(255, 1);
      w.PutBytes(row, rowBytes);
      return;
    }
    w.Put(static_cast<uint32_t>(n), 1);
    for (const Run& r : runs) {
      w.Put(static_cast<uint32_t>(r.start), 1);
      w.Put(static_cast<uint32_t>(r.end), 1);
    }
    return;
  }
  bool compact = true;
  uint64_t previous = 0;
  for (const Run& r : runs) {
    // The compact form packs the gap before a run and its length into one byte each, so a single
    // gap or run of 256 pixels rules it out for the whole row.
    if (r.start - previous >= 256 || r.end - r.start >= 256) compact = false;
    previous = r.end;
  }
  // Counts from 0xFFF0 up would read as special codes, and an end column above 0xFFFF does not fit
  // its word.
  const bool pairsFit = n <= 0xFFEF && (n == 0 || runs.back().end <= 0xFFFF);
  const bool literal = compact ? (n * 2 >= rowBytes || n > 0xFFFF) : (n * 4 >= rowBytes || !pairsFit);
  if (literal) {
    w.Put(0xFFFF, 2);
    w.PutBytes(row, rowBytes);
  } else if (compact && n >= 2) {
    w.Put(0xFFF0, 2);
    w.Put(static_cast<uint32_t>(n), 2);
    previous = 0;
    for (const Run& r : runs) {
      // High byte gap, low byte length: runs 10 to 14 and 20 to 25 become 10 * 256 + 4 = 2564 and
      // 6 * 256 + 5 = 1541.
      w.Put(static_cast<uint32_t>((r.start - previous) * 256 + (r.end - r.start)), 2);
      previous = r.end;
    }
  } else {
    w.Put(static_cast<uint32_t>(n), 2);
    for (const Run& r : runs) {
      w.Put(static_cast<uint32_t>(r.start), 2);
      w.Put(static_cast<uint32_t>(r.end), 2);
    }
  }
}

}  // namespace

size_t BitmapPackedCapacity(size_t rowsBytes, size_t rowBytes) {
  if (rowBytes == 0) return 4;
  // A literal row costs its bytes and one code.  In the 16-bit form a
  // compact row of just under rowBytes / 2 runs (0xFFF0, n, n words) costs
  // up to rowBytes + 3 bytes, more than a literal one.
  const size_t worstRow = rowBytes < kWideRowBytes ? rowBytes + 1 : rowBytes + 4;
  return 4 + rowsBytes / rowBytes * worstRow;
}

size_t BitmapPack(std::span<const uint8_t> rows, std::span<uint8_t> out, size_t rowBytes) {
  if (rowBytes == 0 || rows.size() % rowBytes != 0) return 0;
  const bool wide = rowBytes >= kWideRowBytes;
  const size_t word = wide ? 2 : 1;
  const uint32_t maxCount = wide ? 0xFFFF : 239;
  Writer w(out);
  // Reserves the header; the total is known only after the last row and is written over these
  // bytes.
  if (!w.Put(0, 4)) return 0;
  std::vector<Run> runs;
  size_t lastAt = 0, lastLength = 0;  // the last coded row's code
  size_t repeatAt = 0;                // its repetition marker, when there is one
  uint32_t repeats = 0;
  for (size_t r = 0; r < rows.size(); r += rowBytes) {
    const uint8_t* row = rows.data() + r;
    FindRuns(row, rowBytes, runs);
    const size_t codeAt = w.at();
    CodeRow(row, rowBytes, runs, w);
    if (!w.fits()) return 0;
    const size_t length = w.at() - codeAt;
    // Equal rows give equal codes, so comparing codes is enough. The first row cannot match, since
    // lastLength is 0 and a code has at least one byte. The trial code is written before it is
    // dropped, so out needs room for it even when the row repeats.
    if (lastLength == length && std::memcmp(w.data() + lastAt, w.data() + codeAt, length) == 0) {
      w.Truncate(codeAt);
      // A full count starts a new marker; lastAt still names the same row code, so the run of
      // equal rows goes on.
      if (repeats == 0 || repeats == maxCount) {
        repeatAt = w.at();
        repeats = 1;
        if (!w.Put(wide ? 0xFFFE : 254, word)) return 0;
      } else if (repeats == 1) {
        // The second repetition turns the one-word marker into a marker with a count; later ones
        // rewrite just the count in place.
        repeats = 2;
        w.Truncate(repeatAt);
        if (!w.Put(wide ? 0xFFFD : 253, word) || !w.Put(2, word)) return 0;
      } else {
        ++repeats;
        w.Truncate(repeatAt + word);
        w.Put(repeats, word);
      }
      continue;
    }
    lastAt = codeAt;
    lastLength = length;
    repeats = 0;
  }
  if (w.at() > 0xFFFFFFFFu) return 0;
  const size_t total = w.at();
  w.Truncate(0);
  w.Put(static_cast<uint32_t>(total), 4);
  return total;
}

PackedRowsReader::PackedRowsReader(std::span<const uint8_t> block, size_t rowBytes)
    : block_(block), rowBytes_(rowBytes) {
  if (rowBytes == 0 || block.size() < 4) Malformed();
  // The stored length includes the header itself, hence the minimum of 4; bytes of the block
  // beyond it are not read.
  end_ = (size_t{block[0]} << 24) | (size_t{block[1]} << 16) | (size_t{block[2]} << 8) | block[3];
  if (end_ < 4 || end_ > block.size()) Malformed();
  row_.assign(rowBytes, 0);
}

void PackedRowsReader::Restart() {
  at_ = 4;
  first_ = span_ = 0;
  haveRow_ = false;
  std::fill(row_.begin(), row_.end(), 0);
}

uint32_t PackedRowsReader::Take(size_t width) {
  // The subtraction relies on at_ not passing end_, which this test keeps true for each read.
  if (end_ - at_ < width) Malformed();
  uint32_t v = 0;
  for (size_t i = 0; i < width; ++i) v = (v << 8) | block_[at_++];
  return v;
}

void PackedRowsReader::SetRun(uint64_t start, uint64_t end) {
  // start < end <= width, checked by the caller
  for (uint64_t x = start; x < end;) {
    // Single bits up to a byte boundary, then whole bytes, then the rest: 5 to 20 sets bits 5 to
    // 7, fills byte 1 and sets bits 16 to 19.
    if ((x & 7) == 0 && end - x >= 8) {
      const uint64_t whole = (end - x) / 8;
      std::memset(row_.data() + (x >> 3), 0xFF, whole);
      x += whole * 8;
    } else {
      row_[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      ++x;
    }
  }
}

void PackedRowsReader::CodeRuns(size_t count, bool compact) {
  const size_t word = rowBytes_ < kWideRowBytes ? 1 : 2;
  const uint64_t width = uint64_t{rowBytes_} * 8;
  std::fill(row_.begin(), row_.end(), 0);
  uint64_t previous = 0;
  for (size_t i = 0; i < count; ++i) {
    uint64_t start, end;
    if (compact) {
      const uint32_t v = Take(2);
      start = previous + (v >> 8);
      end = start + (v & 0xFF);
      if (i > 0 && start == previous) Malformed();  // runs never touch
    } else {
      start = Take(word);
      end = Take(word);
      if (i > 0 && start <= previous) Malformed();
    }
    // Together with the order checks above this keeps SetRun inside row_, which has no bounds test
    // of its own.
    if (start >= end || end > width) Malformed();
    SetRun(start, end);
    previous = end;
  }
}

bool PackedRowsReader::NextCode() {
  if (at_ == end_) return false;
  const bool wide = rowBytes_ >= kWideRowBytes;
  const size_t word = wide ? 2 : 1;
  const uint32_t code = Take(word);
  const uint32_t top = wide ? 0xFFFF : 0xFF;
  // Steps past the rows of the previous code. At the end of the block this line is not reached, so
  // first_ + span_ then remains the total number of rows.
  first_ += span_;
  span_ = 1;
  if (code == top) {  // literal
    if (end_ - at_ < rowBytes_) Malformed();
    std::memcpy(row_.data(), block_.data() + at_, rowBytes_);
    at_ += rowBytes_;
  } else if (code == top - 1 || code == top - 2) {  // repetitions
    // A repetition leaves row_ as it is and just widens span_, so some row must have been decoded
    // before it.
    if (!haveRow_) Malformed();
    if (code == top - 2) {
      span_ = Take(word);
      if (span_ == 0) Malformed();
    }
    return true;
  } else if (wide && code >= 0xFFF1) {  // a white row
    std::fill(row_.begin(), row_.end(), 0);
  } else if (wide && code == 0xFFF0) {
    CodeRuns(Take(2), true);
  } else {
    CodeRuns(code, false);
  }
  haveRow_ = true;
  return true;
}

int PackedRowsReader::Pixel(uint64_t index) {
  const uint64_t width = uint64_t{rowBytes_} * 8;
  const uint64_t row = index / width;
  // Codes can be read forward only, so an earlier row means decoding again from the start; rising
  // indexes reuse row_. A row past the last code reads as 0.
  if (row < first_) Restart();
  while (row >= first_ + span_)
    if (!NextCode()) return 0;
  const uint64_t column = index % width;
  return (row_[column >> 3] >> (7 - (column & 7))) & 1;
}

size_t BitmapUnpack(std::span<const uint8_t> block, std::span<uint8_t> out, size_t rowBytes) {
  PackedRowsReader reader(block, rowBytes);
  std::fill(out.begin(), out.end(), 0);
  // The reader's constructor has already refused a rowBytes of 0, so it must come before this
  // division.
  const uint64_t capacityRows = out.size() / rowBytes;
  while (reader.NextCode()) {
    if (reader.first_ + reader.span_ > capacityRows) Malformed();
    for (uint64_t r = reader.first_; r < reader.first_ + reader.span_; ++r)
      std::memcpy(out.data() + r * rowBytes, reader.row_.data(), rowBytes);
  }
  return static_cast<size_t>((reader.first_ + reader.span_) * rowBytes);
}

int BitmapPackedPixel(std::span<const uint8_t> block, uint64_t index, size_t rowBytes) {
  // Builds a reader and decodes from the first row at each call; for many pixels, one kept
  // PackedRowsReader avoids the repeated work.
  return PackedRowsReader(block, rowBytes).Pixel(index);
}

}  // namespace kip
