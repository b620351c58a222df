// Type-ahead selection (notifications are the runtime's,
// kip/runtime/notifications.h, included here for the shell's users).  Glyph text, its sinks and the
// name providers are the model's (kip/model/glyph_text.h).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kip/model/glyph_text.h"
#include "kip/runtime/notifications.h"

namespace kip {

struct ObjectRec;
using Obj = ObjectRec*;

// ---- type-ahead ----

bool IsGlyphNameLike(std::string_view text);
bool IsGlyphNameCharacter(char32_t character);
bool FindGlyphNamePrefix(std::string_view text, int32_t* index, NameProvider* provider);
// The glyph that typing `key` in `view` selects, or -1.
int32_t TypeAheadGlyph(Obj view, char32_t key, Obj font);
// Views call this when they are freed.
void TypeAheadForget(Obj view);
// The millisecond clock of type-ahead (null restores the system's).
void SetTypeAheadClock(std::function<uint64_t()> clock);

}  // namespace kip
