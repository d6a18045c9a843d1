#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "tests/api/ApiTestHelpers.h"
#include "tests/api/HostWindow.h"
#include "tests/api/PlaybackFixture.h"
#include "tests/api/ScreenPicture.h"
#include "tests/api/TelvoroLibrary.h"
#include "tests/test_support/ProcessThreads.h"
#include "tools/stream_server/FramePainter.h"
#include "tools/stream_server/TestStreamServer.h"

// Several streams through the exports: each stream's renderer is a child window of the host,
// placed in its own tile of the video area, and shows its own stream. Built twice, like the
// playback tests: the picture is looked at only where Render picks the GDI video renderer.

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr int kFrameWidth = 160;
constexpr int kFrameHeight = 120;
constexpr int kHostWidth = 640;
constexpr int kHostHeight = 480;
// Odd on purpose, so that the last column and row take a remainder.
constexpr int kAreaWidth = 401;
constexpr int kAreaHeight = 301;
constexpr int kFrames = 400;
constexpr int kFramePauseMs = 40;
constexpr DWORD kWindowLimitMs = 10000;
// Catches renderer windows that are destroyed as top-level windows (about 2 s each here); the
// figure printed for each case is the measurement.
constexpr DWORD kStopLimitMs = 4000;
const char kLoopback[] = "127.0.0.1";
const DWORD kChildStyle = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
#ifdef TELVORO_TEST_GDI_RENDERER
constexpr bool kPictureOnScreen = true;
#else
// The default renderer's picture does not reach the screen from a child window here.
constexpr bool kPictureOnScreen = false;
#endif

// Offered in this order: the tiles follow the reply's order, which is not the numbers' order.
const int8_t kStreamNumbers[kMaxStreams] = {3, 0, 6, 1, 7, 2, 5, 4};

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Describe(const RECT& rect) {
  char text[64];
  std::snprintf(text, sizeof text, "(%ld, %ld, %ld, %ld)", static_cast<long>(rect.left),
                static_cast<long>(rect.top), static_cast<long>(rect.right),
                static_cast<long>(rect.bottom));
  return text;
}

// The class names of the windows in `now` that are not in `before`, both sorted.
std::string NewWindows(const std::vector<HWND>& before, const std::vector<HWND>& now) {
  std::vector<HWND> added;
  std::set_difference(now.begin(), now.end(), before.begin(), before.end(),
                      std::back_inserter(added));
  std::string names;
  for (HWND window : added) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    names += std::string(names.empty() ? "" : ", ") + name +
             (IsWindowVisible(window) ? " (visible)" : " (hidden)");
  }
  return names;
}

// Inside the area, no two overlapping, and together as large as the area: they cover it.
bool TilesCover(const std::vector<RECT>& tiles, int width, int height) {
  long long covered = 0;
  for (size_t i = 0; i < tiles.size(); ++i) {
    const RECT& tile = tiles[i];
    if (tile.left < 0 || tile.top < 0 || tile.right > width || tile.bottom > height) return false;
    if (tile.right <= tile.left || tile.bottom <= tile.top) return false;
    for (size_t j = 0; j < i; ++j) {
      RECT common;
      if (IntersectRect(&common, &tile, &tiles[j])) return false;
    }
    covered += static_cast<long long>(tile.right - tile.left) * (tile.bottom - tile.top);
  }
  return covered == static_cast<long long>(width) * height;
}

// The host's client area as the screen shows it.
class Picture : public ScreenPicture {
 public:
  explicit Picture(HWND host) : ScreenPicture(host, kHostWidth, kHostHeight) {}

  // The share of the tile's pixels, a small border aside, that show the stream's bright colour.
  double ShareOf(const RECT& tile, int streamNumber) const {
    const FramePainter::Colour colour = FramePainter::StreamColour(streamNumber);
    return ScreenPicture::ShareOf(tile, {colour.red, colour.green, colour.blue}, kTolerance);
  }

