#include "tests/api/LeftBehind.h"

#include <gtest/gtest.h>

#include "framework/ComRef.h"
#include "tests/api/HostWindow.h"

namespace {

// The event handles one graph manager leaves behind after its last Release, measured by making
// one.
int EventsLeftByAGraphManager() {
  const int before = CountProcess().handles["Event"];
  {
    ComRef<IFilterGraph> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterGraph,
                     graph.PutVoid());
  }
  return CountProcess().handles["Event"] - before;
}

}  // namespace

ProcessCounters ExpectNothingLeftSince(const ProcessCounters& warmedUp, int graphManagersSince) {
  // The measurement makes a graph manager of its own.
  const int wineEvents = EventsLeftByAGraphManager() * (graphManagersSince + 1);
  HostWindow::Pump(200);
  ProcessCounters last = CountProcess();
  EXPECT_LE(last.threads, warmedUp.threads + 2);
  for (const auto& kind : last.handles) {
    if (kind.first == "Key") continue;
    const int allowed =
        warmedUp.handles.count(kind.first) != 0 ? warmedUp.handles.at(kind.first) : 0;
    EXPECT_LE(kind.second, allowed + 2 + (kind.first == "Event" ? wineEvents : 0))
        << kind.first << " handles";
  }
  return last;
}
