#pragma once

#include "framework/RuntimeServices.h"

// Joins a COM apartment for the life of a scope (a test or a fixture) and leaves it again if
// joining worked. Tests that create runtime objects (the standard allocator, the graph manager)
// hold one.
class ComApartment {
 public:
  explicit ComApartment(DWORD model = COINIT_MULTITHREADED)
      : result(CoInitializeEx(nullptr, model)) {}
  ~ComApartment() {
    if (SUCCEEDED(result)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

  HRESULT Result() const { return result; }

 private:
  const HRESULT result;
};
