#pragma once

#include "framework/InputPinBase.h"

class ScalerFilter;

// The scaler's input: takes the picture types the scaler converts and passes samples, the end
// of stream and flushes on to the filter.
class ScalerInputPin : public InputPinBase {
 public:
  explicit ScalerInputPin(ScalerFilter* filter);

  HRESULT AcceptsMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT StoreMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT ReceiveSample(IMediaSample* sample) override;
  HRESULT OnEndOfStream() override;
  HRESULT OnBeginFlush() override;
  HRESULT OnEndFlush() override;

 private:
  ScalerFilter* const scaler;  // the owner; not reference counted
};
