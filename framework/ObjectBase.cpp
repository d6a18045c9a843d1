#include "framework/ObjectBase.h"

namespace {

// Callers use the returned count for information only; a count of 1 or less (as unsigned) is
// reported as 1 so that only the destroying Release ever returns 0.
ULONG ReportedCount(LONG count) {
  const ULONG value = static_cast<ULONG>(count);
  return value <= 1 ? 1 : value;
}

}  // namespace

ObjectBase::ObjectBase(IUnknown* outer) : outer(outer ? outer : OwnUnknown()) {}

IUnknown* ObjectBase::OwnUnknown() {
  // InnerUnknown declares exactly IUnknown's three stdcall slots in IUnknown's order and nothing
  // else virtual, so its table can be called through IUnknown. This is the only place that
  // relies on it.
  return reinterpret_cast<IUnknown*>(static_cast<InnerUnknown*>(this));
}

HRESULT STDMETHODCALLTYPE ObjectBase::InnerQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualGUID(iid, IID_IUnknown)) return HandOutInterface(OwnUnknown(), object);
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE ObjectBase::InnerAddRef() {
  InterlockedIncrement(&refCount);
  // The caller holds a reference, so the object outlives this read; the value may already
  // include other threads' changes, which is all it promises.
  return ReportedCount(refCount);
}

ULONG STDMETHODCALLTYPE ObjectBase::InnerRelease() {
  // The decrement's own result is reported: once it is nonzero another thread's Release may
  // destroy the object at any moment, so the count is not read again.
  const LONG remaining = InterlockedDecrement(&refCount);
  if (remaining != 0) return ReportedCount(remaining);
  // The count stays at 1 while the destructors run, so a reference taken and dropped during
  // destruction cannot reach 0 a second time.
  refCount = 1;
  delete this;
  return 0;
}

HRESULT HandOutInterface(IUnknown* object, void** out) {
  if (!out) return E_POINTER;
  *out = object;
  object->AddRef();
  return S_OK;
}
