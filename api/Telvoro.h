/* Telvoro.dll: plays the live streams of a stream server inside a window of the host. One
 * header for the x86 and the x64 DLL, which export the same twenty-three functions by name and
 * at ordinals 2 to 24 (in the order declared below). Needs Windows Vista or later. docs/hosting.md
 * is the hosting guide.
 *
 * The classic functions play one playback, the classic one: call them on the thread that owns
 * the window, in this order: Telvoro_Init, Telvoro_InitStream, Telvoro_Start, any number of
 * Telvoro_SetSize, Telvoro_Stop, and Telvoro_Uninit at the end. A new playback repeats
 * Telvoro_InitStream to Telvoro_Stop. That thread must answer its window messages while a
 * playback starts and runs: the graph runs only once it does, and a teardown called on another
 * thread waits for it. Telvoro_GetStreamStats and Telvoro_SaveSnapshot may also be called from
 * any other thread (a timer thread that polls the figures, say); a teardown waits for them.
 *
 * Beside it, and independent of it and of each other, up to TELVORO_MAX_PLAYBACKS playbacks
 * opened by handle (Telvoro_OpenPlayback and the functions after it), each with its own server,
 * window and streams; see the comment above Telvoro_OpenPlayback.
 *
 * Every function uses the C calling convention (__cdecl: the caller removes the arguments; a
 * 32-bit .NET or VB host must say so, its default is stdcall; x64 has one convention). Each
 * function's results are given with it below. Telvoro_Init always returns 1, Telvoro_Uninit
 * always 0, Telvoro_GetLastError a code; every other function returns 0 for success or -1 for
 * failure, and then Telvoro_GetLastError tells which of the causes listed with it occurred. A
 * call refused for its arguments or its order changes nothing, COM included.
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

/* Enters COM on the calling thread (CoInitialize) and reads TELVORO_LOG. Returns 1, also when
 * COM cannot be entered (a thread in the multithreaded apartment). Each call is undone by one
 * Telvoro_Uninit on the same thread, or by a Telvoro_InitStream that fails with "COM left". */
int __cdecl Telvoro_Init(void);

/* Asks the server at `address` (dotted IPv4, at most 19 characters) and `port` (1 to 65535)
 * which streams it offers; a playback that is prepared, failed to start or ended by itself is
 * taken down first. Returns 0 with their count in *count and eight stream numbers in `streams`
 * (an int[8] of the host's; unused slots 0), or -1 with nothing written:
 *   TELVORO_ERROR_BAD_ARGUMENT: a null pointer, a longer address, a port outside 1 to 65535.
 *     COM as it was.
 *   TELVORO_ERROR_OUT_OF_ORDER: no Telvoro_Init on this thread (or it has been undone), or a
 *     playback is starting or running. COM as it was.
 *   TELVORO_ERROR_SYSTEM: DirectShow refused the graph or the source filter. COM as it was.
 *   TELVORO_ERROR_CONNECTION, TELVORO_ERROR_TIMED_OUT, TELVORO_ERROR_MALFORMED_REPLY,
 *   TELVORO_ERROR_OUT_OF_MEMORY: the server could not be asked, or memory ran out. COM left:
 *     this thread's latest Telvoro_Init has been undone, and a retry starts with Telvoro_Init. */
int __cdecl Telvoro_InitStream(int* streams, int* count, const char* address, int port);

