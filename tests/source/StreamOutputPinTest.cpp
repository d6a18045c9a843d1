#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "record/StreamRecorder.h"
#include "tests/record/AviFileReader.h"
#include "tests/record/MemoryRecordingFile.h"
#include "tests/source/StreamSourceTestKit.h"
#include "tests/test_support/ComApartment.h"
#include "tests/test_support/FakeAllocator.h"
#include "tests/test_support/TaskMemorySpy.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The size in bytes of the one buffer that the pin asks an allocator for; SizeBuffers fails when
// less is granted.
constexpr long kBufferSize = 1327104;
constexpr int32_t kStream = 3;
constexpr DWORD kSampleWaitMs = 10000;
// A stop wakes a waiting ring read at once; the bound only says that the stop was seen, with
// room for Wine and a machine busy with other tests (a 200 ms bound failed under load).
constexpr DWORD kStopLimitMs = 1000;

// A picture of 32 by 24 pixels at 25 frames a second. The block begins with a VIDEOINFOHEADER, in
// which the BITMAPINFOHEADER starts at byte 48.
const std::vector<uint8_t> kFormat = VideoInfoFormat(32, 24, 25);

// The line a fill prints for its frame. Tests compare the captured output as a whole, so this must
// match the pin's text to the character.
std::string FrameLine(int32_t frame, int32_t stream) {
  return "framenum=" + std::to_string(frame) + ",get video " + std::to_string(stream) + "\n";
}

// Stands in for the receive thread: the packet is in the ring before FillSample is called, so the
// fill need not wait.
void WritePacket(StreamOutputPin* pin, int32_t frame, const std::vector<uint8_t>& payload) {
  const std::vector<uint8_t> packet = BuildPacket(frame, static_cast<uint16_t>(kStream), payload);
  pin->Ring().WritePacket(packet.data(), static_cast<int32_t>(packet.size()));
}

// Samples from the standard memory allocator, by default with the one large buffer the pin
// asks for.
class StandardSamples {
 public:
  explicit StandardSamples(long bufferSize = kBufferSize) {
    // A constructor cannot return an error, so a failed step leaves `ready` false, and the tests
    // ask Ready first. COM must already be running on this thread, which is why a ComApartment is
    // made before this object.
    if (FAILED(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IMemAllocator, allocator.PutVoid()))) {
      return;
    }
    // One buffer, alignment 1, no prefix.
    ALLOCATOR_PROPERTIES request = {1, bufferSize, 1, 0};
    ALLOCATOR_PROPERTIES granted{};
    // GetBuffer works only on a committed allocator, so granted properties alone do not make it
    // ready.
    if (SUCCEEDED(allocator->SetProperties(&request, &granted)))
      ready = SUCCEEDED(allocator->Commit());
  }
  ~StandardSamples() {
    if (ready) allocator->Decommit();
  }
  StandardSamples(const StandardSamples&) = delete;
  StandardSamples& operator=(const StandardSamples&) = delete;

  bool Ready() const { return ready; }
  // A fresh sample whose actual data length is 7, to show whether a fill touched it.
  ComRef<IMediaSample> Next() {
    ComRef<IMediaSample> sample;
    // With a single buffer this call waits as long as an earlier sample is still held, so each
    // sample must be let go before the next is asked for.
    if (FAILED(allocator->GetBuffer(sample.Put(), nullptr, nullptr, 0))) return sample;
    sample->SetActualDataLength(7);
    return sample;
  }

 private:
  ComRef<IMemAllocator> allocator;
  bool ready = false;
};

// Copies the actual data, not the whole buffer: after a 976-byte payload it returns 976 bytes. If
// the pointer cannot be had the result is empty.
std::vector<uint8_t> SampleBytes(IMediaSample* sample) {
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data))) return {};
  return std::vector<uint8_t>(data, data + sample->GetActualDataLength());
}

class StreamOutputPinTest : public testing::Test {
 protected:
  // Declared before the source, since members are destroyed in reverse order: COM stays up until
  // the source is gone.
  ComApartment apartment;
  // The same record goes to the source and into the server's script.
  StartedSource source{{VideoRecord(kStream, kFormat)},
                       StartScript({VideoRecord(kStream, kFormat)})};
  StreamOutputPin* const pin = source.Pin(0);
};

