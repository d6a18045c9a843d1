#pragma once

#include <cstdint>

#include "framework/ComRef.h"
#include "framework/RuntimeServices.h"

// The audio side of a stream's chain. An audio pin is rendered like any other stream (Render
// finds the system's decoder for G.711 and the audio renderer; AAC goes through the library's
// own decoder first), and takes no tile. Where no audio renderer can be made (no sound device, no
// driver, a renderer that refuses the stream), the pin is connected to the system's null renderer
// instead: its packets are still read, counted and recordable, in silence.
//
// Any thread that has entered COM; it keeps no state.

// Whether the first type `pin` offers is MEDIATYPE_Audio.
bool IsAudioPin(IPin* pin);

// Connects an audio pin that could not be rendered (`why`, the render's failure) to a null
// renderer, with a line that says so: S_OK, or the failure of that too.
HRESULT RenderSilently(IGraphBuilder* graph, IPin* pin, int32_t streamNumber, HRESULT why);

// The volume control of the audio renderer downstream of the stream's pin; empty when its chain
// ends in none (a video stream, or an audio stream played in silence).
ComRef<IBasicAudio> FindAudioControl(IPin* streamPin);
