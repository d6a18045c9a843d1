/* Telvoro.dll: plays the live streams of a stream server inside a window of the host. One
 * header for the x86 and the x64 DLL, which export the same thirty-five functions by name and
 * at ordinals 2 to 36 (in the order declared below). Needs Windows Vista or later.
 * docs/hosting.md is the hosting guide.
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
 * order; one stream takes the whole area. Audio streams (MEDIATYPE_Audio) take no tile: n counts
 * the others. They play through the system's audio renderer (AAC through the library's own
 * decoder first), muted (see Telvoro_SetPlaybackStreamMute), or silent where there is none
 * (TELVORO_EVENT_AUDIO_UNAVAILABLE).
 * A chosen stream the reply leaves out (a camera that is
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
 *   TELVORO_ERROR_RENDER_FAILED: a stream other than an audio one could not be rendered
 *     ("render error").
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
/* Telvoro_StartRecording: the stream is neither video described by a VIDEOINFOHEADER nor audio
 * described by a WAVEFORMATEX. */
#define TELVORO_ERROR_FORMAT_NOT_SUPPORTED 10
/* Telvoro_SaveSnapshot: no frame of the stream has been delivered yet. */
#define TELVORO_ERROR_NO_FRAME 11
/* A snapshot of a stream that is not video, or whose pictures are of a kind the library does
 * not convert: neither RGB (16, 24 or 32 bits) nor YUY2, UYVY, NV12, YV12 or I420, as the last
 * filter before its renderer gets them. */
#define TELVORO_ERROR_SNAPSHOT_REFUSED 12
/* A playback opened by handle was driven from a thread other than the one that opened it, or a
 * playback was started in a window of another thread. Nothing was changed. */
#define TELVORO_ERROR_WRONG_THREAD 13
/* Telvoro_OpenPlayback: TELVORO_MAX_PLAYBACKS playbacks are open already. */
#define TELVORO_ERROR_TOO_MANY_PLAYBACKS 14
/* The sound calls: the stream plays no sound, being no audio stream or one that plays silent
 * (TELVORO_EVENT_AUDIO_UNAVAILABLE). */
#define TELVORO_ERROR_NO_SOUND 15
/* Telvoro_CopyPlaybackSnapshot: the host's buffer cannot hold the picture. */
#define TELVORO_ERROR_BUFFER_TOO_SMALL 16
/* Telvoro_Start, Telvoro_StartPlayback: the decoders of the chosen H.264 streams, with those
 * the process plays already, would not fit in its address space (a 32-bit process holds only a
 * few; the hosting guide tells what each size costs). Nothing was started; fewer or smaller
 * streams, or a 64-bit process, may play. */
#define TELVORO_ERROR_NO_ADDRESS_SPACE 17

/* One stream's figures. Set cbSize to sizeof(TelvoroStreamStats) before the call; a later
 * version may append fields, and a call fills only what cbSize covers. Every field has the
 * same size and offset in 32-bit and 64-bit hosts. An audio stream's figures are counted in the
 * same fields: a "frame" is one of its packets, delivered as one buffer of sound (also when it
 * plays silent). */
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
  /* Version 4 (cbSize of at least TELVORO_STREAM_STATS_V4_SIZE), over the stream's frame
   * callback (Telvoro_SetPlaybackFrameCallback) since its chain was built: */
  unsigned long long framesToCallback; /* frames the callback was called with */
  unsigned long long callbackDrops;    /* frames dropped: the callback was busy with an earlier */
} TelvoroStreamStats;

/* The size of the first version of TelvoroStreamStats: the smallest cbSize accepted. */
#define TELVORO_STREAM_STATS_V1_SIZE 72
/* The size of the second version, which adds the recording's and the decoding figures. */
#define TELVORO_STREAM_STATS_V2_SIZE 112
/* The size of the third version, which adds the figures of the reconnects. */
#define TELVORO_STREAM_STATS_V3_SIZE 128
/* The size of the fourth version, which adds the frame callback's figures. */
#define TELVORO_STREAM_STATS_V4_SIZE 144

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
/* No packet of the stream for 2 s; after a reconnect counted from the new connection, so the
 * outage alone is never told as a stall. */
#define TELVORO_EVENT_STREAM_STALLED 3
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
/* An audio stream found no audio renderer (no sound device, no driver, a renderer that refuses
 * the stream); lParam the stream. Posted by the start, once per such stream: the stream plays
 * silent (its packets received, counted and recordable as before), and the others play. */
