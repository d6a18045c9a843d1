#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder/H264DecoderFilter.h"
#include "decoder/ScalerFilter.h"
#include "framework/ComRef.h"
#include "graph/DirectRenderer.h"
#include "graph/GraphWalk.h"
#include "graph/ScalerInsertion.h"
#include "graph/StreamLookups.h"
#include "tests/decoder/H264Clip.h"
#include "tests/decoder/H264TestStream.h"
#include "tests/decoder/SizedVideoStream.h"
#include "tests/framework/PushSourceTestFilter.h"
#include "tests/framework/PushSourceTestStream.h"
#include "tests/test_support/ComApartment.h"
#include "tests/test_support/GraphFilters.h"

namespace {

constexpr DWORD kPlayTimeoutMs = 30000;

struct Size {
  long width, height;
};

// A red 320x240 H.264 stream -> the library's decoder -> RenderThroughScaler, playing for a few
// seconds; the renderer is what the prefix's renderer for RGB32 is.
class ScalerInsertionTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(apartment.Result()));
    source = PushSourceTestFilter::Make(&sourceRef);
    HRESULT attached = E_FAIL;
    auto* stream = new H264TestStream(&attached, source, 320, 240);
    ASSERT_EQ(S_OK, attached);
    const std::vector<H264Clip::Frame> red = H264Clip::Load("red");
    ASSERT_EQ(25u, red.size());
    for (int loop = 0; loop < 10; ++loop) {
      stream->frames.insert(stream->frames.end(), red.begin(), red.end());
    }
    stream->pauseMs = 20;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IGraphBuilder, graph.PutVoid()));
    HRESULT why = E_FAIL;
    H264DecoderFilter* decoder = H264DecoderFilter::Create(&why);
    ASSERT_NE(nullptr, decoder) << "the system's H.264 decoder: HRESULT 0x" << std::hex << why;
    decoderRef = ComRef<IBaseFilter>(decoder->BaseFilter());
    ASSERT_EQ(S_OK, graph->AddFilter(sourceRef.Get(), L"Source"));
    ASSERT_EQ(S_OK, graph->AddFilter(decoderRef.Get(), L"Decoder"));
    ComRef<IPin> in;
    ComRef<IPin> decoded;
    ASSERT_EQ(S_OK, sourceRef->FindPin(L"1", pin.Put()));
    ASSERT_EQ(S_OK, decoderRef->FindPin(L"In", in.Put()));
    ASSERT_EQ(S_OK, decoderRef->FindPin(L"Out", decoded.Put()));
    ASSERT_EQ(S_OK, graph->ConnectDirect(pin.Get(), in.Get(), nullptr));
    ASSERT_TRUE(SUCCEEDED(RenderThroughScaler(graph.Get(), decoded.Get(), 0)));
    ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaControl, control.PutVoid()));
    ASSERT_EQ(S_OK, GraphWalk::FindDownstream(decoded.Get(), IID_IBasicVideo,
                                              GraphWalk::kMaxChainLength, video.PutVoid()));
  }
  void TearDown() override {
    if (control) control->Stop();
    video.Reset();
    pin.Reset();
    if (graph) RemoveAllFilters(graph.Get());
  }

  uint64_t DecodedPictures() const {
    return static_cast<H264DecoderFilter*>(static_cast<FilterBase*>(decoderRef.Get()))
        ->Read()
        .framesDecoded;
  }
  Size VideoSize() {
    Size size = {0, 0};
    video->GetVideoSize(&size.width, &size.height);
    return size;
  }
  bool ShowsSize(long width, long height) {
    return WaitUntil(
        [&] {
          const Size size = VideoSize();
          return size.width == width && size.height == height;
        },
        kPlayTimeoutMs);
  }

  // The renderer's own picture while paused: its size and its centre pixel's colour.
  void ExpectPicture(long width, long height) {
    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    std::vector<uint8_t> image(static_cast<size_t>(width * height * 4 + 1024));
    // A renderer just paused may hold no picture for a moment (E_UNEXPECTED).
    HRESULT copied = E_UNEXPECTED;
    WaitUntil(
        [&] {
          long bytes = static_cast<long>(image.size());
          copied = video->GetCurrentImage(&bytes, reinterpret_cast<long*>(image.data()));
          return copied != E_UNEXPECTED;
        },
        kPlayTimeoutMs);
    ASSERT_EQ(S_OK, copied);
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(image.data());
    EXPECT_EQ(width, header->biWidth);
    EXPECT_EQ(height, std::abs(header->biHeight));
    ASSERT_EQ(32, header->biBitCount);
    const uint8_t* centre = image.data() + header->biSize + ((height / 2) * width + width / 2) * 4;
    EXPECT_NEAR(0, centre[0], 24);
    EXPECT_NEAR(0, centre[1], 24);
    EXPECT_NEAR(255, centre[2], 24);
  }

  ComApartment apartment{COINIT_APARTMENTTHREADED};
  PushSourceTestFilter* source = nullptr;
  ComRef<IBaseFilter> sourceRef;
  ComRef<IBaseFilter> decoderRef;
  ComRef<IGraphBuilder> graph;
  ComRef<IPin> pin;
  ComRef<IMediaControl> control;
  ComRef<IBasicVideo> video;
};

