// The object model every class of the licence-abstract library rests on:
// an intrusive, non-atomic reference count (`Object`), the smart pointer
// that holds one reference (`SmartPtr`), a boxed 16-bit number (`Value`)
// and the enumerator interface.  Objects are used by one thread at a time.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

namespace epar {

class Object {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  // The class's short name ("Document", "Section", ...).
  virtual const char* ClassName() const { return "Object"; }

  void AddRef() { ++count_; }
  // Decreases the count; at 0 (or when it already was 0) the object is
  // destroyed.
  void Release() {
    if (count_ != 0 && --count_ != 0) return;
    delete this;
  }
  uint32_t RefCount() const { return count_; }

 private:
  uint32_t count_ = 0;
};

template <class T>
class SmartPtr {
 public:
  SmartPtr() = default;
  SmartPtr(std::nullptr_t) {}
  SmartPtr(T* p) : p_(p) {
    if (p_ != nullptr) p_->AddRef();
  }
  SmartPtr(const SmartPtr& o) : SmartPtr(o.p_) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  SmartPtr(const SmartPtr<U>& o) : SmartPtr(o.Get()) {}
  SmartPtr(SmartPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ~SmartPtr() {
    if (p_ != nullptr) p_->Release();
  }

  SmartPtr& operator=(const SmartPtr& o) { return Assign(o.p_); }
  SmartPtr& operator=(T* p) { return Assign(p); }
  SmartPtr& operator=(std::nullptr_t) { return Assign(nullptr); }
  SmartPtr& operator=(SmartPtr&& o) noexcept {
    if (this != &o) {
      T* old = std::exchange(p_, std::exchange(o.p_, nullptr));
      if (old != nullptr) old->Release();
    }
    return *this;
  }

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  bool IsNull() const { return p_ == nullptr; }

 private:
  SmartPtr& Assign(T* p) {
    if (p == p_) return *this;
    T* old = p_;
    p_ = p;
    if (p_ != nullptr) p_->AddRef();
    if (old != nullptr) old->Release();
    return *this;
  }

  T* p_ = nullptr;
};

template <class T, class U>
bool operator==(const SmartPtr<T>& a, const SmartPtr<U>& b) {
  return a.Get() == b.Get();
}

template <class T>
class Value : public Object {
 public:
  static SmartPtr<Value> Create(T number) { return SmartPtr<Value>(new Value(number)); }
  const char* ClassName() const override { return "Value"; }
  T Get() const { return value_; }
  bool Equals(const Value& other) const { return value_ == other.value_; }

 private:
  explicit Value(T number) : value_(number) {}
  T value_ = 0;
};

template <class T>
class Enumerator : public Object {
 public:
  const char* ClassName() const override { return "Enumerator"; }
  // The next element; a null (empty) element at the end.
  virtual T Next() = 0;
  // The number of elements in all.
  virtual uint32_t Count() const = 0;
};

// The 16.16 fixed-point form of an integer and of a real (halves away from
// zero).  Recommendation numbers are stored in this form.
constexpr int32_t FixedFromInt(int32_t n) { return static_cast<int32_t>(static_cast<uint32_t>(n) << 16); }
int32_t FixedFromReal(double x);

}  // namespace epar
