#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "net/StreamProtocol.h"
#include "source/StreamReconnector.h"
#include "tests/source/StreamSourceTestKit.h"
#include "tests/test_support/FullListener.h"
#include "tests/test_support/ComApartment.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using Bytes = std::vector<uint8_t>;

constexpr DWORD kWaitMs = 10000;

const Bytes kFormat = VideoInfoFormat(32, 24, 25);
const Bytes kOtherFormat = VideoInfoFormat(16, 12, 25);

// The start exchange of a comeback, with the selection the filter was started with.
struct Comeback {
  explicit Comeback(StreamSourceFilter* filter) : reply(std::make_unique<StartReply>()) {
    exchanged = StartExchange(filter->ServerAddress(), filter->ServerPort(), filter->Selection(),
                              filter->SelectionCount(), &socket, reply.get());
  }
  int32_t exchanged;
  TcpSocket socket;
  std::unique_ptr<StartReply> reply;
};

// A filter playing streams 3 and 4 into fake downstream pins, whose server the test stops and
// starts again.
class StreamResumeTest : public testing::Test {
 protected:
  void SetUp() override {
    CaptureStdout();
    source = std::make_unique<StartedSource>(
        records, StartScript(records, {Packet(1, 3), Packet(1, 4)}, 300, 0));
    ASSERT_EQ(source->StartResult(), 0);
    for (int32_t i = 0; i < 2; ++i) {
      downstreams.push_back(std::make_unique<Downstream>(source->Filter(), source->Pin(i)));
      ASSERT_EQ(downstreams.back()->ConnectResult(), S_OK);
    }
    ASSERT_EQ(source->Filter()->Pause(), S_OK);
    ASSERT_TRUE((*downstreams[0])->WaitForSamples(1, kWaitMs));
    ASSERT_TRUE((*downstreams[1])->WaitForSamples(1, kWaitMs));
  }

  void TearDown() override {
    downstreams.clear();
    source.reset();
    GetCapturedStdout();
  }

  static Bytes Packet(int32_t frame, uint16_t stream) {
    return BuildPacket(frame, stream, FramePayload(frame * 10 + stream, 700));
  }

  // The server goes away; the filter sees its connection end.
  void LoseTheServer() {
    source->Server().Stop();
    ASSERT_TRUE(WaitUntil([&] { return !source->Filter()->ConnectionOpen(); }, kWaitMs));
  }

  // The server comes back offering `offered` and sending `packets`, and the filter resumes on it.
  void ComeBack(const std::vector<StreamRecord>& offered, const std::vector<Bytes>& packets,
                StreamComeback comeback[kMaxStreams]) {
    source->Server().SetStartScript(StartScript(offered, packets, 100, 0));
    ASSERT_TRUE(source->Server().Restart());
    Comeback exchange(source->Filter());
    ASSERT_EQ(exchange.exchanged, 0);
    ASSERT_EQ(
        source->Filter()->ResumeOn(std::move(exchange.socket), std::move(exchange.reply), comeback),
        0);
    EXPECT_TRUE(source->Filter()->ConnectionOpen());
  }

  Bytes PayloadOf(size_t stream, size_t sample) {
    const std::vector<FakeInputPin::Sample> got = (*downstreams[stream])->Samples();
    return sample < got.size() ? got[sample].bytes : Bytes();
  }

  ComApartment apartment;
  const std::vector<StreamRecord> records = {VideoRecord(3, kFormat), VideoRecord(4, kFormat)};
  std::unique_ptr<StartedSource> source;
  std::vector<std::unique_ptr<Downstream>> downstreams;
};

// The same pins and workers play on from the new connection; many rounds add no thread.
TEST_F(StreamResumeTest, TheSamePinsPlayOnFromEachNewConnection) {
  const std::vector<DWORD> threads = ProcessThreads();
  for (int32_t round = 1; round <= 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_NO_FATAL_FAILURE(LoseTheServer());
    StreamComeback comeback[kMaxStreams] = {};
    const int32_t frame = round + 1;
    ASSERT_NO_FATAL_FAILURE(ComeBack(records, {Packet(frame, 3), Packet(frame, 4)}, comeback));
    EXPECT_EQ(comeback[0], StreamComeback::Resumed);
    EXPECT_EQ(comeback[1], StreamComeback::Resumed);
    for (size_t stream = 0; stream < 2; ++stream) {
      ASSERT_TRUE((*downstreams[stream])->WaitForSamples(static_cast<size_t>(frame), kWaitMs));
      EXPECT_EQ(PayloadOf(stream, static_cast<size_t>(frame - 1)),
                FramePayload(frame * 10 + 3 + static_cast<int32_t>(stream), 700));
    }
  }
  // The server's connection threads come and go; the filter's own number stays.
  EXPECT_LE(ProcessThreads().size(), threads.size() + 1);
}

