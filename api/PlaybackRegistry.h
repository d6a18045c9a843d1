#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "api/Telvoro.h"

class Playback;

// The live playbacks of the process, looked up by the handle the host holds. A handle names a
// slot and the generation of that slot's current playback, so a handle that has been closed, or
// one the library never gave, finds nothing however the slots have been reused since; slots are
// taken in turn, so a handle's value comes back only after about 65,000 opens. The classic
// playback, which the first exports drive, lives beside the slots and has no handle.
//
// Every lookup hands out a shared reference: a call holds its playback alive for as long as it
// runs, also when another thread closes it meanwhile (it then finds the playback taken down).
// The lock guards the slots alone and is never held while a playback does anything; any thread
// may call any member.
class PlaybackRegistry {
 public:
  static constexpr int kSlots = 32;

  PlaybackRegistry() = default;
  PlaybackRegistry(const PlaybackRegistry&) = delete;
  PlaybackRegistry& operator=(const PlaybackRegistry&) = delete;

  // Puts `make(handle)` into a free slot, hands it to *added and returns the handle; 0 when every
  // slot is taken. `make` runs under the lock, so it only constructs.
  template <class Make>
  TelvoroPlayback Add(Make make, std::shared_ptr<Playback>* added);
  // The playback of `handle`, or null for a handle that names none.
  std::shared_ptr<Playback> Find(TelvoroPlayback handle) const;
  // Takes the playback of `handle` out, so that no later lookup finds it; null when there is
  // none. The caller takes it down.
  std::shared_ptr<Playback> Remove(TelvoroPlayback handle);

  // The classic playback, or null.
  std::shared_ptr<Playback> Classic() const;
  // The classic playback; `fresh` becomes it when there is none.
  std::shared_ptr<Playback> ClassicOr(std::shared_ptr<Playback> fresh);

  // Takes the classic playback out and every other that `thread` drives, or every other when
  // `thread` is 0; the caller takes them down.
  std::vector<std::shared_ptr<Playback>> RemoveClassicAnd(DWORD thread);

 private:
  static constexpr int kSlotBits = 5;  // kSlots == 1 << kSlotBits
  static constexpr uint32_t kGenerations = 0xFFFF >> kSlotBits;

  struct Slot {
    std::shared_ptr<Playback> playback;
    uint32_t generation = 0;  // of the playback in it; 1 to kGenerations once used
  };

  // The free slot to fill next, in turn from the one after the last filled; -1 when none is.
  int FreeSlot() const;
  // The index of the slot `handle` names while its playback is there, or -1.
  int SlotOf(TelvoroPlayback handle) const;

  mutable SRWLOCK lock = SRWLOCK_INIT;
  Slot slots[kSlots];                 // guarded by `lock`
  int lastFilled = kSlots - 1;        // guarded by `lock`
  std::shared_ptr<Playback> classic;  // guarded by `lock`
};

template <class Make>
TelvoroPlayback PlaybackRegistry::Add(Make make, std::shared_ptr<Playback>* added) {
  AcquireSRWLockExclusive(&lock);
  TelvoroPlayback handle = 0;
  const int free = FreeSlot();
  if (free >= 0) {
    Slot& slot = slots[free];
    slot.generation = slot.generation % kGenerations + 1;
    handle =
        static_cast<TelvoroPlayback>(slot.generation << kSlotBits | static_cast<uint32_t>(free));
    slot.playback = make(handle);
    *added = slot.playback;
    lastFilled = free;
  }
  ReleaseSRWLockExclusive(&lock);
  return handle;
}
