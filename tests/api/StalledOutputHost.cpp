// telvoro-stalled-host: a host of Telvoro.dll for the stalled output test, which starts it with
// its standard output on a pipe that nobody reads for a while.
//
//   telvoro-stalled-host PORT PLAY_MS SAMPLE_MS EVENT_PREFIX REPORT MODE
//
// It plays both streams of the server at 127.0.0.1:PORT in its window for PLAY_MS, looking at
// the first stream's tile every 250 ms during the first SAMPLE_MS, then calls Telvoro_Stop.
// MODE "uninit-later": it first waits until the picture has stood still for a second (the
// frames have ended and been shown), stops, sets the event EVENT_PREFIX-stopped, waits for
// EVENT_PREFIX-go (the test has drained the pipe meanwhile), then calls Telvoro_Uninit. MODE
// "uninit-stalled": it stops while the frames still come, calls Telvoro_Uninit and FreeLibrary
// at once, sets the event, and waits for the go. It then writes key=value lines to REPORT and
// exits 0; it exits 2 when it could not play at all.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/Telvoro.h"
#include "tests/api/ApiTestHelpers.h"
#include "tests/api/HostWindow.h"
#include "tools/demo/WindowCapture.h"

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr DWORD kSamplePeriodMs = 250;
constexpr DWORD kGoLimitMs = 120000;
constexpr int kStillSamples = 4;  // a second without a new picture
constexpr DWORD kSettleLimitMs = 60000;

struct Library {
  HMODULE module = nullptr;
  Telvoro_InitProc Init = nullptr;
  Telvoro_InitStreamProc InitStream = nullptr;
  Telvoro_StartProc Start = nullptr;
  Telvoro_StopProc Stop = nullptr;
  Telvoro_UninitProc Uninit = nullptr;
};

template <class Proc>
void Resolve(HMODULE module, const char* name, Proc* proc) {
  *proc = reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

bool Load(Library* library) {
  library->module = LoadLibraryW(L"Telvoro.dll");
  if (library->module == nullptr) return false;
  Resolve(library->module, "Telvoro_Init", &library->Init);
  Resolve(library->module, "Telvoro_InitStream", &library->InitStream);
  Resolve(library->module, "Telvoro_Start", &library->Start);
  Resolve(library->module, "Telvoro_Stop", &library->Stop);
  Resolve(library->module, "Telvoro_Uninit", &library->Uninit);
  return library->Init && library->InitStream && library->Start && library->Stop && library->Uninit;
}

double NowMs() {
  LARGE_INTEGER frequency;
  LARGE_INTEGER now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return 1000.0 * static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

HANDLE OpenEvent(const std::string& prefix, const char* suffix) {
  return CreateEventA(nullptr, TRUE, FALSE, (prefix + suffix).c_str());
}

// How often the picture was looked at, and how often it was the same as the time before.
struct PictureWatch {
  int samples = 0;
  int unchanged = 0;
};

PictureWatch WatchPicture(const HostWindow& host, DWORD sampleMs) {
  PictureWatch watch;
  std::vector<uint8_t> last;
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < sampleMs) {
    HostWindow::Pump(kSamplePeriodMs);
    const std::vector<HWND> children = host.Children();
    std::vector<uint8_t> picture;
    if (!children.empty()) picture = CaptureClient(children.front(), kWidth, kHeight);
    ++watch.samples;
    if (picture.empty() || picture == last) ++watch.unchanged;
    last = std::move(picture);
  }
  return watch;
}

// Waits until the picture has not changed for kStillSamples looks in a row, at most
// kSettleLimitMs; then a second more, for the other stream's renderer.
void WaitUntilPictureSettles(const HostWindow& host) {
  std::vector<uint8_t> last;
  int still = 0;
  const DWORD start = GetTickCount();
  while (still < kStillSamples && GetTickCount() - start < kSettleLimitMs) {
    HostWindow::Pump(kSamplePeriodMs);
    const std::vector<HWND> children = host.Children();
    std::vector<uint8_t> picture;
    if (!children.empty()) picture = CaptureClient(children.front(), kWidth, kHeight);
    still = picture == last ? still + 1 : 0;
    last = std::move(picture);
  }
  HostWindow::Pump(1000);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) return 2;
  const int port = std::atoi(argv[1]);
  const DWORD playMs = static_cast<DWORD>(std::atoi(argv[2]));
  const DWORD sampleMs = static_cast<DWORD>(std::atoi(argv[3]));
  const std::string prefix = argv[4];
  const char* reportPath = argv[5];
  const bool uninitStalled = std::strcmp(argv[6], "uninit-stalled") == 0;
  const HANDLE stopped = OpenEvent(prefix, "-stopped");
  const HANDLE go = OpenEvent(prefix, "-go");

  Library library;
  HostWindow host(400, 300);
  if (!Load(&library) || host.Handle() == nullptr) return 2;
  library.Init();
  int streams[TELVORO_MAX_STREAMS] = {};
  int count = 0;
  if (library.InitStream(streams, &count, "127.0.0.1", port) != 0 || count != 2) return 2;
  // Two tiles side by side, each the frames' size.
  if (library.Start(streams, count, host.Handle(), 2 * kWidth, kHeight) != 0) return 2;

  const DWORD begin = GetTickCount();
  // The first picture takes a moment; the watch starts once the window shows one.
  HostWindow::PumpUntil([&] { return host.Children().size() == 2; }, 10000);
  HostWindow::Pump(1000);
  const PictureWatch watch = WatchPicture(host, sampleMs);
  const DWORD played = GetTickCount() - begin;
  if (played < playMs) HostWindow::Pump(playMs - played);
  if (!uninitStalled) WaitUntilPictureSettles(host);

  // Stop is refused until the graph runs, which it does by now.
  double stopStart = NowMs();
  int stopResult = library.Stop();
  const double stopMs = NowMs() - stopStart;

  double uninitMs = 0;
  int threadsLeft = -1;
  auto uninit = [&] {
    const double uninitStart = NowMs();
    library.Uninit();
    uninitMs = NowMs() - uninitStart;
    threadsLeft = ThreadsStartedIn(library.module);
  };
  if (uninitStalled) {
    uninit();
    FreeLibrary(library.module);
  }
  SetEvent(stopped);
  const bool released = WaitForSingleObject(go, kGoLimitMs) == WAIT_OBJECT_0;
  if (!uninitStalled) uninit();

  FILE* report = std::fopen(reportPath, "w");
  if (report == nullptr) return 2;
  std::fprintf(report,
               "samples=%d\nunchanged=%d\nstop=%d\nstop_ms=%.1f\nuninit_ms=%.1f\n"
               "threads_left=%d\nreleased=%d\n",
               watch.samples, watch.unchanged, stopResult, stopMs, uninitMs, threadsLeft,
               released ? 1 : 0);
  std::fclose(report);
  return 0;
}
