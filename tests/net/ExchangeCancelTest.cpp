#include "net/ExchangeCancel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "net/StreamProtocol.h"
#include "net/TcpSocket.h"
#include "tests/test_support/FullListener.h"
#include "tools/stream_server/TestStreamServer.h"
#include "tools/stream_server/WireBuilder.h"

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

constexpr char kLoopback[] = "127.0.0.1";
// Only says the call did not wait out its own time-out; the figure is printed.
constexpr Milliseconds kPromptly{1000};

std::vector<uint8_t> OneStreamReply() {
  return BuildStreamReply({Rgb24VideoRecord(0, 32, 16, 25)});
}

// Runs `call` on a thread of its own, cancels it after `afterMs`, and returns how long the call
// went on after the cancel.
Milliseconds CancelAfter(int afterMs, ExchangeCancel* cancel, const std::function<void()>& call) {
  Clock::time_point ended;
  std::thread caller([&] {
    call();
    ended = Clock::now();
  });
  std::this_thread::sleep_for(Milliseconds(afterMs));
  const Clock::time_point cancelled = Clock::now();
  cancel->Cancel();
  caller.join();
  return std::chrono::duration_cast<Milliseconds>(ended - cancelled);
}

class ExchangeCancelTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(TcpSocket::StartSockets()); }

  TestStreamServer server;
  ExchangeCancel cancel;
};

// Every way an attempt can be held up by its server ends at the cancel, not at its time-out.
TEST_F(ExchangeCancelTest, ACancelEndsTheExchangeWhereverItWaits) {
  FullListener full;
  ASSERT_TRUE(full.IsFull());
  ServerScript dribble = ServerScript();
  for (uint8_t byte : OneStreamReply()) dribble.Send({byte}).Pause(50);
  server.SetQueryScript(ServerScript());  // reads the request, answers nothing
  server.SetStartScript(dribble);
  const int32_t selection[kMaxStreams] = {0};
  ExchangeOptions options;
  options.cancel = &cancel;

  const struct {
    const char* name;
    uint16_t port;
    bool start;
  } cases[] = {
      {"query to a silent server", server.Port(), false},
      {"start with a reply that dribbles in", server.Port(), true},
      {"connect that neither completes nor fails", full.Port(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cancel.Rearm();
    int32_t result = 0;
    const Milliseconds after = CancelAfter(300, &cancel, [&] {
      testing::internal::CaptureStdout();
      if (c.start) {
        TcpSocket socket;
        StartReply reply;
        result = StartExchange(kLoopback, c.port, selection, 1, &socket, &reply, options);
        socket.Close();
      } else {
        result = QueryStreams(kLoopback, c.port, options).status == 0 ? 0 : -1;
      }
      testing::internal::GetCapturedStdout();
    });
    EXPECT_EQ(result, -1);
    EXPECT_LT(after, kPromptly);
    std::printf("%s: ended %lld ms after the cancel\n", c.name,
                static_cast<long long>(after.count()));
  }
}

TEST_F(ExchangeCancelTest, ACancelHoldsUntilRearmedAndThenTheExchangeRunsAsUsual) {
  server.SetQueryScript(ServerScript().Send(OneStreamReply()));
  ExchangeOptions options;
  options.cancel = &cancel;
  cancel.Cancel();
  const Clock::time_point start = Clock::now();
  testing::internal::CaptureStdout();
  EXPECT_EQ(QueryStreams(kLoopback, server.Port(), options).status, 1);
  testing::internal::GetCapturedStdout();
  EXPECT_LT(Clock::now() - start, kPromptly);
  EXPECT_TRUE(server.Requests().empty()) << "a cancelled attempt does not reach the server";

  cancel.Rearm();
  const QueryResult query = QueryStreams(kLoopback, server.Port(), options);
  EXPECT_EQ(query.status, 0);
  EXPECT_EQ(query.offeredCount, 1);
}

// A cancel that comes after the start exchange has handed its socket over leaves that socket
// alone: the playing connection is not the attempt's any more.
TEST_F(ExchangeCancelTest, ASocketHandedOverIsNotShutDownByALaterCancel) {
  server.SetStartScript(ServerScript().Send(OneStreamReply()).Pause(300).Send({1, 2, 3}));
  const int32_t selection[kMaxStreams] = {0};
  ExchangeOptions options;
  options.cancel = &cancel;
  TcpSocket socket;
  StartReply reply;
  ASSERT_EQ(StartExchange(kLoopback, server.Port(), selection, 1, &socket, &reply, options), 0);
  cancel.Cancel();
  uint8_t bytes[8];
  EXPECT_EQ(socket.Receive(bytes, sizeof(bytes)), 3);
  socket.Close();
}

TEST_F(ExchangeCancelTest, WaitForSleepsItsTimeUnlessCancelled) {
  Clock::time_point start = Clock::now();
  EXPECT_TRUE(cancel.WaitFor(100));
  EXPECT_GE(Clock::now() - start, Milliseconds(90));

  bool slept = true;
  const Milliseconds after = CancelAfter(100, &cancel, [&] { slept = cancel.WaitFor(60000); });
  EXPECT_FALSE(slept);
  EXPECT_LT(after, kPromptly);
  start = Clock::now();
  EXPECT_FALSE(cancel.WaitFor(60000)) << "a cancel holds for later waits";
  EXPECT_LT(Clock::now() - start, kPromptly);
}

// A connect that cannot complete gives up at its own time, with or without a cancel to watch.
TEST_F(ExchangeCancelTest, AConnectThatHangsGivesUpAtItsTime) {
  FullListener full;
  ASSERT_TRUE(full.IsFull());
  TcpSocket socket = TcpSocket::Create();
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(socket.ConnectWithin(kLoopback, full.Port(), 300, &cancel));
  const auto took = Clock::now() - start;
  EXPECT_GE(took, Milliseconds(250));
  EXPECT_LT(took, Milliseconds(300) + kPromptly);
  socket.Close();

  TcpSocket refused = TcpSocket::Create();
  EXPECT_FALSE(refused.ConnectWithin(kLoopback, TestStreamServer::UnusedPort(), 5000, nullptr));
  refused.Close();
}

// The start connection's receive time-out is the silence limit the caller gives.
TEST_F(ExchangeCancelTest, TheStartConnectionTimesOutAfterTheSilenceLimit) {
  server.SetStartScript(ServerScript().Send(OneStreamReply()));
  const int32_t selection[kMaxStreams] = {0};
  ExchangeOptions options;
  options.silenceLimitMs = 300;
  TcpSocket socket;
  StartReply reply;
  ASSERT_EQ(StartExchange(kLoopback, server.Port(), selection, 1, &socket, &reply, options), 0);
  uint8_t bytes[8];
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(socket.Receive(bytes, sizeof(bytes)), -1);
  const auto took = Clock::now() - start;
  EXPECT_GE(took, Milliseconds(250));
  EXPECT_LT(took, Milliseconds(kSocketTimeoutMs - 1000));
  socket.Close();

  options.silenceLimitMs = 0;
  EXPECT_EQ(StartExchange(kLoopback, server.Port(), selection, 1, &socket, &reply, options), -1);
  EXPECT_EQ(reply.failure, FailureReason::BadArgument);
}

}  // namespace
