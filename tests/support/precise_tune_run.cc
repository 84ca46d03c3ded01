// A precise run of a tune at library level.
#include "tests/support/precise_tune_run.h"

#include "tunes/tune_file_name.h"
#include "tunes/tune_loader.h"

namespace test_support {

// Each step feeds the next: the load fills run.tune, the hardware taken from it or from the
// request shapes the plan, and the plan's engine part configures the synth before the song starts.
// The first failure returns its message and leaves run half set up, so render only after an empty
// string.
std::string start_precise_tune(PreciseTuneRun& run, const PreciseTuneRequest& request) {
  tunes::TuneFileName name = tunes::make_tune_file_name(request.path);
  std::vector<platform::FileInfo> files_read;
  if (!tunes::load_tune(name, *run.loaded, run.tune, run.files, files_read)) {
    return "the tune does not load";
  }
  run.hardware = request.hardware ? *request.hardware : run.tune.hardware;
  const sid::precise::ConfigError planned =
      player::plan_precise_run(run.hardware, request.options, run.plan);
  if (planned != sid::precise::ConfigError::kNone) {
    return sid::precise::config_error_text(planned);
  }
  // The request's gain and saturation go in after planning and before setup_precise_synth takes
  // the engine configuration; set later, they would miss that setup.
  run.plan.engine.output_gain = request.output_gain;
  run.plan.engine.saturation = request.saturation;
  const sid::precise::ConfigError configured =
      player::setup_precise_synth(*run.synth, run.plan.engine);
  if (configured != sid::precise::ConfigError::kNone) {
    return sid::precise::config_error_text(configured);
  }
  player::reset_precise_synth(*run.synth);

  const uint32_t rate = run.plan.engine.output_rate;
  converter::SongStartPlan plan;
  plan.sid_map = run.plan.sid_map;
  plan.video_standard = run.plan.video_standard;
  plan.output_rate = rate;
  plan.frames_per_buffer = player::precise_frames_per_buffer(rate);
  if (!run.song.memory) return "no memory for the song";
  const converter::SongStart started =
      converter::start_song(run.song, *run.loaded, run.tune, request.song, plan);
  if (!started.init_returned) return "the init routine fails";

  // One sample per frame and channel. The output is built on this buffer, so it must have its
  // final size first and must not be resized while the binding is in use.
  run.buffer.assign(size_t{plan.frames_per_buffer} * player::precise_channels(*run.synth), 0);
  run.output = player::PreciseOutput{run.synth.get(), run.buffer, {}};
  run.binding = player::bind_precise(run.output);
  run.renderer = run.binding;
  return {};
}

// Asks for the same frame count that sized run.buffer, since both come from the plan's output
// rate. Any result but kFull counts as failure.
bool fill_precise_buffer(PreciseTuneRun& run) {
  return converter::fill_song_buffer(run.song, run.renderer,
                                     player::precise_frames_per_buffer(
                                         run.plan.engine.output_rate)) == player::FillResult::kFull;
}

std::vector<int16_t> render_precise_seconds(PreciseTuneRun& run, uint32_t seconds) {
  std::vector<int16_t> samples;
  samples.reserve(run.buffer.size() * seconds);
  for (uint32_t s = 0; s < seconds; ++s) {
    // The buffer of a failed fill is dropped whole, so the result holds complete buffers only.
    if (!fill_precise_buffer(run)) break;
    samples.insert(samples.end(), run.buffer.begin(), run.buffer.end());
  }
  return samples;
}

}  // namespace test_support
