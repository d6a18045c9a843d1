/*
 * Puts the scaler in front of a renderer and later changes the size it delivers.
 * RenderThroughScaler starts from an unconnected pin and falls back to plain Render, while
 * ScaleDecoderOutput splits an existing connection and restores it on failure. Both leave the
 * scaler to the graph and keep no record of it, so SizeStreamPictures finds it again by walking
 * the chain from the stream's pin.
 */
#include "graph/ScalerInsertion.h"

#include <utility>
#include <vector>

#include "base/Diagnostics.h"
#include "decoder/ScalerFilter.h"
#include "framework/ComRef.h"
#include "framework/MediaTypeRecord.h"
#include "graph/DirectRenderer.h"
#include "graph/GraphWalk.h"
#include "graph/LibraryFilters.h"
#include "graph/StreamRendering.h"

namespace {

// Runs as Insert's callback. When no type can be read or the direct connection fails, the output
// is left to Render's own search.
HRESULT RenderScalerOutput(IGraphBuilder* graph, IPin* output) {
  MediaTypeRecord offered;
  if (OfferedType(output, &offered) && SUCCEEDED(DirectRenderer::Connect(graph, output, offered))) {
    return S_OK;
  }
  return graph->Render(output);
}

// The scaler in the chain downstream of `output`, or null; no reference is added (the graph
// holds it while the chain is there).
ScalerFilter* FindScaler(IPin* streamPin) {
  ComRef<IPin> output = ComRef<IPin>::Copy(streamPin);
  // The bound ends the walk with null on a chain longer than kMaxChainLength filters.
  for (int length = 0; length < GraphWalk::kMaxChainLength; ++length) {
    const ComRef<IBaseFilter> filter = GraphWalk::PeerFilterOf(output.Get());
    if (!filter) return nullptr;
    if (GraphWalk::IsOfClass(filter.Get(), ScalerFilter::kClassId)) {
      // Only that class answers with its class id, and its IBaseFilter is its FilterBase's.
      return static_cast<ScalerFilter*>(static_cast<FilterBase*>(filter.Get()));
    }
    std::vector<ComRef<IPin>> outputs;
    if (!GraphWalk::PinsOf(filter.Get(), PINDIR_OUTPUT, GraphWalk::Connection::Connected,
                           &outputs) ||
        outputs.empty()) {
      return nullptr;
    }
    // Only the first connected output is followed, so a scaler on another branch is not found.
    output = std::move(outputs.front());
  }
  return nullptr;
}

// The scaler's output connected to the same renderer pin at the size the scaler offers now; on
// failure, back at the type it had.
HRESULT ConnectAgain(IFilterGraph* graph, IPin* output) {
  // The peer and the agreed type are read before the disconnects, because neither can be asked of
  // the pin afterwards.
  const ComRef<IPin> renderer = GraphWalk::PeerOf(output);
  MediaTypeRecord before;
  MediaTypeRecord wanted;
  if (!renderer || output->ConnectionMediaType(&before) != S_OK || !OfferedType(output, &wanted)) {
    return E_FAIL;
  }
  // Disconnect releases only the pin it is given, so both ends need a call before they can be
  // connected again.
  graph->Disconnect(output);
  graph->Disconnect(renderer.Get());
  const HRESULT connected = graph->ConnectDirect(output, renderer.Get(), &wanted);
  if (SUCCEEDED(connected)) return connected;
  // The outcome of going back is not reported; the caller gets the failure of the new size either
  // way.
  graph->ConnectDirect(output, renderer.Get(), &before);
  return connected;
}

}  // namespace

