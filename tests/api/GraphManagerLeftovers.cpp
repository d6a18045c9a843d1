/*
 * Counts the process's event handles around one filter graph's life; the inner scope releases it
 * before the second count.
 */
#include "tests/api/GraphManagerLeftovers.h"

#include "framework/ComRef.h"
#include "tests/api/ApiTestHelpers.h"

int EventsLeftByAGraphManager() {
  const int before = CountProcess().handles["Event"];
  {
    ComRef<IFilterGraph> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterGraph,
                     graph.PutVoid());
  }
  return CountProcess().handles["Event"] - before;
}
