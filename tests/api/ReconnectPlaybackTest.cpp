#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/api/ApiTestHelpers.h"
#include "tests/api/EventWindow.h"
#include "tests/api/HostWindow.h"
#include "tests/api/QuietLibraryTest.h"
#include "tests/api/ScreenPicture.h"
#include "tests/api/TelvoroLibrary.h"
#include "tests/test_support/FullListener.h"
#include "tools/stream_server/FramePainter.h"
#include "tools/stream_server/TestStreamServer.h"

// Playbacks that come back by themselves when their server does, through the exports: the same
// windows play on after an outage, a stream that changed plays in its tile again and one that
// went leaves its tile empty, many
// outages leave nothing behind, a stop never waits for an attempt, and many playbacks of one
// server spread their attempts out.

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kFramePauseMs = 40;  // 25 frames a second
constexpr int kFrames = 3000;      // two minutes: the server never runs out
constexpr DWORD kLimitMs = 15000;
constexpr DWORD kSettleMs = 10000;
constexpr UINT kNotifyMessage = WM_APP + 11;

// The width of the pictures a frame callback was handed last, and how many it was handed.
// Written by the library's thread for the stream; read by the test's after it has waited.
struct CallbackSeen {
  std::atomic<int> calls{0};
  std::atomic<int> width{0};
};

void __cdecl NoteFrame(const TelvoroFrame* frame, void* context) {
  auto* seen = static_cast<CallbackSeen*>(context);
  seen->width.store(frame->width, std::memory_order_relaxed);
  seen->calls.fetch_add(1, std::memory_order_relaxed);
}
const char kLoopback[] = "127.0.0.1";

Event EventOf(WORD event, TelvoroPlayback playback, LPARAM stream) {
  return Event{MAKEWPARAM(event, playback), stream};
}

int CountOf(const std::vector<Event>& events, WORD event) {
  return static_cast<int>(std::count_if(
      events.begin(), events.end(), [&](const Event& told) { return LOWORD(told.code) == event; }));
}

class ReconnectPlaybackTest : public QuietLibraryTest {
 protected:
  void Serve(TestStreamServer* server, const std::vector<StreamRecord>& records) {
    server->SetQueryScript(QueryScript(records));
    server->SetStartScript(StartScript(records, kWidth, kHeight, kFrames, kFramePauseMs, false));
  }

  // Opens a playback of the server, sends its events to `events` and starts every stream.
  TelvoroPlayback OpenAndStart(const TestStreamServer& server, HostWindow* host,
                               EventWindow* events, int width = kWidth, int height = kHeight) {
    int offered[TELVORO_MAX_STREAMS] = {};
    int count = 0;
    TelvoroPlayback playback = 0;
    EXPECT_EQ(library.OpenPlayback(kLoopback, server.Port(), offered, &count, &playback), 0);
    if (events != nullptr) {
      EXPECT_EQ(library.SetPlaybackNotifyWindow(playback, events->Handle(), kNotifyMessage), 0);
    }
    EXPECT_EQ(library.StartPlayback(playback, offered, count, host->Handle(), width, height), 0);
    return playback;
  }

  // Pumps until the stream has delivered more than `than` frames.
  bool DeliversMore(TelvoroPlayback playback, int stream, uint64_t than) {
    return HostWindow::PumpUntil([&] { return Delivered(playback, stream) > than; }, kLimitMs);
  }

  bool WasTold(const EventWindow& events, WORD event, int count) {
    return HostWindow::PumpUntil([&] { return CountOf(events.events, event) >= count; }, kLimitMs);
  }

