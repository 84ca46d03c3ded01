// The conversion driver: convert_tune, its render step render_to_wav and the
// single error ending error_exit, in the order a run passes through them.
#include "converter/conversion_driver.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "c64/c64_memory.h"
#include "converter/play_clock.h"
#include "converter/wav_writer.h"
#include "sid/synth_state.h"
#include "tunes/mus_player.h"
#include "tunes/tune_info.h"

namespace converter {

namespace {

/// The output buffer: a 64 KB area, one buffer of output_frequency bytes
/// from its start.
using OutputBuffer = std::array<uint8_t, 65536>;

/// Processor-port value of play runs through the interrupt vector.
constexpr uint8_t kVectorPlayPort = 7;

/// Everything one conversion owns, from the memory blocks to the output
/// file. Built by convert_tune, passed by reference.
struct ConversionRun {
  const CommandLine& line;
  platform::TextOutput& out;
  platform::FileSystem& files;
  platform::Terminal& terminal;
  ConversionBounds bounds;

  void* division_block = nullptr;
  std::unique_ptr<c64::C64Memory> memory = std::make_unique<c64::C64Memory>();
  std::unique_ptr<OutputBuffer> output_buffer = std::make_unique<OutputBuffer>();
  std::unique_ptr<sid::SynthState> synth = std::make_unique<sid::SynthState>();
  c64::C64Machine machine{};
  tunes::TuneFileName tune_name{};
  tunes::TuneInfo tune{};
  std::vector<platform::FileInfo> files_read{};
  player::PlaySchedule schedule{};
  PlayClock clock{};
  ProgressDisplay progress{};
  WavWriter writer{};
  bool writer_created = false;
};

void print_status(ConversionRun& run, std::string_view text) {
  std::string message(platform::kStatusMarker);
  message += text;
  run.out.write(message);
}

void release_division_table(ConversionRun& run) {
  if (run.division_block != nullptr) run.files.release(run.division_block);
  run.division_block = nullptr;
}

/// The one error ending: the progress lines held back so far, the error
/// prefix and `message`; the unfinished output file is removed (a file
/// that had the output name stays as it was). No closing note, no prompt,
/// no key wait.
int error_exit(ConversionRun& run, std::string_view message) {
  end_progress(run.progress, run.out);
  if (run.writer_created) wav_abandon(run.writer);
  std::string text(kErrorPrefix);
  text += message;
  print_status(run, text);
  release_division_table(run);
  return kConversionFailed;
}

/// Runs the tune's init routine and writes the WAV file. Returns the error
/// message of a failure, or an empty view when the file is finished.
std::string_view render_to_wav(ConversionRun& run) {
  const RunSettings& settings = run.line.settings;
  tunes::TuneInfo& tune = run.tune;
  c64::C64Machine& machine = run.machine;

  sid::reset_sid(*run.synth, machine);
  if (tune.mus_data != 0) tunes::install_mus_player(*run.memory);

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
  if (init.status != 0) return kInterpreterErrorMessage;

  const uint8_t play_port =
      tune.play_address != 0 ? c64::bank_for_address(tune.play_address) : kVectorPlayPort;
  run.schedule.run_instruction_bound = run.bounds.run_instructions;
  run.schedule.buffer_instruction_bound = run.bounds.buffer_instructions;
  run.schedule.cia_timing = tunes::song_speed_bit(tune, tune.start_song);
  player::set_replay_speed(run.schedule, machine, settings.output_frequency,
                           settings.ntsc_mode != 0);

  const WavResult created = wav_create(run.writer, run.files, run.line.output_name, run.files_read);
  if (created != WavResult::kOk) return wav_failure_message(created);
  run.writer_created = true;
  run.schedule.carried_samples = 0;

  const uint32_t buffer_bytes = bytes_per_buffer(settings);
  do {
    if (player::fill_sample_buffer(run.schedule, *run.synth, machine, play_port,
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
  run.writer_created = false;
  return {};
}

}  // namespace

int convert_tune(const CommandLine& line, platform::TextOutput& out, platform::FileSystem& files,
                 platform::Terminal& terminal, const ConversionBounds& bounds) {
  ConversionRun run{line, out, files, terminal, bounds};
  const RunSettings& settings = line.settings;

  run.tune_name = tunes::make_tune_file_name(line.input_name);

  run.division_block = files.allocate(kDivisionTableBytes);
  if (run.division_block == nullptr) return error_exit(run, kNoMemoryMessage);

  sid::SynthState& synth = *run.synth;
  synth.output_buffer = run.output_buffer->data();
  synth.division_table = static_cast<uint32_t*>(run.division_block);
  synth.output_frequency = settings.output_frequency;
  synth.rate_ratio = settings.rate_ratio;
  synth.stereo_mode = settings.stereo_mode;
  c64::attach_c64_memory(run.machine, *run.memory);

  sid::setup_synth(synth);
  for (int voice = 0; voice < 4; ++voice) {
    if ((settings.mute_mask >> voice) & 1) sid::toggle_voice_mute(synth, voice);
  }
  run.progress.in_place = terminal.rewrites_in_place();
  reset_play_clock(run.clock, settings);

  if (!tunes::load_tune(run.tune_name, *run.memory, run.tune, files, run.files_read)) {
    return error_exit(run, kNoTuneMessage);
  }
  c64::setup_c64_environment(run.machine, settings.ntsc_mode != 0);

  const std::string_view failure = render_to_wav(run);
  if (!failure.empty()) return error_exit(run, failure);

  std::string closing(kClosingNoteStart);
  closing += platform::kStatusMarker;
  closing += kClosingNoteText;
  closing += kKeyPrompt;
  out.write(closing);
  terminal.wait_for_key();

  release_division_table(run);
  return kConversionSucceeded;
}

}  // namespace converter
