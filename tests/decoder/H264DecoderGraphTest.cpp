#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "decoder/H264DecoderFilter.h"
#include "framework/ComRef.h"
#include "graph/FrameTapInsertion.h"
#include "graph/StreamLookups.h"
#include "tap/FrameTapFilter.h"
#include "tests/decoder/H264Clip.h"
#include "tests/decoder/H264TestStream.h"
#include "tests/decoder/SnapshotPixels.h"
#include "tests/framework/PushSourceTestFilter.h"
#include "tests/framework/PushSourceTestStream.h"
#include "tests/test_support/ComApartment.h"
#include "tests/test_support/GraphFilters.h"

namespace {

using Frames = std::vector<H264Clip::Frame>;

constexpr DWORD kDecodeTimeoutMs = 60000;

// Source (the frames, then the end of stream) -> decoder -> whatever Render finds for RGB32.
class H264DecoderGraphTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(apartment.Result()));
    HRESULT why = E_FAIL;
    decoder = H264DecoderFilter::Create(&why);
    ASSERT_NE(nullptr, decoder) << "the system's H.264 decoder: HRESULT 0x" << std::hex << why;
    decoderRef = ComRef<IBaseFilter>(decoder->BaseFilter());
    source = PushSourceTestFilter::Make(&sourceRef);
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IGraphBuilder, graph.PutVoid()));
  }
  void TearDown() override {
    if (control) control->Stop();
    if (graph) RemoveAllFilters(graph.Get());
  }

  // Plays the frames through a stream of the given size until the decoder has accounted for
  // `expected` frames (delivered, still held or dropped with what it held), or the time is up.
  void Play(const Frames& frames, int32_t width, int32_t height, uint64_t expected,
            DWORD pauseMs = 0) {
    HRESULT attached = E_FAIL;
    stream = new H264TestStream(&attached, source, width, height);
    ASSERT_EQ(S_OK, attached);
    stream->frames = frames;
    stream->pauseMs = pauseMs;
    stream->fillTimes.resize(frames.size());
    ASSERT_EQ(S_OK, graph->AddFilter(sourceRef.Get(), L"Source"));
    ASSERT_EQ(S_OK, graph->AddFilter(decoderRef.Get(), L"Telvoro H.264 Decoder"));
    ComRef<IPin> out;
    ComRef<IPin> in;
    ComRef<IPin> decoded;
    ASSERT_EQ(S_OK, sourceRef->FindPin(L"1", out.Put()));
    ASSERT_EQ(S_OK, decoderRef->FindPin(L"In", in.Put()));
    ASSERT_EQ(S_OK, decoderRef->FindPin(L"Out", decoded.Put()));
    ASSERT_EQ(S_OK, graph->ConnectDirect(out.Get(), in.Get(), nullptr));
    ASSERT_TRUE(SUCCEEDED(graph->Render(decoded.Get())));
    // The library's frame tap before the renderer keeps the last decoded picture.
    ASSERT_EQ(S_OK, FrameTapInsertion::Insert(graph.Get(), out.Get(), 0));
    tap = FindStreamTap(out.Get(), &tapRef);
    ASSERT_NE(nullptr, tap);
    ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaControl, control.PutVoid()));
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    // The test thread notes when each picture's count appears: the pictures' delivery times.
    const bool done = WaitUntil(
        [&] {
          LARGE_INTEGER now;
          QueryPerformanceCounter(&now);
          while (pictureTimes.size() < decoder->Read().framesDecoded) {
            pictureTimes.push_back(now.QuadPart);
          }
          return stream->sent == static_cast<int>(frames.size()) && Accounted() >= expected;
        },
        kDecodeTimeoutMs);
    EXPECT_TRUE(done) << "sent " << stream->sent << " of " << frames.size() << ", accounted for "
                      << Accounted() << " of " << expected;
    // What comes late is counted too.
    Sleep(200);
  }

  uint64_t Accounted() const {
    const H264DecoderFilter::Figures figures = decoder->Read();
    return figures.framesDecoded + static_cast<uint64_t>(figures.decoderDelay) +
           figures.framesDiscarded;
  }

  std::vector<LONGLONG> pictureTimes;
  FrameTapFilter* tap = nullptr;
  ComRef<IBaseFilter> tapRef;
  ComApartment apartment{COINIT_APARTMENTTHREADED};
  H264DecoderFilter* decoder = nullptr;
  ComRef<IBaseFilter> decoderRef;
  PushSourceTestFilter* source = nullptr;
  ComRef<IBaseFilter> sourceRef;
  H264TestStream* stream = nullptr;
  ComRef<IGraphBuilder> graph;
  ComRef<IMediaControl> control;
};

