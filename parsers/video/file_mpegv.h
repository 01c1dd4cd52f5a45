// File_Mpegv: MPEG-1 video (ISO/IEC 11172-2) and MPEG-2 video (ISO/IEC 13818-2) elementary
// streams, raw or fed element by element by a container. Every element is one start code
// (00 00 01 xx) and the bytes up to the next one. The parser describes the sequence (size,
// aspect, rate, profile and level, scan type, pulldown, GOP structure, matrices, time code),
// sends one picture event per coded picture, hands the captions of the user data (ATSC A/53,
// SCTE 20, DVD) to the caption parsers in display order and the active format description
// and bar data to File_AfdBarData. With "file_macroblocks_parse" it also walks every slice
// of an MPEG-2 stream down to its DCT coefficients.
//
// Only the first slice of a picture is parsed unless the walk is on: a table of start codes
// tells the sync check which elements to stop at and which to pass over unread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/file_analyze.h"
#include "util/wide_text.h"

namespace LumoraLib {

class File_AfdBarData;
class File_DtvccTransport;
class File_Scte20;
class File_Ancillary;

class File_Mpegv : public File__Analyze {
public:
    // Start-code stop flags.
    static constexpr uint8_t kStopContent = 1;
    static constexpr uint8_t kStopStart = 2;
    static constexpr uint8_t kStopResume = 4;
    // Code of an element too short to hold a start code (the last bytes of the input).
    static constexpr uint64_t kNoStartCode = 0x100;
    // Record slots kept before the oldest half is dropped at a sequence header.
    static constexpr uint64_t kTemporalRecordsTrim = 2048;
    // An SCTE 20 payload list longer than this takes no more payloads (a damaged stream
    // repeating its user data must not grow memory).
    static constexpr size_t kMaxScte20PayloadsPerPicture = 16;
    // Caption payloads kept per picture are cut to this many bytes: a cc_data() or an SCTE 20
    // payload holds about a hundred, and damaged user data must not make each record large.
    static constexpr uint64_t kMaxCaptionPayload = 1024;

    File_Mpegv();
    ~File_Mpegv() override;

    // ---- Input switches, set by a container before the first buffer ----
    // Each fed buffer holds whole pictures: an element without a next start code in the
    // buffer ends at the buffer end.
    bool FramesAreComplete = false;
    // The time codes of GOP headers are not used.
    bool IgnoreGopTimeCode = false;
    // The container's own ancillary-data parser pointer, shared with this parser.
    File__Analyze** AncillarySlot = nullptr;
    // Frames before the stream is filled.
    uint64_t FramesToFill = 40;
    // Once accepted, with no macroblock walk and no caption data of its own met, the parser
    // reads nothing of a picture's slices but the end of the first one (the next start code):
    // fed each picture up to the start code after its first slice, and a sequence end that
    // follows the slices, it counts and times the pictures, keeps their types and fields, the
    // GOPs and user data as fed whole pictures. A container may then leave the rest unread.
    bool ReadsOnlyPictureHeads() const {
        return StatusBits[IsAccepted] && !StatusBits[IsFilled] && !MacroblockParsing && !A53CaptionsSeen &&
               !DvdCaptionsSeen && !Scte20CaptionsSeen;
    }
    // The bytes of a picture's element from its start through the 4 bytes of the start code
    // that follows its first slice; 0 when they are not all in `size` bytes.
    static uint64_t PictureHeadLength(const uint8_t* data, uint64_t size);
    // 1 or 2 (becomes 2 at the first extension).
    uint8_t MpegVersion = 1;

    // ---- One record per picture slot (display order inside a sequence) ----
    struct TemporalRecord {
        std::vector<uint8_t> A53Data;
        bool HasA53Data = false;
        std::vector<std::vector<uint8_t>> Scte20Payloads;
        std::vector<bool> Scte20Delivered;
        uint8_t picture_coding_type = 0xFF;
        uint8_t picture_structure = 0xFF;
        bool PictureSeen = false;
        bool CodingExtensionSeen = false;
        bool progressive_frame = false;
        bool top_field_first = false;
        bool repeat_first_field = false;
    };
    std::vector<std::unique_ptr<TemporalRecord>> TemporalRecords;
    uint64_t TemporalBase = 0;

