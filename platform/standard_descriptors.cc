// Making sure the standard descriptors are open.
#include "platform/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

/// Whether `descriptor` names no open file.
bool is_closed(int descriptor) {
  return ::fcntl(descriptor, F_GETFD) == -1 && errno == EBADF;
}

/// Opens a stand-in for the closed `descriptor` on that number: open gives
/// the lowest free number, which is `descriptor` as long as every lower
/// one is open.
void open_stand_in(int descriptor) {
  int opened = ::open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
  if (opened < 0) opened = ::open("/", O_RDONLY | O_DIRECTORY);
  if (opened < 0 || opened == descriptor) return;
  ::dup2(opened, descriptor);
  ::close(opened);
}

}  // namespace

StandardDescriptors open_standard_descriptors() {
  StandardDescriptors closed;
  bool* const flags[] = {&closed.input_closed, &closed.output_closed, &closed.error_closed};
  for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
    if (!is_closed(descriptor)) continue;
    *flags[descriptor] = true;
    open_stand_in(descriptor);
  }
  return closed;
}

}  // namespace platform
