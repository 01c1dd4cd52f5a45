/*
 * Reads the icon or cursor directory as a run of 16-byte elements, one for each entry, and checks
 * it against the file size as it goes. RemainingCount, set from the header, tells which entry is
 * the last; that entry decides acceptance and has the image starts looked at. The entries are kept
 * until CompleteStreamFields turns each into an image stream.
 */
#include "parsers/misc/file_ico.h"

#include "parsers/misc/file_start_step.h"

#include <cstring>

namespace LumoraLib {

File__Analyze* CreateFileIco() { return new File_Ico(); }

namespace {

constexpr uint64_t kEntrySize = 16;

}  // namespace

bool File_Ico::CheckLeadingSignature() {
    if (BytesHere(*this) < 4) return false;
    const uint8_t* p = BufferData + BufferCursor;
    // Little-endian, and the only thing besides two zero bytes that marks the format.
    const uint16_t type = static_cast<uint16_t>(p[2] | p[3] << 8);
    if (p[0] == 0 && p[1] == 0 && (type == 1 || type == 2)) return true;
    Reject();
    return false;
}

void File_Ico::ReadLeadingHeader() {
    uint16_t reserved = 0, count = 0;
    ReadUInt16LE(reserved);
    ReadUInt16LE(IconType);
    ReadUInt16LE(count);
    if (!IsElementIntact()) return;
    // An empty directory accounts for no image: it is no icon (and what follows would be
    // read as entries).
    if (count == 0) {
        Reject();
        return;
    }
    RemainingCount = count;
}

bool File_Ico::CanReadElementHeader() {
    if (DirectoryDone) {
        // The images after the directory are no entries.
        BufferCursor = BufferLength;
        return false;
    }
    return true;
}

void File_Ico::ReadElementHeader() {
    if (ElementDepth != 0) ElementStack[ElementDepth - 1].Code = 0;
    SetElementLength(kEntrySize);
}

void File_Ico::ReadElementBody() {
    Entry entry;
    uint16_t bitsPerPixel = 0;
    ReadUInt8(entry.Width);
    ReadUInt8(entry.Height);
    SkipBytes(4);  // colour count, reserved, planes or hotspot X
    ReadUInt16LE(bitsPerPixel);
    ReadUInt32LE(entry.Size);
    ReadUInt32LE(entry.Offset);
    entry.BitsPerPixel = bitsPerPixel;
    // The reads above must use exactly one entry: 1 + 1 + 4 + 2 + 4 + 4 = 16 bytes.
    if (ElementCursor != kEntrySize) {
        DistrustElement();
        return;
    }
    if (!IsElementIntact()) return;
    Entries.push_back(entry);
    DataSizeSum += entry.Size;
    const uint64_t end = BufferFileOffset + BufferCursor + kEntrySize;
    // The running sum rejects a bad directory before its last entry. Two images of 1000 and 2000
    // bytes need a file of 6 + 32 + 3000 = 3038 bytes; after the first entry the sum is 22 + 1000,
    // which still fits. An excess is refused here, a shortfall only after the last entry.
    if (entry.Offset > TotalFileSize || end + DataSizeSum > TotalFileSize) {
        Reject();
        return;
    }
    // Cannot wrap below zero, because ReadLeadingHeader rejects a count of 0.
    --RemainingCount;
    if (RemainingCount != 0) return;
    DirectoryDone = true;
    if (end + DataSizeSum != TotalFileSize) {
        Reject();
        return;
    }
    NoteImageCodings();
    MarkAccepted();
    FinishEarlyIfQuick();
}

// Works only on the buffer now in memory, so it runs while the one that ends the directory is
// still here. An image starting elsewhere keeps a null Coding and gets no format.
void File_Ico::NoteImageCodings() {
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (Entry& entry : Entries) {
        // The order of the tests matters: the offset is compared with the buffer's start before
        // the subtraction, which would otherwise wrap.
        if (BufferData == nullptr || entry.Offset < BufferFileOffset || entry.Offset - BufferFileOffset > BufferLength ||
            BufferLength - (entry.Offset - BufferFileOffset) < 8)
            continue;
        const uint8_t* p = BufferData + (entry.Offset - BufferFileOffset);
        const uint32_t headerSize = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
        if (std::memcmp(p, kPng, 8) == 0) {
            entry.Coding = u"PNG";
        } else if (headerSize == 40 || headerSize == 108 || headerSize == 124) {
            // A bitmap without its file header, twice as high (the AND mask follows the colours).
            entry.Coding = u"Bitmap";
        }
    }
}

void File_Ico::CompleteStreamFields() {
    FillFieldByName(Stream_General, 0, "Format", IconType == 1 ? u"ICO" : u"CUR");
    for (const Entry& entry : Entries) {
        const uint64_t stream = AddStream(Stream_Image);
        if (stream == kNone) continue;
        // A side is stored in one byte, where 0 stands for 256.
        FillNamedUInt32(Stream_Image, stream, "Width", entry.Width == 0 ? 256u : entry.Width);
        FillNamedUInt32(Stream_Image, stream, "Height", entry.Height == 0 ? 256u : entry.Height);
        // In a cursor this field holds the hotspot's vertical position, so it is no bit depth.
        if (IconType == 1) FillNamedUInt16(Stream_Image, stream, "BitDepth", entry.BitsPerPixel);
        FillNamedUInt32(Stream_Image, stream, "StreamSize", entry.Size);
        if (entry.Coding != nullptr) FillFieldByName(Stream_Image, stream, "Format", entry.Coding);
    }
}

}  // namespace LumoraLib
