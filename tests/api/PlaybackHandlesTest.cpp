#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/api/ApiTestHelpers.h"
#include "tests/api/EventWindow.h"
#include "tests/api/LeftBehind.h"
#include "tests/api/HostWindow.h"
#include "tests/api/QuietLibraryTest.h"
#include "tests/api/TelvoroLibrary.h"
#include "tools/demo/WindowCapture.h"
#include "tools/stream_server/TestStreamServer.h"

// Several playbacks in one process through the handle exports, beside the classic playback:
// each server's streams in their own window, one playback's server or teardown never touching
// another's frames or events, handles that name nothing, calls from the wrong thread, and
// cycles that leave no thread or handle behind. Built for both renderers' prefixes; the pixels
// are looked at where the GDI renderer's child windows reach the screen.

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kFramePauseMs = 40;  // 25 frames a second
constexpr DWORD kLimitMs = 10000;
constexpr UINT kNotifyMessage = WM_APP + 9;
const char kLoopback[] = "127.0.0.1";

// One view of a host: a window, the server whose streams it shows, and their playback.
struct View {
  explicit View(int8_t stream) : stream(stream), records(VideoRecords({stream}, kWidth, kHeight)) {}

  const int8_t stream;
  const std::vector<StreamRecord> records;
  TestStreamServer server;
  HostWindow host{kWidth, kHeight};
  TelvoroPlayback playback = 0;
};

class PlaybackHandlesTest : public QuietLibraryTest {
 protected:
  // The view's server plays `frames` frames of its stream, then closes or goes silent.
  static void Serve(View* view, int frames, bool close) {
    view->server.SetQueryScript(QueryScript(view->records));
    view->server.SetStartScript(
        StartScript(view->records, kWidth, kHeight, frames, kFramePauseMs, close));
  }

  // Opens a playback of the view's server and starts its stream in the whole window; its events
  // go to `events` from before the start on, when there is one.
  void OpenAndStart(View* view, HWND events = nullptr) {
    int offered[TELVORO_MAX_STREAMS] = {};
    int count = 0;
    ASSERT_EQ(
        library.OpenPlayback(kLoopback, view->server.Port(), offered, &count, &view->playback), 0);
    ASSERT_NE(view->playback, 0);
    ASSERT_EQ(count, 1);
    if (events != nullptr) {
      ASSERT_EQ(library.SetPlaybackNotifyWindow(view->playback, events, kNotifyMessage), 0);
    }
    ASSERT_EQ(
        library.StartPlayback(view->playback, offered, count, view->host.Handle(), kWidth, kHeight),
        0);
  }

  bool Delivering(TelvoroPlayback playback, int stream) {
    return HostWindow::PumpUntil([&] { return Delivered(playback, stream) > 0; }, kLimitMs);
  }
};

#ifdef TELVORO_TEST_GDI_RENDERER
// The view's video window shows a frame its own server painted for its own stream, at most 1%
// of the bytes off.
bool ShowsItsOwnStream(const View& view) {
  std::vector<HWND> videos = view.host.Children();
  if (videos.size() != 1) return false;
  const std::vector<uint8_t> picture = CaptureClient(videos.front(), kWidth, kHeight);
  for (int frame = 1; frame <= 250; ++frame) {
    const std::vector<uint8_t> painted = PaintedFrame(kWidth, kHeight, view.stream, frame);
    if (painted.size() != picture.size()) return false;
    size_t differences = 0;
    for (size_t i = 0; i < picture.size(); ++i) differences += picture[i] != painted[i];
    if (differences <= picture.size() / 100) return true;
  }
  return false;
}
#endif

