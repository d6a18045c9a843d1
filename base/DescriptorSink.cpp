/*
 * Appends a batch of NUL-terminated lines to a descriptor as plain text: Write first removes the
 * NULs in place, then repeats partial writes until everything is out or one fails. The helpers
 * hide how the Windows runtime and POSIX differ.
 */
#include "base/DescriptorSink.h"

#include <fcntl.h>

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>

#include <cerrno>
#endif

namespace {

#ifdef _WIN32
int OpenForAppending(const char* path) {
  return _open(path, _O_WRONLY | _O_CREAT | _O_APPEND | _O_TEXT | _O_NOINHERIT,
               _S_IREAD | _S_IWRITE);
}
int WriteSome(int descriptor, const char* bytes, size_t count) {
  // _write takes an unsigned count and returns an int, so a piece stays at 1 GiB or less.
  const unsigned piece = count > 0x40000000u ? 0x40000000u : static_cast<unsigned>(count);
  return _write(descriptor, bytes, piece);
}
void CloseDescriptor(int descriptor) { _close(descriptor); }
#else
int OpenForAppending(const char* path) {
  return open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}
int WriteSome(int descriptor, const char* bytes, size_t count) {
  ssize_t written;
  // A signal can interrupt write before any byte is out; that is not a failure.
  do {
    written = write(descriptor, bytes, count);
  } while (written < 0 && errno == EINTR);
  return static_cast<int>(written);
}
void CloseDescriptor(int descriptor) { close(descriptor); }
#endif

// Joins the lines into one run of text by squeezing out their NULs; returns its length.
size_t JoinLines(char* lines, size_t bytes) {
  size_t kept = 0;
  for (size_t i = 0; i < bytes; ++i) {
    // Works in place because kept never passes i.
    if (lines[i] != '\0') lines[kept++] = lines[i];
  }
  return kept;
}

}  // namespace

DescriptorSink::DescriptorSink(const char* path)
    : descriptor(OpenForAppending(path)), owned(true) {}

DescriptorSink::~DescriptorSink() {
  if (owned && descriptor >= 0) CloseDescriptor(descriptor);
}

bool DescriptorSink::Write(char* lines, size_t bytes) {
  const size_t length = JoinLines(lines, bytes);
  size_t done = 0;
  while (done < length) {
    const int written = WriteSome(descriptor, lines + done, length - done);
    // Zero counts as failure too, or the loop could spin without progress.
    if (written <= 0) return false;
    done += static_cast<size_t>(written);
  }
  return true;
}
