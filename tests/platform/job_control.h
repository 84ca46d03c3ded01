// A pseudo-terminal with a session of its own, for tests of job control.
// The scenario runs in a child process that leads a new session with the
// pseudo-terminal as its controlling terminal and plays the part of an
// interactive shell: it starts jobs in process groups of their own, in the
// foreground or the background, types keys, sees them stop and continue,
// and takes the terminal back, as a shell with job control does. The
// scenario reports a failure as text, which run_in_session returns.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace job_control {

/// What waitpid said of a job last.
struct JobState {
  enum class Kind { kRunning, kExited, kSignalled, kStopped };
  Kind kind = Kind::kRunning;
  int number = 0;  ///< exit status or signal number

  bool exited_with(int status) const { return kind == Kind::kExited && number == status; }
  bool stopped() const { return kind == Kind::kStopped; }
  std::string describe() const {
    switch (kind) {
      case Kind::kRunning: return "still running";
      case Kind::kExited: return "exited with " + std::to_string(number);
      case Kind::kSignalled: return "killed by signal " + std::to_string(number);
      case Kind::kStopped: return "stopped by signal " + std::to_string(number);
    }
    return "";
  }
};

/// The shell's side of the session: the pseudo-terminal and its jobs.
class Session {
 public:
  Session(int master, int terminal) : master_(master), terminal_(terminal) {}
  ~Session() {
    for (const pid_t job : jobs_) {
      ::kill(-job, SIGKILL);
      ::kill(-job, SIGCONT);
      ::waitpid(job, nullptr, 0);
    }
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  /// Starts `body` in a new process group with standard input, output and
  /// error on the terminal; in the foreground when `foreground`. The body
  /// ends the process itself (its return ends it with status 0). No core
  /// files are written.
  pid_t start_job(bool foreground, const std::function<void()>& body) {
    const pid_t job = ::fork();
    if (job == 0) {
      ::setpgid(0, 0);
      // While SIGTTOU is still ignored, as the shell left it.
      if (foreground) ::tcsetpgrp(terminal_, ::getpgrp());
      for (const int signal_number : {SIGTTOU, SIGTTIN, SIGTSTP, SIGINT, SIGQUIT}) {
        ::signal(signal_number, SIG_DFL);
      }
      struct rlimit no_core {};
      ::setrlimit(RLIMIT_CORE, &no_core);
      ::dup2(terminal_, STDIN_FILENO);
      ::dup2(terminal_, STDOUT_FILENO);
      ::dup2(terminal_, STDERR_FILENO);
      ::close(master_);
      ::close(terminal_);
      body();
      std::_Exit(0);
    }
    if (job > 0) {
      ::setpgid(job, job);
      if (foreground) ::tcsetpgrp(terminal_, job);
      jobs_.push_back(job);
    }
    return job;
  }

  /// Starts a program (`arguments[0]` its path) as a job.
  pid_t start_program(bool foreground, const std::vector<std::string>& arguments) {
    return start_job(foreground, [&arguments] {
      std::vector<std::string> copies = arguments;
      std::vector<char*> argv;
      argv.reserve(copies.size() + 1);
      for (std::string& argument : copies) argv.push_back(argument.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      std::_Exit(127);
    });
  }

  /// Waits until the job exits, is killed or stops, at most `timeout`;
  /// kRunning when it did none of these in time. The terminal's output is
  /// collected meanwhile, so a job never waits for room to write.
  JobState wait_job(pid_t job, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    JobState state;
    do {
      int status = 0;
      if (::waitpid(job, &status, WUNTRACED | WNOHANG) == job) {
        if (WIFEXITED(status)) state = {JobState::Kind::kExited, WEXITSTATUS(status)};
        if (WIFSIGNALED(status)) state = {JobState::Kind::kSignalled, WTERMSIG(status)};
        if (WIFSTOPPED(status)) state = {JobState::Kind::kStopped, WSTOPSIG(status)};
        if (state.kind == JobState::Kind::kExited || state.kind == JobState::Kind::kSignalled) {
          std::erase(jobs_, job);
        }
        return state;
      }
      drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < deadline);
    return state;
  }

  /// The job's process group gets the terminal (`fg` before SIGCONT).
  void give_terminal(pid_t job) { ::tcsetpgrp(terminal_, job); }
  /// The shell takes the terminal back, as after a job stops.
  void take_terminal() { ::tcsetpgrp(terminal_, ::getpgrp()); }
  /// Sends a signal to the job's process group.
  void signal_job(pid_t job, int signal_number) { ::kill(-job, signal_number); }

  /// Types keys on the terminal (control characters make their signals).
  void type(std::string_view keys) {
    if (::write(master_, keys.data(), keys.size()) < 0) return;
  }

  /// The terminal is in the key wait's mode: neither line mode nor echo.
  bool in_key_wait_mode() {
    struct termios settings {};
    ::tcgetattr(terminal_, &settings);
    return (settings.c_lflag & (ICANON | ECHO)) == 0;
  }
  /// Line mode and echo are both on, as a shell leaves them.
  bool in_line_mode() {
    struct termios settings {};
    ::tcgetattr(terminal_, &settings);
    return (settings.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO);
  }

  /// Waits (at most `timeout`) until `done` holds; whether it does.
  bool wait_until(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  /// Everything the jobs wrote to the terminal so far.
  const std::string& output() {
    drain();
    return output_;
  }

 private:
  void drain() {
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(master_, chunk, sizeof chunk)) > 0) {
      output_.append(chunk, static_cast<size_t>(got));
    }
  }

  int master_;
  int terminal_;
  std::vector<pid_t> jobs_;
  std::string output_;
};

/// Runs `scenario` in a child that leads a new session on a new
/// pseudo-terminal (line mode and echo on, as a shell leaves it). Returns
/// "" when the scenario returns "", else its text; a scenario that does
/// not end within `timeout` fails with "timed out". `skipped` is set when
/// the machine has no pseudo-terminals.
inline std::string run_in_session(const std::function<std::string(Session&)>& scenario,
                                  bool& skipped,
                                  std::chrono::seconds timeout = std::chrono::seconds(60)) {
  skipped = false;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    skipped = true;
    if (master >= 0) ::close(master);
    return "";
  }
  const std::string terminal_name = ::ptsname(master);
  int report[2];
  if (::pipe(report) != 0) return "no pipe";
  const pid_t leader = ::fork();
  if (leader == 0) {
    ::close(report[0]);
    std::string failure;
    if (::setsid() < 0) failure = "setsid failed";
    const int terminal = failure.empty() ? ::open(terminal_name.c_str(), O_RDWR) : -1;
    if (failure.empty() && (terminal < 0 || ::ioctl(terminal, TIOCSCTTY, 0) != 0)) {
      failure = "no controlling terminal";
    }
    if (failure.empty()) {
      // A shell with job control ignores the signals of the terminal.
      for (const int signal_number : {SIGTTOU, SIGTTIN, SIGTSTP, SIGINT, SIGQUIT}) {
        ::signal(signal_number, SIG_IGN);
      }
      ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
      struct termios settings {};
      ::tcgetattr(terminal, &settings);
      settings.c_lflag |= ICANON | ECHO | ISIG;
      ::tcsetattr(terminal, TCSANOW, &settings);
      Session session(master, terminal);
      failure = scenario(session);
    }
    if (!failure.empty() && ::write(report[1], failure.data(), failure.size()) < 0) {
      std::_Exit(2);
    }
    std::_Exit(failure.empty() ? 0 : 1);
  }
  ::close(report[1]);
  ::close(master);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    ended = ::waitpid(leader, &status, WNOHANG) == leader;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended) {
    ::kill(leader, SIGKILL);
    ::waitpid(leader, &status, 0);
  }
  ::fcntl(report[0], F_SETFL, ::fcntl(report[0], F_GETFL) | O_NONBLOCK);
  std::string failure;
  char chunk[4096];
  ssize_t got;
  while ((got = ::read(report[0], chunk, sizeof chunk)) > 0) {
    failure.append(chunk, static_cast<size_t>(got));
  }
  ::close(report[0]);
  if (!ended) return "timed out: " + failure;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return failure.empty() ? "the session ended with status " + std::to_string(status) : failure;
  }
  return "";
}

}  // namespace job_control
