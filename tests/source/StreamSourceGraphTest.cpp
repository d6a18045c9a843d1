#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/source/StreamSourceTestKit.h"
#include "tests/test_support/ComApartment.h"
#include "tests/test_support/GraphFilters.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr int kWidth = 32;
constexpr int kHeight = 24;
// Enough frames to outlast the picture wait: a paused renderer shows only what reaches it.
constexpr int kFramesPerStream = 1000;
constexpr int kPacketGapMs = 20;
// The first packet follows the reply only after a pause, so that the start exchange's one
// receive cannot take the packet's first bytes along with the reply.
constexpr int kReplyPauseMs = 100;
constexpr DWORD kPictureWaitMs = 15000;
constexpr DWORD kStopLimitMs = 5000;
constexpr DWORD kPausedReadMs = 1000;

struct Colour {
  uint8_t red, green, blue;
};

// One bottom-up RGB24 frame of a single colour (rows of 96 bytes need no padding).
std::vector<uint8_t> SolidFrame(Colour colour) {
  std::vector<uint8_t> frame;
  for (int i = 0; i < kWidth * kHeight; ++i) {
    frame.insert(frame.end(), {colour.blue, colour.green, colour.red});
  }
  return frame;
}

// Reads the colour in the middle of the renderer's current picture (a 24- or 32-bit DIB).
HRESULT MiddleColour(IBasicVideo* renderer, Colour* colour) {
  std::vector<long> image(16384);
  long size = static_cast<long>(image.size() * sizeof(long));
  const HRESULT read = renderer->GetCurrentImage(&size, image.data());
  if (FAILED(read)) return read;
  const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(image.data());
  const int bytesPerPixel = header->biBitCount / 8;
  if ((bytesPerPixel != 3 && bytesPerPixel != 4) || header->biWidth <= 0) return E_UNEXPECTED;
  const LONG rows = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  const LONG stride = (header->biWidth * bytesPerPixel + 3) & ~3;
  const auto* pixels = reinterpret_cast<const uint8_t*>(image.data()) + header->biSize;
  const uint8_t* middle = pixels + (rows / 2) * stride + (header->biWidth / 2) * bytesPerPixel;
  *colour = Colour{middle[2], middle[1], middle[0]};
  return S_OK;
}

