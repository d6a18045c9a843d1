#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "net/StreamProtocol.h"
#include "net/StreamRecords.h"
#include "net/WireFormat.h"
#include "tests/tools/AviFileBuilder.h"
#include "tools/stream_server/AviClip.h"
#include "tools/stream_server/SyntheticStreamServer.h"
#include "tools/stream_server/TestStreamServer.h"
#include "tools/stream_server/TonePainter.h"
#include "tools/stream_server/WireBuilder.h"

#ifdef _WIN32
#include <windows.h>
#include <dshow.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr char kLoopback[] = "127.0.0.1";
// Three bytes for each pixel, 230400 in all. A row of 960 bytes is a multiple of four, so no row
// padding adds to the size.
constexpr int kFrameBytes = 320 * 240 * 3;
// The longest payload NextPacket accepts; a full frame of 230400 bytes fits below it.
constexpr uint32_t kLargestPayload = 262096;

struct Packet {
  int32_t frameNumber;
  uint16_t streamNumber;
  Bytes payload;
};

// The packet stream of a start connection. The start exchange's one receive may already have
// taken the first bytes of it, behind the reply's last record; they come first.
class PacketStream {
 public:
  // Keeps a reference to the socket, which must outlive this object, and takes over the bytes
  // already received.
  PacketStream(const TcpSocket& socket, Bytes taken) : socket(socket), taken(std::move(taken)) {}

  // Exactly `count` bytes; fewer when the connection ends or times out first.
  Bytes Next(size_t count) {
    // Uses up the bytes in hand before it touches the socket. With 8 bytes in `taken` and a count
    // of 20, those 8 come first and 12 are received; a count of 0 returns at once.
    const size_t fromTaken = std::min(count, taken.size());
    Bytes bytes(taken.begin(), taken.begin() + fromTaken);
    taken.erase(taken.begin(), taken.begin() + fromTaken);
    size_t received = bytes.size();
    bytes.resize(count);
    while (received < count) {
      int n = socket.Receive(bytes.data() + received, static_cast<int>(count - received));
      // Zero is the end of the connection and a negative value a failure or time-out. Either way
      // the result is cut to what arrived, so callers compare its size with what they asked for.
      if (n <= 0) break;
      received += static_cast<size_t>(n);
    }
    bytes.resize(received);
    return bytes;
  }

  // Returns false when the header or payload is incomplete or the length is out of range. The
  // packet may be partly filled by then, so its fields count just when the result is true.
  bool NextPacket(Packet* packet) {
    const Bytes header = Next(kPacketHeaderSize);
    if (header.size() != kPacketHeaderSize) return false;
    EXPECT_TRUE(BeginsWithMarker(header.data(), kPacketHeaderSize));
    const PacketHeader fields = ReadPacketHeader(header.data());
    packet->frameNumber = static_cast<int32_t>(fields.frameNumber);
    packet->streamNumber = fields.streamNumber;
    const uint32_t payloadLength = fields.payloadLength;
    // Checked before the payload is read, because Next allocates the full count first and would
    // then wait for bytes that a wrong length merely claims.
    if (payloadLength > kLargestPayload) {
      ADD_FAILURE() << "payload length " << payloadLength;
      return false;
    }
    packet->payload = Next(payloadLength);
    return packet->payload.size() == payloadLength;
  }

 private:
  const TcpSocket& socket;
  Bytes taken;
};

// The payloads of the next `count` packets, which must be frames 1, 2, ... of stream 1; fewer
// when the connection ends first.
std::vector<Bytes> FramesOfStreamOne(PacketStream& packets, int count) {
  std::vector<Bytes> payloads;
  for (int32_t frame = 1; frame <= count; ++frame) {
    Packet packet;
    if (!packets.NextPacket(&packet)) break;
    EXPECT_EQ(packet.frameNumber, frame);
    EXPECT_EQ(packet.streamNumber, 1);
    payloads.push_back(packet.payload);
  }
  EXPECT_EQ(payloads.size(), static_cast<size_t>(count));
  return payloads;
}

class SyntheticServerTest : public testing::Test {
 protected:
  void SetUp() override { TcpSocket::StartSockets(); }

  static SyntheticStreamOptions FastOptions() {
    SyntheticStreamOptions options;
    // Port 0 lets the system choose a free port, which Port() reports once the server has started.
    options.port = 0;
    // A frame every 10 ms keeps the tests short.
    options.framesPerSecond = 100;
    return options;
  }

