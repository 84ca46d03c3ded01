// A song of a tune on the complete C64 at library level.
#include "tests/support/complete_tune_run.h"

#include "c64/sid_map.h"
#include "c64/sid_registers.h"
#include "converter/complete_song.h"
#include "platform/file_system.h"
#include "tunes/tune_file_name.h"
#include "tunes/tune_loader.h"

namespace test_support {

namespace pc = player::complete;

// Turns a tune's name into rendered sound in a fixed order. Loading fills the C64 memory and the
// tune record made from it; starting plans the engine, sets up the machine, starts the song and
// sizes the buffers; each fill then renders one second into them. The first step that fails ends
// the start with its message. Filling and soloing need a started run, because they use the plan,
// buffers and machine it prepared.
std::string load_complete_tune_file(const std::string& path, CompleteTuneFile& file) {
  tunes::TuneFileName name = tunes::make_tune_file_name(path);
  platform::FileSystem files;
  std::vector<platform::FileInfo> files_read;
  file.info = tunes::TuneInfo{};
  if (!tunes::load_tune(name, *file.memory, file.info, files, files_read,
                        tunes::LoadOptions{.rsid = true})) {
    return "the tune does not load";
  }
  file.tune = converter::complete_tune(file.info, *file.memory);
  return {};
}

std::string start_complete_tune(CompleteTuneRun& run, const CompleteTuneRequest& request) {
  std::string loaded = load_complete_tune_file(request.path, run.file);
  if (!loaded.empty()) return loaded;
  player::PrecisePlan plan;
  const c64::TuneHardware hardware = request.hardware ? *request.hardware : run.file.tune.hardware;
  if (player::plan_precise_run(hardware, request.options, plan) !=
      sid::precise::ConfigError::kNone) {
    return "the options do not plan";
  }
  // The setup below takes the plan, so the request's gain and saturation must be in it by then.
  plan.engine.output_gain = request.output_gain;
  plan.engine.saturation = request.saturation;
  if (pc::setup_complete_run(*run.run, plan, request.stems) != sid::precise::ConfigError::kNone) {
    return "the engine does not configure";
  }
  run.run->machine->idle_skip = request.idle_skip;
  const pc::SongRequest song = converter::complete_song_request(run.file.info, request.song);
  run.song_index = song.song_index;
  run.outcome = pc::start_complete_song(*run.run, run.file.tune, song);
  if (run.outcome.status != pc::SongStatus::kPlaying) return "the song does not start";
  // Samples, not frames: at 44100 Hz in stereo one second is 44100 * 2 = 88200.
  const size_t samples = size_t{plan.engine.output_rate} * pc::complete_channels(*run.run);
  run.buffer.assign(samples, 0);
  // Without stems the vectors become empty and are handed to the renderer that way.
  for (auto& stem : run.stems) stem.assign(request.stems ? samples : 0, 0);
  return {};
}

bool fill_complete_buffer(CompleteTuneRun& run) {
  pc::CompleteOutput output;
  output.mix16 = run.buffer;
  for (size_t v = 0; v < run.stems.size(); ++v) output.stems16[v] = run.stems[v];
  // The count is in frames, so it stays the plain rate whatever the number of channels.
  run.outcome = pc::render_complete(*run.run, output, run.run->plan.engine.output_rate);
  return run.outcome.status == pc::SongStatus::kPlaying;
}

std::vector<int16_t> render_complete_seconds(CompleteTuneRun& run, uint32_t seconds) {
  std::vector<int16_t> samples;
  samples.reserve(run.buffer.size() * seconds);
  for (uint32_t s = 0; s < seconds; ++s) {
    // The second in which the song stops is left out whole: a stop in the third second returns
    // two.
    if (!fill_complete_buffer(run)) break;
    samples.insert(samples.end(), run.buffer.begin(), run.buffer.end());
  }
  return samples;
}

void solo_chip(CompleteTuneRun& run, uint8_t chip) {
  pc::CompleteRun& complete = *run.run;
  for (uint8_t& owner : complete.machine->bus.sid_map.chip_of_block) {
    if (owner != chip) owner = c64::kNoSidChip;
  }
  // Cutting the blocks off only stops later writes, so the volume already in the registers must go
  // too. The mask keeps the filter mode bits: $1F becomes $10.
  for (size_t k = 0; k < complete.registers.slots.size(); ++k) {
    uint8_t& volume = complete.registers.slots[k][c64::sid_register::kModeVolume];
    if (k != chip) volume = static_cast<uint8_t>(volume & 0xF0);
  }
}

}  // namespace test_support
