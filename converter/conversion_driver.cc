// The conversion driver: convert_tune, the conversion of one song
// (convert_song) and the error endings, in the order a run passes through
// them.
//
// A run loads its tune once and converts one song, or every song
// (--all-songs), each from a copy of the loaded memory with a fresh machine
// and renderer state, exactly as a run with -oN gives it. A song goes to one
// file, or to one file per voice (--stems) from the same emulation.
//
// The machine and the renderer are chosen once per run (song_sound.h): the
// designed synthesizer, set up before the tune is loaded, or (--precise)
// the precise engine, planned from what the loaded tune's header names
// (clock, chips and their models). The driver sees neither: it starts each
// song, fills buffers and writes the samples each buffer holds.
#include "converter/conversion_driver.h"

#include <algorithm>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "c64/c64_memory.h"
#include "converter/fade.h"
#include "converter/flac_writer.h"
#include "converter/loudness.h"
#include "converter/output_names.h"
#include "converter/play_clock.h"
#include "converter/play_time.h"
#include "converter/song_sound.h"
#include "converter/sound_file.h"
#include "converter/tune_notes.h"
#include "converter/tune_report.h"
#include "converter/wav_tags.h"
#include "converter/wav_writer.h"
#include "sid/precise/output.h"
#include "tunes/psid_header.h"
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

/// What a whole run shares: its streams and services, the tune as loaded,
/// its machine and renderer, and the song lengths. The loaded memory comes
/// from the memory service (empty when it refuses).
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
  /// The machine and the renderer, chosen when the run starts.
  SongSound sound{};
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
  /// --loudness: the whole song's 16-bit samples, faded, before the gain,
  /// and one buffer of them scaled into the file's width.
  std::vector<int16_t> unscaled_song{};
  std::vector<int16_t> scaled16{};
  std::vector<uint8_t> scaled8{};
  /// --loudness with 8-bit samples: the file's dither generator, started
  /// as the precise renderer starts its own.
  uint64_t dither = sid::precise::kDitherSeed;
};

/// One song's conversion; its machine and renderer state are the run's
/// sound, made afresh for the song.
struct SongRun {
  ConversionRun& run;
  /// The run's settings with this song's play time.
  RunSettings settings;
  /// 0: the tune's start song; n: song n, as -o chooses it.
  uint16_t song_choice = 0;
  std::vector<SongOutput> outputs{};

