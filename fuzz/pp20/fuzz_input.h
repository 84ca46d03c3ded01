// Turns a fuzz input into a crunched file for the PP20 fuzz targets. Odd
// first bytes give the input as it is; even ones wrap the rest in a
// plausible frame (magic, a known table, a stream of whole words, a trailer
// with a small length and a skip count up to 31), which reaches the
// decoding loop far more often than raw bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pp20/pp20.h"

inline std::vector<uint8_t> fuzz_crunched_file(const uint8_t* data, size_t size) {
  if (size == 0 || (data[0] & 1) != 0) return std::vector<uint8_t>(data, data + size);
  if (size < 5) return {};
  const uint32_t length = 1 + (static_cast<uint32_t>(data[1]) << 8 | data[2]);
  const uint8_t skip = data[3] & 31;
  const uint32_t table = pp20::kPp20EfficiencyTables[data[4] % 5].bytes;
  std::vector<uint8_t> file = {'P',
                               'P',
                               '2',
                               '0',
                               static_cast<uint8_t>(table >> 24),
                               static_cast<uint8_t>(table >> 16),
                               static_cast<uint8_t>(table >> 8),
                               static_cast<uint8_t>(table)};
  file.insert(file.end(), data + 5, data + size);
  do {
    file.push_back(0);
  } while (file.size() % 4 != 0);
  file.push_back(static_cast<uint8_t>(length >> 16));
  file.push_back(static_cast<uint8_t>(length >> 8));
  file.push_back(static_cast<uint8_t>(length));
  file.push_back(skip);
  return file;
}
