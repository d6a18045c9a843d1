#include <gtest/gtest.h>

#include <dshow.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/api/ApiTestHelpers.h"
#include "tests/api/EventWindow.h"
#include "tests/api/HostWindow.h"
#include "tests/api/PlaybackFixture.h"
#include "tests/api/TelvoroLibrary.h"
#include "tools/stream_server/TestStreamServer.h"

// What the library tells its host besides 0 and -1: the reason of the last failure, each
// stream's figures, events posted to a window of the host's, and snapshots of a stream's last
// frame. Through the exports, against the in-process stream server.

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

using Bytes = std::vector<uint8_t>;

constexpr int kWidth = 160;
constexpr int kHeight = 120;
// Limit given to each PumpUntil here, so that something that never comes ends in a failed
// assertion and not in a hang. Fixed pauses use HostWindow::Pump instead, where the point is that
// nothing more arrives.
constexpr DWORD kLimitMs = 10000;
// The same number must go to both the EventWindow and SetNotifyWindow. WM_APP starts the range
// left to applications for private messages, so it can't collide with a system message.
constexpr UINT kNotifyMessage = WM_APP + 7;
const char kLoopback[] = "127.0.0.1";

// A file that can't be opened gives an empty result and no error, so callers check the size before
// they index into it. Binary mode keeps line-ending translation from altering picture bytes.
Bytes ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Also true for a folder, since only the presence of attributes is tested.
bool FileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// GetTempPathA returns a path that ends in a backslash, which is why the name is appended
// directly. The name may hold a subfolder, but nothing here creates it.
std::string TemporaryPath(const char* name) {
  char folder[MAX_PATH];
  GetTempPathA(sizeof folder, folder);
  return std::string(folder) + name;
}

// Time for the graph to be built and run before the frames come: frames sent sooner may find
// their queue full, and the tests that wait for a stream's last frame would wait in vain. Well
// below the 2 s after which a stream without packets counts as stalled.
constexpr int kGraphStartMs = 1000;

// The start reply, a pause for the graph to start, then `frames` frames of each record from
// frame `first`, `pauseMs` apart.
ServerScript FramesAfterReply(const std::vector<StreamRecord>& records, int first, int frames,
                              int pauseMs) {
  ServerScript script;
  script.Send(BuildStreamReply(records)).Pause(kGraphStartMs);
  return AppendFrames(&script, records, kWidth, kHeight, first, frames, pauseMs);
}

// Standard output captured for as long as it lives, or until Take.
class OutputCapture {
 public:
  // GoogleTest allows one capture of standard output at a time, so two of these must not be alive
  // together.
  OutputCapture() { CaptureStdout(); }
  ~OutputCapture() {
    // A failed ASSERT returns from the test before Take is reached. Ending the capture here keeps
    // it from running on into the next test, whose own capture would then abort.
    if (!taken) GetCapturedStdout();
  }
  // A copy would end the same capture a second time.
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  std::string Take() {
    // Set so that the destructor leaves the finished capture alone. Take may be called once per
    // object, as a second call would find no capture to end.
    taken = true;
    return GetCapturedStdout();
  }

 private:
  bool taken = false;
};

class HostFeedbackTest : public PlaybackFixture {
 protected:
  HostFeedbackTest() : PlaybackFixture(kWidth, kHeight) {}

  void TearDown() override {
    // An EventWindow is a local of the test body and is already destroyed when TearDown runs, so
    // the library is told to forget its handle before the base class does the rest.
    library.SetNotifyWindow(nullptr, 0);
    PlaybackFixture::TearDown();
  }

  // InitStream and Start of the offered streams. The caller captures standard output: the
  // library's lines come all through a playback.
  void BeginPlayback(const std::vector<StreamRecord>& records, const ServerScript& start) {
    PlayOffered(records, start, kWidth, kHeight);
  }

