#pragma once

#include <cstdint>

#include "framework/ComRef.h"
#include "framework/RuntimeServices.h"

// Puts the library's frame tap (FrameTapFilter) into a rendered video chain, just before its
// renderer, or before the library's scaler where the chain has one, so that the tap keeps the
// stream's own picture, whichever way the chain was built (a direct connection, the library's
// decoder, or Render): the connection into the renderer (or scaler) is taken apart and made
// again through the tap with the type it had, so the filter after it gets what it agreed to.
//
// The thread that builds the playback's chains; no state.
class FrameTapInsertion {
 public:
  // S_OK once the tap sits before the renderer of `streamPin`'s chain; S_FALSE when the chain
  // is no single line of filters to a video renderer, or has its tap already; a failure with the
  // chain connected as it was (or, where the renderer refuses its old connection, as Render
  // connects it again).
  static HRESULT Insert(IGraphBuilder* graph, IPin* streamPin, int32_t streamNumber);

 private:
  // The output pin that feeds the chain's last filter, and that filter's input.
  static bool FindRendererInput(IPin* streamPin, ComRef<IPin>* upstream, ComRef<IPin>* renderer);
  static HRESULT Splice(IGraphBuilder* graph, IBaseFilter* tap, IPin* upstream, IPin* renderer,
                        const AM_MEDIA_TYPE& type);
};
