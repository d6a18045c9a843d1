#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/api/ApiTestHelpers.h"
#include "tests/api/HostWindow.h"
#include "tests/api/PlaybackFixture.h"
#include "tests/api/TelvoroLibrary.h"
#include "tests/api/TestFiles.h"
#include "tests/record/AviFileReader.h"
#include "tools/stream_server/TestStreamServer.h"

// Recording a playing stream to an AVI file through the exports: the file holds the frames as
// the server sent them, an empty frame for each frame number skipped, the stream's format;
// every way a playback ends closes its recordings; the calls say why they fail.

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr DWORD kLimitMs = 15000;
// A stream's queue keeps three packets until its graph runs, and the first graph of a 64-bit
// process on a busy machine has taken more than a second to start.
constexpr int kGraphStartMs = 3000;

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

class RecordingTest : public PlaybackFixture {
 protected:
  RecordingTest() : PlaybackFixture(kWidth, kHeight) {}

  void TearDown() override {
    PlaybackFixture::TearDown();
    for (const std::string& path : paths) DeleteFileA(path.c_str());
  }

  std::string PathFor(const char* name) {
    paths.push_back(TemporaryFilePath(name));
    DeleteFileA(paths.back().c_str());
    return paths.back();
  }

  // InitStream and Start of the offered streams, whose frames come `kGraphStartMs` after the
  // reply: frames 1 to 20, then 26 to 40 (five skipped), 40 ms apart.
  void BeginPlayback(const std::vector<StreamRecord>& records) {
    ServerScript script;
    script.Send(BuildStreamReply(records)).Pause(kGraphStartMs);
    AppendFrames(&script, records, kWidth, kHeight, 1, 20, 40);
    AppendFrames(&script, records, kWidth, kHeight, 26, 15, 40);
    PlayOffered(records, script, kWidth, kHeight);
  }

  bool DeliveredUpTo(int stream, int frame) {
    return HostWindow::PumpUntil([&] { return Stats(stream).lastFrameNumber >= frame; }, kLimitMs);
  }

  std::vector<std::string> paths;
};

// The frames of a stream as its file holds them: the first frame is one the server sent, and
// from there each frame is the next frame number's, the skipped ones empty.
void ExpectFramesAsSent(const AviFileReader& file, int stream, int lastFrame) {
  ASSERT_FALSE(file.indexed.empty());
  const std::vector<uint8_t> first(
      file.bytes.begin() + file.indexed[0].dataOffset,
      file.bytes.begin() + file.indexed[0].dataOffset + file.indexed[0].size);
  int firstFrame = 1;
  while (firstFrame <= 20 && PaintedFrame(kWidth, kHeight, stream, firstFrame) != first) {
    ++firstFrame;
  }
  ASSERT_LE(firstFrame, 20) << "the first recorded frame is no frame the server sent";
  ASSERT_EQ(file.indexed.size(), static_cast<size_t>(lastFrame - firstFrame + 1));
  EXPECT_EQ(file.length, file.indexed.size());
  for (size_t i = 0; i < file.indexed.size(); ++i) {
    const int frame = firstFrame + static_cast<int>(i);
    const AviFileReader::IndexedFrame& entry = file.indexed[i];
    if (frame > 20 && frame < 26) {
      EXPECT_EQ(entry.size, 0u) << "frame " << frame << " was skipped";
      continue;
    }
    const std::vector<uint8_t> sent = PaintedFrame(kWidth, kHeight, stream, frame);
    ASSERT_EQ(entry.size, sent.size()) << "frame " << frame;
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), file.bytes.begin() + entry.dataOffset))
        << "frame " << frame;
  }
}

TEST_F(RecordingTest, TheFileHoldsTheFramesAsSentWithTheSkippedOnesEmpty) {
  const std::vector<StreamRecord> records = VideoRecords({4}, kWidth, kHeight);
  const std::string path = PathFor("frames.avi");
  TelvoroStreamStats stats;
  {
    QuietOutput quiet;
    BeginPlayback(records);
    ASSERT_EQ(library.StartRecording(4, path.c_str()), 0);
    ASSERT_TRUE(DeliveredUpTo(4, 40));
    ASSERT_EQ(library.StopRecording(4), 0);
    // Read once the file is complete: the recorder's thread may still be writing the last frame
    // delivered when the stop is asked for.
    stats = Stats(4);
  }

  const std::vector<uint8_t> bytes = ReadWholeFile(path);
  const AviFileReader file(bytes);
  ASSERT_TRUE(file.valid) << file.problem;
  EXPECT_EQ(file.trailingBytes, 0u);
  EXPECT_EQ(file.legacyEntries, file.length);
  EXPECT_EQ(file.rate, 25u);
  EXPECT_EQ(file.scale, 1u);
  const std::vector<uint8_t>& format = records[0].formatBlock;
  EXPECT_EQ(file.streamFormat, std::vector<uint8_t>(format.begin() + 48, format.end()));
  ExpectFramesAsSent(file, 4, 40);
  uint64_t written = 0;
  for (const auto& frame : file.indexed) written += frame.size > 0 ? 1 : 0;
  EXPECT_EQ(stats.framesRecorded, written);
  EXPECT_EQ(stats.recordingDrops, 0u);
}

