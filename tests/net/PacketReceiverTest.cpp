#include "net/PacketReceiver.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "net/StreamProtocol.h"
#include "net/StreamPacketRing.h"
#include "net/WireFormat.h"
#include "test_support/PacketBytes.h"
#include "test_support/RingPackets.h"
#include "tools/stream_server/ServerScript.h"
#include "tools/stream_server/TestStreamServer.h"
#include "tools/stream_server/WireBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

std::unique_ptr<StreamPacketRing> NewRing() {
  auto ring = std::make_unique<StreamPacketRing>();
  ring->ResetRing();
  return ring;
}

const Bytes kFirst = BuildPacket(1, 1, NonZeroPayload(10, 0));
const Bytes kSecond = BuildPacket(2, 2, NonZeroPayload(2000, 7));
const Bytes kStray = BuildPacket(3, 9, NonZeroPayload(10, 5));

struct RoutingCase {
  const char* name;
  uint16_t streamNumber;
  int32_t routeCount;
  int expectedRing;  // index of the ring that gets the packet, or -1
};

class RoutePacketTest : public testing::TestWithParam<RoutingCase> {};

// The first route with the packet's number gets it; the number is never taken as signed.
TEST_P(RoutePacketTest, FirstMatchingRouteGetsPacket) {
  const RoutingCase& c = GetParam();
  std::unique_ptr<StreamPacketRing> rings[] = {NewRing(), NewRing(), NewRing(), NewRing()};
  const StreamRoute routes[] = {
      {1, rings[0].get()}, {2, rings[1].get()}, {1, rings[2].get()}, {-1, rings[3].get()}};
  const Bytes packet = BuildPacket(5, c.streamNumber, NonZeroPayload(20, 1));

  testing::internal::CaptureStdout();
  RoutePacket(routes, c.routeCount, packet.data(), static_cast<int32_t>(packet.size()),
              c.streamNumber);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expectedRing < 0 ? "error stream num\n" : "");
  for (int i = 0; i < 4; ++i) {
    const std::vector<Bytes> expected =
        i == c.expectedRing ? std::vector<Bytes>{packet} : std::vector<Bytes>{};
    EXPECT_EQ(DrainRing(*rings[i]), expected) << "ring " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Routes, RoutePacketTest,
                         testing::Values(RoutingCase{"FirstOfTwoEqualNumbers", 1, 4, 0},
                                         RoutingCase{"SecondRoute", 2, 4, 1},
                                         RoutingCase{"UnknownNumber", 3, 4, -1},
                                         RoutingCase{"AllBitsSetIsNotMinusOne", 0xFFFF, 4, -1},
                                         RoutingCase{"ByteOfMinusOneReadUnsigned", 255, 4, 3},
                                         RoutingCase{"NoRoutes", 1, 0, -1}),
                         [](const testing::TestParamInfo<RoutingCase>& info) {
                           return info.param.name;
                         });

struct ReceiveCase {
  const char* name;
  std::vector<Bytes> writes;  // what the server sends after the start reply, one send each
  int lastPauseMs;            // before the last write; 100 ms before the others
                              // the server closes 50 ms after the last write
  std::vector<Bytes> firstRing;
  std::vector<Bytes> secondRing;
  std::string printed;
  std::chrono::milliseconds minimumRun;  // how long the receive thread must have run
};

class ReceivePacketsTest : public testing::TestWithParam<ReceiveCase> {};

// The receive loop over a real loopback connection: the start exchange, then the scripted
// packets. Each scripted write arrives as one receive thanks to the pauses between them.
TEST_P(ReceivePacketsTest, RoutesUntilConnectionEnds) {
  const ReceiveCase& c = GetParam();
  TestStreamServer server;
  ServerScript script;
  script.Send({0, 0, 0, 0});
  for (size_t i = 0; i < c.writes.size(); ++i) {
    script.Pause(i + 1 == c.writes.size() ? c.lastPauseMs : 100).Send(c.writes[i]);
  }
  server.SetStartScript(script.Pause(50).Close());

  const int32_t selection[kMaxStreams] = {1, 2};
  TcpSocket socket;
  auto reply = std::make_unique<StartReply>();
  ASSERT_EQ(StartExchange("127.0.0.1", server.Port(), selection, 2, &socket, reply.get()), 0);
  std::unique_ptr<StreamPacketRing> first = NewRing();
  std::unique_ptr<StreamPacketRing> second = NewRing();
  const StreamRoute routes[] = {{1, first.get()}, {2, second.get()}};

  testing::internal::CaptureStdout();
  const Clock::time_point started = Clock::now();
  std::thread receiver(ReceivePackets, std::cref(socket), routes, 2, nullptr, 0);
  receiver.join();
  const Clock::duration ran = Clock::now() - started;
  socket.Close();

  EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
  EXPECT_GE(ran, c.minimumRun);
  EXPECT_EQ(DrainRing(*first), c.firstRing);
  EXPECT_EQ(DrainRing(*second), c.secondRing);
}

