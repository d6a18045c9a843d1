#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/api/ApiTestHelpers.h"
#include "tests/api/PlaybackFixture.h"
#include "tests/decoder/H264Clip.h"
#include "tests/decoder/SnapshotPixels.h"
#include "tools/demo/WindowCapture.h"

// H.264 streams through the exports: the server sends Annex B frames that ffmpeg made, the
// library decodes them with its own decoder filter around the system's H.264 decoder. Built for
// both renderers' prefixes; the screen is looked at only with the GDI renderer, the snapshot
// (the decoder's last picture) with both.

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using Frames = std::vector<H264Clip::Frame>;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kTileWidth = 160;
constexpr int kTileHeight = 120;
constexpr int kHostWidth = 640;
constexpr int kHostHeight = 480;
constexpr int kFramePauseMs = 40;
// Render and Run take a while per pin; frames sent meanwhile would meet no running graph.
constexpr int kLeadInMs = 2000;
constexpr DWORD kPlayLimitMs = 30000;
constexpr int kTolerance = 40;
const char kLoopback[] = "127.0.0.1";
#ifdef TELVORO_TEST_GDI_RENDERER
constexpr bool kGdiRenderer = true;
#else
constexpr bool kGdiRenderer = false;
#endif
// Measured: in a 64-bit process the GDI renderer fed by the decoder leaves the tile unpainted
// (the snapshot holds the right picture); the default renderer's picture never reaches the
// screen from a child window here.
constexpr bool kPictureOnScreen = kGdiRenderer && sizeof(void*) == 4;

struct Colour {
  int red, green, blue;
};

// The start reply, a lead-in, then round after round one frame of each stream's list (in a
// loop) until `rounds` have gone.
ServerScript H264StartScript(const std::vector<StreamRecord>& records,
                             const std::vector<Frames>& frames, int rounds) {
  ServerScript script;
  script.Send(BuildStreamReply(records));
  script.Pause(kLeadInMs);
  for (int round = 0; round < rounds; ++round) {
    for (size_t stream = 0; stream < records.size(); ++stream) {
      const Frames& list = frames[stream];
      script.Send(BuildPacket(round + 1, PacketStreamNumber(records[stream].streamNumber),
                              list[static_cast<size_t>(round) % list.size()]));
    }
    script.Pause(kFramePauseMs);
  }
  return script;
}

bool Near(int value, int expected) { return std::abs(value - expected) <= kTolerance; }

bool SameColour(const uint8_t* bgr, const Colour& colour) {
  return Near(bgr[2], colour.red) && Near(bgr[1], colour.green) && Near(bgr[0], colour.blue);
}

class H264PlaybackTest : public PlaybackFixture {
 protected:
  H264PlaybackTest() : PlaybackFixture(kHostWidth, kHostHeight) {}

  void SetUp() override {
    PlaybackFixture::SetUp();
    char folder[MAX_PATH];
    ASSERT_NE(0u, GetTempPathA(sizeof folder, folder));
    snapshotPath = std::string(folder) + "telvoro-h264-api-snapshot.bmp";
  }
  void TearDown() override {
    DeleteFileA(snapshotPath.c_str());
    // A test that failed before Stop still captures the output, its failures' text included.
    if (capturing) std::fprintf(stderr, "%s", GetCapturedStdout().c_str());
    capturing = false;
    PlaybackFixture::TearDown();
  }

  // Offers one H.264 stream of the given size per frame list, numbered from 1: the offered
  // numbers in `offered`, their count in *count.
  void Offer(const std::vector<Frames>& frames, int rounds, int width, int height, int* offered,
             int* count) {
    std::vector<StreamRecord> records;
    for (size_t stream = 0; stream < frames.size(); ++stream) {
      records.push_back(
          H264VideoRecord(static_cast<int8_t>(stream + 1), width, height, kFramesPerSecond));
    }
    server.SetQueryScript(QueryScript(records));
    server.SetStartScript(H264StartScript(records, frames, rounds));
    CaptureStdout();
    const int prepared = library.InitStream(offered, count, kLoopback, server.Port());
    GetCapturedStdout();
    ASSERT_EQ(0, prepared);
    ASSERT_EQ(static_cast<int>(frames.size()), *count);
  }

  // Offers and starts one H.264 stream of the given size per frame list, numbered from 1, in
  // the host's area.
  void Begin(const std::vector<Frames>& frames, int rounds, int width = kWidth,
             int height = kHeight) {
    int offered[kMaxStreams] = {};
    int count = 0;
    ASSERT_NO_FATAL_FAILURE(Offer(frames, rounds, width, height, offered, &count));
    CaptureStdout();
    capturing = true;
    ASSERT_EQ(0, library.Start(offered, count, host.Handle(), kHostWidth, kHostHeight));
  }

  TelvoroStreamStats Stats(int stream) {
    TelvoroStreamStats stats = {};
    stats.cbSize = sizeof stats;
    EXPECT_EQ(0, library.GetStreamStats(stream, &stats));
    return stats;
  }

