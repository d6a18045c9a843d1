#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/api/ApiTestHelpers.h"
#include "tests/api/LeftBehind.h"
#include "tests/api/HostWindow.h"
#include "tests/api/PlaybackFixture.h"
#include "tests/api/TelvoroLibrary.h"
#include "tools/demo/WindowCapture.h"
#include "tools/stream_server/TestStreamServer.h"

// Playback through the exports, in a window of the test's own, against the in-process stream
// server. Built twice: once for the prefix where Render picks the default video renderer, once
// for the prefix where it picks the GDI one, whose child window shows its picture under Xvfb.

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr int kWidth = 160;
constexpr int kHeight = 120;
// Two tiles side by side, each as large as a frame, so that the picture is not scaled.
constexpr int kAreaWidth = 2 * kWidth;
constexpr int kHostWidth = 400;
constexpr int kHostHeight = 300;
constexpr int kFrames = 150;
constexpr int kFramePauseMs = 40;
constexpr DWORD kWindowLimitMs = 10000;
constexpr DWORD kStopLimitMs = 3000;
const char kLoopback[] = "127.0.0.1";

const DWORD kChildStyle = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

class PlaybackTest : public PlaybackFixture {
 protected:
  PlaybackTest() : PlaybackFixture(kHostWidth, kHostHeight) {}

  // Takes down whatever is left and enters COM again, for the next case of a table.
  void RestartLibrary() {
    TearDown();
    ASSERT_EQ(library.Init(), 1);
  }

  // Streams 0 and 1: `frames` rounds `pauseMs` apart, then silence or a close.
  void Serve(int frames, int pauseMs, bool close) {
    server.SetQueryScript(QueryScript(records));
    server.SetStartScript(StartScript(records, kWidth, kHeight, frames, pauseMs, close));
  }

  // InitStream and Start of both offered streams in the area (0, 0, kAreaWidth, kHeight).
  void BeginPlayback() {
    int count = 0;
    CaptureStdout();
    const int prepared = library.InitStream(offered, &count, kLoopback, server.Port());
    GetCapturedStdout();
    ASSERT_EQ(prepared, 0);
    ASSERT_EQ(count, 2);
    ASSERT_EQ(library.Start(offered, count, host.Handle(), kAreaWidth, kHeight), 0);
  }

  // The host's child windows from left to right: stream 0's tile, then stream 1's.
  std::vector<HWND> VideoWindows() const {
    std::vector<HWND> children = host.Children();
    std::sort(children.begin(), children.end(),
              [&](HWND a, HWND b) { return host.ChildRect(a).left < host.ChildRect(b).left; });
    return children;
  }

  // Two video windows that split the area (0, 0, width, height) into a left and a right half.
  bool TilesAt(int width, int height) const {
    const std::vector<HWND> videos = VideoWindows();
    if (videos.size() != 2) return false;
    const RECT left = host.ChildRect(videos[0]);
    const RECT right = host.ChildRect(videos[1]);
    return left.left == 0 && left.top == 0 && left.right == width / 2 && left.bottom == height &&
           right.left == width / 2 && right.top == 0 && right.right == width &&
           right.bottom == height;
  }

  // Telvoro_SetSize acts only while the graph runs, so the window reaching the new size shows
  // that `running` has been raised.
  bool ResizeWhileRunning(int width, int height) {
    return HostWindow::PumpUntil(
        [&] {
          library.SetSize(width, height);
          return TilesAt(width, height);
        },
        kWindowLimitMs);
  }

  // Stop, its standard output split into lines, and how long it took.
  int Stop(std::vector<std::string>* lines, DWORD* milliseconds) {
    CaptureStdout();
    const DWORD start = GetTickCount();
    const int result = library.Stop();
    *milliseconds = GetTickCount() - start;
    *lines = Lines(GetCapturedStdout());
    return result;
  }

  // The frame of `stream` that the picture shows, at most 1% of its bytes off.
  bool FindShownFrame(const std::vector<uint8_t>& picture, int stream, int* shown) {
    for (int frame = 1; frame <= kFrames; ++frame) {
      if (Differences(picture, Painted(stream, frame)) <= picture.size() / 100) {
        *shown = frame;
        return true;
      }
    }
    return false;
  }

  bool CaptureShownFrame(HWND video, int stream, int* shown) {
    return HostWindow::PumpUntil(
        [&] { return FindShownFrame(CaptureClient(video, kWidth, kHeight), stream, shown); },
        kWindowLimitMs);
  }

  const std::vector<StreamRecord> records = VideoRecords({0, 1}, kWidth, kHeight);
  int offered[kMaxStreams] = {};

 private:
  static size_t Differences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return a.size() + b.size();
    size_t differences = 0;
    for (size_t i = 0; i < a.size(); ++i) differences += a[i] != b[i];
    return differences;
  }

  const std::vector<uint8_t>& Painted(int stream, int frame) {
    std::vector<std::vector<uint8_t>>& frames = painted[stream];
    if (frames.empty()) {
      for (int number = 1; number <= kFrames; ++number) {
        frames.push_back(PaintedFrame(kWidth, kHeight, stream, number));
      }
    }
    return frames[frame - 1];
  }

  std::vector<std::vector<uint8_t>> painted[2];
};

