#pragma once

#include <vector>

#include "tests/test_support/FakeUnknown.h"

// The real graph manager behind an IGraphBuilder that passes every call on, notes each
// ConnectDirect made through it and each Render, and refuses every ConnectDirect while
// `refuse` is set. Render's own connections happen inside the real graph and are not seen.
class GraphBuilderTap : public FakeUnknown<IGraphBuilder> {
 public:
  struct Connection {
    IPin* output;      // not held: compared only
    CLSID downstream;  // the class of the filter connected to
    bool typed;        // a media type given: the chain copies give the type agreed on
    HRESULT result;
  };

  explicit GraphBuilderTap(IGraphBuilder* real) : real(real) {}

  bool refuse = false;
  std::vector<Connection> connections;
  int renders = 0;

  int ConnectionsFrom(IPin* output, bool typedOnly = false) const {
    int count = 0;
    for (const Connection& connection : connections) {
      count += connection.output == output && (connection.typed || !typedOnly);
    }
    return count;
  }

  HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter* filter, LPCWSTR name) override {
    return real->AddFilter(filter, name);
  }
  HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter* filter) override {
    return real->RemoveFilter(filter);
  }
  HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters** filters) override {
    return real->EnumFilters(filters);
  }
  HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR name, IBaseFilter** filter) override {
    return real->FindFilterByName(name, filter);
  }
  HRESULT STDMETHODCALLTYPE ConnectDirect(IPin* output, IPin* input,
                                          const AM_MEDIA_TYPE* type) override {
    Connection connection{output, GUID_NULL, type != nullptr, VFW_E_TYPE_NOT_ACCEPTED};
    PIN_INFO info = {};
    if (SUCCEEDED(input->QueryPinInfo(&info)) && info.pFilter != nullptr) {
      info.pFilter->GetClassID(&connection.downstream);
      info.pFilter->Release();
    }
    if (!refuse) connection.result = real->ConnectDirect(output, input, type);
    connections.push_back(connection);
    return connection.result;
  }
  HRESULT STDMETHODCALLTYPE Reconnect(IPin* pin) override { return real->Reconnect(pin); }
  HRESULT STDMETHODCALLTYPE Disconnect(IPin* pin) override { return real->Disconnect(pin); }
  HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() override { return real->SetDefaultSyncSource(); }
  HRESULT STDMETHODCALLTYPE Connect(IPin* out, IPin* in) override { return real->Connect(out, in); }
  HRESULT STDMETHODCALLTYPE Render(IPin* out) override {
    ++renders;
    return real->Render(out);
  }
  HRESULT STDMETHODCALLTYPE RenderFile(LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetLogFile(DWORD_PTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Abort() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ShouldOperationContinue() override { return S_OK; }

 private:
  void* Lookup(REFIID iid) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IFilterGraph) ||
        IsEqualIID(iid, IID_IGraphBuilder)) {
      return static_cast<IGraphBuilder*>(this);
    }
    return nullptr;
  }

  IGraphBuilder* const real;  // the test's reference
};
