// SttsRange: a run of QuickTime/MPEG-4 samples of a DV track whose presentation duration
// differs from the duration that covers most samples of the track. The container builds the
// list in frame order; the DV analysis marks every frame inside a run as a fluctuation.
#pragma once

#include <cstdint>
#include <vector>

namespace LumoraLib {

struct SttsRange {
    uint64_t FirstFrame = 0;      // first frame of the run
    uint64_t EndFrame = 0;        // one past the last frame of the run
    uint32_t SampleDuration = 0;  // the run's sample duration, in the track's time scale

    bool Contains(uint64_t frame) const { return FirstFrame <= frame && frame < EndFrame; }
};

// Ordered by FirstFrame; ranges do not overlap.
using SttsRangeList = std::vector<SttsRange>;

}  // namespace LumoraLib
