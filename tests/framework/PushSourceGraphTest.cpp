/*
 * Plays a source filter with two streams through a real DirectShow filter graph, twice, to show
 * that samples arrive and that stopping ends the worker threads. Both pins are rendered, then each
 * play runs until both streams have delivered, stops within a limit and lists the process's
 * threads. Comparing the two lists separates threads that the system keeps from threads that pile
 * up with each play.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "framework/ComRef.h"
#include "tests/framework/PushSourceTestFilter.h"
#include "tests/framework/PushSourceTestStream.h"
#include "tests/test_support/ComApartment.h"
#include "tests/test_support/ProcessThreads.h"

namespace {

// Both values are upper limits: a play goes on as soon as enough samples have arrived.
constexpr DWORD kDeliveryTimeoutMs = 20000;
constexpr DWORD kStopLimitMs = 5000;

bool Contains(const std::vector<DWORD>& threads, DWORD id) {
  return std::find(threads.begin(), threads.end(), id) != threads.end();
}

TEST(PushSourceGraph, TwoStreamsPlayThroughTheRendererAndStopWithoutLeavingThreads) {
  // A single-threaded apartment, as the host's thread has.
  ComApartment apartment(COINIT_APARTMENTTHREADED);
  ASSERT_TRUE(SUCCEEDED(apartment.Result()));

  ComRef<IBaseFilter> source;
  PushSourceTestFilter* filter = PushSourceTestFilter::Make(&source);
  // Starts as a failure, so each constructor has to report success itself.
  HRESULT attached = E_FAIL;
  PushSourceTestStream* streams[2];
  streams[0] = new PushSourceTestStream(&attached, filter, L"video");
  ASSERT_EQ(attached, S_OK);
  streams[1] = new PushSourceTestStream(&attached, filter, L"video");
  ASSERT_EQ(attached, S_OK);
  for (PushSourceTestStream* stream : streams) stream->fillDelayMs = 5;

  ComRef<IGraphBuilder> graph;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                             graph.PutVoid()),
            S_OK);
  ASSERT_EQ(graph->AddFilter(source.Get(), L"Push Source"), S_OK);
  // Both streams carry the same name, so the pins are looked up by id.
  for (const WCHAR* id : {L"1", L"2"}) {
    SCOPED_TRACE(id[0] == L'1' ? "pin 1" : "pin 2");
    ComRef<IPin> pin;
    ASSERT_EQ(source->FindPin(id, pin.Put()), S_OK);
    ASSERT_TRUE(SUCCEEDED(graph->Render(pin.Get())));
  }
  ComRef<IMediaControl> control;
  ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, control.PutVoid()), S_OK);

  // Runs until the renderer has taken samples from both pins, stops, and returns the process's
  // threads once the graph has stopped.
  auto playOnce = [&] {
    // The delivery counters are not reset between plays, so each play waits for three more than it
    // found: from 10 it waits for 13.
    const int before[2] = {streams[0]->deliveredOk, streams[1]->deliveredOk};
    EXPECT_TRUE(SUCCEEDED(control->Run()));
    EXPECT_TRUE(WaitUntil(
        [&] {
          return streams[0]->deliveredOk >= before[0] + 3 &&
                 streams[1]->deliveredOk >= before[1] + 3;
        },
        kDeliveryTimeoutMs))
        << "delivered " << streams[0]->deliveredOk << " and " << streams[1]->deliveredOk;
    // Unsigned subtraction gives the right elapsed time even if the tick count wraps in between.
    const DWORD stopBegin = GetTickCount();
    EXPECT_EQ(control->Stop(), S_OK);
    EXPECT_LT(GetTickCount() - stopBegin, kStopLimitMs);
    return ProcessThreads();
  };

  // The runtime keeps threads of its own once the graph has run; ours must not add up.
  const std::vector<DWORD> afterFirst = playOnce();
  const std::vector<DWORD> afterSecond = playOnce();
  EXPECT_EQ(afterSecond.size(), afterFirst.size());
  for (PushSourceTestStream* stream : streams) {
    EXPECT_FALSE(stream->HasThread());
    const std::vector<DWORD> workers = stream->WorkerThreadIds();
    // A stream records one thread id for each worker start, so two plays leave two.
    EXPECT_EQ(workers.size(), 2u);
    for (DWORD worker : workers) EXPECT_FALSE(Contains(afterSecond, worker));
  }

  ASSERT_EQ(graph->RemoveFilter(source.Get()), S_OK);
}

}  // namespace
