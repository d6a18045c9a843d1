#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

#include "decoder/MediaFoundationLibrary.h"
#include "framework/ComRef.h"

// The sample traffic of a Media Foundation transform that a decoder wrapper drives: each frame
// goes in as a memory sample, and the output comes out one sample at a time, into a
// sample of ours when the transform does not provide its own. The wrapper owns the transform
// and this; used by one thread at a time (the wrapper's caller).
class TransformSamples {
 public:
  // Called with the bytes of each output sample; they are valid only during the call.
  using BytesSink = std::function<void(const uint8_t* bytes, DWORD length)>;

  // `chooseOutputType` sets the output type again when the transform reports a stream change.
  TransformSamples(const MediaFoundationLibrary* library, std::function<HRESULT()> chooseOutputType)
      : library(library), chooseOutputType(std::move(chooseOutputType)) {}
  TransformSamples(const TransformSamples&) = delete;
  TransformSamples& operator=(const TransformSamples&) = delete;

  // The transform from now on (not owned); forgets the output sample of the one before.
  void Use(IMFTransform* transform);
  // Reads how the output comes (its size, who provides the samples); after each output type.
  HRESULT ReadOutputInfo();

  // A memory sample of the frame's bytes, with the reference for the caller.
  HRESULT MakeInputSample(const uint8_t* data, size_t length, IMFSample** made) const;
  // Hands one sample to the transform; when it will not accept more, its output goes to `sink`
  // first and the sample goes in again.
  HRESULT Feed(IMFSample* sample, const BytesSink& sink);
  // Takes out output until the transform needs more input.
  HRESULT Collect(const BytesSink& sink);
  // End of stream: the transform gives up what it holds.
  HRESULT Drain(const BytesSink& sink);

 private:
  // One call for output: S_OK with *more set when a sample came out, S_OK without when the
  // transform needs more input, or the transform's failure (a stream change among them).
  HRESULT TakeOne(const BytesSink& sink, bool* more);
  HRESULT EnsureOutputSample();

  const MediaFoundationLibrary* const library;
  const std::function<HRESULT()> chooseOutputType;
  IMFTransform* transform = nullptr;
  ComRef<IMFSample> outputSample;  // ours, when the transform does not provide its samples
  bool providesSamples = false;
  DWORD outputSize = 0;
};
