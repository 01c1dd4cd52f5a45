// File_Bdmv: the files of a Blu-ray disc's BDMV folder (index, movie objects, playlists and
// clip information) and, given the BDMV folder itself, the whole disc. Every file is read
// whole: a 40-byte header lists the start offsets of its sections.
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "framework/file_analyze.h"

namespace LumoraLib {

// The names and stream kinds of the stream coding types of clip information and playlists.
const char* NameBdmvCodingType(uint8_t codingType);
StreamKind ClassifyBdmvCodingType(uint8_t codingType);

class File_Bdmv : public File__Analyze {
public:
    // A bounded reader over the whole file. A read that passes the end leaves the cursor at
    // the end and marks the reader short: every later read gives 0, as the rest is not there.
    struct Cursor {
        const uint8_t* Data = nullptr;
        uint64_t Size = 0;
        uint64_t Pos = 0;
        bool Short = false;
        uint8_t U8();
        uint16_t U16();
        uint32_t U32();
        void Skip(uint64_t n);
        // Forward only, at most to the end (no underrun).
        void MoveTo(uint64_t target);
        WoxLib::WideText Text(uint64_t n);
    };

protected:
    bool CheckLeadingSignature() override;
    void ReadLeadingHeader() override;

private:
    void ReadIndexIndexes(Cursor& c);
    void ReadIndexObjectReference(Cursor& c);
    void ReadIndexExtensionData(Cursor& c, uint64_t base);
    void ReadIndexExtensionIdex(Cursor& c);
    void ReadMovieObjects(Cursor& c);

    void ReadClipProgramInfo(Cursor& c);
    void ReadClipExtensionData(Cursor& c, uint64_t base);

    void ReadPlaylistAppInfo(Cursor& c);
    void ReadPlaylist(Cursor& c);
    void ReadPlayItem(Cursor& c);
    void ReadStreamNumberTable(Cursor& c);
    void ReadSubPlayItem(Cursor& c);
    void ReadPlaylistMarks(Cursor& c);
    void ReadPlaylistExtensionData(Cursor& c, uint64_t base);
    void ReadSubPathExtensions(Cursor& c);

    // The clip information file of a clip named by a playlist ("" when none can be named).
    WoxLib::WideText ClipInfoNameOf(const WoxLib::WideText& clip) const;
    bool TargetedFilesOn() const;

    void DescribeDiscFolder();
    bool IsFolderInput() const;

    std::map<uint32_t, uint64_t> SectionIndexByOffset;
    std::set<WoxLib::WideText> OpenedClipNames;
    uint8_t CodingType = 0;
    uint64_t PlaylistDurationTicks = 0;
    uint16_t SubPathCount = 0;
    bool PlaylistSectionDone = false;
};

// The constructor function the engine registers as "Bdmv".
File__Analyze* CreateFileBdmv();

}  // namespace LumoraLib
