// The source layout record of an editor font (source_layout.h).
#include "kip/formats/source_layout.h"

#include <algorithm>

#include "kip/formats/kept_tables.h"

namespace kip {
namespace {

// An entry is one kind byte, the size in four bytes with the highest first, then the data. A table
// of 300 bytes under 'S' therefore starts 53 00 00 01 2C in hex. DecodeSourceLayout reads the same
// shape, so the two must change together.
void Put(std::vector<uint8_t>* out, char kind, const uint8_t* data, size_t size) {
  out->push_back(static_cast<uint8_t>(kind));
  const auto n = static_cast<uint32_t>(size);
  for (int s = 24; s >= 0; s -= 8) out->push_back(static_cast<uint8_t>(n >> s));
  out->insert(out->end(), data, data + size);
}

}  // namespace

// Empty tables are left out, but an empty glyph name still gets an entry, because a name's place
// in the list is carried only by the order of the 'N' entries.
std::vector<uint8_t> EncodeSourceLayout(const SourceLayout& layout) {
  std::vector<uint8_t> out = {'K', 'S', 'L', '1'};
  if (!layout.gsub.empty()) Put(&out, 'S', layout.gsub.data(), layout.gsub.size());
  if (!layout.gpos.empty()) Put(&out, 'P', layout.gpos.data(), layout.gpos.size());
  if (!layout.gdef.empty()) Put(&out, 'D', layout.gdef.data(), layout.gdef.size());
  if (!layout.math.empty()) Put(&out, 'M', layout.math.data(), layout.math.size());
  if (!layout.gasp.empty()) Put(&out, 'G', layout.gasp.data(), layout.gasp.size());
  for (const std::string& name : layout.glyphNames)
    Put(&out, 'N', reinterpret_cast<const uint8_t*>(name.data()), name.size());
  return out;
}

// The layout is built in a local and moved out at the end, so a false return leaves out empty
// rather than half filled. A null out only checks the record. If a table kind occurs twice, the
// last entry wins.
bool DecodeSourceLayout(const uint8_t* data, size_t size, SourceLayout* out) {
  SourceLayout layout;
  if (out != nullptr) *out = SourceLayout();
  if (data == nullptr || size < 4 || data[0] != 'K' || data[1] != 'S' || data[2] != 'L' || data[3] != '1') return false;
  size_t at = 4;
  while (at < size) {
    const char kind = static_cast<char>(data[at++]);
    if (kind != 'S' && kind != 'P' && kind != 'D' && kind != 'M' && kind != 'G' && kind != 'N') return false;
    if (size - at < 4) return false;
    const uint32_t n = uint32_t{data[at]} << 24 | uint32_t{data[at + 1]} << 16 | uint32_t{data[at + 2]} << 8 | data[at + 3];
    at += 4;
    // Comparing n with the bytes left cannot overflow, as at + n could where size_t has 32 bits.
    if (n > size - at) return false;
    const uint8_t* bytes = data + at;
    at += n;
    if (kind == 'N') {
      // A name is one line of the generation's name list.
      if (std::find(bytes, bytes + n, '\n') != bytes + n) return false;
      layout.glyphNames.emplace_back(reinterpret_cast<const char*>(bytes), n);
      continue;
    }
    std::vector<uint8_t>& table = kind == 'S'   ? layout.gsub
                                  : kind == 'P' ? layout.gpos
                                  : kind == 'M' ? layout.math
                                  : kind == 'G' ? layout.gasp
                                                : layout.gdef;
    table.assign(bytes, bytes + n);
  }
  if (out != nullptr) *out = std::move(layout);
  return true;
}

bool FontSourceLayout(Obj font, SourceLayout* out) {
  std::vector<uint8_t> bytes;
  return FontKeptTable(font, kSourceLayoutTag, &bytes) && DecodeSourceLayout(bytes.data(), bytes.size(), out);
}

void FontSetSourceLayout(Obj font, const SourceLayout& layout) {
  // An empty layout passes null instead of storing a record that is only a header.
  if (layout.glyphNames.empty() && !layout.HasTables() && !layout.HasOtherTables()) {
    FontReplaceKeptTable(font, kSourceLayoutTag, nullptr);
    return;
  }
  const std::vector<uint8_t> record = EncodeSourceLayout(layout);
  FontReplaceKeptTable(font, kSourceLayoutTag, &record);
}

// The feature list's offset is at byte 6. Its records take six bytes, the last two being the
// feature's offset from the list, and a feature starts with its parameters offset. Reads past the
// end give -1, so a list outside the table yields a negative count and no loop.
bool LayoutHasFeatureParameters(const std::vector<uint8_t>& table) {
  const auto u16 = [&table](size_t at) -> int32_t {
    return at + 2 <= table.size() ? int32_t{table[at]} << 8 | table[at + 1] : -1;
  };
  if (u16(0) != 1) return false;
  const int32_t list = u16(6);
  if (list <= 0) return false;
  const int32_t count = u16(static_cast<size_t>(list));
  for (int32_t i = 0; i < count; ++i) {
    const int32_t offset = u16(static_cast<size_t>(list) + 2 + static_cast<size_t>(i) * 6 + 4);
    if (offset < 0) return false;
    if (offset > 0 && u16(static_cast<size_t>(list) + static_cast<size_t>(offset)) > 0) return true;
  }
  return false;
}

bool LayoutPrologNamesLostLookups(const std::string& prolog) {
  // The marker counts only at the start of a line, hence the two searches.
  return prolog.rfind("# not kept: ", 0) == 0 || prolog.find("\n# not kept: ") != std::string::npos;
}

}  // namespace kip
