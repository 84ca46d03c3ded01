// The .MUS loader: the whole file, text lines included, goes to $0FFE.
#include "tunes/mus_tune_loader.h"

#include "tunes/decrunch_in_memory.h"
#include "tunes/mus_player.h"
#include "tunes/tune_file.h"

namespace tunes {

bool load_mus_tune(TuneFileName& name, c64::C64Memory& memory, TuneInfo& info,
                   platform::FileSystem& files, std::vector<platform::FileInfo>& files_read) {
  if (!has_mus_extension(name)) return false;
  use_typed_name(name);
  const std::optional<uint32_t> size = read_tune_file(name, memory, files, files_read);
  if (!size) return false;
  if (!take_data_file(memory, *size, info)) return false;
  info.form = TuneForm::kMus;
  info.data_file.clear();
  info.psid_file.clear();

  info.load_address = kMusFileAddress;
  info.data_offset = 0;
  info.init_address = kMusPlayerInit;
  info.play_address = 0;  // the player installs its handler in the IRQ vector
  info.song_count = 1;
  info.start_song = 0;
  info.speed_flags.bytes.fill(0);
  info.speed_flags.length = 1;
  info.speed_flags.bytes[0] = 0xFF;  // paced by the CIA timer
  info.data_kind = DataKind::kMusMusic;

  if (!place_tune_data(memory, info)) return false;
  clear_outside_tune(memory, info);
  return true;
}

}  // namespace tunes
