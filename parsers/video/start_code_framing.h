// What the start-code video parsers (MPEG-4 Visual, AVS, H.263) share: the search for the
// next start pattern and the element header that runs up to it.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/file_analyze.h"

namespace LumoraLib {

// The first position in [from, last] where 00 00 01 starts, kNone when there is none.
// The 01 bytes are looked for with memchr, which passes over the other bytes many at a time:
// in coded data (and in the 0xFF of filler) a 01 is rarer than a 00.
uint64_t FindStartCodeIn(const uint8_t* bytes, uint64_t from, uint64_t last);

// The first position at or after `from` where 00 00 01 starts and that lies at least
// 3 bytes before `length` (4 for a match that must carry its code byte: `need`).
// kNone when there is none; `resume` is then where a later search (with more bytes) should
// start again.
uint64_t FindStartCodeFrom(const uint8_t* bytes, uint64_t length, uint64_t from, uint64_t need,
                           uint64_t& resume);

// The emulation-prevention bytes of the bytes [from, end) of a NAL unit, appended to
// `positions` in order: each 03 that follows two zeros of those bytes, the zeros being counted
// again after it (00 00 03 00 00 03 holds two, 00 00 03 03 one). The 03 bytes are looked for
// with memchr: in coded data they are rare, and the bytes between are passed many at a time.
void FindEmulationPreventionBytes(const uint8_t* bytes, uint64_t from, uint64_t end, std::vector<uint64_t>& positions);

// The same search for the H.263 picture start pattern: 00 00 then a byte 0x80-0x83.
uint64_t FindPictureStartFrom(const uint8_t* bytes, uint64_t length, uint64_t from, uint64_t& resume);

// The element header of the 00 00 01 formats: the code byte after the prefix, and an
// element that runs to the next prefix. Without one in the buffer the element ends at
// the end of the buffer when `wholeFramesPerChunk` is set or the buffer ends the file;
// otherwise the search position is kept in ScanResumeOffset and the header waits.
void ReadStartCodeElementHeader(File__Analyze& parser, bool wholeFramesPerChunk);

// The buffer holds the last byte of the file.
inline bool BufferReachesFileEnd(const File__Analyze& parser) {
    return parser.TotalFileSize != File__Base::kNone &&
           parser.BufferFileOffset + parser.BufferLength >= parser.TotalFileSize;
}

// The current element (its body being parsed) ends exactly where the file ends.
inline bool ElementEndsAtFileEnd(const File__Analyze& parser) {
    return parser.TotalFileSize != File__Base::kNone &&
           parser.BufferFileOffset + parser.BufferCursor + parser.ElementLength == parser.TotalFileSize;
}

}  // namespace LumoraLib
