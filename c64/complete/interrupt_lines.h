// The processor's two interrupt lines as the bus owner drives them: the IRQ
// line (a level, CIA 1 and the VIC-II) and the NMI line (an edge, CIA 2),
// each as the cycle of its next event, so that the processor samples them
// with one compare and the bus publishes them after the accesses that can
// change them.
#pragma once

#include <algorithm>
#include <cstdint>

#include "c64/complete/cycle.h"

namespace c64::complete {

/// The interrupt lines as the bus owner drives them. The two values are set
/// only through the setters, which keep the earlier of them at hand: the
/// processor samples both lines with one compare against it, and a bus that
/// wrote one value alone would leave the processor deaf to it.
class InterruptLines {
 public:
  /// The first cycle at which the IRQ line is (or will be, by the chips'
  /// own timers) held low; kNever while nothing holds it. A level: it keeps
  /// asking while low and I is clear.
  uint64_t irq_low_from() const { return irq_low_from_; }
  /// The cycle of a falling edge of the NMI line not yet taken, or kNever.
  /// The processor sets it to kNever when it takes the NMI.
  uint64_t nmi_edge_at() const { return nmi_edge_at_; }
  /// The earlier of the two.
  uint64_t earliest() const { return earliest_; }

  void set_irq_low_from(uint64_t cycle) {
    irq_low_from_ = cycle;
    earliest_ = std::min(irq_low_from_, nmi_edge_at_);
  }
  void set_nmi_edge_at(uint64_t cycle) {
    nmi_edge_at_ = cycle;
    earliest_ = std::min(irq_low_from_, nmi_edge_at_);
  }

 private:
  uint64_t irq_low_from_ = kNever;
  uint64_t nmi_edge_at_ = kNever;
  uint64_t earliest_ = kNever;
};

}  // namespace c64::complete
