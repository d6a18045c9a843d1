#include "tap/FrameTapOutputPin.h"

#include "base/ReentrantLock.h"
#include "framework/SampleAllocator.h"
#include "tap/FrameTapFilter.h"

FrameTapOutputPin::FrameTapOutputPin(FrameTapFilter* filter)
    : OutputPinBase(filter, filter->Lock(), L"Out"), tap(filter) {}

HRESULT FrameTapOutputPin::AcceptsMediaType(const AM_MEDIA_TYPE* type) {
  if (!tap->InputConnected()) return VFW_E_NOT_CONNECTED;
  return SameType(&tap->InputType(), type) ? S_OK : S_FALSE;
}

HRESULT FrameTapOutputPin::ProposeMediaType(int position, MediaTypeRecord* type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  ReentrantLock::Hold hold(lock);
  if (!tap->InputConnected()) return VFW_S_NO_MORE_ITEMS;
  return Assign(type, &tap->InputType());
}

// Fewer buffers than asked would leave none for the next picture while the renderer and the
// tap hold theirs: such an allocator is refused, and the next one tried.
HRESULT FrameTapOutputPin::SizeBuffers(IMemAllocator* chosen, ALLOCATOR_PROPERTIES* request) {
  const long frameBytes = tap->FrameBytes();
  if (request->cBuffers < kBufferCount) request->cBuffers = kBufferCount;
  if (request->cbBuffer < frameBytes) request->cbBuffer = frameBytes;
  ALLOCATOR_PROPERTIES granted = {};
  const HRESULT set = chosen->SetProperties(request, &granted);
  if (FAILED(set)) return set;
  return granted.cbBuffer >= frameBytes && granted.cBuffers >= kBufferCount ? S_OK : E_FAIL;
}

HRESULT FrameTapOutputPin::CreatePreferredAllocator(IMemAllocator** created) {
  return SampleAllocator::Create(created);
}

// The latest picture is a buffer of the allocator that goes with the connection.
HRESULT FrameTapOutputPin::TearDownConnection() {
  tap->DropLatest();
  return OutputPinBase::TearDownConnection();
}

HRESULT STDMETHODCALLTYPE FrameTapOutputPin::QueryId(LPWSTR* id) { return CopyName(id); }
