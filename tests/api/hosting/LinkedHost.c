/* A host written in C that links Telvoro.dll's import library. docs/hosting.md shows this code;
 * the tests run it, so that the guide and the library cannot drift apart. */
#include "tests/api/hosting/LinkedHost.h"

#include <string.h>

#include "Telvoro.h"

/* Answers this thread's window messages for `milliseconds`. The graph starts running only while
 * the thread that owns the host's window does this. */
static void PumpMessages(DWORD milliseconds) {
  const DWORD start = GetTickCount();
  DWORD elapsed;
  while ((elapsed = GetTickCount() - start) < milliseconds) {
    MSG message;
    MsgWaitForMultipleObjects(0, NULL, FALSE, milliseconds - elapsed, QS_ALLINPUT);
    while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
}

int PlayWithImportLibrary(HWND window, int width, int height, const char* address, int port,
                          DWORD milliseconds) {
  int streams[TELVORO_MAX_STREAMS]; /* the host's array; the library fills all eight slots */
  int count = 0;
  int stopped;
  /* Telvoro_InitStream refuses a missing or too long address without leaving COM. With that
   * ruled out and no playback running, it fails when the server could not be asked, and then
   * the library has left COM itself: no Telvoro_Uninit follows. */
  if (address == NULL || strlen(address) > TELVORO_MAX_ADDRESS_LENGTH) return -1;
  Telvoro_Init();
  if (Telvoro_InitStream(streams, &count, address, port) != 0) return -1;
  if (Telvoro_Start(streams, count, window, width, height) != 0) {
    Telvoro_Uninit(); /* takes down what Telvoro_InitStream prepared */
    return -1;
  }
  PumpMessages(milliseconds);
  stopped = Telvoro_Stop(); /* -1 when the graph has ended by itself */
  Telvoro_Uninit();
  return stopped;
}
