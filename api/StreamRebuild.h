#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

class PlaybackGraph;
class PlaybackTiles;
class UserModeLock;

// The rebuild of a stream that came back from a reconnect with another media type: its held
// pin gets the new type and a chain of its own in its tile, while the graph is stopped; the
// other chains stay as they are. The chain must be built on the driving thread, which owns the
// renderers' windows, so the reconnect thread posts the request to a message-only window that
// MakeWindow makes on that thread and the teardown destroys. Owned by its Playback, whose
// window messages call back through Client.
class StreamRebuild {
 public:
  // Who the window's messages go to; held weakly, so that a message for a playback already
  // gone finds nothing, and held alive for the message's call.
  class Client {
   public:
    virtual void RebuildRequested(int32_t index) = 0;

   protected:
    ~Client() = default;
  };

  // Each outlives this object; `readersLock` is the playback's readers' lock.
  StreamRebuild(PlaybackGraph* graph, PlaybackTiles* tiles, UserModeLock* readersLock)
      : graph(graph), tiles(tiles), readersLock(readersLock) {}
  StreamRebuild(const StreamRebuild&) = delete;
  StreamRebuild& operator=(const StreamRebuild&) = delete;

  // On the driving thread: false when the window cannot be made.
  bool MakeWindow(std::weak_ptr<Client> client);
  // Only its own thread can destroy the window; from another thread (an Uninit, say) it is
  // asked to close, and its rebuilds, should one still come, find the playback taken down.
  void DestroyWindow();
  // Reconnect thread: asks the driving thread to rebuild the stream at `index`; nothing when
  // there is no window (the classic playback's changed streams stay empty).
  void Post(int32_t index) const;
  // Driving thread, inside the playback's call.
  void Rebuild(int32_t index);

 private:
  struct Target;
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  PlaybackGraph* const graph;
  PlaybackTiles* const tiles;
  UserModeLock* const readersLock;
  // Made by MakeWindow on the driving thread, destroyed by DestroyWindow (or by that thread's
  // end). The reconnect thread reads it in Post: the teardown stops that thread first.
  HWND window = nullptr;
};