  // The server's connection threads, and what they hold, come and go for a while after the
  // server is back (longer on a busy machine), so the process is given a few seconds to settle
  // to at most `moreThreads` threads and `moreHandles` handles of each kind more than `base`;
  // expects it did, and returns the counts it ended with.
  static ProcessCounters ExpectSettledBackTo(const ProcessCounters& base, int moreThreads,
                                             int moreHandles = 2) {
    const auto within = [&](const ProcessCounters& now) {
      if (now.threads > base.threads + moreThreads) return false;
      for (const auto& [kind, count] : now.handles) {
        if (count > HandlesOf(base, kind) + moreHandles) return false;
      }
      return true;
    };
    ProcessCounters now = CountProcess();
    HostWindow::PumpUntil(
        [&] {
          now = CountProcess();
          return within(now);
        },
        kSettleMs);
    EXPECT_LE(now.threads, base.threads + moreThreads);
    for (const auto& [kind, count] : now.handles)
      EXPECT_LE(count, HandlesOf(base, kind) + moreHandles) << kind;
    return now;
  }

  static int HandlesOf(const ProcessCounters& counters, const std::string& kind) {
    const auto found = counters.handles.find(kind);
    return found == counters.handles.end() ? 0 : found->second;
  }

  // Stream 0's figures in the classic playback.
  TelvoroStreamStats ClassicStats() {
    TelvoroStreamStats stats = {};
    stats.cbSize = sizeof stats;
    library.GetStreamStats(0, &stats);
    return stats;
  }

  // Plays the server's streams in the classic playback until they deliver, then takes the
  // server away until the loss is told to `events` and brings it back.
  bool PlayClassicUntilLost(TestStreamServer* server, HostWindow* host, const EventWindow& events) {
    int offered[TELVORO_MAX_STREAMS] = {};
    int count = 0;
    if (library.InitStream(offered, &count, kLoopback, server->Port()) != 0) return false;
    if (library.Start(offered, count, host->Handle(), kWidth, kHeight) != 0) return false;
    if (!HostWindow::PumpUntil([&] { return ClassicStats().framesDelivered > 0; }, kLimitMs)) {
      return false;
    }
    server->Stop();
    return WasTold(events, TELVORO_EVENT_CONNECTION_LOST, 1) && server->Restart();
  }
};

