// Tests of the C64 memory map: the processor port's I/O mapping, the folded
// SID register window, the gate-off marks, the environment values, the SID
// window's start state and the bank rule.
#include "c64/c64_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <vector>

#include "c64/c64_environment.h"
#include "c64/c64_machine.h"
#include "c64/sid_map.h"

namespace c64 {

namespace {

class C64MemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { attach_c64_memory(machine, *memory); }

  void set_port(uint8_t value) { (*memory)[1] = value; }
  uint8_t& ram(uint16_t address) { return (*memory)[address]; }
  uint8_t& io(uint16_t address) { return machine.io[address - 0xD000]; }

  /// An address written and the I/O image byte that holds it.
  struct Fold {
    uint16_t written;
    uint16_t image_byte;
  };

  /// Each write lands in its image byte and nowhere else, and reads back.
  void expect_folds(std::span<const Fold> folds) {
    set_port(0x07);
    for (const Fold& c : folds) {
      SCOPED_TRACE(testing::Message() << "address " << c.written);
      machine.io.fill(0);
      write_c64(machine, c.written, 0x5A);
      EXPECT_EQ(io(c.image_byte), 0x5A);
      int changed = 0;
      for (uint8_t byte : machine.io) changed += byte != 0;
      EXPECT_EQ(changed, 1);
      EXPECT_EQ(read_c64(machine, c.written), 0x5A);
    }
  }

