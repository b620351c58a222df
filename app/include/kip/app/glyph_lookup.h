// Notifications and type-ahead selection.  Glyph text, its sinks and the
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

namespace kip {

struct ObjectRec;
using Obj = ObjectRec*;

// ---- notifications ----

class Observer {
 public:
  using Callback = void (*)(const char* name, void* sender, int32_t value);
  Observer(Callback callback, int32_t defaultValue) : callback_(callback), defaultValue_(defaultValue) {}
  virtual ~Observer() = default;
  virtual void Notify(const char* name, void* sender, int32_t value) {
    if (callback_) callback_(name, sender, value);
  }
  int32_t defaultValue() const { return defaultValue_; }

 private:
  Callback callback_;
  int32_t defaultValue_;
};

class NotificationCenter {
 public:
  static NotificationCenter& Instance();
  void AddObserver(Observer* observer, const std::string& name);
  void RemoveObserver(Observer* observer, const std::string& name);
  void RemoveObserverEverywhere(Observer* observer);
  // Each observer of the name, by position (the list is read again before
  // each call, so observers may remove themselves); value 0 passes each
  // observer its default value.
  void Post(const std::string& name, void* sender, int32_t value);

 private:
  std::map<std::string, std::vector<Observer*>> registry_;
};

Observer* NewObserver(Observer::Callback callback, int32_t defaultValue);
void DeleteObserver(Observer* observer);
void ObserveNotification(Observer* observer, const char* name);
void StopObserving(Observer* observer, const char* name);  // null: everywhere
void PostNotification(const char* name, void* sender);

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
