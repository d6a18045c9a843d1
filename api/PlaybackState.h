#pragma once

#include <atomic>
#include <cstdint>

#include "base/UniqueHandle.h"
#include "framework/RuntimeServices.h"
#include "net/StreamProtocol.h"

class StreamSourceFilter;

// The record of one playback, shared by its Playback's calls and its control thread; each
// Playback holds one, all zero until it is prepared. The host's thread of the call writes every
// field except mediaControl, running and controlDone, which the control thread writes; the two
// flags order what those threads see. Only readableFilter, which other threads of the host may
// read, has a lock. Pointers are emptied when their reference is given back, so that a later
// teardown never releases twice.
struct PlaybackState {
  // The filter of the current playback; one reference held here.
  StreamSourceFilter* sourceFilter = nullptr;
  // One reference. Stored by the control thread before it raises `running`; the host's thread
  // reads it only after seeing `running` raised or `controlDone` raised.
  IMediaControl* mediaControl = nullptr;
  // Lowered by the host's thread before it creates the control thread, raised (release) by
  // that thread as its last act; the host's thread polls it (acquire) before it joins the
  // thread, so every write the thread made, mediaControl included, is visible by then.
  std::atomic<int32_t> controlDone{0};
  // Raised (release) by the control thread once the graph has been told to run, after storing
  // mediaControl; lowered when its wait for the graph's end returns. The host's thread reads it
  // (acquire) in a stop and a resize without a lock.
  std::atomic<bool> running{false};
  IFilterGraph* filterGraph = nullptr;    // one reference; the graph manager
  IGraphBuilder* graphBuilder = nullptr;  // one reference; the same graph manager
  // The video window of each stream's own renderer, in the order of the source filter's
  // selected pins: each holds one reference, taken by Start and released by the
  // teardown; null for a stream whose chain has no video window and beyond the started count.
  IVideoWindow* videoWindows[kMaxStreams] = {};
  // The host's window and the area (0, 0, width, height) of it that the tiles were last laid
  // out in, by Start or Resize; the host's thread alone uses them.
  HWND owner = nullptr;
  RECT area = {};
  // The filter of a started playback, whose streams the statistics and snapshot calls read on
  // whatever thread the host makes them. The host's thread sets it
  // once the control thread runs and empties it first thing in a teardown, both under the
  // exclusive lock; a reader holds the shared lock for its whole call, so the teardown never
  // frees the pins under it.
  SRWLOCK readersLock = SRWLOCK_INIT;
  StreamSourceFilter* readableFilter = nullptr;
  // The control thread: created by Start, ends once the graph's wait has returned,
  // joined and closed by the teardown. Empty when there is none.
  UniqueHandle controlThread;
};
