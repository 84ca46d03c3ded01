// Tests of our own KERNAL block: that the committed block is what rom.asm
// assembles to, that the entry points tunes use hold the instructions the
// C64's documentation describes (encoded here by hand from the 6510's
// opcode table), and what the routines without interrupts or timing do.
// Those run on the designed interpreter (c64/cpu6510.h), which knows
// nothing of this block: it serves as an independent 6510 for plain code.
#include "c64/complete/rom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "c64/c64_clock.h"
#include "c64/c64_machine.h"
#include "c64/cpu6510.h"
#include "tests/support/temporary_folder.h"

namespace c64::complete {
namespace {

std::vector<uint8_t> bytes_at(uint16_t address, size_t count) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < count; ++i)
    bytes.push_back(kernal_byte(static_cast<uint16_t>(address + i)));
  return bytes;
}

uint16_t word_at(uint16_t address) {
  return static_cast<uint16_t>(kernal_byte(address) |
                               kernal_byte(static_cast<uint16_t>(address + 1)) << 8);
}

bool is_jam(uint8_t opcode) {
  const uint8_t jams[] = {0x02, 0x12, 0x22, 0x32, 0x42, 0x52, 0x62, 0x72, 0x92, 0xB2, 0xD2, 0xF2};
  return std::find(std::begin(jams), std::end(jams), opcode) != std::end(jams);
}

TEST(KernalBlock, MatchesTheAssembledSource) {
  const std::string assembler = KORVEN_64TASS;
  if (assembler.empty()) GTEST_SKIP() << "64tass not found at configure time";
  const test_support::TemporaryFolder folder;
  const std::string output = folder.path("rom.prg");
  const std::string command = "\"" + assembler + "\" --quiet --cbm-prg -Wall -Werror -o \"" +
                              output + "\" \"" + ROM_SOURCE + "\"";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::vector<uint8_t> assembled = test_support::read_file(output);
  ASSERT_EQ(assembled.size(), kKernalBlock.size());
  EXPECT_TRUE(std::equal(assembled.begin(), assembled.end(), kKernalBlock.begin()))
      << "c64/complete/rom_block.inc is stale: build the target rom_block";
}

TEST(KernalBlock, HardwareVectorsPointAtThePublishedEntries) {
  EXPECT_EQ(word_at(0xFFFA), 0xFE43);
  EXPECT_EQ(word_at(0xFFFC), 0xFCE2);
  EXPECT_EQ(word_at(0xFFFE), 0xFF48);
}

