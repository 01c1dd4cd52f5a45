// Archive recognisers: 7-Zip, ACE, bzip2, gzip, tar and RAR files are named by their
// leading bytes (tar by its header checksum). No member of an archive is listed.
#pragma once

#include "framework/file_analyze.h"

namespace LumoraLib {

// A file named by a fixed signature near its start: the signature is tested, then the
// first buffer is passed over and the file is named.
class File__ArchiveSignature : public File__Analyze {
public:
    void ParseBufferChunk() override;
    bool CheckLeadingSignature() override;

protected:
    // `skip`: the bytes of the start that must be present before the file is named.
    File__ArchiveSignature(const char* signature, size_t signatureSize, size_t signatureOffset, size_t skip,
                           const char16_t* format, const char16_t* profile = nullptr);

private:
    const char* signature_;
    size_t signatureSize_;
    size_t signatureOffset_;
    size_t skip_;
    const char16_t* format_;
    const char16_t* profile_;
};

class File_7z : public File__ArchiveSignature {
public:
    File_7z();
};

class File_Ace : public File__ArchiveSignature {
public:
    File_Ace();
};

class File_Bzip2 : public File__ArchiveSignature {
public:
    File_Bzip2();
};

class File_Gzip : public File__ArchiveSignature {
public:
    File_Gzip();
};

// A tar file: its first 512-byte header holds a checksum of itself.
class File_Tar : public File__Analyze {
public:
    static constexpr uint64_t kHeaderSize = 512;
    void ParseBufferChunk() override;
};

// A RAR (version 1.5 to 4) archive: its chain of blocks is walked, packed data passed over.
class File_Rar : public File__Analyze {
public:
    File_Rar();
    bool CheckLeadingSignature() override;
    bool CanReadElementHeader() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;

private:
    uint8_t blockType_ = 0;
    uint16_t flags_ = 0;
    uint32_t lowDataSize_ = 0;
    uint32_t highDataSize_ = 0;
    bool highSizes_ = false;
    bool unicodeName_ = false;
    bool salt_ = false;
    bool extendedTime_ = false;
    bool longBlock_ = false;
};

// The constructor functions the engine registers.
File__Analyze* CreateFile7z();
File__Analyze* CreateFileAce();
File__Analyze* CreateFileBzip2();
File__Analyze* CreateFileGzip();
File__Analyze* CreateFileTar();
File__Analyze* CreateFileRar();

}  // namespace LumoraLib
