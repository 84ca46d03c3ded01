// The conversion driver: convert_tune, the conversion of one song
// (convert_song) and the error endings, in the order a run passes through
// them.
//
// A run loads its tune once and converts one song, or every song
// (--all-songs), each from a copy of the loaded memory with a fresh machine
// and synthesizer, exactly as a run with -oN gives it. A song goes to one
// file, or to one file per voice (--stems) from the same emulation.
//
// The renderer is chosen once per run: the designed synthesizer, set up
// before the tune is loaded, or (--precise) the precise engine, planned
// from the loaded tune's header (clock, chips and their models) and set up
// then. Both go through the same scheduler, machine and output files.
#include "converter/conversion_driver.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "c64/c64_environment.h"
#include "c64/c64_machine.h"
#include "c64/c64_memory.h"
#include "c64/sid_map.h"
#include "converter/fade.h"
#include "converter/flac_writer.h"
#include "converter/loudness.h"
#include "converter/output_names.h"
#include "converter/play_clock.h"
#include "converter/play_time.h"
#include "converter/sound_file.h"
#include "converter/tune_notes.h"
#include "converter/tune_report.h"
#include "converter/wav_tags.h"
#include "converter/wav_writer.h"
#include "player/precise_binding.h"
#include "player/precise_run.h"
#include "player/synth_binding.h"
#include "sid/precise/output.h"
#include "sid/synth_setup.h"
#include "sid/synth_state.h"
#include "tunes/mus_player.h"
#include "tunes/psid_reader.h"
#include "tunes/song_lengths.h"
#include "tunes/tune_diagnosis.h"
#include "tunes/tune_facts.h"
#include "tunes/tune_file_name.h"
#include "tunes/tune_info.h"
#include "tunes/tune_loader.h"
#include "tunes/tune_text.h"

namespace converter {

namespace {

/// An output buffer: a 64 KB area, one buffer of output_frequency bytes
/// from its start.
using OutputBuffer = std::array<uint8_t, 65536>;

/// The largest song-length database read (the largest public one is a few
/// megabytes).
constexpr uint64_t kLargestSongLengthFile = uint64_t{256} << 20;

/// What a whole run shares: its streams and services, the tune as loaded,
/// the synthesizer and the song lengths. The large blocks come from the
/// memory service (empty when it refuses).
struct ConversionRun {
  const CommandLine& line;
  ConsoleStreams console;
  platform::FileSystem& files;
  platform::Terminal& terminal;
  ConversionBounds bounds;

  /// The tune as the loaders left it; every song starts from a copy.
  platform::MemoryObject<c64::C64Memory> loaded_memory{files};
  tunes::TuneInfo loaded_tune{};
  std::vector<platform::FileInfo> files_read{};
  /// The synthesizer: set up before the tune is loaded (so that a lack of
  /// memory ends the run first, as it always has), made afresh for every
  /// later song.
  std::optional<platform::MemoryObject<sid::SynthState>> synth{};
  /// --precise: the run's plan, made from the tune's header once it is
  /// loaded, the engine (and its fourth voice), and for stems one engine
  /// more per voice that is not muted.
  player::PrecisePlan precise_plan{};
  std::unique_ptr<player::PreciseSynth> precise_synth{};
  std::array<std::unique_ptr<sid::precise::Engine>, 4> stem_engines{};
  /// Songs begun so far.
  unsigned songs_started = 0;
  /// --songlengths: the database and the song times of this tune (empty
  /// when it is not listed or no PSID file).
  std::optional<tunes::SongLengths> song_lengths{};
  std::vector<uint64_t> listed_times{};
  /// The database's identity: no output may overwrite it, as none may the
  /// tune's own files.
  platform::FileInfo song_lengths_file{};
};

/// One file a song goes to.
struct SongOutput {
  std::string name;
  int voice = -1;  ///< 0 to 3: the stem of that voice; -1: all voices
  SoundFile file{};
  bool created = false;
  FadeState fade{};
  /// --loudness: the whole song's 16-bit samples, faded, before the gain.
  std::vector<int16_t> held{};
  /// --loudness with 8-bit samples: the file's dither generator, started
  /// as the precise renderer starts its own.
  uint64_t dither = sid::precise::kDitherSeed;
};

/// One song's conversion, from a fresh machine and synthesizer.
struct SongRun {
  ConversionRun& run;
  /// The run's settings with this song's play time.
  RunSettings settings;
  /// 0: the tune's start song; n: song n, as -o chooses it.
  uint16_t song_choice = 0;
  std::vector<SongOutput> outputs{};

