#include "net/StreamProtocol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "test_support/PacketBytes.h"
#include "test_support/ReplyBytes.h"
#include "tools/stream_server/TestStreamServer.h"
#include "tools/stream_server/WireBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr char kLoopback[] = "127.0.0.1";

TEST(StreamRequest, QueryRequestIsQrAndZeros) {
  uint8_t request[kRequestSize];
  // Filled with a non-zero pattern first, so that a byte the builder fails to write shows up as
  // 0xCC where zero is expected.
  std::memset(request, 0xCC, sizeof(request));
  BuildQueryRequest(request);
  Bytes expected(kRequestSize, 0);
  expected[0] = 'q';
  expected[1] = 'r';
  EXPECT_EQ(Bytes(request, request + kRequestSize), expected);
}

TEST(StreamRequest, StartRequestPutsAllEightNumbersRightAfterTheText) {
  // Values with different bytes, negative ones among them, reveal a wrong byte order or a lost
  // sign. All eight are expected on the wire even when the count is 0 or 2.
  const int32_t selection[kMaxStreams] = {3, -1, 0x01020304, 127, -128, 0, 6, 7};
  const struct {
    int32_t count;
    std::string text;
  } cases[] = {{2, "adudp:@2"}, {0, "adudp:@0"}, {10, "adudp:@10"}, {-3, "adudp:@-3"}};
  // The counts 10 and -3 are formatted as they come: the builder doesn't check the range,
  // StartExchange does that before it connects.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    uint8_t request[kRequestSize];
    std::memset(request, 0xCC, sizeof(request));
    BuildStartRequest(request, selection, c.count);

    Bytes expected(kRequestSize, 0);
    std::memcpy(expected.data(), c.text.data(), c.text.size());
    for (int i = 0; i < kMaxStreams; ++i) {
      // One zero byte ends the text and the numbers follow without alignment. "adudp:@2" has 8
      // characters, so its numbers start at offset 9; "adudp:@10" has 9, so they start at 10.
      Put32(&expected, c.text.size() + 1 + 4 * i, static_cast<uint32_t>(selection[i]));
    }
    EXPECT_EQ(Bytes(request, request + kRequestSize), expected);
  }
}

TEST(StreamSelection, IsSelectedLooksAtTheFirstCountEntriesOnly) {
  // The 9 in the third entry is found with count 3 but not with count 2. The 12 in the last entry
  // is found with counts 8 and 10, and a count above eight must not lead the search past the
  // array. Zero and negative counts select nothing.
  const int32_t selection[kMaxStreams] = {4, -1, 9, 0, 0, 0, 0, 12};
  const struct {
    int32_t count;
    int32_t number;
    bool selected;
  } cases[] = {{2, 4, true},   {2, -1, true}, {2, 9, false},  {3, 9, true},  {0, 4, false},
               {-1, 4, false}, {8, 12, true}, {10, 12, true}, {10, 5, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsSelected(selection, c.count, c.number), c.selected)
        << "count " << c.count << ", number " << c.number;
  }
}

// The exchanges against the in-process server over loopback sockets.
class ExchangeTest : public testing::Test {
 protected:
  void SetUp() override { TcpSocket::StartSockets(); }

  // Each piece is one write; a short pause between pieces makes them arrive apart.
  static ServerScript Pieces(const std::vector<Bytes>& pieces, bool close) {
    ServerScript script;
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (i > 0) script.Pause(60);
      script.Send(pieces[i]);
    }
    if (close) script.Close();
    return script;
  }

  // googletest builds a new fixture for each test, so every test starts with a fresh server and an
  // empty list of requests.
  TestStreamServer server;
};