HRESULT RenderThroughScaler(IGraphBuilder* graph, IPin* pin, int32_t streamNumber) {
  ScalerFilter* scaler = ScalerFilter::Create();
  if (scaler == nullptr) return graph->Render(pin);
  // The graph holds the scaler once it is added; this reference goes either way.
  const ComRef<IBaseFilter> held(scaler->BaseFilter());
  const HRESULT inserted =
      LibraryFilters::Insert(graph, pin, scaler->BaseFilter(), ScalerFilter::kClassId, streamNumber,
                             [graph](IPin* output) { return RenderScalerOutput(graph, output); });
  if (SUCCEEDED(inserted)) return inserted;
  PrintDiagnostic("stream %d: scaler not connected HRESULT 0x%8.8X, rendering as decoded\n",
                  static_cast<int>(streamNumber), static_cast<unsigned>(inserted));
  // Insert has taken the scaler out again with its connections, so the pin is free to be rendered.
  return graph->Render(pin);
}

HRESULT ScaleDecoderOutput(IGraphBuilder* graph, IPin* decoded, const AM_MEDIA_TYPE& type,
                           int32_t streamNumber) {
  const ComRef<IPin> renderer = GraphWalk::PeerOf(decoded);
  const ComRef<IBaseFilter> rendering =
      renderer ? GraphWalk::FilterOf(renderer.Get()) : ComRef<IBaseFilter>();
  MediaTypeRecord before;
  // A peer with output pins does not count as a renderer. These checks and the scaler's creation
  // come before the first disconnect, so returning early leaves the connection untouched.
  if (!rendering || !GraphWalk::OutputPinsOf(rendering.Get()).empty() ||
      decoded->ConnectionMediaType(&before) != S_OK) {
    return S_FALSE;
  }
  ScalerFilter* scaler = ScalerFilter::Create();
  if (scaler == nullptr) return E_OUTOFMEMORY;
  // The graph holds the scaler once it is added; this reference goes either way.
  const ComRef<IBaseFilter> held(scaler->BaseFilter());
  graph->Disconnect(decoded);
  graph->Disconnect(renderer.Get());
  // Unlike RenderScalerOutput, this has no fallback to Render: the output reaches the renderer
  // that was there before, or the insertion fails and is undone.
  const auto intoRenderer = [graph, &renderer](IPin* output) {
    MediaTypeRecord offered;
    if (!OfferedType(output, &offered)) return VFW_E_NO_ACCEPTABLE_TYPES;
    return graph->ConnectDirect(output, renderer.Get(), &offered);
  };
  const HRESULT inserted =
      LibraryFilters::Insert(graph, decoded, scaler->BaseFilter(), ScalerFilter::kClassId,
                             streamNumber, intoRenderer, &type);
  if (SUCCEEDED(inserted)) return inserted;
  DirectRenderer::ConnectAgain(graph, decoded, renderer.Get(), before);
  return inserted;
}

void SizeStreamPictures(IPin* streamPin, int32_t width, int32_t height) {
  ScalerFilter* scaler = FindScaler(streamPin);
  if (scaler == nullptr) return;
  // The size is set before the checks below because ConnectAgain uses the type the scaler offers
  // from then on.
  scaler->SetOutputSize(width, height);
  // Starts as running, so only a state that GetState reports as stopped lets the reconnection go
  // ahead.
  FILTER_STATE state = State_Running;
  FILTER_INFO info = {};
  if (scaler->DrawsAskedSize() || FAILED(scaler->GetState(0, &state)) || state != State_Stopped ||
      FAILED(scaler->QueryFilterInfo(&info))) {
    return;
  }
  // QueryFilterInfo adds a reference to pGraph, which this releases; it is null for a filter in no
  // graph.
  const ComRef<IFilterGraph> graph(info.pGraph);
  ComRef<IPin> output;
  if (!graph || FAILED(scaler->FindPin(L"Out", output.Put()))) return;
  const HRESULT connected = ConnectAgain(graph.Get(), output.Get());
  if (FAILED(connected)) {
    PrintDiagnostic("scaler: the renderer refused %dx%d HRESULT 0x%8.8X\n", width, height,
                    static_cast<unsigned>(connected));
  }
}