  // The share of the pixels outside every one of `tiles` that do not show the host's white
  // background.
  double ShareNotBackgroundOutside(const std::vector<RECT>& tiles) const {
    if (Empty()) return 1.0;
    int stale = 0;
    int total = 0;
    for (int y = 0; y < kHostHeight; ++y) {
      for (int x = 0; x < kHostWidth; ++x) {
        const POINT point = {x, y};
        const auto inside = [&](const RECT& tile) { return PtInRect(&tile, point) != FALSE; };
        if (std::any_of(tiles.begin(), tiles.end(), inside)) continue;
        ++total;
        const Colour colour = At(x, y);
        stale += colour.red != 0xFF || colour.green != 0xFF || colour.blue != 0xFF;
      }
    }
    return total == 0 ? 0.0 : static_cast<double>(stale) / total;
  }

 private:
  static constexpr int kTolerance = 24;
};

// A tile shows its stream: a good part in that stream's colour, next to nothing in another's.
bool ShowsOnlyItsStream(const Picture& picture, const RECT& tile, int streams, int own,
                        std::string* why) {
  const double ownShare = picture.ShareOf(tile, kStreamNumbers[own]);
  if (ownShare < 0.2) {
    *why = "tile " + std::to_string(own) + " shows its colour on " +
           std::to_string(static_cast<int>(ownShare * 100)) + "% only";
    return false;
  }
  for (int other = 0; other < streams; ++other) {
    if (other == own || picture.ShareOf(tile, kStreamNumbers[other]) < 0.02) continue;
    *why = "tile " + std::to_string(own) + " shows stream " + std::to_string(other);
    return false;
  }
  return true;
}

class TiledPlaybackTest : public PlaybackFixture {
 protected:
  TiledPlaybackTest() : PlaybackFixture(kHostWidth, kHostHeight) {}

  // `streams` of the numbers above, offered and started in that order, playing at 25 frames a
  // second in the area (0, 0, width, height).
  void BeginPlayback(int streams, int width = kAreaWidth, int height = kAreaHeight) {
    std::vector<int8_t> numbers(kStreamNumbers, kStreamNumbers + streams);
    const std::vector<StreamRecord> records = VideoRecords(numbers, kFrameWidth, kFrameHeight);
    server.SetQueryScript(QueryScript(records));
    server.SetStartScript(
        StartScript(records, kFrameWidth, kFrameHeight, kFrames, kFramePauseMs, false));
    int offered[kMaxStreams] = {};
    int count = 0;
    CaptureStdout();
    const int prepared = library.InitStream(offered, &count, kLoopback, server.Port());
    GetCapturedStdout();
    ASSERT_EQ(prepared, 0);
    ASSERT_EQ(count, streams);
    ASSERT_EQ(library.Start(offered, count, host.Handle(), width, height), 0);
  }

  // The rectangles of the host's children; `why` tells when one is hidden or lacks the child
  // style.
  std::vector<RECT> ChildRects(std::string* why) const {
    std::vector<RECT> rects;
    for (HWND child : host.Children()) {
      const RECT rect = host.ChildRect(child);
      const DWORD style = static_cast<DWORD>(GetWindowLongW(child, GWL_STYLE));
      if (!IsWindowVisible(child)) *why = "a hidden video window at " + Describe(rect);
      if ((style & kChildStyle) != kChildStyle || (style & WS_CAPTION) != 0) {
        *why = "a video window without the child style at " + Describe(rect);
      }
      rects.push_back(rect);
    }
    return rects;
  }

  // The host's children are visible child windows, exactly one at each of `tiles`.
  bool PlacedAt(const std::vector<RECT>& tiles, std::string* why) const {
    why->clear();
    const std::vector<RECT> rects = ChildRects(why);
    if (!why->empty()) return false;
    if (rects.size() != tiles.size()) {
      *why = std::to_string(rects.size()) + " video windows in the host";
      return false;
    }
    for (const RECT& tile : tiles) {
      const auto at = [&](const RECT& rect) { return SameRect(rect, tile); };
      if (std::count_if(rects.begin(), rects.end(), at) != 1) *why = "not one at " + Describe(tile);
    }
    return why->empty();
  }

  // The host's children are `streams` visible child windows that cover the area exactly.
  bool CoverArea(int streams, int width, int height, std::string* why) const {
    why->clear();
    const std::vector<RECT> rects = ChildRects(why);
    if (!why->empty()) return false;
    if (static_cast<int>(rects.size()) != streams) {
      *why = std::to_string(rects.size()) + " video windows in the host";
      return false;
    }
    if (!TilesCover(rects, width, height)) *why = "the tiles do not cover the area";
    return why->empty();
  }

