// Tests of the complete C64's bus: the banking of every combination of the
// port's three bits, the I/O map and its mirrors, the SID register image,
// write log and reads, the bad lines' hold on reads, and the interrupt
// lines published to the processor.
#include "c64/complete/bus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "c64/sid_map.h"

namespace c64::complete {
namespace {

std::unique_ptr<Bus> fresh_bus(const BusConfig& config = {}) {
  auto bus = std::make_unique<Bus>();
  reset_bus(*bus, config);
  return bus;
}

uint8_t read_at(Bus& bus, uint16_t address, uint64_t cycle = 0) {
  return bus.read(address, cycle);
}

// ---------------------------------------------------------------------------
// Banking.

enum class Shows { kRam, kBasic, kCharacters, kKernal, kIo };

TEST(BusBanking, EveryCombinationShowsItsAreasAndWritesReachRam) {
  // From the PLA's rules: BASIC with LORAM and HIRAM, KERNAL with HIRAM,
  // $D000 RAM with neither, else I/O with CHAREN, else the character ROM.
  struct Case {
    uint8_t bits;
    Shows basic;
    Shows d000;
    Shows kernal;
  };
  const Case cases[] = {
      {0, Shows::kRam, Shows::kRam, Shows::kRam},
      {1, Shows::kRam, Shows::kCharacters, Shows::kRam},
      {2, Shows::kRam, Shows::kCharacters, Shows::kKernal},
      {3, Shows::kBasic, Shows::kCharacters, Shows::kKernal},
      {4, Shows::kRam, Shows::kRam, Shows::kRam},
      {5, Shows::kRam, Shows::kIo, Shows::kRam},
      {6, Shows::kRam, Shows::kIo, Shows::kKernal},
      {7, Shows::kBasic, Shows::kIo, Shows::kKernal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.bits});
    auto bus = fresh_bus();
    bus->banking_changed(c.bits);
    EXPECT_EQ(bus->banking, c.bits);
    // RAM markers everywhere; the plain RAM areas always read them.
    for (uint32_t a = 0; a < 0x10000; ++a) bus->ram[a] = static_cast<uint8_t>(a >> 8);
    for (const uint16_t a : std::vector<uint16_t>{0x0000, 0x0800, 0x9F00, 0xC000, 0xCF00}) {
      EXPECT_EQ(read_at(*bus, a), a >> 8) << a;
    }
    // BASIC: RTS everywhere.
    for (const uint16_t a : std::vector<uint16_t>{0xA000, 0xBF00}) {
      EXPECT_EQ(read_at(*bus, a), c.basic == Shows::kBasic ? 0x60 : a >> 8) << a;
    }
    // KERNAL: the reset vector $FCE2 at $FFFC.
    EXPECT_EQ(read_at(*bus, 0xFFFC), c.kernal == Shows::kKernal ? 0xE2 : 0xFF);
    EXPECT_EQ(read_at(*bus, 0xFFFD), c.kernal == Shows::kKernal ? 0xFC : 0xFF);
    bus->ram[0xE100] = 0x31;
    EXPECT_EQ(read_at(*bus, 0xE100), c.kernal == Shows::kKernal ? 0x60 : 0x31);
    // $D000: RAM, character ROM ($00) or the VIC's border colour.
    bus->ram[0xD020] = 0x44;
    bus->write(0xD020, 0x05, 10);
    const uint8_t d020 = read_at(*bus, 0xD020, 11);
    switch (c.d000) {
      case Shows::kRam: EXPECT_EQ(d020, 0x05); break;
      case Shows::kCharacters:
        EXPECT_EQ(d020, 0x00);
        EXPECT_EQ(bus->ram[0xD020], 0x05);
        break;
      default:
        EXPECT_EQ(d020, 0xF5);
        EXPECT_EQ(bus->ram[0xD020], 0x44);  // I/O writes do not reach the RAM below
        break;
    }
    // Writes under a ROM land in RAM.
    for (const uint16_t a : std::vector<uint16_t>{0xA123, 0xBFFF, 0xE000, 0xFFFE}) {
      bus->write(a, 0xA5, 20);
      EXPECT_EQ(bus->ram[a], 0xA5) << a;
    }
  }
}

TEST(BusBanking, PowerOnShowsEverything) {
  auto bus = fresh_bus();
  EXPECT_EQ(bus->banking, kLoram | kHiram | kCharen);
  EXPECT_EQ(read_at(*bus, 0xA000), 0x60);
  EXPECT_EQ(read_at(*bus, 0xFFFE), 0x48);  // IRQ vector $FF48
  EXPECT_EQ(read_at(*bus, 0xFFFF), 0xFF);
  EXPECT_EQ(read_at(*bus, 0xD02F), 0xFF);  // an unused VIC register
}

// ---------------------------------------------------------------------------
// The I/O map.

TEST(BusIo, ChipsRepeatThroughTheirAreas) {
  struct Case {
    uint16_t written;
    uint16_t read;
    uint8_t value;
    uint8_t expected;
  };
  const Case cases[] = {
      {0xD020, 0xD3E0, 0x03, 0xF3},  // VIC-II every 64 bytes
      {0xD3E1, 0xD021, 0x06, 0xF6}, {0xD015, 0xD055, 0x81, 0x81},
      {0xDC02, 0xDCF2, 0x5A, 0x5A},                                // CIA 1 every 16 bytes
      {0xDC13, 0xDC03, 0x0F, 0x0F}, {0xDD02, 0xDDE2, 0x3F, 0x3F},  // CIA 2
      {0xD800, 0xD800, 0xAB, 0x0B},                                // colour RAM, 4 bits
      {0xDBFF, 0xDBFF, 0x7E, 0x0E}, {0xDE00, 0xDE00, 0x12, 0xFF},  // the open expansion area
      {0xDFFF, 0xDFFF, 0x12, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    auto bus = fresh_bus();
    bus->write(c.written, c.value, 5);
    EXPECT_EQ(read_at(*bus, c.read, 6), c.expected);
  }
  // The two CIAs are separate chips.
  auto bus = fresh_bus();
  bus->write(0xDC02, 0x11, 1);
  bus->write(0xDD02, 0x22, 2);
  EXPECT_EQ(read_at(*bus, 0xDC02, 3), 0x11);
  EXPECT_EQ(read_at(*bus, 0xDD02, 3), 0x22);
}

TEST(BusSid, WritesFoldOntoTheChipsAndAreLogged) {
  // Three chips: the second at $D420, the third at $DE00.
  BusConfig config;
  config.sid_map = c64::multi_chip_sid_map(0xD420, 0xDE00);
  auto bus = fresh_bus(config);
  struct Case {
    uint16_t address;
    uint8_t chip;
    uint8_t slot;
    uint16_t stored_at;  // I/O image index
  };
  const Case cases[] = {
      {0xD400, 0, 0x00, 0x400}, {0xD418, 0, 0x18, 0x418}, {0xD7F8, 0, 0x18, 0x418},
      {0xD440, 0, 0x00, 0x400}, {0xD420, 1, 0x00, 0x420}, {0xD424, 1, 0x04, 0x424},
      {0xDE05, 2, 0x05, 0xE05}, {0xD41D, 0, 0x1D, 0x41D}, {0xD43D, 1, 0x1D, 0x43D},
      {0xD45E, 0, 0x1E, 0x45E},
  };
  uint64_t cycle = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const auto value = static_cast<uint8_t>(cycle);
    bus->write(c.address, value, cycle);
    EXPECT_EQ(bus->sid_image[c.stored_at], value);
    ASSERT_FALSE(bus->sid_writes.empty());
    const SidWrite& w = bus->sid_writes.back();
    EXPECT_EQ(w.cycle, cycle);
    EXPECT_EQ(w.address, c.address);
    EXPECT_EQ(w.chip, c.chip);
    EXPECT_EQ(w.slot, c.slot);
    EXPECT_EQ(w.value, value);
    cycle += 7;
  }
  EXPECT_EQ(bus->sid_writes.size(), std::size(cases));
  // Writes elsewhere in the I/O area are no SID writes.
  bus->write(0xD020, 1, cycle);
  bus->write(0xDF00, 1, cycle + 1);
  EXPECT_EQ(bus->sid_writes.size(), std::size(cases));
}

TEST(BusSid, WriteLogHasItsRoomReserved) {
  BusConfig config;
  config.sid_write_capacity = sid_write_capacity_for(19656);
  auto bus = fresh_bus(config);
  EXPECT_GE(bus->sid_writes.capacity(), 19656u / 3);
  // A frame of read-modify-write instructions on $D418 (two writes in six
  // cycles) fits without the log growing.
  const size_t capacity = bus->sid_writes.capacity();
  for (uint64_t cycle = 0; cycle + 6 <= 19656; cycle += 6) {
    bus->write(0xD418, 0x0F, cycle + 4);
    bus->write(0xD418, 0x10, cycle + 5);
  }
  EXPECT_EQ(bus->sid_writes.capacity(), capacity);
}

uint8_t answer_read_back(void* context, uint8_t chip, uint8_t slot, uint64_t cycle) {
  *static_cast<uint64_t*>(context) = cycle;
  return static_cast<uint8_t>(chip << 6 | slot);
}

TEST(BusSid, ReadsGiveTheDataBusPaddlesReadBacksAndFourthVoiceBytes) {
  BusConfig config;
  config.sid_map = c64::multi_chip_sid_map(0xD420, 0);
  auto bus = fresh_bus(config);
  bus->write(0xD404, 0x41, 10);  // chip 0
  bus->write(0xD425, 0x99, 11);  // chip 1
  bus->write(0xD41D, 0xFD, 12);  // chip 0's block, slot 29
  bus->write(0xD43E, 0x34, 13);  // chip 1's block, slot 30
  bus->sid_image[0x41B] = 0x77;  // a renderer's OSC3 of chip 0
  struct Case {
    uint16_t address;
    uint8_t expected;
  };
  const Case cases[] = {
      {0xD400, 0xFD},                  // write-only: the last byte written to chip 0
      {0xD418, 0xFD}, {0xD438, 0x34},  // chip 1's last byte
      {0xD419, 0xFF}, {0xD41A, 0xFF}, {0xD439, 0xFF},  // no paddles
      {0xD41B, 0x77}, {0xD41C, 0x00},                  // the image's read-backs, unbound
      {0xD41D, 0xFD}, {0xD43E, 0x34}, {0xD45D, 0x00},  // bytes of their own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(read_at(*bus, c.address, 20), c.expected);
  }
  // Bound, the hook answers OSC3 and ENV3 with the read's cycle.
  uint64_t asked_at = 0;
  bus->read_back = {&answer_read_back, &asked_at};
  EXPECT_EQ(read_at(*bus, 0xD43B, 30), 1 << 6 | 0x1B);
  EXPECT_EQ(asked_at, 30u);
  EXPECT_EQ(read_at(*bus, 0xD7FC, 31), 0x1C);
  EXPECT_EQ(asked_at, 31u);
  // Without the fourth voice's bytes slots 29-31 read the data bus.
  bus->fourth_voice_slots = false;
  EXPECT_EQ(read_at(*bus, 0xD41D, 32), 0xFD);
  bus->write(0xD401, 0x22, 33);
  EXPECT_EQ(read_at(*bus, 0xD41D, 34), 0x22);
}

// ---------------------------------------------------------------------------
// The VIC-II's hold on reads.

TEST(BusHold, ReadsInABadLineWaitAndWritesDoNot) {
  auto bus = fresh_bus();
  bus->write(0xD011, 0x1B, 10);  // DEN, YSCROLL 3: line $33 is a bad line
  const uint64_t line = uint64_t{0x33} * 63;
  struct Case {
    uint16_t address;
    uint64_t cycle;
    uint64_t done;
  };
  const Case cases[] = {
      {0x0800, line + 10, line + 10}, {0x0800, line + 11, line + 54},
      {0xE000, line + 30, line + 54}, {0xD012, line + 14, line + 54},
      {0xDC04, line + 54, line + 54},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cycle - line);
    auto b = fresh_bus();
    b->write(0xD011, 0x1B, 10);
    uint64_t cycle = c.cycle;
    b->read(c.address, cycle);
    EXPECT_EQ(cycle, c.done);
  }
  // The raster register read after the wait shows the line it waited in.
  uint64_t cycle = line + 20;
  EXPECT_EQ(bus->read(0xD012, cycle), 0x33);
  EXPECT_EQ(cycle, line + 54);
}