  platform::MemoryObject<c64::C64Memory> memory{run.files};
  c64::C64Machine machine{};
  tunes::TuneInfo tune{};
  player::PlaySchedule schedule{};
  PlayClock clock{};
  ProgressDisplay progress{};
  /// One buffer, or one per voice for stems: the designed renderer's 8-bit
  /// ones, or the precise renderer's 16-bit or 8-bit ones (one second).
  std::array<std::optional<platform::MemoryObject<OutputBuffer>>, 4> buffers{};
  std::array<std::vector<int16_t>, 4> wide_buffers{};
  std::array<std::vector<uint8_t>, 4> narrow_buffers{};
  /// --loudness with --stems: the mix beside the stems, which sets their
  /// gain, and its fade.
  std::vector<int16_t> mix_buffer{};
  FadeState mix_fade{};
  LoudnessMeter loudness{};
  /// What the renderer's binding refers to.
  player::SynthOutput mix{};
  player::StemOutput voices{};
  player::PreciseOutput precise_mix{};
  player::PreciseStemOutput precise_stems{};
  /// The note that says why the song failed, where its error message
  /// alone would not (printed before it).
  std::string failure_note{};
  /// The file whose opening, writing or finishing failed; empty when the
  /// song itself failed (its routines, the memory).
  std::string failed_file{};
};

/// The error message of `output`'s failed operation `result`, with the
/// file noted as the song's failed one.
std::string_view file_failure(SongRun& song, const SongOutput& output, OutputResult result) {
  song.failed_file = output.name;
  return output_failure_message(result);
}

/// A status line (the marker, then `text`) among the diagnostics.
void print_diagnostic(const ConversionRun& run, std::string_view text) {
  run.console.diagnostics.write(platform::kStatusMarker);
  run.console.diagnostics.write(text);
}

/// The error line: the marker, the error prefix and `message`. Asks for no
/// memory, so that it also ends a run that has none left.
void print_error(const ConversionRun& run, std::string_view message) {
  run.console.diagnostics.write(platform::kStatusMarker);
  run.console.diagnostics.write(kErrorPrefix);
  run.console.diagnostics.write(message);
}

/// What the run's notes are about: the tune as a whole, or the song whose
/// own routine is the cause (an init or play routine that does not
/// return), which is named in every run, one song or all of them.
NoteSubject tune_subject(const ConversionRun& run) {
  return {run.line.input_name, 0};
}
NoteSubject song_subject(const ConversionRun& run, unsigned song_number) {
  return {run.line.input_name, song_number};
}

/// The note of a tune from standard input on a terminal, marker and CR LF
/// included.
std::string terminal_input_note() {
  std::string note(platform::kStatusMarker);
  note += " NOTE - ";
  note += kTerminalInputText;
  note += " !\r\n";
  return note;
}

/// Loads the tune `input_name` names ("-": a PSID file on standard
/// input, read once) into `memory` and `tune`. When no loader takes it,
/// returns false with `why` saying why; the note and the error ending are
/// the caller's.
bool load_input_tune(const std::string& input_name, c64::C64Memory& memory, tunes::TuneInfo& tune,
                     std::vector<platform::FileInfo>& files_read, platform::FileSystem& files,
                     tunes::LoadDiagnosis& why) {
  // An empty argument names no file, although the names derived from it
  // (".DAT", ".SID", ".INF") could be found.
  if (input_name.empty()) {
    why = tunes::LoadDiagnosis{};
    return false;
  }
  if (input_name == kStandardStreamName) {
    return tunes::load_psid_from_standard_input(memory, tune, files, files_read, &why);
  }
  tunes::TuneFileName name = tunes::make_tune_file_name(input_name);
  if (tunes::load_tune(name, memory, tune, files, files_read)) return true;
  // The files are read again to say why; the memory is scratch space now.
  why = tunes::diagnose_load_failure(name, memory, files);
  return false;
}

/// Reads the whole song-length database `path`; nothing when it cannot be
/// opened or read (or is not a regular file, or beyond any real database's
/// size). Its identity goes to `identity` when given.
std::optional<std::string> read_text_file(const std::string& path, platform::FileSystem& files,
                                          platform::FileInfo* identity = nullptr) {
  platform::FileInfo info;
  if (!files.file_info(path, info) || !info.is_regular || info.size > kLargestSongLengthFile) {
    return std::nullopt;
  }
  const platform::FileHandle file = files.open_read(path);
  if (file == platform::kNoFile) return std::nullopt;
  if (identity != nullptr && !files.handle_info(file, *identity)) *identity = info;
  std::string text;
  char chunk[65536];
  bool ok = true;
  while (true) {
    const int64_t got = files.read(file, chunk, sizeof chunk);
    if (got < 0 || text.size() + static_cast<uint64_t>(got) > kLargestSongLengthFile) {
      ok = false;
      break;
    }
    if (got == 0) break;
    text.append(chunk, static_cast<size_t>(got));
  }
  if (!files.close(file)) ok = false;
  if (!ok) return std::nullopt;
  return text;
}

/// The index of the song a choice plays: song n for -on when the tune has
/// it, else the start song.
uint8_t song_index_played(const tunes::TuneInfo& tune, uint16_t song_choice) {
  if (song_choice == 0) return tune.start_song;
  const uint8_t index = tunes::song_index_of_number(song_choice);
  return index < tune.song_count ? index : tune.start_song;
}

/// The settings of one song: the run's, with the song's time from the
/// database where -t and --time leave it to one (a note when the song is
/// not listed), fitted into the 4 GiB rule for its WAV files (whose
/// information chunk has `info_chunk_size` bytes and `pad` after odd data)
/// or into what a FLAC stream can state.
RunSettings song_settings(const ConversionRun& run, uint16_t song_choice, uint64_t info_chunk_size,
                          OddDataPad pad) {
  RunSettings settings = run.line.settings;
  if (run.song_lengths && !run.line.play_time_given && !run.listed_times.empty()) {
    const unsigned number = song_index_played(run.loaded_tune, song_choice) + 1u;
    if (number <= run.listed_times.size()) {
      settings.exact_milliseconds = run.listed_times[number - 1];
    } else {
      run.console.diagnostics.write(tune_note(tune_subject(run), song_not_listed_text(number)));
    }
  }
  if (settings.output_format == OutputFormat::kFlac) {
    if (const std::optional<uint32_t> reduced = fit_flac_play_time(settings)) {
      run.console.diagnostics.write(flac_play_time_reduced_note(*reduced));
    }
  } else if (const std::optional<uint32_t> reduced =
                 fit_play_time(settings, info_chunk_size, pad)) {
    run.console.diagnostics.write(play_time_reduced_note(*reduced));
  }
  return settings;
}

/// The plan of every file of a song (`song_choice` as -o chooses it): its
/// form, its sizes and, with --tags, the tags of the song played.
SoundPlan song_plan(const ConversionRun& run, const RunSettings& settings, uint16_t song_choice) {
  SoundPlan plan;
  plan.format = settings.output_format;
  std::optional<SongTags> tags;
  if (settings.tags) {
    const tunes::TuneInfo& tune = run.loaded_tune;
    tags = song_tags(
        tunes::tune_text_to_utf8(tune.tune_name), tunes::tune_text_to_utf8(tune.tune_author),
        tunes::tune_text_to_utf8(tune.tune_copyright),
        static_cast<uint16_t>(song_index_played(tune, song_choice) + 1u), tune.song_count);
  }
  if (plan.format == OutputFormat::kFlac) {
    plan.flac = flac_plan(settings, tags ? &*tags : nullptr);
  } else {
    plan.wav =
        tags ? tagged_wav_plan(settings, tagged_info_chunk(*tags)) : designed_wav_plan(settings);
  }
  return plan;
}

/// Cleanup of a song that failed: the progress lines held back so far are
/// written, every file begun is abandoned (its temporary file removed, a
/// file that had its name left as it was).
void abandon_song(SongRun& song) {
  end_progress(song.progress, song.run.console.report);
  for (SongOutput& output : song.outputs) {
    if (output.created) sound_file_abandon(output.file);
    output.created = false;
  }
}

/// Before a song's init run: every engine of the run reset (the stem
/// engines configured afresh, each muting every voice but its own).
void reset_precise_engines(ConversionRun& run) {
  player::reset_precise_synth(*run.precise_synth);
  for (size_t v = 0; v < run.stem_engines.size(); ++v) {
    if (!run.stem_engines[v]) continue;
    sid::precise::EngineConfig config = run.precise_plan.engine;
    config.mute_mask = player::precise_stem_mute_mask(static_cast<uint32_t>(v));
    // The plan's configuration was accepted when the run was set up.
    sid::precise::configure(*run.stem_engines[v], config);
  }
}

/// The song's output buffers and the binding of the run's renderer to
/// them: one buffer, or one per stem. Nothing when a buffer cannot be had.
std::optional<player::ChunkRenderer> bind_renderer(SongRun& song) {
  ConversionRun& run = song.run;
  const bool stems = run.line.stems;
  const size_t count = stems ? 4u : 1u;
  if (!song.settings.precise) {
    sid::SynthState& synth = **run.synth;
    for (size_t i = 0; i < count; ++i) {
      song.buffers[i].emplace(run.files);
      if (!*song.buffers[i]) return std::nullopt;
    }
    if (!stems) {
      song.mix = player::SynthOutput{&synth, **song.buffers[0]};
      return player::bind_synth(song.mix);
    }
    song.voices = player::StemOutput{&synth, {}};
    for (size_t v = 0; v < 4; ++v) song.voices.buffers[v] = **song.buffers[v];
    return player::bind_synth_stems(song.voices);
  }

  // One second of frames a buffer, in the run's sample width (16-bit for
  // --loudness, whose gain comes before the file's width).
  const size_t samples = size_t{frames_per_buffer(song.settings)} * output_channels(song.settings);
  const bool wide = song.settings.sample_bits == 16 || song.settings.loudness_lufs.has_value();
  for (size_t i = 0; i < count; ++i) {
    if (stems && !run.stem_engines[i]) continue;
    if (wide) {
      song.wide_buffers[i].assign(samples, 0);
    } else {
      song.narrow_buffers[i].assign(samples, 0);
    }
  }
  if (!stems) {
    song.precise_mix = player::PreciseOutput{run.precise_synth.get(), song.wide_buffers[0],
                                             song.narrow_buffers[0]};
    return player::bind_precise(song.precise_mix);
  }
  song.precise_stems = player::PreciseStemOutput{run.precise_synth.get(), {}, {}, {}};
  for (size_t v = 0; v < 4; ++v) {
    song.precise_stems.engines[v] = run.stem_engines[v].get();
    song.precise_stems.samples16[v] = song.wide_buffers[v];
    song.precise_stems.samples8[v] = song.narrow_buffers[v];
  }
  // The stems' gain is the mix's: the mix is rendered beside them.
  if (song.settings.loudness_lufs) {
    song.mix_buffer.assign(samples, 0);
    song.precise_stems.mix16 = song.mix_buffer;
  }
  return player::bind_precise_stems(song.precise_stems);
}

/// The index of the buffer of `output`: its voice's, or the only one.
size_t buffer_index(const SongOutput& output) {
  return output.voice < 0 ? 0 : static_cast<size_t>(output.voice);
}

/// Writes the first `frames` frames of the buffer of `output` to its file,
/// with the output's fade applied.
OutputResult write_buffer(SongRun& song, SongOutput& output, uint32_t frames, uint32_t channels) {
  const size_t index = buffer_index(output);
  const size_t count = size_t{frames} * channels;
  if (!song.settings.precise || song.settings.sample_bits != 16) {
    uint8_t* data =
        song.settings.precise ? song.narrow_buffers[index].data() : (**song.buffers[index]).data();
    const std::span<uint8_t> samples(data, count);
    fade_pcm8(output.fade, samples, channels);
    return sound_file_append(output.file, samples);
  }
  const std::span<int16_t> samples(song.wide_buffers[index].data(), count);
  fade_pcm16(output.fade, samples, channels);
  return sound_file_append(output.file, samples);
}

/// --loudness: keeps the first `frames` frames of the buffer of `output`
/// (16-bit, faded) for the end of the song; the mix's also go to the
/// measurement (with --stems, the mix rendered beside them).
void hold_buffer(SongRun& song, SongOutput& output, uint32_t frames, uint32_t channels) {
  const size_t count = size_t{frames} * channels;
  const std::span<int16_t> samples(song.wide_buffers[buffer_index(output)].data(), count);
  fade_pcm16(output.fade, samples, channels);
  output.held.insert(output.held.end(), samples.begin(), samples.end());
  if (output.voice < 0) measure_loudness(song.loudness, samples);
}

/// --loudness with --stems: the mix of the buffer to the measurement.
void measure_stems_mix(SongRun& song, uint32_t frames, uint32_t channels) {
  const std::span<int16_t> mix(song.mix_buffer.data(), size_t{frames} * channels);
  fade_pcm16(song.mix_fade, mix, channels);
  measure_loudness(song.loudness, mix);
}

/// --loudness: the gain of the song from its measured mix, with the note of
/// a gain that the ceiling stopped or of a song that cannot be measured.
double song_gain(const SongRun& song) {
  const ConversionRun& run = song.run;
  const double target = *song.settings.loudness_lufs;
  const LoudnessGain gain = loudness_gain(integrated_loudness(song.loudness), song.loudness.peak,
                                          target, kLoudnessCeiling);
  const unsigned number = song_index_played(run.loaded_tune, song.song_choice) + 1u;
  if (!gain.measured) {
    run.console.diagnostics.write(
        tune_note(song_note_subject(run.line.input_name, run.line.all_songs, number),
                  kLoudnessUnmeasuredText));
  } else if (gain.limited) {
    run.console.diagnostics.write(
        tune_note(song_note_subject(run.line.input_name, run.line.all_songs, number),
                  loudness_limited_text(gain.reached_lufs, target)));
  }
  return gain.gain;
}

/// --loudness: writes frames [first, first + frames) of what `output` held,
/// times `gain`, in the file's sample width.
OutputResult write_held(SongRun& song, SongOutput& output, uint64_t first, uint32_t frames,
                        uint32_t channels, double gain) {
  const size_t index = buffer_index(output);
  const size_t count = size_t{frames} * channels;
  const std::span<const int16_t> held(output.held.data() + first * channels, count);
  if (song.settings.sample_bits == 16) {
    const std::span<int16_t> scaled(song.wide_buffers[index].data(), count);
    scale_samples(held, gain, scaled);
    return sound_file_append(output.file, scaled);
  }
  song.narrow_buffers[index].resize(song.wide_buffers[index].size());
  const std::span<uint8_t> scaled(song.narrow_buffers[index].data(), count);
  scale_samples(held, gain, scaled, output.dither);
  return sound_file_append(output.file, std::span<const uint8_t>(scaled));
}

/// Runs the song's init routine and writes its files. Returns the error
/// message of a failure, or an empty view when every file is finished.
std::string_view convert_song(SongRun& song) {
  ConversionRun& run = song.run;
  const RunSettings& settings = song.settings;
  const bool stems = run.line.stems;

  // A fresh synthesizer (the first song takes the one set up before the
  // tune was loaded); stems need every voice in the mix. The precise
  // engines are reset below.
  if (!settings.precise && run.songs_started != 0) {
    run.synth.emplace(run.files);
    if (!*run.synth ||
        !sid::setup_synth(**run.synth, settings.output_frequency, settings.stereo_mode,
                          stems ? 0 : settings.mute_mask, run.files)) {
      return kNoMemoryMessage;
    }
  }
  ++run.songs_started;
  if (!song.memory) return kNoMemoryMessage;
  *song.memory = *run.loaded_memory;
  song.tune = run.loaded_tune;
  c64::attach_c64_memory(song.machine, *song.memory);
  song.progress.in_place = run.terminal.rewrites_in_place();
  reset_play_clock(song.clock, settings);
  // The precise run's chips (their register blocks) and clock.
  if (settings.precise) song.machine.sid_map = run.precise_plan.sid_map;
  const c64::VideoStandard video_standard =
      settings.precise ? run.precise_plan.video_standard : settings.video_standard;
  c64::setup_c64_environment(song.machine, video_standard);

  tunes::TuneInfo& tune = song.tune;
  c64::C64Machine& machine = song.machine;
  c64::reset_sid_window(machine);
  if (settings.precise) {
    reset_precise_engines(run);
  } else {
    sid::reset_sid(**run.synth);
  }
  if (tune.data_kind == tunes::DataKind::kMusMusic) tunes::install_mus_player(*song.memory);

  if (song.song_choice != 0) {
    const uint8_t index = tunes::song_index_of_number(song.song_choice);
    if (index < tune.song_count) {
      tune.start_song = index;
    } else if (!run.line.all_songs) {
      // A song number that -o gave; --all-songs gives none beyond the
      // count, except the one song of a tune that states none.
      run.console.diagnostics.write(tune_note(tune_subject(run), kSongTooLargeText));
    }
  }

  const uint16_t init_entry = tune.init_address != 0 ? tune.init_address : tune.load_address;
  c64::Cpu6510Registers init_registers;
  init_registers.a = init_registers.x = init_registers.y = tune.start_song;
  init_registers.pc = init_entry;
  const c64::Run6510Result init = c64::run_6510_registers(
      machine, c64::bank_for_address(init_entry), init_registers, run.bounds.run_instructions);
  const unsigned song_number = tune.start_song + 1u;
  // A failed init run ends the conversion before any file exists.
  if (init.status != c64::RunStatus::kReturned) {
    song.failure_note = tune_note(song_subject(run, song_number),
                                  init_bound_text(run.bounds.run_instructions, init_registers.pc));
    return kInterpreterErrorMessage;
  }

  const uint8_t play_port =
      tune.play_address != 0 ? c64::bank_for_address(tune.play_address) : c64::kStartPortValue;
  song.schedule.run_instruction_bound = run.bounds.run_instructions;
  const uint32_t rate = output_rate(settings);
  song.schedule.buffer_instruction_bound = player::buffer_instruction_bound(
      run.bounds.instructions_per_second, frames_per_buffer(settings), rate);
  song.schedule.cia_timing = tunes::song_speed_bit(tune, tune.start_song);
  player::set_replay_speed(song.schedule, machine, rate, video_standard);

  const uint64_t total_frames = song_frames(settings);
  const SoundPlan plan = song_plan(run, settings, song.song_choice);
  const uint64_t fade_frames = frames_for_time(settings.fade_milliseconds, rate);
  for (SongOutput& output : song.outputs) {
    // A terminal is no place for the bytes of a sound file.
    if (output.name == kStandardStreamName && run.terminal.standard_output_is_terminal()) {
      print_diagnostic(run, kTerminalOutputNote);
      return file_failure(song, output, OutputResult::kOpenFailed);
    }
    const OutputResult created =
        sound_file_create(output.file, run.files, output.name, run.files_read, plan);
    if (created != OutputResult::kOk) return file_failure(song, output, created);
    output.created = true;
    output.fade = start_fade(total_frames, fade_frames);
  }
  song.schedule.carried_samples = 0;

  const std::optional<player::ChunkRenderer> bound = bind_renderer(song);
  if (!bound) return kNoMemoryMessage;
  const player::ChunkRenderer renderer = *bound;

  // --loudness: the whole song is rendered into memory and measured first;
  // its files are written once the gain is known.
  const bool loudness = settings.loudness_lufs.has_value();
  const uint32_t channels = output_channels(settings);
  if (loudness) {
    start_loudness_meter(song.loudness, channels, rate);
    song.mix_fade = start_fade(total_frames, fade_frames);
    for (SongOutput& output : song.outputs) output.held.reserve(total_frames * channels);
  }

  // Whole buffers, the last one shorter for an exact play time.
  const uint32_t buffer_frames = frames_per_buffer(settings);
  ProgressDisplay& progress = song.progress;
  progress.format = settings.output_format;
  for (uint64_t written = 0; written < total_frames;) {
    const auto frames =
        static_cast<uint32_t>(std::min<uint64_t>(buffer_frames, total_frames - written));
    if (player::fill_sample_buffer(song.schedule, machine, renderer, frames, play_port,
                                   tune.play_address) != player::FillResult::kFull) {
      const player::PlaySchedule& schedule = song.schedule;
      song.failure_note =
          tune_note(song_subject(run, song_number),
                    schedule.buffer_bound_reached
                        ? buffer_bound_text(schedule.buffer_instruction_bound, schedule.failed_at)
                        : play_call_bound_text(schedule.run_instruction_bound, schedule.failed_at));
      return kInterpreterErrorMessage;
    }
    written += frames;
    if (loudness) {
      for (SongOutput& output : song.outputs) hold_buffer(song, output, frames, channels);
      if (!song.mix_buffer.empty()) measure_stems_mix(song, frames, channels);
      continue;
    }
    for (SongOutput& output : song.outputs) {
      const OutputResult appended = write_buffer(song, output, frames, channels);
      if (appended != OutputResult::kOk) return file_failure(song, output, appended);
    }
    advance_play_clock(song.clock, frames);
    const uint64_t size = song.outputs.empty() ? 0 : sound_file_size(song.outputs.front().file);
    show_progress(progress, song.clock, size, run.console.report);
  }

  if (loudness) {
    const double gain = song_gain(song);
    for (uint64_t written = 0; written < total_frames;) {
      const auto frames =
          static_cast<uint32_t>(std::min<uint64_t>(buffer_frames, total_frames - written));
      for (SongOutput& output : song.outputs) {
        const OutputResult appended = write_held(song, output, written, frames, channels, gain);
        if (appended != OutputResult::kOk) return file_failure(song, output, appended);
      }
      written += frames;
      advance_play_clock(song.clock, frames);
      const uint64_t size = song.outputs.empty() ? 0 : sound_file_size(song.outputs.front().file);
      show_progress(progress, song.clock, size, run.console.report);
    }
  }

  end_progress(progress, run.console.report);
  for (SongOutput& output : song.outputs) {
    const OutputResult finished = sound_file_finish(output.file);
    output.created = false;
    if (finished != OutputResult::kOk) return file_failure(song, output, finished);
  }
  return {};
}

/// The files of one song: the command line's single output, or the names
/// of several outputs; the stems of voices muted with -m are left out.
std::vector<SongOutput> song_outputs(const ConversionRun& run,
                                     const std::optional<OutputNaming>& naming,
                                     uint16_t song_number) {
  const CommandLine& line = run.line;
  std::vector<SongOutput> outputs;
  if (!line.all_songs && !line.stems) {
    outputs.push_back(SongOutput{line.output_name});
    return outputs;
  }
  for (int voice = line.stems ? 0 : -1; voice < (line.stems ? 4 : 0); ++voice) {
    if (voice >= 0 && ((line.settings.mute_mask >> voice) & 1) != 0) continue;
    SongOutput output;
    output.voice = voice;
    // No name (a directory for a tune from standard input) cannot be opened.
    if (naming) output.name = output_file_name(*naming, song_number, voice < 0 ? 0 : voice);
    outputs.push_back(std::move(output));
  }
  return outputs;
}

/// --songlengths: reads the database and looks the tune up, with the notes
/// of what it could not give. False when the file cannot be read.
bool look_up_song_lengths(ConversionRun& run) {
  const std::optional<std::string> text =
      read_text_file(run.line.song_lengths_file, run.files, &run.song_lengths_file);
  if (!text) return false;
  run.song_lengths = tunes::parse_song_lengths(*text);
  if (run.song_lengths->malformed_lines != 0) {
    run.console.diagnostics.write(malformed_song_lengths_note(run.song_lengths->malformed_lines));
  }
  return true;
}

/// The tune's song times in the database, with a note when it has none.
void take_listed_times(ConversionRun& run) {
  if (!run.song_lengths || run.line.play_time_given) return;
  const tunes::TuneInfo& tune = run.loaded_tune;
  if (tune.form != tunes::TuneForm::kPsid) {
    run.console.diagnostics.write(tune_note(tune_subject(run), kOnlyPsidListedText));
    return;
  }
  const std::span<const uint64_t> times =
      tunes::tune_song_lengths(*run.song_lengths, tunes::md5_hex(tune.psid_file));
  run.listed_times.assign(times.begin(), times.end());
  if (run.listed_times.empty()) {
    run.console.diagnostics.write(tune_note(tune_subject(run), kTuneNotListedText));
  }
}

/// The default renderer's notes on what it does not play as the tune's
/// header asks: only the first of several chips, and an NTSC tune at the
/// PAL speed unless -n is given (the PAL pitch in any case).
void note_what_the_default_renderer_leaves_out(const ConversionRun& run) {
  const RunSettings& settings = run.line.settings;
  if (settings.precise) return;
  const tunes::TuneInfo& tune = run.loaded_tune;
  const unsigned chip_count = c64::tune_sid_map(tune.hardware).chip_count;
  if (chip_count > 1) {
    run.console.diagnostics.write(tune_note(tune_subject(run), first_chip_only_text(chip_count)));
  }
  if (tune.hardware.clock == c64::TuneClock::kNtsc &&
      settings.video_standard != c64::VideoStandard::kNtsc) {
    run.console.diagnostics.write(tune_note(tune_subject(run), kNtscTuneText));
  }
}

}  // namespace

int print_tune_facts(const CommandLine& line, platform::TextOutput& out,
                     platform::TextOutput& diagnostics, platform::FileSystem& files,
                     platform::Terminal& terminal) {
  const platform::MemoryObject<c64::C64Memory> memory{files};
  if (!memory) {
    diagnostics.write(platform::kStatusMarker);
    diagnostics.write(kErrorPrefix);
    diagnostics.write(kNoMemoryMessage);
    return kConversionFailed;
  }
  std::optional<tunes::SongLengths> database;
  if (!line.song_lengths_file.empty()) {
    const std::optional<std::string> text = read_text_file(line.song_lengths_file, files);
    if (!text) {
      diagnostics.write(std::string(platform::kStatusMarker) + std::string(kErrorPrefix) +
                        std::string(kNoSongLengthsMessage));
      return kConversionFailed;
    }
    database = tunes::parse_song_lengths(*text);
    if (database->malformed_lines != 0) {
      diagnostics.write(malformed_song_lengths_note(database->malformed_lines));
    }
  }
  const bool json = line.info == InfoFormat::kJson;
  bool any_failed = false;
  bool first_block = true;
  for (const std::string& name : line.tune_names) {
    if (out.write_error() != 0) break;
    tunes::TuneInfo tune;
    std::vector<platform::FileInfo> files_read;
    tunes::LoadDiagnosis why;
    ReportedTune reported{name, {}, std::nullopt, std::nullopt};
    if (name == kStandardStreamName && terminal.standard_input_is_terminal()) {
      any_failed = true;
      if (json) {
        out.write(tune_error_json(name, kTerminalInputText));
      } else {
        diagnostics.write(terminal_input_note());
      }
      continue;
    }
    bool known = load_input_tune(name, *memory, tune, files_read, files, why);
    if (known) {
      reported.facts = tunes::loaded_tune_facts(tune);
      if (tune.form == tunes::TuneForm::kPsid) reported.md5 = tunes::md5_hex(tune.psid_file);
    } else if (why.failure == tunes::LoadFailure::kRsid) {
      // No loader plays an RSID file, but its header has the facts.
      if (std::optional<tunes::TuneFacts> facts = tunes::psid_tune_facts(why.rsid_file)) {
        reported.facts = std::move(*facts);
        reported.facts.crunched = why.crunched;
        reported.md5 = tunes::md5_hex(why.rsid_file);
        known = true;
      }
    }
    if (!known) {
      any_failed = true;
      const std::string cause = load_failure_text(why, name);
      if (json) {
        out.write(tune_error_json(name, cause));
      } else {
        diagnostics.write(tune_note({name, 0}, cause));
      }
      continue;
    }
    if (const std::optional<uint16_t> stated = reported.facts.stated_song_count) {
      diagnostics.write(tune_note({name, 0}, stated_song_count_text(*stated)));
    }
    if (database) {
      std::vector<std::optional<uint64_t>> lengths;
      for (uint32_t song = 1; song <= reported.facts.song_count; ++song) {
        lengths.push_back(reported.md5 ? tunes::song_length(*database, *reported.md5, song)
                                       : std::nullopt);
      }
      reported.song_lengths_ms = std::move(lengths);
    }
    if (json) {
      out.write(tune_report_json(reported));
    } else {
      if (!first_block) out.write("\n");
      out.write(tune_report_text(reported));
    }
    first_block = false;
  }
  return any_failed ? kConversionFailed : kConversionSucceeded;
}

std::string standard_output_error_text(int error_number) {
  std::string text(platform::kStatusMarker);
  text += kErrorPrefix;
  text += "unable to write to standard output (";
  text += platform::system_error_text(error_number);
  text += ") !\r\n";
  return text;
}

std::string play_time_reduced_note(uint32_t seconds) {
  return std::string(platform::kStatusMarker) +
         platform::format(" NOTE - play time reduced to %u seconds (WAV size limit) !\r\n",
                          static_cast<unsigned>(seconds));
}

std::string malformed_song_lengths_note(size_t count) {
  return std::string(platform::kStatusMarker) +
         platform::format(" NOTE - %zu malformed lines of the song-length database skipped !\r\n",
                          count);
}

std::string song_not_listed_text(unsigned song_number) {
  return platform::format("song %u not in the song-length database, playing the default time",
                          song_number);
}

std::string precise_chips_text(const player::PrecisePlan& plan) {
  std::string text(platform::kStatusMarker);
  text += " SID chips    : ";
  const sid::precise::EngineConfig& engine = plan.engine;
  for (size_t k = 0; k < engine.chip_count; ++k) {
    if (k != 0) text += ", ";
    text += platform::format(
        "%s at $%04X", engine.models[k] == sid::precise::ChipModel::kMos8580 ? "8580" : "6581",
        static_cast<unsigned>(plan.chip_addresses[k]));
  }
  text += plan.video_standard == c64::VideoStandard::kNtsc ? ", NTSC clock" : ", PAL clock";
  if (!engine.filter) text += ", no filter";
  text += "\n";
  return text;
}

std::string flac_play_time_reduced_note(uint32_t seconds) {
  return std::string(platform::kStatusMarker) +
         platform::format(" NOTE - play time reduced to %u seconds (FLAC size limit) !\r\n",
                          static_cast<unsigned>(seconds));
}

std::string song_failed_text(unsigned song_number, const std::string& file_name) {
  return platform::format("song %u not written (%s)", song_number,
                          platform::printable_text(file_name).c_str());
}

std::string stem_failed_text(const std::string& file_name) {
  return "stem not written (" + platform::printable_text(file_name) + ")";
}

std::string song_progress_text(unsigned song_number, unsigned song_count) {
  return std::string(platform::kStatusMarker) +
         platform::format(" Song         : %u of %u\n", song_number, song_count);
}

std::string songs_summary_text(unsigned written, unsigned failed) {
  return std::string(platform::kStatusMarker) +
         platform::format(" Songs        : %u written, %u failed\n", written, failed);
}

namespace {

/// --precise: plans the run from the loaded tune's header and the options,
/// sets up its engines and reports the chips, their models and the clock.
/// False when the plan or an engine is refused (the options' ranges were
/// checked when they were read, so only a broken invariant does).
bool set_up_precise(ConversionRun& run) {
  const RunSettings& settings = run.line.settings;
  const tunes::TuneInfo& tune = run.loaded_tune;
  if (player::plan_precise_run(tune.hardware, settings.precise_options, run.precise_plan) !=
      sid::precise::ConfigError::kNone) {
    return false;
  }
  run.precise_synth = std::make_unique<player::PreciseSynth>();
  if (player::setup_precise_synth(*run.precise_synth, run.precise_plan.engine) !=
      sid::precise::ConfigError::kNone) {
    return false;
  }
  if (run.line.stems) {
    for (size_t v = 0; v < run.stem_engines.size(); ++v) {
      if (((settings.mute_mask >> v) & 1u) == 0) {
        run.stem_engines[v] = std::make_unique<sid::precise::Engine>();
      }
    }
  }
  run.console.report.write(precise_chips_text(run.precise_plan));
  return true;
}

/// The run from the working memory to the closing note; convert_tune ends
/// it on an allocation that fails outside a song.
int run_conversion(ConversionRun& run) {
  const CommandLine& line = run.line;
  const RunSettings& settings = line.settings;
  const ConsoleStreams& console = run.console;
  platform::FileSystem& files = run.files;
  platform::Terminal& terminal = run.terminal;

  // The designed synthesizer is set up first; the precise engine once
  // the tune's header has planned it.
  if (!settings.precise) {
    run.synth.emplace(files);
    if (!*run.synth ||
        !sid::setup_synth(**run.synth, settings.output_frequency, settings.stereo_mode,
                          line.stems ? 0 : settings.mute_mask, files)) {
      print_error(run, kNoMemoryMessage);
      return kConversionFailed;
    }
  }
  if (!run.loaded_memory) {
    print_error(run, kNoMemoryMessage);
    return kConversionFailed;
  }
  if (!line.song_lengths_file.empty() && !look_up_song_lengths(run)) {
    print_error(run, kNoSongLengthsMessage);
    return kConversionFailed;
  }
  // A terminal gives no tune, only a wait for one to be typed.
  if (line.input_name == kStandardStreamName && terminal.standard_input_is_terminal()) {
    console.diagnostics.write(terminal_input_note());
    print_error(run, kNoTuneMessage);
    return kConversionFailed;
  }
  tunes::LoadDiagnosis why;
  if (!load_input_tune(line.input_name, *run.loaded_memory, run.loaded_tune, run.files_read, files,
                       why)) {
    console.diagnostics.write(
        tune_note(tune_subject(run), load_failure_text(why, line.input_name)));
    print_error(run, kNoTuneMessage);
    return kConversionFailed;
  }
  // The database is as much the run's input as the tune's files.
  if (run.song_lengths) run.files_read.push_back(run.song_lengths_file);
  if (settings.precise && !set_up_precise(run)) {
    print_error(run, kPreciseSetupMessage);
    return kConversionFailed;
  }
  if (const std::optional<uint16_t> stated = run.loaded_tune.stated_song_count) {
    console.diagnostics.write(tune_note(tune_subject(run), stated_song_count_text(*stated)));
  }
  note_what_the_default_renderer_leaves_out(run);
  take_listed_times(run);

  // The songs: the one the command line chooses, or every song the tune
  // has (at least one) as -o1, -o2, ... would.
  const uint16_t song_count = std::max<uint16_t>(1, run.loaded_tune.song_count);
  const bool several_outputs = line.all_songs || line.stems;
  std::optional<OutputNaming> naming;
  if (several_outputs) {
    platform::FileInfo output_info;
    const bool directory = line.output_named && files.file_info(line.output_name, output_info) &&
                           output_info.is_directory;
    naming = output_naming(line, directory, song_count);
  }
  unsigned failed = 0;
  const unsigned songs_to_convert = line.all_songs ? song_count : 1u;
  for (unsigned number = 1; number <= songs_to_convert; ++number) {
    if (line.all_songs) console.report.write(song_progress_text(number, songs_to_convert));
    const auto song_choice = static_cast<uint16_t>(line.all_songs ? number : settings.song_choice);
    const auto file_number = static_cast<uint16_t>(
        line.all_songs ? number : song_index_played(run.loaded_tune, song_choice) + 1u);
    const WavPlan sizes = song_plan(run, settings, song_choice).wav;
    SongRun song{run, song_settings(run, song_choice, sizes.info_chunk.size(), sizes.pad),
                 song_choice, song_outputs(run, naming, file_number)};
    if (several_outputs) {
      for (const SongOutput& output : song.outputs) {
        console.report.write(std::string(platform::kStatusMarker) +
                             " Output file  : " + platform::printable_text(output.name) + "\n");
      }
    }
    std::string_view failure;
    try {
      failure = convert_song(song);
    } catch (const std::bad_alloc&) {
      // Any allocation of the song's run that fails (beyond the memory
      // service's blocks) ends the song the same way.
      failure = kNoMemoryMessage;
    }
    if (failure.empty()) continue;
    abandon_song(song);
    if (several_outputs) {
      // The file that failed, or the song's first when the song did.
      const std::string file = !song.failed_file.empty() ? song.failed_file
                               : song.outputs.empty()    ? std::string()
                                                         : song.outputs.front().name;
      const bool stem = line.stems && !line.all_songs && !song.failed_file.empty();
      console.diagnostics.write(tune_note(
          tune_subject(run), stem ? stem_failed_text(file) : song_failed_text(file_number, file)));
    }
    console.diagnostics.write(song.failure_note);
    print_error(run, failure);
    ++failed;
    // With --all-songs the other songs go on.
    if (!line.all_songs) break;
  }
  if (line.all_songs) console.report.write(songs_summary_text(songs_to_convert - failed, failed));
  if (failed != 0) return kConversionFailed;

  std::string closing(kClosingNoteStart);
  closing += platform::kStatusMarker;
  closing += kClosingNoteText;
  // The prompt only where a key is really waited for.
  const bool waits = !line.quiet && terminal.can_wait_for_key();
  if (waits) closing += kKeyPrompt;
  console.report.write(closing);
  if (waits) terminal.wait_for_key();
  return kConversionSucceeded;
}

}  // namespace

int convert_tune(const CommandLine& line, const ConsoleStreams& console,
                 platform::FileSystem& files, platform::Terminal& terminal,
                 const ConversionBounds& bounds) {
  // The memory service's blocks are had or not (then empty); any other
  // allocation of the run that fails (a name, a list, the decrunching
  // area) ends it the same way.
  ConversionRun run{line, console, files, terminal, bounds};
  try {
    return run_conversion(run);
  } catch (const std::bad_alloc&) {
    print_error(run, kNoMemoryMessage);
    return kConversionFailed;
  }
}

}  // namespace converter