// Server A by handle and server B through the classic calls, each in its own window: each
// window shows its own server's stream, and closing A leaves B's frame rate as it was.
TEST_F(PlaybackHandlesTest, TwoServersPlayInTwoWindowsAndClosingOneLeavesTheOthersFrameRate) {
  View a(2);
  View b(5);
  Serve(&a, 400, false);
  Serve(&b, 400, false);
  OpenAndStart(&a);
  int offered[TELVORO_MAX_STREAMS] = {};
  int count = 0;
  ASSERT_EQ(library.InitStream(offered, &count, kLoopback, b.server.Port()), 0);
  ASSERT_EQ(library.Start(offered, count, b.host.Handle(), kWidth, kHeight), 0);
  ASSERT_TRUE(Delivering(a.playback, a.stream));
  ASSERT_TRUE(HostWindow::PumpUntil(
      [&] {
        TelvoroStreamStats stats = {};
        stats.cbSize = sizeof stats;
        return library.GetStreamStats(b.stream, &stats) == 0 && stats.framesDelivered > 0;
      },
      kLimitMs));
  // Each playback knows only its own stream.
  TelvoroStreamStats stats = {};
  stats.cbSize = sizeof stats;
  EXPECT_EQ(library.GetPlaybackStreamStats(a.playback, b.stream, &stats), -1);
  EXPECT_EQ(library.GetLastError(), TELVORO_ERROR_STREAM_NOT_OFFERED);
  EXPECT_EQ(library.GetStreamStats(a.stream, &stats), -1);
  EXPECT_EQ(library.GetLastError(), TELVORO_ERROR_STREAM_NOT_OFFERED);
#ifdef TELVORO_TEST_GDI_RENDERER
  EXPECT_TRUE(HostWindow::PumpUntil([&] { return ShowsItsOwnStream(a); }, kLimitMs));
  EXPECT_TRUE(HostWindow::PumpUntil([&] { return ShowsItsOwnStream(b); }, kLimitMs));
#endif

  auto deliveredToB = [&](const std::function<void()>& during) {
    const uint64_t before = (library.GetStreamStats(b.stream, &stats), stats.framesDelivered);
    const DWORD start = GetTickCount();
    during();
    const DWORD spent = GetTickCount() - start;
    if (spent < 2000) HostWindow::Pump(2000 - spent);
    library.GetStreamStats(b.stream, &stats);
    return stats.framesDelivered - before;
  };
  const uint64_t alongside = deliveredToB([] {});
  DWORD closeMs = 0;
  const uint64_t whileClosing = deliveredToB([&] {
    const DWORD start = GetTickCount();
    EXPECT_EQ(library.ClosePlayback(a.playback), 0);
    closeMs = GetTickCount() - start;
  });
  std::printf("B's frames in 2 s: %u beside A, %u while A closed (in %lu ms)\n",
              static_cast<unsigned>(alongside), static_cast<unsigned>(whileClosing),
              static_cast<unsigned long>(closeMs));
  // 50 frames in 2 s at 25 fps; a stall of B's stream while A goes would cost a good part.
  EXPECT_GE(alongside, 40u);
  EXPECT_GE(whileClosing, alongside * 8 / 10);
  EXPECT_TRUE(a.host.Children().empty() ||
              HostWindow::PumpUntil([&] { return a.host.Children().empty(); }, kLimitMs));
  EXPECT_EQ(library.Stop(), 0);
}

// A host that starts its playbacks one after another and only then goes back to its loop: each
// start waits for its own graph to run, so every playback delivers its frames while the host
// still answers no message (its queue of three packets would otherwise be all it kept).
TEST_F(PlaybackHandlesTest, PlaybacksStartedInARowWithoutPumpingEachDeliver) {
  constexpr uint64_t kFramesWithoutPumping = 10;
  View views[] = {View(1), View(2), View(3)};
  for (View& view : views) {
    Serve(&view, 500, false);
    ASSERT_NO_FATAL_FAILURE(OpenAndStart(&view));
  }
  const auto allDeliver = [&] {
    for (const View& view : views) {
      if (Delivered(view.playback, view.stream) < kFramesWithoutPumping) return false;
    }
    return true;
  };
  const DWORD begin = GetTickCount();
  while (!allDeliver() && GetTickCount() - begin < kLimitMs) Sleep(20);
  for (const View& view : views) {
    EXPECT_GE(Delivered(view.playback, view.stream), kFramesWithoutPumping)
        << "playback of stream " << static_cast<int>(view.stream);
  }
  for (const View& view : views) EXPECT_EQ(library.ClosePlayback(view.playback), 0);
}

