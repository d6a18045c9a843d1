#pragma once

#include <windows.h>

#include "net/StreamProtocol.h"

class StreamSourceFilter;

// Watches a started playback and tells the host, through hostNotifier, when the packet
// connection is lost, when a stream stalls (no packet for 2 s) and resumes, and when the graph
// ends by itself. The host's thread attaches the source filter before the control thread starts
// and detaches it first thing in a teardown, before the filter goes away; the control thread
// calls Check while it waits for the graph, and GraphEnded once that wait is over, both under
// the lock, so they never look at a filter being destroyed and post nothing for a stop the host
// asked for.
class PlaybackMonitor {
 public:
  static constexpr uint32_t kStallMs = 2000;

  void Attach(const StreamSourceFilter* filter);
  void Detach();
  void Check();
  void GraphEnded();

 private:
  SRWLOCK lock = SRWLOCK_INIT;
  const StreamSourceFilter* filter = nullptr;  // written under the exclusive lock
  // The control thread's own: reset by Attach before that thread starts.
  bool connectionLost = false;
  bool stalled[kMaxStreams] = {};
};

extern PlaybackMonitor playbackMonitor;
