// Unbuffered standard output and message formatting.
#include "platform/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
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

/// The length of the valid UTF-8 sequence that begins text[at], or 0 when
/// none does (the ranges of RFC 3629: no overlong form, no surrogate,
/// nothing beyond U+10FFFF).
size_t utf8_sequence_length(std::string_view text, size_t at) {
  const auto byte = [&text](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  size_t length = 0;
  uint8_t second_low = 0x80;
  uint8_t second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;   // no overlong form
    if (lead == 0xED) second_high = 0x9F;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;   // no overlong form
    if (lead == 0xF4) second_high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  if (byte(at + 1) < second_low || byte(at + 1) > second_high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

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

std::string printable_text(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<uint8_t>(text[at]);
    if (byte == '\\') {
      shown += "\\\\";
      ++at;
    } else if (byte >= 0x20 && byte < 0x7F) {
      shown += static_cast<char>(byte);
      ++at;
    } else if (const size_t length = byte >= 0x80 ? utf8_sequence_length(text, at) : 0) {
      shown.append(text, at, length);
      at += length;
    } else {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0x0F];
      ++at;
    }
  }
  return shown;
}

std::string format(const char* pattern, ...) {
  va_list args;
  va_start(args, pattern);
  // The measuring pass uses up its argument list, so it works on a copy and args stays fresh for
  // the second pass.
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, pattern, copy);
  va_end(copy);
  std::string text;
  if (length > 0) {
    // One byte extra holds vsnprintf's terminating zero, which the last resize drops.
    text.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), pattern, args);
    text.resize(static_cast<size_t>(length));
  }
  va_end(args);
  return text;
}

}  // namespace platform
