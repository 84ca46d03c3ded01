// Fuzz target of the complete C64 playing a tune: a tune image and header
// fields of any kind (PSID or RSID, any addresses, free pages, clock and
// chips) started and rendered for a bounded stretch of emulated time. The
// run may end in any of its outcomes, but nothing may crash or reach out
// of bounds; a song that plays on must have rendered every frame asked for
// with the machine standing at the last frame's cycle by the frame rule
// (or just past it, by the instruction that crossed it);
// and, when the input asks, the same run with every instruction stepped
// (no idle-loop skip) must give the same samples, outcome and machine
// cycle.
//
// Input: byte 0: bit 0 RSID, bit 1 NTSC, bit 2 the speed bit (CIA), bit 3
// stereo, bit 4 three chips ($D420, $DE00), bit 5 compare with a stepped
// run, bits 6-7 the output rate (8,000, 11,025, 22,050, 48,000 Hz); bytes
// 1-2 the load address, 3-4 init, 5-6 play (big-endian, as in a header);
// byte 7 the song index; bytes 8-9 the free start page and page count;
// bytes 10-11 the frames to render (at most 4,095, in two renders); then
// the data, at the load address.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "c64/frame_clock.h"
#include "fuzz/fuzz_input.h"
#include "player/complete/complete_run.h"
#include "player/precise_run.h"

namespace {

namespace pc = player::complete;
using fuzz_input::check;
using fuzz_input::Reader;

constexpr uint32_t kRates[] = {8000, 11025, 22050, 48000};
/// The most cycles an instruction begun before a deadline ends after it:
/// its own 7 and the 43 a bad line may hold one of its reads.
constexpr uint64_t kLongestOverrun = 7 + 43;

struct Result {
  pc::SongOutcome outcome;
  std::vector<int16_t> samples;
  uint64_t cycle = 0;
};

Result run(const pc::CompleteTune& tune, const player::PrecisePlan& plan, uint16_t song,
           bool timer_paced, uint32_t frames, bool skip) {
  Result result;
  auto complete = std::make_unique<pc::CompleteRun>();
  check(pc::setup_complete_run(*complete, plan, false) == sid::precise::ConfigError::kNone);
  complete->machine->idle_skip = skip;
  result.outcome = pc::start_complete_song(*complete, tune, {song, timer_paced});
  const uint32_t channels = pc::complete_channels(*complete);
  result.samples.assign(size_t{frames} * channels, 0);
  if (result.outcome.status == pc::SongStatus::kPlaying) {
    const uint32_t first = frames / 3;
    for (const auto& [from, count] : {std::pair{0u, first}, std::pair{first, frames - first}}) {
      pc::CompleteOutput output;
      output.mix16 = std::span<int16_t>(result.samples)
                         .subspan(size_t{from} * channels, size_t{count} * channels);
      result.outcome = pc::render_complete(*complete, output, count);
      if (result.outcome.status != pc::SongStatus::kPlaying) break;
    }
    if (result.outcome.status == pc::SongStatus::kPlaying) {
      check(complete->frames_done == frames);
      const uint64_t end =
          complete->origin + c64::frame_start_cycle(frames, complete->plan.clock_hz,
                                                    complete->plan.engine.output_rate);
      // Past it by at most the last instruction, and a bad line's hold.
      check(complete->machine->cpu.cycle >= end);
      check(complete->machine->cpu.cycle < end + kLongestOverrun);
    }
  }
  // A song that stopped says so again.
  if (result.outcome.status != pc::SongStatus::kPlaying) {
    std::vector<int16_t> more(channels);
    pc::CompleteOutput output;
    output.mix16 = more;
    const pc::SongOutcome again = pc::render_complete(*complete, output, 1);
    check(again.status == result.outcome.status);
  }
  result.cycle = complete->machine->cpu.cycle;
  return result;
}

uint16_t word(Reader& in) {
  const uint8_t high = in.byte();
  return static_cast<uint16_t>(high << 8 | in.byte());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  const uint8_t setup = in.byte();
  pc::CompleteTune tune;
  tune.format = (setup & 0x01) != 0 ? pc::TuneFormat::kRsid : pc::TuneFormat::kPsid;
  tune.hardware.clock = (setup & 0x02) != 0 ? c64::TuneClock::kNtsc : c64::TuneClock::kPal;
  tune.hardware.sid_models[0] = c64::TuneSidModel::k6581;
  if ((setup & 0x10) != 0) tune.hardware.extra_sid_addresses = {0xD420, 0xDE00};
  tune.load_address = word(in);
  tune.init_address = word(in);
  tune.play_address = word(in);
  const uint8_t song = in.byte();
  tune.free_start_page = in.byte();
  tune.free_page_count = in.byte();
  const auto frames = static_cast<uint32_t>(word(in) & 0x0FFF);
  const std::span<const uint8_t> rest(data + std::min(in.at, size), size - std::min(in.at, size));
  const size_t room = 0x10000 - size_t{tune.load_address};
  tune.blocks = {{tune.load_address, rest.first(std::min(rest.size(), room))}};

  player::PreciseOptions options;
  options.output_rate = kRates[setup >> 6];
  options.stereo = (setup & 0x08) != 0;
  player::PrecisePlan plan;
  check(player::plan_precise_run(tune.hardware, options, plan) == sid::precise::ConfigError::kNone);

  const bool timer_paced = (setup & 0x04) != 0;
  const Result skipping = run(tune, plan, song, timer_paced, frames, true);
  if ((setup & 0x20) != 0) {
    const Result stepping = run(tune, plan, song, timer_paced, frames, false);
    check(stepping.outcome.status == skipping.outcome.status);
    check(stepping.outcome.address == skipping.outcome.address);
    check(stepping.outcome.opcode == skipping.outcome.opcode);
    check(stepping.cycle == skipping.cycle);
    check(stepping.samples == skipping.samples);
  }
  return 0;
}
