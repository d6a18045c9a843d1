/*
 * Keeps each wake-up as state, in a kernel event or a mutex-guarded flag, until a wait consumes
 * it.
 */
#include "net/AutoResetEvent.h"

#ifdef _WIN32

AutoResetEvent::AutoResetEvent() : event(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

void AutoResetEvent::Signal() {
  if (event) SetEvent(event.Get());
}

void AutoResetEvent::WaitFor(int32_t milliseconds) {
  if (!event) {
    Sleep(static_cast<DWORD>(milliseconds));
    return;
  }
  WaitForSingleObject(event.Get(), static_cast<DWORD>(milliseconds));
}

#else

#include <chrono>

AutoResetEvent::AutoResetEvent() = default;

void AutoResetEvent::Signal() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    signalled = true;
  }
  signalledChanged.notify_one();
}

void AutoResetEvent::WaitFor(int32_t milliseconds) {
  std::unique_lock<std::mutex> lock(mutex);
  // The flag is tested before sleeping, so an earlier Signal returns at once.
  signalledChanged.wait_for(lock, std::chrono::milliseconds(milliseconds),
                            [this] { return signalled; });
  // Cleared under the same lock as the last test, so no Signal between them is lost.
  signalled = false;
}

#endif