  // Telvoro_SetSize acts only while the graph runs: the video window taking the new width
  // shows that it does.
  bool Running() {
    // SetSize is repeated on each poll because a call made before the graph runs has no effect.
    // The width asked for, 150, differs from the 160 given to Start, so the match can't come from
    // the initial layout. The size check comes first because front() on an empty list is
    // undefined.
    return HostWindow::PumpUntil(
        [&] {
          library.SetSize(kWidth - 10, kHeight);
          const std::vector<HWND> children = host.Children();
          return children.size() == 1 && host.ChildRect(children.front()).right == kWidth - 10;
        },
        kLimitMs);
  }

  // Pumps until the stream's last delivered frame is `frame` or a later one.
  bool DeliveredUpTo(int stream, int frame) {
    // Compares with >= because polling can miss a frame number: a wait for 50 may first see 51.
    return HostWindow::PumpUntil([&] { return Stats(stream).lastFrameNumber >= frame; }, kLimitMs);
  }
};

// One row of the table below. The calls capture locals of the test by reference, so those locals
// must outlive the loop that runs the table.
struct FailingCall {
  const char* name;
  std::function<int(TelvoroLibrary&)> call;
  int expected;
};

TEST_F(HostFeedbackTest, EveryFailureSaysWhyAndASuccessClearsIt) {
  const std::vector<StreamRecord> records = VideoRecords({0, 1}, kWidth, kHeight);
  int streams[kMaxStreams] = {};
  int count = 0;
  TelvoroStreamStats tooSmall = {};
  // One byte under the version 1 size, the closest size that must be refused.
  tooSmall.cbSize = TELVORO_STREAM_STATS_V1_SIZE - 1;
  TelvoroStreamStats stats = {};
  // A valid size, so that the refusal expected with this record can only concern the stream.
  stats.cbSize = sizeof stats;
  // The rows run in order on a library that has no playback. Nine streams before InitStream must
  // give BAD_ARGUMENT, while one stream gives OUT_OF_ORDER, so the arguments are judged before the
  // order of calls.
  const FailingCall calls[] = {
      {"InitStream without slots",
       [&](TelvoroLibrary& l) { return l.InitStream(nullptr, &count, kLoopback, 1); },
       TELVORO_ERROR_BAD_ARGUMENT},
      {"InitStream with a long address",
       [&](TelvoroLibrary& l) { return l.InitStream(streams, &count, "127.0.0.1...........", 1); },
       TELVORO_ERROR_BAD_ARGUMENT},
      {"Start before InitStream",
       [&](TelvoroLibrary& l) { return l.Start(streams, 1, host.Handle(), kWidth, kHeight); },
       TELVORO_ERROR_OUT_OF_ORDER},
      {"Start with nine streams",
       [&](TelvoroLibrary& l) { return l.Start(streams, 9, host.Handle(), kWidth, kHeight); },
       TELVORO_ERROR_BAD_ARGUMENT},
      {"Stop while nothing runs", [](TelvoroLibrary& l) { return l.Stop(); },
       TELVORO_ERROR_OUT_OF_ORDER},
      {"GetStreamStats without a record",
       [](TelvoroLibrary& l) { return l.GetStreamStats(0, nullptr); }, TELVORO_ERROR_BAD_ARGUMENT},
      {"GetStreamStats with a small cbSize",
       [&](TelvoroLibrary& l) { return l.GetStreamStats(0, &tooSmall); },
       TELVORO_ERROR_BAD_ARGUMENT},
      {"GetStreamStats of a stream not playing",
       [&](TelvoroLibrary& l) { return l.GetStreamStats(0, &stats); },
       TELVORO_ERROR_STREAM_NOT_OFFERED},
      {"SaveSnapshot without a path", [](TelvoroLibrary& l) { return l.SaveSnapshot(0, nullptr); },
       TELVORO_ERROR_BAD_ARGUMENT},
      {"SaveSnapshot of a stream not playing",
       [](TelvoroLibrary& l) { return l.SaveSnapshot(0, "x.bmp"); },
       TELVORO_ERROR_STREAM_NOT_OFFERED},
      {"SetNotifyWindow with a window that does not exist",
       [](TelvoroLibrary& l) { return l.SetNotifyWindow(reinterpret_cast<HWND>(0x1234), 1); },
       TELVORO_ERROR_BAD_ARGUMENT},
  };
  for (const FailingCall& c : calls) {
    EXPECT_EQ(c.call(library), -1) << c.name;
    EXPECT_EQ(library.GetLastError(), c.expected) << c.name;
    EXPECT_EQ(library.GetLastError(), c.expected) << c.name << ": reading it changes nothing";
    // SetSize succeeds even though nothing is playing, which makes it a handy call for clearing
    // the error. It also means that no row can pass on a code left by the row before.
    EXPECT_EQ(library.SetSize(kWidth, kHeight), 0);
    EXPECT_EQ(library.GetLastError(), TELVORO_OK) << "after " << c.name;
  }
}