/* Plays the first `count` (0 to 8) of the eight stream numbers in `streams` in the area
 * (0, 0, width, height) of `owner`, a window of the calling thread, each stream in a child
 * window of its own: the area is split into a grid of ceil(sqrt(n)) columns and as many rows as
 * needed for the n streams the server's start reply carries, filled row by row in the reply's
 * order; one stream takes the whole area. A chosen stream the reply leaves out (a camera that is
 * down, say) does not fail the start: the others play, and TELVORO_EVENT_STREAM_GONE is posted
 * with its number once for each such stream. Returns 0 once the graph is built; it starts
 * running on a thread of the library once the owner's thread answers its window messages. Or
 * -1:
 *   TELVORO_ERROR_BAD_ARGUMENT: `streams` null, `count` outside 0 to 8, `owner` null or not a
 *     window, `width` or `height` below 1. Nothing changed.
 *   TELVORO_ERROR_WRONG_THREAD: `owner` is another thread's window, whose graph could never run
 *     (this thread would be the one to answer for it). Nothing changed.
 *   TELVORO_ERROR_OUT_OF_ORDER: nothing prepared, or this playback has been started already.
 *   TELVORO_ERROR_CONNECTION, TELVORO_ERROR_TIMED_OUT, TELVORO_ERROR_MALFORMED_REPLY,
 *   TELVORO_ERROR_OUT_OF_MEMORY: the start exchange with the server failed.
 *   TELVORO_ERROR_RENDER_FAILED: a stream could not be rendered ("render error").
 *   TELVORO_ERROR_NO_ADDRESS_SPACE: the process has no room for the decoders of the chosen
 *     H.264 streams ("no address space"); nothing plays.
 *   TELVORO_ERROR_SYSTEM: no thread could be started.
 * An H.264 stream whose decoder cannot be made for want of memory does not fail the start: the
 * others play, and TELVORO_EVENT_STREAM_FAILED is posted with its number.
 * After a failure that got past the arguments, Telvoro_InitStream or Telvoro_Uninit takes down
 * what is left. */
int __cdecl Telvoro_Start(int* streams, int count, HWND owner, int width, int height);

/* Stops a running playback and takes it down. Returns 0, also after the owner window was
 * destroyed (the library has stopped the graph then, and told TELVORO_EVENT_PLAYBACK_ENDED), or
 * -1 with TELVORO_ERROR_OUT_OF_ORDER when nothing is running: before Telvoro_Start, just after
 * it before the graph runs, after the graph has ended by itself, a second time. */
int __cdecl Telvoro_Stop(void);

/* Takes down the classic playback and closes every playback opened on this thread; when no
 * other thread has a Telvoro_Init that has not been undone, every playback of the process,
 * whichever thread opened it. Their handles are then unknown. Then undoes this thread's latest
 * Telvoro_Init (leaving COM when that call entered it; nothing when there is none). Returns 0. */
int __cdecl Telvoro_Uninit(void);

/* While running, lays the streams' windows out again in the area (0, 0, width, height) and has
 * the owner repaint what they no longer cover; otherwise does nothing. Returns 0, or -1 with
 * TELVORO_ERROR_BAD_ARGUMENT for a width or height below 1 (nothing changed). */
int __cdecl Telvoro_SetSize(int width, int height);

/* Why the most recent call of any other function here made on this thread failed, as one of the
 * codes below; 0 after a success. Kept per thread, as GetLastError is: each thread reads its
 * own calls' codes. */
int __cdecl Telvoro_GetLastError(void);

/* The codes of Telvoro_GetLastError; which function gives which is said with each function. */
#define TELVORO_OK 0
/* An argument is null, out of its range or too long; nothing was changed. */
#define TELVORO_ERROR_BAD_ARGUMENT 1
/* Not possible now: no Telvoro_Init, no playback prepared, one already started, nothing
 * running. Nothing was changed. */
#define TELVORO_ERROR_OUT_OF_ORDER 2
/* The server refused the connection, closed it, or a send or receive failed. */
#define TELVORO_ERROR_CONNECTION 3
/* The server did not answer in time. */
#define TELVORO_ERROR_TIMED_OUT 4
/* The server's reply could not be read. */
#define TELVORO_ERROR_MALFORMED_REPLY 5
/* The stream number is not one of the current playback's streams. */
#define TELVORO_ERROR_STREAM_NOT_OFFERED 6
/* A stream could not be rendered (Telvoro_Start printed "render error"). */
#define TELVORO_ERROR_RENDER_FAILED 7
/* Memory ran out. */
#define TELVORO_ERROR_OUT_OF_MEMORY 8
/* A call of the system failed (graph manager, thread, file). */
#define TELVORO_ERROR_SYSTEM 9
/* Telvoro_StartRecording: the stream is not video described by a VIDEOINFOHEADER. */
#define TELVORO_ERROR_FORMAT_NOT_SUPPORTED 10
/* Telvoro_SaveSnapshot: no frame of the stream has been delivered yet. */
#define TELVORO_ERROR_NO_FRAME 11
/* Telvoro_SaveSnapshot of a stream that is not uncompressed RGB: its renderer hands out no
 * picture (no video renderer in its chain, or one without IBasicVideo::GetCurrentImage). */