TEST_F(StreamOutputPinTest, OffersExactlyTheServersTypeAndAcceptsAnyType) {
  ASSERT_EQ(source.StartResult(), 0);
  MediaTypeRecord type;
  ASSERT_EQ(pin->ProposeMediaType(0, &type), S_OK);
  EXPECT_TRUE(IsEqualGUID(type.majortype, MEDIATYPE_Video));
  EXPECT_TRUE(IsEqualGUID(type.subtype, MEDIASUBTYPE_RGB24));
  EXPECT_TRUE(IsEqualGUID(type.formattype, FORMAT_VideoInfo));
  EXPECT_EQ(type.bFixedSizeSamples, TRUE);
  EXPECT_EQ(type.bTemporalCompression, FALSE);
  // 32 pixels of 3 bytes make rows of 96 bytes, and 24 rows make 2304.
  EXPECT_EQ(type.lSampleSize, 32u * 3 * 24);
  EXPECT_EQ(type.pUnk, nullptr);
  ASSERT_EQ(type.cbFormat, kFormat.size());
  EXPECT_EQ(std::vector<uint8_t>(type.pbFormat, type.pbFormat + type.cbFormat), kFormat);

  MediaTypeRecord other;
  // Running past the last type is a success code, so a caller that tests only with SUCCEEDED would
  // not notice the end; a negative index is a true error.
  EXPECT_EQ(pin->ProposeMediaType(1, &other), VFW_S_NO_MORE_ITEMS);
  EXPECT_EQ(pin->ProposeMediaType(-1, &other), E_INVALIDARG);

  // What the graph sees: one type, then nothing.
  ComRef<IEnumMediaTypes> types;
  ASSERT_EQ(pin->EnumMediaTypes(types.Put()), S_OK);
  AM_MEDIA_TYPE* first = nullptr;
  ULONG fetched = 0;
  ASSERT_EQ(types->Next(1, &first, &fetched), S_OK);
  EXPECT_TRUE(SameType(first, &type));
  // The enumerator's caller owns the type it receives, format block included, and must free both.
  DisposeTaskType(first);
  AM_MEDIA_TYPE* second = nullptr;
  EXPECT_EQ(types->Next(1, &second, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);

  AM_MEDIA_TYPE audio{};
  // QueryAccept agrees even to audio, which the pin does not offer, so its S_OK says nothing about
  // what the stream carries.
  audio.majortype = MEDIATYPE_Audio;
  EXPECT_EQ(pin->QueryAccept(&audio), S_OK);
  EXPECT_EQ(pin->Notify(nullptr, Quality{}), S_OK);
}

TEST_F(StreamOutputPinTest, ConnectsWithOneLargeStandardBufferAndKeepsNoConnectionType) {
  Downstream downstream(source.Filter(), pin);
  ASSERT_EQ(downstream.ConnectResult(), S_OK);
  ASSERT_EQ(downstream->receiveConnectionTypes.size(), 1u);
  MediaTypeRecord offered;
  ASSERT_EQ(pin->ProposeMediaType(0, &offered), S_OK);
  EXPECT_TRUE(SameType(downstream->receiveConnectionTypes[0].get(), &offered));

  ALLOCATOR_PROPERTIES properties{};
  ASSERT_NE(downstream->Allocator(), nullptr);
  ASSERT_EQ(downstream->Allocator()->GetProperties(&properties), S_OK);
  EXPECT_EQ(properties.cBuffers, 1);
  EXPECT_EQ(properties.cbBuffer, kBufferSize);

  AM_MEDIA_TYPE connection{};
  ASSERT_EQ(pin->ConnectionMediaType(&connection), S_OK);
  // The connection was made with the RGB24 type, yet the pin answers with an empty one: no major
  // type, fixed size, sample size 1, as the DirectShow base classes set up a new type.
  EXPECT_TRUE(IsEqualGUID(connection.majortype, GUID_NULL));
  EXPECT_EQ(connection.bFixedSizeSamples, TRUE);
  EXPECT_EQ(connection.lSampleSize, 1u);
  ReleaseTypeContents(&connection);
}

TEST_F(StreamOutputPinTest, SizesOneBufferOfTheFullFrameSize) {
  struct Case {
    const char* name;
    long granted;  // -1: what was asked for
    HRESULT setPropertiesResult;
    HRESULT expected;
  };
  // An allocator may grant less than was asked and still return S_OK, so the granted size decides:
  // 1327103 bytes are one too few and give E_FAIL, while 1331200 are accepted. An error from the
  // allocator comes back unchanged.
  const Case cases[] = {
      {"granted as asked", -1, S_OK, S_OK},
      {"larger buffer", kBufferSize + 4096, S_OK, S_OK},
      {"one byte less", kBufferSize - 1, S_OK, E_FAIL},
      {"refused", -1, VFW_E_ALREADY_COMMITTED, VFW_E_ALREADY_COMMITTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComRef<FakeAllocator> allocator(new FakeAllocator());
    allocator->grantedBufferSize = c.granted;
    allocator->setPropertiesResult = c.setPropertiesResult;
    // The count 4 and the size 1000 are replaced by the pin's own numbers; the alignment 16 and
    // the prefix 8 must reach the allocator as they came.
    ALLOCATOR_PROPERTIES request = {4, 1000, 16, 8};
    EXPECT_EQ(pin->SizeBuffers(allocator.Get(), &request), c.expected);
    // A single request also in the failing cases: the pin does not try again with other numbers.
    ASSERT_EQ(allocator->requests.size(), 1u);
    const ALLOCATOR_PROPERTIES& asked = allocator->requests[0];
    EXPECT_EQ(asked.cBuffers, 1);
    EXPECT_EQ(asked.cbBuffer, kBufferSize);
    EXPECT_EQ(asked.cbAlign, 16);
    EXPECT_EQ(asked.cbPrefix, 8);
  }
}

// The packets of a temporally compressed stream do not say which frames are key frames: none
// is marked a sync point or a discontinuity, so that a decoder keeps what a frame leaves
// unchanged (MS Video 1 and Cinepak leave out the blocks that did not change) instead of taking
// it for a whole picture or a new start, whether frames came in order or some were lost.
TEST(StreamOutputPinCompressedTest, MarksNoSampleOfATemporallyCompressedStreamWhole) {
  ComApartment apartment;
  StreamRecord record = VideoRecord(kStream, kFormat);
  record.mediaType.bTemporalCompression = 1;
  StartedSource source{{record}, StartScript({record})};
  ASSERT_EQ(source.StartResult(), 0);
  StreamOutputPin* pin = source.Pin(0);
  StandardSamples samples;
  ASSERT_TRUE(samples.Ready());
  CaptureStdout();
  for (int32_t frame : {1, 2, 5}) {
    SCOPED_TRACE(frame);
    WritePacket(pin, frame, FramePayload(frame, 976));
    ComRef<IMediaSample> sample = samples.Next();
    ASSERT_TRUE(sample);
    ASSERT_EQ(pin->FillSample(sample.Get()), S_OK);
    EXPECT_EQ(sample->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(sample->IsDiscontinuity(), S_FALSE);
  }
  GetCapturedStdout();
}

TEST_F(StreamOutputPinTest, CopiesEachPayloadIntoAnUntimedSyncPointSample) {
  StandardSamples samples;
  ASSERT_TRUE(samples.Ready());
  // 262096 is the longest payload the pin takes; the bounds test below shows one byte more being
  // refused. An empty payload still makes a sample.
  const size_t lengths[] = {0, 1, 976, 262096};
  std::string expectedOutput;
  int32_t frame = 0;
  CaptureStdout();
  for (size_t length : lengths) {
    SCOPED_TRACE(length);
    ++frame;
    const std::vector<uint8_t> payload = FramePayload(frame, length);
    WritePacket(pin, frame, payload);
    ComRef<IMediaSample> sample = samples.Next();
    ASSERT_TRUE(sample);
    ASSERT_EQ(pin->FillSample(sample.Get()), S_OK);
    EXPECT_EQ(SampleBytes(sample.Get()), payload);
    // Both questions are answered with S_OK for yes and S_FALSE for no. S_FALSE counts as success
    // too, so the exact value is compared.
    EXPECT_EQ(sample->IsSyncPoint(), S_OK);
    EXPECT_EQ(sample->IsDiscontinuity(), S_OK);
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    // A sample without times is shown by a renderer as soon as it arrives.
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(pin->Ring().QueuedPackets(), 0);
    expectedOutput += FrameLine(frame, kStream);
  }
  EXPECT_EQ(GetCapturedStdout(), expectedOutput);
}

TEST(StreamOutputPinBounds, RefusesToCopyPastEitherBuffer) {
  struct Case {
    const char* name;
    size_t payloadLength;
    long sampleSize;
  };
  // Each case reaches one limit only. 262097 bytes would fit into the large sample, so it is the
  // pin's own buffer that refuses them; 200 bytes fit the pin's buffer but not a sample of 100.
  const Case cases[] = {
      {"payload longer than the pin's buffer", 262097, kBufferSize},
      {"sample smaller than the payload", 200, 100},
  };
  ComApartment apartment;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartedSource source({VideoRecord(kStream, {})}, StartScript({VideoRecord(kStream, {})}));
    ASSERT_EQ(source.StartResult(), 0);
    StandardSamples samples(c.sampleSize);
    ASSERT_TRUE(samples.Ready());
    WritePacket(source.Pin(0), 1, FramePayload(1, c.payloadLength));
    ComRef<IMediaSample> sample = samples.Next();
    ASSERT_TRUE(sample);
    CaptureStdout();
    EXPECT_EQ(source.Pin(0)->FillSample(sample.Get()), VFW_E_BUFFER_OVERFLOW);
    // The refusal comes before the frame is reported and before the sample's length is set, so
    // nothing is printed and the 7 from Next remains.
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(sample->GetActualDataLength(), 7);
    source.DestroyFilter();
  }
}

TEST_F(StreamOutputPinTest, ReportsALackOfMemoryForTheFormatBlockItProposes) {
  TaskMemorySpy spy;
  ASSERT_EQ(spy.Register(), S_OK);
  // The one allocation that fails is the one for the format block.
  spy.FailNextAllocations(1);
  MediaTypeRecord type;
  const HRESULT proposed = pin->ProposeMediaType(0, &type);
  spy.Revoke();
  EXPECT_EQ(proposed, E_OUTOFMEMORY);
  EXPECT_TRUE(IsEqualGUID(type.majortype, MEDIATYPE_Video));
  // The length is 0 to go with the null pointer, although the major type is already set. Code that
  // copies or frees cbFormat bytes then has nothing to touch.
  EXPECT_EQ(type.cbFormat, 0u);
  EXPECT_EQ(type.pbFormat, nullptr);
}

TEST(StreamOutputPinFrames, ReportsEveryFrameAndEachJumpInFrameNumbers) {
  struct Case {
    const char* name;
    std::vector<int32_t> frames;
    std::vector<bool> dropped;  // "drop frame" after that frame's line
  };
  // The fill acts as if the number before the first were 0 and expects one more each time. For 5,
  // 6, 8 it reports 5 (not 1) and 8 (not 7). INT_MAX followed by INT_MIN is an ordinary step, so
  // the sum has to wrap; in signed arithmetic that overflow would be undefined.
  const Case cases[] = {
      {"first frame 1", {1, 2}, {false, false}},
      {"first frame other than 1", {7, 8}, {true, false}},
      {"gap", {5, 6, 8}, {true, false, true}},
      {"repeated number", {1, 2, 2}, {false, false, true}},
      {"wrap-around", {INT_MAX, INT_MIN, INT_MIN + 1}, {true, false, false}},
      {"minus one to zero", {-1, 0}, {true, false}},
  };
  ComApartment apartment;
  StandardSamples samples;
  ASSERT_TRUE(samples.Ready());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new source for each case, because the pin remembers the last frame number from one fill to
    // the next.
    StartedSource source({VideoRecord(kStream, {})}, StartScript({VideoRecord(kStream, {})}));
    ASSERT_EQ(source.StartResult(), 0);
    std::string expected;
    // Capturing starts after the source has started, so that anything printed during the start
    // stays out of the comparison.
    CaptureStdout();
    for (size_t i = 0; i < c.frames.size(); ++i) {
      WritePacket(source.Pin(0), c.frames[i], FramePayload(c.frames[i], 10));
      ComRef<IMediaSample> sample = samples.Next();
      ASSERT_TRUE(sample);
      EXPECT_EQ(source.Pin(0)->FillSample(sample.Get()), S_OK);
      expected += FrameLine(c.frames[i], kStream);
      if (c.dropped[i]) expected += "drop frame\n";
    }
    EXPECT_EQ(GetCapturedStdout(), expected);
    source.DestroyFilter();
  }
}

// What a recording of the stream is given: the picture's header and what follows it in the
// VIDEOINFOHEADER, and the frame time; a stream of any other type cannot be recorded.
TEST(StreamOutputPinRecording, TheRecordingFormatIsTheStreamsPictureAndFrameTime) {
  ComApartment apartment;
  StreamRecord audio = VideoRecord(kStream, kFormat);
  audio.mediaType.majortype =
      WireGuid{0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
  struct Case {
    const char* name;
    StreamRecord record;
    bool recordable;
  };
  const Case cases[] = {{"video", VideoRecord(kStream, kFormat), true},
                        {"no format block", VideoRecord(kStream, {}), false},
                        {"a short format block",
                         VideoRecord(kStream, {kFormat.begin(), kFormat.begin() + 87}), false},
                        {"audio", audio, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartedSource source({c.record}, StartScript({c.record}));
    ASSERT_EQ(source.StartResult(), 0);
    AviStreamFormat format;
    ASSERT_EQ(source.Pin(0)->RecordingFormat(&format), c.recordable);
    if (!c.recordable) continue;
    EXPECT_EQ(format.bitmapInfo, std::vector<uint8_t>(kFormat.begin() + 48, kFormat.end()));
    EXPECT_EQ(format.avgTimePerFrame, 400000);
  }
}

// Every payload the worker reads goes to the stream's recording as it came, with its number.
TEST_F(StreamOutputPinTest, EveryPayloadReadGoesToTheRecording) {
  StandardSamples samples;
  ASSERT_TRUE(samples.Ready());
  AviStreamFormat format;
  ASSERT_TRUE(pin->RecordingFormat(&format));
  std::vector<uint8_t> bytes;
  pin->Recording().Put(StreamRecorder::Start(std::make_unique<MemoryRecordingFile>(&bytes), format,
                                             pin->Recording().Counters(), nullptr));
  ASSERT_TRUE(pin->Recording().IsRecording());
  const int32_t frames[] = {1, 2, 4};
  CaptureStdout();
  for (int32_t frame : frames) {
    WritePacket(pin, frame, FramePayload(frame, 100 + frame));
    ComRef<IMediaSample> sample = samples.Next();
    ASSERT_TRUE(sample);
    ASSERT_EQ(pin->FillSample(sample.Get()), S_OK);
  }
  GetCapturedStdout();
  EXPECT_TRUE(pin->Recording().Take());
  const AviFileReader file(bytes);
  ASSERT_TRUE(file.valid) << file.problem;
  ASSERT_EQ(file.indexed.size(), 4u) << "frames 1, 2, an empty 3, and 4";
  EXPECT_EQ(file.indexed[2].size, 0u);
  for (size_t i : {0, 1, 3}) {
    const std::vector<uint8_t> payload = FramePayload(static_cast<int32_t>(i + 1), 101 + i);
    ASSERT_EQ(file.indexed[i].size, payload.size());
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(),
                           bytes.begin() + static_cast<long>(file.indexed[i].dataOffset)));
  }
  EXPECT_EQ(pin->Recording().Counters()->framesRecorded.load(), 3u);
}

TEST_F(StreamOutputPinTest, StopFlagEndsTheFillWithoutTouchingTheSample) {
  StandardSamples samples;
  ASSERT_TRUE(samples.Ready());

  // Raised while the fill waits for a header in the empty ring.
  ComRef<IMediaSample> waiting = samples.Next();
  ASSERT_TRUE(waiting);
  HRESULT filled = E_FAIL;
  DWORD returnedAt = 0;
  std::thread worker([&] {
    filled = pin->FillSample(waiting.Get());
    // The worker notes the time itself, so that the time the join takes is not measured. Both
    // results are read only after the join and need no lock.
    returnedAt = GetTickCount();
  });
  // Gives the worker time to reach its wait. If it came later it would find the flag already
  // raised and return the same result.
  Sleep(150);
  const DWORD stoppedAt = GetTickCount();
  CaptureStdout();
  source.Filter()->StopStreams();
  worker.join();
  EXPECT_EQ(filled, S_FALSE);
  // Unsigned subtraction gives the right distance even if the tick count wraps to zero in between.
  EXPECT_LE(returnedAt - stoppedAt, kStopLimitMs);
  EXPECT_EQ(waiting->GetActualDataLength(), 7);

  // Raised before the fill: a packet that is there is not played.
  WritePacket(pin, 1, FramePayload(1, 10));
  // The flag stays raised after the fill that saw it, so this fill ends at once as well.
  EXPECT_EQ(pin->FillSample(waiting.Get()), S_FALSE);
  EXPECT_EQ(waiting->GetActualDataLength(), 7);
  // The receive thread reports the closed socket in its own time; the fill reports nothing.
  EXPECT_EQ(GetCapturedStdout().find("framenum"), std::string::npos);
}

// Packets to samples through the pin's own buffer loop on its worker thread.
class StreamOutputPinLoopTest : public testing::Test {
 protected:
  // Only the apartment is shared; each loop test builds a source with its own records and script.
  ComApartment apartment;
};

TEST_F(StreamOutputPinLoopTest, EveryPacketOfTwoStreamsArrivesAsOneSampleWithItsBytes) {
  const std::vector<StreamRecord> records = {VideoRecord(3, kFormat), VideoRecord(4, {})};
  // Payload lengths by stream, in frame order. Both lists must be equally long, since the number
  // of frames is taken from the first.
  const std::vector<std::vector<size_t>> lengths = {{0, 1, 976, 4000, 262096},
                                                    {500, 0, 30000, 7, 262096}};
  std::vector<std::vector<uint8_t>> packets;
  for (size_t frame = 0; frame < lengths[0].size(); ++frame) {
    for (size_t stream = 0; stream < 2; ++stream) {
      const int32_t number = static_cast<int32_t>(frame + 1);
      // The first argument makes each payload its own: frame 2 has 20 in stream 3 and 21 in stream
      // 4. Bytes that reached the wrong pin or came in the wrong order would not match.
      packets.push_back(BuildPacket(number, static_cast<uint16_t>(3 + stream),
                                    FramePayload(number * 10 + stream, lengths[stream][frame])));
    }
  }
  // The pause gives the test time to connect and pause the filter before packets come; the gap
  // keeps every ring well below its three-packet limit while the workers look every 50 ms.
  StartedSource source(records, StartScript(records, packets, 500, 25));
  ASSERT_EQ(source.StartResult(), 0);
  Downstream first(source.Filter(), source.Pin(0));
  Downstream second(source.Filter(), source.Pin(1));
  ASSERT_EQ(first.ConnectResult(), S_OK);
  ASSERT_EQ(second.ConnectResult(), S_OK);

  CaptureStdout();
  ASSERT_EQ(source.Filter()->Pause(), S_OK);
  const bool arrived = first->WaitForSamples(lengths[0].size(), kSampleWaitMs) &&
                       second->WaitForSamples(lengths[1].size(), kSampleWaitMs);
  // Both pins are released and the capture ended before the first ASSERT, which could otherwise
  // leave the test with standard output still captured.
  first.Release();
  second.Release();
  const std::string output = GetCapturedStdout();
  ASSERT_TRUE(arrived);
  EXPECT_EQ(output.find("drop frame"), std::string::npos);

  const Downstream* downstreams[] = {&first, &second};
  for (size_t stream = 0; stream < 2; ++stream) {
    SCOPED_TRACE("stream " + std::to_string(3 + stream));
    const std::vector<FakeInputPin::Sample> got = (*downstreams[stream])->Samples();
    ASSERT_EQ(got.size(), lengths[stream].size());
    for (size_t frame = 0; frame < got.size(); ++frame) {
      SCOPED_TRACE("frame " + std::to_string(frame + 1));
      const int32_t number = static_cast<int32_t>(frame + 1);
      EXPECT_EQ(got[frame].bytes,
                FramePayload(number * 10 + static_cast<int32_t>(stream), lengths[stream][frame]));
      // The size is that of the whole buffer and is the same for each frame; how much of it was
      // filled shows in `bytes`.
      EXPECT_EQ(got[frame].size, kBufferSize);
      EXPECT_TRUE(got[frame].syncPoint);
      EXPECT_TRUE(got[frame].discontinuity);
      EXPECT_EQ(got[frame].timeResult, VFW_E_SAMPLE_TIME_NOT_SET);
    }
  }
}

TEST_F(StreamOutputPinLoopTest, ASlowDownstreamPinMakesTheRingDropPackets) {
  const std::vector<StreamRecord> records = {VideoRecord(kStream, {})};
  std::vector<std::vector<uint8_t>> burst;
  for (int32_t frame = 1; frame <= 10; ++frame) {
    burst.push_back(BuildPacket(frame, kStream, FramePayload(frame, 200)));
  }
  // The first packet holds the worker in Receive while the rest of the burst arrives: the ring
  // keeps three packets (four if the worker took the first before the fourth came) and drops
  // the others. A late packet after a quiet spell is played again.
  ServerScript script = StartScript(records, burst, 500, 5);
  // At 300 ms a sample, even four kept packets take about 1200 ms, so the ring is empty again well
  // before packet 11 is sent.
  script.Pause(2000).Send(BuildPacket(11, kStream, FramePayload(11, 200)));
  StartedSource source(records, std::move(script));
  ASSERT_EQ(source.StartResult(), 0);
  Downstream downstream(source.Filter(), source.Pin(0));
  ASSERT_EQ(downstream.ConnectResult(), S_OK);
  // Set before Pause, which starts the deliveries. The ten packets come 5 ms apart, so the burst
  // is over while the first sample is still being held.
  downstream->receiveDelayMs = 300;

  CaptureStdout();
  ASSERT_EQ(source.Filter()->Pause(), S_OK);
  const std::vector<uint8_t> last = FramePayload(11, 200);
  // Waits for frame 11 and not for a number of samples, because that number may be four or five.
  const bool lastArrived = WaitUntil(
      [&] {
        const std::vector<FakeInputPin::Sample> got = downstream->Samples();
        return !got.empty() && got.back().bytes == last;
      },
      kSampleWaitMs);
  downstream.Release();
  const std::string output = GetCapturedStdout();
  ASSERT_TRUE(lastArrived);

  std::vector<int32_t> played;
  // The recorded samples carry no frame number, so each is recognised by comparing its bytes with
  // every payload that was sent.
  for (const FakeInputPin::Sample& sample : downstream->Samples()) {
    for (int32_t frame = 1; frame <= 11; ++frame) {
      if (sample.bytes == FramePayload(frame, 200)) played.push_back(frame);
    }
  }
  // A full ring turns away the newcomers and keeps what it has, so the earliest frames are the
  // ones played.
  const std::vector<int32_t> three = {1, 2, 3, 11};
  const std::vector<int32_t> four = {1, 2, 3, 4, 11};
  EXPECT_TRUE(played == three || played == four) << testing::PrintToString(played);
  size_t drops = 0;
  for (size_t at = output.find("drop frame\n"); at != std::string::npos;
       at = output.find("drop frame\n", at + 1)) {
    ++drops;
  }
  // The line comes from the fill, once for a jump however wide: frames 4 or 5 to 10 are missing,
  // but the fill sees only one step, up to 11.
  EXPECT_EQ(drops, 1u) << output;
}

TEST_F(StreamOutputPinLoopTest, StopStreamsEndsAWorkerWaitingInItsRing) {
  const std::vector<StreamRecord> records = {VideoRecord(kStream, {})};
  StartedSource source(records, StartScript(records));
  ASSERT_EQ(source.StartResult(), 0);
  StreamOutputPin* pin = source.Pin(0);
  Downstream downstream(source.Filter(), pin);
  ASSERT_EQ(downstream.ConnectResult(), S_OK);
  // Also true before the loop has ever run, so the wait for false below shows that the worker has
  // entered it.
  EXPECT_TRUE(pin->LoopFinished());

  ASSERT_EQ(source.Filter()->Pause(), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return !pin->LoopFinished(); }, kSampleWaitMs));
  // The loop counts as running before the worker is waiting for a packet; the pause lets it get
  // that far.
  Sleep(150);
  const DWORD stoppedAt = GetTickCount();
  source.Filter()->StopStreams();
  ASSERT_TRUE(WaitUntil([&] { return pin->LoopFinished(); }, kSampleWaitMs));
  EXPECT_LE(GetTickCount() - stoppedAt, kStopLimitMs);
  // A loop ended by the stop still tells the downstream pin that the stream is over, though no
  // sample was sent.
  EXPECT_TRUE(downstream->WaitForEndOfStream(1, kSampleWaitMs));
  EXPECT_EQ(downstream->SampleCount(), 0u);

  // The worker waits for commands again, so the filter's Stop comes back at once.
  const DWORD stopBegin = GetTickCount();
  EXPECT_EQ(source.Filter()->Stop(), S_OK);
  EXPECT_LE(GetTickCount() - stopBegin, kStopLimitMs);
}

