// The notification centre.
#include "kip/runtime/notifications.h"

#include <algorithm>

namespace kip {

// Keeps a list of observers for each notification name and calls them in the order they were
// added, directly inside the post. The free functions act on one shared centre and skip a null
// name, except that StopObserving takes it to mean all names.
NotificationCenter& NotificationCenter::Instance() {
  static NotificationCenter* center = new NotificationCenter;  // lives until exit
  return *center;
}

void NotificationCenter::AddObserver(Observer* observer, const std::string& name) {
  if (!observer) return;
  auto& list = registry_[name];
  // Adding the same observer twice leaves one entry, so it is notified once per post.
  if (std::find(list.begin(), list.end(), observer) == list.end()) list.push_back(observer);
}

void NotificationCenter::RemoveObserver(Observer* observer, const std::string& name) {
  auto it = registry_.find(name);
  if (it == registry_.end()) return;
  // The emptied list stays registered, so the iterator of a Post still running remains valid.
  std::erase(it->second, observer);
}

void NotificationCenter::RemoveObserverEverywhere(Observer* observer) {
  for (auto& [name, list] : registry_) std::erase(list, observer);
}

void NotificationCenter::Post(const std::string& name, void* sender, int32_t value) {
  auto it = registry_.find(name);
  if (it == registry_.end()) return;
  // Observers may remove themselves (or others) while notified: the list is
  // read again by position before every call.
  for (size_t i = 0; i < it->second.size(); ++i) {
    Observer* o = it->second[i];
    // Zero means no value was given: with a default of 7, posting 0 delivers 7 and posting 3
    // delivers 3.
    o->Notify(name.c_str(), sender, value != 0 ? value : o->defaultValue());
  }
}

Observer* NewObserver(Observer::Callback callback, int32_t defaultValue) {
  return new Observer(callback, defaultValue);
}
void DeleteObserver(Observer* observer) { delete observer; }
void ObserveNotification(Observer* observer, const char* name) {
  if (name) NotificationCenter::Instance().AddObserver(observer, name);
}
void StopObserving(Observer* observer, const char* name) {
  if (name)
    NotificationCenter::Instance().RemoveObserver(observer, name);
  else
    NotificationCenter::Instance().RemoveObserverEverywhere(observer);
}
void PostNotification(const char* name, void* sender) {
  if (name) NotificationCenter::Instance().Post(name, sender, 0);
}

}  // namespace kip
