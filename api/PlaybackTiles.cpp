#include "api/PlaybackTiles.h"

#include <utility>

#include "api/TileLayout.h"
#include "graph/AudioRendering.h"
#include "graph/ScalerInsertion.h"
#include "graph/StreamLookups.h"
#include "source/StreamOutputPin.h"
#include "source/StreamSourceFilter.h"

namespace {

constexpr long kVideoWindowStyle = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;  // 0x46000000

void PlaceInTile(IVideoWindow* window, const RECT& tile) {
  window->SetWindowPosition(tile.left, tile.top, tile.right - tile.left, tile.bottom - tile.top);
}

// A stream's video window becomes a child of the host's window in its tile.
void MakeChildInTile(IVideoWindow* window, HWND owner, const RECT& tile) {
  window->put_Owner(reinterpret_cast<OAHWND>(owner));
  window->put_WindowStyle(kVideoWindowStyle);
  PlaceInTile(window, tile);
  // The video window's mouse and keyboard messages go to the host's window.
  window->put_MessageDrain(reinterpret_cast<OAHWND>(owner));
}

// The stream's pictures are drawn at the size of their place where its chain has the library's
// scaler.
void SizePictures(StreamOutputPin& pin, const RECT& placed) {
  SizeStreamPictures(pin.Pin(), placed.right - placed.left, placed.bottom - placed.top);
}

SIZE PictureSize(const StreamOutputPin& pin) {
  const StreamOutputPin::Picture picture = pin.DescribedPicture();
  return SIZE{picture.width, picture.height};
}

}  // namespace

// The graph manager's own video window would drive one renderer and leave the others floating
// as top-level windows. The results are not looked at: a window that cannot be placed does not
// stop the playback.
void PlaybackTiles::Place(const StreamSourceFilter& filter, HWND host, int width, int height) {
  const int32_t count = filter.SelectedCount();
  tiled = 0;
  for (int32_t index = 0; index < count; ++index) {
    tiles[index].slot = IsAudioPin(filter.SelectedPin(index)->Pin()) ? kNoSlot : tiled++;
  }
  const TileLayout layout = Layout(width, height);
  owner = host;
  area = RECT{0, 0, width, height};
  for (int32_t index = 0; index < count; ++index) {
    StreamOutputPin* pin = filter.SelectedPin(index);
    Tile& tile = tiles[index];
    tile.window.Reset();
    tile.picture = PictureSize(*pin);
    if (tile.slot == kNoSlot) continue;
    const RECT placed = WindowRect(layout, index);
    // Before the window is placed: connecting the renderer again may move its window.
    SizePictures(*pin, placed);
    tile.window = FindVideoWindow(pin->Pin());
    if (tile.window) MakeChildInTile(tile.window.Get(), owner, placed);
  }
}

void PlaybackTiles::Resize(const StreamSourceFilter& filter, int width, int height) {
  const int32_t count = filter.SelectedCount();
  const TileLayout layout = Layout(width, height);
  RECT shown[kMaxStreams];
  int shownCount = 0;
  for (int32_t index = 0; index < count; ++index) {
    if (tiles[index].slot == kNoSlot) continue;
    const RECT placed = WindowRect(layout, index);
    SizePictures(*filter.SelectedPin(index), placed);
    IVideoWindow* window = tiles[index].window.Get();
    if (window == nullptr) continue;
    window->put_WindowStyle(kVideoWindowStyle);
    PlaceInTile(window, placed);
    // A stream that did not come back keeps its tile empty.
    if (Empty(index)) continue;
    // The style has no WS_VISIBLE, so setting it hides the window and freezes its picture.
    window->put_Visible(OATRUE);
    shown[shownCount++] = placed;
  }
  layout.RepaintUncovered(owner, area, shown, shownCount);
  area = RECT{0, 0, width, height};
}

RECT PlaybackTiles::WindowRect(const TileLayout& layout, int32_t index) const {
  const RECT tile = layout.Tile(tiles[index].slot);
  return keepAspect ? TileLayout::Fit(tile, tiles[index].picture) : tile;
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

// A chain without a window plays too: its stream is no longer empty. An audio stream has no
// tile to show again.
void PlaybackTiles::Adopt(int32_t index, StreamOutputPin* pin) {
  tiles[index].picture = PictureSize(*pin);
  MarkEmpty(index, false);
  if (tiles[index].slot == kNoSlot) {
    tiles[index].window = FindVideoWindow(pin->Pin());
    return;
  }
  const RECT placed = WindowRect(Layout(area.right, area.bottom), index);
  SizePictures(*pin, placed);
  tiles[index].window = FindVideoWindow(pin->Pin());
  IVideoWindow* adopted = tiles[index].window.Get();
  if (adopted == nullptr) return;
  MakeChildInTile(adopted, owner, placed);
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
