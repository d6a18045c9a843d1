/*
 * Moves bytes into and out of a Media Foundation transform. Use comes first, then ReadOutputInfo
 * once the output type is set, and only then samples. Feed and Drain both end up in Collect, which
 * repeats TakeOne and lets the callback renegotiate when the stream changes. Our own output sample
 * is made on demand and reused until the transform or its output size changes.
 */
#include "decoder/TransformSamples.h"

#include <mferror.h>

#include <cstring>

namespace {

// A transform that keeps answering with stream changes, or with output, is broken; the bounds
// keep Collect from spinning on it.
constexpr int kMaxStreamChanges = 4;
constexpr int kMaxOutputsPerCall = 64;

}  // namespace

void TransformSamples::Use(IMFTransform* newTransform) {
  transform = newTransform;
  outputSample.Reset();
  outputSize = 0;
}

HRESULT TransformSamples::ReadOutputInfo() {
  MFT_OUTPUT_STREAM_INFO info = {};
  const HRESULT described = transform->GetOutputStreamInfo(0, &info);
  if (FAILED(described)) return described;
  // A transform that merely can provide samples is also left to do so.
  providesSamples = (info.dwFlags & (MFT_OUTPUT_STREAM_PROVIDES_SAMPLES |
                                     MFT_OUTPUT_STREAM_CAN_PROVIDE_SAMPLES)) != 0;
  if (info.cbSize != outputSize) outputSample.Reset();
  outputSize = info.cbSize;
  return S_OK;
}

HRESULT TransformSamples::EnsureOutputSample() {
  if (providesSamples || outputSample) return S_OK;
  ComRef<IMFMediaBuffer> buffer;
  HRESULT result = library->CreateMemoryBuffer(outputSize, buffer.Put());
  if (SUCCEEDED(result)) result = library->CreateSample(outputSample.Put());
  if (SUCCEEDED(result)) result = outputSample->AddBuffer(buffer.Get());
  // A sample left without its buffer would pass the test above as ready on the next call.
  if (FAILED(result)) outputSample.Reset();
  return result;
}

HRESULT TransformSamples::MakeInputSample(const uint8_t* data, size_t length,
                                          IMFSample** made) const {
  ComRef<IMFMediaBuffer> buffer;
  HRESULT result = library->CreateMemoryBuffer(static_cast<DWORD>(length), buffer.Put());
  BYTE* bytes = nullptr;
  if (SUCCEEDED(result)) result = buffer->Lock(&bytes, nullptr, nullptr);
  if (FAILED(result)) return result;
  std::memcpy(bytes, data, length);
  buffer->Unlock();
  // A new memory buffer has a current length of 0, so without this the transform would see no
  // data.
  buffer->SetCurrentLength(static_cast<DWORD>(length));
  ComRef<IMFSample> sample;
  result = library->CreateSample(sample.Put());
  if (SUCCEEDED(result)) result = sample->AddBuffer(buffer.Get());
  if (SUCCEEDED(result)) *made = sample.Detach();
  return result;
}

// One retry only: if the transform still refuses after Collect, the caller gets MF_E_NOTACCEPTING
// and the sample has not gone in.
HRESULT TransformSamples::Feed(IMFSample* sample, const BytesSink& sink) {
  if (transform == nullptr) return E_UNEXPECTED;
  HRESULT result = transform->ProcessInput(0, sample, 0);
  if (result != MF_E_NOTACCEPTING) return result;
  const HRESULT collected = Collect(sink);
  if (FAILED(collected)) return collected;
  return transform->ProcessInput(0, sample, 0);
}

// Four stream changes are answered and the fifth is returned as the failure. Changes also use up
// turns of the loop. After the last turn the result is S_OK, with any remaining output left for a
// later call.
HRESULT TransformSamples::Collect(const BytesSink& sink) {
  int changes = 0;
  for (int outputs = 0; outputs < kMaxOutputsPerCall; ++outputs) {
    bool more = false;
    const HRESULT collected = TakeOne(sink, &more);
    if (collected == MF_E_TRANSFORM_STREAM_CHANGE) {
      if (++changes > kMaxStreamChanges) return collected;
      // ReadOutputInfo is not called here, so the callback has to bring it up to date with the new
      // type.
      const HRESULT changed = chooseOutputType();
      if (FAILED(changed)) return changed;
      continue;
    }
    if (FAILED(collected) || !more) return collected;
  }
  return S_OK;
}

HRESULT TransformSamples::Drain(const BytesSink& sink) {
  if (transform == nullptr) return S_OK;
  const HRESULT drained = transform->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0);
  if (FAILED(drained)) return drained;
  return Collect(sink);
}

HRESULT TransformSamples::TakeOne(const BytesSink& sink, bool* more) {
  *more = false;
  const HRESULT prepared = EnsureOutputSample();
  if (FAILED(prepared)) return prepared;
  MFT_OUTPUT_DATA_BUFFER output = {};
  output.pSample = providesSamples ? nullptr : outputSample.Get();
  if (!providesSamples) {
    ComRef<IMFMediaBuffer> buffer;
    // The reused buffer still has the length of the last output, so it is marked empty before the
    // transform writes.
    if (SUCCEEDED(outputSample->GetBufferByIndex(0, buffer.Put()))) buffer->SetCurrentLength(0);
  }
  DWORD status = 0;
  const HRESULT processed = transform->ProcessOutput(0, 1, &output, &status);
  // Events come with a reference for us, even when the call fails, so they go before the result is
  // looked at.
  if (output.pEvents != nullptr) output.pEvents->Release();
  // A sample the transform made is ours to release; our own stays for the next call.
  ComRef<IMFSample> provided(providesSamples ? output.pSample : nullptr);
  // Not a failure: *more stays false, which ends Collect's loop with S_OK.
  if (processed == MF_E_TRANSFORM_NEED_MORE_INPUT) return S_OK;
  if (FAILED(processed)) return processed;
  if (output.pSample == nullptr) return S_OK;
  *more = true;
  ComRef<IMFMediaBuffer> buffer;
  // Output may be spread over several buffers; the sink gets it as one run of bytes.
  HRESULT result = output.pSample->ConvertToContiguousBuffer(buffer.Put());
  if (FAILED(result)) return result;
  BYTE* bytes = nullptr;
  DWORD length = 0;
  result = buffer->Lock(&bytes, nullptr, &length);
  if (FAILED(result)) return result;
  sink(bytes, length);
  buffer->Unlock();
  return S_OK;
}
