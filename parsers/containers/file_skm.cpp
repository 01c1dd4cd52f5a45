#include "parsers/containers/file_skm.h"

#include <cstring>

#include "engine/parser_factory.h"
#include "parsers/video/file_mpeg4v.h"

namespace LumoraLib {

File__Analyze* CreateFileSkm() { return new File_Skm(); }

File_Skm::File_Skm() {
    ParserLabel = u"SKM";
    NeedsSync = true;
    MaxHeldBytes = kLargestChunk + 4096;
}

bool File_Skm::CheckLeadingSignature() {
    if (BufferData == nullptr || BufferCursor > BufferLength || BufferLength - BufferCursor < kSignatureSize) return false;
    if (std::memcmp(BufferData + BufferCursor, "DMSKM", kSignatureSize) != 0) {
        Reject();
        return false;
    }
    return true;
}

void File_Skm::ReadLeadingHeader() {
    SkipBytes(kSignatureSize);
    if (!IsElementIntact()) return;
    MarkAccepted();
    FillFieldByName(Stream_General, 0, "Format", u"SKM");
}

bool File_Skm::ConfirmSync() {
    if (BufferData == nullptr || BufferCursor > BufferLength || BufferLength - BufferCursor < 3) return false;
    const uint8_t* p = BufferData + BufferCursor;
    if (p[0] != 0 || p[1] != 0 || p[2] != 1) SyncFound = false;
    return true;
}

void File_Skm::ReadElementHeader() {
    ElementLevelRecord& element = ElementStack[ElementDepth - 1];
    const uint64_t here = BufferFileOffset + BufferCursor;
    if (TotalFileSize != kNone && TotalFileSize >= here && TotalFileSize - here < 4) {
        // Too little left for a chunk: the last bytes are passed over.
        element.Code = 0;
        SetElementLength(4);
        return;
    }
    uint32_t start = 0;
    uint8_t type = 0;
    uint8_t sizeHigh = 0;
    uint16_t sizeLow = 0;
    ReadUInt32BE(start);
    ReadUInt8(type);
    ReadUInt8(sizeHigh);
    ReadUInt16BE(sizeLow);
    SkipBytes(7);
    if (!IsElementIntact()) return;
    element.Code = type;
    SetElementLength(kChunkHeaderSize + (static_cast<uint64_t>(sizeHigh) << 16 | sizeLow));
}

void File_Skm::ReadElementBody() {
    if (!ParserCreated) {
        ParserCreated = true;
        Parser.reset(ParserRegistry::CreateByName(WoxLib::WideText(u"Mpeg4v")));
        if (Parser) {
            // Chunks start anywhere in the stream: the parser is ready at once, and takes
            // groups of VOPs and VOPs from the first chunk on.
            Parser->InitAfterFirstSync();
            if (auto* mpeg4v = dynamic_cast<File_Mpeg4v*>(Parser.get())) {
                mpeg4v->WantedCodes[0xB3] = 1;
                mpeg4v->WantedCodes[0xB6] = 1;
                mpeg4v->WholeFramesPerChunk = true;
            }
            StartSubParser(Parser.get(), TotalFileSize);
        }
    }
    if (Parser != nullptr) FeedElementToSubParser(Parser.get());
    if (!StatusBits[IsFinished] && !NeverStopEarly) {
        if (!StatusBits[IsFilled]) MarkFilled();
        if (ParseSpeedSetting != 1.0f) MarkFinished();
    }
}

void File_Skm::FinalizeStreamFields() {
    if (Parser == nullptr) return;
    FinishSubParserAtEnd(Parser.get());
    MergeAllStreams(Parser.get());
}

}  // namespace LumoraLib
