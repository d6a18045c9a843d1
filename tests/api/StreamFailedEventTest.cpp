#include <gtest/gtest.h>

#include <algorithm>

#include "api/PlaybackTiles.h"
#include "api/Telvoro.h"
#include "decoder/H264DecoderFilter.h"
#include "source/StreamSourceFilter.h"
#include "tests/api/ApiTestHelpers.h"
#include "tests/api/EventWindow.h"
#include "tests/api/HostWindow.h"
#include "tests/benchmark/BenchmarkGraph.h"
#include "tests/test_support/ComApartment.h"
#include "tools/stream_server/TestStreamServer.h"

// A decoder's failed stream reaches the host: the decoder raises its graph event, the graph
// manager queues it, the control thread reads it and the monitor posts
// TELVORO_EVENT_STREAM_FAILED with the stream's number, while the graph plays on. Made from the
// playback's own parts around a playing RGB24 stream, which raises the event in the decoder's
// stead, so that no decoder has to run out of memory.

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr UINT kEventMessage = WM_APP + 7;
constexpr DWORD kLimitMs = 20000;
const char kLoopback[] = "127.0.0.1";

TEST(StreamFailedEventTest, TheFailedStreamIsToldToTheHostAndTheGraphPlaysOn) {
  ComApartment apartment;
  ASSERT_TRUE(SUCCEEDED(apartment.Result()));
  TestStreamServer server;
  const std::vector<StreamRecord> records = VideoRecords({3}, kWidth, kHeight);
  server.SetQueryScript(QueryScript(records));
  server.SetStartScript(StartScript(records, kWidth, kHeight, 500, 40, false));
  HostWindow host(kWidth, kHeight);
  EventWindow told(kEventMessage);
  BenchmarkGraph run;
  run.events.SetTarget(told.Handle(), kEventMessage);
  PlaybackGraph& graph = run.graph;
  ControlThread& control = run.control;
  PlaybackTiles tiles;

  ASSERT_EQ(TELVORO_OK, graph.Prepare(kLoopback, server.Port()));
  StreamSourceFilter* source = graph.Source();
  ASSERT_EQ(TELVORO_OK, graph.StartStreams(source->OfferedStreams(), source->OfferedCount()));
  ASSERT_TRUE(graph.RenderPins());
  tiles.Place(*source, host.Handle(), kWidth, kHeight);
  run.monitor.Attach(source, host.Handle(), nullptr, &tiles);
  ASSERT_TRUE(control.Start(graph.Graph()));
  control.WaitUntilSettled();
  ASSERT_TRUE(control.Running());

  ASSERT_EQ(S_OK, source->NotifyGraph(H264DecoderFilter::kStreamFailedEvent, 3, 0));
  const Event failed = {TELVORO_EVENT_STREAM_FAILED, 3};
  EXPECT_TRUE(HostWindow::PumpUntil(
      [&] { return std::count(told.events.begin(), told.events.end(), failed) == 1; }, kLimitMs))
      << testing::PrintToString(told.events);
  EXPECT_TRUE(control.Running());

  run.monitor.Detach();
  TakeDownGraph(&run, &tiles);
  // Nothing is told for a stop the host asked for.
  EXPECT_EQ(std::vector<Event>{failed}, told.events);
}

}  // namespace
