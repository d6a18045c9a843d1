/*
 * Splits an H.264 byte stream at its start codes and sums up what the units hold. The constructor
 * finds the first unit; each Next looks for the following start code to learn where the current
 * unit ends, then moves there. Units point into the caller's bytes, which must outlive them and
 * any summary. AppendLengthPrefixed does not use the scanner: it follows length fields and writes
 * the start codes itself.
 */
#include "decoder/AnnexBScanner.h"

#include <cstdint>

namespace {

constexpr uint8_t kStartCode[] = {0, 0, 0, 1};
constexpr size_t kNoStartCode = SIZE_MAX;

}  // namespace

AnnexBScanner::AnnexBScanner(const uint8_t* data, size_t length) : data(data), length(length) {
  const size_t start = FindUnitStart(0);
  if (start == kNoStartCode) {
    // With no start code everything counts as leading bytes, and Next returns false at once.
    firstUnit = length;
    position = length;
    return;
  }
  // The start code is three bytes, or four with a zero in front.
  const size_t codeBytes = start >= 4 && data[start - 4] == 0 ? 4 : 3;
  firstUnit = start - codeBytes;
  position = start;
}

size_t AnnexBScanner::FindUnitStart(size_t from) const {
  for (size_t index = from; index + 3 <= length; ++index) {
    if (data[index + 2] > 1) {
      index += 2;  // no start code can end at index + 1 or index + 2
      continue;
    }
    if (data[index] == 0 && data[index + 1] == 0 && data[index + 2] == 1) return index + 3;
  }
  return kNoStartCode;
}

bool AnnexBScanner::Next(NalUnit* unit) {
  while (position < length) {
    const size_t next = FindUnitStart(position);
    // `next` lies past the three-byte code, so the code begins at next - 3. For 65 88 00 00 00 01
    // from position 0, next is 6 and end is 3, then 2 once the extra zero is trimmed.
    size_t end = next != kNoStartCode ? next - 3 : length;
    // Trailing zeros belong to the next start code (or are padding at the end).
    while (end > position && data[end - 1] == 0) --end;
    const size_t begin = position;
    position = next != kNoStartCode ? next : length;
    if (end == begin) continue;
    unit->data = data + begin;
    unit->length = end - begin;
    unit->type = data[begin] & 0x1F;
    return true;
  }
  return false;
}

AccessUnitSummary AnnexBScanner::Summarise(const uint8_t* data, size_t length) {
  AnnexBScanner scanner(data, length);
  AccessUnitSummary summary;
  summary.leadingBytes = scanner.LeadingBytes();
  NalUnit unit;
  while (scanner.Next(&unit)) {
    ++summary.units;
    // A unit with the forbidden bit set is damaged: it says nothing about the frame.
    if ((unit.data[0] & 0x80) != 0) {
      summary.forbiddenBit = true;
      continue;
    }
    if (unit.type >= kNonIdrSlice && unit.type <= kIdrSlice) summary.slice = true;
    if (unit.type == kIdrSlice) summary.keyFrame = true;
    if (unit.type == kPictureParameterSet) summary.pictureHeader = true;
    if (unit.type == kSequenceParameterSet && !summary.sequenceHeader) {
      summary.sequenceHeader = true;
      summary.firstSequenceHeader = unit;
    }
  }
  return summary;
}

bool AnnexBScanner::AppendLengthPrefixed(const uint8_t* data, size_t length, int lengthSize,
                                         std::vector<uint8_t>* out) {
  if (lengthSize != 1 && lengthSize != 2 && lengthSize != 4) return false;
  const size_t prefix = static_cast<size_t>(lengthSize);
  size_t position = 0;
  while (position < length) {
    if (length - position < prefix) return false;
    // Big-endian: the two-byte prefix 01 2C gives 1 << 8 | 0x2C, which is 300.
    size_t unitLength = 0;
    for (size_t byte = 0; byte < prefix; ++byte)
      unitLength = unitLength << 8 | data[position + byte];
    position += prefix;
    // Compared with the bytes left rather than added to position, which could overflow where
    // size_t has 32 bits.
    if (unitLength > length - position) return false;
    out->insert(out->end(), kStartCode, kStartCode + sizeof kStartCode);
    out->insert(out->end(), data + position, data + position + unitLength);
    position += unitLength;
  }
  return true;
}
