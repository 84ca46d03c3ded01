// Terminal detection, the key wait on a real pseudo-terminal, and the
// SIGINT/SIGTERM handling that removes the temporary file and restores the
// terminal.
#include "platform/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "tests/support/temporary_folder.h"

namespace platform {

namespace {

/// An empty file in `folder`, as the programs' temporary output file.
std::string make_temporary_file(const test_support::TemporaryFolder& folder) {
  folder.write("output.tmp", "");
  return folder.path("output.tmp");
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

TEST(TemporaryFileRegistration, RegisterAndForget) {
  EXPECT_TRUE(platform::register_temporary_file("/some/dir/.out.wav.tmp"));
  EXPECT_EQ(platform::registered_temporary_file(), "/some/dir/.out.wav.tmp");
  platform::forget_temporary_file();
  EXPECT_EQ(platform::registered_temporary_file(), "");
  // A name longer than any path the system takes is not kept.
  EXPECT_FALSE(platform::register_temporary_file(std::string(100000, 'x')));
  EXPECT_EQ(platform::registered_temporary_file(), "");
}

TEST(TemporaryFileRegistration, SeveralNamesAtOnceUpToTheSlots) {
  platform::forget_temporary_file();
  for (const char* name : {"/d/.a.tmp", "/d/.b.tmp", "/d/.c.tmp"}) {
    EXPECT_TRUE(platform::register_temporary_file(name));
  }
  platform::forget_temporary_file("/d/.b.tmp");
  EXPECT_EQ(platform::registered_temporary_files(),
            (std::vector<std::string>{"/d/.a.tmp", "/d/.c.tmp"}));
  platform::forget_temporary_file("/d/.not-registered.tmp");  // nothing to forget
  // The freed slot is taken again; beyond the slots a name is refused.
  for (size_t i = 2; i < platform::kTemporaryFileSlots; ++i) {
    EXPECT_TRUE(platform::register_temporary_file("/d/." + std::to_string(i) + ".tmp"));
  }
  EXPECT_EQ(platform::registered_temporary_files().size(), platform::kTemporaryFileSlots);
  EXPECT_FALSE(platform::register_temporary_file("/d/.one-too-many.tmp"));
  platform::forget_temporary_file();
  EXPECT_EQ(platform::registered_temporary_files(), std::vector<std::string>{});
}

TEST(SignalHandling, RemovesEveryRegisteredFileButForgottenOnes) {
  const test_support::TemporaryFolder folder;
  for (const char* name : {"voice1.tmp", "voice2.tmp", "voice3.tmp", "voice4.tmp"}) {
    folder.write(name, "");
  }
  EXPECT_EXIT(
      {
        platform::install_signal_handlers();
        for (const char* name : {"voice1.tmp", "voice2.tmp", "voice3.tmp", "voice4.tmp"}) {
          platform::register_temporary_file(folder.path(name));
        }
        platform::forget_temporary_file(folder.path("voice3.tmp"));  // renamed into place
        ::raise(SIGINT);
        std::_Exit(0);  // not reached
      },
      ::testing::ExitedWithCode(130), "");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"voice3.tmp"});
}

struct SignalCase {
  int signal_number;
  int status;
};

TEST(SignalHandling, RemovesTheTemporaryFileAndExitsWith128PlusSignal) {
  const SignalCase cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
  for (const SignalCase& c : cases) {
    const test_support::TemporaryFolder folder;
    const std::string temporary = make_temporary_file(folder);
    ASSERT_TRUE(exists(temporary));
    EXPECT_EXIT(
        {
          platform::install_signal_handlers();
          platform::register_temporary_file(temporary);
          ::raise(c.signal_number);
          std::_Exit(0);  // not reached
        },
        ::testing::ExitedWithCode(c.status), "");
    EXPECT_FALSE(exists(temporary)) << c.signal_number;
  }
}

TEST(SignalHandling, HeldSignalArrivesAfterTheFileIsRegistered) {
  const test_support::TemporaryFolder folder;
  const std::string temporary = make_temporary_file(folder);
  EXPECT_EXIT(
      {
        platform::install_signal_handlers();
        {
          const platform::SignalHold hold;
          ::raise(SIGTERM);  // held back: the file is not registered yet
          platform::register_temporary_file(temporary);
        }
        std::_Exit(0);  // not reached: the signal arrives as the hold ends
      },
      ::testing::ExitedWithCode(143), "");
  EXPECT_FALSE(exists(temporary));
}

TEST(SignalHandling, AForgottenFileStays) {
  const test_support::TemporaryFolder folder;
  const std::string temporary = make_temporary_file(folder);
  EXPECT_EXIT(
      {
        platform::install_signal_handlers();
        platform::register_temporary_file(temporary);
        platform::forget_temporary_file();
        ::raise(SIGTERM);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(143), "");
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
  const SignalCase cases[] = {{SIGTERM, 143}, {SIGINT, 130}};
  for (const SignalCase& c : cases) {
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

}  // namespace

}  // namespace platform
