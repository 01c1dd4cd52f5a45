#include "parsers/video/file_vp8.h"

namespace LumoraLib {

File__Analyze* CreateFileVp8() { return new File_Vp8(); }

File_Vp8::File_Vp8() {
    ParserLabel = u"VP8";
    IsElementaryInput = true;
    FramesToFill = ParseSpeedSetting >= 0.3f ? 32 : 4;
}

File_Vp8::~File_Vp8() = default;

void File_Vp8::SetUpAcceptedStreams() { AddStream(Stream_Video); }

void File_Vp8::CompleteStreamFields() {
    FillFieldByName(Stream_Video, 0, "Format", u"VP8");
    FillFieldByName(Stream_Video, 0, "Codec", u"VP8");
}

void File_Vp8::ParseBufferChunk() {
    // Each buffer is one whole frame.
    ElementStack[ElementDepth].CompleteInBuffer = true;
    ElementStack[ElementDepth].Distrusted = false;
    ElementStack[ElementDepth].CutByBufferEnd = false;
    MarkAccepted();

    // The frame tag: key frame, version, shown, first partition size. Nothing here depends
    // on it; reading it marks an empty frame as damaged.
    AttachBitStream();
    uint8_t keyFrame = 0, version = 0, shown = 0;
    ReadBitStreamToUInt8(1, keyFrame);
    ReadBitStreamToUInt8(3, version);
    ReadBitStreamToUInt8(1, shown);
    if (ElementCursor < ElementLength && BitStreamLE.CountRemainingBits() >= 19) BitStreamLE.SkipBits(19);
    DetachBitStream();
    ElementCursor = ElementLength;
    ++FramesParsed;

    if (FramesParsed >= FramesToFill && !StatusBits[IsFinished] && !NeverStopEarly) {
        if (!StatusBits[IsFilled]) MarkFilled();
        if (ParseSpeedSetting != 1.0f) MarkFinished();
    }
}

}  // namespace LumoraLib
