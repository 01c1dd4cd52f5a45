// File_Avc: H.264 / AVC video, as an Annex B byte stream (NAL units behind start codes) or
// as length-prefixed NAL units behind an AVCDecoderConfigurationRecord (MPEG-4, Matroska,
// Flash Video).
//
// The parameter sets are kept as small records; every slice header is read up to its
// reference marking (the slice data is never decoded) and sends a picture event; the first
// slice of each picture is placed by its picture order count in a window of picture slots,
// from which the GOP structure, the field order and the presentation order of the caption
// data come. SEI messages give the frame repetition, ATSC captions (handed to a DTVCC
// transport parser) and the encoder's identification text.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/file_duplicate.h"

namespace LumoraLib {

class File_DtvccTransport;

class File_Avc : public File__Duplicate {
public:
    File_Avc();
    ~File_Avc() override;

    // ---- Set by the creating container before the first byte is fed ----
    // The first element fed is an AVCDecoderConfigurationRecord.
    bool ConfigurationRecordPending = false;
    // Every NAL unit is preceded by its big-endian length (size from the record).
    bool SizedNalUnits = false;
    // Every fed block ends with a complete NAL unit.
    bool BufferEndsOnNalBoundary = false;
    // Frames after which the stream is described (and, below ParseSpeed 1, done).
    uint64_t FramesToParse = 512;
    // The container times every frame (block or tag times): the tick of a stream that
    // promises no fixed rate (fixed_frame_rate_flag 0) is then only a bound on its rate, and
    // no frame rate; a bare stream has no other.
    bool FramesTimedByContainer = false;

    // ---- Parameter sets ----
    struct HrdEntry {
        uint32_t BitRate = 0xFFFFFFFF;
        uint32_t CpbSize = 0xFFFFFFFF;
        bool cbr_flag = true;
    };
    struct HrdParameters {
        std::vector<HrdEntry> Entries;
        uint8_t initial_cpb_removal_delay_length_minus1 = 0;
        uint8_t cpb_removal_delay_length_minus1 = 0;
        uint8_t dpb_output_delay_length_minus1 = 0;
        uint8_t time_offset_length = 0;
    };
    struct VuiParameters {
        std::unique_ptr<HrdParameters> NalHrd;
        std::unique_ptr<HrdParameters> VclHrd;
        uint32_t num_units_in_tick = 0;
        uint32_t time_scale = 0;
        uint16_t sar_width = 0;
        uint16_t sar_height = 0;
        uint8_t aspect_ratio_idc = 0;
        uint8_t video_format = 0;
        uint8_t colour_primaries = 0;
        uint8_t transfer_characteristics = 0;
        uint8_t matrix_coefficients = 0;
        bool video_signal_type_present_flag = false;
        bool colour_description_present_flag = false;
        bool timing_info_present_flag = false;
        bool fixed_frame_rate_flag = false;
        bool pic_struct_present_flag = false;
    };
    struct SeqParameterSet {
        std::unique_ptr<VuiParameters> Vui;
        uint32_t pic_width_in_mbs_minus1 = 0;
        uint32_t pic_height_in_map_units_minus1 = 0;
        uint32_t frame_crop_left_offset = 0;
        uint32_t frame_crop_right_offset = 0;
        uint32_t frame_crop_top_offset = 0;
        uint32_t frame_crop_bottom_offset = 0;
        uint32_t MaxPicOrderCntLsb = 0;
        uint32_t MaxFrameNum = 0;
        uint16_t num_views_minus1 = 0;
        uint8_t chroma_format_idc = 1;
        uint8_t profile_idc = 0;
        uint8_t level_idc = 0;
        uint8_t bit_depth_luma_minus8 = 0;
        uint8_t bit_depth_chroma_minus8 = 0;
        uint8_t log2_max_frame_num_minus4 = 0;
        uint8_t pic_order_cnt_type = 0;
        uint8_t log2_max_pic_order_cnt_lsb_minus4 = 0;
        uint8_t max_num_ref_frames = 0;
        bool separate_colour_plane_flag = false;
        bool delta_pic_order_always_zero_flag = false;
        bool frame_mbs_only_flag = false;
        bool mb_adaptive_frame_field_flag = false;
        bool Valid = false;
        uint8_t ChromaArrayType() const { return separate_colour_plane_flag ? 0 : chroma_format_idc; }
    };
    struct PicParameterSet {
        uint8_t seq_parameter_set_id = 0;
        uint8_t num_ref_idx_l0_default_active_minus1 = 0;
        uint8_t num_ref_idx_l1_default_active_minus1 = 0;
        uint8_t weighted_bipred_idc = 0;
        bool entropy_coding_mode_flag = false;
        bool bottom_field_pic_order_in_frame_present_flag = false;
        bool weighted_pred_flag = false;
        bool redundant_pic_cnt_present_flag = false;
        bool Valid = false;
    };
    std::vector<std::unique_ptr<SeqParameterSet>> SeqParameterSets;        // index: seq_parameter_set_id
    std::vector<std::unique_ptr<SeqParameterSet>> SubsetSeqParameterSets;  // same index space
    std::vector<std::unique_ptr<PicParameterSet>> PicParameterSets;        // index: pic_parameter_set_id

