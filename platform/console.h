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

/// Where a program's messages go.
class TextOutput {
 public:
  virtual ~TextOutput() = default;
  virtual void write(std::string_view text) = 0;
};

/// Standard output, unbuffered: each text is handed to the system at once.
class StdoutOutput final : public TextOutput {
 public:
  void write(std::string_view text) override;
};

/// Standard error, unbuffered, like StdoutOutput.
class StderrOutput final : public TextOutput {
 public:
  void write(std::string_view text) override;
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

/// printf-style formatting into a std::string (messages with numbers/names).
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform
