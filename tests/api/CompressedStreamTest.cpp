#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/api/ApiTestHelpers.h"
#include "tests/api/HostWindow.h"
#include "tests/api/PlaybackFixture.h"
#include "tests/api/TelvoroLibrary.h"
#include "tests/api/TestFiles.h"
#include "tests/record/AviFileReader.h"
#include "tools/stream_server/AviClip.h"
#include "tools/stream_server/ClipStreaming.h"
#include "tools/demo/WindowCapture.h"
#include "tools/stream_server/TestStreamServer.h"

// Compressed streams through the exports: a snapshot, in a file or in memory, is the picture the
// renderer was handed, at the stream's own size, and a recording holds the packets as they came.
// The clips are solid frames of one known colour, made by ffmpeg before the tests run
// (TELVORO_TEST_CLIP_DIR).

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr DWORD kLimitMs = 15000;
constexpr int kGraphStartMs = 1000;
// The still clip's size.
constexpr int kStillWidth = 320;
constexpr int kStillHeight = 240;
// The clips' colour, 0x3070B0, as blue, green, red.
constexpr int kBlue = 0xB0, kGreen = 0x70, kRed = 0x30;

uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
         static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// A BMP file's size and the colour (blue, green, red) of the pixel `numerator/denominator` of
// the way across and up.
struct Picture {
  int width = 0, height = 0, blue = -1, green = -1, red = -1;
};

Picture ReadPixel(const std::vector<uint8_t>& file, int numerator, int denominator) {
  Picture picture;
  if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') return picture;
  const uint32_t pixels = Le32(file, 10);
  picture.width = static_cast<int32_t>(Le32(file, 18));
  const int32_t height = static_cast<int32_t>(Le32(file, 22));
  picture.height = height < 0 ? -height : height;
  const int bytesPerPixel = (file[28] | file[29] << 8) / 8;
  if (bytesPerPixel < 3) return picture;
  const size_t stride = (static_cast<size_t>(picture.width) * bytesPerPixel + 3) & ~size_t{3};
  const size_t row = static_cast<size_t>(picture.height * numerator / denominator);
  const size_t column = static_cast<size_t>(picture.width * numerator / denominator);
  const size_t at = pixels + stride * row + column * bytesPerPixel;
  if (at + 3 > file.size()) return picture;
  picture.blue = file[at];
  picture.green = file[at + 1];
  picture.red = file[at + 2];
  return picture;
}

// One compressed clip and what a snapshot of it gives with the renderer of this prefix.
struct Codec {
  const char* name;       // of the clip's file, as ffmpeg names the codec
  int tolerance;          // the codec's loss in one colour channel; -1: the colour is not checked
  bool asTheWindowShows;  // the snapshot's colour is the window's
  bool even;              // the snapshot is as even as the clip
};

// What each renderer gets here (measured), which the snapshot is. MS Video 1 is decoded as
// RGB555 and Cinepak as RGB24, which the library's scaler draws for either renderer: the clip's
// colour within the codec's loss, the window's too where it can be seen (a VMR-7 child window
// shows nothing under Xvfb).
std::vector<Codec> SnapshotCases() {
#ifdef TELVORO_TEST_GDI_RENDERER
  constexpr bool kWindowSeen = true;
#else
  constexpr bool kWindowSeen = false;
#endif
  return {{"cinepak", 16, kWindowSeen, true}, {"msvideo1", 8, kWindowSeen, true}};
}

// A BMP file's pixels of 24 or 32 bits as the memory snapshot gives them: BGRA, top row first.
std::vector<uint8_t> FileAsBgra(const std::vector<uint8_t>& file) {
  if (file.size() < 54) return {};
  const uint32_t pixels = Le32(file, 10);
  const int32_t width = static_cast<int32_t>(Le32(file, 18));
  const int32_t height = static_cast<int32_t>(Le32(file, 22));
  const int rows = height < 0 ? -height : height;
  const int bytesPerPixel = (file[28] | file[29] << 8) / 8;
  const size_t stride = (static_cast<size_t>(width) * bytesPerPixel + 3) & ~size_t{3};
  if (bytesPerPixel < 3 || pixels + stride * rows > file.size()) return {};
  std::vector<uint8_t> bgra;
  for (int y = 0; y < rows; ++y) {
    const size_t stored = height < 0 ? y : rows - 1 - y;
    for (int x = 0; x < width; ++x) {
      const uint8_t* pixel =
          &file[pixels + stride * stored + static_cast<size_t>(x) * bytesPerPixel];
      bgra.insert(bgra.end(), {pixel[0], pixel[1], pixel[2], 0xFF});
    }
  }
  return bgra;
}

