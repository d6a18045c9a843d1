#pragma once

#include "framework/ObjectBase.h"

// An ObjectBase that publishes the COM interfaces `Interfaces...` beside its own IUnknown. The
// QueryInterface, AddRef and Release of every published interface pass the call unchanged to
// `outer`: one final overrider serves all the interfaces at once.
template <class... Interfaces>
class PublishedObject : public ObjectBase, public Interfaces... {
 public:
  explicit PublishedObject(IUnknown* outer) : ObjectBase(outer) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return outer->QueryInterface(iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return outer->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return outer->Release(); }
};
