#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "decoder/ScalerFilter.h"
#include "graph/GraphWalk.h"
#include "graph/StreamLookups.h"
#include "graph/GraphWalk.h"
#include "graph/StreamChainRenderer.h"
#include "framework/ComRef.h"
#include "tap/FrameTapFilter.h"
#include "tests/decoder/H264Clip.h"
#include "tests/decoder/GraphBuilderTap.h"
#include "tests/decoder/H264TestStream.h"
#include "tests/decoder/SizedVideoStream.h"
#include "tests/framework/PushSourceTestFilter.h"
#include "tests/framework/PushSourceTestStream.h"
#include "tests/test_support/ComApartment.h"
#include "tests/test_support/FakeUnknown.h"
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
    EXPECT_FALSE(FeedsPlatformDecoder(pins[index].Get()))
        << "neither the library's decoder nor the tap is the platform's";
    if (kinds[index] == Kind::H264) {
      EXPECT_NE(nullptr, FindStreamDecoder(pins[index].Get()));
      // The decoder, the frame tap with the stream's own pictures, then the library's scaler
      // before the renderer, copies included.
      ASSERT_EQ(chain.size(), 4u);
      EXPECT_TRUE(GraphWalk::IsOfClass(chain[1].Get(), FrameTapFilter::kClassId));
      EXPECT_TRUE(GraphWalk::IsOfClass(chain[2].Get(), ScalerFilter::kClassId));
      EXPECT_EQ(L"Telvoro Scaler " + std::to_wstring(index), GraphWalk::NameOf(chain[2].Get()));
    } else {
      ASSERT_GE(chain.size(), 2u);
      EXPECT_TRUE(GraphWalk::IsOfClass(chain[chain.size() - 2].Get(), FrameTapFilter::kClassId))
          << "the frame tap sits just before the renderer";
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
          const DecoderReadout* decoder = FindStreamDecoder(pin.Get());
          if (decoder != nullptr && decoder->Read().framesDecoded == 0) return false;
          ComRef<IBaseFilter> held;
          FrameTapFilter* tap = FindStreamTap(pin.Get(), &held);
          FrameTapFilter::PictureSize size;
          if (tap == nullptr || tap->LatestSize(&size) != FrameTapFilter::Readout::Ready) {
            return false;
          }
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

// A pin whose copy cannot be connected is rendered by the search instead, and the type's later
// pins go there at once, without another attempt; every pin still ends with a chain of its own.
// The type (16x16 RGB32) is one that no other test of this program renders, so that the process
// has no chain for it yet.
TEST(StreamChainRenderer, APinWhoseCopyFailsIsRenderedAndItsTypeIsNotCopiedAgain) {
  ComApartment apartment(COINIT_APARTMENTTHREADED);
  ASSERT_TRUE(SUCCEEDED(apartment.Result()));
  ComRef<IBaseFilter> sourceRef;
  PushSourceTestFilter* source = PushSourceTestFilter::Make(&sourceRef);
  constexpr int kPins = 3;
  for (int index = 0; index < kPins; ++index) {
    HRESULT attached = E_FAIL;
    new SizedVideoStream(&attached, source, 16, 16, MEDIASUBTYPE_RGB32, 32);
    ASSERT_EQ(S_OK, attached);
  }
  ComRef<IGraphBuilder> graph;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGraphBuilder, graph.PutVoid()));
  ASSERT_EQ(S_OK, graph->AddFilter(sourceRef.Get(), L"Source"));
  ComRef<GraphBuilderTap> refusing(new GraphBuilderTap(graph.Get()));
  refusing->refuse = true;
  std::vector<ComRef<IPin>> pins(kPins);
  {
    StreamChainRenderer chains(refusing.Get());
    for (int index = 0; index < kPins; ++index) {
      ASSERT_EQ(S_OK, sourceRef->FindPin(std::to_wstring(index + 1).c_str(), pins[index].Put()));
      EXPECT_TRUE(SUCCEEDED(chains.Render(pins[index].Get(), index))) << "pin " << index + 1;
    }
  }
  // Each rendered pin's frame tap is tried too: into the tap, refused, and back into the
  // renderer, refused, after which Render connects the pin again.
  constexpr int kTapTries = 2;
  constexpr bool kCopies = true;
  EXPECT_EQ(kTapTries, refusing->ConnectionsFrom(pins[0].Get(), kCopies));
  EXPECT_EQ(kTapTries + 1, refusing->ConnectionsFrom(pins[1].Get(), kCopies))
      << "one copy, for the second pin";
  EXPECT_EQ(kTapTries, refusing->ConnectionsFrom(pins[2].Get(), kCopies)) << "none for the third";
  EXPECT_EQ(2 * kPins, refusing->renders) << "every pin went to Render in the end";
  int chained = 0;
  std::set<IBaseFilter*> seen;
  for (const ComRef<IPin>& pin : pins) {
    const std::vector<ComRef<IBaseFilter>> chain = ChainOf(pin.Get());
    EXPECT_FALSE(chain.empty());
    for (const ComRef<IBaseFilter>& filter : chain) seen.insert(filter.Get());
    chained += static_cast<int>(chain.size());
  }
  EXPECT_EQ(chained, static_cast<int>(seen.size())) << "a filter shared by two chains";
  EXPECT_EQ(1 + chained, FiltersIn(graph.Get())) << "nothing but the chains and the source";
  pins.clear();
  RemoveAllFilters(graph.Get());
}

}  // namespace
