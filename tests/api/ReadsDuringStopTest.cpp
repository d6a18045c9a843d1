#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "tests/api/ApiTestHelpers.h"
#include "tests/api/HostWindow.h"
#include "tests/api/PlaybackFixture.h"
#include "tests/api/TelvoroLibrary.h"
#include "tools/stream_server/TestStreamServer.h"

// A host that polls a stream's figures or saves snapshots from a thread of its own while its
// window's thread starts and stops playbacks: the calls answer, or refuse with -1, and never
// touch a playback that is being taken down. TELVORO_READS_DURING_STOP_SECONDS makes each case
// run longer than its default few seconds.

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr DWORD kLimitMs = 10000;
constexpr int kDefaultSeconds = 3;
const char kLoopback[] = "127.0.0.1";

int RunSeconds() {
  const char* setting = std::getenv("TELVORO_READS_DURING_STOP_SECONDS");
  const int seconds = setting != nullptr ? std::atoi(setting) : 0;
  return seconds > 0 ? seconds : kDefaultSeconds;
}

std::string SnapshotPath() {
  char folder[MAX_PATH];
  GetTempPathA(sizeof folder, folder);
  return std::string(folder) + "telvoro-reads-during-stop.bmp";
}

class ReadsDuringStopTest : public PlaybackFixture {
 protected:
  ReadsDuringStopTest() : PlaybackFixture(kWidth, kHeight) {}

  // Starts and stops playbacks of streams 0 and 1 on this thread while `read` (one call about
  // stream 1: true when it succeeded) runs in a loop on another, for RunSeconds(). Each playback
  // is stopped once stream 1 has delivered a few frames, so that the reads meet a playing
  // stream as well as one being taken down.
  void CycleWhileReading(const std::function<bool()>& read) {
    const std::vector<StreamRecord> records = VideoRecords({0, 1}, kWidth, kHeight);
    server.SetQueryScript(QueryScript(records));
    server.SetStartScript(StartScript(records, kWidth, kHeight, 500, 40, false));
    std::atomic<bool> done{false};
    std::atomic<int> answered{0};
    std::atomic<int> strange{0};
    std::thread reader([&] {
      while (!done.load()) {
        if (read()) ++answered;
      }
    });
    CaptureStdout();
    const DWORD end = GetTickCount() + static_cast<DWORD>(RunSeconds()) * 1000;
    int cycles = 0;
    while (static_cast<int>(end - GetTickCount()) > 0 || cycles == 0) {
      int offered[kMaxStreams] = {};
      int count = 0;
      if (library.InitStream(offered, &count, kLoopback, server.Port()) != 0 ||
          library.Start(offered, count, host.Handle(), kWidth, kHeight) != 0) {
        ++strange;
        break;
      }
      HostWindow::PumpUntil(
          [&] {
            TelvoroStreamStats stats = {};
            stats.cbSize = sizeof stats;
            return library.GetStreamStats(1, &stats) == 0 && stats.framesDelivered >= 3;
          },
          kLimitMs);
      if (!HostWindow::PumpUntil([&] { return library.Stop() == 0; }, kLimitMs)) ++strange;
      ++cycles;
    }
    done.store(true);
    reader.join();
    GetCapturedStdout();
    EXPECT_EQ(strange.load(), 0) << "a playback did not start or stop";
    EXPECT_GT(answered.load(), 0) << "no read met a playing stream in " << cycles << " cycles";
    // Once the playback is gone the stream is not offered.
    EXPECT_FALSE(read());
    EXPECT_EQ(library.GetLastError(), TELVORO_ERROR_STREAM_NOT_OFFERED);
  }
};

TEST_F(ReadsDuringStopTest, StatisticsOnASecondThread) {
  CycleWhileReading([&] {
    TelvoroStreamStats stats = {};
    stats.cbSize = sizeof stats;
    const int result = library.GetStreamStats(1, &stats);
    EXPECT_TRUE(result == 0 || result == -1) << result;
    if (result == 0) {
      EXPECT_EQ(stats.streamNumber, 1);
    }
    return result == 0;
  });
}

TEST_F(ReadsDuringStopTest, SnapshotsOnASecondThread) {
  const std::string path = SnapshotPath();
  CycleWhileReading([&] {
    const int result = library.SaveSnapshot(1, path.c_str());
    EXPECT_TRUE(result == 0 || result == -1) << result;
    return result == 0;
  });
  DeleteFileA(path.c_str());
}

}  // namespace
