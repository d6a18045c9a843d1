#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "net/StreamRecords.h"

// One offered stream as telvoro-probe shows it: the record's fields in words, and the picture
// of a video format block (VIDEOINFOHEADER or VIDEOINFOHEADER2) when the record has one.
struct StreamDescription {
  struct NamedGuid {
    std::string guid;  // registry form
    std::string name;  // empty when unknown
  };

  int32_t number;         // as the library widens the record's byte
  uint16_t packetNumber;  // as the stream's packets carry it
  NamedGuid majortype;
  NamedGuid subtype;
  NamedGuid formattype;
  std::string fourcc;  // of the subtype, else of the bitmap's compression; empty when none
  bool fixedSizeSamples;
  bool temporalCompression;
  uint32_t sampleSize;
  uint32_t formatBytes;
  bool hasPicture;  // the fields below were read from the format block
  int32_t width;
  int32_t height;
  uint16_t bitCount;
  int64_t avgTimePerFrame;  // 100 ns units; 0 when the block gives none

  static StreamDescription Of(const StreamDescriptor& record);

  // Frames per second from avgTimePerFrame; 0 when there is none.
  double FramesPerSecond() const;
  // An indented block of "name  value" lines.
  void PrintText(std::ostream& out) const;
  // One JSON object.
  void PrintJson(std::ostream& out) const;
};