// The scaler sits between the decoder and the renderer and draws the picture at the size asked
// for while the graph is stopped, never larger than the picture; the renderer's own picture is
// of that size and the stream's colour. A size asked for while the graph runs waits for the
// next stop.
TEST_F(ScalerInsertionTest, TheRendererGetsThePictureAtTheSizeItIsShown) {
  const std::vector<ComRef<IPin>> decoderOutputs = GraphWalk::OutputPinsOf(decoderRef.Get());
  ASSERT_EQ(1u, decoderOutputs.size());
  const ComRef<IBaseFilter> next = GraphWalk::PeerFilterOf(decoderOutputs.front().Get());
  ASSERT_TRUE(next);
  EXPECT_TRUE(GraphWalk::IsOfClass(next.Get(), ScalerFilter::kClassId));
  EXPECT_EQ(L"Telvoro Scaler 0", GraphWalk::NameOf(next.Get()));

  SizeStreamPictures(pin.Get(), 160, 120);
  EXPECT_TRUE(ShowsSize(160, 120)) << VideoSize().width << "x" << VideoSize().height;
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  ASSERT_TRUE(WaitUntil([&] { return DecodedPictures() >= 5; }, kPlayTimeoutMs));
  ExpectPicture(160, 120);

  SizeStreamPictures(pin.Get(), 80, 60);
  EXPECT_TRUE(ShowsSize(160, 120)) << "no change while the graph is not stopped";
  ASSERT_TRUE(SUCCEEDED(control->Stop()));
  const Size sizes[] = {{640, 480}, {100, 200}};
  const Size expected[] = {{320, 240}, {100, 200}};
  for (size_t step = 0; step < 2; ++step) {
    SCOPED_TRACE(std::to_string(sizes[step].width) + "x" + std::to_string(sizes[step].height));
    SizeStreamPictures(pin.Get(), sizes[step].width, sizes[step].height);
    EXPECT_TRUE(ShowsSize(expected[step].width, expected[step].height))
        << VideoSize().width << "x" << VideoSize().height;
  }
  const uint64_t before = DecodedPictures();
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  ASSERT_TRUE(WaitUntil([&] { return DecodedPictures() >= before + 5; }, kPlayTimeoutMs));
  ExpectPicture(100, 200);
}

