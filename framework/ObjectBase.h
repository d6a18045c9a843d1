#pragma once

#include "framework/RuntimeServices.h"

// The object's own IUnknown: interface lookup and reference counting that never pass through a
// controlling object. Its three slots have the layout of IUnknown, so a pointer to it serves as
// the object's IUnknown.
class InnerUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG STDMETHODCALLTYPE InnerAddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE InnerRelease() = 0;

 protected:
  ~InnerUnknown() = default;
};

// Root of every filter and pin object: its own IUnknown, the controlling object to which the
// IUnknown methods of its published interfaces go (PublishedObject), and the reference count.
// The count starts at 0; the creator takes the first reference, and the Release that reaches 0
// destroys the object on the calling thread. Any thread may add and release references.
class ObjectBase : public InnerUnknown {
 public:
  // `outer` is the controlling object, or null for the object itself. No reference is taken.
  explicit ObjectBase(IUnknown* outer);
  virtual ~ObjectBase() = default;
  ObjectBase(const ObjectBase&) = delete;
  ObjectBase& operator=(const ObjectBase&) = delete;

  HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE InnerAddRef() override;
  ULONG STDMETHODCALLTYPE InnerRelease() override;

  // The object's own IUnknown (its InnerUnknown seen through IUnknown's layout).
  IUnknown* OwnUnknown();

 protected:
  IUnknown* const outer;
  // Changed only by interlocked increment and decrement, from any thread.
  volatile LONG refCount = 0;
};

// The one way an interface lookup returns a pointer: stores `object` through `out` and adds a
// reference through that interface itself. E_POINTER when `out` is null.
HRESULT HandOutInterface(IUnknown* object, void** out);
