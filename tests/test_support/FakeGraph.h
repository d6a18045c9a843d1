#pragma once

#include "framework/ComRef.h"
#include "tests/test_support/FakeEventSink.h"
#include "tests/test_support/FakeUnknown.h"

// A filter graph to hand to JoinFilterGraph: it offers its event sink (if it was given one)
// through QueryInterface and nothing else; its IFilterGraph methods are not used by filters and
// answer E_NOTIMPL. The sink is a separate object that counts its own references, and asking it
// for IFilterGraph finds nothing.
class FakeGraph : public FakeUnknown<IFilterGraph> {
 public:
  // `sink` may be null: a graph without an event sink.
  explicit FakeGraph(FakeEventSink* sink) : sink(sink) {
    if (sink != nullptr) sink->AddRef();
  }

  HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Reconnect(IPin*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Disconnect(IPin*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() override { return E_NOTIMPL; }

 private:
  void* Lookup(REFIID iid) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IFilterGraph)) {
      return static_cast<IFilterGraph*>(this);
    }
    if (IsEqualIID(iid, IID_IMediaEventSink) && sink) {
      return static_cast<IMediaEventSink*>(sink.Get());
    }
    return nullptr;
  }

  ComRef<FakeEventSink> sink;
};
