// Looking again at the files of a tune that no loader took.
#include "tunes/tune_diagnosis.h"

#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "pp20/pp20.h"
#include "tunes/decrunch_in_memory.h"
#include "tunes/info_file_reader.h"
#include "tunes/tune_file.h"
#include "tunes/tune_info.h"
#include "tunes/tune_loader.h"

namespace tunes {

namespace {

/// What reading one file of the chain whole found.
struct FileLook {
  enum class State : uint8_t {
    kMissing,     ///< no regular file has the name
    kFolder,      ///< the typed name is a folder
    kNotRegular,  ///< the typed name is something else that is no regular file
    kTooLong,     ///< longer than any tune file
    kUnreadable,  ///< the system refused to open or read it
    kRead,        ///< `size` bytes are in the memory from offset 0
  };
  State state = State::kMissing;
  int error_number = 0;
  uint32_t size = 0;
};

/// Reads the file `name.current` stands for into `memory`, as the loaders
/// find and read it, and says how that went.
FileLook read_whole(const TuneFileName& name, c64::C64Memory& memory, platform::FileSystem& files) {
  using State = FileLook::State;
  const std::optional<std::string> path = find_tune_file(name, files);
  if (!path) {
    platform::FileInfo info;
    if (name.derived || !files.file_info(name.current, info)) return {State::kMissing};
    return {info.is_directory ? State::kFolder : State::kNotRegular};
  }
  platform::FileInfo info;
  if (!files.file_info(*path, info)) return {State::kUnreadable, files.last_error()};
  if (info.size > kMaxTuneFileLength) return {State::kTooLong};
  const platform::FileHandle file = files.open_read(*path);
  if (file == platform::kNoFile) return {State::kUnreadable, files.last_error()};
  ReadFailure failure = ReadFailure::kNone;
  const std::optional<uint32_t> size = read_tune_stream(file, memory, files, &failure);
  const int read_error = files.last_error();
  files.close(file);
  if (!size) {
    return failure == ReadFailure::kTooLong ? FileLook{State::kTooLong}
                                            : FileLook{State::kUnreadable, read_error};
  }
  return {State::kRead, 0, *size};
}

LoadDiagnosis failure_of(LoadFailure failure, int error_number = 0) {
  LoadDiagnosis diagnosis;
  diagnosis.failure = failure;
  diagnosis.error_number = error_number;
  return diagnosis;
}

/// The reason a file that could not be read whole gives; nothing for a
/// file that was read (its bytes are to be judged) or is missing.
std::optional<LoadDiagnosis> unread_file_failure(const FileLook& look) {
  switch (look.state) {
    case FileLook::State::kMissing:
    case FileLook::State::kRead: return std::nullopt;
    case FileLook::State::kFolder: return failure_of(LoadFailure::kFolder);
    case FileLook::State::kNotRegular:
    case FileLook::State::kTooLong: return failure_of(LoadFailure::kNotATune);
    case FileLook::State::kUnreadable:
      return failure_of(LoadFailure::kUnreadable, look.error_number);
  }
  return std::nullopt;
}

/// The description types of the pair loaders, in the chain's order.
struct Description {
  std::string_view extension;
  bool (*parse)(std::span<const uint8_t>, TuneInfo&);
};
constexpr Description kDescriptions[] = {{".SID", parse_info_text}, {".INF", parse_playsid_icon}};

/// The derived names, in the order the chain tries them.
constexpr std::string_view kDerivedExtensions[] = {".DAT", ".SID", ".INF"};

}  // namespace

LoadDiagnosis diagnose_psid_image(c64::C64Memory& image, uint32_t size) {
  LoadDiagnosis diagnosis = failure_of(LoadFailure::kNotATune);
  diagnosis.crunched = pp20::is_pp20(std::span<const uint8_t>(image.data(), size));
  const std::optional<uint32_t> length = decrunch_if_crunched(image, size);
  if (!length) return failure_of(LoadFailure::kBrokenPp20);
  const std::span<const uint8_t> file(image.data(), *length);
  if (is_rsid_image(file)) {
    diagnosis.failure = LoadFailure::kRsid;
    diagnosis.rsid_file.assign(file.begin(), file.end());
  }
  return diagnosis;
}

LoadDiagnosis diagnose_load_failure(TuneFileName& name, c64::C64Memory& scratch,
                                    platform::FileSystem& files) {
  LoadDiagnosis heaviest = failure_of(LoadFailure::kNoSuchFile);
  const auto consider = [&heaviest](LoadDiagnosis found) {
    if (found.failure > heaviest.failure) heaviest = std::move(found);
  };
  // A file tried as a PSID file (the typed name, the ".DAT" name).
  const auto consider_psid_file = [&](const FileLook& look) {
    if (const std::optional<LoadDiagnosis> unread = unread_file_failure(look)) {
      consider(*unread);
    } else if (look.state == FileLook::State::kRead) {
      consider(diagnose_psid_image(scratch, look.size));
    }
  };

  // The typed name: the .MUS loader and the chain's last resort, a PSID
  // file. Crunched data and the RSID magic are judged alike for both.
  use_typed_name(name);
  const FileLook typed = read_whole(name, scratch, files);
  consider_psid_file(typed);
  const bool typed_exists =
      typed.state != FileLook::State::kMissing && typed.state != FileLook::State::kFolder;
  if (typed_exists && has_mus_extension_in_another_case(name)) {
    consider(failure_of(LoadFailure::kMusCase));
  }

  // The ".DAT" name as a PSID file.
  set_extension(name, ".DAT");
  consider_psid_file(read_whole(name, scratch, files));

  // The descriptions and their data file.
  for (const Description& description : kDescriptions) {
    set_extension(name, description.extension);
    const FileLook look = read_whole(name, scratch, files);
    if (const std::optional<LoadDiagnosis> unread = unread_file_failure(look)) {
      consider(*unread);
      continue;
    }
    if (look.state != FileLook::State::kRead) continue;
    TuneInfo described;
    if (!description.parse(std::span<const uint8_t>(scratch.data(), look.size), described)) {
      consider(failure_of(LoadFailure::kNotATune));
      continue;
    }
    set_extension(name, ".DAT");
    const FileLook data = read_whole(name, scratch, files);
    if (data.state == FileLook::State::kMissing) {
      LoadDiagnosis missing = failure_of(LoadFailure::kNoDataFile);
      missing.data_file = name.current;
      consider(std::move(missing));
    } else if (const std::optional<LoadDiagnosis> unread = unread_file_failure(data)) {
      consider(*unread);
    } else if (!decrunch_if_crunched(scratch, data.size)) {
      consider(failure_of(LoadFailure::kBrokenPp20));
    } else {
      consider(failure_of(LoadFailure::kNotATune));  // the data does not fit the memory
    }
  }

  if (heaviest.failure == LoadFailure::kNoSuchFile) {
    for (const std::string_view extension : kDerivedExtensions) {
      set_extension(name, extension);
      if (!equal_ignoring_case(name.current, name.typed)) {
        heaviest.also_looked_for.push_back(name.current);
      }
    }
  }
  use_typed_name(name);
  return heaviest;
}

}  // namespace tunes