#define TELVORO_ERROR_SNAPSHOT_REFUSED 12
/* A playback opened by handle was driven from a thread other than the one that opened it, or a
 * playback was started in a window of another thread. Nothing was changed. */
#define TELVORO_ERROR_WRONG_THREAD 13
/* Telvoro_OpenPlayback: TELVORO_MAX_PLAYBACKS playbacks are open already. */
#define TELVORO_ERROR_TOO_MANY_PLAYBACKS 14
/* Telvoro_Start, Telvoro_StartPlayback: the decoders of the chosen H.264 streams, with those
 * the process plays already, would not fit in its address space (a 32-bit process holds only a
 * few; the hosting guide tells what each size costs). Nothing was started; fewer or smaller
 * streams, or a 64-bit process, may play. */
#define TELVORO_ERROR_NO_ADDRESS_SPACE 18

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
  /* Version 2 (cbSize of at least TELVORO_STREAM_STATS_V2_SIZE), over every recording of the
   * stream in this playback: */
  unsigned long long framesRecorded; /* frames written to the recordings' files */
  unsigned long long recordingDrops; /* frames a recording dropped: its queue was full */
  /* ... and an H.264 stream's decoding (all 0 for other streams, or when the system has no
   * H.264 decoder and Render found another way): */
  unsigned long long framesDecoded; /* pictures the library's decoder delivered */
  unsigned long long decodeErrors;  /* frames dropped or repaired: not H.264, damaged, cut,
                                       garbage in front, or waiting for a key frame */
  int decoderDelayFrames;           /* frames the system's decoder holds back now */
  /* Version 3 (cbSize of at least TELVORO_STREAM_STATS_V3_SIZE), over the playback's coming
   * back to its server (Telvoro_SetPlaybackReconnect); the same for each of its streams: */
  unsigned long long millisecondsWithoutConnection; /* in all, each from the connection's end,
                                                     * the outage under way too */
  unsigned int reconnects;                          /* times it played on from a new connection */
  unsigned int millisecondsSinceReconnect;          /* since the last of them; 0 before the first */
} TelvoroStreamStats;

/* The size of the first version of TelvoroStreamStats: the smallest cbSize accepted. */
#define TELVORO_STREAM_STATS_V1_SIZE 72
/* The size of the second version, which adds the recording's and the decoding figures. */
#define TELVORO_STREAM_STATS_V2_SIZE 112
/* The size of the third version, which adds the figures of the reconnects. */
#define TELVORO_STREAM_STATS_V3_SIZE 128

/* Fills *stats for a stream of the current playback (between Telvoro_Start and Telvoro_Stop).
 * Returns 0, or -1:
 *   TELVORO_ERROR_BAD_ARGUMENT: `stats` null, or a cbSize below TELVORO_STREAM_STATS_V1_SIZE.
 *   TELVORO_ERROR_STREAM_NOT_OFFERED: the stream is not playing. */
int __cdecl Telvoro_GetStreamStats(int streamNumber, TelvoroStreamStats* stats);

/* From now on the library posts (never sends) `message` to `window` when something happens to
 * the classic playback: wParam is one of the events below, lParam the stream number, or -1 when
 * the event concerns the whole playback. Nothing is posted for a stop the host asked for. A
 * null window turns it off. Returns 0, or -1 with TELVORO_ERROR_BAD_ARGUMENT for a window that
 * does not exist (the earlier target stays). */
