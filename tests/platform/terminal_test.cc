// Terminal detection, the key wait on a real pseudo-terminal, and the
// handling of the terminating signals, which removes the temporary files
// and restores the terminal.
#include "platform/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "tests/platform/job_control.h"
#include "tests/support/temporary_folder.h"

namespace platform {

namespace {

/// An empty file in `folder`, as the programs' temporary output file.
std::string make_temporary_file(const test_support::TemporaryFolder& folder,
                                const std::string& name = "output.tmp") {
  folder.write(name, "");
  return folder.path(name);
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

TEST(TemporaryFileRegistration, SlotsAreTakenAndFreedOneByOne) {
  std::vector<TemporarySlot> slots;
  std::vector<std::string> names;
  for (int i = 0; i < 8; ++i) {
    names.push_back("/some/dir/.out" + std::to_string(i) + ".wav.tmp");
    slots.push_back(register_temporary_file(names.back()));
    ASSERT_NE(slots.back(), kNoTemporarySlot) << i;
  }
  EXPECT_EQ(registered_temporary_files(), names);
  // Eight at a time: the ninth has no slot until one is forgotten.
  EXPECT_EQ(register_temporary_file("/some/dir/.ninth.tmp"), kNoTemporarySlot);
  forget_temporary_file(slots[3]);
  names.erase(names.begin() + 3);
  EXPECT_EQ(registered_temporary_files(), names);
  const TemporarySlot again = register_temporary_file("/some/dir/.ninth.tmp");
  EXPECT_EQ(again, slots[3]);
  forget_temporary_file(kNoTemporarySlot);  // nothing to forget
  forget_temporary_file(again);
  forget_temporary_file(again);  // twice is harmless
  EXPECT_EQ(registered_temporary_files(), names);
  for (const TemporarySlot slot : slots) forget_temporary_file(slot);
  EXPECT_TRUE(registered_temporary_files().empty());
  // A name longer than any path the system takes is not kept.
  EXPECT_EQ(register_temporary_file(std::string(100000, 'x')), kNoTemporarySlot);
  EXPECT_TRUE(registered_temporary_files().empty());
}

struct SignalCase {
  int signal_number;
  int status;
};

/// The terminating signals and the statuses they end with, by hand.
const SignalCase kTerminatingCases[] = {
    {SIGHUP, 129},  {SIGINT, 130},  {SIGQUIT, 131},   {SIGUSR1, 138}, {SIGUSR2, 140},
    {SIGALRM, 142}, {SIGTERM, 143}, {SIGVTALRM, 154}, {SIGPROF, 155},
};

TEST(SignalHandling, TheListNamesEveryTerminatingSignal) {
  std::vector<int> expected;
  for (const SignalCase& c : kTerminatingCases) expected.push_back(c.signal_number);
  std::vector<int> listed(terminating_signals().begin(), terminating_signals().end());
  std::sort(expected.begin(), expected.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, expected);
}

TEST(SignalHandling, EveryTerminatingSignalRemovesEveryTemporaryFileAndExitsWith128PlusSignal) {
  for (const SignalCase& c : kTerminatingCases) {
    SCOPED_TRACE(c.signal_number);
    const test_support::TemporaryFolder folder;
    const std::string first = make_temporary_file(folder, "first.tmp");
    const std::string second = make_temporary_file(folder, "second.tmp");
    const std::string third = make_temporary_file(folder, "third.tmp");
    EXPECT_EXIT(
        {
          install_signal_handlers();
          const TemporarySlot a = register_temporary_file(first);
          register_temporary_file(second);
          register_temporary_file(third);
          forget_temporary_file(a);  // renamed already: stays
          ::raise(c.signal_number);
          std::_Exit(0);  // not reached
        },
        ::testing::ExitedWithCode(c.status), "");
    EXPECT_TRUE(exists(first));
    EXPECT_FALSE(exists(second));
    EXPECT_FALSE(exists(third));
  }
}

TEST(SignalHandling, HeldSignalArrivesAfterTheFileIsRegistered) {
  for (const SignalCase& c : kTerminatingCases) {
    SCOPED_TRACE(c.signal_number);
    const test_support::TemporaryFolder folder;
    const std::string temporary = make_temporary_file(folder);
    EXPECT_EXIT(
        {
          install_signal_handlers();
          {
            const SignalHold hold;
            ::raise(c.signal_number);  // held back: the file is not registered yet
            register_temporary_file(temporary);
          }
          std::_Exit(0);  // not reached: the signal arrives as the hold ends
        },
        ::testing::ExitedWithCode(c.status), "");
    EXPECT_FALSE(exists(temporary));
  }
}

TEST(SignalHandling, DroppedSignalsAreNotDeliveredAndLaterOnesAre) {
  const test_support::TemporaryFolder folder;
  const std::string temporary = make_temporary_file(folder);
  EXPECT_EXIT(
      {
        install_signal_handlers();
        register_temporary_file(temporary);
        {
          SignalHold hold;
          ::raise(SIGTERM);
          ::raise(SIGHUP);
          hold.drop_held_signals();
        }
        if (registered_temporary_files().size() != 1) std::_Exit(1);
        ::raise(SIGINT);  // the work goes on: this one ends it
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(130), "");
  EXPECT_FALSE(exists(temporary));
}

TEST(SignalHandling, AForgottenFileStays) {
  const test_support::TemporaryFolder folder;
  const std::string temporary = make_temporary_file(folder);
  EXPECT_EXIT(
      {
        install_signal_handlers();
        forget_temporary_file(register_temporary_file(temporary));
        ::raise(SIGTERM);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(143), "");
  EXPECT_TRUE(exists(temporary));
}

TEST(SignalHandling, AFileSizeLimitGivesAWriteErrorInsteadOfEndingTheProcess) {
  // `ulimit -f`: the write that crosses the limit fails with EFBIG and the
  // program ends with its own write error (here: exit status 3).
  const test_support::TemporaryFolder folder;
  const std::string temporary = make_temporary_file(folder);
  EXPECT_EXIT(
      {
        install_signal_handlers();
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = 1000;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(2);
        const int fd = ::open(temporary.c_str(), O_WRONLY);
        const std::string bytes(2000, 'x');
        const ssize_t first = ::write(fd, bytes.data(), bytes.size());  // short: 1000
        const ssize_t second = ::write(fd, bytes.data(), bytes.size());
        std::_Exit(first == 1000 && second < 0 && errno == EFBIG ? 3 : 4);
      },
      ::testing::ExitedWithCode(3), "");
}

TEST(SignalHandling, ASignalIgnoredAtTheStartStaysIgnored) {
  // `nohup korven ...` starts the program with SIGHUP ignored, to outlive
  // the terminal; a shell without job control does the same with SIGINT
  // and SIGQUIT for `korven ... &`.
  const test_support::TemporaryFolder folder;
  const std::string temporary = make_temporary_file(folder);
  EXPECT_EXIT(
      {
        ::signal(SIGHUP, SIG_IGN);
        ::signal(SIGINT, SIG_IGN);
        install_signal_handlers();
        register_temporary_file(temporary);
        ::raise(SIGHUP);
        ::raise(SIGINT);
        std::_Exit(5);  // still running
      },
      ::testing::ExitedWithCode(5), "");
  EXPECT_TRUE(exists(temporary));
}

TEST(SignalHandling, ClosedStandardOutputDoesNotEndTheProcess) {
  // `korven x.sid | head -n 3`: once the reader is gone, a message written
  // to standard output must not kill the converter in the middle of a
  // conversion (that would leave its temporary file behind); the message is
  // lost and the conversion goes on to its end.
  EXPECT_EXIT(
      {
        platform::install_signal_handlers();
        int ends[2];
        if (::pipe(ends) != 0) std::_Exit(2);
        ::close(ends[0]);  // no reader any more
        ::dup2(ends[1], STDOUT_FILENO);
        platform::StdoutOutput out;
        out.write("a message nobody reads\n");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(TerminalDetection, NoTerminalMeansNoWaitAndNoCursorMovement) {
  EXPECT_EXIT(
      {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::setenv("TERM", "xterm", 1);
        platform::Terminal terminal;
        int wrong = 0;
        if (terminal.can_wait_for_key()) wrong |= 1;
        if (terminal.rewrites_in_place()) wrong |= 2;
        terminal.wait_for_key();  // returns at once
        std::_Exit(wrong);
      },
      ::testing::ExitedWithCode(0), "");
}

/// A pseudo-terminal whose slave side a child process uses as its
/// controlling terminal, standard input and standard output.
class PseudoTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      GTEST_SKIP() << "no pseudo-terminals here";
    }
    slave_name_ = ::ptsname(master_);
    observer_ = ::open(slave_name_.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(observer_, 0);
  }
  void TearDown() override {
    if (child_ > 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
    if (observer_ >= 0) ::close(observer_);
    if (master_ >= 0) ::close(master_);
  }

  /// Starts the child: it reports the terminal checks in its exit status
  /// (bit 0: can wait, bit 1: rewrites with TERM=xterm, bit 2: with
  /// TERM=dumb, bit 3: without TERM), then waits for a key.
  void start_waiting_child() {
    child_ = ::fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      ::setsid();
      const int slave = ::open(slave_name_.c_str(), O_RDWR);
      ::dup2(slave, STDIN_FILENO);
      ::dup2(slave, STDOUT_FILENO);
      platform::install_signal_handlers();
      platform::Terminal terminal;
      int flags = terminal.can_wait_for_key() ? 1 : 0;
      ::setenv("TERM", "xterm", 1);
      if (terminal.rewrites_in_place()) flags |= 2;
      ::setenv("TERM", "dumb", 1);
      if (terminal.rewrites_in_place()) flags |= 4;
      ::unsetenv("TERM");
      if (terminal.rewrites_in_place()) flags |= 8;
      terminal.wait_for_key();
      std::_Exit(flags);
    }
  }

  tcflag_t local_flags() {
    struct termios settings {};
    ::tcgetattr(observer_, &settings);
    return settings.c_lflag;
  }

  /// Waits (up to 10 s) until the child has switched echo and line mode off.
  bool wait_for_raw_mode() {
    for (int i = 0; i < 1000; ++i) {
      if ((local_flags() & (ICANON | ECHO)) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  int wait_for_child() {
    int status = 0;
    for (int i = 0; i < 1000; ++i) {
      if (::waitpid(child_, &status, WNOHANG) == child_) {
        child_ = -1;
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  int master_ = -1;
  int observer_ = -1;
  std::string slave_name_;
  pid_t child_ = -1;
};

TEST_F(PseudoTerminalTest, KeyWaitIsRawAndRestoresTheTerminal) {
  ASSERT_NE(local_flags() & ICANON, 0u);
  ASSERT_NE(local_flags() & ECHO, 0u);
  start_waiting_child();
  ASSERT_TRUE(wait_for_raw_mode());
  ASSERT_EQ(::write(master_, "k", 1), 1);  // one key, no Enter
  const int status = wait_for_child();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1 | 2);
  EXPECT_NE(local_flags() & ICANON, 0u);
  EXPECT_NE(local_flags() & ECHO, 0u);
}

TEST_F(PseudoTerminalTest, SignalDuringKeyWaitRestoresTheTerminal) {
  for (const SignalCase& c : kTerminatingCases) {
    SCOPED_TRACE(c.signal_number);
    start_waiting_child();
    ASSERT_TRUE(wait_for_raw_mode());
    ::kill(child_, c.signal_number);
    const int status = wait_for_child();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    EXPECT_NE(local_flags() & ICANON, 0u);
    EXPECT_NE(local_flags() & ECHO, 0u);
  }
}

// Job control on a real pseudo-terminal: the test plays the shell, the
// key wait runs as a job in a process group of its own.

/// A job that installs the handlers and waits for a key (exit status 7
/// after the key).
void key_wait_job() {
  install_signal_handlers();
  Terminal terminal;
  terminal.wait_for_key();
  std::_Exit(7);
}

/// Runs a job-control scenario; skips where there are no pseudo-terminals.
#define RUN_SESSION(scenario)                                                   \
  do {                                                                          \
    bool skipped = false;                                                       \
    const std::string failure = job_control::run_in_session(scenario, skipped); \
    if (skipped) GTEST_SKIP() << "no pseudo-terminals here";                    \
    EXPECT_EQ(failure, "");                                                     \
  } while (false)

TEST(JobControl, CtrlZAtTheKeyPromptRestoresTheTerminalAndFgSetsTheWaitAgain) {
  RUN_SESSION([](job_control::Session& shell) -> std::string {
    const pid_t job = shell.start_job(true, key_wait_job);
    if (!shell.wait_until([&] { return shell.in_key_wait_mode(); })) return "no key wait";
    shell.type("\x1a");  // Ctrl-Z
    const job_control::JobState stopped = shell.wait_job(job);
    if (!stopped.stopped()) return "Ctrl-Z: " + stopped.describe();
    shell.take_terminal();
    if (!shell.in_line_mode()) return "stopped with the terminal in the key wait's mode";
    // fg: the terminal back to the job, then SIGCONT.
    shell.give_terminal(job);
    shell.signal_job(job, SIGCONT);
    if (!shell.wait_until([&] { return shell.in_key_wait_mode(); })) {
      return "the key wait's mode is not set again after fg";
    }
    shell.type("k");
    const job_control::JobState ended = shell.wait_job(job);
    if (!ended.exited_with(7)) return "after the key: " + ended.describe();
    if (!shell.in_line_mode()) return "the terminal is not restored after the key";
    return "";
  });
}

TEST(JobControl, ContinuedInTheBackgroundTheWaitLeavesTheTerminalAlone) {
  // Ctrl-Z, then bg: the job must not set its mode from the background;
  // its read stops it again, and SIGTERM then ends it at once.
  RUN_SESSION([](job_control::Session& shell) -> std::string {
    const pid_t job = shell.start_job(true, key_wait_job);
    if (!shell.wait_until([&] { return shell.in_key_wait_mode(); })) return "no key wait";
    shell.type("\x1a");
    if (!shell.wait_job(job).stopped()) return "Ctrl-Z did not stop the job";
    shell.take_terminal();
    shell.signal_job(job, SIGCONT);  // bg
    const job_control::JobState again = shell.wait_job(job);
    if (!again.stopped() || again.number != SIGTTIN) {
      return "in the background: " + again.describe();
    }
    if (!shell.in_line_mode()) return "the background job changed the terminal";
    shell.signal_job(job, SIGTERM);
    shell.signal_job(job, SIGCONT);
    const job_control::JobState ended = shell.wait_job(job);
    if (!ended.exited_with(143)) return "SIGTERM in the background: " + ended.describe();
    if (!shell.in_line_mode()) return "the terminal changed by the ending";
    return "";
  });
}

TEST(JobControl, ASignalHandlerNeverStopsOnTheTerminal) {
  // SIGSTOP cannot be caught: the job stops in the key wait's mode and is
  // put in the background. SIGTERM and SIGCONT must end it (restoring the
  // terminal from the background) instead of stopping it again.
  RUN_SESSION([](job_control::Session& shell) -> std::string {
    const pid_t job = shell.start_job(true, key_wait_job);
    if (!shell.wait_until([&] { return shell.in_key_wait_mode(); })) return "no key wait";
    shell.signal_job(job, SIGSTOP);
    if (!shell.wait_job(job).stopped()) return "SIGSTOP did not stop the job";
    shell.take_terminal();
    shell.signal_job(job, SIGTERM);
    shell.signal_job(job, SIGCONT);
    const job_control::JobState ended = shell.wait_job(job);
    if (!ended.exited_with(143)) return "SIGTERM in the background: " + ended.describe();
    if (!shell.in_line_mode()) return "the terminal is not restored";
    return "";
  });
}

TEST(JobControl, ABackgroundJobDoesNotWaitForAKey) {
  // `korven tune.sid &`: a terminal on both sides, but not the job's.
  RUN_SESSION([](job_control::Session& shell) -> std::string {
    const pid_t job = shell.start_job(false, [] {
      install_signal_handlers();
      Terminal terminal;
      if (terminal.can_wait_for_key()) std::_Exit(3);
      terminal.wait_for_key();  // returns at once
      std::_Exit(7);
    });
    const job_control::JobState ended = shell.wait_job(job);
    if (!ended.exited_with(7)) return "a background job: " + ended.describe();
    // The same checks in the foreground do wait.
    const pid_t foreground = shell.start_job(true, key_wait_job);
    if (!shell.wait_until([&] { return shell.in_key_wait_mode(); })) {
      return "no key wait in the foreground";
    }
    shell.type("k");
    if (!shell.wait_job(foreground).exited_with(7)) return "the foreground wait did not end";
    return "";
  });
}

TEST(JobControl, CtrlBackslashAtTheKeyPromptRestoresTheTerminal) {
  RUN_SESSION([](job_control::Session& shell) -> std::string {
    const pid_t job = shell.start_job(true, key_wait_job);
    if (!shell.wait_until([&] { return shell.in_key_wait_mode(); })) return "no key wait";
    shell.type("\x1c");  // Ctrl-\ : SIGQUIT
    const job_control::JobState ended = shell.wait_job(job);
    if (!ended.exited_with(131)) return "Ctrl-\\: " + ended.describe();
    shell.take_terminal();
    if (!shell.in_line_mode()) return "the terminal is not restored";
    return "";
  });
}

}  // namespace

}  // namespace platform
