// Glyph sets of automatic kerning and spacing.
#include "kip/metrics/glyph_set.h"

#include <algorithm>

#include "kip/model/glyph_text.h"
#include "kip/model/model.h"
#include "kip/runtime/dialog_text.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/utf.h"

namespace kip {

// Walks the glyphs of a whole font, of fixed character classes, of a selection or of typed text
// through one cursor. GlyphSetStart resets the cursor and, for a selection or typed text, fills a
// retained list; each GlyphSetNext then leaves the next glyph in character, code and resolved,
// until it returns false. GlyphSetEnd gives back the list and the zone. GlyphSetContains answers
// membership without moving the cursor. The ranges below are inclusive and are walked in table
// order.
const KerningCharacterClass kKerningCharacterClasses[13] = {
    {65, 90}, {97, 122}, {48, 57}, {34, 34}, {39, 39}, {44, 46}, {58, 59},
    {145, 148}, {33, 33}, {40, 41}, {63, 63}, {92, 92}, {47, 47},
};

namespace {

// Null until a hook is installed; a set in selected mode then turns into an empty typed one.
GlyphSetSelectionHook gSelectionHook = nullptr;

void ReleaseList(GlyphSet* set) {
  for (Obj c : set->list) ObjectRelease(c);
  set->list.clear();
}

Obj Chars(Obj font) { return font ? TagDictGet(font, tag::chars) : nullptr; }

Obj CharOf(Obj font, int32_t code) {
  if (!font || code < 0 || code > 0xFFFF) return nullptr;
  return FontGetChar(font, code, nullptr, 0);
}

bool IsEscape(char16_t c) { return c == u'/' || c == u'\\'; }

// State handed through the parser's void pointer. escaped tells whether the last glyph found in
// the font was written with a slash or backslash.
struct Collect {
  Obj font;
  std::vector<Obj>* out;
  bool escaped = false;
};

std::string Narrow(std::u16string_view wide) {
  std::string out;
  for (size_t i = 0; i < wide.size(); ++i) {
    char32_t cp = wide[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // A half without its partner has no valid UTF-8 form, so the replacement character stands
      // in.
      cp = 0xFFFD;
    }
    text::AppendUtf8(out, cp);
  }
  return out;
}

}  // namespace

void SetGlyphSetSelectionHook(GlyphSetSelectionHook hook) { gSelectionHook = hook; }

// The glyphs are returned unretained; GlyphSetStart retains each one it keeps.
std::vector<Obj> CollectTypedGlyphs(const std::string& text, Obj font) {
  std::vector<Obj> out;
  if (!font || text.empty()) return out;
  Collect c{font, &out};
  ParseGlyphTextWithSource(
      text,
      [](int32_t glyph, std::u16string_view source, size_t position, size_t length, void* data) {
        auto* c = static_cast<Collect*>(data);
        Obj ch = CharOf(c->font, glyph);
        if (!ch) return;
        const bool escapedNow = position < source.size() && IsEscape(source[position]);
        const bool space = length == 1 && position < source.size() && source[position] == u' ';
        const bool nextEscapes = position + length < source.size() && IsEscape(source[position + length]);
        // A space after an escape only ends the name, so "/a b" drops it, while in "/a /b" the
        // next escape follows and the space counts as a glyph. Dropping it clears escaped, so a
        // second space in a row is kept.
        const bool drop = space && c->escaped && !nextEscapes;
        c->escaped = escapedNow;
        if (!drop) c->out->push_back(ch);
      },
      font, &c);
  return out;
}

std::string NormalizeGlyphText(const std::string& text, Obj font) {
  if (!font || text.empty()) return {};
  struct Out {
    std::u16string text;
  } out;
  ParseGlyphTextWithSource(
      text,
      [](int32_t, std::u16string_view source, size_t position, size_t length, void* data) {
        // substr throws for a position past the end, but clips a length that runs over it.
        if (position <= source.size()) static_cast<Out*>(data)->text.append(source.substr(position, length));
      },
      font, &out);
  // The same limit as in GlyphSetStart, which therefore takes normalized text uncut.
  return CutUtf8(Narrow(out.text), kGlyphTextSlot - 1);
}

void GlyphSetDropZone(GlyphSet* set) {
  if (set && set->zone) {
    ObjectRelease(set->zone);
    set->zone = nullptr;
  }
}

void GlyphSetEnd(GlyphSet* set) {
  if (!set) return;
  GlyphSetDropZone(set);
  ReleaseList(set);
}

// The caller sets mode and font first. Old references are released before the refill, so a set can
// be restarted without GlyphSetEnd.
void GlyphSetStart(GlyphSet* set, const std::string& text, bool resolve) {
  ReleaseList(set);
  GlyphSetDropZone(set);
  set->code = 32;
  set->position = 0;
  set->activeClass = 0;
  set->lastOfClass = 0;
  set->start = false;
  set->character = nullptr;
  set->resolved = -1;
  set->text = text.size() < kGlyphTextSlot ? text : CutUtf8(text, kGlyphTextSlot - 1);
  set->resolve = resolve;
  switch (set->mode) {
    case kGlyphSetAll:
      set->start = true;
      break;
    case kGlyphSetClasses:
      set->start = true;
      break;
    case kGlyphSetSelected: {
      Obj list = gSelectionHook ? gSelectionHook(set->font) : nullptr;
      if (!list) {
        set->mode = kGlyphSetTyped;
        set->text.clear();
        break;
      }
      for (int32_t i = 0, n = MListSize(list); i < n; ++i) {
        Obj c = MListAt(list, i);
        // Glyphs of other fonts are left out. The reference taken here is given back by
        // ReleaseList.
        if (c && TagDictGet(c, tag::font) == set->font) set->list.push_back(ObjectRetain(c));
      }
      break;
    }
    default:
      set->mode = kGlyphSetTyped;
      for (Obj c : CollectTypedGlyphs(set->text, set->font)) set->list.push_back(ObjectRetain(c));
      break;
  }
}

// Without resolve the code is answered as it stands; with it, a code that has no glyph in the font
// gives -1 and leaves character as it was.
int32_t GlyphSetResolve(GlyphSet* set) {
  int32_t result = -1;
  if (set->code != 0) {
    result = set->code;
    if (set->resolve) {
      Obj c = CharOf(set->font, set->code);
      if (c) set->character = c;
      else result = -1;
    }
  }
  set->resolved = result;
  return result;
}

bool GlyphSetNext(GlyphSet* set) {
  GlyphSetDropZone(set);
  switch (set->mode) {
    case kGlyphSetAll: {
      Obj chars = Chars(set->font);
      if (!chars) return false;
      // code doubles as the cursor: the search continues after the key stored by the previous
      // call.
      int32_t key = set->code;
      Obj value = nullptr;
      const bool found = set->start ? Send<sel::LODictSearch_t>(chars, &key, &value, kSearchFirst)
                                    : Send<sel::LODictSearch_t>(chars, &key, &value, kSearchAfter);
      set->start = false;
      if (!found || !value) {
        set->character = nullptr;
        return false;
      }
      set->code = key;
      set->resolved = key;
      set->character = value;
      return true;
    }
    case kGlyphSetClasses:
      while (set->activeClass < 13) {
        const KerningCharacterClass& k = kKerningCharacterClasses[set->activeClass];
        if (set->start) {
          set->code = k.first;
          set->lastOfClass = k.last;
          set->start = false;
        } else {
          ++set->code;
        }
        // The class is advanced before its last code is tried, which affects only the next step.
        // {44, 46} yields 44, 45 and 46, and the step after that begins at 58. A class of one code
        // starts and ends in the same step.
        if (set->code >= k.last) {
          ++set->activeClass;
          set->start = true;
        }
        if (GlyphSetResolve(set) >= 0 && (!set->resolve || set->character)) {
          // Without resolve a code missing from the font is still returned, with a null character.
          if (!set->resolve) set->character = CharOf(set->font, set->code);
          return true;
        }
      }
      set->character = nullptr;
      return false;
    default:
      while (set->position < static_cast<int32_t>(set->list.size())) {
        Obj c = set->list[static_cast<size_t>(set->position++)];
        if (!c) continue;
        set->character = c;
        set->code = set->resolved = TagDictGetLong(c, tag::charNum);
        return true;
      }
      set->character = nullptr;
      return false;
  }
}

bool GlyphSetContains(const GlyphSet& set, Obj character) {
  if (!character) return false;
  switch (set.mode) {
    case kGlyphSetAll:
      return TagDictGet(character, tag::font) == set.font;
    case kGlyphSetClasses: {
      const int32_t code = TagDictGetLong(character, tag::charNum);
      if (TagDictGet(character, tag::font) != set.font) return false;
      for (const KerningCharacterClass& k : kKerningCharacterClasses)
        if (code >= k.first && code <= k.last) return true;
      return false;
    }
    default:
      return std::find(set.list.begin(), set.list.end(), character) != set.list.end();
  }
}

bool GlyphSetsContainPair(const GlyphSet& a, const GlyphSet& b) {
  return GlyphSetContains(a, a.character) && GlyphSetContains(b, b.character);
}

// Works on throwaway copies, so the cursors of a and b stay put. Resolving is forced on, so
// classes without a single glyph in the font count as empty.
bool GlyphSetsEitherEmpty(const GlyphSet& a, const GlyphSet& b) {
  for (const GlyphSet* s : {&a, &b}) {
    GlyphSet copy;
    copy.mode = s->mode;
    copy.font = s->font;
    GlyphSetStart(&copy, s->text, true);
    const bool any = GlyphSetNext(&copy);
    GlyphSetEnd(&copy);
    if (!any) return true;
  }
  return false;
}

}  // namespace kip
