#include "decoder/DecoderOutputPin.h"

#include "decoder/H264DecoderFilter.h"
#include "base/ReentrantLock.h"

DecoderOutputPin::DecoderOutputPin(H264DecoderFilter* filter)
    : OutputPinBase(filter, filter->Lock(), L"Out"), decoder(filter) {}

HRESULT DecoderOutputPin::AcceptsMediaType(const AM_MEDIA_TYPE* type) {
  MediaTypeRecord offered;
  if (ProposeMediaType(0, &offered) != S_OK) return VFW_E_NOT_CONNECTED;
  return SameType(&offered, type) ? S_OK : S_FALSE;
}

HRESULT DecoderOutputPin::ProposeMediaType(int position, MediaTypeRecord* type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  ReentrantLock::Hold hold(lock);
  return decoder->DescribeOutput(type);
}

HRESULT DecoderOutputPin::SizeBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  const long frameBytes = static_cast<long>(connectionType.lSampleSize);
  if (request->cBuffers < kBufferCount) request->cBuffers = kBufferCount;
  if (request->cbBuffer < frameBytes) request->cbBuffer = frameBytes;
  ALLOCATOR_PROPERTIES granted = {};
  const HRESULT set = allocator->SetProperties(request, &granted);
  if (FAILED(set)) return set;
  return granted.cbBuffer >= frameBytes && granted.cBuffers >= 1 ? S_OK : E_FAIL;
}

HRESULT STDMETHODCALLTYPE DecoderOutputPin::QueryId(LPWSTR* id) { return CopyName(id); }