struct ServerFault {
  const char* name;
  ServerScript query;  // empty: nothing listens
  int expected;
};

// Each of these leaves COM, as the header says, so every case begins with Init again.
TEST_F(HostFeedbackTest, InitStreamTellsARefusedConnectionFromABadReplyAndASilentServer) {
  Bytes badHead = BuildStreamReply(VideoRecords({0}, kWidth, kHeight));
  // Spoils the head but keeps the length, so the reply can't be refused for being short.
  badHead[1] = 7;
  Bytes cutShort = BuildStreamReply(VideoRecords({0, 1}, kWidth, kHeight));
  // The head still announces two streams while the last ten bytes are gone. The Close that follows
  // in the script makes this an ended reply and not a silent one.
  cutShort.resize(cutShort.size() - 10);
  const ServerFault faults[] = {
      {"refused", ServerScript(), TELVORO_ERROR_CONNECTION},
      {"closed without a reply", ServerScript().Close(), TELVORO_ERROR_CONNECTION},
      {"bad head", ServerScript().Send(badHead).Close(), TELVORO_ERROR_MALFORMED_REPLY},
      {"records cut short", ServerScript().Send(cutShort).Close(), TELVORO_ERROR_MALFORMED_REPLY},
      {"silent", ServerScript(), TELVORO_ERROR_TIMED_OUT},
  };
  for (const ServerFault& fault : faults) {
    SCOPED_TRACE(fault.name);
    // The refused and silent cases both have an empty script, and the port tells them apart: an
    // unused port refuses the connection, the server's own port leaves the library waiting. The
    // choice hangs on the case's name, so renaming it changes what is tested.
    const bool refused = std::string(fault.name) == "refused";
    server.SetQueryScript(fault.query);
    int streams[kMaxStreams] = {};
    int count = 0;
    const int result = library.InitStream(streams, &count, kLoopback,
                                          refused ? TestStreamServer::UnusedPort() : server.Port());
    EXPECT_EQ(result, -1);
    EXPECT_EQ(library.GetLastError(), fault.expected);
    ASSERT_EQ(library.Init(), 1);
  }
}

