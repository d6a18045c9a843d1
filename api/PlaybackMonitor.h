#pragma once

#include <windows.h>

#include <atomic>

#include "base/UniqueHandle.h"
#include "base/UserModeLock.h"
#include "net/StreamProtocol.h"

class HostNotifier;
class PlaybackTiles;
class StreamReconnector;
class StreamSourceFilter;

// Watches a started playback and tells the host, through its playback's notifier, when the packet
// connection is lost (once per loss: again only after the reconnector brought it back), when a
// stream stalls (no packet for 2 s) and resumes, when a stream's decoding has failed, and when the
// playback ends: the graph ended by itself, or the host's window was destroyed. A lost connection
// is handed to the reconnector, which starts its attempts unless they run already or it is turned
// off. The host's thread attaches the source filter and the host's window before the control thread
// starts and detaches them first thing in a teardown, before the filter goes away; the control
// thread calls WatchConnectionEnd, NextCheckMs, Check, OwnerGone, EndStreaming and StreamFailed
// while it waits for the graph, and GraphEnded once the playback has ended, all under the lock, so
// they never look at a filter being destroyed and post nothing for a stop the host asked for.
class PlaybackMonitor {
 public:
  static constexpr uint32_t kStallMs = 2000;
  // The longest the control thread waits between two looks: the bound on how late a destroyed
  // host window or a resumed stream is noticed (a lost connection too, when its event is missing).
  static constexpr uint32_t kLookMs = 500;
  // While the connection is lost the reconnector is asked again this often, so that a round of
  // attempts that has ended is followed by the next.
  static constexpr uint32_t kLostLookMs = 250;

  explicit PlaybackMonitor(HostNotifier* events) : events(events) {}
  PlaybackMonitor(const PlaybackMonitor&) = delete;
  PlaybackMonitor& operator=(const PlaybackMonitor&) = delete;

  // `tiles`: a selected pin's stream that is empty there did not come back at a reconnect;
  // such a stream is not told as stalled. Owned by the playback, outliving the attachment.
  void Attach(StreamSourceFilter* filter, HWND owner, StreamReconnector* reconnector,
              const PlaybackTiles* tiles);
  void Detach();
  // The connection and the streams; nothing once the playback has ended.
  void Check();
  // How long the control thread may wait for the graph before the next Check: until the first
  // stream that plays could stall, bounded by kLookMs (kLostLookMs while the connection is lost).
  uint32_t NextCheckMs();
  // True once, when the host's window no longer exists; the caller stops the graph and then
  // calls GraphEnded.
  bool OwnerGone();
  // Posts TELVORO_EVENT_PLAYBACK_ENDED, once per playback.
  void GraphEnded();
  // Posts TELVORO_EVENT_STREAM_FAILED for the stream: its decoder ran out of memory.
  void StreamFailed(int32_t streamNumber);
  // The host's window is gone and the graph stopped: the reconnect attempts end (joined) and the
  // packet connection is shut down, so the receive thread ends and nothing more comes from the
  // server. The host's stop still takes the playback down as before.
  void EndStreaming();
  // An event set as the attached filter's connection ends, the caller's own (null when nothing
  // is attached or it could not be had): the control thread waits on it beside the graph and
  // calls Check at once, so a loss is told and handed on within milliseconds. It stays valid
  // after the filter has gone.
  UniqueHandle WatchConnectionEnd();
  // True once the playback's end has been told (GraphEnded), until the next Attach; any thread.
  bool Ended() const { return ended.load(std::memory_order_relaxed); }

 private:
  // Restarts the stall clock when a new connection is seen: open after a loss seen here, or
  // after a reconnect whose loss fell between two looks.
  void NoteConnection(bool lost);
  // How long the stream at `index` has gone without packets as far as stalls go: since its last
  // packet, or, for a stream not stalled already, since the current connection was seen,
  // whichever is shorter.
  uint32_t SilentMs(int32_t index) const;

  HostNotifier* const events;  // the playback's; outlives the monitor
  UserModeLock lock;
  StreamSourceFilter* filter = nullptr;      // written under the exclusive lock
  HWND owner = nullptr;                      // written under the exclusive lock
  StreamReconnector* reconnector = nullptr;  // written under the exclusive lock
  const PlaybackTiles* tiles = nullptr;      // written under the exclusive lock
  // The control thread's own: reset by Attach before that thread starts. The loss told last,
  // as the reconnects counted before it plus one; 0 before the first.
  uint32_t lossTold = 0;
  // When the current connection was first seen open after a loss or a reconnect (steady clock),
  // 0 before: the outage's silence is not the new connection's stall.
  int64_t connectedAtMs = 0;
  bool sawLoss = false;
  uint32_t reconnectsSeen = 0;
  bool ownerGone = false;
  // Written by the control thread (GraphEnded) and by Attach before that thread starts; read by
  // that thread and, through Ended, by any thread asking for the playback's state. Relaxed: a
  // flag of its own, which publishes nothing else.
  std::atomic<bool> ended{false};
  bool stalled[kMaxStreams] = {};
};
