// A precise run of a tune at library level.
#include "tests/support/precise_tune_run.h"

#include "c64/c64_environment.h"
#include "c64/cpu6510.h"
#include "tunes/mus_player.h"
#include "tunes/tune_file_name.h"
#include "tunes/tune_loader.h"

namespace test_support {

std::string start_precise_tune(PreciseTuneRun& run, const PreciseTuneRequest& request) {
  c64::attach_c64_memory(run.machine, *run.memory);
  tunes::TuneFileName name = tunes::make_tune_file_name(request.path);
  std::vector<platform::FileInfo> files_read;
  if (!tunes::load_tune(name, *run.memory, run.tune, run.files, files_read)) {
    return "the tune does not load";
  }
  run.hardware = request.hardware ? *request.hardware : run.tune.hardware;
  const sid::precise::ConfigError planned =
      player::plan_precise_run(run.hardware, request.options, run.plan);
  if (planned != sid::precise::ConfigError::kNone) {
    return sid::precise::config_error_text(planned);
  }
  run.plan.engine.output_gain = request.output_gain;
  run.plan.engine.saturation = request.saturation;
  const sid::precise::ConfigError configured =
      player::setup_precise_synth(*run.synth, run.plan.engine);
  if (configured != sid::precise::ConfigError::kNone) {
    return sid::precise::config_error_text(configured);
  }
  run.machine.sid_map = run.plan.sid_map;
  c64::setup_c64_environment(run.machine, run.plan.video_standard);
  c64::reset_sid_window(run.machine);
  player::reset_precise_synth(*run.synth);
  if (run.tune.data_kind == tunes::DataKind::kMusMusic) tunes::install_mus_player(*run.memory);

  run.song_index = run.tune.start_song;
  if (request.song != 0) {
    run.song_index = static_cast<uint8_t>(request.song - 1);
  } else if (run.tune.start_song >= run.tune.song_count) {
    run.song_index = 0;  // a header's start song 0
  }
  const uint16_t init_entry =
      run.tune.init_address != 0 ? run.tune.init_address : run.tune.load_address;
  const c64::Run6510Result init =
      c64::run_6510(run.machine, c64::bank_for_address(init_entry), run.song_index, run.song_index,
                    run.song_index, init_entry, c64::kRunInstructionBound);
  if (init.status != c64::RunStatus::kReturned) return "the init routine fails";

  run.play_port = run.tune.play_address != 0 ? c64::bank_for_address(run.tune.play_address)
                                             : c64::kStartPortValue;
  run.schedule = player::PlaySchedule{};
  run.schedule.cia_timing = tunes::song_speed_bit(run.tune, run.song_index);
  const uint32_t rate = run.plan.engine.output_rate;
  player::set_replay_speed(run.schedule, run.machine, rate, run.plan.video_standard);

  run.buffer.assign(
      size_t{player::precise_frames_per_buffer(run.plan)} * player::precise_channels(*run.synth),
      0);
  run.output = player::PreciseOutput{run.synth.get(), run.buffer, {}};
  run.binding = player::bind_precise(run.output);
  run.renderer = run.binding;
  return {};
}

bool fill_precise_buffer(PreciseTuneRun& run) {
  return player::fill_sample_buffer(run.schedule, run.machine, run.renderer,
                                    player::precise_frames_per_buffer(run.plan), run.play_port,
                                    run.tune.play_address) == player::FillResult::kFull;
}

std::vector<int16_t> render_precise_seconds(PreciseTuneRun& run, uint32_t seconds) {
  std::vector<int16_t> samples;
  samples.reserve(run.buffer.size() * seconds);
  for (uint32_t s = 0; s < seconds; ++s) {
    if (!fill_precise_buffer(run)) break;
    samples.insert(samples.end(), run.buffer.begin(), run.buffer.end());
  }
  return samples;
}

}  // namespace test_support
