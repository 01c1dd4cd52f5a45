// File_Jpeg: JPEG interchange streams (from SOI) and JPEG 2000 codestreams (from SOC), as a file
// of their own or as the pictures of a container's track. The marker segments are walked; the
// entropy-coded data is never decoded. Only the first picture is described: later pictures of a
// track fill nothing.
#pragma once

#include <cstdint>

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Jpeg : public File__Analyze {
public:
    File_Jpeg();

    // Set by a creator before the first byte: the kind of the stream described (a container's
    // picture track: Video; unset, a nested parser describes Video and a file an Image), and
    // whether the container says the pictures are fields.
    StreamKind TargetStreamKind = Stream_None;
    bool Interlaced = false;

    void ResetAfterSeek() override { InCodedData = false; }

protected:
    bool CheckLeadingSignature() override;
    bool FindSync() override;
    bool ConfirmSync() override;
    void InitAfterFirstSync() override { InCodedData = false; }
    void ReadElementHeader() override;
    void ReadElementBody() override;

private:
    StreamKind Target() const;
    bool FirstPicture() const { return FramesParsed == 0 && FieldsParsed == 0 && !PictureDescribed; }
    void AddTargetStream();
    void ReadSof();
    void ReadSos();
    void ReadApp0();
    void ReadAvi1();
    void ReadJfif();
    void ReadApp1();
    void ReadSod();
    void ReadSiz();
    void ReadCod();
    // The tile data's end (the FF D9 pair) from the cursor; false when it is not here yet.
    bool FindCodedDataEnd(uint64_t& end);

    uint8_t HeightMultiplier = 1;
    bool InCodedData = false;
    bool CodedDataEnds = false;   // the current tile-data element ends at EOI
    bool PictureDescribed = false;  // a SOF or SIZ of this track was described
};

// The constructor function the engine registers as "Jpeg".
File__Analyze* CreateFileJpeg();

}  // namespace LumoraLib