// What a teardown prints from the source filter's destruction on, the receive thread's and the
// pins' lines aside: the pins' lines, one removal line per filter the graph manager added while
// rendering, perhaps the count line, and "stop ok".
void ExpectTeardownLines(const std::vector<std::string>& printed, size_t pins) {
  const std::vector<std::string> lines = WithoutStreamingLines(printed);
  size_t line = 0;
  while (line < lines.size() && lines[line] != "release telvoro") ++line;
  ASSERT_LT(line, lines.size()) << "the source filter was not destroyed";
  ++line;
  for (size_t pin = 0; pin < pins; ++pin, ++line) {
    ASSERT_LT(line, lines.size());
    EXPECT_EQ(lines[line], "delete stream");
  }
  size_t removals = 0;
  const std::string head = "remove filter ";
  const std::string tail = " release ok";
  for (; line < lines.size() && lines[line].rfind(head, 0) == 0; ++line, ++removals) {
    const std::string& removal = lines[line];
    EXPECT_GT(removal.size(), head.size() + tail.size()) << removal;
    EXPECT_EQ(removal.compare(removal.size() - tail.size(), tail.size(), tail), 0) << removal;
  }
  EXPECT_GE(removals, pins) << "one renderer per stream at least";
  // The control thread may still hold its IMediaEvent when the graph manager is released.
  if (line < lines.size() && lines[line] == "Filter graph count not 0!  was 1") ++line;
  ASSERT_EQ(line + 1, lines.size()) << "unexpected lines at the end";
  EXPECT_EQ(lines[line], "stop ok");
}

TEST_F(PlaybackTest, PlaysEachStreamInAChildWindowThatFollowsSetSizeAndStopsCleanly) {
  Serve(kFrames, kFramePauseMs, false);
  BeginPlayback();
  // The graph cannot run before this thread pumps the renderers' window messages, so this
  // Stop always comes before `running`.
  EXPECT_EQ(library.Stop(), -1) << "Stop before the graph runs";

  const std::vector<HWND> videos = VideoWindows();
  ASSERT_EQ(videos.size(), 2u) << "one child window of the host per stream";
  EXPECT_TRUE(TilesAt(kAreaWidth, kHeight));
  for (HWND video : videos) {
    const DWORD style = static_cast<DWORD>(GetWindowLongW(video, GWL_STYLE));
    EXPECT_EQ(style & kChildStyle, kChildStyle);
    EXPECT_EQ(style & WS_CAPTION, 0u);
  }

#ifdef TELVORO_TEST_GDI_RENDERER
  for (int stream = 0; stream < 2; ++stream) {
    SCOPED_TRACE(stream);
    int first = 0;
    ASSERT_TRUE(CaptureShownFrame(videos[stream], stream, &first))
        << "the tile shows no frame of its stream";
    int later = 0;
    EXPECT_TRUE(HostWindow::PumpUntil(
        [&] { return CaptureShownFrame(videos[stream], stream, &later) && later > first; },
        kWindowLimitMs))
        << "the picture does not move on from frame " << first;
  }
#endif

  EXPECT_TRUE(ResizeWhileRunning(kAreaWidth + 80, kHeight + 60));

  std::vector<std::string> lines;
  DWORD milliseconds = 0;
  EXPECT_EQ(Stop(&lines, &milliseconds), 0);
  ExpectTeardownLines(lines, 2);
  EXPECT_EQ(library.Stop(), -1) << "second Stop";
  EXPECT_EQ(library.SetSize(kWidth, kHeight), 0);

  EXPECT_TRUE(HostWindow::PumpUntil([&] { return host.Children().empty(); }, kWindowLimitMs))
      << "the video window outlived the playback";
  EXPECT_TRUE(server.WaitForClientCloses(2, 2000)) << "the query and the start connection";
  EXPECT_EQ(ThreadsStartedIn(library.Module()), 0);
}

struct ServerEnd {
  const char* what;
  bool close;
};

TEST_F(PlaybackTest, StopIsPromptWhenTheServerGoesSilentOrCloses) {
  const ServerEnd ends[] = {{"silent", false}, {"closed", true}};
  for (const ServerEnd& end : ends) {
    SCOPED_TRACE(end.what);
    Serve(5, 20, end.close);
    BeginPlayback();
    ASSERT_TRUE(ResizeWhileRunning(kWidth, kHeight + 10));
    // Long enough for the five frames to be played: every pin's worker now waits in its ring.
    HostWindow::Pump(500);

    std::vector<std::string> lines;
    DWORD milliseconds = 0;
    EXPECT_EQ(Stop(&lines, &milliseconds), 0);
    EXPECT_LT(milliseconds, kStopLimitMs);
    ExpectTeardownLines(lines, 2);
    EXPECT_EQ(ThreadsStartedIn(library.Module()), 0);
  }
}