// The server goes away for three seconds and comes back: the same windows play on, the host is
// told the loss once and then the comeback, and the playback holds no thread or handle more. The
// comeback's first packets come a second after its start reply, when the last packet before the
// outage is more than four seconds old: no stall is told for a connection that is a second old.
TEST_F(ReconnectPlaybackTest, AServerBackAfterThreeSecondsPlaysOnInTheSameWindows) {
  const std::vector<StreamRecord> records = VideoRecords({0, 1}, kWidth, kHeight);
  TestStreamServer server;
  Serve(&server, records);
  HostWindow host(2 * kWidth, kHeight);
  EventWindow events(kNotifyMessage);
  const TelvoroPlayback playback = OpenAndStart(server, &host, &events, 2 * kWidth, kHeight);
  ASSERT_TRUE(DeliversMore(playback, 0, 0));
  ASSERT_TRUE(DeliversMore(playback, 1, 0));
  const std::vector<HWND> windows = host.Children();
  const ProcessCounters playing = CountProcess();

  server.Stop();
  ASSERT_TRUE(WasTold(events, TELVORO_EVENT_CONNECTION_LOST, 1));
  HostWindow::Pump(3000);
  const uint64_t before = Delivered(playback, 0);
  const size_t requests = server.Requests().size();
  ServerScript lateFrames;
  lateFrames.Send(BuildStreamReply(records)).Pause(1000);
  server.SetStartScript(
      AppendFrames(&lateFrames, records, kWidth, kHeight, 1, kFrames, kFramePauseMs));
  const DWORD back = GetTickCount();
  ASSERT_TRUE(server.Restart());
  // The start request comes right before the server's first packet.
  DWORD asked = 0;
  ASSERT_TRUE(HostWindow::PumpUntil(
      [&] {
        if (asked == 0 && server.Requests().size() >= requests + 2) asked = GetTickCount();
        return Delivered(playback, 0) > before;
      },
      kLimitMs));
  const DWORD resumedMs = GetTickCount() - back;
  const DWORD firstFrameMs = GetTickCount() - (asked != 0 ? asked : back);
  ASSERT_TRUE(DeliversMore(playback, 1, Delivered(playback, 1)));
  ASSERT_TRUE(WasTold(events, TELVORO_EVENT_RECONNECTED, 1));

  ASSERT_EQ(events.events.size(), 2u)
      << "a stall told: " << CountOf(events.events, TELVORO_EVENT_STREAM_STALLED);
  EXPECT_EQ(events.events[0], EventOf(TELVORO_EVENT_CONNECTION_LOST, playback, -1));
  EXPECT_EQ(LOWORD(events.events[1].code), TELVORO_EVENT_RECONNECTED);
  EXPECT_GE(events.events[1].stream, 2) << "attempts: the server was away for three seconds";
  EXPECT_EQ(host.Children(), windows) << "the same renderers' windows";
  const TelvoroStreamStats stats = Stats(playback, 0);
  EXPECT_EQ(stats.reconnects, 1u);
  EXPECT_GE(stats.millisecondsWithoutConnection, 3000u);
  EXPECT_LT(stats.millisecondsWithoutConnection, 3000u + resumedMs + 1000u);
  EXPECT_LT(stats.millisecondsSinceReconnect, 5000u);
  std::printf(
      "frames again %lu ms after the server came back (%lu ms after its start request), "
      "after %d attempts; %llu ms without a connection\n",
      static_cast<unsigned long>(resumedMs), static_cast<unsigned long>(firstFrameMs),
      static_cast<int>(events.events[1].stream),
      static_cast<unsigned long long>(stats.millisecondsWithoutConnection));
  EXPECT_LT(firstFrameMs, 5000u);

  // The reconnect thread has ended.
  ExpectSettledBackTo(playing, 1);
  EXPECT_EQ(library.ClosePlayback(playback), 0);
}

// Stream 1 never sends and is told as stalled; then the server goes away and comes back with
// stream 0 alone sending again: stream 1 is still stalled, and no resume is told for it.
TEST_F(ReconnectPlaybackTest, AStreamStalledBeforeAnOutageIsNotToldAsResumedByTheComeback) {
  const std::vector<StreamRecord> records = VideoRecords({0, 1}, kWidth, kHeight);
  ServerScript script;
  script.Send(BuildStreamReply(records));
  AppendFrames(&script, VideoRecords({0}, kWidth, kHeight), kWidth, kHeight, 1, kFrames,
               kFramePauseMs);
  TestStreamServer server;
  server.SetQueryScript(QueryScript(records));
  server.SetStartScript(script);
  HostWindow host(2 * kWidth, kHeight);
  EventWindow events(kNotifyMessage);
  const TelvoroPlayback playback = OpenAndStart(server, &host, &events, 2 * kWidth, kHeight);
  ASSERT_EQ(library.SetPlaybackReconnect(playback, 1, 10, 50, 5000), 0);
  ASSERT_TRUE(WasTold(events, TELVORO_EVENT_STREAM_STALLED, 1));

  server.Stop();
  ASSERT_TRUE(WasTold(events, TELVORO_EVENT_CONNECTION_LOST, 1));
  ASSERT_TRUE(server.Restart());
  ASSERT_TRUE(WasTold(events, TELVORO_EVENT_RECONNECTED, 1));
  ASSERT_TRUE(DeliversMore(playback, 0, Delivered(playback, 0)));
  // Three times the longest the library waits between two looks at its streams: a resume
  // would have been told by now.
  HostWindow::Pump(1500);

  EXPECT_EQ(CountOf(events.events, TELVORO_EVENT_STREAM_RESUMED), 0);
  EXPECT_EQ(events.events.front(), EventOf(TELVORO_EVENT_STREAM_STALLED, playback, 1));
  EXPECT_EQ(library.ClosePlayback(playback), 0);
}

