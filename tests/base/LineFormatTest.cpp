#include "base/LineFormat.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

// The quick formatter against vsnprintf itself, for the library's own formats and for the
// conversions it hands over.

namespace {

struct Formatted {
  std::string text;
  int length;
};

Formatted Quick(size_t size, const char* format, ...) {
  std::string line(size, '#');
  va_list arguments;
  va_start(arguments, format);
  const int length = FormatLine(&line[0], size, format, arguments);
  va_end(arguments);
  return {line.c_str(), length};
}

Formatted Reference(size_t size, const char* format, ...) {
  std::string line(size, '#');
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(&line[0], size, format, arguments);
  va_end(arguments);
  const std::string text = line.c_str();
  return {text, static_cast<int>(text.size())};
}

// Each case formats the same arguments both ways; sizes below the text's length cut it.
#define EXPECT_SAME(size, ...)                                               \
  do {                                                                       \
    const Formatted quick = Quick(size, __VA_ARGS__);                        \
    const Formatted reference = Reference(size, __VA_ARGS__);                \
    EXPECT_EQ(quick.text, reference.text) << #__VA_ARGS__ << " in " << size; \
    EXPECT_EQ(quick.length, reference.length) << #__VA_ARGS__;               \
  } while (0)

TEST(LineFormatTest, TheLibrarysFormatsComeOutAsVsnprintfWritesThem) {
  const char kFrame[] = "framenum=%d,get video %d\n";
  for (int value : {0, 1, -1, 9, 10, 12345, INT_MAX, INT_MIN}) {
    SCOPED_TRACE(value);
    EXPECT_SAME(64, kFrame, value, 7);
    EXPECT_SAME(64, "stream num=%d \n", value);
  }
  for (unsigned value : {0u, 1u, 4294967295u})
    EXPECT_SAME(64, "diagnostics: %u lines dropped\n", value);
  EXPECT_SAME(64, "remove filter %s%s", "Video Renderer", " release ok\n");
  EXPECT_SAME(64, "100%% done, %s", "");
  EXPECT_SAME(64, "render error");
  // Conversions the quick path does not know go to vsnprintf whole, arguments untouched.
  EXPECT_SAME(64, "Could not create filter HRESULT 0x%8.8X\n", 1u);
  EXPECT_SAME(64, "%d then %5d and %ld\n", 3, 42, 7L);
}

TEST(LineFormatTest, ALineLongerThanTheBufferIsCutAndStillEnded) {
  EXPECT_SAME(10, "framenum=%d,get video %d\n", 123456, 1);
  EXPECT_SAME(12, "remove filter %s", "a long filter name");
  EXPECT_SAME(1, "stop ok\n");
  EXPECT_SAME(8, "0x%8.8X", 0xABCDu);
}

}  // namespace