struct ServerEnd {
  const char* name;
  bool close;
  WORD event;
  LPARAM stream;      // the event's lParam for server A's stream 3
  uint32_t silentMs;  // at least this long since A's last packet when it is told
};

// One of two servers goes silent or closes: only its playback tells it, and only its figures
// show it; the other plays on.
TEST_F(PlaybackHandlesTest, AServerThatGoesSilentOrClosesTouchesOnlyItsOwnPlayback) {
  const ServerEnd ends[] = {{"closes", true, TELVORO_EVENT_CONNECTION_LOST, -1, 0},
                            {"goes silent", false, TELVORO_EVENT_STREAM_STALLED, 3, 2000}};
  View a(3);
  View b(4);
  for (const ServerEnd& end : ends) {
    SCOPED_TRACE(end.name);
    EventWindow events(kNotifyMessage);
    Serve(&a, 25, end.close);
    Serve(&b, 400, false);
    OpenAndStart(&a, events.Handle());
    OpenAndStart(&b, events.Handle());
    // A's server stays, so A would come back to it by itself; this is about the end alone.
    ASSERT_EQ(library.SetPlaybackReconnect(a.playback, 0, 500, 8000, 5000), 0);
    ASSERT_TRUE(Delivering(b.playback, b.stream));
    ASSERT_TRUE(HostWindow::PumpUntil([&] { return !events.events.empty(); }, kLimitMs));
    HostWindow::Pump(1000);  // anything B would wrongly tell comes meanwhile

    const Event told = {MAKEWPARAM(end.event, a.playback), end.stream};
    EXPECT_EQ(events.events, std::vector<Event>{told});
    const TelvoroStreamStats ofA = Stats(a.playback, a.stream);
    const TelvoroStreamStats ofB = Stats(b.playback, b.stream);
    EXPECT_EQ(ofA.connectionOpen, end.close ? 0 : 1);
    EXPECT_GE(ofA.millisecondsSinceLastPacket, end.silentMs);
    EXPECT_EQ(ofB.connectionOpen, 1);
    EXPECT_LT(ofB.millisecondsSinceLastPacket, 1000u);
    EXPECT_GT(ofB.framesPerSecond, 15.0);

    EXPECT_EQ(library.StopPlayback(a.playback), 0);
    EXPECT_EQ(library.ClosePlayback(a.playback), 0);
    EXPECT_EQ(library.ClosePlayback(b.playback), 0);
    EXPECT_TRUE(
        HostWindow::PumpUntil([&] { return ThreadsStartedIn(library.Module()) == 0; }, kLimitMs));
  }
}

struct HandleCall {
  const char* name;
  std::function<int(TelvoroLibrary&, TelvoroPlayback, HWND)> call;
};