TEST_F(H264DecoderGraphTest, DecodesEveryFrameOfAClipAndTheTapBehindItKeepsTheLastPicture) {
  const Frames red = H264Clip::Load("red");
  const Frames blue = H264Clip::Load("blue");
  ASSERT_EQ(25u, red.size());
  ASSERT_EQ(25u, blue.size());
  Frames both = red;
  both.insert(both.end(), blue.begin(), blue.end());
  Play(both, 320, 240, both.size());

  const H264DecoderFilter::Figures figures = decoder->Read();
  // Wine's decoder keeps what it holds back through the drain at the end of stream; Windows'
  // gives it up. Either way every frame is accounted for.
  EXPECT_EQ(both.size(), Accounted());
  EXPECT_GT(figures.framesDecoded, red.size()) << "blue pictures came out";
  EXPECT_LE(figures.decoderDelay, 20);
  EXPECT_EQ(0u, figures.decodeErrors);
  EXPECT_EQ(0u, figures.framesDiscarded);
  std::printf("decoded %u, decoder delay %d frames\n", static_cast<unsigned>(figures.framesDecoded),
              static_cast<int>(figures.decoderDelay));

  char folder[MAX_PATH];
  ASSERT_NE(0u, GetTempPathA(sizeof folder, folder));
  const std::string path = std::string(folder) + "telvoro-h264-snapshot.bmp";
  ASSERT_EQ(FrameSnapshot::SaveResult::Saved,
            tap->SaveLatest(std::wstring(path.begin(), path.end()).c_str()));
  for (const auto& [x, y] : {std::pair{0, 0}, {319, 0}, {160, 120}, {0, 239}, {319, 239}}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    SnapshotPixel pixel = {};
    ASSERT_TRUE(ReadSnapshotPixel(path, x, y, &pixel));
    EXPECT_NEAR(255, pixel.blue, 24) << "the last frame is blue";
    EXPECT_NEAR(0, pixel.green, 24);
    EXPECT_NEAR(0, pixel.red, 24);
  }
  DeleteFileA(path.c_str());
}

// The first key frame's picture comes out without the frames after it, also from a decoder
// that holds back a frame per thread (Wine's, which takes no low-latency setting).
TEST_F(H264DecoderGraphTest, ShowsTheFirstKeyFrameWithoutWaitingForTheFramesAfterIt) {
  const Frames red = H264Clip::Load("red");
  ASSERT_EQ(25u, red.size());
  Play({red.front()}, 320, 240, 1);
  EXPECT_TRUE(WaitUntil([&] { return decoder->Read().framesDecoded == 1; }, kDecodeTimeoutMs))
      << "decoded " << decoder->Read().framesDecoded << ", held " << decoder->Read().decoderDelay;
  EXPECT_EQ(0, decoder->Read().decoderDelay);
}

