// Running the built korven program as a process with standard streams of
// the test's choosing (files, pipes, FIFOs), for the tests of streaming
// input and output and of the several-output modes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace process {

/// In place of a descriptor for start: the program starts with that
/// standard stream closed (`program >&-`).
inline constexpr int kClosed = -2;

/// Starts `program` with `arguments`; `in`, `out` and `err` become its
/// standard streams (-1: /dev/null; kClosed: none). The caller keeps its
/// own descriptors.
inline pid_t start(const std::string& program, const std::vector<std::string>& arguments,
                   int in = -1, int out = -1, int err = -1) {
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    const int streams[3] = {in, out, err};
    for (int number = 0; number < 3; ++number) {
      if (streams[number] != kClosed) dup2(streams[number] >= 0 ? streams[number] : null, number);
    }
    for (int number = 0; number < 3; ++number) {
      if (streams[number] == kClosed) close(number);
    }
    if (null > 2) close(null);
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    std::string name = program;
    argv.push_back(name.data());
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return child;
}

/// The exit status of `child` (128 + n for signal n); -1 after killing it
/// when it has not ended within `timeout`.
inline int wait(pid_t child, std::chrono::seconds timeout = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

/// Whether `child` is still running.
inline bool running(pid_t child) {
  int status = 0;
  return waitpid(child, &status, WNOHANG) == 0;
}

/// Reads `descriptor` to its end (or `limit` bytes).
inline std::vector<uint8_t> read_all(int descriptor, size_t limit = SIZE_MAX) {
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  while (bytes.size() < limit) {
    const size_t wanted = std::min(sizeof chunk, limit - bytes.size());
    const ssize_t got = ::read(descriptor, chunk, wanted);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return bytes;
}

/// What a finished run left: its status and both of its streams.
struct Captured {
  int status = -1;
  std::string out;
  std::string err;
};

/// Runs `program` with `arguments` to its end, standard input from the
/// file `input` ("" for /dev/null), the streams captured through files in
/// `scratch_folder`.
inline Captured run_captured(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& scratch_folder, const std::string& input = "") {
  const std::string out_path = scratch_folder + "/captured.out";
  const std::string err_path = scratch_folder + "/captured.err";
  const int in = input.empty() ? -1 : open(input.c_str(), O_RDONLY);
  const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const pid_t child = start(program, arguments, in, out, err);
  if (in >= 0) close(in);
  close(out);
  close(err);
  Captured result;
  result.status = wait(child);
  for (const auto& [path, text] :
       {std::pair{out_path, &result.out}, std::pair{err_path, &result.err}}) {
    const int fd = open(path.c_str(), O_RDONLY);
    const std::vector<uint8_t> bytes = read_all(fd);
    close(fd);
    text->assign(bytes.begin(), bytes.end());
    unlink(path.c_str());
  }
  return result;
}

}  // namespace process