// Every function that takes a handle, with arguments that are right but for the handle.
std::vector<HandleCall> EveryHandleCall() {
  static int streams[TELVORO_MAX_STREAMS] = {0};
  static TelvoroStreamStats stats = [] {
    TelvoroStreamStats empty = {};
    empty.cbSize = sizeof empty;
    return empty;
  }();
  static TelvoroPlaybackState state = [] {
    TelvoroPlaybackState empty = {};
    empty.cbSize = sizeof empty;
    return empty;
  }();
  return {
      {"StartPlayback", [](TelvoroLibrary& l, TelvoroPlayback p,
                           HWND w) { return l.StartPlayback(p, streams, 1, w, kWidth, kHeight); }},
      {"ResizePlayback",
       [](TelvoroLibrary& l, TelvoroPlayback p, HWND) { return l.ResizePlayback(p, 10, 10); }},
      {"StopPlayback",
       [](TelvoroLibrary& l, TelvoroPlayback p, HWND) { return l.StopPlayback(p); }},
      {"ClosePlayback",
       [](TelvoroLibrary& l, TelvoroPlayback p, HWND) { return l.ClosePlayback(p); }},
      {"GetPlaybackStreamStats", [](TelvoroLibrary& l, TelvoroPlayback p,
                                    HWND) { return l.GetPlaybackStreamStats(p, 0, &stats); }},
      {"SavePlaybackSnapshot", [](TelvoroLibrary& l, TelvoroPlayback p,
                                  HWND) { return l.SavePlaybackSnapshot(p, 0, "unused.bmp"); }},
      {"SetPlaybackNotifyWindow",
       [](TelvoroLibrary& l, TelvoroPlayback p, HWND w) {
         return l.SetPlaybackNotifyWindow(p, w, kNotifyMessage);
       }},
      {"StartPlaybackRecording", [](TelvoroLibrary& l, TelvoroPlayback p,
                                    HWND) { return l.StartPlaybackRecording(p, 0, "unused.avi"); }},
      {"StopPlaybackRecording",
       [](TelvoroLibrary& l, TelvoroPlayback p, HWND) { return l.StopPlaybackRecording(p, 0); }},
      // Off, as the classic playback is by default: 0 names that one here.
      {"SetPlaybackReconnect", [](TelvoroLibrary& l, TelvoroPlayback p,
                                  HWND) { return l.SetPlaybackReconnect(p, 0, 500, 8000, 5000); }},
      {"SetPlaybackKeepAspect",
       [](TelvoroLibrary& l, TelvoroPlayback p, HWND) { return l.SetPlaybackKeepAspect(p, 0); }},
      {"SavePlaybackSnapshotW", [](TelvoroLibrary& l, TelvoroPlayback p,
                                   HWND) { return l.SavePlaybackSnapshotW(p, 0, L"unused.bmp"); }},
      {"StartPlaybackRecordingW",
       [](TelvoroLibrary& l, TelvoroPlayback p, HWND) {
         return l.StartPlaybackRecordingW(p, 0, L"unused.avi");
       }},
      // The classic playback's state at 0 depends on the tests before; PlaybackStateTest reads it.
      {"GetPlaybackState",
       [](TelvoroLibrary& l, TelvoroPlayback p, HWND) { return l.GetPlaybackState(p, &state); }},
  };
}

// Handles that were never given, have been closed, or whose slot holds another playback now
// are refused by every function, and the live playbacks are not touched; a full registry
// refuses one more open.
TEST_F(PlaybackHandlesTest, AHandleThatNamesNoLivePlaybackIsRefusedByEveryFunction) {
  View view(0);
  Serve(&view, 1, false);
  int offered[TELVORO_MAX_STREAMS] = {};
  int count = 0;
  std::vector<TelvoroPlayback> open(TELVORO_MAX_PLAYBACKS);
  for (TelvoroPlayback& playback : open) {
    ASSERT_EQ(library.OpenPlayback(kLoopback, view.server.Port(), offered, &count, &playback), 0);
  }
  TelvoroPlayback extra = 0;
  EXPECT_EQ(library.OpenPlayback(kLoopback, view.server.Port(), offered, &count, &extra), -1);
  EXPECT_EQ(library.GetLastError(), TELVORO_ERROR_TOO_MANY_PLAYBACKS);
  EXPECT_EQ(extra, 0);
  // The first slot is the only free one, so the next playback takes it over.
  const TelvoroPlayback closed = open.front();
  ASSERT_EQ(library.ClosePlayback(closed), 0);
  ASSERT_EQ(library.OpenPlayback(kLoopback, view.server.Port(), offered, &count, &open.front()), 0);
  ASSERT_NE(open.front(), closed);

  const struct {
    const char* name;
    TelvoroPlayback handle;
  } stale[] = {{"zero", 0},
               {"negative", -1},
               {"never given", 0x7FFF},
               {"past 16 bits", open.back() + 0x10000},
               {"closed, its slot taken over", closed}};
  for (const auto& handle : stale) {
    for (const HandleCall& call : EveryHandleCall()) {
      SCOPED_TRACE(std::string(handle.name) + ", " + call.name);
      const std::string name = call.name;
      if (handle.handle == 0 && name == "GetPlaybackState") continue;
      const bool classic =
          handle.handle == 0 && (name == "SetPlaybackReconnect" || name == "SetPlaybackKeepAspect");
      EXPECT_EQ(call.call(library, handle.handle, view.host.Handle()), classic ? 0 : -1);
      if (!classic) {
        EXPECT_EQ(library.GetLastError(), TELVORO_ERROR_BAD_ARGUMENT);
      }
    }
  }
  for (TelvoroPlayback playback : open) {
    EXPECT_EQ(library.ClosePlayback(playback), 0);
    EXPECT_EQ(library.ClosePlayback(playback), -1) << "closed twice";
    EXPECT_EQ(library.GetLastError(), TELVORO_ERROR_BAD_ARGUMENT);
  }
}

