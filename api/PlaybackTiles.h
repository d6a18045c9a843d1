#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "api/TileLayout.h"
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
  // (0, 0, width, height); a stream without a video window leaves its tile empty. Audio
  // streams take no tile: the layout counts the others, in the selected pins' order.
  void Place(const StreamSourceFilter& filter, HWND owner, int width, int height);
  // Lays the selected streams' tiles out again in the area (0, 0, width, height) and shows
  // them, but for the empty streams' tiles; repaints what no window covers now. A stream whose
  // chain has the library's scaler gets its pictures drawn at the size of its place, here and
  // wherever a tile is laid out.
  void Resize(const StreamSourceFilter& filter, int width, int height);
  // Whether each video window takes the largest part of its tile that has its picture's shape,
  // centred, or the whole tile (the default). Kept across playbacks; applies from the next
  // placing on, or at once through LayOutAgain.
  void KeepAspect(bool keep) { keepAspect = keep; }
  // Resize in the area the tiles were last laid out in.
  void LayOutAgain(const StreamSourceFilter& filter) { Resize(filter, area.right, area.bottom); }

  // A stream's tile shows its video window, or is left empty (the host's window shows there).
  void Show(int32_t index, bool shown);
  bool Hidden(int32_t index) const { return tiles[index].hidden; }
  void MarkEmpty(int32_t index, bool empty);
  bool Empty(int32_t index) const { return tiles[index].empty.load(std::memory_order_relaxed); }

  HWND Owner() const { return owner; }
  IVideoWindow* Window(int32_t index) const { return tiles[index].window.Get(); }
  // The stream's chain is rebuilt: its window goes, and the window of the new chain from `pin`
  // (none when it has none) takes its place in the stream's tile, shown.
  void Forget(int32_t index) { tiles[index].window.Reset(); }
  void Adopt(int32_t index, StreamOutputPin* pin);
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
    // The stream's picture, from its media type; {0, 0} when the type gives none. The host's
    // thread of the call sets it with the window.
    SIZE picture = {};
    int32_t slot = 0;  // the stream's cell in the layout, kNoSlot for an audio stream; by Place
  };
  static constexpr int32_t kNoSlot = -1;

  // The layout of the tiled streams in the area (0, 0, width, height).
  TileLayout Layout(int width, int height) const { return TileLayout(tiled, width, height); }

  // Where the window of the tile at `index` of `layout` goes.
  RECT WindowRect(const TileLayout& layout, int32_t index) const;

  Tile tiles[kMaxStreams];
  // The host's window and the area (0, 0, width, height) of it that the tiles were last laid
  // out in, by Place or Resize; the host's thread alone uses them.
  HWND owner = nullptr;
  RECT area = {};
  bool keepAspect = false;  // the host's thread of the call
  int32_t tiled = 0;        // streams with a slot; set by Place
};
