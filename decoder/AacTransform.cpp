/*
 * Drives the system's AAC decoder through its setup and streaming calls. Create must succeed
 * before Configure, which sets the input type, then picks an output type and announces the stream.
 * Frames are then wrapped as samples, fed and collected through the sample helper, which also
 * holds a callback for choosing the output type again. The PCM format kept here is the one the
 * decoder offered, not the one the caller asked for.
 */
#include "decoder/AacTransform.h"

#include <mferror.h>

namespace {

// The "Microsoft AAC Audio Decoder" transform.
// {32D186A7-218F-4C75-8876-DD77273A8999}
const CLSID kAacDecoderClassId = {
    0x32d186a7, 0x218f, 0x4c75, {0x88, 0x76, 0xdd, 0x77, 0x27, 0x3a, 0x89, 0x99}};

constexpr UINT32 kPcmBits = 16;

}  // namespace

HRESULT AacTransform::Create() {
  const HRESULT loaded = library.Load();
  if (FAILED(loaded)) return loaded;
  const HRESULT created = CoCreateInstance(kAacDecoderClassId, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IMFTransform, transform.PutVoid());
  if (FAILED(created)) return created;
  // The helper works on the same transform, so it gets it only once creation has succeeded.
  samples.Use(transform.Get());
  return S_OK;
}

// Each step runs only if the ones before it succeeded, so the first failure is what the caller
// gets.
HRESULT AacTransform::Configure(const Input& input) {
  ComRef<IMFMediaType> type;
  HRESULT result = library.CreateMediaType(type.Put());
  if (SUCCEEDED(result)) result = type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
  if (SUCCEEDED(result)) result = type->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_AAC);
  if (SUCCEEDED(result)) result = type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, input.channels);
  if (SUCCEEDED(result)) {
    result = type->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, input.samplesPerSecond);
  }
  if (SUCCEEDED(result)) result = type->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, kPcmBits);
  if (SUCCEEDED(result)) result = type->SetUINT32(MF_MT_AAC_PAYLOAD_TYPE, input.payloadType);
  if (SUCCEEDED(result)) {
    result = type->SetUINT32(MF_MT_AAC_AUDIO_PROFILE_LEVEL_INDICATION, input.profileLevel);
  }
  if (SUCCEEDED(result)) {
    result = type->SetBlob(MF_MT_USER_DATA, input.userData.data(),
                           static_cast<UINT32>(input.userData.size()));
  }
  if (SUCCEEDED(result)) result = transform->SetInputType(0, type.Get(), 0);
  // Has to follow SetInputType: the output types the decoder offers depend on its input type.
  if (SUCCEEDED(result)) result = SetOutputType();
  if (FAILED(result)) return result;
  transform->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0);
  transform->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0);
  return S_OK;
}

// Takes the first offer that is 16-bit PCM with a channel count and rate. If index 0 is float, it
// is passed over and index 1 is tried; running out of offers becomes MF_E_INVALIDMEDIATYPE.
HRESULT AacTransform::SetOutputType() {
  for (DWORD index = 0;; ++index) {
    ComRef<IMFMediaType> type;
    const HRESULT offered = transform->GetOutputAvailableType(0, index, type.Put());
    if (FAILED(offered)) return offered == MF_E_NO_MORE_TYPES ? MF_E_INVALIDMEDIATYPE : offered;
    GUID subtype = GUID_NULL;
    UINT32 bits = 0;
    UINT32 channels = 0;
    UINT32 rate = 0;
    if (FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype)) || subtype != MFAudioFormat_PCM ||
        FAILED(type->GetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, &bits)) || bits != kPcmBits ||
        FAILED(type->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &channels)) || channels == 0 ||
        FAILED(type->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &rate)) || rate == 0) {
      continue;
    }
    const HRESULT set = transform->SetOutputType(0, type.Get(), 0);
    if (FAILED(set)) return set;
    // Stored only after the decoder has taken the type. The rate can differ from the input's:
    // HE-AAC announced at 24000 Hz may come out at 48000.
    pcm.channels = channels;
    pcm.samplesPerSecond = rate;
    // Read again after each change of type, as the output buffer needs may change with it.
    return samples.ReadOutputInfo();
  }
}

HRESULT AacTransform::Decode(const uint8_t* data, size_t length,
                             const TransformSamples::BytesSink& sink) {
  if (!transform) return E_UNEXPECTED;
  ComRef<IMFSample> sample;
  const HRESULT made = samples.MakeInputSample(data, length, sample.Put());
  if (FAILED(made)) return made;
  // Feeding gets the sink too, so PCM can leave in this step as well as in Collect; a failure here
  // skips Collect.
  const HRESULT fed = samples.Feed(sample.Get(), sink);
  if (FAILED(fed)) return fed;
  return samples.Collect(sink);
}

HRESULT AacTransform::Drain(const TransformSamples::BytesSink& sink) { return samples.Drain(sink); }

HRESULT AacTransform::Flush() {
  // With no transform nothing is held, so this counts as done. Otherwise the flush drops pending
  // data but leaves the media types set, and decoding can go on without Configure.
  if (!transform) return S_OK;
  return transform->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0);
}