    // ---- Sub-parsers ----
    std::unique_ptr<File_DtvccTransport> A53CaptionParser;
    std::unique_ptr<File_DtvccTransport> DvdCaptionParser;
    std::unique_ptr<File_Scte20> Scte20Parser;
    std::unique_ptr<File_AfdBarData> AfdParser;
    std::unique_ptr<File_AfdBarData> BarDataParser;
    std::unique_ptr<File_AfdBarData> AncillaryAfdParser;
    // The ancillary-data parser made for a container whose slot was empty.
    std::unique_ptr<File_Ancillary> OwnedAncillary;
    // Per caption slot (A/53, DVD, SCTE 20): the first of our Text streams that mirrors it.
    std::array<uint64_t, 3> CaptionFirstTextStream{};

    // ---- Encoder and matrix texts ----
    WoxLib::WideText Library;
    WoxLib::WideText LibraryName;
    WoxLib::WideText LibraryVersion;
    WoxLib::WideText IntraMatrixText;
    WoxLib::WideText NonIntraMatrixText;

    bool MacroblockParsing = false;

    // Values of the frame-rate table (0 for codes without a rate).
    static float FrameRateOfCode(uint8_t code);
    // Aspect tables: MPEG-1 pixel aspect (height / width of a pixel), MPEG-2 display aspect.
    static float Mpeg1PixelAspect(uint8_t code);
    static float Mpeg2DisplayAspect(uint8_t code);

    // ---- Framework steps ----
    void ResetAfterSeek() override;
    void SetUpAcceptedStreams() override;
    void CompleteStreamFields() override;
    void RefreshStreamFields() override;
    void FinalizeStreamFields() override;
    bool FindSync() override { return SyncOnStartCodePrefix(); }
    bool ConfirmSync() override;
    void InitAfterFirstSync() override;
    bool CheckLeadingSignature() override { return RejectIfContainerData(); }
    void ReadElementHeader() override;
    void ReadElementBody() override;
    void ConsiderEarlyStop() override;

    std::array<uint8_t, 256> StartCodeStops{};

private:
    // ---- Element handlers ----
    void ReadPictureHeader();
    void ReadSlice();
    void ReadUserData();
    void ReadSequenceHeader();
    void ReadExtension();
    void ReadSequenceEnd();
    void ReadGroupOfPictures();

    void ReadSequenceExtension();
    void ReadSequenceDisplayExtension();
    void ReadScalableExtension();
    void ReadPictureCodingExtension();

    // User data kinds.
    void ReadDvdCaptions();
    void ReadAfdUserData();
    void ReadGa94();
    bool LocateCaptionPayload(uint64_t& next, uint64_t& index, uint64_t& start, uint64_t& count);
    void ReadA53Captions();
    void ReadScte20();
    void ReadEncoderText();
    void DeliverA53Captions();
    void DeliverScte20Captions();

    // Helpers.
    void SetStops(uint8_t first, uint8_t last, uint8_t flags, bool set);
    void ApplyCaptionRule();
    // The slot of the current picture (created with the vector when missing).
    TemporalRecord& RecordAt(uint64_t index);
    void TrimTemporalRecords();
    void ClearTemporalRecords();
    // Bytes from the cursor to the element end are all zero (the first one not examined
    // when skipFirst).
    bool RestIsZero(bool skipFirst) const;
    // What follows a header up to the next start code must be zero stuffing: then the element
    // is read to its end (true); anything else distrusts it (false).
    bool ReadZeroStuffing();
    // The display aspect ratio the fill would give (0 when unknown).
    float DisplayAspectRatio() const;
    float FrameRateWithExtension() const;
    void StartCaptionParser(File__Analyze* parser);
    void PassTimestamps(File__Analyze* parser, uint64_t lowerBy) const;
    void AllowCodes(std::initializer_list<uint64_t> codes);
    void AllowCodeRange(uint64_t first, uint64_t last);
    void MergeAfdStreams();
    void FillScanAndStructure();

    // Macroblock walk.
    void BuildMacroblockTables();
    void WalkSlice();
    bool WalkMacroblock();
    bool WalkMotionVectors(int s);
    bool WalkMotionVector(int s);
    bool WalkBlock(int i);
    bool WalkVlc(const VlcTable& table, uint64_t& index);
    bool WalkBits(uint32_t count, uint32_t& value);

