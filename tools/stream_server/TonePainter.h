#pragma once

#include <cstdint>
#include <vector>

#include "tools/stream_server/WireBuilder.h"

// Makes the sound of the command-line stream server's audio streams: a sine tone of a pitch of
// the stream's own, mono at 8 kHz, one packet per frame period, coded as the stream offers it
// (16-bit PCM, G.711 µ-law or A-law). One per stream, used by the thread of the connection that
// sends the stream; the phase runs on from packet to packet.
class TonePainter {
 public:
  static constexpr int kSampleRate = 8000;

  TonePainter(AudioCoding coding, int streamNumber, int packetsPerSecond);

  // Overwrites `packet` with the next packet's bytes.
  void Paint(std::vector<uint8_t>* packet);

  // One 16-bit sample as G.711 codes it.
  static uint8_t MuLaw(int16_t sample);
  static uint8_t ALaw(int16_t sample);

 private:
  AudioCoding coding;
  double step;  // phase per sample, in radians
  double phase = 0;
  int samplesPerPacket;
};
