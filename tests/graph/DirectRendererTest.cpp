#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graph/StreamRendering.h"
#include "framework/ComRef.h"
#include "tests/decoder/GraphBuilderTap.h"
#include "tests/decoder/SizedVideoStream.h"
#include "tests/framework/PushSourceTestFilter.h"
#include "tests/test_support/ComApartment.h"
#include "tests/test_support/GraphFilters.h"

namespace {

struct VideoType {
  LONG width;
  LONG height;
  GUID subtype;
  WORD bitCount;
};

// A graph with a test source whose pins offer the given types, one each. Every test of this
// program uses sizes of its own, so that each starts with types the process has not rendered.
class SourceGraph {
 public:
  explicit SourceGraph(const std::vector<VideoType>& types) {
    PushSourceTestFilter* filter = PushSourceTestFilter::Make(&source);
    for (const VideoType& type : types) {
      HRESULT attached = E_FAIL;
      new SizedVideoStream(&attached, filter, type.width, type.height, type.subtype, type.bitCount);
      EXPECT_EQ(S_OK, attached);
    }
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IGraphBuilder, graph.PutVoid()));
    EXPECT_EQ(S_OK, graph->AddFilter(source.Get(), L"Source"));
    for (size_t index = 0; index < types.size(); ++index) {
      pins.emplace_back();
      EXPECT_EQ(S_OK, source->FindPin(std::to_wstring(index + 1).c_str(), pins.back().Put()));
    }
  }
  ~SourceGraph() {
    pins.clear();
    RemoveAllFilters(graph.Get());
  }

  ComRef<IBaseFilter> source;
  ComRef<IGraphBuilder> graph;
  std::vector<ComRef<IPin>> pins;
};

// The class of the filter `output` is connected to; GUID_NULL when it is not connected.
CLSID DownstreamOf(IPin* output) {
  CLSID classId = GUID_NULL;
  ComRef<IPin> peer;
  PIN_INFO info = {};
  if (SUCCEEDED(output->ConnectedTo(peer.Put())) && SUCCEEDED(peer->QueryPinInfo(&info))) {
    info.pFilter->GetClassID(&classId);
    info.pFilter->Release();
  }
  return classId;
}

// The renderer Render itself picks for a pin of the type.
CLSID RenderPicks(const VideoType& type) {
  SourceGraph plain({type});
  if (FAILED(plain.graph->Render(plain.pins[0].Get()))) return GUID_NULL;
  return DownstreamOf(plain.pins[0].Get());
}

std::vector<GraphBuilderTap::Connection> ConnectionsFrom(const GraphBuilderTap& tap, IPin* pin) {
  std::vector<GraphBuilderTap::Connection> from;
  for (const GraphBuilderTap::Connection& connection : tap.connections) {
    if (connection.output == pin) from.push_back(connection);
  }
  return from;
}

// Uncompressed pins end at the renderer Render picks, connected straight to it; a renderer that
// refused the subtype for the first pin (the default renderer refuses RGB24 here) is not tried
// for the second, and nothing it added stays in the graph.
TEST(DirectRenderer, UncompressedPinsGoStraightToTheRendererRenderPicks) {
  ComApartment apartment(COINIT_APARTMENTTHREADED);
  ASSERT_TRUE(SUCCEEDED(apartment.Result()));
  const CLSID picked = RenderPicks({48, 36, MEDIASUBTYPE_RGB24, 24});
  ASSERT_FALSE(IsEqualGUID(GUID_NULL, picked));
  SourceGraph played({{40, 30, MEDIASUBTYPE_RGB24, 24}, {56, 42, MEDIASUBTYPE_RGB24, 24}});
  ComRef<GraphBuilderTap> tap(new GraphBuilderTap(played.graph.Get()));
  for (size_t index = 0; index < played.pins.size(); ++index) {
    SCOPED_TRACE("pin " + std::to_string(index + 1));
    EXPECT_EQ(S_OK, RenderStreamPin(tap.Get(), played.pins[index].Get(), 0));
    EXPECT_TRUE(IsEqualGUID(picked, DownstreamOf(played.pins[index].Get())));
  }
  EXPECT_EQ(0, tap->renders);
  const auto first = ConnectionsFrom(*tap.Get(), played.pins[0].Get());
  ASSERT_FALSE(first.empty());
  for (size_t index = 0; index + 1 < first.size(); ++index) {
    EXPECT_TRUE(FAILED(first[index].result)) << "the renderers before the one that took it";
  }
  const auto second = ConnectionsFrom(*tap.Get(), played.pins[1].Get());
  ASSERT_EQ(1u, second.size()) << "the refusing renderers are passed over";
  EXPECT_TRUE(IsEqualGUID(picked, second[0].downstream));
  EXPECT_EQ(3, FiltersIn(played.graph.Get())) << "the source and the two renderers";
}

