#include "graph/StreamLookups.h"

#include "decoder/H264DecoderFilter.h"
#include "graph/GraphWalk.h"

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