// The server closes every connection: the end of the packet connection reaches the playback at
// once, so the loss is told and the first attempt follows after the first delay alone, not
// after the next look of a poll. The server is back right away, so that attempt is seen there.
TEST_F(ReconnectPlaybackTest, TheFirstAttemptFollowsTheCloseAfterTheFirstDelayAlone) {
  constexpr int kDelayMs = 50;  // each delay drawn between 25 and 50 ms
  const std::vector<StreamRecord> records = VideoRecords({0}, kWidth, kHeight);
  TestStreamServer server;
  Serve(&server, records);
  HostWindow host(kWidth, kHeight);
  EventWindow events(kNotifyMessage);
  const TelvoroPlayback playback = OpenAndStart(server, &host, &events);
  ASSERT_EQ(library.SetPlaybackReconnect(playback, 1, kDelayMs, kDelayMs, 5000), 0);
  ASSERT_TRUE(DeliversMore(playback, 0, 0));
  const size_t requests = server.Requests().size();

  const auto closed = std::chrono::steady_clock::now();
  const auto since = [&] {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - closed)
                                      .count());
  };
  server.Stop();
  ASSERT_TRUE(server.Restart());
  const long long restartedMs = since();
  long long toldMs = -1;
  long long attemptMs = -1;
  ASSERT_TRUE(HostWindow::PumpUntil(
      [&] {
        if (toldMs < 0 && CountOf(events.events, TELVORO_EVENT_CONNECTION_LOST) > 0) {
          toldMs = since();
        }
        if (attemptMs < 0 && server.Requests().size() > requests) attemptMs = since();
        return toldMs >= 0 && attemptMs >= 0;
      },
      kLimitMs))
      << "the loss is told and an attempt comes";
  ASSERT_TRUE(WasTold(events, TELVORO_EVENT_RECONNECTED, 1));
  const TelvoroStreamStats stats = Stats(playback, 0);
  std::printf(
      "server back after %lld ms; loss told after %lld ms, first attempt after %lld ms; "
      "%llu ms without a connection over %lld ms until the comeback was seen\n",
      restartedMs, toldMs, attemptMs,
      static_cast<unsigned long long>(stats.millisecondsWithoutConnection), since());
  // Generous for a loaded machine (the attempt's connect and the server's accept come on top of
  // the delay); a poll's look, up to half a second, does not fit.
  EXPECT_LT(toldMs, 150);
  EXPECT_LT(attemptMs, kDelayMs + 250);
  EXPECT_GE(stats.millisecondsWithoutConnection + 50, static_cast<unsigned long long>(attemptMs))
      << "counted from the close, not from the look that found it";
  EXPECT_EQ(library.ClosePlayback(playback), 0);
}

// Back with stream 1 at another size and stream 2 gone: stream 0 plays on in its window, stream
// 1 gets a renderer of its own in its tile and plays there, the gone stream's tile is empty;
// each told by its event, and no other renderer window is made anew.
TEST_F(ReconnectPlaybackTest, AChangedStreamIsRebuiltInItsTileAGoneOneLeavesItEmpty) {
  const std::vector<StreamRecord> records = VideoRecords({0, 1, 2}, kWidth, kHeight);
  TestStreamServer server;
  Serve(&server, records);
  HostWindow host(3 * kWidth, kHeight);
  EventWindow events(kNotifyMessage);
  const TelvoroPlayback playback = OpenAndStart(server, &host, &events, 3 * kWidth, kHeight);
  for (int stream = 0; stream < 3; ++stream) ASSERT_TRUE(DeliversMore(playback, stream, 0));
  const std::vector<HWND> windows = host.Children();
  ASSERT_EQ(windows.size(), 3u);
  // The tiles in reading order, top to bottom and left to right, are streams 0, 1 and 2.
  const auto inTileOrder = [&](std::vector<HWND> children) {
    std::sort(children.begin(), children.end(), [&](HWND a, HWND b) {
      const RECT first = host.ChildRect(a);
      const RECT second = host.ChildRect(b);
      return std::make_pair(first.top, first.left) < std::make_pair(second.top, second.left);
    });
    return children;
  };
  const std::vector<HWND> tiles = inTileOrder(windows);
  const RECT changedTile = host.ChildRect(tiles[1]);
  CallbackSeen called;
  ASSERT_EQ(library.SetPlaybackFrameCallback(playback, 1, NoteFrame, &called, 0), 0);

  server.Stop();
  ASSERT_TRUE(WasTold(events, TELVORO_EVENT_CONNECTION_LOST, 1));
  const ChangedComeback comeback =
      ComebackChanged(records, kWidth, kHeight, kFrames, kFramePauseMs);
  server.SetQueryScript(comeback.query);
  server.SetStartScript(comeback.start);
  const uint64_t delivered[3] = {Delivered(playback, 0), Delivered(playback, 1),
                                 Delivered(playback, 2)};
  ASSERT_TRUE(server.Restart());
  ASSERT_TRUE(WasTold(events, TELVORO_EVENT_RECONNECTED, 1));
  ASSERT_TRUE(DeliversMore(playback, 0, delivered[0]));
  ASSERT_TRUE(DeliversMore(playback, 1, delivered[1])) << "the changed stream plays again";
  const int callsBefore = called.calls.load(std::memory_order_relaxed);
  HostWindow::Pump(1000);
  EXPECT_GT(called.calls.load(std::memory_order_relaxed), callsBefore)
      << "the rebuilt stream keeps its frame callback";
  EXPECT_EQ(called.width.load(std::memory_order_relaxed), kWidth / 2) << "at its new size";

  const std::vector<Event> told(events.events.begin() + 2, events.events.end());
  EXPECT_EQ(told, (std::vector<Event>{EventOf(TELVORO_EVENT_STREAM_CHANGED, playback, 1),
                                      EventOf(TELVORO_EVENT_STREAM_GONE, playback, 2)}));
  EXPECT_EQ(Delivered(playback, 2), delivered[2]);
  const std::vector<HWND> now = inTileOrder(host.Children());
  ASSERT_EQ(now.size(), 3u);
  EXPECT_EQ(now[0], tiles[0]) << "stream 0 keeps its renderer";
  EXPECT_NE(now[1], tiles[1]) << "stream 1 has a renderer of its own";
  EXPECT_EQ(now[2], tiles[2]) << "the gone stream keeps its renderer";
  const auto visible = [&] {
    std::vector<bool> shown;
    for (HWND window : inTileOrder(host.Children())) shown.push_back(IsWindowVisible(window) != 0);
    return shown;
  };
  EXPECT_EQ(visible(), (std::vector<bool>{true, true, false}));
  const RECT rebuiltTile = host.ChildRect(now[1]);
  EXPECT_TRUE(EqualRect(&rebuiltTile, &changedTile)) << "in the changed stream's tile";
#ifdef TELVORO_TEST_GDI_RENDERER
  // The frames are bars of the stream's colour in a bright and a dark shade.
  const FramePainter::Colour bright = FramePainter::StreamColour(1);
  const ScreenPicture picture(host.Handle(), 3 * kWidth, kHeight);
  const double share =
      picture.ShareOf(rebuiltTile, {bright.red, bright.green, bright.blue}, 24) +
      picture.ShareOf(rebuiltTile,
                      {static_cast<uint8_t>(bright.red / 4), static_cast<uint8_t>(bright.green / 4),
                       static_cast<uint8_t>(bright.blue / 4)},
                      24);
  // The frame number's black band covers much of a frame of half the height.
  EXPECT_GE(share, 0.1) << "the changed stream's picture shows in its tile";
#endif
  // A resize keeps the gone stream's tile empty and shows the rebuilt one.
  ASSERT_EQ(library.ResizePlayback(playback, 3 * kWidth - 30, kHeight), 0);
  EXPECT_EQ(visible(), (std::vector<bool>{true, true, false}));
  EXPECT_EQ(library.ClosePlayback(playback), 0);
}

