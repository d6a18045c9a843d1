#pragma once

#include <utility>

// Owns one system resource and gives it back when it goes away. Traits says what a handle of
// the kind is and how it is closed:
//   using Handle = ...;
//   static Handle Invalid();
//   static bool IsValid(Handle);
//   static void Close(Handle);   // called only for a valid handle
// Each kind is a one-line alias over this template (UniqueHandle, UniqueSocket). Move-only:
// a copy would close its handle twice.
template <class Traits>
class UniqueResource {
 public:
  using Handle = typename Traits::Handle;

  UniqueResource() = default;
  // Takes over a handle the caller owns.
  explicit UniqueResource(Handle owned) : handle(owned) {}
  ~UniqueResource() { Reset(); }
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;
  UniqueResource(UniqueResource&& other) noexcept : handle(other.Detach()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != &other) Reset(other.Detach());
    return *this;
  }

  Handle Get() const { return handle; }
  bool IsValid() const { return Traits::IsValid(handle); }
  explicit operator bool() const { return IsValid(); }

  // Gives the handle to the caller, who closes it.
  Handle Detach() { return std::exchange(handle, Traits::Invalid()); }

  // Closes what is held and takes over `replacement`.
  void Reset(Handle replacement = Traits::Invalid()) {
    Handle old = std::exchange(handle, replacement);
    if (Traits::IsValid(old)) Traits::Close(old);
  }

 private:
  Handle handle = Traits::Invalid();
};
