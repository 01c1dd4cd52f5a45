#include "parsers/video/file_flic.h"

namespace LumoraLib {

namespace {

constexpr uint16_t kFli = 0xAF11;

bool IsFlicType(uint16_t type) {
    return type == kFli || type == 0xAF12 || type == 0xAF30 || type == 0xAF31 || type == 0xAF44;
}

}  // namespace

File__Analyze* CreateFileFlic() { return new File_Flic(); }

void File_Flic::ReadLeadingHeader() {
    // Skips stop at the end of what is here; the reads after them then run short.
    auto skip = [this](uint64_t count) {
        const uint64_t left = ElementLength > ElementCursor ? ElementLength - ElementCursor : 0;
        ElementCursor += count < left ? count : left;
    };
    uint16_t type = 0, frames = 0, width = 0, height = 0, depth = 0, aspectX = 0, aspectY = 0;
    uint32_t speed = 0;
    skip(4);  // file size
    ReadUInt16LE(type);
    ReadUInt16LE(frames);
    ReadUInt16LE(width);
    ReadUInt16LE(height);
    ReadUInt16LE(depth);
    skip(2);  // flags
    ReadUInt32LE(speed);
    if (type == kFli) {
        skip(108);
    } else {
        skip(18);  // reserved, creation and update dates, creator and updater
        ReadUInt16LE(aspectX);
        ReadUInt16LE(aspectY);
        skip(86);
    }
    if (!IsElementIntact()) return;

    if (!IsFlicType(type)) {
        Reject();
        return;
    }
    MarkAccepted();
    FillFieldByName(Stream_General, 0, "Format", u"FLIC");
    AddStream(Stream_Video);
    const char16_t* format = type == kFli ? u"FLI" : u"FLC";
    FillFieldByName(Stream_Video, 0, "Format", format);
    FillFieldByName(Stream_Video, 0, "Codec", format);
    if (speed != 0) {
        if (type == kFli) {
            // Ticks of 1/70 second.
            FillNamedFloat64(Stream_Video, 0, "FrameRate", 70.0 / speed, 3);
            FillNamedUInt64(Stream_Video, 0, "Duration", static_cast<uint64_t>(frames) * speed * 1000 / 70);
        } else {
            // Milliseconds.
            FillNamedFloat64(Stream_Video, 0, "FrameRate", 1000.0 / speed, 3);
            FillNamedUInt64(Stream_Video, 0, "Duration", static_cast<uint64_t>(speed) * frames);
        }
    }
    if (type != kFli && aspectY != 0) {
        FillFieldByName(Stream_Video, 0, "DisplayAspectRatio",
                        WoxLib::FormatFloat64(static_cast<double>(aspectX) / aspectY, 3), true);
    }
    FillNamedUInt16(Stream_Video, 0, "FrameCount", frames);
    FillNamedUInt16(Stream_Video, 0, "Width", width);
    FillNamedUInt16(Stream_Video, 0, "Height", height);
    FillFieldByName(Stream_Video, 0, "BitDepth", WoxLib::FormatUInt16(depth % 3 == 0 ? depth / 3 : depth), true);
    FinishEarlyIfQuick();
}

}  // namespace LumoraLib
