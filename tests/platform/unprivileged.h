// Runs a piece of a test as an ordinary user. The tests run as root in CI,
// where permission checks never fail; a child process that gives up root
// for the user and group `nobody` meets them as any user would.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

namespace unprivileged {

/// The user and group the child takes.
inline constexpr uid_t kUser = 65534;
inline constexpr gid_t kGroup = 65534;
/// The status of a child that could not give up root.
inline constexpr int kNoDrop = 99;

/// Gives up root for kUser and kGroup, without supplementary groups; false
/// when the system refuses (no privilege to change ids).
inline bool drop_privileges() {
  return ::setgroups(0, nullptr) == 0 && ::setresgid(kGroup, kGroup, kGroup) == 0 &&
         ::setresuid(kUser, kUser, kUser) == 0 && ::geteuid() == kUser;
}

/// Runs `body` in a child process as kUser when this process is root
/// (as it is when not root); the child's exit status is what `body`
/// returns (0..98), kNoDrop when it could not give up root, -1 when it
/// did not exit.
inline int run(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (::geteuid() == 0 && !drop_privileges()) std::_Exit(kNoDrop);
    std::_Exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace unprivileged