// An output connected straight to its renderer (here a source's, standing for a decoder's) goes
// through the scaler into that same renderer when the scaler takes the type it is given; when
// not, the output is connected to that renderer again with the type it had, and no scaler is
// left; an output that feeds no renderer directly is left alone. The sizes are this test's own,
// so that the process has rendered neither type before.
TEST(ScaleDecoderOutput, PutsTheScalerBeforeTheSameRendererOrLeavesTheChainAsItWas) {
  ComApartment apartment{COINIT_APARTMENTTHREADED};
  ASSERT_TRUE(SUCCEEDED(apartment.Result()));
  ComRef<IBaseFilter> sourceRef;
  PushSourceTestFilter* source = PushSourceTestFilter::Make(&sourceRef);
  struct Case {
    const char* what;
    GUID subtype;
    WORD bitCount;
    bool scaled;
  };
  const Case cases[] = {
      {"RGB24, which the scaler takes", MEDIASUBTYPE_RGB24, 24, true},
      {"RGB32, which it does not", MEDIASUBTYPE_RGB32, 32, false},
  };
  for (const Case& c : cases) {
    HRESULT attached = E_FAIL;
    new SizedVideoStream(&attached, source, 44, 36, c.subtype, c.bitCount);
    ASSERT_EQ(S_OK, attached);
  }
  ComRef<IGraphBuilder> graph;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGraphBuilder, graph.PutVoid()));
  ASSERT_EQ(S_OK, graph->AddFilter(sourceRef.Get(), L"Source"));
  for (size_t index = 0; index < 2; ++index) {
    const Case& c = cases[index];
    SCOPED_TRACE(c.what);
    ComRef<IPin> pin;
    ASSERT_EQ(S_OK, sourceRef->FindPin(std::to_wstring(index + 1).c_str(), pin.Put()));
    AM_MEDIA_TYPE* offered = nullptr;
    ComRef<IEnumMediaTypes> types;
    ASSERT_EQ(S_OK, pin->EnumMediaTypes(types.Put()));
    ASSERT_EQ(S_OK, types->Next(1, &offered, nullptr));
    MediaTypeRecord type;
    ASSERT_EQ(S_OK, Assign(&type, offered));
    DisposeTaskType(offered);
    EXPECT_EQ(S_FALSE, ScaleDecoderOutput(graph.Get(), pin.Get(), type, 0)) << "no renderer yet";
    ASSERT_EQ(S_OK, DirectRenderer::Connect(graph.Get(), pin.Get(), type));
    const ComRef<IBaseFilter> renderer = GraphWalk::PeerFilterOf(pin.Get());
    const int filters = FiltersIn(graph.Get());

    const HRESULT scaled = ScaleDecoderOutput(graph.Get(), pin.Get(), type, 7);
    EXPECT_EQ(c.scaled, scaled == S_OK) << "HRESULT 0x" << std::hex << scaled;
    EXPECT_EQ(c.scaled, SUCCEEDED(scaled)) << "a refusal is a failure";
    const ComRef<IBaseFilter> next = GraphWalk::PeerFilterOf(pin.Get());
    ASSERT_TRUE(next);
    if (c.scaled) {
      EXPECT_TRUE(GraphWalk::IsOfClass(next.Get(), ScalerFilter::kClassId));
      EXPECT_EQ(L"Telvoro Scaler 7", GraphWalk::NameOf(next.Get()));
      const std::vector<ComRef<IPin>> outputs = GraphWalk::OutputPinsOf(next.Get());
      ASSERT_EQ(1u, outputs.size());
      EXPECT_EQ(renderer.Get(), GraphWalk::PeerFilterOf(outputs.front().Get()).Get());
      EXPECT_EQ(filters + 1, FiltersIn(graph.Get()));
    } else {
      EXPECT_EQ(renderer.Get(), next.Get()) << "connected to its renderer again";
      MediaTypeRecord connected;
      ASSERT_EQ(S_OK, pin->ConnectionMediaType(&connected));
      EXPECT_TRUE(SameType(&connected, &type));
      EXPECT_EQ(filters, FiltersIn(graph.Get())) << "no scaler left";
    }
  }
  RemoveAllFilters(graph.Get());
}

}  // namespace
