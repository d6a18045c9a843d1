#pragma once

#include "framework/ObjectBase.h"
#include "framework/RuntimeServices.h"

// The IUnknown part of an enumerator that publishes one interface: born with one reference,
// which its creator hands to the caller; the Release that reaches zero deletes it on the calling
// thread. Counts change only by interlocked operations, so any thread may add and release
// references.
template <class Interface>
class EnumeratorUnknown : public Interface {
 public:
  EnumeratorUnknown() = default;
  virtual ~EnumeratorUnknown() = default;
  EnumeratorUnknown(const EnumeratorUnknown&) = delete;
  EnumeratorUnknown& operator=(const EnumeratorUnknown&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, __uuidof(Interface)) || IsEqualIID(iid, IID_IUnknown)) {
      return HandOutInterface(this, object);
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refCount); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&refCount);
    if (left == 0) delete this;
    return left;
  }

 private:
  volatile LONG refCount = 1;
};
