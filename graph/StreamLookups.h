#pragma once

#include "decoder/DecoderReadout.h"
#include "framework/ComRef.h"
#include "framework/RuntimeServices.h"

class FrameTapFilter;

// What the host's side looks up in the chain downstream of a stream's output pin.

// The first video window downstream of the stream's pin: its renderer's, whatever filters lie
// between. Empty when the chain ends without one.
ComRef<IVideoWindow> FindVideoWindow(IPin* streamPin);

// The library's decoder the stream's pin feeds, or null; no reference is added (the graph holds
// the decoder, so it stays while the stream's chain does).
DecoderReadout* FindStreamDecoder(IPin* streamPin);

// The frame tap of the stream's chain, or null; *held keeps it while the caller uses it.
FrameTapFilter* FindStreamTap(IPin* streamPin, ComRef<IBaseFilter>* held);

// Whether the stream's pin feeds a filter of the platform's (a decoder that Render chose),
// rather than the library's decoder, its frame tap or a renderer.
bool FeedsPlatformDecoder(IPin* streamPin);