  // Waits until the stream has decoded `pictures` in all.
  bool WaitForPictures(int stream, unsigned long long pictures) {
    return HostWindow::PumpUntil([&] { return Stats(stream).framesDecoded >= pictures; },
                                 kPlayLimitMs);
  }

  // The screen at the centre of a rectangle of the host's client area shows `colour`.
  bool ShowsAt(const RECT& tile, const Colour& colour) {
    const std::vector<uint8_t> pixels = CaptureClient(host.Handle(), kHostWidth, kHostHeight);
    if (pixels.empty()) return false;
    const int x = (tile.left + tile.right) / 2;
    const int y = (tile.top + tile.bottom) / 2;
    const uint8_t* bgr = pixels.data() + (kHostHeight - 1 - y) * CaptureStride(kHostWidth) + 3 * x;
    return SameColour(bgr, colour);
  }

  // The snapshot of a stream of the given size, in a file and in memory, shows `colour` at its
  // centre.
  void ExpectSnapshot(int stream, int width, int height, const Colour& colour) {
    ASSERT_EQ(0, library.SaveSnapshot(stream, snapshotPath.c_str()));
    SnapshotPixel centre = {};
    ASSERT_TRUE(ReadSnapshotPixel(snapshotPath, width / 2, height / 2, &centre));
    EXPECT_TRUE(Near(centre.red, colour.red) && Near(centre.green, colour.green) &&
                Near(centre.blue, colour.blue))
        << "snapshot centre " << centre.red << "," << centre.green << "," << centre.blue;
    std::vector<uint8_t> bgra(static_cast<size_t>(width) * height * 4);
    int shownWidth = 0;
    int shownHeight = 0;
    ASSERT_EQ(0, library.CopyPlaybackSnapshot(0, stream, bgra.data(), static_cast<int>(bgra.size()),
                                              &shownWidth, &shownHeight));
    EXPECT_EQ(shownWidth, width);
    EXPECT_EQ(shownHeight, height);
    const uint8_t* middle = &bgra[(static_cast<size_t>(height / 2) * width + width / 2) * 4];
    EXPECT_TRUE(Near(middle[2], colour.red) && Near(middle[1], colour.green) &&
                Near(middle[0], colour.blue))
        << "memory centre " << int{middle[2]} << "," << int{middle[1]} << "," << int{middle[0]};
  }

  // Stops the playback; the lines it printed since Start.
  std::string Stop() {
    library.Stop();
    capturing = false;
    const std::string lines = GetCapturedStdout();
    // The text of failures so far went into the capture too.
    if (HasFailure()) std::fprintf(stderr, "%s", lines.c_str());
    return lines;
  }

  std::string snapshotPath;
  bool capturing = false;  // standard output is captured from Start to Stop
  Colour lastSeen = {};    // what ShowsAt saw last
};

TEST_F(H264PlaybackTest, AStreamPlaysInItsTileWithFiguresAndASnapshotOfTheDecodedPicture) {
  const Frames red = H264Clip::Load("red");
  ASSERT_EQ(25u, red.size());
  ASSERT_NO_FATAL_FAILURE(Begin({red}, 250));
  ASSERT_TRUE(WaitForPictures(1, 30)) << "decoded " << Stats(1).framesDecoded;

  const TelvoroStreamStats stats = Stats(1);
  EXPECT_EQ(0u, stats.decodeErrors);
  EXPECT_GE(stats.decoderDelayFrames, 0);
  EXPECT_LE(stats.decoderDelayFrames, 20);
  EXPECT_GE(stats.framesDelivered, stats.framesDecoded) << "every picture came from a frame";
  std::printf("decoder delay: %d frames\n", stats.decoderDelayFrames);
  if (kPictureOnScreen) {
    EXPECT_TRUE(HostWindow::PumpUntil(
        [&] {
          return ShowsAt({0, 0, kHostWidth, kHostHeight}, {255, 0, 0});
        },
        kPlayLimitMs));
  }
  ExpectSnapshot(1, kWidth, kHeight, {255, 0, 0});
  const std::string lines = Stop();
  EXPECT_EQ(std::string::npos, lines.find("h264 stream")) << lines;
}

