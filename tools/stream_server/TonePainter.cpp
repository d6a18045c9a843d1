#include "tools/stream_server/TonePainter.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kAmplitude = 8000;

// The G.711 segment of a magnitude: how many times over `base` its highest bit lies, at most 7.
int Segment(int magnitude, int base) {
  int segment = 0;
  while (segment < 7 && magnitude >= (base << (segment + 1))) ++segment;
  return segment;
}

}  // namespace

TonePainter::TonePainter(AudioCoding coding, int streamNumber, int packetsPerSecond)
    : coding(coding),
      step(2 * kPi * (440.0 + 110.0 * streamNumber) / kSampleRate),
      samplesPerPacket(kSampleRate / packetsPerSecond) {}

// µ-law: the magnitude biased by 0x84 (132), its segment and the four bits after the segment's
// top bit, sign bit set for positive samples, all bits inverted.
uint8_t TonePainter::MuLaw(int16_t sample) {
  constexpr int kBias = 0x84;
  constexpr int kClip = 32635;
  const int sign = sample < 0 ? 0x80 : 0x00;
  int magnitude = sample < 0 ? -static_cast<int>(sample) : sample;
  if (magnitude > kClip) magnitude = kClip;
  magnitude += kBias;
  const int segment = Segment(magnitude, 0x80);
  const int mantissa = (magnitude >> (segment + 3)) & 0x0F;
  return static_cast<uint8_t>(~(sign | segment << 4 | mantissa));
}

// A-law: the 13-bit magnitude's segment and four bits after its top bit (the two lowest
// segments linear), sign bit set for positive samples, even bits inverted (0x55).
uint8_t TonePainter::ALaw(int16_t sample) {
  const int value = sample >> 3;
  const int sign = value >= 0 ? 0x80 : 0x00;
  const int magnitude = value >= 0 ? value : -value - 1;
  const int segment = magnitude < 32 ? 0 : Segment(magnitude, 32) + 1;
  const int mantissa = segment < 2 ? (magnitude >> 1) & 0x0F : (magnitude >> segment) & 0x0F;
  return static_cast<uint8_t>((sign | segment << 4 | mantissa) ^ 0x55);
}

void TonePainter::Paint(std::vector<uint8_t>* packet) {
  const bool pcm = coding == AudioCoding::Pcm;
  packet->resize(static_cast<size_t>(samplesPerPacket) * (pcm ? 2 : 1));
  for (int i = 0; i < samplesPerPacket; ++i) {
    const auto sample = static_cast<int16_t>(std::lround(kAmplitude * std::sin(phase)));
    phase = std::fmod(phase + step, 2 * kPi);
    if (pcm) {
      (*packet)[2 * i] = static_cast<uint8_t>(sample);
      (*packet)[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(sample) >> 8);
    } else {
      (*packet)[i] = coding == AudioCoding::MuLaw ? MuLaw(sample) : ALaw(sample);
    }
  }
}