  PlayClock clock{};
  ProgressDisplay progress{};
  /// --loudness with --stems: the fade of the mix rendered beside the
  /// stems, which sets their gain, and the measurement of the mix.
  FadeState mix_fade{};
  LoudnessMeter loudness{};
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

/// Loads the tune `input_name` names ("-": a PSID file on standard
/// input, read once) into `memory` and `tune`, RSID files too where
/// `options` asks for them. When no loader takes it, returns false with
/// `why` saying why; the note and the error ending are the caller's.
bool load_input_tune(const std::string& input_name, c64::C64Memory& memory, tunes::TuneInfo& tune,
                     std::vector<platform::FileInfo>& files_read, platform::FileSystem& files,
                     tunes::LoadDiagnosis& why, const tunes::LoadOptions& options = {}) {
  // An empty argument names no file, although the names derived from it
  // (".DAT", ".SID", ".INF") could be found.
  if (input_name.empty()) {
    why = tunes::LoadDiagnosis{};
    return false;
  }
  if (input_name == kStandardStreamName) {
    return tunes::load_psid_from_standard_input(memory, tune, files, files_read, &why, options);
  }
  tunes::TuneFileName name = tunes::make_tune_file_name(input_name);
  if (tunes::load_tune(name, memory, tune, files, files_read, options)) return true;
  // The files are read again to say why; the memory is scratch space now.
  why = tunes::diagnose_load_failure(name, memory, files);
  return false;
}

/// --songlengths: reads the database `line.song_lengths_file`, with the
/// note of its malformed lines on `diagnostics`; nothing when it cannot be
/// read (its identity to `identity` when given).
std::optional<tunes::SongLengths> read_song_lengths(const CommandLine& line,
                                                    platform::FileSystem& files,
                                                    platform::TextOutput& diagnostics,
                                                    platform::FileInfo* identity = nullptr) {
  std::optional<tunes::SongLengths> database =
      tunes::load_song_lengths(files, line.song_lengths_file, identity);
  if (database && database->malformed_lines != 0) {
    diagnostics.write(malformed_song_lengths_note(database->malformed_lines));
  }
  return database;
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

/// The note of a song that could not start or play on (a routine of the
/// song is the cause, so the song is named; a tune the machine cannot start
/// at all is named alone).
std::string song_failure_note(const ConversionRun& run, unsigned song_number,
                              const SongFailure& failure) {
  switch (failure.kind) {
    case SongFailureKind::kInitBound:
      return tune_note(song_subject(run, song_number),
                       init_bound_text(failure.bound, failure.address));
    case SongFailureKind::kBufferBound:
      return tune_note(song_subject(run, song_number),
                       buffer_bound_text(failure.bound, failure.address));
    case SongFailureKind::kPlayCallBound:
      return tune_note(song_subject(run, song_number),
                       play_call_bound_text(failure.bound, failure.address));
    case SongFailureKind::kInitTime:
      return tune_note(song_subject(run, song_number),
                       init_time_text(failure.bound, failure.address));
    case SongFailureKind::kProcessorStopped:
      return tune_note(song_subject(run, song_number),
                       processor_stopped_text(failure.address, failure.opcode));
    case SongFailureKind::kBrkWithoutHandler:
      return tune_note(song_subject(run, song_number), brk_without_handler_text(failure.address));
    case SongFailureKind::kBasicPart: return tune_note(tune_subject(run), kBasicPartText);
    case SongFailureKind::kNoRoom: return tune_note(tune_subject(run), kNoRoomText);
  }
  return {};
}

/// The error ending after that note: a tune that cannot be started is no
/// music file the program plays; a routine that stops or never returns is
/// the interpreter's error.
std::string_view song_failure_message(const SongFailure& failure) {
  return failure.kind == SongFailureKind::kBasicPart || failure.kind == SongFailureKind::kNoRoom
             ? kNoTuneMessage
             : kInterpreterErrorMessage;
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

/// The index of the buffer of `output`: its voice's, or the only one.
size_t buffer_index(const SongOutput& output) {
  return output.voice < 0 ? 0 : static_cast<size_t>(output.voice);
}

/// Writes `samples` (the first frames of the buffer of `output`) to its
/// file, with the output's fade applied.
OutputResult write_samples(SongOutput& output, PcmSamples samples, uint32_t channels) {
  if (!samples.samples16.empty()) {
    fade_pcm16(output.fade, samples.samples16, channels);
    return sound_file_append(output.file, std::span<const int16_t>(samples.samples16));
  }
  fade_pcm8(output.fade, samples.samples8, channels);
  return sound_file_append(output.file, std::span<const uint8_t>(samples.samples8));
}

/// --loudness: keeps `samples` (16-bit, the first frames of the buffer of
/// `output`), faded, for the end of the song; the mix's also go to the
/// measurement (with --stems, the mix rendered beside them).
void hold_samples(SongRun& song, SongOutput& output, std::span<int16_t> samples,
                  uint32_t channels) {
  fade_pcm16(output.fade, samples, channels);
  output.unscaled_song.insert(output.unscaled_song.end(), samples.begin(), samples.end());
  if (output.voice < 0) measure_loudness(song.loudness, samples);
}

/// --loudness with --stems: the mix of the buffer to the measurement.
void measure_stems_mix(SongRun& song, std::span<int16_t> mix, uint32_t channels) {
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

/// --loudness: writes frames [first, first + frames) of the song `output` kept,
/// times `gain`, in the file's sample width.
OutputResult write_scaled(SongRun& song, SongOutput& output, uint64_t first, uint32_t frames,
                          uint32_t channels, double gain) {
  const size_t count = size_t{frames} * channels;
  const std::span<const int16_t> unscaled(output.unscaled_song.data() + first * channels, count);
  if (song.settings.sample_bits == 16) {
    output.scaled16.resize(count);
    scale_samples(unscaled, gain, std::span<int16_t>(output.scaled16));
    return sound_file_append(output.file, std::span<const int16_t>(output.scaled16));
  }
  output.scaled8.resize(count);
  scale_samples(unscaled, gain, std::span<uint8_t>(output.scaled8), output.dither);
  return sound_file_append(output.file, std::span<const uint8_t>(output.scaled8));
}

/// Starts the song and writes its files. Returns the error message of a
/// failure, or an empty view when every file is finished.
std::string_view convert_song(SongRun& song) {
  ConversionRun& run = song.run;
  const RunSettings& settings = song.settings;
  song.progress.in_place = run.terminal.rewrites_in_place();
  reset_play_clock(song.clock, settings);

  SongStart started;
  SongFailure failure;
  const SoundStart start =
      start_sound_song(run.sound, run.line, run.files, *run.loaded_memory, run.loaded_tune,
                       song.song_choice, run.bounds, started, failure);
  if (start == SoundStart::kNoMemory) return kNoMemoryMessage;
  // A song number that -o gave; --all-songs gives none beyond the count,
  // except the one song of a tune that states none.
  if (started.choice_beyond_songs && !run.line.all_songs) {
    run.console.diagnostics.write(tune_note(tune_subject(run), kSongTooLargeText));
  }
  const unsigned song_number = started.song_number;
  // A song that cannot start ends the conversion before any file exists.
  if (start == SoundStart::kFailed) {
    song.failure_note = song_failure_note(run, song_number, failure);
    return song_failure_message(failure);
  }

  const uint32_t rate = output_rate(settings);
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
  if (!bind_sound(run.sound, run.line, run.files)) return kNoMemoryMessage;

  // --loudness: the whole song is rendered into memory and measured first;
  // its files are written once the gain is known.
  const bool loudness = settings.loudness_lufs.has_value();
  const uint32_t channels = output_channels(settings);
  if (loudness) {
    start_loudness_meter(song.loudness, channels, rate);
    song.mix_fade = start_fade(total_frames, fade_frames);
    for (SongOutput& output : song.outputs) output.unscaled_song.reserve(total_frames * channels);
  }

  // Whole buffers, the last one shorter for an exact play time.
  const uint32_t buffer_frames = frames_per_buffer(settings);
  ProgressDisplay& progress = song.progress;
  progress.format = settings.output_format;
  for (uint64_t written = 0; written < total_frames;) {
    const auto frames =
        static_cast<uint32_t>(std::min<uint64_t>(buffer_frames, total_frames - written));
    if (const std::optional<SongFailure> stopped = fill_sound_buffer(run.sound, frames)) {
      song.failure_note = song_failure_note(run, song_number, *stopped);
      return song_failure_message(*stopped);
    }
    written += frames;
    if (loudness) {
      for (SongOutput& output : song.outputs) {
        hold_samples(song, output,
                     sound_samples(run.sound, buffer_index(output), frames, channels).samples16,
                     channels);
      }
      const std::span<int16_t> mix = sound_mix_beside_stems(run.sound, frames, channels);
      if (!mix.empty()) measure_stems_mix(song, mix, channels);
      continue;
    }
    for (SongOutput& output : song.outputs) {
      const OutputResult appended = write_samples(
          output, sound_samples(run.sound, buffer_index(output), frames, channels), channels);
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
        const OutputResult appended = write_scaled(song, output, written, frames, channels, gain);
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
  run.song_lengths =
      read_song_lengths(run.line, run.files, run.console.diagnostics, &run.song_lengths_file);
  return run.song_lengths.has_value();
}

/// The tune's song times in the database, with a note when it has none.
void take_listed_times(ConversionRun& run) {
  if (!run.song_lengths || run.line.play_time_given) return;
  const tunes::TuneInfo& tune = run.loaded_tune;
  // The database lists PSID and RSID files by their digest.
  if (tune.form != tunes::TuneForm::kPsid && tune.form != tunes::TuneForm::kRsid) {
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
    database = read_song_lengths(line, files, diagnostics);
    if (!database) {
      diagnostics.write(std::string(platform::kStatusMarker) + std::string(kErrorPrefix) +
                        std::string(kNoSongLengthsMessage));
      return kConversionFailed;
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
      // The facts load no RSID file (only a conversion with --precise
      // does), but its header has the facts.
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

namespace {

/// The run from the working memory to the closing note; convert_tune ends
/// it on an allocation that fails outside a song.
int run_conversion(ConversionRun& run) {
  const CommandLine& line = run.line;
  const RunSettings& settings = line.settings;
  const ConsoleStreams& console = run.console;
  platform::FileSystem& files = run.files;
  platform::Terminal& terminal = run.terminal;

  // The machine and the renderer; the designed renderer is set up first,
  // the precise one once the tune's header has planned it.
  choose_sound(run.sound, settings);
  if (!prepare_sound(run.sound, line, files)) {
    print_error(run, kNoMemoryMessage);
    return kConversionFailed;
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
  // RSID tunes load only for the complete C64 of --precise; without it
  // the diagnosis names them.
  tunes::LoadDiagnosis why;
  if (!load_input_tune(line.input_name, *run.loaded_memory, run.loaded_tune, run.files_read, files,
                       why, tunes::LoadOptions{.rsid = settings.precise})) {
    console.diagnostics.write(
        tune_note(tune_subject(run), load_failure_text(why, line.input_name)));
    print_error(run, kNoTuneMessage);
    return kConversionFailed;
  }
  // Nothing here runs a BASIC program: such a tune is refused as it is
  // without --precise.
  if (tunes::has_basic_part(run.loaded_tune.psid_file)) {
    console.diagnostics.write(tune_note(tune_subject(run), kBasicPartText));
    print_error(run, kNoTuneMessage);
    return kConversionFailed;
  }
  // The database is as much the run's input as the tune's files.
  if (run.song_lengths) run.files_read.push_back(run.song_lengths_file);
  if (!plan_sound(run.sound, line, run.loaded_tune)) {
    print_error(run, kPreciseSetupMessage);
    return kConversionFailed;
  }
  // What the renderer says of the tune: its chips (a report line), what it
  // leaves out (notes).
  const RendererNotes notes = sound_notes(run.sound, line, run.loaded_tune);
  if (!notes.report_lines.empty()) console.report.write(notes.report_lines);
  if (const std::optional<uint16_t> stated = run.loaded_tune.stated_song_count) {
    console.diagnostics.write(tune_note(tune_subject(run), stated_song_count_text(*stated)));
  }
  for (const std::string& text : notes.tune_notes) {
    console.diagnostics.write(tune_note(tune_subject(run), text));
  }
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
    // The song's machine and buffers go before the next song asks for its
    // own.
    end_sound_song(run.sound);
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