// The calls that drive a playback are its own thread's; another thread is told so and changes
// nothing, while the figures answer anywhere. Opening needs the thread's own Telvoro_Init.
TEST_F(PlaybackHandlesTest, ACallFromAnotherThreadIsRefusedOrAnswered) {
  View view(1);
  Serve(&view, 400, false);
  OpenAndStart(&view);
  ASSERT_TRUE(Delivering(view.playback, view.stream));
  const struct {
    const char* name;
    std::function<int()> call;
    int error;  // TELVORO_OK: the call works there
  } calls[] = {
      {"StartPlayback",
       [&] {
         int streams[TELVORO_MAX_STREAMS] = {view.stream};
         return library.StartPlayback(view.playback, streams, 1, view.host.Handle(), kWidth,
                                      kHeight);
       },
       TELVORO_ERROR_WRONG_THREAD},
      {"ResizePlayback", [&] { return library.ResizePlayback(view.playback, 50, 50); },
       TELVORO_ERROR_WRONG_THREAD},
      {"SetPlaybackKeepAspect", [&] { return library.SetPlaybackKeepAspect(view.playback, 1); },
       TELVORO_ERROR_WRONG_THREAD},
      {"StopPlayback", [&] { return library.StopPlayback(view.playback); },
       TELVORO_ERROR_WRONG_THREAD},
      {"ClosePlayback", [&] { return library.ClosePlayback(view.playback); },
       TELVORO_ERROR_WRONG_THREAD},
      {"OpenPlayback without Telvoro_Init",
       [&] {
         int offered[TELVORO_MAX_STREAMS] = {};
         int count = 0;
         TelvoroPlayback other = 0;
         return library.OpenPlayback(kLoopback, view.server.Port(), offered, &count, &other);
       },
       TELVORO_ERROR_OUT_OF_ORDER},
      {"GetPlaybackStreamStats",
       [&] {
         TelvoroStreamStats stats = {};
         stats.cbSize = sizeof stats;
         return library.GetPlaybackStreamStats(view.playback, view.stream, &stats);
       },
       TELVORO_OK},
      {"GetPlaybackState",
       [&] {
         TelvoroPlaybackState state = {};
         state.cbSize = sizeof state;
         return library.GetPlaybackState(view.playback, &state);
       },
       TELVORO_OK},
  };
  for (const auto& call : calls) {
    SCOPED_TRACE(call.name);
    int result = 0;
    int error = 0;
    std::thread other([&] {
      result = call.call();
      error = library.GetLastError();
    });
    other.join();
    EXPECT_EQ(result, call.error == TELVORO_OK ? 0 : -1);
    EXPECT_EQ(error, call.error);
  }
  EXPECT_TRUE(Delivering(view.playback, view.stream)) << "the refused calls changed nothing";
  const uint64_t before = Delivered(view.playback, view.stream);
  HostWindow::Pump(500);
  EXPECT_GT(Delivered(view.playback, view.stream), before) << "still playing";
  EXPECT_EQ(library.ClosePlayback(view.playback), 0);
}

