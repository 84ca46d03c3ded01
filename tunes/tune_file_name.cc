// File names of a tune: the positions in the typed name and the derived names.
#include "tunes/tune_file_name.h"

#include <utility>

namespace tunes {

size_t find_name_part(std::string_view name) {
  const size_t slash = name.rfind('/');
  // A name ending in '/' gives name.size(), an empty name part without an extension.
  return slash == std::string_view::npos ? 0 : slash + 1;
}

size_t find_extension_position(std::string_view name, size_t name_part) {
  if (name_part >= name.size()) return name.size();
  // The search also covers directories: in "a.b/tune" it finds the dot at 1, which the test
  // against name_part 4 then rejects.
  const size_t dot = name.rfind('.');
  // A dot at the very start of the name part marks a hidden file, not an
  // extension.
  if (dot == std::string_view::npos || dot <= name_part) return name.size();
  return dot;
}

TuneFileName make_tune_file_name(std::string typed) {
  TuneFileName name;
  name.typed = std::move(typed);
  name.name_part = find_name_part(name.typed);
  name.extension_position = find_extension_position(name.typed, name.name_part);
  name.current = name.typed;
  return name;
}

void set_extension(TuneFileName& name, std::string_view extension) {
  // Cutting `typed` rather than `current` keeps repeated calls from stacking extensions: "x.mus"
  // gives "x.DAT", then "x.SID".
  name.current.assign(name.typed, 0, name.extension_position);
  name.current.append(extension);
  name.derived = true;
}

void use_typed_name(TuneFileName& name) {
  name.current = name.typed;
  name.derived = false;
}

bool has_mus_extension(const TuneFileName& name) {
  // substr throws for a start beyond the end; a start equal to the size gives an empty view, hence
  // false.
  if (name.extension_position > name.typed.size()) return false;
  // Only four characters are compared, so "tune.MUSIC" matches too.
  return std::string_view(name.typed).substr(name.extension_position, 4) == ".MUS";
}

bool has_mus_extension_in_another_case(const TuneFileName& name) {
  if (name.extension_position > name.typed.size()) return false;
  const std::string_view extension =
      std::string_view(name.typed).substr(name.extension_position, 4);
  return equal_ignoring_case(extension, ".MUS") && !has_mus_extension(name);
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  // Equal sizes keep b[i] in range in the loop below.
  if (a.size() != b.size()) return false;
  const auto fold = [](char c) {
    // Bytes outside a-z, including those above 0x7F, must match exactly, whatever the locale.
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
  };
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

}  // namespace tunes
