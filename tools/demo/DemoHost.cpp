// telvoro-demo: a Win32 host of Telvoro.dll. It asks the stream server which streams it offers,
// plays all of them in its window, keeps the streams' tiles at the size of its client area, and
// stops and uninitialises the library when the window closes. Its title shows each stream's
// frame rate, dropped packets and frame gaps once a second, and says when the connection to the
// server is lost. With --resize-after it enlarges its window once after that time. With
// --seconds it closes itself after that time, first saving its client area as a BMP file when
// --screenshot names one, and the first stream's last frame when --snapshot names a file.
// With --record it records the first stream to an AVI file while it plays.
// Everything runs on the program's one thread, which owns the window.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "api/Telvoro.h"
#include "tools/demo/WindowCapture.h"

namespace {

constexpr char kUsage[] =
    "usage: telvoro-demo [--seconds N] [--resize-after N] [--screenshot FILE.bmp]\n"
    "                    [--snapshot FILE.bmp] [--record FILE.avi] [ADDRESS [PORT]]\n"
    "  ADDRESS     the stream server's IPv4 address (default 127.0.0.1)\n"
    "  PORT        its TCP port (default 5500)\n"
    "  --seconds N close the window after N seconds (default: when the user closes it)\n"
    "  --resize-after N  enlarge the window to a client area of 800x600 after N seconds\n"
    "  --screenshot FILE.bmp  save the window's client area just before closing it\n"
    "  --snapshot FILE.bmp    save the first stream's last frame just before closing\n"
    "  --record FILE.avi      record the first stream to FILE.avi while it plays\n";

constexpr wchar_t kWindowClass[] = L"TelvoroDemoHost";
constexpr int kClientWidth = 640;
constexpr int kClientHeight = 480;
constexpr int kResizedWidth = 800;
constexpr int kResizedHeight = 600;
constexpr UINT_PTR kCloseTimer = 1;
constexpr UINT_PTR kResizeTimer = 2;
constexpr UINT_PTR kStatusTimer = 3;
constexpr UINT kLibraryEvent = WM_APP + 1;

struct Options {
  const char* address = "127.0.0.1";
  int port = 5500;
  int seconds = 0;
  int resizeAfter = 0;
  const char* screenshot = nullptr;
  const char* snapshot = nullptr;
  const char* record = nullptr;
};

// The streams being played and what the library has told about them.
struct Playback {
  int streams[TELVORO_MAX_STREAMS] = {};
  int count = 0;
  bool connectionLost = false;
};

// What the window procedure needs; set by main before the window exists.
Options options;
Playback playback;

bool ReadNumber(const char* text, long low, long high, int* value) {
  char* end = nullptr;
  const long parsed = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || parsed < low || parsed > high) return false;
  *value = static_cast<int>(parsed);
  return true;
}

bool ParseCommandLine(int argc, char** argv) {
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(argument, "--seconds") == 0 && hasValue) {
      if (!ReadNumber(argv[++i], 1, 86400, &options.seconds)) return false;
    } else if (std::strcmp(argument, "--resize-after") == 0 && hasValue) {
      if (!ReadNumber(argv[++i], 1, 86400, &options.resizeAfter)) return false;
    } else if (std::strcmp(argument, "--screenshot") == 0 && hasValue) {
      options.screenshot = argv[++i];
    } else if (std::strcmp(argument, "--snapshot") == 0 && hasValue) {
      options.snapshot = argv[++i];
    } else if (std::strcmp(argument, "--record") == 0 && hasValue) {
      options.record = argv[++i];
    } else if (argument[0] == '-') {
      return false;
    } else if (positional == 0) {
      options.address = argument;
      ++positional;
    } else if (positional == 1) {
      if (!ReadNumber(argument, 1, 65535, &options.port)) return false;
      ++positional;
    } else {
      return false;
    }
  }
  return true;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileOwner = std::unique_ptr<std::FILE, FileCloser>;