class CompressedStreamTest : public PlaybackFixture {
 protected:
  CompressedStreamTest() : PlaybackFixture(kWidth, kHeight) {}

  void TearDown() override {
    PlaybackFixture::TearDown();
    for (const std::string& path : paths) DeleteFileA(path.c_str());
  }

  std::string PathFor(const std::string& name) {
    paths.push_back(TemporaryFilePath(name.c_str()));
    DeleteFileA(paths.back().c_str());
    return paths.back();
  }

  // The server's start script for `streams` streams of the clip, numbered from 0: 75 frames,
  // 40 ms apart and numbered from `first`, after the graph has had time to start.
  static ServerScript ClipScript(const AviClip& clip, int streams, int32_t first,
                                 std::vector<StreamRecord>* records) {
    std::vector<ClipStream> played;
    for (int8_t stream = 0; stream < streams; ++stream) {
      records->push_back(ClipVideoRecord(stream, clip));
      played.push_back(ClipStream{stream, &clip});
    }
    ServerScript script;
    script.Send(BuildStreamReply(*records)).Pause(kGraphStartMs);
    AppendClipFrames(&script, played, first, 75, 40);
    return script;
  }

  // Plays `streams` streams of the clip, frames numbered from 1.
  void Play(const AviClip& clip, int streams = 1) {
    std::vector<StreamRecord> records;
    const ServerScript script = ClipScript(clip, streams, 1, &records);
    PlayOffered(records, script, kWidth, kHeight);
  }

  // Every one of the first `streams` streams of the playback (0: the classic one) has
  // delivered its frame `frame`, or a later one.
  bool DeliveredUpTo(int frame, int streams = 1, TelvoroPlayback playback = 0) {
    return HostWindow::PumpUntil(
        [&] {
          for (int stream = 0; stream < streams; ++stream) {
            TelvoroStreamStats stats = {};
            stats.cbSize = sizeof stats;
            const int read = playback == 0
                                 ? library.GetStreamStats(stream, &stats)
                                 : library.GetPlaybackStreamStats(playback, stream, &stats);
            if (read != 0 || stats.lastFrameNumber < frame) {
              return false;
            }
          }
          return true;
        },
        kLimitMs);
  }

  // ffmpeg's decode of the still clip as BGRA, each 5-bit channel widened as the library does.
  static std::vector<uint8_t> StillPicture() {
    const std::vector<uint8_t> decoded =
        ReadWholeFile(std::string(TELVORO_TEST_CLIP_DIR) + "/still-msvideo1.rgb555");
    EXPECT_EQ(decoded.size(), static_cast<size_t>(kStillWidth) * kStillHeight * 2);
    std::vector<uint8_t> bgra;
    const auto widen = [](uint32_t five) { return static_cast<uint8_t>(five << 3 | five >> 2); };
    for (size_t at = 0; at + 1 < decoded.size(); at += 2) {
      const uint32_t word = decoded[at] | decoded[at + 1] << 8;
      bgra.insert(bgra.end(),
                  {widen(word & 0x1F), widen(word >> 5 & 0x1F), widen(word >> 10 & 0x1F), 0xFF});
    }
    return bgra;
  }

  // Expects the stream's latest picture to be the still clip's, every row of it; tells how many
  // rows are not, and how many of those are black.
  void ExpectStillPicture(int stream, const std::vector<uint8_t>& expected,
                          TelvoroPlayback playback = 0) {
    SCOPED_TRACE("stream " + std::to_string(stream));
    std::vector<uint8_t> snapshot(expected.size());
    int width = 0;
    int height = 0;
    ASSERT_EQ(library.CopyPlaybackSnapshot(playback, stream, snapshot.data(),
                                           static_cast<int>(snapshot.size()), &width, &height),
              0);
    EXPECT_EQ(width, kStillWidth);
    EXPECT_EQ(height, kStillHeight);
    size_t wrongRows = 0;
    size_t blackRows = 0;
    const size_t rowBytes = static_cast<size_t>(kStillWidth) * 4;
    for (size_t row = 0; row * rowBytes < expected.size(); ++row) {
      const auto shown = snapshot.begin() + row * rowBytes;
      if (std::equal(expected.begin() + row * rowBytes, expected.begin() + (row + 1) * rowBytes,
                     shown)) {
        continue;
      }
      ++wrongRows;
      bool black = true;
      for (size_t at = 0; at < rowBytes; at += 4) {
        black = black && (shown[at] | shown[at + 1] | shown[at + 2]) == 0;
      }
      if (black) ++blackRows;
    }
    EXPECT_EQ(wrongRows, 0u) << "rows of the snapshot unlike ffmpeg's decode, " << blackRows
                             << " of them black";
  }

