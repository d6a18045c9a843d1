/* Telvoro.dll: plays the live streams of a stream server inside a window of the host. One
 * header for the x86 and the x64 DLL, which export the same ten functions by name and at
 * ordinals 2 to 11 (in the order declared below). Needs Windows Vista or later. docs/hosting.md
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
 * success and -1 failure, except Telvoro_Init (always 1), Telvoro_Uninit and Telvoro_SetSize
 * (always 0) and Telvoro_GetLastError (a code); Telvoro_GetLastError tells why a call failed.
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

/* Why the most recent call of any function here failed, as one of the codes below; 0 after a
 * success. A plain value of the host's thread: call it on that thread, right after the call
 * that failed. */
int __cdecl Telvoro_GetLastError(void);

/* The codes of Telvoro_GetLastError. For Telvoro_InitStream, each says whether COM has been
 * left (and the host must call Telvoro_Init again before retrying). */
#define TELVORO_OK 0
/* A null pointer, an address longer than 19 characters, a count outside 0 to 8, a cbSize too
 * small. Telvoro_InitStream: COM not left. */
#define TELVORO_ERROR_BAD_ARGUMENT 1
/* Not possible now: no playback prepared, one already started, nothing running. Telvoro_InitStream
 * (while a playback is starting or running): COM not left. */
#define TELVORO_ERROR_OUT_OF_ORDER 2
/* The server refused the connection, closed it, or a send or receive failed.
 * Telvoro_InitStream: COM left. */
#define TELVORO_ERROR_CONNECTION 3
/* The server did not answer in time. Telvoro_InitStream: COM left. */
#define TELVORO_ERROR_TIMED_OUT 4
/* The server's reply could not be read. Telvoro_InitStream: COM left. */
#define TELVORO_ERROR_MALFORMED_REPLY 5
/* The stream number is not one of the current playback's streams. */
#define TELVORO_ERROR_STREAM_NOT_OFFERED 6
/* A stream could not be rendered (Telvoro_Start printed "render error"). */
#define TELVORO_ERROR_RENDER_FAILED 7
/* Memory ran out. Telvoro_InitStream: COM left. */
#define TELVORO_ERROR_OUT_OF_MEMORY 8
/* A call of the system failed (graph manager, thread, file). Telvoro_InitStream: COM not left. */
#define TELVORO_ERROR_SYSTEM 9
/* Telvoro_SaveSnapshot: the stream is not uncompressed RGB of 24 or 32 bits per pixel. */
#define TELVORO_ERROR_FORMAT_NOT_SUPPORTED 10
/* Telvoro_SaveSnapshot: no frame of the stream has been delivered yet. */
#define TELVORO_ERROR_NO_FRAME 11

/* One stream's figures. Set cbSize to sizeof(TelvoroStreamStats) before the call; a later
 * version may append fields, and a call fills only what cbSize covers. Every field has the
 * same size and offset in 32-bit and 64-bit hosts. */
typedef struct TelvoroStreamStats {
  unsigned int cbSize;
  int streamNumber;
  unsigned long long packetsReceived; /* whole packets the receiver routed to this stream */
  unsigned long long packetsDropped;  /* of those, dropped because the stream's queue was full */
  unsigned long long payloadBytes;    /* payload bytes of the packets received */
  unsigned long long framesDelivered; /* samples delivered downstream */
  unsigned long long frameGaps;       /* frame numbers that skipped ahead ("drop frame") */
  int lastFrameNumber;                /* of the last delivered frame; 0 before the first */
  int packetsQueued;                  /* waiting in the stream's queue now */
  double framesPerSecond;             /* delivered over the last second */
  unsigned int millisecondsSinceLastPacket; /* since the start when no packet has come */
  int connectionOpen;                       /* 1 while the packet connection is open, else 0 */
  /* Second version: an H.264 stream's decoding (all 0 for other streams, or when the system
   * has no H.264 decoder and Render found another way). */
  unsigned long long framesDecoded; /* pictures the library's decoder delivered */
  unsigned long long decodeErrors;  /* frames dropped or repaired: not H.264, damaged, cut,
                                       garbage in front, or waiting for a key frame */
  int decoderDelayFrames;           /* frames the system's decoder holds back now */
} TelvoroStreamStats;

/* The size of the first version of TelvoroStreamStats: the smallest cbSize accepted. */
#define TELVORO_STREAM_STATS_V1_SIZE 72
/* The size of the second version, which adds the decoding figures. */
#define TELVORO_STREAM_STATS_V2_SIZE 96

/* Fills *stats for a stream of the current playback (between Telvoro_Start and Telvoro_Stop).
 * Returns 0, or -1 for a stream that is not playing, a null pointer or a cbSize smaller than
 * TELVORO_STREAM_STATS_V1_SIZE. */
int __cdecl Telvoro_GetStreamStats(int streamNumber, TelvoroStreamStats* stats);

/* From now on the library posts (never sends) `message` to `window` when something happens:
 * wParam is one of the events below, lParam the stream number, or -1 when the event concerns
 * the whole playback. A null window turns it off. Returns 0. */
int __cdecl Telvoro_SetNotifyWindow(HWND window, UINT message);

/* The events of Telvoro_SetNotifyWindow. */
#define TELVORO_EVENT_CONNECTION_LOST 1 /* the server closed or lost the connection; lParam -1 */
#define TELVORO_EVENT_PLAYBACK_ENDED 2  /* the graph completed or aborted by itself; lParam -1 */
#define TELVORO_EVENT_STREAM_STALLED 3  /* no packet of the stream for 2 s */
#define TELVORO_EVENT_STREAM_RESUMED 4  /* a stalled stream's packets come again */

/* Writes the stream's most recently delivered frame to `path` as a BMP file (written under a
 * temporary name, then renamed). Returns 0, or -1: a stream that is not playing, a stream that
 * is not uncompressed RGB of 24 or 32 bits per pixel, no frame yet, or a file that cannot be
 * written (no file is left then). */
int __cdecl Telvoro_SaveSnapshot(int streamNumber, const char* path);

typedef int(__cdecl* Telvoro_InitProc)(void);
typedef int(__cdecl* Telvoro_InitStreamProc)(int* streams, int* count, const char* address,
                                             int port);
typedef int(__cdecl* Telvoro_StartProc)(int* streams, int count, HWND owner, int width, int height);
typedef int(__cdecl* Telvoro_StopProc)(void);
typedef int(__cdecl* Telvoro_UninitProc)(void);
typedef int(__cdecl* Telvoro_SetSizeProc)(int width, int height);
typedef int(__cdecl* Telvoro_GetLastErrorProc)(void);
typedef int(__cdecl* Telvoro_GetStreamStatsProc)(int streamNumber, TelvoroStreamStats* stats);
typedef int(__cdecl* Telvoro_SetNotifyWindowProc)(HWND window, UINT message);
typedef int(__cdecl* Telvoro_SaveSnapshotProc)(int streamNumber, const char* path);

#ifdef __cplusplus
}
#endif

#endif /* TELVORO_H */
