/*
 * Tells archive formats apart by the first bytes of a file and fills in the format name, plus a
 * profile for gzip. Four formats differ only in the values their constructors pass to one shared
 * class, which tests a signature and then accepts the file. Tar is accepted when the checksum
 * stored in its header matches the header's bytes. RAR is read as a chain of blocks whose lengths
 * ReadElementHeader works out, and the marker block names the format. In the signature tests, too
 * few bytes give false without rejection, while wrong bytes call Reject.
 */
#include "parsers/misc/file_archives.h"

#include <cstring>

#include "parsers/misc/file_start_step.h"

namespace LumoraLib {

File__Analyze* CreateFile7z() { return new File_7z(); }
File__Analyze* CreateFileAce() { return new File_Ace(); }
File__Analyze* CreateFileBzip2() { return new File_Bzip2(); }
File__Analyze* CreateFileGzip() { return new File_Gzip(); }
File__Analyze* CreateFileTar() { return new File_Tar(); }
File__Analyze* CreateFileRar() { return new File_Rar(); }

// ---- Signature archives ----

File__ArchiveSignature::File__ArchiveSignature(const char* signature, size_t signatureSize, size_t signatureOffset,
                                               size_t skip, const char16_t* format, const char16_t* profile)
    : signature_(signature),
      signatureSize_(signatureSize),
      signatureOffset_(signatureOffset),
      skip_(skip),
      format_(format),
      profile_(profile) {}

bool File__ArchiveSignature::CheckLeadingSignature() {
    // False without Reject leaves the question open until more bytes are held; ACE, for one, needs
    // 7 + 7 = 14.
    if (BytesHere(*this) < signatureOffset_ + signatureSize_) return false;
    if (!BytesAt(*this, signatureOffset_, signature_, signatureSize_)) {
        Reject();
        return false;
    }
    return true;
}

void File__ArchiveSignature::ParseBufferChunk() {
    if (PassOverLaterBuffer(*this)) return;
    // The skip can reach past the signature, so a file that passed the signature test can still
    // stop here for lack of bytes.
    SkipBytes(skip_);
    if (!IsElementIntact()) return;
    ElementCursor = ElementLength;
    MarkAccepted();
    FillFieldByName(Stream_General, 0, "Format", format_);
    if (profile_ != nullptr) FillFieldByName(Stream_General, 0, "Format_Profile", profile_);
    FinishEarlyIfQuick();
}

// The base class stores these pointers and copies no text, so the arguments must outlive the
// parser, as string literals do.
File_7z::File_7z() : File__ArchiveSignature("7z\xBC\xAF\x27\x1C", 6, 0, 6, u"7-Zip") {}

// The mark follows the header's CRC (2 bytes), size (2), type (1) and flags (2).
File_Ace::File_Ace() : File__ArchiveSignature("**ACE**", 7, 7, 14, u"ACE") {}

File_Bzip2::File_Bzip2() : File__ArchiveSignature("BZ", 2, 0, 2, u"BZip2") {}

// The magic, the method byte, then flags, time, extra flags and system (5 bytes).
File_Gzip::File_Gzip() : File__ArchiveSignature("\x1F\x8B", 2, 0, 8, u"GZip", u"deflate") {}

// ---- Tar ----

void File_Tar::ParseBufferChunk() {
    if (PassOverLaterBuffer(*this)) return;
    // With a known size under one header, waiting for more bytes would be pointless, so the file
    // is refused at once.
    if (TotalFileSize != kNone && TotalFileSize < kHeaderSize) {
        Reject();
        return;
    }
    if (BytesHere(*this) < kHeaderSize) {
        DistrustElement();  // waits for the rest of the header
        return;
    }
    WideText name, linkName, checksumText;
    uint8_t type = 0;
    ReadTextLocal(100, name);
    SkipBytes(8 + 8 + 12 + 12 + 8);  // mode, owner, group, size, time
    // The fields are read in file order: 100 + 48 puts the checksum text at offset 148, the start
    // of the range left out of the sum below.
    ReadTextLocal(8, checksumText);
    ReadUInt8(type);
    ReadTextLocal(100, linkName);
    if (!IsElementIntact()) return;
    ElementCursor = ElementLength;

    // The checksum counts its own 8 bytes as spaces; old writers summed signed bytes.
    const uint8_t* header = BufferData + BufferCursor;
    // Both sums start at 8 * 32 = 256, which stands in for the eight checksum bytes skipped in the
    // loop.
    uint32_t unsignedSum = 8 * ' ';
    int32_t signedSum = 8 * ' ';
    for (uint64_t k = 0; k < kHeaderSize; ++k) {
        if (k >= 148 && k < 156) continue;
        unsignedSum += header[k];
        // A byte of 0xE9 adds 233 to the unsigned sum but takes 23 from the signed one, so the two
        // differ once a name holds non-ASCII bytes.
        signedSum += static_cast<int8_t>(header[k]);
    }
    const uint32_t checksum = checksumText.ParseUInt32(8);
    // Widening to 64 bits keeps a negative signed sum from matching: compared as 32-bit unsigned,
    // -1 would equal 0xFFFFFFFF.
    if (checksum != unsignedSum && static_cast<int64_t>(checksum) != signedSum) {
        Reject();
        return;
    }
    MarkAccepted();
    FillFieldByName(Stream_General, 0, "Format", u"Tar");
    FinishEarlyIfQuick();
}

// ---- RAR ----

namespace {

constexpr uint8_t kMarkerBlock = 0x72;
constexpr uint8_t kArchiveHeader = 0x73;
constexpr uint8_t kFileHeader = 0x74;
constexpr uint64_t kBlockHeaderSize = 7;

}  // namespace

File_Rar::File_Rar() {
    ParserLabel = u"RAR";
    // Packed data is passed over as it comes, never waited for whole.
    NeedWholeElement = false;
}

bool File_Rar::CheckLeadingSignature() {
    if (BytesHere(*this) < 7) return false;
    // These seven bytes also form a valid block header: type 0x72, flags 0x1A21 and size 7. The
    // block walk can therefore start on the signature itself.
    if (!BytesAt(*this, 0, "Rar!\x1A\x07\x00", 7)) {
        Reject();
        return false;
    }
    return true;
}

// Holds back until the entire block header is in the buffer, taking its size from bytes 5 and 6,
// low byte first. The packed data is not counted.
bool File_Rar::CanReadElementHeader() {
    const uint64_t have = BytesHere(*this);
    if (have < kBlockHeaderSize) return false;
    const uint8_t* p = BufferData + BufferCursor;
    const uint16_t headerSize = static_cast<uint16_t>(p[5] | (p[6] << 8));
    return headerSize <= have;
}

void File_Rar::ReadElementHeader() {
    // These members outlive a block. Without the reset, a block that has no data size would
    // inherit the packed size of the file before it.
    lowDataSize_ = 0;
    highDataSize_ = 0;
    uint16_t headerSize = 0;
    SkipBytes(2);  // header CRC
    ReadUInt8(blockType_);
    ReadUInt16LE(flags_);
    ReadUInt16LE(headerSize);
    longBlock_ = (flags_ & 0x8000) != 0;
    if (blockType_ == kArchiveHeader) {
        SkipBytes(6);
    } else if (blockType_ == kFileHeader) {
        highSizes_ = (flags_ & 0x0100) != 0;
        unicodeName_ = (flags_ & 0x0200) != 0;
        salt_ = (flags_ & 0x0400) != 0;
        extendedTime_ = (flags_ & 0x1000) != 0;
        uint16_t nameSize = 0;
        ReadUInt32LE(lowDataSize_);  // packed size
        SkipBytes(4 + 1 + 4 + 4 + 1 + 1);  // unpacked size, host, CRC, time, version, method
        ReadUInt16LE(nameSize);
        SkipBytes(4);  // attributes
        if (highSizes_) {
            ReadUInt32LE(highDataSize_);
            SkipBytes(4);
        }
        // A Unicode name is the plain name, a zero byte, then its encoded form: all of it
        // lies within the name size.
        SkipBytes(nameSize);
        if (salt_) SkipBytes(8);
    } else if (blockType_ != kMarkerBlock && longBlock_) {
        ReadUInt32LE(lowDataSize_);
    }
    // Steps over header fields not read above, stopping at the end of the element. The test also
    // keeps the unsigned subtraction below from wrapping.
    if (ElementCursor < headerSize) {
        const uint64_t rest = ElementLength > ElementCursor ? ElementLength - ElementCursor : 0;
        const uint64_t move = headerSize - ElementCursor;
        ElementCursor += move < rest ? move : rest;
    }
    if (ElementDepth != 0) ElementStack[ElementDepth - 1].Code = blockType_;
    // The length covers header and packed data, so the next block starts right after both. A
    // 50-byte header with high part 1 and low part 16 gives 50 + 4294967296 + 16 = 4294967362. The
    // high part is widened first because a 32-bit value cannot be shifted by 32.
    SetElementLength(static_cast<uint64_t>(headerSize) + (static_cast<uint64_t>(highDataSize_) << 32) + lowDataSize_);
}

void File_Rar::ReadElementBody() {
    if (CurrentElementCode == kMarkerBlock) {
        MarkAccepted();
        FillFieldByName(Stream_General, 0, "Format", u"RAR");
    }
}

}  // namespace LumoraLib
