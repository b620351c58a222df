/*
 * Builds binary OpenType tables from trees of nodes whose items are numbers or links to child
 * nodes. Cov, ClassDef, Anchor and LayoutTable assemble such trees, and Serialize turns a tree
 * into big-endian bytes. Offsets are worked out while writing, so the builders never state one.
 */
#include "ot_build.h"

#include <functional>

namespace eng::testing {

namespace {

// Overwrites two bytes that already exist and drops any bits above the low 16.
void Put16(std::vector<uint8_t>* out, size_t at, uint32_t v) {
  (*out)[at] = static_cast<uint8_t>(v >> 8);
  (*out)[at + 1] = static_cast<uint8_t>(v);
}

// Writes the node's own items first, then its children depth first, and fills in each offset once
// the child's position is known. Offsets count from the start of the node that holds them: a node
// of one kU16 and one kOff16 takes 4 bytes, so its child is at offset 4. A child linked twice is
// written twice.
void Write(const OtNode& node, std::vector<uint8_t>* out) {
  const size_t start = out->size();
  struct Pending {
    // An index rather than a pointer, because the vector may reallocate as it grows.
    size_t at;
    bool wide;
    OtRef child;
  };
  std::vector<Pending> pending;
  for (const OtItem& item : node.items) {
    switch (item.kind) {
      case OtItem::kU8: out->push_back(static_cast<uint8_t>(item.value)); break;
      case OtItem::kU16:
        out->push_back(static_cast<uint8_t>(item.value >> 8));
        out->push_back(static_cast<uint8_t>(item.value));
        break;
      case OtItem::kU32:
        for (int s = 24; s >= 0; s -= 8) out->push_back(static_cast<uint8_t>(item.value >> s));
        break;
      case OtItem::kOff16:
        // A missing child leaves the zero placeholder, which is the null offset.
        if (item.child) pending.push_back({out->size(), false, item.child});
        out->insert(out->end(), 2, 0);
        break;
      case OtItem::kOff32:
        if (item.child) pending.push_back({out->size(), true, item.child});
        out->insert(out->end(), 4, 0);
        break;
    }
  }
  for (const Pending& p : pending) {
    const size_t offset = out->size() - start;
    if (p.wide) {
      Put16(out, p.at, static_cast<uint32_t>(offset >> 16));
      Put16(out, p.at + 2, static_cast<uint32_t>(offset));
    } else {
      Put16(out, p.at, static_cast<uint32_t>(offset));
    }
    Write(*p.child, out);
  }
}

}  // namespace

std::vector<uint8_t> Serialize(const OtRef& node) {
  std::vector<uint8_t> out;
  Write(*node, &out);
  return out;
}

OtRef Cov(std::initializer_list<int> glyphs) {
  // Coverage format 1: the glyphs are written in the order given, so the caller must pass them in
  // ascending order.
  std::vector<OtItem> items{1, static_cast<int>(glyphs.size())};
  for (int g : glyphs) items.emplace_back(g);
  return N(items);
}

OtRef ClassDef(std::initializer_list<std::initializer_list<int>> ranges) {
  std::vector<OtItem> items{2, static_cast<int>(ranges.size())};
  for (const auto& r : ranges)
    for (int v : r) items.emplace_back(v);
  return N(items);
}

// The mask turns a negative coordinate into its 16-bit two's complement form, so -10 becomes
// 65526.
OtRef Anchor(int x, int y) { return N({1, x & 0xFFFF, y & 0xFFFF}); }

std::vector<uint8_t> LayoutTable(const std::vector<OtFeature>& features, const std::vector<OtLookup>& lookups,
                                 const char* script) {
  // 0xFFFF means no required feature; every feature is then listed by its index.
  std::vector<OtItem> langSys{Null(), 0xFFFF, static_cast<int>(features.size())};
  for (size_t i = 0; i < features.size(); ++i) langSys.emplace_back(static_cast<int>(i));
  std::vector<OtItem> scriptList{1};
  for (const auto& t : Tag(script)) scriptList.push_back(t);
  // The script has a default language system and zero further language records.
  scriptList.emplace_back(N({N(langSys), 0}));
  std::vector<OtItem> featureList{static_cast<int>(features.size())};
  for (const auto& f : features) {
    for (const auto& t : Tag(f.tag.c_str())) featureList.push_back(t);
    std::vector<OtItem> table{Null(), static_cast<int>(f.lookups.size())};
    for (int l : f.lookups) table.emplace_back(l);
    featureList.emplace_back(N(table));
  }
  std::vector<OtItem> lookupList{static_cast<int>(lookups.size())};
  for (const auto& l : lookups) {
    std::vector<OtItem> table{l.type, l.flags, static_cast<int>(l.subtables.size())};
    for (const auto& s : l.subtables) table.emplace_back(s);
    lookupList.emplace_back(N(table));
  }
  return Serialize(N({U32(0x00010000), N(scriptList), N(featureList), N(lookupList)}));
}

}  // namespace eng::testing