TEST_F(H264PlaybackTest, FourStreamsEachDecodeIntoTheirOwnTile) {
  if (!kGdiRenderer) {
    // Measured: with four of these streams the process faults inside Wine's runtime (a write
    // to 0000FF00 in ucrtbase.dll) within a second, at 320x240 and at 160x120 alike; one
    // stream plays, and four play with the GDI renderer.
    GTEST_SKIP() << "four decoded streams into Wine's VMR-7 crash the process";
  }
  const std::vector<std::string> clips = {"red_tile", "lime_tile", "blue_tile", "white_tile"};
  const Colour colours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  std::vector<Frames> frames;
  for (const std::string& clip : clips) {
    frames.push_back(H264Clip::Load(clip));
    ASSERT_EQ(25u, frames.back().size()) << clip;
  }
  ASSERT_NO_FATAL_FAILURE(Begin(frames, 250, kTileWidth, kTileHeight));
  for (int stream = 1; stream <= 4; ++stream) {
    SCOPED_TRACE(clips[stream - 1]);
    EXPECT_TRUE(WaitForPictures(stream, 20)) << "decoded " << Stats(stream).framesDecoded;
    EXPECT_EQ(0u, Stats(stream).decodeErrors);
    ExpectSnapshot(stream, kTileWidth, kTileHeight, colours[stream - 1]);
    if (!kPictureOnScreen) continue;
    // A 2 x 2 grid, filled row by row.
    const int column = (stream - 1) % 2;
    const int row = (stream - 1) / 2;
    const RECT tile = {column * kHostWidth / 2, row * kHostHeight / 2,
                       (column + 1) * kHostWidth / 2, (row + 1) * kHostHeight / 2};
    EXPECT_TRUE(
        HostWindow::PumpUntil([&] { return ShowsAt(tile, colours[stream - 1]); }, kPlayLimitMs));
  }
  Stop();
}

// A stream that starts without its key frame and sequence header, then has a frame of garbage,
// garbage in front of a frame and a change of size, and ends with a clip in blue: the faults
// are told and counted, and the blue clip's key frame brings a picture back.
TEST_F(H264PlaybackTest, BadInputIsCountedAndTheNextKeyFrameShowsAPictureAgain) {
  const Frames red = H264Clip::Load("red");
  const Frames blue = H264Clip::Load("blue");
  const Frames pattern = H264Clip::Load("pattern");
  const Frames small = H264Clip::Load("small_pattern");
  ASSERT_EQ(25u, red.size());
  ASSERT_EQ(25u, blue.size());
  ASSERT_EQ(25u, pattern.size());
  ASSERT_EQ(25u, small.size());
  Frames script(pattern.begin() + 5, pattern.begin() + 8);
  script.insert(script.end(), red.begin(), red.end());
  script.push_back({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x02, 0x01});
  script.insert(script.end(), pattern.begin() + 1, pattern.begin() + 3);
  Frames withGarbage = pattern;
  withGarbage[2].insert(withGarbage[2].begin(), {0x47, 0x11, 0x22, 0x33});
  script.insert(script.end(), withGarbage.begin(), withGarbage.end());
  script.insert(script.end(), small.begin(), small.end());
  const size_t blueFrom = script.size();
  for (int loop = 0; loop < 4; ++loop) script.insert(script.end(), blue.begin(), blue.end());
  ASSERT_NO_FATAL_FAILURE(Begin({script}, static_cast<int>(script.size())));

  // Past the blue clip's first loop, its pictures have come out.
  ASSERT_TRUE(HostWindow::PumpUntil([&] { return Stats(1).lastFrameNumber >= int(blueFrom + 50); },
                                    kPlayLimitMs));
  const TelvoroStreamStats stats = Stats(1);
  EXPECT_GE(stats.decodeErrors, 5u);
  EXPECT_GT(stats.framesDecoded, blueFrom / 2);
  ExpectSnapshot(1, kWidth, kHeight, {0, 0, 255});
  const std::string lines = Stop();
  for (const char* told : {"no key frame yet", "not H.264", "key frame, decoding again",
                           "bytes of garbage before a frame", "picture size 160x120"}) {
    EXPECT_NE(std::string::npos, lines.find(told)) << told << " in:\n" << lines;
  }
}

// Eight 1920x1080 streams' decoders do not fit in a 32-bit process (the system's decoder
// aborted such processes): the start is refused with its code and its line before anything is
// decoded, and holds no room afterwards.
TEST_F(H264PlaybackTest, A32BitProcessRefusesTheDecodersItsAddressSpaceCannotHold) {
  if (sizeof(void*) != 4) GTEST_SKIP() << "a 64-bit process has room for eight";
  const Frames red = H264Clip::Load("red");
  ASSERT_EQ(25u, red.size());
  int offered[kMaxStreams] = {};
  int count = 0;
  ASSERT_NO_FATAL_FAILURE(Offer(std::vector<Frames>(8, red), 10, 1920, 1080, offered, &count));
  CaptureStdout();
  EXPECT_EQ(-1, library.Start(offered, count, host.Handle(), kHostWidth, kHostHeight));
  EXPECT_EQ(TELVORO_ERROR_NO_ADDRESS_SPACE, library.GetLastError());
  const std::string lines = GetCapturedStdout();
  EXPECT_NE(std::string::npos, lines.find("no address space for 8 H.264 stream(s)")) << lines;
  EXPECT_EQ(std::string::npos, lines.find("h264 picture")) << lines;

  ASSERT_NO_FATAL_FAILURE(Begin({red}, 250));
  EXPECT_TRUE(WaitForPictures(1, 5)) << "decoded " << Stats(1).framesDecoded;
  Stop();
}

}  // namespace
