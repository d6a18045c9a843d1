#pragma once

#include <windows.h>

#include <atomic>
#include <memory>

#include "api/HostNotifier.h"
#include "api/PlaybackMonitor.h"
#include "api/PlaybackState.h"
#include "api/Telvoro.h"
#include "source/StreamReconnector.h"

class StreamOutputPin;

// One playback of one server's streams in one window: its graph and source filter, its streams'
// video windows, its control thread, its monitor and its teardown. A process has as many as the
// host opens; the classic exports drive one of them like any other. Playbacks share nothing but
// the process's diagnostics, so one that waits for its server or its graph holds up no other.
//
// Threads. The calls that change the playback (Prepare, Start, Resize, the recordings,
// WaitUntilControlSettled and TearDown) run inside Exclusively, one host thread at a time; a
// call that comes back in on the thread already inside (from a window message dispatched while
// it waits) is refused. ReadStreamStats and SaveStreamSnapshot may be called from any thread at
// any time: they hold the readers' lock for their call, which the teardown takes exclusively
// before the pins go. The control thread runs RunGraph. Whoever calls holds the object alive
// (PlaybackRegistry hands out shared references); the destructor only gives back memory, so a
// playback is taken down by TearDown before its last reference goes.
//
// Coming back: when the packet connection ends (or brings no byte for the silence limit), the
// monitor tells the host once and hands the loss to the playback's reconnector, which runs its
// attempts on a thread of its own and, once the server answers, lets the same graph play on
// from the new connection. Its calls back (BeforeResume, Reconnected) run on that thread; the
// teardown stops it first, before anything it uses goes. A stream that came back with another
// media type gets a new chain on the driving thread, which owns the renderers' windows: the
// reconnect thread posts it to the playback's message-only window, made by Start and destroyed
// by the teardown. The classic playback, which any thread may drive, has no such window; its
// changed streams stay empty until the host starts them again.
class Playback : private StreamReconnector::Listener {
 public:
  // How a playback comes back to its server. A classic playback starts with it off, one opened
  // by handle with it on; both with the reconnector's default delays and a silence limit of
  // kSocketTimeoutMs.
  struct Reconnect {
    StreamReconnector::Settings attempts;
    int32_t silenceLimitMs = kSocketTimeoutMs;
  };

  // The classic playback: driven from any thread, its events go to `events` (which outlives
  // it) with the tag 0, and it does not come back to its server until the host turns that on.
  static std::shared_ptr<Playback> Classic(HostNotifier* events);
  // A playback opened by handle on the calling thread, which drives it; its events go to a
  // target of its own, tagged with the handle.
  static std::shared_ptr<Playback> Opened(TelvoroPlayback handle);

  Playback(HostNotifier* sharedEvents, WORD tag, DWORD drivingThread, const Reconnect& reconnect);
  ~Playback();
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  // Runs `call` (returning a TELVORO_ code) as the one call in this playback; waits for another
  // thread's call to end, and refuses with TELVORO_ERROR_OUT_OF_ORDER one from the thread that
  // is inside already. While it waits it answers the messages other threads send to this
  // thread's windows: the call it waits for may be a teardown that waits for this thread's
  // window (Telvoro_Uninit on another thread, say).
  template <class Call>
  int Exclusively(Call call);

  // The thread that must drive the playback, or 0 when any may.
  DWORD DrivingThread() const { return drivingThread; }
  // True once Prepare has made the source filter, until the teardown.
  bool Prepared() const { return state.sourceFilter != nullptr; }
  HostNotifier& Events() const { return *events; }

  // Creates the graph manager and the source filter, which asks the server at address:port for
  // its streams, adds the filter to the graph as "Telvoro Source", prints the offered streams
  // and writes them to the host's slots: TELVORO_OK, or the error code with the slots
  // untouched. When the server could not be asked (or the filter could not be made), the graph
  // goes.
  int Prepare(int* streams, int* count, const char* address, int port);

  // Starts the first `count` of the host's eight streams on the prepared filter, renders every
  // pin in order, makes each stream's video window a child of `owner` in its own tile of the
  // area (0, 0, width, height), and starts the control thread.
  // TELVORO_OK, or the error code: the start exchange failed, "render error", no thread.
  int Start(const int* streams, int count, HWND owner, int width, int height);

  // Lays the tiles out again in the area (0, 0, width, height): each stream's video window gets
  // its child style, its new tile, and is shown. Only for a started playback.
  void Resize(int width, int height);

  // Any thread, at any time: the delays apply from the next loss of the connection, the
  // silence limit from the next connection.
  void SetReconnect(const Reconnect& reconnect);

  // The figures of a playing stream, as far as stats->cbSize reaches (at least the first
  // version's size): TELVORO_OK, or TELVORO_ERROR_STREAM_NOT_OFFERED. Any thread.
  int ReadStreamStats(int streamNumber, TelvoroStreamStats* stats);
  // Writes the last frame of a playing stream to `path` as a BMP file: TELVORO_OK or the error
  // code. Any thread.
  int SaveStreamSnapshot(int streamNumber, const char* path);

  // Records a playing stream to an AVI file at `path`: TELVORO_OK, or
  // TELVORO_ERROR_STREAM_NOT_OFFERED, TELVORO_ERROR_OUT_OF_ORDER (it records already),
  // TELVORO_ERROR_FORMAT_NOT_SUPPORTED, TELVORO_ERROR_SYSTEM (no file is left).
  int StartRecording(int streamNumber, const char* path);
  // Ends the stream's recording: TELVORO_OK once its file is complete, TELVORO_ERROR_SYSTEM when
  // it had ended by itself, TELVORO_ERROR_STREAM_NOT_OFFERED or TELVORO_ERROR_OUT_OF_ORDER.
  int StopRecording(int streamNumber);

