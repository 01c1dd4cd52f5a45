// Stream type tables. The three answers do not agree everywhere (the format and codec
// texts of a few Blu-ray types differ, TSHV streams have names but a kind only for
// 0xA0/0xA1): each table says exactly what its own function returns.
#include "parsers/mpegsys/mpeg_stream_types.h"

namespace LumoraLib {

namespace {

struct StreamTypeRow {
    uint8_t Type;
    const char* Format;
    const char* Codec;
    StreamKind Kind;
};

// The same whatever the registration.
constexpr StreamTypeRow kCommon[] = {
    {0x01, "MPEG Video", "MPEG-1V", Stream_Video},   {0x02, "MPEG Video", "MPEG-2V", Stream_Video},
    {0x03, "MPEG Audio", "MPEG-1A", Stream_Audio},   {0x04, "MPEG Audio", "MPEG-2A", Stream_Audio},
    {0x0F, "AAC", "AAC", Stream_Audio},              {0x10, "MPEG-4 Visual", "MPEG-4V", Stream_Video},
    {0x11, "AAC", "AAC", Stream_Audio},              {0x1B, "AVC", "AVC", Stream_Video},
    {0x1C, "AAC", "AAC", Stream_Audio},              {0x1D, "Timed Text", "Text", Stream_Text},
    {0x1E, "MPEG Video", "MPEG-2V", Stream_Video},   {0x1F, "AVC", "AVC", Stream_Video},
    {0x20, "AVC", "AVC", Stream_Video},
};

constexpr StreamTypeRow kAtsc[] = {
    {0x80, "MPEG Video", "MPEG-2V", Stream_Video},
    {0x81, "AC-3", "AC3", Stream_Audio},
    {0x82, "Text", "Text", Stream_Text},
    {0x87, "E-AC-3", "AC3+", Stream_Audio},
};

constexpr StreamTypeRow kHdmv[] = {
    {0x80, "PCM", "PCM", Stream_Audio},   {0x81, "AC-3", "AC3", Stream_Audio}, {0x82, "DTS", "DTS", Stream_Audio},
    {0x83, "AC-3", "AC3+", Stream_Audio}, {0x84, "E-AC-3", "", Stream_Audio},  {0x85, "DTS", "", Stream_Audio},
    {0x86, "DTS", "DTS", Stream_Audio},   {0x90, "PGS", "PGS", Stream_Text},   {0xA1, "AC-3", "", Stream_Audio},
    {0xA2, "DTS", "", Stream_Audio},      {0xEA, "VC-1", "VC1", Stream_Video},
};

constexpr StreamTypeRow kOther[] = {
    {0x80, "MPEG Video", "MPEG-2V", Stream_Video}, {0x81, "AC-3", "AC3", Stream_Audio},
    {0x87, "E-AC-3", "AC3+", Stream_Audio},        {0x88, "VC-1", "VC-1", Stream_Video},
    {0xD1, "Dirac", "Dirac", Stream_Video},
};

constexpr uint32_t kCuei = 0x43554549, kGa94 = 0x47413934, kS14a = 0x53313441, kScte = 0x53435445;
constexpr uint32_t kHdmvId = 0x48444D56, kTshv = 0x54534856, kNoRegistration = 0xFFFFFFFF;

template <size_t N>
const StreamTypeRow* Find(const StreamTypeRow (&rows)[N], uint8_t type) {
    for (const StreamTypeRow& row : rows) {
        if (row.Type == type) return &row;
    }
    return nullptr;
}

const StreamTypeRow* Lookup(uint8_t type, uint32_t identifier) {
    if (const StreamTypeRow* row = Find(kCommon, type)) return row;
    switch (identifier) {
        case kCuei:
        case kGa94:
        case kS14a:
        case kScte:
            return Find(kAtsc, type);
        case kHdmvId:
            return Find(kHdmv, type);
        case kNoRegistration:
            return nullptr;
        default:
            return Find(kOther, type);
    }
}

}  // namespace

const char* NameStreamTypeFormat(uint8_t streamType, uint32_t formatIdentifier) {
    const StreamTypeRow* row = Lookup(streamType, formatIdentifier);
    return row != nullptr ? row->Format : "";
}

const char* NameStreamTypeCodec(uint8_t streamType, uint32_t formatIdentifier) {
    const StreamTypeRow* row = Lookup(streamType, formatIdentifier);
    return row != nullptr ? row->Codec : "";
}

StreamKind StreamKindOfStreamType(uint8_t streamType, uint32_t formatIdentifier) {
    if (formatIdentifier == kTshv && Find(kCommon, streamType) == nullptr) {
        // A DV (TSHV) program: its private types 0xA0 and 0xA1 are DV data, every other private
        // type has no kind there.
        return streamType == 0xA0 || streamType == 0xA1 ? Stream_General : Stream_None;
    }
    const StreamTypeRow* row = Lookup(streamType, formatIdentifier);
    return row != nullptr ? row->Kind : Stream_None;
}

}  // namespace LumoraLib
