// File_Tiff: TIFF files in either byte order. The image file directories are walked by jumps
// (a directory, the values it stores elsewhere, the next directory), one Image stream each; the
// image data is never read. Only the handful of tags that describe the picture are interpreted.
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "framework/file_analyze.h"
#include "util/wide_text_list.h"

namespace LumoraLib {

class File_Tiff : public File__Analyze {
public:
    File_Tiff() = default;

protected:
    bool CheckLeadingSignature() override;
    void ReadLeadingHeader() override;
    bool CanReadElementHeader() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;

private:
    struct PendingEntry {
        uint16_t Tag = 0;
        uint16_t Type = 0;
        uint32_t Count = 0;
    };

    void ReadDirectoryEntry();
    void ReadTagValues(const PendingEntry& entry);
    void FillImageStream();
    // Jumps to the directory at `offset`, or ends the walk (offset 0, a directory already
    // walked, past the end of the file, too many directories).
    void GoToDirectory(uint32_t offset);
    void EndWalk();
    void ReadNumber16(uint16_t& out);
    void ReadNumber32(uint32_t& out);
    // The list of a tag's values, emptied and ready to be filled.
    WoxLib::WideTextList& StartTagValues(uint16_t tag, bool text);

    bool LittleEndian = false;
    bool InValues = false;  // the current element holds the values of the first pending entry
    bool WalkDone = false;
    uint32_t NextDirectory = 0;  // of the directory whose values are being read
    std::map<uint32_t, PendingEntry> PendingValues;
    std::map<uint16_t, WoxLib::WideTextList> TagValues;
    std::set<uint32_t> DirectoriesWalked;
};

// Names of the tags, compression codes and photometric interpretations interpreted
// ("Unknown", and the empty text for the other two, for any other value).
const char16_t* NameTiffTag(uint16_t tag);
const char16_t* NameTiffCompression(uint32_t compression);
const char16_t* NameTiffPhotometric(uint32_t photometric);

// The constructor function the engine registers as "Tiff".
File__Analyze* CreateFileTiff();

}  // namespace LumoraLib