using std::chrono::milliseconds;

INSTANTIATE_TEST_SUITE_P(
    Connections, ReceivePacketsTest,
    testing::Values(
        ReceiveCase{"PacketsUntilServerCloses",
                    {kFirst, kSecond},
                    100,
                    {kFirst},
                    {kSecond},
                    "close socket\n",
                    milliseconds(0)},
        // The packet's receive ends with the first two bytes of the next marker.
        ReceiveCase{"MarkerStartCompletedByNextReceive",
                    {Concat({kFirst, Bytes(kSecond.begin(), kSecond.begin() + 2)}),
                     Bytes(kSecond.begin() + 2, kSecond.end())},
                    100,
                    {kFirst},
                    {kSecond},
                    "close socket\n",
                    milliseconds(0)},
        // A sender that writes a stray byte between packets, or a marker in two pieces after
        // junk. The packet found after the fault is taken once the next one follows it.
        ReceiveCase{"StrayByteBetweenPackets",
                    {Concat({kFirst, Bytes{0x5A}, kSecond, kFirst})},
                    100,
                    {kFirst, kFirst},
                    {kSecond},
                    "error\nclose socket\n",
                    milliseconds(0)},
        ReceiveCase{"MarkerSplitOverTwoSends",
                    {Concat({NonZeroPayload(7, 3), Bytes(kSecond.begin(), kSecond.begin() + 2)}),
                     Concat({Bytes(kSecond.begin() + 2, kSecond.end()), kFirst})},
                    100,
                    {kFirst},
                    {kSecond},
                    "error\nclose socket\n",
                    milliseconds(0)},
        ReceiveCase{"UnknownStreamBetweenOthers",
                    {Concat({kFirst, kStray, kSecond})},
                    100,
                    {kFirst},
                    {kSecond},
                    "error stream num\nclose socket\n",
                    milliseconds(0)},
        // Five silent seconds end the thread; what the server sends later reaches no ring.
        ReceiveCase{"SilenceEndsReceiving",
                    {kFirst, kSecond},
                    6000,
                    {kFirst},
                    {},
                    "close socket\n",
                    milliseconds(4500)}),
    [](const testing::TestParamInfo<ReceiveCase>& info) { return info.param.name; });

struct StopCase {
  const char* name;
  enum { Silent, Sending, StopsMidPacket } server;  // after the start reply
};

class ReceiveThreadStopTest : public testing::TestWithParam<StopCase> {};

// A filter stops its receive thread by raising the rings' stop flags and shutting the socket
// down; the handle is closed only once the thread has been joined, so the thread never reads
// from a handle value that could already name something else.
TEST_P(ReceiveThreadStopTest, ShutdownEndsTheThreadPromptly) {
  TestStreamServer server;
  ServerScript script;
  script.Send({0, 0, 0, 0});
  if (GetParam().server == StopCase::Sending) {
    for (uint32_t frame = 1; frame <= 2000; ++frame) {
      script.Send(BuildPacket(frame, 1, NonZeroPayload(4000, static_cast<int>(frame))));
    }
  }
  // The receive thread then waits in a receive for the rest of the packet, into the ring.
  if (GetParam().server == StopCase::StopsMidPacket) {
    const Bytes packet = BuildPacket(1, 1, NonZeroPayload(100000, 3));
    script.Send(Bytes(packet.begin(), packet.begin() + 30000));
  }
  server.SetStartScript(script);

  const int32_t selection[kMaxStreams] = {1};
  TcpSocket socket;
  auto reply = std::make_unique<StartReply>();
  ASSERT_EQ(StartExchange("127.0.0.1", server.Port(), selection, 1, &socket, reply.get()), 0);
  std::unique_ptr<StreamPacketRing> ring = NewRing();
  const StreamRoute routes[] = {{1, ring.get()}};

  testing::internal::CaptureStdout();
  // The packets follow the reply at once, so its receive may have taken the first bytes along.
  std::thread receiver(ReceivePackets, std::cref(socket), routes, 1,
                       reply->bytes + kFirstRecordOffset, reply->length - kFirstRecordOffset);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const Clock::time_point stopped = Clock::now();
  ring->RaiseStop();
  socket.Shutdown();
  receiver.join();
  const Clock::duration took = Clock::now() - stopped;
  EXPECT_TRUE(socket.IsValid()) << "the receive loop never closes its owner's socket";
  socket.Close();

  EXPECT_EQ(testing::internal::GetCapturedStdout(), "close socket\n");
  EXPECT_LT(took, std::chrono::seconds(2));
}

INSTANTIATE_TEST_SUITE_P(
    Stops, ReceiveThreadStopTest,
    testing::Values(StopCase{"ServerStillSending", StopCase::Sending},
                    StopCase{"ServerSilent", StopCase::Silent},
                    StopCase{"ServerStopsMidPacket", StopCase::StopsMidPacket}),
    [](const testing::TestParamInfo<StopCase>& info) { return info.param.name; });

}  // namespace
