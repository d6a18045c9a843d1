/*
 * Binds five functions of mfplat.dll at run time and pairs MFStartup with MFShutdown. Load must
 * succeed before a Create call, which goes through a pointer that is null until then.
 */
#include "decoder/MediaFoundationLibrary.h"

namespace {

// GetProcAddress gives a generic function pointer; the name says which type it has.
template <class Function>
bool Find(HMODULE module, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return *function != nullptr;
}

}  // namespace

MediaFoundationLibrary::~MediaFoundationLibrary() {
  if (started) shutdown();
  if (module != nullptr) FreeLibrary(module);
}

HRESULT MediaFoundationLibrary::Load() {
  module = LoadLibraryW(L"mfplat.dll");
  if (module == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  if (!Find(module, "MFStartup", &startup) || !Find(module, "MFShutdown", &shutdown) ||
      !Find(module, "MFCreateMediaType", &createMediaType) ||
      !Find(module, "MFCreateSample", &createSample) ||
      !Find(module, "MFCreateMemoryBuffer", &createMemoryBuffer)) {
    return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  }
  const HRESULT result = startup(MF_VERSION, MFSTARTUP_LITE);
  // Only a successful MFStartup is matched by MFShutdown; when Load fails after the DLL is in, the
  // destructor just frees the module.
  started = SUCCEEDED(result);
  return result;
}
