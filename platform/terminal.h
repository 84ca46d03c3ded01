// Terminal, keyboard and signal services of both programs: whether standard
// output can take cursor movement, the ANSI sequences for rewriting the
// progress lines, the wait for one key press, and the handling of the
// signals that end a process.
//
// The signal handlers need a little process-wide state (the names of the
// temporary files being written, the saved terminal settings). It is kept
// here, in fixed static buffers that a handler can read safely, and
// nowhere else.
#pragma once

#include <signal.h>

#include <span>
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
  /// Standard input and standard output are both terminals and the process
  /// is in the terminal's foreground process group (a background job that
  /// touched the terminal would be stopped).
  virtual bool can_wait_for_key();
  /// Standard output is a terminal (no place for a WAV file).
  virtual bool standard_output_is_terminal();
  /// Standard input is a terminal (where no tune comes from: reading it
  /// would wait for the user to type one).
  virtual bool standard_input_is_terminal();
  /// Waits for one key press when can_wait_for_key(); otherwise returns at
  /// once. The terminal is put in non-canonical mode without echo and
  /// restored on every path: on a key, on every terminating signal, and
  /// before the process stops on SIGTSTP (Ctrl-Z); when it continues in
  /// the foreground (SIGCONT) the wait's mode is set again.
  virtual void wait_for_key();
};

/// The signals that end either program after cleaning up: SIGHUP, SIGINT,
/// SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM and SIGPROF.
std::span<const int> terminating_signals();

/// Installs the handlers of the terminating signals: they remove every
/// registered temporary file, restore the terminal and end the process
/// with status 128 + the signal number. A handler never waits on the
/// terminal (SIGTTOU is held while it runs, so restoring the terminal
/// from the background does not stop the process). A terminating signal
/// that is ignored when the program starts (`nohup`) stays ignored.
/// SIGPIPE and SIGXFSZ are ignored, so that a closed standard output loses
/// messages and a write beyond the file-size limit fails as an ordinary
/// write error, without ending the run. False when the system refuses.
bool install_signal_handlers();

/// How many temporary files can be registered at the same time.
inline constexpr int kTemporaryFileSlots = 8;
/// The place of a registered temporary file in the handlers' list.
using TemporarySlot = int;
inline constexpr TemporarySlot kNoTemporarySlot = -1;

/// Registers a temporary file that the handlers remove. Its slot, or
/// kNoTemporarySlot when all kTemporaryFileSlots slots are taken or the
/// name does not fit the handler's buffer (PATH_MAX bytes with the end
/// byte): the file is then not removed on a signal, so the caller gives
/// it up.
TemporarySlot register_temporary_file(const std::string& path);
/// The temporary file of `slot` is gone (renamed or removed): forget it.
/// Nothing happens for kNoTemporarySlot or a free slot.
void forget_temporary_file(TemporarySlot slot);
/// The names registered now, in slot order; for tests.
std::vector<std::string> registered_temporary_files();

/// Holds the terminating signals back for its lifetime (they are delivered
/// when it ends), so that several steps happen as one for a handler:
/// creating a temporary file and registering it, renaming it and
/// forgetting it.
class SignalHold {
 public:
  SignalHold();
  ~SignalHold();
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

  /// Drops the terminating signals that arrived during the hold, so that
  /// they are not delivered when it ends: for the moment when the work
  /// they would stop is complete.
  void drop_held_signals();

 private:
  sigset_t previous_;
};

}  // namespace platform
