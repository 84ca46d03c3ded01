// The standard descriptors at a program's start: every closed one opened on
// /dev/null under its own number and remembered as closed; the console
// outputs and the file services then treat it as closed, and a write that
// fails leaves its reason.
#include "platform/standard_descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/console.h"
#include "platform/file_system.h"

namespace platform {

namespace {

/// Runs `check` in a child process that first closes `closed`; the child's
/// exit status: 0 when `check` found everything as it should be, else the
/// number of the first check that failed.
int in_child(const std::vector<int>& closed, const std::function<int()>& check) {
  const pid_t child = ::fork();
  if (child == 0) {
    for (const int descriptor : closed) ::close(descriptor);
    ::_exit(check());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

/// Whether `descriptor` is open on /dev/null.
bool on_dev_null(int descriptor) {
  struct stat open_file {};
  struct stat null {};
  return ::fstat(descriptor, &open_file) == 0 && ::stat("/dev/null", &null) == 0 &&
         S_ISCHR(open_file.st_mode) && open_file.st_rdev == null.st_rdev;
}

TEST(StandardDescriptors, EachClosedOneIsOpenedOnDevNullUnderItsNumber) {
  struct Case {
    std::vector<int> closed;
  };
  const Case cases[] = {{{}}, {{0}}, {{1}}, {{2}}, {{0, 2}}, {{0, 1, 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.closed));
    const int result = in_child(c.closed, [&c] {
      const StandardDescriptors found = open_standard_descriptors();
      const bool flags[] = {found.input_closed, found.output_closed, found.error_closed};
      for (int descriptor = 0; descriptor < 3; ++descriptor) {
        const bool was_closed =
            std::find(c.closed.begin(), c.closed.end(), descriptor) != c.closed.end();
        if (flags[descriptor] != was_closed) return 1 + descriptor;
        if (was_closed && !on_dev_null(descriptor)) return 4 + descriptor;
      }
      // The next file opened gets a number of its own.
      const int next = ::open("/dev/null", O_RDONLY);
      return next > 2 ? 0 : 7;
    });
    EXPECT_EQ(result, 0);
  }
}

TEST(StandardDescriptors, AClosedStandardOutputFailsAsTheClosedDescriptorWould) {
  // The outputs and the file services of a program whose standard output
  // and input were closed: nothing reaches /dev/null as if it were the
  // stream, every write fails with EBADF.
  const StandardDescriptors closed{.input_closed = true, .output_closed = true};
  StdoutOutput out(closed.output_closed);
  out.write("facts\n");
  EXPECT_EQ(out.write_error(), EBADF);
  StderrOutput err(true);
  err.write("note\n");
  EXPECT_EQ(err.write_error(), EBADF);
  FileSystem files(closed);
  EXPECT_EQ(files.standard_output(), kNoFile);
  EXPECT_EQ(files.standard_input(), kNoFile);
  char byte = 0;
  EXPECT_EQ(files.read(files.standard_input(), &byte, 1), -1);
  EXPECT_EQ(files.last_error(), EBADF);
  // Open ones are the process's own.
  FileSystem open_files;
  EXPECT_EQ(open_files.standard_output(), STDOUT_FILENO);
  EXPECT_EQ(open_files.standard_input(), STDIN_FILENO);
}

TEST(StandardDescriptors, AFailedWriteOfStandardOutputLeavesItsReason) {
  // Standard output on /dev/full, and into a pipe whose reader quit (with
  // SIGPIPE ignored, as the programs ignore it): the first reason stays,
  // and an empty text is no write.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const int result = in_child({}, [] {
    ::signal(SIGPIPE, SIG_IGN);
    const int full = ::open("/dev/full", O_WRONLY);
    ::dup2(full, STDOUT_FILENO);
    StdoutOutput out;
    out.write("");
    if (out.write_error() != 0) return 1;
    out.write("facts\n");
    if (out.write_error() != ENOSPC) return 2;
    int ends[2];
    if (::pipe(ends) != 0) return 3;
    ::close(ends[0]);
    ::dup2(ends[1], STDOUT_FILENO);
    out.write("more\n");
    if (out.write_error() != ENOSPC) return 4;  // the first reason
    StdoutOutput into_pipe;
    into_pipe.write("facts\n");
    return into_pipe.write_error() == EPIPE ? 0 : 5;
  });
  EXPECT_EQ(result, 0);
}

}  // namespace

}  // namespace platform