// A count byte of 0x80 or more announces a negative number of streams.
TEST_F(HostFeedbackTest, ANegativeStreamCountIsAMalformedReplyThatIsStillTold) {
  // Read as signed bytes these are -128, -24 and -1: both ends of the negative range and a value
  // between.
  for (const uint8_t countByte : {uint8_t{0x80}, uint8_t{0xE8}, uint8_t{0xFF}}) {
    SCOPED_TRACE(static_cast<int>(countByte));
    Bytes reply = BuildStreamReply(VideoRecords({0}, kWidth, kHeight));
    reply[3] = countByte;
    server.SetQueryScript(ServerScript().Send(reply).Close());
    // Filled with 5 so that the checks below can show that a failed InitStream writes neither the
    // slots nor the count.
    int streams[kMaxStreams] = {5, 5, 5, 5, 5, 5, 5, 5};
    int count = 5;
    OutputCapture output;
    EXPECT_EQ(library.InitStream(streams, &count, kLoopback, server.Port()), -1);
    EXPECT_EQ(library.GetLastError(), TELVORO_ERROR_MALFORMED_REPLY);
    const std::vector<std::string> lines = Lines(output.Take());
    // The cast to int8_t gives the sign before to_string widens the value to int, so 0x80 is
    // expected as "we have -128 streamnum".
    const std::string told =
        "we have " + std::to_string(static_cast<int8_t>(countByte)) + " streamnum";
    EXPECT_NE(std::find(lines.begin(), lines.end(), told), lines.end()) << told;
    EXPECT_EQ(count, 5);
    for (int slot : streams) EXPECT_EQ(slot, 5);
    ASSERT_EQ(library.Init(), 1);
  }
}

TEST_F(HostFeedbackTest, StartTellsAStreamThatCannotBeRendered) {
  std::vector<StreamRecord> records = VideoRecords({0, 1}, kWidth, kHeight);
  // Flipping bits guarantees a value other than the original. Stream 0 stays playable, so the test
  // shows that one stream without a renderer fails the whole Start.
  records[1].mediaType.subtype.data1 ^= 0x5A5A5A5A;  // no filter takes it
  server.SetQueryScript(QueryScript(records));
  // No frames are needed, as the failure must come from Start itself.
  server.SetStartScript(FramesAfterReply(records, 1, 0, 0));
  int offered[kMaxStreams] = {};
  int count = 0;
  ASSERT_EQ(library.InitStream(offered, &count, kLoopback, server.Port()), 0);
  EXPECT_EQ(library.GetLastError(), TELVORO_OK);
  EXPECT_EQ(library.Start(offered, count, host.Handle(), kWidth, kHeight), -1);
  EXPECT_EQ(library.GetLastError(), TELVORO_ERROR_RENDER_FAILED);
}

