/*
 * Exercises TcpSocket over loopback against a TestStreamServer whose script decides what it
 * answers. Each test sets the script before it connects, then looks at how Receive ends: by data,
 * by the peer's close, or by a Shutdown from another thread. In the shutdown tests the receiving
 * thread is joined before Close, so the handle is never closed under a running Receive.
 */
#include "net/TcpSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "net/StreamProtocol.h"
#include "tools/stream_server/TestStreamServer.h"

namespace {

using Clock = std::chrono::steady_clock;

class TcpSocketTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(TcpSocket::StartSockets()); }

  // A connection to the server that has sent its 512-byte request.
  TcpSocket ConnectAndRequest() {
    // The checks here are EXPECT because ASSERT returns without a value, which a function
    // returning a socket cannot do.
    TcpSocket socket = TcpSocket::Create();
    EXPECT_TRUE(socket.IsValid());
    EXPECT_TRUE(socket.SetTimeouts(kSocketTimeoutMs));
    EXPECT_TRUE(socket.Connect("127.0.0.1", server.Port()));
    const std::vector<uint8_t> request(kRequestSize, 'x');
    EXPECT_EQ(socket.Send(request.data(), kRequestSize), kRequestSize);
    return socket;
  }

  TestStreamServer server;
};

TEST_F(TcpSocketTest, ShutdownWakesAReceiveBlockedInAnotherThread) {
  server.SetStartScript(ServerScript());  // answers nothing and keeps the connection open
  TcpSocket socket = ConnectAndRequest();
  // Starts positive, so the check below passes only if Receive itself returned 0 or less. The join
  // makes the plain int safe to read.
  int received = 1;
  std::thread receiver([&received, &socket] {
    uint8_t buffer[64];
    received = socket.Receive(buffer, sizeof(buffer));
  });
  // Gives the thread time to block in Receive; a shutdown before that would not test the waking.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto shut = Clock::now();
  socket.Shutdown();
  receiver.join();
  EXPECT_LE(received, 0);
  EXPECT_LT(Clock::now() - shut, std::chrono::seconds(2));
  EXPECT_TRUE(socket.IsValid()) << "only the owner closes the handle";
  socket.Close();
  EXPECT_FALSE(socket.IsValid());
}

// Data every few seconds, as from a stream at a low frame rate: a receive waiting between two
// pieces ends at the shutdown, not when the next piece comes.
TEST_F(TcpSocketTest, ShutdownWakesAReceiveWaitingBetweenTheBytesOfASlowStream) {
  ServerScript slow;
  // The pieces leave 4 seconds apart. Shutdown comes about 200 ms after the first, so a Receive
  // that only the next piece ended would take some 3.8 seconds and miss the 1 second limit.
  for (uint8_t piece = 1; piece <= 3; ++piece) slow.Send({piece}).Pause(4000);
  server.SetStartScript(slow);
  TcpSocket socket = ConnectAndRequest();
  // Atomic because this thread polls it while the receiver is still counting.
  std::atomic<int> pieces{0};
  std::thread receiver([&pieces, &socket] {
    uint8_t buffer[64];
    while (socket.Receive(buffer, sizeof(buffer)) > 0) ++pieces;
  });
  while (pieces.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto shut = Clock::now();
  socket.Shutdown();
  receiver.join();
  EXPECT_LT(Clock::now() - shut, std::chrono::seconds(1));
  EXPECT_EQ(pieces.load(), 1);
  socket.Close();
}

TEST_F(TcpSocketTest, ReceiveTellsDataFromTheEndOfTheConnection) {
  server.SetStartScript(ServerScript().Send({1, 2, 3}).Close());
  TcpSocket socket = ConnectAndRequest();
  uint8_t buffer[16];
  EXPECT_EQ(socket.Receive(buffer, sizeof(buffer)), 3);
  EXPECT_EQ(socket.Receive(buffer, sizeof(buffer)), 0);
  socket.Close();
}

TEST_F(TcpSocketTest, ConnectRefusesTextThatIsNoAddress) {
  TcpSocket socket = TcpSocket::Create();
  // The port is one the server listens on, so only the text can make the call fail.
  EXPECT_FALSE(socket.Connect("no address", server.Port()));
  socket.Close();
}

}  // namespace
