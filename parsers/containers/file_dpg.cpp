#include "parsers/containers/file_dpg.h"

#include <cstring>

#include "engine/parser_factory.h"

namespace LumoraLib {

File__Analyze* CreateFileDpg() { return new File_Dpg(); }

namespace {

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

bool File_Dpg::CheckLeadingSignature() {
    if (BufferData == nullptr || BufferCursor > BufferLength || BufferLength - BufferCursor < kSignatureSize) return false;
    const uint8_t* p = BufferData + BufferCursor;
    if (std::memcmp(p, "DPG0", 4) != 0 || Le32(p + 16) != 0) {
        Reject();
        return false;
    }
    // The header is read whole: wait for it, or for the end of a file too short to hold it.
    const uint64_t have = BufferLength - BufferCursor;
    const uint64_t fileLeft = TotalFileSize == kNone ? kNone : TotalFileSize - (BufferFileOffset + BufferCursor);
    return have >= kHeaderSize || have >= fileLeft;
}

void File_Dpg::ReadLeadingHeader() {
    uint32_t signature = 0, frameCount = 0, frameRate = 0, samplingRate = 0, zero = 0;
    ReadUInt32BE(signature);
    ReadUInt32LE(frameCount);
    ReadUInt32LE(frameRate);
    ReadUInt32LE(samplingRate);
    ReadUInt32LE(zero);
    ReadUInt32LE(AudioStart);
    ReadUInt32LE(AudioSize);
    ReadUInt32LE(VideoStart);
    ReadUInt32LE(VideoSize);
    if (!IsElementIntact()) return;

    MarkAccepted();
    FillFieldByName(Stream_General, 0, "Format", u"DPG");
    AddStream(Stream_Video);
    FillNamedFloat64(Stream_Video, 0, "FrameRate", static_cast<double>(frameRate >> 8), 3);
    FillNamedUInt32(Stream_Video, 0, "FrameCount", frameCount);
    FillNamedUInt32(Stream_Video, 0, "StreamSize", VideoSize);
    AddStream(Stream_Audio);
    FillNamedUInt32(Stream_Audio, 0, "SamplingRate", samplingRate);
    FillNamedUInt32(Stream_Audio, 0, "StreamSize", AudioSize);
    StartBlockParser(u"Mpega", AudioSize);
}

void File_Dpg::StartBlockParser(const char16_t* name, uint64_t blockSize) {
    Parser.reset();
    ParserRegistryRow row;
    if (!ParserRegistry::FindByName(WoxLib::WideText(name), row) || row.Create == nullptr) return;
    Parser.reset(row.Create());
    // The block is the sub-parser's whole input: told the size of the file, it would look for
    // the end of its stream (and its end tags) in the other block.
    StartSubParser(Parser.get(), blockSize);
}

void File_Dpg::ParseBufferChunk() {
    // The whole buffer counts as consumed: only the bytes inside the current block are fed.
    const uint64_t position = BufferFileOffset + BufferCursor;
    const uint64_t available = BufferLength > BufferCursor ? BufferLength - BufferCursor : 0;
    ElementCursor = ElementLength;
    if (Parser == nullptr) return;
    const bool audio = AudioSize != 0;
    const uint64_t blockStart = audio ? AudioStart : VideoStart;
    const uint64_t blockEnd = blockStart + (audio ? AudioSize : VideoSize);
    uint64_t from = position;
    if (from < blockStart) {
        if (blockStart - from >= available) {
            RequestSeek(blockStart);
            return;
        }
        from = blockStart;
    }
    if (from >= blockEnd) return;
    const uint64_t left = position + available - from;
    const uint64_t n = blockEnd - from < left ? blockEnd - from : left;
    FeedSubParser(Parser.get(), BufferData + BufferCursor + (from - position), n);
    if (!Parser->StatusBits[IsAccepted]) return;
    FinishSubParserAtEnd(Parser.get());
    if (audio) {
        MergeStream(Parser.get(), Stream_Audio, 0, 0, true);
        AudioSize = 0;
        DropSyncAfterSeek();
        StartBlockParser(u"Mpegv", VideoSize);
        if (VideoStart < position || VideoStart - position >= available) RequestSeek(VideoStart);
    } else {
        MergeStream(Parser.get(), Stream_Video, 0, 0, true);
        Parser.reset();
        FinishEarlyIfQuick();
    }
}

}  // namespace LumoraLib
