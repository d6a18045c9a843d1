#include "framework/FilterBase.h"

#include <cwchar>
#include <new>

#include "base/ReentrantLock.h"
#include "framework/PinBase.h"
#include "framework/PinEnumerator.h"

namespace {

// Calls `call` on every pin that has a peer, in index order. With `stopAtFailure` the first
// failure ends the walk and is returned; otherwise every pin is called and the first failure is
// returned at the end.
template <class Call>
HRESULT CallConnectedPins(FilterBase* filter, bool stopAtFailure, Call call) {
  HRESULT firstFailure = S_OK;
  const int count = filter->PinCount();
  for (int index = 0; index < count; ++index) {
    PinBase* pin = filter->PinAt(index);
    if (pin == nullptr || !pin->IsConnected()) continue;
    const HRESULT result = call(pin);
    if (SUCCEEDED(result)) continue;
    if (stopAtFailure) return result;
    if (SUCCEEDED(firstFailure)) firstFailure = result;
  }
  return firstFailure;
}

}  // namespace

FilterBase::FilterBase(IUnknown* outer, ReentrantLock* lock, REFCLSID classId)
    : PublishedObject(outer), classId(classId), lock(lock) {}

// The derived filter has already deleted its pins and its lock; graph and eventSink were never
// counted.
FilterBase::~FilterBase() {
  delete[] name;
  if (clock != nullptr) clock->Release();
  clock = nullptr;
}

HRESULT STDMETHODCALLTYPE FilterBase::InnerQueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IBaseFilter) || IsEqualIID(iid, IID_IMediaFilter) ||
      IsEqualIID(iid, IID_IPersist)) {
    return HandOutInterface(static_cast<IBaseFilter*>(this), object);
  }
  if (IsEqualIID(iid, IID_IAMovieSetup)) {
    return HandOutInterface(static_cast<IAMovieSetup*>(this), object);
  }
  return ObjectBase::InnerQueryInterface(iid, object);
}

HRESULT FilterBase::CurrentStreamTime(REFERENCE_TIME* time) {
  if (time == nullptr) return E_POINTER;
  if (clock == nullptr) return VFW_E_NO_CLOCK;
  const HRESULT read = clock->GetTime(time);
  if (FAILED(read)) return read;
  *time -= startTime;
  return S_OK;
}

int FilterBase::PinSetVersion() { return pinVersion; }

const REGFILTER2* FilterBase::SetupDescription() { return nullptr; }

HRESULT FilterBase::NotifyGraph(long code, LONG_PTR param1, LONG_PTR param2) {
  if (eventSink == nullptr) return E_NOTIMPL;
  // The graph counts EC_COMPLETE per renderer and needs to know which filter sent it.
  const LONG_PTR second = code == EC_COMPLETE ? reinterpret_cast<LONG_PTR>(BaseFilter()) : param2;
  return eventSink->Notify(code, param1, second);
}

HRESULT STDMETHODCALLTYPE FilterBase::GetClassID(CLSID* id) {
  if (id == nullptr) return E_POINTER;
  *id = classId;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterBase::Stop() {
  ReentrantLock::Hold hold(lock);
  HRESULT result = S_OK;
  if (state != State_Stopped) {
    result = CallConnectedPins(this, false, [](PinBase* pin) { return pin->Deactivate(); });
  }
  state = State_Stopped;
  return result;
}

HRESULT STDMETHODCALLTYPE FilterBase::Pause() {
  ReentrantLock::Hold hold(lock);
  if (state == State_Stopped) {
    const HRESULT activated =
        CallConnectedPins(this, true, [](PinBase* pin) { return pin->Activate(); });
    if (FAILED(activated)) return activated;
  }
  state = State_Paused;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterBase::Run(REFERENCE_TIME start) {
  ReentrantLock::Hold hold(lock);
  startTime = start;
  if (state == State_Stopped) {
    // Through the interface, so that a derived filter's Pause runs.
    const HRESULT paused = BaseFilter()->Pause();
    if (FAILED(paused)) return paused;
  }
  if (state != State_Running) {
    const HRESULT running =
        CallConnectedPins(this, true, [start](PinBase* pin) { return pin->RunFrom(start); });
    if (FAILED(running)) return running;
  }
  state = State_Running;
  return S_OK;
}

// The filter never reports an intermediate state, so the timeout plays no part.
HRESULT STDMETHODCALLTYPE FilterBase::GetState(DWORD, FILTER_STATE* current) {
  if (current == nullptr) return E_POINTER;
  *current = state;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterBase::SetSyncSource(IReferenceClock* newClock) {
  ReentrantLock::Hold hold(lock);
  // AddRef first: the new clock may be the one already held.
  if (newClock != nullptr) newClock->AddRef();
  if (clock != nullptr) clock->Release();
  clock = newClock;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterBase::GetSyncSource(IReferenceClock** current) {
  if (current == nullptr) return E_POINTER;
  ReentrantLock::Hold hold(lock);
  if (clock != nullptr) clock->AddRef();
  *current = clock;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterBase::EnumPins(IEnumPins** pins) {
  if (pins == nullptr) return E_POINTER;
  // Born with the one reference that goes to the caller.
  *pins = new (std::nothrow) PinEnumerator(this, nullptr);
  return *pins != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE FilterBase::QueryFilterInfo(FILTER_INFO* info) {
  if (info == nullptr) return E_POINTER;
  lstrcpynW(info->achName, name != nullptr ? name : L"", MAX_FILTER_NAME);
  info->pGraph = graph;
  if (graph != nullptr) graph->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterBase::JoinFilterGraph(IFilterGraph* newGraph, LPCWSTR newName) {
  ReentrantLock::Hold hold(lock);
  graph = newGraph;
  eventSink = nullptr;
  IMediaEventSink* sink = nullptr;
  // The graph owns the filter, so holding a reference on its sink would make a cycle; the bare
  // pointer stays valid until the graph removes the filter again.
  if (newGraph != nullptr &&
      SUCCEEDED(newGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink))) &&
      sink != nullptr) {
    sink->Release();
    eventSink = sink;
  }

  delete[] name;
  name = nullptr;
  if (newName != nullptr) {
    const size_t length = wcslen(newName);
    name = new (std::nothrow) WCHAR[length + 1];
    if (name != nullptr) wmemcpy(name, newName, length + 1);
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterBase::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

// Registration needs a description; with one, registering is not something this base does.
HRESULT STDMETHODCALLTYPE FilterBase::Register() {
  return SetupDescription() == nullptr ? S_FALSE : E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE FilterBase::Unregister() {
  return SetupDescription() == nullptr ? S_FALSE : E_NOTIMPL;
}

HRESULT FilterBase::FindPinById(LPCWSTR id, IPin** pin) {
  if (id == nullptr || pin == nullptr) return E_POINTER;
  *pin = nullptr;
  for (int index = 0; index < PinCount(); ++index) {
    PinBase* candidate = PinAt(index);
    LPWSTR candidateId = nullptr;
    if (candidate == nullptr || FAILED(candidate->QueryId(&candidateId))) continue;
    const bool same = lstrcmpW(candidateId, id) == 0;
    CoTaskMemFree(candidateId);
    if (!same) continue;
    *pin = candidate->Pin();
    (*pin)->AddRef();
    return S_OK;
  }
  return VFW_E_NOT_FOUND;
}
