#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <uuids.h>

#include "tests/api/ApiTestHelpers.h"
#include "tests/api/HostWindow.h"
#include "tests/api/QuietLibraryTest.h"
#include "tests/api/TelvoroLibrary.h"
#include "tools/stream_server/TestStreamServer.h"

// What Telvoro_GetPlaybackState tells a host through a playback's life: prepared, starting and
// running, the connection lost and coming back with one stream changed and one gone, stopped,
// its window destroyed; each stream's type, size and rate as its media type gives them, and a
// chosen stream the server left out.

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kFramePauseMs = 40;  // 25 frames a second
constexpr int kFrames = 3000;      // two minutes: the server never runs out
constexpr DWORD kLimitMs = 15000;
const char kLoopback[] = "127.0.0.1";

struct StreamExpected {
  int number;
  int status;
  GUID subtype;
  int width;
  int height;
  double framesPerSecond;
};

void ExpectStreams(const TelvoroPlaybackState& state, const std::vector<StreamExpected>& expected) {
  ASSERT_EQ(state.streamCount, static_cast<int>(expected.size()));
  for (size_t index = 0; index < expected.size(); ++index) {
    const TelvoroStreamState& stream = state.streams[index];
    const StreamExpected& want = expected[index];
    SCOPED_TRACE("entry " + std::to_string(index));
    EXPECT_EQ(stream.streamNumber, want.number);
    EXPECT_EQ(stream.status, want.status);
    EXPECT_TRUE(IsEqualGUID(stream.subtype, want.subtype));
    EXPECT_EQ(stream.width, want.width);
    EXPECT_EQ(stream.height, want.height);
    EXPECT_DOUBLE_EQ(stream.framesPerSecond, want.framesPerSecond);
    EXPECT_EQ(stream.decodedByLibrary, 0);
  }
  for (int index = state.streamCount; index < TELVORO_MAX_STREAMS; ++index) {
    const TelvoroStreamState empty = {};
    EXPECT_EQ(std::memcmp(&state.streams[index], &empty, sizeof empty), 0) << "entry " << index;
  }
}

class PlaybackStateTest : public QuietLibraryTest {
 protected:
  void Serve(TestStreamServer* server, const std::vector<StreamRecord>& records) {
    server->SetQueryScript(QueryScript(records));
    server->SetStartScript(StartScript(records, kWidth, kHeight, kFrames, kFramePauseMs, false));
  }

  TelvoroPlaybackState State(TelvoroPlayback playback) {
    TelvoroPlaybackState state;
    std::memset(&state, 0xEE, sizeof state);
    state.cbSize = sizeof state;
    EXPECT_EQ(library.GetPlaybackState(playback, &state), 0) << library.GetLastError();
    return state;
  }

  // Answers the window messages until the playback's state satisfies `done`.
  bool StateBecomes(TelvoroPlayback playback,
                    const std::function<bool(const TelvoroPlaybackState&)>& done) {
    return HostWindow::PumpUntil([&] { return done(State(playback)); }, kLimitMs);
  }

  // As StateBecomes, but answers only the messages sent to this thread's windows: the posted
  // ones, the request to rebuild a changed stream among them, stay queued.
  bool StateBecomesLeavingPosted(TelvoroPlayback playback,
                                 const std::function<bool(const TelvoroPlaybackState&)>& done) {
    const DWORD start = GetTickCount();
    while (!done(State(playback))) {
      if (GetTickCount() - start > kLimitMs) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_SENDMESSAGE);
      MSG message;
      PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    return true;
  }

  static bool Is(const TelvoroPlaybackState& state, int kind, int connectionOpen) {
    return state.state == kind && state.connectionOpen == connectionOpen;
  }
};

