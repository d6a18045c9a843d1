#pragma once

#include "framework/OutputPinBase.h"

class H264DecoderFilter;

// The decoder filter's output: packed NV12 at the size of the input's format block, for the
// library's scaler. It offers that one type once the input is connected and asks for two
// buffers of a whole picture.
class DecoderOutputPin : public OutputPinBase {
 public:
  static constexpr long kBufferCount = 2;

  explicit DecoderOutputPin(H264DecoderFilter* filter);

  HRESULT AcceptsMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT ProposeMediaType(int position, MediaTypeRecord* type) override;
  HRESULT SizeBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;

 private:
  H264DecoderFilter* const decoder;  // the owner; not reference counted
};