// ---------------------------------------------------------------------------
// The interrupt lines.

TEST(BusLines, Cia1AndVicDriveIrqAndCia2Nmi) {
  auto bus = fresh_bus();
  InterruptLines lines;
  connect_interrupt_lines(*bus, &lines);
  EXPECT_EQ(lines.irq_low_from(), kNever);
  EXPECT_EQ(lines.nmi_edge_at(), kNever);

  // CIA 1 timer A, latch 16, its interrupt on, started at 4: underflows at
  // 4 + 2 + 16 = 22 and every 17 cycles; the line falls a cycle later.
  bus->write(0xDC04, 16, 1);
  bus->write(0xDC05, 0, 2);
  bus->write(0xDC0D, 0x81, 3);
  bus->write(0xDC0E, 0x11, 4);
  EXPECT_EQ(lines.irq_low_from(), 23u);
  // The VIC's raster flag has been set since cycle 1 (compare line 0):
  // enabling it pulls IRQ at once; acknowledging it leaves CIA 1's.
  bus->write(0xD01A, 0x01, 5);
  EXPECT_EQ(lines.irq_low_from(), 5u);
  bus->write(0xD019, 0x01, 6);
  EXPECT_EQ(lines.irq_low_from(), 23u);
  // Reading the ICR acknowledges CIA 1: the next underflow, 39.
  EXPECT_EQ(read_at(*bus, 0xDC0D, 30), 0x81);
  EXPECT_EQ(lines.irq_low_from(), 40u);
  // Then the raster at line 0 of frame 1.
  bus->write(0xDC0D, 0x01, 31);
  EXPECT_EQ(lines.irq_low_from(), 19656u + 1);

  // CIA 2 on NMI: latch 32 from 100, the edge at 135.
  bus->write(0xDD04, 32, 97);
  bus->write(0xDD05, 0, 98);
  bus->write(0xDD0D, 0x81, 99);
  bus->write(0xDD0E, 0x11, 100);
  EXPECT_EQ(lines.nmi_edge_at(), 135u);
  // The processor takes it; the line stays low until the ICR is read, and
  // no other access publishes the same edge again.
  lines.set_nmi_edge_at(kNever);
  bus->write(0xDD02, 0xFF, 140);
  EXPECT_EQ(read_at(*bus, 0xDD04, 141), 32 - (141 - 134));
  EXPECT_EQ(lines.nmi_edge_at(), kNever);
  EXPECT_EQ(read_at(*bus, 0xDD0D, 150), 0x81);
  EXPECT_EQ(lines.nmi_edge_at(), 134u + 33 + 1);
  // Disabling the source before its edge withdraws it.
  bus->write(0xDD0D, 0x01, 160);
  EXPECT_EQ(lines.nmi_edge_at(), kNever);
}