#define TELVORO_EVENT_AUDIO_UNAVAILABLE 9
/* A stream's decoding ended for want of memory: the library's H.264 decoder could not be made
 * for it at the start, or ran out of memory while it played; lParam the stream. The other
 * streams play on. Its tile keeps the last picture it showed (empty when it showed none), its
 * packets are still received (and counted as dropped), and it plays again only after a new
 * start. */
#define TELVORO_EVENT_STREAM_FAILED 10

/* Writes the stream's latest picture to `path` as a BMP file at the stream's own size (written
 * under a temporary name, then renamed): the picture its renderer was handed last, kept by the
 * library as it passes (the renderer is never paused for it), at the stream's own size also when
 * its tile shows it smaller. For uncompressed RGB of 24 or 32 bits an exact copy of that picture;
 * for any other picture (decoded, 16-bit RGB) 32-bit BGRA.
 * Returns 0, or -1:
 *   TELVORO_ERROR_BAD_ARGUMENT: `path` null.
 *   TELVORO_ERROR_STREAM_NOT_OFFERED: the stream is not playing.
 *   TELVORO_ERROR_NO_FRAME: no picture of the stream has reached its renderer yet.
 *   TELVORO_ERROR_SNAPSHOT_REFUSED: not video, or pictures the library does not convert.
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
 * time, also when the process dies, and may pass 1 GB. An audio stream is recorded as an AVI
 * file of one audio stream with its WAVEFORMATEX as its format: its packets back to back, whose
 * sound is the file's time (no empty frames). Returns 0, or -1:
 *   TELVORO_ERROR_BAD_ARGUMENT: `path` null or empty.
 *   TELVORO_ERROR_STREAM_NOT_OFFERED: the stream is not playing.
 *   TELVORO_ERROR_OUT_OF_ORDER: the stream is recording already.
 *   TELVORO_ERROR_FORMAT_NOT_SUPPORTED: the stream is neither video with a VIDEOINFOHEADER nor
 *     audio with a WAVEFORMATEX.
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
 * as there. Returns 0 once the graph is built and has begun to run: until then, for at most a
 * second, it answers the messages other threads send to this thread's windows (the graph's
 * start needs them; posted messages stay queued), so a host may start several playbacks in a
 * row before it goes back to its message loop. Or -1:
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
 * Telvoro_SetSize does. An H.264 stream's pictures keep the size they were drawn at when its
 * graph started, stretched to the new tile by its renderer. Returns 0, or -1:
 * TELVORO_ERROR_BAD_ARGUMENT (an unknown handle, a width or height below 1),
 * TELVORO_ERROR_WRONG_THREAD, TELVORO_ERROR_OUT_OF_ORDER (not started, or stopped). */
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

/* The sound of a playing stream, of the classic playback for `playback` 0, else of the one the
 * handle names; any thread. Every stream of a playback starts muted, so that a wall of cameras
 * is silent until the host opens one. `volume` is in hundredths of a decibel, from -10000
 * (silence) to 0 (full), as DirectShow's IBasicAudio counts; it is kept while muted and given
 * back to the renderer on unmuting. Each returns 0, or -1:
 *   TELVORO_ERROR_BAD_ARGUMENT: an unknown handle; `muted` neither 0 nor 1; `volume` outside
 *     -10000 to 0; a null pointer.
 *   TELVORO_ERROR_STREAM_NOT_OFFERED: the stream is not playing.
 *   TELVORO_ERROR_NO_SOUND: the stream plays no sound (no audio stream, or one without an audio
 *     renderer).
 *   TELVORO_ERROR_SYSTEM: the renderer refused the change; the setting stays as it was. */
int __cdecl Telvoro_SetPlaybackStreamMute(TelvoroPlayback playback, int streamNumber, int muted);
int __cdecl Telvoro_SetPlaybackStreamVolume(TelvoroPlayback playback, int streamNumber, int volume);
/* Writes the stream's muting (1 muted, 0 not) and volume as set. */
int __cdecl Telvoro_GetPlaybackStreamSound(TelvoroPlayback playback, int streamNumber, int* muted,
                                           int* volume);

/* One picture handed to a frame callback. `pixels` is the library's and valid only during the
 * call: copy what is kept. */
