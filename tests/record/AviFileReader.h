#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Reads back what the tests need of an AVI file, and checks its structure on the way: every
// chunk lies inside its list, every list inside the file. `valid` is false, with `problem`
// saying why, at the first fault.
struct AviFileReader {
  struct IndexedFrame {
    uint64_t dataOffset;
    uint32_t size;
    bool keyFrame;
  };

  explicit AviFileReader(const std::vector<uint8_t>& file) : bytes(file) { Read(); }

  uint32_t Le32(uint64_t at) const {
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
  }
  uint64_t Le64(uint64_t at) const { return Le32(at) | static_cast<uint64_t>(Le32(at + 4)) << 32; }
  std::string FourCc(uint64_t at) const {
    return std::string(reinterpret_cast<const char*>(bytes.data() + at), 4);
  }

  const std::vector<uint8_t>& bytes;
  bool valid = true;
  std::string problem;
  std::vector<std::string> riffForms;  // "AVI ", then "AVIX" for each later segment
  std::string streamType;              // "vids" or "auds"
  uint32_t rate = 0, scale = 0, length = 0, handler = 0, mainTotalFrames = 0, mainFlags = 0;
  uint32_t extendedTotalFrames = 0;
  std::vector<uint8_t> streamFormat;
  std::vector<uint64_t> movieChunks;  // data offsets of every frame chunk in the movi lists
  std::vector<IndexedFrame> indexed;  // what the super index and its ix00 chunks list
  uint32_t legacyEntries = 0;         // of idx1, 0 when there is none
  uint64_t trailingBytes = 0;         // after the last RIFF chunk

 private:
  void Fail(const std::string& why) {
    if (valid) problem = why;
    valid = false;
  }

  void Read() {
    uint64_t at = 0;
    while (valid && at + 12 <= bytes.size()) {
      // A file whose writer died carries the frames written since its last index past its
      // last RIFF chunk.
      if (FourCc(at) != "RIFF") {
        trailingBytes = bytes.size() - at;
        return;
      }
      const uint64_t end = at + 8 + Le32(at + 4);
      if (end > bytes.size()) return Fail("a RIFF chunk runs past the file");
      riffForms.push_back(FourCc(at + 8));
      ReadList(at + 12, end);
      at = end + (end & 1);
    }
    if (riffForms.empty()) Fail("no RIFF chunk");
  }

  void ReadList(uint64_t at, uint64_t end) {
    while (valid && at + 8 <= end) {
      const std::string id = FourCc(at);
      const uint32_t size = Le32(at + 4);
      const uint64_t data = at + 8;
      if (data + size > end) return Fail("chunk " + id + " runs past its list");
      if (id == "LIST") {
        const std::string form = FourCc(data);
        if (form == "movi") inMovie = true;
        ReadList(data + 4, data + size);
        inMovie = false;
      } else if (id == "avih") {
        mainFlags = Le32(data + 12);
        mainTotalFrames = Le32(data + 16);
      } else if (id == "strh") {
        streamType = FourCc(data);
        handler = Le32(data + 4);
        scale = Le32(data + 20);
        rate = Le32(data + 24);
        length = Le32(data + 32);
      } else if (id == "strf") {
        streamFormat.assign(bytes.begin() + data, bytes.begin() + data + size);
      } else if (id == "indx") {
        superIndexAt = data;
      } else if (id == "dmlh") {
        extendedTotalFrames = Le32(data);
      } else if (id == "idx1") {
        legacyEntries = size / 16;
      } else if (inMovie && (id == "00dc" || id == "00db" || id == "00wb")) {
        movieChunks.push_back(data);
      }
      at = data + size + (size & 1);
    }
    if (valid && at > end) Fail("a padded chunk runs past its list");
    if (valid && superIndexAt != 0 && !superIndexRead && !inMovie) ReadSuperIndex();
  }

  void ReadSuperIndex() {
    superIndexRead = true;
    const uint32_t inUse = Le32(superIndexAt + 4);
    for (uint32_t i = 0; i < inUse; ++i) {
      const uint64_t entry = superIndexAt + 24 + 16 * uint64_t{i};
      const uint64_t chunk = Le64(entry);
      if (chunk + 8 > bytes.size() || FourCc(chunk) != "ix00") return Fail("no ix00 chunk");
      const uint32_t count = Le32(chunk + 12);
      // A video stream's duration is its frames; sound's is its blocks, not its chunks.
      if (streamType == "vids" && Le32(entry + 12) != count) {
        return Fail("a super index duration is not its count");
      }
      const uint64_t base = Le64(chunk + 20);
      for (uint32_t k = 0; k < count; ++k) {
        const uint32_t offset = Le32(chunk + 32 + 8 * uint64_t{k});
        const uint32_t size = Le32(chunk + 36 + 8 * uint64_t{k});
        indexed.push_back(IndexedFrame{base + offset, size & 0x7FFFFFFF, (size >> 31) == 0});
      }
    }
  }

  bool inMovie = false;
  uint64_t superIndexAt = 0;
  bool superIndexRead = false;
};