// A stream whose type changed and one no longer offered get no packets from the new connection;
// the stream that came back as it was plays on.
TEST_F(StreamResumeTest, ChangedAndGoneStreamsGetNoPacketsTheOthersPlayOn) {
  ASSERT_EQ(source->Filter()->SelectedCount(), 2);
  ASSERT_NO_FATAL_FAILURE(LoseTheServer());
  const struct {
    const char* name;
    std::vector<StreamRecord> offered;
    StreamComeback expected[2];
  } cases[] = {
      {"stream 4 changed",
       {VideoRecord(3, kFormat), VideoRecord(4, kOtherFormat)},
       {StreamComeback::Resumed, StreamComeback::TypeChanged}},
      {"stream 4 gone", {VideoRecord(3, kFormat)}, {StreamComeback::Resumed, StreamComeback::Gone}},
      {"stream 3 of another subtype, 4 as it was",
       {StreamRecord{3,
                     VideoInfoImage(FourccSubtype(0x34363248), false, true, 0,
                                    static_cast<uint32_t>(kFormat.size())),
                     kFormat},
        VideoRecord(4, kFormat)},
       {StreamComeback::TypeChanged, StreamComeback::Resumed}},
  };
  int32_t frame = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before[2] = {(*downstreams[0])->SampleCount(), (*downstreams[1])->SampleCount()};
    StreamComeback compared[kMaxStreams] = {};
    const Bytes reply = BuildStreamReply(c.offered);
    source->Filter()->CompareOffer(reply.data(), static_cast<int32_t>(reply.size()), compared);
    EXPECT_EQ(compared[0], c.expected[0]);
    EXPECT_EQ(compared[1], c.expected[1]);

    StreamComeback comeback[kMaxStreams] = {};
    ASSERT_NO_FATAL_FAILURE(ComeBack(c.offered, {Packet(frame, 3), Packet(frame, 4)}, comeback));
    EXPECT_EQ(comeback[0], c.expected[0]);
    EXPECT_EQ(comeback[1], c.expected[1]);
    const size_t playing = c.expected[0] == StreamComeback::Resumed ? 0 : 1;
    ASSERT_TRUE((*downstreams[playing])->WaitForSamples(before[playing] + 1, kWaitMs));
    EXPECT_EQ(PayloadOf(playing, before[playing]),
              FramePayload(frame * 10 + 3 + static_cast<int32_t>(playing), 700));
    Sleep(300);
    EXPECT_EQ((*downstreams[1 - playing])->SampleCount(), before[1 - playing]);
    ASSERT_NO_FATAL_FAILURE(LoseTheServer());
    ++frame;
  }
}

// What the rings still held of the old connection is not played after the new connection's
// packets begin: the first sample after the comeback is the new connection's first packet.
TEST(StreamResumeRings, PacketsLeftFromTheOldConnectionAreDropped) {
  ComApartment apartment;
  CaptureStdout();
  const std::vector<StreamRecord> records = {VideoRecord(3, {})};
  std::vector<Bytes> old;
  for (int32_t frame = 1; frame <= 3; ++frame) old.push_back(BuildPacket(frame, 3, {1, 2, 3}));
  StartedSource source(records, StartScript(records, old));
  ASSERT_EQ(source.StartResult(), 0);
  StreamPacketRing& ring = source.Pin(0)->Ring();
  ASSERT_TRUE(WaitUntil([&] { return ring.QueuedPackets() == 3; }, kWaitMs));
  source.Server().Stop();
  ASSERT_TRUE(WaitUntil([&] { return !source.Filter()->ConnectionOpen(); }, kWaitMs));

  const Bytes fresh = BuildPacket(1, 3, {9, 9});
  source.Server().SetStartScript(StartScript(records, {fresh}));
  ASSERT_TRUE(source.Server().Restart());
  Comeback exchange(source.Filter());
  ASSERT_EQ(exchange.exchanged, 0);
  StreamComeback comeback[kMaxStreams] = {};
  ASSERT_EQ(
      source.Filter()->ResumeOn(std::move(exchange.socket), std::move(exchange.reply), comeback),
      0);
  Bytes header(kPacketHeaderSize);
  ASSERT_EQ(ring.ReadHeader(header.data(), kPacketHeaderSize), kPacketHeaderSize);
  EXPECT_EQ(header, Bytes(fresh.begin(), fresh.begin() + kPacketHeaderSize));
  Bytes payload(2);
  EXPECT_EQ(ring.ReadPayload(payload.data(), 2), 2);
  EXPECT_EQ(ring.QueuedPackets(), 0);
  source.DestroyFilter();
  GetCapturedStdout();
}

