#pragma once

#include <cstdint>

#include "base/ReentrantLock.h"
#include "framework/PublishedObject.h"
#include "framework/RuntimeServices.h"

class PinBase;

// The generic DirectShow filter: IBaseFilter (with IMediaFilter and IPersist) and
// IAMovieSetup. It owns the Stopped/Paused/Running state machine, which calls Activate,
// Deactivate and RunFrom on the connected pins, the reference clock, graph membership with
// the graph's event sink, pin enumeration and filter information. It knows its pins only
// through PinCount and PinAt, which the derived filter supplies. The graph manager's threads
// call the interface methods; `lock` (the derived filter's re-entrant state lock) guards state
// changes, the clock and graph membership.
class FilterBase : public PublishedObject<IBaseFilter, IAMovieSetup> {
 public:
  // The lock is only stored: it is the derived filter's, constructed after this base.
  FilterBase(IUnknown* outer, ReentrantLock* lock, REFCLSID classId);
  ~FilterBase() override;

  HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID iid, void** object) override;

  // Clock time minus startTime; VFW_E_NO_CLOCK without a clock.
  virtual HRESULT CurrentStreamTime(REFERENCE_TIME* time);
  virtual int PinSetVersion();
  virtual int PinCount() = 0;
  // The pin at a position from 0, or null; no reference is added.
  virtual PinBase* PinAt(int index) = 0;
  // The filter's registration description; every filter here has none.
  virtual const REGFILTER2* SetupDescription();

  // IBaseFilter::FindPin for the filters whose pins' ids are their names: the pin among PinAt's
  // whose QueryId gives `id`, with a reference for the caller.
  HRESULT FindPinById(LPCWSTR id, IPin** pin);

  // Passes an event to the graph's event sink; EC_COMPLETE carries this filter's IBaseFilter.
  // E_NOTIMPL without an event sink.
  HRESULT NotifyGraph(long code, LONG_PTR param1, LONG_PTR param2);

  // For pins: the current state (read under Lock()), the state lock, the published interface.
  FILTER_STATE State() const { return state; }
  ReentrantLock* Lock() const { return lock; }
  IBaseFilter* BaseFilter() { return this; }

  // IPersist
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* classId) override;
  // IMediaFilter
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
  HRESULT STDMETHODCALLTYPE GetState(DWORD timeout, FILTER_STATE* state) override;
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
  HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;
  // IBaseFilter (FindPin is the derived filter's)
  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override;
  HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* vendorInfo) override;
  // IAMovieSetup
  HRESULT STDMETHODCALLTYPE Register() override;
  HRESULT STDMETHODCALLTYPE Unregister() override;

 protected:
  // Written under `lock` by Stop, Pause and Run, after the pins' calls; GetState and the pins
  // read it (the pins under `lock`).
  FILTER_STATE state = State_Stopped;
  // One reference held. Replaced and handed out under `lock`; CurrentStreamTime reads it
  // without, on the worker threads of a filter that is not stopped.
  IReferenceClock* clock = nullptr;
  REFERENCE_TIME startTime = 0;  // written by Run under `lock`
  CLSID classId;                 // fixed at construction
  ReentrantLock* const lock;     // the derived filter's re-entrant state lock
  // Written by JoinFilterGraph under `lock`. QueryFilterInfo and NotifyGraph read them without
  // it: the graph manager joins and removes filters only while nothing else calls them.
  WCHAR* name = nullptr;                 // owned; the name the graph gave in JoinFilterGraph
  IFilterGraph* graph = nullptr;         // no reference held
  IMediaEventSink* eventSink = nullptr;  // no reference held
  int32_t pinVersion = 1;                // what the pin enumerators compare their snapshot with
};