// A hundred outages of a playback of two streams: each one ends with both streams playing
// again, and the process holds no more threads, handles or memory after them than after one,
// but for objects the process makes once, at whichever outage it first needs them. Measured:
// one or two events more, at outages 7, 9, 37 or 38 of different runs, made on the test's
// thread while it restarts the in-process server and kept after the playback has been closed
// (so not the playback's; a standard mutex of this toolchain makes its kernel event the first
// time two threads meet in it). A handle left behind by each outage would be 99 more.
TEST_F(ReconnectPlaybackTest, AHundredOutagesEachComeBackAndLeaveNothingBehind) {
  constexpr int kOutages = 100;
  // At most one handle of a kind per ten outages.
  constexpr int kMadeOnceHandles = kOutages / 10;
  const std::vector<StreamRecord> records = VideoRecords({0, 1}, kWidth, kHeight);
  TestStreamServer server;
  Serve(&server, records);
  HostWindow host(2 * kWidth, kHeight);
  EventWindow events(kNotifyMessage);
  const TelvoroPlayback playback = OpenAndStart(server, &host, &events, 2 * kWidth, kHeight);
  ASSERT_EQ(library.SetPlaybackReconnect(playback, 1, 10, 50, 5000), 0);
  ProcessCounters afterFirst = {};
  const DWORD start = GetTickCount();
  for (int cycle = 1; cycle <= kOutages; ++cycle) {
    SCOPED_TRACE("outage " + std::to_string(cycle));
    const uint64_t before[2] = {Delivered(playback, 0), Delivered(playback, 1)};
    server.Stop();
    ASSERT_TRUE(WasTold(events, TELVORO_EVENT_CONNECTION_LOST, cycle));
    ASSERT_TRUE(server.Restart());
    ASSERT_TRUE(WasTold(events, TELVORO_EVENT_RECONNECTED, cycle));
    ASSERT_TRUE(DeliversMore(playback, 0, before[0]));
    ASSERT_TRUE(DeliversMore(playback, 1, before[1]));
    if (cycle == 1) {
      HostWindow::Pump(300);
      afterFirst = CountProcess();
    }
  }
  const DWORD took = GetTickCount() - start;
  const ProcessCounters afterAll = ExpectSettledBackTo(afterFirst, 2, kMadeOnceHandles);
  std::printf("100 outages in %lu ms; threads %d then %d, private bytes %lu KiB then %lu KiB\n",
              static_cast<unsigned long>(took), afterFirst.threads, afterAll.threads,
              static_cast<unsigned long>(afterFirst.privateBytes / 1024),
              static_cast<unsigned long>(afterAll.privateBytes / 1024));
  EXPECT_EQ(Stats(playback, 0).reconnects, static_cast<unsigned>(kOutages));
  EXPECT_LE(afterAll.privateBytes, afterFirst.privateBytes + 8 * 1024 * 1024);
  EXPECT_EQ(library.ClosePlayback(playback), 0);
}

