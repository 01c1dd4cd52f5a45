// For the containers whose essence reads are sized by the parser (QuickTime, AVI): the file fed
// as the file reader feeds it, each read the size the parser last asked for through the read-size
// hint (1 byte to 4 MiB), every jump served by going to its target when the parser asked for its
// short jumps to be sought, else a jump inside the next 64 KiB by reading on. A parser that makes
// the harness feed more than a bounded multiple of the file is a finding, not a hang.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/file_config.h"
#include "framework/file_analyze.h"

namespace FuzzReadsAsAsked {

inline void Feed(LumoraLib::File__Analyze& parser, LumoraLib::FileConfig& config, const uint8_t* data, size_t size) {
    using namespace LumoraLib;
    uint64_t wish = 0x10000;
    config.SetBufferSizeHintPointer(&wish);
    parser.StartInput(size);
    uint64_t position = 0;
    uint64_t fed = 0;
    const uint64_t budget = 64 * static_cast<uint64_t>(size) + (1u << 22);
    while ((position < size || parser.SeekTarget != File__Base::kNone) && !parser.StatusBits[IsFinished]) {
        const uint64_t target = parser.SeekTarget;
        if (target != File__Base::kNone) {
            if (target >= size) break;
            const uint64_t at = parser.BufferFileOffset;
            const bool readOn = target >= at && target - at < 65536 && !config.SeekShortJumps.load();
            if (!readOn) {
                if (parser.HeldBytes != 0) parser.ReleaseBuffer();
                parser.BufferFileOffset = target;
                parser.SeekTarget = File__Base::kNone;
                position = target;
            }
        }
        if (position >= size) break;
        const uint64_t asked = std::min<uint64_t>(std::max<uint64_t>(wish, 1), 4u << 20);
        const size_t n = static_cast<size_t>(std::min<uint64_t>(asked, size - position));
        parser.FeedBuffer(data + position, n);
        position += n;
        fed += n;
        if (fed > budget) std::abort();
    }
    parser.FinalizeInput();
}

}  // namespace FuzzReadsAsAsked
