// Guides: streams, names, positions along a slope and shifting.
#include <cstring>
#include <memory>

#include "kip/engine/glyph_parts.h"
#include "kip/engine/numeric.h"

#include "glyph_internal.h"

namespace eng {

void GLYPHSTEMS::ClearNames() {
  FreeNames(&horizontalNames_);
  FreeNames(&verticalNames_);
}

void GLYPHSTEMS::ReorderMasters(const int* order) {
  if (order == nullptr) return;
  ReorderHintRows(horizontal_, masters_, order);
  ReorderHintRows(vertical_, masters_, order);
}

void GLYPHSTEMS::Save(BYTESTREAM* s) const {
  WriteHintRows(*horizontal_, masters_, s);
  WriteHintRows(*vertical_, masters_, s);
}

// A successful load drops the old names and leaves one null name per row, so the name arrays match
// the new rows in length. Names come back only through LoadNames.
bool GLYPHSTEMS::Load(BYTESTREAM* s) {
  // Both directions are read aside first, so a damaged item changes nothing.
  DYNARRAY<HINT> read[2] = {DYNARRAY<HINT>(masters_, true), DYNARRAY<HINT>(masters_, true)};
  for (auto& list : read) {
    if (!ReadHintRows(&list, masters_, s)) return false;
  }
  horizontal_->Assign(&read[0]);
  vertical_->Assign(&read[1]);
  ClearNames();
  GUIDENAME* none = nullptr;
  for (int i = 0; i < horizontal_->Count(); ++i) horizontalNames_.Append(&none);
  for (int i = 0; i < vertical_->Count(); ++i) verticalNames_.Append(&none);
  return true;
}

// Each direction is a run of records (row number from 1, value, text) closed by a 0. Rows without
// a name are skipped, which is why the row number is written and why numbering cannot start at 0.
void GLYPHSTEMS::SaveNames(BYTESTREAM* s) const {
  for (const DYNARRAY<GUIDENAME*>* names : {&horizontalNames_, &verticalNames_}) {
    for (int i = 0; i < names->Count(); ++i) {
      const GUIDENAME* n = *names->At(i);
      if (n == nullptr) continue;
      char text[32];
      std::memcpy(text, n->name, 31);
      text[31] = 0;
      s->PutInt(i + 1);
      s->PutInt(n->value);
      s->PutString(text);
    }
    s->PutInt(0);
  }
}

bool GLYPHSTEMS::LoadNames(BYTESTREAM* s) {
  for (DYNARRAY<GUIDENAME*>* names : {&horizontalNames_, &verticalNames_}) {
    for (int32_t n = s->GetInt(); n > 0 && !s->Failed(); n = s->GetInt()) {
      if (n > kMaxGuideNameIndex) return false;
      auto name = std::make_unique<GUIDENAME>();
      name->value = s->GetInt();
      s->GetString(name->name, 31);
      if (s->Failed()) return false;
      GUIDENAME** slot = names->At(n - 1);  // grows the array with null entries
      // A row number that occurs twice replaces the earlier name, which has to be freed first.
      delete *slot;
      *slot = name.release();
    }
    if (s->Failed()) return false;
  }
  return true;
}

// The width acts as a slope in ten-thousandths: position 100 and width 500 give 100 + 0.2 * 500 =
// 200 at c = 2000.
int32_t GLYPHSTEMS::PositionAt(const HINT& guide, int32_t c) {
  if (guide.width == 0) return guide.position;
  return guide.position + RoundToInt(c / 10000.0 * guide.width);
}

// A negative master shifts all masters.
void GLYPHSTEMS::Shift(int master, int32_t dx, int32_t dy) {
  for (int m = 0; m < masters_; ++m) {
    if (master >= 0 && m != master) continue;
    if (dy != 0) {
      for (int i = 0; i < horizontal_->Count(); ++i) {
        HINT& h = horizontal_->At(i)[m];
        h.position = static_cast<int16_t>(h.position + dy);
      }
      for (int i = 0; i < vertical_->Count(); ++i) {
        HINT& v = vertical_->At(i)[m];
        // A sloped guide moved along its own direction crosses the axis elsewhere, so the position
        // changes by the opposite of the slope's share. With position 300, width 1000 and dy 50,
        // PositionAt gives 305 and the new position is 600 - 305 = 295.
        v.position = static_cast<int16_t>(2 * v.position - PositionAt(v, dy));
      }
    }
    if (dx != 0) {
      for (int i = 0; i < vertical_->Count(); ++i) {
        HINT& v = vertical_->At(i)[m];
        v.position = static_cast<int16_t>(v.position + dx);
      }
      for (int i = 0; i < horizontal_->Count(); ++i) {
        HINT& h = horizontal_->At(i)[m];
        h.position = static_cast<int16_t>(2 * h.position - PositionAt(h, dx));
      }
    }
  }
}

}  // namespace eng
