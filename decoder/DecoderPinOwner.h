#pragma once

#include "framework/MediaTypeRecord.h"
#include "framework/RuntimeServices.h"

// What a decoder filter of the library's own answers its two pins (DecoderInputPin,
// DecoderOutputPin): the types it reads and writes, and the samples, end of stream and flushes
// that reach its input. The graph's threads ask about types under the filter's state lock; the
// upstream pin's thread delivers samples and the end of stream.
class DecoderPinOwner {
 public:
  // S_OK when the filter reads the type, S_FALSE when not.
  virtual HRESULT ReadsInputType(const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT ConfigureInput(const AM_MEDIA_TYPE* type) = 0;
  // The one type the output offers once the input is connected; VFW_S_NO_MORE_ITEMS before.
  virtual HRESULT DescribeOutput(MediaTypeRecord* type) = 0;
  virtual HRESULT RestartDecoding() = 0;
  virtual HRESULT Decode(IMediaSample* sample) = 0;
  virtual HRESULT EndStream() = 0;
  virtual HRESULT BeginFlush() = 0;
  virtual HRESULT EndFlush() = 0;

 protected:
  ~DecoderPinOwner() = default;
};
