// What the fuzz targets that read their input as a stream of choices share:
// a reader that gives zero bytes past the end, and a check that ends the
// run with an abort (which the fuzzer reports) when an invariant fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace fuzz_input {

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool empty() const { return at >= size; }
  uint8_t byte() { return at < size ? data[at++] : 0; }
};

inline void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace fuzz_input