  // Telvoro_SetSize acts only while the graph runs, so it is repeated until the tiles follow.
  bool ResizeWhileRunning(int streams, int width, int height, std::string* why) {
    return HostWindow::PumpUntil(
        [&] {
          library.SetSize(width, height);
          return CoverArea(streams, width, height, why);
        },
        kWindowLimitMs);
  }

  // Waits until every tile shows its own stream, and then until every tile has changed.
  void ExpectEveryTilePlaysItsStream(const std::vector<RECT>& tiles) {
    if (!kPictureOnScreen) return;
    const int streams = static_cast<int>(tiles.size());
    std::string why;
    auto everyTileShowsItsStream = [&](const Picture& picture) {
      if (picture.Empty()) return false;
      for (int tile = 0; tile < streams; ++tile) {
        if (!ShowsOnlyItsStream(picture, tiles[tile], streams, tile, &why)) return false;
      }
      return true;
    };
    Picture first(host.Handle());
    ASSERT_TRUE(HostWindow::PumpUntil(
        [&] {
          first = Picture(host.Handle());
          return everyTileShowsItsStream(first);
        },
        kWindowLimitMs))
        << why;
    // A few frames later the bars have moved and the frame number has changed in every tile.
    EXPECT_TRUE(HostWindow::PumpUntil(
        [&] {
          const Picture later(host.Handle());
          if (!everyTileShowsItsStream(later)) return false;
          for (int tile = 0; tile < streams; ++tile) {
            if (later.ChangedFrom(first, tiles[tile]) < 0.05) {
              why = "tile " + std::to_string(tile) + " does not change";
              return false;
            }
          }
          return true;
        },
        kWindowLimitMs))
        << why;
  }

  // Telvoro_Stop answers -1 until the graph runs, which the default renderer may not yet do
  // when its windows are placed.
  void StopWhenRunning() {
    CaptureStdout();
    const bool stopped = HostWindow::PumpUntil([&] { return library.Stop() == 0; }, kWindowLimitMs);
    GetCapturedStdout();
    EXPECT_TRUE(stopped);
  }

  // No window of the process is visible outside the host, where the playback's would float.
  void ExpectNoVisibleWindowBesideTheHost() {
    for (HWND window : ProcessTopLevelWindows()) {
      if (window == host.Handle() || !IsWindowVisible(window)) continue;
      RECT rect = {};
      GetWindowRect(window, &rect);
      ADD_FAILURE() << "a visible top-level window at " << Describe(rect);
    }
  }
};

struct TileCase {
  int streams;
  std::vector<RECT> tiles;  // in the order of the streams, within (0, 0, 401, 301)
};