// A host built against the first version of the record gets its 72 bytes and nothing past.
TEST_F(RecordingTest, TheFirstVersionOfTheStatisticsRecordStillWorks) {
  QuietOutput quiet;
  BeginPlayback(VideoRecords({0}, kWidth, kHeight));
  const std::string path = PathFor("v1.avi");
  ASSERT_EQ(library.StartRecording(0, path.c_str()), 0);
  ASSERT_TRUE(DeliveredUpTo(0, 10));
  TelvoroStreamStats stats;
  std::memset(&stats, 0xEE, sizeof stats);
  stats.cbSize = TELVORO_STREAM_STATS_V1_SIZE;
  EXPECT_EQ(library.GetStreamStats(0, &stats), 0);
  EXPECT_GE(stats.lastFrameNumber, 10);
  EXPECT_EQ(stats.framesRecorded, 0xEEEEEEEEEEEEEEEEull);
  EXPECT_EQ(stats.recordingDrops, 0xEEEEEEEEEEEEEEEEull);
  EXPECT_GT(Stats(0).framesRecorded, 0u);
}

// Telvoro_Stop and Telvoro_Uninit close every recording: the files are complete, both indexes
// written, nothing past the last segment.
TEST_F(RecordingTest, StopAndUninitCloseEveryRecording) {
  for (const bool byUninit : {false, true}) {
    SCOPED_TRACE(byUninit ? "Telvoro_Uninit" : "Telvoro_Stop");
    auto quiet = std::make_unique<QuietOutput>();
    BeginPlayback(VideoRecords({0, 1}, kWidth, kHeight));
    const std::string first = PathFor(byUninit ? "uninit-0.avi" : "stop-0.avi");
    const std::string second = PathFor(byUninit ? "uninit-1.avi" : "stop-1.avi");
    ASSERT_EQ(library.StartRecording(0, first.c_str()), 0);
    ASSERT_EQ(library.StartRecording(1, second.c_str()), 0);
    ASSERT_TRUE(DeliveredUpTo(1, 30));
    if (byUninit) {
      EXPECT_EQ(library.Uninit(), 0);
      EXPECT_EQ(library.Init(), 1);
    } else {
      EXPECT_EQ(library.Stop(), 0);
    }
    quiet.reset();
    for (const std::string& path : {first, second}) {
      const std::vector<uint8_t> bytes = ReadWholeFile(path);
      const AviFileReader file(bytes);
      ASSERT_TRUE(file.valid) << path << ": " << file.problem;
      EXPECT_EQ(file.trailingBytes, 0u) << path;
      EXPECT_GE(file.length, 10u) << path;
      EXPECT_EQ(file.legacyEntries, file.length) << path;
      EXPECT_EQ(file.indexed.size(), file.length) << path;
    }
  }
}

// A file whose reader goes away: a named pipe that the test reads for a while, then closes.
// The library's next write to it fails, as on a disk that is gone.
class VanishingFile {
 public:
  explicit VanishingFile(size_t bytesToTake)
      : name("\\\\.\\pipe\\telvoro-recording-" + std::to_string(GetCurrentProcessId())),
        pipe(CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0,
                              64 * 1024, 0, nullptr)),
        reader([this, bytesToTake] { Take(bytesToTake); }) {}
  ~VanishingFile() { reader.join(); }
  VanishingFile(const VanishingFile&) = delete;
  VanishingFile& operator=(const VanishingFile&) = delete;

  const std::string name;

 private:
  void Take(size_t bytesToTake) {
    if (pipe == INVALID_HANDLE_VALUE) return;
    ConnectNamedPipe(pipe, nullptr);
    std::vector<char> buffer(64 * 1024);
    size_t taken = 0;
    DWORD read = 0;
    while (taken < bytesToTake && ReadFile(pipe, buffer.data(), buffer.size(), &read, nullptr)) {
      taken += read;
    }
    CloseHandle(pipe);
  }

  const HANDLE pipe;
  std::thread reader;
};

// Answers the thread's messages until `done`, keeping the library's events apart.
bool PumpEventsUntil(UINT eventMessage, std::vector<WPARAM>* events,
                     const std::function<bool()>& done) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > kLimitMs) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == eventMessage) {
        events->push_back(message.wParam);
        continue;
      }
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
  return true;
}

