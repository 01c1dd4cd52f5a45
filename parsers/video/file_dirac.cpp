#include "parsers/video/file_dirac.h"

#include "parsers/video/start_code_framing.h"

namespace LumoraLib {

namespace {

constexpr uint64_t kParseInfoSize = 13;
constexpr uint8_t kEndOfSequence = 0x10;

bool IsParseInfo(const uint8_t* b) { return b[0] == 'B' && b[1] == 'B' && b[2] == 'C' && b[3] == 'D'; }

uint32_t ReadBe32(const uint8_t* b) {
    return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
           (static_cast<uint32_t>(b[2]) << 8) | b[3];
}

// Picture units: the Dirac core and low-delay codes, and the high-quality pictures of
// VC-2 (0xE8), which ffmpeg writes.
constexpr uint8_t kPictureCodes[] = {0x08, 0x09, 0x0A, 0x0C, 0x0D, 0x0E, 0x48, 0x4C, 0xC8, 0xCC, 0xE8};

bool IsPictureCode(uint64_t code) {
    for (uint8_t c : kPictureCodes) {
        if (c == code) return true;
    }
    return false;
}

struct BaseFormat {
    uint16_t Width, Height;
    int8_t Chroma, Sampling;
    uint8_t FrameRateIndex, ParIndex;
};

// By base_video_format; the pixel aspect ratio by its index (1: square).
constexpr BaseFormat kBaseFormats[21] = {
    {640, 480, 2, 0, 1, 1},    {176, 120, 2, 0, 9, 2},    {176, 144, 2, 0, 10, 3},   {352, 240, 2, 0, 9, 2},
    {352, 288, 2, 0, 10, 3},   {704, 480, 2, 0, 9, 2},    {704, 576, 2, 0, 10, 3},   {720, 480, 1, 1, 4, 2},
    {720, 576, 1, 1, 3, 3},    {1280, 720, 1, 0, 7, 1},   {1280, 720, 1, 0, 6, 1},   {1920, 1080, 1, 1, 4, 1},
    {1920, 1080, 1, 1, 3, 1},  {1920, 1080, 1, 0, 7, 1},  {1920, 1080, 1, 0, 6, 1},  {2048, 1080, 0, 0, 2, 1},
    {4096, 2160, 0, 0, 2, 1},  {3840, 2160, 0, 0, 7, 1},  {3840, 2160, 0, 0, 6, 1},  {7680, 4320, 0, 0, 7, 1},
    {7680, 4320, 0, 0, 6, 1},
};

}  // namespace

float DiracFrameRate(uint32_t index) {
    static constexpr float kRates[11] = {0,  24000.0f / 1001, 24, 25, 30000.0f / 1001, 30,
                                         50, 60000.0f / 1001, 60, 15000.0f / 1001, 12.5f};
    return index < 11 ? kRates[index] : kRates[1];
}

float DiracPixelAspectRatio(uint32_t index) {
    static constexpr float kRatios[7] = {0, 1.0f, 10.0f / 11, 12.0f / 11, 40.0f / 33, 16.0f / 11, 4.0f / 3};
    return index < 7 ? kRatios[index] : 1.0f;
}

File__Analyze* CreateFileDirac() { return new File_Dirac(); }

File_Dirac::File_Dirac() {
    NeedsSync = true;
    SyncGiveUpOffset = 64 * 1024;
}

File_Dirac::~File_Dirac() = default;

void File_Dirac::InitAfterFirstSync() {
    FrameWidth = FrameHeight = 0;
    ChromaFormat = SourceSampling = -1;
    CleanWidth = CleanHeight = CleanLeftOffset = CleanTopOffset = 0;
    FrameRate = PixelAspectRatio = 0;
    WantedCodes.fill(0);
    WantedCodes[0x00] = 1;
}

void File_Dirac::ResetAfterSeek() { PendingSkip = 0; }

bool File_Dirac::CheckLeadingSignature() { return RejectIfContainerData(); }

// ---- Framing ----

bool File_Dirac::PassPendingSkip() {
    if (PendingSkip == 0) return true;
    const uint64_t left = BufferCursor < BufferLength ? BufferLength - BufferCursor : 0;
    if (PendingSkip > left) {
        PendingSkip -= left;
        BufferCursor = BufferLength;
        return false;
    }
    BufferCursor += PendingSkip;
    PendingSkip = 0;
    return true;
}

bool File_Dirac::FindSync() {
    if (!PassPendingSkip()) return false;
    const uint8_t* b = BufferData;
    const uint64_t length = b != nullptr ? BufferLength : 0;
    uint64_t cursor = BufferCursor < length ? BufferCursor : length;
    // "BBCD" holds two B in a row: testing every other byte finds every candidate.
    while (length - cursor >= 4) {
        if (IsParseInfo(b + cursor)) break;
        cursor += 2;
        while (cursor < length && b[cursor] != 'B') cursor += 2;
        if (cursor >= length || b[cursor - 1] == 'B') --cursor;
        if (cursor > length) cursor = length;
    }
    // A start of "BBCD" cut by the end of the buffer stays for the next one.
    if (length - cursor == 3 && !(b[cursor] == 'B' && b[cursor + 1] == 'B' && b[cursor + 2] == 'C')) ++cursor;
    if (length - cursor == 2 && !(b[cursor] == 'B' && b[cursor + 1] == 'B')) ++cursor;
    if (length - cursor == 1 && b[cursor] != 'B') ++cursor;
    BufferCursor = cursor;
    if (length - cursor < 4) return false;
    SyncFound = true;
    return true;
}

bool File_Dirac::ConfirmSync() {
    if (!PassPendingSkip()) return false;
    if (BufferData == nullptr || BufferCursor > BufferLength || BufferLength - BufferCursor < 4) return false;
    if (!IsParseInfo(BufferData + BufferCursor)) {
        SyncFound = false;
        return true;
    }
    return SkipUnwantedElements();
}

bool File_Dirac::SkipUnwantedElements() {
    while (BufferLength - BufferCursor >= 5 && IsParseInfo(BufferData + BufferCursor)) {
        const uint8_t* b = BufferData + BufferCursor;
        if (WantedCodes[b[4]]) return true;
        if (BufferLength - BufferCursor < kParseInfoSize) {
            if (BufferReachesFileEnd(*this)) break;
            return false;  // the offset has not arrived yet
        }
        uint64_t offset = ReadBe32(b + 5);
        // An end of sequence normally says 0: it is a bare header. Any other unit that
        // says 0 (or less than its own header) leads nowhere.
        if (offset == 0 && b[4] == kEndOfSequence) offset = kParseInfoSize;
        if (offset < kParseInfoSize) {
            // The search for the next unit starts after this one's signature.
            DistrustCompleteElement();
            BufferCursor += 4;
            SyncFound = false;
            return FindSync();
        }
        const uint64_t left = BufferLength - BufferCursor;
        if (offset > left) {
            // The rest of the unit is passed over as it arrives, never beyond the buffer.
            PendingSkip = offset - left;
            BufferCursor = BufferLength;
            return false;
        }
        BufferCursor += offset;
    }
    const uint64_t left = BufferLength - BufferCursor;
    if (left == 4) return false;
    if (left >= 5) DistrustCompleteElement();
    SyncFound = false;
    return FindSync();
}

void File_Dirac::ReadElementHeader() {
    if (ElementDepth == 0) return;
    ElementLevelRecord& element = ElementStack[ElementDepth - 1];
    SkipBytes(4);
    uint8_t code = 0;
    uint32_t offset = 0;
    uint32_t previous = 0;
    ReadUInt8(code);
    ReadUInt32BE(offset);
    ReadUInt32BE(previous);
    if (!IsElementIntact()) return;
    element.Code = code;
    if (code == kEndOfSequence && offset == 0) offset = kParseInfoSize;
    SetElementLength(offset);
}

// ---- Units ----

void File_Dirac::ReadElementBody() {
    const uint64_t code = CurrentElementCode;
    if (code == 0x00) {
        ReadSequenceHeader();
    } else if (code == kEndOfSequence) {
        ReadEndOfSequence();
    } else if (IsPictureCode(code)) {
        ReadPicture();
    } else {
        ElementCursor = ElementLength;
    }
}

uint32_t File_Dirac::Golomb() {
    uint32_t value = 0;
    ReadInterleavedExpGolomb(value);
    return value;
}

bool File_Dirac::Flag() {
    bool value = false;
    ReadBitFlag(value);
    return value;
}

void File_Dirac::ApplyBaseVideoFormat(uint32_t index) {
    if (index >= std::size(kBaseFormats)) {
        FrameWidth = FrameHeight = 0;
        ChromaFormat = SourceSampling = -1;
        FrameRate = 0;
        PixelAspectRatio = 0;
        CleanWidth = CleanHeight = CleanLeftOffset = CleanTopOffset = 0;
        return;
    }
    const BaseFormat& f = kBaseFormats[index];
    FrameWidth = f.Width;
    FrameHeight = f.Height;
    ChromaFormat = f.Chroma;
    SourceSampling = f.Sampling;
    FrameRate = DiracFrameRate(f.FrameRateIndex);
    PixelAspectRatio = DiracPixelAspectRatio(f.ParIndex);
    CleanWidth = index == 7 || index == 8 ? 704 : f.Width;
    CleanHeight = f.Height;
    CleanLeftOffset = index == 7 || index == 8 ? 8 : 0;
    CleanTopOffset = 0;
}

void File_Dirac::ReadSequenceHeader() {
    AttachFastBitReader();
    const uint32_t major = Golomb();
    Golomb();  // minor_version
    Golomb();  // profile
    Golomb();  // level
    if (major <= 2) {
        ApplyBaseVideoFormat(Golomb());
        if (Flag()) {
            FrameWidth = Golomb();
            FrameHeight = Golomb();
        }
        if (Flag()) ChromaFormat = static_cast<int32_t>(Golomb() & 0x7FFFFFFF);
        if (Flag()) SourceSampling = static_cast<int32_t>(Golomb() & 0x7FFFFFFF);
        if (Flag()) {
            const uint32_t index = Golomb();
            if (index != 0) {
                FrameRate = index <= 10 ? DiracFrameRate(index) : 0;
            } else {
                const uint32_t numerator = Golomb();
                const uint32_t denominator = Golomb();
                FrameRate = static_cast<float>(numerator) / static_cast<float>(denominator);
            }
        }
        if (Flag()) {
            const uint32_t index = Golomb();
            if (index != 0) {
                PixelAspectRatio = index <= 6 ? DiracPixelAspectRatio(index) : 0;
            } else {
                const uint32_t numerator = Golomb();
                const uint32_t denominator = Golomb();
                PixelAspectRatio = static_cast<float>(numerator) / static_cast<float>(denominator);
            }
        }
        if (Flag()) {
            CleanWidth = Golomb();
            CleanHeight = Golomb();
            CleanLeftOffset = Golomb();
            CleanTopOffset = Golomb();
        } else {
            CleanWidth = FrameWidth;
            CleanHeight = FrameHeight;
        }
        if (Flag()) {
            if (Golomb() == 0) {
                for (int k = 0; k < 4; ++k) Golomb();
            }
        }
        if (Flag()) {
            if (Golomb() == 0) {
                for (int k = 0; k < 3; ++k) {
                    if (Flag()) Golomb();
                }
            }
        }
        Golomb();  // picture_coding_mode
    }
    BitReader.Detach();
    ElementCursor = ElementLength;
    if (!IsElementIntact()) return;
    for (uint8_t c : {0x08, 0x09, 0x0A, 0x0C, 0x0D, 0x0E, 0x10, 0x20, 0x30, 0x48, 0x4C, 0xC8, 0xCC, 0xE8}) {
        WantedCodes[c] = 1;
    }
}

void File_Dirac::ReadPicture() {
    ElementCursor = ElementLength;
    if (!IsElementIntact()) return;
    if (ElementEndsAtFileEnd(*this)) FramesToParse = FramesParsed;
    ++FramesParsed;
    ++FramesInChunk;
    if (FramesParsed >= FramesToParse && StreamCountOf(Stream_Video) == 0) {
        MarkAccepted();
        FinishEarlyIfQuick();
    }
}

void File_Dirac::ReadEndOfSequence() {
    ElementCursor = ElementLength;
    if (WholeFramesPerChunk) return;
    MarkAccepted();
    if (StatusBits[IsFinished] || NeverStopEarly) return;
    if (!StatusBits[IsFilled]) MarkFilled();
    if (ParseSpeedSetting != 1.0f && !NeverStopEarly) MarkFinished();
}

// ---- Stream fields ----

void File_Dirac::CompleteStreamFields() {
    AddStream(Stream_Video);
    const StreamKind v = Stream_Video;
    FillFieldByName(v, 0, "Format", u"Dirac");
    FillFieldByName(v, 0, "Codec", u"Dirac");
    if (CleanWidth != 0) FillNamedUInt32(v, 0, "Width", CleanWidth);
    if (CleanHeight != 0) FillNamedUInt32(v, 0, "Height", CleanHeight);
    if (PixelAspectRatio != 0) {
        FillFieldByName(v, 0, "PixelAspectRatio", WoxLib::FormatFloat32(PixelAspectRatio, 3), true);
        if (CleanHeight != 0) {
            const float dar = static_cast<float>(CleanWidth) / static_cast<float>(CleanHeight) * PixelAspectRatio;
            FillFieldByName(v, 0, "DisplayAspectRatio", WoxLib::FormatFloat32(dar, 3), true);
        }
    }
    if (FrameRate != 0) FillNamedFloat32(v, 0, "FrameRate", FrameRate, 3);
    static constexpr const char16_t* kChroma[3] = {u"4:4:4", u"4:2:2", u"4:2:0"};
    FillFieldByName(v, 0, "Colorimetry", ChromaFormat >= 0 && ChromaFormat < 3 ? kChroma[ChromaFormat] : u"");
    const char16_t* scan = SourceSampling == 0 ? u"Progressive" : SourceSampling == 1 ? u"Interlaced" : u"";
    const char16_t* interlacement = SourceSampling == 0 ? u"PPF" : SourceSampling == 1 ? u"Interlaced" : u"";
    FillFieldByName(v, 0, "ScanType", scan);
    FillFieldByName(v, 0, "Interlacement", interlacement);
}

void File_Dirac::FinalizeStreamFields() {
    if (!InputFileName.empty()) WantedCodes.fill(0);
}

}  // namespace LumoraLib
