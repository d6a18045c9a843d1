#include "api/ControlThread.h"

#include "api/PlaybackMonitor.h"
#include "api/SentMessages.h"
#include "base/LibraryThread.h"
#include "decoder/H264DecoderFilter.h"

namespace {

constexpr DWORD kPollMs = 10;

bool EndsTheGraph(long code) {
  return code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT;
}

// The graph's Run may wait for the host's thread to answer window messages, so a wait on that
// thread for the control thread keeps them flowing. A quit message is left for the host.
void PumpMessagesFor(DWORD milliseconds) {
  MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds, QS_ALLINPUT);
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

}  // namespace

bool ControlThread::Start(IFilterGraph* played) {
  graph = played;
  // Relaxed is enough: creating the thread makes every earlier write visible to it.
  done.store(0, std::memory_order_relaxed);
  thread = StartLibraryThread(Run, this);
  if (thread) return true;
  done.store(1, std::memory_order_relaxed);
  return false;
}

bool ControlThread::Live() const {
  return thread.IsValid() && done.load(std::memory_order_acquire) == 0;
}

void ControlThread::WaitUntilSettled() {
  while (Live() && !Running()) PumpMessagesFor(kPollMs);
}

void ControlThread::WaitUntilRunning(DWORD limitMs) {
  const DWORD begin = GetTickCount();
  while (Live() && !Running() && GetTickCount() - begin < limitMs) AnswerSentMessagesFor(1);
}

void ControlThread::StopGraph() {
  if (mediaControl) mediaControl->Stop();
}

void ControlThread::ReleaseGraphControl() { mediaControl.Reset(); }

void ControlThread::Join() {
  if (!thread) return;
  while (done.load(std::memory_order_acquire) == 0) Sleep(kPollMs);
  // `done` is the thread's last act, so this wait is short.
  WaitForSingleObject(thread.Get(), INFINITE);
  thread.Reset();
}

DWORD WINAPI ControlThread::Run(void* control) {
  return static_cast<DWORD>(static_cast<ControlThread*>(control)->RunAndWait());
}

HRESULT ControlThread::RunAndWait() {
  HRESULT result = graph->QueryInterface(IID_IMediaControl, mediaControl.PutVoid());
  if (FAILED(result)) {
    mediaControl.Detach();  // a failed query hands out no reference
    done.store(1, std::memory_order_release);
    return result;
  }
  ComRef<IMediaEvent> graphEvents;  // this thread's own reference
  result = graph->QueryInterface(IID_IMediaEvent, graphEvents.PutVoid());
  if (FAILED(result)) {
    mediaControl.Reset();
    done.store(1, std::memory_order_release);
    return result;
  }
  OAEVENT eventHandle = 0;
  result = graphEvents->GetEventHandle(&eventHandle);
  bool waiting = SUCCEEDED(result);
  if (waiting) {
    result = mediaControl->Run();
    waiting = SUCCEEDED(result);
  }
  running.store(true, std::memory_order_release);
  if (waiting) result = WaitForGraphEnd(graphEvents.Get(), eventHandle);
  running.store(false, std::memory_order_release);
  if (waiting) monitor->GraphEnded();
  graphEvents.Reset();
  done.store(1, std::memory_order_release);
  return result;
}

// What WaitForCompletion(INFINITE) does, on the event handle: reads and frees events until one
// says the graph has completed or aborted. GetEvent answers E_ABORT once the queue is empty; any
// other failure ends the wait rather than spinning on a handle that stays signalled. A decoder's
// failed stream is handed to the monitor, which tells the host. While
// nothing happens, the playback monitor looks at the streams and the host's window as often as
// it asks, and at once when the packet connection ends.
HRESULT ControlThread::WaitForGraphEnd(IMediaEvent* graphEvents, OAEVENT eventHandle) {
  const UniqueHandle connectionEnd = monitor->WatchConnectionEnd();
  const HANDLE waits[] = {reinterpret_cast<HANDLE>(eventHandle), connectionEnd.Get()};
  const DWORD waitCount = connectionEnd ? 2 : 1;
  for (;;) {
    const DWORD waited = WaitForMultipleObjects(waitCount, waits, FALSE, monitor->NextCheckMs());
    if (waited == WAIT_TIMEOUT || waited == WAIT_OBJECT_0 + 1) {
      monitor->Check();
      if (monitor->OwnerGone()) StopOrphanedGraph(graphEvents);
      continue;
    }
    if (waited != WAIT_OBJECT_0) return E_FAIL;
    long code = 0;
    LONG_PTR first = 0;
    LONG_PTR second = 0;
    HRESULT read;
    while ((read = graphEvents->GetEvent(&code, &first, &second, 0)) == S_OK) {
      graphEvents->FreeEventParams(code, first, second);
      if (EndsTheGraph(code)) return S_OK;
      if (code == H264DecoderFilter::kStreamFailedEvent) {
        monitor->StreamFailed(static_cast<int32_t>(first));
      }
    }
    if (read != E_ABORT) return read;
  }
}

// The host's window is gone, and every renderer's window with it: the graph is stopped, so
// that no frame goes to a window that no longer exists, the packets stop coming, and then the
// host is told. The playback stays until the host takes it down; the control thread keeps
// waiting for that.
void ControlThread::StopOrphanedGraph(IMediaEvent* graphEvents) {
  ComRef<IMediaControl> control;  // this thread's own reference
  if (SUCCEEDED(graphEvents->QueryInterface(IID_IMediaControl, control.PutVoid()))) {
    control->Stop();
  }
  monitor->EndStreaming();
  monitor->GraphEnded();
}
