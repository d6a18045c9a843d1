/* Prints what Telvoro.h fixes for a host in another language: the size and field offsets of
 * TelvoroStreamStats and TelvoroFrame and the value of every code, event and pixel format, one
 * "size", "field NAME OFFSET", "framesize", "framefield NAME OFFSET" or "value NAME VALUE" line
 * each. GuideDeclarationsCheck.cs compares the hosting guide's C#
 * declarations with them. Built on Linux x86_64, whose layout rules for these fields are
 * Windows' own. */
#include <stddef.h>
#include <stdio.h>

#include "Telvoro.h"

#define FIELD(name) \
  printf("field %s %u\n", #name, (unsigned)offsetof(TelvoroStreamStats, name))
#define FRAME_FIELD(name) \
  printf("framefield %s %u\n", #name, (unsigned)offsetof(TelvoroFrame, name))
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
  printf("framesize %u\n", (unsigned)sizeof(TelvoroFrame));
  FRAME_FIELD(arrivalMicroseconds);
  FRAME_FIELD(pixels);
  FRAME_FIELD(pixelFormat);
  FRAME_FIELD(width);
  FRAME_FIELD(height);
  FRAME_FIELD(stride);
  FRAME_FIELD(streamNumber);
  FRAME_FIELD(frameNumber);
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
  VALUE(TELVORO_MAX_PLAYBACKS);
  VALUE(TELVORO_EVENT_CONNECTION_LOST);
  VALUE(TELVORO_EVENT_PLAYBACK_ENDED);
  VALUE(TELVORO_EVENT_STREAM_STALLED);
  VALUE(TELVORO_EVENT_STREAM_RESUMED);
  VALUE(TELVORO_EVENT_RECORDING_FAILED);
  VALUE(TELVORO_EVENT_RECONNECTED);
  VALUE(TELVORO_EVENT_STREAM_GONE);
  VALUE(TELVORO_EVENT_STREAM_CHANGED);
  return 0;
}
