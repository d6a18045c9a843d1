#pragma once

#include <windows.h>

#include <atomic>
#include <memory>

#include "api/ControlThread.h"
#include "api/HostNotifier.h"
#include "api/PlaybackGraph.h"
#include "api/PlaybackMonitor.h"
#include "api/PlaybackSound.h"
#include "api/PlaybackTiles.h"
#include "api/StreamRebuild.h"
#include "api/Telvoro.h"
#include "base/ReentrantLock.h"
#include "base/UserModeLock.h"
#include "source/StreamReconnector.h"

class StreamOutputPin;

// One playback of one server's streams in one window: its graph and source filter, its streams'
// video windows, its control thread, its monitor and its teardown. A process has as many as the
// host opens; the classic exports drive one of them like any other. Playbacks share nothing but
// the process's diagnostics, so one that waits for its server or its graph holds up no other.
//
// Threads. The calls that change the playback (Prepare, Start, Resize, SetKeepAspect, the
// recordings, WaitUntilControlSettled and TearDown) run inside Exclusively, one host thread at a
// time; a call that comes back in on the thread already inside (from a window message dispatched
// while it waits) is refused. ReadStreamStats, SaveStreamSnapshot and ReadState may be called
// from any thread at any time: they hold the readers' lock for their call, which the teardown
// takes exclusively before the pins go. The control thread runs the graph. Whoever calls holds the
// object alive (PlaybackRegistry hands out shared references); the destructor only gives back
// memory, so a playback is taken down by TearDown before its last reference goes.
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
//
// Its parts: the graph (PlaybackGraph), the tiles (PlaybackTiles), the control thread
// (ControlThread), the monitor and the rebuild of a changed stream (StreamRebuild); the
// playback keeps the one-call rule, the reconnector's listener and the order of the teardown.
//
// Locks, in the order they may be taken: callLock (held for each call of Exclusively), then the
// readers' lock (exclusive in the teardown and a rebuild, shared by the readers), then the
// source filter's state lock (which the filter takes inside its own calls, some of them made
// under the readers' lock). The reconnect lock is taken under callLock (by Start) or under none
// of these, and none of them is taken while it is held.
class Playback : private StreamReconnector::Listener, private StreamRebuild::Client {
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
  bool Prepared() const { return graph.Source() != nullptr; }
  HostNotifier& Events() const { return *events; }

  // Creates the graph manager and the source filter, which asks the server at address:port for
  // its streams, adds the filter to the graph as "Telvoro Source", prints the offered streams
  // and writes them to the host's slots: TELVORO_OK, or the error code with the slots
  // untouched. When the server could not be asked (or the filter could not be made), the graph
  // goes.
  int Prepare(int* streams, int* count, const char* address, int port);

  // Starts the first `count` of the host's eight streams on the prepared filter, renders every
  // pin in order, makes each stream's video window a child of `owner` in its own tile of the
  // area (0, 0, width, height), and starts the control thread. A chosen stream the start reply
  // left out gets no pin: it is told as gone once the rest has started.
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
  int SaveStreamSnapshot(int streamNumber, const wchar_t* path);
  int ReadSnapshotSize(int streamNumber, int* width, int* height, int* bytes);
  int CopyStreamSnapshot(int streamNumber, void* buffer, int bytes, int* width, int* height);
  // Any thread but a frame callback's.
  int SetFrameCallback(int streamNumber, TelvoroFrameCallback callback, void* context, bool planar);

  // Fills the playback's state and streams, as far as state->cbSize reaches (at least the first
  // version's size): TELVORO_OK, or TELVORO_ERROR_OUT_OF_ORDER when nothing has been prepared.
  // Any thread, without waiting for a call.
  int ReadState(TelvoroPlaybackState* state);
  // Whether the tiles keep their pictures' aspect ratio; laid out again at once when started.
  // Inside the call, as Resize.
  void SetKeepAspect(bool keep);

  // The sound of a playing stream (see PlaybackSound); any thread.
  PlaybackSound& Sound() { return sound; }

  // Records a playing stream to an AVI file at `path`: TELVORO_OK, or
  // TELVORO_ERROR_STREAM_NOT_OFFERED, TELVORO_ERROR_OUT_OF_ORDER (it records already),
  // TELVORO_ERROR_FORMAT_NOT_SUPPORTED, TELVORO_ERROR_SYSTEM (no file is left).
  int StartRecording(int streamNumber, const wchar_t* path);
  // Ends the stream's recording: TELVORO_OK once its file is complete, TELVORO_ERROR_SYSTEM when
  // it had ended by itself, TELVORO_ERROR_STREAM_NOT_OFFERED or TELVORO_ERROR_OUT_OF_ORDER.
  int StopRecording(int streamNumber);