  // A clip of make-test-clips.sh by its name.
  static bool LoadClip(const std::string& name, AviClip* clip) {
    std::string error;
    const bool loaded =
        AviClip::Load(std::string(TELVORO_TEST_CLIP_DIR) + "/" + name + ".avi", clip, &error);
    EXPECT_TRUE(loaded) << error;
    return loaded;
  }

  std::vector<std::string> paths;
};

TEST_F(CompressedStreamTest, ASnapshotIsThePictureShownAtTheStreamsSize) {
  for (const Codec& codec : SnapshotCases()) {
    SCOPED_TRACE(codec.name);
    AviClip clip;
    ASSERT_TRUE(LoadClip(std::string("solid-blue-") + codec.name, &clip));
    const std::string path = PathFor(std::string("snapshot-") + codec.name + ".bmp");
    int saved = -1;
    int error = -1;
    int copied = -1;
    std::vector<uint8_t> inMemory(static_cast<size_t>(kWidth) * kHeight * 4);
    std::vector<uint8_t> shown;
    bool playedOn = false;
    {
      QuietOutput quiet;
      Play(clip);
      ASSERT_TRUE(DeliveredUpTo(20));
      saved = library.SaveSnapshot(0, path.c_str());
      error = library.GetLastError();
      copied = library.CopyPlaybackSnapshot(0, 0, inMemory.data(),
                                            static_cast<int>(inMemory.size()), nullptr, nullptr);
      shown = CaptureClient(host.Handle(), kWidth, kHeight);
      // The stream goes on after the copy.
      playedOn = DeliveredUpTo(60);
      EXPECT_EQ(library.Stop(), 0);
    }
    EXPECT_TRUE(playedOn);
    ASSERT_EQ(error, TELVORO_OK);
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(copied, 0);
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    EXPECT_TRUE(FileAsBgra(bytes) == inMemory) << "the file and the memory hold the same picture";
    const Picture centre = ReadPixel(bytes, 1, 2);
    const Picture corner = ReadPixel(bytes, 3, 4);
    EXPECT_EQ(centre.width, kWidth);
    EXPECT_EQ(centre.height, kHeight);
    if (codec.even) {
      EXPECT_EQ(std::vector<int>({centre.blue, centre.green, centre.red}),
                std::vector<int>({corner.blue, corner.green, corner.red}))
          << "a solid clip gives an even picture";
    }
    if (codec.asTheWindowShows) {
      // The stream's one tile is the whole client area (bottom-up, 24-bit, as the snapshot).
      ASSERT_FALSE(shown.empty());
      const size_t at = CaptureStride(kWidth) * (kHeight / 2) + (kWidth / 2) * 3;
      EXPECT_EQ(std::vector<int>({shown[at], shown[at + 1], shown[at + 2]}),
                std::vector<int>({centre.blue, centre.green, centre.red}));
    }
    if (codec.tolerance < 0) continue;
    EXPECT_NEAR(centre.blue, kBlue, codec.tolerance);
    EXPECT_NEAR(centre.green, kGreen, codec.tolerance);
    EXPECT_NEAR(centre.red, kRed, codec.tolerance);
  }
}

// MS Video 1 codes a block that did not change as "keep what is there": the frames after a key
// frame of a still picture carry nothing else, and the picture must stay whole. A snapshot
// taken there holds every pixel of ffmpeg's own decode of the clip, in a stream whose chain was
// rendered and in one whose chain is a copy of it. Wine's decoder draws the 24-bit pictures
// Render would have it draw with their top rows black, red and blue swapped. The clip is
// 320x240, as small as the black rows show, played in tiles smaller than that.
TEST_F(CompressedStreamTest, ASnapshotAfterAKeyFrameHoldsTheWholeStillPicture) {
  AviClip clip;
  ASSERT_TRUE(LoadClip("still-msvideo1", &clip));
  const std::vector<uint8_t> expected = StillPicture();
  QuietOutput quiet;
  Play(clip, 2);
  // Past the clip's second key frame (26), in case the graph started after the first.
  ASSERT_TRUE(DeliveredUpTo(35, 2));
  ExpectStillPicture(0, expected);
  ExpectStillPicture(1, expected);
  EXPECT_EQ(library.Stop(), 0);
}

