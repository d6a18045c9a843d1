#pragma once

#include "framework/RuntimeServices.h"

// A stack-owned IUnknown that counts the references others take on it and remembers the last
// interface asked for. It never deletes itself: the test that owns it checks `references`.
// Single-threaded.
class CountingUnknown : public IUnknown {
 public:
  CountingUnknown() = default;
  CountingUnknown(const CountingUnknown&) = delete;
  CountingUnknown& operator=(const CountingUnknown&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    lastQueried = iid;
    if (!object) return E_POINTER;
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }

  LONG references = 0;
  IID lastQueried = GUID_NULL;
};
