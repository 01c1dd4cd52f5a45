// What the recognisers that read the start of a file only share: they look at the first
// buffer (or, while they wait for more bytes, at the held start of the file); every later
// buffer is passed over whole.
#pragma once

#include <cstring>

#include "framework/file_analyze.h"

namespace LumoraLib {

// True (and the buffer is consumed) when the buffer does not hold the start of the file.
inline bool PassOverLaterBuffer(File__Analyze& parser) {
    if (parser.BufferFileOffset == 0 && parser.BufferCursor == 0) return false;
    parser.ElementCursor = parser.ElementLength;
    return true;
}

// The bytes at `offset` of the buffer's start equal `text` (its `count` bytes), all of
// them inside the buffer.
inline bool BytesAt(const File__Analyze& parser, uint64_t offset, const void* text, size_t count) {
    if (parser.BufferData == nullptr || parser.BufferCursor > parser.BufferLength) return false;
    const uint64_t have = parser.BufferLength - parser.BufferCursor;
    if (offset > have || count > have - offset) return false;
    return std::memcmp(parser.BufferData + parser.BufferCursor + offset, text, count) == 0;
}

// The number of bytes from the buffer cursor to the buffer's end.
inline uint64_t BytesHere(const File__Analyze& parser) {
    if (parser.BufferData == nullptr || parser.BufferCursor > parser.BufferLength) return 0;
    return parser.BufferLength - parser.BufferCursor;
}

}  // namespace LumoraLib
