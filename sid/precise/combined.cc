// Combined waveforms: the chip output with the pull rule, the shapes and
// the band-limited tables (see combined.h).
#include "sid/precise/combined.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace sid::precise {
namespace {

constexpr uint32_t kCellMask = kCombinedCells - 1;
constexpr uint32_t kBlocks = kCombinedCells / kCombinedBlock;
constexpr uint32_t kPrefixRow = kMaxCombinedHarmonics + 1;
constexpr uint32_t kMaxTableSize = uint32_t{1} << kMaxCombinedTableLog2;
/// Points of the kernel's tabulated response over its pass and transition
/// bands.
constexpr uint32_t kResponsePoints = 1024;

/// The 12-bit output of cell `cell` (the accumulator's bits 23-11) with the
/// pulse high, for a shape index's waveforms and model.
uint16_t cell_output(uint32_t shape, uint32_t cell) {
  const ChipModel model = shape >= 6 ? ChipModel::kMos8580 : ChipModel::kMos6581;
  const uint32_t waves = ((shape % 6) >> 1) + 1;  // bit 0 triangle, bit 1 sawtooth
  const bool inverted = (shape & 1) != 0;
  uint32_t value = 0xFFF;
  if ((waves & 1) != 0) {
    const bool invert = (((cell >> 12) & 1) != 0) != inverted;
    value &= (cell & 0xFFF) ^ (invert ? 0xFFFu : 0u);
  }
  if ((waves & 2) != 0) value &= cell >> 1;
  return pull_down(static_cast<uint16_t>(value), nearest_pull(model));
}

/// e^(-2 pi i k cell / 8192) from the roots.
inline std::complex<double> root(const CombinedSetup& setup, uint32_t k, uint32_t cell) {
  return setup.roots[(k * cell) & kCellMask];
}

/// Makes sure the shape's prefix sums hold harmonics 0 .. `harmonics`: its
/// cells on first use, then the harmonics above those summed before (at
/// least twice as many, up to the cap), so that a shape costs what its
/// notes need (the sums of all 513 harmonics take some 4 million steps).
void extend_shape(const CombinedSetup& setup, uint32_t index, CombinedShape& shape,
                  uint32_t harmonics) {
  if (!shape.built) {
    shape.high.resize(kCombinedCells);
    for (uint32_t cell = 0; cell < kCombinedCells; ++cell)
      shape.high[cell] = centred_output(cell_output(index, cell));
    shape.prefix.assign(static_cast<size_t>(kBlocks + 1) * kPrefixRow, {});
    shape.summed = 0;
    shape.built = true;
  }
  if (harmonics < shape.summed) return;
  const uint32_t first = shape.summed;
  const uint32_t end =
      std::min(kPrefixRow, std::max({harmonics + 1, 2 * shape.summed, uint32_t{16}}));
  std::vector<std::complex<double>> sum(end - first);
  for (uint32_t cell = 0; cell < kCombinedCells; ++cell) {
    if (cell % kCombinedBlock == 0) {
      std::complex<float>* row =
          shape.prefix.data() + static_cast<size_t>(cell / kCombinedBlock) * kPrefixRow + first;
      for (uint32_t k = 0; k < end - first; ++k) row[k] = std::complex<float>(sum[k]);
    }
    const double lift = static_cast<double>(shape.high[cell]) + 1.0;
    if (lift == 0.0) continue;
    for (uint32_t k = first; k < end; ++k) sum[k - first] += lift * root(setup, k, cell);
  }
  std::complex<float>* last =
      shape.prefix.data() + static_cast<size_t>(kBlocks) * kPrefixRow + first;
  for (uint32_t k = 0; k < end - first; ++k) last[k] = std::complex<float>(sum[k]);
  shape.summed = end;
}

/// In-place radix-2 FFT of data[0 .. n) (n a power of two up to 8192) with
/// the setup's roots: forward e^(-2 pi i k j / n), inverse e^(+...). The
/// products are written out in reals (std::complex's operator* checks for
/// infinities on every call).
void fft(const CombinedSetup& setup, std::complex<double>* data, uint32_t n, bool inverse) {
  for (uint32_t i = 1, j = 0; i < n; ++i) {
    uint32_t bit = n >> 1;
    for (; (j & bit) != 0; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(data[i], data[j]);
  }
  const double sign = inverse ? -1.0 : 1.0;
  for (uint32_t length = 2; length <= n; length <<= 1) {
    const uint32_t stride = kCombinedCells / length;
    const uint32_t half = length / 2;
    for (uint32_t start = 0; start < n; start += length) {
      std::complex<double>* a = data + start;
      std::complex<double>* b = a + half;
      for (uint32_t k = 0; k < half; ++k) {
        const std::complex<double> w = setup.roots[static_cast<size_t>(k) * stride];
        const double wr = w.real();
        const double wi = sign * w.imag();
        const double br = b[k].real() * wr - b[k].imag() * wi;
        const double bi = b[k].real() * wi + b[k].imag() * wr;
        const double ar = a[k].real();
        const double ai = a[k].imag();
        a[k] = {ar + br, ai + bi};
        b[k] = {ar - br, ai - bi};
      }
    }
  }
}

/// The real part of x y.
inline double real_product(std::complex<double> x, std::complex<double> y) {
  return x.real() * y.real() - x.imag() * y.imag();
}

/// x y, written out.
inline std::complex<double> product(std::complex<double> x, std::complex<double> y) {
  return {x.real() * y.real() - x.imag() * y.imag(), x.real() * y.imag() + x.imag() * y.real()};
}

/// The kernel's gain at `frequency` (a fraction of the output rate).
double response_at(const CombinedSetup& setup, double frequency) {
  const double position = frequency / setup.response_spacing;
  if (!(position < static_cast<double>(kResponsePoints))) return 0.0;
  const uint32_t j = static_cast<uint32_t>(position);
  const double t = position - static_cast<double>(j);
  return setup.response[j] + t * (setup.response[j + 1] - setup.response[j]);
}

/// The band's exclusive top: the first frequency register above it.
uint32_t band_top(uint16_t band) {
  if (band < 32) return uint32_t{band} + 1;
  const uint32_t shift = band / 16 - 1;
  const uint32_t mantissa = band % 16 + 16;
  return (mantissa + 1) << shift;
}

}  // namespace

uint16_t chip_output(const Oscillator& oscillator, uint32_t accumulator,
                     uint32_t modulator_accumulator, ChipModel model) {
  const uint16_t output = waveform_output(oscillator, accumulator, modulator_accumulator);
  if (!combines_waveforms(oscillator.control)) return output;
  return pull_down(output, nearest_pull(model));
}

void setup_combined(CombinedSetup& setup, uint32_t output_rate, uint32_t clock_hz) {
  if (setup.ready && setup.output_rate == output_rate && setup.clock_hz == clock_hz) return;
  setup.output_rate = output_rate;
  setup.clock_hz = clock_hz;
  setup.kernel = blep_kernel(output_rate);
  setup.stop = setup.kernel.cutoff + setup.kernel.transition;
  setup.response_spacing = setup.stop / kResponsePoints;
  setup.response.assign(kResponsePoints + 1, 0.0);
  blep_response(setup.kernel, setup.response_spacing, setup.response);
  if (setup.roots.size() != kCombinedCells) {
    setup.roots.resize(kCombinedCells);
    for (uint32_t j = 0; j < kCombinedCells; ++j) {
      const double angle = -2.0 * std::numbers::pi * static_cast<double>(j) / kCombinedCells;
      setup.roots[j] = {std::cos(angle), std::sin(angle)};
    }
    setup.cell_factor.resize(kPrefixRow);
    setup.cell_factor[0] = 1.0 / kCombinedCells;
    for (uint32_t k = 1; k < kPrefixRow; ++k) {
      const double x = std::numbers::pi * static_cast<double>(k) / kCombinedCells;
      setup.cell_factor[k] = std::polar(std::sin(x) / x / kCombinedCells, -x);
    }
    setup.work.resize(kMaxTableSize);
    setup.changes.resize(kCombinedCells + 2);
  }
  setup.ready = true;
}

uint16_t combined_band(uint16_t frequency) {
  if (frequency < 32) return frequency;
  const uint32_t shift = static_cast<uint32_t>(std::bit_width(frequency)) - 5;
  return static_cast<uint16_t>(16 * shift + (frequency >> shift));
}

CombinedKey combined_key(uint8_t control, uint16_t pulse_width, uint16_t frequency, ChipModel model,
                         bool inverted) {
  const bool triangle = (control & kTriangleBit) != 0;
  const bool sawtooth = (control & kSawtoothBit) != 0;
  // Pulse alone with one other waveform: the other, gated. The pulse with
  // neither cannot combine (uses_combined_tables is false then).
  const uint32_t waves = (triangle ? 1u : 0u) | (sawtooth ? 2u : 0u);
  CombinedKey key;
  key.shape = static_cast<uint8_t>((model == ChipModel::kMos8580 ? 6 : 0) + (waves - 1) * 2 +
                                   (inverted && triangle ? 1 : 0));
  key.gate = (control & kPulseBit) != 0 ? pulse_width : 0;
  key.band = combined_band(frequency);
  return key;
}

namespace {

/// The harmonics and the length (log2) of a table for a band: the most
/// harmonics whose K x the band's top stays below the stop band.
struct TableSize {
  /// The band's top (a fraction of the output rate), or the frequency at
  /// which the kernel's gains are taken for the harmonics.
  double top = 0.0;
  uint32_t harmonics = 0;
  uint32_t size_log2 = kMinCombinedTableLog2;
};

TableSize table_size(const CombinedSetup& setup, uint16_t band) {
  TableSize size;
  const double top_hz =
      static_cast<double>(band_top(band)) * static_cast<double>(setup.clock_hz) / 16777216.0;
  // Below the frequency whose kMaxCombinedHarmonics-th harmonic reaches the
  // stop band, the kernel is taken as if at that frequency: the harmonics
  // roll off as the kernel does, ending at the last one kept, so that the
  // table's kernel stays as short as the engine's.
  size.top =
      std::max(top_hz / static_cast<double>(setup.output_rate), setup.stop / kMaxCombinedHarmonics);
  size.harmonics = static_cast<uint32_t>(
      std::min<double>(kMaxCombinedHarmonics, std::floor(setup.stop / size.top)));
  while ((uint32_t{1} << size.size_log2) < kCombinedPointsPerHarmonic * size.harmonics) {
    ++size.size_log2;
  }
  return size;
}

/// Operations of making a table afresh (its sums and its inverse FFT).
uint64_t making_cost(const TableSize& size, uint16_t gate) {
  const uint64_t points = uint64_t{1} << size.size_log2;
  return points * size.size_log2 * 6 +
         uint64_t{size.harmonics + 1} * ((2u * gate) % kCombinedBlock) * 4;
}

/// Reach in cells of a cell's band-limited pulse: the kernel's half-width
/// at the band's top, in cells, and two more.
uint32_t pulse_reach(const CombinedSetup& setup, const TableSize& size) {
  const double reach = static_cast<double>(setup.kernel.half_width) * size.top * kCombinedCells;
  return static_cast<uint32_t>(std::min<double>(kCombinedCells, std::ceil(reach))) + 2;
}

void make_table(CombinedSetup& setup, CombinedTable& table, const CombinedKey& key) {
  CombinedShape& shape = setup.shapes[key.shape];
  const TableSize size_of = table_size(setup, key.band);
  const uint32_t harmonics = size_of.harmonics;
  extend_shape(setup, key.shape, shape, harmonics);
  const uint32_t size = uint32_t{1} << size_of.size_log2;

  // The gated sums: the cells from 2 x gate on (the pulse high there),
  // lifted by their value + 1 above the -1 of every cell.
  const uint32_t from = 2u * key.gate;
  const uint32_t block = from / kCombinedBlock;
  const std::complex<float>* all = shape.prefix.data() + static_cast<size_t>(kBlocks) * kPrefixRow;
  const std::complex<float>* below = shape.prefix.data() + static_cast<size_t>(block) * kPrefixRow;
  std::complex<double>* x = setup.work.data();
  std::fill_n(x, size, std::complex<double>{});
  for (uint32_t k = 0; k <= harmonics; ++k) {
    std::complex<double> sum = std::complex<double>(all[k]) - std::complex<double>(below[k]);
    for (uint32_t cell = block * kCombinedBlock; cell < from; ++cell) {
      const double lift = static_cast<double>(shape.high[cell]) + 1.0;
      if (lift != 0.0) sum -= lift * root(setup, k, cell);
    }
    if (k == 0) sum -= static_cast<double>(kCombinedCells);
    const double gain = response_at(setup, static_cast<double>(k) * size_of.top);
    const std::complex<double> coefficient = product(sum, setup.cell_factor[k]) * gain;
    x[k] = coefficient;
    if (k != 0) x[size - k] = std::conj(coefficient);
  }
  fft(setup, x, size, true);

  table.values.resize(size + 3);
  for (uint32_t n = 0; n < size; ++n) table.values[n + 1] = static_cast<float>(x[n].real());
  table.values[0] = table.values[size];
  table.values[size + 1] = table.values[1];
  table.values[size + 2] = table.values[2];
  table.shift = 32 - size_of.size_log2;
  table.fraction_scale = std::ldexp(1.0f, -static_cast<int>(table.shift));
  table.points = static_cast<float>(size);
  table.harmonics = harmonics;
  if (!(table.built && table.key.band == key.band)) table.pulse.clear();
  table.key = key;
  table.updates = 0;
  table.built = true;
}

/// The band-limited pulse of one cell (its value from cell 0 to 1 minus
/// -1 elsewhere, through the table's harmonics and weights) at cell offsets
/// -reach .. reach.
void make_pulse(const CombinedSetup& setup, CombinedTable& table, uint32_t reach) {
  const TableSize size_of = table_size(setup, table.key.band);
  table.pulse_reach = reach;
  table.pulse.assign(2 * static_cast<size_t>(reach) + 1, 0.0f);
  std::vector<std::complex<double>> weighted(table.harmonics + 1);
  for (uint32_t k = 0; k <= table.harmonics; ++k) {
    weighted[k] = setup.cell_factor[k] * response_at(setup, static_cast<double>(k) * size_of.top);
  }
  // The pulse over cell 0 is symmetric about the cell's middle: its value
  // at offset j equals the one at 1 - j.
  for (uint32_t i = 0; i <= reach; ++i) {
    // Offset j = i - reach, taken modulo the period for the roots.
    const uint32_t offset = (i + kCombinedCells - reach) & kCellMask;
    double value = weighted[0].real();
    for (uint32_t k = 1; k <= table.harmonics; ++k) {
      // e^(+2 pi i k j / 8192) is the conjugate root.
      value += 2.0 * real_product(weighted[k], std::conj(root(setup, k, offset)));
    }
    table.pulse[i] = static_cast<float>(value);
    if (2 * reach + 1 - i < table.pulse.size()) table.pulse[2 * reach + 1 - i] = table.pulse[i];
  }
}

/// Operations of a pulse-width update of `table` to `gate`; 0 when the
/// update cannot be made (the pulse would wrap round the period).
uint64_t update_cost(const CombinedSetup& setup, const CombinedTable& table, uint16_t gate) {
  const TableSize size_of = table_size(setup, table.key.band);
  const uint32_t reach = pulse_reach(setup, size_of);
  const uint32_t cells = 2u * static_cast<uint32_t>(std::abs(int{gate} - int{table.key.gate}));
  if (cells + 2 * reach >= kCombinedCells) return 0;
  const uint32_t ratio = kCombinedCells >> (32 - table.shift);
  uint64_t cost = uint64_t{cells} * (2 * reach / ratio + 1) * 2;
  // The pulse is worked out once per band; a width that moves once is
  // likely to go on moving, so an eighth of it is counted.
  if (table.pulse.empty()) cost += (uint64_t{reach} + 1) * (table.harmonics + 1) * 4 / 8;
  return cost;
}

/// Moves the table's pulse width to `gate`: each point takes the change of
/// the cells between the two widths times their pulses.
void update_gate(CombinedSetup& setup, CombinedTable& table, uint16_t gate) {
  const TableSize size_of = table_size(setup, table.key.band);
  const uint32_t reach = pulse_reach(setup, size_of);
  if (table.pulse.empty() || table.pulse_reach != reach) make_pulse(setup, table, reach);
  const CombinedShape& shape = setup.shapes[table.key.shape];
  const uint32_t old_from = 2u * table.key.gate;
  const uint32_t new_from = 2u * gate;
  // Cells [first, last) go high -> low (sign -1) when the width grows, low
  // -> high (+1) when it shrinks.
  const uint32_t first = std::min(old_from, new_from);
  const uint32_t last = std::max(old_from, new_from);
  const float sign = new_from > old_from ? -1.0f : 1.0f;
  const uint32_t size = uint32_t{1} << (32 - table.shift);
  const uint32_t ratio = kCombinedCells / size;
  // Points whose cell position n x ratio lies within reach of a changed
  // cell, taken as unwrapped numbers from n0 (possibly negative).
  const int64_t r = ratio;
  const int64_t low = static_cast<int64_t>(first) - reach;
  const int64_t n0 = low >= 0 ? (low + r - 1) / r : -((-low) / r);
  const int64_t n1 = (static_cast<int64_t>(last) - 1 + reach) / r;
  // Cell by cell: the points within its reach take its change times its
  // pulse (a contiguous multiply-add when the table has a point per cell).
  float* change = setup.changes.data();
  const size_t points = static_cast<size_t>(n1 - n0 + 1);
  std::fill_n(change, points, 0.0f);
  for (uint32_t cell = first; cell < last; ++cell) {
    const float lift = shape.high[cell] + 1.0f;
    if (lift == 0.0f) continue;
    const int64_t c = cell;
    // Points n with |n r - cell| <= reach.
    const int64_t from = c - reach >= 0 ? (c - reach + r - 1) / r : -((reach - c) / r);
    const int64_t to = (c + reach) / r;
    const float* pulse = table.pulse.data() + (from * r - c + reach);
    float* out = change + (from - n0);
    const int64_t count = to - from + 1;
    if (r == 1) {
      for (int64_t j = 0; j < count; ++j) out[j] += lift * pulse[j];
    } else {
      for (int64_t j = 0; j < count; ++j) out[j] += lift * pulse[j * r];
    }
  }
  for (size_t j = 0; j < points; ++j) {
    const int64_t n = n0 + static_cast<int64_t>(j);
    table.values[static_cast<size_t>(n & static_cast<int64_t>(size - 1)) + 1] += sign * change[j];
  }
  table.values[0] = table.values[size];
  table.values[size + 1] = table.values[1];
  table.values[size + 2] = table.values[2];
  table.key.gate = gate;
  ++table.updates;
}

}  // namespace

void select_combined_table(CombinedSetup& setup, CombinedVoice& voice, size_t variant,
                           const CombinedKey& key) {
  ++voice.uses;
  const uint8_t other = voice.selected[1 - variant];
  auto select = [&](size_t entry) {
    voice.selected[variant] = static_cast<uint8_t>(entry);
    voice.entries[entry].last_use = voice.uses;
  };
  for (size_t e = 0; e < kCombinedCacheEntries; ++e) {
    const CombinedTable& table = voice.entries[e];
    if (table.built && table.key == key) {
      select(e);
      return;
    }
  }
  // A kept table of the same shape and band: moved to the new pulse width
  // when that is cheaper than making one.
  const TableSize size_of = table_size(setup, key.band);
  const uint64_t make = making_cost(size_of, key.gate);
  size_t best = kCombinedCacheEntries;
  uint64_t best_cost = make;
  for (size_t e = 0; e < kCombinedCacheEntries; ++e) {
    const CombinedTable& table = voice.entries[e];
    if (!table.built || e == other || table.key.shape != key.shape || table.key.band != key.band ||
        table.updates >= kCombinedRefresh) {
      continue;
    }
    const uint64_t cost = update_cost(setup, table, key.gate);
    if (cost != 0 && cost < best_cost) {
      best = e;
      best_cost = cost;
    }
  }
  if (best != kCombinedCacheEntries) {
    update_gate(setup, voice.entries[best], key.gate);
    select(best);
    return;
  }
  // Otherwise a table is made, in an unused entry or the least recently
  // used one (not the other variant's).
  size_t victim = kCombinedCacheEntries;
  for (size_t e = 0; e < kCombinedCacheEntries; ++e) {
    if (e == other) continue;
    const CombinedTable& table = voice.entries[e];
    if (!table.built) {
      victim = e;
      break;
    }
    if (victim == kCombinedCacheEntries || table.last_use < voice.entries[victim].last_use) {
      victim = e;
    }
  }
  make_table(setup, voice.entries[victim], key);
  select(victim);
}

}  // namespace sid::precise
