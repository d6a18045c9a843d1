#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/api/ApiTestHelpers.h"
#include "tests/api/HostWindow.h"
#include "tests/api/PlaybackFixture.h"
#include "tests/api/ScreenPicture.h"
#include "tests/api/TelvoroLibrary.h"
#include "tools/stream_server/AviClip.h"
#include "tools/stream_server/ClipStreaming.h"
#include "tools/stream_server/TestStreamServer.h"

// Compressed streams through the exports, as real cameras send them: Cinepak and MS Video 1
// clips that ffmpeg made for the test (make-test-clips.sh), each packet one frame of the file,
// decoded by the graph's own decoder. Built twice, like the other playback tests; the picture
// is looked at only where Render picks the GDI video renderer.

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr int kHostWidth = 640;
constexpr int kHostHeight = 480;
constexpr int kAreaWidth = 400;
constexpr int kAreaHeight = 300;
constexpr int kFrames = 250;  // ten seconds at 25 frames a second
constexpr int kFramePauseMs = 40;
constexpr DWORD kPlayLimitMs = 10000;
const char kLoopback[] = "127.0.0.1";
// Cinepak and MS Video 1 lose a little of a solid colour.
constexpr int kCodecTolerance = 32;

#ifdef TELVORO_TEST_GDI_RENDERER
constexpr bool kPictureOnScreen = true;
#else
// The default renderer's picture does not reach the screen from a child window here.
constexpr bool kPictureOnScreen = false;
#endif

// Where the platform decodes each codec. Wine's Cinepak decoder (iccvid.dll) gets only its
// 24-bit output right: the 32-bit output the GDI renderer would ask for on this screen is
// garbled and has crashed with four streams, and the 16-bit outputs (UYVY, which the default
// renderer would ask for, and RGB565) write past the buffer; tests/framework/DecoderProbe.cpp
// shows each case. The library takes Cinepak as RGB24 and MS Video 1 as RGB555 and draws them
// through its scaler, so both play and draw everywhere.
constexpr bool kCinepakPlays = true;

struct Codec {
  const char* name;  // as make-test-clips.sh names the clips
  bool plays;
  bool draws;
};

const Codec kCodecs[] = {{"cinepak", kCinepakPlays, kPictureOnScreen},
                         {"msvideo1", true, kPictureOnScreen}};

// Wine's MS Video 1 decoder swaps red and blue in its 24-bit output (its 16-bit output, which
// the library takes, is right); the clips' colours have equal red and blue all the same.
struct SolidClip {
  const char* colour;
  ScreenPicture::Colour rgb;
};

const SolidClip kSolidClips[] = {{"green", {0x28, 0xB4, 0x28}},
                                 {"magenta", {0xC8, 0x28, 0xC8}},
                                 {"grey", {0xC8, 0xC8, 0xC8}},
                                 {"purple", {0x6E, 0x28, 0x6E}}};

// The tiles of one and of four streams in the area, in the streams' order.
const std::vector<RECT> kTiles[] = {
    {{0, 0, 400, 300}},
    {{0, 0, 200, 150}, {200, 0, 400, 150}, {0, 150, 200, 300}, {200, 150, 400, 300}}};

// The clips are read once per process.
const AviClip& Clip(const std::string& name) {
  static std::map<std::string, AviClip> clips;
  auto found = clips.find(name);
  if (found != clips.end()) return found->second;
  AviClip& clip = clips[name];
  std::string error;
  const std::string path = std::string(TELVORO_TEST_CLIP_DIR) + "/" + name + ".avi";
  EXPECT_TRUE(AviClip::Load(path, &clip, &error)) << error;
  return clip;
}

class CompressedPlaybackTest : public PlaybackFixture {
 protected:
  CompressedPlaybackTest() : PlaybackFixture(kHostWidth, kHostHeight) {}

  // Offers one stream per clip, numbered from 0, and starts them all; the start script sends
  // `frames` rounds of clip frames, leaving out the frame numbers in `dropped`.
  void BeginPlayback(const std::vector<const AviClip*>& clips, std::vector<int32_t> dropped = {}) {
    std::vector<StreamRecord> records;
    std::vector<ClipStream> streams;
    for (size_t i = 0; i < clips.size(); ++i) {
      records.push_back(ClipVideoRecord(static_cast<int8_t>(i), *clips[i]));
      streams.push_back(ClipStream{static_cast<int8_t>(i), clips[i]});
    }
    ServerScript start;
    start.Send(BuildStreamReply(records));
    int32_t next = 1;
    dropped.push_back(kFrames + 1);
    for (int32_t skip : dropped) {
      AppendClipFrames(&start, streams, next, skip - next, kFramePauseMs);
      next = skip + 1;
    }
    server.SetQueryScript(QueryScript(records));
    server.SetStartScript(start);
    int offered[kMaxStreams] = {};
    int count = 0;
    CaptureStdout();
    const int prepared = library.InitStream(offered, &count, kLoopback, server.Port());
    GetCapturedStdout();
    ASSERT_EQ(prepared, 0);
    ASSERT_EQ(count, static_cast<int>(clips.size()));
    ASSERT_EQ(library.Start(offered, count, host.Handle(), kAreaWidth, kAreaHeight), 0);
  }

