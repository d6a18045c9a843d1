#pragma once

#include "api/Telvoro.h"

class PlaybackTiles;
class StreamOutputPin;
class StreamReconnector;
class StreamSourceFilter;

// What the host reads of a stream of a started playback, from whatever thread it calls: the
// stream's figures and its last picture. The caller holds its playback's readers' lock, shared,
// for the call, so that the filter, its pins and the tiles' windows stay meanwhile.

// Fills the figures of `pin`'s stream, as far as stats->cbSize reaches (at least the first
// version's size); `reconnector` is null before the playback's start. TELVORO_OK.
int FillStreamStats(const StreamSourceFilter& filter, StreamOutputPin& pin,
                    const StreamReconnector* reconnector, TelvoroStreamStats* stats);

// Fills state->streams and streamCount for a started playback: each selected pin's stream in
// the order of its tile, then each chosen stream the start reply left out, as gone.
void FillPlaybackStreams(const StreamSourceFilter& filter, const PlaybackTiles& tiles,
                         TelvoroPlaybackState* state);

// Writes the last picture of `pin`'s stream to `path` as a BMP file: TELVORO_OK, or
// TELVORO_ERROR_NO_FRAME, TELVORO_ERROR_SNAPSHOT_REFUSED, TELVORO_ERROR_OUT_OF_MEMORY,
// TELVORO_ERROR_SYSTEM.
int SaveStreamPicture(const StreamSourceFilter& filter, StreamOutputPin& pin,
                      const PlaybackTiles& tiles, const wchar_t* path);
