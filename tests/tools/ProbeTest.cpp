
/*
 * Drives the probe from its command line and checks exit code, printed text and capture file. A
 * test gives the fixture's server a script, runs ProbeRun::With on that server's port and compares
 * the result. The query script feeds the listing; a run with --watch also makes a start exchange,
 * so those tests set a start script too. Malformed replies sit in one table that a single
 * parameterised test works through, while FaultyStream supplies both the packets of the busy watch
 * and the totals it must report.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "net/StreamProtocol.h"
#include "tests/tools/FaultyStream.h"
#include "tests/tools/ProbeRun.h"
#include "tools/capture/Capture.h"
#include "tools/probe/ProbeExit.h"
#include "tools/stream_server/TestStreamServer.h"
#include "tools/stream_server/WireBuilder.h"

// telvoro-probe run in-process against the in-process test stream server.

namespace {

using Bytes = std::vector<uint8_t>;

constexpr char kLoopback[] = "127.0.0.1";

// A record of a compressed stream that no VIDEOINFOHEADER describes: an H264 subtype of the
// FOURCC form, an unknown format type and no format block; stream byte 0xFF.
StreamRecord CompressedRecord() {
  MediaTypeImage type = Rgb24VideoImage(16, 16);
  // The first field, stored low byte first, is 48 32 36 34, the letters H264, which is what the
  // FOURCC line must show.
  type.subtype =
      WireGuid{0x34363248, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
  // A GUID without a known name: the listing must fall back to its digits, and the JSON must give
  // null as the name.
  type.formattype = WireGuid{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  type.bFixedSizeSamples = 0;
  type.bTemporalCompression = 1;
  type.lSampleSize = 0;
  // Number -1 is 0xFF as a single byte, hence "packets carry 255" in the listing.
  return StreamRecord{-1, type, {}};
}

// Every test gets a fresh server, so scripts and recorded requests do not carry over from one test
// to the next.
class ProbeTest : public testing::Test {
 protected:
  std::string Port() const { return std::to_string(server.Port()); }

  TestStreamServer server;
};

TEST_F(ProbeTest, ListsEveryOfferedStreamInWords) {
  server.SetQueryScript(ServerScript().Send(
      BuildStreamReply({Rgb24VideoRecord(3, 320, 240, 25), CompressedRecord()})));
  const ProbeRun run = ProbeRun::With({kLoopback, Port()});
  EXPECT_EQ(run.exit, kProbeOk) << run.err;
  // For stream 3 the sample size is 320 x 240 x 3 = 230400 bytes, and 25 frames a second make
  // 10,000,000 / 25 = 400000 units of 100 ns. Stream -1 has no format block to take a picture size
  // or frame rate from, so those two lines are absent rather than zero.
  EXPECT_EQ(run.out, "127.0.0.1:" + Port() +
                         " offers 2 streams\n"
                         "stream 3 (packets carry 3)\n"
                         "  major type            MEDIATYPE_Video\n"
                         "  subtype               MEDIASUBTYPE_RGB24\n"
                         "  format type           FORMAT_VideoInfo\n"
                         "  FOURCC                none\n"
                         "  picture               320 x 240, 24 bits per pixel\n"
                         "  frame rate            25.000 per second (AvgTimePerFrame 400000)\n"
                         "  sample size           230400 bytes, fixed\n"
                         "  temporal compression  no\n"
                         "  format block          88 bytes\n"
                         "stream -1 (packets carry 255)\n"
                         "  major type            MEDIATYPE_Video\n"
                         "  subtype               MEDIASUBTYPE_H264\n"
                         "  format type           {12345678-9ABC-DEF0-0102-030405060708}\n"
                         "  FOURCC                H264\n"
                         "  sample size           0 bytes, variable\n"
                         "  temporal compression  yes\n"
                         "  format block          0 bytes\n");
}

TEST_F(ProbeTest, JsonHasTheSameFields) {
  server.SetQueryScript(ServerScript().Send(BuildStreamReply({CompressedRecord()})));
  const ProbeRun run = ProbeRun::With({"--json", kLoopback, Port()});
  EXPECT_EQ(run.exit, kProbeOk) << run.err;
  // The whole document is compared as text, so the order of the fields and the closing newline
  // count as well.
  EXPECT_EQ(run.out,
            "{\"address\":\"127.0.0.1\",\"port\":" + Port() +
                ",\"count\":1,\"streams\":[{\"number\":-1,\"packetNumber\":255,"
                "\"majortype\":{\"guid\":\"{73646976-0000-0010-8000-00AA00389B71}\","
                "\"name\":\"MEDIATYPE_Video\"},"
                "\"subtype\":{\"guid\":\"{34363248-0000-0010-8000-00AA00389B71}\","
                "\"name\":\"MEDIASUBTYPE_H264\"},"
                "\"formattype\":{\"guid\":\"{12345678-9ABC-DEF0-0102-030405060708}\","
                "\"name\":null},\"fourcc\":\"H264\",\"sampleSize\":0,"
                "\"fixedSizeSamples\":false,\"temporalCompression\":true,\"formatBytes\":0}]}\n");
}

struct FailureCase {
  const char* name;
  Bytes reply;  // sent, then the server closes the connection
  int exit;
  std::string message;  // what the error output must contain
};

// googletest finds this by argument type and uses it to show the parameter; without it a failing
// case would be printed as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// A well-formed reply of 168 bytes for the cases to damage: a 4-byte head, a 76-byte record head
// and an 88-byte format block.
Bytes RecordBytes() { return BuildStreamReply({Rgb24VideoRecord(0, 8, 8, 25)}); }

// Takes the bytes by value, so the caller's reply stays whole; at must lie within them.
Bytes WithByte(Bytes bytes, size_t at, uint8_t value) {
  bytes[at] = value;
  return bytes;
}

// Also lengthens: a count beyond the present size pads with zeros, which SecondRecordCutShort
// relies on.
Bytes Head(Bytes bytes, size_t count) {
  bytes.resize(count);
  return bytes;
}

class ProbeFailureTest : public ProbeTest, public testing::WithParamInterface<FailureCase> {};

// Each way a reply can be wrong: the exit code and the offset of the first wrong byte.
TEST_P(ProbeFailureTest, SaysWhereTheReplyWentWrong) {
  const FailureCase& c = GetParam();
  ServerScript script;
  // For the empty reply the script holds nothing but the close, so the probe sees the connection
  // end before a first byte.
  if (!c.reply.empty()) script.Send(c.reply);
  server.SetQueryScript(script.Close());
  const ProbeRun run = ProbeRun::With({kLoopback, Port()});
  EXPECT_EQ(run.exit, c.exit);
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  // Nothing may reach the normal output, not even the part of a reply that came before the wrong
  // byte.
  EXPECT_EQ(run.out, "");
}

// Offsets count from the start of the reply. Record 1 begins at 4, so its three zero bytes are 4
// to 6 and a 7 at offset 6 is the last of them. SecondRecordCutShort raises the count in byte 3 to
// 2 and adds 10 zero bytes, too few for a 76-byte head. FormatBlockCutShort keeps 100 bytes where
// 4 + 76 + 88 = 168 are needed, and the offset named is that of the block's length field, 72, not
// of the cut.
const FailureCase kFailureCases[] = {
    {"ClosedWithoutReply", {}, kProbeConnectionLost, "closed the connection without a reply"},
    {"ShortHead",
     {0, 0},
     kProbeMalformedReply,
     "at offset 2: the reply ends within its 4-byte head"},
    {"HeadNotZero",
     {0, 1, 0, 2},
     kProbeMalformedReply,
     "at offset 1: the reply opens with 0x01 where 00 00 00 belongs"},
    {"NegativeCount",
     {0, 0, 0, 0x80},
     kProbeMalformedReply,
     "at offset 3: the count byte 0x80 announces -128 streams"},
    {"RecordHeadNotZero", WithByte(RecordBytes(), 6, 7), kProbeMalformedReply,
     "at offset 6: record 1 opens with 0x07 where 00 00 00 belongs"},
    {"SecondRecordCutShort", Head(WithByte(RecordBytes(), 3, 2), RecordBytes().size() + 10),
     kProbeMalformedReply, "record 2 ends within its 76-byte head"},
    {"FormatBlockCutShort", Head(RecordBytes(), 100), kProbeMalformedReply,
     "at offset 72: record 1's format block of 88 bytes runs past the 100 bytes of the reply"},
};

// The name becomes part of the test's name, so each must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Replies, ProbeFailureTest, testing::ValuesIn(kFailureCases),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                           return info.param.name;
                         });

TEST_F(ProbeTest, RefusedAndSilentServersHaveExitCodesOfTheirOwn) {
  const ProbeRun refused =
      ProbeRun::With({kLoopback, std::to_string(TestStreamServer::UnusedPort())});
  EXPECT_EQ(refused.exit, kProbeNoConnection);
  EXPECT_NE(refused.err.find("cannot connect to 127.0.0.1:"), std::string::npos) << refused.err;

  // No reply at all: the exchange's receive times out after five seconds.
  server.SetQueryScript(ServerScript());
  const ProbeRun silent = ProbeRun::With({kLoopback, Port()});
  EXPECT_EQ(silent.exit, kProbeTimedOut);
  EXPECT_NE(silent.err.find("did not reply in time"), std::string::npos) << silent.err;
}

TEST_F(ProbeTest, BadCommandLinesAreRefusedBeforeAnyConnection) {
  // In order: no port, port 0, an argument too many, a watch of no seconds, a capture without a
  // watch, nine streams, an empty place in the stream list, an unknown option, and an address with
  // a tail of dots.
  const std::vector<std::vector<std::string>> lines = {
      {kLoopback},
      {kLoopback, "0"},
      {kLoopback, Port(), "extra"},
      {"--watch", "0", kLoopback, Port()},
      {"--capture", "file", kLoopback, Port()},
      {"--watch", "1", "--streams", "1,2,3,4,5,6,7,8,9", kLoopback, Port()},
      {"--watch", "1", "--streams", "1,,2", kLoopback, Port()},
      {"--verbose", kLoopback, Port()},
      {"127.0.0.1.............", Port()},
  };
  for (const std::vector<std::string>& line : lines) {
    const ProbeRun run = ProbeRun::With(line);
    EXPECT_EQ(run.exit, kProbeBadCommandLine) << line[0] << " " << line.size();
  }
  // Seven of the nine lines carry the live server's port, so a probe that went on to connect would
  // have left a request here.
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(ProbeRun::With({"--help"}).exit, kProbeOk);
}

// The watch's totals count what the library's statistics count, faults and all; the capture
// holds every byte of both exchanges' replies and of the packets, and the close.
TEST_F(ProbeTest, WatchCountsThePacketsAndCaptureKeepsEveryByte) {
  server.SetQueryScript(ServerScript().Send(BuildStreamReply(FaultyStream::Records())));
  server.SetStartScript(FaultyStream::StartScript(0));
  const std::string path = "probe-test.capture";
  const ProbeRun run = ProbeRun::With({"--watch", "20", "--capture", path, kLoopback, Port()});
  // The script's close comes long before the 20 seconds are over, so the watch ends with the lost
  // connection and not with kProbeOk.
  EXPECT_EQ(run.exit, kProbeConnectionLost);
  EXPECT_NE(run.err.find("the server closed the connection"), std::string::npos) << run.err;

  std::vector<std::string> expected;
  for (const FaultyStream::Totals& totals : FaultyStream::ExpectedTotals()) {
    // Stream 1 delivers frames 1, 2, 3, 5 and 6: 5 x 57600 = 288000 payload bytes and one gap.
    // Stream 2 has frames 1 to 5 and no gap.
    expected.push_back("total  stream " + std::to_string(totals.streamNumber) + ": " +
                       std::to_string(totals.packets) + " packets, " +
                       std::to_string(totals.payloadBytes) + " payload bytes, " +
                       std::to_string(totals.gaps) + " gaps, largest packet " +
                       std::to_string(kPacketHeaderSize + FaultyStream::kPayloadBytes) + " bytes");
  }
  // The skipped bytes are the stray one plus the whole unmarked packet, header and picture, since
  // the scan finds no marker in it to stop at.
  expected.push_back("total  all: " + std::to_string(FaultyStream::kSkippedBytes) +
                     " bytes skipped by the marker scan, 1 packets of no started stream");
  EXPECT_EQ(run.LinesStartingWith("total"), expected) << run.out;

  Capture capture;
  std::string error;
  ASSERT_TRUE(Capture::Read(path, &capture, &error)) << error;
  EXPECT_EQ(capture.queryReply, BuildStreamReply(FaultyStream::Records()));
  const std::vector<Bytes> requests = server.Requests();
  // Request 0 is the query and request 1 the start. The count must be asserted first, as the next
  // line indexes the second.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(capture.startRequest, requests[1]);
  Bytes received;
  uint64_t lastTime = 0;
  for (const Capture::Receive& receive : capture.received) {
    // Equal times are allowed, since two receives can fall within the same microsecond.
    EXPECT_GE(receive.microseconds, lastTime);
    lastTime = receive.microseconds;
    received.insert(received.end(), receive.bytes.begin(), receive.bytes.end());
  }
  // Only the joined bytes are compared; how TCP divides them among receives differs from run to
  // run.
  EXPECT_EQ(received, FaultyStream::Bytes());
  EXPECT_TRUE(capture.serverClosed);
  std::remove(path.c_str());
}

TEST_F(ProbeTest, WatchPrintsEverySecondAndGivesUpOnASilentServer) {
  server.SetQueryScript(ServerScript().Send(BuildStreamReply(FaultyStream::Records())));
  // The start reply is sent but no packet and no close follow, so the connection stays open and
  // quiet.
  server.SetStartScript(ServerScript().Send(BuildStreamReply(FaultyStream::Records())));
  const ProbeRun quiet = ProbeRun::With({"--watch", "2", "--streams", "2", kLoopback, Port()});
  EXPECT_EQ(quiet.exit, kProbeOk) << quiet.err;
  EXPECT_EQ(quiet.LinesStartingWith("1 s"),
            (std::vector<std::string>{
                "1 s  stream 2: 0 packets/s, 0 payload bytes/s, 0 gaps, largest packet 0 bytes",
                "1 s  all: 0 bytes skipped by the marker scan, 0 packets of no started stream"}));
  // One line for the chosen stream and one for all.
  EXPECT_EQ(quiet.LinesStartingWith("2 s").size(), 2u);

  // The same silence under a longer watch: 2 seconds end before the 5-second limit on missing
  // data, 30 do not. Without --streams both streams are watched, which makes three lines a second.
  const ProbeRun silent = ProbeRun::With({"--watch", "30", kLoopback, Port()});
  EXPECT_EQ(silent.exit, kProbeTimedOut);
  EXPECT_NE(silent.err.find("no data for 5 s"), std::string::npos) << silent.err;
  EXPECT_EQ(silent.LinesStartingWith("4 s").size(), 3u) << silent.out;
}

}  // namespace
