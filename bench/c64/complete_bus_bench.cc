// Speed of the complete C64's bus and chips on the accesses a tune makes:
// plain RAM reads and writes at one access per cycle (the core's pattern,
// with the screen on, so that every bad line's window holds a read), the
// KERNAL area, a raster-polling loop on $D012, a frame of SID writes into
// the register image and the log, and one emulated second of CIA 1's
// 60 Hz interrupt acknowledged through the ICR. Each reports its accesses
// (or emulated cycles) per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "c64/complete/bus.h"

namespace {

using c64::complete::Bus;

std::unique_ptr<Bus> screen_on_bus() {
  auto bus = std::make_unique<Bus>();
  c64::complete::reset_bus(*bus, {});
  bus->write(0xD011, 0x1B, 0);  // DEN, YSCROLL 3: 25 bad lines a frame
  return bus;
}

/// Reads at one per cycle from a 4 KB stretch of `base`, as instruction
/// fetches and operands would come.
void read_stretch(benchmark::State& state, uint16_t base) {
  auto bus = screen_on_bus();
  uint64_t cycle = 1;
  uint64_t reads = 0;
  uint8_t sum = 0;
  for (auto _ : state) {
    for (uint16_t i = 0; i < 4096; ++i) {
      sum = static_cast<uint8_t>(sum + bus->read(static_cast<uint16_t>(base + i), cycle));
      ++cycle;
    }
    reads += 4096;
  }
  benchmark::DoNotOptimize(sum);
  state.counters["reads/s"] =
      benchmark::Counter(static_cast<double>(reads), benchmark::Counter::kIsRate);
}

void BM_BusReadRam(benchmark::State& state) {
  read_stretch(state, 0x1000);
}
BENCHMARK(BM_BusReadRam);

void BM_BusReadKernal(benchmark::State& state) {
  read_stretch(state, 0xE000);
}
BENCHMARK(BM_BusReadKernal);

void BM_BusWriteRam(benchmark::State& state) {
  auto bus = screen_on_bus();
  uint64_t cycle = 1;
  uint64_t writes = 0;
  for (auto _ : state) {
    for (uint16_t i = 0; i < 4096; ++i) {
      // Spread over the page range as stores are, not one run a compiler
      // can turn into a block fill.
      bus->write(static_cast<uint16_t>(0x2000 + (i * 37 & 0x0FFF)), static_cast<uint8_t>(i), cycle);
      ++cycle;
    }
    writes += 4096;
  }
  benchmark::DoNotOptimize(bus->ram[0x2000]);
  state.counters["writes/s"] =
      benchmark::Counter(static_cast<double>(writes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BusWriteRam);

// LDA $D012; CMP #line; BNE loop: a read of the raster every 7 cycles,
// with the loop's other reads from RAM in between.
void BM_RasterPolling(benchmark::State& state) {
  auto bus = screen_on_bus();
  uint64_t cycle = 1;
  uint64_t polls = 0;
  uint8_t last = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      for (uint16_t fetch = 0; fetch < 3; ++fetch) {
        bus->read(static_cast<uint16_t>(0x1000 + fetch), cycle);
        ++cycle;
      }
      last = bus->read(0xD012, cycle);
      ++cycle;
      for (uint16_t fetch = 3; fetch < 6; ++fetch) {
        bus->read(static_cast<uint16_t>(0x1000 + fetch), cycle);
        ++cycle;
      }
    }
    polls += 1000;
  }
  benchmark::DoNotOptimize(last);
  state.counters["polls/s"] =
      benchmark::Counter(static_cast<double>(polls), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RasterPolling);

// A frame of a play routine's SID writes: 25 registers of the first chip,
// a write every 20 cycles, then the machine empties the log.
void BM_SidWritesPerFrame(benchmark::State& state) {
  auto bus = screen_on_bus();
  uint64_t cycle = 1;
  uint64_t writes = 0;
  for (auto _ : state) {
    for (uint16_t r = 0; r < 25; ++r) {
      bus->write(static_cast<uint16_t>(0xD400 + r), static_cast<uint8_t>(cycle), cycle);
      cycle += 20;
    }
    writes += 25;
    cycle += 19656 - 25 * 20;
    bus->sid_writes.clear();
  }
  state.counters["writes/s"] =
      benchmark::Counter(static_cast<double>(writes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SidWritesPerFrame);

// One emulated second of CIA 1's 60 Hz interrupt: at each published IRQ
// cycle the handler's accesses (the ICR read and a few SID writes), as the
// machine would make them after skipping the idle loop in between.
void BM_CiaInterruptSecond(benchmark::State& state) {
  auto bus = screen_on_bus();
  c64::complete::InterruptLines lines;
  c64::complete::connect_interrupt_lines(*bus, &lines);
  bus->write(0xDC04, 0x25, 1);
  bus->write(0xDC05, 0x40, 2);
  bus->write(0xDC0D, 0x81, 3);
  bus->write(0xDC0E, 0x11, 4);
  uint64_t cycles = 0;
  for (auto _ : state) {
    const uint64_t start = lines.irq_low_from();
    for (int call = 0; call < 60; ++call) {
      uint64_t cycle = lines.irq_low_from() + 20;
      bus->read(0xDC0D, cycle);
      for (uint16_t r = 0; r < 8; ++r)
        bus->write(static_cast<uint16_t>(0xD400 + r), 0, cycle + 4 * uint64_t{r} + 4);
      bus->sid_writes.clear();
    }
    cycles += lines.irq_low_from() - start;
  }
  state.counters["emulated s/s"] = benchmark::Counter(
      static_cast<double>(cycles) / c64::kPalCpuClock, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CiaInterruptSecond);

}  // namespace
