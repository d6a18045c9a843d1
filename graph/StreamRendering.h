#pragma once

#include <cstdint>

#include "framework/MediaTypeRecord.h"
#include "framework/RuntimeServices.h"

// Renders a stream's output pin. An H.264 stream goes through a decoder filter of the library's
// own ("Telvoro H.264 Decoder"), so that it plays alike on every system, and its pictures through
// the library's scaler (RenderThroughScaler); when the decoder cannot be made or connected a
// line says why and Render alone decides; when that is for want of memory, E_OUTOFMEMORY, and
// the pin is left unconnected. An uncompressed video stream is
// connected straight to the renderer Render would pick (DirectRenderer), and goes to Render
// when none takes it. An AAC stream goes through the library's AAC decoder ("Telvoro AAC
// Decoder") to whatever Render finds for its PCM; when the decoder cannot be made or connected a
// line says why and Render alone decides. Any other stream goes to Render, and where the
// platform's decoder Render picks draws exactly only in another format, its output is connected
// again in that one through the library's scaler (TakeExactDecoderOutput).
HRESULT RenderStreamPin(IGraphBuilder* graph, IPin* pin, int32_t streamNumber);

// The first type `pin` offers, in *offered; false when it offers none.
bool OfferedType(IPin* pin, MediaTypeRecord* offered);
