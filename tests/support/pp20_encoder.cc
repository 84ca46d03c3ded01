// The test cruncher. The decoder rebuilds the data from its last byte to its
// first, so the data is crunched reversed: in reversed order every match
// copies from `distance` bytes earlier, as in any LZ77 scheme, and the
// decoder's first item is the reversed data's first byte.
#include "tests/support/pp20_encoder.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <random>

namespace test_support {

namespace {

constexpr uint32_t kMaximumLength = 0xFFFFFF;
constexpr uint32_t kShortWidth = 7;

using Widths = std::array<uint32_t, 4>;

Widths widths_of(uint32_t table) {
  return {table >> 24 & 0xFF, table >> 16 & 0xFF, table >> 8 & 0xFF, table & 0xFF};
}

bool fits(uint64_t offset, uint32_t width) {
  return width >= 40 || offset < (1ull << width);
}

/// One literal run, or one match before any splitting.
struct Token {
  bool literal = false;
  uint32_t length = 0;
  uint32_t distance = 0;
};

/// One encoded match: length and distance, and for code 3 whether it takes
/// the table's offset width (selector 1) or the short one.
struct Piece {
  uint32_t length = 0;
  uint32_t distance = 0;
  bool long_offset = false;
};

/// A way to encode one match token: one or two pieces and their bit count,
/// flag bits included.
struct Encoding {
  std::array<Piece, 2> pieces{};
  uint32_t piece_count = 0;
  uint64_t bits = 0;
};

bool encodable(const Piece& piece, const Widths& widths) {
  const uint64_t offset = piece.distance - 1;
  if (piece.length < 2) return false;
  if (piece.length <= 4) return !piece.long_offset && fits(offset, widths[piece.length - 2]);
  return fits(offset, piece.long_offset ? widths[3] : kShortWidth);
}

/// Code 3 with the short offset when it reaches, else the long one.
Piece natural_piece(uint32_t length, uint32_t distance) {
  return {length, distance, length >= 5 && !fits(distance - 1, kShortWidth)};
}

uint64_t piece_bits(const Piece& piece, const Widths& widths) {
  if (piece.length <= 4) return 2 + widths[piece.length - 2];
  const uint32_t width = piece.long_offset ? widths[3] : kShortWidth;
  return 2 + 1 + width + 3 * ((piece.length - 5) / 7 + 1);
}

uint64_t literal_bits(uint32_t count) {
  return 1 + 2 * ((count - 1) / 3 + 1) + 8ull * count;
}

/// The longest part of a match of `length` bytes at `distance` that one
/// piece can encode (0 when none).
uint32_t usable_length(uint32_t length, uint32_t distance, const Widths& widths) {
  if (length >= 5 && (encodable({length, distance, false}, widths) ||
                      encodable({length, distance, true}, widths))) {
    return length;
  }
  for (uint32_t piece = std::min<uint32_t>(length, 4); piece >= 2; --piece) {
    if (encodable({piece, distance, false}, widths)) return piece;
  }
  return 0;
}

/// `literal_at` lists positions (ascending) where no match may start; the
/// last `literal_tail` bytes are literals.
std::vector<Token> parse(std::span<const uint8_t> reversed, const Pp20EncoderOptions& options,
                         const Widths& widths, const std::vector<size_t>& literal_at,
                         size_t literal_tail) {
  const size_t size = reversed.size();
  const size_t match_end = size - std::min(size, literal_tail);
  uint64_t window = 1;
  for (uint32_t code = 0; code < 4; ++code) {
    window = std::max<uint64_t>(window, 1ull << std::min<uint32_t>(widths[code], 24));
  }
  window = std::max<uint64_t>(window, 1ull << kShortWidth);

  std::vector<int64_t> head(65536, -1);
  std::vector<int64_t> previous(size, -1);
  auto insert = [&](size_t position) {
    if (position + 1 >= size) return;
    const uint32_t key = reversed[position] | static_cast<uint32_t>(reversed[position + 1]) << 8;
    previous[position] = head[key];
    head[key] = static_cast<int64_t>(position);
  };

  std::vector<Token> tokens;
  auto add_literal = [&]() {
    if (tokens.empty() || !tokens.back().literal) tokens.push_back({true, 0, 0});
    ++tokens.back().length;
  };

  size_t position = 0;
  auto forced = literal_at.begin();
  while (position < size) {
    uint32_t best_length = 0;
    uint32_t best_distance = 0;
    while (forced != literal_at.end() && *forced < position) ++forced;
    const bool literal_forced = forced != literal_at.end() && *forced == position;
    if (!options.literals_only && !literal_forced && position + 1 < match_end) {
      const uint32_t key = reversed[position] | static_cast<uint32_t>(reversed[position + 1]) << 8;
      const size_t most = match_end - position;
      int64_t candidate = head[key];
      for (uint32_t depth = 0; candidate >= 0 && depth < options.search_depth; ++depth) {
        const size_t distance = position - static_cast<size_t>(candidate);
        if (distance > window) break;
        size_t length = 0;
        while (length < most && reversed[candidate + length] == reversed[position + length]) {
          ++length;
        }
        const uint32_t usable =
            usable_length(static_cast<uint32_t>(length), static_cast<uint32_t>(distance), widths);
        if (usable > best_length) {
          best_length = usable;
          best_distance = static_cast<uint32_t>(distance);
          if (usable == most) break;
        }
        candidate = previous[static_cast<size_t>(candidate)];
      }
    }
    if (best_length >= 2) {
      tokens.push_back({false, best_length, best_distance});
      for (uint32_t i = 0; i < best_length; ++i) insert(position + i);
      position += best_length;
    } else {
      add_literal();
      insert(position);
      ++position;
    }
  }
  return tokens;
}

/// The encodings a match token may take: as found, with the other selector,
/// or split in two at a few places.
std::vector<Encoding> encodings_of(const Token& token, bool after_literal, const Widths& widths) {
  std::vector<Encoding> result;
  const uint64_t first_flag = after_literal ? 0 : 1;
  auto add_single = [&](const Piece& piece) {
    if (!encodable(piece, widths)) return;
    result.push_back({{piece, Piece{}}, 1, first_flag + piece_bits(piece, widths)});
  };
  const Piece natural = natural_piece(token.length, token.distance);
  add_single(natural);
  if (token.length >= 5) add_single({token.length, token.distance, !natural.long_offset});
  for (uint32_t first = 2; first <= 7 && first + 2 <= token.length; ++first) {
    const Piece one = natural_piece(first, token.distance);
    const Piece two = natural_piece(token.length - first, token.distance);
    if (!encodable(one, widths) || !encodable(two, widths)) continue;
    result.push_back(
        {{one, two}, 2, first_flag + piece_bits(one, widths) + 1 + piece_bits(two, widths)});
  }
  return result;
}

/// Bits written one by one into the stream's words, the first word first.
struct BitSink {
  std::vector<uint32_t> words;
  uint64_t position = 0;

