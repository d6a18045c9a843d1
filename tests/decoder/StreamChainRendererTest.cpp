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

enum class Kind { Rgb, H264 };
using Classes = std::vector<std::string>;

// One playback's graph: a source with a pin of each kind given, every pin rendered through one
// StreamChainRenderer. Checks that each pin has a chain of its own, alike to the first chain of
// its kind (or to `expected`, the chains of an earlier playback), that the graph holds nothing
// else, and that every pin plays; returns the chains' classes, RGB32 first.
void PlayAndCheck(const std::vector<Kind>& kinds, const Classes* expected, Classes* found) {
  ComRef<IBaseFilter> sourceRef;
  PushSourceTestFilter* source = PushSourceTestFilter::Make(&sourceRef);
  const std::vector<H264Clip::Frame> red = H264Clip::Load("red");
  ASSERT_FALSE(red.empty());
  std::vector<PushSourceTestStream*> rgbStreams;
  for (Kind kind : kinds) {
    HRESULT attached = E_FAIL;
    if (kind == Kind::Rgb) {
      rgbStreams.push_back(new PushSourceTestStream(&attached, source, L"video"));
      rgbStreams.back()->fillDelayMs = 20;
    } else {
      auto* stream = new H264TestStream(&attached, source, 320, 240);
      stream->frames = red;
      stream->pauseMs = 20;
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
    for (size_t index = 0; index < kinds.size(); ++index) {
      pins.emplace_back();
      ASSERT_EQ(S_OK, sourceRef->FindPin(std::to_wstring(index + 1).c_str(), pins.back().Put()));
      ASSERT_TRUE(SUCCEEDED(chains.Render(pins.back().Get(), static_cast<int32_t>(index))))
          << "pin " << index + 1;
    }
  }

  std::set<IBaseFilter*> seen;
  int chained = 0;
  for (size_t index = 0; index < kinds.size(); ++index) {
    SCOPED_TRACE("pin " + std::to_string(index + 1));
    const std::vector<ComRef<IBaseFilter>> chain = ChainOf(pins[index].Get());
    ASSERT_FALSE(chain.empty());
    for (const ComRef<IBaseFilter>& filter : chain) {
      EXPECT_TRUE(seen.insert(filter.Get()).second) << "a filter shared by two chains";
    }
    chained += static_cast<int>(chain.size());
    const int slot = kinds[index] == Kind::Rgb ? 0 : 1;
    if (found[slot].empty()) found[slot] = expected != nullptr ? expected[slot] : ClassesOf(chain);
    EXPECT_EQ(found[slot], ClassesOf(chain));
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
        for (const ComRef<IPin>& pin : pins) {
          const H264DecoderFilter* decoder = H264DecoderFilter::Downstream(pin.Get());
          if (decoder != nullptr && decoder->Read().framesDecoded == 0) return false;
        }
        return true;
      },
      kPlayTimeoutMs));
  control->Stop();
  pins.clear();
  RemoveAllFilters(graph.Get());
}

// Uncompressed RGB32 pins (rendered straight) and H.264 pins (through the library's decoder,
// then whatever the renderer needs), interleaved. Only the first pin of each type is rendered
// by a search; every other pin, in this playback and in the next one, must end up with a chain
// of its own like the first, and everything must play.
TEST(StreamChainRenderer, PinsOfATypeGetChainsOfTheirOwnLikeTheFirstAndAllPlay) {
  ComApartment apartment(COINIT_APARTMENTTHREADED);
  ASSERT_TRUE(SUCCEEDED(apartment.Result()));
  Classes first[2];
  {
    SCOPED_TRACE("first playback");
    PlayAndCheck({Kind::Rgb, Kind::H264, Kind::Rgb, Kind::H264, Kind::Rgb}, nullptr, first);
  }
  ASSERT_FALSE(first[0].empty());
  ASSERT_FALSE(first[1].empty());
  SCOPED_TRACE("next playback");
  Classes next[2];
  PlayAndCheck({Kind::H264, Kind::Rgb, Kind::Rgb}, first, next);
}

}  // namespace
