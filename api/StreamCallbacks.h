#pragma once

#include <cstdint>

#include "api/Telvoro.h"
#include "framework/RuntimeServices.h"

class FrameTapFilter;
class StreamSourceFilter;
struct FrameTarget;

// The host's frame callbacks of a playback's streams: each stream's pictures go to its own
// callback on a thread of its frame tap (FrameCallbackThread), in the host's terms
// (TelvoroFrame). Called on any host thread, but never on a callback's own thread.

// Sets the callback of the stream whose frame tap is `tap` (null: the stream has none), or ends
// it when `callback` is null: TELVORO_OK, or TELVORO_ERROR_FORMAT_NOT_SUPPORTED (no tap: not
// video), TELVORO_ERROR_STREAM_NOT_OFFERED (the playback is being taken down),
// TELVORO_ERROR_WRONG_THREAD, TELVORO_ERROR_SYSTEM. Called with a reference on the tap but
// without the playback's readers' lock: ending an earlier callback waits for its call, which may
// read the playback's figures under that lock.
int SetStreamFrameCallback(FrameTapFilter* tap, int32_t streamNumber, TelvoroFrameCallback callback,
                           void* context, bool planar);

// A stream's chain is built again: its callback, if it has one, ends with the old chain's tap
// (in *target; false when it has none) and goes on with the new one's (GiveStreamFrameCallback).
// On the playback's driving thread, outside the readers' lock.
bool TakeStreamFrameCallback(IPin* streamPin, FrameTarget* target);
void GiveStreamFrameCallback(IPin* streamPin, const FrameTarget& target);

// Ends every stream's callback for good, so that none runs once the playback's teardown has
// returned; the teardown calls it before the graph stops.
void CloseStreamFrameCallbacks(const StreamSourceFilter& filter);
