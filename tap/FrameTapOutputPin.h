#pragma once

#include "framework/OutputPinBase.h"

class FrameTapFilter;

// The frame tap's output: offers and takes only the type its input agreed, and asks for enough
// buffers that the renderer may hold one, the tap another (the stream's latest picture) and the
// next picture still find one free. Prefers the library's own allocator.
class FrameTapOutputPin : public OutputPinBase {
 public:
  static constexpr long kBufferCount = 3;

  explicit FrameTapOutputPin(FrameTapFilter* filter);

  HRESULT AcceptsMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT ProposeMediaType(int position, MediaTypeRecord* type) override;
  HRESULT SizeBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT CreatePreferredAllocator(IMemAllocator** created) override;
  HRESULT TearDownConnection() override;
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;

 private:
  FrameTapFilter* const tap;  // the owner; not reference counted
};
