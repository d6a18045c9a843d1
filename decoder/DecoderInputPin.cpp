/*
 * Passes what reaches a decoder filter's input on to its DecoderPinOwner. Storing a type and
 * activating go through the base class first, and the owner is called only when that succeeded.
 */
#include "decoder/DecoderInputPin.h"

DecoderInputPin::DecoderInputPin(FilterBase* filter, DecoderPinOwner* owner)
    : InputPinBase(filter, filter->Lock(), L"In"), decoder(owner) {}

HRESULT DecoderInputPin::AcceptsMediaType(const AM_MEDIA_TYPE* type) {
  return decoder->ReadsInputType(type);
}

HRESULT DecoderInputPin::StoreMediaType(const AM_MEDIA_TYPE* type) {
  const HRESULT stored = InputPinBase::StoreMediaType(type);
  if (FAILED(stored)) return stored;
  // The owner can still refuse a type the base has stored; its failure is returned as the pin's
  // own.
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
