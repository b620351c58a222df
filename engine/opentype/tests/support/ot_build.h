// Building GSUB, GPOS and 'kern' byte fixtures for the layout tests: a node
// is a list of 16-bit words, 32-bit words and offsets to child nodes; the
// children follow their parent, each offset relative to the parent's start.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace eng::testing {

struct OtNode;
using OtRef = std::shared_ptr<OtNode>;

struct OtItem {
  enum Kind { kU16, kU32, kU8, kOff16, kOff32 } kind = kU16;
  uint32_t value = 0;
  OtRef child;
  OtItem(int v) : kind(kU16), value(static_cast<uint32_t>(v)) {}  // NOLINT: words are the common case
  OtItem(OtRef c) : kind(kOff16), child(std::move(c)) {}           // NOLINT: offsets too
  OtItem(Kind k, uint32_t v, OtRef c = nullptr) : kind(k), value(v), child(std::move(c)) {}
};

struct OtNode {
  std::vector<OtItem> items;
};

inline OtRef N(std::initializer_list<OtItem> items) { return std::make_shared<OtNode>(OtNode{items}); }
inline OtRef N(const std::vector<OtItem>& items) { return std::make_shared<OtNode>(OtNode{items}); }
inline OtItem U32(uint32_t v) { return OtItem(OtItem::kU32, v); }
inline OtItem U8(uint32_t v) { return OtItem(OtItem::kU8, v); }
inline OtItem Off32(OtRef c) { return OtItem(OtItem::kOff32, 0, std::move(c)); }
inline OtItem Null() { return OtItem(OtItem::kOff16, 0, nullptr); }
// A tag as two words.
inline std::vector<OtItem> Tag(const char* t) {
  return {OtItem((uint8_t(t[0]) << 8) | uint8_t(t[1])), OtItem((uint8_t(t[2]) << 8) | uint8_t(t[3]))};
}

std::vector<uint8_t> Serialize(const OtRef& node);

// Coverage format 1 of the glyphs.
OtRef Cov(std::initializer_list<int> glyphs);
// ClassDef format 2 of (first, last, class) ranges.
OtRef ClassDef(std::initializer_list<std::initializer_list<int>> ranges);
OtRef Anchor(int x, int y);

// A whole GSUB or GPOS: one script 'latn' whose default language lists
// every feature; feature i is (tag, lookup indices); lookup j is (type,
// flags, subtables).
struct OtFeature {
  std::string tag;
  std::vector<int> lookups;
};
struct OtLookup {
  int type = 0;
  int flags = 0;
  std::vector<OtRef> subtables;
};
std::vector<uint8_t> LayoutTable(const std::vector<OtFeature>& features, const std::vector<OtLookup>& lookups,
                                 const char* script = "latn");

}  // namespace eng::testing
