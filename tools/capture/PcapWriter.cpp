/*
 * Lays out each segment as one pcap record in memory and writes it with a single call. The file
 * header and record heads are little-endian, the network headers inside big-endian. Only the IPv4
 * header gets a computed checksum. After a failed write, later ones are refused.
 */
#include "tools/capture/PcapWriter.h"

#include <vector>

#include "net/WireFormat.h"

namespace {

constexpr uint32_t kPcapMagic = 0xA1B2C3D4;
constexpr uint32_t kSnapLength = 262144;
constexpr uint32_t kLinkTypeEthernet = 1;
constexpr size_t kEthernetHeader = 14;
constexpr size_t kIpv4Header = 20;
constexpr size_t kTcpHeader = 20;
constexpr uint8_t kLoopback[4] = {127, 0, 0, 1};

void WriteBe16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value);
}

void WriteBe32(uint8_t* at, uint32_t value) {
  WriteBe16(at, static_cast<uint16_t>(value >> 16));
  WriteBe16(at + 2, static_cast<uint16_t>(value));
}

// Adds the header's ten 16-bit words and folds the carries back in. The checksum field must still
// be zero. For the first frame, without payload, the sum 0x1C331 folds to 0xC332 and gives 0x3CCD.
uint16_t Ipv4Checksum(const uint8_t* header) {
  uint32_t sum = 0;
  for (size_t i = 0; i < kIpv4Header; i += 2)
    sum += static_cast<uint32_t>(header[i] << 8 | header[i + 1]);
  while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

}  // namespace

PcapWriter::PcapWriter(const std::string& path) : file(std::fopen(path.c_str(), "wb")) {
  uint8_t header[24] = {};
  WriteLe32(header, kPcapMagic);
  WriteLe16(header + 4, 2);
  WriteLe16(header + 6, 4);
  WriteLe32(header + 16, kSnapLength);
  WriteLe32(header + 20, kLinkTypeEthernet);
  if (file && std::fwrite(header, 1, sizeof(header), file.get()) != sizeof(header)) file.reset();
}

bool PcapWriter::Write(uint64_t microseconds, const Segment& segment, const uint8_t* payload,
                       size_t length) {
  // A payload over the limit is refused without setting `failed`, so later segments can still be
  // written.
  if (!file || failed || length > kMaxSegmentPayload) return false;
  const size_t frameLength = kEthernetHeader + kIpv4Header + kTcpHeader + length;
  // The zero fill supplies the fields not set below, the TCP checksum among them.
  std::vector<uint8_t> frame(16 + frameLength, 0);
  uint8_t* record = frame.data();
  WriteLe32(record, static_cast<uint32_t>(microseconds / 1000000));
  WriteLe32(record + 4, static_cast<uint32_t>(microseconds % 1000000));
  // Captured and original length are equal as nothing is cut off; neither counts the 16-byte
  // record head.
  WriteLe32(record + 8, static_cast<uint32_t>(frameLength));
  WriteLe32(record + 12, static_cast<uint32_t>(frameLength));

  uint8_t* ethernet = record + 16;  // both addresses zero, as on loopback
  WriteBe16(ethernet + 12, 0x0800);

  uint8_t* ip = ethernet + kEthernetHeader;
  ip[0] = 0x45;
  WriteBe16(ip + 2, static_cast<uint16_t>(kIpv4Header + kTcpHeader + length));
  WriteBe16(ip + 4, nextIdentification++);
  WriteBe16(ip + 6, 0x4000);  // don't fragment
  ip[8] = 64;
  ip[9] = 6;  // TCP
  std::copy(kLoopback, kLoopback + 4, ip + 12);
  std::copy(kLoopback, kLoopback + 4, ip + 16);
  // Comes after the other IPv4 fields, since the sum covers them.
  WriteBe16(ip + 10, Ipv4Checksum(ip));

  uint8_t* tcp = ip + kIpv4Header;
  WriteBe16(tcp, segment.sourcePort);
  WriteBe16(tcp + 2, segment.destinationPort);
  WriteBe32(tcp + 4, segment.sequence);
  WriteBe32(tcp + 8, segment.acknowledgement);
  // The header length in 32-bit words, 5, sits in the upper four bits: 0x50.
  tcp[12] = static_cast<uint8_t>((kTcpHeader / 4) << 4);
  tcp[13] = segment.flags;
  WriteBe16(tcp + 14, 0xFFFF);
  if (length > 0) std::copy(payload, payload + length, tcp + kTcpHeader);

  failed = std::fwrite(frame.data(), 1, frame.size(), file.get()) != frame.size();
  return !failed;
}
