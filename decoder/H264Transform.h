#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "decoder/MediaFoundationLibrary.h"
#include "decoder/PictureScaler.h"
#include "decoder/TransformSamples.h"
#include "framework/ComRef.h"

// The system's H.264 decoder (CLSID_MSH264DecoderMFT) driven through IMFTransform: Annex B
// frames in, NV12 pictures out. Its output type follows the stream: when the decoder reports a
// stream change (a new size) the NV12 type is chosen again. Used by one thread at a time (the
// decoder filter's streaming lock).
class H264Transform {
 public:
  // Called with each decoded picture; the picture's bytes are valid only during the call.
  using PictureSink = std::function<void(const Nv12Picture&)>;

  H264Transform() : samples(&library, [this] { return SetOutputType(); }) {}
  H264Transform(const H264Transform&) = delete;
  H264Transform& operator=(const H264Transform&) = delete;

  // Loads Media Foundation and creates the transform, asked for low latency and one worker
  // thread where it takes such settings.
  HRESULT Create();
  // Sets the H.264 input type of the given size and the NV12 output type.
  HRESULT Configure(int32_t width, int32_t height);

  // Hands one frame to the decoder, taking out whatever it has decoded first when it will not
  // accept more; every picture goes to `sink`. The first frame after a start, a flush or a
  // restart (a key frame) is handed over again until its picture comes out, where the decoder
  // did not take the low-latency settings.
  HRESULT Decode(const uint8_t* data, size_t length, const PictureSink& sink);
  // End of stream: the decoder gives up the pictures it holds back.
  HRESULT Drain(const PictureSink& sink);
  // Drops everything the decoder holds.
  HRESULT Flush();
  // A new decoder for a new picture size, in place of the old one and what it holds.
  HRESULT Restart(int32_t width, int32_t height);

  // Frames handed in that have not come out as pictures: the decoder's delay, in frames.
  int32_t Delay() const { return static_cast<int32_t>(framesIn - picturesOut); }
  // Frames that a flush or a restart dropped while the decoder held them.
  int64_t Discarded() const { return discarded; }

  // What the decoder answered to the low-latency settings of its last creation: whether it has
  // ICodecAPI (E_NOINTERFACE when not), and how it took low-latency mode and one worker thread
  // (E_NOINTERFACE when it could not be asked).
  struct LatencySettings {
    HRESULT codecApi = E_NOINTERFACE;
    HRESULT lowLatency = E_NOINTERFACE;
    HRESULT workerThreads = E_NOINTERFACE;
  };
  const LatencySettings& Settings() const { return settings; }

 private:
  HRESULT CreateTransform();
  void AskForLowLatency();
  bool TookLowLatency() const;
  HRESULT Prime(IMFSample* sample, const PictureSink& sink);
  void ForgetHeldFrames();
  HRESULT SetOutputType();
  HRESULT ReadOutputLayout(IMFMediaType* type);
  // The sink of the transform's output: each buffer as an NV12 picture for `sink`.
  TransformSamples::BytesSink PictureBytes(const PictureSink& sink);

  MediaFoundationLibrary library;
  ComRef<IMFTransform> transform;
  TransformSamples samples;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  int64_t framesIn = 0;
  int64_t picturesOut = 0;
  int64_t discarded = 0;
  // Copies of the first frame whose pictures are still to come and to be passed over.
  int32_t copiesToPassOver = 0;
  LatencySettings settings;
};