// A second thread of the host with a window, a Telvoro_Init and a playback of its own: both
// threads' playbacks play at once, and that thread's Telvoro_Uninit closes its playback alone,
// since this thread still has its own Telvoro_Init.
TEST_F(PlaybackHandlesTest, TwoThreadsEachDriveAPlaybackAndTheirUninitClosesOnlyTheirs) {
  View mine(6);
  Serve(&mine, 400, false);
  OpenAndStart(&mine);
  ASSERT_TRUE(Delivering(mine.playback, mine.stream));

  struct {
    bool opened = false;
    bool delivered = false;
    bool refusedAfterUninit = false;
  } theirs;
  std::atomic<bool> done{false};
  std::thread other([&] {
    library.Init();
    {
      View view(7);
      Serve(&view, 400, false);
      int offered[TELVORO_MAX_STREAMS] = {};
      int count = 0;
      theirs.opened = library.OpenPlayback(kLoopback, view.server.Port(), offered, &count,
                                           &view.playback) == 0 &&
                      library.StartPlayback(view.playback, offered, count, view.host.Handle(),
                                            kWidth, kHeight) == 0;
      theirs.delivered =
          theirs.opened &&
          HostWindow::PumpUntil(
              [&] {
                TelvoroStreamStats stats = {};
                stats.cbSize = sizeof stats;
                return library.GetPlaybackStreamStats(view.playback, view.stream, &stats) == 0 &&
                       stats.framesDelivered > 0;
              },
              kLimitMs);
      library.Uninit();
      TelvoroStreamStats stats = {};
      stats.cbSize = sizeof stats;
      theirs.refusedAfterUninit =
          library.GetPlaybackStreamStats(view.playback, view.stream, &stats) == -1 &&
          library.GetLastError() == TELVORO_ERROR_BAD_ARGUMENT;
    }
    done = true;
  });
  const uint64_t before = Delivered(mine.playback, mine.stream);
  HostWindow::PumpUntil([&] { return done.load(); }, 3 * kLimitMs);
  other.join();
  EXPECT_TRUE(theirs.opened);
  EXPECT_TRUE(theirs.delivered);
  EXPECT_TRUE(theirs.refusedAfterUninit) << "their Uninit closed their playback";
  const uint64_t after = Delivered(mine.playback, mine.stream);
  EXPECT_GT(after, before) << "this thread's playback played on meanwhile";
  HostWindow::Pump(500);
  EXPECT_GT(Delivered(mine.playback, mine.stream), after) << "and after their Uninit";
}

