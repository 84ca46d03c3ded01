// A song of a tune file on the complete C64 at library level.
#include "tests/support/complete_tune_run.h"

#include <filesystem>

#include "tests/support/temporary_folder.h"
#include "tunes/psid_header.h"
#include "tunes/psid_reader.h"

namespace test_support {

namespace pc = player::complete;

std::string load_complete_tune_file(const std::string& path, CompleteTuneFile& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return "no file " + path;
  file.bytes = read_file(path);
  const std::optional<tunes::PsidHeader> header = tunes::read_psid_header(file.bytes);
  if (!header) return "not a PSID or RSID file";
  // The reader takes PSID files only; an RSID header has the same layout.
  std::vector<uint8_t> image = file.bytes;
  const bool rsid = header->magic == tunes::PsidMagic::kRsid;
  if (rsid) image[0] = 'P';
  file.info = tunes::TuneInfo{};
  if (!tunes::parse_psid_header(image, file.info)) return "the header does not parse";
  if (file.info.data_offset > file.bytes.size()) return "no data";

  pc::CompleteTune& tune = file.tune;
  tune = pc::CompleteTune{};
  tune.format = rsid ? pc::TuneFormat::kRsid : pc::TuneFormat::kPsid;
  tune.hardware = header->hardware;
  tune.basic_part = rsid && header->basic_program;
  tune.load_address = file.info.load_address;
  tune.init_address = file.info.init_address;
  tune.play_address = file.info.play_address;
  tune.free_start_page = header->start_page;
  tune.free_page_count = header->page_length;
  std::span<const uint8_t> data =
      std::span<const uint8_t>(file.bytes).subspan(file.info.data_offset);
  data = data.first(std::min<size_t>(data.size(), 0x10000 - size_t{tune.load_address}));
  tune.blocks = {{tune.load_address, data}};
  return {};
}

bool complete_song_timer_paced(const CompleteTuneFile& file, uint16_t song_index) {
  return tunes::song_speed_bit(file.info,
                               static_cast<uint8_t>(std::min<uint16_t>(song_index, 255)));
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
  if (player::complete::setup_complete_run(*run.run, plan, request.stems) !=
      sid::precise::ConfigError::kNone) {
    return "the engine does not configure";
  }
  run.run->machine->idle_skip = request.idle_skip;
  run.run->writes_at_chunk_start = request.writes_at_chunk_start;
  const tunes::TuneInfo& info = run.file.info;
  run.song_index = request.song != 0 ? static_cast<uint16_t>(request.song - 1) : info.start_song;
  if (request.song == 0 && info.start_song >= info.song_count) run.song_index = 0;
  pc::SongRequest song;
  song.song_index = run.song_index;
  song.timer_paced = complete_song_timer_paced(run.file, run.song_index);
  run.outcome = pc::start_complete_song(*run.run, run.file.tune, song);
  if (run.outcome.status != pc::SongStatus::kPlaying) return "the song does not start";
  const size_t samples = size_t{plan.engine.output_rate} * pc::complete_channels(*run.run);
  run.buffer.assign(samples, 0);
  for (auto& stem : run.stems) stem.assign(request.stems ? samples : 0, 0);
  return {};
}

bool fill_complete_buffer(CompleteTuneRun& run) {
  pc::CompleteOutput output;
  output.mix16 = run.buffer;
  for (size_t v = 0; v < run.stems.size(); ++v) output.stems16[v] = run.stems[v];
  run.outcome = pc::render_complete(*run.run, output, run.run->plan.engine.output_rate);
  return run.outcome.status == pc::SongStatus::kPlaying;
}

std::vector<int16_t> render_complete_seconds(CompleteTuneRun& run, uint32_t seconds) {
  std::vector<int16_t> samples;
  samples.reserve(run.buffer.size() * seconds);
  for (uint32_t s = 0; s < seconds; ++s) {
    if (!fill_complete_buffer(run)) break;
    samples.insert(samples.end(), run.buffer.begin(), run.buffer.end());
  }
  return samples;
}

}  // namespace test_support
