// File_Umf: a bounded walk over the UMF payload of GXF UMF packets.
#include "parsers/mxf/file_umf.h"

namespace LumoraLib {

namespace {

// A read position over one payload; every step is clipped to the payload's end.
struct UmfCursor {
    const uint8_t* Data;
    uint64_t Size;
    uint64_t At = 0;

    uint64_t Left() const { return At < Size ? Size - At : 0; }
    void Skip(uint64_t count) { At += count < Left() ? count : Left(); }
    void MoveTo(uint64_t position) { At = position < Size ? position : Size; }
    bool ReadUInt16(uint64_t& out) {
        if (Left() < 2) return Fail(out);
        out = Data[At] | (Data[At + 1] << 8);
        At += 2;
        return true;
    }
    bool ReadUInt32(uint64_t& out) {
        if (Left() < 4) return Fail(out);
        out = static_cast<uint64_t>(Data[At]) | (static_cast<uint64_t>(Data[At + 1]) << 8) |
              (static_cast<uint64_t>(Data[At + 2]) << 16) | (static_cast<uint64_t>(Data[At + 3]) << 24);
        At += 4;
        return true;
    }
    bool Fail(uint64_t& out) {
        out = 0;
        At = Size;
        return false;
    }
};

}  // namespace

bool File_Umf::CheckLeadingSignature() {
    const uint64_t available = BufferCursor < BufferLength ? BufferLength - BufferCursor : 0;
    if (BufferData == nullptr || available < 2) return false;
    const uint64_t announced = BufferData[BufferCursor] | (BufferData[BufferCursor + 1] << 8);
    if (available < announced) return false;
    MarkAccepted();
    return true;
}

void File_Umf::ParseBufferChunk() {
    const uint64_t available = BufferCursor < BufferLength ? BufferLength - BufferCursor : 0;
    const uint64_t size = ElementLength < available ? ElementLength : available;
    ElementCursor = ElementLength;
    if (BufferData == nullptr || size == 0) return;
    UmfCursor c{BufferData + BufferCursor, size};

    // Payload description.
    uint64_t trackCount = 0;
    uint64_t mediaCount = 0;
    c.Skip(8);
    c.ReadUInt32(trackCount);
    c.Skip(8);
    c.ReadUInt32(mediaCount);
    c.Skip(24);
    // Material description.
    c.Skip(56);
    // Track entries: counts larger than the payload end with it.
    for (uint64_t k = 0; k < trackCount && c.Left() != 0; ++k) c.Skip(4);
    // Media descriptions, each L bytes from its start.
    for (uint64_t k = 0; k < mediaCount && c.Left() != 0; ++k) {
        const uint64_t start = c.At;
        uint64_t length = 0;
        uint64_t code = 0;
        c.ReadUInt16(length);
        c.Skip(2 + 20 + 88);
        c.ReadUInt32(code);
        c.Skip(12 + 32);
        if (c.At < start + length) c.MoveTo(start + length);
    }
    // User data blocks, each U bytes from its start.
    while (c.Left() != 0) {
        const uint64_t start = c.At;
        uint64_t length = 0;
        c.ReadUInt32(length);
        c.Skip(12);
        if (length < 19) {
            c.MoveTo(c.Size >= 2 ? c.Size - 2 : 0);
        } else {
            c.MoveTo(start + length - 2);
        }
        c.Skip(2);
        // A block that does not move the cursor ends the walk.
        if (c.At <= start) break;
    }
}

}  // namespace LumoraLib
