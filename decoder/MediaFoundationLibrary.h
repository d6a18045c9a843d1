#pragma once

#include <mfapi.h>
#include <mfidl.h>
#include <mftransform.h>

#include "framework/RuntimeServices.h"

// Media Foundation's platform DLL, loaded when a decoder needs it rather than imported: the
// library then still loads on systems without it (Windows N editions), where only H.264 streams
// go without their decoder. Started on Load, shut down and unloaded on destruction. The few
// functions used are looked up by name; everything else goes through COM interfaces.
class MediaFoundationLibrary {
 public:
  MediaFoundationLibrary() = default;
  ~MediaFoundationLibrary();
  MediaFoundationLibrary(const MediaFoundationLibrary&) = delete;
  MediaFoundationLibrary& operator=(const MediaFoundationLibrary&) = delete;

  // S_OK, or why the DLL or one of its functions is missing or MFStartup failed.
  HRESULT Load();

  HRESULT CreateMediaType(IMFMediaType** type) const { return createMediaType(type); }
  HRESULT CreateSample(IMFSample** sample) const { return createSample(sample); }
  HRESULT CreateMemoryBuffer(DWORD length, IMFMediaBuffer** buffer) const {
    return createMemoryBuffer(length, buffer);
  }

 private:
  HMODULE module = nullptr;
  bool started = false;
  HRESULT(WINAPI* startup)(ULONG, DWORD) = nullptr;
  HRESULT(WINAPI* shutdown)() = nullptr;
  HRESULT(WINAPI* createMediaType)(IMFMediaType**) = nullptr;
  HRESULT(WINAPI* createSample)(IMFSample**) = nullptr;
  HRESULT(WINAPI* createMemoryBuffer)(DWORD, IMFMediaBuffer**) = nullptr;
};
