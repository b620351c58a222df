// Type-ahead selection.
#include "kip/app/glyph_lookup.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>


#include "kip/model/model.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/tag_dict.h"

namespace kip {

// ---- type-ahead ----

bool IsGlyphNameCharacter(char32_t c) {
  if (c < 32 || c > 128) return false;
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
}

bool IsGlyphNameLike(std::string_view text) {
  if (text.empty() || text.size() > 30) return false;
  const char c = text[0];
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') return true;
  // Accepts a partly typed ".notdef", such as "." or ".no"; a leading digit is refused.
  return std::string_view(".notdef").starts_with(text);
}

// Picks the name sharing the longest prefix with text, even if the rest differs. Without a match,
// *index is not written.
bool FindGlyphNamePrefix(std::string_view text, int32_t* index, NameProvider* provider) {
  if (!provider) return false;
  size_t best = 0;
  bool chosen = false;
  const int32_t n = provider->Count();
  for (int32_t i = 0; i < n; ++i) {
    const std::string_view name = provider->NameAt(i);
    size_t j = 0;
    while (j < name.size() && j < text.size() && name[j] == text[j]) ++j;
    if (j == 0 || j < best) continue;
    if (j == name.size() && j == text.size()) {
      *index = i;
      return true;
    }
    // On equal length the earlier name stays, unless the new one is matched whole: for "ad", "a"
    // replaces "acute".
    if (j > best || j == name.size()) {
      *index = i;
      chosen = true;
      best = j;
    }
  }
  return chosen;
}

namespace {

struct TypeAheadBuffer {
  uint64_t timeout = 0;
  std::string text;
};

struct TypeAheadRegistry {
  std::map<Obj, TypeAheadBuffer> buffers;
  uint64_t lastKey = 0;
  std::function<uint64_t()> clock;
};

TypeAheadRegistry& Registry() {
  static TypeAheadRegistry registry;
  return registry;
}

// Milliseconds from the injected clock, or else from a timer started on first use.
uint64_t Now() {
  TypeAheadRegistry& r = Registry();
  if (r.clock) return r.clock();
  static QElapsedTimer timer = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return static_cast<uint64_t>(timer.elapsed());
}

TypeAheadBuffer& BufferFor(Obj view, uint64_t timeout) {
  TypeAheadRegistry& r = Registry();
  const uint64_t now = Now();
  // A clock that steps back counts as no idle time; the unsigned subtraction would otherwise give
  // a huge value.
  const uint64_t idle = now >= r.lastKey ? now - r.lastKey : 0;
  for (auto it = r.buffers.begin(); it != r.buffers.end();) {
    // Idle time runs from the last key in any view. With a timeout of 500, a gap of 500 keeps the
    // text and 501 drops it.
    if (it->second.timeout < idle) {
      if (it->first != view) {
        it = r.buffers.erase(it);
        continue;
      }
      it->second.text.clear();
    }
    ++it;
  }
  TypeAheadBuffer& b = r.buffers[view];
  b.timeout = timeout;
  r.lastKey = now;
  return b;
}

}  // namespace

// Extends the view's text and searches names while it still looks like one. Otherwise the text is
// cleared and the key is looked up as a character, as with "7" typed first. Returns -1 if no name
// matches.
int32_t TypeAheadGlyph(Obj view, char32_t key, Obj font) {
  TypeAheadBuffer& b = BufferFor(view, 500);
  if (IsGlyphNameCharacter(key)) {
    if (b.text.size() >= 255) b.text.clear();
    // The cast loses nothing, since only ASCII characters pass the test above.
    b.text += static_cast<char>(key);
    if (IsGlyphNameLike(b.text)) {
      FontNameProvider provider(font);
      int32_t index = -1;
      return FindGlyphNamePrefix(b.text, &index, &provider) ? index : -1;
    }
  }
  b.text.clear();
  return GlyphFontCharByUnicode(font, key);
}

// Without this call, a view's buffer stays until a key arrives after its timeout.
void TypeAheadForget(Obj view) { Registry().buffers.erase(view); }

// An empty function brings back the built-in timer.
void SetTypeAheadClock(std::function<uint64_t()> clock) { Registry().clock = std::move(clock); }

}  // namespace kip
