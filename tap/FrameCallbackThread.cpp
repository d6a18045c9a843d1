#include "tap/FrameCallbackThread.h"

#include <cstring>
#include <utility>

#include "base/LibraryThread.h"
#include "tap/PictureConverter.h"

namespace {

// Set by each callback thread for itself as it starts.
thread_local bool callbackThread = false;

}  // namespace

FrameCallbackThread::~FrameCallbackThread() { Stop(); }

bool FrameCallbackThread::OnAnyCallbackThread() { return callbackThread; }

bool FrameCallbackThread::OnOwnThread() const {
  return threadId.load(std::memory_order_relaxed) == GetCurrentThreadId();
}

FrameCallbackThread::Outcome FrameCallbackThread::Start(const FrameTarget& to) {
  if (OnOwnThread()) return Outcome::OwnThread;
  UserModeLock::Hold control(&controlLock);
  if (closed) return Outcome::Closed;
  EndThread();
  {
    UserModeLock::Hold hold(&lock);
    target = to;
    stopping = false;
    pending = false;
  }
  thread = StartLibraryThread(Entry, this);
  if (!thread) return Outcome::NoThread;
  UserModeLock::Hold hold(&lock);
  active.store(true, std::memory_order_relaxed);
  return Outcome::Done;
}

FrameCallbackThread::Outcome FrameCallbackThread::Stop() {
  if (OnOwnThread()) return Outcome::OwnThread;
  UserModeLock::Hold control(&controlLock);
  EndThread();
  return Outcome::Done;
}

FrameCallbackThread::Outcome FrameCallbackThread::Close() {
  if (OnOwnThread()) return Outcome::OwnThread;
  UserModeLock::Hold control(&controlLock);
  closed = true;
  EndThread();
  return Outcome::Done;
}

bool FrameCallbackThread::RunningTarget(FrameTarget* running) {
  UserModeLock::Hold control(&controlLock);
  if (!thread) return false;
  UserModeLock::Hold hold(&lock);
  *running = target;
  return true;
}

// Under controlLock.
void FrameCallbackThread::EndThread() {
  if (!thread) return;
  {
    UserModeLock::Hold hold(&lock);
    active.store(false, std::memory_order_relaxed);
    stopping = true;
  }
  wake.WakeAll();
  WaitForSingleObject(thread.Get(), INFINITE);
  thread.Reset();
  threadId.store(0, std::memory_order_relaxed);
}

void FrameCallbackThread::Offer(const PictureLayout& layout, const uint8_t* picture,
                                uint32_t frameNumber, int64_t arrivalMicroseconds) {
  if (!active.load(std::memory_order_relaxed)) return;
  {
    UserModeLock::Hold hold(&lock);
    if (!active.load(std::memory_order_relaxed)) return;
    if (pending || calling) {
      dropped.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    pendingPicture.resize(layout.bytes);
    std::memcpy(pendingPicture.data(), picture, layout.bytes);
    pendingLayout = layout;
    pendingNumber = frameNumber;
    pendingArrival = arrivalMicroseconds;
    pending = true;
  }
  wake.WakeOne();
}

DWORD WINAPI FrameCallbackThread::Entry(void* self) {
  static_cast<FrameCallbackThread*>(self)->Run();
  return 0;
}

void FrameCallbackThread::Run() {
  callbackThread = true;
  threadId.store(GetCurrentThreadId(), std::memory_order_relaxed);
  UserModeLock::Hold hold(&lock);
  for (;;) {
    while (!pending && !stopping) wake.Sleep(&lock, UserModeCondition::kForever);
    if (stopping) break;
    std::swap(working, pendingPicture);
    const FrameTarget to = target;
    const PictureLayout layout = pendingLayout;
    const uint32_t number = pendingNumber;
    const int64_t arrival = pendingArrival;
    pending = false;
    calling = true;
    hold.Unlock();
    Call(to, layout, number, arrival);
    hold.Lock();
    calling = false;
  }
  calling = false;
}

void FrameCallbackThread::Call(const FrameTarget& to, const PictureLayout& layout,
                               uint32_t frameNumber, int64_t arrivalMicroseconds) {
  TappedFrame frame;
  frame.layout = layout;
  frame.frameNumber = frameNumber;
  frame.arrivalMicroseconds = arrivalMicroseconds;
  if (to.planar && layout.IsPlanar()) {
    frame.pixels = working.data();
    frame.bgra = false;
    frame.stride = layout.stride;
  } else {
    converted.resize(layout.BgraBytes());
    PictureConverter::ToBgra(layout, working.data(), converted.data());
    frame.pixels = converted.data();
    frame.stride = layout.width * 4;
  }
  to.call(frame, to);
  handed.fetch_add(1, std::memory_order_relaxed);
}
