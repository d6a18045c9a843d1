#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/ComRef.h"
#include "tests/framework/TestFilter.h"
#include "tests/framework/TestOutputPin.h"
#include "tests/test_support/ComApartment.h"
#include "tests/test_support/TestMediaTypes.h"

namespace {

std::vector<ComRef<IBaseFilter>> FiltersIn(IFilterGraph* graph) {
  std::vector<ComRef<IBaseFilter>> filters;
  ComRef<IEnumFilters> walk;
  if (FAILED(graph->EnumFilters(walk.Put()))) return filters;
  IBaseFilter* next = nullptr;
  while (walk->Next(1, &next, nullptr) == S_OK) filters.emplace_back(next);
  return filters;
}

std::wstring NameOf(IBaseFilter* filter) {
  FILTER_INFO info = {};
  if (FAILED(filter->QueryFilterInfo(&info))) return L"";
  if (info.pGraph != nullptr) info.pGraph->Release();
  return info.achName;
}

bool Contains(const std::vector<std::string>& calls, const std::string& call) {
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// Our filter with one RGB24 320x240 output pin in Wine's own graph manager: Render must
// connect it to a renderer that the graph chose, a pause and stop must reach the pin, and
// removing the filters must leave no reference behind on either side.
TEST(FilterGraphRenderTest, WinesGraphManagerRendersOurPinAndTakesItDownCleanly) {
  ComApartment apartment(COINIT_APARTMENTTHREADED);
  ASSERT_TRUE(SUCCEEDED(apartment.Result()));
  ComRef<TestFilter> filter = TestFilter::Create();
  TestOutputPin* pin = filter->AddPin(L"video");
  MediaTypeRecord rgb24;
  ASSERT_EQ(S_OK, FillVideoType(&rgb24, MEDIASUBTYPE_RGB24, 24, 320, 240));
  pin->OfferType(rgb24);
  pin->wantedBufferSize = static_cast<long>(rgb24.lSampleSize);

  ComRef<IGraphBuilder> graph;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGraphBuilder, graph.PutVoid()));
  ASSERT_EQ(S_OK, graph->AddFilter(filter.Get(), L"Test Source"));
  EXPECT_EQ(L"Test Source", NameOf(filter.Get()));

  ASSERT_EQ(S_OK, graph->Render(pin->Pin()));
  ComRef<IPin> peer;
  ASSERT_EQ(S_OK, pin->ConnectedTo(peer.Put()));
  PIN_INFO peerInfo = {};
  ASSERT_EQ(S_OK, peer->QueryPinInfo(&peerInfo));
  ComRef<IBaseFilter> downstream(peerInfo.pFilter);
  EXPECT_EQ(PINDIR_INPUT, peerInfo.dir);
  MediaTypeRecord agreed;
  ASSERT_EQ(S_OK, pin->ConnectionMediaType(&agreed));
  EXPECT_TRUE(SameType(&rgb24, &agreed));
  ASSERT_NE(nullptr, pin->CurrentAllocator());
  ALLOCATOR_PROPERTIES properties = {};
  ASSERT_EQ(S_OK, pin->CurrentAllocator()->GetProperties(&properties));
  EXPECT_GE(properties.cbBuffer, pin->wantedBufferSize);

  // The graph lists what Render added: our filter, the filter at the other end, and whatever
  // it put between them ending in a renderer.
  std::vector<std::wstring> names;
  for (const auto& member : FiltersIn(graph.Get())) names.push_back(NameOf(member.Get()));
  EXPECT_GE(names.size(), 2u);
  EXPECT_NE(names.end(), std::find(names.begin(), names.end(), L"Test Source"));
  EXPECT_NE(names.end(), std::find(names.begin(), names.end(), NameOf(downstream.Get())));
  EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const std::wstring& name) {
    return name.find(L"Renderer") != std::wstring::npos;
  }));

  // Pausing reaches our pin; the renderer, still without a sample, may answer S_FALSE.
  {
    ComRef<IMediaControl> control;
    ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaControl, control.PutVoid()));
    EXPECT_TRUE(SUCCEEDED(control->Pause()));
    EXPECT_TRUE(Contains(filter->calls, "Activate 0 Stopped"));
    EXPECT_EQ(S_OK, control->Stop());
    EXPECT_TRUE(Contains(filter->calls, "Deactivate 0 Paused"));
    FILTER_STATE state = State_Running;
    EXPECT_EQ(S_OK, filter->GetState(0, &state));
    EXPECT_EQ(State_Stopped, state);
  }

  peer.Reset();
  downstream.Reset();
  ASSERT_EQ(S_OK, graph->RemoveFilter(filter.Get()));
  EXPECT_FALSE(pin->IsConnected());
  EXPECT_EQ(nullptr, pin->CurrentAllocator());
  EXPECT_EQ(nullptr, pin->CurrentInputPin());
  FILTER_INFO info = {};
  ASSERT_EQ(S_OK, filter->QueryFilterInfo(&info));
  EXPECT_EQ(nullptr, info.pGraph);
  EXPECT_STREQ(L"", info.achName);
  ComRef<IReferenceClock> clock;
  ASSERT_EQ(S_OK, filter->GetSyncSource(clock.Put()));
  EXPECT_FALSE(clock);

  for (const auto& member : FiltersIn(graph.Get())) graph->RemoveFilter(member.Get());
  EXPECT_EQ(0u, graph.Detach()->Release());
  EXPECT_EQ(1, filter->RefCount());
}

}  // namespace