int __cdecl Telvoro_SetNotifyWindow(HWND window, UINT message);

/* The events of Telvoro_SetNotifyWindow. */
#define TELVORO_EVENT_CONNECTION_LOST 1 /* the server closed or lost the connection; lParam -1 */
/* The playback ended without the host's Telvoro_Stop; lParam -1. Either the graph completed or
 * aborted by itself (a video window was closed, say): Telvoro_Stop then returns -1. Or the
 * owner window was destroyed: the library has stopped the graph and ended its connection to the
 * server (no reconnect is tried), and Telvoro_Stop still takes the playback down and returns 0. */
#define TELVORO_EVENT_PLAYBACK_ENDED 2
#define TELVORO_EVENT_STREAM_STALLED 3 /* no packet of the stream for 2 s */
#define TELVORO_EVENT_STREAM_RESUMED 4 /* a stalled stream's packets come again */
/* A recording ended by itself: a write failed (the disk is full or gone) or its index is full;
 * lParam the stream. The file holds what was written up to its last second. */
#define TELVORO_EVENT_RECORDING_FAILED 5
/* The playback plays on from a new connection to its server (Telvoro_SetPlaybackReconnect);
 * lParam the number of attempts it took. Follows a TELVORO_EVENT_CONNECTION_LOST. */
#define TELVORO_EVENT_RECONNECTED 6
/* The server does not play a chosen stream; lParam the stream. Posted by a start whose start
 * reply leaves the stream out: it gets no tile, and plays in no later reconnect either. Or at a
 * reconnect, when the server no longer offers the stream: its tile is left empty, and it plays
 * again after a later reconnect that finds it offered as before. */
#define TELVORO_EVENT_STREAM_GONE 7
/* At a reconnect the server offers the stream with another media type; lParam the stream. A
 * playback opened by handle builds the stream's chain again for the new type and plays it in
 * its tile (the whole playback pauses for about 0.1 to 0.5 s meanwhile, the other streams'
 * renderers stay); the classic playback leaves its tile empty: stop and start to play it. */
#define TELVORO_EVENT_STREAM_CHANGED 8
/* A stream's decoding ended for want of memory: the library's H.264 decoder could not be made
 * for it at the start, or ran out of memory while it played; lParam the stream. The other
 * streams play on. Its tile keeps the last picture it showed (empty when it showed none), its
 * packets are still received (and counted as dropped), and it plays again only after a new
 * start. */
#define TELVORO_EVENT_STREAM_FAILED 11

/* Writes the stream's picture to `path` as a BMP file at the stream's size (written under a
 * temporary name, then renamed): for uncompressed RGB of 24 or 32 bits an exact copy of the most
 * recently delivered frame, for any other stream the picture its renderer shows. Returns 0, or
 * -1:
 *   TELVORO_ERROR_BAD_ARGUMENT: `path` null.
 *   TELVORO_ERROR_STREAM_NOT_OFFERED: the stream is not playing.
 *   TELVORO_ERROR_NO_FRAME: no frame of the stream has been delivered (or shown) yet.
 *   TELVORO_ERROR_SNAPSHOT_REFUSED: not uncompressed RGB, and its renderer hands out no picture.
 *   TELVORO_ERROR_OUT_OF_MEMORY: no memory for the picture.
 *   TELVORO_ERROR_SYSTEM: the file could not be written (a read-only file among them); no file
 *     is left, and an existing one is as it was. */
int __cdecl Telvoro_SaveSnapshot(int streamNumber, const char* path);

