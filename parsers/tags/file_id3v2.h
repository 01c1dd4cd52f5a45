// File_Id3v2: one ID3v2 tag of version 2.2, 2.3 or 2.4 (header, extended header,
// unsynchronisation, frames, padding), its frames turned into General and Audio fields.
#pragma once

#include <cstdint>

#include "framework/file_analyze.h"
#include "util/wide_text.h"

namespace LumoraLib {

// Picture type number (ID3v2 APIC, FLAC PICTURE, Vorbis comment covers) to its name; empty
// for the types that have none.
const char16_t* NamePictureType(uint8_t type);

class File_Id3v2 : public File__Analyze {
public:
    File_Id3v2();

    // The tag's bytes once all of them are here (or the input ends): parsed in one go.
    void ParseTag(const uint8_t* data, uint64_t size);

protected:
    void ParseBufferChunk() override;

private:
    // One frame: identifier and its bytes (already freed of unsynchronisation).
    void ReadFrame(uint32_t id, const uint8_t* body, uint64_t size);
    void ReadTextFrame(const uint8_t* body, uint64_t size);
    // Description and value (COMM, USLT: with a language; TXXX: without): false when the
    // body holds no terminated description.
    bool ReadDescribedText(const uint8_t* body, uint64_t size, bool withLanguage);
    bool ReadDescribedUrl(const uint8_t* body, uint64_t size);
    void ReadUserText(const uint8_t* body, uint64_t size);
    void ReadUserUrl(const uint8_t* body, uint64_t size);
    void ReadComment(const uint8_t* body, uint64_t size);
    void ReadUnsyncedLyrics(const uint8_t* body, uint64_t size);
    void ReadSyncedLyrics(const uint8_t* body, uint64_t size);
    void ReadPicture(const uint8_t* body, uint64_t size);
    void ReadReplayGainAdjustment(const uint8_t* body, uint64_t size);
    // Fills the fields of the current frame from FrameText / FrameItems.
    void MapFrameToFields();
    // The date and time parts gathered from TYER / TDAT / TIME into Recorded_Date.
    void FillRecordedDateFromParts();

    uint32_t CurrentFrameId = 0;
    // Description (and later the field name) and value of the frames that carry one.
    WoxLib::WideText ItemName, ItemValue;
    WoxLib::WideText FrameText;
    WoxLib::WideText DateYear, DateMonth, DateDay, TimeHour, TimeMinute;
    uint8_t MajorVersion = 0;
    bool TagParsed = false;
};

File__Analyze* CreateFileId3v2();

}  // namespace LumoraLib
