/*
 * Builds the format block and the media type on the stack and has Assign fill the caller's record
 * from them; lSampleSize is taken from biSizeImage, so the two frame sizes agree.
 */
#include "tests/test_support/TestMediaTypes.h"

HRESULT FillVideoType(MediaTypeRecord* type, REFGUID subtype, WORD bitCount, LONG width,
                      LONG height) {
  VIDEOINFOHEADER format = {};
  format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  format.bmiHeader.biWidth = width;
  format.bmiHeader.biHeight = height;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = bitCount;
  format.bmiHeader.biCompression = BI_RGB;
  // Rows are padded to whole 32-bit words.
  const DWORD stride = ((static_cast<DWORD>(width) * bitCount + 31) / 32) * 4;
  // At width 3 and 24 bits, 72 bits round up to 96, so a row takes 12 bytes, not 9.
  format.bmiHeader.biSizeImage = stride * static_cast<DWORD>(height);

  AM_MEDIA_TYPE source = {};
  source.majortype = MEDIATYPE_Video;
  source.subtype = subtype;
  source.bFixedSizeSamples = TRUE;
  source.lSampleSize = format.bmiHeader.biSizeImage;
  source.formattype = FORMAT_VideoInfo;
  source.cbFormat = sizeof(format);
  source.pbFormat = reinterpret_cast<BYTE*>(&format);
  return Assign(type, &source);
}