bool WriteBmp(const char* path, int width, int height, const std::vector<uint8_t>& pixels) {
  FileOwner file(std::fopen(path, "wb"));
  if (!file) return false;
  BITMAPINFOHEADER header = {};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;  // bottom-up
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(pixels.size());
  BITMAPFILEHEADER fileHeader = {};
  fileHeader.bfType = 0x4D42;  // "BM"
  fileHeader.bfOffBits = sizeof fileHeader + sizeof header;
  fileHeader.bfSize = fileHeader.bfOffBits + header.biSizeImage;
  return std::fwrite(&fileHeader, sizeof fileHeader, 1, file.get()) == 1 &&
         std::fwrite(&header, sizeof header, 1, file.get()) == 1 &&
         std::fwrite(pixels.data(), pixels.size(), 1, file.get()) == 1;
}

// The client area as the screen shows it, video window included.
bool SaveScreenshot(HWND window, const char* path) {
  RECT client = {};
  GetClientRect(window, &client);
  const std::vector<uint8_t> pixels = CaptureClient(window, client.right, client.bottom);
  return !pixels.empty() && WriteBmp(path, client.right, client.bottom, pixels);
}

// Gives the window a client area of width x height; its WM_SIZE passes the size on.
void ResizeClientArea(HWND window, int width, int height) {
  const DWORD style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
  RECT frame = {0, 0, width, height};
  AdjustWindowRect(&frame, style, FALSE);
  SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// "Telvoro demo - 0: 25 fps, 0 dropped, 0 gaps | 1: ..." and the connection's state.
void ShowStatus(HWND window) {
  char title[512];
  int length = std::snprintf(title, sizeof title, "Telvoro demo");
  for (int i = 0; i < playback.count && length < static_cast<int>(sizeof title); ++i) {
    TelvoroStreamStats stats = {};
    stats.cbSize = sizeof stats;
    if (Telvoro_GetStreamStats(playback.streams[i], &stats) != 0) continue;
    length += std::snprintf(title + length, sizeof title - length,
                            "%s%d: %.0f fps, %llu dropped, %llu gaps", i == 0 ? " - " : " | ",
                            stats.streamNumber, stats.framesPerSecond, stats.packetsDropped,
                            stats.frameGaps);
  }
  if (playback.connectionLost && length < static_cast<int>(sizeof title)) {
    std::snprintf(title + length, sizeof title - length, " - connection lost");
  }
  SetWindowTextA(window, title);
}

bool LeftCom(int initStreamError) {
  return initStreamError == TELVORO_ERROR_CONNECTION ||
         initStreamError == TELVORO_ERROR_TIMED_OUT ||
         initStreamError == TELVORO_ERROR_MALFORMED_REPLY ||
         initStreamError == TELVORO_ERROR_OUT_OF_MEMORY;
}

void SaveFirstStream(const char* path) {
  if (playback.count > 0 && Telvoro_SaveSnapshot(playback.streams[0], path) == 0) {
    std::fprintf(stderr, "telvoro-demo: saved stream %d's last frame as %s\n", playback.streams[0],
                 path);
    return;
  }
  std::fprintf(stderr, "telvoro-demo: could not save a snapshot (%d)\n", Telvoro_GetLastError());
}

void StartRecordingFirstStream() {
  if (playback.count > 0 && Telvoro_StartRecording(playback.streams[0], options.record) == 0) {
    std::fprintf(stderr, "telvoro-demo: recording stream %d to %s\n", playback.streams[0],
                 options.record);
    return;
  }
  std::fprintf(stderr, "telvoro-demo: could not record to %s (%d)\n", options.record,
               Telvoro_GetLastError());
}

void StopRecordingFirstStream() {
  TelvoroStreamStats stats = {};
  stats.cbSize = sizeof stats;
  Telvoro_GetStreamStats(playback.streams[0], &stats);
  const int stopped = Telvoro_StopRecording(playback.streams[0]);
  std::fprintf(stderr, "telvoro-demo: %s %s: %llu frames recorded, %llu dropped\n",
               stopped == 0 ? "recorded" : "the recording ended early in", options.record,
               stats.framesRecorded, stats.recordingDrops);
}

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      // The library acts on it only while the graph runs.
      Telvoro_SetSize(LOWORD(lParam), HIWORD(lParam));
      return 0;
    case kLibraryEvent:
      if (wParam == TELVORO_EVENT_CONNECTION_LOST) {
        playback.connectionLost = true;
        std::fprintf(stderr, "telvoro-demo: the connection to the server was lost\n");
        ShowStatus(window);
      }
      if (wParam == TELVORO_EVENT_RECORDING_FAILED) {
        std::fprintf(stderr, "telvoro-demo: recording stream %d failed (disk full or gone)\n",
                     static_cast<int>(lParam));
      }
      return 0;
    case WM_TIMER:
      if (wParam == kStatusTimer) {
        ShowStatus(window);
        return 0;
      }
      if (wParam == kResizeTimer) {
        KillTimer(window, kResizeTimer);
        ResizeClientArea(window, kResizedWidth, kResizedHeight);
        return 0;
      }
      if (wParam != kCloseTimer) break;
      KillTimer(window, kCloseTimer);
      if (options.screenshot != nullptr) {
        if (SaveScreenshot(window, options.screenshot)) {
          std::fprintf(stderr, "telvoro-demo: saved %s\n", options.screenshot);
        } else {
          std::fprintf(stderr, "telvoro-demo: could not save %s\n", options.screenshot);
        }
      }
      if (options.snapshot != nullptr) SaveFirstStream(options.snapshot);
      {
        char title[512];
        GetWindowTextA(window, title, sizeof title);
        std::fprintf(stderr, "telvoro-demo: last status: %s\n", title);
      }
      PostMessageW(window, WM_CLOSE, 0, 0);
      return 0;
    case WM_CLOSE:
      if (options.record != nullptr) StopRecordingFirstStream();
      // -1 when the graph has ended by itself; Telvoro_Uninit then takes the rest down.
      Telvoro_Stop();
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

HWND CreateHostWindow() {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = HostWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  windowClass.lpszClassName = kWindowClass;
  if (RegisterClassW(&windowClass) == 0) return nullptr;
  const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  RECT frame = {0, 0, kClientWidth, kClientHeight};
  AdjustWindowRect(&frame, style, FALSE);
  return CreateWindowW(kWindowClass, L"Telvoro demo", style, CW_USEDEFAULT, CW_USEDEFAULT,
                       frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                       GetModuleHandleW(nullptr), nullptr);
}

int RunMessageLoop() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

}  // namespace

