// File_Mpeg4v: framing, dispatch and the stream headers (visual object sequence, visual
// object, video object layer).
#include "parsers/video/file_mpeg4v.h"

#include "parsers/video/start_code_framing.h"

namespace LumoraLib {

namespace {

// Turns start-code elements of an MPEG-4 Visual stream into format state kept in the parser's
// members. ConfirmSync settles on a wanted start code, ReadElementHeader reads it, and
// ReadElementBody picks the reader by code. WantedCodes and ExpectedCodes steer this as shared
// state: each stream header that parses well widens the first, which decides what is skipped, and
// replaces the second, which says what may come next. Headers thus unlock one another in stream
// order, down to the video object layer, which accepts the parser. InitAfterFirstSync must have
// filled both tables before the first element is judged.
struct ProfileName {
    uint8_t Code;
    const char16_t* Name;
};

// Codes are matched exactly, one row per code, and the search does not depend on the order of the
// rows. A code without a row has no name.
constexpr ProfileName kProfiles[] = {
    {0x01, u"Simple@L1"}, {0x02, u"Simple@L2"}, {0x03, u"Simple@L3"}, {0x04, u"Simple@L4a"},
    {0x05, u"Simple@L5"}, {0x06, u"Simple@L6"}, {0x08, u"Simple@L0"}, {0x09, u"Simple@L0b"},
    {0x10, u"Simple Scalable@L0"}, {0x11, u"Simple Scalable@L1"}, {0x12, u"Simple Scalable@L2"},
    {0x15, u"AVC"}, {0x21, u"Core@L1"}, {0x22, u"Core@L2"}, {0x32, u"Main@L2"}, {0x33, u"Main@L3"},
    {0x34, u"Main@L4"}, {0x42, u"N-bit@L2"}, {0x51, u"Scalable Texture@L1"},
    {0x61, u"Simple Face Animation@L1"}, {0x62, u"Simple Face Animation@L2"},
    {0x63, u"Simple FBA@L1"}, {0x64, u"Simple FBA@L2"}, {0x71, u"Basic Animated Texture@L1"},
    {0x72, u"Basic Animated Texture@L2"}, {0x7F, u"AVC"}, {0x81, u"Hybrid@L1"}, {0x82, u"Hybrid@L2"},
    {0x91, u"Advanced Real Time Simple@L1"}, {0x92, u"Advanced Real Time Simple@L2"},
    {0x93, u"Advanced Real Time Simple@L3"}, {0x94, u"Advanced Real Time Simple@L4"},
    {0xA1, u"Core Scalable@L1"}, {0xA2, u"Core Scalable@L2"}, {0xA3, u"Core Scalable@L3"},
    {0xB1, u"Advanced Coding Efficiency@L1"}, {0xB2, u"Advanced Coding Efficiency@L2"},
    {0xB3, u"Advanced Coding Efficiency@L3"}, {0xB4, u"Advanced Coding Efficiency@L4"},
    {0xC1, u"Advanced Core@L1"}, {0xC2, u"Advanced Core@L2"}, {0xD1, u"Advanced Scalable Texture@L1"},
    {0xD2, u"Advanced Scalable Texture@L2"}, {0xD3, u"Advanced Scalable Texture@L3"},
    {0xE1, u"Simple Studio@L1"}, {0xE2, u"Simple Studio@L2"}, {0xE3, u"Simple Studio@L3"},
    {0xE4, u"Simple Studio@L4"}, {0xE5, u"Core Studio@L1"}, {0xE6, u"Core Studio@L2"},
    {0xE7, u"Core Studio@L3"}, {0xE8, u"Core Studio@L4"}, {0xF0, u"Advanced Simple@L0"},
    {0xF1, u"Advanced Simple@L1"}, {0xF2, u"Advanced Simple@L2"}, {0xF3, u"Advanced Simple@L3"},
    {0xF4, u"Advanced Simple@L4"}, {0xF5, u"Advanced Simple@L5"}, {0xF7, u"Advanced Simple@L3b"},
    {0xF8, u"Fine Granularity Scalable@L0"}, {0xF9, u"Fine Granularity Scalable@L1"},
    {0xFA, u"Fine Granularity Scalable@L2"}, {0xFB, u"Fine Granularity Scalable@L3"},
    {0xFC, u"Fine Granularity Scalable@L4"}, {0xFD, u"Fine Granularity Scalable@L5"},
};

// Auxiliary components of a grayscale shape by video_object_layer_shape_extension.
constexpr uint8_t kAuxComponents[16] = {1, 1, 2, 2, 3, 1, 2, 1, 1, 2, 3, 2, 3, 0, 0, 0};

}  // namespace

// Scans the table from the start and returns a pointer to a literal, which the caller must not
// free. An unknown code gives an empty text and not null, so the result can go straight into a
// field.
const char16_t* NameMpeg4VisualProfileLevel(uint8_t profileAndLevel) {
    for (const ProfileName& p : kProfiles) {
        if (p.Code == profileAndLevel) return p.Name;
    }
    return u"";
}

uint8_t Mpeg4VopTimeIncrementBits(uint16_t resolution) {
    if (resolution == 0) return 0;
    // vop_time_increment runs from 0 to resolution - 1: a resolution that is a power of
    // two needs one bit less than its own binary length.
    uint32_t largest = static_cast<uint32_t>(resolution) - 1;
    uint8_t bits = 0;
    // Counts the binary digits of the largest value. Resolution 25 gives 24, binary 11000, so 5
    // bits; 30000 gives 29999, so 15 bits.
    while (largest != 0) {
        ++bits;
        largest >>= 1;
    }
    // A resolution of 1 leaves 0 as the only value, which still takes one bit in the stream.
    return bits == 0 ? 1 : bits;
}

// The caller receives a bare pointer from new and so has to delete the parser or hand it on.
File__Analyze* CreateFileMpeg4v() { return new File_Mpeg4v(); }

File_Mpeg4v::File_Mpeg4v() {
    // The parse speed sets how many frames are wanted, replacing the member's initial value. A
    // container can still change it after creation.
    FramesToParse = LibraryConfig::Instance().GetParseSpeed() >= 0.3f ? 30 : 2;
    NeedsSync = true;
    // DistrustSystemCode uses this offset too: past it, a system code seen before any frame costs
    // the parser its whole trust counter.
    SyncGiveUpOffset = 64 * 1024;
    // A stream of its own shows its headers within the first mebibyte.
    CandidateGiveUpOffset = 1048576;
    TrustScale = 2;
    IsElementaryInput = true;
    WantsFeederTiming = true;
}

File_Mpeg4v::~File_Mpeg4v() = default;

void File_Mpeg4v::InitAfterFirstSync() {
    // A container that starts the parser in the middle of a stream runs this at once and
    // may then add codes of its own: the framework's call at the first sync keeps them.
    if (Initialised) return;
    // Set before the rest so that a second call returns at once. Without it the framework's later
    // call would wipe WantedCodes and any state already gathered.
    Initialised = true;
    BVopRun = BVopRunMax = 0;
    TopFieldFirstCount = BottomFieldFirstCount = 0;
    VopsPerChunkMax = 0;
    FixedVopTimeIncrement = 0;
    // Zero is a real time, so -1 and 0xFFFF stand for not seen. FinalizeStreamFields writes no
    // duration while one of them remains.
    GovFirstSeconds = GovLastSeconds = -1;
    VopFirstMilliseconds = VopLastMilliseconds = 0xFFFF;
    Width = Height = 0;
    VopTimeIncrementResolution = 0;
    VopTimeIncrementBits = 0;
    // A layer that carries no identifier of its own is read with this version, and version 1
    // layers lack several fields.
    VisualObjectVerId = 1;
    ProfileAndLevel = 0;
    SpriteWarpingPoints = 0;
    AspectRatioInfo = 0;
    ParWidth = ParHeight = 0;
    BitsPerPixel = 8;
    Shape = 0;
    SpriteEnable = 0;
    EstimationMethod = 0;
    // The stream gives two bits, 0 to 3, so 0xFF can only mean that no layer has stated a chroma
    // format.
    ChromaFormat = 0xFF;
    QuarterSample = LowDelay = false;
    LoadIntraQuantMat = LoadNonIntraQuantMat = false;
    LoadIntraQuantMatGray = LoadNonIntraQuantMatGray = false;
    Interlaced = NewPredEnable = ReducedResolutionVopEnable = false;
    Scalability = EnhancementType = false;
    ComplexityEstimationDisable = false;
    ComplexityFlags.fill(false);
    QuantType = false;
    LibraryName.clear();
    LibraryVersion.clear();
    LibraryDate.clear();
    IntraMatrixText.clear();
    NonIntraMatrixText.clear();
    // A frame number already given, for instance by a container, is kept; only the unset mark
    // becomes 0.
    if (FrameNumber == kNone) FrameNumber = 0;
    if (!IsNestedParser) CurrentTiming.DecodeTime = 0;

    // Until a sequence or visual object header has been read, user data, groups and VOPs are not
    // wanted, so SkipUnwantedElements passes over them.
    WantedCodes.fill(0);
    WantedCodes[0x00] = WantedCodes[0x20] = WantedCodes[0xB0] = WantedCodes[0xB5] = 1;
    // These codes do not belong to the visual headers, but they must reach ReadElementBody for
    // DistrustSystemCode to count those from 0xC6 against the stream. The counter is an int
    // because a byte would wrap after 0xFF and the loop would not end.
    for (int code = 0xB9; code <= 0xFF; ++code) WantedCodes[code] = 1;
    ExpectedCodes.fill(0);
    ExpectedCodes[0x20] = 1;
}

void File_Mpeg4v::ResetAfterSeek() {
    // Only the last times are forgotten. The first ones stay, so the duration runs from the start
    // of the stream to the times read after the seek.
    GovLastSeconds = -1;
    VopLastMilliseconds = 0xFFFF;
    ScanResumeOffset = 0;
}

// ---- Framing ----

bool File_Mpeg4v::CheckLeadingSignature() { return RejectIfContainerData(); }

bool File_Mpeg4v::FindSync() { return SyncOnStartCodePrefix(); }

bool File_Mpeg4v::ConfirmSync() {
    // The cursor is compared with the length before the subtraction, which therefore cannot go
    // below zero. Fewer than three bytes cannot show a whole prefix, so the answer waits for more
    // data.
    if (BufferData == nullptr || BufferCursor > BufferLength || BufferLength - BufferCursor < 3) return false;
    const uint8_t* b = BufferData + BufferCursor;
    if (!(b[0] == 0 && b[1] == 0 && b[2] == 1)) {
        // With no prefix at the cursor the lock is dropped, and true says that the check itself is
        // done.
        SyncFound = false;
        return true;
    }
    return SkipUnwantedElements();
}

// Moves the cursor to the next start code marked in WantedCodes. True means that the cursor stands
// on such a code or that the file is used up; false mostly asks for more data.
bool File_Mpeg4v::SkipUnwantedElements() {
    while (BufferLength - BufferCursor >= 4) {
        const uint8_t* b = BufferData + BufferCursor;
        if (!(b[0] == 0 && b[1] == 0 && b[2] == 1)) break;
        if (WantedCodes[b[3]]) return true;
        // Steps over the prefix and code so that the search cannot find the same element again.
        // Before any layer, 00 00 01 B6 is passed this way, as 0xB6 is not wanted yet.
        BufferCursor += 4;
        SyncFound = false;
        if (!FindSync()) {
            // At the end of the file no further code can come, so the rest is consumed and
            // reported as synchronised instead of waiting for bytes that will not arrive.
            if (BufferReachesFileEnd(*this)) {
                SyncFound = true;
                BufferCursor = BufferLength;
                return true;
            }
            return false;
        }
        if (BufferLength - BufferCursor < 4) return false;
    }
    // Three bytes may be a prefix whose code byte is not in the buffer yet.
    if (BufferLength - BufferCursor == 3) return false;
    if (BufferLength - BufferCursor > 3) {
        // Four or more bytes without a prefix mean that the previous element did not end where it
        // claimed, so that is counted against the stream before searching on.
        DistrustCompleteElement();
        return FindSync();
    }
    return false;
}

void File_Mpeg4v::ReadElementHeader() { ReadStartCodeElementHeader(*this, WholeFramesPerChunk); }

// ---- Helpers ----

uint32_t File_Mpeg4v::Bits(uint8_t count) {
    uint32_t value = 0;
    ReadBitsToUInt32(count, value);
    return value;
}

bool File_Mpeg4v::Bit() {
    bool value = false;
    ReadBitFlag(value);
    return value;
}

void File_Mpeg4v::Skip(uint8_t count) {
    // Checked first so that the reader is not moved past its end; the element is distrusted and
    // the position stays put.
    if (BitReader.BitsRemaining < count) {
        DistrustElement();
        return;
    }
    BitReader.SkipBits(count);
}

void File_Mpeg4v::SetExpected(std::initializer_list<std::pair<uint8_t, uint8_t>> ranges) {
    // The new ranges replace the old set entirely. Both ends of a range are included, and the int
    // counter lets a range end at 0xFF.
    ExpectedCodes.fill(0);
    for (const auto& [first, last] : ranges) {
        for (int code = first; code <= last; ++code) ExpectedCodes[code] = 1;
    }
}

bool File_Mpeg4v::CheckExpected() {
    if (ExpectedCodes[CurrentElementCode & 0xFF]) return true;
    DistrustCompleteElement();
    return false;
}

void File_Mpeg4v::DistrustSystemCode() {
    // The trust counter is cleared before the element is distrusted, and only if a long stretch
    // has gone by without one frame.
    if (FramesParsed == 0 && BytesParsedTotal > SyncGiveUpOffset) TrustCounter = 0;
    DistrustElement();
}

// ---- Dispatch ----

void File_Mpeg4v::ReadElementBody() {
    const uint64_t code = CurrentElementCode;
    if (code <= 0x1F) {
        // A video object start code has no body, so bytes after it are a sign of a false match.
        if (ElementLength != 0) DistrustElement();
    } else if (code <= 0x2F) {
        ReadVideoObjectLayer();
    } else if (code == 0xB0) {
        ReadVisualObjectSequence();
    } else if (code == 0xB1) {
        // After the end of a sequence only a new sequence header may follow.
        if (IsElementIntact()) SetExpected({{0xB0, 0xB0}});
    } else if (code == 0xB2) {
        ReadUserData();
    } else if (code == 0xB3) {
        ReadGroupOfVop();
    } else if (code == 0xB5) {
        ReadVisualObject();
    } else if (code == 0xB6) {
        ReadVop();
    } else if (code >= 0xC6) {
        DistrustSystemCode();
    }
}

// ---- Stream headers ----

void File_Mpeg4v::ReadVisualObjectSequence() {
    ReadUInt8(ProfileAndLevel);
    // The body is the single profile byte; anything longer is not a sequence header.
    if (ElementLength > 1) {
        DistrustCompleteElement();
        return;
    }
    if (!IsElementIntact()) return;
    SetExpected({{0xB1, 0xB2}, {0xB5, 0xB5}});
    WantedCodes[0xB1] = WantedCodes[0xB2] = 1;
}

void File_Mpeg4v::ReadVisualObject() {
    AttachFastBitReader();
    // Example: bytes 89 13 are 1 0001 001 and 0001 0 011. The flag is set, the version is 1, three
    // priority bits are skipped, the type is 1 and no signal description follows.
    if (Bit()) {
        VisualObjectVerId = static_cast<uint8_t>(Bits(4));
        Skip(3);
    }
    const uint32_t type = Bits(4);
    if (type == 1 || type == 2) {
        if (Bit()) {
            Skip(3);
            Skip(1);
            // The colour description is three whole bytes: primaries, transfer and matrix. They
            // are skipped, not stored.
            if (Bit()) {
                Skip(8);
                Skip(8);
                Skip(8);
            }
        }
    }
    EndBitReading();
    // Whole bytes left behind the last field show that this was no visual object header.
    if (ElementCursor < ElementLength) DistrustCompleteElement();
    if (!IsElementIntact()) return;
    SetExpected({{0xB2, 0xB2}, {0x00, 0x2E}});
    WantedCodes[0xB2] = 1;
    for (int c = 0x00; c <= 0x24; ++c) WantedCodes[c] = 1;
}

// Writes each value as two hex digits, so a complete matrix is 128 characters. Values 8, 17, 0
// give "0811", then "11" 62 more times. The closing 0 is consumed but not written; a matrix that
// begins with 0 leaves the text empty.
void File_Mpeg4v::ReadQuantMatrix(WideText& text) {
    text.clear();
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    uint32_t read = 0;
    for (; read < 64; ++read) {
        const uint32_t value = Bits(8);
        if (value == 0) break;
        text.push_back(kHex[value >> 4]);
        text.push_back(kHex[value & 0x0F]);
    }
    // A matrix ended early repeats its last value up to its 64th position.
    if (read < 64 && text.size() >= 2) {
        const WideText last = text.substr(text.size() - 2);
        for (uint32_t k = read; k < 64; ++k) text += last;
    }
}

// Reads the same layout as ReadQuantMatrix without keeping it. The closing 0 has to be consumed as
// well, or the fields behind it would be read from the wrong bit.
void File_Mpeg4v::SkipGrayQuantMatrix() {
    for (int k = 0; k < 64; ++k) {
        if (Bits(8) == 0) break;
    }
}

void File_Mpeg4v::ReadComplexityEstimationHeader() {
    EstimationMethod = static_cast<uint8_t>(Bits(2));
    // Only methods 0 and 1 have a layout known here, so no flag is read for the others.
    if (EstimationMethod > 1) return;
    auto group = [this](std::initializer_list<ComplexityFlag> flags) {
        for (ComplexityFlag f : flags) ComplexityFlags[f] = Bit();
    };
    // The bit ahead of each group is a disable bit: 0 means that the group's flags follow, in
    // exactly the listed order.
    if (!Bit()) group({Opaque, Transparent, IntraCae, InterCae, NoUpdate, Upsampling});
    if (!Bit()) group({IntraBlocks, InterBlocks, Inter4vBlocks, NotCodedBlocks});
    Marker();
    if (!Bit()) group({DctCoefs, DctLines, VlcSymbols, VlcBits});
    if (!Bit()) group({Apm, Npm, InterpolateMcQ, ForwBackMcQ, Halfpel2, Halfpel4});
    Marker();
    if (EstimationMethod == 1 && !Bit()) group({Sadct, Quarterpel});
}

// Reads the layer strictly in bit order. Later fields have no position of their own, so each
// conditional field must be consumed exactly when its condition holds, even if its value is not
// kept.
void File_Mpeg4v::ReadVideoObjectLayer() {
    IntraMatrixText.clear();
    NonIntraMatrixText.clear();
    AttachFastBitReader();
    uint8_t verid = VisualObjectVerId;
    Skip(1);  // random_accessible_vol
    Skip(8);  // video_object_type_indication
    if (Bit()) {
        // The layer's own version overrules that of the visual object, for this layer only.
        verid = static_cast<uint8_t>(Bits(4));
        Skip(3);
    }
    AspectRatioInfo = static_cast<uint8_t>(Bits(4));
    // Code 15 is the extended ratio, the only one that carries its width and height in the stream.
    if (AspectRatioInfo == 15) {
        ParWidth = static_cast<uint8_t>(Bits(8));
        ParHeight = static_cast<uint8_t>(Bits(8));
    }
    if (Bit()) {  // vol_control_parameters
        ChromaFormat = static_cast<uint8_t>(Bits(2));
        LowDelay = Bit();
        if (Bit()) {  // vbv_parameters
            // The buffer parameters take 79 bits with their markers. Large values are split in
            // halves so that long runs of zeros cannot imitate a start code.
            Skip(15); Marker();
            Skip(15); Marker();
            Skip(15); Marker();
            Skip(3); Skip(11); Marker();
            Skip(15); Marker();
        }
    }
    Shape = static_cast<uint8_t>(Bits(2));
    uint8_t auxComponents = 1;
    // The mask keeps the index within the 16 entries of the table.
    if (Shape == 3 && verid != 1) auxComponents = kAuxComponents[Bits(4) & 0x0F];
    Marker();
    VopTimeIncrementResolution = static_cast<uint16_t>(Bits(16));
    VopTimeIncrementBits = Mpeg4VopTimeIncrementBits(VopTimeIncrementResolution);
    Marker();
    if (Bit()) {  // fixed_vop_rate
        // The width of this field comes from the resolution just read, so the two cannot change
        // places. Resolution 30000 makes it 15 bits, and an increment of 1001 then means 29.97
        // frames per second.
        FixedVopTimeIncrement = VopTimeIncrementBits != 0 ? Bits(VopTimeIncrementBits) : 0;
    }
    // Shape 2 is binary only: it has no texture, hence no size, quantiser or sprite fields.
    if (Shape != 2) {
        if (Shape == 0) {
            Marker();
            Width = static_cast<uint16_t>(Bits(13));
            Marker();
            Height = static_cast<uint16_t>(Bits(13));
            Marker();
        }
        Interlaced = Bit();
        Skip(1);  // obmc_disable
        // Version 1 layers have one bit here and know only static sprites; later versions have two
        // bits, where 2 means global motion compensation.
        SpriteEnable = static_cast<uint8_t>(Bits(verid == 1 ? 1 : 2));
        if (SpriteEnable == 1) {
            for (int k = 0; k < 4; ++k) {
                Skip(13);
                Marker();
            }
        }
        if (SpriteEnable == 1 || SpriteEnable == 2) {
            SpriteWarpingPoints = static_cast<uint8_t>(Bits(6));
            Skip(2);
            Skip(1);
            if (SpriteEnable == 1) Skip(1);
        }
        if (Shape != 0 && verid != 1) Skip(1);  // sadct_disable
        if (Bit()) {                            // not_8_bit
            Skip(4);
            BitsPerPixel = static_cast<uint8_t>(Bits(4));
        }
        if (Shape == 3) Skip(3);
        QuantType = Bit();
        if (QuantType) {
            LoadIntraQuantMat = Bit();
            if (LoadIntraQuantMat) ReadQuantMatrix(IntraMatrixText);
            else IntraMatrixText = u"Default";
            LoadNonIntraQuantMat = Bit();
            if (LoadNonIntraQuantMat) ReadQuantMatrix(NonIntraMatrixText);
            else NonIntraMatrixText = u"Default";
            if (Shape == 3) {
                // Each auxiliary component has its own pair of matrices. The loop stops as soon as
                // the bits run out, and the flags keep the values of the last component read.
                for (uint8_t k = 0; k < auxComponents && IsElementIntact(); ++k) {
                    LoadIntraQuantMatGray = Bit();
                    if (LoadIntraQuantMatGray) SkipGrayQuantMatrix();
                    LoadNonIntraQuantMatGray = Bit();
                    if (LoadNonIntraQuantMatGray) SkipGrayQuantMatrix();
                }
            }
        }
        if (verid != 1) QuarterSample = Bit();
        ComplexityEstimationDisable = Bit();
        if (!ComplexityEstimationDisable) ReadComplexityEstimationHeader();
        Skip(1);  // resync_marker_disable
        DataPartitioned = Bit();
        // The flag is in the stream only when data partitioning is on.
        ReversibleVlc = DataPartitioned ? Bit() : false;
        if (verid != 1) {
            NewPredEnable = Bit();
            if (NewPredEnable) Skip(3);
            ReducedResolutionVopEnable = Bit();
        }
        Scalability = Bit();
        if (Scalability) {
            const bool hierarchyType = Bit();
            Skip(4); Skip(1); Skip(5); Skip(5); Skip(5); Skip(5);
            EnhancementType = Bit();
            if (Shape == 1 && !hierarchyType) {
                Skip(1); Skip(1); Skip(5); Skip(5); Skip(5); Skip(5);
            }
        }
    } else {
        if (verid != 1) {
            if (Bit()) {
                Skip(4); Skip(5); Skip(5); Skip(5); Skip(5);
            }
        }
        Skip(1);  // resync_marker_disable
    }
    EndBitReading();

    // Zero sizes are ruled out before the division. 720x576 gives 1.25 and passes; 4000x300 gives
    // 13.3 and is refused as a false header.
    const bool sizeOk = Width != 0 && Height != 0 &&
                        static_cast<double>(Width) / Height >= 0.1 && static_cast<double>(Width) / Height <= 10.0;
    if (!sizeOk && IsElementIntact()) DistrustCompleteElement();
    if (!IsElementIntact()) return;
    // The effects stand even when the layer was not expected here: it is distrusted only
    // after it has accepted the parser.
    const bool expected = ExpectedCodes[CurrentElementCode & 0xFF] != 0;
    // This clears the table, so the expectation for the current code had to be looked up before
    // it.
    SetExpected({{0xB2, 0xB3}, {0xB6, 0xB6}, {0x00, 0x1E}});
    WantedCodes[0xB2] = WantedCodes[0xB3] = WantedCodes[0xB6] = 1;
    VolSeen = true;
    if (!StatusBits[IsAccepted]) MarkAccepted();
    if (!expected) DistrustCompleteElement();
}

}  // namespace LumoraLib
