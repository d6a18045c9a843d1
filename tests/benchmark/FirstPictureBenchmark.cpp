// Time to the first picture, as a host sees it: Telvoro.dll loaded from beside this program
// plays N streams (RGB24 320x240 at 25 fps) of the paced stream server in this process into a
// window of its own. Counted from the call of Telvoro_Start, per stream: when Start returned,
// when the stream's first sample was delivered (its statistics), and when its tile of the window
// first showed a picture (the screen's pixels; only where the renderer's picture reaches the
// screen, that is in the prefix of the GDI renderer, and "-" elsewhere). The server sends from
// its start reply on, as a live server does, so the frames that the pins skip while the graph
// starts are counted too (frame numbers skipped once the picture shows). Prints one table per
// stream count; it never judges the figures. With --play S the server sends for S seconds and
// the frames lost after the start are counted too, up to the end of the sending.
//
// Between Telvoro_InitStream and Telvoro_Start the host's window is cleared (about 100 ms of
// pumping its messages), as a host shows the offer before it starts; with --at-once that is done
// before InitStream, and Start is called as soon as InitStream has returned.
//
// telvoro-first-picture-benchmark [--streams 1,4,8] [--runs R] [--no-screen] [--play S]
//     [--at-once]

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/TileLayout.h"
#include "tests/api/HostWindow.h"
#include "tests/api/ScreenPicture.h"
#include "tests/api/TelvoroLibrary.h"
#include "tests/benchmark/PacedStreamServer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kLoopback[] = "127.0.0.1";
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFramesPerSecond = 25;
// Long enough for the slowest start seen (about 3 s) and the look at the skipped frames after.
constexpr int kDefaultSendSeconds = 8;
// How long a stream may take to its first picture before the run gives up on it.
constexpr DWORD kFirstPictureLimitMs = 6000;
// After the last first picture: the pins settle, then the skipped frames are read.
constexpr DWORD kSettleMs = 1000;
// A tile shows a picture once most of it is neither the host's white nor a renderer's black.
constexpr double kPictureShare = 0.5;

struct StreamFigures {
  double deliveredMs = -1;   // first sample delivered, from the call of Start
  double drawnMs = -1;       // first picture in the tile
  long long skipped = -1;    // frame numbers skipped up to the settled look
  long long lostLater = -1;  // with --play: frames skipped or never delivered after that look
};

struct Run {
  bool played = false;
  double startMs = 0;  // the call of Start
  std::vector<StreamFigures> streams;
};

