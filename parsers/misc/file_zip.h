// File_Zip: ZIP archives. The first local file header names the file; the walk then jumps to
// the end-of-central-directory record of an archive without a comment, follows it to the
// central directory and passes over the records from there. No member is listed.
#pragma once

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Zip : public File__Analyze {
public:
    static constexpr uint64_t kEndRecordSize = 22;
    void ParseBufferChunk() override;
    bool CheckLeadingSignature() override;
    // Every record is read by the chunk step: the element loop has nothing to read.
    bool CanReadElementHeader() override { return false; }

    // Each returns true when its record is done, false when it must wait for more data
    // (or the walk ended there).
    bool ReadLocalFileHeader();
    bool SkipFileData();
    bool SkipDataDescriptor();
    bool SkipCentralDirectoryHeader();
    bool SkipDigitalSignature();
    bool ReadEndOfCentralDirectory();
    bool SkipZip64EndRecord();
    bool SkipZip64EndLocator();
    bool SkipArchiveExtraData();

private:
    // The bytes of the buffer from the cursor on.
    uint64_t BytesLeft() const { return ElementLength > ElementCursor ? ElementLength - ElementCursor : 0; }
    uint64_t Position() const { return BufferFileOffset + BufferCursor + ElementCursor; }
    uint16_t PeekUInt16LEAt(uint64_t offset) const;
    // True when `count` bytes from the cursor are here. Otherwise false; and when they can
    // never come (past the file's end, or more than is ever held), the walk ends.
    bool Have(uint64_t count);
    // Passes over a record of `count` bytes that is all here.
    bool SkipRecord(uint64_t count);
    void EndWalk();

    uint32_t pendingSignature_ = 0;
    uint8_t localStage_ = 0;
    bool endRecordSeen_ = false;
    uint32_t compressedSize_ = 0;
    uint64_t dataLeft_ = 0;  // of the current member's data, still to pass over
    bool hasDataDescriptor_ = false;
    bool jumpedToEnd_ = false;
    bool walkEnded_ = false;
};

File__Analyze* CreateFileZip();

}  // namespace LumoraLib
