// What the tag parsers share: decoding the texts of tags written in an unknown 8-bit code
// page, and keeping tag keys away from the fields the parsers compute themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/file_analyze.h"
#include "util/wide_text.h"

namespace LumoraLib {

// Tag bytes in "the local code page": UTF-8 when they are valid UTF-8, else Windows-1252, so
// that a text is never emptied by one byte the decoder does not like. Stops at a zero byte.
WoxLib::WideText DecodeTagText(const uint8_t* bytes, size_t count);

// The field name under which a key taken from a tag is stored. A key that names a field the
// parsers fill from the file itself (FileSize, Format, Duration, the stream counts...) would
// let a tag pass itself off as the description of the file: it gets the prefix "Tag_".
// Empty in, empty out.
std::string SafeTagFieldName(const std::string& key);

// Fills a General (or other kind's) field named by a tag key, through SafeTagFieldName.
void FillTagFieldByName(File__Analyze& parser, StreamKind kind, const std::string& key,
                        const WoxLib::WideText& value, bool replace = false);

// The 28-bit size of four bytes of 7 bits each, most significant first.
inline uint32_t SyncSafe28(const uint8_t* b) {
    return (static_cast<uint32_t>(b[0] & 0x7F) << 21) | (static_cast<uint32_t>(b[1] & 0x7F) << 14) |
           (static_cast<uint32_t>(b[2] & 0x7F) << 7) | (b[3] & 0x7F);
}

inline uint32_t ReadLE32(const uint8_t* b) {
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
           (static_cast<uint32_t>(b[3]) << 24);
}

// The bytes available at the parser's buffer cursor.
inline uint64_t BytesAtCursor(const File__Analyze& p) {
    return p.BufferData != nullptr && p.BufferCursor < p.BufferLength ? p.BufferLength - p.BufferCursor : 0;
}

}  // namespace LumoraLib
