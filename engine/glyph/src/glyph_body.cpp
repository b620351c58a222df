// The glyph body: writing one GLYPH as a self-delimiting byte sequence and
// reading it back from outside data.
#include <cmath>
#include <cstring>

#include "kip/engine/glyph.h"
#include "kip/engine/glyph_body.h"
#include "kip/engine/memory.h"

namespace eng {

namespace {

// ReadGlyphBody compares these four bytes before it touches the glyph.
constexpr uint8_t kSignature[4] = {1, 9, 7, 1};

// These numbers are stored in the data, so changing or reusing one would make existing bodies
// unreadable. No overall length follows a tag: a reader must know the item's layout to get past
// it.
enum : int {
  kTagName = 1,
  kTagMetrics = 2,
  kTagHints = 3,
  kTagGuides = 4,
  kTagComponents = 5,
  kTagKerning = 6,
  kTagStop = 7,
  kTagOutline = 8,
  kTagTrueType = 9,
  kTagProgram = 10,
  kTagKerning2 = 11,
  kTagEnd = 15,
};

// Shifting puts the lowest byte first on any machine: 1.0 has the bits 0x3FF0000000000000 and goes
// out as six zero bytes, then F0, then 3F.
void PutDouble(BYTESTREAM* s, double v) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
  s->PutBytes(bytes, 8);
}

double GetDouble(BYTESTREAM* s) {
  // Zeroed so that the result is 0.0 if GetBytes stores nothing.
  uint8_t bytes[8] = {};
  s->GetBytes(bytes, 8);
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  double v = 0;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

void WriteKernList(const DYNARRAY<int32_t>& partners, const DYNARRAY<int16_t>* values, int masters,
                   BYTESTREAM* s) {
  s->PutInt(partners.Count());
  for (int i = 0; i < partners.Count(); ++i) {
    s->PutInt(*partners.At(i));
    // A partner without a row of values still gets one zero per master, because the reader expects
    // a fixed number of integers for each entry.
    const int16_t* row = values != nullptr && i < values->Count() ? values->At(i) : nullptr;
    for (int m = 0; m < masters; ++m) s->PutInt(row != nullptr ? row[m] : 0);
  }
}

// A count whose entries take at least bytesEach of the bytes left.
bool CountFits(BYTESTREAM* s, int32_t n, int64_t bytesEach) {
  // Tested before entries are read, so a damaged count cannot start a huge loop. The product is
  // taken in 64 bits; at 19 bytes each, 10 entries need 190 bytes left.
  return !s->Failed() && n >= 0 && static_cast<int64_t>(n) * bytesEach <= s->Remaining();
}

}  // namespace

// Writes the signature, the tagged items and the end tag, leaving out optional parts that are
// absent. The outline has to come before the items sized by master count, as the reader learns
// that count from it. The stream's state is tested once, at the end, and decides between 1 and 0.
int WriteGlyphBody(const GLYPH* g, BYTESTREAM* s) {
  const int masters = g->Masters();
  s->PutBytes(kSignature, 4);
  s->PutByte(kTagName);
  s->PutString(g->name != nullptr ? g->name : "");
  s->PutByte(kTagOutline);
  g->SaveToStream(s);
  s->PutByte(kTagMetrics);
  for (int m = 0; m < masters; ++m) {
    s->PutInt(g->metrics[m].x);
    s->PutInt(g->metrics[m].y);
  }
  if (g->hints != nullptr) {
    s->PutByte(kTagHints);
    g->hints->Save(s);
  }
  if (g->guides != nullptr) {
    s->PutByte(kTagGuides);
    g->guides->Save(s);
  }
  if (g->components != nullptr && g->components->Count() > 0) {
    s->PutByte(kTagComponents);
    s->PutInt(g->components->Count());
    for (int i = 0; i < g->components->Count(); ++i) {
      const COMPONENT* c = g->components->At(i);
      s->PutInt(c->glyph);
      for (int m = 0; m < masters; ++m) {
        s->PutInt(c->offset[m].x);
        s->PutInt(c->offset[m].y);
        PutDouble(s, c->scale[m][0]);
        PutDouble(s, c->scale[m][1]);
      }
    }
  }
  if (g->kernPartners.Count() > 0) {
    s->PutByte(kTagKerning);
    WriteKernList(g->kernPartners, g->kernValues, masters, s);
  }
  if (g->kernPartners2.Count() > 0) {
    s->PutByte(kTagKerning2);
    WriteKernList(g->kernPartners2, g->kernValues2, masters, s);
  }
  if (g->ttData != nullptr) {
    s->PutByte(kTagTrueType);
    g->ttData->Save(s);
  }
  if (g->ttProgram != nullptr && g->ttProgramSize > 0) {
    s->PutByte(kTagProgram);
    s->PutInt(g->ttProgramSize);
    s->PutBytes(g->ttProgram, g->ttProgramSize);
  }
  s->PutByte(kTagEnd);
  return s->Failed() || s->PastEnd() ? 0 : 1;
}

// A wrong signature returns 0 with the glyph untouched. After Clear, items are stored as they
// arrive, so a later failure returns 0 with the glyph partly filled, and the caller must not take
// it for a complete one.
int ReadGlyphBody(GLYPH* g, BYTESTREAM* s) {
  if (s->Remaining() < 4 || std::memcmp(s->Data() + s->Tell(), kSignature, 4) != 0) return 0;
  // The comparison above only looked at the signature; this moves the stream past it.
  s->GetBytes(nullptr, 4);
  g->Clear();
  COMPONENT component;  // one record for every entry: masters beyond the glyph's keep their values
  for (;;) {
    if (s->AtEnd()) return 0;  // the end item is missing
    const int tag = s->GetByte();
    // Read anew for each item, as an outline item may have changed it.
    const int masters = g->Masters();
    switch (tag) {
      case kTagName: {
        char buffer[256];
        s->GetString(buffer, 255);
        if (s->Failed()) return 0;
        g->SetName(buffer, 0);
        break;
      }
      case kTagOutline: {
        if (!g->LoadFromStream(s)) return 0;
        if (g->Masters() != masters) {
          // Items read with the old master count no longer fit the glyph.
          delete g->hints;
          g->hints = nullptr;
          delete g->guides;
          g->guides = nullptr;
          delete g->components;
          g->components = nullptr;
          g->ClearKernPairs();
          g->ClearKernPairs2();
        }
        // Without this, metrics[m] for a second master would lie outside the inline field. New
        // arrays start at zero, so with several masters any metrics item has to follow the
        // outline.
        g->SetPerMasterStorage(g->Masters());
        break;
      }
      case kTagMetrics:
        for (int m = 0; m < masters; ++m) {
          const int32_t x = s->GetInt();
          const int32_t y = s->GetInt();
          g->metrics[m] = SPOINT(x, y);
        }
        break;
      case kTagHints: {
        // Loaded into a separate object, so a failed Load leaves the hints already in the glyph
        // alone. Guides are handled the same way.
        auto* hints = new GLYPHHINTS(masters);
        if (!hints->Load(s)) {
          delete hints;
          return 0;
        }
        delete g->hints;
        g->hints = hints;
        break;
      }
      case kTagGuides: {
        auto* guides = new GLYPHSTEMS(masters);
        if (!guides->Load(s)) {
          delete guides;
          return 0;
        }
        delete g->guides;
        g->guides = guides;
        break;
      }
      case kTagComponents: {
        const int32_t n = s->GetInt();
        // The least an entry can take is one byte for the glyph index and, for each master, two
        // integers of at least one byte plus two 8-byte doubles. With two masters that is 37
        // bytes.
        if (!CountFits(s, n, 1 + static_cast<int64_t>(masters) * 18)) return 0;
        if (g->components == nullptr) g->components = new COMPONENTLIST();
        for (int32_t i = 0; i < n; ++i) {
          component.glyph = s->GetInt();
          for (int m = 0; m < masters; ++m) {
            const int32_t x = s->GetInt();
            const int32_t y = s->GetInt();
            component.offset[m] = SPOINT(x, y);
            component.scale[m][0] = GetDouble(s);
            component.scale[m][1] = GetDouble(s);
            if (!std::isfinite(component.scale[m][0]) || !std::isfinite(component.scale[m][1])) return 0;
          }
          if (s->Failed()) return 0;
          // An entry with a negative glyph index is read in full, to keep the stream in step, but
          // not stored.
          if (component.glyph >= 0) g->components->Append(&component);
        }
        // Removes the list again if nothing was stored in it, for example after a count of 0.
        if (g->components->Count() == 0) {
          delete g->components;
          g->components = nullptr;
        }
        break;
      }
      case kTagKerning:
      case kTagKerning2: {
        const int list = tag == kTagKerning ? 0 : 1;
        const int32_t n = s->GetInt();
        if (!CountFits(s, n, 1 + static_cast<int64_t>(masters))) return 0;
        DYNARRAY<int16_t>*& values = g->Values(list);
        // Rows of another width cannot be mixed with the new ones. values refers to the glyph's
        // own pointer, so the null test that follows sees any change ClearKern makes to it.
        if (values != nullptr && values->Width() != masters) g->ClearKern(list);
        if (values == nullptr) values = new DYNARRAY<int16_t>(masters, true);
        for (int32_t i = 0; i < n; ++i) {
          const int32_t partner = s->GetInt();
          int16_t row[16] = {};
          for (int m = 0; m < masters; ++m) row[m] = static_cast<int16_t>(s->GetInt());
          if (s->Failed()) return 0;
          // A partner already listed keeps its first row; the repeat is passed over once its
          // values have been read.
          if (partner < 0 || g->FindKern(list, partner) >= 0) continue;
          // A row and a partner at the same index belong together. If appending the partner
          // throws, the new row is taken out again, so the two lists stay the same length.
          values->Append(row);
          try {
            g->Partners(list).Append(&partner);
          } catch (...) {
            values->Delete(values->Count() - 1, 1, false);
            throw;
          }
        }
        break;
      }
      case kTagStop:
        return s->Failed() ? 0 : 1;
      case kTagTrueType: {
        if (g->ttData == nullptr) g->ttData = new GLYPHTTDATA();
        if (!g->ttData->Load(s)) return 0;
        break;
      }
      case kTagProgram: {
        const int32_t n = s->GetInt();
        if (s->Failed()) return 0;
        if (n < 0) return 1;
        // Tested before the allocation, so the size cannot ask for more memory than there is data.
        if (n > s->Remaining()) return 0;
        MemFree(g->ttProgram);
        // Nulled before allocating, so a failed allocation leaves no pointer to freed memory.
        g->ttProgram = nullptr;
        g->ttProgramSize = 0;
        if (n > 0) {
          auto* program = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(n)));
          if (program == nullptr) Throw(kErrNoMemory);
          s->GetBytes(program, n);
          g->ttProgram = program;
          g->ttProgramSize = n;
        }
        break;
      }
      default:
        // kTagEnd arrives here, and so does a tag not handled above: its length is unknown, so
        // reading ends and the items read so far stand.
        return s->Failed() ? 0 : 1;
    }
    if (s->Failed()) return 0;
  }
}

}  // namespace eng
