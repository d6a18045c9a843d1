#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "decoder/AnnexBScanner.h"
#include "decoder/DecoderInputPin.h"
#include "decoder/DecoderFilterMaking.h"
#include "decoder/DecoderOutputPin.h"
#include "decoder/DecoderPinOwner.h"
#include "decoder/DecoderReadout.h"
#include "decoder/H264Transform.h"
#include "decoder/PictureScaler.h"
#include "decoder/VideoFormatBlock.h"
#include "framework/FilterBase.h"

// The library's own H.264 decoder filter ("Telvoro H.264 Decoder"): H.264 in (subtypes H264,
// h264, X264, x264, AVC1 and avc1, with a VIDEOINFOHEADER, VIDEOINFOHEADER2 or MPEG2VIDEOINFO
// block), packed NV12 of the stream's size out (what the system's decoder makes; the scaler
// filter after it converts and scales), decoded by the system's H.264 transform. Each sample's NAL
// units are read before the transform sees them: garbage in front is cut off, a frame that is not
// H.264 or is damaged is dropped, and after a fault (and at the start) frames are dropped until a
// key frame with its sequence header; every such fault is counted, and told in a line once per run
// of faults. Each decoded picture is copied out of the decoder's buffer and delivered at once.
// Threads: the graph's threads call the filter and pin methods under the state lock; the
// upstream pin's thread calls Receive and the end of stream, which work under streamLock; the
// host's thread reads the figures, through DecoderReadout.
class H264DecoderFilter : public FilterBase, public DecoderPinOwner, public DecoderReadout {
 public:
  static const CLSID kClassId;
  // The graph event of a stream whose decoding ended for want of memory; its first parameter
  // is the stream's number.
  static constexpr long kStreamFailedEvent = EC_USER + 0x0B;

  // A new filter with one reference for the caller, or null with the reason in *why (the
  // system's transform could not be made).
  static H264DecoderFilter* Create(HRESULT* why);
  // S_OK when the type is H.264 this filter reads; its format block then goes to *parsed
  // when that is not null.
  static HRESULT ReadInputType(const AM_MEDIA_TYPE* type, VideoFormatBlock* parsed);

  ~H264DecoderFilter() override;

  // How the system's decoder took the low-latency settings; read while nothing streams.
  const H264Transform::LatencySettings& LatencySettings() const { return transform.Settings(); }

  // The stream number the diagnostic lines name.
  void SetStreamLabel(int32_t label) { streamLabel = label; }

  Figures Read() const override;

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
  H264DecoderFilter();
  HRESULT CreateTransform() { return transform.Create(); }

  // The sample's bytes as Annex B units (rewritten when the stream is length-prefixed); false
  // when a length runs past the end.
  bool AnnexBBytes(IMediaSample* sample, const uint8_t** data, size_t* length);
  // Decode's work, under streamLock.
  HRESULT DecodeSample(IMediaSample* sample);
  // Whether a frame of this summary may go to the decoder now; counts and tells what it drops.
  bool Admit(const AccessUnitSummary& summary, size_t length);
  void NoteSequenceHeader(const NalUnit& unit);
  void CountFault(const char* what, size_t length);
  void Resize();
  HRESULT Feed(const uint8_t* data, size_t length);
  void Deliver(const Nv12Picture& picture);
  // Ends the stream's decoding for good and tells the graph; S_FALSE for the upstream pin.
  HRESULT Fail(HRESULT why);

  ReentrantLock stateLock;
  // Held by whatever uses the transform: Decode and EndStream on the upstream thread,
  // RestartDecoding and EndFlush on the graph's (while nothing streams, or after the flush has
  // released the streaming thread). Taken after the state lock (Activate holds that while it
  // restarts decoding), never before it.
  ReentrantLock streamLock;
  DecoderInputPin input;
  DecoderOutputPin output;
  H264Transform transform;
  VideoFormatBlock format;  // written on connection under the state lock
  int32_t streamLabel = 0;  // set before the graph runs

  // Streaming state, under streamLock.
  bool waitingForKeyFrame = true;
  bool inFaultRun = false;
  bool sequenceHeaderKnown = false;
  bool sendFormatHeader = false;
  bool sizeChanged = false;  // a sequence header gave a new size; the decoder has the old
  // Copies pictures into the output's samples, scaling one of a new size to the output's.
  PictureScaler scaler;
  int32_t pictureWidth = 0;
  int32_t pictureHeight = 0;
  std::vector<uint8_t> rewritten;  // reused for length-prefixed frames and a format header
  HRESULT deliveryResult = S_OK;   // of the last picture's delivery within one Decode
  bool failed = false;             // memory ran out; no sample is decoded any more

  // Written by the streaming thread, read by the host's: counters with no data behind them,
  // so relaxed order is enough.
  std::atomic<uint64_t> framesDecoded{0};
  std::atomic<uint64_t> decodeErrors{0};
  std::atomic<int32_t> decoderDelay{0};
  std::atomic<uint64_t> framesDiscarded{0};
};
