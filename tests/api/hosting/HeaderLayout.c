/* Prints what Telvoro.h fixes for a host in another language: the size and field offsets of
 * TelvoroStreamStats and the value of every code and event, one "size", "field NAME OFFSET" or
 * "value NAME VALUE" line each. GuideDeclarationsCheck.cs compares the hosting guide's C#
 * declarations with them. Built on Linux x86_64, whose layout rules for these fields are
 * Windows' own. */
#include <stddef.h>
#include <stdio.h>

#include "Telvoro.h"

#define FIELD(name) \
  printf("field %s %u\n", #name, (unsigned)offsetof(TelvoroStreamStats, name))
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
  VALUE(TELVORO_MAX_STREAMS);
  VALUE(TELVORO_MAX_ADDRESS_LENGTH);
  VALUE(TELVORO_STREAM_STATS_V1_SIZE);
  VALUE(TELVORO_STREAM_STATS_V2_SIZE);
  VALUE(TELVORO_STREAM_STATS_V3_SIZE);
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
  return 0;
}
