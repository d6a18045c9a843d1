/*
 * Tests the dissector end to end. The fixture has the probe capture one run against a scripted
 * server and turns the capture into a pcap; each test then runs tshark over that pcap through
 * Fields and compares the columns. Fields leaves tshark's stderr in a file that TsharkErrors
 * reads, so Fields has to run first.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/FaultyStream.h"
#include "tests/tools/ProbeRun.h"
#include "tools/capture/Capture.h"
#include "tools/capture/CapturePcap.h"
#include "tools/stream_server/TestStreamServer.h"

// tools/wireshark/telvoro.lua in Debian's tshark, on a pcap written from the probe's capture of
// a loopback run of the test server: the fields of the requests, the reply and every packet.

namespace {

constexpr uint16_t kPcapPort = 5500;  // the dissector's own port
const std::string kCapture = "dissector-test.capture";
const std::string kPcap = "dissector-test.pcap";
const std::string kTsharkErrors = "dissector-test.tshark-errors";

// The rows of `tshark -T fields` for the given fields, one per frame the dissector saw; fields
// of several items are joined with ",".
std::vector<std::vector<std::string>> Fields(const std::vector<std::string>& fields) {
  // -Y keeps only the frames the dissector claimed, and occurrence=a prints every value of a field
  // that occurs several times in a frame. TELVORO_SOURCE_DIR must be a string literal, as it is
  // joined to its neighbours.
  std::string command = "tshark -X lua_script:" TELVORO_SOURCE_DIR
                        "/tools/wireshark/telvoro.lua -r " +
                        kPcap + " -Y telvoro -T fields -E separator=/t -E occurrence=a";
  for (const std::string& field : fields) command += " -e " + field;
  // Stderr goes to a file because the pipe carries only stdout. Each run overwrites the messages
  // of the one before.
  command += " 2>" + kTsharkErrors;
  std::vector<std::vector<std::string>> rows;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return rows;
  std::string output;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;) output.append(buffer, n);
  // pclose waits for tshark and gives its exit status; a failure is recorded, but the rows read
  // are still returned.
  EXPECT_EQ(pclose(pipe), 0) << command;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> row;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) row.push_back(cell);
    // getline gives no cell after a final tab, so a row whose last field is empty comes out short:
    // a 1 and two tabs yield two cells for three fields. Padding lets the tests index every
    // column.
    row.resize(fields.size());
    rows.push_back(row);
  }
  return rows;
}

// An empty cell gives no parts, so a row without packets adds nothing to the lists in the tests.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
  return parts;
}

std::string TsharkErrors() {
  std::string text;
  if (std::FILE* file = std::fopen(kTsharkErrors.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), file)) > 0;) text.append(buffer, n);
    std::fclose(file);
  }
  // tshark's own remark about running as root is no error.
  std::string errors;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("Running as user") == std::string::npos) errors += line + "\n";
  }
  return errors;
}

// Holds the one run that both tests look at; they only read the pcap, so their order does not
// matter.
class DissectorTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    TestStreamServer server;
    server.SetQueryScript(ServerScript().Send(BuildStreamReply(FaultyStream::Records())));
    server.SetStartScript(FaultyStream::StartScript(0));
    ProbeRun::With(
        {"--watch", "20", "--capture", kCapture, "127.0.0.1", std::to_string(server.Port())});
    Capture capture;
    std::string error;
    ASSERT_TRUE(Capture::Read(kCapture, &capture, &error)) << error;
    // The run used the server's port; the pcap is written with kPcapPort so that the dissector
    // takes up the traffic.
    ASSERT_TRUE(WriteCapturePcap(capture, kPcap, kPcapPort));
  }

  static void TearDownTestSuite() {
    std::remove(kCapture.c_str());
    std::remove(kPcap.c_str());
    std::remove(kTsharkErrors.c_str());
  }
};

TEST_F(DissectorTest, RequestsAndRepliesShowTheirFields) {
  const std::vector<std::vector<std::string>> rows =
      Fields({"telvoro.request", "telvoro.start.count", "telvoro.start.stream",
              "telvoro.reply.count", "telvoro.record.stream", "telvoro.mt.majortype.name",
              "telvoro.mt.subtype.name", "telvoro.mt.formattype.name", "telvoro.mt.sample_size",
              "telvoro.mt.cb_format", "telvoro.bih.width", "telvoro.bih.height",
              "telvoro.bih.bit_count", "telvoro.vih.avg_time_per_frame"});
  EXPECT_EQ(TsharkErrors(), "");
  std::vector<std::vector<std::string>> requests;
  std::vector<std::vector<std::string>> replies;
  // Columns 0 to 2 belong to a request and the 11 from 3 on to a reply; the first column of each
  // group tells whether the row has one.
  for (const std::vector<std::string>& row : rows) {
    if (!row[0].empty()) requests.push_back({row[0], row[1], row[2]});
    if (!row[3].empty()) replies.push_back(std::vector<std::string>(row.begin() + 3, row.end()));
  }
  // The start request names 2 streams in a list of eight; the unused places are 0.
  EXPECT_EQ(requests, (std::vector<std::vector<std::string>>{
                          {"qr", "", ""}, {"adudp:@2", "2", "1,2,0,0,0,0,0,0"}}));
  // Each cell after the count holds the values of both records. 57600 is 160 * 120 * 3 bytes, and
  // 88 is the 48 bytes before the bitmap header plus its 40.
  const std::vector<std::string> reply = {"2",
                                          "1,2",
                                          "MEDIATYPE_Video,MEDIATYPE_Video",
                                          "MEDIASUBTYPE_RGB24,MEDIASUBTYPE_RGB24",
                                          "FORMAT_VideoInfo,FORMAT_VideoInfo",
                                          "57600,57600",
                                          "88,88",
                                          "160,160",
                                          "120,120",
                                          "24,24",
                                          "400000,400000"};
  // The query's reply and the start's: the same two records.
  EXPECT_EQ(replies, (std::vector<std::vector<std::string>>{reply, reply}));
}

// Every packet, reassembled across segments and over the split marker, in order; the stray
// byte and the packet without its marker are skipped bytes with the expert note.
TEST_F(DissectorTest, PacketsAreReassembledAndBytesWithoutMarkerNoted) {
  const std::vector<std::vector<std::string>> rows =
      Fields({"telvoro.packet.stream", "telvoro.packet.frame", "telvoro.packet.payload_length",
              "telvoro.stray.length", "_ws.expert.message"});
  EXPECT_EQ(TsharkErrors(), "");
  std::vector<std::string> packets;
  std::vector<std::string> skipped;
  std::vector<std::string> notes;
  // A row is one captured frame, which can hold several packets. Position i in the three packet
  // columns is the same packet, so their sizes are asserted equal before indexing.
  for (const std::vector<std::string>& row : rows) {
    const std::vector<std::string> streams = Split(row[0]);
    const std::vector<std::string> frames = Split(row[1]);
    const std::vector<std::string> lengths = Split(row[2]);
    ASSERT_EQ(streams.size(), frames.size());
    ASSERT_EQ(streams.size(), lengths.size());
    for (size_t i = 0; i < streams.size(); ++i) {
      packets.push_back(streams[i] + ":" + frames[i] + ":" + lengths[i]);
    }
    for (const std::string& length : Split(row[3])) skipped.push_back(length);
    for (const std::string& note : Split(row[4])) notes.push_back(note);
  }
  const std::string frame = std::to_string(FaultyStream::kPayloadBytes);
  // Each entry is stream:frame:length. Stream 1 goes from frame 3 to frame 5, with no entry for 4.
  EXPECT_EQ(packets, (std::vector<std::string>{"1:1:" + frame, "2:1:" + frame, "1:2:" + frame,
                                               "2:2:" + frame, "1:3:" + frame, "2:3:" + frame,
                                               "1:5:" + frame, "2:4:" + frame, "9:1:16",
                                               "1:6:" + frame, "2:5:" + frame}));
  // Two separate runs of skipped bytes: the stray byte, then the rest of kSkippedBytes. Each run
  // carries one note.
  EXPECT_EQ(skipped,
            (std::vector<std::string>{"1", std::to_string(FaultyStream::kSkippedBytes - 1)}));
  EXPECT_EQ(notes,
            (std::vector<std::string>{"Packet without its marker", "Packet without its marker"}));
}

}  // namespace
