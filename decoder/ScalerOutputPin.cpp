/*
 * Negotiates the RGB32 connection by putting the filter's size rules into the base pin's
 * callbacks; the agreed type then determines the buffers.
 */
#include "decoder/ScalerOutputPin.h"

#include "base/ReentrantLock.h"
#include "decoder/FilterPins.h"
#include "decoder/ScalerFilter.h"

ScalerOutputPin::ScalerOutputPin(ScalerFilter* filter)
    : OutputPinBase(filter, filter->Lock(), L"Out"), scaler(filter) {}

// A copied chain connects with the type its first chain agreed on, which may be of another
// size than the one asked for now.
HRESULT ScalerOutputPin::AcceptsMediaType(const AM_MEDIA_TYPE* type) {
  if (!scaler->ReadOutputType(*type, nullptr)) return S_FALSE;
  MediaTypeRecord offered;
  // The offer itself is thrown away; asking for it only shows whether the input is connected.
  return ProposeMediaType(0, &offered) == S_OK ? S_OK : VFW_E_NOT_CONNECTED;
}

// The filter checks first, so a type it refuses is not stored in the pin.
HRESULT ScalerOutputPin::StoreMediaType(const AM_MEDIA_TYPE* type) {
  const HRESULT checked = scaler->ConfigureOutput(*type);
  if (FAILED(checked)) return checked;
  return OutputPinBase::StoreMediaType(type);
}

HRESULT ScalerOutputPin::ProposeMediaType(int position, MediaTypeRecord* type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  ReentrantLock::Hold hold(lock);
  return scaler->DescribeOutput(type);
}

// Needs the type already stored: 640x360 asks for buffers of 921600 bytes.
HRESULT ScalerOutputPin::SizeBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  return FilterPins::SizeBuffers(allocator, request, kBufferCount,
                                 static_cast<long>(connectionType.lSampleSize));
}

HRESULT STDMETHODCALLTYPE ScalerOutputPin::QueryId(LPWSTR* id) { return CopyName(id); }
