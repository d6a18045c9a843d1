#include "api/PlaybackTiles.h"

#include <utility>

#include "api/TileLayout.h"
#include "graph/ScalerInsertion.h"
#include "graph/StreamLookups.h"
#include "source/StreamOutputPin.h"
#include "source/StreamSourceFilter.h"

namespace {

constexpr long kVideoWindowStyle = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;  // 0x46000000

void PlaceInTile(IVideoWindow* window, const RECT& tile) {
  window->SetWindowPosition(tile.left, tile.top, tile.right - tile.left, tile.bottom - tile.top);
}

// The stream's pictures are drawn at the tile's size where its chain has the library's scaler.
void SizePictures(StreamOutputPin& pin, const RECT& tile) {
  SizeStreamPictures(pin.Pin(), tile.right - tile.left, tile.bottom - tile.top);
}

// A stream's video window becomes a child of the host's window in its tile.
void MakeChildInTile(IVideoWindow* window, HWND owner, const RECT& tile) {
  window->put_Owner(reinterpret_cast<OAHWND>(owner));
  window->put_WindowStyle(kVideoWindowStyle);
  PlaceInTile(window, tile);
  // The video window's mouse and keyboard messages go to the host's window.
  window->put_MessageDrain(reinterpret_cast<OAHWND>(owner));
}

}  // namespace

// The graph manager's own video window would drive one renderer and leave the others floating
// as top-level windows. The results are not looked at: a window that cannot be placed does not
// stop the playback.
void PlaybackTiles::Place(const StreamSourceFilter& filter, HWND host, int width, int height) {
  const int32_t count = filter.SelectedCount();
  const TileLayout layout(count, width, height);
  owner = host;
  area = RECT{0, 0, width, height};
  for (int32_t index = 0; index < count; ++index) {
    ComRef<IVideoWindow>& window = tiles[index].window;
    window.Reset();
    // Before the window is placed: connecting the renderer again may move its window.
    SizePictures(*filter.SelectedPin(index), layout.Tile(index));
    window = FindVideoWindow(filter.SelectedPin(index)->Pin());
    if (window) MakeChildInTile(window.Get(), owner, layout.Tile(index));
  }
}

void PlaybackTiles::Resize(const StreamSourceFilter& filter, int width, int height) {
  const int32_t count = filter.SelectedCount();
  const TileLayout layout(count, width, height);
  uint32_t shownTiles = 0;
  for (int32_t index = 0; index < count; ++index) {
    SizePictures(*filter.SelectedPin(index), layout.Tile(index));
    IVideoWindow* window = tiles[index].window.Get();
    if (window == nullptr) continue;
    window->put_WindowStyle(kVideoWindowStyle);
    PlaceInTile(window, layout.Tile(index));
    // A stream that did not come back keeps its tile empty.
    if (Empty(index)) continue;
    // The style has no WS_VISIBLE, so setting it hides the window and freezes its picture.
    window->put_Visible(OATRUE);
    shownTiles |= 1u << index;
  }
  layout.RepaintUncovered(owner, area, shownTiles);
  area = RECT{0, 0, width, height};
}

// The owner repaints the tile of a hidden window, so that the last picture does not stay there.
void PlaybackTiles::Show(int32_t index, bool shown) {
  tiles[index].hidden = !shown;
  IVideoWindow* window = tiles[index].window.Get();
  if (window != nullptr) window->put_Visible(shown ? OATRUE : OAFALSE);
  if (!shown) InvalidateRect(owner, nullptr, TRUE);
}

void PlaybackTiles::MarkEmpty(int32_t index, bool empty) {
  tiles[index].empty.store(empty, std::memory_order_relaxed);
}

void PlaybackTiles::Adopt(int32_t index, StreamOutputPin& pin, ComRef<IVideoWindow> window,
                          int32_t count) {
  tiles[index].window = std::move(window);
  const TileLayout layout(count, area.right, area.bottom);
  SizePictures(pin, layout.Tile(index));
  IVideoWindow* adopted = tiles[index].window.Get();
  if (adopted == nullptr) return;
  MakeChildInTile(adopted, owner, layout.Tile(index));
  MarkEmpty(index, false);
  Show(index, true);
}

void PlaybackTiles::HideHiddenAgain(int32_t count) {
  for (int32_t index = 0; index < count; ++index) {
    if (tiles[index].hidden && tiles[index].window) tiles[index].window->put_Visible(OAFALSE);
  }
}

void PlaybackTiles::HideAll() {
  for (const Tile& tile : tiles) {
    if (!tile.window) continue;
    tile.window->put_Visible(OAFALSE);
    tile.window->put_Owner(0);
  }
}

void PlaybackTiles::ReleaseWindows() {
  for (Tile& tile : tiles) tile.window.Reset();
}

void PlaybackTiles::Abandon() {
  for (Tile& tile : tiles) tile.window.Detach();
}

void PlaybackTiles::Clear() {
  for (Tile& tile : tiles) {
    tile.empty.store(false, std::memory_order_relaxed);
    tile.hidden = false;
  }
}