// A playback's stop alone and beside fifteen others that play on: the times are printed, and
// the others keep delivering.
TEST_F(PlaybackHandlesTest, AStopBesideFifteenPlayingPlaybacksLeavesThemPlaying) {
  constexpr int kOthers = 15;
  View view(0);
  Serve(&view, 400, false);
  const auto timedStop = [&](TelvoroPlayback playback) {
    const DWORD start = GetTickCount();
    EXPECT_EQ(library.StopPlayback(playback), 0);
    return GetTickCount() - start;
  };
  OpenAndStart(&view);
  ASSERT_TRUE(Delivering(view.playback, view.stream));
  const DWORD alone = timedStop(view.playback);
  ASSERT_EQ(library.ClosePlayback(view.playback), 0);

  std::vector<TelvoroPlayback> others(kOthers);
  for (TelvoroPlayback& other : others) {
    int offered[TELVORO_MAX_STREAMS] = {};
    int count = 0;
    ASSERT_EQ(library.OpenPlayback(kLoopback, view.server.Port(), offered, &count, &other), 0);
    // They share the window: only their frames are counted here.
    ASSERT_EQ(library.StartPlayback(other, offered, count, view.host.Handle(), kWidth, kHeight), 0);
  }
  OpenAndStart(&view);
  ASSERT_TRUE(Delivering(view.playback, view.stream));
  for (TelvoroPlayback other : others) ASSERT_TRUE(Delivering(other, view.stream));
  std::vector<uint64_t> before;
  for (TelvoroPlayback other : others) before.push_back(Delivered(other, view.stream));
  const DWORD beside = timedStop(view.playback);
  std::printf("a stop alone: %lu ms; beside %d playing playbacks: %lu ms\n",
              static_cast<unsigned long>(alone), kOthers, static_cast<unsigned long>(beside));
  EXPECT_LT(beside, kLimitMs) << "does not hang";
  HostWindow::Pump(1000);
  for (int i = 0; i < kOthers; ++i) {
    EXPECT_GT(Delivered(others[i], view.stream), before[i] + 10) << "playback " << i;
  }
}

#ifdef TELVORO_TEST_GDI_RENDERER
constexpr int kCycles = 100;
#else
// The default renderer takes about 0.4 s to render and run each pin here.
constexpr int kCycles = 10;
#endif

// Open, start, stop and close four playbacks of two streams each, over and over: the threads
// and handles of the process come back to what they were after the first cycle.
TEST_F(PlaybackHandlesTest, CyclesOfFourPlaybacksLeaveNoThreadsOrHandlesBehind) {
  constexpr int kPlaybacks = 4;
  const std::vector<StreamRecord> records = VideoRecords({0, 1}, kWidth, kHeight);
  TestStreamServer server;
  server.SetQueryScript(QueryScript(records));
  server.SetStartScript(StartScript(records, kWidth, kHeight, 10, 20, false));
  std::vector<std::unique_ptr<HostWindow>> hosts;
  for (int index = 0; index < kPlaybacks; ++index) {
    hosts.push_back(std::make_unique<HostWindow>(kWidth, kHeight));
  }
  ProcessCounters warmedUp = {};
  const DWORD start = GetTickCount();
  for (int cycle = 1; cycle <= kCycles; ++cycle) {
    SCOPED_TRACE(cycle);
    TelvoroPlayback playbacks[kPlaybacks] = {};
    for (int index = 0; index < kPlaybacks; ++index) {
      int offered[TELVORO_MAX_STREAMS] = {};
      int count = 0;
      ASSERT_EQ(library.OpenPlayback(kLoopback, server.Port(), offered, &count, &playbacks[index]),
                0);
      ASSERT_EQ(library.StartPlayback(playbacks[index], offered, count, hosts[index]->Handle(),
                                      kWidth, kHeight),
                0);
    }
    for (TelvoroPlayback playback : playbacks) {
      ASSERT_TRUE(Delivering(playback, 0) && Delivering(playback, 1));
    }
    for (TelvoroPlayback playback : playbacks) ASSERT_EQ(library.StopPlayback(playback), 0);
    for (TelvoroPlayback playback : playbacks) ASSERT_EQ(library.ClosePlayback(playback), 0);
    ASSERT_EQ(ThreadsStartedIn(library.Module()), 0);
    ASSERT_TRUE(server.WaitForClientCloses(2 * kPlaybacks * cycle, 2000));
    if (cycle == 1) warmedUp = CountProcess();
  }
  std::printf("%d cycles of %d playbacks of 2 streams: %lu ms a cycle\n", kCycles, kPlaybacks,
              static_cast<unsigned long>((GetTickCount() - start) / kCycles));
  // Cycles 2 on made four graph managers each.
  ExpectNothingLeftSince(warmedUp, kPlaybacks * (kCycles - 1));
}

}  // namespace
