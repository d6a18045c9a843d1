#pragma once

#include <windows.h>

#include <atomic>

#include "base/UniqueHandle.h"
#include "framework/ComRef.h"
#include "framework/RuntimeServices.h"

class PlaybackMonitor;

// The thread that runs a playback's graph and waits until it completes or aborts, holding
// `running` raised meanwhile; while it waits, the playback's monitor looks at the streams and
// the host's window, and a graph whose window is gone is stopped. Owned by its Playback (or by
// the benchmark). The host's thread of the call starts it (Start), aborts the graph in the
// teardown, which ends it, and joins it (Join); the other members are that thread's too.
class ControlThread {
 public:
  // `monitor` outlives this object.
  explicit ControlThread(PlaybackMonitor* monitor) : monitor(monitor) {}
  ControlThread(const ControlThread&) = delete;
  ControlThread& operator=(const ControlThread&) = delete;

  // Starts the thread on `graph`, which stays until the thread has been joined; false when no
  // thread could be started.
  bool Start(IFilterGraph* graph);
  // True from a successful Start until Join.
  bool Started() const { return thread.IsValid(); }
  // True while the thread exists and has not ended.
  bool Live() const;
  // The thread's Windows id, 0 when there is none; for tools that attribute a trace.
  DWORD ThreadId() const { return thread ? GetThreadId(thread.Get()) : 0; }
  // True while the graph has been told to run and has not ended.
  bool Running() const { return running.load(std::memory_order_acquire); }
  // True once a started thread has ended (or could not start); any thread.
  bool Ended() const { return done.load(std::memory_order_acquire) != 0; }
  // Waits, looking every 10 ms and answering the thread's window messages meanwhile, until a
  // live thread has either raised `running` or ended, so that StopGraph sees a settled state.
  void WaitUntilSettled();
  // Answers the messages other threads send to this thread's windows until the graph runs, the
  // thread ends or `limitMs` have passed: a graph goes to running only once the thread of its
  // owner window answers, and a host that starts playbacks one after another without going back
  // to its loop meanwhile would otherwise keep them all waiting. Posted messages stay queued.
  void WaitUntilRunning(DWORD limitMs);

  // The teardown's steps: the graph stops (when the thread told it to run), the thread's
  // reference to its control goes, and the thread, which the graph's abort ends, is joined.
  void StopGraph();
  void ReleaseGraphControl();
  void Join();
  // Lets go of the graph's control without giving it back (see PlaybackGraph::Abandon).
  void Abandon() { mediaControl.Detach(); }

 private:
  // Returns the last HRESULT, which nobody reads.
  static DWORD WINAPI Run(void* control);
  HRESULT RunAndWait();
  HRESULT WaitForGraphEnd(IMediaEvent* events, OAEVENT eventHandle);
  void StopOrphanedGraph(IMediaEvent* events);

  PlaybackMonitor* const monitor;
  IFilterGraph* graph = nullptr;  // the owner's, written before the thread starts
  // Stored by the thread before it raises `running`; the host's thread uses it only after
  // seeing `running` raised or `done` raised.
  ComRef<IMediaControl> mediaControl;
  // Lowered by the host's thread before it creates the thread, raised (release) by the thread
  // as its last act; the host's thread polls it (acquire) before it joins the thread, so every
  // write the thread made, mediaControl included, is visible by then. Any thread may read it
  // for the playback's state.
  std::atomic<int32_t> done{0};
  // Raised (release) by the thread once the graph has been told to run, after storing
  // mediaControl; lowered when its wait for the graph's end returns. The host's thread reads it
  // (acquire) in a stop and a resize without a lock.
  std::atomic<bool> running{false};
  // Created by Start, ends once the graph's wait has returned, joined and closed by Join.
  UniqueHandle thread;
};
