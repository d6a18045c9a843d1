#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/stream_server/AviClip.h"
#include "tools/stream_server/ServerScript.h"
#include "tools/stream_server/WireBuilder.h"

// Serving the video of an AVI file as a stream: the record that offers it, and its frames as
// packets. Shared by the command-line server (--file) and the in-process test server's scripts.

// Why the clip cannot be served, or empty: a frame over the largest payload a packet carries,
// or an uncompressed format other than 16-, 24- or 32-bit RGB.
std::string ClipServingProblem(const AviClip& clip);

// A video record with the clip's format: a VIDEOINFOHEADER around the file's BITMAPINFOHEADER
// (and what follows it), AvgTimePerFrame from the file's rate, the subtype the FOURCC names,
// temporal compression for codecs that may refer to earlier frames, and no fixed sample size.
StreamRecord ClipVideoRecord(int8_t streamNumber, const AviClip& clip);

// One stream of a script: its record's stream number and the clip it plays.
struct ClipStream {
  int8_t streamNumber;
  const AviClip* clip;
};

// The packet of frame `frameNumber` (1, 2, ...) of a clip played in a loop; empty for a frame
// the file leaves out, which is not sent (its number is skipped, so time stays the file's).
std::vector<uint8_t> ClipPacket(const AviClip& clip, int32_t frameNumber, int8_t streamNumber);

// Why the clip's audio stream cannot be served beside its video, or empty: none, no sound, or a
// coding whose bytes cannot be cut anywhere between two blocks (only PCM and G.711 can).
std::string ClipSoundProblem(const AviClip& clip);
// An audio record with the clip's WAVEFORMATEX.
StreamRecord ClipAudioRecord(int8_t streamNumber, const AviClip& clip);
// The packet of frame `frameNumber` (1, 2, ...) of the clip's sound played in a loop: the
// frame period's sound, in whole blocks (the last piece of the loop may be shorter); empty when
// the clip has no sound to serve.
std::vector<uint8_t> ClipSoundPacket(const AviClip& clip, int32_t frameNumber, int8_t streamNumber);

// Appends `rounds` rounds to `script`, each the next frame of every stream, frame numbers from
// `first`, `pauseMs` apart. Frame numbers pick the clip's frame, so a gap left between two
// calls drops those frames.
ServerScript& AppendClipFrames(ServerScript* script, const std::vector<ClipStream>& streams,
                               int32_t first, int rounds, int pauseMs);
