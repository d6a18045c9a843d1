// telvoro-demo: a Win32 host of Telvoro.dll. It opens --playbacks N (default 1) playbacks of the
// stream server, each in a top-level window of its own, side by side: each asks the server
// which streams it offers, plays all of them in its window and keeps the streams' tiles at the
// size of its client area. Closing a window stops and closes its playback; once every window
// is closed the library is uninitialised. Each title shows each stream's frame rate, dropped
// packets and frame gaps once a second, and says when the connection to the server is lost, until
// it is back. With --resize-after it enlarges its windows once after that time. With --seconds it
// closes them after that time, first saving their client areas side by side as one BMP file when
// --screenshot names one, and the first window's first stream's last frame when --snapshot
// names a file. With --record it records that stream to an AVI file while it plays. With --sound
// the first window plays the sound of its first audio stream (every stream starts muted). With
// --count-frames it prints, once a second, the frames its streams have delivered so far, which
// scripts/run-demo.sh's measuring divides the CPU time by.
// Everything runs on the program's one thread, which owns the windows.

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
    "                    [--snapshot FILE.bmp] [--record FILE.avi] [--playbacks N]\n"
    "                    [--size WIDTH HEIGHT] [--sound] [--count-frames] [ADDRESS [PORT]]\n"
    "  ADDRESS     the stream server's IPv4 address (default 127.0.0.1)\n"
    "  PORT        its TCP port (default 5500)\n"
    "  --seconds N close the window after N seconds (default: when the user closes it)\n"
    "  --resize-after N  enlarge the window to a client area of 800x600 after N seconds\n"
    "  --screenshot FILE.bmp  save the window's client area just before closing it\n"
    "  --snapshot FILE.bmp    save the first stream's last frame just before closing\n"
    "  --record FILE.avi      record the first stream to FILE.avi while it plays\n"
    "  --playbacks N          N playbacks (1 to 16), each in a window of its own (default 1)\n"
    "  --sound                unmute the first window's first audio stream\n"
    "  --size WIDTH HEIGHT    each window's client area at the start (default 640 480, with\n"
    "                         several playbacks 400 300)\n"
    "  --count-frames         print the frames delivered so far once a second\n";

constexpr wchar_t kWindowClass[] = L"TelvoroDemoHost";
// The client area at the start and after --resize-after; several playbacks' windows are smaller,
// so that they stand side by side on the screen at either size.
constexpr SIZE kClientSize = {640, 480};
constexpr SIZE kResizedSize = {800, 600};
constexpr SIZE kSideBySideSize = {400, 300};
constexpr SIZE kSideBySideResizedSize = {480, 360};
constexpr UINT_PTR kCloseTimer = 1;
constexpr UINT_PTR kResizeTimer = 2;
constexpr UINT_PTR kStatusTimer = 3;
constexpr UINT kLibraryEvent = WM_APP + 1;
constexpr int kMaxPlaybacks = 16;
// Room between windows placed side by side.
constexpr int kWindowGap = 8;

struct Options {
  const char* address = "127.0.0.1";
  int port = 5500;
  int seconds = 0;
  int resizeAfter = 0;
  const char* screenshot = nullptr;
  const char* snapshot = nullptr;
  const char* record = nullptr;
  int playbacks = 1;
  bool sound = false;
  SIZE size = {0, 0};  // the client area at the start; 0 x 0 for the default
  bool countFrames = false;
};

// One window and its playback: the streams being played and what the library has told about
// them.
struct View {
  HWND window = nullptr;
  TelvoroPlayback playback = 0;
  int streams[TELVORO_MAX_STREAMS] = {};
  int count = 0;
  bool connectionLost = false;
  char title[512] = {};  // the title last set
};

// What the window procedure needs; set by main before the windows exist.
Options options;
View views[kMaxPlaybacks];
int openWindows = 0;
int framesCounted = 0;  // the lines of --count-frames printed so far

