/*
 * Walks a ZIP archive record by record, telling each kind by its four-byte signature.
 * ParseBufferChunk is the loop: it loads the signature into pendingSignature_, calls the matching
 * reader and clears the signature once that reader reports its record done. A reader that returns
 * false leaves it in place, so the same record is tried again on the next call. After the first
 * local header the loop asks for a jump to the end record, which in turn leads back to the
 * directory. EndWalk closes the walk when a record cannot be completed or is not recognised.
 */
#include "parsers/misc/file_zip.h"

#include "parsers/misc/file_start_step.h"

namespace LumoraLib {

File__Analyze* CreateFileZip() { return new File_Zip(); }

namespace {

constexpr uint32_t kLocalFileHeader = 0x04034B50;
constexpr uint32_t kCentralDirectoryHeader = 0x02014B50;
constexpr uint32_t kDigitalSignature = 0x05054B50;
constexpr uint32_t kEndOfCentralDirectory = 0x06054B50;
constexpr uint32_t kZip64EndRecord = 0x06064B50;
constexpr uint32_t kZip64EndLocator = 0x07064B50;
constexpr uint32_t kArchiveExtraData = 0x08064B50;
constexpr uint32_t kDataDescriptorSignature = 0x08074B50;

}  // namespace

// False without Reject means that the four bytes are not here yet; a wrong signature rejects the
// file. A match also puts the walk back to its starting state.
bool File_Zip::CheckLeadingSignature() {
    if (BytesHere(*this) < 4) return false;
    if (!BytesAt(*this, 0, "PK\x03\x04", 4)) {
        Reject();
        return false;
    }
    MarkAccepted();
    pendingSignature_ = 0;
    localStage_ = 0;
    endRecordSeen_ = false;
    jumpedToEnd_ = false;
    walkEnded_ = false;
    return true;
}

// Does no bounds check of its own, so Have() must already cover the two bytes. The low byte comes
// first: 2C 01 reads as 300.
uint16_t File_Zip::PeekUInt16LEAt(uint64_t offset) const {
    const uint8_t* p = BufferData + BufferCursor + ElementCursor + offset;
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Moving the cursor to the end gives up the bytes already here, and walkEnded_ makes
// ParseBufferChunk pass over whatever still arrives.
void File_Zip::EndWalk() {
    walkEnded_ = true;
    ElementCursor = ElementLength;
    FinishEarlyIfQuick();
}

bool File_Zip::Have(uint64_t count) {
    if (BytesLeft() >= count) return true;
    // The position is tested first so that the subtraction cannot wrap. In a 1000-byte file with
    // the cursor at 990, a request for 22 bytes exceeds the 10 that remain: waiting would be in
    // vain.
    const bool pastEnd = TotalFileSize != kNone && (Position() > TotalFileSize || count > TotalFileSize - Position());
    if (pastEnd || count > MaxHeldBytes) EndWalk();
    return false;
}

bool File_Zip::SkipRecord(uint64_t count) {
    PushElementLevel();
    SkipBytes(count);
    PopElementLevel();
    return true;
}

void File_Zip::ParseBufferChunk() {
    while (!walkEnded_) {
        // Zero means that no signature is loaded. The bytes are only peeked at and the cursor
        // stays, because the readers count the signature as part of their record.
        if (pendingSignature_ == 0) {
            if (BytesLeft() < 4) return;
            const uint8_t* p = BufferData + BufferCursor + ElementCursor;
            pendingSignature_ = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
        }
        switch (pendingSignature_) {
            case kLocalFileHeader:
                if (localStage_ == 0) {
                    if (!ReadLocalFileHeader()) return;
                    // The file is named by its first header: from there the end record
                    // leads to the directory, without walking every member's data.
                    if (!jumpedToEnd_) {
                        // Set before the attempt, so that the jump is tried once even when it is
                        // refused.
                        jumpedToEnd_ = true;
                        // The size test keeps the subtraction from wrapping, and the target must
                        // lie ahead of the cursor. A 1000-byte file gives offset 978. If no seek
                        // results, the walk carries on with the member's data.
                        if (TotalFileSize != kNone && TotalFileSize >= kEndRecordSize &&
                            TotalFileSize - kEndRecordSize > Position()) {
                            RequestSeek(TotalFileSize - kEndRecordSize);
                            if (SeekTarget != kNone) {
                                pendingSignature_ = 0;
                                return;
                            }
                        }
                    }
                    dataLeft_ = compressedSize_;
                    localStage_ = 1;
                }
                if (localStage_ == 1) {
                    if (!SkipFileData()) return;
                    localStage_ = 2;
                }
                if (!SkipDataDescriptor()) return;
                localStage_ = 0;
                break;
            case kCentralDirectoryHeader:
                if (!SkipCentralDirectoryHeader()) return;
                break;
            case kDigitalSignature:
                if (!SkipDigitalSignature()) return;
                break;
            case kEndOfCentralDirectory:
                if (!ReadEndOfCentralDirectory()) return;
                break;
            case kZip64EndRecord:
                if (!SkipZip64EndRecord()) return;
                break;
            case kZip64EndLocator:
                if (!SkipZip64EndLocator()) return;
                break;
            case kArchiveExtraData:
                if (!SkipArchiveExtraData()) return;
                break;
            default:
                // Not a record of ours (an archive with a comment has none at the place of
                // the end record): nothing more is read.
                EndWalk();
                return;
        }
        pendingSignature_ = 0;
        // The end record may have asked for a jump to the directory; the bytes that follow it in
        // this buffer are then not the ones to read next.
        if (SeekTarget != kNone) return;
    }
    ElementCursor = ElementLength;
}

bool File_Zip::ReadLocalFileHeader() {
    if (!Have(30)) return false;
    // The name and extra field lengths stand at 26 and 28 of the fixed 30 bytes. A name of 8 bytes
    // without an extra field makes a record of 38.
    const uint64_t size = 30 + static_cast<uint64_t>(PeekUInt16LEAt(26)) + PeekUInt16LEAt(28);
    if (!Have(size)) return false;
    uint32_t signature = 0, crc = 0, uncompressedSize = 0;
    uint16_t version = 0, flags = 0, method = 0, time = 0, date = 0, nameLength = 0, extraLength = 0;
    PushElementLevel();
    ReadUInt32LE(signature);
    ReadUInt16LE(version);
    ReadUInt16LE(flags);
    ReadUInt16LE(method);
    ReadUInt16LE(time);
    ReadUInt16LE(date);
    ReadUInt32LE(crc);
    ReadUInt32LE(compressedSize_);
    ReadUInt32LE(uncompressedSize);
    ReadUInt16LE(nameLength);
    ReadUInt16LE(extraLength);
    SkipBytes(nameLength);
    SkipBytes(extraLength);
    // Flag bit 3 says that a data descriptor follows the member's data.
    hasDataDescriptor_ = (flags & 0x0008) != 0;
    const bool intact = IsElementIntact();
    PopElementLevel();
    if (intact) {
        MarkAccepted();
        if (GetFieldByName(Stream_General, 0, "Format").empty()) FillFieldByName(Stream_General, 0, "Format", u"ZIP");
    }
    return true;
}

bool File_Zip::SkipFileData() {
    // With 10 bytes here and 25 left to pass over, the cursor moves by 10 and a jump over the
    // other 15 is requested.
    const uint64_t here = BytesLeft() < dataLeft_ ? BytesLeft() : dataLeft_;
    ElementCursor += here;
    dataLeft_ -= here;
    if (dataLeft_ == 0) return true;
    // The data ends beyond the buffer: the walk goes on from its end, at the descriptor.
    // Without a jump (a nested parser) the data is passed over as it comes.
    RequestSeek(Position() + dataLeft_);
    // Once the jump is granted nothing is left to count: the next call comes back to this stage,
    // finds zero and goes on to the descriptor.
    if (SeekTarget != kNone) dataLeft_ = 0;
    return false;
}

bool File_Zip::SkipDataDescriptor() {
    if (!hasDataDescriptor_) return true;
    if (!Have(4)) return false;
    // Most writers put a signature of its own before the descriptor.
    const uint8_t* p = BufferData + BufferCursor + ElementCursor;
    const bool signed_ = (static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                          static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24) ==
                         kDataDescriptorSignature;
    // A CRC and two 32-bit sizes make 12 bytes; the optional signature adds 4.
    const uint64_t size = signed_ ? 16 : 12;
    if (!Have(size)) return false;
    return SkipRecord(size);
}

bool File_Zip::SkipCentralDirectoryHeader() {
    if (!Have(46)) return false;
    // Name, extra field and comment lengths, at 28, 30 and 32, follow the fixed 46 bytes.
    const uint64_t size =
        46 + static_cast<uint64_t>(PeekUInt16LEAt(28)) + PeekUInt16LEAt(30) + PeekUInt16LEAt(32);
    if (!Have(size)) return false;
    return SkipRecord(size);
}

bool File_Zip::SkipDigitalSignature() {
    if (!Have(6)) return false;
    const uint64_t size = 6 + static_cast<uint64_t>(PeekUInt16LEAt(4));
    if (!Have(size)) return false;
    return SkipRecord(size);
}

bool File_Zip::ReadEndOfCentralDirectory() {
    if (!Have(kEndRecordSize)) return false;
    const uint64_t size = kEndRecordSize + static_cast<uint64_t>(PeekUInt16LEAt(20));
    if (!Have(size)) return false;
    const uint64_t recordStart = Position();
    uint32_t signature = 0, directoryOffset = 0;
    uint16_t commentLength = 0;
    PushElementLevel();
    ReadUInt32LE(signature);
    SkipBytes(12);  // disk numbers, entry counts, directory size
    ReadUInt32LE(directoryOffset);
    ReadUInt16LE(commentLength);
    SkipBytes(commentLength);
    PopElementLevel();
    // The directory leads forward to this same end record again. Without the flag the second visit
    // would jump back once more, and the walk would never end.
    if (!endRecordSeen_) {
        endRecordSeen_ = true;
        // The directory stands before its end record; any other offset (0xFFFFFFFF of a
        // ZIP64 archive among them) leads nowhere, and the walk goes on from here.
        if (directoryOffset < recordStart) RequestSeek(directoryOffset);
    }
    return true;
}

bool File_Zip::SkipZip64EndRecord() {
    if (!Have(12)) return false;
    const uint8_t* p = BufferData + BufferCursor + ElementCursor + 4;
    uint64_t recordSize = 0;
    for (int k = 7; k >= 0; --k) recordSize = recordSize << 8 | p[k];
    // The stored size leaves out the 12 bytes of signature and size field. Testing it before they
    // are added keeps a huge value from wrapping to a small one.
    if (recordSize > MaxHeldBytes) {
        EndWalk();
        return false;
    }
    if (!Have(12 + recordSize)) return false;
    return SkipRecord(12 + recordSize);
}

bool File_Zip::SkipZip64EndLocator() {
    if (!Have(20)) return false;
    return SkipRecord(20);
}

bool File_Zip::SkipArchiveExtraData() {
    if (!Have(8)) return false;
    const uint8_t* p = BufferData + BufferCursor + ElementCursor + 4;
    const uint64_t length = static_cast<uint64_t>(p[0]) | static_cast<uint64_t>(p[1]) << 8 |
                            static_cast<uint64_t>(p[2]) << 16 | static_cast<uint64_t>(p[3]) << 24;
    if (!Have(8 + length)) return false;
    return SkipRecord(8 + length);
}

}  // namespace LumoraLib
