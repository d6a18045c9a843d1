#pragma once

#include "framework/ObjectBase.h"

// `Base`, an ObjectBase, publishing the COM interfaces `Interfaces...` beside those it publishes
// already. The QueryInterface, AddRef and Release of every published interface, the base's
// included, pass the call unchanged to `outer`: one final overrider serves all the interfaces
// at once.
template <class Base, class... Interfaces>
class Publishing : public Base, public Interfaces... {
 public:
  using Base::Base;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return this->outer->QueryInterface(iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return this->outer->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return this->outer->Release(); }
};

// An ObjectBase that publishes the COM interfaces `Interfaces...` beside its own IUnknown.
template <class... Interfaces>
class PublishedObject : public Publishing<ObjectBase, Interfaces...> {
 public:
  explicit PublishedObject(IUnknown* outer) : Publishing<ObjectBase, Interfaces...>(outer) {}
};
