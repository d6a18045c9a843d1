/*
 * Builds an AVI file in memory from the inside out: chunks are made first, then wrapped in lists,
 * so each size field is known when it is written. MakeAvi joins the stream headers, the movi list
 * and the index, and adds the faults a shape asks for. Sizes and offsets are computed for the
 * sound layout, and the faults are applied on top.
 */
#include "tests/tools/AviFileBuilder.h"

#include "net/WireFormat.h"

namespace avi_test {

namespace {

void Append32(Bytes* out, uint32_t value) {
  out->resize(out->size() + 4);
  WriteLe32(out->data() + out->size() - 4, value);
}

void AppendId(Bytes* out, const char (&id)[5]) { Append32(out, Fourcc(id)); }

// The size field leaves out the padding byte: a 7-byte body takes 8 + 7 + 1 = 16 bytes but is
// recorded as 7.
Bytes Chunk(const char (&id)[5], const Bytes& body) {
  Bytes chunk;
  AppendId(&chunk, id);
  Append32(&chunk, static_cast<uint32_t>(body.size()));
  chunk.insert(chunk.end(), body.begin(), body.end());
  if (body.size() % 2 == 1) chunk.push_back(0);
  return chunk;
}

Bytes List(const char (&id)[5], const char (&type)[5], const std::vector<Bytes>& children) {
  Bytes body;
  AppendId(&body, type);
  for (const Bytes& child : children) body.insert(body.end(), child.begin(), child.end());
  return Chunk(id, body);
}

// The two resizes place the fields: scale lands at byte 20, rate at 24, and the rest up to 56
// stays zero.
Bytes StreamList(const char (&type)[5], const Bytes& format, const AviShape& shape) {
  Bytes header;
  AppendId(&header, type);
  header.resize(20, 0);
  Append32(&header, shape.scale);
  Append32(&header, shape.rate);
  header.resize(56, 0);
  return List("LIST", "strl", {Chunk("strh", header), Chunk("strf", format)});
}

}  // namespace

Bytes BitmapInfo(const AviShape& shape) {
  Bytes format;
  Append32(&format, shape.biSize);
  Append32(&format, static_cast<uint32_t>(shape.width));
  Append32(&format, static_cast<uint32_t>(shape.height));
  format.push_back(1);
  format.push_back(0);
  format.push_back(static_cast<uint8_t>(shape.bitCount));
  format.push_back(static_cast<uint8_t>(shape.bitCount >> 8));
  Append32(&format, shape.compression);
  // Each byte after the first 20 holds its own offset, so a shifted or lost byte shows in a
  // comparison.
  for (size_t i = format.size(); i < shape.formatSize; ++i)
    format.push_back(static_cast<uint8_t>(i));
  format.resize(shape.formatSize);
  return format;
}

Bytes MakeAvi(const AviShape& shape, const std::vector<Bytes>& frames) {
  const char* id = shape.audioFirst ? "01dc" : "00dc";
  // Chunk takes an array of exactly five characters, which a pointer cannot stand in for.
  const char frameId[5] = {id[0], id[1], id[2], id[3], 0};
  std::vector<Bytes> streams;
  if (shape.audioFirst) streams.push_back(StreamList("auds", shape.waveFormat, shape));
  streams.push_back(StreamList("vids", BitmapInfo(shape), shape));
  std::vector<Bytes> headerChildren = {Chunk("avih", Bytes(56, 0))};
  headerChildren.insert(headerChildren.end(), streams.begin(), streams.end());
  const Bytes headerList = List("LIST", "hdrl", headerChildren);

  // The shape may not ask for more extension frames than there are, as the subtraction is
  // unsigned.
  const size_t inFirst = frames.size() - shape.framesInExtension;
  std::vector<Bytes> movieChildren;
  Bytes index;
  // Offsets count from the movi list's type: after its id and size.
  size_t offset = 4;
  for (size_t i = 0; i < inFirst; ++i) {
    if (i < shape.sound.size()) {
      const Bytes sound = Chunk("00wb", shape.sound[i]);
      offset += sound.size();
      movieChildren.push_back(sound);
    }
    Bytes chunk = Chunk(frameId, frames[i]);
    if (shape.recordLists) chunk = List("LIST", "rec ", {chunk});
    // The index points at the frame's chunk, 12 bytes into its "rec " list, past the list's id,
    // size and type.
    const size_t chunkOffset = offset + (shape.recordLists ? 12 : 0);
    Append32(&index, Fourcc(frameId));
    Append32(&index, 0x10);
    Append32(&index, static_cast<uint32_t>(chunkOffset + (shape.wrongIndexOffset ? 2 : 0)));
    Append32(&index, static_cast<uint32_t>(frames[i].size()));
    offset += chunk.size();
    movieChildren.push_back(chunk);
  }
  if (shape.indexRepeatsFirstFrame && !index.empty()) {
    index.insert(index.end(), index.begin(), index.begin() + 16);
  }
  if (shape.absoluteIndex) {
    // Where the movi type stands in the file: 12 bytes of RIFF header, the header list, then the
    // movi list's id and size.
    const uint32_t moviType = static_cast<uint32_t>(12 + headerList.size() + 8);
    for (size_t at = 8; at < index.size(); at += 16) {
      WriteLe32(&index[at], ReadLe32(&index[at]) + moviType);
    }
  }
  std::vector<Bytes> riffChildren = {headerList, List("LIST", "movi", movieChildren)};
  if (shape.legacyIndex) riffChildren.push_back(Chunk("idx1", index));
  Bytes file = List("RIFF", "AVI ", riffChildren);
  if (shape.framesInExtension > 0) {
    std::vector<Bytes> extension;
    for (size_t i = inFirst; i < frames.size(); ++i) extension.push_back(Chunk(frameId, frames[i]));
    const Bytes riff = List("RIFF", "AVIX", {List("LIST", "movi", extension)});
    file.insert(file.end(), riff.begin(), riff.end());
  }
  // The sizes in the headers are left as they were, so the lists claim more bytes than the file
  // has.
  file.resize(file.size() - shape.cutLastFrameBy);
  return file;
}

}  // namespace avi_test