// A stop while the playback waits to try again, while its connect neither completes nor fails,
// and while the server's reply comes a byte at a time, takes no longer than a stop of a
// playback whose server is there (the figures are printed, the bound only says it did not wait
// for the attempt).
TEST_F(ReconnectPlaybackTest, AStopNeverWaitsForADelayOrAnAttempt) {
  const std::vector<StreamRecord> records = VideoRecords({0}, kWidth, kHeight);
  enum class Holdup { None, Delay, Connect, Dribble };
  const struct {
    const char* name;
    Holdup holdup;
    int firstDelayMs;
  } cases[] = {
      {"nothing (the server is there)", Holdup::None, 500},
      {"a delay", Holdup::Delay, 600000},
      {"a connect to a full listener", Holdup::Connect, 10},
      {"a dribbling reply", Holdup::Dribble, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestStreamServer server;
    Serve(&server, records);
    HostWindow host(kWidth, kHeight);
    EventWindow events(kNotifyMessage);
    const TelvoroPlayback playback = OpenAndStart(server, &host, &events);
    ASSERT_EQ(library.SetPlaybackReconnect(playback, 1, c.firstDelayMs, c.firstDelayMs, 5000), 0);
    ASSERT_TRUE(DeliversMore(playback, 0, 0));
    std::unique_ptr<FullListener> full;
    if (c.holdup != Holdup::None) {
      server.Stop();
      ASSERT_TRUE(WasTold(events, TELVORO_EVENT_CONNECTION_LOST, 1));
    }
    if (c.holdup == Holdup::Connect) {
      full = std::make_unique<FullListener>(server.Port());
      ASSERT_TRUE(full->IsFull());
    }
    if (c.holdup == Holdup::Dribble) {
      ServerScript dribble;
      for (uint8_t byte : BuildStreamReply(records)) dribble.Send({byte}).Pause(200);
      server.SetQueryScript(dribble);
      ASSERT_TRUE(server.Restart());
    }
    HostWindow::Pump(500);
    const DWORD begin = GetTickCount();
    EXPECT_EQ(library.StopPlayback(playback), 0);
    const DWORD took = GetTickCount() - begin;
    std::printf("StopPlayback during %s: %lu ms\n", c.name, static_cast<unsigned long>(took));
    EXPECT_LT(took, 2000u);
    EXPECT_EQ(CountOf(events.events, TELVORO_EVENT_RECONNECTED), 0);
    EXPECT_EQ(library.ClosePlayback(playback), 0);
  }
}

// Sixteen playbacks of one server that goes away and comes back: every one plays on, and their
// comebacks spread over the jitter of their delays rather than all at one moment.
TEST_F(ReconnectPlaybackTest, SixteenPlaybacksOfOneServerAllComeBackSpreadOut) {
  constexpr int kPlaybacks = 16;
  const std::vector<StreamRecord> records = VideoRecords({0}, kWidth / 2, kHeight / 2);
  TestStreamServer server;
  server.SetQueryScript(QueryScript(records));
  server.SetStartScript(
      StartScript(records, kWidth / 2, kHeight / 2, kFrames, kFramePauseMs, false));
  HostWindow host(4 * kWidth / 2, 4 * kHeight / 2);
  EventWindow events(kNotifyMessage);
  std::vector<HostWindow> unused;
  std::vector<TelvoroPlayback> playbacks;
  for (int i = 0; i < kPlaybacks; ++i) {
    playbacks.push_back(OpenAndStart(server, &host, &events, kWidth / 2, kHeight / 2));
    ASSERT_EQ(library.SetPlaybackReconnect(playbacks.back(), 1, 1000, 8000, 5000), 0);
  }
  for (TelvoroPlayback playback : playbacks) ASSERT_TRUE(DeliversMore(playback, 0, 0));

  server.Stop();
  ASSERT_TRUE(WasTold(events, TELVORO_EVENT_CONNECTION_LOST, kPlaybacks));
  HostWindow::Pump(200);
  ASSERT_TRUE(server.Restart());
  std::vector<DWORD> comebacks(kPlaybacks, 0);
  const DWORD back = GetTickCount();
  ASSERT_TRUE(HostWindow::PumpUntil(
      [&] {
        for (const Event& told : events.events) {
          if (LOWORD(told.code) != TELVORO_EVENT_RECONNECTED) continue;
          for (int i = 0; i < kPlaybacks; ++i) {
            if (HIWORD(told.code) == playbacks[i] && comebacks[i] == 0) {
              comebacks[i] = GetTickCount() - back + 1;
            }
          }
        }
        return std::count(comebacks.begin(), comebacks.end(), 0u) == 0;
      },
      kLimitMs));
  const auto [first, last] = std::minmax_element(comebacks.begin(), comebacks.end());
  std::printf("16 playbacks came back from %lu to %lu ms after the server\n",
              static_cast<unsigned long>(*first), static_cast<unsigned long>(*last));
  // Each first delay lies between 500 and 1000 ms: spread over a good part of that.
  EXPECT_GE(*last - *first, 150u);
  for (TelvoroPlayback playback : playbacks) {
    EXPECT_TRUE(DeliversMore(playback, 0, Delivered(playback, 0)));
    EXPECT_EQ(library.ClosePlayback(playback), 0);
  }
}

// The classic playback stays lost until the host turns the comeback on; then it comes back as
// one by handle does, and so do its later playbacks, also after a Telvoro_Uninit. Settings
// outside their ranges are refused.
TEST_F(ReconnectPlaybackTest, TheClassicPlaybackComesBackOnceTurnedOnUntilTurnedOff) {
  const std::vector<StreamRecord> records = VideoRecords({0}, kWidth, kHeight);
  TestStreamServer server;
  Serve(&server, records);
  HostWindow host(kWidth, kHeight);
  EventWindow events(kNotifyMessage);
  ASSERT_EQ(library.SetNotifyWindow(events.Handle(), kNotifyMessage), 0);
  ASSERT_TRUE(PlayClassicUntilLost(&server, &host, events));
  HostWindow::Pump(2000);
  EXPECT_EQ(CountOf(events.events, TELVORO_EVENT_RECONNECTED), 0);
  EXPECT_EQ(ClassicStats().connectionOpen, 0);

  ASSERT_EQ(library.SetPlaybackReconnect(0, 1, 50, 200, 5000), 0);
  // The next loss is what it acts on: the host stops and starts to get one, or it comes at once
  // for a loss under way once the monitor looks again.
  ASSERT_TRUE(WasTold(events, TELVORO_EVENT_RECONNECTED, 1));
  const uint64_t before = ClassicStats().framesDelivered;
  EXPECT_TRUE(
      HostWindow::PumpUntil([&] { return ClassicStats().framesDelivered > before; }, kLimitMs));
  EXPECT_EQ(ClassicStats().reconnects, 1u);
  EXPECT_EQ(library.Stop(), 0);

  // The event target and the settings outlast the playback, a Telvoro_Uninit among them.
  events.events.clear();
  EXPECT_EQ(library.Uninit(), 0);
  ASSERT_EQ(library.Init(), 1);
  ASSERT_TRUE(PlayClassicUntilLost(&server, &host, events));
  EXPECT_TRUE(WasTold(events, TELVORO_EVENT_RECONNECTED, 1));
  EXPECT_EQ(events.events.front(), EventOf(TELVORO_EVENT_CONNECTION_LOST, 0, -1));
  EXPECT_EQ(library.Stop(), 0);
  ASSERT_EQ(library.SetPlaybackReconnect(0, 0, 500, 8000, 5000), 0);
  EXPECT_EQ(library.SetNotifyWindow(nullptr, 0), 0);

  const struct {
    const char* name;
    int enabled, first, longest, silence;
  } refused[] = {
      {"enabled 2", 2, 500, 8000, 5000},
      {"first delay 9 ms", 1, 9, 8000, 5000},
      {"longest below first", 1, 500, 499, 5000},
      {"longest past an hour", 1, 500, 3600001, 5000},
      {"silence 99 ms", 1, 500, 8000, 99},
      {"first past ten minutes", 1, 600001, 3600000, 5000},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(library.SetPlaybackReconnect(0, r.enabled, r.first, r.longest, r.silence), -1);
    EXPECT_EQ(library.GetLastError(), TELVORO_ERROR_BAD_ARGUMENT);
  }
}

}  // namespace
