#include "graph/StreamRendering.h"

#include "base/Diagnostics.h"
#include "decoder/AacDecoderFilter.h"
#include "decoder/H264DecoderFilter.h"
#include "framework/ComRef.h"
#include "framework/MediaTypeRecord.h"
#include "graph/DirectRenderer.h"
#include "graph/ExactDecoderOutput.h"
#include "graph/LibraryFilters.h"
#include "graph/ScalerInsertion.h"

namespace {

// The decoder added to the graph, its input connected to `pin` and its output rendered through
// the scaler.
HRESULT RenderThroughDecoder(IGraphBuilder* graph, IPin* pin, H264DecoderFilter* decoder,
                             int32_t streamNumber) {
  return LibraryFilters::Insert(graph, pin, decoder->BaseFilter(), H264DecoderFilter::kClassId,
                                streamNumber, [graph, streamNumber](IPin* output) {
                                  return RenderThroughScaler(graph, output, streamNumber);
                                });
}

// Render's search would find no other H.264 decoder, and would need memory too: the stream is
// left unconnected, and its playback tells the host.
HRESULT LeftForWantOfMemory(int32_t streamNumber) {
  PrintDiagnostic("h264 stream %d: no memory for its decoder, stream not played\n",
                  static_cast<int>(streamNumber));
  return E_OUTOFMEMORY;
}

// An AAC stream through the library's AAC decoder to whatever Render finds for its PCM. A
// decoder that cannot be made or connected leaves the stream to Render alone; PCM that finds no
// audio renderer fails the stream, as Render of the AAC would (its caller may play it silent).
HRESULT RenderThroughAacDecoder(IGraphBuilder* graph, IPin* pin, int32_t streamNumber) {
  HRESULT why = E_FAIL;
  AacDecoderFilter* decoder = AacDecoderFilter::Create(&why);
  if (decoder == nullptr) {
    PrintDiagnostic("aac stream %d: no AAC decoder HRESULT 0x%8.8X, rendering as offered\n",
                    static_cast<int>(streamNumber), static_cast<unsigned>(why));
    return graph->Render(pin);
  }
  decoder->SetStreamLabel(streamNumber);
  // The graph holds the decoder once it is added; this reference goes either way.
  const ComRef<IBaseFilter> held(decoder->BaseFilter());
  bool decoding = false;
  const HRESULT rendered =
      LibraryFilters::Insert(graph, pin, decoder->BaseFilter(), AacDecoderFilter::kClassId,
                             streamNumber, [graph, &decoding](IPin* output) {
                               decoding = true;
                               return graph->Render(output);
                             });
  if (SUCCEEDED(rendered) || decoding) return rendered;
  PrintDiagnostic("aac stream %d: decoder not connected HRESULT 0x%8.8X, rendering as offered\n",
                  static_cast<int>(streamNumber), static_cast<unsigned>(rendered));
  return graph->Render(pin);
}

// Whatever decoder Render picks; where that is a platform decoder whose exact output is another
// than the one it agreed on, its output is connected again in that one.
HRESULT RenderThroughPlatformDecoder(IGraphBuilder* graph, IPin* pin, const AM_MEDIA_TYPE& offered,
                                     int32_t streamNumber) {
  const HRESULT rendered = graph->Render(pin);
  if (SUCCEEDED(rendered)) TakeExactDecoderOutput(graph, pin, offered, streamNumber);
  return rendered;
}

}  // namespace

bool OfferedType(IPin* pin, MediaTypeRecord* offered) {
  ComRef<IEnumMediaTypes> types;
  if (FAILED(pin->EnumMediaTypes(types.Put())) || !types) return false;
  AM_MEDIA_TYPE* first = nullptr;
  if (types->Next(1, &first, nullptr) != S_OK || first == nullptr) return false;
  const HRESULT copied = Assign(offered, first);
  DisposeTaskType(first);
  return SUCCEEDED(copied);
}

HRESULT RenderStreamPin(IGraphBuilder* graph, IPin* pin, int32_t streamNumber) {
  MediaTypeRecord offered;
  if (!OfferedType(pin, &offered)) return graph->Render(pin);
  if (DirectRenderer::Takes(offered)) {
    if (SUCCEEDED(DirectRenderer::Connect(graph, pin, offered))) return S_OK;
    return graph->Render(pin);
  }
  if (AacDecoderFilter::ReadInputType(&offered, nullptr) == S_OK) {
    return RenderThroughAacDecoder(graph, pin, streamNumber);
  }
  if (H264DecoderFilter::ReadInputType(&offered, nullptr) != S_OK) {
    return RenderThroughPlatformDecoder(graph, pin, offered, streamNumber);
  }
  HRESULT why = E_FAIL;
  H264DecoderFilter* decoder = H264DecoderFilter::Create(&why);
  if (decoder == nullptr && why == E_OUTOFMEMORY) return LeftForWantOfMemory(streamNumber);
  if (decoder == nullptr) {
    PrintDiagnostic("h264 stream %d: no H.264 decoder HRESULT 0x%8.8X, rendering as offered\n",
                    static_cast<int>(streamNumber), static_cast<unsigned>(why));
    return graph->Render(pin);
  }
  decoder->SetStreamLabel(streamNumber);
  // The graph holds the decoder once it is added; this reference goes either way.
  const ComRef<IBaseFilter> held(decoder->BaseFilter());
  const HRESULT rendered = RenderThroughDecoder(graph, pin, decoder, streamNumber);
  if (SUCCEEDED(rendered)) return rendered;
  if (rendered == E_OUTOFMEMORY) return LeftForWantOfMemory(streamNumber);
  PrintDiagnostic("h264 stream %d: decoder not connected HRESULT 0x%8.8X, rendering as offered\n",
                  static_cast<int>(streamNumber), static_cast<unsigned>(rendered));
  return graph->Render(pin);
}
