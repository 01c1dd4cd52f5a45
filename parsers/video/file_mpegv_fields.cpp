// File_Mpegv: the description — the fill once the stream is known, the mirror of the
// caption parsers' Text streams, and the duration and sub-parser finish at the end.
#include <cmath>

#include "parsers/captions/file_dtvcc_transport.h"
#include "parsers/captions/file_scte20.h"
#include "parsers/video/file_afdbardata.h"
#include "parsers/video/file_mpegv.h"

namespace LumoraLib {

namespace {

using WoxLib::WideText;

// The index is the three-bit profile value of the MPEG-2 profile and level byte. The unset value
// 0xFF, like anything above 7, gives an empty text instead of reading past the table.
const char16_t* ProfileName(uint8_t v) {
    static const char16_t* const k[8] = {u"0", u"High", u"Spatial Scalable", u"SNR Scalable",
                                         u"Main", u"Simple", u"6", u"7"};
    return v < 8 ? k[v] : u"";
}

// The named levels sit at the even indexes 4 to 10. The other entries are placeholder numbers
// counted in sequence, so the text is not the index: value 5 gives "4" and value 15 gives "11".
const char16_t* LevelName(uint8_t v) {
    static const char16_t* const k[16] = {u"0", u"1", u"2", u"3", u"High", u"4", u"High 1440", u"5",
                                          u"Main", u"6", u"Low", u"7", u"8", u"9", u"10", u"11"};
    return v < 16 ? k[v] : u"";
}

// With the escape bit set, the profile and level byte is looked up as a whole, because it no
// longer splits into a profile and a level. An unlisted value gives an empty text, which the fill
// takes as nothing to report.
const char16_t* EscapedProfileName(uint8_t v) {
    switch (v) {
        case 130: return u"4:2:2@High";
        case 133: return u"4:2:2@Main";
        case 138: return u"Multi-view@High";
        case 139: return u"Multi-view@High-1440";
        case 141: return u"Multi-view@Main";
        case 142: return u"Multi-view@Low";
        default: return u"";
    }
}

// Value 0, the default when no sequence extension has set the format, gives an empty text. Callers
// test the first character of the result to decide whether to fill, so the function must return an
// empty string and not a null pointer.
const char16_t* ChromaFormatName(uint8_t v) {
    switch (v) {
        case 1: return u"4:2:0";
        case 2: return u"4:2:2";
        case 3: return u"4:4:4";
        default: return u"";
    }
}

// The member starts at 5, which has no name here, so a stream without a display extension reports
// no standard.
const char16_t* VideoFormatName(uint8_t v) {
    switch (v) {
        case 0: return u"Component";
        case 1: return u"PAL";
        case 2: return u"NTSC";
        case 3: return u"SECAM";
        case 4: return u"MAC";
        default: return u"";
    }
}

// The three colour lookups share the unset value 0xFF, which falls to the empty default. They
// differ for the same code, so they can't be merged: code 4 is a system M text here and "FCC" in
// the matrix lookup.
const char16_t* ColourPrimariesName(uint8_t v) {
    switch (v) {
        case 1: return u"BT.709";
        case 4: return u"BT.470-2 system M";
        case 5: return u"BT.470-2 System B, BT.470-2 System G";
        case 6: return u"SMPTE 170M";
        case 7: return u"SMPTE 240M";
        default: return u"";
    }
}

// Code 8 (linear) exists in this lookup only; the primaries and matrix lookups return an empty
// text for it.
const char16_t* TransferName(uint8_t v) {
    switch (v) {
        case 1: return u"BT.709";
        case 4: return u"BT.470-2 System M";
        case 5: return u"BT.470-2 System B, BT.470-2 System G";
        case 6: return u"SMPTE 170M";
        case 7: return u"SMPTE 240M";
        case 8: return u"Linear";
        default: return u"";
    }
}

const char16_t* MatrixName(uint8_t v) {
    switch (v) {
        case 1: return u"BT.709";
        case 4: return u"FCC";
        case 5: return u"BT.470-2 System B, BT.470-2 System G";
        case 6: return u"SMPTE 170M";
        case 7: return u"SMPTE 240M";
        default: return u"";
    }
}

// Zero means no letter. FillScanAndStructure then leaves the picture out of its type string, which
// covers the unset type 0xFF.
char16_t CodingTypeLetter(uint8_t v) {
    switch (v) {
        case 1: return u'I';
        case 2: return u'P';
        case 3: return u'B';
        case 4: return u'D';
        default: return 0;
    }
}

// The match is on the exact text, so a frame rate must be listed with the same three decimals the
// fill writes: "25.000" matches, "25" would not.
bool IsOneOf(const WideText& value, std::initializer_list<const char16_t*> texts) {
    for (const char16_t* t : texts) {
        if (value == t) return true;
    }
    return false;
}

}  // namespace

// This adds the one video stream that the video fills below address as index 0.
void File_Mpegv::SetUpAcceptedStreams() { AddStream(Stream_Video); }

// Returns the shape of the whole coded picture, or 0 when it can't be told, which makes the caller
// leave the field out.
float File_Mpegv::DisplayAspectRatio() const {
    // The extension holds the bits above the 12-bit base value, hence the factor 4096: extension 1
    // and value 3584 give 7680.
    const float width = static_cast<float>(horizontal_size_extension * 4096 + horizontal_size_value);
    const float height = static_cast<float>(vertical_size_extension * 4096 + vertical_size_value);
    if (MpegVersion == 2) {
        if (aspect_ratio_information == 0) return 0;
        // Code 1 means square pixels, so the picture shape is simply width over height, guarded
        // against a zero height.
        if (aspect_ratio_information == 1) return height != 0 ? width / height : 0;
        const float table = Mpeg2DisplayAspect(aspect_ratio_information);
        // The table ratio belongs to the display area, not to the coded picture, so it has to be
        // rescaled when a display size is present. For 720x576 coded, a 540x576 display area and a
        // table ratio of 1.778, the result is 1.25 * 1.778 / 0.9375, about 2.370. Both display
        // sizes must be non-zero because one of them divides.
        if (display_horizontal_size != 0 && display_vertical_size != 0) {
            if (vertical_size_value != 0 && table != 0)
                return (width / height) * table /
                       (static_cast<float>(display_horizontal_size) / static_cast<float>(display_vertical_size));
            return 0;
        }
        return table;
    }
    // The MPEG-1 table gives pixel height over width, so the picture ratio is divided by it, not
    // multiplied. For 352x240 and a table value of 1.0950, 1.4667 / 1.0950 gives about 1.339.
    const float table = Mpeg1PixelAspect(aspect_ratio_information);
    if (vertical_size_value != 0 && table != 0) return (width / height) / table;
    return 0;
}

// Writes the description from the values gathered so far, then changes which start codes are
// stopped at. The order matters: the commercial name test at the end reads back fields that
// earlier steps filled, so a new field it depends on must be filled before it.
void File_Mpegv::CompleteStreamFields() {
    const StreamKind V = Stream_Video;
    // 1. Format.
    if (MpegVersion == 2) {
        FillFieldByName(Stream_General, 0, "Format_Version", u"Version 2");
        FillFieldByName(V, 0, "Format", u"MPEG Video");
        FillFieldByName(V, 0, "Format_Version", u"Version 2");
        FillFieldByName(V, 0, "Format_Commercial", u"MPEG-2 Video");
        FillFieldByName(V, 0, "Codec", u"MPEG-2V");
        FillFieldByName(V, 0, "Codec/String", u"MPEG-2 Video", true);
    } else {
        FillFieldByName(Stream_General, 0, "Format_Version", u"Version 1");
        FillFieldByName(V, 0, "Format", u"MPEG Video");
        FillFieldByName(V, 0, "Format_Version", u"Version 1");
        FillFieldByName(V, 0, "Format_Commercial", u"MPEG-1 Video");
        FillFieldByName(V, 0, "Codec", u"MPEG-1V");
        FillFieldByName(V, 0, "Codec/String", u"MPEG-1 Video", true);
    }

    // 2. Picture.
    const uint32_t width = horizontal_size_extension * 4096u + horizontal_size_value;
    const uint32_t height = vertical_size_extension * 4096u + vertical_size_value;
    FillNamedUInt32(V, 0, "Width", width);
    FillNamedUInt32(V, 0, "Height", height);
    // MPEG-1 streams carry no chroma format, so the member stays 0 and the field is left out.
    if (*ChromaFormatName(chroma_format)) FillFieldByName(V, 0, "Colorimetry", ChromaFormatName(chroma_format));
    FillFieldByName(V, 0, "ColorSpace", u"YUV");
    FillNamedUInt8(V, 0, "BitDepth", 8);

    // 3. Aspect ratio.
    if (MpegVersion == 2 && aspect_ratio_information == 1) {
        // For square pixels the pixel ratio is filled in place of the display ratio; the other
        // branch fills only the display ratio.
        FillFieldByName(V, 0, "PixelAspectRatio", WoxLib::FormatFloat32(1.0f, 3), true);
    } else {
        const float ratio = DisplayAspectRatio();
        if (ratio != 0) FillFieldByName(V, 0, "DisplayAspectRatio", WoxLib::FormatFloat32(ratio, 3), true);
    }

    // 4. Frame rate.
    const float rate = FrameRateWithExtension();
    // A rate of 0 means the code has no rate. The three decimals are relied on later, where the
    // text is compared with values such as "29.970".
    if (rate != 0) FillFieldByName(V, 0, "FrameRate", WoxLib::FormatFloat32(rate, 3));

    // 5, 6. Bit rate.
    if (vbv_delay == 0xFFFF || (MpegVersion == 1 && bit_rate_value == 0x3FFFF))
        FillFieldByName(V, 0, "BitRate_Mode", u"VBR");
    // 0x3FFFF with no extension is the all-ones value that marks a variable rate, so it must not
    // be turned into a number. With a non-zero extension the same low bits are an ordinary part of
    // the rate.
    if (BitRateConstant && (bit_rate_extension != 0 || bit_rate_value != 0x3FFFF)) {
        // The base value has 18 bits, so the extension counts in steps of 262144, and the unit is
        // 400 bits per second: value 15000 without extension gives 6,000,000. The cast to 64 bits
        // comes first so that the product can't overflow.
        const uint64_t maximum = (static_cast<uint64_t>(bit_rate_extension) * 262144 + bit_rate_value) * 400;
        FillNamedUInt64(V, 0, "BitRate_Maximum", maximum);
    }

    // 7 to 9. Scan type, pulldown, GOP structure.
    FillScanAndStructure();

    // 10. Profile.
    if (!ProfileEscape && profile != 0xFF && level != 0xFF) {
        // Profile 4 and level 8 give "Main@Main". The commercial name test compares with this
        // exact form, for example "Main@High 1440".
        const WideText name = WideText(ProfileName(profile)) + u"@" + LevelName(level);
        FillFieldByName(V, 0, "Format_Profile", name);
        FillFieldByName(V, 0, "Codec_Profile", name);
    } else if (ProfileEscape) {
        // An escaped value without a name leaves both profile fields unfilled.
        const char16_t* name = EscapedProfileName(profile_and_level_indication);
        if (*name) {
            FillFieldByName(V, 0, "Format_Profile", name);
            FillFieldByName(V, 0, "Codec_Profile", name);
        }
    }

    // 11, 12. Standard and colour description.
    if (*VideoFormatName(video_format)) FillFieldByName(V, 0, "Standard", VideoFormatName(video_format));
    if (*ColourPrimariesName(colour_primaries))
        FillFieldByName(V, 0, "colour_primaries", ColourPrimariesName(colour_primaries));
    if (*TransferName(transfer_characteristics))
        FillFieldByName(V, 0, "transfer_characteristics", TransferName(transfer_characteristics));
    if (*MatrixName(matrix_coefficients))
        FillFieldByName(V, 0, "matrix_coefficients", MatrixName(matrix_coefficients));

    // 13. Matrices.
    if (!load_intra_quantiser_matrix && !load_non_intra_quantiser_matrix) {
        // Default is reported only when neither matrix was loaded; one loaded matrix is enough for
        // the custom branch.
        FillFieldByName(V, 0, "Format_Settings_Matrix", u"Default");
        FillFieldByName(V, 0, "Codec_Settings_Matrix", u"Default");
    } else {
        FillFieldByName(V, 0, "Format_Settings", u"CustomMatrix");
        FillFieldByName(V, 0, "Format_Settings_Matrix", u"Custom");
        // Both matrices go to the same field, the intra one first. A matrix that was not loaded
        // has an empty text and is skipped.
        if (!IntraMatrixText.empty()) FillFieldByName(V, 0, "Format_Settings_Matrix_Data", IntraMatrixText);
        if (!NonIntraMatrixText.empty()) FillFieldByName(V, 0, "Format_Settings_Matrix_Data", NonIntraMatrixText);
        FillFieldByName(V, 0, "Codec_Settings", u"CustomMatrix");
        FillFieldByName(V, 0, "Codec_Settings_Matrix", u"Custom");
    }

    // 14. Encoder.
    if (Library.size() >= 8) {
        // The encoder is written to the video stream and to the general stream alike. The name and
        // version are optional and are skipped when empty.
        for (StreamKind kind : {V, Stream_General}) {
            FillFieldByName(kind, 0, "Encoded_Library", Library);
            if (!LibraryName.empty()) FillFieldByName(kind, 0, "Encoded_Library/Name", LibraryName);
            if (!LibraryVersion.empty()) FillFieldByName(kind, 0, "Encoded_Library/Version", LibraryVersion);
        }
    }

    // 15. Time code of the first picture.
    if (GopFlagsStored && FirstTimeCode != kNone) {
        // The delay is in milliseconds: the seconds of the time code, then the frames at the
        // working rate. 01:00:00 and 12 frames at 25 per second give 3600000 + 480 = 3600480.
        // Without a rate the frames can't be converted and are left out, since dividing by 0 would
        // spoil the value.
        double delay = static_cast<double>(FirstTimeCode) * 1000;
        if (WorkingFrameRate != 0) delay += static_cast<double>(FirstTimeCodeFrames) * 1000 / WorkingFrameRate;
        FillFieldByName(V, 0, "Delay", WoxLib::FormatFloat64(delay, 0));
        FillFieldByName(V, 0, "Delay_Settings", drop_frame_flag ? u"drop_frame_flag=1" : u"drop_frame_flag=0");
        FillFieldByName(V, 0, "Delay_Settings", closed_gop ? u"closed_gop=1" : u"closed_gop=0");
        FillFieldByName(V, 0, "Delay_Settings", broken_link ? u"broken_link=1" : u"broken_link=0");
        FillFieldByName(V, 0, "Delay_Source", u"Stream");
    }

    // 16. B pictures.
    if (BPictureCount != 0) {
        FillFieldByName(V, 0, "Format_Settings", u"BVOP");
        FillFieldByName(V, 0, "Format_Settings_BVOP", u"Yes");
    } else {
        FillFieldByName(V, 0, "Format_Settings_BVOP", u"No");
    }

    // 17. Buffer.
    FillNamedUInt64(V, 0, "BufferSize",
                    (static_cast<uint64_t>(vbv_buffer_size_extension) * 1024 + vbv_buffer_size_value) * 2048);

    // 18. What is parsed from now on.
    if (!StatusBits[IsAccepted]) AllowCodes({0x00, 0xB8});
    // From the fill on, slices no longer stop the parser for their content, unless the macroblock
    // walk needs each of them.
    if (!MacroblockParsing) SetStops(0x01, 0xAF, kStopContent, false);
    SetStops(0xB8, 0xB8, kStopResume, true);
    // A parser fed by a container may also resume at a picture header, not only at a GOP header.
    if (IsNestedParser) SetStops(0x00, 0x00, kStopResume, true);
    ApplyCaptionRule();
    // At full parse speed, pictures, user data, sequence headers and extensions keep being read to
    // the end of the stream, so the counters and records continue to grow after the fill.
    if (ParseSpeedSetting >= 1.0f) {
        SetStops(0x00, 0x00, kStopContent, true);
        SetStops(0xB2, 0xB3, kStopContent, true);
        SetStops(0xB5, 0xB5, kStopContent, true);
    }

    // 19. Active format and bar data.
    MergeAfdStreams();

    // 20. DC precision, for those who look for it.
    if (intra_dc_precision != 0xFF) {
        // The coded value 0 to 3 stands for 8 to 11 bits, hence the added 8. 0xFF means that no
        // picture coding extension supplied a value.
        FillNamedUInt8(V, 0, "intra_dc_precision", static_cast<uint8_t>(intra_dc_precision + 8));
        if (StreamExtras != nullptr && !(*StreamExtras)[V].empty()) {
            StreamExtraFields& extras = (*StreamExtras)[V][0];
            const size_t row = extras.FindRow(WideText(u"intra_dc_precision"), 0);
            if (row != StreamExtraFields::npos)
                extras.AccessCell(row, static_cast<size_t>(FieldInfoKind::Options)) = u"N NT";
        }
    }

    // 21. HDV.
    if (GetFieldByName(V, 0, "Format_Version") == u"Version 2" &&
        GetFieldByName(V, 0, "DisplayAspectRatio") == u"1.778" && GetFieldByName(V, 0, "BitDepth") == u"8" &&
        GetFieldByName(V, 0, "ChromaSubsampling") == u"4:2:0") {
        // The comparisons work on the field texts, so they see changes made by earlier steps, such
        // as the frame rate and scan type rewritten when a pulldown is found. Changing the
        // decimals or the wording of those fills would silently disable these matches.
        const WideText w = GetFieldByName(V, 0, "Width");
        const WideText h = GetFieldByName(V, 0, "Height");
        const WideText scan = GetFieldByName(V, 0, "ScanType");
        const WideText fps = GetFieldByName(V, 0, "FrameRate");
        const WideText prof = GetFieldByName(V, 0, "Format_Profile");
        const uint64_t bitRate = GetFieldByName(V, 0, "BitRate").ParseUInt64();
        const uint64_t bitRateMax = GetFieldByName(V, 0, "BitRate_Maximum").ParseUInt64();
        if (w == u"1280" && h == u"720" && scan == u"Progressive" &&
            IsOneOf(fps, {u"60.000", u"59.940", u"30.000", u"29.970", u"24.000", u"23.976", u"50.000", u"25.000"}) &&
            IsOneOf(prof, {u"Main@High", u"Main@High 1440"}) && bitRate <= 19999999 && bitRateMax <= 19999999) {
            FillFieldByName(V, 0, "Format_Commercial_IfAny", u"HDV 720p");
        }
        if (w == u"1440" && h == u"1080" && prof == u"Main@High 1440" && bitRate <= 26999999 &&
            bitRateMax <= 26999999) {
            if (scan == u"Interlaced" && IsOneOf(fps, {u"30.000", u"29.970", u"50.000", u"25.000"})) {
                FillFieldByName(V, 0, "Format_Commercial_IfAny", u"HDV 1080i");
            } else if (scan == u"Progressive" &&
                       IsOneOf(fps, {u"30.000", u"29.970", u"24.000", u"23.976", u"50.000", u"25.000"})) {
                FillFieldByName(V, 0, "Format_Commercial_IfAny", u"HDV 1080p");
            }
        }
    }
}

// Derives the scan type, field order, pulldown and GOP structure from the frame counters and the
// picture records. It runs before the profile and commercial name steps and may rewrite the frame
// rate already filled.
void File_Mpegv::FillScanAndStructure() {
    const StreamKind V = Stream_Video;
    // MPEG-1 has no interlaced coding, so the answer is fixed and the records are not examined.
    if (MpegVersion == 1) {
        FillFieldByName(V, 0, "ScanType", u"Progressive");
        FillFieldByName(V, 0, "Interlacement", u"PPF");
        return;
    }
    const uint64_t F = FramesParsed;
    const uint64_t P = ProgressiveFrameCount;
    // Progressive and interlaced frames mixed in one stream allow no single answer, so nothing is
    // filled, the GOP structure included. With 40 frames, a progressive count of 0 or 40 goes on
    // and 12 returns here.
    if (F == 0 || (P != 0 && P != F)) return;
    const uint64_t T = TopFieldFirstCount;
    const uint64_t B = BottomFieldFirstCount;
    // True when exactly one of the two field orders was met. Both orders, or none, name no order.
    const bool oneOrder = (T != 0) != (B != 0);
    if (progressive_sequence || P == F) {
        FillFieldByName(V, 0, "ScanType", u"Progressive");
        FillFieldByName(V, 0, "Interlacement", u"PPF");
        // Progressive frames inside a sequence not marked progressive still have a field order for
        // output, so it is reported when it is uniform.
        if (!progressive_sequence && oneOrder) FillFieldByName(V, 0, "ScanOrder", T != 0 ? u"TFF" : u"BFF");
    } else {
        FillFieldByName(V, 0, "ScanType", u"Interlaced");
        if (oneOrder) {
            FillFieldByName(V, 0, "ScanOrder", T != 0 ? u"TFF" : u"BFF");
            FillFieldByName(V, 0, "Interlacement", T != 0 ? u"TFF" : u"BFF");
        } else {
            FillFieldByName(V, 0, "Interlacement", u"Interlaced");
        }
    }

    // Pulldown, and the coding types in display order.
    std::u16string pattern;
    // The two strings advance differently: each record adds two characters to the pattern but at
    // most one to the types. Slots that are empty or have no coding extension add to neither, so
    // the neighbours of a missing picture become adjacent.
    std::u16string types;
    for (const auto& record : TemporalRecords) {
        if (!record || !record->CodingExtensionSeen) continue;
        pattern.push_back(record->top_field_first ? u'T' : u'B');
        pattern.push_back(record->repeat_first_field ? u'3' : u'2');
        const char16_t letter = CodingTypeLetter(record->picture_coding_type);
        if (letter) types.push_back(letter);
    }
    // A pulldown needs at least one repeated field, so streams without any skip the searches.
    if (pattern.find(u'3') != std::u16string::npos) {
        // Four pictures showing 2, 3, 2 and 3 fields fill 10 fields, or 5 interlaced frames. Two
        // full cycles are required, and the second string starts half a cycle later, so nine
        // consecutive pictures of a steady cadence contain one of the two whatever picture they
        // start with.
        if (pattern.find(u"T2T3B2B3T2T3B2B3") != std::u16string::npos ||
            pattern.find(u"B2B3T2T3B2B3T2T3") != std::u16string::npos) {
            FillFieldByName(V, 0, "ScanOrder", u"2:3 Pulldown", true);
            // Four coded pictures last as long as five frames, so 29.970 becomes 23.976. This uses
            // the working rate, not the field text, so filling again does not scale twice.
            FillFieldByName(V, 0, "FrameRate", WoxLib::FormatFloat32(WorkingFrameRate * 24 / 30, 3), true);
            FillFieldByName(V, 0, "ScanType", u"Progressive", true);
            FillFieldByName(V, 0, "Interlacement", u"PPF", true);
        }
        // Here one picture in twelve repeats a field. The 24 pictures of the string last 24 * 2 +
        // 2 = 50 fields, or 25 frames, so a rate of 25.000 becomes 24.000.
        if (pattern.find(u"T2T2T2T2T2T2T2T2T2T2T2T3B2B2B2B2B2B2B2B2B2B2B2B3") != std::u16string::npos ||
            pattern.find(u"B2B2B2B2B2B2B2B2B2B2B2B3T2T2T2T2T2T2T2T2T2T2T2T3") != std::u16string::npos) {
            FillFieldByName(V, 0, "ScanOrder", u"2:2:2:2:2:2:2:2:2:2:2:3 Pulldown", true);
            FillFieldByName(V, 0, "FrameRate", WoxLib::FormatFloat32(WorkingFrameRate * 24 / 25, 3), true);
            FillFieldByName(V, 0, "ScanType", u"Progressive", true);
            FillFieldByName(V, 0, "Interlacement", u"PPF", true);
        }
    }

    // GOP structure: from each I picture to the next.
    std::vector<WideText> gops;
    uint64_t largestM = 0;
    uint64_t sumN = 0;
    size_t i = types.find(u'I');
    while (i != std::u16string::npos) {
        const size_t j = types.find(u'I', i + 1);
        if (j == std::u16string::npos) break;
        const size_t p = types.find(u'P', i + 1);
        const uint64_t n = j - i;
        if (p != std::u16string::npos && p < j) {
            const uint64_t m = p - i;
            if (m > largestM) largestM = m;
            gops.push_back(WideText(u"M=") + WoxLib::FormatUInt64(m) + u", N=" + WoxLib::FormatUInt64(n));
        } else {
            gops.push_back(WideText(u"N=") + WoxLib::FormatUInt64(n));
        }
        sumN += n;
        i = j;
    }
    // The last group is dropped when the groups plus the largest M reach the number of frames
    // parsed. Three groups of 12 with M=3 total 39, so with 38 frames the third goes and with 40
    // it stays.
    if (!gops.empty() && largestM + sumN >= F) gops.pop_back();
    if (!gops.empty()) {
        uint64_t different = 0;
        for (const WideText& g : gops) {
            if (g != gops.front()) ++different;
        }
        // The groups are compared with the first one. With the default of 40 frames to fill, any
        // difference below 400 frames discards the structure; from 400 frames on, up to two
        // differing groups are tolerated, and the first group's text is reported.
        if ((F < 10 * FramesToFill && different != 0) || different > 2) gops.clear();
    } else if (TemporalRecords.size() == 1 && types == u"I" && F > 1) {
        gops.push_back(WideText(u"N=1"));
    }
    // A structure judged irregular has been cleared by now, so the field stays absent.
    if (!gops.empty()) FillFieldByName(V, 0, "Format_Settings_GOP", gops.front());
}

// Copies the active format and bar data results into video stream 0. Any of the parsers may be
// missing, and one that has found nothing yet has no video stream, so both cases are skipped.
void File_Mpegv::MergeAfdStreams() {
    File__Analyze* parsers[] = {AfdParser.get(), BarDataParser.get(), AncillaryAfdParser.get()};
    for (File__Analyze* parser : parsers) {
        if (parser != nullptr && parser->CountStreamsOrFields(Stream_Video) != 0)
            MergeStream(parser, Stream_Video, 0, 0, true);
    }
}

// Mirrors the Text streams of the caption parsers into this parser's own list, keeping the slots
// in the order A/53, DVD, SCTE 20. It can run many times: streams already mirrored are recognised
// by their ID and merged in place, and new ones are inserted.
void File_Mpegv::RefreshStreamFields() {
    File__Analyze* slots[3] = {A53CaptionParser.get(), DvdCaptionParser.get(), Scte20Parser.get()};
    for (size_t k = 0; k < 3; ++k) {
        File__Analyze* parser = slots[k];
        // Only a parser that reports a change is mirrored, which avoids repeating the merge for
        // the others.
        if (parser == nullptr || !parser->StatusBits[IsUpdated]) continue;
        if (parser->StatusBits[IsAccepted]) parser->RunUpdate();
        const uint64_t count = parser->CountStreamsOrFields(Stream_Text);
        for (uint64_t j = 0; j < count; ++j) {
            // Each slot occupies a contiguous run of Text streams, so the j-th stream of this
            // parser has a fixed offset from the start of its slot.
            const uint64_t target = CaptionFirstTextStream[k] + j;
            const WideText theirs = parser->GetFieldByName(Stream_Text, j, "ID");
            const WideText ours = target < CountStreamsOrFields(Stream_Text) ? GetFieldByName(Stream_Text, target, "ID")
                                                                             : WideText();
            bool inserted = false;
            // A different ID at the target means the place belongs to a later slot, or to nothing
            // yet, so a stream is inserted there.
            if (ours != theirs) {
                if (AddStream(Stream_Text, target) == kNone) continue;
                // An insertion moves the streams of the later slots up by one, and their start
                // positions must follow. With two A/53 streams and DVD starting at 2, a third A/53
                // stream goes in at 2 and DVD starts at 3. Without this, the next DVD merge would
                // write into the A/53 stream.
                for (size_t later = k + 1; later < 3; ++later) ++CaptionFirstTextStream[later];
                inserted = true;
            }
            MergeStream(parser, Stream_Text, j, target, true);
            if (inserted && k == 0) {
                // The mode is read after the merge because it comes from the caption parser; the
                // prefix is added to that text, and only for the A/53 slot.
                const WideText mode = GetFieldByName(Stream_Text, target, "MuxingMode");
                FillFieldByName(Stream_Text, target, "MuxingMode", WideText(u"A/53 / ") + mode, true);
            }
        }
    }
}

// Settles the duration or frame count and finishes the sub-parsers. Timestamps have priority, then
// time codes, and a plain frame count is used when no last time code exists.
void File_Mpegv::FinalizeStreamFields() {
    const StreamKind V = Stream_Video;
    // The input of a container ended inside the first slice of a picture (nothing after it
    // said where the slice ends): the picture is there, and counted.
    if (IsNestedParser && PictureHeaderPending && FirstSliceOpen) {
        // Clearing both flags keeps the same picture from being counted again if this runs once
        // more.
        PictureHeaderPending = FirstSliceOpen = false;
        ++FramesParsed;
        if (IPictureSeen && FrameNumber != kNone) ++FrameNumber;
    }
    if (FirstPresentationTime != kNone && FirstPresentationTime < PresentationTimeEnd) {
        const uint64_t span = PresentationTimeEnd - FirstPresentationTime;
        // Adding half a million before dividing rounds nanoseconds to the nearest millisecond:
        // 40,500,000 gives 41 and 40,400,000 gives 40.
        FillNamedUInt64(V, 0, "Duration", (span + 500000) / 1000000, true);
    } else if (LastTimeCode == kNone) {
        if (FrameNumber != kNone) FillNamedUInt64(V, 0, "FrameCount", FrameNumber, true);
    } else if (FirstTimeCode != kNone) {
        const float r = WorkingFrameRate;
        // Non-drop time code at 29.97 frames per second numbers 30 frames in each of its seconds,
        // so it runs slower than real time. The narrow range selects that rate alone, and
        // drop-frame streams keep the real rate.
        const bool ntscNonDrop = r >= 29.97f && r <= 29.971f && !drop_frame_flag;
        const float rate = ntscNonDrop ? 30.0f : r;
        float start = static_cast<float>(FirstTimeCode) * 1000;
        float end = static_cast<float>(LastTimeCode) * 1000;
        // Without a frame rate only the whole seconds of the two time codes are compared.
        if (r != 0) {
            start += static_cast<float>(FirstTimeCodeFrames) * 1000 / rate;
            end += static_cast<float>(LastTimeCodeFrames) * 1000 / rate;
        }
        float duration = end - start;
        // This converts time code time to real time: one minute of non-drop time code, 60000,
        // becomes 60060 milliseconds.
        if (ntscNonDrop) duration = duration * 1001 / 1000;
        // A last time code equal to or before the first, as after passing midnight, gives no
        // usable length, so no duration is written.
        if (duration > 0) FillFieldByName(V, 0, "Duration", WoxLib::FormatFloat32(duration, 0), true);
    }

    File__Analyze* parsers[] = {A53CaptionParser.get(), DvdCaptionParser.get(), Scte20Parser.get(),
                                AfdParser.get(),        BarDataParser.get(),    AncillaryAfdParser.get()};
    // The order of the array matters: indexes 0 to 2 are the caption parsers and 3 to 5 the active
    // format and bar data ones. Parsers never accepted, or already finished, are left alone.
    for (size_t k = 0; k < 6; ++k) {
        File__Analyze* parser = parsers[k];
        if (parser == nullptr || !parser->StatusBits[IsAccepted] || parser->StatusBits[IsFinished]) continue;
        FinishSubParserAtEnd(parser);
        // Finishing may complete results that were not there at the earlier merge, so the video
        // fields are merged again. Caption parsers hold Text streams and are not merged here.
        if (k >= 3 && parser->CountStreamsOrFields(Stream_Video) != 0) MergeStream(parser, Stream_Video, 0, 0, true);
    }
    // The caption parsers' streams are mirrored by the refresh that follows.
    for (size_t k = 0; k < 3; ++k) {
        if (parsers[k] != nullptr) StatusBits[IsUpdated] = true;
    }
}

}  // namespace LumoraLib