struct AfterTheEnd {
  const char* what;
  bool nextPlayback;  // the next InitStream cleans up; otherwise Uninit does
};

TEST_F(PlaybackTest, AGraphThatEndedByItselfIsCleanedUpByTheNextInitStreamOrUninit) {
  const AfterTheEnd cases[] = {{"next InitStream", true}, {"Uninit", false}};
  for (const AfterTheEnd& after : cases) {
    SCOPED_TRACE(after.what);
    Serve(kFrames, kFramePauseMs, false);
    BeginPlayback();
    ASSERT_TRUE(ResizeWhileRunning(kWidth, kHeight + 10));

    // Closing a renderer's window aborts the graph: the control thread's wait returns and
    // the thread ends, while the receive thread and the pins' workers go on.
    const int threadsWhileRunning = ThreadsStartedIn(library.Module());
    SendMessageW(VideoWindows().front(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(HostWindow::PumpUntil(
        [&] { return ThreadsStartedIn(library.Module()) < threadsWhileRunning; }, kWindowLimitMs));
    EXPECT_EQ(library.Stop(), -1) << "the graph is not running any more";
    EXPECT_NE(ThreadsStartedIn(library.Module()), 0) << "Stop tore nothing down";

    CaptureStdout();
    if (after.nextPlayback) {
      int count = 0;
      EXPECT_EQ(library.InitStream(offered, &count, kLoopback, server.Port()), 0);
    } else {
      EXPECT_EQ(library.Uninit(), 0);
    }
    std::vector<std::string> lines = WithoutStreamingLines(Lines(GetCapturedStdout()));
    EXPECT_EQ(ThreadsStartedIn(library.Module()), 0);
    EXPECT_TRUE(HostWindow::PumpUntil([&] { return host.Children().empty(); }, kWindowLimitMs));
    if (after.nextPlayback) {
      // The new playback's query lines follow the old playback's teardown.
      const std::vector<std::string> query = {"we have 2 streamnum", "stream num=0 ",
                                              "stream num=1 "};
      ASSERT_GE(lines.size(), query.size());
      EXPECT_EQ(std::vector<std::string>(lines.end() - query.size(), lines.end()), query);
      lines.resize(lines.size() - query.size());
    }
    ExpectTeardownLines(lines, 2);
    if (after.nextPlayback) {
      RestartLibrary();
    } else {
      ASSERT_EQ(library.Init(), 1);  // Uninit has left COM already
    }
  }
}

TEST_F(PlaybackTest, UninitRightAfterStartTakesThePlaybackDownWithoutAHang) {
  Serve(kFrames, kFramePauseMs, false);
  BeginPlayback();
  // Nothing has been pumped yet, so the graph's Run still waits for this thread's messages.
  CaptureStdout();
  const DWORD begin = GetTickCount();
  EXPECT_EQ(library.Uninit(), 0);
  const DWORD took = GetTickCount() - begin;
  const std::vector<std::string> lines = Lines(GetCapturedStdout());
  EXPECT_LT(took, kWindowLimitMs);
  ExpectTeardownLines(lines, 2);
  EXPECT_EQ(ThreadsStartedIn(library.Module()), 0);
  ASSERT_EQ(library.Init(), 1);  // Uninit has left COM already
}

TEST_F(PlaybackTest, TwentyPlaybacksInARowLeaveNoThreadsHandlesOrMemoryBehind) {
  constexpr int kRounds = 20;
  Serve(20, 20, false);
  ProcessCounters warmedUp = {};
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE(round);
    BeginPlayback();
    ASSERT_TRUE(ResizeWhileRunning(kWidth + round, kHeight));
    HostWindow::Pump(100);
    std::vector<std::string> lines;
    DWORD milliseconds = 0;
    ASSERT_EQ(Stop(&lines, &milliseconds), 0);
    ASSERT_EQ(ThreadsStartedIn(library.Module()), 0);
    // The server's connection threads end once they see the library's sockets closed.
    ASSERT_TRUE(server.WaitForClientCloses(2 * round, 2000));
    HostWindow::PumpUntil([&] { return host.Children().empty(); }, kWindowLimitMs);
    if (round == 1) warmedUp = CountProcess();
  }
  // Rounds 2 to 20 each made a graph manager.
  [[maybe_unused]] const ProcessCounters last = ExpectNothingLeftSince(warmedUp, kRounds - 1);
#ifdef TELVORO_TEST_GDI_RENDERER
  // Only here: Wine's default video renderer keeps several megabytes of its drawing state per
  // instance, with or without this library. A playback's own memory is about 1.6 MB per pin
  // (its ring and its two frame buffers), so a pin or filter left behind in each round would
  // add 30 MB or more; the allowance covers what a 64-bit heap keeps of freed blocks under load.
  EXPECT_LE(last.privateBytes, warmedUp.privateBytes + 8 * 1024 * 1024);
#endif
}

}  // namespace
