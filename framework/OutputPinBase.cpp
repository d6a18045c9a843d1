#include "framework/OutputPinBase.h"

OutputPinBase::OutputPinBase(FilterBase* parentFilter, ReentrantLock* lock, const WCHAR* name)
    : PinBase(parentFilter, lock, name, PINDIR_OUTPUT) {}

HRESULT OutputPinBase::ValidatePeer(IPin* other) {
  const HRESULT direction = PinBase::ValidatePeer(other);
  // A peer of the same direction is refused before any reference on it is taken.
  if (FAILED(direction)) return direction;
  IMemInputPin* memInput = nullptr;
  const HRESULT found =
      other->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&memInput));
  if (FAILED(found)) return found;
  if (memInput == nullptr) return E_NOINTERFACE;
  // Held until TearDownConnection, which every failed attempt reaches.
  inputPin = memInput;
  return S_OK;
}

// When this pin is the connector, the peer has already accepted by now, so a failure makes
// TryConnectWithType disconnect it again.
HRESULT OutputPinBase::FinishConnection(IPin*) { return ChooseAllocator(inputPin, &allocator); }

// Must cope with a half-made or absent connection: after a failed attempt AbandonAttempt calls it
// and Connect then calls it once more, which finds both pointers null.
HRESULT OutputPinBase::TearDownConnection() {
  if (allocator != nullptr) {
    // An allocator that will not decommit may still have samples out; keep the connection.
    const HRESULT decommitted = allocator->Decommit();
    if (FAILED(decommitted)) return decommitted;
    allocator->Release();
    allocator = nullptr;
  }
  if (inputPin != nullptr) inputPin->Release();
  inputPin = nullptr;
  return S_OK;
}

HRESULT OutputPinBase::Activate() {
  if (allocator == nullptr) return VFW_E_NO_ALLOCATOR;
  return allocator->Commit();
}

HRESULT OutputPinBase::Deactivate() {
  if (allocator == nullptr) return VFW_E_NO_ALLOCATOR;
  return allocator->Decommit();
}

HRESULT OutputPinBase::ChooseAllocator(IMemInputPin* input, IMemAllocator** chosen) {
  if (input == nullptr || chosen == nullptr) return E_POINTER;
  *chosen = nullptr;
  ALLOCATOR_PROPERTIES request = {};
  // A pin without requirements leaves the request as it was.
  input->GetAllocatorRequirements(&request);
  if (request.cbAlign == 0) request.cbAlign = 1;

  // The pin's preferred allocator, if it has one and the downstream pin takes it; then the
  // downstream pin's own; then a standard one of ours with whatever SizeBuffers left in the
  // request.
  if (SUCCEEDED(OfferAllocator(input, CreatePreferredAllocator(chosen), chosen, &request))) {
    return S_OK;
  }
  if (SUCCEEDED(OfferAllocator(input, input->GetAllocator(chosen), chosen, &request))) return S_OK;
  // Only this last attempt's failure reaches the caller; the results of the first two are dropped.
  return OfferAllocator(input, CreateAllocator(chosen), chosen, &request);
}

HRESULT OutputPinBase::OfferAllocator(IMemInputPin* input, HRESULT obtained, IMemAllocator** chosen,
                                      ALLOCATOR_PROPERTIES* request) {
  // Success with nothing stored is treated as a failure too and reported as E_POINTER.
  if (FAILED(obtained) || *chosen == nullptr) {
    *chosen = nullptr;
    return FAILED(obtained) ? obtained : E_POINTER;
  }
  HRESULT result = SizeBuffers(*chosen, request);
  // FALSE tells the input pin that the samples are not read-only.
  if (SUCCEEDED(result)) result = input->NotifyAllocator(*chosen, FALSE);
  if (SUCCEEDED(result)) return S_OK;
  (*chosen)->Release();
  *chosen = nullptr;
  return result;
}

HRESULT OutputPinBase::ObtainSample(IMediaSample** sample, REFERENCE_TIME* start,
                                    REFERENCE_TIME* stop, DWORD flags) {
  if (allocator == nullptr) return E_NOINTERFACE;
  // By IMemAllocator's contract this may block until a buffer is free, and a Decommit ends the
  // wait.
  return allocator->GetBuffer(sample, start, stop, flags);
}

HRESULT OutputPinBase::DeliverSample(IMediaSample* sample) {
  if (inputPin == nullptr) return VFW_E_NOT_CONNECTED;
  return inputPin->Receive(sample);
}

HRESULT OutputPinBase::CreateAllocator(IMemAllocator** created) {
  return CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                          reinterpret_cast<void**>(created));
}

HRESULT OutputPinBase::CreatePreferredAllocator(IMemAllocator** created) {
  *created = nullptr;
  return E_NOINTERFACE;
}

HRESULT OutputPinBase::SendEndOfStream() {
  if (connectedPin == nullptr) return VFW_E_NOT_CONNECTED;
  return connectedPin->EndOfStream();
}

HRESULT OutputPinBase::SendBeginFlush() {
  if (connectedPin == nullptr) return VFW_E_NOT_CONNECTED;
  return connectedPin->BeginFlush();
}

HRESULT OutputPinBase::SendEndFlush() {
  if (connectedPin == nullptr) return VFW_E_NOT_CONNECTED;
  return connectedPin->EndFlush();
}

HRESULT OutputPinBase::SendNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  if (connectedPin == nullptr) return VFW_E_NOT_CONNECTED;
  return connectedPin->NewSegment(start, stop, rate);
}

// This pin emits these events through SendEndOfStream and its siblings, so receiving one is an
// error.
HRESULT STDMETHODCALLTYPE OutputPinBase::EndOfStream() { return E_UNEXPECTED; }

HRESULT STDMETHODCALLTYPE OutputPinBase::BeginFlush() { return E_UNEXPECTED; }

HRESULT STDMETHODCALLTYPE OutputPinBase::EndFlush() { return E_UNEXPECTED; }
