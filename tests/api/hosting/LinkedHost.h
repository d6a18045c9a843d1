#pragma once

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The hosting guide's C host, linked with the import library: plays every stream the server at
 * `address` and `port` offers in `window` at (0, 0) with the given size for `milliseconds`,
 * answering the thread's window messages meanwhile, then stops. Returns Telvoro_Stop's result,
 * or -1 when the streams could not be had or started. Call it on the thread that owns `window`;
 * it enters COM and leaves it again. */
int PlayWithImportLibrary(HWND window, int width, int height, const char* address, int port,
                          DWORD milliseconds);

#ifdef __cplusplus
}
#endif
