// A digest of what the complete C64 renders for tunes, for checking that a
// change meant only for speed leaves every output as it was: for each tune
// given, the FNV-1a digest (64 bits) of its start song's first SECONDS
// seconds (48,000 Hz, stereo, the bytes of the 16-bit samples in host
// order), with and without the idle-loop skip:
//   complete_conversion_digest SECONDS TUNE.sid...
// Run it before and after the change and compare the lines.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "complete_conversion.h"

namespace {

constexpr uint64_t kFnvOffset = 0xcbf29ce484222325u;
constexpr uint64_t kFnvPrime = 0x100000001b3u;

struct Digest {
  uint64_t value = kFnvOffset;
  uint32_t seconds = 0;
  std::string error;
};

Digest digest_of(const std::string& path, uint32_t seconds, bool idle_skip) {
  Digest digest;
  test_support::CompleteTuneRun run;
  test_support::CompleteTuneRequest request;
  request.path = path;
  request.options.output_rate = complete_conversion::kRate;
  request.options.stereo = true;
  request.idle_skip = idle_skip;
  digest.error = test_support::start_complete_tune(run, request);
  if (!digest.error.empty()) return digest;
  for (; digest.seconds < seconds; ++digest.seconds) {
    if (!test_support::fill_complete_buffer(run)) break;
    for (const int16_t sample : run.buffer) {
      const auto bits = static_cast<uint16_t>(sample);
      for (const uint8_t byte : {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8)}) {
        digest.value = (digest.value ^ byte) * kFnvPrime;
      }
    }
  }
  return digest;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: complete_conversion_digest SECONDS TUNE.sid...\n");
    return 2;
  }
  const auto seconds = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
  for (int i = 2; i < argc; ++i) {
    for (const bool idle_skip : {true, false}) {
      const Digest digest = digest_of(argv[i], seconds, idle_skip);
      std::printf("%s %s %016llx %us %s\n", argv[i], idle_skip ? "skip" : "stepped",
                  static_cast<unsigned long long>(digest.value), digest.seconds,
                  digest.error.c_str());
    }
  }
  return 0;
}
