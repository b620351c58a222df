// Named notifications: observers register for a name and receive every post
// of it with the sender and a value.  Plain C++ so that data sources and
// drivers outside the GUI libraries can post and observe.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kip {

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

}  // namespace kip