/* Records the stream, as it is received, to an AVI file at exactly `path` (created, or emptied
 * when it exists): the frames as the server sent them (no re-encoding), the stream's media type
 * as its format, its frame rate from AvgTimePerFrame (25 fps when 0), and a time that follows
 * the clock: an empty frame for every frame number the stream skipped, and empty frames for
 * time without frames (a lost or stalled connection) longer than ten frame periods. Recording
 * runs on a thread of its own and never holds up playback: when it falls behind, frames are
 * dropped and counted (TelvoroStreamStats). The file is readable up to its last second at any
 * time, also when the process dies, and may pass 1 GB. Returns 0, or -1:
 *   TELVORO_ERROR_BAD_ARGUMENT: `path` null or empty.
 *   TELVORO_ERROR_STREAM_NOT_OFFERED: the stream is not playing.
 *   TELVORO_ERROR_OUT_OF_ORDER: the stream is recording already.
 *   TELVORO_ERROR_FORMAT_NOT_SUPPORTED: the stream is not video with a VIDEOINFOHEADER.
 *   TELVORO_ERROR_SYSTEM: the file could not be created, or no thread started; no file is left. */
int __cdecl Telvoro_StartRecording(int streamNumber, const char* path);

/* Ends the stream's recording and closes its file. Returns 0 once the file is complete, or -1:
 *   TELVORO_ERROR_STREAM_NOT_OFFERED: the stream is not playing.
 *   TELVORO_ERROR_OUT_OF_ORDER: the stream is not recording.
 *   TELVORO_ERROR_SYSTEM: the recording had ended by itself (TELVORO_EVENT_RECORDING_FAILED);
 *     its file holds what was written, and the stream can record again.
 * Telvoro_Stop and Telvoro_Uninit close every recording. */
int __cdecl Telvoro_StopRecording(int streamNumber);

/* Playbacks by handle. Each is opened against one server, started in one window and closed
 * on its own, with its own graph, connections and threads: one that waits for its server or its
 * graph holds up no other, nor the classic playback. A TelvoroPlayback is an opaque non-zero
 * value below 65536; a handle that was never given, or has been closed, is refused with
 * TELVORO_ERROR_BAD_ARGUMENT (and a closed handle's value comes back only after about 65,000
 * opens).
 *
 * Threads: Telvoro_OpenPlayback needs a Telvoro_Init on its thread that has not been undone, and
 * that thread drives the playback: Telvoro_StartPlayback (in a window of that thread),
 * Telvoro_ResizePlayback, Telvoro_StopPlayback and Telvoro_ClosePlayback called on another
 * thread return -1 with TELVORO_ERROR_WRONG_THREAD and change nothing. The thread must answer
 * its window messages while its playbacks start, run and stop, as for the classic playback. The
 * statistics, the snapshot, the event window and the recording of a playback may be asked for
 * from any thread.
 *
 * Events: each playback posts to its own event window (Telvoro_SetPlaybackNotifyWindow), as
 * Telvoro_SetNotifyWindow does, with the event in LOWORD(wParam), the playback's handle in
 * HIWORD(wParam) (0 for the classic playback, so its events read as before) and the stream
 * number, or -1, in lParam. */
typedef int TelvoroPlayback;

/* The most playbacks open by handle at once, the classic one aside. */
#define TELVORO_MAX_PLAYBACKS 32

/* Asks the server at `address` and `port` which streams it offers, as Telvoro_InitStream does,
 * and opens a playback of them driven from this thread. Returns 0 with the offered streams in
 * `streams` and *count and the playback's handle in *playback, or -1 with nothing written:
 *   TELVORO_ERROR_BAD_ARGUMENT: a null pointer, a longer address, a port outside 1 to 65535.
 *   TELVORO_ERROR_OUT_OF_ORDER: no Telvoro_Init on this thread (or it has been undone).
 *   TELVORO_ERROR_TOO_MANY_PLAYBACKS: TELVORO_MAX_PLAYBACKS are open.
 *   TELVORO_ERROR_SYSTEM: DirectShow refused the graph or the source filter.
 *   TELVORO_ERROR_CONNECTION, TELVORO_ERROR_TIMED_OUT, TELVORO_ERROR_MALFORMED_REPLY,
 *   TELVORO_ERROR_OUT_OF_MEMORY: the server could not be asked, or memory ran out.
 * COM is never entered or left here. */
