// lintor's entry: the arguments, unbuffered standard output and the real
// file services go to run_lintor, whose status ends the process.
#include <string>
#include <vector>

#include "decruncher/lintor.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  platform::StdoutOutput output;
  platform::FileSystem files;
  return run_lintor(arguments, output, files);
}
