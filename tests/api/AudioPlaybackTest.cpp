#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/api/ApiTestHelpers.h"
#include "tests/api/EventWindow.h"
#include "tests/api/HostWindow.h"
#include "tests/api/TelvoroLibrary.h"
#include "tests/api/TestFiles.h"
#include "tests/decoder/AacClip.h"
#include "tests/record/AviFileReader.h"
#include "tools/stream_server/SyntheticStreamServer.h"

// Audio streams beside the video, through the exports, against the stream server's tones. Built
// twice: with ALSA's null device as the sound output (HOME points at a folder whose .asoundrc
// makes it the default, so the audio renderer exists and takes samples) and without any sound
// device, where every audio stream plays silent and the video plays all the same.

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr int kHostWidth = 640;
constexpr int kHostHeight = 480;
constexpr int kAreaWidth = 400;
constexpr int kAreaHeight = 300;
constexpr UINT kNotifyMessage = WM_APP + 7;
constexpr DWORD kPlayLimitMs = 15000;
constexpr int kPcmPacketBytes = 640;  // 40 ms of 16-bit mono at 8 kHz
const char kLoopback[] = "127.0.0.1";
#ifdef TELVORO_TEST_NULL_SOUND
constexpr bool kSoundDevice = true;
#else
constexpr bool kSoundDevice = false;
#endif

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// "audio stream N: no audio renderer HRESULT ..., playing it silent"
bool TellsSilent(const std::vector<std::string>& lines, int stream) {
  const std::string begins = "audio stream " + std::to_string(stream) + ": no audio renderer";
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.compare(0, begins.size(), begins) == 0 &&
           line.find("playing it silent") != line.npos;
  });
}

class AudioPlaybackTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(library.Module(), nullptr) << "Telvoro.dll did not load";
    ASSERT_EQ(library.Init(), 1);
    ASSERT_EQ(library.SetNotifyWindow(events.Handle(), kNotifyMessage), 0);
  }

  void TearDown() override {
    CaptureStdout();
    library.SetNotifyWindow(nullptr, 0);
    library.Uninit();
    GetCapturedStdout();
  }

  // Plays every stream of a server of `video` painted and `audio` tone streams; the lines the
  // start printed are kept in `lines`.
  void BeginPlayback(int video, int audio, AudioCoding coding,
                     std::shared_ptr<const SyntheticStreamOptions::AacSound> aac = nullptr) {
    SyntheticStreamOptions options;
    options.aac = std::move(aac);
    options.port = 0;
    options.streamCount = video;
    options.audioStreams = audio;
    options.audioCoding = coding;
    server.reset(new SyntheticStreamServer(options));
    ASSERT_TRUE(server->Start());
    int offered[TELVORO_MAX_STREAMS] = {};
    int count = 0;
    CaptureStdout();
    const int prepared = library.InitStream(offered, &count, kLoopback, server->Port());
    const int started =
        prepared == 0 ? library.Start(offered, count, host.Handle(), kAreaWidth, kAreaHeight) : -1;
    // The lines are written by a thread of the library; they are all out a moment later.
    HostWindow::Pump(300);
    lines = Lines(GetCapturedStdout());
    ASSERT_EQ(prepared, 0);
    ASSERT_EQ(count, video + audio);
    ASSERT_EQ(started, 0) << "error " << library.GetLastError();
  }

  TelvoroStreamStats Stats(int stream) {
    TelvoroStreamStats stats = {};
    stats.cbSize = sizeof stats;
    EXPECT_EQ(library.GetStreamStats(stream, &stats), 0) << "stream " << stream;
    return stats;
  }

  // Pumps until every stream has delivered at least `frames` samples.
  bool DeliverAtLeast(int streams, unsigned long long frames) {
    return HostWindow::PumpUntil(
        [&] {
          for (int stream = 0; stream < streams; ++stream) {
            if (Stats(stream).framesDelivered < frames) return false;
          }
          return true;
        },
        kPlayLimitMs);
  }

  std::vector<Event> AudioUnavailableEvents() const {
    std::vector<Event> found;
    for (const Event& event : events.events) {
      if (event.code == TELVORO_EVENT_AUDIO_UNAVAILABLE) found.push_back(event);
    }
    return found;
  }

  TelvoroLibrary& library = TelvoroLibrary::Get();
  HostWindow host{kHostWidth, kHostHeight};
  EventWindow events{kNotifyMessage};
  std::unique_ptr<SyntheticStreamServer> server;
  std::vector<std::string> lines;
};

