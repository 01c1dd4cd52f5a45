#include "parsers/containers/file_ivf.h"

#include <cstring>

#include "framework/fill_rules.h"

namespace LumoraLib {

File__Analyze* CreateFileIvf() { return new File_Ivf(); }

bool File_Ivf::CheckLeadingSignature() {
    if (BufferData == nullptr || BufferCursor > BufferLength || BufferLength - BufferCursor < 4) return false;
    const uint8_t* p = BufferData + BufferCursor;
    const uint64_t have = BufferLength - BufferCursor;
    if (std::memcmp(p, "DKIF", 4) != 0) return false;
    // The header is read whole: wait for all of it (a file that ends first describes nothing).
    if (have < 8) return false;
    const uint16_t version = static_cast<uint16_t>(p[4] | (p[5] << 8));
    const uint16_t headerSize = static_cast<uint16_t>(p[6] | (p[7] << 8));
    uint64_t need = kMinHeaderSize;
    if (version == 0 && headerSize > need) need = headerSize;
    return have >= need;
}

void File_Ivf::ReadLeadingHeader() {
    uint32_t signature = 0, fourCc = 0, rate = 0, scale = 0, frameCount = 0, unused = 0;
    uint16_t version = 0, headerSize = 0, width = 0, height = 0;
    ReadUInt32BE(signature);
    ReadUInt16LE(version);
    ReadUInt16LE(headerSize);
    const bool described = version == 0 && headerSize >= kMinHeaderSize;
    ReadUInt32BE(fourCc);  // kept in the order of its bytes
    ReadUInt16LE(width);
    ReadUInt16LE(height);
    ReadUInt32LE(rate);
    ReadUInt32LE(scale);
    ReadUInt32LE(frameCount);
    ReadUInt32LE(unused);
    if (described && ElementCursor < headerSize) SkipBytes(headerSize - ElementCursor);
    if (!IsElementIntact()) return;

    MarkAccepted();
    FillFieldByName(Stream_General, 0, "Format", u"IVF");
    if (described) {
        AddStream(Stream_Video);
        WoxLib::WideText codec;
        codec.AssignFourCc(fourCc);
        FillCodecIdFields(*this, codec, Stream_Video, 0, 3);
        if (scale != 0) FillNamedFloat64(Stream_Video, 0, "FrameRate", static_cast<double>(rate) / scale, 3);
        FillNamedUInt32(Stream_Video, 0, "FrameCount", frameCount);
        FillNamedUInt16(Stream_Video, 0, "Width", width);
        FillNamedUInt16(Stream_Video, 0, "Height", height);
        // Each frame carries a 12-byte frame header. A size that does not hold the headers
        // it announces is not a stream size: none is given then.
        const uint64_t overhead = static_cast<uint64_t>(frameCount) * kFrameHeaderSize + headerSize;
        if (TotalFileSize != kNone && TotalFileSize >= overhead)
            FillNamedUInt64(Stream_Video, 0, "StreamSize", TotalFileSize - overhead);
    }
    if (!StatusBits[IsFinished] && !NeverStopEarly) {
        MarkFilled();
        if (ParseSpeedSetting != 1.0f) MarkFinished();
    }
}

}  // namespace LumoraLib
