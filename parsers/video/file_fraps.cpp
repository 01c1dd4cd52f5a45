#include "parsers/video/file_fraps.h"

namespace LumoraLib {

namespace {

// A frame is always whole: bytes missing from it are wrong, not still to come.
void StartFrame(File__Analyze& parser) {
    parser.ElementStack[parser.ElementDepth].CompleteInBuffer = true;
    parser.ElementStack[parser.ElementDepth].Distrusted = false;
    parser.ElementStack[parser.ElementDepth].CutByBufferEnd = false;
}

void FillIfEmpty(File__Analyze& parser, const char* name, const char16_t* value) {
    if (value == nullptr || !parser.GetFieldByName(Stream_Video, 0, name).empty()) return;
    parser.FillFieldByName(Stream_Video, 0, name, value);
}

}  // namespace

File__Analyze* CreateFileFraps() { return new File_Fraps(); }
File__Analyze* CreateFileLagarith() { return new File_Lagarith(); }

File_Fraps::File_Fraps() { ParserLabel = u"Fraps"; }

File_Lagarith::File_Lagarith() { ParserLabel = u"Lagarith"; }

void File_Fraps::CompleteStreamFields() {
    AddStream(Stream_Video);
    FillFieldByName(Stream_Video, 0, "Format", u"Fraps");
}

void File_Lagarith::CompleteStreamFields() {
    AddStream(Stream_Video);
    FillFieldByName(Stream_Video, 0, "Format", u"Lagarith");
}

void File_Fraps::ParseBufferChunk() {
    StartFrame(*this);
    uint8_t version = 0, flags = 0;
    ReadUInt8(version);
    SkipBytes(2);
    ReadUInt8(flags);
    if ((flags & 0x40) != 0) SkipBytes(4);

    const char16_t* colorSpace = nullptr;
    const char16_t* subsampling = nullptr;
    bool known = true;
    switch (version) {
        case 0:
            colorSpace = u"YUV";
            subsampling = u"4:2:0";
            break;
        case 1:
            colorSpace = u"RGB";
            break;
        case 2:
        case 4:
            colorSpace = u"YUV";
            if (ElementLength > 8) {
                SkipBytes(4);
                if (IsElementIntact()) SkipBytes(ElementLength - ElementCursor < 12 ? ElementLength - ElementCursor : 12);
            }
            break;
        default:
            known = false;
            break;
    }
    const bool intact = IsElementIntact();
    ElementCursor = ElementLength;
    if (known && intact) {
        MarkAccepted();
        MarkFilled();
        FillIfEmpty(*this, "ColorSpace", colorSpace);
        FillIfEmpty(*this, "ChromaSubsampling", subsampling);
        FillIfEmpty(*this, "BitDepth", u"8");
    }
    if (StatusBits[IsFinished] || NeverStopEarly) return;
    if (!StatusBits[IsFilled]) MarkFilled();
    if (ParseSpeedSetting != 1.0f) MarkFinished();
}

void File_Lagarith::ParseBufferChunk() {
    StartFrame(*this);
    uint8_t type = 0;
    ReadUInt8(type);
    const bool intact = IsElementIntact();
    ElementCursor = ElementLength;
    if (intact) {
        MarkAccepted();
        MarkFilled();
        const char16_t* colorSpace = nullptr;
        const char16_t* subsampling = nullptr;
        bool eightBits = false;
        switch (type) {
            case 2: case 4: colorSpace = u"RGB", eightBits = true; break;
            case 3: colorSpace = u"YUV", subsampling = u"4:2:2", eightBits = true; break;
            case 5: colorSpace = u"Grey"; break;
            case 6: case 7: colorSpace = u"RGB"; break;
            case 8: case 9: colorSpace = u"RGBA"; break;
            case 10: case 11: colorSpace = u"YUV", subsampling = u"4:2:0", eightBits = true; break;
            default: break;
        }
        FillIfEmpty(*this, "ColorSpace", colorSpace);
        FillIfEmpty(*this, "ChromaSubsampling", subsampling);
        if (eightBits) FillIfEmpty(*this, "BitDepth", u"8");
    }
    FinishEarlyIfQuick();
}

}  // namespace LumoraLib
