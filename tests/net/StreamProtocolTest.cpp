#include "net/StreamProtocol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "net/StreamRecords.h"
#include "tools/stream_server/TestStreamServer.h"
#include "tools/stream_server/WireBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr char kLoopback[] = "127.0.0.1";

void Put32(Bytes* bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes ReplyHead(uint8_t count) { return Bytes{0, 0, 0, count}; }

// A record laid out by hand at the offsets of the wire format, every field a distinct value.
// pointerFill goes into the sender's pUnk and pbFormat fields, which mean nothing to a reader.
Bytes HandMadeRecord(uint8_t number, uint32_t cbFormat, uint32_t pointerFill = 0xDEADBEEF) {
  Bytes record(kDescriptorHeadSize + cbFormat, 0);
  record[3] = number;
  for (int i = 0; i < 16; ++i) {
    record[4 + i] = static_cast<uint8_t>(0x10 + i);   // majortype
    record[20 + i] = static_cast<uint8_t>(0x30 + i);  // subtype
    record[48 + i] = static_cast<uint8_t>(0x50 + i);  // formattype
  }
  Put32(&record, 36, 0x01020304);  // bFixedSizeSamples
  Put32(&record, 40, 0x05060708);  // bTemporalCompression
  Put32(&record, 44, 0x090A0B0C);  // lSampleSize
  Put32(&record, 64, pointerFill);
  Put32(&record, 68, cbFormat);
  Put32(&record, 72, pointerFill);
  for (uint32_t i = 0; i < cbFormat; ++i) record[kDescriptorHeadSize + i] = 0xA0 + i;
  return record;
}

Bytes PlainRecord(uint8_t number, uint32_t cbFormat = 0) {
  Bytes record(kDescriptorHeadSize + cbFormat, 0);
  record[3] = number;
  Put32(&record, 68, cbFormat);
  return record;
}

void ExpectGuid(const WireGuid& guid, uint8_t firstByte) {
  auto byte = [&](int i) { return static_cast<uint32_t>(firstByte + i); };
  EXPECT_EQ(guid.data1, byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24);
  EXPECT_EQ(guid.data2, byte(4) | byte(5) << 8);
  EXPECT_EQ(guid.data3, byte(6) | byte(7) << 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(guid.data4[i], byte(8 + i));
}

TEST(StreamRequest, QueryRequestIsQrAndZeros) {
  uint8_t request[kRequestSize];
  std::memset(request, 0xCC, sizeof(request));
  BuildQueryRequest(request);
  Bytes expected(kRequestSize, 0);
  expected[0] = 'q';
  expected[1] = 'r';
  EXPECT_EQ(Bytes(request, request + kRequestSize), expected);
}

TEST(StreamRequest, StartRequestPutsAllEightNumbersRightAfterTheText) {
  const int32_t selection[kMaxStreams] = {3, -1, 0x01020304, 127, -128, 0, 6, 7};
  const struct {
    int32_t count;
    std::string text;
  } cases[] = {{2, "adudp:@2"}, {0, "adudp:@0"}, {10, "adudp:@10"}, {-3, "adudp:@-3"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    uint8_t request[kRequestSize];
    std::memset(request, 0xCC, sizeof(request));
    BuildStartRequest(request, selection, c.count);

    Bytes expected(kRequestSize, 0);
    std::memcpy(expected.data(), c.text.data(), c.text.size());
    for (int i = 0; i < kMaxStreams; ++i) {
      Put32(&expected, c.text.size() + 1 + 4 * i, static_cast<uint32_t>(selection[i]));
    }
    EXPECT_EQ(Bytes(request, request + kRequestSize), expected);
  }
}

TEST(StreamRecordsWalk, ReadsEveryFieldAtItsOffsetAndStepsByCbFormat) {
  const Bytes reply = Concat({ReplyHead(2), HandMadeRecord(0xFE, 5), HandMadeRecord(0x03, 0)});
  const int32_t length = static_cast<int32_t>(reply.size());
  StreamRecords records(reply.data(), length);
  StreamDescriptor first;
  ASSERT_EQ(records.Next(&first), StreamRecords::Step::Record);
  EXPECT_EQ(first.streamNumber, -2);
  ExpectGuid(first.mediaType.majortype, 0x10);
  ExpectGuid(first.mediaType.subtype, 0x30);
  ExpectGuid(first.mediaType.formattype, 0x50);
  EXPECT_EQ(first.mediaType.bFixedSizeSamples, 0x01020304u);
  EXPECT_EQ(first.mediaType.bTemporalCompression, 0x05060708u);
  EXPECT_EQ(first.mediaType.lSampleSize, 0x090A0B0Cu);
  EXPECT_EQ(first.mediaType.cbFormat, 5u);
  EXPECT_EQ(first.formatBlock, reply.data() + 4 + kDescriptorHeadSize);
  EXPECT_EQ(records.Position(), 4 + kDescriptorHeadSize + 5);

  StreamDescriptor second;
  ASSERT_EQ(records.Next(&second), StreamRecords::Step::Record);
  EXPECT_EQ(second.streamNumber, 3);
  EXPECT_EQ(second.mediaType.cbFormat, 0u);
  EXPECT_EQ(records.Position(), length);
  EXPECT_EQ(records.Next(&second), StreamRecords::Step::End);
}

TEST(StreamRecordsWalk, ReplyBuilderWritesTheWireLayout) {
  const Bytes handMade = Concat({ReplyHead(1), HandMadeRecord(0xFE, 5, 0)});
  StreamRecords records(handMade.data(), static_cast<int32_t>(handMade.size()));
  StreamDescriptor parsed;
  ASSERT_EQ(records.Next(&parsed), StreamRecords::Step::Record);
  const StreamRecord record{-2, parsed.mediaType,
                            Bytes(parsed.formatBlock, parsed.formatBlock + 5)};
  EXPECT_EQ(BuildStreamReply({record}), handMade);
}

// Each case stops the walk at its second record, after a whole first one; the step that stops
// it stays put, so that a caller that asks again is not walked past the fault.
TEST(StreamRecordsWalk, StopsAtTheFirstRecordThatDoesNotFit) {
  using Step = StreamRecords::Step;
  const Bytes first = PlainRecord(1, 2);
  const int32_t second = static_cast<int32_t>(4 + first.size());
  Bytes headNotZero = Concat({ReplyHead(2), first, PlainRecord(2)});
  headNotZero[second + 1] = 1;
  Bytes hugeFormat = Concat({ReplyHead(2), first, PlainRecord(2)});
  Put32(&hugeFormat, second + 68, 0xFFFFFFF0);
  const Bytes withFormat = Concat({ReplyHead(2), first, PlainRecord(2, 5)});
  const struct {
    const char* name;
    Bytes reply;
    int32_t length;
    Step step;
    int64_t neededLength;
  } cases[] = {
      {"head byte 1 set", headNotZero, static_cast<int32_t>(headNotZero.size()), Step::BadHead, 0},
      {"head byte 1 set, the rest not received", headNotZero, second + 2, Step::BadHead, 0},
      {"cut within the head's zeros", withFormat, second + 2, Step::TypeImageCut,
       second + kDescriptorHeadSize},
      {"type image cut short", withFormat, second + kDescriptorHeadSize - 1, Step::TypeImageCut,
       second + kDescriptorHeadSize},
      {"format block cut short", withFormat, second + kDescriptorHeadSize + 4, Step::FormatBlockCut,
       second + kDescriptorHeadSize + 5},
      {"cbFormat near 4 GiB", hugeFormat, static_cast<int32_t>(hugeFormat.size()),
       Step::FormatBlockCut, int64_t{second} + kDescriptorHeadSize + 0xFFFFFFF0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StreamRecords records(c.reply.data(), c.length);
    StreamDescriptor record;
    ASSERT_EQ(records.Next(&record), Step::Record);
    EXPECT_EQ(records.Next(&record), c.step);
    EXPECT_EQ(records.Next(&record), c.step);
    EXPECT_EQ(records.Position(), second);
    if (c.step != Step::BadHead) EXPECT_EQ(records.NeededLength(), c.neededLength);
  }
}

// A reply that announces no record reads none, whatever bytes follow its head.
TEST(StreamRecordsWalk, ReadsNothingFromAReplyThatAnnouncesNoRecord) {
  const Bytes record = PlainRecord(1);
  const struct {
    const char* name;
    Bytes reply;
    int32_t length;
    int32_t count;
  } cases[] = {
      {"nothing received", Concat({ReplyHead(1), record}), 0, 0},
      {"cut within the reply's head", Concat({ReplyHead(1), record}), 3, 0},
      {"count 0", Concat({ReplyHead(0), record}), 4 + kDescriptorHeadSize, 0},
      {"count -1", Concat({ReplyHead(0xFF), record}), 4 + kDescriptorHeadSize, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StreamRecords records(c.reply.data(), c.length);
    StreamDescriptor read;
    EXPECT_EQ(records.Count(), c.count);
    EXPECT_EQ(records.Next(&read), StreamRecords::Step::End);
    EXPECT_EQ(records.Position(), 4);
  }
}

TEST(StreamSelection, IsSelectedLooksAtTheFirstCountEntriesOnly) {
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

  TestStreamServer server;
};

TEST_F(ExchangeTest, QueryReadsTheOfferedStreams) {
  const Bytes signedNumbers =
      Concat({ReplyHead(3), PlainRecord(0xFF), PlainRecord(5, 88), PlainRecord(0x80, 3)});
  Bytes tenRecords = ReplyHead(10);
  for (uint8_t i = 0; i < 10; ++i) tenRecords = Concat({tenRecords, PlainRecord(i, i)});
  Bytes headNotZero = Concat({ReplyHead(1), PlainRecord(1)});
  headNotZero[1] = 1;
  Bytes secondRecordBad = Concat({ReplyHead(2), PlainRecord(1), PlainRecord(2)});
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
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(result.connected);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.offeredCount, c.count);
    std::vector<int32_t> expected = c.streams;
    expected.resize(kMaxStreams, 0);
    EXPECT_EQ(std::vector<int32_t>(result.offeredStreams, result.offeredStreams + kMaxStreams),
              expected);
  }
  Bytes queryRequest(kRequestSize);
  BuildQueryRequest(queryRequest.data());
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), std::size(cases));
  for (const Bytes& request : requests) EXPECT_EQ(request, queryRequest);
}

// The media types of the offer, which let renderers be looked for before any stream starts.
TEST_F(ExchangeTest, QueryKeepsEachOfferedStreamsMediaType) {
  Bytes second = PlainRecord(9);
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
  while (received < static_cast<int32_t>(rest.size())) {
    int n = socket.Receive(rest.data() + received, static_cast<int>(rest.size()) - received);
    ASSERT_GT(n, 0);
    received += n;
  }
  EXPECT_EQ(rest, packet);
  socket.Close();
}

TEST_F(ExchangeTest, BadStartReplyLeavesTheConnectionToTheCaller) {
  server.SetStartScript(ServerScript().Send(Concat({Bytes{0, 0, 1, 1}, PlainRecord(1)})));
  const int32_t selection[kMaxStreams] = {1};
  TcpSocket socket;
  StartReply reply;
  testing::internal::CaptureStdout();
  EXPECT_EQ(StartExchange(kLoopback, server.Port(), selection, 1, &socket, &reply), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(socket.IsValid());
  EXPECT_FALSE(server.WaitForClientCloses(1, 300));
  socket.Close();
  EXPECT_TRUE(server.WaitForClientCloses(1, 5000));
}

TEST_F(ExchangeTest, RefusedConnectionsPrintConnectError) {
  const uint16_t unused = TestStreamServer::UnusedPort();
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
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(socket.IsValid());
  }
  const QueryResult query = QueryStreams(longAddress.c_str(), server.Port());
  EXPECT_EQ(query.status, 1);
  EXPECT_FALSE(query.connected);
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(ExchangeTest, SilentServerEndsTheQueryAfterTheReceiveTimeout) {
  server.SetQueryScript(ServerScript());
  const auto start = Clock::now();
  const QueryResult result = QueryStreams(kLoopback, server.Port());
  const auto elapsed = Clock::now() - start;
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.connected);
  EXPECT_GE(elapsed, std::chrono::milliseconds(kSocketTimeoutMs - 500));
  EXPECT_LT(elapsed, std::chrono::milliseconds(kSocketTimeoutMs + 3000));
  EXPECT_TRUE(server.WaitForClientCloses(1, 2000));
}

// A server that sends its reply one byte every 200 ms would hold the host's thread for 34 s
// here; each exchange ends at its deadline instead, as if its receive had timed out.
TEST_F(ExchangeTest, AReplyTrickledOutEndsTheExchangeAtItsDeadline) {
  const Bytes reply = BuildStreamReply({Rgb24VideoRecord(1, 32, 24, 25)});
  ServerScript trickle;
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
