#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "framework/ComRef.h"
#include "framework/RuntimeServices.h"
#include "net/StreamProtocol.h"

class StreamOutputPin;
class StreamSourceFilter;

// The tiles of a started playback in the host's window: one record per selected stream, in the
// order of the source filter's selected pins, with its stream's video window, whether the
// stream is empty (it did not come back as it was at a reconnect) and whether its tile is
// hidden. Owned by its Playback. The host's thread of the call places, resizes, rebuilds and
// takes them down; the reconnect thread marks streams empty and shows or hides their tiles
// while the host's calls leave the windows alone (see `hidden`); the control thread's monitor
// reads whether a stream is empty.
class PlaybackTiles {
 public:
  PlaybackTiles() = default;
  PlaybackTiles(const PlaybackTiles&) = delete;
  PlaybackTiles& operator=(const PlaybackTiles&) = delete;

  // Every selected stream's video window becomes a child of `owner` in its tile of the area
  // (0, 0, width, height); a stream without a video window leaves its tile empty. A stream
  // whose chain has the library's scaler gets its pictures drawn at its tile's size, here and
  // wherever a tile is laid out again.
  void Place(const StreamSourceFilter& filter, HWND owner, int width, int height);
  // Lays the selected streams' tiles out again in the area (0, 0, width, height) and shows
  // them, but for the empty streams' tiles; repaints what no window covers now.
  void Resize(const StreamSourceFilter& filter, int width, int height);

  // A stream's tile shows its video window, or is left empty (the host's window shows there).
  void Show(int32_t index, bool shown);
  bool Hidden(int32_t index) const { return tiles[index].hidden; }
  void MarkEmpty(int32_t index, bool empty);
  bool Empty(int32_t index) const { return tiles[index].empty.load(std::memory_order_relaxed); }

  HWND Owner() const { return owner; }
  IVideoWindow* Window(int32_t index) const { return tiles[index].window.Get(); }
  // The stream's chain is rebuilt: its window goes, and the new chain's `window` (empty when
  // it has none) of the stream's `pin` takes its place in the stream's tile of `count`, shown.
  void Forget(int32_t index) { tiles[index].window.Reset(); }
  void Adopt(int32_t index, StreamOutputPin& pin, ComRef<IVideoWindow> window, int32_t count);
  // A renderer shows its window as its graph runs; the hidden tiles of the first `count` are
  // hidden again.
  void HideHiddenAgain(int32_t count);

  // The teardown's steps. Hidden and given back to the desktop while the renderers still
  // exist, so that none shows on its own while the graph is taken apart.
  void HideAll();
  void ReleaseWindows();
  // Lets go of the windows without giving them back (see PlaybackGraph::Abandon).
  void Abandon();
  // Once the reconnect thread has ended: every tile as before the start.
  void Clear();

 private:
  struct Tile {
    ComRef<IVideoWindow> window;  // one reference, of the stream's own renderer
    // Raised (and lowered) by the reconnect thread for a stream that did not come back as it
    // was; Resize, on the host's thread, leaves such a tile empty, and the monitor tells no
    // stall of it. Relaxed: a flag of its own; a Resize that misses a change shows or hides
    // that tile until the next one.
    std::atomic<bool> empty{false};
    // The reconnect thread's, the rebuild's on the driving thread (which runs while no
    // reconnect thread can be in Reconnected: the posting is its last act for that tile), and
    // the teardown's once both have ended.
    bool hidden = false;
  };

  Tile tiles[kMaxStreams];
  // The host's window and the area (0, 0, width, height) of it that the tiles were last laid
  // out in, by Place or Resize; the host's thread alone uses them.
  HWND owner = nullptr;
  RECT area = {};
};