View* ViewOf(HWND window) {
  for (int i = 0; i < options.playbacks; ++i) {
    if (views[i].window == window) return &views[i];
  }
  return nullptr;
}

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
    } else if (std::strcmp(argument, "--size") == 0 && i + 2 < argc) {
      int width = 0;
      int height = 0;
      if (!ReadNumber(argv[++i], 16, 4096, &width) || !ReadNumber(argv[++i], 16, 4096, &height)) {
        return false;
      }
      options.size = {width, height};
    } else if (std::strcmp(argument, "--sound") == 0) {
      options.sound = true;
    } else if (std::strcmp(argument, "--count-frames") == 0) {
      options.countFrames = true;
    } else if (std::strcmp(argument, "--playbacks") == 0 && hasValue) {
      if (!ReadNumber(argv[++i], 1, kMaxPlaybacks, &options.playbacks)) return false;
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

// The windows' client areas as the screen shows them, video windows included, side by side in
// the order of the views, kWindowGap black columns apart.
bool SaveScreenshot(const char* path) {
  RECT client = {};
  GetClientRect(views[0].window, &client);
  const int width = client.right;
  const int height = client.bottom;
  const int count = options.playbacks;
  const int totalWidth = count * width + (count - 1) * kWindowGap;
  const size_t stride = CaptureStride(totalWidth);
  std::vector<uint8_t> pixels(stride * height);
  for (int i = 0; i < count; ++i) {
    const std::vector<uint8_t> part = CaptureClient(views[i].window, width, height);
    if (part.empty()) return false;
    const size_t partStride = CaptureStride(width);
    const size_t left = static_cast<size_t>(i) * (width + kWindowGap) * 3;
    for (int row = 0; row < height; ++row) {
      std::memcpy(&pixels[row * stride + left], &part[row * partStride],
                  static_cast<size_t>(width) * 3);
    }
  }
  return WriteBmp(path, totalWidth, height, pixels);
}

SIZE ClientSize(bool resized) {
  if (!resized && options.size.cx > 0) return options.size;
  if (options.playbacks == 1) return resized ? kResizedSize : kClientSize;
  return resized ? kSideBySideResizedSize : kSideBySideSize;
}

// Gives the window a client area of width x height; its WM_SIZE passes the size on.
void ResizeClientArea(HWND window, int width, int height) {
  const DWORD style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
  RECT frame = {0, 0, width, height};
  AdjustWindowRect(&frame, style, FALSE);
  SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// "Telvoro demo - 0: 25 fps, 0 dropped, 0 gaps | 1: ..." and the connection's state; with
// several playbacks "Telvoro demo 2 - ...". The title is set only when it changes: setting it
// costs the window's thread, Wine's server and the window manager work each time.
void ShowStatus(View& view) {
  char title[512];
  int length = options.playbacks == 1 ? std::snprintf(title, sizeof title, "Telvoro demo")
                                      : std::snprintf(title, sizeof title, "Telvoro demo %d",
                                                      static_cast<int>(&view - views) + 1);
  for (int i = 0; i < view.count && length < static_cast<int>(sizeof title); ++i) {
    TelvoroStreamStats stats = {};
    stats.cbSize = sizeof stats;
    if (Telvoro_GetPlaybackStreamStats(view.playback, view.streams[i], &stats) != 0) continue;
    length += std::snprintf(title + length, sizeof title - length,
                            "%s%d: %.0f fps, %llu dropped, %llu gaps", i == 0 ? " - " : " | ",
                            stats.streamNumber, stats.framesPerSecond, stats.packetsDropped,
                            stats.frameGaps);
  }
  if (view.connectionLost && length < static_cast<int>(sizeof title)) {
    std::snprintf(title + length, sizeof title - length, " - connection lost");
  }
  if (std::strcmp(title, view.title) == 0) return;
  std::memcpy(view.title, title, sizeof title);
  SetWindowTextA(view.window, title);
}

// The pictures every stream has handed to its renderer so far: an H.264 stream's decoded
// pictures, any other stream's samples.
unsigned long long FramesDelivered() {
  unsigned long long frames = 0;
  for (int v = 0; v < options.playbacks; ++v) {
    for (int i = 0; i < views[v].count; ++i) {
      TelvoroStreamStats stats = {};
      stats.cbSize = sizeof stats;
      if (Telvoro_GetPlaybackStreamStats(views[v].playback, views[v].streams[i], &stats) != 0) {
        continue;
      }
      frames += stats.framesDecoded != 0 ? stats.framesDecoded : stats.framesDelivered;
    }
  }
  return frames;
}

// "telvoro-demo: second 4, frames delivered 400", from the first window's status timer.
void PrintFrameCount() {
  std::fprintf(stderr, "telvoro-demo: second %d, frames delivered %llu\n", ++framesCounted,
               FramesDelivered());
  std::fflush(stderr);
}

void SaveFirstStream(const char* path) {
  const View& first = views[0];
  if (first.count > 0 &&
      Telvoro_SavePlaybackSnapshot(first.playback, first.streams[0], path) == 0) {
    std::fprintf(stderr, "telvoro-demo: saved stream %d's last frame as %s\n", first.streams[0],
                 path);
    return;
  }
  std::fprintf(stderr, "telvoro-demo: could not save a snapshot (%d)\n", Telvoro_GetLastError());
}

void StartRecordingFirstStream() {
  const View& first = views[0];
  if (first.count > 0 &&
      Telvoro_StartPlaybackRecording(first.playback, first.streams[0], options.record) == 0) {
    std::fprintf(stderr, "telvoro-demo: recording stream %d to %s\n", first.streams[0],
                 options.record);
    return;
  }
  std::fprintf(stderr, "telvoro-demo: could not record to %s (%d)\n", options.record,
               Telvoro_GetLastError());
}

// A video stream, or an audio stream that plays silent, refuses to be unmuted.
void UnmuteFirstAudioStream() {
  const View& first = views[0];
  for (int i = 0; i < first.count; ++i) {
    if (Telvoro_SetPlaybackStreamMute(first.playback, first.streams[i], 0) != 0) continue;
    std::fprintf(stderr, "telvoro-demo: playing the sound of stream %d\n", first.streams[i]);
    return;
  }
  std::fprintf(stderr, "telvoro-demo: no stream with sound (%d)\n", Telvoro_GetLastError());
}

void StopRecordingFirstStream() {
  const View& first = views[0];
  TelvoroStreamStats stats = {};
  stats.cbSize = sizeof stats;
  Telvoro_GetPlaybackStreamStats(first.playback, first.streams[0], &stats);
  const int stopped = Telvoro_StopPlaybackRecording(first.playback, first.streams[0]);
  std::fprintf(stderr, "telvoro-demo: %s %s: %llu frames recorded, %llu dropped\n",
               stopped == 0 ? "recorded" : "the recording ended early in", options.record,
               stats.framesRecorded, stats.recordingDrops);
}

// The close timer, in the first window: the screenshot and the snapshot while every window
// still plays, then every window is closed.
void CloseEverything() {
  if (options.screenshot != nullptr) {
    if (SaveScreenshot(options.screenshot)) {
      std::fprintf(stderr, "telvoro-demo: saved %s\n", options.screenshot);
    } else {
      std::fprintf(stderr, "telvoro-demo: could not save %s\n", options.screenshot);
    }
  }
  if (options.snapshot != nullptr) SaveFirstStream(options.snapshot);
  for (int i = 0; i < options.playbacks; ++i) {
    char title[512];
    GetWindowTextA(views[i].window, title, sizeof title);
    std::fprintf(stderr, "telvoro-demo: last status: %s\n", title);
    PostMessageW(views[i].window, WM_CLOSE, 0, 0);
  }
}

// Events: LOWORD(wParam) is the event, HIWORD(wParam) the playback it concerns.
void TakeEvent(WPARAM wParam, LPARAM lParam) {
  const WORD event = LOWORD(wParam);
  for (int i = 0; i < options.playbacks; ++i) {
    View& view = views[i];
    if (view.playback != static_cast<TelvoroPlayback>(HIWORD(wParam))) continue;
    if (event == TELVORO_EVENT_CONNECTION_LOST) {
      view.connectionLost = true;
      std::fprintf(stderr, "telvoro-demo: playback %d lost the connection to the server\n", i + 1);
      ShowStatus(view);
    }
    if (event == TELVORO_EVENT_RECONNECTED) {
      view.connectionLost = false;
      ShowStatus(view);
    }
    if (event == TELVORO_EVENT_AUDIO_UNAVAILABLE) {
      std::fprintf(stderr, "telvoro-demo: audio stream %d plays silent: no sound device\n",
                   static_cast<int>(lParam));
    }
    if (event == TELVORO_EVENT_RECORDING_FAILED) {
      std::fprintf(stderr, "telvoro-demo: recording stream %d failed (disk full or gone)\n",
                   static_cast<int>(lParam));
    }
  }
}

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  View* view = ViewOf(window);
  if (view == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_SIZE:
      // Refused until the playback has started.
      Telvoro_ResizePlayback(view->playback, LOWORD(lParam), HIWORD(lParam));
      return 0;
    case kLibraryEvent:
      TakeEvent(wParam, lParam);
      return 0;
    case WM_TIMER:
      if (wParam == kStatusTimer) {
        ShowStatus(*view);
        if (options.countFrames && view == &views[0]) PrintFrameCount();
        return 0;
      }
      if (wParam == kResizeTimer) {
        KillTimer(window, kResizeTimer);
        ResizeClientArea(window, ClientSize(true).cx, ClientSize(true).cy);
        return 0;
      }
      if (wParam != kCloseTimer) break;
      KillTimer(window, kCloseTimer);
      CloseEverything();
      return 0;
    case WM_CLOSE:
      if (options.record != nullptr && view == &views[0]) StopRecordingFirstStream();
      Telvoro_ClosePlayback(view->playback);
      view->playback = 0;
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      if (--openWindows == 0) PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

bool RegisterWindowClass() {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = HostWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  windowClass.lpszClassName = kWindowClass;
  return RegisterClassW(&windowClass) != 0;
}

// The index-th window, its left edge far enough after the windows before it that they stand
// side by side at their resized size too.
HWND CreateHostWindow(int index) {
  const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  RECT frame = {0, 0, ClientSize(false).cx, ClientSize(false).cy};
  AdjustWindowRect(&frame, style, FALSE);
  RECT resized = {0, 0, ClientSize(true).cx, ClientSize(true).cy};
  AdjustWindowRect(&resized, style, FALSE);
  const int left = index * (resized.right - resized.left + kWindowGap);
  return CreateWindowW(kWindowClass, L"Telvoro demo", style, left, 0, frame.right - frame.left,
                       frame.bottom - frame.top, nullptr, nullptr, GetModuleHandleW(nullptr),
                       nullptr);
}

// Opens the view's playback and starts all its streams in its window: false, having said why,
// when that fails.
bool OpenAndStart(View* view) {
  if (Telvoro_OpenPlayback(options.address, options.port, view->streams, &view->count,
                           &view->playback) != 0) {
    std::fprintf(stderr, "telvoro-demo: no streams from %s:%d (%d)\n", options.address,
                 options.port, Telvoro_GetLastError());
    return false;
  }
  ShowWindow(view->window, SW_SHOWNORMAL);
  RECT client = {};
  GetClientRect(view->window, &client);
  Telvoro_SetPlaybackNotifyWindow(view->playback, view->window, kLibraryEvent);
  if (Telvoro_StartPlayback(view->playback, view->streams, view->count, view->window, client.right,
                            client.bottom) != 0) {
    std::fprintf(stderr, "telvoro-demo: the streams could not be started (%d)\n",
                 Telvoro_GetLastError());
    return false;
  }
  return true;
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
  if (!RegisterWindowClass()) {
    std::fprintf(stderr, "telvoro-demo: no window\n");
    Telvoro_Uninit();
    return 1;
  }
  for (int i = 0; i < options.playbacks; ++i) {
    views[i].window = CreateHostWindow(i);
    if (views[i].window == nullptr) {
      std::fprintf(stderr, "telvoro-demo: no window\n");
      Telvoro_Uninit();
      return 1;
    }
    ++openWindows;
    // Telvoro_Uninit closes whatever was opened.
    if (!OpenAndStart(&views[i])) {
      Telvoro_Uninit();
      return 1;
    }
    SetTimer(views[i].window, kStatusTimer, 1000, nullptr);
    if (options.resizeAfter > 0) {
      SetTimer(views[i].window, kResizeTimer, options.resizeAfter * 1000u, nullptr);
    }
  }
  if (options.record != nullptr) StartRecordingFirstStream();
  if (options.sound) UnmuteFirstAudioStream();
  if (options.seconds > 0) SetTimer(views[0].window, kCloseTimer, options.seconds * 1000u, nullptr);
  const int result = RunMessageLoop();
  Telvoro_Uninit();
  return result;
}