// Chosen: 0, 1, 2 and 5, which the server does not offer. After the outage stream 1 comes back
// at half its size and stream 2 is gone; stream 1 is changed until its chain is built again on
// this thread, and then plays at its new size.
TEST_F(PlaybackStateTest, TheStateFollowsStartOutageComebackAndStop) {
  const std::vector<StreamRecord> records = VideoRecords({0, 1, 2}, kWidth, kHeight);
  TestStreamServer server;
  Serve(&server, records);
  HostWindow host(3 * kWidth, kHeight);
  int offered[TELVORO_MAX_STREAMS] = {};
  int count = 0;
  TelvoroPlayback playback = 0;
  ASSERT_EQ(library.OpenPlayback(kLoopback, server.Port(), offered, &count, &playback), 0);
  TelvoroPlaybackState state = State(playback);
  EXPECT_EQ(state.state, TELVORO_PLAYBACK_PREPARED);
  EXPECT_EQ(state.connectionOpen, 0);
  ExpectStreams(state, {});

  int chosen[TELVORO_MAX_STREAMS] = {0, 1, 2, 5};
  ASSERT_EQ(library.StartPlayback(playback, chosen, 4, host.Handle(), 3 * kWidth, kHeight), 0);
  const DWORD started = GetTickCount();
  state = State(playback);
  EXPECT_TRUE(state.state == TELVORO_PLAYBACK_STARTING || state.state == TELVORO_PLAYBACK_RUNNING)
      << state.state;
  ASSERT_TRUE(StateBecomes(
      playback, [](const TelvoroPlaybackState& s) { return Is(s, TELVORO_PLAYBACK_RUNNING, 1); }));
  const DWORD runningMs = GetTickCount() - started;
  const double fps = kFramesPerSecond;
  const StreamExpected playing[3] = {
      {0, TELVORO_STREAM_PLAYING, MEDIASUBTYPE_RGB24, kWidth, kHeight, fps},
      {1, TELVORO_STREAM_PLAYING, MEDIASUBTYPE_RGB24, kWidth, kHeight, fps},
      {2, TELVORO_STREAM_PLAYING, MEDIASUBTYPE_RGB24, kWidth, kHeight, fps}};
  const StreamExpected leftOut = {5, TELVORO_STREAM_GONE, GUID{}, 0, 0, 0.0};
  ExpectStreams(State(playback), {playing[0], playing[1], playing[2], leftOut});

  const DWORD stopped = GetTickCount();
  server.Stop();
  ASSERT_TRUE(StateBecomes(playback, [](const TelvoroPlaybackState& s) {
    return Is(s, TELVORO_PLAYBACK_RECONNECTING, 0);
  }));
  const DWORD reconnectingMs = GetTickCount() - stopped;
  const ChangedComeback comeback =
      ComebackChanged(records, kWidth, kHeight, kFrames, kFramePauseMs);
  server.SetQueryScript(comeback.query);
  server.SetStartScript(comeback.start);
  ASSERT_TRUE(server.Restart());
  const DWORD restarted = GetTickCount();

  const StreamExpected gone = {2, TELVORO_STREAM_GONE, MEDIASUBTYPE_RGB24, kWidth, kHeight, fps};
  ASSERT_TRUE(StateBecomesLeavingPosted(
      playback, [](const TelvoroPlaybackState& s) { return Is(s, TELVORO_PLAYBACK_RUNNING, 1); }));
  const DWORD backMs = GetTickCount() - restarted;
  std::printf(
      "[ figure   ] running %lu ms after the start returned, reconnecting %lu ms after the "
      "server went, running again %lu ms after it came back\n",
      static_cast<unsigned long>(runningMs), static_cast<unsigned long>(reconnectingMs),
      static_cast<unsigned long>(backMs));
  const StreamExpected waiting = {1,  TELVORO_STREAM_CHANGED, MEDIASUBTYPE_RGB24, kWidth, kHeight,
                                  fps};
  ExpectStreams(State(playback), {playing[0], waiting, gone, leftOut});

  const StreamExpected rebuilt = {
      1, TELVORO_STREAM_PLAYING, MEDIASUBTYPE_RGB24, kWidth / 2, kHeight / 2, fps};
  ASSERT_TRUE(StateBecomes(playback, [](const TelvoroPlaybackState& s) {
    return s.streams[1].status == TELVORO_STREAM_PLAYING;
  }));
  state = State(playback);
  EXPECT_TRUE(Is(state, TELVORO_PLAYBACK_RUNNING, 1));
  ExpectStreams(state, {playing[0], rebuilt, gone, leftOut});

  ASSERT_EQ(library.StopPlayback(playback), 0);
  state = State(playback);
  EXPECT_TRUE(Is(state, TELVORO_PLAYBACK_ENDED, 0));
  ExpectStreams(state, {});
  ASSERT_EQ(library.ClosePlayback(playback), 0);
  EXPECT_EQ(library.GetPlaybackState(playback, &state), -1);
  EXPECT_EQ(library.GetLastError(), TELVORO_ERROR_BAD_ARGUMENT) << "a closed handle";
}