double MillisecondsSince(Clock::time_point begin) {
  return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

bool ShowsPicture(const ScreenPicture& screen, const RECT& tile) {
  const ScreenPicture::Colour white{255, 255, 255};
  const ScreenPicture::Colour black{0, 0, 0};
  return screen.ShareOf(tile, white, 0) + screen.ShareOf(tile, black, 0) < 1.0 - kPictureShare;
}

bool ReadStats(const TelvoroLibrary& library, int stream, TelvoroStreamStats* stats) {
  *stats = TelvoroStreamStats{};
  stats->cbSize = sizeof *stats;
  return library.GetStreamStats(stream, stats) == 0;
}

// Polls every stream's statistics and tile, pumping the window's messages between looks, until
// each has delivered and drawn (or the limit passed); drawing is looked for only when `screen`.
void WatchFirstPictures(const TelvoroLibrary& library, HWND host, const std::vector<int>& numbers,
                        Clock::time_point called, bool screen, Run* run) {
  const TileLayout layout(static_cast<int>(numbers.size()), kWidth, kHeight);
  const auto pending = [&] {
    for (const StreamFigures& figures : run->streams) {
      if (figures.deliveredMs < 0 || (screen && figures.drawnMs < 0)) return true;
    }
    return false;
  };
  HostWindow::PumpUntil(
      [&] {
        const double now = MillisecondsSince(called);
        const ScreenPicture picture(host, screen ? kWidth : 0, screen ? kHeight : 0);
        for (size_t i = 0; i < numbers.size(); ++i) {
          StreamFigures& figures = run->streams[i];
          TelvoroStreamStats stats;
          if (figures.deliveredMs < 0 && ReadStats(library, numbers[i], &stats) &&
              stats.framesDelivered > 0) {
            figures.deliveredMs = now;
          }
          if (screen && figures.drawnMs < 0 &&
              ShowsPicture(picture, layout.Tile(static_cast<int>(i)))) {
            figures.drawnMs = now;
          }
        }
        return !pending();
      },
      kFirstPictureLimitMs);
}

// Frame numbers skipped so far: the server numbers each stream's frames from 1.
long long SkippedFrames(const TelvoroLibrary& library, int stream) {
  TelvoroStreamStats stats;
  if (!ReadStats(library, stream, &stats) || stats.lastFrameNumber <= 0) return -1;
  return static_cast<long long>(stats.lastFrameNumber) -
         static_cast<long long>(stats.framesDelivered);
}

// Once every frame has been sent and the pins have had time to hand them on: what was lost
// after the start, frames skipped and frames sent but never delivered (the last ones).
void CountLaterLosses(const TelvoroLibrary& library, const std::vector<int>& numbers,
                      PacedStreamServer& server, Run* run) {
  HostWindow::PumpUntil([&] { return server.WaitUntilSent(std::chrono::milliseconds(0)); },
                        static_cast<DWORD>(server.FramesMeant() / kFramesPerSecond + 30) * 1000);
  HostWindow::Pump(kSettleMs);
  for (size_t i = 0; i < numbers.size(); ++i) {
    StreamFigures& figures = run->streams[i];
    TelvoroStreamStats stats;
    if (figures.skipped < 0 || !ReadStats(library, numbers[i], &stats)) continue;
    long long sent = 0;
    for (const Clock::time_point& at : server.SentAt()[i]) sent += at != Clock::time_point();
    figures.lostLater = sent - static_cast<long long>(stats.framesDelivered) - figures.skipped;
  }
}

// The host's window white again, so that the next run's tiles start from nothing.
void ClearHost(HWND host) {
  InvalidateRect(host, nullptr, TRUE);
  UpdateWindow(host);
  HostWindow::Pump(100);
}

Run PlayOnce(const TelvoroLibrary& library, HWND host, int count, bool screen, int playSeconds,
             bool startAtOnce) {
  Run run;
  if (startAtOnce) ClearHost(host);
  const bool counting = playSeconds > 0;
  PacedStreamServer server(count, kFramesPerSecond, counting ? playSeconds : kDefaultSendSeconds);
  if (!server.Start()) return run;
  // Frames go out from the start reply on, as from a live server.
  server.Go();
  int offered[8] = {};
  int offeredCount = 0;
  if (library.InitStream(offered, &offeredCount, kLoopback, server.Port()) != 0 ||
      offeredCount != count) {
    return run;
  }
  if (!startAtOnce) ClearHost(host);
  std::vector<int> numbers(offered, offered + count);
  run.streams.assign(count, StreamFigures());
  const Clock::time_point called = Clock::now();
  const int started = library.Start(offered, count, host, kWidth, kHeight);
  run.startMs = MillisecondsSince(called);
  if (started == 0) {
    WatchFirstPictures(library, host, numbers, called, screen, &run);
    HostWindow::Pump(kSettleMs);
    for (size_t i = 0; i < numbers.size(); ++i) {
      run.streams[i].skipped = SkippedFrames(library, numbers[i]);
    }
    if (counting) CountLaterLosses(library, numbers, server, &run);
    run.played = true;
  }
  library.Stop();
  server.WaitUntilSent(std::chrono::milliseconds(0));
  return run;
}

std::string Milliseconds(double value) {
  if (value < 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

void PrintRun(int count, int index, const Run& run) {
  if (!run.played) {
    std::printf("%7d %4d did not play\n", count, index);
    return;
  }
  for (size_t i = 0; i < run.streams.size(); ++i) {
    const StreamFigures& figures = run.streams[i];
    std::printf("%7d %4d %6zu %9.0f %11s %11s %8s %10s\n", count, index, i, run.startMs,
                Milliseconds(figures.deliveredMs).c_str(), Milliseconds(figures.drawnMs).c_str(),
                figures.skipped < 0 ? "-" : std::to_string(figures.skipped).c_str(),
                figures.lostLater < 0 ? "-" : std::to_string(figures.lostLater).c_str());
  }
}

// The slowest stream of each run, the figure a host waits for.
void PrintSummary(int count, const std::vector<Run>& runs) {
  for (size_t index = 0; index < runs.size(); ++index) {
    const Run& run = runs[index];
    if (!run.played) continue;
    double delivered = 0;
    double drawn = 0;
    long long skipped = 0;
    long long lostLater = 0;
    bool allDrawn = true;
    for (const StreamFigures& figures : run.streams) {
      delivered = figures.deliveredMs < 0 ? 1e9 : std::max(delivered, figures.deliveredMs);
      allDrawn = allDrawn && figures.drawnMs >= 0;
      drawn = std::max(drawn, figures.drawnMs);
      skipped = std::max(skipped, figures.skipped);
      lostLater += std::max(0LL, figures.lostLater);
    }
    std::printf("%-7s %7d %4zu %9.0f %11s %11s %8lld %10lld\n", "slowest", count, index,
                run.startMs, Milliseconds(delivered < 1e9 ? delivered : -1).c_str(),
                Milliseconds(allDrawn ? drawn : -1).c_str(), skipped, lostLater);
  }
}

std::vector<int> ParseCounts(const char* text) {
  std::vector<int> counts;
  for (const char* at = text; *at != '\0';) {
    char* end = nullptr;
    const long count = std::strtol(at, &end, 10);
    if (end == at || count < 1 || count > 8) return {};
    counts.push_back(static_cast<int>(count));
    at = *end == ',' ? end + 1 : end;
  }
  return counts;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> counts{1, 4, 8};
  int runs = 3;
  // The screen shows the renderer's picture only where the GDI renderer draws; the default
  // prefix's renderer draws a child window that never reaches it.
  bool screen = true;
  int playSeconds = 0;
  bool startAtOnce = false;
  bool understood = true;
  for (int i = 1; i < argc && understood; ++i) {
    const std::string option = argv[i];
    if (option == "--no-screen") {
      screen = false;
    } else if (option == "--at-once") {
      startAtOnce = true;
    } else if (option == "--streams" && i + 1 < argc) {
      counts = ParseCounts(argv[++i]);
    } else if (option == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (option == "--play" && i + 1 < argc) {
      playSeconds = std::atoi(argv[++i]);
      understood = playSeconds > 0;
    } else {
      understood = false;
    }
  }
  if (!understood || counts.empty() || runs < 1) {
    std::fprintf(stderr,
                 "usage: telvoro-first-picture-benchmark [--streams 1,4,8] [--runs R] "
                 "[--no-screen] [--play S] [--at-once]\n");
    return 2;
  }
  // The per-frame lines would cost more than what is measured.
  if (std::getenv("TELVORO_LOG") == nullptr) SetEnvironmentVariableA("TELVORO_LOG", "off");
  const TelvoroLibrary& library = TelvoroLibrary::Get();
  if (library.Module() == nullptr || library.Init() != 1) return 1;
  // One window for every run: destroying a top-level window costs seconds here.
  HostWindow host(kWidth, kHeight);
  std::printf(
      "%-7s %4s %6s %9s %11s %11s %8s %10s  (ms from the call of Telvoro_Start, "
      "%d-bit; the slowest stream's figures, the lost later of all)\n",
      "streams", "run", "stream", "start", "1st sample", "1st picture", "skipped", "lost later",
      static_cast<int>(sizeof(void*) * 8));
  for (int count : counts) {
    std::vector<Run> played;
    for (int index = 0; index < runs; ++index) {
      played.push_back(PlayOnce(library, host.Handle(), count, screen, playSeconds, startAtOnce));
      PrintRun(count, index, played.back());
      std::fflush(stdout);
    }
    PrintSummary(count, played);
    std::fflush(stdout);
  }
  library.Uninit();
  return 0;
}