  // Starts stream 1 of the server; fails the test unless the reply offers exactly that stream.
  void StartStreamOne(const SyntheticStreamServer& server, TcpSocket* socket) {
    const int32_t selection[kMaxStreams] = {1, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(StartExchange(kLoopback, server.Port(), selection, 1, socket, &reply), 0);
    ASSERT_EQ(reply.bytes[3], 1);
    StreamRecords records(reply.bytes, reply.length);
    ASSERT_EQ(records.Next(&stream), StreamRecords::Step::Record);
    EXPECT_EQ(stream.streamNumber, 1);
    taken.assign(reply.bytes + records.Position(), reply.bytes + reply.length);
  }

  // Has to stay unchanged while `stream` is in use, since the descriptor's format block points
  // into these bytes.
  StartReply reply;
  StreamDescriptor stream;
  Bytes taken;  // packet bytes that the start exchange's receive took along
};

TEST_F(SyntheticServerTest, OffersRgb24StreamsAndSendsConsecutivePaintedFrames) {
  SyntheticStreamServer server(FastOptions());
  ASSERT_TRUE(server.Start());
  const QueryResult query = QueryStreams(kLoopback, server.Port());
  ASSERT_EQ(query.status, 0);
  ASSERT_EQ(query.offeredCount, 2);
  EXPECT_EQ(query.offeredStreams[0], 0);
  EXPECT_EQ(query.offeredStreams[1], 1);

  TcpSocket socket;
  ASSERT_NO_FATAL_FAILURE(StartStreamOne(server, &socket));
  EXPECT_EQ(stream.mediaType.majortype.data1, 0x73646976u);  // 'vids'
  EXPECT_EQ(stream.mediaType.lSampleSize, static_cast<uint32_t>(kFrameBytes));
  ASSERT_EQ(stream.mediaType.cbFormat, 88u);
  EXPECT_EQ(ReadLe32(stream.formatBlock + 48 + 4), 320u);  // biWidth
  EXPECT_EQ(ReadLe32(stream.formatBlock + 48 + 8), 240u);  // biHeight

  PacketStream packets(socket, taken);
  Bytes previous;
  for (const Bytes& payload : FramesOfStreamOne(packets, 3)) {
    ASSERT_EQ(payload.size(), static_cast<size_t>(kFrameBytes));
    EXPECT_NE(payload, previous) << "a frame shows nothing new";
    previous = payload;
  }
  socket.Close();
}

// Stream 1 is the audio stream after the one video stream: a G.711 A-law tone, 8-bit mono at
// 8 kHz, a frame period of it (10 ms at 100 fps) per packet.
TEST_F(SyntheticServerTest, OffersAnAudioToneAfterTheVideo) {
  SyntheticStreamOptions options = FastOptions();
  options.streamCount = 1;
  options.audioStreams = 1;
  options.audioCoding = AudioCoding::ALaw;
  SyntheticStreamServer server(options);
  ASSERT_TRUE(server.Start());
  TcpSocket socket;
  ASSERT_NO_FATAL_FAILURE(StartStreamOne(server, &socket));
  EXPECT_EQ(stream.mediaType.majortype.data1, 0x73647561u);   // 'auds'
  EXPECT_EQ(stream.mediaType.subtype.data1, 6u);              // WAVE_FORMAT_ALAW
  EXPECT_EQ(stream.mediaType.formattype.data1, 0x05589F81u);  // FORMAT_WaveFormatEx
  ASSERT_EQ(stream.mediaType.cbFormat, 18u);
  EXPECT_EQ(ReadLe16(stream.formatBlock), 6u);
  EXPECT_EQ(ReadLe16(stream.formatBlock + 2), 1u);     // channels
  EXPECT_EQ(ReadLe32(stream.formatBlock + 4), 8000u);  // samples a second
  EXPECT_EQ(ReadLe16(stream.formatBlock + 14), 8u);    // bits a sample

  PacketStream packets(socket, taken);
  Bytes sound;
  for (const Bytes& payload : FramesOfStreamOne(packets, 3)) {
    ASSERT_EQ(payload.size(), 80u);
    sound.insert(sound.end(), payload.begin(), payload.end());
  }
  ASSERT_EQ(sound.size(), 240u);
  // The tone starts at zero (A-law's 0xD5) and is no silence after it.
  EXPECT_EQ(sound[0], 0xD5);
  EXPECT_GT(std::count_if(sound.begin(), sound.end(), [](uint8_t code) { return code != 0xD5; }),
            200);
  socket.Close();
}

// Codes of the G.711 tables: zero, both ends of the range, and values inside a segment.
TEST(TonePainterTest, CodesSamplesAsG711Does) {
  const struct {
    int16_t sample;
    uint8_t muLaw;
    uint8_t aLaw;
  } kCases[] = {
      {0, 0xFF, 0xD5},      {-1, 0x7F, 0x55},   {32767, 0x80, 0xAA},
      {-32768, 0x00, 0x2A}, {1000, 0xCE, 0xFA}, {-1000, 0x4E, 0x7A},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(TonePainter::MuLaw(c.sample), c.muLaw) << c.sample;
    EXPECT_EQ(TonePainter::ALaw(c.sample), c.aLaw) << c.sample;
  }
}

TEST_F(SyntheticServerTest, PlaysAClipInALoopWithFrameNumbersCountingOn) {
  // Three frames at 50 fps, the second one left out by the file.
  avi_test::AviShape shape;
  shape.rate = 50;
  // The empty entry is the frame left out. The other two differ in length and content, so a mix-up
  // can't go unnoticed.
  const std::vector<Bytes> frames = {Bytes(11, 0x21), Bytes(), Bytes(5, 0x43)};
  const Bytes file = avi_test::MakeAvi(shape, frames);
  auto clip = std::make_shared<AviClip>();
  std::string error;
  ASSERT_TRUE(AviClip::Parse(file.data(), file.size(), clip.get(), &error)) << error;
  SyntheticStreamOptions options = FastOptions();
  options.clip = clip;
  SyntheticStreamServer server(options);
  ASSERT_TRUE(server.Start());

  TcpSocket socket;
  ASSERT_NO_FATAL_FAILURE(StartStreamOne(server, &socket));
  EXPECT_EQ(stream.mediaType.subtype.data1, avi_test::Fourcc("cvid"));
  EXPECT_EQ(stream.mediaType.bTemporalCompression, 1u);
  EXPECT_EQ(stream.mediaType.bFixedSizeSamples, 0u);
  ASSERT_EQ(stream.mediaType.cbFormat, 88u);
  // The bitmap header must be the clip's own, byte for byte, and not one the server made up.
  EXPECT_EQ(Bytes(stream.formatBlock + 48, stream.formatBlock + 88), avi_test::BitmapInfo(shape));

  PacketStream packets(socket, taken);
  const Clock::time_point start = Clock::now();
  // The left-out frame is not sent but still uses up its number, in each pass: 2 and 5 are
  // missing. Numbers don't restart with the loop, so frame 7 is clip frame (7 - 1) % 3 = 0, the
  // first one again.
  for (int32_t frame : {1, 3, 4, 6, 7}) {
    Packet packet;
    ASSERT_TRUE(packets.NextPacket(&packet));
    EXPECT_EQ(packet.frameNumber, frame);
    EXPECT_EQ(packet.payload, frames[static_cast<size_t>((frame - 1) % 3)]) << frame;
  }
  // Frame 7 is due 120 ms after frame 1 at the clip's rate, not at the server's --fps.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));
  socket.Close();
}

TEST_F(SyntheticServerTest, InjectsTheChosenFault) {
  enum class Ending { Garbage, Closed, Silent, More };
  const struct {
    const char* name;
    // A pointer to the option's member lets each row of the table turn on one fault and leave the
    // other options at their defaults.
    int SyntheticStreamOptions::*option;
    int value;
    std::vector<int32_t> frames;
    Ending ending;
  } cases[] = {
      {"skip every third", &SyntheticStreamOptions::skipEvery, 3, {1, 2, 4, 5, 7}, Ending::More},
      {"garbage after frame 2", &SyntheticStreamOptions::garbageEvery, 2, {1, 2}, Ending::Garbage},
      {"close after frame 2", &SyntheticStreamOptions::closeAfter, 2, {1, 2}, Ending::Closed},
      {"silent after frame 1", &SyntheticStreamOptions::silentAfter, 1, {1}, Ending::Silent},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SyntheticStreamOptions options = FastOptions();
    options.*c.option = c.value;
    SyntheticStreamServer server(options);
    ASSERT_TRUE(server.Start());
    TcpSocket socket;
    ASSERT_NO_FATAL_FAILURE(StartStreamOne(server, &socket));
    PacketStream packets(socket, taken);
    for (int32_t frame : c.frames) {
      Packet packet;
      ASSERT_TRUE(packets.NextPacket(&packet));
      EXPECT_EQ(packet.frameNumber, frame);
    }
    // Half a second is long beside the 10 ms between frames, so a time-out here means that the
    // server has stopped sending and is not just late.
    socket.SetTimeouts(500);
    uint8_t next[4] = {};
    // Reads from the socket directly and not through PacketStream, which works once the frames
    // above have used up the bytes in `taken`.
    const int received = socket.Receive(next, sizeof(next));
    switch (c.ending) {
      case Ending::Garbage:
        EXPECT_GT(received, 0);
        EXPECT_FALSE(BeginsWithMarker(next, received));
        break;
      case Ending::Closed:
        EXPECT_EQ(received, 0);
        // Zero is an orderly close by the server, in contrast to the -1 of a connection that stays
        // open in silence.
        break;
      case Ending::Silent:
        EXPECT_EQ(received, -1);  // the time-out: the connection is still open
        break;
      case Ending::More:
        EXPECT_GT(received, 0);
        break;
    }
    socket.Close();
  }
}

TEST(TestStreamServerTest, DestructorEndsPromptlyWhateverTheConnectionsAreDoing) {
  TcpSocket::StartSockets();
  auto server = std::make_unique<TestStreamServer>();
  // The pause of a minute is far longer than the test allows, so the destructor has to break into
  // it and can't wait it out.
  server->SetStartScript(ServerScript().Send({0, 0, 0, 0}).Pause(60000).Send({1}));
  server->SetQueryScript(ServerScript());
  // Any request that is not the query gets the start script, so the content need not be a valid
  // start request.
  const Bytes start(kRequestSize, 'a');
  Bytes query(kRequestSize);
  BuildQueryRequest(query.data());

  std::vector<TcpSocket> clients;
  // Three connections in different states: one in the middle of a pause, one whose script has run
  // out, and one that never sends its request and leaves the server waiting for it.
  for (const Bytes* request : std::vector<const Bytes*>{&start, &query, nullptr}) {
    TcpSocket client = TcpSocket::Create();
    ASSERT_TRUE(client.Connect(kLoopback, server->Port()));
    if (request != nullptr) {
      ASSERT_EQ(client.Send(request->data(), kRequestSize), kRequestSize);
    }
    clients.push_back(std::move(client));
  }
  // The paused script has started and the query script has ended with the connection open.
  ASSERT_EQ(PacketStream(clients[0], {}).Next(4).size(), 4u);
  // The server notes the query on its own time, so the test looks again for up to half a second.
  // Two requests are all there will be, as the third client sends none.
  for (int i = 0; i < 50 && server->Requests().size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(server->Requests().size(), 2u);

  const auto startTime = Clock::now();
  // The clients are still open at this point; closing them earlier would end the connections and
  // leave the destructor nothing to break off.
  server.reset();
  EXPECT_LT(Clock::now() - startTime, std::chrono::seconds(1));
  for (TcpSocket& client : clients) client.Close();
}

// A server that goes away ends its connections and refuses new ones; back on its port, it
// answers with the scripts set meanwhile. Many rounds, each leaving closed connections behind,
// must all get the port back.
TEST(TestStreamServerTest, StopsAndComesBackOnItsPortWithNewScripts) {
  TcpSocket::StartSockets();
  TestStreamServer server;
  const uint16_t port = server.Port();
  for (int round = 1; round <= 20; ++round) {
    SCOPED_TRACE(round);
    // The number of streams goes 1, 2, 0 and round again, so an answer from the previous round's
    // script would show a different count.
    const Bytes reply = BuildStreamReply(
        std::vector<StreamRecord>(static_cast<size_t>(round % 3), Rgb24VideoRecord(0, 8, 8, 25)));
    server.SetQueryScript(ServerScript().Send(reply));
    server.SetStartScript(ServerScript().Send({1, 2}));
    const QueryResult query = QueryStreams(kLoopback, port);
    ASSERT_EQ(query.status, 0);
    EXPECT_EQ(query.offeredCount, round % 3);

    TcpSocket playing = TcpSocket::Create();
    ASSERT_TRUE(playing.Connect(kLoopback, port));
    const Bytes start(kRequestSize, 'a');
    ASSERT_EQ(playing.Send(start.data(), kRequestSize), kRequestSize);
    // Waiting for these two bytes makes sure that the server is serving this connection when it is
    // stopped.
    ASSERT_EQ(PacketStream(playing, {}).Next(2), (Bytes{1, 2}));
    server.Stop();
    // A connection that fails to end shows up as -1 after two seconds.
    playing.SetTimeouts(2000);
    uint8_t byte = 0;
    EXPECT_EQ(playing.Receive(&byte, 1), 0) << "the connection ends with the server";
    playing.Close();

    TcpSocket refused = TcpSocket::Create();
    EXPECT_FALSE(refused.Connect(kLoopback, port));
    refused.Close();
    ASSERT_TRUE(server.Restart()) << "the port could not be had again";
    EXPECT_EQ(server.Port(), port);
  }
  // Twenty rounds with one query and one start request each. The list survives every stop and
  // restart, and the refused connections add nothing to it.
  EXPECT_EQ(server.Requests().size(), 40u);
}

// Back from an outage with backChanged, stream 0 is offered (and sent) at half the size and the
// last stream is gone; without it, the server offers what it did before.
TEST_F(SyntheticServerTest, ComesBackWithTheSameOrChangedStreams) {
  for (bool backChanged : {false, true}) {
    SCOPED_TRACE(backChanged ? "changed" : "same");
    SyntheticStreamOptions options = FastOptions();
    options.streamCount = 3;
    options.backChanged = backChanged;
    SyntheticStreamServer server(options);
    ASSERT_TRUE(server.Start());
    const uint16_t port = server.Port();
    const std::vector<StreamRecord> before = server.Offered();
    server.Stop();
    TcpSocket refused = TcpSocket::Create();
    EXPECT_FALSE(refused.Connect(kLoopback, port));
    refused.Close();
    ASSERT_TRUE(server.ComeBack());
    ASSERT_EQ(server.Port(), port);

    QueryReply query;
    ASSERT_EQ(ExchangeQuery(kLoopback, port, &query), 0);
    ASSERT_EQ(query.bytes[3], backChanged ? 2 : 3);
    EXPECT_EQ(
        Bytes(query.bytes, query.bytes + query.length),
        BuildStreamReply(
            backChanged ? std::vector<StreamRecord>{Rgb24VideoRecord(0, 160, 120, 100), before[1]}
                        : before));

    const int32_t selection[kMaxStreams] = {0, 0, 0, 0, 0, 0, 0, 0};
    TcpSocket socket;
    ASSERT_EQ(StartExchange(kLoopback, port, selection, 1, &socket, &reply), 0);
    StreamRecords records(reply.bytes, reply.length);
    ASSERT_EQ(records.Next(&stream), StreamRecords::Step::Record);
    PacketStream packets(socket,
                         Bytes(reply.bytes + records.Position(), reply.bytes + reply.length));
    Packet packet;
    ASSERT_TRUE(packets.NextPacket(&packet));
    EXPECT_EQ(packet.frameNumber, 1);
    EXPECT_EQ(packet.payload.size(), backChanged ? 160u * 120 * 3 : size_t{kFrameBytes});
    socket.Close();
  }
}

#ifdef _WIN32
// The wire builders' constants against the platform's own definitions.
TEST(WireBuilderTest, VideoTypeAndFormatMatchThePlatformDefinitions) {
  const MediaTypeImage type = Rgb24VideoImage(320, 240);
  auto same = [](const WireGuid& wire, const GUID& guid) {
    return wire.data1 == guid.Data1 && wire.data2 == guid.Data2 && wire.data3 == guid.Data3 &&
           std::equal(wire.data4, wire.data4 + 8, guid.Data4);
  };
  EXPECT_TRUE(same(type.majortype, MEDIATYPE_Video));
  EXPECT_TRUE(same(type.subtype, MEDIASUBTYPE_RGB24));
  EXPECT_TRUE(same(type.formattype, FORMAT_VideoInfo));

  const Bytes format = VideoInfoFormat(320, 240, 25);
  ASSERT_EQ(format.size(), sizeof(VIDEOINFOHEADER));
  VIDEOINFOHEADER header;
  std::memcpy(&header, format.data(), sizeof(header));
  EXPECT_EQ(header.AvgTimePerFrame, 400000);
  EXPECT_EQ(header.bmiHeader.biSize, sizeof(BITMAPINFOHEADER));
  EXPECT_EQ(header.bmiHeader.biWidth, 320);
  EXPECT_EQ(header.bmiHeader.biHeight, 240);
  EXPECT_EQ(header.bmiHeader.biPlanes, 1);
  EXPECT_EQ(header.bmiHeader.biBitCount, 24);
  EXPECT_EQ(header.bmiHeader.biCompression, static_cast<DWORD>(BI_RGB));
  EXPECT_EQ(header.bmiHeader.biSizeImage, static_cast<DWORD>(kFrameBytes));
}
#endif

}  // namespace