typedef struct TelvoroFrame {
  long long arrivalMicroseconds; /* when it reached the library's tap, on the clock of
                                    QueryPerformanceCounter, in microseconds */
  const unsigned char* pixels;
  int pixelFormat; /* one of the TELVORO_PIXELS_ values below */
  int width;       /* the stream's own size */
  int height;
  int stride; /* bytes from one row of the first plane to the next */
  int streamNumber;
  int frameNumber; /* the stream's pictures counted from 1 as they reach the tap, dropped ones
                      included */
} TelvoroFrame;

/* 32-bit pixels, bytes blue, green, red, 255; rows top-down; stride width * 4. */
#define TELVORO_PIXELS_BGRA 1
/* The decoder's own planar pictures (asked for with `planar` 1), top-down, rows of `stride`
 * bytes: NV12 height luma rows, then (height + 1) / 2 rows of interleaved U, V at half
 * resolution; YV12 and I420 the luma rows, then two planes of half-width rows ((stride + 1) / 2
 * bytes), V then U for YV12, U then V for I420. */
#define TELVORO_PIXELS_NV12 2
#define TELVORO_PIXELS_YV12 3
#define TELVORO_PIXELS_I420 4

/* A host's frame callback: `context` is the value given with it. */
typedef void(__cdecl* TelvoroFrameCallback)(const TelvoroFrame* frame, void* context);

/* Hands every decoded picture of the stream to `callback`, from now on, with `context`: the
 * classic playback's stream for `playback` 0, else that of the playback the handle names; any
 * thread. The callback runs on a thread of the library, one per stream, never on the host's;
 * while it runs, the stream's new pictures are dropped for it and counted (framesToCallback and
 * callbackDrops in TelvoroStreamStats); playback, the tiles and the other streams go on at their
 * own pace whatever it does. `planar` 1 hands planar pictures (NV12, YV12, I420) as the decoder
 * gave them, every other picture as BGRA; `planar` 0 hands them all as BGRA. A null callback
 * ends the callback: once the call returns, the earlier callback runs no more; so does any
 * stop, close or Telvoro_Uninit that takes the playback down. A stream rebuilt after
 * TELVORO_EVENT_STREAM_CHANGED keeps its callback, at its new size (its callback figures count
 * from 0 again). Inside a callback the host may read figures and snapshots; calls that change a
 * playback (start, stop, close, resize, recording, a frame callback, Telvoro_Uninit) return -1
 * with TELVORO_ERROR_WRONG_THREAD there (Uninit returns 0 and does nothing). Returns 0, or -1:
 *   TELVORO_ERROR_BAD_ARGUMENT: an unknown handle, or `planar` neither 0 nor 1.
 *   TELVORO_ERROR_STREAM_NOT_OFFERED: the stream is not playing.
 *   TELVORO_ERROR_FORMAT_NOT_SUPPORTED: the stream is not video the library passes to a
 *     renderer.
 *   TELVORO_ERROR_WRONG_THREAD: called from inside a frame callback.
 *   TELVORO_ERROR_SYSTEM: no thread could be started (no callback is then set). */
int __cdecl Telvoro_SetPlaybackFrameCallback(TelvoroPlayback playback, int streamNumber,
                                             TelvoroFrameCallback callback, void* context,
                                             int planar);

/* The size of the stream's latest picture (the one Telvoro_SaveSnapshot would write), and the
 * bytes it takes as BGRA (width * height * 4), for Telvoro_CopyPlaybackSnapshot; `playback` 0
 * for the classic playback; any thread. Returns 0, or -1 with nothing written:
 *   TELVORO_ERROR_BAD_ARGUMENT: an unknown handle, or a null pointer.
 *   TELVORO_ERROR_STREAM_NOT_OFFERED, TELVORO_ERROR_NO_FRAME, TELVORO_ERROR_SNAPSHOT_REFUSED: as
 *     for Telvoro_SaveSnapshot. */
int __cdecl Telvoro_GetPlaybackSnapshotSize(TelvoroPlayback playback, int streamNumber, int* width,
                                            int* height, int* bufferBytes);

