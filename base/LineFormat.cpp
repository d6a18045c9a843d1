/*
 * Formats a line in one pass for the common conversions and starts over with vsnprintf at the
 * first one it does not know. The fast pass uses up the caller's argument list, so a copy is taken
 * first for the second attempt, which overwrites what the first had put in the line.
 */
#include "base/LineFormat.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Collects text into the line, keeping the last byte for the NUL; what does not fit is cut.
class LineBuilder {
 public:
  // `size` must be at least 1, since one byte goes to the NUL: a size of 8 leaves room for 7
  // characters.
  LineBuilder(char* line, size_t size) : line(line), last(size - 1) {}

  void Put(char c) {
    if (length < last) line[length++] = c;
  }
  void Put(const char* text) {
    while (*text != '\0') Put(*text++);
  }
  void PutDecimal(uint32_t value, bool negative) {
    // Ten digits hold the largest 32-bit value, 4294967295. They are found lowest first and put in
    // reverse: 507 is stored as 7, 0, 5.
    char digits[10];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    if (negative) Put('-');
    while (count > 0) Put(digits[--count]);
  }
  int Finish() {
    line[length] = '\0';
    return static_cast<int>(length);
  }

 private:
  char* line;
  size_t last;
  size_t length = 0;
};

// False at the first conversion the fast path does not know.
bool FormatSimply(LineBuilder& builder, const char* format, va_list arguments) {
  for (const char* at = format; *at != '\0'; ++at) {
    if (*at != '%') {
      builder.Put(*at);
      continue;
    }
    switch (*++at) {
      case '%':
        builder.Put('%');
        break;
      case 'd': {
        const int value = va_arg(arguments, int);
        // Negated as unsigned because the lowest int has no positive counterpart: -2147483648
        // gives 2147483648.
        const uint32_t magnitude =
            value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
        builder.PutDecimal(magnitude, value < 0);
        break;
      }
      case 'u':
        builder.PutDecimal(va_arg(arguments, unsigned), false);
        break;
      case 's': {
        const char* text = va_arg(arguments, const char*);
        builder.Put(text != nullptr ? text : "(null)");
        break;
      }
      // A lone % at the end of the format lands here too, before the loop could step past the NUL.
      default:
        return false;
    }
  }
  return true;
}

}  // namespace

int FormatLine(char* line, size_t size, const char* format, va_list arguments) {
  va_list fallback;
  va_copy(fallback, arguments);
  LineBuilder builder(line, size);
  int length;
  if (FormatSimply(builder, format, arguments)) {
    length = builder.Finish();
  } else {
    const int formatted = std::vsnprintf(line, size, format, fallback);
    line[size - 1] = '\0';
    // vsnprintf returns the length the uncut text would have had, so the text in the line is
    // measured instead.
    length = formatted < 0 ? -1 : static_cast<int>(std::strlen(line));
  }
  va_end(fallback);
  return length;
}
