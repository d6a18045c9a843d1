#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/api/ApiTestHelpers.h"
#include "tests/api/HostWindow.h"
#include "tests/api/PlaybackFixture.h"
#include "tests/tools/FaultyStream.h"
#include "tests/tools/ProbeRun.h"
#include "tools/capture/Capture.h"
#include "tools/probe/ProbeExit.h"
#include "tools/stream_server/CaptureReplay.h"

// A stream captured by the probe and replayed by the stream server plays through Telvoro.dll as
// the live stream did: the same frame lines and the same statistics. And the probe's figures
// for the capture's connection are the library's.

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr char kLoopback[] = "127.0.0.1";
constexpr DWORD kLimitMs = 20000;
// The frames come this long after the start reply. A stream's queue keeps three packets until
// its graph runs, and the first graph of a 64-bit process on a busy machine has taken more than
// a second to start: the live run then drops packets the replay does not.
constexpr int kGraphStartMs = 3000;

struct Playback {
  // Each stream's frame lines in order, and the other lines of the pins and the receiver but
  // "error": whether bytes after a packet are reported depends on how the receives split them.
  std::map<std::string, std::vector<std::string>> frameLines;
  std::multiset<std::string> otherLines;
  std::vector<TelvoroStreamStats> stats;
};

// The stream whose frame a "framenum=N,get video S" line tells.
std::string StreamOf(const std::string& line) { return line.substr(line.find("get video")); }

std::string Describe(const TelvoroStreamStats& stats) {
  std::ostringstream text;
  text << "stream " << stats.streamNumber << ": " << stats.packetsReceived << " packets, "
       << stats.packetsDropped << " dropped, " << stats.payloadBytes << " payload bytes, "
       << stats.framesDelivered << " frames, " << stats.frameGaps << " gaps, last frame "
       << stats.lastFrameNumber << ", connection open " << stats.connectionOpen;
  return text.str();
}

class ReplayPlaybackTest : public PlaybackFixture {
 protected:
  ReplayPlaybackTest() : PlaybackFixture(2 * FaultyStream::kWidth, FaultyStream::kHeight) {}

  TelvoroStreamStats Stats(int stream) {
    TelvoroStreamStats stats = {};
    stats.cbSize = sizeof stats;
    library.GetStreamStats(stream, &stats);
    return stats;
  }

  // Plays every stream the server at `port` offers until the connection has ended and the last
  // frames are delivered.
  Playback Play(uint16_t port) {
    Playback playback;
    CaptureStdout();
    int offered[kMaxStreams] = {};
    int count = 0;
    const bool started = library.InitStream(offered, &count, kLoopback, port) == 0 &&
                         library.Start(offered, count, host.Handle(), 2 * FaultyStream::kWidth,
                                       FaultyStream::kHeight) == 0;
    const bool ended = started && HostWindow::PumpUntil(
                                      [&] {
                                        return Stats(1).lastFrameNumber == 6 &&
                                               Stats(2).lastFrameNumber == 5 &&
                                               Stats(1).connectionOpen == 0;
                                      },
                                      kLimitMs);
    for (int stream : {1, 2}) playback.stats.push_back(Stats(stream));
    if (started) library.Stop();
    const std::string output = GetCapturedStdout();
    EXPECT_TRUE(ended) << output;
    for (const std::string& line : Lines(output)) {
      if (!IsStreamingLine(line) || line == "error") continue;
      if (line.rfind("framenum=", 0) == 0) {
        playback.frameLines[StreamOf(line)].push_back(line);
      } else {
        playback.otherLines.insert(line);
      }
    }
    return playback;
  }
};

TEST_F(ReplayPlaybackTest, ReplayedCapturePlaysAsTheLiveStreamDid) {
  server.SetQueryScript(QueryScript(FaultyStream::Records()));
  server.SetStartScript(FaultyStream::StartScript(kGraphStartMs));
  const Playback live = Play(server.Port());

  const std::string path = "replay-playback.capture";
  const ProbeRun watched = ProbeRun::With(
      {"--watch", "30", "--capture", path, kLoopback, std::to_string(server.Port())});
  EXPECT_EQ(watched.exit, kProbeConnectionLost) << watched.err;
  Capture capture;
  std::string error;
  ASSERT_TRUE(Capture::Read(path, &capture, &error)) << error;
  std::remove(path.c_str());
  CaptureReplay replay(capture, 1.0);
  ASSERT_TRUE(replay.Start(0));
  const Playback replayed = Play(replay.Port());

  for (const auto& stream : live.frameLines) {
    for (const std::string& line : stream.second)
      std::printf("live frame line: %s\n", line.c_str());
  }
  EXPECT_EQ(replayed.frameLines, live.frameLines);
  EXPECT_EQ(replayed.otherLines, live.otherLines);
  EXPECT_EQ(live.otherLines.count("drop frame"), 1u);
  EXPECT_EQ(live.otherLines.count("error stream num"), 1u);
  EXPECT_EQ(live.otherLines.count("close socket"), 1u);
  const std::vector<std::string> probeTotals = watched.LinesStartingWith("total  stream");
  ASSERT_EQ(probeTotals.size(), 2u) << watched.out;
  for (size_t i = 0; i < 2; ++i) {
    const TelvoroStreamStats& a = live.stats[i];
    const TelvoroStreamStats& b = replayed.stats[i];
    std::printf("live     %s\nreplayed %s\nprobe    %s\n", Describe(a).c_str(), Describe(b).c_str(),
                probeTotals[i].c_str());
    EXPECT_EQ(Describe(b), Describe(a));
    const std::string fromStats =
        "total  stream " + std::to_string(a.streamNumber) + ": " +
        std::to_string(a.packetsReceived) + " packets, " + std::to_string(a.payloadBytes) +
        " payload bytes, " + std::to_string(a.frameGaps) + " gaps, largest packet " +
        std::to_string(kPacketHeaderSize + FaultyStream::kPayloadBytes) + " bytes";
    EXPECT_EQ(probeTotals[i], fromStats);
  }
}

}  // namespace
