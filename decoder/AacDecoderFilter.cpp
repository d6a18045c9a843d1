/*
 * Turns AAC samples from the upstream pin into 16-bit PCM samples for the downstream pin. A media
 * type is parsed into the transform's input form and configures the transform, whose PCM format
 * then becomes the output type on offer. While streaming, each sample goes to the transform, which
 * calls back with PCM that is cut to size, copied into output buffers and sent on, under the
 * streaming lock. The callback returns nothing, so the delivery result travels back through a
 * member that has to be reset before the transform is called.
 */
#include "decoder/AacDecoderFilter.h"

#include <mmreg.h>

#include <cstring>

#include "base/Diagnostics.h"
#include "base/ReentrantLock.h"
#include "decoder/FilterPins.h"

// {6E2B9D41-8C3A-4F07-B5D2-1A7C9E3F0B58}
const CLSID AacDecoderFilter::kClassId = {
    0x6e2b9d41, 0x8c3a, 0x4f07, {0xb5, 0xd2, 0x1a, 0x7c, 0x9e, 0x3f, 0x0b, 0x58}};

namespace {

constexpr WORD kRawAac = WAVE_FORMAT_RAW_AAC1;
constexpr WORD kHeAac = WAVE_FORMAT_MPEG_HEAAC;
// What HEAACWAVEINFO adds to WAVEFORMATEX before the AudioSpecificConfig.
constexpr size_t kHeAacInfoBytes = sizeof(HEAACWAVEINFO) - sizeof(WAVEFORMATEX);
// 30 bytes less the 18 of WAVEFORMATEX. The user data built for the raw tag starts with a prefix
// of this length, so both tags share one layout.
static_assert(kHeAacInfoBytes == 12, "HEAACWAVEINFO");
constexpr uint32_t kMaxChannels = 8;
constexpr WORD kRawPayload = 0;
constexpr WORD kAdtsPayload = 1;
constexpr WORD kProfileNotGiven = 0xFE;

// A subtype GUID made of a format tag, as DirectShow makes them.
GUID TagSubtype(WORD tag) {
  // Only the first field varies: tag 0x1610 gives 00001610-0000-0010-8000-00AA00389B71.
  return {tag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

// The sampling frequencies an AudioSpecificConfig names by index.
const uint32_t kFrequencies[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                 22050, 16000, 12000, 11025, 8000,  7350};

// The two-byte AudioSpecificConfig of AAC-LC at the format's rate and channels, for a raw
// stream whose format block carries none; false where it cannot say the rate by index.
bool LowComplexityConfig(uint32_t rate, uint32_t channels, std::vector<uint8_t>* config) {
  for (uint32_t index = 0; index < sizeof kFrequencies / sizeof kFrequencies[0]; ++index) {
    if (kFrequencies[index] != rate) continue;
    constexpr uint32_t kLowComplexity = 2;
    // Five bits of object type, four of frequency index, four of channels, three left zero; the
    // high byte goes first. 48000 Hz (index 3) in stereo gives 0x1000 | 0x180 | 0x10 = 0x1190,
    // stored as 0x11, 0x90.
    const uint32_t bits = kLowComplexity << 11 | index << 7 | channels << 3;
    config->push_back(static_cast<uint8_t>(bits >> 8));
    config->push_back(static_cast<uint8_t>(bits));
    return true;
  }
  return false;
}

}  // namespace

AacDecoderFilter* AacDecoderFilter::Create(HRESULT* why) {
  return MakeDecoderFilter<AacDecoderFilter>(why);
}

// A type that is not accepted gives S_FALSE, which SUCCEEDED() takes for success, so callers must
// compare with S_OK.
HRESULT AacDecoderFilter::ReadInputType(const AM_MEDIA_TYPE* type, AacTransform::Input* parsed) {
  if (!IsEqualGUID(type->majortype, MEDIATYPE_Audio) ||
      !IsEqualGUID(type->formattype, FORMAT_WaveFormatEx) || type->pbFormat == nullptr ||
      type->cbFormat < sizeof(WAVEFORMATEX)) {
    return S_FALSE;
  }
  WAVEFORMATEX wave;
  std::memcpy(&wave, type->pbFormat, sizeof wave);
  const bool known = wave.wFormatTag == kRawAac || wave.wFormatTag == kHeAac;
  // The cbFormat test above keeps the subtraction below from wrapping. Once this passes, the extra
  // bytes that cbSize claims lie inside the block: a cbFormat of 32 allows a cbSize of at most 14.
  if (!known || !IsEqualGUID(type->subtype, TagSubtype(wave.wFormatTag)) ||
      wave.cbSize > type->cbFormat - sizeof(WAVEFORMATEX) || wave.nChannels == 0 ||
      wave.nChannels > kMaxChannels || wave.nSamplesPerSec == 0) {
    return S_FALSE;
  }
  const uint8_t* extra = type->pbFormat + sizeof(WAVEFORMATEX);
  AacTransform::Input input;
  input.channels = wave.nChannels;
  input.samplesPerSecond = wave.nSamplesPerSec;
  if (wave.wFormatTag == kHeAac) {
    // With at least 12 extra bytes, already known to lie inside the block, the whole HEAACWAVEINFO
    // can be copied out.
    if (wave.cbSize < kHeAacInfoBytes) return S_FALSE;
    HEAACWAVEINFO info;
    std::memcpy(&info, type->pbFormat, sizeof info);
    if (info.wPayloadType != kRawPayload && info.wPayloadType != kAdtsPayload) return S_FALSE;
    input.payloadType = info.wPayloadType;
    input.profileLevel = info.wAudioProfileLevelIndication;
    input.userData.assign(extra, extra + wave.cbSize);
  } else {
    // The raw tag's extra bytes are the AudioSpecificConfig alone.
    input.profileLevel = kProfileNotGiven;
    // Zeros take the place of the 12 HEAACWAVEINFO bytes, and payloadType keeps its default of 0,
    // raw. A two-byte AudioSpecificConfig thus makes 14 bytes of user data.
    input.userData.assign(kHeAacInfoBytes, 0);
    input.userData.insert(input.userData.end(), extra, extra + wave.cbSize);
  }
  // Raw frames cannot be decoded without their AudioSpecificConfig: AAC-LC is assumed where
  // the format block has none.
  if (input.payloadType == kRawPayload && input.userData.size() == kHeAacInfoBytes &&
      !LowComplexityConfig(input.samplesPerSecond, input.channels, &input.userData)) {
    return S_FALSE;
  }
  // Reached only when every check has passed, so a refused type leaves *parsed as it was.
  if (parsed != nullptr) *parsed = std::move(input);
  return S_OK;
}

AacDecoderFilter::AacDecoderFilter()
    : FilterBase(nullptr, &stateLock, kClassId), input(this, this), output(this, this) {}

AacDecoderFilter::~AacDecoderFilter() = default;

PinBase* AacDecoderFilter::PinAt(int index) { return FilterPins::At(index, &input, &output); }

HRESULT STDMETHODCALLTYPE AacDecoderFilter::FindPin(LPCWSTR id, IPin** pin) {
  return FindPinById(id, pin);
}

HRESULT AacDecoderFilter::ConfigureInput(const AM_MEDIA_TYPE* type) {
  AacTransform::Input parsed;
  if (ReadInputType(type, &parsed) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  // Parsing needs no lock; configuring does, as Decode may be using the transform on the upstream
  // thread.
  ReentrantLock::Hold hold(&streamLock);
  const HRESULT configured = transform.Configure(parsed);
  if (FAILED(configured)) {
    PrintDiagnostic("aac decoder refused %u channels at %u Hz HRESULT 0x%8.8X\n",
                    static_cast<unsigned>(parsed.channels),
                    static_cast<unsigned>(parsed.samplesPerSecond),
                    static_cast<unsigned>(configured));
  }
  return configured;
}

HRESULT AacDecoderFilter::DescribeOutput(MediaTypeRecord* type) {
  // The PCM format is read back from the transform, which learns it when the input type is
  // configured, so there is nothing to offer before that.
  if (!input.IsConnected()) return VFW_S_NO_MORE_ITEMS;
  const AacTransform::Output& pcm = transform.Pcm();
  WAVEFORMATEX wave = {};
  wave.wFormatTag = WAVE_FORMAT_PCM;
  wave.nChannels = static_cast<WORD>(pcm.channels);
  wave.nSamplesPerSec = pcm.samplesPerSecond;
  wave.wBitsPerSample = 16;
  wave.nBlockAlign = static_cast<WORD>(pcm.channels * 2);
  // Stereo at 48000 Hz has blocks of 4 bytes and so 192000 bytes a second.
  wave.nAvgBytesPerSec = pcm.samplesPerSecond * wave.nBlockAlign;
  AM_MEDIA_TYPE described = {};
  described.majortype = MEDIATYPE_Audio;
  described.subtype = MEDIASUBTYPE_PCM;
  described.bFixedSizeSamples = TRUE;
  described.lSampleSize = kMaxFrameBytes;
  described.formattype = FORMAT_WaveFormatEx;
  described.cbFormat = sizeof wave;
  described.pbFormat = reinterpret_cast<BYTE*>(&wave);
  return Assign(type, &described);
}

HRESULT AacDecoderFilter::RestartDecoding() {
  ReentrantLock::Hold hold(&streamLock);
  // The next refused frame starts a new run and is reported again.
  inFaultRun = false;
  return transform.Flush();
}

HRESULT AacDecoderFilter::Decode(IMediaSample* sample) {
  ReentrantLock::Hold hold(&streamLock);
  BYTE* bytes = nullptr;
  const long length = sample->GetActualDataLength();
  // An empty or unreadable sample is skipped as a success, so the upstream pin keeps sending.
  if (FAILED(sample->GetPointer(&bytes)) || bytes == nullptr || length <= 0) return S_OK;
  // Deliver sends nothing unless this is S_OK; a refusal left from an earlier frame would silence
  // this one.
  deliveryResult = S_OK;
  const HRESULT decoded =
      transform.Decode(bytes, static_cast<size_t>(length),
                       [this](const uint8_t* pcm, DWORD pcmLength) { Deliver(pcm, pcmLength); });
  if (FAILED(decoded)) {
    if (!inFaultRun) {
      PrintDiagnostic("aac stream %d: a frame the decoder refused (%ld bytes) HRESULT 0x%8.8X\n",
                      static_cast<int>(streamLabel), length, static_cast<unsigned>(decoded));
    }
    inFaultRun = true;
    // Clears the transform for the next frame. RestartDecoding would not do here: it also resets
    // inFaultRun, and every frame of the run would then be reported.
    transform.Flush();
    return S_OK;
  }
  inFaultRun = false;
  // A downstream pin that wants no more samples stops the upstream pin too.
  return deliveryResult;
}

void AacDecoderFilter::Deliver(const uint8_t* bytes, DWORD length) {
  // PCM longer than one output buffer is split: 40000 bytes go out as 32768 and then 7232. S_FALSE
  // ends the loop just as an error does, and the rest is dropped.
  while (length > 0 && deliveryResult == S_OK) {
    const long part =
        length < static_cast<DWORD>(kMaxFrameBytes) ? static_cast<long>(length) : kMaxFrameBytes;
    deliveryResult = DeliverOne(bytes, part);
    bytes += part;
    length -= static_cast<DWORD>(part);
  }
}

HRESULT AacDecoderFilter::DeliverOne(const uint8_t* bytes, long length) {
  // Holds the reference ObtainSample gives; each path after that releases it once.
  IMediaSample* sample = nullptr;
  // Waits for a buffer the renderer has given back; fails once the filter stops.
  if (FAILED(output.ObtainSample(&sample, nullptr, nullptr, 0))) return S_FALSE;
  BYTE* buffer = nullptr;
  // A buffer that cannot take this part costs only the part: S_OK lets delivery go on.
  if (FAILED(sample->GetPointer(&buffer)) || sample->GetSize() < length) {
    sample->Release();
    return S_OK;
  }
  std::memcpy(buffer, bytes, static_cast<size_t>(length));
  sample->SetActualDataLength(length);
  sample->SetSyncPoint(TRUE);
  sample->SetTime(nullptr, nullptr);
  const HRESULT delivered = output.DeliverSample(sample);
  sample->Release();
  return delivered;
}

HRESULT AacDecoderFilter::EndStream() {
  {
    // The scope ends before the end of stream is sent, so that call is made without the streaming
    // lock.
    ReentrantLock::Hold hold(&streamLock);
    deliveryResult = S_OK;
    transform.Drain([this](const uint8_t* pcm, DWORD pcmLength) { Deliver(pcm, pcmLength); });
  }
  // Sent whatever the drain or its deliveries gave, since the stream is over either way.
  return output.SendEndOfStream();
}

// Passed on first, so that a streaming thread blocked downstream is released before EndFlush
// takes the streaming lock.
HRESULT AacDecoderFilter::BeginFlush() { return output.SendBeginFlush(); }

// Old data is dropped from the transform before downstream is told the flush has ended, so PCM
// from before the flush cannot follow it.
HRESULT AacDecoderFilter::EndFlush() {
  RestartDecoding();
  return output.SendEndFlush();
}
