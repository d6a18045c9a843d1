#pragma once

#include "framework/InputPinBase.h"

#include "decoder/DecoderPinOwner.h"
#include "framework/FilterBase.h"

// A decoder filter's input: takes the types the filter reads and passes samples, the end of
// stream and flushes on to the filter.
class DecoderInputPin : public InputPinBase {
 public:
  DecoderInputPin(FilterBase* filter, DecoderPinOwner* owner);

  HRESULT AcceptsMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT StoreMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT Activate() override;
  HRESULT ReceiveSample(IMediaSample* sample) override;
  HRESULT OnEndOfStream() override;
  HRESULT OnBeginFlush() override;
  HRESULT OnEndFlush() override;

 private:
  DecoderPinOwner* const decoder;  // the owner; not reference counted
};
