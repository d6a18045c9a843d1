/*
 * Tests the AAC decoder filter in two ways: by playing clips through a real DirectShow graph, and
 * by asking its static type check about formats it must refuse. For a playback, the test loads a
 * clip, wraps its AudioSpecificConfig in a format block, and has Connect join a push source to the
 * decoder and the decoder to a fake pin. Play then runs the graph, waits for the end of the stream
 * and returns the collected PCM. Connect has to come before Play, which relies on the stream and
 * the connections made there.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "decoder/AacDecoderFilter.h"
#include "framework/ComRef.h"
#include "framework/SourceStreamBase.h"
#include "tests/decoder/AacClip.h"
#include "tests/framework/PushSourceTestFilter.h"
#include "tests/test_support/ComApartment.h"
#include "tests/test_support/FakeInputPin.h"
#include "tests/test_support/FrameBuffers.h"
#include "tests/test_support/GraphFilters.h"

#include <mmreg.h>

namespace {

using Frames = std::vector<AacClip::Frame>;

constexpr DWORD kDecodeTimeoutMs = 30000;
constexpr size_t kSamplesPerFrame = 1024;  // AAC-LC
// An ADTS length field has 13 bits, so a frame from a clip has at most 8191 bytes and fits one
// buffer.
constexpr long kBufferSize = 64 * 1024;

// The tag becomes the first field of the GUID that wave format subtypes share: tag 0x00FF gives
// 000000FF-0000-0010-8000-00AA00389B71.
GUID TagSubtype(WORD tag) {
  return {tag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

// A format block: WAVEFORMATEX with `tag`, then `extra` as its cbSize bytes.
std::vector<uint8_t> WaveFormat(WORD tag, uint32_t rate, uint32_t channels,
                                const std::vector<uint8_t>& extra) {
  WAVEFORMATEX wave = {};
  wave.wFormatTag = tag;
  wave.nChannels = static_cast<WORD>(channels);
  wave.nSamplesPerSec = rate;
  wave.cbSize = static_cast<WORD>(extra.size());
  // WAVEFORMATEX is packed to 18 bytes, so a two-byte config lies at offsets 18 and 19 and the
  // block has 20 bytes.
  std::vector<uint8_t> block(sizeof wave);
  std::memcpy(block.data(), &wave, sizeof wave);
  block.insert(block.end(), extra.begin(), extra.end());
  return block;
}

// HEAACWAVEINFO's fields after WAVEFORMATEX, then the AudioSpecificConfig.
std::vector<uint8_t> HeAacInfo(WORD payloadType, const std::vector<uint8_t>& config) {
  std::vector<uint8_t> extra(12, 0);
  // The payload type is a little-endian WORD; the values used here fit its low byte, and extra[1]
  // stays zero.
  extra[0] = static_cast<uint8_t>(payloadType);
  extra[2] = 0xFE;  // no profile and level given
  extra.insert(extra.end(), config.begin(), config.end());
  return extra;
}

struct AudioType {
  GUID subtype;
  std::vector<uint8_t> format;
  // Lends the format block instead of copying it: pbFormat points into this object's vector, so
  // the filled type must not outlive the object, and its block must not be freed through it.
  void Describe(AM_MEDIA_TYPE* type) const {
    *type = {};
    type->majortype = MEDIATYPE_Audio;
    type->subtype = subtype;
    type->formattype = FORMAT_WaveFormatEx;
    type->lSampleSize = 1;
    type->cbFormat = static_cast<ULONG>(format.size());
    type->pbFormat = const_cast<BYTE*>(format.data());
  }
};

// A push source stream that plays a list of AAC frames once, one per sample, offering the
// given type, and then ends the stream. Set up before the graph runs; `sent` is written by the
// worker and polled by the test.
class AacTestStream : public SourceStreamBase {
 public:
  AacTestStream(HRESULT* result, SourceFilterBase* filter, AudioType type, Frames frames)
      : SourceStreamBase(result, filter, L"aac"),
        type(std::move(type)),
        frames(std::move(frames)) {}

  std::atomic<size_t> sent{0};

  HRESULT FillSample(IMediaSample* sample) override {
    if (next >= frames.size()) return S_FALSE;
    // The index moves on even when the copy fails, while `sent` counts successful copies only; a
    // count below the list's size therefore shows that some frame was not handed on.
    const HRESULT copied = CopyFrameToSample(frames[next++], sample, true);
    if (SUCCEEDED(copied)) ++sent;
    return copied;
  }
  HRESULT ProposeSoleMediaType(MediaTypeRecord* proposed) override {
    AM_MEDIA_TYPE described;
    type.Describe(&described);
    return Assign(proposed, &described);
  }
  HRESULT SizeBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    return SizeFrameBuffers(allocator, request, 1, kBufferSize);
  }

 private:
  const AudioType type;
  const Frames frames;
  size_t next = 0;  // worker only
};

// Source (the frames, then the end of stream) -> decoder -> a pin that keeps every sample.
class AacDecoderGraphTest : public testing::Test {
 protected:
  // A fatal failure here makes googletest skip the test body but still run TearDown, so members
  // set further down may then be null.
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(apartment.Result()));
    HRESULT why = E_FAIL;
    decoder = AacDecoderFilter::Create(&why);
    ASSERT_NE(nullptr, decoder) << "the system's AAC decoder: HRESULT 0x" << std::hex << why;
    decoderRef = ComRef<IBaseFilter>(decoder->BaseFilter());
    source = PushSourceTestFilter::Make(&sourceRef);
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IGraphBuilder, graph.PutVoid()));
    sink.requirementsResult = E_NOTIMPL;
  }
  // Copes with a setup that stopped halfway, hence the null checks. The graph stops before its
  // pins are disconnected, because a running filter's pins should not lose their connection.
  void TearDown() override {
    if (control) control->Stop();
    if (decoded) decoded->Disconnect();
    sink.Disconnect();
    if (graph) RemoveAllFilters(graph.Get());
  }

  // Connects source and decoder with `type`; the decoder's output goes to the sink.
  void Connect(const AudioType& type, const Frames& frames) {
    HRESULT attached = E_FAIL;
    stream = new AacTestStream(&attached, source, type, frames);
    // A constructor cannot return an HRESULT, so it reports through `attached`, which starts as a
    // failure.
    ASSERT_EQ(S_OK, attached);
    ASSERT_EQ(S_OK, graph->AddFilter(sourceRef.Get(), L"Source"));
    ASSERT_EQ(S_OK, graph->AddFilter(decoderRef.Get(), L"Telvoro AAC Decoder"));
    ComRef<IPin> out;
    ComRef<IPin> in;
    ASSERT_EQ(S_OK, sourceRef->FindPin(L"1", out.Put()));
    ASSERT_EQ(S_OK, decoderRef->FindPin(L"In", in.Put()));
    ASSERT_EQ(S_OK, decoderRef->FindPin(L"Out", decoded.Put()));
    // ConnectDirect puts no other filter in between, so the frames reach this decoder and not one
    // that the system might have chosen.
    ASSERT_EQ(S_OK, graph->ConnectDirect(out.Get(), in.Get(), nullptr));
    // The sink is a bare pin and is never added to the graph, so this connection is made on the
    // pin itself, and TearDown undoes it the same way.
    ASSERT_EQ(S_OK, decoded->Connect(sink.Pin(), nullptr));
  }

  // Runs the graph until the sink has seen the end of stream; the PCM it received, in order.
  std::vector<uint8_t> Play() {
    // ASSERT macros need a function that returns void, so failures here are recorded with EXPECT
    // and the method carries on. The graph is left running at the end; TearDown stops it through
    // `control`.
    EXPECT_EQ(S_OK, graph->QueryInterface(IID_IMediaControl, control.PutVoid()));
    EXPECT_TRUE(SUCCEEDED(control->Run()));
    EXPECT_TRUE(sink.WaitForEndOfStream(1, kDecodeTimeoutMs)) << "sent " << stream->sent;
    std::vector<uint8_t> pcm;
    for (const FakeInputPin::Sample& sample : sink.Samples()) {
      pcm.insert(pcm.end(), sample.bytes.begin(), sample.bytes.end());
    }
    return pcm;
  }

  // Declared first so that it is destroyed last, after the COM references below have been
  // released.
  ComApartment apartment{COINIT_APARTMENTTHREADED};
  AacDecoderFilter* decoder = nullptr;
  ComRef<IBaseFilter> decoderRef;
  PushSourceTestFilter* source = nullptr;
  ComRef<IBaseFilter> sourceRef;
  // Made by Connect and null before that. The fixture never deletes it, and the test still reads
  // `sent` from it after Play.
  AacTestStream* stream = nullptr;
  ComRef<IGraphBuilder> graph;
  ComRef<IMediaControl> control;
  ComRef<IPin> decoded;
  FakeInputPin sink;
};

struct DecodeCase {
  const char* name;
  const char* clip;
  WORD tag;
  // Missing leaves the AudioSpecificConfig out of the format block: a raw AAC block then ends with
  // cbSize 0, while an HE-AAC block keeps its 12 bytes of info.
  enum class Config { Given, Missing } config;
  bool adts;  // the frames keep their ADTS headers (HE-AAC tag, payload type 1)
};

class AacDecodeTest : public AacDecoderGraphTest, public testing::WithParamInterface<DecodeCase> {};

// Every frame comes out as 1024 samples of 16-bit PCM of the stream's channels, in a PCM
// WAVEFORMATEX of the stream's rate; the samples carry no times.
TEST_P(AacDecodeTest, DecodesEveryFrameIntoPcmOfTheStreamsLength) {
  const DecodeCase& testCase = GetParam();
  const AacClip clip = AacClip::Load(testCase.clip);
  // The loudness check below skips two frames; at least five leave it three or more to look at.
  ASSERT_GT(clip.rawFrames.size(), 4u) << testCase.clip;
  const std::vector<uint8_t> config = testCase.config == DecodeCase::Config::Given
                                          ? clip.audioSpecificConfig
                                          : std::vector<uint8_t>();
  const std::vector<uint8_t> extra =
      testCase.tag == WAVE_FORMAT_MPEG_HEAAC ? HeAacInfo(testCase.adts ? 1 : 0, config) : config;
  const AudioType type = {TagSubtype(testCase.tag),
                          WaveFormat(testCase.tag, clip.samplesPerSecond, clip.channels, extra)};
  const Frames& frames = testCase.adts ? clip.adtsFrames : clip.rawFrames;
  Connect(type, frames);

  AM_MEDIA_TYPE agreed = {};
  ASSERT_EQ(S_OK, decoded->ConnectionMediaType(&agreed));
  EXPECT_TRUE(IsEqualGUID(MEDIATYPE_Audio, agreed.majortype));
  EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_PCM, agreed.subtype));
  ASSERT_TRUE(IsEqualGUID(FORMAT_WaveFormatEx, agreed.formattype));
  // A PCM format may leave out the trailing cbSize, so 16 bytes are enough. Only those are copied,
  // and cbSize stays zero in `pcm`.
  ASSERT_GE(agreed.cbFormat, sizeof(WAVEFORMATEX) - 2);
  WAVEFORMATEX pcm = {};
  std::memcpy(&pcm, agreed.pbFormat, sizeof(WAVEFORMATEX) - 2);
  // Comes after the copy, as `agreed` holds the caller's own format block, which goes away here.
  ReleaseTypeContents(&agreed);
  EXPECT_EQ(WAVE_FORMAT_PCM, pcm.wFormatTag);
  EXPECT_EQ(clip.channels, pcm.nChannels);
  EXPECT_EQ(clip.samplesPerSecond, pcm.nSamplesPerSec);
  EXPECT_EQ(16, pcm.wBitsPerSample);
  EXPECT_EQ(clip.channels * 2, pcm.nBlockAlign);

  const std::vector<uint8_t> decodedPcm = Play();
  EXPECT_EQ(frames.size(), stream->sent.load());
  // A mono frame makes 1024 * 1 * 2 = 2048 bytes and a stereo frame 4096. The exact total also
  // catches a last frame that is still held in the decoder when the stream ends.
  EXPECT_EQ(frames.size() * kSamplesPerFrame * clip.channels * 2, decodedPcm.size());
  std::printf("%u frames, %u bytes of PCM in %u samples\n", static_cast<unsigned>(frames.size()),
              static_cast<unsigned>(decodedPcm.size()), static_cast<unsigned>(sink.SampleCount()));
  // A tone, not silence, once the encoder's first frame is past.
  const size_t frameBytes = kSamplesPerFrame * clip.channels * 2;
  int16_t loudest = 0;
  // Starts at the third frame, byte 4096 for mono, and steps over 16-bit values with the channels
  // interleaved. Only positive peaks count, which is enough for a tone that swings both ways.
  for (size_t at = 2 * frameBytes; at + 1 < decodedPcm.size(); at += 2) {
    int16_t value;
    std::memcpy(&value, decodedPcm.data() + at, sizeof value);
    if (value > loudest) loudest = value;
  }
  EXPECT_GT(loudest, 1000);
  for (const FakeInputPin::Sample& sample : sink.Samples()) {
    EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, sample.timeResult);
  }
}

// The two raw-tag cases differ only in the config, so the second shows that rate and channels from
// WAVEFORMATEX suffice at 8000 Hz. The name function's results become part of the test names and
// must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Formats, AacDecodeTest,
    testing::Values(DecodeCase{"RawTagMono8k", "tone_8k_mono", WAVE_FORMAT_RAW_AAC1,
                               DecodeCase::Config::Given, false},
                    DecodeCase{"RawTagWithoutConfig", "tone_8k_mono", WAVE_FORMAT_RAW_AAC1,
                               DecodeCase::Config::Missing, false},
                    DecodeCase{"HeAacRawStereo48k", "tone_48k_stereo", WAVE_FORMAT_MPEG_HEAAC,
                               DecodeCase::Config::Given, false},
                    DecodeCase{"HeAacAdts", "tone_8k_mono", WAVE_FORMAT_MPEG_HEAAC,
                               DecodeCase::Config::Missing, true}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

struct RefusedCase {
  const char* name;
  AudioType type;
};

// Types the decoder cannot read are refused at the type check, before the transform sees them.
TEST(AacDecoderTypes, RefusesWhatIsNotAacItCanRead) {
  // The same two bytes that AacClip::Load packs for such a stream.
  const std::vector<uint8_t> config = {0x15, 0x88};  // AAC-LC, 8 kHz, mono
  const WORD raw = WAVE_FORMAT_RAW_AAC1;
  const WORD he = WAVE_FORMAT_MPEG_HEAAC;
  std::vector<uint8_t> pastTheEnd = WaveFormat(raw, 8000, 1, config);
  pastTheEnd.pop_back();  // cbSize says two bytes; one is there
  // Each row spoils one aspect of a type. The 9000 Hz row needs both its flaws: that rate has no
  // AAC frequency index, and there is no config to give another, whereas 8000 Hz without a config
  // is expected to play. The cut-short row has 4 of the 12 info bytes.
  const RefusedCase cases[] = {
      {"pcm", {MEDIASUBTYPE_PCM, WaveFormat(WAVE_FORMAT_PCM, 8000, 1, {})}},
      {"subtype of the other tag", {TagSubtype(he), WaveFormat(raw, 8000, 1, config)}},
      {"extra bytes past the block", {TagSubtype(raw), pastTheEnd}},
      {"block shorter than WAVEFORMATEX", {TagSubtype(raw), {0xFF, 0x00, 0x01, 0x00}}},
      {"no channels", {TagSubtype(raw), WaveFormat(raw, 8000, 0, config)}},
      {"nine channels", {TagSubtype(raw), WaveFormat(raw, 8000, 9, config)}},
      {"no rate", {TagSubtype(raw), WaveFormat(raw, 0, 1, config)}},
      {"raw frames, no config, odd rate", {TagSubtype(raw), WaveFormat(raw, 9000, 1, {})}},
      {"HE-AAC info cut short", {TagSubtype(he), WaveFormat(he, 8000, 1, {0, 0, 0xFE, 0})}},
      {"LOAS payload", {TagSubtype(he), WaveFormat(he, 8000, 1, HeAacInfo(3, config))}},
  };
  for (const RefusedCase& refused : cases) {
    SCOPED_TRACE(refused.name);
    AM_MEDIA_TYPE type;
    refused.type.Describe(&type);
    // S_FALSE counts as success for SUCCEEDED, so the exact value is compared. The check is static
    // and needs neither a decoder object nor a graph.
    EXPECT_EQ(S_FALSE, AacDecoderFilter::ReadInputType(&type, nullptr));
  }
  AM_MEDIA_TYPE video;
  AudioType{TagSubtype(raw), WaveFormat(raw, 8000, 1, config)}.Describe(&video);
  video.majortype = MEDIATYPE_Video;
  EXPECT_EQ(S_FALSE, AacDecoderFilter::ReadInputType(&video, nullptr));
}

}  // namespace