// Stream 0 sends a burst of 60 frames back to back with frame 11 missing, then 20 paced ones,
// then goes silent. The burst comes while this thread answers no message, so the graph cannot
// run and nothing takes the packets from the stream's queue of three: the rest of the burst is
// dropped whatever the machine's load.
TEST_F(HostFeedbackTest, StatisticsCountEveryPacketEveryDropAndEveryGap) {
  constexpr int kBurstFrames = 60;
  const std::vector<StreamRecord> records = VideoRecords({0}, kWidth, kHeight);
  ServerScript script;
  script.Send(BuildStreamReply(records));
  int sent = 0;
  int burstSent = 0;
  Bytes burst;
  for (int32_t frame = 1; frame <= kBurstFrames + 20; ++frame) {
    if (frame == 11) continue;
    const Bytes packet = BuildPacket(frame, 0, PaintedFrame(kWidth, kHeight, 0, frame));
    ++sent;
    if (frame <= kBurstFrames) {
      burst.insert(burst.end(), packet.begin(), packet.end());
      ++burstSent;
      if (frame == kBurstFrames) script.Send(burst);
      continue;
    }
    script.Send(packet).Pause(40);
  }
  OutputCapture output;
  BeginPlayback(records, script);
  // The statistics need no message answered; the graph's run does.
  const DWORD holdStart = GetTickCount();
  while (Stats(0).packetsReceived < static_cast<unsigned>(burstSent) &&
         GetTickCount() - holdStart < kLimitMs) {
    Sleep(10);
  }
  ASSERT_GE(Stats(0).packetsReceived, static_cast<unsigned>(burstSent)) << "the burst came";
  const Bytes frame = PaintedFrame(kWidth, kHeight, 0, 1);
  ASSERT_TRUE(HostWindow::PumpUntil(
      [&] {
        const TelvoroStreamStats s = Stats(0);
        return s.packetsReceived == static_cast<unsigned>(sent) && s.packetsQueued == 0 &&
               s.framesDelivered + s.packetsDropped == s.packetsReceived;
      },
      kLimitMs))
      << "every packet sent was received and then either delivered or dropped";
  const TelvoroStreamStats stats = Stats(0);
  // A second later the stream is silent: nothing delivered over the last second.
  HostWindow::Pump(1200);
  const TelvoroStreamStats silent = Stats(0);
  // The lines of a playback are written out by the time Stop returns.
  ASSERT_TRUE(HostWindow::PumpUntil([&] { return library.Stop() == 0; }, kLimitMs));
  const std::vector<std::string> lines = Lines(output.Take());

  EXPECT_EQ(stats.cbSize, sizeof stats);
  EXPECT_EQ(stats.streamNumber, 0);
  EXPECT_EQ(stats.payloadBytes, static_cast<unsigned long long>(sent) * frame.size());
  EXPECT_GT(stats.packetsDropped, 0u) << "the burst overflowed the queue";
  unsigned long long delivered = 0;
  unsigned long long gaps = 0;
  int lastShown = 0;
  for (const std::string& line : lines) {
    if (line.rfind("framenum=", 0) == 0) {
      ++delivered;
      lastShown = std::stoi(line.substr(9));
    }
    if (line == "drop frame") ++gaps;
  }
  EXPECT_EQ(stats.framesDelivered, delivered);
  EXPECT_EQ(stats.frameGaps, gaps);
  EXPECT_GE(stats.frameGaps, 1u) << "frame 11 never came";
  EXPECT_EQ(stats.lastFrameNumber, lastShown);
  EXPECT_EQ(stats.connectionOpen, 1);
  EXPECT_EQ(silent.framesPerSecond, 0.0);
  EXPECT_GE(silent.millisecondsSinceLastPacket, 1000u);

  TelvoroStreamStats other = {};
  other.cbSize = sizeof other;
  EXPECT_EQ(library.GetStreamStats(1, &other), -1) << "stream 1 is not playing";
  EXPECT_EQ(library.GetLastError(), TELVORO_ERROR_STREAM_NOT_OFFERED);
}

TEST_F(HostFeedbackTest, TheFrameRateIsWhatWasDeliveredOverTheLastSecond) {
  const std::vector<StreamRecord> records = VideoRecords({0}, kWidth, kHeight);
  // A hundred frames 40 ms apart last 4 seconds. At frame 50 about 2 seconds have played, so the
  // one-second window lies wholly within steady delivery, with frames still to come.
  BeginPlayback(records, FramesAfterReply(records, 1, 100, 40));
  ASSERT_TRUE(DeliveredUpTo(0, 50));
  const TelvoroStreamStats stats = Stats(0);
  // 25 frames a second are sent; the window of one second may hold a frame more or less.
  EXPECT_GE(stats.framesPerSecond, 18.0);
  EXPECT_LE(stats.framesPerSecond, 30.0);
  EXPECT_LT(stats.millisecondsSinceLastPacket, 500u);
}

// A record's first bytes up to the fields a smaller, older host knows are filled; nothing past
// its cbSize is written.
TEST_F(HostFeedbackTest, ARecordLargerThanTheLibrarysKeepsWhatLiesPastIt) {
  const std::vector<StreamRecord> records = VideoRecords({0}, kWidth, kHeight);
  BeginPlayback(records, FramesAfterReply(records, 1, 5, 40));
  ASSERT_TRUE(DeliveredUpTo(0, 5));
  // Stands for a host built with a longer record. The known part must come first, because its
  // address is what the library receives.
  struct Larger {
    TelvoroStreamStats known;
    uint32_t later[4];
  } larger;
  // The fill must precede setting cbSize, which it would otherwise overwrite. Any write past the
  // known part would change the 0xEE pattern.
  std::memset(&larger, 0xEE, sizeof larger);
  larger.known.cbSize = sizeof larger;
  EXPECT_EQ(library.GetStreamStats(0, &larger.known), 0);
  EXPECT_EQ(larger.known.cbSize, sizeof larger);
  EXPECT_EQ(larger.known.lastFrameNumber, 5);
  for (uint32_t word : larger.later) EXPECT_EQ(word, 0xEEEEEEEEu);
}