  std::unique_ptr<C64Memory> memory = std::make_unique<C64Memory>();
  C64Machine machine;
};

TEST_F(C64MemoryTest, AttachHandsTheBlockToTheMachine) {
  // The machine's accesses reach the attached block, and only it: bytes
  // put in the block are read through the machine, bytes written through
  // the machine land in the block, and another block attached later takes
  // over. A fresh machine has no vectors saved.
  set_port(0x37);
  ram(0x1234) = 0x5A;
  EXPECT_EQ(read_c64(machine, 0x1234), 0x5A);
  write_c64(machine, 0x4321, 0xA5);
  EXPECT_EQ(ram(0x4321), 0xA5);

  auto other = std::make_unique<C64Memory>();
  (*other)[1] = 0x37;
  (*other)[0x1234] = 0x11;
  attach_c64_memory(machine, *other);
  EXPECT_EQ(read_c64(machine, 0x1234), 0x11);
  write_c64(machine, 0x4321, 0x22);
  EXPECT_EQ((*other)[0x4321], 0x22);
  EXPECT_EQ(ram(0x4321), 0xA5) << "the first block is left alone";
  EXPECT_EQ(machine.saved_irq_vector, 0);
  EXPECT_EQ(machine.saved_hw_irq_vector, 0);
}

// Which store a data access reaches, by port value and address: only bit 2
// of the port matters, and no port value ever shows a ROM.
TEST_F(C64MemoryTest, PortBitTwoAloneMapsTheIoArea) {
  struct Case {
    uint8_t port;
    uint16_t address;
    bool reaches_io;
  };
  const Case cases[] = {
      {0x07, 0xD000, true},  {0x07, 0xDFFF, true},  {0x07, 0xCFFF, false}, {0x07, 0xE000, false},
      {0x34, 0xD020, true},  {0x04, 0xDC04, true},  {0x03, 0xD418, false}, {0x00, 0xD800, false},
      {0xFB, 0xD400, false}, {0x37, 0xA000, false}, {0x37, 0xFFFF, false}, {0x30, 0xDE00, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "port " << int{c.port} << " address " << c.address);
    set_port(c.port);
    ram(c.address) = 0x11;
    if (c.address >= 0xD000 && c.address < 0xE000) io(c.address) = 0x22;
    EXPECT_EQ(read_c64(machine, c.address), c.reaches_io ? 0x22 : 0x11);
    write_c64(machine, c.address, 0x33);
    if (c.reaches_io) {
      EXPECT_EQ(io(c.address), 0x33);
      EXPECT_EQ(ram(c.address), 0x11);
    } else {
      EXPECT_EQ(ram(c.address), 0x33);
    }
  }
}

TEST_F(C64MemoryTest, RamUnderTheIoAreaIsASeparateStore) {
  set_port(0x03);
  write_c64(machine, 0xD418, 0x0A);
  EXPECT_EQ(ram(0xD418), 0x0A);
  EXPECT_EQ(io(0xD418), 0x00);
  set_port(0x07);
  io(0xD418) = 0x0F;
  EXPECT_EQ(read_c64(machine, 0xD418), 0x0F);
  EXPECT_EQ(ram(0xD418), 0x0A);
}

// Slots 0-28 of every 32-byte repetition in $D400-$D7FF share the bytes of
// $D400-$D41C; slots 29-31 of each repetition are bytes of their own.
TEST_F(C64MemoryTest, SidWindowFoldsSlotsZeroToTwentyEight) {
  const Fold folds[] = {
      {0xD500, 0xD400}, {0xD41C, 0xD41C}, {0xD43C, 0xD41C}, {0xD7FC, 0xD41C},
      {0xD7E4, 0xD404}, {0xD41D, 0xD41D}, {0xD43D, 0xD43D}, {0xD47F, 0xD47F},
      {0xD7FF, 0xD7FF}, {0xD800, 0xD800}, {0xD3FF, 0xD3FF}, {0xD5FE, 0xD5FE},
  };
  expect_folds(folds);
}

TEST_F(C64MemoryTest, UnfoldedSlotsReadTheirOwnByte) {
  set_port(0x07);
  io(0xD41F) = 0x01;
  io(0xD47F) = 0x02;
  EXPECT_EQ(read_c64(machine, 0xD47F), 0x02);
  EXPECT_EQ(read_c64(machine, 0xD41F), 0x01);
}

// A data write with bit 0 clear to slot 4, 11 or 18 of any repetition marks
// that voice; writes with the gate bit set, to other slots, or to the RAM
// under the I/O area mark nothing.
TEST_F(C64MemoryTest, GateOffMarksFollowControlRegisterWrites) {
  struct Case {
    uint8_t port;
    uint16_t address;
    uint8_t value;
    std::array<bool, 3> marks;
  };
  const Case cases[] = {
      {0x07, 0xD404, 0x40, {true, false, false}},  {0x07, 0xD404, 0x41, {false, false, false}},
      {0x07, 0xD424, 0x40, {true, false, false}},  {0x07, 0xD40B, 0x20, {false, true, false}},
      {0x07, 0xD7F2, 0x10, {false, false, true}},  {0x07, 0xD412, 0x11, {false, false, false}},
      {0x07, 0xD405, 0x00, {false, false, false}}, {0x03, 0xD404, 0x40, {false, false, false}},
      {0x07, 0xC404, 0x40, {false, false, false}}, {0x07, 0xD804, 0x40, {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "address " << c.address << " value " << int{c.value});
    machine.gate_off_seen = {};
    set_port(c.port);
    write_c64(machine, c.address, c.value);
    EXPECT_EQ(machine.gate_off_seen[0], c.marks);
    EXPECT_EQ(machine.gate_off_seen[1], (std::array<bool, 3>{false, false, false}));
  }
}

TEST_F(C64MemoryTest, GateOffMarkStaysWhenTheGateIsSwitchedOnAgain) {
  set_port(0x07);
  write_c64(machine, 0xD404, 0x40);
  write_c64(machine, 0xD404, 0x41);
  EXPECT_TRUE(machine.gate_off_seen[0][0]);
  EXPECT_EQ(io(0xD404), 0x41);
}

// The map decides which chip a block belongs to: one that gives $D420-$D43F
// to a second chip stored there routes those addresses to its own bytes and
// gate marks, while the rest of the window still folds onto chip 0.
TEST_F(C64MemoryTest, SidMapRoutesASecondChipByItsBlocks) {
  SidMap map = single_chip_sid_map();
  map.chip_of_block[(0xD420 - 0xD000) / 32] = 1;
  map.home_index[1] = 0xD420 - 0xD000;
  machine.sid_map = map;
  set_port(0x07);
  write_c64(machine, 0xD424, 0x40);  // chip 1, voice 1 control, gate off
  write_c64(machine, 0xD43C, 0x77);  // chip 1, slot 28
  write_c64(machine, 0xD444, 0x40);  // chip 0, folded onto $D404
  EXPECT_EQ(io(0xD424), 0x40);
  EXPECT_EQ(io(0xD43C), 0x77);
  EXPECT_EQ(io(0xD41C), 0x00);
  EXPECT_EQ(io(0xD404), 0x40);
  EXPECT_EQ(read_c64(machine, 0xD424), 0x40);
  EXPECT_EQ(read_c64(machine, 0xD404), 0x40);
  EXPECT_EQ(machine.gate_off_seen[0], (std::array<bool, 3>{true, false, false}));
  EXPECT_EQ(machine.gate_off_seen[1], (std::array<bool, 3>{true, false, false}));
  EXPECT_EQ(machine.gate_off_seen[2], (std::array<bool, 3>{false, false, false}));
}

// A PSID header byte $xy names $Dxy0 when it is even and lies in $42-$7E or
// $E0-$FE; every other byte names no chip.
TEST(ExtraSidAddress, EvenBytesOfTheTwoRangesOnly) {
  struct Case {
    uint8_t byte;
    uint16_t address;
  };
  const Case cases[] = {
      {0x00, 0},      {0x40, 0}, {0x41, 0},      {0x42, 0xD420}, {0x43, 0}, {0x50, 0xD500},
      {0x7E, 0xD7E0}, {0x7F, 0}, {0x80, 0},      {0xD0, 0},      {0xDE, 0}, {0xDF, 0},
      {0xE0, 0xDE00}, {0xE1, 0}, {0xFE, 0xDFE0}, {0xFF, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extra_sid_address(c.byte), c.address) << "byte " << int{c.byte};
  }
}

// Three chips at $D400, $D420 and $DE00: each further chip owns the one block
// at its address; chip 0 keeps every other block of $D400-$D7FF (its
// mirrors); slots 29-31 of every block, the further chips' included, are
// bytes of their own; gate marks go to the chip written.
TEST_F(C64MemoryTest, MultiChipMapGivesEachChipItsBlock) {
  machine.sid_map = multi_chip_sid_map(0xD420, 0xDE00);
  ASSERT_EQ(machine.sid_map.chip_count, 3);
  const Fold folds[] = {
      {0xD400, 0xD400}, {0xD41C, 0xD41C}, {0xD420, 0xD420}, {0xD43C, 0xD43C}, {0xD440, 0xD400},
      {0xD7E5, 0xD405}, {0xDE00, 0xDE00}, {0xDE1C, 0xDE1C}, {0xDE20, 0xDE20}, {0xDFE0, 0xDFE0},
      {0xD41D, 0xD41D}, {0xD43D, 0xD43D}, {0xD45F, 0xD45F}, {0xDE1E, 0xDE1E},
  };
  expect_folds(folds);
  // The read-back slots of each chip are its own.
  machine.io.fill(0);
  io(0xD41B) = 1;
  io(0xD43B) = 2;
  io(0xDE1B) = 3;
  EXPECT_EQ(read_c64(machine, 0xD47B), 1);
  EXPECT_EQ(read_c64(machine, 0xD43B), 2);
  EXPECT_EQ(read_c64(machine, 0xDE1B), 3);
  machine.gate_off_seen = {};
  write_c64(machine, 0xD44B, 0x40);  // chip 0, voice 2
  write_c64(machine, 0xD432, 0x40);  // chip 1, voice 3
  write_c64(machine, 0xDE04, 0x40);  // chip 2, voice 1
  EXPECT_EQ(machine.gate_off_seen[0], (std::array<bool, 3>{false, true, false}));
  EXPECT_EQ(machine.gate_off_seen[1], (std::array<bool, 3>{false, false, true}));
  EXPECT_EQ(machine.gate_off_seen[2], (std::array<bool, 3>{true, false, false}));
}

// Chips are numbered in the order given; addresses that name no chip or a
// block already taken are passed over, and without any the map is the
// one-chip map.
TEST(MultiChipSidMap, NumbersTheChipsThatExist) {
  struct Case {
    uint16_t second;
    uint16_t third;
    uint8_t chips;
    uint16_t home1;
    uint16_t home2;
  };
  const Case cases[] = {
      {0xD500, 0, 2, 0x500, 0},      {0, 0xD500, 2, 0x500, 0},  {0xD500, 0xD500, 2, 0x500, 0},
      {0xD400, 0xD7E0, 2, 0x7E0, 0}, {0xD428, 0xD800, 1, 0, 0}, {0xDFE0, 0xD420, 3, 0xFE0, 0x420},
      {0xDDE0, 0xE000, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.second << " " << c.third);
    const SidMap map = multi_chip_sid_map(c.second, c.third);
    EXPECT_EQ(map.chip_count, c.chips);
    EXPECT_EQ(map.home_index[0], 0x400);
    if (c.chips > 1) {
      EXPECT_EQ(map.home_index[1], c.home1);
    }
    if (c.chips > 2) {
      EXPECT_EQ(map.home_index[2], c.home2);
    }
    int owned = 0;
    for (uint8_t chip : map.chip_of_block) owned += chip != kNoSidChip && chip != 0;
    EXPECT_EQ(owned, c.chips - 1);
  }
  const SidMap none = multi_chip_sid_map(0, 0);
  const SidMap single = single_chip_sid_map();
  EXPECT_EQ(none.chip_of_block, single.chip_of_block);
  EXPECT_EQ(none.home_index, single.home_index);
  EXPECT_EQ(none.chip_count, 1);
}

TEST_F(C64MemoryTest, ReadsChangeNothing) {
  set_port(0x07);
  io(0xD404) = 0x40;
  EXPECT_EQ(read_c64(machine, 0xD404), 0x40);
  for (const auto& chip : machine.gate_off_seen) {
    EXPECT_EQ(chip, (std::array<bool, 3>{false, false, false}));
  }
}

TEST_F(C64MemoryTest, EnvironmentHoldsTimerVectorsAndInterruptRegister) {
  struct Case {
    bool ntsc;
    uint8_t timer_low;
    uint8_t timer_high;
  };
  const Case cases[] = {{false, 0x25, 0x40}, {true, 0x95, 0x42}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ntsc ? "NTSC" : "PAL");
    memory->fill(0xAA);  // tune data the set-up overwrites
    machine.io.fill(0);
    setup_c64_environment(machine, c.ntsc ? VideoStandard::kNtsc : VideoStandard::kPal);
    EXPECT_EQ(io(0xDC04), c.timer_low);
    EXPECT_EQ(io(0xDC05), c.timer_high);
    EXPECT_EQ(io(0xD019), 0xFF);
    const uint8_t vectors[][3] = {
        {0x14, 0x31, 0xEA},
        {0x16, 0x66, 0xFE},
        {0x18, 0x47, 0xFE},
    };
    for (const auto& v : vectors) {
      EXPECT_EQ(ram(0x0300 + v[0]), v[1]);
      EXPECT_EQ(ram(0x0301 + v[0]), v[2]);
    }
    const uint8_t cpu_vectors[] = {0x43, 0xFE, 0xE2, 0xFC, 0x48, 0xFF};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ram(static_cast<uint16_t>(0xFFFA + i)), cpu_vectors[i]);
    // Nothing else: RAM beside the vectors and the other I/O bytes untouched.
    EXPECT_EQ(ram(0x0313), 0xAA);
    EXPECT_EQ(ram(0x031A), 0xAA);
    EXPECT_EQ(ram(0xFFF9), 0xAA);
    EXPECT_EQ(ram(0xDC04), 0xAA);
    int io_changed = 0;
    for (uint8_t byte : machine.io) io_changed += byte != 0;
    EXPECT_EQ(io_changed, 3);
  }
}

