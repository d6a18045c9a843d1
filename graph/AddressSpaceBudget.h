#pragma once

#include <cstdint>

#include "base/UserModeLock.h"
#include "framework/RuntimeServices.h"

// How much address space the decoders of the process's H.264 streams may take. The system's
// decoder allocates a stream's pictures and its worker threads' stacks inside the host's
// process; when a 32-bit process runs out of address space there, the decoder cannot fail
// gracefully (under Wine, GStreamer aborts the process). So every start claims room for its
// H.264 streams before it renders them, and is refused when the room is not there; the room is
// given back when the playback goes.
//
// A stream's cost is what the system's decoder was measured to take under Wine 8 (a fixed part,
// mostly thread stacks, and a part per pixel, weighed so that the counts that played fit and
// those that died do not: six 640x480, four 1280x720 or two 1920x1080 streams fit in
// kCapacity32, eight 640x480 or three 1920x1080 do not). Beyond that, a claim
// also needs the free address space the system reports (which under Wine does not see the
// decoder's own allocations, hence the count). A 64-bit process is bounded by that alone.
//
// Any thread: the ledger of claims is one process-wide count under its lock.
class AddressSpaceBudget {
 public:
  static constexpr uint64_t kMegabyte = 1 << 20;
  static constexpr uint64_t kStreamBytes = 140 * kMegabyte;
  static constexpr uint64_t kBytesPerPixel = 130;
  static constexpr uint64_t kCapacity32 = 1100 * kMegabyte;
  // What a claim leaves free of the address space the system reports.
  static constexpr uint64_t kReserveBytes = 64 * kMegabyte;

  // Room held for one playback's streams; given back when it goes. Move-only.
  class Claim {
   public:
    Claim() = default;
    Claim(AddressSpaceBudget* budget, uint64_t bytes) : budget(budget), bytes(bytes) {}
    Claim(Claim&& other) noexcept;
    Claim& operator=(Claim&& other) noexcept;
    ~Claim();
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;

    uint64_t Bytes() const { return bytes; }

   private:
    void GiveBack();
    AddressSpaceBudget* budget = nullptr;
    uint64_t bytes = 0;
  };

  // A ledger of `capacity` bytes (0: unbounded).
  explicit AddressSpaceBudget(uint64_t capacity) : capacity(capacity) {}
  AddressSpaceBudget(const AddressSpaceBudget&) = delete;
  AddressSpaceBudget& operator=(const AddressSpaceBudget&) = delete;

  // The process's ledger: kCapacity32 in a 32-bit process, unbounded in a 64-bit one.
  static AddressSpaceBudget& Process();
  // What the system's decoder takes for one stream of that size.
  static uint64_t StreamCost(int32_t width, int32_t height);
  // The address space free now, as the system tells it.
  static uint64_t AvailableBytes();

  // Claims `bytes` when they fit beside the claims held, and `available` (free address space)
  // keeps kReserveBytes beyond them; an empty claim of 0 bytes always succeeds. On refusal
  // *claim is left as it was.
  bool TryClaim(uint64_t bytes, uint64_t available, Claim* claim);
  // Room left beside the claims held; UINT64_MAX when unbounded.
  uint64_t Left();

  // Claims room in the process's ledger for every H.264 stream among the pins: true with the
  // claim, or false with a line "no address space ..." that tells the room they need and the
  // room left.
  static bool ClaimForPins(IPin* const* pins, int32_t count, Claim* claim);

 private:
  void Release(uint64_t bytes);

  const uint64_t capacity;
  UserModeLock lock;
  uint64_t claimed = 0;  // guarded by lock
};