// A pin that no renderer takes directly (here the graph refuses every direct connection) goes
// to Render and ends rendered. Those refusals were the graph's, not the renderers': the next
// pin of the subtype tries the same renderers again and connects straight.
TEST(DirectRenderer, APinNoRendererTakesGoesToRenderAndNoRendererIsPassedOverForIt) {
  ComApartment apartment(COINIT_APARTMENTTHREADED);
  ASSERT_TRUE(SUCCEEDED(apartment.Result()));
  const CLSID picked = RenderPicks({20, 20, MEDIASUBTYPE_RGB32, 32});
  ASSERT_FALSE(IsEqualGUID(GUID_NULL, picked));
  SourceGraph played({{24, 24, MEDIASUBTYPE_RGB32, 32}, {28, 28, MEDIASUBTYPE_RGB32, 32}});
  ComRef<GraphBuilderTap> tap(new GraphBuilderTap(played.graph.Get()));
  tap->refuse = true;
  EXPECT_TRUE(SUCCEEDED(RenderStreamPin(tap.Get(), played.pins[0].Get(), 0)));
  EXPECT_EQ(1, tap->renders);
  EXPECT_TRUE(IsEqualGUID(picked, DownstreamOf(played.pins[0].Get())));
  const auto refused = ConnectionsFrom(*tap.Get(), played.pins[0].Get());
  ASSERT_FALSE(refused.empty());

  tap->refuse = false;
  EXPECT_EQ(S_OK, RenderStreamPin(tap.Get(), played.pins[1].Get(), 1));
  EXPECT_EQ(1, tap->renders) << "the second pin went straight to a renderer";
  EXPECT_TRUE(IsEqualGUID(picked, DownstreamOf(played.pins[1].Get())));
  const auto tried = ConnectionsFrom(*tap.Get(), played.pins[1].Get());
  ASSERT_FALSE(tried.empty());
  EXPECT_TRUE(IsEqualGUID(refused[0].downstream, tried[0].downstream))
      << "the first renderer is tried again";
  EXPECT_EQ(3, FiltersIn(played.graph.Get())) << "the source and the two renderers";
}

#ifdef TELVORO_TEST_GDI_RENDERER
// The prefix of the GDI renderer must hide the default renderer from this build's view of the
// registry too (a 64-bit program reads another view than a 32-bit one): with it listed, Render
// and the direct connection try it first and spend a third of a second on its refusal.
TEST(DirectRenderer, TheGdiPrefixListsNoDefaultRendererAndRenderPicksTheGdiOne) {
  ComApartment apartment(COINIT_APARTMENTTHREADED);
  ASSERT_TRUE(SUCCEEDED(apartment.Result()));
  const CLSID defaultRenderer = {
      0x6BC1CFFA, 0x8FC1, 0x4261, {0xAC, 0x22, 0xCF, 0xB4, 0xCC, 0x38, 0xDB, 0x50}};
  ComRef<IFilterMapper2> mapper;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IFilterMapper2, mapper.PutVoid()));
  GUID types[2] = {MEDIATYPE_Video, MEDIASUBTYPE_RGB24};
  ComRef<IEnumMoniker> found;
  ASSERT_EQ(S_OK, mapper->EnumMatchingFilters(found.Put(), 0, FALSE, MERIT_DO_NOT_USE + 1, TRUE, 1,
                                              types, nullptr, nullptr, FALSE, FALSE, 0, nullptr,
                                              nullptr, nullptr));
  ComRef<IMoniker> moniker;
  int listed = 0;
  while (found->Next(1, moniker.Put(), nullptr) == S_OK) {
    ComRef<IPropertyBag> bag;
    ASSERT_EQ(S_OK, moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid()));
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    ASSERT_EQ(S_OK, bag->Read(L"CLSID", &value, nullptr));
    CLSID classId = GUID_NULL;
    EXPECT_EQ(S_OK, CLSIDFromString(value.bstrVal, &classId));
    VariantClear(&value);
    EXPECT_FALSE(IsEqualGUID(defaultRenderer, classId)) << "the default renderer is listed";
    ++listed;
  }
  EXPECT_GT(listed, 0);
  EXPECT_TRUE(IsEqualGUID(CLSID_VideoRenderer, RenderPicks({44, 33, MEDIASUBTYPE_RGB24, 24})));
}
#endif

}  // namespace
