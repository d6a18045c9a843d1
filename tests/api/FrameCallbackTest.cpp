#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "tests/api/ApiTestHelpers.h"
#include "tests/api/HostWindow.h"
#include "tests/api/PlaybackFixture.h"
#include "tests/api/TestFiles.h"

// The decoded pictures handed to the host: a frame callback per stream, on threads of the
// library, and the latest picture copied into a buffer of the host's, both as BGRA. Through the
// exports, against the in-process stream server's painted RGB24 frames.

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr DWORD kLimitMs = 10000;
constexpr int kGraphStartMs = 1000;
constexpr int kFramePauseMs = 1000 / kFramesPerSecond;

// A painted RGB24 frame (bottom-up) as the library hands it out: BGRA, the top row first.
Bytes AsBgra(const Bytes& rgb24) {
  Bytes bgra;
  for (int y = kHeight - 1; y >= 0; --y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* pixel = &rgb24[(static_cast<size_t>(y) * kWidth + x) * 3];
      bgra.insert(bgra.end(), {pixel[0], pixel[1], pixel[2], 0xFF});
    }
  }
  return bgra;
}

// What one stream's callback saw. Written by the library's thread for the stream, read by the
// test's thread after it has waited; `calls` orders the rest (release, acquire).
struct Seen {
  std::atomic<int> calls{0};
  DWORD sleepMs = 0;  // how long each call takes
  // Of the last call:
  Bytes pixels;
  TelvoroFrame frame = {};
  bool frameNumbersRose = true;
  bool arrivalsRose = true;
  DWORD thread = 0;
  // What calls back into the library answered from inside the callback, once.
  TelvoroLibrary* library = nullptr;
  bool askInside = false;
  int statsInside = 1;
  int stopInside = 0;
  int stopErrorInside = 0;
  int clearInside = 0;
  int clearErrorInside = 0;
};

void __cdecl CountFrame(const TelvoroFrame* frame, void* context) {
  Seen& seen = *static_cast<Seen*>(context);
  if (seen.calls.load(std::memory_order_relaxed) > 0) {
    seen.frameNumbersRose = seen.frameNumbersRose && frame->frameNumber > seen.frame.frameNumber;
    seen.arrivalsRose =
        seen.arrivalsRose && frame->arrivalMicroseconds >= seen.frame.arrivalMicroseconds;
  }
  seen.frame = *frame;
  seen.pixels.assign(frame->pixels, frame->pixels + static_cast<size_t>(frame->stride) *
                                                        static_cast<size_t>(frame->height));
  seen.thread = GetCurrentThreadId();
  if (seen.askInside) {
    seen.askInside = false;
    TelvoroStreamStats stats = {};
    stats.cbSize = sizeof stats;
    seen.statsInside = seen.library->GetStreamStats(frame->streamNumber, &stats);
    seen.stopInside = seen.library->Stop();
    seen.stopErrorInside = seen.library->GetLastError();
    seen.clearInside =
        seen.library->SetPlaybackFrameCallback(0, frame->streamNumber, nullptr, nullptr, 0);
    seen.clearErrorInside = seen.library->GetLastError();
  }
  if (seen.sleepMs != 0) Sleep(seen.sleepMs);
  seen.calls.fetch_add(1, std::memory_order_release);
}

class FrameCallbackTest : public PlaybackFixture {
 protected:
  FrameCallbackTest() : PlaybackFixture(kWidth * 3, kHeight * 3) {}

  void TearDown() override {
    quiet.reset();
    PlaybackFixture::TearDown();
  }

  // Plays the records' streams: `frames` paced frames each after the graph has started, then
  // silence.
  void Play(const std::vector<StreamRecord>& records, int frames) {
    quiet.reset(new QuietOutput());
    ServerScript script;
    script.Send(BuildStreamReply(records)).Pause(kGraphStartMs);
    AppendFrames(&script, records, kWidth, kHeight, 1, frames, kFramePauseMs);
    PlayOffered(records, script, kWidth * 3, kHeight * 3);
  }

