#pragma once

#include <cstdint>

#include "framework/RuntimeServices.h"

// Where the platform's decoder that Render put behind a stream draws its pictures exactly only
// in another format than the one it agreed on with the renderer, its output is connected again
// in that format, through the library's scaler (ScaleDecoderOutput), which hands the renderer
// RGB32. One row of a table says which decoder, which codecs and which format: the AVI
// decompressor with MS Video 1 ('CRAM', 'MSVC', 'msvc', 'WHAM') in RGB555, since Wine's MS
// Video 1 decoder leaves the top rows of its 24-bit pictures black after a key frame, while its
// RGB555 pictures are the codec's own; and with Cinepak ('cvid') in RGB24, the one output of
// Wine's Cinepak decoder that is neither garbled (32-bit) nor written past its buffer (16-bit).
//
// S_OK when the output was connected again; S_FALSE when the stream's codec or its decoder is
// not in the table, or the decoder does not feed a renderer directly; otherwise the chain stays
// as Render made it, and a line says why. The thread that builds the playback's chains.
HRESULT TakeExactDecoderOutput(IGraphBuilder* graph, IPin* streamPin, const AM_MEDIA_TYPE& offered,
                               int32_t streamNumber);
