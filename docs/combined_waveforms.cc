// Prints the README's figure of the combined waveforms: for $30, $50, $60
// and $70 (pulse width $800), one period of the AND of the waveforms and of
// the output on the 6581 and on the 8580 after the pull rule
// (sid/precise/combined.h), as text plots, with each one's level: its RMS
// about its mean, relative to a full sawtooth's, and its peak.
//   build/test/docs/korven_combined_figure
// (the test Docs.ReadmeShowsTheCombinedWaveformsFigure compares it with the
// README).
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "sid/precise/combined.h"

namespace {

using sid::precise::ChipModel;

constexpr uint32_t kColumns = 32;
constexpr int kRows = 8;
constexpr uint32_t kCells = sid::precise::kCombinedCells;

/// The 12-bit output at each cell (accumulator bits 23-11) of a control
/// register's waveforms: the AND alone (pulled = false) or pulled by the
/// model's rule.
std::array<uint16_t, kCells> period(uint8_t control, bool pulled, ChipModel model) {
  sid::precise::Oscillator o;
  o.control = control;
  o.pulse_width = 0x800;
  std::array<uint16_t, kCells> values{};
  for (uint32_t cell = 0; cell < kCells; ++cell) {
    const uint32_t accumulator = cell << 11;
    values[cell] = pulled ? sid::precise::chip_output(o, accumulator, 0, model)
                          : sid::precise::waveform_output(o, accumulator, 0);
  }
  return values;
}

/// RMS about the mean, in dB relative to a full sawtooth's (one from -1 to
/// +1 has an RMS of 1 / sqrt(3)); centred values as the engine plays them.
double level_db(const std::array<uint16_t, kCells>& values) {
  double sum = 0.0, square = 0.0;
  for (const uint16_t v : values) {
    const double x = (v - 2047.5) / 2047.5;
    sum += x;
    square += x * x;
  }
  const double mean = sum / kCells;
  const double variance = square / kCells - mean * mean;
  if (variance <= 1e-12) return -200.0;
  return 10.0 * std::log10(variance * 3.0);
}

/// Row r of a plot: '#' where a column's cells reach the row's eighth of
/// the 12-bit range.
std::string plot_row(const std::array<uint16_t, kCells>& values, int row) {
  std::string line;
  for (uint32_t c = 0; c < kColumns; ++c) {
    bool hit = false;
    for (uint32_t cell = c * kCells / kColumns; cell < (c + 1) * kCells / kColumns; ++cell) {
      hit = hit || values[cell] / 512 == row;
    }
    line += hit ? '#' : ' ';
  }
  return line;
}

std::string describe(const std::array<uint16_t, kCells>& values) {
  uint16_t peak = 0;
  for (const uint16_t v : values) peak = v > peak ? v : peak;
  char text[64];
  if (peak == 0) {
    std::snprintf(text, sizeof text, "silent");
  } else {
    std::snprintf(text, sizeof text, "%+.1f dB, peak $%03X", level_db(values), unsigned{peak});
  }
  return text;
}

}  // namespace

int main() {
  struct Combination {
    uint8_t control;
    const char* name;
  };
  const Combination combinations[] = {
      {0x30, "$30 triangle + sawtooth"},
      {0x50, "$50 triangle + pulse"},
      {0x60, "$60 sawtooth + pulse"},
      {0x70, "$70 triangle + sawtooth + pulse"},
  };
  std::printf("One period each (pulse width $800); level: RMS about the mean against a full\n");
  std::printf("sawtooth's; rows: eighths of the 12-bit output, $000 at the bottom.\n");
  for (const Combination& c : combinations) {
    const auto plain = period(c.control, false, ChipModel::kMos6581);
    const auto mos6581 = period(c.control, true, ChipModel::kMos6581);
    const auto mos8580 = period(c.control, true, ChipModel::kMos8580);
    std::printf("\n%s\n", c.name);
    std::printf("  %-32s   %-32s   %s\n", ("AND: " + describe(plain)).c_str(),
                ("6581: " + describe(mos6581)).c_str(), ("8580: " + describe(mos8580)).c_str());
    for (int row = kRows - 1; row >= 0; --row) {
      std::printf(" |%s| |%s| |%s|\n", plot_row(plain, row).c_str(), plot_row(mos6581, row).c_str(),
                  plot_row(mos8580, row).c_str());
    }
  }
  return 0;
}
