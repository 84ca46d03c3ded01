// Why no loader took a tune. After load_tune has failed, the files the
// chain tried are looked at again, in the chain's order: the typed name
// (as a .MUS file or a PSID file), the ".DAT" name as a PSID file, the
// ".SID" and ".INF" descriptions with their ".DAT" data file. Each file
// gives what stopped it (missing, a folder, unreadable, crunched data that
// is broken, an RSID file, nothing a loader takes), and the most telling of
// these reasons is the answer, so that the user learns the one thing to
// mend. A tune from standard input is read once; its bytes are judged the
// same way.
//
// Failure paths only: the files are read again, and nothing is printed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "c64/c64_memory.h"
#include "platform/file_system.h"
#include "tunes/tune_file_name.h"

namespace tunes {

/// Why no loader took a tune, in rising order of weight: when the files
/// tried give several reasons, the heaviest is reported.
enum class LoadFailure : uint8_t {
  kNoSuchFile,  ///< no file has the typed name nor any derived name
  kFolder,      ///< the typed name is a folder, and no derived name a file
  kNotATune,    ///< files were read, but none holds a tune in a known form
  kMusCase,     ///< the typed file's extension is ".MUS" in another case
  kNoDataFile,  ///< a description (".SID", ".INF") was read, but no ".DAT" data file found
  kUnreadable,  ///< a file exists but could not be opened or read
  kBrokenPp20,  ///< a file is PP20-crunched, but its crunched data is malformed
  kRsid,        ///< a file tried as a PSID file is an RSID file
};

/// The answer of a diagnosis: written by diagnose_load_failure (or the
/// standard-input loader), read by the converter's notes and --info.
struct LoadDiagnosis {
  LoadFailure failure = LoadFailure::kNoSuchFile;
  /// kUnreadable: the system's error number of the failed open or read.
  int error_number = 0;
  /// kNoSuchFile: the derived names looked for, as made from the typed
  /// name (".DAT", ".SID", ".INF" in that order), without those that equal
  /// the typed name ignoring case (the same look-up); empty for standard
  /// input.
  std::vector<std::string> also_looked_for;
  /// kNoDataFile: the data file's name as looked for.
  std::string data_file;
  /// kRsid: the RSID file as read, decrunched, and whether it was crunched
  /// (its facts can still be shown).
  std::vector<uint8_t> rsid_file;
  bool crunched = false;
};

/// After load_tune failed on `name`: looks at the files the chain tried
/// and says why none was taken. `scratch` is overwritten.
LoadDiagnosis diagnose_load_failure(TuneFileName& name, c64::C64Memory& scratch,
                                    platform::FileSystem& files);

/// Why the `size` bytes at the start of `image` (a tune read whole, as a
/// PSID file would be) are no tune a loader takes: kBrokenPp20 when they
/// are crunched and the data is malformed, kRsid (with the decrunched
/// bytes) when they are an RSID file, else kNotATune. `image` is
/// decrunched in place.
LoadDiagnosis diagnose_psid_image(c64::C64Memory& image, uint32_t size);

}  // namespace tunes