TEST_F(TiledPlaybackTest, EachStreamPlaysInItsOwnTileAndStopTakesEveryWindowAway) {
  const TileCase cases[] = {
      {1, {{0, 0, 401, 301}}},
      {2, {{0, 0, 200, 301}, {200, 0, 401, 301}}},
      {3, {{0, 0, 200, 150}, {200, 0, 401, 150}, {0, 150, 200, 301}}},
      {4, {{0, 0, 200, 150}, {200, 0, 401, 150}, {0, 150, 200, 301}, {200, 150, 401, 301}}},
      {8,
       {{0, 0, 133, 100},
        {133, 0, 266, 100},
        {266, 0, 401, 100},
        {0, 100, 133, 200},
        {133, 100, 266, 200},
        {266, 100, 401, 200},
        {0, 200, 133, 301},
        {133, 200, 266, 301}}},
  };
  const std::vector<HWND> windowsBefore = ProcessTopLevelWindows();
  // Taken after the first playback, once Wine's own threads for the graph have started.
  int settledThreads = -1;
  int connections = 0;
  for (const TileCase& tileCase : cases) {
    SCOPED_TRACE(std::to_string(tileCase.streams) + " streams");
    BeginPlayback(tileCase.streams);

    std::string why;
    EXPECT_TRUE(
        HostWindow::PumpUntil([&] { return PlacedAt(tileCase.tiles, &why); }, kWindowLimitMs))
        << why;
    ExpectEveryTilePlaysItsStream(tileCase.tiles);
    ExpectNoVisibleWindowBesideTheHost();

    // Stop answers -1 until the control thread has raised `running`; the call that stops is
    // the one timed.
    DWORD took = 0;
    CaptureStdout();
    const bool stopped = HostWindow::PumpUntil(
        [&] {
          const DWORD start = GetTickCount();
          const int result = library.Stop();
          took = GetTickCount() - start;
          return result == 0;
        },
        kWindowLimitMs);
    GetCapturedStdout();
    ASSERT_TRUE(stopped);
    std::printf("[ figure   ] Telvoro_Stop with %d streams: %lu ms\n", tileCase.streams,
                static_cast<unsigned long>(took));
    EXPECT_LT(took, kStopLimitMs);
    EXPECT_TRUE(HostWindow::PumpUntil(
        [&] { return host.Children().empty() && ProcessTopLevelWindows() == windowsBefore; },
        kWindowLimitMs))
        << "windows left: " << NewWindows(windowsBefore, ProcessTopLevelWindows());
    EXPECT_EQ(ThreadsStartedIn(library.Module()), 0);
    // The server's connection threads end once they see the library's sockets closed.
    connections += 2;
    EXPECT_TRUE(server.WaitForClientCloses(connections, 2000));
    // Only the threads: counting the handles too would ask for thousands of handle values.
    const auto threads = [] { return static_cast<int>(ProcessThreads().size()); };
    if (settledThreads < 0) settledThreads = threads();
    EXPECT_TRUE(HostWindow::PumpUntil([&] { return threads() <= settledThreads; }, kWindowLimitMs))
        << threads() << " threads, " << settledThreads << " after the first playback";
  }
}

struct ResizeCase {
  const char* what;
  int width;
  int height;
};

TEST_F(TiledPlaybackTest, TilesFollowSetSizeAndKeepPlaying) {
  const ResizeCase sizes[] = {{"larger", 561, 421}, {"smaller", 241, 181}};
  for (int streams : {1, 4}) {
    SCOPED_TRACE(std::to_string(streams) + " streams");
    BeginPlayback(streams);
    std::string why;
    ASSERT_TRUE(HostWindow::PumpUntil(
        [&] { return CoverArea(streams, kAreaWidth, kAreaHeight, &why); }, kWindowLimitMs))
        << why;
    for (const ResizeCase& size : sizes) {
      SCOPED_TRACE(size.what);
      ASSERT_TRUE(ResizeWhileRunning(streams, size.width, size.height, &why)) << why;
      // Still visible a little later: the resize has not hidden any of them.
      HostWindow::Pump(200);
      EXPECT_TRUE(CoverArea(streams, size.width, size.height, &why)) << why;
      // The tiles in the streams' order: the rows from the top, each row from the left.
      std::vector<RECT> tiles = ChildRects(&why);
      std::sort(tiles.begin(), tiles.end(), [](const RECT& a, const RECT& b) {
        return a.top != b.top ? a.top < b.top : a.left < b.left;
      });
      ExpectEveryTilePlaysItsStream(tiles);
    }
    CaptureStdout();
    EXPECT_EQ(library.Stop(), 0);
    GetCapturedStdout();
  }
}

