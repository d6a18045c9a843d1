#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decoder/MediaFoundationLibrary.h"
#include "decoder/TransformSamples.h"
#include "framework/ComRef.h"

// The system's AAC decoder (the "Microsoft AAC Audio Decoder" transform) driven through
// IMFTransform: AAC frames in, interleaved 16-bit PCM out. Used by one thread at a time (the
// AAC decoder filter's streaming lock, or its state lock while nothing streams).
class AacTransform {
 public:
  // The stream as the decoder's input type gives it.
  struct Input {
    uint32_t channels = 0;
    uint32_t samplesPerSecond = 0;
    uint32_t payloadType = 0;       // 0 raw frames, 1 ADTS
    uint32_t profileLevel = 0xFE;   // the audio profile and level; 0xFE: not given
    std::vector<uint8_t> userData;  // HEAACWAVEINFO's 12 bytes after WAVEFORMATEX, then the
                                    // AudioSpecificConfig
  };
  // The PCM the decoder gives, once configured.
  struct Output {
    uint32_t channels = 0;
    uint32_t samplesPerSecond = 0;
  };

  AacTransform() : samples(&library, [this] { return SetOutputType(); }) {}
  AacTransform(const AacTransform&) = delete;
  AacTransform& operator=(const AacTransform&) = delete;

  // Loads Media Foundation and creates the transform.
  HRESULT Create();
  // Sets the AAC input type and the 16-bit PCM output type.
  HRESULT Configure(const Input& input);
  // Read while nothing streams (a stream change mid-stream may set it again).
  const Output& Pcm() const { return pcm; }

  // Hands one frame to the decoder; the PCM it gives goes to `sink`.
  HRESULT Decode(const uint8_t* data, size_t length, const TransformSamples::BytesSink& sink);
  // End of stream: the decoder gives up what it holds.
  HRESULT Drain(const TransformSamples::BytesSink& sink);
  // Drops everything the decoder holds.
  HRESULT Flush();

 private:
  HRESULT SetOutputType();

  MediaFoundationLibrary library;
  ComRef<IMFTransform> transform;
  TransformSamples samples;
  Output pcm;
};
