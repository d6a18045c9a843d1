#pragma once

#include <cstdint>

// What the host may ask of the decoder a stream plays through: its figures. The library's H.264
// decoder filter answers it; the graph finds it for a stream's pin (FindStreamDecoder), so that
// the host's side never names the decoder's class.
//
// Host's thread, while the graph holds the decoder; the figures are written by the streaming
// thread and read without a lock.
class DecoderReadout {
 public:
  struct Figures {
    uint64_t framesDecoded;
    uint64_t decodeErrors;
    int32_t decoderDelay;      // frames given to the decoder and not yet out
    uint64_t framesDiscarded;  // held by the decoder when a flush or a new size dropped them
  };
  virtual Figures Read() const = 0;

 protected:
  ~DecoderReadout() = default;
};