    // ---- Sequence values ----
    uint16_t horizontal_size_value = 0;
    uint16_t vertical_size_value = 0;
    uint8_t horizontal_size_extension = 0;
    uint8_t vertical_size_extension = 0;
    uint8_t aspect_ratio_information = 0;
    uint8_t frame_rate_code = 0;
    uint32_t bit_rate_value = 0;
    bool BitRateConstant = false;
    uint16_t vbv_buffer_size_value = 0;
    bool load_intra_quantiser_matrix = false;
    bool load_non_intra_quantiser_matrix = false;
    uint8_t profile = 0xFF;
    uint8_t level = 0xFF;
    bool ProfileEscape = false;
    uint8_t profile_and_level_indication = 0;
    bool progressive_sequence = true;
    uint8_t chroma_format = 0;
    uint16_t bit_rate_extension = 0;
    uint8_t vbv_buffer_size_extension = 0;
    uint8_t frame_rate_extension_n = 0;
    uint8_t frame_rate_extension_d = 0;
    uint8_t video_format = 5;
    uint8_t colour_primaries = 0xFF;
    uint8_t transfer_characteristics = 0xFF;
    uint8_t matrix_coefficients = 0xFF;
    uint16_t display_horizontal_size = 0;
    uint16_t display_vertical_size = 0;
    uint8_t intra_dc_precision = 0xFF;
    float WorkingFrameRate = 0;
    uint64_t FrameDuration = 0;

    // ---- Per-picture values ----
    uint16_t temporal_reference = 0;
    uint8_t picture_coding_type = 0xFF;
    uint8_t PreviousPictureCodingType = 0xFF;
    uint16_t vbv_delay = 0;
    uint8_t picture_structure = 3;
    bool progressive_frame = true;
    bool top_field_first = false;
    bool repeat_first_field = false;
    bool SecondField = false;
    uint16_t LastCountedTemporalReference = 0xFFFF;
    bool IPictureSeen = false;
    // A picture header came since the last slice: the next slice is its first.
    bool PictureHeaderPending = false;
    // The first slice of the pending picture has begun and waits for its end.
    bool FirstSliceOpen = false;
    uint16_t LastITemporalReference = 0;
    uint64_t LastIPts = kNone;

    // ---- Counters ----
    uint64_t BPictureCount = 0;
    uint64_t ProgressiveFrameCount = 0;
    uint64_t TopFieldFirstCount = 0;
    uint64_t BottomFieldFirstCount = 0;

    // ---- Time codes (seconds of the day; kNone = none) ----
    uint64_t GopTimeCode = kNone;
    uint8_t GopTimeCodeFrames = 0xFF;
    uint64_t FirstTimeCode = kNone;
    uint8_t FirstTimeCodeFrames = 0xFF;
    uint64_t LastTimeCode = kNone;
    uint8_t LastTimeCodeFrames = 0xFF;
    bool GopFlagsStored = false;
    bool drop_frame_flag = false;
    bool closed_gop = false;
    bool broken_link = false;
    bool SecondGopSeen = false;

    // ---- Other state ----
    bool SequenceHeaderSeen = false;
    uint64_t HeadWindow = 0x100000;
    uint64_t TailWindow = 0x100000;
    bool AncillarySeen = false;
    bool A53CaptionsSeen = false;
    bool DvdCaptionsSeen = false;
    bool Scte20CaptionsSeen = false;
    uint64_t NextA53Record = 0;
    uint64_t NextScte20Record = 0;

    // The AFD packet taken from the ancillary-data parser (reused).
    std::vector<uint8_t> AfdPacket;

    // ---- Macroblock walk state ----
    struct MacroblockTables {
        VlcTable AddressIncrement;
        VlcTable TypeI;
        VlcTable TypeP;
        VlcTable TypeB;
        VlcTable CodedBlockPattern;
        VlcTable MotionCode;
        VlcTable DualPrime;
        VlcTable DcSizeLuminance;
        VlcTable DcSizeChrominance;
        VlcTable CoefficientsZero;
        VlcTable CoefficientsOne;
        // The code lists the tables point into.
        std::vector<VlcCode> Lists[11];
    };
    std::unique_ptr<MacroblockTables> Tables;
    uint8_t f_code[2][2] = {};
    bool frame_pred_frame_dct = false;
    bool concealment_motion_vectors = false;
    bool intra_vlc_format = false;
    uint8_t WeightCodeTableIndex = 0;
    bool ScalableExtensionSeen = false;
    uint8_t BlocksPerMacroblock = 6;
    uint8_t MacroblockTypeFlags = 0;
    uint8_t SpatialTemporalWeightCode = 0;
    uint8_t MotionType = 0xFF;
    uint8_t FieldMotionType = 0xFF;
    uint16_t CodedBlockPattern = 0;
};

// The constructor function the engine registers as "Mpegv".
File__Analyze* CreateFileMpegv();

}  // namespace LumoraLib