// Four video streams (0 to 3) and four audio streams (4 to 7): the video in a 2x2 grid of the
// area, nothing of the audio streams in the host's window, and every stream playing, with or
// without a sound device; after the start no video frame is lost, nor any audio packet that
// plays silent.
TEST_F(AudioPlaybackTest, FourVideoAndFourAudioStreamsPlayTheVideoInFourTiles) {
  ASSERT_NO_FATAL_FAILURE(BeginPlayback(4, 4, AudioCoding::Pcm));
  ASSERT_TRUE(DeliverAtLeast(8, 10));

  const std::vector<HWND> children = host.Children();
  ASSERT_EQ(children.size(), 4u);
  const int w = kAreaWidth / 2;
  const int h = kAreaHeight / 2;
  const RECT tiles[] = {
      {0, 0, w, h}, {w, 0, kAreaWidth, h}, {0, h, w, kAreaHeight}, {w, h, kAreaWidth, kAreaHeight}};
  for (const RECT& tile : tiles) {
    EXPECT_EQ(std::count_if(children.begin(), children.end(),
                            [&](HWND child) { return SameRect(host.ChildRect(child), tile); }),
              1);
  }

  TelvoroStreamStats before[8];
  for (int stream = 0; stream < 8; ++stream) before[stream] = Stats(stream);
  HostWindow::Pump(2000);
  for (int stream = 0; stream < 8; ++stream) {
    SCOPED_TRACE("stream " + std::to_string(stream));
    const TelvoroStreamStats after = Stats(stream);
    EXPECT_GT(after.framesDelivered, before[stream].framesDelivered + 25);
    // Wine's audio renderer takes the null device's sound at about 86 % of its rate, so that
    // about four packets a second find the audio stream's queue full: a loss of the platform's.
    if (stream >= 4 && kSoundDevice) continue;
    // Every frame number between the two readings was delivered, none skipped or dropped.
    EXPECT_EQ(
        after.framesDelivered - before[stream].framesDelivered,
        static_cast<unsigned long long>(after.lastFrameNumber - before[stream].lastFrameNumber));
    EXPECT_EQ(after.frameGaps, before[stream].frameGaps);
    EXPECT_EQ(after.packetsDropped, before[stream].packetsDropped);
  }
  for (int stream = 4; stream < 8; ++stream) {
    const TelvoroStreamStats audio = Stats(stream);
    EXPECT_EQ(audio.payloadBytes, audio.packetsReceived * kPcmPacketBytes) << "stream " << stream;
  }
  // The figures, for the record of what each kind of stream does here.
  for (int stream = 0; stream < 8; ++stream) {
    const TelvoroStreamStats now = Stats(stream);
    std::printf("stream %d: %llu delivered (%llu in 2 s), %llu bytes, %llu gaps, %llu dropped\n",
                stream, now.framesDelivered, now.framesDelivered - before[stream].framesDelivered,
                now.payloadBytes, now.frameGaps, now.packetsDropped);
  }

  // With a device the audio plays without a word; without one each audio stream is told once.
  HostWindow::Pump(100);
  std::vector<Event> expected;
  for (int stream = 4; stream < 8; ++stream) {
    EXPECT_EQ(TellsSilent(lines, stream), !kSoundDevice) << "stream " << stream;
    if (!kSoundDevice) expected.push_back(Event{TELVORO_EVENT_AUDIO_UNAVAILABLE, stream});
  }
  EXPECT_EQ(AudioUnavailableEvents(), expected);
  EXPECT_FALSE(HasLine(lines, "render error"));

  CaptureStdout();
  EXPECT_EQ(library.Stop(), 0);
  GetCapturedStdout();
}

// The raw AAC frames of an ffmpeg-made tone, as the server sends them: a frame per packet.
std::shared_ptr<const SyntheticStreamOptions::AacSound> AacTone() {
  const AacClip clip = AacClip::Load("tone_24k_mono");
  auto sound = std::make_shared<SyntheticStreamOptions::AacSound>();
  sound->samplesPerSecond = clip.samplesPerSecond;
  sound->channels = clip.channels;
  sound->audioSpecificConfig = clip.audioSpecificConfig;
  sound->frames = clip.rawFrames;
  return sound;
}

