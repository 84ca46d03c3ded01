// The records every renderer of a conversion fills for the run, whichever
// it is (designed_renderer.h, precise_renderer.h): what it asks of the
// machine, and what it says of a tune once the tune is loaded. The samples
// it leaves in a buffer are sound_file.h's PcmSamples.
#pragma once

#include <string>
#include <vector>

#include "c64/c64_clock.h"
#include "c64/sid_map.h"

namespace converter {

/// What a renderer asks of the machine a song plays on: the chips whose
/// register blocks it reads, and the video standard of its clock (the
/// environment's timer value, the replay speed).
struct MachineRequest {
  c64::SidMap sid_map = c64::single_chip_sid_map();
  c64::VideoStandard video_standard = c64::VideoStandard::kPal;
};

/// What a renderer says once the tune is loaded: lines for the report, and
/// the texts of notes about the tune (tune_notes.h names the tune).
struct RendererNotes {
  std::string report_lines;
  std::vector<std::string> tune_notes;
};

}  // namespace converter
