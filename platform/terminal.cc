// POSIX terminal, keyboard and signal services.
#include "platform/terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace platform {

namespace {

// The state the signal handlers read. Only what a handler may touch:
// fixed buffers and sig_atomic_t flags. A slot's flag is cleared before
// its buffer changes and set after, so a handler never sees half a name.
char g_temporary_names[kTemporaryFileSlots][PATH_MAX];
volatile sig_atomic_t g_temporary_registered[kTemporaryFileSlots] = {};

// The key wait's terminal state: the settings to restore and the wait's
// own (non-canonical, no echo). `g_key_wait` is set while a key is awaited
// (so a continued process sets the wait's mode again), `g_terminal_raw`
// while the wait's mode is in effect (so a handler knows to restore).
struct termios g_saved_terminal;
struct termios g_raw_terminal;
volatile sig_atomic_t g_key_wait = 0;
volatile sig_atomic_t g_terminal_raw = 0;

constexpr int kTerminatingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1,
                                       SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF};
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};

void add_terminating_signals(sigset_t& set) {
  for (const int signal_number : kTerminatingSignals) sigaddset(&set, signal_number);
}

/// The process is in the foreground process group of its terminal.
bool in_foreground() {
  const pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
  return foreground >= 0 && foreground == ::getpgrp();
}

/// Restores the settings saved by the key wait if its mode is in effect.
/// Called from handlers, with SIGTTOU held: from the background the change
/// is made at once instead of stopping the process.
void restore_terminal() {
  if (g_terminal_raw) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
    g_terminal_raw = 0;
  }
}

/// Sets the key wait's mode again while a key is awaited, but only in the
/// foreground: a background process leaves the terminal to the job that
/// has it (its read stops it until it is brought back).
void reapply_key_wait_mode() {
  if (g_key_wait && in_foreground() && ::tcsetattr(STDIN_FILENO, TCSANOW, &g_raw_terminal) == 0) {
    g_terminal_raw = 1;
  }
}

extern "C" void end_on_signal(int signal_number) {
  for (int slot = 0; slot < kTemporaryFileSlots; ++slot) {
    if (g_temporary_registered[slot]) ::unlink(g_temporary_names[slot]);
  }
  restore_terminal();
  ::_exit(128 + signal_number);
}

// Ctrl-Z during the key wait: the terminal gets its settings back before
// the process stops, and the wait's mode again when it continues. The
// stop itself is the default action of SIGTSTP, taken by unblocking the
// signal raised again with that action in place.
struct sigaction g_stop_action;

extern "C" void stop_on_signal(int) {
  const int saved_errno = errno;
  restore_terminal();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(SIGTSTP, &default_action, nullptr);
  ::raise(SIGTSTP);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // stops here until SIGCONT
  ::sigaction(SIGTSTP, &g_stop_action, nullptr);
  // An orphaned process group is not stopped at all: the wait goes on.
  reapply_key_wait_mode();
  errno = saved_errno;
}

// SIGCONT after any stop (SIGSTOP cannot be caught, so the terminal may
// have been changed behind the wait's back).
extern "C" void continue_on_signal(int) {
  const int saved_errno = errno;
  reapply_key_wait_mode();
  errno = saved_errno;
}

/// The mask of every handler here: the terminating signals (one cleanup
/// at a time), SIGTSTP and SIGCONT (no stop in the middle of one), and
/// SIGTTOU (a terminal change from the background must not stop it).
sigset_t handler_mask() {
  sigset_t mask;
  sigemptyset(&mask);
  add_terminating_signals(mask);
  sigaddset(&mask, SIGTSTP);
  sigaddset(&mask, SIGCONT);
  sigaddset(&mask, SIGTTOU);
  return mask;
}

