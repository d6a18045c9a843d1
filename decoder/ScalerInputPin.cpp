/*
 * Connects the base pin's callbacks to the filter, which holds all the conversion state and does
 * the work on the calling thread.
 */
#include "decoder/ScalerInputPin.h"

#include "decoder/ScalerFilter.h"

ScalerInputPin::ScalerInputPin(ScalerFilter* filter)
    : InputPinBase(filter, filter->Lock(), L"In"), scaler(filter) {}

// Only a test: the null layout leaves the filter's configuration alone.
HRESULT ScalerInputPin::AcceptsMediaType(const AM_MEDIA_TYPE* type) {
  return ScalerFilter::ReadInputType(*type, nullptr) ? S_OK : S_FALSE;
}

// The filter is configured only once the base has stored the type.
HRESULT ScalerInputPin::StoreMediaType(const AM_MEDIA_TYPE* type) {
  const HRESULT stored = InputPinBase::StoreMediaType(type);
  if (FAILED(stored)) return stored;
  return scaler->ConfigureInput(*type);
}

HRESULT ScalerInputPin::ReceiveSample(IMediaSample* sample) { return scaler->Scale(sample); }

HRESULT ScalerInputPin::OnEndOfStream() { return scaler->EndStream(); }

HRESULT ScalerInputPin::OnBeginFlush() { return scaler->BeginFlush(); }

HRESULT ScalerInputPin::OnEndFlush() { return scaler->EndFlush(); }
