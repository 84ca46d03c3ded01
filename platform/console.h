// Text output of both programs. Standard output and standard error are
// written unbuffered (one write per text), so every message is on the screen
// before the cursor is moved. Tests collect the text in memory instead.
#pragma once

#include <string>
#include <string_view>

namespace platform {

/// The status-line marker (a small filled square) as UTF-8. Status lines of
/// the converter begin with it and a blank.
inline constexpr std::string_view kStatusMarker = "\xE2\x96\xA0";

/// Where a program's messages go. A text that could not be written in full
/// leaves its reason, so that a program whose output is the point (the
/// facts of --info, --help, --version) can end with a write error instead
/// of a success.
class TextOutput {
 public:
  virtual ~TextOutput() = default;
  virtual void write(std::string_view text) = 0;
  /// The system's error number (errno) of the first write that failed:
  /// ENOSPC for a full disk or /dev/full, EPIPE for a pipe whose reader
  /// went away, EBADF for a standard stream that was closed at the start;
  /// 0 while every write succeeded.
  int write_error() const { return write_error_; }

 protected:
  /// Records a failed write; the first reason stays.
  void note_write_error(int error_number) {
    if (write_error_ == 0) write_error_ = error_number;
  }

 private:
  int write_error_ = 0;
};

/// Standard output, unbuffered: each text is handed to the system at once.
/// Made `closed` when descriptor 1 was closed at the start (it is open on
/// /dev/null since): nothing is written then, and every write fails with
/// EBADF, as it would have on the closed descriptor.
class StdoutOutput final : public TextOutput {
 public:
  explicit StdoutOutput(bool closed = false) : closed_(closed) {}
  void write(std::string_view text) override;

 private:
  bool closed_;
};

/// Standard error, unbuffered, like StdoutOutput.
class StderrOutput final : public TextOutput {
 public:
  explicit StderrOutput(bool closed = false) : closed_(closed) {}
  void write(std::string_view text) override;

 private:
  bool closed_;
};

/// Drops everything written (the report of a quiet run).
class DiscardedOutput final : public TextOutput {
 public:
  void write(std::string_view) override {}
};

/// Collects everything written, for tests.
class StringOutput final : public TextOutput {
 public:
  void write(std::string_view text) override { text_.append(text); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

/// A file name or option value as the messages echo it: every byte of
/// valid UTF-8 as it is, except the controls $00-$1F and $7F, which are
/// written \xNN (two upper-case hexadecimal digits), as is each byte that
/// is not part of valid UTF-8 (a stray continuation byte, a sequence cut
/// short, overlong or beyond U+10FFFF, a surrogate); the backslash itself
/// is written \\, so that every escaped text reads back one way. A name
/// then can neither move the cursor nor clear the screen, nor show what
/// it is not.
std::string printable_text(std::string_view text);

/// printf-style formatting into a std::string (messages with numbers/names).
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform
