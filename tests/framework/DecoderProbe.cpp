// telvoro-decoder-probe CLIP.avi RENDERER OUTPUT SECONDS [IMAGE.bmp]: plays a clip's frames,
// pushed by the framework tests' push source (no network, no Telvoro source), through the
// platform's AVI decompressor into one video renderer, to tell the platform's faults from ours.
// RENDERER is "default" (the VMR-7 Render picks) or "gdi" (the GDI video renderer), in a
// top-level window of its own, or "gdi-child", the GDI renderer in a child window of a 320x240
// window of the probe's, as the library places it; OUTPUT is
// "any" (the graph's own choice of the decoder's output), "render" (the source's pin rendered
// by the graph, as the library does: the prefix's renderer) or rgb555, rgb565, rgb24 or rgb32
// (that format forced between decoder and renderer). Prints the output format and the frames
// delivered, and saves the renderer's current image. Not a test of the suite: a decoder that
// crashes here takes the process down, and under Wine such a process hangs; run it bounded
// (`timeout`).

#include <windows.h>
#include <dshow.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/ComRef.h"
#include "tests/framework/PushSourceTestFilter.h"
#include "tests/framework/PushSourceTestStream.h"
#include "tests/test_support/ComApartment.h"
#include "tests/test_support/FrameBuffers.h"
#include "tools/stream_server/AviClip.h"
#include "tools/stream_server/ClipStreaming.h"

