/*
 * Finds filters in a stream's chain by following connections down from its output pin. The decoder
 * lookups examine just the filter the pin feeds, while the window and tap lookups go further down;
 * nothing is cached, so each call sees the graph as it is.
 */
#include "graph/StreamLookups.h"

#include <utility>
#include <vector>

#include "decoder/H264DecoderFilter.h"
#include "graph/GraphWalk.h"
#include "graph/LibraryFilters.h"
#include "tap/FrameTapFilter.h"

ComRef<IVideoWindow> FindVideoWindow(IPin* streamPin) {
  ComRef<IVideoWindow> window;
  GraphWalk::FindDownstream(streamPin, IID_IVideoWindow, GraphWalk::kMaxChainLength,
                            window.PutVoid());
  return window;
}

DecoderReadout* FindStreamDecoder(IPin* streamPin) {
  const ComRef<IBaseFilter> filter = GraphWalk::PeerFilterOf(streamPin);
  if (!filter || !GraphWalk::IsOfClass(filter.Get(), H264DecoderFilter::kClassId)) return nullptr;
  // Only that class answers with its class id, and its IBaseFilter is its FilterBase's.
  return static_cast<H264DecoderFilter*>(static_cast<FilterBase*>(filter.Get()));
}

FrameTapFilter* FindStreamTap(IPin* streamPin, ComRef<IBaseFilter>* held) {
  ComRef<IPin> output = ComRef<IPin>::Copy(streamPin);
  for (int length = 0; length < GraphWalk::kMaxChainLength && output; ++length) {
    ComRef<IBaseFilter> filter = GraphWalk::PeerFilterOf(output.Get());
    if (!filter) return nullptr;
    // *held is written only on a match, and the returned pointer is valid for as long as it keeps
    // its reference.
    if (GraphWalk::IsOfClass(filter.Get(), FrameTapFilter::kClassId)) {
      *held = std::move(filter);
      // Only that class answers with its class id, and its IBaseFilter is its FilterBase's.
      return static_cast<FrameTapFilter*>(static_cast<FilterBase*>(held->Get()));
    }
    std::vector<ComRef<IPin>> outputs = GraphWalk::OutputPinsOf(filter.Get());
    // Follows the first output only; an empty pin ends the loop.
    output = outputs.empty() ? ComRef<IPin>() : std::move(outputs.front());
  }
  return nullptr;
}

bool FeedsPlatformDecoder(IPin* streamPin) {
  const ComRef<IBaseFilter> filter = GraphWalk::PeerFilterOf(streamPin);
  CLSID classId = GUID_NULL;
  if (!filter || FAILED(filter->GetClassID(&classId)) || LibraryFilters::IsOwn(classId)) {
    return false;
  }
  // A renderer fed directly has no output pins, which tells it from a decoder.
  return !GraphWalk::OutputPinsOf(filter.Get()).empty();
}