// A video stream and an AAC stream: the video plays in the whole area; with a sound device the
// AAC stream plays through the library's AAC decoder to the audio renderer (its volume is
// answered, and nothing is told), without one it plays silent. Either way its packets arrive.
TEST_F(AudioPlaybackTest, AnAacStreamPlaysThroughTheLibrarysDecoderBesideTheVideo) {
  const auto tone = AacTone();
  ASSERT_GT(tone->frames.size(), 10u);
  ASSERT_NO_FATAL_FAILURE(BeginPlayback(1, 1, AudioCoding::Pcm, tone));
  ASSERT_TRUE(DeliverAtLeast(2, 10));

  const std::vector<HWND> children = host.Children();
  ASSERT_EQ(children.size(), 1u);
  EXPECT_TRUE(SameRect(host.ChildRect(children[0]), RECT{0, 0, kAreaWidth, kAreaHeight}));
  const TelvoroStreamStats audio = Stats(1);
  EXPECT_GT(audio.payloadBytes, 0u);
  EXPECT_EQ(library.SetPlaybackStreamVolume(0, 1, -2500), kSoundDevice ? 0 : -1);
  EXPECT_EQ(TellsSilent(lines, 1), !kSoundDevice);
  const bool toldOfAac = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.compare(0, 4, "aac ") == 0;
  });
  EXPECT_FALSE(toldOfAac) << "the decoder was made and connected";
  HostWindow::Pump(100);
  std::vector<Event> expected;
  if (!kSoundDevice) expected.push_back(Event{TELVORO_EVENT_AUDIO_UNAVAILABLE, 1});
  EXPECT_EQ(AudioUnavailableEvents(), expected);
  EXPECT_FALSE(HasLine(lines, "render error"));

  CaptureStdout();
  EXPECT_EQ(library.Stop(), 0);
  GetCapturedStdout();
}

// The sound calls: a playback starts muted at full volume; mute and volume are set and read
// back on an audio stream with a renderer, refused on a video stream and on one that plays
// silent, and their arguments checked.
TEST_F(AudioPlaybackTest, MuteAndVolumeAreAnsweredPerStream) {
  ASSERT_NO_FATAL_FAILURE(BeginPlayback(1, 1, AudioCoding::Pcm));
  ASSERT_TRUE(DeliverAtLeast(2, 5));
  int muted = -1;
  int volume = 1;
  if (kSoundDevice) {
    ASSERT_EQ(library.GetPlaybackStreamSound(0, 1, &muted, &volume), 0);
    EXPECT_EQ(muted, 1);
    EXPECT_EQ(volume, 0);
    EXPECT_EQ(library.SetPlaybackStreamVolume(0, 1, -2500), 0);
    ASSERT_EQ(library.GetPlaybackStreamSound(0, 1, &muted, &volume), 0);
    EXPECT_EQ(muted, 1) << "a volume set while muted stays muted";
    EXPECT_EQ(volume, -2500);
    EXPECT_EQ(library.SetPlaybackStreamMute(0, 1, 0), 0);
    ASSERT_EQ(library.GetPlaybackStreamSound(0, 1, &muted, &volume), 0);
    EXPECT_EQ(muted, 0);
    EXPECT_EQ(volume, -2500);
  } else {
    EXPECT_EQ(library.GetPlaybackStreamSound(0, 1, &muted, &volume), -1);
    EXPECT_EQ(library.GetLastError(), TELVORO_ERROR_NO_SOUND);
    EXPECT_EQ(library.SetPlaybackStreamMute(0, 1, 0), -1);
    EXPECT_EQ(library.GetLastError(), TELVORO_ERROR_NO_SOUND);
  }

  const struct {
    const char* what;
    std::function<int()> call;
    int error;
  } kRefusals[] = {
      {"a video stream", [&] { return library.SetPlaybackStreamMute(0, 0, 0); },
       TELVORO_ERROR_NO_SOUND},
      {"a stream not playing", [&] { return library.SetPlaybackStreamVolume(0, 5, 0); },
       TELVORO_ERROR_STREAM_NOT_OFFERED},
      {"muted 2", [&] { return library.SetPlaybackStreamMute(0, 1, 2); },
       TELVORO_ERROR_BAD_ARGUMENT},
      {"volume above 0", [&] { return library.SetPlaybackStreamVolume(0, 1, 1); },
       TELVORO_ERROR_BAD_ARGUMENT},
      {"volume below -10000", [&] { return library.SetPlaybackStreamVolume(0, 1, -10001); },
       TELVORO_ERROR_BAD_ARGUMENT},
      {"a null pointer", [&] { return library.GetPlaybackStreamSound(0, 1, nullptr, &volume); },
       TELVORO_ERROR_BAD_ARGUMENT},
      {"an unknown handle", [&] { return library.SetPlaybackStreamMute(77, 1, 0); },
       TELVORO_ERROR_BAD_ARGUMENT},
  };
  for (const auto& refusal : kRefusals) {
    EXPECT_EQ(refusal.call(), -1) << refusal.what;
    EXPECT_EQ(library.GetLastError(), refusal.error) << refusal.what;
  }

  CaptureStdout();
  EXPECT_EQ(library.Stop(), 0);
  GetCapturedStdout();
  EXPECT_EQ(library.SetPlaybackStreamMute(0, 1, 0), -1);
  EXPECT_EQ(library.GetLastError(), TELVORO_ERROR_STREAM_NOT_OFFERED);
}

