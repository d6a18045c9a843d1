#pragma once

#include <atomic>
#include <cstdint>

#include "decoder/PictureScaler.h"
#include "decoder/PictureTypes.h"
#include "decoder/ScalerInputPin.h"
#include "decoder/ScalerOutputPin.h"
#include "framework/FilterBase.h"
#include "framework/MediaTypeRecord.h"

// The library's own "Telvoro Scaler", the last filter before a stream's renderer: packed NV12
// (the library's decoder's pictures), RGB555 or RGB24 (a platform decoder's, where that is the
// format it draws right pictures in) in, bottom-up RGB32 out at the size the stream's tile shows
// it, converted and scaled in one pass by a PictureScaler, so that the renderer draws it without
// stretching. The output's size is the one asked for (SetOutputSize) when its
// connection is made, at most the input's own: a larger tile is left to the renderer, which
// stretches as it would anyway. A size asked for later takes effect when the output is
// connected again (ScalerInsertion does that while the graph is stopped); Wine's renderers
// take no change of size from a sample.
// Threads: the graph's threads call the filter and pin methods under the state lock; the
// upstream pin's thread calls Receive, the end of stream and the flushes; the host's thread
// asks for sizes.
class ScalerFilter : public FilterBase {
 public:
  static const CLSID kClassId;

  // How a sample of one input kind becomes a frame of the size drawn; false when the sample
  // cannot hold its picture or the scaler has no room for its rows.
  using Drawing = bool (*)(PictureScaler* scaler, const PictureTypes::Layout& layout,
                           const uint8_t* data, size_t length, uint8_t* frame, int32_t frameWidth,
                           int32_t frameHeight);

  // A new filter with one reference for the caller, or null when there is no memory.
  static ScalerFilter* Create();
  // Whether the scaler takes pictures of this type; their layout then goes to *layout when that
  // is not null.
  static bool ReadInputType(const AM_MEDIA_TYPE& type, PictureTypes::Layout* layout);

  // Any thread: the size the stream is shown at, for the output's next connection.
  void SetOutputSize(int32_t width, int32_t height);
  // Whether the output's connection draws the size asked for (within the input's); true while
  // nothing is connected.
  bool DrawsAskedSize();

  int PinCount() override { return 2; }
  PinBase* PinAt(int index) override;
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;

  // For the pins.
  HRESULT ConfigureInput(const AM_MEDIA_TYPE& type);
  HRESULT DescribeOutput(MediaTypeRecord* type);
  // Whether the output may carry this type: RGB32 of at most the input's size, which then goes
  // to *size when that is not null.
  bool ReadOutputType(const AM_MEDIA_TYPE& type, PictureTypes::Layout* size) const;
  HRESULT ConfigureOutput(const AM_MEDIA_TYPE& type);
  HRESULT Scale(IMediaSample* sample);
  HRESULT EndStream();
  HRESULT BeginFlush();
  HRESULT EndFlush();

 private:
  struct Size {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const Size& other) const {
      return width == other.width && height == other.height;
    }
  };

  ScalerFilter();

  // The drawing of an input kind; null for a kind the scaler does not take.
  static Drawing DrawingOf(PictureTypes::Layout::Kind kind);
  // The size asked for, within the input's.
  Size Fitted() const;
  bool Convert(const uint8_t* data, long length, uint8_t* frame);

  ReentrantLock stateLock;
  ScalerInputPin input;
  ScalerOutputPin output;
  // Written on connection under the state lock, while nothing streams; read by the streaming
  // thread.
  PictureTypes::Layout layout;  // of the input
  Drawing draw = nullptr;       // of the input's kind
  Size drawn;                   // of the output

  // Written by the host's thread, read on connection: width in the high half, height in the
  // low one, so that a size is read whole. Relaxed: the size is all it carries.
  std::atomic<uint64_t> askedSize{0};

  PictureScaler scaler;  // the streaming thread's
};