// Garbage, a stream that starts without its key frame and sequence header, a frame of no NAL
// units, garbage in front of a frame and a change of size: each fault is counted, and the next
// key frame brings the pictures back.
TEST_F(H264DecoderGraphTest, RecoversFromBadInputAtTheNextKeyFrame) {
  const Frames red = H264Clip::Load("red");
  const Frames pattern = H264Clip::Load("pattern");
  const Frames small = H264Clip::Load("small_pattern");
  ASSERT_EQ(25u, red.size());
  ASSERT_EQ(25u, pattern.size());
  ASSERT_EQ(25u, small.size());

  Frames script(pattern.begin() + 5, pattern.begin() + 8);  // no key frame, no sequence header
  script.insert(script.end(), red.begin(), red.end());
  script.push_back({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x02, 0x01});     // not H.264 at all
  script.insert(script.end(), pattern.begin() + 1, pattern.begin() + 3);  // no key frame
  Frames withGarbage = pattern;
  withGarbage[2].insert(withGarbage[2].begin(), {0x47, 0x11, 0x22, 0x33});
  script.insert(script.end(), withGarbage.begin(), withGarbage.end());
  script.insert(script.end(), small.begin(), small.end());

  const uint64_t good = red.size() + pattern.size() + small.size();
  Play(script, 320, 240, good);
  const H264DecoderFilter::Figures figures = decoder->Read();
  EXPECT_EQ(good, Accounted());
  // The first clip's pictures come out while the second plays, the second's while the third
  // does; the decoder made for the new size holds the end of the third.
  EXPECT_GT(figures.framesDecoded, red.size() + pattern.size() / 2);
  std::printf("decoded %u, held %d, dropped at the new size %u\n",
              static_cast<unsigned>(figures.framesDecoded), static_cast<int>(figures.decoderDelay),
              static_cast<unsigned>(figures.framesDiscarded));
  // Three frames before the first key frame, the frame of garbage and the two after it, and
  // the garbage in front of a frame.
  EXPECT_EQ(7u, figures.decodeErrors);
}

// The process's user and kernel time so far, in milliseconds.
double ProcessCpuMs() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  const auto ms = [](const FILETIME& time) {
    return (static_cast<double>(time.dwHighDateTime) * 4294967296.0 + time.dwLowDateTime) / 1e4;
  };
  return ms(kernel) + ms(user);
}

// Prints how long each picture takes from its frame's hand-over to the decoder's delivery, for a
// stream paced at 25 frames a second (the test thread notices a delivery within about a
// millisecond), and how the system's decoder took the low-latency settings. Baseline frames
// come out in their order, so picture k is frame k. A decoder that took low-latency mode and
// one worker thread must hold back at most one frame; one that ignores them (Wine's) keeps its
// own delay, which is only printed.
TEST_F(H264DecoderGraphTest, PrintsTheLatencyOfAPacedStream) {
  const Frames pattern = H264Clip::Load("pattern");
  ASSERT_EQ(25u, pattern.size());
  Frames frames;
  for (int loop = 0; loop < 4; ++loop) frames.insert(frames.end(), pattern.begin(), pattern.end());
  const double cpuBefore = ProcessCpuMs();
  Play(frames, 320, 240, frames.size(), 40);
  const double cpuPerFrame = (ProcessCpuMs() - cpuBefore) / static_cast<double>(frames.size());
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  std::vector<double> latencies;
  for (size_t picture = 0; picture < pictureTimes.size() && picture < frames.size(); ++picture) {
    latencies.push_back(1000.0 * (pictureTimes[picture] - stream->fillTimes[picture]) /
                        frequency.QuadPart);
  }
  ASSERT_FALSE(latencies.empty());
  const double first = latencies.front();
  std::sort(latencies.begin(), latencies.end());
  const auto at = [&](double share) {
    return latencies[std::min(latencies.size() - 1, static_cast<size_t>(share * latencies.size()))];
  };
  std::printf(
      "paced 25 fps 320x240: %u pictures, the first %.1f ms after its frame, latency p50 %.1f ms, "
      "p99 %.1f ms, delay %d frames, process CPU %.2f ms a frame\n",
      static_cast<unsigned>(latencies.size()), first, at(0.5), at(0.99),
      static_cast<int>(decoder->Read().decoderDelay), cpuPerFrame);
  const H264Transform::LatencySettings& settings = decoder->LatencySettings();
  std::printf("decoder settings: ICodecAPI 0x%8.8X, low-latency mode 0x%8.8X, one worker 0x%8.8X\n",
              static_cast<unsigned>(settings.codecApi), static_cast<unsigned>(settings.lowLatency),
              static_cast<unsigned>(settings.workerThreads));
  if (SUCCEEDED(settings.lowLatency) && SUCCEEDED(settings.workerThreads)) {
    EXPECT_LE(decoder->Read().decoderDelay, 1);
  }
}

}  // namespace
