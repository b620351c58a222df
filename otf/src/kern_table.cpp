// 'kern': pairs held in the engine's kern table, written sorted and split.
#include "kip/otf/kern_table.h"

#include <algorithm>

#include "engine_codec.h"
#include "kip/engine/truetype/streams.h"

namespace otf {
namespace {

// Keeps kerning pairs in an engine kern table, grouped in subtables that are filled by the Add
// methods or by Read. Counting and exporting see just the horizontal subtables of version 0 and
// format 0, while Write goes through all of them. Write does not encode the held table: it builds
// a second one from sorted copies and encodes that, so the held pairs keep their order.
constexpr uint32_t kHorizontal = 0x0001;

bool Counted(const eng::TTkernSubtable* s) { return s->version == 0 && s->horizontal && s->format == 0; }

std::unique_ptr<eng::kernTABLE> NewKern() { return std::make_unique<eng::kernTABLE>(nullptr, 0, 0, 0); }

}  // namespace

KERNTable::KERNTable() : FontTable(TagOf("kern")), table_(NewKern()) {}

KERNTable::~KERNTable() = default;

uint32_t KERNTable::AddSubtable() {
  table_->AddSubtable(0, 14, kHorizontal, 0);
  return static_cast<uint32_t>(table_->SubtableCount() - 1);
}

void KERNTable::AddPair(uint16_t left, uint16_t right, int16_t value, uint32_t subtable) {
  if (subtable >= static_cast<uint32_t>(table_->SubtableCount())) return;
  table_->Subtable(static_cast<int32_t>(subtable))->AppendPair({left, right, value});
}

// The pairs get a subtable of their own, even when count is 0.
void KERNTable::AddPairs(const KernPair* pairs, uint32_t count) {
  const uint32_t index = AddSubtable();
  eng::TTkernSubtable* s = table_->Subtable(static_cast<int32_t>(index));
  if (s == nullptr) return;
  s->pairs.reserve(count);
  for (uint32_t i = 0; i < count; ++i) s->AppendPair({pairs[i].Left(), pairs[i].Right(), pairs[i].Value()});
}

uint32_t KERNTable::SubtableCount() const { return static_cast<uint32_t>(table_->SubtableCount()); }

uint32_t KERNTable::PairCount() const {
  uint32_t n = 0;
  for (int32_t i = 0; i < table_->SubtableCount(); ++i)
    if (Counted(table_->Subtable(i))) n += table_->Subtable(i)->PairCount();
  return n;
}

// Writes PairCount() entries, so pairs must have room for that many. The filter has to stay the
// same as in PairCount, or Pairs would size its vector wrongly.
void KERNTable::ExportPairs(KernPair* pairs) const {
  uint32_t k = 0;
  for (int32_t i = 0; i < table_->SubtableCount(); ++i) {
    const eng::TTkernSubtable* s = table_->Subtable(i);
    if (!Counted(s)) continue;
    for (const eng::KernPair& p : s->pairs) pairs[k++].SetPair(p.left, p.right, p.value);
  }
}

std::vector<KernPair> KERNTable::Pairs() const {
  std::vector<KernPair> pairs(PairCount());
  ExportPairs(pairs.data());
  return pairs;
}

bool KERNTable::Read(IOStream& stream) {
  std::vector<uint8_t> bytes;
  if (!FontTable::Read(stream) || !ReadBody(stream, &bytes) || bytes.empty()) return false;
  auto decoded = NewKern();
  eng::TTF_FILE_RAM ram(bytes.data(), static_cast<int64_t>(bytes.size()));
  decoded->SetEntry(static_cast<uint32_t>(bytes.size()), 0, 0);
  decoded->loaded = false;
  decoded->ReadFrom(&ram);
  decoded->input = nullptr;
  // table_ is replaced after this check, so a failed Read keeps the earlier pairs.
  if (decoded->errorCode != eng::kTTNoError) return false;
  table_ = std::move(decoded);
  return true;
}

bool KERNTable::Write(IOStream& stream) {
  // Each subtable's pairs sorted by (left, right), the first of repeated
  // pairs kept, in pieces a 16-bit length can count.
  auto out = NewKern();
  for (int32_t i = 0; i < table_->SubtableCount(); ++i) {
    const eng::TTkernSubtable* s = table_->Subtable(i);
    std::vector<eng::KernPair> pairs = s->pairs;
    // Stability decides which duplicate survives: of (5, 9, -20) followed by (5, 9, -30) the first
    // stays in front, and unique keeps the -20.
    std::stable_sort(pairs.begin(), pairs.end(), [](const eng::KernPair& a, const eng::KernPair& b) {
      return a.left != b.left ? a.left < b.left : a.right < b.right;
    });
    pairs.erase(std::unique(pairs.begin(), pairs.end(),
                            [](const eng::KernPair& a, const eng::KernPair& b) {
                              return a.left == b.left && a.right == b.right;
                            }),
                pairs.end());
    size_t done = 0;
    // Runs once even for an empty subtable, which is thus written without pairs. If the limit were
    // 10, 25 pairs would go out as pieces of 10, 10 and 5.
    do {
      const size_t n = std::min<size_t>(kMaxPairsPerSubtable, pairs.size() - done);
      // Apple subtables are rewritten as version 0 with plain horizontal coverage.
      eng::TTkernSubtable* piece =
          out->AddSubtable(s->isApple ? 0 : s->version, 14, s->isApple ? kHorizontal : s->coverage, 0);
      if (piece == nullptr) return false;
      piece->pairs.assign(pairs.begin() + static_cast<ptrdiff_t>(done), pairs.begin() + static_cast<ptrdiff_t>(done + n));
      piece->PairsChanged();
      done += n;
    } while (done < pairs.size());
  }
  std::vector<uint8_t> bytes;
  if (!EngineEncode(*out, &bytes)) return false;
  return WriteBody(stream, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

}  // namespace otf
