/*
 * Carries a host's C callback to a stream's frame tap and moves or ends it there.
 * SetStreamFrameCallback packs the host's function and context into a FrameTarget whose call is
 * CallHost, which turns each tapped frame into a TelvoroFrame for the host. For a rebuild,
 * TakeStreamFrameCallback must run while the old tap can still be found from the pin, and
 * GiveStreamFrameCallback once the new chain is connected.
 */
#include "api/StreamCallbacks.h"

#include "framework/ComRef.h"
#include "graph/StreamLookups.h"
#include "source/StreamOutputPin.h"
#include "source/StreamSourceFilter.h"
#include "tap/FrameTapFilter.h"

namespace {

// The bgra flag outranks the layout: a frame with it set is told as BGRA even when its layout's
// kind is Nv12.
int PixelFormatOf(const TappedFrame& frame) {
  if (frame.bgra) return TELVORO_PIXELS_BGRA;
  switch (frame.layout.kind) {
    case PictureLayout::Kind::Nv12:
      return TELVORO_PIXELS_NV12;
    case PictureLayout::Kind::Yv12:
      return TELVORO_PIXELS_YV12;
    case PictureLayout::Kind::I420:
      return TELVORO_PIXELS_I420;
    default:
      break;
  }
  return TELVORO_PIXELS_BGRA;
}

// Runs on the stream's callback thread.
void CallHost(const TappedFrame& frame, const FrameTarget& target) {
  TelvoroFrame told = {};
  told.arrivalMicroseconds = frame.arrivalMicroseconds;
  told.pixels = frame.pixels;
  told.pixelFormat = PixelFormatOf(frame);
  told.width = frame.layout.width;
  told.height = frame.layout.height;
  told.stride = frame.stride;
  told.streamNumber = target.streamNumber;
  told.frameNumber = static_cast<int>(frame.frameNumber);
  // The pointer was stored as a HostFunction and must be cast back to its real type before the
  // call. `told` lives on this stack, so the host's pointer to it ends with the call.
  reinterpret_cast<TelvoroFrameCallback>(target.function)(&told, target.context);
}

int CodeOf(FrameCallbackThread::Outcome outcome) {
  switch (outcome) {
    case FrameCallbackThread::Outcome::Done:
      return TELVORO_OK;
    case FrameCallbackThread::Outcome::OwnThread:
      return TELVORO_ERROR_WRONG_THREAD;
    case FrameCallbackThread::Outcome::Closed:
      return TELVORO_ERROR_STREAM_NOT_OFFERED;
    case FrameCallbackThread::Outcome::NoThread:
      break;
  }
  return TELVORO_ERROR_SYSTEM;
}

}  // namespace

int SetStreamFrameCallback(FrameTapFilter* tap, int32_t streamNumber, TelvoroFrameCallback callback,
                           void* context, bool planar) {
  // Asked before anything else, so a call from a callback's thread gets this code even for a
  // stream without a tap.
  if (FrameCallbackThread::OnAnyCallbackThread()) return TELVORO_ERROR_WRONG_THREAD;
  if (tap == nullptr) return TELVORO_ERROR_FORMAT_NOT_SUPPORTED;
  if (callback == nullptr) return CodeOf(tap->SetCallback(nullptr));
  FrameTarget target;
  target.call = CallHost;
  target.function = reinterpret_cast<FrameTarget::HostFunction>(callback);
  target.context = context;
  target.streamNumber = streamNumber;
  target.planar = planar;
  return CodeOf(tap->SetCallback(&target));
}

bool TakeStreamFrameCallback(IPin* streamPin, FrameTarget* target) {
  ComRef<IBaseFilter> held;
  FrameTapFilter* tap = FindStreamTap(streamPin, &held);
  // The target is read out before the tap's callback is closed; a tap without one is left open.
  if (tap == nullptr || !tap->CallbackTarget(target)) return false;
  tap->CloseCallback();
  return true;
}

void GiveStreamFrameCallback(IPin* streamPin, const FrameTarget& target) {
  ComRef<IBaseFilter> held;
  if (FrameTapFilter* tap = FindStreamTap(streamPin, &held)) tap->SetCallback(&target);
}

void CloseStreamFrameCallbacks(const StreamSourceFilter& filter) {
  for (int32_t index = 0; index < filter.SelectedCount(); ++index) {
    ComRef<IBaseFilter> held;
    if (FrameTapFilter* tap = FindStreamTap(filter.SelectedPin(index)->Pin(), &held)) {
      tap->CloseCallback();
    }
  }
}
