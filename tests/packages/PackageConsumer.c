/* An integrator's program built against a release folder of Telvoro: plays the first stream
 * that the server at 127.0.0.1:PORT offers until ten frames have been delivered, then prints
 * one line with the frame count and the layout of TelvoroStreamStats and TelvoroPlaybackState as
 * this compiler sees it, and exits 0 (1 when the stream did not play). Built by the CMake consumer
 * with MinGW, and with clang for the MSVC ABI without any runtime library
 * (TELVORO_CONSUMER_NO_CRT): it uses only Telvoro.h and the few system functions that windows.h
 * declares. */
#include <windows.h>

#include "Telvoro.h"

#define FRAMES_WANTED 10
#define LIMIT_MS 20000

static void Print(const char* text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, (DWORD)lstrlenA(text), &written, NULL);
}

/* The last number on the command line. */
static int PortFromCommandLine(void) {
  const char* line = GetCommandLineA();
  int port = 0;
  int inNumber = 0;
  for (; *line != '\0'; ++line) {
    if (*line >= '0' && *line <= '9') {
      port = inNumber ? port * 10 + (*line - '0') : *line - '0';
      inNumber = 1;
    } else {
      inNumber = 0;
    }
  }
  return port;
}

static void PumpMessages(void) {
  MSG message;
  while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

static int Play(int port) {
  char line[256];
  int streams[TELVORO_MAX_STREAMS];
  int count = 0;
  TelvoroStreamStats stats;
  HWND window;
  DWORD begin;

  Telvoro_Init();
  if (Telvoro_InitStream(streams, &count, "127.0.0.1", port) != 0 || count < 1) {
    wsprintfA(line, "InitStream failed: error %d\n", Telvoro_GetLastError());
    Print(line);
    return 1;
  }
  window = CreateWindowExA(0, "STATIC", "Telvoro consumer", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                           340, 260, NULL, NULL, GetModuleHandleA(NULL), NULL);
  if (Telvoro_Start(streams, 1, window, 320, 240) != 0) {
    wsprintfA(line, "Start failed: error %d\n", Telvoro_GetLastError());
    Print(line);
    Telvoro_Uninit();
    return 1;
  }
  stats.cbSize = sizeof stats;
  stats.framesDelivered = 0;
  for (begin = GetTickCount(); GetTickCount() - begin < LIMIT_MS;) {
    PumpMessages();
    if (Telvoro_GetStreamStats(streams[0], &stats) == 0 && stats.framesDelivered >= FRAMES_WANTED)
      break;
    Sleep(10);
  }
  Telvoro_Stop();
  Telvoro_Uninit();
  DestroyWindow(window);
  wsprintfA(line,
            "stream %d: %u frames delivered; TelvoroStreamStats: %u bytes, framesPerSecond at %u; "
            "TelvoroPlaybackState: %u bytes, streams[1].framesPerSecond at %u\n",
            streams[0], (unsigned)stats.framesDelivered, (unsigned)sizeof(TelvoroStreamStats),
            (unsigned)__builtin_offsetof(TelvoroStreamStats, framesPerSecond),
            (unsigned)sizeof(TelvoroPlaybackState),
            (unsigned)__builtin_offsetof(TelvoroPlaybackState, streams[1].framesPerSecond));
  Print(line);
  return stats.framesDelivered >= FRAMES_WANTED ? 0 : 1;
}

#ifdef TELVORO_CONSUMER_NO_CRT
/* Without a runtime library: the entry point, and what the compiler may call by itself. */
int _fltused = 0;

void* memset(void* bytes, int value, size_t count) {
  unsigned char* at = (unsigned char*)bytes;
  while (count-- > 0) *at++ = (unsigned char)value;
  return bytes;
}

void __cdecl mainCRTStartup(void) { ExitProcess((UINT)Play(PortFromCommandLine())); }
#else
int main(void) { return Play(PortFromCommandLine()); }
#endif