TEST_F(HostFeedbackTest, AServerThatClosesMidStreamIsToldOnceAsALostConnection) {
  EventWindow events(kNotifyMessage);
  // Registered before the playback begins, so that no event can be posted while there is no window
  // to take it.
  ASSERT_EQ(library.SetNotifyWindow(events.Handle(), kNotifyMessage), 0);
  const std::vector<StreamRecord> records = VideoRecords({0, 1}, kWidth, kHeight);
  BeginPlayback(records, FramesAfterReply(records, 1, 10, 40).Close());
  ASSERT_TRUE(HostWindow::PumpUntil([&] { return !events.events.empty(); }, kLimitMs));
  // Keeps pumping after the first event so that a second one would be caught. Two streams share
  // the connection, yet one event with -1 in place of a stream number is expected.
  HostWindow::Pump(1000);
  EXPECT_EQ(events.events, (std::vector<Event>{{TELVORO_EVENT_CONNECTION_LOST, -1}}));
  EXPECT_EQ(Stats(0).connectionOpen, 0);
}

// The query offers streams 0, 1 and 2, the start reply carries 0 and 2 only (a camera that went
// down in between): the host, which chose stream 1 twice, is told once that it is gone, and the
// other two play in the area between them.
TEST_F(HostFeedbackTest, AStreamTheStartReplyLeavesOutIsToldAsGoneWhileTheOthersPlay) {
  EventWindow events(kNotifyMessage);
  ASSERT_EQ(library.SetNotifyWindow(events.Handle(), kNotifyMessage), 0);
  const std::vector<StreamRecord> carried = VideoRecords({0, 2}, kWidth, kHeight);
  server.SetQueryScript(QueryScript(VideoRecords({0, 1, 2}, kWidth, kHeight)));
  server.SetStartScript(FramesAfterReply(carried, 1, 100, 40));
  OutputCapture output;
  int offered[TELVORO_MAX_STREAMS] = {};
  int count = 0;
  ASSERT_EQ(library.InitStream(offered, &count, kLoopback, server.Port()), 0);
  ASSERT_EQ(count, 3);
  int chosen[TELVORO_MAX_STREAMS] = {0, 1, 2, 1};
  ASSERT_EQ(library.Start(chosen, 4, host.Handle(), kWidth, kHeight), 0);
  EXPECT_TRUE(DeliveredUpTo(0, 5));
  EXPECT_TRUE(DeliveredUpTo(2, 5));
  EXPECT_EQ(events.events, (std::vector<Event>{{TELVORO_EVENT_STREAM_GONE, 1}}));
  EXPECT_EQ(host.Children().size(), 2u);
  TelvoroStreamStats stats = {};
  stats.cbSize = sizeof stats;
  EXPECT_EQ(library.GetStreamStats(1, &stats), -1);
  EXPECT_EQ(library.GetLastError(), TELVORO_ERROR_STREAM_NOT_OFFERED);
}

TEST_F(HostFeedbackTest, AStreamSilentForThreeSecondsStallsAndResumes) {
  EventWindow events(kNotifyMessage);
  ASSERT_EQ(library.SetNotifyWindow(events.Handle(), kNotifyMessage), 0);
  // Number 3 for the only stream shows that events carry the stream's number and not its position,
  // which would be 0.
  const std::vector<StreamRecord> records = VideoRecords({3}, kWidth, kHeight);
  ServerScript script = FramesAfterReply(records, 1, 10, 40);
  // Three seconds exceed the stall limit of two by one, which leaves time for the stall to be told
  // before frame 11 ends it.
  script.Pause(3000);
  for (int32_t frame = 11; frame <= 60; ++frame) {
    script.Send(BuildPacket(frame, 3, PaintedFrame(kWidth, kHeight, 3, frame))).Pause(40);
  }
  BeginPlayback(records, script);
  const std::vector<Event> expected = {{TELVORO_EVENT_STREAM_STALLED, 3},
                                       {TELVORO_EVENT_STREAM_RESUMED, 3}};
  // Stops at the second event. The script falls silent again after frame 60, and waiting longer
  // could bring another stall into the list.
  EXPECT_TRUE(HostWindow::PumpUntil([&] { return events.events.size() >= 2; }, kLimitMs));
  EXPECT_EQ(events.events, expected);
}