// The classic playback is playback 0: nothing to tell before its first Telvoro_InitStream;
// without reconnects a lost connection leaves it running with the connection closed; after its
// stop it has ended, until a Telvoro_InitStream that fails leaves it with nothing to tell again.
TEST_F(PlaybackStateTest, TheClassicPlaybackIsPlaybackZero) {
  TelvoroPlaybackState state = {};
  state.cbSize = sizeof state;
  EXPECT_EQ(library.GetPlaybackState(0, &state), -1);
  EXPECT_EQ(library.GetLastError(), TELVORO_ERROR_OUT_OF_ORDER) << "before Telvoro_InitStream";

  const std::vector<StreamRecord> records = VideoRecords({3}, kWidth, kHeight);
  TestStreamServer server;
  Serve(&server, records);
  HostWindow host(kWidth, kHeight);
  int offered[TELVORO_MAX_STREAMS] = {};
  int count = 0;
  ASSERT_EQ(library.InitStream(offered, &count, kLoopback, server.Port()), 0);
  EXPECT_TRUE(Is(State(0), TELVORO_PLAYBACK_PREPARED, 0));
  ASSERT_EQ(library.Start(offered, count, host.Handle(), kWidth, kHeight), 0);
  ASSERT_TRUE(StateBecomes(
      0, [](const TelvoroPlaybackState& s) { return Is(s, TELVORO_PLAYBACK_RUNNING, 1); }));
  ExpectStreams(State(0), {{3, TELVORO_STREAM_PLAYING, MEDIASUBTYPE_RGB24, kWidth, kHeight,
                            static_cast<double>(kFramesPerSecond)}});

  server.Stop();
  ASSERT_TRUE(StateBecomes(0, [](const TelvoroPlaybackState& s) { return s.connectionOpen == 0; }));
  HostWindow::Pump(600);  // a reconnect would have begun by now
  EXPECT_EQ(State(0).state, TELVORO_PLAYBACK_RUNNING) << "reconnects are off";

  ASSERT_EQ(library.Stop(), 0);
  state = State(0);
  EXPECT_TRUE(Is(state, TELVORO_PLAYBACK_ENDED, 0));
  ExpectStreams(state, {});
  // The server is away: this InitStream fails and undoes the Telvoro_Init.
  EXPECT_EQ(library.InitStream(offered, &count, kLoopback, server.Port()), -1);
  ASSERT_EQ(library.Init(), 1);
  EXPECT_EQ(library.GetPlaybackState(0, &state), -1);
  EXPECT_EQ(library.GetLastError(), TELVORO_ERROR_OUT_OF_ORDER) << "after a failed InitStream";
}

// A graph stopped because the host's window went has ended, although the playback stays until
// the host takes it down.
TEST_F(PlaybackStateTest, APlaybackWhoseWindowIsDestroyedHasEnded) {
  const std::vector<StreamRecord> records = VideoRecords({0}, kWidth, kHeight);
  TestStreamServer server;
  Serve(&server, records);
  auto host = std::make_unique<HostWindow>(kWidth, kHeight);
  int offered[TELVORO_MAX_STREAMS] = {};
  int count = 0;
  TelvoroPlayback playback = 0;
  ASSERT_EQ(library.OpenPlayback(kLoopback, server.Port(), offered, &count, &playback), 0);
  ASSERT_EQ(library.StartPlayback(playback, offered, count, host->Handle(), kWidth, kHeight), 0);
  ASSERT_TRUE(StateBecomes(
      playback, [](const TelvoroPlaybackState& s) { return Is(s, TELVORO_PLAYBACK_RUNNING, 1); }));
  host.reset();
  EXPECT_TRUE(StateBecomes(
      playback, [](const TelvoroPlaybackState& s) { return s.state == TELVORO_PLAYBACK_ENDED; }));
  EXPECT_EQ(library.ClosePlayback(playback), 0);
}

struct BadRecord {
  const char* what;
  TelvoroPlayback playback;
  bool null;
  unsigned int cbSize;
};

// A record too small, none, or an unknown handle is refused; a host built against a later,
// larger record keeps what lies past this version's fields.
TEST_F(PlaybackStateTest, TheRecordIsVersionedByItsSize) {
  const std::vector<StreamRecord> records = VideoRecords({0}, kWidth, kHeight);
  TestStreamServer server;
  Serve(&server, records);
  int offered[TELVORO_MAX_STREAMS] = {};
  int count = 0;
  TelvoroPlayback playback = 0;
  ASSERT_EQ(library.OpenPlayback(kLoopback, server.Port(), offered, &count, &playback), 0);

  const BadRecord refused[] = {
      {"no record", playback, true, sizeof(TelvoroPlaybackState)},
      {"cbSize 0", playback, false, 0},
      {"cbSize below the first version", playback, false, TELVORO_PLAYBACK_STATE_V1_SIZE - 1},
      {"an unknown handle", 12345, false, sizeof(TelvoroPlaybackState)},
  };
  for (const BadRecord& bad : refused) {
    TelvoroPlaybackState state = {};
    state.cbSize = bad.cbSize;
    EXPECT_EQ(library.GetPlaybackState(bad.playback, bad.null ? nullptr : &state), -1) << bad.what;
    EXPECT_EQ(library.GetLastError(), TELVORO_ERROR_BAD_ARGUMENT) << bad.what;
  }

  struct Later {
    TelvoroPlaybackState known;
    unsigned char added[16];
  } later;
  std::memset(&later, 0xEE, sizeof later);
  later.known.cbSize = sizeof later;
  ASSERT_EQ(library.GetPlaybackState(playback, &later.known), 0);
  EXPECT_EQ(later.known.cbSize, sizeof later);
  EXPECT_EQ(later.known.state, TELVORO_PLAYBACK_PREPARED);
  for (unsigned char byte : later.added) EXPECT_EQ(byte, 0xEE);
  EXPECT_EQ(library.ClosePlayback(playback), 0);
}

}  // namespace