int __cdecl Telvoro_OpenPlayback(const char* address, int port, int* streams, int* count,
                                 TelvoroPlayback* playback);

/* Plays the first `count` of the eight stream numbers in `streams` in the area
 * (0, 0, width, height) of `owner`, tiled as Telvoro_Start does; `owner` must be a window of
 * this thread. A chosen stream the start reply leaves out is told as TELVORO_EVENT_STREAM_GONE,
 * as there. Returns 0 once the graph is built, or -1:
 *   TELVORO_ERROR_BAD_ARGUMENT: an unknown handle, or an argument Telvoro_Start refuses.
 *   TELVORO_ERROR_WRONG_THREAD: not the playback's thread, or `owner` is another thread's.
 *   TELVORO_ERROR_OUT_OF_ORDER: started already, or stopped (a stopped playback can only be
 *     closed).
 *   and the codes of Telvoro_Start's start exchange, rendering, address space and thread.
 * A stream whose decoder cannot be made is told as TELVORO_EVENT_STREAM_FAILED, as there.
 * After a failure that got past the arguments, Telvoro_ClosePlayback takes down what is left. */
int __cdecl Telvoro_StartPlayback(TelvoroPlayback playback, int* streams, int count, HWND owner,
                                  int width, int height);

/* Lays a started playback's streams out again in the area (0, 0, width, height), as
 * Telvoro_SetSize does. Returns 0, or -1: TELVORO_ERROR_BAD_ARGUMENT (an unknown handle, a width
 * or height below 1), TELVORO_ERROR_WRONG_THREAD, TELVORO_ERROR_OUT_OF_ORDER (not started, or
 * stopped). */
int __cdecl Telvoro_ResizePlayback(TelvoroPlayback playback, int width, int height);

/* Stops a started playback and takes its graph, connections and threads down: also when the
 * graph has not begun to run yet or has ended by itself. The handle stays open for
 * Telvoro_ClosePlayback. Returns 0, or -1: TELVORO_ERROR_BAD_ARGUMENT (an unknown handle),
 * TELVORO_ERROR_WRONG_THREAD, TELVORO_ERROR_OUT_OF_ORDER (not started, or stopped already). */
int __cdecl Telvoro_StopPlayback(TelvoroPlayback playback);

/* Takes down whatever is left of the playback and closes its handle, which is unknown from then
 * on, to every thread. Returns 0, or -1: TELVORO_ERROR_BAD_ARGUMENT (an unknown handle, or one
 * closed already), TELVORO_ERROR_WRONG_THREAD. */
int __cdecl Telvoro_ClosePlayback(TelvoroPlayback playback);

/* Telvoro_GetStreamStats for a stream of the playback; any thread. -1 with
 * TELVORO_ERROR_BAD_ARGUMENT also for an unknown handle. */
int __cdecl Telvoro_GetPlaybackStreamStats(TelvoroPlayback playback, int streamNumber,
                                           TelvoroStreamStats* stats);

/* Telvoro_SaveSnapshot for a stream of the playback; any thread. -1 with
 * TELVORO_ERROR_BAD_ARGUMENT also for an unknown handle. */
int __cdecl Telvoro_SavePlaybackSnapshot(TelvoroPlayback playback, int streamNumber,
                                         const char* path);

/* Telvoro_SetNotifyWindow for the playback's events (wParam as said above); any thread. Until
 * it is called the playback posts nothing. -1 with TELVORO_ERROR_BAD_ARGUMENT also for an
 * unknown handle. */
int __cdecl Telvoro_SetPlaybackNotifyWindow(TelvoroPlayback playback, HWND window, UINT message);

/* Telvoro_StartRecording for a stream of the playback; any thread. -1 with
 * TELVORO_ERROR_BAD_ARGUMENT also for an unknown handle. Stopping or closing the playback
 * closes its recordings. */
