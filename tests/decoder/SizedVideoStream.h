#pragma once

#include "tests/framework/PushSourceTestStream.h"

// The framework's test stream offering uncompressed video of a size and RGB subtype of the
// test's choosing, so that a test can give the process a type it has not rendered before. Its
// pins are for connecting; its samples keep the base stream's size.
class SizedVideoStream : public PushSourceTestStream {
 public:
  SizedVideoStream(HRESULT* result, SourceFilterBase* filter, LONG width, LONG height,
                   const GUID& subtype, WORD bitCount)
      : PushSourceTestStream(result, filter, L"video"),
        width(width),
        height(height),
        subtype(subtype),
        bitCount(bitCount) {}

  HRESULT ProposeSoleMediaType(MediaTypeRecord* type) override {
    AM_MEDIA_TYPE described;
    VIDEOINFOHEADER format;
    DescribeType(&described, &format);
    const LONG rowBytes = (width * bitCount / 8 + 3) & ~3;
    described.subtype = subtype;
    format.bmiHeader.biWidth = width;
    format.bmiHeader.biHeight = height;
    format.bmiHeader.biBitCount = bitCount;
    format.bmiHeader.biSizeImage = static_cast<DWORD>(rowBytes * height);
    described.lSampleSize = format.bmiHeader.biSizeImage;
    return Assign(type, &described);
  }

 private:
  const LONG width;
  const LONG height;
  const GUID subtype;
  const WORD bitCount;
};
