// Unbuffered standard output and message formatting.
#include "platform/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace platform {

namespace {

/// Writes all of `text`; the system's error number when a write fails
/// (a write that moves nothing counts as EIO), else 0.
int write_unbuffered(int descriptor, std::string_view text) {
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t written = ::write(descriptor, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return EIO;
    data += written;
    left -= static_cast<size_t>(written);
  }
  return 0;
}

/// What a write to a closed standard stream gives.
constexpr int kClosedStream = EBADF;

}  // namespace

void StdoutOutput::write(std::string_view text) {
  if (text.empty()) return;
  const int error = closed_ ? kClosedStream : write_unbuffered(STDOUT_FILENO, text);
  if (error != 0) note_write_error(error);
}

void StderrOutput::write(std::string_view text) {
  if (text.empty()) return;
  const int error = closed_ ? kClosedStream : write_unbuffered(STDERR_FILENO, text);
  if (error != 0) note_write_error(error);
}

std::string format(const char* pattern, ...) {
  va_list args;
  va_start(args, pattern);
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, pattern, copy);
  va_end(copy);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), pattern, args);
    text.resize(static_cast<size_t>(length));
  }
  va_end(args);
  return text;
}

}  // namespace platform
