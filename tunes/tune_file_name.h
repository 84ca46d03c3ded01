// The names a tune's files go by: the name the user typed, and the derived
// names (".DAT", ".SID", ".INF" put at the extension position) that the
// loaders try. Derived names are looked up exactly and then ignoring case;
// the typed name is used exactly.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tunes {

/// The name the user typed and the name of the file currently tried.
struct TuneFileName {
  std::string typed;              ///< the name as typed
  size_t name_part = 0;           ///< index of the name after the last '/'
  size_t extension_position = 0;  ///< index of the extension's '.' (or the end)
  std::string current;            ///< the file to read next
  bool derived = false;           ///< `current` was made by set_extension
};

/// Index where the file's own name begins: after the last '/' (0 when none).
size_t find_name_part(std::string_view name);

/// Index of the extension's dot: the last '.' of the name part that is not
/// its first character; the end of the name when there is none.
size_t find_extension_position(std::string_view name, size_t name_part);

/// A TuneFileName for a typed name, with both positions found; `current` is
/// the typed name.
TuneFileName make_tune_file_name(std::string typed);

/// Makes `current` the typed name cut at the extension position followed by
/// `extension` (".DAT", ".SID" or ".INF"), a derived name.
void set_extension(TuneFileName& name, std::string_view extension);

/// Makes `current` the typed name itself, used exactly.
void use_typed_name(TuneFileName& name);

/// True when the four characters at the extension position of the typed name
/// are exactly ".MUS" (case matters).
bool has_mus_extension(const TuneFileName& name);

/// True when the four characters at the extension position of the typed name
/// are ".MUS" ignoring ASCII case, but not exactly (".mus", ".Mus").
bool has_mus_extension_in_another_case(const TuneFileName& name);

/// Whether two names are equal ignoring ASCII case, as derived names are
/// looked up.
bool equal_ignoring_case(std::string_view a, std::string_view b);

}  // namespace tunes