  bool DeliveredUpTo(int stream, int frame) {
    return HostWindow::PumpUntil([&] { return Stats(stream).lastFrameNumber >= frame; }, kLimitMs);
  }

  std::unique_ptr<QuietOutput> quiet;
};

// Eight streams at 25 frames a second, each with a callback; stream 0's takes 200 ms a frame.
// The slow one gets about five frames a second and drops the rest, counted; the others get
// every frame or nearly, and every stream, the slow one's too, is delivered at the full rate.
TEST_F(FrameCallbackTest, ASlowCallbackHoldsUpNeitherItsStreamNorTheOthers) {
  constexpr int kStreams = 8;
  constexpr int kFrames = 125;  // five seconds
  const std::vector<StreamRecord> records = VideoRecords({0, 1, 2, 3, 4, 5, 6, 7}, kWidth, kHeight);
  Play(records, kFrames);
  Seen seen[kStreams];
  seen[0].sleepMs = 200;
  for (int stream = 0; stream < kStreams; ++stream) {
    ASSERT_EQ(library.SetPlaybackFrameCallback(0, stream, CountFrame, &seen[stream], 0), 0);
  }
  // Each stream's rate while all play: the figures say what "keeps the pace" means here.
  HostWindow::Pump(kGraphStartMs + kFrames * kFramePauseMs / 2);
  double framesPerSecond[kStreams] = {};
  for (int stream = 0; stream < kStreams; ++stream) {
    framesPerSecond[stream] = Stats(stream).framesPerSecond;
  }
  ASSERT_TRUE(HostWindow::PumpUntil(
      [&] {
        for (int stream = 0; stream < kStreams; ++stream) {
          if (Stats(stream).lastFrameNumber < kFrames) return false;
        }
        return true;
      },
      kLimitMs + kFrames * kFramePauseMs))
      << "every stream got its last frame in time";
  HostWindow::Pump(500);
  for (int stream = 0; stream < kStreams; ++stream) {
    ASSERT_EQ(library.SetPlaybackFrameCallback(0, stream, nullptr, nullptr, 0), 0);
  }
  std::fprintf(stderr,
               "stream: frames delivered, frames a second halfway, callback calls, callback drops "
               "(of %d frames sent)\n",
               kFrames);
  for (int stream = 0; stream < kStreams; ++stream) {
    SCOPED_TRACE(stream);
    const TelvoroStreamStats stats = Stats(stream);
    const int calls = seen[stream].calls.load(std::memory_order_acquire);
    std::fprintf(stderr, "%d: %llu, %.1f, %d, %llu\n", stream, stats.framesDelivered,
                 framesPerSecond[stream], calls, stats.callbackDrops);
    EXPECT_GE(stats.framesDelivered, static_cast<unsigned long long>(kFrames) * 9 / 10);
    EXPECT_EQ(stats.framesToCallback, static_cast<unsigned long long>(calls));
    if (stream == 0) {
      EXPECT_LE(calls, kFrames / 3) << "a callback of 200 ms takes five frames a second";
      EXPECT_GT(stats.callbackDrops, static_cast<unsigned long long>(kFrames / 2));
    } else {
      EXPECT_GE(calls, kFrames * 8 / 10) << "the fast callbacks keep the pace";
    }
    EXPECT_TRUE(seen[stream].frameNumbersRose);
    EXPECT_TRUE(seen[stream].arrivalsRose);
  }
}

