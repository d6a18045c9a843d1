#pragma once

#include "framework/OutputPinBase.h"

class ScalerFilter;

// The scaler's output: bottom-up RGB32, which both of the platform's video renderers take, at
// the size asked for. It offers that one type once the input is connected, takes any RGB32 size
// up to the input's, and asks for two buffers of the connection's picture: a new size comes
// with a new connection, and with it new buffers.
class ScalerOutputPin : public OutputPinBase {
 public:
  static constexpr long kBufferCount = 2;

  explicit ScalerOutputPin(ScalerFilter* filter);

  HRESULT AcceptsMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT StoreMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT ProposeMediaType(int position, MediaTypeRecord* type) override;
  HRESULT SizeBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;

 private:
  ScalerFilter* const scaler;  // the owner; not reference counted
};