  // True while the graph has been told to run and has not ended.
  bool Running() const { return state.running.load(std::memory_order_acquire); }
  // True from a successful Start until the teardown.
  bool Started() const { return state.controlThread.IsValid(); }
  // True when there is something to take down: a graph, a filter or a control thread.
  bool HasGraph() const;
  // True while the control thread exists and has not ended.
  bool ControlThreadLive() const;
  // Waits, looking every 10 ms and answering the thread's window messages meanwhile, until a
  // live control thread has either raised `running` or ended, so that the teardown sees
  // mediaControl in a settled state.
  void WaitUntilControlSettled();

  // Takes the playback down in the order of a stop: stop flags, graph stop, video windows
  // hidden and given back, abort event, socket, source filter, remaining filters, graph
  // interfaces, control thread; then "stop ok\n". Each step is skipped when what it works on
  // does not exist. Never waits for ever: the stop flags are raised before the graph is
  // stopped, so no pin's worker is left waiting for packets.
  void TearDown();

 private:
  // On the reconnect thread.
  void BeforeResume(const StreamComeback offered[kMaxStreams]) override;
  void Reconnected(int32_t attempts, const StreamComeback comeback[kMaxStreams]) override;
  // A stream's tile shows its video window, or is left empty (the host's window shows there).
  void ShowTile(int32_t index, bool shown);
  // The message-only window that takes changed streams to the driving thread.
  struct RebuildTarget;
  static LRESULT CALLBACK RebuildWindowProc(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
  bool MakeRebuildWindow();
  void DestroyRebuildWindow();
  // On the driving thread: the held pin at `index` gets its stream's new media type and a chain
  // of its own in its tile, while the graph is stopped; the other chains stay as they are.
  void RebuildStream(int32_t index);
  Reconnect ReconnectSettings() const;

  // The control thread: runs the graph and waits until it completes or aborts, holding
  // `running` raised meanwhile. Start starts it with the playback; it ends by itself once the
  // graph's wait returns (TearDown brings that about) and TearDown joins it. Returns the last
  // HRESULT, which nobody reads.
  static DWORD WINAPI RunGraph(void* playback);
  void AcquireCallLock();
  HRESULT RunAndWait();
  HRESULT WaitForGraphEnd(IMediaEvent* events, OAEVENT eventHandle);
  void StopOrphanedGraph(IMediaEvent* events);

  void ReleaseGraphInterfaces();
  int GiveUpOnFilter(HRESULT reported, int code);
  bool RenderPins();
  void PlaceVideoWindows(HWND owner, int width, int height);
  void HideVideoWindows();
  void ReleaseVideoWindows();
  bool StartControlThread();
  void DestroySourceFilter();
  void ReleaseFilterGraph();
  void JoinControlThread();
  void SetReadableFilter(StreamSourceFilter* filter);
  // The pin of a stream of the started playback, for the host's thread of a call; or null.
  StreamOutputPin* PinOfStartedStream(int streamNumber) const;
  template <class Use>
  int WithPlayingPin(int streamNumber, Use use);
  int SaveShownPicture(const StreamSourceFilter& filter, StreamOutputPin& pin, const char* path);
  int SaveSnapshotOf(const StreamSourceFilter& filter, StreamOutputPin& pin, const char* path);

  HostNotifier ownEvents;
  HostNotifier* const events;  // sharedEvents, or ownEvents when there are none
  const DWORD drivingThread;   // 0: any thread
  PlaybackState state;
  PlaybackMonitor monitor{events};
  mutable SRWLOCK reconnectLock = SRWLOCK_INIT;
  Reconnect reconnect;  // guarded by reconnectLock
  // Made by Start once the streams are started, stopped first thing in the teardown (after the
  // monitor has let it go) and destroyed at its end, after the readers and the control thread.
  std::unique_ptr<StreamReconnector> reconnector;
  // Raised (and lowered) by the reconnect thread for a stream that did not come back as it
  // was; Resize, on the host's thread, leaves such a tile empty, and the monitor tells no stall
  // of it. Relaxed: a flag of its own; a Resize that misses a change shows or hides that tile
  // until the next one.
  std::atomic<bool> tileEmpty[kMaxStreams] = {};
  // Which tiles are hidden: the reconnect thread's, the rebuild's on the driving thread (which
  // runs while no reconnect thread can be in Reconnected: the posting is its last act for that
  // tile), and the teardown's once both have ended.
  bool tileHidden[kMaxStreams] = {};
  // Set by Opened: the window's messages hold the playback alive while they use it.
  std::weak_ptr<Playback> self;
  // Made by Start on the driving thread, destroyed by the teardown (or by that thread's end).
  HWND rebuildWindow = nullptr;
  // Held for each call of Exclusively; a critical section for its TryEnterCriticalSection,
  // which Windows Vista has (an SRW lock's try is Windows 7's). Never entered twice by one
  // thread: Exclusively refuses that before.
  CRITICAL_SECTION callLock;
  // The thread inside Exclusively, or 0. Written under callLock by that thread; read (relaxed)
  // by any thread before it takes the lock: a thread sees its own id there only if it wrote it
  // itself, so the order of other threads' writes does not matter.
  std::atomic<DWORD> callingThread{0};
};

template <class Call>
int Playback::Exclusively(Call call) {
  const DWORD self = GetCurrentThreadId();
  if (callingThread.load(std::memory_order_relaxed) == self) return TELVORO_ERROR_OUT_OF_ORDER;
  AcquireCallLock();
  callingThread.store(self, std::memory_order_relaxed);
  const int code = call();
  callingThread.store(0, std::memory_order_relaxed);
  LeaveCriticalSection(&callLock);
  return code;
}