/* Copies the stream's latest picture into `buffer` (`bufferBytes` bytes of the host's) as BGRA,
 * rows top-down, width * 4 bytes a row, with its size in *width and *height (each may be null);
 * `playback` 0 for the classic playback; any thread. The picture may be larger than a size
 * asked for before (the stream changed): the call then fails and says so. Returns 0, or -1:
 *   TELVORO_ERROR_BAD_ARGUMENT: an unknown handle, `buffer` null, `bufferBytes` below 0.
 *   TELVORO_ERROR_STREAM_NOT_OFFERED, TELVORO_ERROR_NO_FRAME, TELVORO_ERROR_SNAPSHOT_REFUSED: as
 *     for Telvoro_SaveSnapshot; nothing written.
 *   TELVORO_ERROR_BUFFER_TOO_SMALL: the picture takes more than `bufferBytes`; the buffer is
 *     left as it was, the size written. */
int __cdecl Telvoro_CopyPlaybackSnapshot(TelvoroPlayback playback, int streamNumber, void* buffer,
                                         int bufferBytes, int* width, int* height);

/* Unicode paths. Each of these is its twin without the W, with the path as UTF-16 text
 * (wchar_t, as the system's W functions take it): the same file, the same results and codes. The
 * functions without the W take their path as text of the ANSI code page, which cannot name every
 * folder (a user's folder with a letter the code page lacks, say); hosts whose strings are
 * Unicode (.NET, Qt, ...) call these. The files are made with the system's W functions either
 * way. */
int __cdecl Telvoro_SaveSnapshotW(int streamNumber, const wchar_t* path);
int __cdecl Telvoro_StartRecordingW(int streamNumber, const wchar_t* path);
int __cdecl Telvoro_SavePlaybackSnapshotW(TelvoroPlayback playback, int streamNumber,
                                          const wchar_t* path);
int __cdecl Telvoro_StartPlaybackRecordingW(TelvoroPlayback playback, int streamNumber,
                                            const wchar_t* path);

/* What a playback is doing: TelvoroPlaybackState's `state`. */
#define TELVORO_PLAYBACK_PREPARED 1 /* its server was asked (Telvoro_InitStream, _OpenPlayback) */
#define TELVORO_PLAYBACK_STARTING 2 /* started; its graph does not run yet */
#define TELVORO_PLAYBACK_RUNNING 3  /* its graph runs; connectionOpen says whether packets come */
/* Running, its connection lost, and it tries to come back (Telvoro_SetPlaybackReconnect on). */
#define TELVORO_PLAYBACK_RECONNECTING 4
/* Stopped (the handle is still open), ended by itself (TELVORO_EVENT_PLAYBACK_ENDED), or its start
 * failed. */
#define TELVORO_PLAYBACK_ENDED 5

/* What became of a stream: TelvoroStreamState's `status`. */
#define TELVORO_STREAM_PLAYING 1 /* it plays (or waits for its packets) in its tile */
/* Not offered by the server: left out of the start reply (TELVORO_EVENT_STREAM_GONE at the
 * start; it has no tile), or gone at a reconnect (its tile is empty). */
#define TELVORO_STREAM_GONE 2
/* Offered with another media type at a reconnect (TELVORO_EVENT_STREAM_CHANGED) and not playing
 * it yet: its tile is empty until its chain is built again, which for the classic playback
 * takes a new start. The stream's fields give the type it played. */
#define TELVORO_STREAM_CHANGED 3

/* One stream of a playback. Every field has the same size and offset in 32-bit and 64-bit hosts;
 * the record is 48 bytes. */
typedef struct TelvoroStreamState {
  int streamNumber;
  int status;   /* TELVORO_STREAM_ */
  GUID subtype; /* its media subtype (MEDIASUBTYPE_RGB24, a FOURCC's GUID, ...); GUID_NULL when
                   it never played (left out of the start reply) */
  int width;    /* of its picture, from its format block; 0 when it has none */
  int height;   /* of its picture, positive also for a top-down one */
  double framesPerSecond; /* as its media type gives it (AvgTimePerFrame); 0 when it gives none */
  int decodedByLibrary;   /* 1 when it plays through the library's own decoder (H.264), else 0 */
} TelvoroStreamState;

/* A playback's state and streams. Set cbSize to sizeof(TelvoroPlaybackState) before the call; a
 * later version may append fields, and a call fills only what cbSize covers. Every field has
 * the same size and offset in 32-bit and 64-bit hosts. */
