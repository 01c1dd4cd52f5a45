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
    const uint64_t here = BufferFileOffset + BufferCursor;
    const uint64_t fileLeft = TotalFileSize == kNone || TotalFileSize < here ? kNone : TotalFileSize - here;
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
    // A rate of 0 is none.
    AddStream(Stream_Video);
    if ((frameRate >> 8) != 0) FillNamedFloat64(Stream_Video, 0, "FrameRate", static_cast<double>(frameRate >> 8), 3);
    FillNamedUInt32(Stream_Video, 0, "FrameCount", frameCount);
    FillNamedUInt32(Stream_Video, 0, "StreamSize", VideoSize);
    AddStream(Stream_Audio);
    if (samplingRate != 0) FillNamedUInt32(Stream_Audio, 0, "SamplingRate", samplingRate);
    FillNamedUInt32(Stream_Audio, 0, "StreamSize", AudioSize);
    InAudioBlock = true;
    StartBlockParser(u"Mpega");
}

void File_Dpg::StartBlockParser(const char16_t* name) {
    Parser.reset(ParserRegistry::CreateByName(WoxLib::WideText(name)));
    if (Parser) StartSubParser(Parser.get(), TotalFileSize);
}

void File_Dpg::StartVideoBlock() {
    InAudioBlock = false;
    StartBlockParser(u"Mpegv");
}

bool File_Dpg::LeaveBlock(uint64_t position) {
    if (!InAudioBlock) {
        Parser.reset();
        MarkFinished();
        return false;
    }
    StartVideoBlock();
    // The video block may lie before the audio block: it is read again from its start.
    if (VideoStart < position) {
        RequestSeek(VideoStart);
        return false;
    }
    return true;
}

void File_Dpg::ParseBufferChunk() {
    // The whole buffer counts as consumed: only the bytes inside the current block are fed.
    const uint64_t position = BufferFileOffset + BufferCursor;
    const uint64_t available = BufferLength > BufferCursor ? BufferLength - BufferCursor : 0;
    const uint64_t bufferEnd = position + available;
    ElementCursor = ElementLength;
    // At most the two blocks are handled in one buffer.
    for (int step = 0; step < 2 && !StatusBits[IsFinished]; ++step) {
        const uint64_t blockStart = InAudioBlock ? AudioStart : VideoStart;
        const uint64_t blockEnd = blockStart + (InAudioBlock ? AudioSize : VideoSize);  // 64-bit: no wrap
        if (Parser == nullptr || Parser->StatusBits[IsFinished] || position >= blockEnd) {
            // Nothing reads the block, its parser gave up, or it is behind us: the header
            // values stay. A failed audio block does not hide the video block.
            if (!LeaveBlock(position)) return;
            continue;
        }
        if (blockStart >= bufferEnd) {
            RequestSeek(blockStart);
            return;
        }
        const uint64_t from = blockStart > position ? blockStart : position;
        const uint64_t n = blockEnd - from < bufferEnd - from ? blockEnd - from : bufferEnd - from;
        // The sub-parser is told where its bytes lie in the file.
        ElementCursor = from - position;
        FeedSubParser(Parser.get(), BufferData + BufferCursor + ElementCursor, n);
        ElementCursor = ElementLength;
        if (!Parser->StatusBits[IsAccepted]) {
            if (from + n < blockEnd) return;  // more of the block comes with the next buffer
            if (!LeaveBlock(position)) return;
            continue;
        }

        FinishSubParserAtEnd(Parser.get());
        ElementCursor = ElementLength;
        if (InAudioBlock) {
            MergeStream(Parser.get(), Stream_Audio, 0, 0, true);
            AudioSize = 0;
        } else {
            MergeStream(Parser.get(), Stream_Video, 0, 0, true);
        }
        if (!LeaveBlock(position)) return;
    }
}

}  // namespace LumoraLib
