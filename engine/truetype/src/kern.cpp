// The 'kern' table: both header layouts read from the table's bytes,
// the 16-bit layout written, pair edits through an index.
#include "kip/engine/truetype/kern.h"

#include <algorithm>
#include <new>

#include "kip/engine/truetype/ttf.h"
#include "kip/engine/truetype/table_bytes.h"

namespace eng {

// Reads, edits and writes kerning pairs, held as subtables that are children of the table. Read
// accepts the Apple layout and the 16-bit one and keeps horizontal format 0 subtables, while Write
// produces the 16-bit layout. Each subtable finds pairs through an index of positions in its pair
// vector, built at the first search. Whatever moves, removes or renumbers pairs must therefore
// drop that index before the next search.
TTkernSubtable::TTkernSubtable(uint16_t v, uint16_t n, uint32_t c, uint16_t apple)
    : version(v), length(n), isApple(apple), coverage(c) {
  // The layouts pack coverage differently. Apple keeps the format in the low byte and marks
  // horizontal by a clear top bit; the other keeps the format in the high byte and marks
  // horizontal by a set low bit. So 0x0001 is format 1 in the first and format 0, horizontal, in
  // the second.
  if (apple != 0) {
    format = static_cast<uint16_t>(c & 0xFF);
    horizontal = (c & 0x8000) == 0 ? 1 : 0;
    crossStream = (c >> 13) & 1;
  } else {
    format = static_cast<uint16_t>((c >> 8) & 0xFF);
    horizontal = c & 1;
    crossStream = 0;
  }
}

TTkernSubtable::TTkernSubtable(const TTkernSubtable& other) : TTObject() { TTkernSubtable::CopyFrom(other); }

void TTkernSubtable::CopyFrom(const TTObject& other) {
  if (&other == this) return;
  TTObject::CopyFrom(other);
  const auto* o = dynamic_cast<const TTkernSubtable*>(&other);
  if (o == nullptr) return;
  version = o->version;
  length = o->length;
  format = o->format;
  horizontal = o->horizontal;
  crossStream = o->crossStream;
  isApple = o->isApple;
  coverage = o->coverage;
  searchRange = o->searchRange;
  entrySelector = o->entrySelector;
  rangeShift = o->rangeShift;
  // The index is not copied; the next FindPair builds it from the copied pairs.
  indexed_ = false;
  index_.clear();
  try {
    pairs = o->pairs;
  } catch (const std::bad_alloc&) {
    pairs.clear();
    errorCode = kTTNoMemory;
  }
}

bool TTkernSubtable::BuildIndex() {
  if (indexed_) return true;
  try {
    index_.clear();
    index_.reserve(pairs.size());
    for (uint32_t i = 0; i < pairs.size(); ++i)
      index_.emplace((uint32_t{pairs[i].left} << 16) | pairs[i].right, i);
  } catch (const std::bad_alloc&) {
    index_.clear();
    return false;
  }
  indexed_ = true;
  return true;
}

KernPair* TTkernSubtable::FindPair(uint16_t left, uint16_t right) {
  // Without memory for the index the search still works, only in linear time.
  if (!BuildIndex()) {
    for (KernPair& p : pairs)
      if (p.left == left && p.right == right) return &p;
    return nullptr;
  }
  const auto it = index_.find((uint32_t{left} << 16) | right);
  return it == index_.end() ? nullptr : &pairs[it->second];
}

bool TTkernSubtable::AppendPair(const KernPair& pair) {
  try {
    pairs.push_back(pair);
    if (indexed_) index_.emplace((uint32_t{pair.left} << 16) | pair.right, static_cast<uint32_t>(pairs.size() - 1));
  } catch (const std::bad_alloc&) {
    // The pair may be stored while its index entry is not, so the index is dropped and the last
    // pair decides whether the append counts.
    indexed_ = false;
    return pairs.size() > 0 && pairs.back().left == pair.left && pairs.back().right == pair.right;
  }
  return true;
}

void TTkernSubtable::SortPairs() {
  if (pairs.size() < 2) return;
  std::stable_sort(pairs.begin(), pairs.end(), [](const KernPair& a, const KernPair& b) {
    return a.left != b.left ? a.left < b.left : a.right < b.right;
  });
  // Sorting moves the pairs, so the positions in the index no longer hold.
  indexed_ = false;
}

// Fits the search words to the largest power of two within the pair count, at 6 bytes a pair. Ten
// pairs give e = 3, a searchRange of 48, an entrySelector of 3 and a rangeShift of 60 - 48 = 12.
void TTkernSubtable::ComputeSearchFields() {
  uint32_t e = 0;
  for (uint32_t n = PairCount(); n >= 2; n /= 2) ++e;
  searchRange = static_cast<uint16_t>(6u << e);
  entrySelector = static_cast<uint16_t>(e);
  rangeShift = static_cast<uint16_t>(6 * PairCount() - searchRange);
}

// ---- kernTABLE --------------------------------------------------------------

kernTABLE::kernTABLE(TTF* owner, uint32_t length, uint32_t checksum, uint32_t offset)
    : TTF_TABLE(TTTag("kern"), owner, length, checksum, offset) {}

kernTABLE::kernTABLE(const kernTABLE& other) : TTF_TABLE(other) { version = other.version; }

void kernTABLE::CopyFrom(const TTObject& other) {
  if (&other == this) return;
  TTF_TABLE::CopyFrom(other);
  if (const auto* o = dynamic_cast<const kernTABLE*>(&other)) version = o->version;
}

int32_t kernTABLE::Init() {
  TTF_TABLE::Init();
  ClearChildren();
  version = 0;
  return 1;
}

TTkernSubtable* kernTABLE::AddSubtable(uint16_t v, uint16_t n, uint32_t c, uint16_t apple) {
  status = kTTModified;
  auto* s = new (std::nothrow) TTkernSubtable(v, n, c, apple);
  if (s == nullptr) {
    Fail(kTTNoMemory);
    return nullptr;
  }
  if (AddChild(s) == 0) {
    // A child that was not accepted still belongs to this method.
    delete s;
    return nullptr;
  }
  return s;
}

// Changes the pair in subtable index if it is there; otherwise the pair is appended to subtable 0,
// whatever index was asked for, and that subtable is created when the table has none. The returned
// pointer leads into the pair vector, so a later append or removal can invalidate it.
KernPair* kernTABLE::SetPair(int32_t index, uint16_t left, uint16_t right, int16_t value) {
  status = kTTModified;
  if (TTkernSubtable* s = Subtable(index))
    if (KernPair* p = s->FindPair(left, right)) {
      p->value = value;
      return p;
    }
  TTkernSubtable* first = Subtable(0);
  if (first == nullptr && (first = AddSubtable(0, 0, 0, 0)) == nullptr) return nullptr;
  first->coverage = 0x0001;  // horizontal, format 0, in the layout written
  first->format = 0;
  first->horizontal = 1;
  first->crossStream = 0;
  first->isApple = 0;
  if (!first->AppendPair({left, right, value})) {
    Fail(kTTNoMemory);
    return nullptr;
  }
  return &first->pairs.back();
}

void kernTABLE::RemovePair(uint16_t left, uint16_t right) {
  status = kTTModified;
  for (int32_t i = 0; i < childCount; ++i) {
    TTkernSubtable* s = Subtable(i);
    std::erase_if(s->pairs, [&](const KernPair& p) { return p.left == left && p.right == right; });
    // The erase shifted later pairs, and the index stores positions.
    s->PairsChanged();
  }
}

void kernTABLE::RemoveGlyphPairs(uint16_t glyph) {
  status = kTTModified;
  for (int32_t i = 0; i < childCount; ++i) {
    TTkernSubtable* s = Subtable(i);
    std::erase_if(s->pairs, [&](const KernPair& p) { return p.left == glyph || p.right == glyph; });
    s->PairsChanged();
  }
}

// Removes the pairs that use a glyph from first up to but not including end, then closes the gap
// in the numbering. With first 10 and end 13, a pair using glyph 11 goes and glyph 15 becomes 12.
void kernTABLE::RemoveGlyphRangePairs(uint16_t first, uint16_t end) {
  status = kTTModified;
  if (end <= first) return;
  const uint16_t removed = static_cast<uint16_t>(end - first);
  for (int32_t i = 0; i < childCount; ++i) {
    TTkernSubtable* s = Subtable(i);
    std::erase_if(s->pairs, [&](const KernPair& p) {
      return (p.left >= first && p.left < end) || (p.right >= first && p.right < end);
    });
    // Runs after the erase, so a glyph is either below first or at least end, and the subtraction
    // cannot land on a removed glyph's pair.
    for (KernPair& p : s->pairs) {
      if (p.left >= end) p.left = static_cast<uint16_t>(p.left - removed);
      if (p.right >= end) p.right = static_cast<uint16_t>(p.right - removed);
    }
    s->PairsChanged();
  }
}

int32_t kernTABLE::Read() {
  TableInput bytes(this);
  if (!bytes.ok) return 0;
  ClearChildren();
  BytesIn v = bytes.View();
  version = v.U16(0);
  const uint16_t second = v.U16(2);
  if (!v.ok) return Fail(kTTShortTransfer);
  // Apple's version is the 32-bit value 0x00010000, which reads here as 1 followed by 0. In the
  // 16-bit layout the second word is the subtable count.
  const bool apple = second == 0 && version == 1;
  if (second == 0 && !apple) return 1;  // version 0 without subtables
  const uint32_t count = apple ? v.U32(4) : second;
  const uint32_t header = apple ? 8 : 6;
  uint64_t at = apple ? 8 : 4;
  for (uint32_t i = 0; i < count; ++i) {
    // A subtable's header and its four search words lie inside the table;
    // a length shorter than the header would not move on.
    const uint16_t subVersion = apple ? 0 : v.U16(at);
    const uint32_t length = apple ? v.U32(at) : v.U16(at + 2);
    const uint16_t coverage = v.U16(at + 4);
    if (!v.ok || length < header) return Fail(kTTShortTransfer);
    // The probe only decodes the coverage, so a subtable of another kind is stepped over by its
    // length without becoming a child.
    auto probe = TTkernSubtable(subVersion, static_cast<uint16_t>(length), coverage, apple ? 1 : 0);
    if (probe.horizontal && probe.format == 0) {
      TTkernSubtable* s = AddSubtable(subVersion, static_cast<uint16_t>(length), coverage, apple ? 1 : 0);
      if (s == nullptr) return 0;
      uint32_t n = v.U16(at + header);
      s->searchRange = v.U16(at + header + 2);
      s->entrySelector = v.U16(at + header + 4);
      s->rangeShift = v.U16(at + header + 6);
      // The length limits the pairs, unless it is the pair count's own
      // length cut to 16 bits (large tables of the 16-bit layout).
      const uint64_t full = uint64_t{header} + 8 + 6ull * n;
      // With 11,000 pairs the full length is 14 + 66,000 = 66,014, stored as 478. The low 16 bits
      // match, so the count is believed and the step at the end of the loop gains the missing
      // 65,536.
      const bool wrapped = !apple && (full & 0xFFFF) == length;
      // A count of 100 in a subtable of length 314 is cut to (314 - 14) / 6 = 50 pairs.
      if (!wrapped && length >= header + 8 && full > length) n = (length - header - 8) / 6;
      // Checked before the resize, so the pairs about to be read are known to lie in the table.
      if (!v.ok || !v.Has(at + header + 8, 6ull * n)) return Fail(kTTShortTransfer);
      try {
        s->pairs.resize(n);
      } catch (const std::bad_alloc&) {
        return Fail(kTTNoMemory);
      }
      for (uint32_t k = 0; k < n; ++k) {
        const uint64_t p = at + header + 8 + 6ull * k;
        s->pairs[k] = {v.U16(p), v.U16(p + 2), static_cast<int16_t>(v.U16(p + 4))};
      }
      s->PairsChanged();
      if (wrapped) at += full - length;
    }
    at += length;
    // Only a subtable that has another after it must end inside the table; the last one may state
    // too great a length.
    if (at > v.Size() && i + 1 < count) return Fail(kTTShortTransfer);
  }
  return 1;
}

int32_t kernTABLE::Write() {
  if (!BeginWrite()) return errorCode == kTTNoError ? 1 : 0;
  BytesOut sink;
  uint32_t written = 0;
  // This count goes into the header, so its test must stay the exact opposite of the skip in the
  // loop below.
  for (int32_t i = 0; i < childCount; ++i)
    if (Subtable(i)->format != 0 || Subtable(i)->PairCount() > 0) ++written;
  if (written > 0xFFFF) return Fail(kTTBadArgument);
  sink.U16(0);
  sink.U16(written);
  for (int32_t i = 0; i < childCount; ++i) {
    TTkernSubtable* s = Subtable(i);
    if (s->format == 0 && s->PairCount() == 0) continue;  // nothing to say
    sink.U16(s->isApple ? 0 : s->version);
    sink.U16(s->ComputeLength() & 0xFFFF);  // a count past 10,920 pairs wraps, as readers expect
    // Apple's coverage bits mean something else in the layout written, so they are replaced rather
    // than passed on.
    sink.U16(s->isApple ? 0x0001 : s->coverage & 0xFFFF);
    if (s->format != 0) continue;
    s->ComputeSearchFields();
    // The search words describe a binary search, which needs the pairs in order of left, then
    // right glyph.
    s->SortPairs();
    if (s->PairCount() > 0xFFFF) return Fail(kTTBadArgument);
    sink.U16(s->PairCount());
    sink.U16(s->searchRange);
    sink.U16(s->entrySelector);
    sink.U16(s->rangeShift);
    for (const KernPair& p : s->pairs) {
      sink.U16(p.left);
      sink.U16(p.right);
      // The cast keeps the bits of a negative value: -20 is written as 0xFFEC.
      sink.U16(static_cast<uint16_t>(p.value));
    }
  }
  return WriteBytes(this, sink);
}

}  // namespace eng
