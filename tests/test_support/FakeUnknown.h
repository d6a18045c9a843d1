#pragma once

#include "framework/RuntimeServices.h"

// Reference counting and interface lookup shared by the hand-written COM fakes. A fake is born
// with one reference, which its maker holds in a ComRef; RefCount lets a test see whether the
// code under test still holds references. Any thread may add and release references.
template <class... Interfaces>
class FakeUnknown : public Interfaces... {
 public:
  FakeUnknown(const FakeUnknown&) = delete;
  FakeUnknown& operator=(const FakeUnknown&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = Lookup(iid);
    if (*object == nullptr) return E_NOINTERFACE;
    // Through the interface found: it may belong to another object (FakeGraph's sink).
    static_cast<IUnknown*>(*object)->AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refCount); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&refCount);
    if (left == 0) delete this;
    return left;
  }

  LONG RefCount() const { return refCount; }

 protected:
  FakeUnknown() = default;
  virtual ~FakeUnknown() = default;
  // The fake's interface for `iid` (IID_IUnknown included), or null when it has none; no
  // reference added.
  virtual void* Lookup(REFIID iid) = 0;

 private:
  // Changed only by interlocked increment and decrement, from any thread.
  volatile LONG refCount = 1;
};
