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

namespace platform {

namespace {

// The state the signal handlers read. Only what a handler may touch:
// fixed buffers and sig_atomic_t flags. A slot's flag is cleared before
// its buffer changes and set after, so a handler never sees half a name.
char g_temporary_names[kTemporaryFileSlots][PATH_MAX];
volatile sig_atomic_t g_temporary_registered[kTemporaryFileSlots] = {};

// The key wait's terminal state: the settings to restore, and whether the
// wait's own mode (non-canonical, no echo) is in effect.
struct termios g_saved_terminal;
volatile sig_atomic_t g_terminal_raw = 0;

constexpr int kTerminatingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1,
                                       SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF};
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};

void add_terminating_signals(sigset_t& set) {
  for (const int signal_number : kTerminatingSignals) sigaddset(&set, signal_number);
}

/// Restores the settings saved by the key wait if its mode is in effect.
void restore_terminal() {
  if (g_terminal_raw) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
    g_terminal_raw = 0;
  }
}

extern "C" void end_on_signal(int signal_number) {
  for (int slot = 0; slot < kTemporaryFileSlots; ++slot) {
    if (g_temporary_registered[slot]) ::unlink(g_temporary_names[slot]);
  }
  restore_terminal();
  ::_exit(128 + signal_number);
}

/// The mask of the handlers: while one runs, the other terminating
/// signals wait, so the cleanup runs once.
sigset_t handler_mask() {
  sigset_t mask;
  sigemptyset(&mask);
  add_terminating_signals(mask);
  return mask;
}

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
  return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1;
}

void Terminal::wait_for_key() {
  if (!can_wait_for_key()) return;
  struct termios saved {};
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) return;
  g_saved_terminal = saved;
  struct termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_terminal_raw = 1;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
    char key;
    ssize_t got;
    do {
      got = ::read(STDIN_FILENO, &key, 1);
    } while (got < 0 && errno == EINTR);
  }
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  g_terminal_raw = 0;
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
