#pragma once

#include <cstdint>
#include <vector>

#include "decoder/AacTransform.h"
#include "decoder/DecoderInputPin.h"
#include "decoder/DecoderFilterMaking.h"
#include "decoder/DecoderOutputPin.h"
#include "decoder/DecoderPinOwner.h"
#include "framework/FilterBase.h"

// The library's own AAC decoder filter ("Telvoro AAC Decoder"): AAC in (format tags 0x00FF,
// raw frames with the AudioSpecificConfig after the WAVEFORMATEX, and 0x1610, a HEAACWAVEINFO
// of raw or ADTS frames; the subtype the tag's GUID), interleaved 16-bit PCM out, decoded by
// the system's AAC transform. Each sample is one frame; the PCM it gives is delivered at once,
// without times, as the stream is live. A frame the decoder refuses is dropped and told in a
// line once per run of such frames.
// Threads: the graph's threads call the filter and pin methods under the state lock; the
// upstream pin's thread calls Receive and the end of stream, which work under streamLock.
class AacDecoderFilter : public FilterBase, public DecoderPinOwner {
 public:
  static const CLSID kClassId;
  // The largest PCM one frame gives: 2048 samples (HE-AAC) of 8 channels.
  static constexpr long kMaxFrameBytes = 2048 * 8 * 2;

  // A new filter with one reference for the caller, or null with the reason in *why (the
  // system's transform could not be made).
  static AacDecoderFilter* Create(HRESULT* why);
  // S_OK when the type is AAC this filter reads; the decoder's input type then goes to
  // *parsed when that is not null.
  static HRESULT ReadInputType(const AM_MEDIA_TYPE* type, AacTransform::Input* parsed);

  ~AacDecoderFilter() override;

  // The stream number the diagnostic lines name.
  void SetStreamLabel(int32_t label) { streamLabel = label; }

  int PinCount() override { return 2; }
  PinBase* PinAt(int index) override;
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;

  HRESULT ReadsInputType(const AM_MEDIA_TYPE* type) override {
    return ReadInputType(type, nullptr);
  }
  HRESULT ConfigureInput(const AM_MEDIA_TYPE* type) override;
  HRESULT DescribeOutput(MediaTypeRecord* type) override;
  HRESULT RestartDecoding() override;
  HRESULT Decode(IMediaSample* sample) override;
  HRESULT EndStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;

 private:
  template <class Filter>
  friend Filter* MakeDecoderFilter(HRESULT* why);
  AacDecoderFilter();
  HRESULT CreateTransform() { return transform.Create(); }

  // Passes the PCM on in samples of the output's buffers; stops at the first refusal.
  void Deliver(const uint8_t* bytes, DWORD length);
  HRESULT DeliverOne(const uint8_t* bytes, long length);

  ReentrantLock stateLock;
  // Held by whatever uses the transform: Decode and EndStream on the upstream thread,
  // RestartDecoding and EndFlush on the graph's. Taken after the state lock, never before it.
  ReentrantLock streamLock;
  DecoderInputPin input;
  DecoderOutputPin output;
  AacTransform transform;
  int32_t streamLabel = 0;  // set before the graph runs

  // Streaming state, under streamLock.
  bool inFaultRun = false;
  HRESULT deliveryResult = S_OK;  // of the last delivery within one Decode
};