TEST_F(HostFeedbackTest, AGraphEndedByClosingTheVideoWindowIsToldAndAStopIsNot) {
  EventWindow events(kNotifyMessage);
  ASSERT_EQ(library.SetNotifyWindow(events.Handle(), kNotifyMessage), 0);
  const std::vector<StreamRecord> records = VideoRecords({0}, kWidth, kHeight);
  BeginPlayback(records, FramesAfterReply(records, 1, 200, 40));
  // The window to be closed must exist and its graph must be running, or there would be no
  // playback to end.
  ASSERT_TRUE(Running());
  const std::vector<HWND> children = host.Children();
  ASSERT_EQ(children.size(), 1u);
  // SendMessageW returns once the window has handled WM_CLOSE. The event is posted, so it still
  // has to be pumped for.
  SendMessageW(children.front(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(HostWindow::PumpUntil([&] { return !events.events.empty(); }, kLimitMs));
  EXPECT_EQ(events.events, (std::vector<Event>{{TELVORO_EVENT_PLAYBACK_ENDED, -1}}));

  // A playback that the host stops tells nothing.
  events.events.clear();
  // 200 frames at 40 ms take 8 seconds, so the server is still sending when Stop is called and the
  // playback can't have ended by itself.
  BeginPlayback(records, FramesAfterReply(records, 1, 200, 40));
  ASSERT_TRUE(DeliveredUpTo(0, 5));
  ASSERT_TRUE(HostWindow::PumpUntil([&] { return library.Stop() == 0; }, kLimitMs));
  // Gives a wrongly posted event time to arrive before the list is found empty.
  HostWindow::Pump(500);
  EXPECT_TRUE(events.events.empty());
}

TEST_F(HostFeedbackTest, ASnapshotIsTheLastFrameTheServerSent) {
  const std::vector<StreamRecord> records = VideoRecords({0, 1}, kWidth, kHeight);
  const std::string path = TemporaryPath("telvoro-feedback-snapshot.bmp");
  // A file left by an earlier run would otherwise pass for this run's snapshot.
  DeleteFileA(path.c_str());
  BeginPlayback(records, FramesAfterReply(records, 1, 12, 40));
  ASSERT_TRUE(DeliveredUpTo(1, 12));
  EXPECT_EQ(library.SaveSnapshot(1, path.c_str()), 0);
  EXPECT_EQ(library.GetLastError(), TELVORO_OK);
  const Bytes file = ReadWholeFile(path);
  // 14 and 40 bytes, so the pixels are expected from offset 54. Comparing all that follows with
  // the painted frame also rules out a colour table or padding at the end.
  const size_t headers = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
  // Must stop the test on failure, since the iterator arithmetic below is undefined for a shorter
  // file.
  ASSERT_GT(file.size(), headers);
  EXPECT_TRUE(Bytes(file.begin() + headers, file.end()) == PaintedFrame(kWidth, kHeight, 1, 12))
      << "not the last frame of stream 1";
  DeleteFileA(path.c_str());

  // The folder is missing, so the file can't be created. The stream does have a frame, which
  // leaves the system error as the reason.
  const std::string nowhere = TemporaryPath("telvoro-no-such-folder\\snapshot.bmp");
  EXPECT_EQ(library.SaveSnapshot(1, nowhere.c_str()), -1);
  EXPECT_EQ(library.GetLastError(), TELVORO_ERROR_SYSTEM);
  EXPECT_FALSE(FileExists(nowhere));
}

// A 16-bit RGB stream's frames are no 24- or 32-bit picture: its snapshot is the picture its
// renderer shows, at the stream's size, once it has one.
TEST_F(HostFeedbackTest, ASnapshotOfAnotherFormatComesFromTheRendererOnceAFrameIsShown) {
  std::vector<StreamRecord> records = VideoRecords({0}, kWidth, kHeight);
  VIDEOINFOHEADER format;
  // Guards the copies in both directions: the block must hold exactly one VIDEOINFOHEADER.
  ASSERT_EQ(records[0].formatBlock.size(), sizeof format);
  std::memcpy(&format, records[0].formatBlock.data(), sizeof format);
  format.bmiHeader.biBitCount = 16;
  // Two bytes a pixel, 160 * 120 * 2 = 38400. The sample size below and each packet's payload use
  // the same product and must change with it.
  format.bmiHeader.biSizeImage = kWidth * kHeight * 2;
  std::memcpy(records[0].formatBlock.data(), &format, sizeof format);
  std::memcpy(&records[0].mediaType.subtype, &MEDIASUBTYPE_RGB565, sizeof(GUID));
  records[0].mediaType.lSampleSize = kWidth * kHeight * 2;
  const std::string path = TemporaryPath("telvoro-feedback-refused.bmp");
  DeleteFileA(path.c_str());

  ServerScript script;
  // Longer than the usual start pause, because the first SaveSnapshot below has to run before
  // frame 1 arrives.
  script.Send(BuildStreamReply(records)).Pause(1500);
  for (int32_t frame = 1; frame <= 60; ++frame) {
    script.Send(BuildPacket(frame, 0, Bytes(kWidth * kHeight * 2, 0x33))).Pause(40);
  }
  BeginPlayback(records, script);
  EXPECT_EQ(library.SaveSnapshot(0, path.c_str()), -1);
  EXPECT_EQ(library.GetLastError(), TELVORO_ERROR_NO_FRAME);
  EXPECT_FALSE(FileExists(path));
  ASSERT_TRUE(DeliveredUpTo(0, 5));
  EXPECT_EQ(library.SaveSnapshot(0, path.c_str()), 0);
  EXPECT_EQ(library.GetLastError(), TELVORO_OK);
  std::ifstream saved(path, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  const Bytes file((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  // An open stream would keep DeleteFileA from removing the file at the end.
  saved.close();
  ASSERT_GE(file.size(), 54u);
  BITMAPINFOHEADER header;
  std::memcpy(&header, file.data() + sizeof(BITMAPFILEHEADER), sizeof header);
  EXPECT_EQ(header.biWidth, kWidth);
  // A bitmap stored top-down has a negative height, and either row order is accepted. The bit
  // depth is likewise only bounded from below, as the renderer chooses it.
  EXPECT_EQ(std::abs(header.biHeight), kHeight);
  EXPECT_GE(header.biBitCount, 16);
  DeleteFileA(path.c_str());
}

TEST_F(HostFeedbackTest, ASnapshotBeforeAnyFrameSaysSo) {
  const std::vector<StreamRecord> records = VideoRecords({0}, kWidth, kHeight);
  const std::string path = TemporaryPath("telvoro-feedback-early.bmp");
  DeleteFileA(path.c_str());
  ServerScript script;
  // No frames and no Close: the stream is playing on an open connection, so the error must be
  // NO_FRAME and not STREAM_NOT_OFFERED.
  script.Send(BuildStreamReply(records));
  BeginPlayback(records, script);
  EXPECT_EQ(library.SaveSnapshot(0, path.c_str()), -1);
  EXPECT_EQ(library.GetLastError(), TELVORO_ERROR_NO_FRAME);
  EXPECT_FALSE(FileExists(path));
}

}  // namespace
