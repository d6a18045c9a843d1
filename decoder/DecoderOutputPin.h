#pragma once

#include "framework/OutputPinBase.h"

#include "decoder/DecoderPinOwner.h"
#include "framework/FilterBase.h"

// A decoder filter's output: it offers the one type the filter describes once the input is
// connected (a whole NV12 picture, or PCM) and asks for two buffers of the type's sample size.
class DecoderOutputPin : public OutputPinBase {
 public:
  static constexpr long kBufferCount = 2;

  DecoderOutputPin(FilterBase* filter, DecoderPinOwner* owner);

  HRESULT AcceptsMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT ProposeMediaType(int position, MediaTypeRecord* type) override;
  HRESULT SizeBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;

 private:
  DecoderPinOwner* const decoder;  // the owner; not reference counted
};
