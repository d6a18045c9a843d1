#pragma once

#include "framework/InputPinBase.h"

class H264DecoderFilter;

// The decoder filter's input: takes the H.264 types the filter understands and passes samples,
// the end of stream and flushes on to the filter.
class DecoderInputPin : public InputPinBase {
 public:
  explicit DecoderInputPin(H264DecoderFilter* filter);

  HRESULT AcceptsMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT StoreMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT Activate() override;
  HRESULT ReceiveSample(IMediaSample* sample) override;
  HRESULT OnEndOfStream() override;
  HRESULT OnBeginFlush() override;
  HRESULT OnEndFlush() override;

 private:
  H264DecoderFilter* const decoder;  // the owner; not reference counted
};