TEST(BusLines, NextEventIsTheEarliestChipEvent) {
  auto bus = fresh_bus();
  bus->write(0xD019, 0x0F, 2);
  bus->write(0xD012, 100, 3);  // compare line 100: 6300
  EXPECT_EQ(next_event_cycle(*bus, 10), 6300u);
  bus->write(0xDD06, 0x10, 20);  // CIA 2 timer B, latch $1010, masked
  bus->write(0xDD07, 0x10, 21);
  bus->write(0xDD0F, 0x11, 22);  // underflow at 22 + 2 + $1010 = 4136
  EXPECT_EQ(next_event_cycle(*bus, 30), 4136u);
  // Brought up to a later cycle, the chips tell what follows it.
  EXPECT_EQ(next_event_cycle(*bus, 5000), 6300u);
  EXPECT_EQ(next_event_cycle(*bus, 6300), 4136u + 4113);
}

TEST(BusReset, PowerOnClearsTheMachineButKeepsItsConnections) {
  auto bus = fresh_bus();
  InterruptLines lines;
  connect_interrupt_lines(*bus, &lines);
  bus->ram[0x1234] = 9;
  bus->write(0xD400, 1, 5);
  bus->write(0xD01A, 1, 6);  // the power-on raster flag: IRQ low
  EXPECT_EQ(lines.irq_low_from(), 6u);
  bus->banking_changed(0);
  reset_bus(*bus, {});
  EXPECT_EQ(bus->ram[0x1234], 0);
  EXPECT_TRUE(bus->sid_writes.empty());
  EXPECT_EQ(bus->sid_image[0x400], 0);
  EXPECT_EQ(bus->banking, kPowerOnBanking);
  EXPECT_EQ(lines.irq_low_from(), kNever);
}

}  // namespace
}  // namespace c64::complete
