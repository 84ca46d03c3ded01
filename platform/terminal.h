// Terminal, keyboard and signal services of the converter: whether standard
// output can take cursor movement, the ANSI sequences for rewriting the
// progress lines, the wait for one key press, and SIGINT/SIGTERM handling.
//
// The signal handler needs a little process-wide state (the name of the
// temporary output file, the saved terminal settings). It is kept here, in
// fixed static buffers that the handler can read safely, and nowhere else.
#pragma once

#include <signal.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// Moves the cursor up over the two progress lines.
inline constexpr std::string_view kCursorUpTwoLines = "\x1b[2A";
/// Clears the line the cursor stands on (cursor column kept).
inline constexpr std::string_view kClearLine = "\x1b[2K";

/// What the display check found. On POSIX every console will do (any
/// terminal of any width, or no terminal at all), so it is always kReady;
/// the other results keep the messages of a console that cannot be had.
enum class DisplayCheck { kReady, kNoScreen, kUnsupportedAdapter };

/// The real terminal; tests derive from it to answer otherwise.
class Terminal {
 public:
  virtual ~Terminal() = default;
  /// kReady on POSIX.
  virtual DisplayCheck check_display();
  /// True on every host the programs build on.
  virtual bool processor_supported();
  /// Standard output is a terminal and TERM is set and not "dumb": the
  /// progress lines may be rewritten in place.
  virtual bool rewrites_in_place();
  /// Standard input and standard output are both terminals.
  virtual bool can_wait_for_key();
  /// Standard output is a terminal (no place for a WAV file).
  virtual bool standard_output_is_terminal();
  /// Waits for one key press when can_wait_for_key(); otherwise returns at
  /// once. The terminal is put in non-canonical mode without echo and
  /// restored on every path (SIGINT/SIGTERM included).
  virtual void wait_for_key();
};

/// How many temporary files can be registered at once (the files of
/// --stems are written side by side).
inline constexpr size_t kTemporaryFileSlots = 8;

/// Installs the SIGINT and SIGTERM handlers: they remove the registered
/// temporary files, restore the terminal and end the process with status
/// 128 + the signal number. SIGPIPE is ignored, so that a closed standard
/// output loses messages but does not end the run. False when the system
/// refuses.
bool install_signal_handlers();
/// A temporary file the handlers remove, beside those registered already.
/// False when the name does not fit the handler's buffer or every slot is
/// taken (the file is then not removed on a signal).
bool register_temporary_file(const std::string& path);
/// That temporary file is gone (renamed or removed): forget it.
void forget_temporary_file(const std::string& path);
/// Forgets every registered temporary file.
void forget_temporary_file();

/// Holds SIGINT and SIGTERM back for its lifetime (they are delivered when
/// it ends), so that creating a temporary file and registering it happen
/// as one step: a signal never finds a file that it would not remove.
class SignalHold {
 public:
  SignalHold();
  ~SignalHold();
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

 private:
  sigset_t previous_;
};

/// The first name registered now ("" when none); for tests.
std::string registered_temporary_file();
/// Every name registered now; for tests.
std::vector<std::string> registered_temporary_files();

}  // namespace platform
