#pragma once

#include <string>

#include "framework/RuntimeServices.h"

// Takes filters out of a graph, each with its connections, and tells each removal in a line
// ("remove filter NAME release ok", or "release fail"): the chain downstream of a pin when a
// stream's chain is built anew, every filter at a playback's teardown.
//
// The thread that owns the graph (a playback's starting or stopping thread); no state.
class FilterRemoval {
 public:
  // Every filter downstream of `output`, the last of the chain first; `output` stays
  // unconnected.
  static void RemoveDownstream(IGraphBuilder* graph, IPin* output);

  // Every filter of the graph.
  static void RemoveAll(IFilterGraph* graph);

 private:
  static void Tell(const std::wstring& name, HRESULT removed);
};
