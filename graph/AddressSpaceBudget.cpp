/*
 * Counts the address space promised to H.264 streams and refuses a start that would not fit.
 * ClaimForPins adds up the cost of the pins it can read as H.264, then TryClaim tests the sum
 * against the reported free space and the ledger. A granted sum travels in a Claim, which
 * subtracts it again when destroyed or overwritten, so the ledger must outlive its claims.
 */
#include "graph/AddressSpaceBudget.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "base/Diagnostics.h"
#include "decoder/H264DecoderFilter.h"
#include "decoder/VideoFormatBlock.h"
#include "framework/MediaTypeRecord.h"
#include "graph/StreamRendering.h"

AddressSpaceBudget::Claim::Claim(Claim&& other) noexcept
    : budget(std::exchange(other.budget, nullptr)), bytes(std::exchange(other.bytes, 0)) {}

AddressSpaceBudget::Claim& AddressSpaceBudget::Claim::operator=(Claim&& other) noexcept {
  if (this != &other) {
    GiveBack();
    budget = std::exchange(other.budget, nullptr);
    bytes = std::exchange(other.bytes, 0);
  }
  return *this;
}

AddressSpaceBudget::Claim::~Claim() { GiveBack(); }

void AddressSpaceBudget::Claim::GiveBack() {
  // Clearing both fields afterwards makes a second call subtract nothing.
  if (budget != nullptr) budget->Release(bytes);
  budget = nullptr;
  bytes = 0;
}

AddressSpaceBudget& AddressSpaceBudget::Process() {
  static AddressSpaceBudget process(sizeof(void*) == 4 ? kCapacity32 : 0);
  return process;
}

// At 640x480 this is 140 MB plus about 38 MB; six such streams come to about 1069 MB, within
// kCapacity32, and a seventh would pass it.
uint64_t AddressSpaceBudget::StreamCost(int32_t width, int32_t height) {
  return kStreamBytes +
         kBytesPerPixel * static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
}

uint64_t AddressSpaceBudget::AvailableBytes() {
  MEMORYSTATUSEX status = {};
  status.dwLength = sizeof status;
  // A failed query counts as unlimited space, leaving only the ledger to refuse.
  if (!GlobalMemoryStatusEx(&status)) return UINT64_MAX;
  return status.ullAvailVirtual;
}

bool AddressSpaceBudget::TryClaim(uint64_t bytes, uint64_t available, Claim* claim) {
  if (bytes == 0) {
    *claim = Claim();
    return true;
  }
  if (available < kReserveBytes || bytes > available - kReserveBytes) return false;
  {
    // The hold ends before *claim is assigned, because that assignment gives back what *claim held
    // and Release takes this same lock. Until then the old room still counts against the new
    // request.
    const UserModeLock::Hold hold(&lock);
    // Subtracting from capacity, rather than adding to claimed, keeps a huge request from wrapping
    // past the test.
    if (capacity != 0 && (claimed > capacity || bytes > capacity - claimed)) return false;
    claimed += bytes;
  }
  *claim = Claim(this, bytes);
  return true;
}

uint64_t AddressSpaceBudget::Left() {
  if (capacity == 0) return UINT64_MAX;
  const UserModeLock::Hold hold(&lock);
  return claimed < capacity ? capacity - claimed : 0;
}

void AddressSpaceBudget::Release(uint64_t bytes) {
  const UserModeLock::Hold hold(&lock);
  claimed -= bytes;
}

bool AddressSpaceBudget::ClaimForPins(IPin* const* pins, int32_t count, Claim* claim) {
  uint64_t needed = 0;
  int decoded = 0;
  for (int32_t index = 0; index < count; ++index) {
    MediaTypeRecord offered;
    VideoFormatBlock format;
    if (!OfferedType(pins[index], &offered) ||
        H264DecoderFilter::ReadInputType(&offered, &format) != S_OK) {
      continue;
    }
    needed += StreamCost(format.width, format.height);
    ++decoded;
  }
  AddressSpaceBudget& process = Process();
  const uint64_t available = AvailableBytes();
  if (process.TryClaim(needed, available, claim)) return true;
  // The message reports the tighter limit; the ledger is read again here, so other threads' claims
  // since the refusal can show in it.
  const uint64_t free = available > kReserveBytes ? available - kReserveBytes : 0;
  const uint64_t left = std::min(process.Left(), free);
  PrintDiagnostic("no address space for %d H.264 stream(s): they need %u MB, %u MB left\n", decoded,
                  static_cast<unsigned>(needed / kMegabyte),
                  static_cast<unsigned>(left / kMegabyte));
  return false;
}
