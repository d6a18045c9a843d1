#pragma once

#include "framework/InputPinBase.h"

class FrameTapFilter;

// The frame tap's input: takes any video type, offers the upstream filter a single-buffer
// allocator (SingleBufferAllocator) and passes samples, the end of stream and flushes on to the
// tap.
class FrameTapInputPin : public InputPinBase {
 public:
  explicit FrameTapInputPin(FrameTapFilter* filter);

  HRESULT AcceptsMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT StoreMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT ReceiveSample(IMediaSample* sample) override;
  HRESULT OnEndOfStream() override;
  HRESULT OnBeginFlush() override;
  HRESULT OnEndFlush() override;
  HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) override;

  // The agreed type, read while connected.
  const AM_MEDIA_TYPE& ConnectionType() const { return connectionType; }

 private:
  FrameTapFilter* const tap;  // the owner; not reference counted
};
