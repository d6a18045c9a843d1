/*
 * Fills a table of typed function pointers from the DLL's export table. The constructor loads the
 * module and hands each export's name and member to Resolve, which looks the address up through
 * ByName. A failed load or a missing export raises no error here: it shows as a null pointer, to
 * be checked before the call.
 */
#include "tests/api/TelvoroLibrary.h"

namespace {

// Proc is deduced from the member, so nothing checks that the name and the pointer type belong
// together. The step through void* keeps compilers from warning about a cast between unlike
// function types.
template <class Proc>
void Resolve(const TelvoroLibrary& library, const char* name, Proc* proc) {
  *proc = reinterpret_cast<Proc>(reinterpret_cast<void*>(library.ByName(name)));
}

}  // namespace

TelvoroLibrary& TelvoroLibrary::Get() {
  // A failed load is kept too: later calls return the same instance and do not try again.
  static TelvoroLibrary library;
  return library;
}

TelvoroLibrary::TelvoroLibrary() : module(LoadLibraryW(L"Telvoro.dll")) {
  // The header's initialisers have already set every pointer to null.
  if (module == nullptr) return;
  Resolve(*this, "Telvoro_Init", &Init);
  Resolve(*this, "Telvoro_InitStream", &InitStream);
  Resolve(*this, "Telvoro_Start", &Start);
  Resolve(*this, "Telvoro_Stop", &Stop);
  Resolve(*this, "Telvoro_Uninit", &Uninit);
  Resolve(*this, "Telvoro_SetSize", &SetSize);
  Resolve(*this, "Telvoro_GetLastError", &GetLastError);
  Resolve(*this, "Telvoro_GetStreamStats", &GetStreamStats);
  Resolve(*this, "Telvoro_SetNotifyWindow", &SetNotifyWindow);
  Resolve(*this, "Telvoro_SaveSnapshot", &SaveSnapshot);
  Resolve(*this, "Telvoro_StartRecording", &StartRecording);
  Resolve(*this, "Telvoro_StopRecording", &StopRecording);
  Resolve(*this, "Telvoro_OpenPlayback", &OpenPlayback);
  Resolve(*this, "Telvoro_StartPlayback", &StartPlayback);
  Resolve(*this, "Telvoro_ResizePlayback", &ResizePlayback);
  Resolve(*this, "Telvoro_StopPlayback", &StopPlayback);
  Resolve(*this, "Telvoro_ClosePlayback", &ClosePlayback);
  Resolve(*this, "Telvoro_GetPlaybackStreamStats", &GetPlaybackStreamStats);
  Resolve(*this, "Telvoro_SavePlaybackSnapshot", &SavePlaybackSnapshot);
  Resolve(*this, "Telvoro_SetPlaybackNotifyWindow", &SetPlaybackNotifyWindow);
  Resolve(*this, "Telvoro_StartPlaybackRecording", &StartPlaybackRecording);
  Resolve(*this, "Telvoro_StopPlaybackRecording", &StopPlaybackRecording);
  Resolve(*this, "Telvoro_SetPlaybackReconnect", &SetPlaybackReconnect);
  Resolve(*this, "Telvoro_SetPlaybackStreamMute", &SetPlaybackStreamMute);
  Resolve(*this, "Telvoro_SetPlaybackStreamVolume", &SetPlaybackStreamVolume);
  Resolve(*this, "Telvoro_GetPlaybackStreamSound", &GetPlaybackStreamSound);
  Resolve(*this, "Telvoro_SetPlaybackFrameCallback", &SetPlaybackFrameCallback);
  Resolve(*this, "Telvoro_GetPlaybackSnapshotSize", &GetPlaybackSnapshotSize);
  Resolve(*this, "Telvoro_CopyPlaybackSnapshot", &CopyPlaybackSnapshot);
  // The W is part of the exported name; GetProcAddress picks no wide form by itself.
  Resolve(*this, "Telvoro_SaveSnapshotW", &SaveSnapshotW);
  Resolve(*this, "Telvoro_StartRecordingW", &StartRecordingW);
  Resolve(*this, "Telvoro_SavePlaybackSnapshotW", &SavePlaybackSnapshotW);
  Resolve(*this, "Telvoro_StartPlaybackRecordingW", &StartPlaybackRecordingW);
  Resolve(*this, "Telvoro_GetPlaybackState", &GetPlaybackState);
  Resolve(*this, "Telvoro_SetPlaybackKeepAspect", &SetPlaybackKeepAspect);
}

TelvoroLibrary::~TelvoroLibrary() {
  // Pointers copied out of the table dangle from here on.
  if (module != nullptr) FreeLibrary(module);
}

FARPROC TelvoroLibrary::ByName(const char* name) const {
  return module != nullptr ? GetProcAddress(module, name) : nullptr;
}

FARPROC TelvoroLibrary::ByOrdinal(WORD ordinal) const {
  // GetProcAddress takes a pointer whose high bits are zero as an ordinal, not a name.
  return module != nullptr ? GetProcAddress(module, MAKEINTRESOURCEA(ordinal)) : nullptr;
}
