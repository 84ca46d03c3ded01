// The complete C64's banking, I/O dispatch and interrupt lines (see bus.h).
#include "c64/complete/bus.h"

#include <algorithm>

#include "c64/sid_registers.h"

namespace c64::complete {
namespace {

constexpr uint16_t kColourRamMask = 0x3FF;
constexpr uint8_t kCiaRegisterMask = cia_register::kCount - 1;
constexpr uint8_t kPaddleX = 0x19;
constexpr uint8_t kPaddleY = 0x1A;

/// The publication of both lines into the processor's fields, from each
/// chip's prediction as last computed.
void publish_lines(Bus& bus) {
  // Either chip can pull the shared IRQ line, so the earlier prediction counts; kNever loses to
  // every real cycle.
  const uint64_t irq = std::min(bus.cia1_line_from, bus.vic_line_from);
  if (bus.lines != nullptr) bus.lines->set_irq_low_from(irq);
  const uint64_t edge = bus.cia2_line_from;
  // NMI acts on an edge, not a level. Writing the field only when the prediction moves keeps a
  // later, unrelated chip access from raising again an edge the processor has already taken and
  // cleared.
  if (edge != bus.nmi_edge_published) {
    bus.nmi_edge_published = edge;
    if (bus.lines != nullptr) bus.lines->set_nmi_edge_at(edge);
  }
}

/// Which SID chip's block `address` lies in, or c64::kNoSidChip.
uint8_t sid_chip_at(const Bus& bus, uint16_t address) {
  // Blocks are 32 bytes: $D420 has offset $420, or 1056, and so belongs to block 33.
  return bus.sid_map.chip_of_block[c64::io_offset(address) / sid_register::kBlockSize];
}

uint8_t read_sid(Bus& bus, uint16_t address, uint8_t chip, uint64_t cycle) {
  const uint16_t offset = c64::io_offset(address);
  const auto slot = static_cast<uint8_t>(offset % sid_register::kBlockSize);
  if (slot >= sid_register::kChipSlots) {
    return bus.fourth_voice_slots ? bus.sid_image[offset] : bus.sid_bus[chip];
  }
  switch (slot) {
    case kPaddleX:
    case kPaddleY: return kNoPaddle;
    case sid_register::kOsc3:
    case sid_register::kEnv3:
      // The hook gets the cycle because both registers change with time while the sound engine
      // runs.
      if (bus.read_back.read != nullptr) {
        return bus.read_back.read(bus.read_back.context, chip, slot, cycle);
      }
      return bus.sid_image[c64::sid_register_index(bus.sid_map, chip, slot)];
    default: return bus.sid_bus[chip];
  }
}

void write_sid(Bus& bus, uint16_t address, uint8_t chip, uint8_t value, uint64_t cycle) {
  const uint16_t offset = c64::io_offset(address);
  const auto slot = static_cast<uint8_t>(offset % sid_register::kBlockSize);
  // Slots 0-28 fold onto the chip's home whichever of its blocks was addressed; slots 29-31 keep
  // the offset of their own block.
  const uint16_t index =
      slot < sid_register::kChipSlots ? c64::sid_register_index(bus.sid_map, chip, slot) : offset;
  bus.sid_image[index] = value;
  bus.sid_bus[chip] = value;
  // The log keeps the address as written, not the folded one, and the caller's order of writes.
  bus.sid_writes.push_back(
      {.cycle = cycle, .address = address, .chip = chip, .slot = slot, .value = value});
}

/// A chip's prediction, computed again after an access that may change it
/// (a chip's own counting never changes it).
void refresh_cia_line(Bus& bus, const Cia& cia) {
  (&cia == &bus.cia1 ? bus.cia1_line_from : bus.cia2_line_from) = cia_line_low_from(cia);
}

void refresh_all_lines(Bus& bus) {
  bus.cia1_line_from = cia_line_low_from(bus.cia1);
  bus.cia2_line_from = cia_line_low_from(bus.cia2);
  bus.vic_line_from = vic_line_low_from(bus.vic);
}

}  // namespace

// Rebuilds everything derived from the banking bits, so the fast paths stay in step with
// read_area. With bits 7, BASIC is the first area that is not RAM and ram_below becomes $A000;
// with bits 6 it is $D000; with bits 0 the search runs to the end and gives 16 << 12 = $10000.
void Bus::banking_changed(uint8_t bits) {
  banking = bits & (kLoram | kHiram | kCharen);
  const bool loram = (bits & kLoram) != 0;
  const bool hiram = (bits & kHiram) != 0;
  read_area.fill(Area::kRam);
  if (loram && hiram) read_area[0xA] = read_area[0xB] = Area::kBasic;
  if (hiram) read_area[0xE] = read_area[0xF] = Area::kKernal;
  if (loram || hiram) read_area[0xD] = (bits & kCharen) != 0 ? Area::kIo : Area::kCharacters;
  const auto first_not_ram = std::find_if(read_area.begin(), read_area.end(),
                                          [](Area area) { return area != Area::kRam; });
  ram_below = static_cast<uint32_t>(first_not_ram - read_area.begin()) << 12;
  // With kNoIoArea the unsigned subtraction in try_write wraps to a huge number for every 16-bit
  // address, so one comparison covers both cases.
  io_from = read_area[kIoAreaStart >> 12] == Area::kIo ? kIoAreaStart : kNoIoArea;
}

uint8_t read_io(Bus& bus, uint16_t address, uint64_t cycle) {
  switch ((address >> 8) & 0x0F) {
    case 0x0:
    case 0x1:
    case 0x2:
    case 0x3: return vic_read(bus.vic, static_cast<uint8_t>(address), cycle);
    case 0x8:
    case 0x9:
    case 0xA:
    case 0xB:
      return static_cast<uint8_t>(bus.colour_ram[address & kColourRamMask] | kColourRamHighBits);
    case 0xC:
    case 0xD: {
      // Address bit 8 picks the chip: $DC0D goes to CIA 1 and $DD0D to CIA 2, both as register 13.
      Cia& cia = (address & 0x0100) == 0 ? bus.cia1 : bus.cia2;
      const auto reg = static_cast<uint8_t>(address & kCiaRegisterMask);
      const uint8_t value = cia_read(cia, reg, cycle);
      // Reading the ICR clears its flags and lets the line go, so the prediction must be taken
      // again; reads of the other registers leave it as it was.
      if (reg == cia_register::kInterruptControl) {
        refresh_cia_line(bus, cia);
        publish_lines(bus);
      }
      return value;
    }
    default: {  // $D400-$D7FF, $DE00-$DFFF
      const uint8_t chip = sid_chip_at(bus, address);
      if (chip == c64::kNoSidChip) return kOpenIoByte;
      return read_sid(bus, address, chip, cycle);
    }
  }
}

void write_io(Bus& bus, uint16_t address, uint8_t value, uint64_t cycle) {
  switch ((address >> 8) & 0x0F) {
    case 0x0:
    case 0x1:
    case 0x2:
    case 0x3:
      vic_write(bus.vic, static_cast<uint8_t>(address), value, cycle);
      // Any register write may move the raster compare or change the flags and mask, so the
      // prediction is renewed without looking at which register it was.
      bus.vic_line_from = vic_line_low_from(bus.vic);
      publish_lines(bus);
      return;
    case 0x8:
    case 0x9:
    case 0xA:
    case 0xB: bus.colour_ram[address & kColourRamMask] = value & 0x0F; return;
    case 0xC:
    case 0xD: {
      Cia& cia = (address & 0x0100) == 0 ? bus.cia1 : bus.cia2;
      cia_write(cia, static_cast<uint8_t>(address & kCiaRegisterMask), value, cycle);
      refresh_cia_line(bus, cia);
      publish_lines(bus);
      return;
    }
    default: {
      const uint8_t chip = sid_chip_at(bus, address);
      if (chip != c64::kNoSidChip) write_sid(bus, address, chip, value, cycle);
      return;
    }
  }
}

void reset_bus(Bus& bus, const BusConfig& config) {
  bus.ram.fill(0);
  reset_vic(bus.vic, config.standard);
  const uint32_t clock = c64::cpu_clock(config.standard);
  const uint32_t mains = config.standard == c64::VideoStandard::kNtsc ? kNtscMainsHz : kPalMainsHz;
  reset_cia(bus.cia1, clock, mains);
  reset_cia(bus.cia2, clock, mains);
  bus.colour_ram.fill(0);
  bus.sid_image.fill(0);
  bus.sid_bus.fill(0);
  bus.sid_map = config.sid_map;
  bus.fourth_voice_slots = true;
  bus.sid_writes.clear();
  // Clearing keeps the vector's storage, and the reserve spares write_sid a reallocation until the
  // configured count is exceeded.
  bus.sid_writes.reserve(config.sid_write_capacity);
  // Goes through the member rather than setting `banking`, since read_area, ram_below and io_from
  // must be derived too.
  bus.banking_changed(kPowerOnBanking);
  bus.nmi_edge_published = kNever;
  // publish_lines skips an unchanged edge, so an edge left in the processor's field by an earlier
  // run has to be cleared here.
  if (bus.lines != nullptr) bus.lines->set_nmi_edge_at(kNever);
  refresh_all_lines(bus);
  publish_lines(bus);
}

void connect_interrupt_lines(Bus& bus, InterruptLines* lines) {
  bus.lines = lines;
  refresh_all_lines(bus);
  // The newly connected field may hold anything, and publish_lines would skip an edge equal to the
  // one last published. The edge is therefore written directly, and the call below then only has
  // the IRQ field to set.
  bus.nmi_edge_published = bus.cia2_line_from;
  if (lines != nullptr) lines->set_nmi_edge_at(bus.nmi_edge_published);
  publish_lines(bus);
}

bool read_is_constant(const Bus& bus, uint16_t address) {
  if (address < 2) return false;
  if (bus.read_area[address >> 12] != Area::kIo) return true;
  switch ((address >> 8) & 0x0F) {
    case 0x0:
    case 0x1:
    case 0x2:
    case 0x3: return false;  // the VIC-II
    case 0x8:
    case 0x9:
    case 0xA:
    case 0xB: return true;  // colour RAM
    case 0xC:
    case 0xD: {
      const Cia& cia = (address & 0x0100) == 0 ? bus.cia1 : bus.cia2;
      switch (address & kCiaRegisterMask) {
        case cia_register::kPortA:
        case cia_register::kDirectionA:
        case cia_register::kDirectionB: return true;
        case cia_register::kPortB:
          // A timer that drives PB6 or PB7 changes the port as it counts, so one such timer is
          // enough to rule port B out.
          return ((cia.timer_a.control | cia.timer_b.control) & cia_control::kPortBOutput) == 0;
        default: return false;
      }
    }
    default: {
      const uint8_t chip = sid_chip_at(bus, address);
      if (chip == c64::kNoSidChip) return true;
      const auto slot = static_cast<uint8_t>(c64::io_offset(address) % sid_register::kBlockSize);
      // Slots 29-31 count as constant too: they read either the image or the data bus, and only
      // writes change those.
      return slot != sid_register::kOsc3 && slot != sid_register::kEnv3;
    }
  }
}

// Asks the chips afresh instead of using the predictions stored in the bus.
uint64_t irq_line_low_from(const Bus& bus) {
  return std::min(cia_line_low_from(bus.cia1), vic_line_low_from(bus.vic));
}

uint64_t nmi_line_low_from(const Bus& bus) {
  return cia_line_low_from(bus.cia2);
}

// The chips are advanced first so that their next events are counted from `cycle`. The lines need
// no new publication, as counting alone never moves a prediction.
uint64_t next_event_cycle(Bus& bus, uint64_t cycle) {
  advance_cia(bus.cia1, cycle);
  advance_cia(bus.cia2, cycle);
  advance_vic(bus.vic, cycle);
  return std::min({cia_next_event(bus.cia1), cia_next_event(bus.cia2), vic_next_event(bus.vic)});
}

}  // namespace c64::complete
