/* Telvoro.dll: plays the live streams of a stream server inside a window of the host. One
 * header for the x86 and the x64 DLL, which export the same six functions by name and at
 * ordinals 2 to 7 (in the order declared below). Needs Windows Vista or later. docs/hosting.md
 * is the hosting guide.
 *
 * Call the functions on the thread that owns the window, in this order: Telvoro_Init,
 * Telvoro_InitStream, Telvoro_Start, any number of Telvoro_SetSize, Telvoro_Stop, and
 * Telvoro_Uninit at the end. A new playback repeats Telvoro_InitStream to Telvoro_Stop; one
 * playback at a time per process. That thread must answer its window messages while a playback
 * starts and runs: the graph runs only once it does, and a teardown called on another thread
 * waits for it.
 *
 * Every function uses the C calling convention (__cdecl: the caller removes the arguments; a
 * 32-bit .NET or VB host must say so, its default is stdcall; x64 has one convention). 0 means
 * success and -1 failure, except Telvoro_Init (always 1) and Telvoro_Uninit and Telvoro_SetSize
 * (always 0).
 *
 * Diagnostic lines go to standard output unless the environment variable TELVORO_LOG, read by
 * Telvoro_Init, says otherwise: "stdout", "stderr", "off", "debug" (OutputDebugStringA, one call
 * per line) or "file:PATH" (appended). They are written by a thread of the library and never
 * hold up playback: when the output does not take them they are dropped, and counted.
 *
 * Link with libTelvoro.dll.a, or load Telvoro.dll and look the functions up by name or by
 * ordinal through the pointer types given here. */
#ifndef TELVORO_H
#define TELVORO_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The stream number arrays are always this long; the host owns them. */
#define TELVORO_MAX_STREAMS 8
/* The longest server address taken, in characters. */
#define TELVORO_MAX_ADDRESS_LENGTH 19

/* Enters COM on the calling thread. Returns 1. */
int __cdecl Telvoro_Init(void);

/* Asks the server at `address` (dotted IPv4, at most 19 characters) and `port` which streams it
 * offers. On success writes their count to *count and eight stream numbers to `streams` (an
 * int[8] of the host's; unused slots 0) and returns 0. On failure writes nothing and returns
 * -1. When the server could not be asked (no connection, a bad reply) or memory ran out, COM
 * has also been left and a retry starts with Telvoro_Init. A null or too long argument, a
 * playback that still runs, or DirectShow refusing the graph leave COM as it was. */
int __cdecl Telvoro_InitStream(int* streams, int* count, const char* address, int port);

/* Plays the first `count` (0 to 8) of the eight stream numbers in `streams` in the area
 * (0, 0, width, height) of `owner`, each stream in a child window of its own: the area is split
 * into a grid of ceil(sqrt(count)) columns and as many rows as needed, filled row by row in the
 * order of the server's start reply; one stream takes the whole area. Returns 0 once the
 * graph is built; it starts running on a thread of the library once the owner's thread answers
 * its window messages. */
int __cdecl Telvoro_Start(int* streams, int count, HWND owner, int width, int height);

/* Stops a running playback and takes it down. Returns -1 when nothing is running (also just
 * after Telvoro_Start, before the graph runs, and after the graph has ended by itself). */
int __cdecl Telvoro_Stop(void);

/* Takes down whatever playback is left, then leaves COM on the calling thread. Returns 0. */
int __cdecl Telvoro_Uninit(void);

/* While running, lays the streams' windows out again in the area (0, 0, width, height).
 * Returns 0. */
int __cdecl Telvoro_SetSize(int width, int height);

typedef int(__cdecl* Telvoro_InitProc)(void);
typedef int(__cdecl* Telvoro_InitStreamProc)(int* streams, int* count, const char* address,
                                             int port);
typedef int(__cdecl* Telvoro_StartProc)(int* streams, int count, HWND owner, int width, int height);
typedef int(__cdecl* Telvoro_StopProc)(void);
typedef int(__cdecl* Telvoro_UninitProc)(void);
typedef int(__cdecl* Telvoro_SetSizeProc)(int width, int height);

#ifdef __cplusplus
}
#endif

#endif /* TELVORO_H */
