// The three standard descriptors (0 input, 1 output, 2 error) as a program
// finds them at its start. A program started with one of them closed
// (`korven x.sid >&-`) would hand that number to the next file it opens, a
// temporary sound file say, and its console text would then land inside
// that file. So both programs first open every closed one on /dev/null,
// and remember which were closed: output meant for a closed standard output
// (the sound with "-", the facts of --info, lintor's --stdout) then fails
// as a write error instead of vanishing into /dev/null.
#pragma once

namespace platform {

/// Which standard descriptors were closed when the program started; each
/// of them is open on /dev/null since. Written once by
/// open_standard_descriptors in main, read by the console outputs and the
/// file services.
struct StandardDescriptors {
  bool input_closed = false;
  bool output_closed = false;
  bool error_closed = false;
};

/// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null (0 for
/// reading, 1 and 2 for writing; where /dev/null cannot be opened, the root
/// folder read-only, on which every write fails), lowest first, so that
/// each gets its own number back. Call it before anything opens a file.
StandardDescriptors open_standard_descriptors();

}  // namespace platform
