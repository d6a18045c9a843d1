/*
 * Recognises audio pins, ends a pin that could not be rendered in a null renderer, and finds the
 * volume control behind a stream's pin. RenderSilently writes the diagnostic and leaves the work
 * to the helper, which creates the sink, adds it to the graph and connects it. The volume search
 * is a GraphWalk search for IBasicAudio.
 */
#include "graph/AudioRendering.h"

#include <vector>

#include "base/Diagnostics.h"
#include "graph/GraphWalk.h"
#include "graph/StreamRendering.h"

namespace {

// The system's "Null Renderer", which takes every type and discards its samples.
// {C1F400A4-3F08-11D3-9F0B-006008039E37}
const CLSID kNullRendererClassId = {
    0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};

const WCHAR kSilentSinkName[] = L"Telvoro Silent Audio";

HRESULT ConnectToNullRenderer(IGraphBuilder* graph, IPin* pin) {
  ComRef<IBaseFilter> sink;
  HRESULT result = CoCreateInstance(kNullRendererClassId, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IBaseFilter, sink.PutVoid());
  if (FAILED(result)) {
    sink.Detach();
    return result;
  }
  result = graph->AddFilter(sink.Get(), kSilentSinkName);
  if (FAILED(result)) return result;
  // From here the sink is in the graph, so failures fall through to RemoveFilter instead of
  // returning; otherwise an unconnected sink would stay behind.
  std::vector<ComRef<IPin>> inputs;
  if (!GraphWalk::PinsOf(sink.Get(), PINDIR_INPUT, GraphWalk::Connection::Any, &inputs) ||
      inputs.empty()) {
    result = E_FAIL;
  }
  if (SUCCEEDED(result)) result = graph->ConnectDirect(pin, inputs.front().Get(), nullptr);
  if (FAILED(result)) graph->RemoveFilter(sink.Get());
  return result;
}

}  // namespace

bool IsAudioPin(IPin* pin) {
  MediaTypeRecord offered;
  return OfferedType(pin, &offered) && IsEqualGUID(offered.majortype, MEDIATYPE_Audio);
}

HRESULT RenderSilently(IGraphBuilder* graph, IPin* pin, int32_t streamNumber, HRESULT why) {
  PrintDiagnostic("audio stream %d: no audio renderer HRESULT 0x%8.8X, playing it silent\n",
                  static_cast<int>(streamNumber), static_cast<unsigned>(why));
  return ConnectToNullRenderer(graph, pin);
}

ComRef<IBasicAudio> FindAudioControl(IPin* streamPin) {
  ComRef<IBasicAudio> control;
  // The result can be ignored: on failure FindDownstream stores null in the slot.
  GraphWalk::FindDownstream(streamPin, IID_IBasicAudio, GraphWalk::kMaxChainLength,
                            control.PutVoid());
  return control;
}