bool Same(Colour a, Colour b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

// Each renderer shows one stream's colour; which renderer plays which pin is the graph's. A
// renderer that shows its picture only while paused (the GDI renderer) is read with the graph
// paused for a moment.
bool ShowBothColours(IMediaControl* control, const std::vector<ComRef<IBasicVideo>>& renderers,
                     const Colour (&colours)[2]) {
  Colour seen[2] = {};
  HRESULT read[2];
  for (int i = 0; i < 2; ++i) read[i] = MiddleColour(renderers[i].Get(), &seen[i]);
  if (read[0] == VFW_E_NOT_PAUSED || read[1] == VFW_E_NOT_PAUSED) {
    OAFilterState state = State_Stopped;
    control->Pause();
    control->GetState(kStopLimitMs, &state);
    // A paused renderer has a picture only once a sample has reached it since the pause.
    const DWORD pausedAt = GetTickCount();
    do {
      for (int i = 0; i < 2; ++i) read[i] = MiddleColour(renderers[i].Get(), &seen[i]);
      if (SUCCEEDED(read[0]) && SUCCEEDED(read[1])) break;
      Sleep(20);
    } while (GetTickCount() - pausedAt < kPausedReadMs);
    control->Run();
  }
  if (FAILED(read[0]) || FAILED(read[1])) return false;
  return (Same(seen[0], colours[0]) && Same(seen[1], colours[1])) ||
         (Same(seen[0], colours[1]) && Same(seen[1], colours[0]));
}

// Every filter in the graph but `except` that shows pictures.
std::vector<ComRef<IBasicVideo>> Renderers(IFilterGraph* graph, IBaseFilter* except) {
  std::vector<ComRef<IBasicVideo>> renderers;
  ComRef<IEnumFilters> filters;
  if (FAILED(graph->EnumFilters(filters.Put()))) return renderers;
  ComRef<IBaseFilter> filter;
  while (filters->Next(1, filter.Put(), nullptr) == S_OK) {
    if (filter.Get() == except) continue;
    ComRef<IBasicVideo> video;
    if (SUCCEEDED(filter->QueryInterface(IID_IBasicVideo, video.PutVoid()))) {
      renderers.push_back(std::move(video));
    }
  }
  return renderers;
}

// Puts the filter into `graph`, starts every stream it offers and renders each pin. Standard
// output is captured from the start exchange on.
void AddStartAndRender(IGraphBuilder* graph, const OwnedFilter& filter) {
  ASSERT_EQ(filter.ErrorFlag(), 0);
  ASSERT_EQ(graph->AddFilter(filter->BaseFilter(), L"Telvoro Source"), S_OK);
  CaptureStdout();
  ASSERT_EQ(filter->StartStreams(filter->OfferedStreams(), filter->OfferedCount()), 0);
  for (int32_t i = 0; i < filter->SelectedCount(); ++i) {
    EXPECT_TRUE(SUCCEEDED(graph->Render(filter->SelectedPin(i)->Pin()))) << "pin " << i;
  }
}

TEST(StreamSourceGraph, TwoStreamsPlayThroughTheGraphManagerAndComeDownAgain) {
  ComApartment apartment(COINIT_APARTMENTTHREADED);
  ASSERT_TRUE(SUCCEEDED(apartment.Result()));
  const Colour colours[] = {{0xFF, 0x00, 0x00}, {0x00, 0x00, 0xFF}};
  const std::vector<StreamRecord> records = {Rgb24VideoRecord(1, kWidth, kHeight, 25),
                                             Rgb24VideoRecord(2, kWidth, kHeight, 25)};
  std::vector<std::vector<uint8_t>> packets;
  for (int32_t frame = 1; frame <= kFramesPerStream; ++frame) {
    for (uint16_t stream = 1; stream <= 2; ++stream) {
      packets.push_back(BuildPacket(frame, stream, SolidFrame(colours[stream - 1])));
    }
  }
  TestStreamServer server;
  server.SetQueryScript(ServerScript().Send(BuildStreamReply(records)));
  server.SetStartScript(StartScript(records, packets, kReplyPauseMs, kPacketGapMs));

  ComRef<IGraphBuilder> graph;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                             graph.PutVoid()),
            S_OK);
  OwnedFilter filter(server.Port());
  ASSERT_NO_FATAL_FAILURE(AddStartAndRender(graph.Get(), filter));
  ASSERT_EQ(filter->SelectedCount(), 2);
  IBaseFilter* const source = filter->BaseFilter();
  std::vector<ComRef<IBasicVideo>> renderers = Renderers(graph.Get(), source);
  ASSERT_EQ(renderers.size(), 2u);

  ComRef<IMediaControl> control;
  ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, control.PutVoid()), S_OK);
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  // Looks again every 100 ms, so that a graph paused for a reading has time to run again.
  const bool pictures = WaitUntil(
      [&] {
        if (ShowBothColours(control.Get(), renderers, colours)) return true;
        Sleep(100);
        return false;
      },
      kPictureWaitMs);
  renderers.clear();

  // The library's stop: stop flags first, so that no worker waits in its ring, then the graph.
  filter->StopStreams();
  const DWORD stopBegin = GetTickCount();
  EXPECT_TRUE(SUCCEEDED(control->Stop()));
  EXPECT_LE(GetTickCount() - stopBegin, kStopLimitMs);
  control.Reset();
  EXPECT_EQ(graph->RemoveFilter(source), S_OK);
  filter.Destroy();
  const std::string output = GetCapturedStdout();
  EXPECT_TRUE(pictures);
  EXPECT_NE(output.find("framenum=1,get video 1\n"), std::string::npos);
  EXPECT_NE(output.find("framenum=1,get video 2\n"), std::string::npos);
  EXPECT_NE(output.find("release telvoro\n"), std::string::npos);

  RemoveAllFilters(graph.Get());
  EXPECT_EQ(graph.Detach()->Release(), 0u);
}

struct LiveCase {
  const char* name;
  int streams;   // offered and chosen: streams 1 .. streams
  int lateFrom;  // > 0: stream 2 sends too, from this frame on
};

constexpr int kLiveFrames = 100;
constexpr int kLiveFrameGapMs = 40;
// Stream 1 must be playing before this frame: with a silent stream in the graph, a source that
// does not say it is live plays nothing until every renderer has had a sample.
constexpr int kPlayingBy = 70;
// A stream that starts sending in a running graph plays within this many frames (0.6 s) of its
// first one: its renderer's first draw may cost that much on a loaded machine.
constexpr int kLateStartFrames = 15;
// The ring keeps three packets while the graph is being built; the rest of that time is lost
// by design.
constexpr int kQueuedBeforeRun = 3;

// The frame numbers of `stream` that the pins turned into samples, from their "framenum" lines.
std::vector<int> FramesPlayed(const std::string& output, int stream) {
  std::vector<int> played;
  for (int frame = 1; frame <= kLiveFrames; ++frame) {
    const std::string line =
        "framenum=" + std::to_string(frame) + ",get video " + std::to_string(stream) + "\n";
    if (output.find(line) != std::string::npos) played.push_back(frame);
  }
  return played;
}