namespace {

const CLSID kAviDecompressor = {
    0xCF49D4E0, 0x1115, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const CLSID kDefaultRenderer = {
    0x6BC1CFFA, 0x8FC1, 0x4261, {0xAC, 0x22, 0xCF, 0xB4, 0xCC, 0x38, 0xDB, 0x50}};
const CLSID kGdiRenderer = {
    0x70E102B0, 0x5556, 0x11CE, {0x97, 0xC0, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

// A push source stream that sends a clip's frames at its rate, with the clip's media type.
class ClipPushStream : public PushSourceTestStream {
 public:
  ClipPushStream(HRESULT* result, SourceFilterBase* filter, const AviClip& clip)
      : PushSourceTestStream(result, filter, L"clip"), clip(clip) {}

  HRESULT ProposeSoleMediaType(MediaTypeRecord* type) override {
    const StreamRecord record = ClipVideoRecord(0, clip);
    std::vector<BYTE> format(record.formatBlock.begin(), record.formatBlock.end());
    AM_MEDIA_TYPE described{};
    described.majortype = MEDIATYPE_Video;
    std::memcpy(&described.subtype, &record.mediaType.subtype, sizeof(GUID));
    described.bFixedSizeSamples = FALSE;
    described.bTemporalCompression = record.mediaType.bTemporalCompression;
    described.lSampleSize = record.mediaType.lSampleSize;
    described.formattype = FORMAT_VideoInfo;
    described.cbFormat = static_cast<ULONG>(format.size());
    described.pbFormat = format.data();
    return Assign(type, &described);
  }

  HRESULT SizeBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    request->cBuffers = 1;
    request->cbBuffer = static_cast<long>(clip.LargestFrame());
    ALLOCATOR_PROPERTIES granted{};
    return allocator->SetProperties(request, &granted);
  }

  HRESULT FillSample(IMediaSample* sample) override {
    Sleep(static_cast<DWORD>(clip.FrameDuration() / 10000));
    const std::vector<uint8_t>& frame = clip.FrameFor(++sent);
    return CopyFrameToSample(frame, sample,
                             (sent - 1) % static_cast<int>(clip.Frames().size()) == 0);
  }

 private:
  const AviClip& clip;
  int sent = 0;  // the worker's only
};

// The forced output: an uncompressed RGB VIDEOINFOHEADER type of the clip's size.
struct ForcedOutput {
  AM_MEDIA_TYPE type;
  struct {
    VIDEOINFOHEADER header;
    DWORD masks[3];
  } format;
};

bool MakeForcedOutput(const std::string& name, const AviClip& clip, ForcedOutput* out) {
  std::memset(out, 0, sizeof *out);
  BITMAPINFOHEADER& bitmap = out->format.header.bmiHeader;
  bitmap.biSize = sizeof bitmap;
  bitmap.biWidth = clip.Width();
  bitmap.biHeight = clip.Height();
  bitmap.biPlanes = 1;
  bitmap.biCompression = BI_RGB;
  AM_MEDIA_TYPE& type = out->type;
  if (name == "rgb555") {
    bitmap.biBitCount = 16;
    type.subtype = MEDIASUBTYPE_RGB555;
  } else if (name == "rgb565") {
    bitmap.biBitCount = 16;
    bitmap.biCompression = BI_BITFIELDS;
    out->format.masks[0] = 0xF800;
    out->format.masks[1] = 0x07E0;
    out->format.masks[2] = 0x001F;
    type.subtype = MEDIASUBTYPE_RGB565;
  } else if (name == "rgb24") {
    bitmap.biBitCount = 24;
    type.subtype = MEDIASUBTYPE_RGB24;
  } else if (name == "rgb32") {
    bitmap.biBitCount = 32;
    type.subtype = MEDIASUBTYPE_RGB32;
  } else {
    return false;
  }
  const LONG stride = ((clip.Width() * bitmap.biBitCount / 8) + 3) & ~3;
  bitmap.biSizeImage =
      static_cast<DWORD>(stride * (clip.Height() < 0 ? -clip.Height() : clip.Height()));
  type.majortype = MEDIATYPE_Video;
  type.bFixedSizeSamples = TRUE;
  type.lSampleSize = bitmap.biSizeImage;
  type.formattype = FORMAT_VideoInfo;
  type.cbFormat = sizeof out->format;
  type.pbFormat = reinterpret_cast<BYTE*>(&out->format);
  return true;
}

const char* SubtypeName(const GUID& subtype) {
  if (subtype == MEDIASUBTYPE_RGB555) return "RGB555";
  if (subtype == MEDIASUBTYPE_RGB565) return "RGB565";
  if (subtype == MEDIASUBTYPE_RGB24) return "RGB24";
  if (subtype == MEDIASUBTYPE_RGB32) return "RGB32";
  return "other";
}

void PrintConnection(IPin* output) {
  AM_MEDIA_TYPE type{};
  if (FAILED(output->ConnectionMediaType(&type))) {
    std::printf("decoder output: not connected\n");
    return;
  }
  const auto* format = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
  if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    std::printf("decoder output: %s, %ld x %ld, %u bits, compression %lu\n",
                SubtypeName(type.subtype), format->bmiHeader.biWidth, format->bmiHeader.biHeight,
                format->bmiHeader.biBitCount, format->bmiHeader.biCompression);
  } else {
    std::printf("decoder output: %s, format type other than VIDEOINFOHEADER\n",
                SubtypeName(type.subtype));
  }
  CoTaskMemFree(type.pbFormat);
  if (type.pUnk != nullptr) type.pUnk->Release();
}

// The renderer's current image as a BMP file; the GDI renderer gives it only while paused.
bool SaveCurrentImage(IBasicVideo* video, const char* path) {
  long size = 0;
  std::vector<char> image(16 << 20);
  size = static_cast<long>(image.size());
  if (FAILED(video->GetCurrentImage(&size, reinterpret_cast<long*>(image.data())))) return false;
  const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(image.data());
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfSize = static_cast<DWORD>(sizeof file + size);
  file.bfOffBits = static_cast<DWORD>(sizeof file + header->biSize +
                                      (header->biCompression == BI_BITFIELDS ? 12 : 0));
  FILE* out = std::fopen(path, "wb");
  if (out == nullptr) return false;
  std::fwrite(&file, sizeof file, 1, out);
  std::fwrite(image.data(), 1, static_cast<size_t>(size), out);
  std::fclose(out);
  return true;
}

// Makes the renderer's window a visible child of a new top-level window, as the library's
// tiles are; the window lives until the process ends.
void PlaceInChildWindow(IUnknown* renderer) {
  ComRef<IVideoWindow> window;
  if (FAILED(renderer->QueryInterface(IID_IVideoWindow, window.PutVoid()))) return;
  HWND owner = CreateWindowExW(0, L"STATIC", L"probe", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 336,
                               280, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  window->put_Owner(reinterpret_cast<OAHWND>(owner));
  window->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  window->SetWindowPosition(0, 0, 320, 240);
  window->put_Visible(OATRUE);
}

// Runs the graph for `seconds`, prints the frames delivered and saves the renderer's image.
int Play(IGraphBuilder* graph, IUnknown* renderer, const PushSourceTestStream& stream,
         const std::string& placement, int seconds, const char* imagePath) {
  ComRef<IMediaControl> control;
  ComRef<IBasicVideo> video;
  graph->QueryInterface(IID_IMediaControl, control.PutVoid());
  renderer->QueryInterface(IID_IBasicVideo, video.PutVoid());
  if (placement == "gdi-child") PlaceInChildWindow(renderer);
  std::fflush(stdout);
  control->Run();
  WaitUntil([] { return false; }, static_cast<DWORD>(seconds) * 1000);
  std::printf("frames delivered: %d in %d s\n", stream.deliveredOk.load(), seconds);
  if (imagePath != nullptr && video) {
    bool saved = SaveCurrentImage(video.Get(), imagePath);
    if (!saved) {
      control->Pause();
      WaitUntil([] { return false; }, 500);
      saved = SaveCurrentImage(video.Get(), imagePath);
    }
    std::printf("current image: %s\n", saved ? "saved" : "not available");
  }
  std::fflush(stdout);
  control->Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(
        stderr,
        "usage: telvoro-decoder-probe CLIP.avi default|gdi|gdi-child any|render|rgb555|rgb565|"
        "rgb24|rgb32 SECONDS [IMAGE.bmp]\n");
    return 2;
  }
  AviClip clip;
  std::string error;
  if (!AviClip::Load(argv[1], &clip, &error)) {
    std::fprintf(stderr, "telvoro-decoder-probe: %s\n", error.c_str());
    return 3;
  }
  const std::string renderer = argv[2];
  const std::string output = argv[3];
  const int seconds = std::atoi(argv[4]);
  ComApartment apartment(COINIT_APARTMENTTHREADED);

  ComRef<IBaseFilter> source;
  PushSourceTestFilter* filter = PushSourceTestFilter::Make(&source);
  HRESULT attached = E_FAIL;
  auto* stream = new ClipPushStream(&attached, filter, clip);
  ComRef<IGraphBuilder> graph;
  ComRef<IBaseFilter> decoder;
  ComRef<IBaseFilter> sink;
  if (FAILED(attached) ||
      FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              graph.PutVoid())) ||
      FAILED(CoCreateInstance(kAviDecompressor, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              decoder.PutVoid())) ||
      FAILED(CoCreateInstance(renderer == "default" ? kDefaultRenderer : kGdiRenderer, nullptr,
                              CLSCTX_INPROC_SERVER, IID_IBaseFilter, sink.PutVoid()))) {
    std::fprintf(stderr, "telvoro-decoder-probe: cannot make the graph's filters\n");
    return 1;
  }
  graph->AddFilter(source.Get(), L"Push Source");
  ComRef<IPin> sourceOut, decoderIn, decoderOut, sinkIn;
  source->FindPin(L"1", sourceOut.Put());
  if (output == "render") {
    const HRESULT rendered = graph->Render(sourceOut.Get());
    std::printf("render: %08lX\n", static_cast<unsigned long>(rendered));
    if (FAILED(rendered)) return 1;
    // The decoder's output pin, two pins down from the source's.
    ComRef<IPin> in;
    PIN_INFO info{};
    if (SUCCEEDED(sourceOut->ConnectedTo(in.Put())) && SUCCEEDED(in->QueryPinInfo(&info))) {
      ComRef<IBaseFilter> chosen(info.pFilter);
      chosen->FindPin(L"Out", decoderOut.Put());
      if (decoderOut) PrintConnection(decoderOut.Get());
    }
    return Play(graph.Get(), graph.Get(), *stream, renderer, seconds, argc > 5 ? argv[5] : nullptr);
  }
  graph->AddFilter(decoder.Get(), L"AVI Decompressor");
  graph->AddFilter(sink.Get(), L"Renderer");
  decoder->FindPin(L"In", decoderIn.Put());
  decoder->FindPin(L"Out", decoderOut.Put());
  ComRef<IEnumPins> pins;
  sink->EnumPins(pins.Put());
  pins->Next(1, sinkIn.Put(), nullptr);
  if (!decoderIn || !decoderOut || !sinkIn) {
    std::fprintf(stderr, "telvoro-decoder-probe: a pin is missing\n");
    return 1;
  }
  HRESULT connected = graph->ConnectDirect(sourceOut.Get(), decoderIn.Get(), nullptr);
  std::printf("source to decoder: %08lX\n", static_cast<unsigned long>(connected));
  ForcedOutput forced;
  if (output == "any") {
    connected = graph->ConnectDirect(decoderOut.Get(), sinkIn.Get(), nullptr);
  } else if (MakeForcedOutput(output, clip, &forced)) {
    connected = graph->ConnectDirect(decoderOut.Get(), sinkIn.Get(), &forced.type);
  } else {
    std::fprintf(stderr, "telvoro-decoder-probe: unknown output %s\n", output.c_str());
    return 2;
  }
  std::printf("decoder to renderer: %08lX\n", static_cast<unsigned long>(connected));
  if (FAILED(connected)) return 1;
  PrintConnection(decoderOut.Get());
  std::fflush(stdout);

  return Play(graph.Get(), sink.Get(), *stream, renderer, seconds, argc > 5 ? argv[5] : nullptr);
}
