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

PlaybackRegistry::Entry PlaybackRegistry::Find(TelvoroPlayback handle) const {
  UserModeLock::SharedHold hold(&lock);
  const int index = SlotOf(handle);
  return Entry{index >= 0 ? slots[index].playback : nullptr, &kOpenedRules};
}

std::shared_ptr<Playback> PlaybackRegistry::Remove(TelvoroPlayback handle) {
  UserModeLock::Hold hold(&lock);
  const int index = SlotOf(handle);
  return index >= 0 ? std::move(slots[index].playback) : nullptr;
}

PlaybackRegistry::Entry PlaybackRegistry::Classic() {
  {
    UserModeLock::SharedHold hold(&lock);
    if (classic) return Entry{classic, &kClassicRules};
  }
  UserModeLock::Hold hold(&lock);
  if (!classic) classic = Playback::Classic(&classicEvents);
  return Entry{classic, &kClassicRules};
}

std::vector<std::shared_ptr<Playback>> PlaybackRegistry::ClassicAndRemoved(DWORD thread) {
  std::vector<std::shared_ptr<Playback>> taken;
  taken.reserve(kSlots + 1);
  UserModeLock::Hold hold(&lock);
  if (classic) taken.push_back(classic);
  for (Slot& slot : slots) {
    if (!slot.playback) continue;
    if (thread == 0 || slot.playback->DrivingThread() == thread) {
      taken.push_back(std::move(slot.playback));
    }
  }
  return taken;
}