// A comeback is refused once the playback is being stopped, and before it ever started; the
// connection handed over is closed either way.
TEST(StreamResumeRings, RefusedWhenStoppingOrNeverStarted) {
  ComApartment apartment;
  CaptureStdout();
  const std::vector<StreamRecord> records = {VideoRecord(3, {})};
  StartedSource source(records, StartScript(records));
  ASSERT_EQ(source.StartResult(), 0);
  OwnedFilter idle(source.Server().Port());
  for (StreamSourceFilter* filter : {idle.Get(), source.Filter()}) {
    if (filter == source.Filter()) filter->StopStreams();
    Comeback exchange(source.Filter());
    ASSERT_EQ(exchange.exchanged, 0);
    StreamComeback comeback[kMaxStreams] = {};
    EXPECT_EQ(filter->ResumeOn(std::move(exchange.socket), std::move(exchange.reply), comeback),
              -1);
  }
  // Both query connections, the start connection that StopStreams shut down, and the two
  // connections the refusals closed.
  EXPECT_TRUE(source.Server().WaitForClientCloses(5, 5000));
  source.DestroyFilter();
  GetCapturedStdout();
}

// A server that stays connected and sends nothing counts as lost after the silence limit, not
// after the usual five seconds.
TEST(StreamResumeSilence, TheConnectionEndsAfterTheSilenceLimitOfTheFilter) {
  ComApartment apartment;
  CaptureStdout();
  const std::vector<StreamRecord> records = {VideoRecord(3, {})};
  TestStreamServer server;
  server.SetQueryScript(ServerScript().Send(BuildStreamReply(records)));
  server.SetStartScript(StartScript(records));  // the reply, then silence
  OwnedFilter filter(server.Port());
  filter->SetSilenceLimit(300);
  const Selection chosen({3});
  const DWORD begin = GetTickCount();
  ASSERT_EQ(filter->StartStreams(chosen.numbers, 1), 0);
  ASSERT_TRUE(WaitUntil([&] { return !filter->ConnectionOpen(); }, kWaitMs));
  const DWORD took = GetTickCount() - begin;
  filter.Destroy();
  GetCapturedStdout();
  EXPECT_GE(took, 250u);
  EXPECT_LT(took, static_cast<DWORD>(kSocketTimeoutMs) - 1000);
}

// What a reconnector tells its playback, as the test reads it.
class RecordingListener : public StreamReconnector::Listener {
 public:
  void BeforeResume(const StreamComeback offered[kMaxStreams]) override {
    std::copy(offered, offered + kMaxStreams, this->offered);
  }
  void Reconnected(int32_t attempts, const StreamComeback comeback[kMaxStreams]) override {
    std::copy(comeback, comeback + kMaxStreams, this->comeback);
    this->attempts.store(attempts);
  }

  StreamComeback offered[kMaxStreams] = {};
  StreamComeback comeback[kMaxStreams] = {};
  std::atomic<int32_t> attempts{0};  // 0 until reconnected
};

