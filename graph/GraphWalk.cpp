/*
 * Wraps the COM calls for moving between pins and filters, so that callers get owned references
 * and an empty result on failure. FindDownstream builds on the smaller steps: it takes the filter
 * behind an output pin, asks it for the interface and, if refused, repeats this from that filter's
 * output pins until one branch succeeds.
 */
#include "graph/GraphWalk.h"

#include <utility>

ComRef<IPin> GraphWalk::PeerOf(IPin* pin) {
  ComRef<IPin> peer;
  if (FAILED(pin->ConnectedTo(peer.Put()))) return {};
  return peer;
}

ComRef<IBaseFilter> GraphWalk::FilterOf(IPin* pin) {
  PIN_INFO info = {};
  if (FAILED(pin->QueryPinInfo(&info))) return {};
  // QueryPinInfo has already added a reference to pFilter, which the ComRef takes over.
  return ComRef<IBaseFilter>(info.pFilter);
}

ComRef<IBaseFilter> GraphWalk::PeerFilterOf(IPin* pin) {
  const ComRef<IPin> peer = PeerOf(pin);
  if (!peer) return {};
  return FilterOf(peer.Get());
}

bool GraphWalk::IsOfClass(IBaseFilter* filter, const CLSID& classId) {
  CLSID actual = GUID_NULL;
  return SUCCEEDED(filter->GetClassID(&actual)) && IsEqualGUID(actual, classId);
}

std::wstring GraphWalk::NameOf(IBaseFilter* filter) {
  FILTER_INFO info = {};
  if (FAILED(filter->QueryFilterInfo(&info))) return {};
  // QueryFilterInfo adds a reference to the graph, which would leak without this release.
  if (info.pGraph != nullptr) info.pGraph->Release();
  return info.achName;
}

bool GraphWalk::PinsOf(IBaseFilter* filter, PIN_DIRECTION direction, Connection which,
                       std::vector<ComRef<IPin>>* pins) {
  ComRef<IEnumPins> listed;
  if (FAILED(filter->EnumPins(listed.Put()))) return false;
  ComRef<IPin> pin;
  while (listed->Next(1, pin.Put(), nullptr) == S_OK) {
    PIN_DIRECTION actual = PINDIR_INPUT;
    if (FAILED(pin->QueryDirection(&actual)) || actual != direction) continue;
    if (which == Connection::Connected && !PeerOf(pin.Get())) continue;
    pins->push_back(std::move(pin));
  }
  return true;
}

std::vector<ComRef<IPin>> GraphWalk::OutputPinsOf(IBaseFilter* filter) {
  std::vector<ComRef<IPin>> pins;
  PinsOf(filter, PINDIR_OUTPUT, Connection::Any, &pins);
  return pins;
}

HRESULT GraphWalk::FindDownstream(IPin* output, REFIID interfaceId, int depth, void** found) {
  *found = nullptr;
  // The bound applies to each path: with a depth of 2, the peer filter and the filters right
  // behind it are asked, and none further.
  if (depth == 0) return E_NOINTERFACE;
  const ComRef<IBaseFilter> filter = PeerFilterOf(output);
  if (!filter) return E_NOINTERFACE;
  if (SUCCEEDED(filter->QueryInterface(interfaceId, found))) return S_OK;
  *found = nullptr;
  for (const ComRef<IPin>& pin : OutputPinsOf(filter.Get())) {
    if (SUCCEEDED(FindDownstream(pin.Get(), interfaceId, depth - 1, found))) return S_OK;
  }
  return E_NOINTERFACE;
}
