/*
 * Gates incoming samples on three atomic flags and manages the one allocator reference the pin
 * keeps. Activate opens the gate; Deactivate, BeginFlush and EndOfStream close it, and EndFlush
 * lifts both a flush and an earlier end of stream. Samples reach the derived pin's ReceiveSample
 * through Receive, batches included. GetAllocator and NotifyAllocator take the lock, while the
 * flag and sample paths here do not.
 */
#include "framework/InputPinBase.h"

#include "base/ReentrantLock.h"

InputPinBase::InputPinBase(FilterBase* parentFilter, ReentrantLock* lock, const WCHAR* name)
    : Publishing(parentFilter, lock, name, PINDIR_INPUT) {}

// The graph disconnects the pin before its filter goes; a pin dropped while connected still
// gives the allocator back.
InputPinBase::~InputPinBase() {
  if (allocator != nullptr) allocator->Release();
}

HRESULT STDMETHODCALLTYPE InputPinBase::InnerQueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IMemInputPin)) {
    return HandOutInterface(static_cast<IMemInputPin*>(this), object);
  }
  return PinBase::InnerQueryInterface(iid, object);
}

HRESULT InputPinBase::OnEndOfStream() { return S_OK; }

HRESULT InputPinBase::OnBeginFlush() { return S_OK; }

HRESULT InputPinBase::OnEndFlush() { return S_OK; }

HRESULT InputPinBase::Activate() {
  endOfStream.store(false, std::memory_order_relaxed);
  flushing.store(false, std::memory_order_relaxed);
  active.store(true, std::memory_order_relaxed);
  return S_OK;
}

HRESULT InputPinBase::Deactivate() {
  active.store(false, std::memory_order_relaxed);
  return S_OK;
}

HRESULT InputPinBase::FinishConnection(IPin*) { return S_OK; }

HRESULT InputPinBase::TearDownConnection() {
  if (allocator != nullptr) allocator->Release();
  // Cleared so that the destructor or a second teardown does not release the same reference again.
  allocator = nullptr;
  readOnlySamples = false;
  return S_OK;
}

HRESULT InputPinBase::ProposeMediaType(int position, MediaTypeRecord*) {
  // Position 0 already ends the list, so a MediaTypeEnumerator on this pin fetches nothing and its
  // Next returns S_FALSE.
  return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

HRESULT STDMETHODCALLTYPE InputPinBase::QueryId(LPWSTR* id) { return CopyName(id); }

HRESULT STDMETHODCALLTYPE InputPinBase::EndOfStream() {
  // An end of stream that arrives during a flush is dropped: neither the flag nor OnEndOfStream
  // sees it.
  if (flushing.load(std::memory_order_relaxed)) return S_FALSE;
  endOfStream.store(true, std::memory_order_relaxed);
  return OnEndOfStream();
}

HRESULT STDMETHODCALLTYPE InputPinBase::BeginFlush() {
  // Set before the hook runs, so that samples arriving while OnBeginFlush works are already
  // refused.
  flushing.store(true, std::memory_order_relaxed);
  return OnBeginFlush();
}

HRESULT STDMETHODCALLTYPE InputPinBase::EndFlush() {
  endOfStream.store(false, std::memory_order_relaxed);
  const HRESULT ended = OnEndFlush();
  // Cleared last, so that Receive keeps answering S_FALSE until OnEndFlush has finished.
  flushing.store(false, std::memory_order_relaxed);
  return ended;
}

HRESULT STDMETHODCALLTYPE InputPinBase::GetAllocator(IMemAllocator** chosen) {
  if (chosen == nullptr) return E_POINTER;
  *chosen = nullptr;
  ReentrantLock::Hold hold(lock);
  if (allocator == nullptr) {
    const HRESULT created =
        CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                         reinterpret_cast<void**>(&allocator));
    if (FAILED(created)) {
      allocator = nullptr;
      return created;
    }
  }
  // The reference from creation or NotifyAllocator stays with the pin; this one is the caller's.
  allocator->AddRef();
  *chosen = allocator;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE InputPinBase::NotifyAllocator(IMemAllocator* chosen, BOOL readOnly) {
  if (chosen == nullptr) return E_POINTER;
  ReentrantLock::Hold hold(lock);
  // AddRef first: the allocator may be the one already held.
  chosen->AddRef();
  if (allocator != nullptr) allocator->Release();
  allocator = chosen;
  readOnlySamples = readOnly != FALSE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE InputPinBase::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) {
  return E_NOTIMPL;
}

HRESULT InputPinBase::AdmitSample() const {
  // The order decides the answer when several flags apply: an inactive pin that is also flushing
  // reports VFW_E_WRONG_STATE, not S_FALSE.
  if (!active.load(std::memory_order_relaxed)) return VFW_E_WRONG_STATE;
  if (flushing.load(std::memory_order_relaxed)) return S_FALSE;
  if (endOfStream.load(std::memory_order_relaxed)) return VFW_E_SAMPLE_REJECTED_EOS;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE InputPinBase::Receive(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  const HRESULT admitted = AdmitSample();
  // Compared with S_OK because the flushing answer, S_FALSE, is a success code that FAILED would
  // let through.
  if (admitted != S_OK) return admitted;
  return ReceiveSample(sample);
}

HRESULT STDMETHODCALLTYPE InputPinBase::ReceiveMultiple(IMediaSample** samples, long count,
                                                        long* processed) {
  if (samples == nullptr || processed == nullptr) return E_POINTER;
  *processed = 0;
  HRESULT result = S_OK;
  while (*processed < count) {
    result = Receive(samples[*processed]);
    // The refused sample is not counted: if the third of five gets S_FALSE, processed is 2 and
    // S_FALSE is returned. A count of zero or less returns S_OK.
    if (result != S_OK) break;
    ++*processed;
  }
  return result;
}

// ReceiveSample may wait for a downstream buffer or for the downstream Receive.
HRESULT STDMETHODCALLTYPE InputPinBase::ReceiveCanBlock() { return S_OK; }