// A stream that comes back from an outage with another type is rebuilt: its new chain draws the
// still picture whole too.
TEST_F(CompressedStreamTest, AStreamRebuiltAsMsVideo1HoldsTheWholeStillPicture) {
  AviClip solid;
  AviClip still;
  ASSERT_TRUE(LoadClip("solid-blue-msvideo1", &solid));
  ASSERT_TRUE(LoadClip("still-msvideo1", &still));
  const std::vector<uint8_t> expected = StillPicture();
  QuietOutput quiet;
  std::vector<StreamRecord> records;
  server.SetStartScript(ClipScript(solid, 1, 1, &records));
  server.SetQueryScript(QueryScript(records));
  int offered[TELVORO_MAX_STREAMS] = {};
  int count = 0;
  TelvoroPlayback playback = 0;
  ASSERT_EQ(library.OpenPlayback("127.0.0.1", server.Port(), offered, &count, &playback), 0);
  ASSERT_EQ(library.SetPlaybackReconnect(playback, 1, 10, 100, 5000), 0);
  ASSERT_EQ(library.StartPlayback(playback, offered, count, host.Handle(), kWidth, kHeight), 0);
  ASSERT_TRUE(DeliveredUpTo(20, 1, playback));
  server.Stop();
  // Frames numbered on from 1001, the first of them the still clip's key frame.
  records.clear();
  server.SetStartScript(ClipScript(still, 1, 1001, &records));
  server.SetQueryScript(QueryScript(records));
  ASSERT_TRUE(server.Restart());
  ASSERT_TRUE(DeliveredUpTo(1035, 1, playback));
  ExpectStillPicture(0, expected, playback);
  EXPECT_EQ(library.ClosePlayback(playback), 0);
}

#ifdef TELVORO_TEST_GDI_RENDERER
// The renderer's picture is written by the same writer as a frame's: a read-only file at the
// path stays as it was, read-only, and no temporary file is left beside it.
TEST_F(CompressedStreamTest, ASnapshotOverAReadOnlyFileFailsAndLeavesTheFile) {
  AviClip clip;
  ASSERT_TRUE(LoadClip("solid-blue-msvideo1", &clip));
  const std::string path = PathFor("read-only-snapshot.bmp");
  const std::vector<uint8_t> kept = {'k', 'e', 'e', 'p'};
  {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(kept.data()),
               static_cast<std::streamsize>(kept.size()));
  }
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
  int saved = 0;
  int error = 0;
  {
    QuietOutput quiet;
    Play(clip);
    ASSERT_TRUE(DeliveredUpTo(20));
    saved = library.SaveSnapshot(0, path.c_str());
    error = library.GetLastError();
    EXPECT_EQ(library.Stop(), 0);
  }
  const DWORD attributes = GetFileAttributesA(path.c_str());
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);  // for TearDown's removal
  EXPECT_EQ(saved, -1);
  EXPECT_EQ(error, TELVORO_ERROR_SYSTEM);
  EXPECT_EQ(ReadWholeFile(path), kept);
  EXPECT_NE(attributes & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(GetFileAttributesA((path + ".part").c_str()), INVALID_FILE_ATTRIBUTES);
}

#endif

// The file holds every packet's payload as it came, under the clip's codec tag.
TEST_F(CompressedStreamTest, ARecordingOfCinepakHoldsThePacketsAsSent) {
  AviClip clip;
  ASSERT_TRUE(LoadClip("solid-blue-cinepak", &clip));
  const std::string path = PathFor("cinepak.avi");
  {
    QuietOutput quiet;
    Play(clip);
    ASSERT_EQ(library.StartRecording(0, path.c_str()), 0);
    ASSERT_TRUE(DeliveredUpTo(75));
    ASSERT_EQ(library.StopRecording(0), 0);
  }
  const std::vector<uint8_t> bytes = ReadWholeFile(path);
  const AviFileReader file(bytes);
  ASSERT_TRUE(file.valid) << file.problem;
  EXPECT_EQ(file.handler, clip.Compression());
  EXPECT_EQ(file.streamFormat, clip.BitmapInfo());
  ASSERT_FALSE(file.indexed.empty());
  // The first frames may have come before the graph ran and been dropped; from the first one
  // recorded on, every frame is the clip's.
  const size_t firstFrame = 75 - file.indexed.size() + 1;
  for (size_t i = 0; i < file.indexed.size(); ++i) {
    const std::vector<uint8_t>& sent = clip.FrameFor(static_cast<int64_t>(firstFrame + i));
    const auto& entry = file.indexed[i];
    ASSERT_EQ(entry.size, sent.size()) << "frame " << firstFrame + i;
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), bytes.begin() + entry.dataOffset))
        << "frame " << firstFrame + i;
  }
}

}  // namespace
