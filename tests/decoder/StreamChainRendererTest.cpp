#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "decoder/H264DecoderFilter.h"
#include "decoder/StreamChainRenderer.h"
#include "framework/ComRef.h"
#include "tests/decoder/H264Clip.h"
#include "tests/decoder/H264TestStream.h"
#include "tests/framework/PushSourceTestFilter.h"
#include "tests/framework/PushSourceTestStream.h"
#include "tests/test_support/ComApartment.h"
#include "tests/test_support/GraphFilters.h"

namespace {

constexpr DWORD kPlayTimeoutMs = 30000;

// The filters downstream of an output pin, in the order the samples pass them.
std::vector<ComRef<IBaseFilter>> ChainOf(IPin* output) {
  std::vector<ComRef<IBaseFilter>> chain;
  ComRef<IPin> pin = ComRef<IPin>::Copy(output);
  while (pin) {
    ComRef<IPin> peer;
    if (FAILED(pin->ConnectedTo(peer.Put()))) break;
    PIN_INFO info = {};
    if (FAILED(peer->QueryPinInfo(&info))) break;
    chain.emplace_back(info.pFilter);
    ComRef<IEnumPins> pins;
    pin.Reset();
    if (FAILED(chain.back()->EnumPins(pins.Put()))) break;
    ComRef<IPin> candidate;
    while (pins->Next(1, candidate.Put(), nullptr) == S_OK) {
      PIN_DIRECTION direction = PINDIR_INPUT;
      ComRef<IPin> connected;
      if (SUCCEEDED(candidate->QueryDirection(&direction)) && direction == PINDIR_OUTPUT &&
          SUCCEEDED(candidate->ConnectedTo(connected.Put()))) {
        pin = std::move(candidate);
        break;
      }
    }
  }
  return chain;
}

std::vector<std::string> ClassesOf(const std::vector<ComRef<IBaseFilter>>& chain) {
  std::vector<std::string> classes;
  for (const ComRef<IBaseFilter>& filter : chain) {
    CLSID classId = GUID_NULL;
    filter->GetClassID(&classId);
    WCHAR text[40] = {};
    StringFromGUID2(classId, text, 40);
    classes.emplace_back(text, text + wcslen(text));
  }
  return classes;
}

int FiltersIn(IGraphBuilder* graph) {
  ComRef<IEnumFilters> filters;
  if (FAILED(graph->EnumFilters(filters.Put()))) return -1;
  int count = 0;
  ComRef<IBaseFilter> filter;
  while (filters->Next(1, filter.Put(), nullptr) == S_OK) ++count;
  return count;
}

// Pins of two types, interleaved: uncompressed RGB32 (rendered straight) and H.264 (through the
// library's decoder, then whatever the renderer needs). Only the first pin of each type is
// rendered by a search; the others must end up with chains of their own, alike to the first,
// and everything must play.
TEST(StreamChainRenderer, PinsOfATypeGetChainsOfTheirOwnLikeTheFirstAndAllPlay) {
  ComApartment apartment(COINIT_APARTMENTTHREADED);
  ASSERT_TRUE(SUCCEEDED(apartment.Result()));
  ComRef<IBaseFilter> sourceRef;
  PushSourceTestFilter* source = PushSourceTestFilter::Make(&sourceRef);
  const std::vector<H264Clip::Frame> red = H264Clip::Load("red");
  ASSERT_FALSE(red.empty());

  enum class Kind { Rgb, H264 };
  const Kind kinds[] = {Kind::Rgb, Kind::H264, Kind::Rgb, Kind::H264, Kind::Rgb};
  std::vector<PushSourceTestStream*> rgbStreams;
  std::vector<H264TestStream*> h264Streams;
  for (Kind kind : kinds) {
    HRESULT attached = E_FAIL;
    if (kind == Kind::Rgb) {
      rgbStreams.push_back(new PushSourceTestStream(&attached, source, L"video"));
      rgbStreams.back()->fillDelayMs = 20;
    } else {
      h264Streams.push_back(new H264TestStream(&attached, source, 320, 240));
      h264Streams.back()->frames = red;
      h264Streams.back()->pauseMs = 20;
    }
    ASSERT_EQ(S_OK, attached);
  }

  ComRef<IGraphBuilder> graph;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGraphBuilder, graph.PutVoid()));
  ASSERT_EQ(S_OK, graph->AddFilter(sourceRef.Get(), L"Source"));
  std::vector<ComRef<IPin>> pins;
  {
    StreamChainRenderer chains(graph.Get());
    for (size_t index = 0; index < std::size(kinds); ++index) {
      pins.emplace_back();
      ASSERT_EQ(S_OK, sourceRef->FindPin(std::to_wstring(index + 1).c_str(), pins.back().Put()));
      ASSERT_TRUE(SUCCEEDED(chains.Render(pins.back().Get(), static_cast<int32_t>(index))))
          << "pin " << index + 1;
    }
  }

  std::set<IBaseFilter*> seen;
  int chained = 0;
  std::vector<std::string> firstClasses[2];
  for (size_t index = 0; index < std::size(kinds); ++index) {
    SCOPED_TRACE("pin " + std::to_string(index + 1));
    const std::vector<ComRef<IBaseFilter>> chain = ChainOf(pins[index].Get());
    ASSERT_FALSE(chain.empty());
    for (const ComRef<IBaseFilter>& filter : chain) {
      EXPECT_TRUE(seen.insert(filter.Get()).second) << "a filter shared by two chains";
    }
    chained += static_cast<int>(chain.size());
    std::vector<std::string>& first = firstClasses[kinds[index] == Kind::Rgb ? 0 : 1];
    if (first.empty()) first = ClassesOf(chain);
    EXPECT_EQ(first, ClassesOf(chain));
    if (kinds[index] == Kind::H264) {
      EXPECT_NE(nullptr, H264DecoderFilter::Downstream(pins[index].Get()));
    }
  }
  EXPECT_EQ(1 + chained, FiltersIn(graph.Get())) << "nothing but the chains and the source";

  ComRef<IMediaControl> control;
  ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaControl, control.PutVoid()));
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  EXPECT_TRUE(WaitUntil(
      [&] {
        for (PushSourceTestStream* stream : rgbStreams) {
          if (stream->deliveredOk < 5) return false;
        }
        for (size_t index = 0; index < std::size(kinds); ++index) {
          const H264DecoderFilter* decoder = H264DecoderFilter::Downstream(pins[index].Get());
          if (decoder != nullptr && decoder->Read().framesDecoded == 0) return false;
        }
        return true;
      },
      kPlayTimeoutMs));
  control->Stop();
  pins.clear();
  RemoveAllFilters(graph.Get());
}

}  // namespace