int __cdecl Telvoro_StartPlaybackRecording(TelvoroPlayback playback, int streamNumber,
                                           const char* path);

/* Telvoro_StopRecording for a stream of the playback; any thread. -1 with
 * TELVORO_ERROR_BAD_ARGUMENT also for an unknown handle. */
int __cdecl Telvoro_StopPlaybackRecording(TelvoroPlayback playback, int streamNumber);

/* How a playback comes back by itself when its connection to the server ends: the classic one
 * for `playback` 0, else the one the handle names; any thread, at any time. When the packet
 * connection ends, or no byte comes for `silenceLimitMs`, the playback keeps its last pictures,
 * posts TELVORO_EVENT_CONNECTION_LOST once, within milliseconds of that end, and, when `enabled`
 * is 1, tries again: the query and the start exchange with the same streams, after a delay
 * (the first from that end) that begins at `firstDelayMs` and doubles up to `longestDelayMs`
 * (each delay drawn between half its value and the value, so that many hosts do not retry
 * together; every attempt ends within 10 s). Once the server answers,
 * the same windows play on (TELVORO_EVENT_RECONNECTED), and the delays begin again at the first
 * at the next loss. A stop, close, resize or Telvoro_Uninit never waits for an attempt or a
 * delay. The delays apply from the next loss, the silence limit from the next connection
 * (Telvoro_Start, or a reconnect). Defaults: on for playbacks opened by handle, off for the
 * classic one (a lost connection then stays lost until Telvoro_Stop); 500 ms, 8000 ms, 5000 ms.
 * Returns 0, or -1:
 *   TELVORO_ERROR_BAD_ARGUMENT: an unknown handle; `enabled` neither 0 nor 1; `firstDelayMs`
 *     outside 10 to 600000, `longestDelayMs` outside `firstDelayMs` to 3600000, or
 *     `silenceLimitMs` outside 100 to 3600000. */
int __cdecl Telvoro_SetPlaybackReconnect(TelvoroPlayback playback, int enabled, int firstDelayMs,
                                         int longestDelayMs, int silenceLimitMs);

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
typedef int(__cdecl* Telvoro_StartRecordingProc)(int streamNumber, const char* path);
typedef int(__cdecl* Telvoro_StopRecordingProc)(int streamNumber);
typedef int(__cdecl* Telvoro_OpenPlaybackProc)(const char* address, int port, int* streams,
                                               int* count, TelvoroPlayback* playback);
typedef int(__cdecl* Telvoro_StartPlaybackProc)(TelvoroPlayback playback, int* streams, int count,
                                                HWND owner, int width, int height);
typedef int(__cdecl* Telvoro_ResizePlaybackProc)(TelvoroPlayback playback, int width, int height);
typedef int(__cdecl* Telvoro_StopPlaybackProc)(TelvoroPlayback playback);
typedef int(__cdecl* Telvoro_ClosePlaybackProc)(TelvoroPlayback playback);
typedef int(__cdecl* Telvoro_GetPlaybackStreamStatsProc)(TelvoroPlayback playback, int streamNumber,
                                                         TelvoroStreamStats* stats);
typedef int(__cdecl* Telvoro_SavePlaybackSnapshotProc)(TelvoroPlayback playback, int streamNumber,
                                                       const char* path);
typedef int(__cdecl* Telvoro_SetPlaybackNotifyWindowProc)(TelvoroPlayback playback, HWND window,
                                                          UINT message);
typedef int(__cdecl* Telvoro_StartPlaybackRecordingProc)(TelvoroPlayback playback, int streamNumber,
                                                         const char* path);
typedef int(__cdecl* Telvoro_StopPlaybackRecordingProc)(TelvoroPlayback playback, int streamNumber);
typedef int(__cdecl* Telvoro_SetPlaybackReconnectProc)(TelvoroPlayback playback, int enabled,
                                                       int firstDelayMs, int longestDelayMs,
                                                       int silenceLimitMs);

#ifdef __cplusplus
}
#endif

#endif /* TELVORO_H */