int main(int argc, char** argv) {
  if (!ParseCommandLine(argc, argv)) {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
  }
  Telvoro_Init();
  if (Telvoro_InitStream(playback.streams, &playback.count, options.address, options.port) != 0) {
    const int reason = Telvoro_GetLastError();
    std::fprintf(stderr, "telvoro-demo: no streams from %s:%d (%d)\n", options.address,
                 options.port, reason);
    // When the server could not be asked, or memory ran out, the library has left COM already.
    if (!LeftCom(reason)) Telvoro_Uninit();
    return 1;
  }
  const HWND window = CreateHostWindow();
  if (window == nullptr) {
    std::fprintf(stderr, "telvoro-demo: no window\n");
    Telvoro_Uninit();
    return 1;
  }
  ShowWindow(window, SW_SHOWNORMAL);
  RECT client = {};
  GetClientRect(window, &client);
  Telvoro_SetNotifyWindow(window, kLibraryEvent);
  if (Telvoro_Start(playback.streams, playback.count, window, client.right, client.bottom) != 0) {
    std::fprintf(stderr, "telvoro-demo: the streams could not be started\n");
    DestroyWindow(window);
    Telvoro_Uninit();
    return 1;
  }
  if (options.record != nullptr) StartRecordingFirstStream();
  SetTimer(window, kStatusTimer, 1000, nullptr);
  if (options.seconds > 0) SetTimer(window, kCloseTimer, options.seconds * 1000u, nullptr);
  if (options.resizeAfter > 0) {
    SetTimer(window, kResizeTimer, options.resizeAfter * 1000u, nullptr);
  }
  const int result = RunMessageLoop();
  Telvoro_Uninit();
  return result;
}
