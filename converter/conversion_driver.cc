// The conversion driver: convert_tune, its render step render_to_wav and the
// single error ending error_exit, in the order a run passes through them.
#include "converter/conversion_driver.h"

#include <array>
#include <new>
#include <string>
#include <vector>

#include "c64/c64_environment.h"
#include "c64/c64_machine.h"
#include "c64/c64_memory.h"
#include "converter/play_clock.h"
#include "converter/wav_writer.h"
#include "player/synth_binding.h"
#include "sid/synth_setup.h"
#include "sid/synth_state.h"
#include "tunes/mus_player.h"
#include "tunes/tune_file_name.h"
#include "tunes/tune_info.h"
#include "tunes/tune_loader.h"

namespace converter {

namespace {

/// The output buffer: a 64 KB area, one buffer of output_frequency bytes
/// from its start.
using OutputBuffer = std::array<uint8_t, 65536>;

/// Everything one conversion owns, from the memory blocks to the output
/// file. Built by convert_tune, passed by reference.
struct ConversionRun {
  const CommandLine& line;
  platform::TextOutput& out;
  platform::FileSystem& files;
  platform::Terminal& terminal;
  ConversionBounds bounds;

  // The large blocks, from the memory service (empty when it refuses).
  platform::MemoryObject<c64::C64Memory> memory{files};
  platform::MemoryObject<OutputBuffer> output_buffer{files};
  platform::MemoryObject<sid::SynthState> synth{files};
  c64::C64Machine machine{};
  tunes::TuneFileName tune_name{};
  tunes::TuneInfo tune{};
  std::vector<platform::FileInfo> files_read{};
  player::PlaySchedule schedule{};
  PlayClock clock{};
  ProgressDisplay progress{};
  WavWriter writer{};
};

void print_status(ConversionRun& run, std::string_view text) {
  run.out.write(platform::kStatusMarker);
  run.out.write(text);
}

/// The one error ending: the progress lines held back so far, the error
/// prefix and `message`; the unfinished output file is removed (a file
/// that had the output name stays as it was). No closing note, no prompt,
/// no key wait. Asks for no memory, so that it also ends a run that has
/// none left.
int error_exit(ConversionRun& run, std::string_view message) {
  end_progress(run.progress, run.out);
  wav_abandon(run.writer);  // safe at any time: nothing, or what wav_create left
  run.out.write(platform::kStatusMarker);
  run.out.write(kErrorPrefix);
  run.out.write(message);
  return kConversionFailed;
}

/// Runs the tune's init routine and writes the WAV file. Returns the error
/// message of a failure, or an empty view when the file is finished.
std::string_view render_to_wav(ConversionRun& run) {
  const RunSettings& settings = run.line.settings;
  tunes::TuneInfo& tune = run.tune;
  c64::C64Machine& machine = run.machine;

  sid::reset_sid(*run.synth, machine);
  if (tune.data_kind == tunes::DataKind::kMusMusic) tunes::install_mus_player(*run.memory);

  if (settings.song_choice != 0) {
    const uint8_t index = static_cast<uint8_t>(settings.song_choice - 1u);
    if (index < tune.song_count) {
      tune.start_song = index;
    } else {
      print_status(run, kSongTooLargeNote);
    }
  }

  const uint16_t init_entry = tune.init_address != 0 ? tune.init_address : tune.load_address;
  const c64::Run6510Result init =
      c64::run_6510(machine, c64::bank_for_address(init_entry), tune.start_song, tune.start_song,
                    tune.start_song, init_entry, run.bounds.run_instructions);
  // A failed init run ends the conversion before any file exists.
  if (init.status != c64::RunStatus::kReturned) return kInterpreterErrorMessage;

  const uint8_t play_port =
      tune.play_address != 0 ? c64::bank_for_address(tune.play_address) : c64::kStartPortValue;
  run.schedule.run_instruction_bound = run.bounds.run_instructions;
  run.schedule.buffer_instruction_bound = player::buffer_instruction_bound(
      run.bounds.instructions_per_second, frames_per_buffer(settings), settings.output_frequency);
  run.schedule.cia_timing = tunes::song_speed_bit(tune, tune.start_song);
  player::set_replay_speed(run.schedule, machine, settings.output_frequency,
                           settings.video_standard);

  const WavResult created = wav_create(run.writer, run.files, run.line.output_name, run.files_read);
  if (created != WavResult::kOk) return wav_failure_message(created);
  run.schedule.carried_samples = 0;

  player::SynthOutput output{run.synth.get(), *run.output_buffer};
  const player::ChunkRenderer renderer = player::bind_synth(output);
  const uint32_t frames = frames_per_buffer(settings);
  const uint32_t buffer_bytes = bytes_per_buffer(settings);
  do {
    if (player::fill_sample_buffer(run.schedule, machine, renderer, frames, play_port,
                                   tune.play_address) != player::FillResult::kFull) {
      return kInterpreterErrorMessage;
    }
    const WavResult appended = wav_append(run.writer, run.output_buffer->data(), buffer_bytes);
    if (appended != WavResult::kOk) return wav_failure_message(appended);
    advance_play_clock(run.clock);
    show_progress(run.progress, run.clock, run.writer.running_size, run.out);
  } while (run.clock.elapsed_seconds < settings.play_seconds);

  end_progress(run.progress, run.out);
  const WavResult finished =
      wav_finish(run.writer, settings.stereo_mode, settings.output_frequency);
  if (finished != WavResult::kOk) return wav_failure_message(finished);
  return {};
}

/// The run from the working memory to the closing note; convert_tune
/// ends it on an allocation that fails in the middle.
int run_conversion(ConversionRun& run) {
  const CommandLine& line = run.line;
  const RunSettings& settings = line.settings;
  platform::FileSystem& files = run.files;
  platform::Terminal& terminal = run.terminal;
  platform::TextOutput& out = run.out;

  run.tune_name = tunes::make_tune_file_name(line.input_name);

  if (!run.memory || !run.output_buffer || !run.synth ||
      !sid::setup_synth(*run.synth, settings.output_frequency, settings.stereo_mode,
                        settings.mute_mask, files)) {
    return error_exit(run, kNoMemoryMessage);
  }
  c64::attach_c64_memory(run.machine, *run.memory);
  run.progress.in_place = terminal.rewrites_in_place();
  reset_play_clock(run.clock, settings);

  // An empty argument names no file, although the names derived from it
  // (".DAT", ".SID", ".INF") could be found.
  if (line.input_name.empty() ||
      !tunes::load_tune(run.tune_name, *run.memory, run.tune, files, run.files_read)) {
    return error_exit(run, kNoTuneMessage);
  }
  c64::setup_c64_environment(run.machine, settings.video_standard);

  const std::string_view failure = render_to_wav(run);
  if (!failure.empty()) return error_exit(run, failure);

  std::string closing(kClosingNoteStart);
  closing += platform::kStatusMarker;
  closing += kClosingNoteText;
  closing += kKeyPrompt;
  out.write(closing);
  terminal.wait_for_key();
  return kConversionSucceeded;
}

}  // namespace

int convert_tune(const CommandLine& line, platform::TextOutput& out, platform::FileSystem& files,
                 platform::Terminal& terminal, const ConversionBounds& bounds) {
  // The memory service's blocks are had or not (then empty); any other
  // allocation of the run that fails (a name, a list, the decrunching
  // area) ends it the same way, with its output file removed.
  ConversionRun run{line, out, files, terminal, bounds};
  try {
    return run_conversion(run);
  } catch (const std::bad_alloc&) {
    return error_exit(run, kNoMemoryMessage);
  }
}

}  // namespace converter