// The picture as the callback gets it; no call once clearing the callback or the stop has
// returned; what the callback may and may not ask of the library from inside.
TEST_F(FrameCallbackTest, CallsEndWithClearingAndWithTheStop) {
  const std::vector<StreamRecord> records = VideoRecords({0, 1}, kWidth, kHeight);
  Play(records, 30);
  Seen first;
  first.library = &library;
  first.askInside = true;
  ASSERT_EQ(library.SetPlaybackFrameCallback(0, 1, CountFrame, &first, 0), 0);
  ASSERT_TRUE(DeliveredUpTo(1, 30));
  HostWindow::Pump(300);
  ASSERT_GT(first.calls.load(std::memory_order_acquire), 0);
  EXPECT_NE(first.thread, GetCurrentThreadId()) << "a thread of the library calls";
  EXPECT_EQ(first.frame.pixelFormat, TELVORO_PIXELS_BGRA);
  EXPECT_EQ(first.frame.width, kWidth);
  EXPECT_EQ(first.frame.height, kHeight);
  EXPECT_EQ(first.frame.stride, kWidth * 4);
  EXPECT_EQ(first.frame.streamNumber, 1);
  EXPECT_TRUE(first.pixels == AsBgra(PaintedFrame(kWidth, kHeight, 1, 30)))
      << "the last call had the last frame, as BGRA";
  EXPECT_EQ(first.statsInside, 0) << "figures may be read from inside";
  EXPECT_EQ(first.stopInside, -1);
  EXPECT_EQ(first.stopErrorInside, TELVORO_ERROR_WRONG_THREAD);
  EXPECT_EQ(first.clearInside, -1);
  EXPECT_EQ(first.clearErrorInside, TELVORO_ERROR_WRONG_THREAD);

  // A stream that goes on after its callback was cleared calls it no more.
  quiet.reset();
  library.Stop();
  Play(records, 200);
  Seen cleared;
  ASSERT_EQ(library.SetPlaybackFrameCallback(0, 0, CountFrame, &cleared, 0), 0);
  ASSERT_TRUE(DeliveredUpTo(0, 20));
  cleared.sleepMs = 100;  // the clearing waits for a call under way
  ASSERT_EQ(library.SetPlaybackFrameCallback(0, 0, nullptr, nullptr, 0), 0);
  const int callsWhenCleared = cleared.calls.load(std::memory_order_acquire);
  HostWindow::Pump(400);
  EXPECT_EQ(cleared.calls.load(std::memory_order_acquire), callsWhenCleared);

  // Nor after the stop.
  Seen stopped;
  stopped.sleepMs = 100;
  ASSERT_EQ(library.SetPlaybackFrameCallback(0, 1, CountFrame, &stopped, 0), 0);
  ASSERT_TRUE(HostWindow::PumpUntil(
      [&] { return stopped.calls.load(std::memory_order_acquire) > 0; }, kLimitMs));
  ASSERT_TRUE(HostWindow::PumpUntil([&] { return library.Stop() == 0; }, kLimitMs));
  const int callsWhenStopped = stopped.calls.load(std::memory_order_acquire);
  Sleep(400);
  EXPECT_EQ(stopped.calls.load(std::memory_order_acquire), callsWhenStopped);
}

// The latest picture in memory: its size first, then the copy, the same frame as the file.
TEST_F(FrameCallbackTest, AMemorySnapshotIsTheLastFrameAsBgra) {
  const std::vector<StreamRecord> records = VideoRecords({0, 1}, kWidth, kHeight);
  Play(records, 12);
  int width = 0;
  int height = 0;
  int bytes = 0;
  ASSERT_TRUE(DeliveredUpTo(1, 12));
  HostWindow::Pump(200);
  ASSERT_EQ(library.GetPlaybackSnapshotSize(0, 1, &width, &height, &bytes), 0);
  EXPECT_EQ(width, kWidth);
  EXPECT_EQ(height, kHeight);
  ASSERT_EQ(bytes, kWidth * kHeight * 4);
  // A guard byte past the picture shows a write beyond it.
  Bytes copy(static_cast<size_t>(bytes) + 1, 0xA5);
  width = height = 0;
  ASSERT_EQ(library.CopyPlaybackSnapshot(0, 1, copy.data(), bytes, &width, &height), 0);
  EXPECT_EQ(width, kWidth);
  EXPECT_EQ(height, kHeight);
  EXPECT_EQ(copy.back(), 0xA5);
  copy.pop_back();
  EXPECT_TRUE(copy == AsBgra(PaintedFrame(kWidth, kHeight, 1, 12))) << "not the last frame";

  // A buffer a byte short is left as it was, and told the size.
  Bytes shortBuffer(static_cast<size_t>(bytes) - 1, 0x5A);
  width = height = 0;
  EXPECT_EQ(library.CopyPlaybackSnapshot(0, 1, shortBuffer.data(), bytes - 1, &width, &height), -1);
  EXPECT_EQ(library.GetLastError(), TELVORO_ERROR_BUFFER_TOO_SMALL);
  EXPECT_EQ(width, kWidth);
  EXPECT_EQ(height, kHeight);
  EXPECT_TRUE(std::all_of(shortBuffer.begin(), shortBuffer.end(),
                          [](uint8_t byte) { return byte == 0x5A; }));
  EXPECT_EQ(library.CopyPlaybackSnapshot(0, 1, copy.data(), bytes, nullptr, nullptr), 0)
      << "the size is optional";
}

