/*
 * Checks that a capture file, played back by CaptureReplay, gives a client what the live server
 * gave. The faulty stream is captured through the probe, read with Capture::Read and served again,
 * then fetched both by the probe and by Start, a bare client that keeps the raw bytes and receive
 * times. Another test writes its capture by hand with CaptureWriter to control the timing, and the
 * last feeds damaged files to the reader. The tests share one file path, which TearDown removes.
 */
#include "tools/stream_server/CaptureReplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "net/StreamProtocol.h"
#include "tests/tools/FaultyStream.h"
#include "tests/tools/ProbeRun.h"
#include "tools/capture/Capture.h"
#include "tools/capture/CaptureWriter.h"
#include "tools/probe/ProbeExit.h"
#include "tools/stream_server/TestStreamServer.h"
#include "tools/stream_server/WireBuilder.h"

// Captures written by the probe, read back and replayed by the stream server.

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr char kLoopback[] = "127.0.0.1";

// One start connection from the request to the end: the time of each receive after the
// request, and every byte.
struct StartConnection {
  Bytes bytes;
  std::vector<Clock::duration> receiveTimes;
  // Stays false when the exchange fails or a receive times out; only an orderly close sets it.
  bool closedByServer = false;
};

StartConnection Start(uint16_t port, int receiveTimeoutMs) {
  StartConnection connection;
  const int32_t selection[kMaxStreams] = {1, 2};
  TcpSocket socket;
  auto reply = std::make_unique<StartReply>();
  const Clock::time_point begin = Clock::now();
  if (StartExchange(kLoopback, port, selection, 2, &socket, reply.get()) != 0) return connection;
  // StartExchange has already taken the reply off the socket, so its bytes are put in front here.
  // It adds no entry to receiveTimes, which covers later receives only.
  connection.bytes.assign(reply->bytes, reply->bytes + reply->length);
  socket.SetReceiveTimeout(receiveTimeoutMs);
  uint8_t buffer[4096];
  for (;;) {
    const int received = socket.Receive(buffer, sizeof(buffer));
    if (received <= 0) {
      // Zero means the server closed; a negative result is a timeout or an error and leaves the
      // connection counted as open.
      connection.closedByServer = received == 0;
      return connection;
    }
    connection.receiveTimes.push_back(Clock::now() - begin);
    connection.bytes.insert(connection.bytes.end(), buffer, buffer + received);
  }
}

class ReplayTest : public testing::Test {
 protected:
  // The faulty stream, captured by the probe from the test server.
  void CaptureFaultyStream() {
    // The server is gone when this method returns, so a later replay can draw on nothing but the
    // file.
    TestStreamServer server;
    server.SetQueryScript(ServerScript().Send(BuildStreamReply(FaultyStream::Records())));
    server.SetStartScript(FaultyStream::StartScript(0));
    live = ProbeRun::With(
        {"--watch", "20", "--capture", path, kLoopback, std::to_string(server.Port())});
    ASSERT_EQ(live.exit, kProbeConnectionLost);
  }

  void TearDown() override { std::remove(path.c_str()); }

  const std::string path = "replay-test.capture";
  ProbeRun live;
};

TEST_F(ReplayTest, ReplayedStreamIsTheCapturedOneByteForByte) {
  // An ASSERT inside the helper leaves only the helper; this wrapper makes the test stop too.
  ASSERT_NO_FATAL_FAILURE(CaptureFaultyStream());
  Capture capture;
  std::string error;
  ASSERT_TRUE(Capture::Read(path, &capture, &error)) << error;

  for (const double speed : {0.0, 1.0}) {
    CaptureReplay replay(capture, speed);
    ASSERT_TRUE(replay.Start(0));
    const ProbeRun again =
        ProbeRun::With({"--watch", "20", kLoopback, std::to_string(replay.Port())});
    EXPECT_EQ(again.exit, kProbeConnectionLost) << "speed " << speed;
    EXPECT_EQ(again.LinesStartingWith("total"), live.LinesStartingWith("total"))
        << "speed " << speed;

    // A second connection to the same replay. The pauses of the captured script add up to 460 ms,
    // well within the 5-second timeout, so the loop ends by the close.
    const StartConnection connection = Start(replay.Port(), 5000);
    EXPECT_EQ(connection.bytes, FaultyStream::Bytes()) << "speed " << speed;
    EXPECT_TRUE(connection.closedByServer) << "speed " << speed;
  }
}

// Receives are sent at their captured time, scaled by the speed; a capture that ended with the
// connection open leaves it open.
TEST_F(ReplayTest, KeepsTheCapturedPaceAndAnOpenEnd) {
  {
    // The block destroys the writer before the file is read back.
    CaptureWriter writer(path);
    const Bytes reply = BuildStreamReply(FaultyStream::Records());
    const Bytes packet = BuildPacket(1, 1, Bytes(100, 7));
    ASSERT_TRUE(writer.Write(CaptureEntryKind::QueryReply, 0, reply.data(), reply.size()));
    // The first received entry is the start reply itself, at 1 ms; the packet follows at 600 ms,
    // and no close is written.
    ASSERT_TRUE(writer.Write(CaptureEntryKind::Received, 1000, reply.data(), reply.size()));
    ASSERT_TRUE(writer.Write(CaptureEntryKind::Received, 600000, packet.data(), packet.size()));
  }
  Capture capture;
  std::string error;
  ASSERT_TRUE(Capture::Read(path, &capture, &error)) << error;
  EXPECT_FALSE(capture.serverClosed);

  CaptureReplay replay(capture, 2.0);
  ASSERT_TRUE(replay.Start(0));
  // The timeout must outlast the 300 ms wait for the packet, and it is also what ends the loop, as
  // the server keeps the connection open.
  const StartConnection connection = Start(replay.Port(), 1500);
  ASSERT_EQ(connection.receiveTimes.size(), 1u);
  // 600 ms at twice the speed: not before 300 ms (less a little for the clocks' steps).
  EXPECT_GE(connection.receiveTimes[0], std::chrono::milliseconds(280));
  EXPECT_FALSE(connection.closedByServer);
  // The packet is a 48-byte header and 100 bytes of payload.
  EXPECT_EQ(connection.bytes.size(), capture.received[0].bytes.size() + 148);
}

TEST_F(ReplayTest, RefusesFilesThatAreNoWholeCapture) {
  // After the 8-byte magic an entry head takes 13 bytes: kind, 8 of time, 4 of length, low byte
  // first. The second file has 3 of them; the third announces 10 bytes and holds 1; the fourth is
  // whole but of kind 9.
  const std::vector<std::pair<const char*, Bytes>> files = {
      {"not a capture", Bytes{'T', 'L', 'V', 'R', 'C', 'A', 'P', '9'}},
      {"cut short", Bytes{'T', 'L', 'V', 'R', 'C', 'A', 'P', '1', 3, 0, 0}},
      {"entry longer than the file",
       Bytes{'T', 'L', 'V', 'R', 'C', 'A', 'P', '1', 3, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 1}},
      {"unknown kind",
       Bytes{'T', 'L', 'V', 'R', 'C', 'A', 'P', '1', 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& file : files) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(file.second.data(), 1, file.second.size(), out);
    std::fclose(out);
    Capture capture;
    std::string error;
    EXPECT_FALSE(Capture::Read(path, &capture, &error)) << file.first;
    EXPECT_NE(error.find(path), std::string::npos) << file.first << ": " << error;
  }
  Capture capture;
  std::string error;
  EXPECT_FALSE(Capture::Read("no-such-file.capture", &capture, &error));
}

}  // namespace