typedef struct TelvoroPlaybackState {
  unsigned int cbSize;
  int state;          /* TELVORO_PLAYBACK_ */
  int connectionOpen; /* 1 while its packet connection is open, else 0 */
  int streamCount;    /* the entries of `streams` filled; the others are all 0 */
  /* Once started: the streams of its tiles in their order (the order of the start reply), then
   * the chosen streams the start reply left out. None before the start. */
  TelvoroStreamState streams[TELVORO_MAX_STREAMS];
} TelvoroPlaybackState;

/* The size of the first version of TelvoroPlaybackState: the smallest cbSize accepted. */
#define TELVORO_PLAYBACK_STATE_V1_SIZE 400

/* Fills *state for the classic playback (`playback` 0) or the one the handle names; any thread,
 * at any time, without waiting for a call under way on another thread. Returns 0, or -1:
 *   TELVORO_ERROR_BAD_ARGUMENT: `state` null, a cbSize below TELVORO_PLAYBACK_STATE_V1_SIZE, an
 *     unknown handle.
 *   TELVORO_ERROR_OUT_OF_ORDER: the classic playback before its first Telvoro_InitStream, or
 *     after one that failed. (After Telvoro_Stop it is TELVORO_PLAYBACK_ENDED.) */
int __cdecl Telvoro_GetPlaybackState(TelvoroPlayback playback, TelvoroPlaybackState* state);

/* Whether the classic playback (`playback` 0) or the one the handle names keeps each picture's
 * aspect ratio (`keep` 1) or stretches it over its tile (`keep` 0, the default). Kept, each
 * stream's picture is as large as fits its tile at the shape of its width and height, centred
 * in it; the rest of the tile is the host window's own, painted with its background. Takes
 * effect at once for a started playback, and at each start, resize and rebuilt stream from then
 * on; the classic playback keeps it for its later playbacks. Called on the thread that drives
 * the playback, as Telvoro_ResizePlayback is (any thread for the classic one). Returns 0, or -1:
 *   TELVORO_ERROR_BAD_ARGUMENT: an unknown handle, `keep` neither 0 nor 1. Nothing changed.
 *   TELVORO_ERROR_WRONG_THREAD: not the playback's thread. Nothing changed. */
int __cdecl Telvoro_SetPlaybackKeepAspect(TelvoroPlayback playback, int keep);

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
typedef int(__cdecl* Telvoro_SetPlaybackStreamMuteProc)(TelvoroPlayback playback, int streamNumber,
                                                        int muted);
typedef int(__cdecl* Telvoro_SetPlaybackStreamVolumeProc)(TelvoroPlayback playback,
                                                          int streamNumber, int volume);
typedef int(__cdecl* Telvoro_GetPlaybackStreamSoundProc)(TelvoroPlayback playback, int streamNumber,
                                                         int* muted, int* volume);
typedef int(__cdecl* Telvoro_SetPlaybackFrameCallbackProc)(TelvoroPlayback playback,
                                                           int streamNumber,
                                                           TelvoroFrameCallback callback,
                                                           void* context, int planar);
typedef int(__cdecl* Telvoro_GetPlaybackSnapshotSizeProc)(TelvoroPlayback playback,
                                                          int streamNumber, int* width, int* height,
                                                          int* bufferBytes);
typedef int(__cdecl* Telvoro_CopyPlaybackSnapshotProc)(TelvoroPlayback playback, int streamNumber,
                                                       void* buffer, int bufferBytes, int* width,
                                                       int* height);
typedef int(__cdecl* Telvoro_SaveSnapshotWProc)(int streamNumber, const wchar_t* path);
typedef int(__cdecl* Telvoro_StartRecordingWProc)(int streamNumber, const wchar_t* path);
typedef int(__cdecl* Telvoro_SavePlaybackSnapshotWProc)(TelvoroPlayback playback, int streamNumber,
                                                        const wchar_t* path);
typedef int(__cdecl* Telvoro_StartPlaybackRecordingWProc)(TelvoroPlayback playback,
                                                          int streamNumber, const wchar_t* path);
typedef int(__cdecl* Telvoro_GetPlaybackStateProc)(TelvoroPlayback playback,
                                                   TelvoroPlaybackState* state);
typedef int(__cdecl* Telvoro_SetPlaybackKeepAspectProc)(TelvoroPlayback playback, int keep);

#ifdef __cplusplus
}
#endif

#endif /* TELVORO_H */