    // ---- NAL unit framing ----
    struct NalTypeFlags {
        bool Searching = false;
        bool Duplicate = false;
    };
    std::vector<NalTypeFlags> NalTypeTable;  // empty until the first sync point, then 256
    uint8_t NalLengthSizeCode = 0xFF;
    uint8_t NalRefIdc = 0;
    // Absolute file offset where the search for the end of the current NAL unit resumes
    // (0: none).
    uint64_t NextStartCodeSearchPos = 0;

    // ---- Pictures in presentation order ----
    struct PictureEntry {
        uint32_t Caption = 0;  // 1 + index into CaptionPool; 0: no caption data
        uint8_t SliceType = 255;
        bool Used = false;
        bool IsTopField = true;
        bool IsFieldPicture = false;
    };
    std::vector<PictureEntry> PictureEntries;  // 4 x PictureSlotCount slots
    uint64_t PictureSlotCount = 0;
    uint64_t PictureIndexBase = 0;
    uint64_t CurrentPictureIndex = 0;
    uint64_t PictureEntriesEnd = 0;
    uint64_t CaptionReadIndex = 0;
    int64_t LowestPoc = 0;
    PictureEntry PendingCaptionEntry;  // Used: caption data waiting for its picture
    // Caption payloads (cc_data bytes) of the entries; reused, never shrunk.
    std::vector<std::vector<uint8_t>> CaptionPool;
    std::vector<uint32_t> FreeCaptionSlots;

    // Picture order count state (0xFFFFFFFF / -1: none).
    int32_t PrevPicOrderCntMsb = 0;
    uint32_t PrevPicOrderCntLsb = 0xFFFFFFFF;
    int32_t PrevTopFieldOrderCnt = 0;
    uint32_t PrevFrameNum = 0;
    int32_t PrevFrameNumOffset = -1;

    uint64_t IntraPictureCount = 0;
    uint64_t TopFieldCount = 0;
    uint64_t BottomFieldCount = 0;
    uint64_t FieldPictureCount = 0;
    uint64_t FramePictureCount = 0;
    uint64_t FrameDuration = 0;  // nanoseconds
    uint8_t FrameRepetition = 1;
    bool GopAnalysisDone = false;
    bool CaptionsPresent = false;
    std::string PictureTypeHistory;

    // ---- SEI results ----
    WoxLib::WideText EncodedLibraryText;
    WoxLib::WideText EncodedLibraryName;
    WoxLib::WideText EncodedLibraryVersion;
    WoxLib::WideText EncodedLibraryDate;
    WoxLib::WideText EncodedLibrarySettings;
    WoxLib::WideText BitRateNominalText;
    WoxLib::WideText MuxingModeText;
    std::unique_ptr<File_DtvccTransport> CaptionParser;

    // ---- Steps ----
    bool HandleDuplicateRequest(const WoxLib::WideText& request) override;
    void ApplyOptionChange() override;
    uint64_t TakeDuplicateBytesAt(uint64_t index) override;
    uint64_t TakeDuplicateBytesNamed(const WoxLib::WideText& target) override;
    void ResetAfterSeek() override;
    bool CheckLeadingSignature() override;
    bool FindSync() override;
    bool ConfirmSync() override;
    void InitAfterFirstSync() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;
    void CompleteStreamFields() override;
    void FinalizeStreamFields() override;

