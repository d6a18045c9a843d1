#pragma once

#include <cstdint>

#include "framework/RuntimeServices.h"

// Renders a pin of uncompressed pictures (the library's decoder's output) through the
// library's scaler ("Telvoro Scaler N"), the last filter before the renderer, which draws the
// picture at its tile's size; the scaler's RGB32 output goes straight to a renderer
// (DirectRenderer), or to Render when none takes it. Should the scaler not be made or
// connected, the pin goes to Render itself. The graph then holds every filter added.
HRESULT RenderThroughScaler(IGraphBuilder* graph, IPin* pin, int32_t streamNumber);

// The output of a platform's decoder, which Render connected straight to a renderer, connected
// again through the library's scaler ("Telvoro Scaler N"): `type`, a picture type the scaler
// takes, into the scaler, and the scaler's RGB32 into the same renderer. S_OK once it is; S_FALSE
// when `decoded` does not feed a renderer directly; otherwise the failure, with the decoder
// connected to its renderer again as it was (DirectRenderer::ConnectAgain).
HRESULT ScaleDecoderOutput(IGraphBuilder* graph, IPin* decoded, const AM_MEDIA_TYPE& type,
                           int32_t streamNumber);

// The library's scaler in the stream's chain draws the stream at the size of its tile, at most
// the picture's own: the scaler's output is connected to its renderer again at that size while
// the graph is stopped. Once it runs the size stays as it was connected, and the renderer
// stretches the picture to a tile of another size (Wine's renderers take no change of size
// from a sample). A chain without the scaler is left alone.
void SizeStreamPictures(IPin* streamPin, int32_t width, int32_t height);
