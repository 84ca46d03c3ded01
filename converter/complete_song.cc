// A song of a conversion on the complete C64 (see complete_song.h).
#include "converter/complete_song.h"

#include <span>

#include "converter/interpreter_song.h"
#include "platform/byte_order.h"
#include "tunes/mus_player.h"
#include "tunes/psid_header.h"

namespace converter {

namespace pc = player::complete;

pc::CompleteTune complete_tune(const tunes::TuneInfo& tune, const c64::C64Memory& loaded) {
  pc::CompleteTune complete;
  complete.format =
      tune.form == tunes::TuneForm::kRsid ? pc::TuneFormat::kRsid : pc::TuneFormat::kPsid;
  complete.hardware = tune.hardware;
  complete.load_address = tune.load_address;
  complete.init_address = tune.init_address;
  complete.play_address = tune.play_address;
  // The header's fields beyond the tune information.
  if (const std::optional<tunes::PsidHeader> header = tunes::read_psid_header(tune.psid_file)) {
    complete.basic_part = header->basic_program;
    complete.free_start_page = header->start_page;
    complete.free_page_count = header->page_length;
  }
  // The loaders placed the data so that it ends at $FFFF at the latest.
  complete.blocks.push_back({tune.load_address, std::span<const uint8_t>(loaded).subspan(
                                                    tune.load_address, tune.data_length)});
  if (tune.data_kind == tunes::DataKind::kMusMusic) {
    const std::span<const uint8_t> block(tunes::kMusPlayerBlock);
    complete.blocks.push_back({platform::read_le16(block, 0), block.subspan(2)});
  }
  return complete;
}

pc::SongRequest complete_song_request(const tunes::TuneInfo& tune, uint16_t song_choice) {
  pc::SongRequest request;
  const uint8_t index = song_index_played(tune, song_choice);
  request.song_index = index;
  request.timer_paced = tunes::song_speed_bit(tune, index);
  return request;
}

std::optional<SongFailure> complete_song_failure(const pc::SongOutcome& outcome) {
  SongFailure failure;
  failure.address = outcome.address;
  failure.opcode = outcome.opcode;
  switch (outcome.status) {
    case pc::SongStatus::kPlaying: return std::nullopt;
    case pc::SongStatus::kInitDidNotReturn:
      failure.kind = SongFailureKind::kInitTime;
      failure.bound = pc::kInitSeconds;
      return failure;
    case pc::SongStatus::kBrkWithoutHandler:
      failure.kind = SongFailureKind::kBrkWithoutHandler;
      return failure;
    case pc::SongStatus::kBasicTune: failure.kind = SongFailureKind::kBasicPart; return failure;
    case pc::SongStatus::kNoRoom: failure.kind = SongFailureKind::kNoRoom; return failure;
    case pc::SongStatus::kProcessorStopped:
    // A song that was started is never "not started"; if it were, the run
    // renders nothing more, as when its processor stops.
    case pc::SongStatus::kNotStarted: break;
  }
  failure.kind = SongFailureKind::kProcessorStopped;
  return failure;
}

}  // namespace converter