    // The encoder identification text of a user_data_unregistered message.
    void ReadEncoderText(const std::string& text);

private:
    bool FindSyncFrom(uint64_t& cursor) const;
    bool IsStartCodeAt(uint64_t cursor) const;
    void ReadNalHeaderByte();
    void SetWanted(std::initializer_list<uint8_t> types, bool duplicate);

    void ParseConfigurationRecord();
    void UnescapeAndDispatch(uint8_t type);
    void DispatchNalUnit(uint8_t type);
    void ParseSeqParameterSetNal();
    void ParseSubsetSeqParameterSetNal();
    std::unique_ptr<SeqParameterSet> ParseSeqParameterSetData(uint32_t& id);
    bool StoreSeqParameterSet(std::vector<std::unique_ptr<SeqParameterSet>>& list,
                              std::unique_ptr<SeqParameterSet> sps, uint32_t id);
    std::unique_ptr<VuiParameters> ParseVui();
    std::unique_ptr<HrdParameters> ParseHrd();
    void SkipScalingList(uint32_t size);
    void ParsePicParameterSet();
    bool MoreRbspData();
    void ParseSlice(uint8_t type);
    void ProcessFirstSlice(uint8_t nalType, uint32_t sliceType, uint32_t firstMb, const SeqParameterSet& sps,
                           uint32_t frameNum, uint32_t pocLsb, bool fieldPic, bool bottomField,
                           bool mmco5, int64_t& step);
    void ParseSei();
    void ParseSeiMessage(uint32_t type, uint64_t size, int32_t& bufferingSpsId);
    void ParseSeiPicTiming(int32_t bufferingSpsId);
    void ParseSeiUserDataRegistered(uint64_t size);
    void ParseSeiUserDataUnregistered(uint64_t size);
    void ParseSeiMainConcept(uint64_t size);

    const SeqParameterSet* FindSeqParameterSet(uint32_t id) const;
    void ResetPictureState();
    uint32_t StoreCaption(const uint8_t* bytes, uint64_t size);
    void ReleaseCaption(PictureEntry& entry);
    void FeedCaptions(const SeqParameterSet& sps);
    std::string PictureTypeString(std::string* fieldString) const;
    void FillFromSeqParameterSet(const SeqParameterSet& sps, uint64_t listIndex, bool fromSubset);
    void FinishCaptions();

    // What the picture events of the current picture report.
    FrameTiming PictureEventTiming;
    uint64_t PictureEventFrames = 0;
    uint64_t PictureEventFields = 0;
    bool PictureEventStateKnown = false;
    // The presentation time as this parser left it after the last slice (a different value
    // at the next picture came from the container).
    uint64_t PtsLeftByParser = kNone;

    // ---- The copy of the stream (duplication) ----
    static constexpr uint32_t kNoPicture = 0xFFFFFFFF;
    // Called after a NAL unit marked for the copy is parsed; `picture` identifies the picture
    // of a slice (kNoPicture for other units).
    void DuplicateNalUnit(uint8_t type, uint32_t picture);
    // The picture gathered so far is written (also at the end of the input).
    void FlushDuplicatePicture();
    void WriteDuplicatePacket(uint8_t kind, uint64_t pts, uint64_t dts, const uint8_t* payload, uint64_t size);
    uint64_t TakeDuplicateBytes();
    DuplicateSink DuplicateWriter;
    // The sequence parameter set before the configuration packet, then the NAL units of the
    // current picture.
    std::vector<uint8_t> DuplicateBuffer;
    std::vector<uint8_t> DuplicatePacket;
    uint64_t DuplicatePicturePts = kNone;
    uint64_t DuplicatePictureDts = kNone;
    uint32_t DuplicateLastPicture = kNoPicture;
    bool DuplicateConfigurationWritten = false;
    bool DuplicateFlv = false;
    bool DuplicateRequested = false;
    bool DuplicatePictureTooLarge = false;

    // Emulation-prevention removal: the unescaped copy of the current NAL unit.
    std::vector<uint8_t> UnescapedNal;
    std::vector<uint64_t> EscapePositions;
};

// The GOP text ("M=3, N=12", "N=15" or empty) of a picture-type string with one letter per
// frame in presentation order, given the frames counted so far.
std::string DescribeGopStructure(uint64_t frameCounter, const std::string& pictureTypes);
// "TFF", "BFF" or empty from a field string ("T" / "B" per field).
std::string DescribeFieldOrder(const std::string& fields);

File__Analyze* CreateFileAvc();

}  // namespace LumoraLib
