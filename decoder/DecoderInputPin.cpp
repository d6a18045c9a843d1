/*
 * Connects the input pin's calls to the decoder filter, which does the work and whose result is
 * returned. Storing a type and activating run the base class first and reach the filter only if
 * that succeeded, so the filter is not set up for a type the base refused.
 */
#include "decoder/DecoderInputPin.h"

#include "decoder/H264DecoderFilter.h"

DecoderInputPin::DecoderInputPin(H264DecoderFilter* filter)
    : InputPinBase(filter, filter->Lock(), L"In"), decoder(filter) {}

HRESULT DecoderInputPin::AcceptsMediaType(const AM_MEDIA_TYPE* type) {
  return H264DecoderFilter::ReadInputType(type, nullptr);
}

HRESULT DecoderInputPin::StoreMediaType(const AM_MEDIA_TYPE* type) {
  const HRESULT stored = InputPinBase::StoreMediaType(type);
  if (FAILED(stored)) return stored;
  return decoder->ConfigureInput(type);
}

HRESULT DecoderInputPin::Activate() {
  const HRESULT activated = InputPinBase::Activate();
  if (FAILED(activated)) return activated;
  return decoder->RestartDecoding();
}

HRESULT DecoderInputPin::ReceiveSample(IMediaSample* sample) { return decoder->Decode(sample); }

HRESULT DecoderInputPin::OnEndOfStream() { return decoder->EndStream(); }

HRESULT DecoderInputPin::OnBeginFlush() { return decoder->BeginFlush(); }

HRESULT DecoderInputPin::OnEndFlush() { return decoder->EndFlush(); }