// Each refusal with its code, and the picture calls before the first frame.
TEST_F(FrameCallbackTest, EveryRefusalSaysWhy) {
  const std::vector<StreamRecord> records = VideoRecords({0}, kWidth, kHeight);
  quiet.reset(new QuietOutput());
  ServerScript silent;
  silent.Send(BuildStreamReply(records));
  PlayOffered(records, silent, kWidth, kHeight);
  Seen seen;
  int width = 0;
  int height = 0;
  int bytes = 0;
  uint8_t buffer[16] = {};
  struct Case {
    const char* what;
    std::function<int()> call;
    int error;
  };
  const Case cases[] = {
      {"a callback for an unknown handle",
       [&] { return library.SetPlaybackFrameCallback(999, 0, CountFrame, &seen, 0); },
       TELVORO_ERROR_BAD_ARGUMENT},
      {"planar neither 0 nor 1",
       [&] { return library.SetPlaybackFrameCallback(0, 0, CountFrame, &seen, 2); },
       TELVORO_ERROR_BAD_ARGUMENT},
      {"a callback for a stream not playing",
       [&] { return library.SetPlaybackFrameCallback(0, 5, CountFrame, &seen, 0); },
       TELVORO_ERROR_STREAM_NOT_OFFERED},
      {"a size without somewhere to put it",
       [&] { return library.GetPlaybackSnapshotSize(0, 0, &width, nullptr, &bytes); },
       TELVORO_ERROR_BAD_ARGUMENT},
      {"a size for an unknown handle",
       [&] { return library.GetPlaybackSnapshotSize(999, 0, &width, &height, &bytes); },
       TELVORO_ERROR_BAD_ARGUMENT},
      {"a size before the first frame",
       [&] { return library.GetPlaybackSnapshotSize(0, 0, &width, &height, &bytes); },
       TELVORO_ERROR_NO_FRAME},
      {"a copy into no buffer",
       [&] { return library.CopyPlaybackSnapshot(0, 0, nullptr, 16, &width, &height); },
       TELVORO_ERROR_BAD_ARGUMENT},
      {"a copy of a negative size",
       [&] { return library.CopyPlaybackSnapshot(0, 0, buffer, -1, &width, &height); },
       TELVORO_ERROR_BAD_ARGUMENT},
      {"a copy of a stream not playing",
       [&] { return library.CopyPlaybackSnapshot(0, 5, buffer, 16, &width, &height); },
       TELVORO_ERROR_STREAM_NOT_OFFERED},
      {"a copy before the first frame",
       [&] { return library.CopyPlaybackSnapshot(0, 0, buffer, 16, &width, &height); },
       TELVORO_ERROR_NO_FRAME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), -1);
    EXPECT_EQ(library.GetLastError(), c.error);
  }
  EXPECT_EQ(width, 0) << "a refused call writes nothing";
  EXPECT_EQ(bytes, 0);
  EXPECT_EQ(library.SetPlaybackFrameCallback(0, 0, CountFrame, &seen, 1), 0);
  EXPECT_EQ(library.SetPlaybackFrameCallback(0, 0, nullptr, nullptr, 0), 0);
}

}  // namespace
