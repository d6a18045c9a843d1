// Reads arbitrary bytes as an AVI file, the way the test stream server reads --file, and checks
// that a clip it accepts holds only bytes of the file and yields a record and packets.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "tests/fuzz/FuzzInput.h"
#include "tools/stream_server/AviClip.h"
#include "tools/stream_server/ClipStreaming.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly `size` bytes on the heap, so that a read past them is caught.
  std::unique_ptr<uint8_t[]> file(new uint8_t[size > 0 ? size : 1]);
  std::memcpy(file.get(), data, size);
  AviClip clip;
  std::string error;
  if (!AviClip::Parse(file.get(), size, &clip, &error)) {
    fuzz::Check(!error.empty());
    return 0;
  }
  size_t frameBytes = 0;
  for (const std::vector<uint8_t>& frame : clip.Frames()) frameBytes += frame.size();
  fuzz::Check(!clip.Frames().empty() && frameBytes <= size);
  fuzz::Check(clip.BitmapInfo().size() >= 40 && clip.FrameDuration() >= 100000);
  if (!ClipServingProblem(clip).empty()) return 0;
  const StreamRecord record = ClipVideoRecord(0, clip);
  fuzz::Check(record.mediaType.cbFormat == record.formatBlock.size());
  for (int32_t frame = 1; frame <= 3; ++frame) {
    const std::vector<uint8_t> packet = ClipPacket(clip, frame, 0);
    fuzz::Check(packet.empty() || packet.size() == kPacketHeaderSize + clip.FrameFor(frame).size());
  }
  return 0;
}
