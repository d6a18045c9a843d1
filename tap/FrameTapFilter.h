#pragma once

#include <cstddef>
#include <cstdint>

#include "base/ReentrantLock.h"
#include "base/UserModeLock.h"
#include "framework/ComRef.h"
#include "framework/FilterBase.h"
#include "record/FrameSnapshot.h"
#include "tap/FrameCallbackThread.h"
#include "tap/FrameTapInputPin.h"
#include "tap/FrameTapOutputPin.h"
#include "tap/PictureLayout.h"

// The library's frame tap ("Telvoro Frame Tap"), the last filter of every video chain before
// its renderer: it passes every picture on unchanged, in the type its upstream filter offers,
// and keeps the stream's latest picture at the stream's own size, for the host's snapshots
// (file and memory) and its frame callback. Keeping costs no copy: the tap copies each picture
// from its single input buffer into a downstream buffer, as it must to keep the upstream
// decoder's previous picture intact (SingleBufferAllocator), and holds on to that downstream
// buffer until the next picture comes; the renderer only reads it. The conversion to BGRA is
// done when a snapshot or the callback asks. Pictures of a type the tap cannot convert (neither
// RGB nor YUY2, UYVY, NV12, YV12, I420) pass as well; their snapshots are refused.
//
// Threads: the graph's threads call the filter and pin methods under the state lock; the
// upstream pin's thread calls Pass and the end of stream and flushes; the host's threads read
// the latest picture (under pictureLock, held only to take or swap the reference) and set the
// callback. Locks, in order: the state lock, pictureLock; FrameCallbackThread's own are taken
// under neither by the host's calls, under none but its own by Pass.
class FrameTapFilter : public FilterBase {
 public:
  static const CLSID kClassId;

  enum class Readout { Ready, NoPicture, NotConvertible, TooSmall };
  struct PictureSize {
    int32_t width = 0;
    int32_t height = 0;
    size_t bgraBytes = 0;
  };
  struct CallbackFigures {
    uint64_t handed;   // frames the host's callback was called with
    uint64_t dropped;  // frames that found it still busy with an earlier one
  };

  // A new tap with one reference for the caller, or null when out of memory.
  static FrameTapFilter* Create();
  ~FrameTapFilter() override;

  // Host's threads, while the graph holds the tap (or the caller holds a reference).
  // The latest picture's size as BGRA: Ready, NoPicture or NotConvertible.
  Readout LatestSize(PictureSize* size);
  // The latest picture as BGRA (top row first, width * 4 bytes a row) into `bgra`, which has
  // `capacity` bytes; TooSmall writes nothing. Its size goes to *size either way.
  Readout CopyLatest(uint8_t* bgra, size_t capacity, PictureSize* size);
  // The latest picture as a BMP file: RGB24 and RGB32 as they are, the others as 32-bit BGRA.
  FrameSnapshot::SaveResult SaveLatest(const wchar_t* path);
  // Calls `target` with every picture the callback is free for, from now on; a null target
  // ends that (see FrameCallbackThread for the outcomes).
  FrameCallbackThread::Outcome SetCallback(const FrameTarget* target);
  // Ends the callback for good: the stream's playback is being taken down, or its chain.
  void CloseCallback() { callback.Close(); }
  // The callback's target, in *target; false when none is set.
  bool CallbackTarget(FrameTarget* target) { return callback.RunningTarget(target); }
  CallbackFigures Callbacks() const { return {callback.Handed(), callback.Dropped()}; }

  int PinCount() override { return 2; }
  PinBase* PinAt(int index) override;
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;
  // A stopped graph's renderer gives its buffers back: so does the tap.
  HRESULT STDMETHODCALLTYPE Stop() override;

  // For the pins.
  HRESULT ConfigureInput(const AM_MEDIA_TYPE* type);
  const AM_MEDIA_TYPE& InputType() const { return input.ConnectionType(); }
  bool InputConnected() const { return input.IsConnected(); }
  // The bytes of one picture of the input's type.
  long FrameBytes() const { return frameBytes; }
  HRESULT Pass(IMediaSample* sample);
  FrameTapOutputPin& Output() { return output; }
  // Lets go of the latest picture.
  void DropLatest();

 private:
  FrameTapFilter();

  // A reference on the latest picture's sample, with its layout; NoPicture or NotConvertible
  // leave *sample empty.
  Readout HoldLatest(ComRef<IMediaSample>* sample, PictureLayout* layout);
  // The upstream filter changed the type of its pictures with this sample.
  void AdoptSampleType(IMediaSample* sample, IMediaSample* passed);
  void Keep(IMediaSample* passed, const PictureLayout& layout, bool convertible);

  ReentrantLock stateLock;
  FrameTapInputPin input;
  FrameTapOutputPin output;
  // Written on connection under the state lock, and by Pass when a sample brings a new type;
  // read by Pass: the streaming thread and the connection never overlap.
  PictureLayout layout;
  bool convertible = false;
  long frameBytes = 0;
  uint32_t passed = 0;  // pictures passed on; the streaming thread's

  UserModeLock pictureLock;
  // Guarded by pictureLock: the latest picture passed on, one reference held.
  IMediaSample* latest = nullptr;
  PictureLayout latestLayout;
  bool latestConvertible = false;

  FrameCallbackThread callback;
};
