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

// The state the signal handler reads. Only what a handler may touch:
// fixed buffers and sig_atomic_t flags. A slot's flag is cleared before
// its buffer changes and set after, so the handler never sees half a name.
char g_temporary_names[kTemporaryFileSlots][PATH_MAX];
volatile sig_atomic_t g_temporary_registered[kTemporaryFileSlots] = {};
struct termios g_saved_terminal;
volatile sig_atomic_t g_terminal_saved = 0;

extern "C" void end_on_signal(int signal_number) {
  for (size_t slot = 0; slot < kTemporaryFileSlots; ++slot) {
    if (g_temporary_registered[slot]) ::unlink(g_temporary_names[slot]);
  }
  if (g_terminal_saved) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
  ::_exit(128 + signal_number);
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

bool Terminal::standard_output_is_terminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

void Terminal::wait_for_key() {
  if (!can_wait_for_key()) return;
  struct termios saved {};
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) return;
  g_saved_terminal = saved;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_terminal_saved = 1;
  struct termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
    char key;
    ssize_t got;
    do {
      got = ::read(STDIN_FILENO, &key, 1);
    } while (got < 0 && errno == EINTR);
  }
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  g_terminal_saved = 0;
}

bool install_signal_handlers() {
  struct sigaction action {};
  action.sa_handler = end_on_signal;
  sigemptyset(&action.sa_mask);
  // While one handler runs, the other signal waits: the cleanup runs once.
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  action.sa_flags = 0;
  // A reader that went away (`korven x.sid | head`) must not end the run
  // half-way with its temporary file left behind: writes to the closed
  // output fail with EPIPE instead, and the message is simply lost.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  return ::sigaction(SIGINT, &action, nullptr) == 0 &&
         ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGPIPE, &ignore, nullptr) == 0;
}

SignalHold::SignalHold() {
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGTERM);
  ::sigprocmask(SIG_BLOCK, &held, &previous_);
}

SignalHold::~SignalHold() {
  ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

bool register_temporary_file(const std::string& path) {
  if (path.size() >= PATH_MAX) return false;
  for (size_t slot = 0; slot < kTemporaryFileSlots; ++slot) {
    if (g_temporary_registered[slot]) continue;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(g_temporary_names[slot], path.c_str(), path.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_temporary_registered[slot] = 1;
    return true;
  }
  return false;
}

void forget_temporary_file(const std::string& path) {
  for (size_t slot = 0; slot < kTemporaryFileSlots; ++slot) {
    if (g_temporary_registered[slot] && path == g_temporary_names[slot]) {
      g_temporary_registered[slot] = 0;
      return;
    }
  }
}

void forget_temporary_file() {
  for (volatile sig_atomic_t& registered : g_temporary_registered) registered = 0;
}

std::string registered_temporary_file() {
  const std::vector<std::string> names = registered_temporary_files();
  return names.empty() ? std::string() : names.front();
}

std::vector<std::string> registered_temporary_files() {
  std::vector<std::string> names;
  for (size_t slot = 0; slot < kTemporaryFileSlots; ++slot) {
    if (g_temporary_registered[slot]) names.emplace_back(g_temporary_names[slot]);
  }
  return names;
}

}  // namespace platform