  // Every stream has delivered frames up to at least `frameNumber`.
  bool ReachedFrame(int streams, int32_t frameNumber) {
    for (int stream = 0; stream < streams; ++stream) {
      if (Stats(stream).lastFrameNumber < frameNumber) return false;
    }
    return true;
  }

  // Tile i shows the colour of solid clip i, within the codec's loss; `why` names the colour
  // at the centre of each tile when one does not.
  bool ShowsColours(const std::vector<RECT>& tiles, std::string* why) const {
    const ScreenPicture picture(host.Handle(), kHostWidth, kHostHeight);
    bool shown = true;
    *why = "the tiles' centres:";
    for (size_t i = 0; i < tiles.size(); ++i) {
      shown = shown && picture.ShareOf(tiles[i], kSolidClips[i].rgb, kCodecTolerance) >= 0.9;
      const ScreenPicture::Colour centre =
          picture.At((tiles[i].left + tiles[i].right) / 2, (tiles[i].top + tiles[i].bottom) / 2);
      char seen[64];
      std::snprintf(seen, sizeof seen, " %02X%02X%02X (%s)", centre.red, centre.green, centre.blue,
                    kSolidClips[i].colour);
      *why += seen;
    }
    return shown;
  }

  void StopPlayback() {
    CaptureStdout();
    const bool stopped = HostWindow::PumpUntil([&] { return library.Stop() == 0; }, kPlayLimitMs);
    GetCapturedStdout();
    EXPECT_TRUE(stopped);
  }
};

TEST_F(CompressedPlaybackTest, EachTileShowsItsClipsColour) {
  for (const Codec& codec : kCodecs) {
    for (const std::vector<RECT>& tiles : kTiles) {
      const int streams = static_cast<int>(tiles.size());
      SCOPED_TRACE(std::string(codec.name) + ", " + std::to_string(streams) + " streams");
      if (!codec.plays) {
        std::printf("[ not run  ] %s, %d streams: the platform's decoder crashes here\n",
                    codec.name, streams);
        continue;
      }
      std::vector<const AviClip*> clips;
      for (int i = 0; i < streams; ++i) {
        clips.push_back(&Clip(std::string("solid-") + kSolidClips[i].colour + "-" + codec.name));
      }
      BeginPlayback(clips);
      EXPECT_TRUE(HostWindow::PumpUntil([&] { return ReachedFrame(streams, 50); }, kPlayLimitMs));
      if (codec.draws) {
        std::string why;
        EXPECT_TRUE(HostWindow::PumpUntil([&] { return ShowsColours(tiles, &why); }, kPlayLimitMs))
            << why;
      }
      StopPlayback();
    }
  }
}

TEST_F(CompressedPlaybackTest, ADroppedPacketDoesNotFreezeTheStream) {
  // Frame 38 lies between the key frames of frames 26 and 51: the frames after it refer to it.
  const int32_t kDropped = 38;
  for (const Codec& codec : kCodecs) {
    SCOPED_TRACE(codec.name);
    if (!codec.plays) {
      std::printf("[ not run  ] %s: the platform's decoder crashes here\n", codec.name);
      continue;
    }
    BeginPlayback({&Clip(std::string("moving-") + codec.name)}, {kDropped});
    ASSERT_TRUE(
        HostWindow::PumpUntil([&] { return ReachedFrame(1, kDropped + 40); }, kPlayLimitMs));
    const TelvoroStreamStats afterDrop = Stats(0);
    // The default renderer starts slowly and may lose the first frames: a gap of its own.
    EXPECT_GE(afterDrop.frameGaps, 1u);
    const ScreenPicture earlier(host.Handle(), kHostWidth, kHostHeight);
    // Later frames keep coming and, where the picture can be seen, keep moving.
    EXPECT_TRUE(
        HostWindow::PumpUntil([&] { return ReachedFrame(1, kDropped + 100); }, kPlayLimitMs));
    EXPECT_GT(Stats(0).framesDelivered, afterDrop.framesDelivered + 50);
    if (codec.draws) {
      const ScreenPicture later(host.Handle(), kHostWidth, kHostHeight);
      EXPECT_GT(later.ChangedFrom(earlier, kTiles[0][0]), 0.05);
    }
    StopPlayback();
  }
}

}  // namespace
