/* Prints what Telvoro.h fixes for a host in another language: the size and field offsets of
 * TelvoroStreamStats and the value of every code, event and pixel format, one "size", "field NAME
 * OFFSET" or "value NAME VALUE" line each; a "record NAME" line makes the size and field lines
 * after it those of another record. GuideDeclarationsCheck.cs compares the hosting guide's C#
 * declarations with them. Built on Linux x86_64, whose layout rules for these fields are
 * Windows' own. */
#include <stddef.h>
#include <stdio.h>

#include "Telvoro.h"

#define FIELD(name) printf("field %s %u\n", #name, (unsigned)offsetof(TelvoroStreamStats, name))
#define RECORD_FIELD(record, name) printf("field %s %u\n", #name, (unsigned)offsetof(record, name))
#define VALUE(name) printf("value %s %d\n", #name, (int)(name))

int main(void) {
  printf("size %u\n", (unsigned)sizeof(TelvoroStreamStats));
  FIELD(cbSize);
  FIELD(streamNumber);
  FIELD(packetsReceived);
  FIELD(packetsDropped);
  FIELD(payloadBytes);
  FIELD(framesDelivered);
  FIELD(frameGaps);
  FIELD(lastFrameNumber);
  FIELD(packetsQueued);
  FIELD(framesPerSecond);
  FIELD(millisecondsSinceLastPacket);
  FIELD(connectionOpen);
  FIELD(framesRecorded);
  FIELD(recordingDrops);
  FIELD(framesDecoded);
  FIELD(decodeErrors);
  FIELD(decoderDelayFrames);
  FIELD(millisecondsWithoutConnection);
  FIELD(reconnects);
  FIELD(millisecondsSinceReconnect);
  FIELD(framesToCallback);
  FIELD(callbackDrops);
  printf("record TelvoroFrame\nsize %u\n", (unsigned)sizeof(TelvoroFrame));
  RECORD_FIELD(TelvoroFrame, arrivalMicroseconds);
  RECORD_FIELD(TelvoroFrame, pixels);
  RECORD_FIELD(TelvoroFrame, pixelFormat);
  RECORD_FIELD(TelvoroFrame, width);
  RECORD_FIELD(TelvoroFrame, height);
  RECORD_FIELD(TelvoroFrame, stride);
  RECORD_FIELD(TelvoroFrame, streamNumber);
  RECORD_FIELD(TelvoroFrame, frameNumber);
  VALUE(TELVORO_MAX_STREAMS);
  VALUE(TELVORO_MAX_ADDRESS_LENGTH);
  VALUE(TELVORO_STREAM_STATS_V1_SIZE);
  VALUE(TELVORO_STREAM_STATS_V2_SIZE);
  VALUE(TELVORO_STREAM_STATS_V3_SIZE);
  VALUE(TELVORO_STREAM_STATS_V4_SIZE);
  VALUE(TELVORO_OK);
  VALUE(TELVORO_ERROR_BAD_ARGUMENT);
  VALUE(TELVORO_ERROR_OUT_OF_ORDER);
  VALUE(TELVORO_ERROR_CONNECTION);
  VALUE(TELVORO_ERROR_TIMED_OUT);
  VALUE(TELVORO_ERROR_MALFORMED_REPLY);
  VALUE(TELVORO_ERROR_STREAM_NOT_OFFERED);
  VALUE(TELVORO_ERROR_RENDER_FAILED);
  VALUE(TELVORO_ERROR_OUT_OF_MEMORY);
  VALUE(TELVORO_ERROR_SYSTEM);
  VALUE(TELVORO_ERROR_FORMAT_NOT_SUPPORTED);
  VALUE(TELVORO_ERROR_NO_FRAME);
  VALUE(TELVORO_ERROR_SNAPSHOT_REFUSED);
  VALUE(TELVORO_ERROR_WRONG_THREAD);
  VALUE(TELVORO_ERROR_TOO_MANY_PLAYBACKS);
  VALUE(TELVORO_ERROR_BUFFER_TOO_SMALL);
  VALUE(TELVORO_PIXELS_BGRA);
  VALUE(TELVORO_PIXELS_NV12);
  VALUE(TELVORO_PIXELS_YV12);
  VALUE(TELVORO_PIXELS_I420);
  VALUE(TELVORO_ERROR_NO_ADDRESS_SPACE);
  VALUE(TELVORO_MAX_PLAYBACKS);
  VALUE(TELVORO_EVENT_CONNECTION_LOST);
  VALUE(TELVORO_EVENT_PLAYBACK_ENDED);
  VALUE(TELVORO_EVENT_STREAM_STALLED);
  VALUE(TELVORO_EVENT_STREAM_RESUMED);
  VALUE(TELVORO_EVENT_RECORDING_FAILED);
  VALUE(TELVORO_EVENT_RECONNECTED);
  VALUE(TELVORO_EVENT_STREAM_GONE);
  VALUE(TELVORO_EVENT_STREAM_CHANGED);
  VALUE(TELVORO_EVENT_STREAM_FAILED);
  VALUE(TELVORO_PLAYBACK_STATE_V1_SIZE);
  VALUE(TELVORO_PLAYBACK_PREPARED);
  VALUE(TELVORO_PLAYBACK_STARTING);
  VALUE(TELVORO_PLAYBACK_RUNNING);
  VALUE(TELVORO_PLAYBACK_RECONNECTING);
  VALUE(TELVORO_PLAYBACK_ENDED);
  VALUE(TELVORO_STREAM_PLAYING);
  VALUE(TELVORO_STREAM_GONE);
  VALUE(TELVORO_STREAM_CHANGED);
  printf("record TelvoroStreamState\nsize %u\n", (unsigned)sizeof(TelvoroStreamState));
  RECORD_FIELD(TelvoroStreamState, streamNumber);
  RECORD_FIELD(TelvoroStreamState, status);
  RECORD_FIELD(TelvoroStreamState, subtype);
  RECORD_FIELD(TelvoroStreamState, width);
  RECORD_FIELD(TelvoroStreamState, height);
  RECORD_FIELD(TelvoroStreamState, framesPerSecond);
  RECORD_FIELD(TelvoroStreamState, decodedByLibrary);
  printf("record TelvoroPlaybackState\nsize %u\n", (unsigned)sizeof(TelvoroPlaybackState));
  RECORD_FIELD(TelvoroPlaybackState, cbSize);
  RECORD_FIELD(TelvoroPlaybackState, state);
  RECORD_FIELD(TelvoroPlaybackState, connectionOpen);
  RECORD_FIELD(TelvoroPlaybackState, streamCount);
  RECORD_FIELD(TelvoroPlaybackState, streams);
  return 0;
}
