#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "base/UniqueHandle.h"
#include "base/UserModeCondition.h"
#include "base/UserModeLock.h"
#include "tap/PictureLayout.h"

// One picture as a frame callback is handed it: BGRA (top row first, alpha 255), or the
// picture's own planar layout when the target asked for planar pictures and this one is.
struct TappedFrame {
  const uint8_t* pixels = nullptr;
  bool bgra = true;
  PictureLayout layout;  // the picture's own; its width and height are the frame's
  int32_t stride = 0;    // of `pixels`' first plane
  uint32_t frameNumber = 0;
  int64_t arrivalMicroseconds = 0;
};

// Whom a stream's pictures go to: `call` gets each frame with the target, whose host function
// and context it passes on in the host's own terms.
struct FrameTarget {
  using HostFunction = void (*)();
  void (*call)(const TappedFrame& frame, const FrameTarget& target) = nullptr;
  HostFunction function = nullptr;
  void* context = nullptr;
  int32_t streamNumber = 0;
  bool planar = false;  // planar pictures as they come, the others as BGRA
};

// The thread that calls a host's frame callback for one stream, so that the stream's own thread
// never waits for the host: the streaming thread offers each picture, which is copied in only
// while the thread is idle; a picture that finds the callback still busy with an earlier one is
// dropped and counted. The conversion to BGRA runs on this thread.
//
// Owned by the frame tap. Start and Stop come from the host's threads, one at a time (they hold
// controlLock), Offer from the streaming thread; the counters may be read from any thread.
// Locks: controlLock, then lock; the host's callback runs under neither, so it may call the
// library back (but not stop its own thread: Stop refuses that).
class FrameCallbackThread {
 public:
  FrameCallbackThread() = default;
  ~FrameCallbackThread();
  FrameCallbackThread(const FrameCallbackThread&) = delete;
  FrameCallbackThread& operator=(const FrameCallbackThread&) = delete;

  enum class Outcome { Done, OwnThread, Closed, NoThread };

  // Ends the thread of the earlier target, if any, after its call in progress, then starts one
  // for `target`. NoThread when the thread could not start (no callback runs then); OwnThread
  // (called from a callback, which cannot wait for its own end) and Closed change nothing.
  Outcome Start(const FrameTarget& target);
  // Ends the thread; once it returns no call runs until the next Start. OwnThread as above.
  Outcome Stop();
  // Stop, and every later Start is refused (Closed): the stream is going.
  Outcome Close();
  // The target of the running thread, in *target; false when none runs.
  bool RunningTarget(FrameTarget* target);

  // Whether the calling thread is one that calls a host's frame callback: such a thread must
  // not wait for anything that waits for the callbacks to end.
  static bool OnAnyCallbackThread();

  // Streaming thread: the picture of `layout` in `picture`, taken when the callback is idle.
  void Offer(const PictureLayout& layout, const uint8_t* picture, uint32_t frameNumber,
             int64_t arrivalMicroseconds);

  uint64_t Handed() const { return handed.load(std::memory_order_relaxed); }
  uint64_t Dropped() const { return dropped.load(std::memory_order_relaxed); }

 private:
  static DWORD WINAPI Entry(void* self);
  void Run();
  // The thread's part of one picture: converted where needed, then handed to the host.
  void Call(const FrameTarget& to, const PictureLayout& layout, uint32_t frameNumber,
            int64_t arrivalMicroseconds);
  bool OnOwnThread() const;
  void EndThread();

  UserModeLock controlLock;
  bool closed = false;  // guarded by controlLock
  UserModeLock lock;
  UserModeCondition wake;  // a picture is pending, or the thread is to end
  // Guarded by `lock`.
  bool stopping = false;
  bool pending = false;
  bool calling = false;
  FrameTarget target;
  PictureLayout pendingLayout;
  uint32_t pendingNumber = 0;
  int64_t pendingArrival = 0;
  std::vector<uint8_t> pendingPicture;
  // The thread's own: the picture it hands out, and its conversion.
  std::vector<uint8_t> working;
  std::vector<uint8_t> converted;
  // Written by Start and Stop under controlLock.
  UniqueHandle thread;
  // Written by Start and Stop under `lock`, read by Offer first without it: a stream without a
  // callback then passes by with one relaxed load. Offer checks again under the lock, which
  // orders what it copies.
  std::atomic<bool> active{false};
  // Written by the thread at Start, read by Start and Stop on the host's threads to tell a call
  // from the callback itself; relaxed: a thread compares it with its own id, which only it can
  // have stored.
  std::atomic<DWORD> threadId{0};
  // Counters written by the streaming thread (dropped) and the callback thread (handed), read by
  // the statistics on any thread; no data is published with them, so relaxed.
  std::atomic<uint64_t> handed{0};
  std::atomic<uint64_t> dropped{0};
};