  void put(uint32_t bit) {
    if (bit) words[position >> 5] |= 1u << (position & 31);
    ++position;
  }
  void put_value(uint32_t value, uint32_t count) {
    for (uint32_t bit = count; bit-- > 0;) put(bit < 32 ? value >> bit & 1 : 0);
  }
};

std::vector<uint8_t> file_from_words(const std::vector<uint32_t>& words, uint32_t table,
                                     uint32_t decrunched_length, uint8_t skip) {
  std::vector<uint8_t> file;
  file.reserve(12 + 4 * words.size());
  auto put_word = [&](uint32_t word) {
    for (int shift = 24; shift >= 0; shift -= 8)
      file.push_back(static_cast<uint8_t>(word >> shift));
  };
  put_word(0x50503230);  // "PP20"
  put_word(table);
  // The first word read lies highest in the file, just below the trailer.
  for (size_t k = words.size(); k-- > 0;) put_word(words[k]);
  put_word(decrunched_length << 8 | skip);
  return file;
}

/// Picks an encoding per match (choice 0 is the one as found) so the stream
/// leaves `skip_count` padding bits; false when no choice does. Fills the
/// stream's bit count and the skip count.
bool choose_encodings(const std::vector<Token>& tokens, const Widths& widths,
                      std::optional<uint8_t> skip_count,
                      std::vector<std::vector<Encoding>>& encodings, std::vector<uint8_t>& choice,
                      uint64_t& total_bits, uint32_t& skip) {
  // Every match token's encodings; choice 0 is the one as found.
  encodings.assign(tokens.size(), {});
  total_bits = 0;
  for (size_t k = 0; k < tokens.size(); ++k) {
    if (tokens[k].literal) {
      total_bits += literal_bits(tokens[k].length);
    } else {
      encodings[k] = encodings_of(tokens[k], k > 0 && tokens[k - 1].literal, widths);
      assert(!encodings[k].empty());
      total_bits += encodings[k][0].bits;
    }
  }
  choice.assign(tokens.size(), 0);

  skip = static_cast<uint32_t>((32 - total_bits % 32) % 32);
  if (skip_count && *skip_count != skip) {
    // Choose one encoding per match so the bit count is -skip modulo 32:
    // reachable[k + 1][r] holds 1 + the choice at token k that reaches
    // residue r, 0 when r cannot be reached.
    const uint32_t wanted = (32 - *skip_count) % 32;
    std::vector<std::array<uint8_t, 32>> reachable(tokens.size() + 1);
    reachable[0].fill(0);
    reachable[0][0] = 1;
    for (size_t k = 0; k < tokens.size(); ++k) {
      reachable[k + 1].fill(0);
      for (uint32_t residue = 0; residue < 32; ++residue) {
        if (reachable[k][residue] == 0) continue;
        if (tokens[k].literal) {
          reachable[k + 1][(residue + literal_bits(tokens[k].length)) % 32] = 1;
          continue;
        }
        for (size_t option = 0; option < encodings[k].size(); ++option) {
          uint8_t& slot = reachable[k + 1][(residue + encodings[k][option].bits) % 32];
          if (slot == 0) slot = static_cast<uint8_t>(option + 1);
        }
      }
    }
    if (reachable[tokens.size()][wanted] == 0) return false;
    uint32_t residue = wanted;
    total_bits = 0;
    for (size_t k = tokens.size(); k-- > 0;) {
      const uint64_t bits = tokens[k].literal ? literal_bits(tokens[k].length)
                                              : encodings[k][reachable[k + 1][residue] - 1].bits;
      if (!tokens[k].literal) choice[k] = static_cast<uint8_t>(reachable[k + 1][residue] - 1);
      total_bits += bits;
      residue = static_cast<uint32_t>((residue + 32 - bits % 32) % 32);
    }
    skip = *skip_count;
  }
  return true;
}

}  // namespace

std::optional<std::vector<uint8_t>> pp20_encode(std::span<const uint8_t> data,
                                                const Pp20EncoderOptions& options,
                                                Pp20EncoderStats* stats) {
  Pp20EncoderStats counted;
  if (data.empty() || data.size() > kMaximumLength) return std::nullopt;
  if (options.skip_count && *options.skip_count > 31) return std::nullopt;
  const Widths widths = widths_of(options.table);
  const std::vector<uint8_t> reversed(data.rbegin(), data.rend());
  // A skip count out of reach of one parse is usually within reach of
  // another. With all widths odd (the "fast" table) the parity of the bit
  // count hardly changes with the encodings of short matches, but it does
  // when the stream ends with a literal run instead of a match; after that
  // each retry turns one more match into literal bytes.
  std::vector<size_t> literal_at;
  size_t literal_tail = 0;
  std::vector<Token> tokens;
  std::vector<std::vector<Encoding>> encodings;
  std::vector<uint8_t> choice;
  uint64_t total_bits = 0;
  uint32_t skip = 0;
  for (;;) {
    tokens = parse(reversed, options, widths, literal_at, literal_tail);
    if (choose_encodings(tokens, widths, options.skip_count, encodings, choice, total_bits, skip)) {
      break;
    }
    if (literal_tail == 0) {
      literal_tail = 1;
      continue;
    }
    // The next match from the start becomes literals; give up when there is
    // none left.
    const size_t retries = literal_at.size();
    size_t start = 0;
    size_t matches_seen = 0;
    bool found = false;
    for (const Token& token : tokens) {
      if (!token.literal && matches_seen++ == retries) {
        found = true;
        break;
      }
      start += token.length;
    }
    if (!found || retries >= 200) return std::nullopt;
    literal_at.push_back(start);
    std::sort(literal_at.begin(), literal_at.end());
  }

  BitSink sink;
  sink.words.assign((skip + total_bits) / 32, 0);
  for (uint32_t i = 0; i < skip; ++i) sink.put(1);
  size_t next_byte = 0;
  for (size_t k = 0; k < tokens.size(); ++k) {
    const Token& token = tokens[k];
    if (token.literal) {
      sink.put(0);
      uint32_t rest = token.length - 1;
      for (;;) {
        const uint32_t group = std::min<uint32_t>(rest, 3);
        sink.put_value(group, 2);
        rest -= group;
        if (group < 3) break;
      }
      for (uint32_t i = 0; i < token.length; ++i) sink.put_value(reversed[next_byte++], 8);
      ++counted.literal_runs;
      counted.longest_literal_run = std::max<uint64_t>(counted.longest_literal_run, token.length);
      continue;
    }
    const Encoding& encoding = encodings[k][choice[k]];
    for (uint32_t p = 0; p < encoding.piece_count; ++p) {
      const Piece& piece = encoding.pieces[p];
      if (p > 0 || k == 0 || !tokens[k - 1].literal) sink.put(1);
      const uint32_t offset = piece.distance - 1;
      if (offset == 0) ++counted.offset_zero;
      ++counted.matches[std::min<uint32_t>(piece.length - 2, 3)];
      if (piece.length <= 4) {
        sink.put_value(piece.length - 2, 2);
        sink.put_value(offset, widths[piece.length - 2]);
        continue;
      }
      sink.put_value(3, 2);
      sink.put(piece.long_offset ? 1 : 0);
      sink.put_value(offset, piece.long_offset ? widths[3] : kShortWidth);
      ++(piece.long_offset ? counted.long_offsets : counted.short_offsets);
      uint32_t rest = piece.length - 5;
      uint64_t groups = 0;
      for (;;) {
        const uint32_t group = std::min<uint32_t>(rest, 7);
        sink.put_value(group, 3);
        ++groups;
        rest -= group;
        if (group < 7) break;
      }
      counted.most_length_groups = std::max(counted.most_length_groups, groups);
    }
    next_byte += token.length;
  }
  assert(sink.position == skip + total_bits && sink.position % 32 == 0);
  if (stats != nullptr) *stats = counted;
  return file_from_words(sink.words, options.table, static_cast<uint32_t>(data.size()),
                         static_cast<uint8_t>(skip));
}

std::vector<uint8_t> pp20_file_from_bits(std::string_view bits, uint32_t decrunched_length,
                                         uint32_t table, std::optional<uint8_t> skip) {
  const uint64_t count = static_cast<uint64_t>(std::count(bits.begin(), bits.end(), '0') +
                                               std::count(bits.begin(), bits.end(), '1'));
  const uint32_t padding = skip ? *skip : static_cast<uint32_t>((32 - count % 32) % 32);
  BitSink sink;
  sink.words.assign((padding + count + 31) / 32, 0);
  for (uint32_t i = 0; i < padding && i < 32 * sink.words.size(); ++i) sink.put(1);
  for (const char bit : bits) {
    if (bit == '0' || bit == '1') sink.put(bit == '1');
  }
  return file_from_words(sink.words, table, decrunched_length, static_cast<uint8_t>(padding));
}

std::vector<uint8_t> pp20_sample_data(Pp20SampleKind kind, size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> data;
  data.reserve(size);
  auto random_bytes = [&](size_t count) {
    for (size_t i = 0; i < count && data.size() < size; ++i) {
      data.push_back(static_cast<uint8_t>(random()));
    }
  };
  static constexpr std::string_view kWords[] = {"the ",     "sid ",  "voice ", "gate ", "PP20 ",
                                                "pattern ", "M.K. ", "\n",     "tune ", "of "};
  auto mixed_piece = [&]() {
    switch (random() % 6) {
      case 0:  // a run of one byte
        data.insert(data.end(), std::min<size_t>(2 + random() % 300, size - data.size()),
                    static_cast<uint8_t>(random()));
        break;
      case 1:  // random stretch
        random_bytes(1 + random() % 64);
        break;
      case 2:  // a repeat from up to 8 KB back
        if (data.size() > 16) {
          const size_t back = 1 + random() % std::min<size_t>(data.size(), 8192);
          const size_t start = data.size() - back;
          const size_t count = std::min<size_t>(2 + random() % 200, size - data.size());
          for (size_t i = 0; i < count; ++i) data.push_back(data[start + i]);
        }
        break;
      default:  // words
        for (int i = 0, n = 1 + static_cast<int>(random() % 12); i < n && data.size() < size; ++i) {
          for (const char c : kWords[random() % std::size(kWords)]) {
            if (data.size() < size) data.push_back(static_cast<uint8_t>(c));
          }
        }
    }
  };
  switch (kind) {
    case Pp20SampleKind::kRandom: random_bytes(size); break;
    case Pp20SampleKind::kRepetitive:
      while (data.size() < size) {
        const uint8_t value = static_cast<uint8_t>(random());
        if (random() % 2) {
          data.insert(data.end(), std::min<size_t>(1 + random() % 1000, size - data.size()), value);
        } else {
          const uint8_t other = static_cast<uint8_t>(random());
          for (size_t i = 0, n = 2 + random() % 500; i < n && data.size() < size; ++i) {
            data.push_back(i % 2 ? other : value);
          }
        }
      }
      break;
    case Pp20SampleKind::kIncompressiblePrefix:
      random_bytes(std::min<size_t>(size / 4, 4096));
      [[fallthrough]];
    case Pp20SampleKind::kMixed:
      while (data.size() < size) mixed_piece();
      break;
  }
  return data;
}

}  // namespace test_support