  // True while the graph has been told to run and has not ended.
  bool Running() const { return control.Running(); }
  // True from a successful Start until the teardown.
  bool Started() const { return control.Started(); }
  // True when there is something to take down: a graph, a filter or a control thread.
  bool HasGraph() const { return graph.Exists() || control.Started(); }
  // True while the control thread exists and has not ended.
  bool ControlThreadLive() const { return control.Live(); }
  // Waits, looking every 10 ms and answering the thread's window messages meanwhile, until a
  // live control thread has either raised `running` or ended, so that the teardown sees
  // the graph's control in a settled state.
  void WaitUntilControlSettled() { control.WaitUntilSettled(); }
  // Answers the thread's sent messages until the started graph runs, its control thread ends
  // or `limitMs` have passed (ControlThread::WaitUntilRunning).
  void WaitUntilRunning(DWORD limitMs) { control.WaitUntilRunning(limitMs); }

  // Takes the playback down in the order of a stop: stop flags, graph stop, video windows
  // hidden and given back, abort event, socket, source filter, remaining filters, graph
  // interfaces, control thread; then "stop ok\n". Each step is skipped when what it works on
  // does not exist. Never waits for ever: the stop flags are raised before the graph is
  // stopped, so no pin's worker is left waiting for packets.
  void TearDown();

 private:
  // How far the playback has come, for the state the host asks for; once started, the control
  // thread, the monitor and the reconnector tell the rest.
  enum class Phase : int32_t { None, Prepared, Started, Ended };

  int StartParts(const int* streams, int count, HWND owner, int width, int height);
  // The state of a started playback whose filter the readers' lock holds.
  int StartedState(const StreamSourceFilter& filter) const;

  // On the reconnect thread.
  void BeforeResume(const StreamComeback offered[kMaxStreams]) override;
  void Reconnected(int32_t attempts, const StreamComeback comeback[kMaxStreams]) override;
  // On the driving thread, from the rebuild window: the rebuild runs as a call of its own, or
  // is dropped when this thread is inside a call already (its stop, waiting for the graph).
  void RebuildRequested(int32_t index) override;
  Reconnect ReconnectSettings() const;
  // Sent messages only: the host's posted ones stay queued for its own loop.
  void AcquireCallLock();
  void SetReadableFilter(StreamSourceFilter* filter);
  // Every selected stream's sound control, from the chains just rendered.
  void AttachSound(const StreamSourceFilter& filter);
  // The pin of a stream of the started playback, for the host's thread of a call; or null.
  StreamOutputPin* PinOfStartedStream(int streamNumber) const;
  template <class Use>
  int WithPlayingPin(int streamNumber, Use use);

  HostNotifier ownEvents;
  HostNotifier* const events;  // sharedEvents, or ownEvents when there are none
  const DWORD drivingThread;   // 0: any thread
  PlaybackGraph graph;
  // The room the started streams' decoders hold in the process's address space; given back in
  // the teardown once the graph's filters have gone.
  AddressSpaceBudget::Claim addressSpace;
  PlaybackTiles tiles;
  PlaybackSound sound;
  PlaybackMonitor monitor{events};
  ControlThread control{&monitor};
  // Written by the host's thread of the call in Prepare, Start and TearDown; read by any thread
  // in ReadState. Relaxed: a fact of its own; what ReadState reads beside it, the readers' lock
  // guards.
  std::atomic<Phase> phase{Phase::None};
  // The filter of a started playback, whose streams the statistics and snapshot calls read on
  // whatever thread the host makes them. The host's thread sets it once the control thread
  // runs and empties it first thing in a teardown, both under the exclusive lock; a reader
  // holds the shared lock for its whole call, so the teardown never frees the pins under it.
  UserModeLock readersLock;
  StreamSourceFilter* readableFilter = nullptr;  // guarded by readersLock
  StreamRebuild rebuild{&graph, &tiles, &readersLock};
  mutable UserModeLock reconnectLock;
  Reconnect reconnect;  // guarded by reconnectLock
  // Made by Start once the streams are started, stopped first thing in the teardown (after the
  // monitor has let it go) and destroyed at its end, after the readers and the control thread.
  std::unique_ptr<StreamReconnector> reconnector;
  // Set by Opened: the rebuild window's messages hold the playback alive while they use it.
  std::weak_ptr<Playback> self;
  // Held for each call of Exclusively, taken through TryLock so that the wait answers sent
  // messages. Never taken twice by one thread: Exclusively refuses that before.
  ReentrantLock callLock;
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
  callLock.Unlock();
  return code;
}