TEST(KernalBlock, EntryPointsHoldTheirInstructions) {
  struct Case {
    uint16_t address;
    std::vector<uint8_t> bytes;
  };
  const std::vector<uint8_t> restore = {0x68, 0xA8, 0x68,
                                        0xAA, 0x68, 0x40};  // PLA TAY PLA TAX PLA RTI
  const Case cases[] = {
      // PHA TXA PHA TYA PHA; TSX; LDA $0104,X; AND #$10; BEQ +3;
      // JMP ($0316); JMP ($0314)
      {0xFF48,
       {0x48, 0x8A, 0x48, 0x98, 0x48, 0xBA, 0xBD, 0x04, 0x01, 0x29, 0x10, 0xF0, 0x03, 0x6C, 0x16,
        0x03, 0x6C, 0x14, 0x03}},
      {0xFE43, {0x78, 0x6C, 0x18, 0x03}},  // SEI; JMP ($0318)
      {0xEA7E, {0xAD, 0x0D, 0xDC}},        // LDA $DC0D
      {0xEA81, restore},
      {0xFEBC, restore},
      {0xE001, {0x60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(bytes_at(c.address, c.bytes.size()), c.bytes);
  }
  EXPECT_TRUE(is_jam(kernal_byte(rom_address::kBrkDefault)));
  EXPECT_TRUE(is_jam(kernal_byte(rom_address::kResetDone)));
  // The named addresses are those of the documentation.
  EXPECT_EQ(rom_address::kInterruptRoutine, 0xEA31);
  EXPECT_EQ(rom_address::kNmiRoutine, 0xFE47);
  EXPECT_EQ(rom_address::kBrkDefault, 0xFE66);
}

TEST(KernalBlock, InterruptRoutinesEndThroughThePublishedEnds) {
  // $EA31 goes on to $EA7E; the NMI routine at $FE47 saves A, X, Y,
  // switches CIA 2's sources off (LDA #$7F; STA $DD0D), acknowledges it
  // (LDA $DD0D) and goes on to $FEBC.
  std::vector<uint8_t> irq = bytes_at(0xEA31, 6);
  EXPECT_EQ(irq[3], 0x4C);  // JMP $EA7E after the jiffy clock's JSR
  EXPECT_EQ(irq[4] | irq[5] << 8, 0xEA7E);
  EXPECT_EQ(bytes_at(0xFE47, 16),
            (std::vector<uint8_t>{0x48, 0x8A, 0x48, 0x98, 0x48, 0xA9, 0x7F, 0x8D, 0x0D, 0xDD, 0xAD,
                                  0x0D, 0xDD, 0x4C, 0xBC, 0xFE}));
}

TEST(KernalBlock, ResetSetsThePortsDataBeforeItsDirection) {
  // At power-on the port's bits are inputs and the banking reads 7. Bits 0-2
  // made outputs while the data register still holds 0 would bank the
  // KERNAL out under the running reset routine; so $01 = $37 comes first,
  // then $00 = $2F (LDA #$37; STA $01; LDA #$2F; STA $00).
  const std::vector<uint8_t> port = {0xA9, 0x37, 0x85, 0x01, 0xA9, 0x2F, 0x85, 0x00};
  const std::vector<uint8_t> reset = bytes_at(rom_address::kReset, 32);
  EXPECT_NE(std::search(reset.begin(), reset.end(), port.begin(), port.end()), reset.end());
}

TEST(KernalBlock, JumpTableEntriesAreJumps) {
  for (uint16_t entry = 0xFF81; entry <= 0xFFF3; entry = static_cast<uint16_t>(entry + 3)) {
    SCOPED_TRACE(entry);
    ASSERT_EQ(kernal_byte(entry), 0x4C);
    const uint16_t target = word_at(static_cast<uint16_t>(entry + 1));
    EXPECT_GE(target, kKernalStart);
    const bool works =
        entry == 0xFF84 || entry == 0xFF8A || entry == 0xFFDB || entry == 0xFFDE || entry == 0xFFEA;
    if (!works) {
      EXPECT_EQ(kernal_byte(target), 0x60);  // RTS
    }
  }
  EXPECT_EQ(kernal_byte(0xFFF6), 0x60);
}

TEST(KernalBlock, ResetLoadsTheSixtyHertzTimerValues) {
  // LDA #low; LDX #high of each start value, as c64_clock.h has them.
  const auto find = [](uint16_t value) {
    const uint8_t pattern[] = {0xA9, static_cast<uint8_t>(value & 0xFF), 0xA2,
                               static_cast<uint8_t>(value >> 8)};
    return std::search(kKernalBlock.begin(), kKernalBlock.end(), std::begin(pattern),
                       std::end(pattern)) != kKernalBlock.end();
  };
  EXPECT_TRUE(find(c64::kPalTimerValue));
  EXPECT_TRUE(find(c64::kNtscTimerValue));
}

// ---------------------------------------------------------------------------
// The plain routines, run through the jump table on the designed
// interpreter with the block copied to $E000.

struct Runner {
  std::unique_ptr<c64::C64Memory> memory = std::make_unique<c64::C64Memory>();
  c64::C64Machine machine;
  Runner() {
    c64::attach_c64_memory(machine, *memory);
    std::copy(kKernalBlock.begin() + 2, kKernalBlock.end(), memory->begin() + kKernalStart);
  }
  c64::Cpu6510Registers call(uint16_t entry, uint8_t a = 0, uint8_t x = 0, uint8_t y = 0) {
    c64::Cpu6510Registers registers;
    registers.a = a;
    registers.x = x;
    registers.y = y;
    registers.pc = entry;
    const c64::Run6510Result result = c64::run_6510_registers(machine, 0x37, registers, 10'000);
    EXPECT_EQ(result.status, c64::RunStatus::kReturned);
    return registers;
  }
  uint8_t& ram(uint16_t address) { return (*memory)[address]; }
  uint8_t io(uint16_t address) { return machine.io[c64::io_offset(address)]; }
};

TEST(KernalRoutines, UdtimCountsTheJiffyClockAndWrapsAfterADay) {
  struct Case {
    uint32_t before;  // $A0 (high) $A1 $A2 (low)
    uint32_t after;
  };
  const Case cases[] = {
      {0x000000, 0x000001},
      {0x0000FF, 0x000100},
      {0x00FFFF, 0x010000},
      {0x12FFFF, 0x130000},
      // 24 × 60 × 60 × 60 = $4F1A00 jiffies a day: one more starts again.
      {0x4F19FF, 0x4F1A00},
      {0x4F1A00, 0x000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    Runner runner;
    runner.ram(0xA0) = static_cast<uint8_t>(c.before >> 16);
    runner.ram(0xA1) = static_cast<uint8_t>(c.before >> 8);
    runner.ram(0xA2) = static_cast<uint8_t>(c.before);
    runner.call(0xFFEA);
    EXPECT_EQ(uint32_t{runner.ram(0xA0)} << 16 | runner.ram(0xA1) << 8 | runner.ram(0xA2), c.after);
  }
}

TEST(KernalRoutines, SettimAndRdtimSetAndReadTheClock) {
  Runner runner;
  runner.call(0xFFDB, 0x33, 0x22, 0x11);  // A low, X middle, Y high
  EXPECT_EQ(runner.ram(0xA0), 0x11);
  EXPECT_EQ(runner.ram(0xA1), 0x22);
  EXPECT_EQ(runner.ram(0xA2), 0x33);
  const c64::Cpu6510Registers read = runner.call(0xFFDE);
  EXPECT_EQ(read.a, 0x33);
  EXPECT_EQ(read.x, 0x22);
  EXPECT_EQ(read.y, 0x11);
}

TEST(KernalRoutines, RestorSetsTheRamVectors) {
  Runner runner;
  runner.call(0xFF8A);
  EXPECT_EQ(c64::ram_word(*runner.memory, 0x0314), 0xEA31);
  EXPECT_EQ(c64::ram_word(*runner.memory, 0x0316), 0xFE66);
  EXPECT_EQ(c64::ram_word(*runner.memory, 0x0318), 0xFE47);
  for (uint16_t v = 0x031A; v < 0x0334; v = static_cast<uint16_t>(v + 2)) {
    const uint16_t target = c64::ram_word(*runner.memory, v);
    EXPECT_EQ((*runner.memory)[target], 0x60) << v;  // an RTS
  }
  EXPECT_EQ(runner.ram(0x0334), 0);
}

TEST(KernalRoutines, IoinitStopsTheTimersAndStartsTheSixtyHertzInterrupt) {
  struct Case {
    uint8_t pal_flag;
    uint16_t timer;
  };
  const Case cases[] = {{1, 0x4025}, {0, 0x4295}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.pal_flag});
    Runner runner;
    runner.ram(0x02A6) = c.pal_flag;
    runner.call(0xFF84);
    // The last writes each register received (the plain I/O image keeps
    // them): CIA 1's timer A latch, its mask write $81 and CRA $11; the
    // other timers stopped with $FFFF.
    EXPECT_EQ(runner.io(0xDC04) | runner.io(0xDC05) << 8, c.timer);
    EXPECT_EQ(runner.io(0xDC0D), 0x81);
    EXPECT_EQ(runner.io(0xDC0E), 0x11);
    EXPECT_EQ(runner.io(0xDD0D), 0x7F);
    for (const uint16_t a : std::vector<uint16_t>{0xDC0F, 0xDD0E, 0xDD0F}) {
      EXPECT_EQ(runner.io(a), 0) << a;
    }
    for (const uint16_t a : std::vector<uint16_t>{0xDC06, 0xDC07, 0xDD04, 0xDD05, 0xDD06, 0xDD07}) {
      EXPECT_EQ(runner.io(a), 0xFF) << a;
    }
  }
}

}  // namespace
}  // namespace c64::complete
