#pragma once

#include "api/Telvoro.h"
#include "framework/RuntimeServices.h"

// Graph assembly, the playback control thread and the teardown of a playback. Everything works
// on playbackState. The exports call these on the host's thread; RunGraph is the body of the
// control thread.

// Creates the graph manager and the source filter, which asks the server at address:port for
// its streams, adds the filter to the graph as "Telvoro Source", prints the offered streams and
// writes them to the host's slots: TELVORO_OK, or the error code with the slots untouched. When
// the server could not be asked (or the filter could not be made), the graph goes; the export
// then undoes the host's COM entry.
int PreparePlayback(int* streams, int* count, const char* address, int port);

// Starts the first `count` of the host's eight streams on the prepared filter, renders every
// pin in order, makes each stream's video window a child of `owner` in its own tile of the
// area (0, 0, width, height), and starts the control thread.
// TELVORO_OK, or the error code: the start exchange failed, "render error", no thread.
int StartPlayback(const int* streams, int count, HWND owner, int width, int height);

// The control thread: runs the graph and waits until it completes or aborts, holding `running`
// raised meanwhile. StartPlayback starts it with a null argument; it ends by itself once the
// graph's wait returns (TearDownPlayback brings that about) and TearDownPlayback joins it.
// Returns the last HRESULT, which nobody reads.
DWORD WINAPI RunGraph(void* unused);

// Lays the tiles out again in the area (0, 0, width, height): each stream's video window gets
// its child style, its new tile, and is shown.
void ResizeVideoWindows(int width, int height);

// The figures of a stream of the started playback, as far as stats->cbSize reaches (at least
// the first version's size): TELVORO_OK, or TELVORO_ERROR_STREAM_NOT_OFFERED.
int ReadStreamStats(int streamNumber, TelvoroStreamStats* stats);

// Writes the last frame of a stream of the started playback to `path` as a BMP file:
// TELVORO_OK or the error code.
int SaveStreamSnapshot(int streamNumber, const char* path);

// Removes every filter still in the graph, one "remove filter" line each.
void RemoveAllFilters();

// True when there is a playback to take down: a graph, a filter or a control thread.
bool HasPlayback();
// True while the control thread exists and has not ended.
bool ControlThreadLive();
// Waits, looking every 10 ms and answering the thread's window messages meanwhile, until a live
// control thread has either raised `running` or ended, so that the teardown sees mediaControl
// in a settled state.
void WaitUntilControlSettled();

// Takes the playback down in the order of a stop: stop flags, graph stop, video windows hidden
// and given back, abort event, socket, source filter, remaining filters, graph interfaces,
// control thread; then "stop ok\n". Each step is skipped when what it works on does not exist.
// Never waits for ever: the stop flags are raised before the graph is stopped, so no pin's
// worker is left waiting for packets.
void TearDownPlayback();