TEST_F(ExchangeTest, QueryReadsTheOfferedStreams) {
  const Bytes signedNumbers =
      Concat({ReplyHead(3), PlainRecord(0xFF), PlainRecord(5, 88), PlainRecord(0x80, 3)});
  Bytes tenRecords = ReplyHead(10);
  // Record i carries i format bytes, so the records differ in size and a fixed step from one to
  // the next would land in the wrong place.
  for (uint8_t i = 0; i < 10; ++i) tenRecords = Concat({tenRecords, PlainRecord(i, i)});
  Bytes headNotZero = Concat({ReplyHead(1), PlainRecord(1)});
  headNotZero[1] = 1;
  Bytes secondRecordBad = Concat({ReplyHead(2), PlainRecord(1), PlainRecord(2)});
  // The first record has no format block, so this index is the first byte of the second record.
  // The first stream is still reported, together with the offered count of 2 and status 1.
  secondRecordBad[4 + kDescriptorHeadSize] = 7;
  Bytes formatPastBuffer = Concat({ReplyHead(1), PlainRecord(1)});
  Put32(&formatPastBuffer, 4 + 68, 40000);
  const Bytes oneOfTwo = Concat({ReplyHead(2), PlainRecord(1, 10)});

  const struct {
    const char* name;
    std::vector<Bytes> pieces;
    bool close;
    int32_t status;
    int32_t count;
    std::vector<int32_t> streams;
  } cases[] = {
      {"four zero bytes", {ReplyHead(0)}, true, 0, 0, {}},
      {"negative count is malformed",
       {Concat({ReplyHead(0x80), PlainRecord(1)})},
       true,
       1,
       -128,
       {}},
      {"count -1 is malformed", {Concat({ReplyHead(0xFF), PlainRecord(1)})}, true, 1, -1, {}},
      {"signed numbers, cbFormat 0", {signedNumbers}, true, 0, 3, {-1, 5, -128}},
      {"reply in three writes",
       {Bytes(signedNumbers.begin(), signedNumbers.begin() + 2),
        Bytes(signedNumbers.begin() + 2, signedNumbers.begin() + 100),
        Bytes(signedNumbers.begin() + 100, signedNumbers.end())},
       false,
       0,
       3,
       {-1, 5, -128}},
      {"more than eight records", {tenRecords}, true, 0, 8, {0, 1, 2, 3, 4, 5, 6, 7}},
      {"reply head not zero", {headNotZero}, true, 1, 0, {}},
      {"reply shorter than its head", {Bytes{0, 0}}, true, 1, 0, {}},
      {"second record malformed", {secondRecordBad}, true, 1, 2, {1}},
      {"records run past the received bytes", {oneOfTwo}, true, 1, 2, {1}},
      // The server keeps the connection open: no waiting for bytes that cannot fit.
      {"format block past the buffer", {formatPastBuffer}, false, 1, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.SetQueryScript(Pieces(c.pieces, c.close));
    const auto start = Clock::now();
    const QueryResult result = QueryStreams(kLoopback, server.Port());
    // Loopback answers at once and the longest script pauses for 120 ms in all. Taking two seconds
    // would mean that the query had sat waiting for more bytes.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(result.connected);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.offeredCount, c.count);
    std::vector<int32_t> expected = c.streams;
    // Slots without a stream must be 0. As 0 is also a valid stream number, a caller has to go by
    // the count and not by the slot's value.
    expected.resize(kMaxStreams, 0);
    EXPECT_EQ(std::vector<int32_t>(result.offeredStreams, result.offeredStreams + kMaxStreams),
              expected);
  }
  Bytes queryRequest(kRequestSize);
  BuildQueryRequest(queryRequest.data());
  const auto requests = server.Requests();
  // The server keeps the requests of all the cases, so this also shows that each query sent one
  // request and did not try again after a malformed reply.
  ASSERT_EQ(requests.size(), std::size(cases));
  for (const Bytes& request : requests) EXPECT_EQ(request, queryRequest);
}

// The media types of the offer, which let renderers be looked for before any stream starts.
TEST_F(ExchangeTest, QueryKeepsEachOfferedStreamsMediaType) {
  Bytes second = PlainRecord(9);
  // The subtype starts at offset 20 with its lowest byte, so data1 reads as 0x77.
  second[20] = 0x77;  // the subtype's first byte
  server.SetQueryScript(Pieces({Concat({ReplyHead(2), HandMadeRecord(4, 3), second})}, true));
  const QueryResult result = QueryStreams(kLoopback, server.Port());
  ASSERT_EQ(result.status, 0);
  ExpectGuid(result.offeredTypes[0].majortype, 0x10);
  ExpectGuid(result.offeredTypes[0].subtype, 0x30);
  EXPECT_EQ(result.offeredTypes[0].cbFormat, 3u);
  EXPECT_EQ(result.offeredTypes[1].subtype.data1, 0x77u);
  EXPECT_EQ(result.offeredTypes[1].majortype.data1, 0u);
  for (int32_t slot = 2; slot < kMaxStreams; ++slot) {
    EXPECT_EQ(result.offeredTypes[slot].subtype.data1, 0u) << slot;
    EXPECT_EQ(result.offeredTypes[slot].cbFormat, 0u) << slot;
  }
}

TEST_F(ExchangeTest, StartTakesAReplyInPiecesAndLeavesThePacketsOnTheConnection) {
  const Bytes reply =
      BuildStreamReply({Rgb24VideoRecord(1, 320, 240, 25), Rgb24VideoRecord(-1, 16, 16, 10)});
  const Bytes packet = BuildPacket(1, 1, Bytes(300, 0x42));
  // The first write stops inside the first record and the second carries the rest of the reply
  // with a packet right behind it. The exchange must fetch no more than the missing reply bytes,
  // or the start of the packet would be lost from the connection.
  server.SetStartScript(Pieces({Bytes(reply.begin(), reply.begin() + 50),
                                Concat({Bytes(reply.begin() + 50, reply.end()), packet})},
                               false));
  const int32_t selection[kMaxStreams] = {1, -1, 2, 3, 4, 5, 6, 7};
  TcpSocket socket;
  StartReply startReply;
  ASSERT_EQ(StartExchange(kLoopback, server.Port(), selection, 2, &socket, &startReply), 0);

  Bytes expectedRequest(kRequestSize);
  BuildStartRequest(expectedRequest.data(), selection, 2);
  EXPECT_EQ(server.Requests(), std::vector<Bytes>{expectedRequest});
  ASSERT_EQ(startReply.length, static_cast<int32_t>(reply.size()));
  EXPECT_EQ(Bytes(startReply.bytes, startReply.bytes + startReply.length), reply);

  Bytes rest(packet.size());
  int32_t received = 0;
  // One receive may return less than was asked for, so the loop goes on until the whole packet is
  // there.
  while (received < static_cast<int32_t>(rest.size())) {
    int n = socket.Receive(rest.data() + received, static_cast<int>(rest.size()) - received);
    ASSERT_GT(n, 0);
    received += n;
  }
  EXPECT_EQ(rest, packet);
  socket.Close();
}

TEST_F(ExchangeTest, BadStartReplyLeavesTheConnectionToTheCaller) {
  // The third byte of the reply head is 1 where zero is required, which makes the reply malformed
  // although its count and record are in order.
  server.SetStartScript(ServerScript().Send(Concat({Bytes{0, 0, 1, 1}, PlainRecord(1)})));
  const int32_t selection[kMaxStreams] = {1};
  TcpSocket socket;
  StartReply reply;
  testing::internal::CaptureStdout();
  EXPECT_EQ(StartExchange(kLoopback, server.Port(), selection, 1, &socket, &reply), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(socket.IsValid());
  // No close may be seen within 300 ms of the failed exchange: after a connection was made, the
  // socket belongs to the caller even when the result is -1.
  EXPECT_FALSE(server.WaitForClientCloses(1, 300));
  socket.Close();
  EXPECT_TRUE(server.WaitForClientCloses(1, 5000));
}

TEST_F(ExchangeTest, RefusedConnectionsPrintConnectError) {
  const uint16_t unused = TestStreamServer::UnusedPort();
  // The output is captured separately for each exchange, so each must print the line exactly once.
  testing::internal::CaptureStdout();
  const QueryResult query = QueryStreams(kLoopback, unused);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "connect error\n");
  EXPECT_EQ(query.status, 1);
  EXPECT_FALSE(query.connected);

  const int32_t selection[kMaxStreams] = {0};
  TcpSocket socket;
  StartReply reply;
  testing::internal::CaptureStdout();
  EXPECT_EQ(StartExchange(kLoopback, unused, selection, 1, &socket, &reply), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "connect error\n");
  EXPECT_FALSE(socket.IsValid());
}

TEST_F(ExchangeTest, ArgumentsOutsideTheHostContractAreRefusedBeforeConnecting) {
  // One character over the limit. The string has to outlive the table, which keeps just a pointer
  // to its characters.
  const std::string longAddress(kMaxAddressLength + 1, '1');
  const int32_t selection[kMaxStreams] = {0, 1, 2, 3, 4, 5, 6, 7};
  const struct {
    const char* name;
    const char* address;
    int32_t count;
  } cases[] = {{"address of 20 characters", longAddress.c_str(), 1},
               {"count 9", kLoopback, 9},
               {"count -1", kLoopback, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TcpSocket socket;
    StartReply reply;
    testing::internal::CaptureStdout();
    EXPECT_EQ(StartExchange(c.address, server.Port(), selection, c.count, &socket, &reply), -1);
    // Refused arguments print nothing, unlike a refused connection, and the socket is never
    // opened.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(socket.IsValid());
  }
  const QueryResult query = QueryStreams(longAddress.c_str(), server.Port());
  EXPECT_EQ(query.status, 1);
  EXPECT_FALSE(query.connected);
  // Looked at after all the calls, so it covers the start exchanges and the query together.
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(ExchangeTest, SilentServerEndsTheQueryAfterTheReceiveTimeout) {
  // An empty script sends nothing and leaves the connection open, so the client's own time limit
  // has to end the query.
  server.SetQueryScript(ServerScript());
  const auto start = Clock::now();
  const QueryResult result = QueryStreams(kLoopback, server.Port());
  const auto elapsed = Clock::now() - start;
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.connected);
  EXPECT_GE(elapsed, std::chrono::milliseconds(kSocketTimeoutMs - 500));
  EXPECT_LT(elapsed, std::chrono::milliseconds(kSocketTimeoutMs + 3000));
  // A query closes its connection itself, on failure too; a start exchange hands the socket to its
  // caller.
  EXPECT_TRUE(server.WaitForClientCloses(1, 2000));
}

// A server that sends its reply one byte every 200 ms would hold the host's thread for 34 s
// here; each exchange ends at its deadline instead, as if its receive had timed out.
TEST_F(ExchangeTest, AReplyTrickledOutEndsTheExchangeAtItsDeadline) {
  const Bytes reply = BuildStreamReply({Rgb24VideoRecord(1, 32, 24, 25)});
  ServerScript trickle;
  // Each byte arrives soon after the one before, so a time limit on the single receive would start
  // afresh every time. A limit on the exchange as a whole is what ends it.
  for (uint8_t byte : reply) trickle.Send({byte}).Pause(200);
  server.SetQueryScript(trickle);
  server.SetStartScript(trickle);
  const auto millisecondsSince = [](Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  };

  auto start = Clock::now();
  const QueryResult query = QueryStreams(kLoopback, server.Port());
  auto took = millisecondsSince(start);
  EXPECT_EQ(query.status, 1);
  EXPECT_GE(took, kExchangeDeadlineMs - 500);
  EXPECT_LT(took, kExchangeDeadlineMs + 3000);

  const int32_t selection[kMaxStreams] = {1};
  TcpSocket socket;
  auto startReply = std::make_unique<StartReply>();
  start = Clock::now();
  const int32_t started =
      StartExchange(kLoopback, server.Port(), selection, 1, &socket, startReply.get());
  took = millisecondsSince(start);
  EXPECT_GE(took, kExchangeDeadlineMs - 500);
  EXPECT_LT(took, kExchangeDeadlineMs + 3000);
  // What came by the deadline is not a whole reply, so its caller cannot make pins of it.
  if (started == 0) {
    EXPECT_GT(MissingReplyBytes(startReply->bytes, startReply->length), 0);
  }
  EXPECT_TRUE(socket.IsValid());
  socket.Close();
}

}  // namespace