// A write that fails ends the recording with an event; the stream plays on, and stopping the
// recording says it had ended by itself.
TEST_F(RecordingTest, AFileThatFailsEndsTheRecordingWithAnEventAndPlaybackGoesOn) {
  constexpr UINT kEventMessage = WM_APP + 9;
  ASSERT_EQ(library.SetNotifyWindow(host.Handle(), kEventMessage), 0);
  // The header (about 257 KiB) and a little more, then the reader is gone: the first write of
  // frames fails.
  VanishingFile file(300 * 1024);
  std::vector<WPARAM> events;
  int started = -1, stopped = 0, stopError = 0;
  bool told = false, playedOn = false;
  {
    QuietOutput quiet;
    BeginPlayback(VideoRecords({0}, kWidth, kHeight));
    started = library.StartRecording(0, file.name.c_str());
    told = PumpEventsUntil(kEventMessage, &events, [&] {
      return std::count(events.begin(), events.end(), TELVORO_EVENT_RECORDING_FAILED) > 0;
    });
    playedOn =
        PumpEventsUntil(kEventMessage, &events, [&] { return Stats(0).lastFrameNumber >= 40; });
    stopped = library.StopRecording(0);
    stopError = library.GetLastError();
  }
  EXPECT_EQ(started, 0);
  EXPECT_TRUE(told);
  // Once; the stream's stall after its last frame may be told as well.
  EXPECT_EQ(std::count(events.begin(), events.end(), TELVORO_EVENT_RECORDING_FAILED), 1);
  EXPECT_TRUE(playedOn) << "the stream plays on";
  EXPECT_EQ(stopped, -1);
  EXPECT_EQ(stopError, TELVORO_ERROR_SYSTEM);
  EXPECT_EQ(library.SetNotifyWindow(nullptr, 0), 0);
}

// Twenty recordings of one playback, one after the other, leave no thread, handle or file
// behind: each recording's thread, queue and file go with it.
TEST_F(RecordingTest, RecordingAgainAndAgainLeavesNothingBehind) {
  constexpr int kRounds = 20;
  QuietOutput quiet;
  BeginPlayback(VideoRecords({0}, kWidth, kHeight));
  ASSERT_TRUE(DeliveredUpTo(0, 1));
  ProcessCounters warmedUp = {};
  for (int round = 1; round <= kRounds; ++round) {
    const std::string path = PathFor(("again-" + std::to_string(round) + ".avi").c_str());
    ASSERT_EQ(library.StartRecording(0, path.c_str()), 0) << round;
    HostWindow::Pump(40);
    ASSERT_EQ(library.StopRecording(0), 0) << round;
    if (round == 1) warmedUp = CountProcess();
  }
  const ProcessCounters last = CountProcess();
  EXPECT_LE(last.threads, warmedUp.threads);
  for (const auto& kind : last.handles) {
    EXPECT_LE(kind.second, warmedUp.handles[kind.first] + 1) << kind.first << " handles";
  }
}

struct FailingCall {
  const char* name;
  std::function<int(TelvoroLibrary&)> call;
  int expected;
};

TEST_F(RecordingTest, EachRefusalSaysWhy) {
  const std::string missingFolder = TemporaryFilePath("no-such-folder\\file.avi");
  const std::string path = PathFor("refusals.avi");
  EXPECT_EQ(library.StartRecording(0, path.c_str()), -1);
  EXPECT_EQ(library.GetLastError(), TELVORO_ERROR_STREAM_NOT_OFFERED) << "before Start";
  EXPECT_FALSE(Exists(path));

  QuietOutput quiet;
  BeginPlayback(VideoRecords({0, 1}, kWidth, kHeight));
  ASSERT_EQ(library.StartRecording(0, path.c_str()), 0);
  const FailingCall calls[] = {
      {"a null path", [](TelvoroLibrary& l) { return l.StartRecording(0, nullptr); },
       TELVORO_ERROR_BAD_ARGUMENT},
      {"an empty path", [](TelvoroLibrary& l) { return l.StartRecording(0, ""); },
       TELVORO_ERROR_BAD_ARGUMENT},
      {"a stream not played", [&](TelvoroLibrary& l) { return l.StartRecording(9, path.c_str()); },
       TELVORO_ERROR_STREAM_NOT_OFFERED},
      {"a stream recording already",
       [&](TelvoroLibrary& l) { return l.StartRecording(0, path.c_str()); },
       TELVORO_ERROR_OUT_OF_ORDER},
      {"stopping a stream that does not record",
       [](TelvoroLibrary& l) { return l.StopRecording(1); }, TELVORO_ERROR_OUT_OF_ORDER},
      {"stopping a stream not played", [](TelvoroLibrary& l) { return l.StopRecording(9); },
       TELVORO_ERROR_STREAM_NOT_OFFERED},
  };
  for (const FailingCall& c : calls) {
    EXPECT_EQ(c.call(library), -1) << c.name;
    EXPECT_EQ(library.GetLastError(), c.expected) << c.name;
  }
  EXPECT_EQ(library.StopRecording(0), 0);
  EXPECT_EQ(library.GetLastError(), TELVORO_OK);
  EXPECT_EQ(library.StopRecording(0), -1) << "a second time";

  // A file that cannot be created is refused, and the stream can record elsewhere then.
  EXPECT_EQ(library.StartRecording(0, missingFolder.c_str()), -1);
  EXPECT_EQ(library.GetLastError(), TELVORO_ERROR_SYSTEM);
  EXPECT_EQ(library.StartRecording(0, path.c_str()), 0);
  EXPECT_EQ(library.StopRecording(0), 0);
}

}  // namespace