// A playback opened by handle answers the sound calls by its handle as the classic one does by
// 0, and starts muted too; the classic playback's streams are not its.
TEST_F(AudioPlaybackTest, APlaybackByHandleStartsMutedToo) {
  SyntheticStreamOptions options;
  options.port = 0;
  options.streamCount = 1;
  options.audioStreams = 1;
  server.reset(new SyntheticStreamServer(options));
  ASSERT_TRUE(server->Start());
  int offered[TELVORO_MAX_STREAMS] = {};
  int count = 0;
  TelvoroPlayback playback = 0;
  CaptureStdout();
  ASSERT_EQ(library.OpenPlayback(kLoopback, server->Port(), offered, &count, &playback), 0);
  const int started = library.StartPlayback(playback, offered, count, host.Handle(), 320, 240);
  ASSERT_EQ(started, 0) << "error " << library.GetLastError();
  int muted = -1;
  int volume = 1;
  if (kSoundDevice) {
    ASSERT_EQ(library.GetPlaybackStreamSound(playback, 1, &muted, &volume), 0);
    EXPECT_EQ(muted, 1);
    EXPECT_EQ(library.SetPlaybackStreamMute(playback, 1, 0), 0);
    EXPECT_EQ(library.SetPlaybackStreamVolume(playback, 1, -600), 0);
    ASSERT_EQ(library.GetPlaybackStreamSound(playback, 1, &muted, &volume), 0);
    EXPECT_EQ(muted, 0);
    EXPECT_EQ(volume, -600);
  } else {
    EXPECT_EQ(library.GetPlaybackStreamSound(playback, 1, &muted, &volume), -1);
    EXPECT_EQ(library.GetLastError(), TELVORO_ERROR_NO_SOUND);
  }
  EXPECT_EQ(library.SetPlaybackStreamMute(0, 1, 0), -1);
  EXPECT_EQ(library.GetLastError(), TELVORO_ERROR_STREAM_NOT_OFFERED);
  EXPECT_EQ(library.ClosePlayback(playback), 0);
  GetCapturedStdout();
  EXPECT_EQ(library.SetPlaybackStreamMute(playback, 1, 0), -1);
  EXPECT_EQ(library.GetLastError(), TELVORO_ERROR_BAD_ARGUMENT);
}

// Each coding the server offers plays (PCM straight to the renderer, G.711 through the
// system's decoder that Render finds) and records.
TEST_F(AudioPlaybackTest, EveryCodingOfTheServerPlays) {
  for (const AudioCoding coding : {AudioCoding::Pcm, AudioCoding::MuLaw, AudioCoding::ALaw}) {
    SCOPED_TRACE("coding " + std::to_string(static_cast<int>(coding)));
    events.events.clear();
    ASSERT_NO_FATAL_FAILURE(BeginPlayback(1, 1, coding));
    EXPECT_TRUE(DeliverAtLeast(2, 10));
    EXPECT_EQ(TellsSilent(lines, 1), !kSoundDevice);
    int muted = 0;
    int volume = 0;
    EXPECT_EQ(library.GetPlaybackStreamSound(0, 1, &muted, &volume) == 0, kSoundDevice);
    // A second of the audio stream recorded: an AVI file of one audio stream with every packet.
    const std::string name = "audio-" + std::to_string(static_cast<int>(coding)) + ".avi";
    const std::string path = TemporaryFilePath(name.c_str());
    ASSERT_EQ(library.StartRecording(1, path.c_str()), 0);
    HostWindow::Pump(1000);
    ASSERT_EQ(library.StopRecording(1), 0);
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    DeleteFileA(path.c_str());
    const AviFileReader file(bytes);
    EXPECT_TRUE(file.valid) << file.problem;
    EXPECT_EQ(file.streamType, "auds");
    EXPECT_EQ(file.streamFormat, AudioRecord(1, coding).formatBlock);
    EXPECT_EQ(file.indexed.size(), Stats(1).framesRecorded);
    EXPECT_GT(file.indexed.size(), 15u);
    CaptureStdout();
    EXPECT_EQ(library.Stop(), 0);
    GetCapturedStdout();
  }
}

}  // namespace
