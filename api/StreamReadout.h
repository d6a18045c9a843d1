#pragma once

#include "api/Telvoro.h"

class PlaybackTiles;
class StreamOutputPin;
class StreamReconnector;
class StreamSourceFilter;

// What the host reads of a stream of a started playback, from whatever thread it calls: the
// stream's figures, its state, its latest picture, and the callback its pictures go to. The caller
// holds its playback's readers' lock, shared, for the call, so that the filter and its pins stay
// meanwhile; the frame tap that keeps the picture is held by a reference of its own.

// Fills the figures of `pin`'s stream, as far as stats->cbSize reaches (at least the first
// version's size); `reconnector` is null before the playback's start. TELVORO_OK.
int FillStreamStats(const StreamSourceFilter& filter, StreamOutputPin& pin,
                    const StreamReconnector* reconnector, TelvoroStreamStats* stats);

// Fills state->streams and streamCount for a started playback: each selected pin's stream in
// the order of its tile, then each chosen stream the start reply left out, as gone.
void FillPlaybackStreams(const StreamSourceFilter& filter, const PlaybackTiles& tiles,
                         TelvoroPlaybackState* state);

// Writes the latest picture of `pin`'s stream to `path` as a BMP file: TELVORO_OK, or
// TELVORO_ERROR_NO_FRAME, TELVORO_ERROR_SNAPSHOT_REFUSED, TELVORO_ERROR_OUT_OF_MEMORY,
// TELVORO_ERROR_SYSTEM.
int SaveStreamPicture(StreamOutputPin& pin, const wchar_t* path);

// The latest picture's size and its bytes as BGRA: TELVORO_OK, TELVORO_ERROR_NO_FRAME or
// TELVORO_ERROR_SNAPSHOT_REFUSED.
int ReadStreamPictureSize(StreamOutputPin& pin, int* width, int* height, int* bytes);

// The latest picture as BGRA into the host's buffer: TELVORO_OK, TELVORO_ERROR_NO_FRAME,
// TELVORO_ERROR_SNAPSHOT_REFUSED or TELVORO_ERROR_BUFFER_TOO_SMALL; the size goes to the
// pointers that are not null, but for the first two codes.
int CopyStreamPicture(StreamOutputPin& pin, void* buffer, int bytes, int* width, int* height);