// The eight tiles first fill the host's client area, then shrink to its top left corner, where
// the ninth cell stays empty: everywhere else the host's own background must come back, not the
// last picture the tiles showed there.
TEST_F(TiledPlaybackTest, ShrunkenTilesLeaveTheHostsBackgroundWhereTheyWere) {
  if (!kPictureOnScreen) GTEST_SKIP() << "the default renderer's picture is not on the screen";
  BeginPlayback(kMaxStreams);
  std::string why;
  // Eight tiles leave the last cell of three rows of three empty, so they cover only part of it.
  const auto resizeInto = [&](int width, int height) {
    return HostWindow::PumpUntil(
        [&] {
          library.SetSize(width, height);
          why.clear();
          const std::vector<RECT> rects = ChildRects(&why);
          const auto inside = [&](const RECT& r) { return r.right <= width && r.bottom <= height; };
          return why.empty() && rects.size() == kMaxStreams &&
                 std::all_of(rects.begin(), rects.end(), inside);
        },
        kWindowLimitMs);
  };
  ASSERT_TRUE(resizeInto(kHostWidth, kHostHeight)) << why;
  std::vector<RECT> tiles = ChildRects(&why);
  std::sort(tiles.begin(), tiles.end(), [](const RECT& a, const RECT& b) {
    return a.top != b.top ? a.top < b.top : a.left < b.left;
  });
  ExpectEveryTilePlaysItsStream(tiles);

  ASSERT_TRUE(resizeInto(200, 150)) << why;
  tiles = ChildRects(&why);
  double stale = 1.0;
  EXPECT_TRUE(HostWindow::PumpUntil(
      [&] {
        stale = Picture(host.Handle()).ShareNotBackgroundOutside(tiles);
        return stale == 0.0;
      },
      kWindowLimitMs))
      << static_cast<int>(stale * 100) << "% of the area outside the tiles is not background";
  CaptureStdout();
  EXPECT_EQ(library.Stop(), 0);
  GetCapturedStdout();
}

// Kept aspect ratio: each 4:3 picture is the largest 4:3 rectangle of its tile, centred, and
// the host's white background shows beside it; at the start, when turned on while playing,
// after a resize, and gone again when turned off.
TEST_F(TiledPlaybackTest, AKeptAspectRatioCentresEachPictureInItsTile) {
  std::string why;
  const auto expectPlacedWithBackgroundAround = [&](const std::vector<RECT>& windows) {
    EXPECT_TRUE(HostWindow::PumpUntil([&] { return PlacedAt(windows, &why); }, kWindowLimitMs))
        << why;
    ExpectEveryTilePlaysItsStream(windows);
    if (!kPictureOnScreen) return;
    double stale = 1.0;
    EXPECT_TRUE(HostWindow::PumpUntil(
        [&] {
          stale = Picture(host.Handle()).ShareNotBackgroundOutside(windows);
          return stale == 0.0;
        },
        kWindowLimitMs))
        << static_cast<int>(stale * 100) << "% beside the pictures is not background";
  };

  // Set before the start, it places the first picture so; kept through a resize.
  ASSERT_EQ(library.SetPlaybackKeepAspect(0, 1), 0);
  BeginPlayback(1, 480, 150);
  expectPlacedWithBackgroundAround({{140, 0, 340, 150}});
  ASSERT_TRUE(HostWindow::PumpUntil(
      [&] {
        library.SetSize(160, 300);
        return PlacedAt({{0, 90, 160, 210}}, &why);
      },
      kWindowLimitMs))
      << why;
  expectPlacedWithBackgroundAround({{0, 90, 160, 210}});
  StopWhenRunning();

  // Off, the tiles are filled; turned on while playing, the pictures shrink into them at once,
  // and turned off they fill them again.
  ASSERT_EQ(library.SetPlaybackKeepAspect(0, 0), 0);
  BeginPlayback(2, 480, 150);
  const std::vector<RECT> tiles = {{0, 0, 240, 150}, {240, 0, 480, 150}};
  ASSERT_TRUE(HostWindow::PumpUntil([&] { return PlacedAt(tiles, &why); }, kWindowLimitMs)) << why;
  ASSERT_EQ(library.SetPlaybackKeepAspect(0, 1), 0);
  EXPECT_TRUE(PlacedAt({{20, 0, 220, 150}, {260, 0, 460, 150}}, &why)) << why;
  expectPlacedWithBackgroundAround({{20, 0, 220, 150}, {260, 0, 460, 150}});
  ASSERT_EQ(library.SetPlaybackKeepAspect(0, 0), 0);
  EXPECT_TRUE(PlacedAt(tiles, &why)) << why;
  ExpectEveryTilePlaysItsStream(tiles);

  EXPECT_EQ(library.SetPlaybackKeepAspect(0, 2), -1);
  EXPECT_EQ(library.GetLastError(), TELVORO_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(library.SetPlaybackKeepAspect(12345, 1), -1);
  EXPECT_EQ(library.GetLastError(), TELVORO_ERROR_BAD_ARGUMENT) << "an unknown handle";
  StopWhenRunning();
}

}  // namespace
