/*
 * Lookups copy a shared pointer under the shared lock, while removals move it out under the
 * exclusive lock, so a removed playback is still alive when the lock is released. SlotOf and
 * FreeSlot take no lock themselves; their callers must hold it.
 */
#include "api/PlaybackRegistry.h"

#include <utility>

#include "api/Playback.h"

static_assert(PlaybackRegistry::kSlots == 32, "a handle holds the slot in its low five bits");

int PlaybackRegistry::FreeSlot() const {
  // Counting up to kSlots tries the last filled slot too, but last: after slot 31, the search
  // starts at 0.
  for (int step = 1; step <= kSlots; ++step) {
    const int index = (lastFilled + step) % kSlots;
    if (!slots[index].playback) return index;
  }
  return -1;
}

int PlaybackRegistry::SlotOf(TelvoroPlayback handle) const {
  // Handle 67 is 2 << 5 | 3: slot 3, generation 2.
  if (handle <= 0 || handle > 0xFFFF) return -1;
  const auto value = static_cast<uint32_t>(handle);
  const int index = static_cast<int>(value & (kSlots - 1));
  const Slot& slot = slots[index];
  if (!slot.playback || slot.generation != value >> kSlotBits) return -1;
  return index;
}

std::shared_ptr<Playback> PlaybackRegistry::Find(TelvoroPlayback handle) const {
  AcquireSRWLockShared(&lock);
  const int index = SlotOf(handle);
  std::shared_ptr<Playback> found = index >= 0 ? slots[index].playback : nullptr;
  ReleaseSRWLockShared(&lock);
  return found;
}

std::shared_ptr<Playback> PlaybackRegistry::Remove(TelvoroPlayback handle) {
  AcquireSRWLockExclusive(&lock);
  const int index = SlotOf(handle);
  // The move empties the slot but keeps its generation, so the next Add there yields a different
  // handle.
  std::shared_ptr<Playback> removed = index >= 0 ? std::move(slots[index].playback) : nullptr;
  ReleaseSRWLockExclusive(&lock);
  return removed;
}

std::shared_ptr<Playback> PlaybackRegistry::Classic() const {
  AcquireSRWLockShared(&lock);
  std::shared_ptr<Playback> found = classic;
  ReleaseSRWLockShared(&lock);
  return found;
}

std::shared_ptr<Playback> PlaybackRegistry::ClassicOr(std::shared_ptr<Playback> fresh) {
  AcquireSRWLockExclusive(&lock);
  // An unused `fresh` is destroyed after the lock is released.
  if (!classic) classic = std::move(fresh);
  std::shared_ptr<Playback> found = classic;
  ReleaseSRWLockExclusive(&lock);
  return found;
}

std::vector<std::shared_ptr<Playback>> PlaybackRegistry::RemoveClassicAnd(DWORD thread) {
  std::vector<std::shared_ptr<Playback>> removed;
  // Room for every slot and the classic playback, so nothing is allocated under the lock.
  removed.reserve(kSlots + 1);
  AcquireSRWLockExclusive(&lock);
  if (classic) removed.push_back(std::move(classic));
  for (Slot& slot : slots) {
    if (!slot.playback) continue;
    if (thread == 0 || slot.playback->DrivingThread() == thread) {
      removed.push_back(std::move(slot.playback));
    }
  }
  ReleaseSRWLockExclusive(&lock);
  return removed;
}
