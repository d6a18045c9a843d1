#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "api/HostNotifier.h"
#include "api/PlaybackRules.h"
#include "api/Telvoro.h"
#include "base/UserModeLock.h"

class Playback;

// The live playbacks of the process, looked up by the handle the host holds. A handle names a
// slot and the generation of that slot's current playback, so a handle that has been closed, or
// one the library never gave, finds nothing however the slots have been reused since; slots are
// taken in turn, so a handle's value comes back only after about 65,000 opens.
//
// The classic playback, which the first exports drive, is the entry beside the slots and has no
// handle. It is made on first use and then stays, taken down between its plays but never
// removed: its event target and its reconnect settings are kept across its playbacks, and a
// classic call that finds nothing prepared is answered by the playback's own state, as after a
// stop.
//
// Every lookup hands out a shared reference with the rules of the entry's kind: a call holds its
// playback alive for as long as it runs, also when another thread closes it meanwhile (it then
// finds the playback taken down). The lock guards the slots and the classic entry alone and is
// never held while a playback does anything, nor together with the classic events' own lock;
// any thread may call any member.
class PlaybackRegistry {
 public:
  static constexpr int kSlots = 32;

  // A playback as a call finds it; `playback` is null for a handle that names none.
  struct Entry {
    std::shared_ptr<Playback> playback;
    const PlaybackRules* rules = nullptr;
  };

  PlaybackRegistry() = default;
  PlaybackRegistry(const PlaybackRegistry&) = delete;
  PlaybackRegistry& operator=(const PlaybackRegistry&) = delete;

  // Puts `make(handle)` into a free slot, hands it to *added and returns the handle; 0 when every
  // slot is taken. `make` runs under the lock, so it only constructs.
  template <class Make>
  TelvoroPlayback Add(Make make, Entry* added);
  // The playback of `handle`, or none.
  Entry Find(TelvoroPlayback handle) const;
  // Takes the playback of `handle` out, so that no later lookup finds it; null when there is
  // none. The caller takes it down.
  std::shared_ptr<Playback> Remove(TelvoroPlayback handle);

  // The classic playback, made now when this is the first call that asks for it.
  Entry Classic();

  // The playbacks a Telvoro_Uninit of `thread` takes down: the classic one when it has been made
  // (it stays in its entry), and every other that `thread` drives, or every other when `thread`
  // is 0 (those are taken out).
  std::vector<std::shared_ptr<Playback>> ClassicAndRemoved(DWORD thread);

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

  // Where the classic playback's events go. Declared first, so that it goes last: the threads
  // of a playback the host never took down may still post to it while the module unloads.
  HostNotifier classicEvents{0};
  mutable UserModeLock lock;
  Slot slots[kSlots];                 // guarded by `lock`
  int lastFilled = kSlots - 1;        // guarded by `lock`
  std::shared_ptr<Playback> classic;  // guarded by `lock`; once made, never emptied
};

template <class Make>
TelvoroPlayback PlaybackRegistry::Add(Make make, Entry* added) {
  UserModeLock::Hold hold(&lock);
  const int free = FreeSlot();
  if (free < 0) return 0;
  Slot& slot = slots[free];
  slot.generation = slot.generation % kGenerations + 1;
  const auto handle =
      static_cast<TelvoroPlayback>(slot.generation << kSlotBits | static_cast<uint32_t>(free));
  slot.playback = make(handle);
  *added = Entry{slot.playback, &kOpenedRules};
  lastFilled = free;
  return handle;
}