/// Blocks `signals` for its lifetime.
class MaskScope {
 public:
  explicit MaskScope(const sigset_t& signals) { ::sigprocmask(SIG_BLOCK, &signals, &previous_); }
  ~MaskScope() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  MaskScope(const MaskScope&) = delete;
  MaskScope& operator=(const MaskScope&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace

DisplayCheck Terminal::check_display() {
  return DisplayCheck::kReady;
}

bool Terminal::processor_supported() {
  return true;
}

bool Terminal::rewrites_in_place() {
  if (::isatty(STDOUT_FILENO) != 1) return false;
  const char* term = std::getenv("TERM");
  return term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
}

bool Terminal::can_wait_for_key() {
  return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1 && in_foreground();
}

bool Terminal::standard_output_is_terminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

bool Terminal::standard_input_is_terminal() {
  return ::isatty(STDIN_FILENO) == 1;
}

void Terminal::wait_for_key() {
  if (!can_wait_for_key()) return;
  struct termios saved {};
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) return;
  struct termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;

  struct sigaction previous_stop {};
  struct sigaction previous_continue {};
  const sigset_t mask = handler_mask();
  {
    // The handlers see the saved settings, the wait and its mode together.
    const MaskScope hold(mask);
    g_saved_terminal = saved;
    g_raw_terminal = raw;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_key_wait = 1;
    g_stop_action = {};
    g_stop_action.sa_handler = stop_on_signal;
    g_stop_action.sa_mask = mask;
    struct sigaction continue_action {};
    continue_action.sa_handler = continue_on_signal;
    continue_action.sa_mask = mask;
    ::sigaction(SIGTSTP, &g_stop_action, &previous_stop);
    ::sigaction(SIGCONT, &continue_action, &previous_continue);
    reapply_key_wait_mode();
  }
  if (g_terminal_raw) {
    char key;
    ssize_t got;
    do {
      got = ::read(STDIN_FILENO, &key, 1);
    } while (got < 0 && errno == EINTR);
  }
  {
    // SIGTTOU held: after a stop and `bg` the settings are restored from
    // the background without stopping again.
    const MaskScope hold(mask);
    g_key_wait = 0;
    restore_terminal();
    ::sigaction(SIGTSTP, &previous_stop, nullptr);
    ::sigaction(SIGCONT, &previous_continue, nullptr);
  }
}

std::span<const int> terminating_signals() {
  return kTerminatingSignals;
}

bool install_signal_handlers() {
  struct sigaction action {};
  action.sa_handler = end_on_signal;
  action.sa_mask = handler_mask();
  action.sa_flags = 0;
  bool installed = true;
  for (const int signal_number : kTerminatingSignals) {
    struct sigaction current {};
    if (::sigaction(signal_number, nullptr, &current) != 0) {
      installed = false;
      continue;
    }
    // `nohup` and shells without job control start a program with some of
    // these ignored, so that it outlives the terminal or the Ctrl-C meant
    // for the foreground job; that choice stands.
    if (current.sa_handler == SIG_IGN) continue;
    installed = ::sigaction(signal_number, &action, nullptr) == 0 && installed;
  }
  // A reader that went away (`korven x.sid | head`) must not end the run
  // half-way with its temporary file left behind: writes to the closed
  // output fail with EPIPE instead, and the message is simply lost. A
  // write beyond the file-size limit (`ulimit -f`) fails with EFBIG and
  // ends the run with its write error.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (const int signal_number : kIgnoredSignals) {
    installed = ::sigaction(signal_number, &ignore, nullptr) == 0 && installed;
  }
  return installed;
}

SignalHold::SignalHold() {
  sigset_t held;
  sigemptyset(&held);
  add_terminating_signals(held);
  ::sigprocmask(SIG_BLOCK, &held, &previous_);
}

SignalHold::~SignalHold() {
  ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

void SignalHold::drop_held_signals() {
  sigset_t held;
  sigemptyset(&held);
  add_terminating_signals(held);
  const struct timespec no_wait {};
  // Each call takes one pending signal; -1 (EAGAIN) once none is left.
  while (::sigtimedwait(&held, nullptr, &no_wait) > 0 || errno == EINTR) {
  }
}

TemporarySlot register_temporary_file(const std::string& path) {
  if (path.size() >= PATH_MAX) return kNoTemporarySlot;
  for (int slot = 0; slot < kTemporaryFileSlots; ++slot) {
    if (g_temporary_registered[slot]) continue;
    std::memcpy(g_temporary_names[slot], path.c_str(), path.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_temporary_registered[slot] = 1;
    return slot;
  }
  return kNoTemporarySlot;
}

void forget_temporary_file(TemporarySlot slot) {
  if (slot >= 0 && slot < kTemporaryFileSlots) g_temporary_registered[slot] = 0;
}

std::vector<std::string> registered_temporary_files() {
  std::vector<std::string> names;
  for (int slot = 0; slot < kTemporaryFileSlots; ++slot) {
    if (g_temporary_registered[slot]) names.emplace_back(g_temporary_names[slot]);
  }
  return names;
}

}  // namespace platform
