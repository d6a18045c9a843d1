#pragma once

#include <utility>

#include "framework/RuntimeServices.h"

// Holds one COM reference and releases it when it goes away. For code whose references the
// design does not count by hand: helpers, tools and tests.
template <class Interface>
class ComRef {
 public:
  ComRef() = default;
  // Takes over a reference the caller already owns.
  explicit ComRef(Interface* owned) : pointer(owned) {}
  // Adds a reference of its own to a pointer someone else holds.
  static ComRef Copy(Interface* shared) {
    if (shared != nullptr) shared->AddRef();
    return ComRef(shared);
  }
  ~ComRef() { Reset(); }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ComRef(ComRef&& other) noexcept : pointer(std::exchange(other.pointer, nullptr)) {}
  ComRef& operator=(ComRef&& other) noexcept {
    if (this != &other) {
      Reset();
      pointer = std::exchange(other.pointer, nullptr);
    }
    return *this;
  }

  Interface* Get() const { return pointer; }
  Interface* operator->() const { return pointer; }
  explicit operator bool() const { return pointer != nullptr; }

  // For out-parameters: releases what is held and hands out the slot.
  Interface** Put() {
    Reset();
    return &pointer;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }

  // Gives the reference to the caller.
  Interface* Detach() { return std::exchange(pointer, nullptr); }

  void Reset() {
    if (Interface* old = std::exchange(pointer, nullptr)) old->Release();
  }

 private:
  Interface* pointer = nullptr;
};