// A worker waiting for a packet of a silent stream sleeps until something comes; a command
// wakes it. Each of these commands follows the answer to the last one, so a worker that saw
// them only at the end of its wait for a packet would take about a second for each.
TEST_F(StreamOutputPinLoopTest, CommandsWakeAWorkerWaitingForASilentStream) {
  constexpr int kCommands = 30;
  // Thirty commands at about a second each would need some 30 seconds, three times this limit, so
  // a worker that is not woken cannot answer them all.
  constexpr DWORD kAllAnsweredMs = 10000;
  const std::vector<StreamRecord> records = {VideoRecord(kStream, {})};
  StartedSource source(records, StartScript(records));
  ASSERT_EQ(source.StartResult(), 0);
  StreamOutputPin* pin = source.Pin(0);
  Downstream downstream(source.Filter(), pin);
  ASSERT_EQ(downstream.ConnectResult(), S_OK);
  ASSERT_EQ(source.Filter()->Pause(), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return !pin->LoopFinished(); }, kSampleWaitMs));

  const DWORD begin = GetTickCount();
  int answered = 0;
  // The time limit ends the loop for a slow worker, so the test fails on the count below and does
  // not go on through all the commands.
  while (answered < kCommands && GetTickCount() - begin < kAllAnsweredMs) {
    // Neither command ends the buffer loop, so the worker goes back to waiting for a packet and
    // the next command has to wake it again.
    const int32_t command = answered % 2 == 0 ? WorkerCommand::Run : WorkerCommand::Pause;
    ASSERT_EQ(pin->SendCommand(command), S_OK);
    ++answered;
  }
  EXPECT_EQ(answered, kCommands) << "commands waited for the worker's look at its ring";
  EXPECT_FALSE(pin->LoopFinished());

  // The graph's stop is a command like these.
  EXPECT_EQ(source.Filter()->Stop(), S_OK);
  // Checked without a wait: Stop must not return before the worker has left its loop.
  EXPECT_TRUE(pin->LoopFinished());
  EXPECT_EQ(downstream->SampleCount(), 0u);
}

}  // namespace
