// A song's start on the complete C64 (see song_start.h).
#include "player/complete/song_start.h"

#include <algorithm>
#include <array>

#include "c64/c64_environment.h"
#include "c64/complete/rom.h"
#include "c64/complete/vic.h"
#include "platform/byte_order.h"
#include "player/complete/psid_driver.h"

namespace player::complete {
namespace {

namespace cc = c64::complete;

/// A range of addresses [first, end).
struct Span {
  // Both ends are 32-bit, so that a range reaching the top of memory can end at $10000, one past
  // $FFFF.
  uint32_t first = 0;
  uint32_t end = 0;
};

/// RAM that every banking shows, above the KERNAL's pages.
constexpr std::array<Span, 2> kShownRam = {{{0x0400, 0xA000}, {0xC000, 0xD000}}};
/// The default place: the screen memory our reset leaves the VIC-II on.
constexpr Span kScreen = {0x0400, 0x07E8};

// The ends are exclusive, so ranges that only touch do not overlap: $0400-$04FF and a range
// starting at $0500 can stand side by side.
bool overlaps(const Span& a, const Span& b) {
  return a.first < b.end && b.first < a.end;
}

// The sum is formed in 32 bits: a block whose last byte is at $FFFF ends at $10000, where 16 bits
// would wrap to 0 and hide the overlap.
Span block_span(const TuneBlock& block) {
  return {block.address, block.address + static_cast<uint32_t>(block.bytes.size())};
}

bool free_of_blocks(const CompleteTune& tune, const Span& span) {
  return std::none_of(tune.blocks.begin(), tune.blocks.end(),
                      [&](const TuneBlock& b) { return overlaps(block_span(b), span); });
}

/// The first address in `area` where `size` bytes overlap no block.
std::optional<uint16_t> first_fit(const CompleteTune& tune, Span area, uint32_t size) {
  uint32_t at = area.first;
  // Each pass either returns or moves `at` forward, because an overlapping block ends above `at`;
  // so the search ends at the area's end at the latest.
  while (at + size <= area.end) {
    const Span here{at, at + size};
    uint32_t past = at;
    for (const TuneBlock& b : tune.blocks) {
      const Span taken = block_span(b);
      // Jumping to the end of the furthest overlapping block skips no fit, since every start
      // before that end would still hit the block. With three bytes to place at $0400 and a block
      // at $0400-$04FF, the next try is $0500.
      if (overlaps(taken, here)) past = std::max(past, taken.end);
    }
    if (past == at) return static_cast<uint16_t>(at);
    at = past;
  }
  return std::nullopt;
}

void write_word(c64::C64Memory& ram, uint16_t address, uint16_t value) {
  ram[address] = platform::low_byte(value);
  // The cast wraps the second byte's address to $0000 after $FFFF, which keeps the index inside
  // the 64 KB.
  ram[static_cast<uint16_t>(address + 1)] = platform::high_byte(value);
}

uint16_t read_word(const c64::C64Memory& ram, uint16_t address) {
  return platform::le16(ram[address], ram[static_cast<uint16_t>(address + 1)]);
}

void load_blocks(c64::C64Memory& ram, const CompleteTune& tune) {
  for (const TuneBlock& b : tune.blocks) {
    // A block is cut at the top of memory: one at $FF00 has room for 256 bytes. Where blocks
    // overlap, the later one in the list wins.
    const size_t room = 0x10000 - size_t{b.address};
    std::copy_n(b.bytes.begin(), std::min(room, b.bytes.size()), ram.begin() + b.address);
  }
}

/// Writes to the I/O area as the processor would, one a cycle from the
/// processor's cycle on; the processor's cycle moves past them.
struct IoWriter {
  cc::Machine& machine;
  void write(uint16_t address, uint8_t value) {
    machine.bus.write(address, value, machine.cpu.cycle);
    ++machine.cpu.cycle;
  }
  uint8_t read(uint16_t address) {
    uint64_t cycle = machine.cpu.cycle;
    const uint8_t value = machine.bus.read(address, cycle);
    machine.cpu.cycle = cycle + 1;
    return value;
  }
};

constexpr uint16_t kVicControl = 0xD000 + cc::vic_register::kControl1;
constexpr uint16_t kVicRaster = 0xD000 + cc::vic_register::kRaster;
constexpr uint16_t kVicInterrupt = 0xD000 + cc::vic_register::kInterrupt;
constexpr uint16_t kVicEnable = 0xD000 + cc::vic_register::kInterruptEnable;
constexpr uint16_t kCia1Icr = 0xDC00 + cc::cia_register::kInterruptControl;
constexpr uint16_t kHardwareVectors = cc::kNmiVector;
constexpr uint8_t kStack = 0xFF;

// Expects the machine reset and the tune's blocks in RAM. The driver is copied first, because the
// copy covers its parameter bytes and because the vector words read back further down must already
// be relocated.
void set_up_psid(cc::Machine& machine, const CompleteTune& tune, const SongSetup& setup,
                 uint16_t base) {
  namespace d = psid_driver;
  c64::C64Memory& ram = machine.bus.ram;
  install_psid_driver(ram, base);
  const uint16_t init = init_entry(tune);
  const auto at = [&](uint16_t offset) { return static_cast<uint16_t>(base + offset); };
  ram[at(d::kSong)] = static_cast<uint8_t>(setup.song_index);
  ram[at(d::kPace)] = setup.timer_paced ? d::kPaceTimer : d::kPaceRaster;
  ram[at(d::kPlays)] = tune.play_address != 0 ? 1 : 0;
  // The bank follows from the entry after the load-address rule, so that it matches the address
  // written below: init at $1000 gets $37, at $A000 $36.
  ram[at(d::kInitBank)] = psid_bank_for(init);
  ram[at(d::kPlayBank)] = psid_bank_for(tune.play_address);
  write_word(ram, at(d::kInitAddress), init);
  write_word(ram, at(d::kPlayAddress), tune.play_address);

  // The vectors: the IRQ to the driver's handler, BRK to its routine.
  write_word(ram, cc::ram_vector::kIrq, read_word(ram, at(d::kVectors)));
  write_word(ram, cc::ram_vector::kBrk, read_word(ram, at(d::kVectors + 2)));
  // A tune with data in these six bytes keeps it; the driver's vectors go there only when no block
  // reaches them.
  if (free_of_blocks(tune, {kHardwareVectors, 0x10000})) {
    for (uint16_t i = 0; i < 6; ++i) {
      ram[static_cast<uint16_t>(kHardwareVectors + i)] =
          ram[at(static_cast<uint16_t>(d::kRamVectors + i))];
    }
  }

  // The interrupt sources, as the speed bit asks.
  IoWriter io{machine};
  // The compare line is moved before the raster flag is cleared and its interrupt enabled, so that
  // a match with the reset's line is not left pending as a first play call.
  io.write(kVicRaster, static_cast<uint8_t>(kPsidRasterLine));
  // Bit 8 of the compare line lives in this register. The reset leaves line $137, so without
  // clearing the bit the new line would be $1F8, which no frame reaches. The stored register is
  // used because a bus read of this bit gives the current raster line instead.
  io.write(kVicControl,
           static_cast<uint8_t>(machine.bus.vic.registers[cc::vic_register::kControl1] &
                                ~cc::kVicRasterBit8));
  // Writing a one to a flag in this register clears it.
  io.write(kVicInterrupt, cc::vic_interrupt::kRaster);
  io.write(kVicEnable, setup.timer_paced ? 0 : cc::vic_interrupt::kRaster);
  // The CIA takes bit 7 as set or clear for the mask bits written with it: with the line bit timer
  // A's interrupt is switched on, without it the same write switches it off.
  io.write(kCia1Icr, setup.timer_paced ? static_cast<uint8_t>(cc::cia_interrupt::kLine |
                                                              cc::cia_interrupt::kTimerA)
                                       : cc::cia_interrupt::kTimerA);
  // Reading the register clears its pending flags, so a timer underflow from before this point
  // does not count; the value itself is not needed.
  io.read(kCia1Icr);

  cc::Cpu& cpu = machine.cpu;
  cpu.s = kStack;
  cpu.p = cc::status::kUnused | cc::status::kInterruptDisable;
  cpu.pc = at(d::kEntry);
}

void set_up_rsid(cc::Machine& machine, const CompleteTune& tune, const SongSetup& setup,
                 uint16_t base) {
  c64::C64Memory& ram = machine.bus.ram;
  constexpr uint8_t kJmp = 0x4C;
  ram[base] = kJmp;
  write_word(ram, static_cast<uint16_t>(base + 1), base);
  // RTS adds one to the address it pulls.
  const auto return_address = static_cast<uint16_t>(base - 1);
  cc::Cpu& cpu = machine.cpu;
  cpu.s = kStack;
  // The bytes are pushed as JSR does, high byte first. For a loop at $0400 the address is $03FF:
  // $03 goes to $01FF, $FF to $01FE, S ends at $FD, and the RTS continues at $0400.
  ram[0x0100 | cpu.s] = platform::high_byte(return_address);
  --cpu.s;
  ram[0x0100 | cpu.s] = platform::low_byte(return_address);
  --cpu.s;
  cpu.a = static_cast<uint8_t>(setup.song_index);
  cpu.x = 0;
  cpu.y = 0;
  cpu.p = cc::status::kUnused;
  cpu.pc = tune.init_address;
}

}  // namespace

std::optional<uint16_t> place_code(const CompleteTune& tune, uint16_t size) {
  const uint8_t start = tune.free_start_page;
  if (start != 0 && start != 0xFF) {
    const uint32_t pages_end = uint32_t{start} + tune.free_page_count;
    // The header's pages may run past the top of memory, so the end is held at $10000.
    const Span free{uint32_t{start} << 8, std::min<uint32_t>(0x10000, pages_end << 8)};
    for (const Span& shown : kShownRam) {
      // Only the part of the free pages that every banking shows is used: pages $90 to $CF give
      // $9000-$9FFF first, then $C000-$CFFF. A page count of 0 leaves nothing, and the later rules
      // decide.
      const Span area{std::max(free.first, shown.first), std::min(free.end, shown.end)};
      if (area.first >= area.end) continue;
      if (const auto at = first_fit(tune, area, size)) return at;
    }
  }
  if (kScreen.first + size <= kScreen.end &&
      free_of_blocks(tune, {kScreen.first, kScreen.first + size})) {
    return static_cast<uint16_t>(kScreen.first);
  }
  for (const Span& area : {kShownRam[1], kShownRam[0]}) {
    // Tries page starts from the top down, $CF00 to $C000, then $9F00 to $0400. The unsigned
    // counter cannot wrap, as the lowest area starts at $0400.
    for (uint32_t page = area.end - 0x100; page >= area.first; page -= 0x100) {
      if (page + size <= area.end && free_of_blocks(tune, {page, page + size})) {
        return static_cast<uint16_t>(page);
      }
    }
  }
  return std::nullopt;
}

SongOutcome prepare_song(cc::Machine& machine, const CompleteTune& tune, const SongSetup& setup,
                         PreparedSong& prepared) {
  if (has_basic_part(tune)) return {SongStatus::kBasicTune};
  prepared.format = tune.format;
  const bool psid = tune.format == TuneFormat::kPsid;
  // The place is sought before the power-on, so a tune without room leaves the machine as it was.
  const auto placed = place_code(tune, psid ? psid_driver_size() : kReturnLoopSize);
  if (!placed) return {SongStatus::kNoRoom};
  prepared.base = *placed;

  cc::BusConfig config;
  config.standard = setup.standard;
  config.sid_map = setup.sid_map;
  config.sid_write_capacity = setup.sid_write_capacity;
  if (!cc::power_on(machine, config)) {
    return {SongStatus::kProcessorStopped, machine.cpu.pc, cc::kernal_byte(machine.cpu.pc)};
  }
  machine.bus.fourth_voice_slots = psid;
  // Loading follows the reset, which prepares the RAM, and precedes the set-up, so that for a PSID
  // tune the driver's words at $0314 and $0316 win over a block lying there.
  load_blocks(machine.bus.ram, tune);
  if (psid) {
    // The SID window as the designed machine starts a PSID tune.
    c64::reset_sid_window(machine.bus.sid_image, machine.bus.sid_map);
    set_up_psid(machine, tune, setup, prepared.base);
  } else {
    set_up_rsid(machine, tune, setup, prepared.base);
  }
  return {};
}

}  // namespace player::complete