// The server goes away for a second and comes back with stream 4 changed: the reconnector's
// attempts fail meanwhile, then stream 3 plays on from the new connection, and the figures
// count one reconnect and the time without a connection.
TEST_F(StreamResumeTest, TheReconnectorBringsThePlaybackBackOnceTheServerReturns) {
  RecordingListener listener;
  StreamReconnector reconnector(source->Filter(), &listener, 1);
  reconnector.Configure({true, 100, 400});
  ASSERT_NO_FATAL_FAILURE(LoseTheServer());
  const DWORD lost = GetTickCount();
  ASSERT_TRUE(reconnector.ConnectionLost());
  EXPECT_TRUE(reconnector.ConnectionLost()) << "a second report of the loss changes nothing";
  EXPECT_TRUE(reconnector.Reconnecting());
  Sleep(1000);
  EXPECT_EQ(listener.attempts.load(), 0);

  const std::vector<StreamRecord> back = {VideoRecord(3, kFormat), VideoRecord(4, kOtherFormat)};
  source->Server().SetQueryScript(ServerScript().Send(BuildStreamReply(back)));
  source->Server().SetStartScript(StartScript(back, {Packet(2, 3), Packet(2, 4)}, 100, 0));
  ASSERT_TRUE(source->Server().Restart());
  ASSERT_TRUE(WaitUntil([&] { return listener.attempts.load() != 0; }, kWaitMs));
  ASSERT_TRUE((*downstreams[0])->WaitForSamples(2, kWaitMs));
  EXPECT_EQ(PayloadOf(0, 1), FramePayload(2 * 10 + 3, 700));
  EXPECT_GE(listener.attempts.load(), 3) << "delays of 50 to 400 ms over a second";
  EXPECT_EQ(listener.offered[0], StreamComeback::Resumed);
  EXPECT_EQ(listener.offered[1], StreamComeback::TypeChanged);
  EXPECT_EQ(listener.comeback[1], StreamComeback::TypeChanged);
  EXPECT_FALSE(reconnector.Reconnecting());

  const StreamReconnector::Figures figures = reconnector.Read();
  EXPECT_EQ(figures.reconnects, 1u);
  EXPECT_GE(figures.disconnectedMs, 900);
  EXPECT_LE(figures.disconnectedMs, static_cast<int64_t>(GetTickCount() - lost) + 100);
  EXPECT_NE(figures.lastReconnectMs, 0);
  Sleep(200);
  EXPECT_EQ(reconnector.Read().disconnectedMs, figures.disconnectedMs)
      << "time connected again does not count";
}

// Stop ends the attempts at once wherever they wait: in a delay, in a connect that neither
// completes nor fails, in a query reply that comes a byte at a time, in a start reply that
// never comes.
TEST_F(StreamResumeTest, StopReturnsPromptlyWhateverTheAttemptIsDoing) {
  ASSERT_NO_FATAL_FAILURE(LoseTheServer());
  const uint16_t port = source->Server().Port();
  ServerScript dribble;
  for (uint8_t byte : BuildStreamReply(records)) dribble.Send({byte}).Pause(100);
  enum class Holdup { Delay, Connect, Query, Start };
  const struct {
    const char* name;
    Holdup holdup;
    int32_t firstDelayMs;
  } cases[] = {
      {"a delay", Holdup::Delay, 60000},
      {"a connect that hangs", Holdup::Connect, 1},
      {"a dribbling query reply", Holdup::Query, 1},
      {"a start reply that never comes", Holdup::Start, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<FullListener> full;
    if (c.holdup == Holdup::Connect) {
      full = std::make_unique<FullListener>(port);
      ASSERT_TRUE(full->IsFull());
    } else if (c.holdup != Holdup::Delay) {
      source->Server().SetQueryScript(
          c.holdup == Holdup::Query ? dribble : ServerScript().Send(BuildStreamReply(records)));
      source->Server().SetStartScript(ServerScript());
      ASSERT_TRUE(source->Server().Restart());
    }
    const size_t requests = source->Server().Requests().size();
    RecordingListener listener;
    StreamReconnector reconnector(source->Filter(), &listener, 7);
    reconnector.Configure({true, c.firstDelayMs, c.firstDelayMs});
    ASSERT_TRUE(reconnector.ConnectionLost());
    Sleep(500);
    if (c.holdup == Holdup::Query || c.holdup == Holdup::Start) {
      EXPECT_GT(source->Server().Requests().size(), requests) << "the attempt reached the server";
    }
    const DWORD begin = GetTickCount();
    reconnector.Stop();
    const DWORD took = GetTickCount() - begin;
    EXPECT_LT(took, 1000u);
    // The test captures the library's lines on standard output; the figure goes past them.
    std::fprintf(stderr, "Stop during %s: %lu ms\n", c.name, static_cast<unsigned long>(took));
    EXPECT_EQ(listener.attempts.load(), 0);
    EXPECT_FALSE(reconnector.ConnectionLost()) << "no attempt after Stop";
    source->Server().Stop();
  }
}

}  // namespace
