/*
 * Offers the single type the decoder describes and accepts no other. Both type questions end in
 * the owner's DescribeOutput, and buffer requests go to FilterPins with the connected type's
 * sample size.
 */
#include "decoder/DecoderOutputPin.h"

#include "base/ReentrantLock.h"
#include "decoder/FilterPins.h"

DecoderOutputPin::DecoderOutputPin(FilterBase* filter, DecoderPinOwner* owner)
    : OutputPinBase(filter, filter->Lock(), L"Out"), decoder(owner) {}

HRESULT DecoderOutputPin::AcceptsMediaType(const AM_MEDIA_TYPE* type) {
  MediaTypeRecord offered;
  // Before the input is connected the answer is VFW_S_NO_MORE_ITEMS, a success code, so the test
  // is against S_OK and not for failure.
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
  return FilterPins::SizeBuffers(allocator, request, kBufferCount,
                                 static_cast<long>(connectionType.lSampleSize));
}

HRESULT STDMETHODCALLTYPE DecoderOutputPin::QueryId(LPWSTR* id) { return CopyName(id); }