// The SID window's start state, for the one-chip map and for a map of
// three chips, one at $D420 inside the window and one at $DE00 outside it:
// the window cleared, each chip's slots 0-28 cleared with volume $0F in
// slot $18, $FD in $D41D, the gate marks gone; nothing else touched.
TEST_F(C64MemoryTest, SidWindowStartStateForEveryChipOfTheMap) {
  struct Case {
    const char* name;
    SidMap map;
    std::vector<uint16_t> homes;  ///< each chip's first register
  };
  const Case cases[] = {
      {"one chip", single_chip_sid_map(), {0xD400}},
      {"three chips", multi_chip_sid_map(0xD420, 0xDE00), {0xD400, 0xD420, 0xDE00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine.sid_map = c.map;
    machine.io.fill(0x77);
    memory->fill(0xAA);
    for (auto& chip : machine.gate_off_seen) chip = {true, true, true};
    reset_sid_window(machine);
    // Slot $18 of each chip holds the volume; every other byte the chips or
    // the window hold is 0, but for the fourth voice's command.
    std::vector<uint16_t> volumes;
    for (const uint16_t home : c.homes) volumes.push_back(static_cast<uint16_t>(home + 0x18));
    auto expected = [&](uint16_t address) -> uint8_t {
      if (address == 0xD41D) return 0xFD;
      if (std::find(volumes.begin(), volumes.end(), address) != volumes.end()) return 0x0F;
      if (address >= 0xD400 && address < 0xD800) return 0x00;
      for (const uint16_t home : c.homes) {
        if (address >= home && address < home + 29) return 0x00;
      }
      return 0x77;
    };
    for (uint32_t a = 0xD000; a < 0xE000; ++a) {
      ASSERT_EQ(io(static_cast<uint16_t>(a)), expected(static_cast<uint16_t>(a))) << std::hex << a;
    }
    EXPECT_EQ(io(0xDE1D), 0x77) << "a further chip's own bytes 29-31 stay";
    for (const auto& chip : machine.gate_off_seen) {
      EXPECT_EQ(chip, (std::array<bool, 3>{false, false, false}));
    }
    EXPECT_EQ(std::count(memory->begin(), memory->end(), 0xAA), 65536) << "RAM untouched";
    // The image alone, as a bus that keeps one of its own holds it.
    IoImage image;
    image.fill(0x77);
    reset_sid_window(image, c.map);
    EXPECT_EQ(image, machine.io);
  }
}

TEST_F(C64MemoryTest, BankForAddressFollowsTheRoutineAddress) {
  struct Case {
    uint16_t address;
    uint8_t port;
  };
  const Case cases[] = {{0x0000, 7}, {0x1000, 7}, {0x9FFF, 7}, {0xA000, 6}, {0xCFFF, 6},
                        {0xD000, 0}, {0xDFFF, 0}, {0xE000, 4}, {0xFFFF, 4}};
  for (const Case& c : cases) {
    EXPECT_EQ(bank_for_address(c.address), c.port) << "address " << c.address;
  }
}

}  // namespace

}  // namespace c64
