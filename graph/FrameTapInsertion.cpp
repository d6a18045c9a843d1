/*
 * Splices a frame tap into the connection that leads into a chain's renderer or scaler. Insert has
 * FindRendererInput walk down from the stream's pin to that connection, notes the media type
 * agreed there, adds a new tap to the graph and lets Splice reroute the two pins through it. When
 * Splice fails, Insert takes the tap out and turns to DirectRenderer to join the two pins again.
 */
#include "graph/FrameTapInsertion.h"

#include <utility>
#include <vector>

#include "decoder/ScalerFilter.h"
#include "framework/MediaTypeRecord.h"
#include "graph/DirectRenderer.h"
#include "graph/GraphWalk.h"
#include "graph/LibraryFilters.h"
#include "tap/FrameTapFilter.h"

bool FrameTapInsertion::FindRendererInput(IPin* streamPin, ComRef<IPin>* upstream,
                                          ComRef<IPin>* renderer) {
  ComRef<IPin> output = ComRef<IPin>::Copy(streamPin);
  // In a chain of decoder and renderer, the first pass moves `output` to the decoder's output pin;
  // the second finds no connected output on the renderer, so that pin and the renderer's input are
  // the answer. A chain whose end is not among the first eight filters gives false.
  for (int length = 0; length < GraphWalk::kMaxChainLength; ++length) {
    ComRef<IPin> input = GraphWalk::PeerOf(output.Get());
    if (!input) return false;
    const ComRef<IBaseFilter> filter = GraphWalk::FilterOf(input.Get());
    std::vector<ComRef<IPin>> outputs;
    if (!filter || !GraphWalk::PinsOf(filter.Get(), PINDIR_OUTPUT, GraphWalk::Connection::Connected,
                                      &outputs)) {
      return false;
    }
    // The scaler belongs to the renderer's end: the tap keeps the stream's own picture.
    if (outputs.empty() || GraphWalk::IsOfClass(filter.Get(), ScalerFilter::kClassId)) {
      *upstream = std::move(output);
      *renderer = std::move(input);
      return true;
    }
    if (outputs.size() > 1) return false;
    output = std::move(outputs.front());
  }
  return false;
}

HRESULT FrameTapInsertion::Insert(IGraphBuilder* graph, IPin* streamPin, int32_t streamNumber) {
  ComRef<IPin> upstream;
  ComRef<IPin> renderer;
  if (!FindRendererInput(streamPin, &upstream, &renderer)) return S_FALSE;
  // Read on the renderer's side: not every output pin keeps the type it agreed.
  MediaTypeRecord type;
  // Must come before Splice, since a disconnected pin has no connection type.
  if (renderer->ConnectionMediaType(&type) != S_OK) return S_FALSE;
  const ComRef<IBaseFilter> feeding = GraphWalk::FilterOf(upstream.Get());
  if (!IsEqualGUID(type.majortype, MEDIATYPE_Video) ||
      (feeding && GraphWalk::IsOfClass(feeding.Get(), FrameTapFilter::kClassId))) {
    return S_FALSE;
  }
  FrameTapFilter* tap = FrameTapFilter::Create();
  if (tap == nullptr) return E_OUTOFMEMORY;
  // The graph holds the tap once it is added; this reference goes either way.
  const ComRef<IBaseFilter> held(tap->BaseFilter());
  HRESULT result = graph->AddFilter(
      tap->BaseFilter(), LibraryFilters::NameOf(FrameTapFilter::kClassId, streamNumber).c_str());
  if (FAILED(result)) return result;
  result = Splice(graph, tap->BaseFilter(), upstream.Get(), renderer.Get(), type);
  if (SUCCEEDED(result)) return S_OK;
  // Removing the tap disconnected its side.
  graph->RemoveFilter(tap->BaseFilter());
  DirectRenderer::ConnectAgain(graph, upstream.Get(), renderer.Get(), type);
  return result;
}

HRESULT FrameTapInsertion::Splice(IGraphBuilder* graph, IBaseFilter* tap, IPin* upstream,
                                  IPin* renderer, const AM_MEDIA_TYPE& type) {
  ComRef<IPin> tapInput;
  ComRef<IPin> tapOutput;
  HRESULT result = tap->FindPin(L"In", tapInput.Put());
  if (SUCCEEDED(result)) result = tap->FindPin(L"Out", tapOutput.Put());
  if (FAILED(result)) return result;
  // Disconnect releases one pin only, so both ends need their own call before either can be
  // connected anew.
  graph->Disconnect(upstream);
  graph->Disconnect(renderer);
  result = graph->ConnectDirect(upstream, tapInput.Get(), &type);
  // A failure here leaves the tap joined to `upstream`; Insert's RemoveFilter undoes that.
  if (SUCCEEDED(result)) result = graph->ConnectDirect(tapOutput.Get(), renderer, &type);
  return result;
}