// The first frame after `after` that was played, and how many from there on were: the stream's
// rate once it plays. `first` stays 0 when none was.
struct PlayedFrom {
  int first = 0;
  int count = 0;
};

PlayedFrom PlayedAfter(const std::vector<int>& played, int after) {
  PlayedFrom from;
  for (int frame : played) {
    if (frame <= after) continue;
    if (from.first == 0) from.first = frame;
    ++from.count;
  }
  return from;
}

// A live source: a stream that sends nothing must hold up neither the graph's move to running
// nor any other stream. Stream 1 sends a frame every 40 ms from the start; the others send
// nothing, except stream 2 when it starts late.
TEST(StreamSourceGraph, StreamsThatNeverSendHoldUpNoOther) {
  ComApartment apartment(COINIT_APARTMENTTHREADED);
  ASSERT_TRUE(SUCCEEDED(apartment.Result()));
  const LiveCase cases[] = {{"two streams, one sending", 2, 0},
                            {"four streams, one sending", 4, 0},
                            {"second stream starts later", 2, kPlayingBy}};
  for (const LiveCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<StreamRecord> records;
    for (int stream = 1; stream <= c.streams; ++stream) {
      records.push_back(Rgb24VideoRecord(static_cast<int8_t>(stream), kWidth, kHeight, 25));
    }
    ServerScript script;
    script.Send(BuildStreamReply(records)).Pause(kReplyPauseMs);
    for (int32_t frame = 1; frame <= kLiveFrames; ++frame) {
      script.Send(BuildPacket(frame, 1, SolidFrame({0xFF, 0x00, 0x00})));
      if (c.lateFrom > 0 && frame >= c.lateFrom) {
        script.Send(BuildPacket(frame, 2, SolidFrame({0x00, 0x00, 0xFF})));
      }
      script.Pause(kLiveFrameGapMs);
    }
    TestStreamServer server;
    server.SetQueryScript(ServerScript().Send(BuildStreamReply(records)));
    server.SetStartScript(script);

    ComRef<IGraphBuilder> graph;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               graph.PutVoid()),
              S_OK);
    OwnedFilter filter(server.Port());
    ASSERT_NO_FATAL_FAILURE(AddStartAndRender(graph.Get(), filter));
    IBaseFilter* const source = filter->BaseFilter();
    ComRef<IMediaControl> control;
    ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, control.PutVoid()), S_OK);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    Sleep(kReplyPauseMs + kLiveFrames * kLiveFrameGapMs + 500);
    OAFilterState state = State_Stopped;
    EXPECT_EQ(control->GetState(0, &state), S_OK) << "the graph has finished going to running";
    EXPECT_EQ(state, State_Running);

    filter->StopStreams();
    EXPECT_TRUE(SUCCEEDED(control->Stop()));
    control.Reset();
    EXPECT_EQ(graph->RemoveFilter(source), S_OK);
    filter.Destroy();
    const std::string output = GetCapturedStdout();
    RemoveAllFilters(graph.Get());
    EXPECT_EQ(graph.Detach()->Release(), 0u);

    const std::vector<int> first = FramesPlayed(output, 1);
    const PlayedFrom running = PlayedAfter(first, kQueuedBeforeRun);
    std::printf("%s: stream 1 played %zu of %d frames", c.name, first.size(), kLiveFrames);
    if (running.first != 0) {
      std::printf(", %d of %d from frame %d on", running.count, kLiveFrames - running.first + 1,
                  running.first);
    }
    std::printf("\n");
    EXPECT_NE(running.first, 0) << "stream 1 never played past its queued frames";
    EXPECT_LT(running.first, kPlayingBy);
    EXPECT_GE(running.count, (kLiveFrames - running.first + 1) * 9 / 10);
    if (c.lateFrom > 0) {
      // Its renderer gets its first sample only now, in a running graph; what a slow first draw
      // costs on a loaded machine is lost past the queue, as for any stream. From its first
      // frame played on it keeps the pace.
      const std::vector<int> second = FramesPlayed(output, 2);
      const PlayedFrom late = PlayedAfter(second, 0);
      const int sent = kLiveFrames - c.lateFrom + 1;
      std::printf("%s: stream 2 played %zu of %d frames, %d of %d from frame %d on\n", c.name,
                  second.size(), sent, late.count, kLiveFrames - late.first + 1, late.first);
      ASSERT_NE(late.first, 0) << "stream 2 never played";
      EXPECT_LE(late.first, c.lateFrom + kLateStartFrames) << "stream 2 began to play late";
      EXPECT_GE(late.count, (kLiveFrames - late.first + 1) * 9 / 10);
    }
  }
}

}  // namespace
