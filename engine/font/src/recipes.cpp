// Glyphs built from recipes: accents attached to a base through anchors or
// by box alignment, ligature parts set side by side with their kerning, a
// copy of the glyph a suffixed name derives from, and the new glyph's name.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "kip/engine/font/font.h"
#include "kip/engine/font/support_files.h"
#include "kip/engine/glyph_layout.h"
#include "kip/engine/glyph_options.h"
#include "kip/engine/numeric.h"

namespace eng {

namespace {

// Builds a new glyph from a short recipe such as "A+acute=Aacute". BuildGlyphFromRecipe settles
// the new name, tries an existing glyph, the aliases and the glyph behind a suffixed name, and
// only then reads the recipe part by part. In that loop the operator after a part sets the mode
// and placement for the next one, while advance collects the width for each master. The per-master
// arrays hold 16 entries, so the master count is clamped to that.
constexpr size_t kMaxRecipe = 255;
constexpr size_t kMaxPart = 127;

// With kFixed the distance is itself the x offset; kLeft and kRight measure it outwards from the
// edges of the base's box, and kCentre does not use it when the accent has a box.
enum class Align { kCentre, kLeft, kRight, kFixed };
// kAuto raises just a high lowercase accent over an uppercase base, kRaise lifts without those
// tests and kNone keeps y at 0.
enum class Vertical { kAuto, kRaise, kNone };

// Decimal digits at pos (at most 255 read), saturated well inside 32 bits.
int64_t ReadNumber(const std::string& text, size_t* pos) {
  int64_t v = 0;
  size_t digits = 0;
  while (*pos < text.size() && text[*pos] >= '0' && text[*pos] <= '9' && digits < 255) {
    // The cap keeps the later product with unitsPerEm well within 64 bits. Text without digits
    // reads as 0.
    v = std::min<int64_t>(v * 10 + (text[*pos] - '0'), 1000000000);
    ++*pos;
    ++digits;
  }
  return v;
}

SRECT ControlBox(const GLYPH* g, int master, GLYPH* const* list, int count) {
  GLYPHOPTIONS options{};
  options.Init(master, nullptr, 0, nullptr, 0, 0);
  SRECT box;
  g->AddControlBounds(&options, &box, list, count, 0.0, 1);
  return box;
}

}  // namespace

// Returns 1 if the text holds at least one name and each name is a glyph of the font: "A+acute"
// needs both A and acute. Null, empty or separator-only text gives 0.
int FONT::RecipePartsExist(const char* text) {
  if (text == nullptr || text[0] == 0) return 0;
  const std::string s(text);
  const char* separators = "+_^~<>| \t";
  size_t p = 0;
  int tokens = 0;
  while (p < s.size()) {
    p = s.find_first_not_of(separators, p);
    if (p == std::string::npos) break;
    size_t q = s.find_first_of(separators, p);
    if (q == std::string::npos) q = s.size();
    int index = -1;
    if (!FindGlyphByName(s.substr(p, q - p).c_str(), &index, 0)) return 0;
    ++tokens;
    p = q;
  }
  return tokens > 0 ? 1 : 0;
}

// The caller owns the glyph returned. Null comes back for a null recipe, or when the glyph already
// exists under the wanted name and flag 0x02 is clear. Flag 0x01 keeps ligature parts as
// components instead of outlines.
GLYPH* FONT::BuildGlyphFromRecipe(const char* recipeText, const char* name, int rightToLeft, int flags,
                                  const ALIASLIST* aliases) {
  if (recipeText == nullptr) return nullptr;
  std::string recipe(recipeText, strnlen(recipeText, kMaxRecipe));
  std::string newName;
  // A name passed in comes first, then the text after "=", then the recipe itself.
  if (name != nullptr) {
    newName.assign(name, strnlen(name, kMaxRecipe));
  } else if (const size_t eq = recipe.find('='); eq != std::string::npos) {
    newName = recipe.substr(eq + 1);
    recipe.resize(eq);
  } else {
    newName = recipe;
  }
  const int n = std::clamp(MasterCount(), 1, 16);
  auto result = std::make_unique<GLYPH>(n);
  result->SetName(newName.c_str(), 1);
  AssignUnicodeFromName(result.get());
  DiscardNameOrder();
  // Name and Unicode are set again after Assign so that the copy carries the new name. The lambda
  // gives up ownership of result, so its callers must return at once.
  auto copyOf = [&](int index) {
    result->Assign(GetGlyph(index));
    result->SetName(newName.c_str(), 1);
    AssignUnicodeFromName(result.get());
    return result.release();
  };

  // An existing glyph, then the aliases.
  int fallback = -1;
  // Without a "+" the whole text may itself be a glyph name, even one with an underscore such as
  // "f_i".
  if (recipe.find('+') == std::string::npos) {
    int index = -1;
    if (FindGlyphByName(recipe.c_str(), &index, 0) && index >= 0 && GetGlyph(index) != nullptr) {
      if ((flags & 0x02) == 0) {
        if (recipe == newName) return nullptr;
        return copyOf(index);
      }
      // Flag 0x02 puts aliases ahead of the existing glyph, which is kept in reserve in case no
      // alias matches.
      fallback = index;
    }
    if (aliases != nullptr) {
      int first = aliases->IndexOfFirst(recipe.c_str(), 0);
      // The first alias whose parts all exist is taken; if none qualifies, the first alias is used
      // anyway. newName stays as it was, so the result keeps the requested name.
      int chosen = first;
      for (int i = first; i >= 0; i = aliases->IndexOfFirst(recipe.c_str(), i + 1)) {
        if (RecipePartsExist(aliases->pairs[static_cast<size_t>(i)].alias.c_str())) {
          chosen = i;
          break;
        }
      }
      if (chosen >= 0) {
        recipe = aliases->pairs[static_cast<size_t>(chosen)].alias.substr(0, kMaxRecipe);
      } else if (fallback >= 0) {
        return copyOf(fallback);
      }
    }
  }

  // A suffixed name: a copy of the glyph it derives from.
  if (recipe.find_first_of("+_") == std::string::npos && recipe.find('.') != std::string::npos) {
    // Cuts at the last dot, so "a.sc.alt" looks for "a.sc". If that glyph is not found, the
    // shortened text goes on to composition.
    recipe.resize(recipe.rfind('.'));
    if (const GLYPH* source = GlyphByExactName(recipe.c_str())) {
      result->AppendNodes(source, 0, source->Count());
      for (int m = 0; m < n && m < source->Masters(); ++m) result->Metrics(m) = source->Metrics(m);
      return result.release();
    }
  }

  // Composition.
  GLYPH* const* list = glyphs.Data();
  const int count = GlyphCount();
  const int quarter = info.unitsPerEm / 4;
  int32_t advance[16] = {};
  std::unique_ptr<GLYPH> placeholder;
  GLYPH* base = nullptr;
  GLYPH* previous = nullptr;
  enum class Mode { kBase, kAccent, kLigature } mode = Mode::kBase;
  bool decompose = false;
  Align align = Align::kCentre;
  Vertical vertical = Vertical::kAuto;
  int32_t distance = 0;
  double scale = 1.0;
  auto componentCount = [&] { return result->components != nullptr ? result->components->Count() : 0; };

  size_t pos = 0;
  bool first = true;
  while (true) {
    // The part name, quoted or not.
    std::string part;
    // Quotes let a part name contain operator characters, as in 'f_i'+acute. An opening quote
    // without a partner is just skipped.
    if (pos < recipe.size() && recipe[pos] == '\'' && recipe.find('\'', pos + 1) != std::string::npos) {
      const size_t close = recipe.find('\'', pos + 1);
      part = recipe.substr(pos + 1, close - pos - 1);
      pos = close + 1;
    } else {
      if (pos < recipe.size() && recipe[pos] == '\'') ++pos;
      const size_t end = std::min(recipe.find_first_of("+_=%", pos), recipe.size());
      part = recipe.substr(pos, end - pos);
      pos = end;
    }
    part.resize(std::min(part.size(), kMaxPart));
    int index = -1;
    GLYPH* glyph = nullptr;
    if (FindGlyphByName(part.c_str(), &index, 0) && index >= 0) glyph = GetGlyph(index);
    // The first missing part becomes an empty placeholder, so accents after a missing base still
    // have something to attach to. Further missing parts stay null and are passed over.
    if (glyph == nullptr && placeholder == nullptr) {
      placeholder = std::make_unique<GLYPH>(n);
      glyph = placeholder.get();
    }
    if (first) base = glyph;
    first = false;

    if (glyph != nullptr && mode == Mode::kBase && glyph != placeholder.get()) {
      result->AddComponent(nullptr, index, list, count, nullptr, 0);
      for (int m = 0; m < n; ++m) advance[m] += glyph->Metrics(m).x;
    } else if (glyph != nullptr && mode == Mode::kAccent && base != nullptr) {
      const bool madePlaceholder = placeholder != nullptr;
      // With no base outline the accent stands alone, so its own scaled width becomes the width of
      // the result. Otherwise accents leave advance unchanged.
      if (madePlaceholder && componentCount() == 0) {
        for (int m = 0; m < n; ++m) {
          advance[m] = static_cast<int32_t>(RoundHalfDown(glyph->Metrics(m).x * scale));
          placeholder->Metrics(m).x = glyph->Metrics(m).x;
        }
      }
      SPOINT offset[16];
      const SRECT box0 = madePlaceholder ? SRECT() : ControlBox(glyph, 0, list, count);
      // This is twice the vertical centre, so the test against a quarter em puts the limit at an
      // eighth. With 1000 units per em, a mark from -200 to 0 gives -200 and goes to "bottom"; one
      // from 500 to 700 gives 1200 and goes to "top".
      const int c2 = box0.IsEmpty() ? 0 : box0.min.y + box0.max.y;
      bool anchored = false;
      if (componentCount() > 0 && base->anchors != nullptr && glyph->anchors != nullptr) {
        const std::string side = c2 < quarter ? "bottom" : "top";
        const DYNARRAY<ANCHOR>& baseAnchors = base->anchors->anchorList;
        auto place = [&](const ANCHOR* a, const ANCHOR* b) {
          for (int m = 0; m < n; ++m) {
            // Moves the accent's anchor onto the base's: base (300,700) minus accent (150,500)
            // gives the offset (150,200).
            offset[m] = SPOINT(static_cast<int16_t>(a->positions[m][0] - b->positions[m][0]),
                               static_cast<int16_t>(a->positions[m][1] - b->positions[m][1]));
          }
          anchored = true;
        };
        const int a = FindAnchor(*base->anchors, side.c_str(), 0);
        // If the base has the anchor for this side but the accent lacks its "_" partner, other
        // anchors are not tried and placement falls back to the boxes.
        if (a >= 0) {
          const int b = FindAnchor(*glyph->anchors, ("_" + side).c_str(), 0);
          if (b >= 0) place(baseAnchors.At(a), glyph->anchors->anchorList.At(b));
        } else {
          for (int i = 0; i < baseAnchors.Count() && !anchored; ++i) {
            const int b = FindAnchor(*glyph->anchors, (std::string("_") + baseAnchors.At(i)->name).c_str(), 0);
            if (b >= 0) place(baseAnchors.At(i), glyph->anchors->anchorList.At(b));
          }
        }
      }
      if (!anchored) {
        for (int m = 0; m < n; ++m) {
          const SRECT bp = madePlaceholder ? SRECT() : (m == 0 ? box0 : ControlBox(glyph, m, list, count));
          const SRECT bb = madePlaceholder ? bp : ControlBox(base, m, list, count);
          int32_t x = distance;
          if (!bp.IsEmpty()) {
            // Centring uses the base's width: 600 with an accent box from 100 to 300 gives (600 -
            // 400) / 2 = 100, so the accent spans 200 to 400. For kLeft, edges at 50 and 100 with
            // distance 20 give -70, and the accent starts at 30.
            switch (align) {
              case Align::kCentre: x = (base->Metrics(m).x - (bp.min.x + bp.max.x)) / 2; break;
              case Align::kLeft: x = bb.min.x - bp.min.x - distance; break;
              case Align::kRight: x = bb.max.x - bp.max.x + distance; break;
              case Align::kFixed: x = distance; break;
            }
          }
          const MASTERINFO& mi = masters.Get(m);
          int32_t y = 0;
          if (vertical == Vertical::kRaise ||
              (vertical == Vertical::kAuto && !bp.IsEmpty() && base->HasUppercaseUnicode() && glyph->IsLowercase() &&
               bp.min.y > mi.xHeight / 2)) {
            // Lifts an accent drawn for x-height up to capital height. The automatic case asks for
            // a box above half the x-height, which leaves marks below the letter in place.
            y = mi.capHeight - mi.xHeight;
          }
          offset[m] = SPOINT(static_cast<int16_t>(x), static_cast<int16_t>(y));
        }
      }
      const int before = componentCount();
      if (glyph != placeholder.get()) result->AddComponent(nullptr, index, list, count, nullptr, 0);
      // Starting at the earlier count covers however many components were added, including none
      // for the placeholder. The offset is added to what a component already has, while the scale
      // is replaced.
      for (int c = before; c < componentCount(); ++c) {
        COMPONENT* comp = result->components->At(c);
        for (int m = 0; m < n; ++m) {
          comp->scale[m][0] = comp->scale[m][1] = scale;
          comp->offset[m] = SPOINT(static_cast<int16_t>(comp->offset[m].x + offset[m].x),
                                   static_cast<int16_t>(comp->offset[m].y + offset[m].y));
        }
      }
    } else if (glyph != nullptr && mode == Mode::kLigature && glyph != placeholder.get()) {
      // Kerning is looked up against the preceding ligature part, or the base for the first one.
      GLYPH* p = previous != nullptr ? previous : base;
      int32_t kern[16] = {};
      const int pair = p != nullptr ? p->FindKernPair(index) : -1;
      for (int m = 0; m < n; ++m) kern[m] = pair >= 0 ? p->GetKernValue(pair, m) : 0;
      if (!rightToLeft) {
        // Kerning must enter advance before the part is placed: after a width of 300 with kerning
        // -20 the next part starts at 280.
        for (int m = 0; m < n; ++m) advance[m] += kern[m];
        if (flags & 0x01) {
          SPOINT at[16];
          for (int m = 0; m < n; ++m) at[m] = SPOINT(static_cast<int16_t>(advance[m]), 0);
          const int before = componentCount();
          result->AddComponent(nullptr, index, list, count, nullptr, 0);
          for (int c = before; c < componentCount(); ++c) {
            for (int m = 0; m < n; ++m) result->components->At(c)->offset[m].x += at[m].x;
          }
        } else {
          result->DecomposeComponents(list, count, 7);
          // Remembers where the new nodes begin, so that the shift leaves the parts already placed
          // alone.
          const int firstNode = result->Count();
          result->AppendNodes(glyph, 0, glyph->Count());
          if (result->Count() > firstNode) {
            for (int m = 0; m < n; ++m) result->OffsetPoints(m, SPOINT(static_cast<int16_t>(advance[m]), 0), firstNode, -1);
          }
        }
      } else {
        // From right to left the new part stays at 0 and everything placed so far moves right by
        // its width plus the kerning.
        int32_t shift[16];
        for (int m = 0; m < n; ++m) shift[m] = glyph->Metrics(m).x + kern[m];
        if (flags & 0x01) {
          for (int c = 0; c < componentCount(); ++c) {
            for (int m = 0; m < n; ++m) result->components->At(c)->offset[m].x += static_cast<int16_t>(shift[m]);
          }
          result->AddComponent(nullptr, index, list, count, nullptr, 0);
        } else {
          result->DecomposeComponents(list, count, 7);
          if (result->Count() > 0) {
            for (int m = 0; m < n; ++m) result->OffsetPoints(m, SPOINT(static_cast<int16_t>(shift[m]), 0), 0, -1);
          }
          result->AppendNodes(glyph, 0, glyph->Count());
        }
      }
      previous = glyph;
      for (int m = 0; m < n; ++m) advance[m] += glyph->Metrics(m).x;
    }

    // What follows the part.
    if (pos >= recipe.size()) break;
    char c = recipe[pos];
    if (c == '%') {
      decompose = true;
      // A "%" ends the recipe and asks for outlines, unless "=" follows, in which case the name is
      // still read.
      if (pos + 1 < recipe.size() && recipe[pos + 1] == '=') {
        ++pos;
        c = '=';
      } else {
        break;
      }
    }
    if (c == '=') {
      // Gets here when the caller passed a name or an alias brought its own "=", because otherwise
      // that text was cut off at the start. This name replaces the earlier one.
      result->SetName(recipe.substr(pos + 1).c_str(), 1);
      AssignUnicodeFromName(result.get());
      break;
    }
    ++pos;
    if (c == '+') {
      mode = Mode::kAccent;
      // Placement settings hold for one accent, so each "+" resets them before its modifiers are
      // read.
      align = Align::kCentre;
      vertical = Vertical::kAuto;
      distance = 0;
      scale = 1.0;
      // strchr also matches the terminating 0, hence the extra test. A "%" is accepted and has no
      // effect here, so "*80%" simply means a scale of 0.8.
      while (pos < recipe.size() && std::strchr("<^>~|:%*", recipe[pos]) != nullptr && recipe[pos] != 0) {
        const char m = recipe[pos++];
        if (m == ':' || m == '<' || m == '>' || m == '|') {
          align = m == ':' ? Align::kCentre : m == '<' ? Align::kLeft : m == '>' ? Align::kRight : Align::kFixed;
          const int64_t d = ReadNumber(recipe, &pos);
          // Distances are thousandths of an em: "<50" at 2000 units per em is 100 units. The clamp
          // keeps the value within 16 bits.
          distance = static_cast<int32_t>(std::clamp<int64_t>(int64_t{info.unitsPerEm} * d / 1000, -32768, 32767));
        } else if (m == '^') {
          vertical = Vertical::kRaise;
        } else if (m == '~') {
          vertical = Vertical::kNone;
        } else if (m == '*') {
          scale = static_cast<double>(ReadNumber(recipe, &pos)) / 100.0;
        }
      }
    } else if (c == '_') {
      mode = Mode::kLigature;
    }
  }

  if (decompose) result->DecomposeComponents(list, count, 7);
  for (int m = 0; m < n; ++m) result->Metrics(m).x = static_cast<int16_t>(advance[m]);
  // Repeated at the end because "=" may have renamed the glyph.
  AssignUnicodeFromName(result.get());
  return result.release();
}

}  // namespace eng
