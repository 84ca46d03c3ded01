// The 6510's port at $00/$01 on the cycle-exact core: what a read returns
// for each direction and data value (outputs from the data register, input
// bits 0-2 and 4 pulled up, 3 and 5 low, 6 and 7 holding their last driven
// level until it fades), the banking lines the bus hears of, the RAM under
// the port receiving the writes, and code that runs through the port.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "c64/complete/cpu.h"
#include "tests/c64/complete/recording_bus.h"

namespace c64::complete {

namespace {

constexpr uint8_t kJam = 0x02;

struct Rig {
  std::unique_ptr<RecordingBus> bus = std::make_unique<RecordingBus>();
  Cpu cpu;

  explicit Rig(std::initializer_list<uint8_t> code) {
    bus->put(0x1000, code);
    bus->put_word(kResetVector, 0x1000);
    reset(cpu, *bus);
  }

  /// Runs to the JAM that ends each program.
  void run() {
    const RunResult result = run_until(cpu, *bus, cpu.cycle + 10'000);
    ASSERT_EQ(result.end, RunEnd::kJammed);
  }
};

TEST(CompleteCpuPort, ResetMakesEveryBitAnInput) {
  Rig rig({0xA5, 0x00, 0xAA, 0xA5, 0x01, kJam});  // LDA $00, TAX, LDA $01
  EXPECT_EQ(rig.bus->banking_reports, std::vector<uint8_t>{0x07});
  EXPECT_EQ(banking_bits(rig.cpu), 0x07);
  rig.run();
  EXPECT_EQ(rig.cpu.x, 0x00) << "$00";
  EXPECT_EQ(rig.cpu.a, 0x17) << "$01: bits 0-2 and 4 pulled up";
}

TEST(CompleteCpuPort, ReadsAndBankingForEachDirectionAndData) {
  struct Case {
    uint8_t direction;
    uint8_t data;
    uint8_t read;     // worked out bit by bit
    uint8_t banking;  // LORAM HIRAM CHAREN
  };
  const Case cases[] = {
      {0x2F, 0x37, 0x37, 0x07},  // the KERNAL's set-up: bit 4 reads 1, 6 and 7 read 0
      {0x2F, 0x35, 0x35, 0x05}, {0x2F, 0x34, 0x34, 0x04},
      {0x2F, 0x30, 0x30, 0x00}, {0x00, 0x00, 0x17, 0x07},  // all inputs
      {0x07, 0x00, 0x10, 0x00},  // banking bits driven low; 3 and 5 read 0
      {0x28, 0xFF, 0x3F, 0x07},  // 3 and 5 driven high, 0-2 and 4 pulled up
      {0xFF, 0xA5, 0xA5, 0x05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.direction) * 256 + c.data);
    // LDA #data, STA $01, LDA #direction, STA $00, LDA $01
    Rig rig({0xA9, c.data, 0x85, 0x01, 0xA9, c.direction, 0x85, 0x00, 0xA5, 0x01, kJam});
    rig.run();
    EXPECT_EQ(rig.cpu.a, c.read);
    EXPECT_EQ(banking_bits(rig.cpu), c.banking);
    EXPECT_EQ(rig.bus->banking_reports.back(), c.banking);
    // The writes reached the RAM under the port.
    EXPECT_EQ(rig.bus->ram[0x0000], c.direction);
    EXPECT_EQ(rig.bus->ram[0x0001], c.data);
  }
}

TEST(CompleteCpuPort, TheBusHearsOfEachChangeOfTheBankingLines) {
  Rig rig({
      0xA9,
      0x35,
      0x85,
      0x01,  // data $35 while every bit is an input: no change
      0xA9,
      0x2F,
      0x85,
      0x00,  // outputs: the lines become 5
      0x85,
      0x00,  // the same again: no change
      0xA9,
      0x37,
      0x8D,
      0x01,
      0x00,  // STA $0001: 7
      0xE6,
      0x01,  // INC $01 writes $37 (no change), then $38: 0
      kJam,
  });
  rig.run();
  EXPECT_EQ(rig.bus->banking_reports, (std::vector<uint8_t>{0x07, 0x05, 0x07, 0x00}));
  EXPECT_EQ(rig.bus->ram[0x0001], 0x38);
  EXPECT_EQ(rig.cpu.port.data, 0x38);
}

TEST(CompleteCpuPort, UndrivenBitsKeepTheirLevelUntilItFades) {
  // Bits 6 and 7 outputs with 7 high and 6 low, then both inputs at the
  // STA $00 of $2F; LDA $01 reads at its third cycle.
  Rig rig(
      {0xA9, 0xEF, 0x85, 0x00, 0xA9, 0xB7, 0x85, 0x01, 0xA9, 0x2F, 0x85, 0x00, 0xA5, 0x01, kJam});
  rig.run();
  EXPECT_EQ(rig.cpu.a, 0xB7) << "just after becoming inputs";
  uint64_t switched = 0;
  for (const Access& access : rig.bus->accesses) {
    if (access.write && access.address == 0x0000 && access.value == 0x2F) switched = access.cycle;
  }
  ASSERT_NE(switched, 0u);
  struct Case {
    uint64_t read_at;
    uint8_t read;
  };
  const Case cases[] = {
      {switched + kUndrivenFadeCycles - 1, 0xB7},
      {switched + kUndrivenFadeCycles, 0x37},
  };
  for (const Case& c : cases) {
    rig.cpu.jammed = false;
    rig.cpu.pc = 0x100C;  // LDA $01
    rig.cpu.cycle = c.read_at - 2;
    rig.run();
    EXPECT_EQ(rig.cpu.a, c.read) << "read at " << c.read_at;
  }
}

TEST(CompleteCpuPort, AnOutputAgainReadsTheDataRegister) {
  // Bit 7 held high as an input, then data $37 and bit 7 an output again.
  Rig rig({0xA9, 0xEF, 0x85, 0x00, 0xA9, 0xB7, 0x85, 0x01, 0xA9, 0x2F, 0x85, 0x00,
           0xA9, 0x37, 0x85, 0x01, 0xA9, 0xAF, 0x85, 0x00, 0xA5, 0x01, kJam});
  rig.run();
  EXPECT_EQ(rig.cpu.a, 0x37);
}

TEST(CompleteCpuPort, CodeAndPointersReadThroughThePort) {
  // Direction $A9 (LDA #), data $FF: $01 reads $A9 from the outputs 0, 3, 5,
  // 7 and $16 from the pulled-up inputs 1, 2, 4: $BF. JMP $0000 runs
  // "LDA #$BF" out of the port and stops on the JAM at $0002.
  Rig rig({0xA9, 0xFF, 0x85, 0x01, 0xA9, 0xA9, 0x85, 0x00, 0x4C, 0x00, 0x00});
  rig.bus->ram[0x0002] = kJam;
  rig.run();
  EXPECT_EQ(rig.cpu.jam_address, 0x0002);
  EXPECT_EQ(rig.cpu.a, 0xBF);
  EXPECT_EQ(rig.bus->ram[0x0001], 0xFF) << "the RAM under the port holds what was written";

  // LDA ($00),Y takes its pointer from the port: $BFA9 + 1.
  Rig pointer({0xA9, 0xFF, 0x85, 0x01, 0xA9, 0xA9, 0x85, 0x00, 0xA0, 0x01, 0xB1, 0x00, kJam});
  pointer.bus->ram[0xBFAA] = 0x5C;
  pointer.run();
  EXPECT_EQ(pointer.cpu.a, 0x5C);
}

TEST(CompleteCpuPort, AnInstructionAtTheEndOfMemoryTakesItsOperandFromThePort) {
  // Direction $17 and data $02: $00 reads $17 and $01 reads $02 (bits 0-2
  // and 4 driven, 3 and 5 low, 6 and 7 never driven). LDA $zp at $FFFF
  // takes its zero-page address from $00, so it loads $0017; the next
  // opcode, at $0001, is the port's JAM.
  Rig rig({0xA9, 0x02, 0x85, 0x01, 0xA9, 0x17, 0x85, 0x00, kJam, 0x4C, 0xFF, 0xFF});
  rig.run();  // the set-up, to its JAM at $1008
  rig.bus->ram[0xFFFF] = 0xA5;
  rig.bus->ram[0x0017] = 0x5A;
  // What the RAM under the port holds must not be what runs: LDA $60, RTS.
  rig.bus->ram[0x0000] = 0x60;
  rig.bus->ram[0x0001] = 0x60;
  rig.bus->ram[0x0060] = 0x33;
  rig.cpu.jammed = false;
  rig.cpu.pc = 0x1009;
  rig.run();
  EXPECT_EQ(rig.cpu.a, 0x5A);
  EXPECT_EQ(rig.cpu.jam_address, 0x0001);
  EXPECT_EQ(rig.cpu.jam_opcode, 0x02);
}

TEST(CompleteCpuPort, SetPortFromOutsideTellsTheBus) {
  Rig rig({kJam});
  set_port(rig.cpu, *rig.bus, 0x2F, 0x35);
  EXPECT_EQ(banking_bits(rig.cpu), 0x05);
  EXPECT_EQ(rig.bus->banking_reports, (std::vector<uint8_t>{0x07, 0x05}));
  set_port(rig.cpu, *rig.bus, 0x2F, 0x35);
  EXPECT_EQ(rig.bus->banking_reports.size(), 2u);
  EXPECT_EQ(read_port(rig.cpu.port, 1, rig.cpu.cycle), 0x35);
  EXPECT_EQ(read_port(rig.cpu.port, 0, rig.cpu.cycle), 0x2F);
}

}  // namespace

}  // namespace c64::complete
