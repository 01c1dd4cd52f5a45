// File_Mpegv: the sequence header, the extensions, the group-of-pictures header and the
// sequence end.
#include <cmath>

#include "parsers/video/file_mpegv.h"

namespace LumoraLib {

namespace {

// Writes the high four bits first, so 0x1B becomes 1B and a value below 16 keeps its leading zero.
// ReadSequenceHeader relies on the fixed width: 64 matrix bytes give 128 characters without
// separators, and entry k starts at character 2 * k.
void AppendHexByte(WoxLib::WideText& text, uint8_t byte) {
    static const char16_t kDigits[] = u"0123456789ABCDEF";
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 15]);
}

}  // namespace

// ---- Sequence header (0xB3) ----

void File_Mpegv::ReadSequenceHeader() {
    AttachFastBitReader();
    uint32_t bitRate = 0;
    ReadBitsToUInt16(12, horizontal_size_value);
    ReadBitsToUInt16(12, vertical_size_value);
    ReadBitsToUInt8(4, aspect_ratio_information);
    ReadBitsToUInt8(4, frame_rate_code);
    ReadBitsToUInt32(18, bitRate);
    ExpectOneBit();
    ReadBitsToUInt16(10, vbv_buffer_size_value);
    SkipOneBit();  // constrained_parameters_flag

    // Taken before the matrices are read, because a matrix is stored only into an empty text: the
    // first one loaded is kept and later sequence headers do not replace it.
    const bool intraWasEmpty = IntraMatrixText.empty();
    const bool nonIntraWasEmpty = NonIntraMatrixText.empty();
    // The matrices are gathered in locals, so a header cut short within its 64 bytes leaves the
    // stored texts as they were.
    WoxLib::WideText intra;
    WoxLib::WideText nonIntra;
    bool loadIntra = false;
    PeekBitFlag(loadIntra);
    SkipOneBit();
    if (loadIntra) {
        for (int k = 0; k < 64; ++k) {
            uint8_t value = 0;
            ReadBitsToUInt8(8, value);
            AppendHexByte(intra, value);
        }
    }
    bool loadNonIntra = false;
    PeekBitFlag(loadNonIntra);
    SkipOneBit();
    if (loadNonIntra) {
        for (int k = 0; k < 64; ++k) {
            uint8_t value = 0;
            ReadBitsToUInt8(8, value);
            AppendHexByte(nonIntra, value);
        }
    }
    // One test covers the whole run of reads above. It has to come before the matrix flags and
    // texts are committed, since an overrun means that some of those bits were not in the element.
    if (BitReader.Overrun) {
        DistrustElement();
        return;
    }
    EndBitReading();
    if (!IsElementIntact()) return;
    load_intra_quantiser_matrix = loadIntra;
    load_non_intra_quantiser_matrix = loadNonIntra;
    if (loadIntra && intraWasEmpty) IntraMatrixText = intra;
    if (loadNonIntra && nonIntraWasEmpty) NonIntraMatrixText = nonIntra;

    // Stuffing after the header: zero bytes (the first one may hold anything).
    if (ElementCursor < ElementLength) {
        if (RestIsZero(true)) ElementCursor = ElementLength;
    }
    // Whatever is still unread here is not stuffing, so the header is distrusted before it can
    // touch the temporal records, the timing or the windows.
    if (ElementCursor != ElementLength) {
        DistrustElement();
        return;
    }

    // temporal_reference has 10 bits, at most 1023, so 0xFFFF matches no picture and the next
    // slice is counted as a new one.
    LastCountedTemporalReference = 0xFFFF;
    TrimTemporalRecords();
    // Temporal references start again with the sequence, so its records go behind those already
    // held: with 12 records left, reference 3 lands at index 15. The trim must come first, because
    // the base is the size after it.
    TemporalBase = TemporalRecords.size();

    if (!BitRateConstant || bitRate == bit_rate_value) {
        if (bit_rate_value == 0) {
            bit_rate_value = bitRate;
            BitRateConstant = true;
        }
    } else {
        // A sequence that changes its rate has no constant rate, whatever follows.
        BitRateConstant = false;
    }

    // Until the stream is accepted, the element after this one must be a picture, user data, an
    // extension or a group header.
    if (!StatusBits[IsAccepted]) AllowCodes({0x00, 0xB2, 0xB5, 0xB8});

    SetStops(0x00, 0x00, kStopContent, true);
    SetStops(0xB2, 0xB2, kStopContent, true);
    SetStops(0xB5, 0xB5, kStopContent, true);
    SetStops(0xB8, 0xB8, kStopResume, true);
    // While no frame has been counted, a group header also carries the start stop.
    // ReadGroupOfPictures takes it away again from the second stored group onwards.
    if (FramesParsed == 0) SetStops(0xB8, 0xB8, kStopStart, true);

    const float rate = FrameRateOfCode(frame_rate_code);
    if (rate != 0) {
        // The duration is in nanoseconds, rounded to the nearest: a rate of 25 gives 40,000,000. A
        // rate of 0 skips the division and leaves the earlier duration in place.
        const float duration = 1000000000.0f / rate;
        FrameDuration = static_cast<uint64_t>(std::floor(duration + 0.5f));
    }
    // Once enough frames are parsed, the rate and the windows stay fixed. bit_rate_value counts
    // units of 400 bits per second, or 50 bytes, so two seconds are 100 bytes per unit: 15000 (6
    // Mbit/s) gives windows of 1,500,000 bytes.
    if (FramesParsed < FramesToFill) {
        WorkingFrameRate = rate;
        // About two seconds at the stream's rate; a rate of 0 says nothing, so the
        // windows keep their size instead of shrinking to nothing.
        if (bit_rate_value != 0) HeadWindow = TailWindow = static_cast<uint64_t>(bit_rate_value) * 100;
    }
    // Four luminance and two chrominance blocks, the 4:2:0 layout. MPEG-1 knows no other; for
    // MPEG-2 the sequence extension that follows sets the count from chroma_format.
    if (MacroblockParsing) BlocksPerMacroblock = 6;
    SequenceHeaderSeen = true;
    if (FramesParsed == 0 && CurrentTiming.DecodeTime == kNone) CurrentTiming.DecodeTime = 0;
}

// ---- Extensions (0xB5) ----

void File_Mpegv::ReadExtension() {
    // MPEG-1 video has no extensions, so the first one settles the version. ReadSlice walks
    // macroblocks only when this is 2.
    MpegVersion = 2;
    AttachFastBitReader();
    uint8_t identifier = 0;
    // The readers called below carry on with the same bit reader, just behind these four bits.
    // They finish the bit reading themselves, so only the default case has to detach.
    ReadBitsToUInt8(4, identifier);
    if (!IsElementIntact()) return;
    switch (identifier) {
        case 1: ReadSequenceExtension(); break;
        case 2: ReadSequenceDisplayExtension(); break;
        case 5: ReadScalableExtension(); break;
        case 8: ReadPictureCodingExtension(); break;
        default:
            BitReader.Detach();
            ElementCursor = ElementLength;
            break;
    }
}

void File_Mpegv::ReadSequenceExtension() {
    bool escape = false;
    // The escape bit is the top bit of the eight-bit profile and level field, so it is peeked, not
    // consumed. When clear, 0x48 splits into profile 4 and level 8; when set, the eight bits are
    // stored whole, escape bit included.
    PeekBitFlag(escape);
    if (!escape) {
        SkipOneBit();
        ReadBitsToUInt8(3, profile);
        ReadBitsToUInt8(4, level);
    } else {
        ReadBitsToUInt8(8, profile_and_level_indication);
    }
    ProfileEscape = escape;
    bool progressive = false;
    ReadBitFlag(progressive);
    progressive_sequence = progressive;
    ReadBitsToUInt8(2, chroma_format);
    ReadBitsToUInt8(2, horizontal_size_extension);
    ReadBitsToUInt8(2, vertical_size_extension);
    ReadBitsToUInt16(12, bit_rate_extension);
    ExpectOneBit();
    ReadBitsToUInt8(8, vbv_buffer_size_extension);
    SkipOneBit();  // low_delay
    ReadBitsToUInt8(2, frame_rate_extension_n);
    ReadBitsToUInt8(5, frame_rate_extension_d);
    if (BitReader.Overrun) {
        DistrustElement();
        return;
    }
    EndBitReading();
    if (!IsElementIntact()) return;
    if (!ReadZeroStuffing()) return;
    if (frame_rate_extension_d != 0) WorkingFrameRate = FrameRateWithExtension();
    if (MacroblockParsing) {
        // Indexed by chroma_format: 4:2:0 has 6 blocks, 4:2:2 has 8 and 4:4:4 has 12. The reserved
        // value 0 gives 0, so the macroblock walk then reads no blocks.
        static const uint8_t kBlocks[4] = {0, 6, 8, 12};
        BlocksPerMacroblock = kBlocks[chroma_format & 3];
    }
}

void File_Mpegv::ReadSequenceDisplayExtension() {
    ReadBitsToUInt8(3, video_format);
    bool colourDescription = false;
    PeekBitFlag(colourDescription);
    // The flag was only peeked, so it is skipped here. Without a colour description the three
    // colour fields keep their earlier values.
    SkipOneBit();
    if (colourDescription) {
        ReadBitsToUInt8(8, colour_primaries);
        ReadBitsToUInt8(8, transfer_characteristics);
        ReadBitsToUInt8(8, matrix_coefficients);
    }
    ReadBitsToUInt16(14, display_horizontal_size);
    ExpectOneBit();
    ReadBitsToUInt16(14, display_vertical_size);
    if (BitReader.Overrun) {
        DistrustElement();
        return;
    }
    EndBitReading();
    // Bytes after the display size are passed over without a check, unlike in the sequence
    // extension, which accepts only zero stuffing there.
    if (IsElementIntact()) ElementCursor = ElementLength;
}

void File_Mpegv::ReadScalableExtension() {
    SkipBitsSmall(10);
    ExpectOneBit();
    SkipBitsSmall(15);
    ExpectOneBit();
    SkipBitsSmall(15);
    uint8_t index = 0;
    ReadBitsToUInt8(2, index);
    SkipBitsSmall(2);
    if (BitReader.Overrun) {
        DistrustElement();
        return;
    }
    EndBitReading();
    if (!IsElementIntact()) return;
    // Both values serve the macroblock walk alone and hold for one picture: ReadPictureHeader
    // clears them again.
    if (MacroblockParsing) {
        WeightCodeTableIndex = index;
        ScalableExtensionSeen = true;
    }
    ElementCursor = ElementLength;
}

void File_Mpegv::ReadPictureCodingExtension() {
    // First index is the direction (0 forward, 1 backward), second the component (0 horizontal, 1
    // vertical). The codes stay local until the element has proved complete, because
    // WalkMotionVector takes its bit counts from f_code.
    uint8_t codes[2][2] = {};
    ReadBitsToUInt8(4, codes[0][0]);
    ReadBitsToUInt8(4, codes[0][1]);
    ReadBitsToUInt8(4, codes[1][0]);
    ReadBitsToUInt8(4, codes[1][1]);
    ReadBitsToUInt8(2, intra_dc_precision);
    ReadBitsToUInt8(2, picture_structure);
    ReadBitFlag(top_field_first);
    bool framePred = false;
    bool concealment = false;
    bool intraVlc = false;
    ReadBitFlag(framePred);
    ReadBitFlag(concealment);
    SkipOneBit();  // q_scale_type
    ReadBitFlag(intraVlc);
    SkipOneBit();  // alternate_scan
    ReadBitFlag(repeat_first_field);
    SkipOneBit();  // chroma_420_type
    ReadBitFlag(progressive_frame);
    bool composite = false;
    PeekBitFlag(composite);
    SkipOneBit();
    if (composite) SkipBitsSmall(20);  // v_axis, field_sequence, sub_carrier, burst_amplitude, phase
    if (BitReader.Overrun) {
        DistrustElement();
        return;
    }
    EndBitReading();
    if (!IsElementIntact()) return;
    if (!ReadZeroStuffing()) return;
    if (MacroblockParsing) {
        for (int s = 0; s < 2; ++s)
            for (int t = 0; t < 2; ++t) f_code[s][t] = codes[s][t];
        frame_pred_frame_dct = framePred;
        concealment_motion_vectors = concealment;
        intra_vlc_format = intraVlc;
    }

    // Set for whole frames only. ReadPictureHeader presets a progressive frame picture, so a
    // picture without this extension is treated as one.
    bool updateRecord = false;
    if (!progressive_frame && picture_structure != 3) {
        // A field picture: the pair is counted once, at its first field.
        if (!SecondField) {
            if (picture_structure == 1) {
                ++TopFieldFirstCount;
            } else {
                ++BottomFieldFirstCount;
            }
        }
        // Flips on each field picture, so the second field of a pair neither counts nor decides
        // which field came first. An interlaced frame picture sets it back to false, which ends a
        // pair left half open.
        SecondField = !SecondField;
    } else if (!progressive_frame) {
        if (top_field_first) {
            ++TopFieldFirstCount;
        } else {
            ++BottomFieldFirstCount;
        }
        SecondField = false;
        updateRecord = true;
    } else {
        ++ProgressiveFrameCount;
        if (top_field_first) {
            ++TopFieldFirstCount;
        } else {
            ++BottomFieldFirstCount;
        }
        updateRecord = picture_structure == 3;
    }
    if (updateRecord) {
        // The same index as in ReadPictureHeader, so this completes the record that the picture's
        // header marked. temporal_reference and picture_coding_type come from that header, which
        // must therefore have been read first.
        TemporalRecord& record = RecordAt(TemporalBase + temporal_reference);
        record.picture_coding_type = picture_coding_type;
        record.picture_structure = picture_structure;
        record.progressive_frame = progressive_frame;
        record.top_field_first = top_field_first;
        record.repeat_first_field = repeat_first_field;
        record.CodingExtensionSeen = true;
    }
}

// ---- Sequence end (0xB7) ----

void File_Mpegv::ReadSequenceEnd() {
    // A stream that ends before enough frames were parsed is still accepted here, provided a
    // sequence header was read to describe it.
    if (!StatusBits[IsFilled] && SequenceHeaderSeen) {
        MarkAccepted();
        FinishEarlyIfQuick();
    }
}

// ---- Group of pictures header (0xB8) ----

void File_Mpegv::ReadGroupOfPictures() {
    if (!StatusBits[IsAccepted] && !CheckElementCodeAllowed()) return;
    uint32_t bits = 0;
    ReadUInt32BE(bits);
    if (!IsElementIntact()) return;
    if (!ReadZeroStuffing()) return;
    // The 32 bits hold drop flag 1, hours 5, minutes 6, a marker bit, seconds 6, pictures 6,
    // closed 1 and broken 1, then 5 bits that are not used. The marker is bit 19, hence the gap
    // between the shifts 20 and 13.
    const bool dropFrame = (bits >> 31) & 1;
    const uint8_t hours = (bits >> 26) & 0x1F;
    const uint8_t minutes = (bits >> 20) & 0x3F;
    const uint8_t seconds = (bits >> 13) & 0x3F;
    const uint8_t pictures = (bits >> 7) & 0x3F;
    const bool closed = (bits >> 6) & 1;
    const bool broken = (bits >> 5) & 1;

    if (!StatusBits[IsAccepted]) AllowCodes({0x00, 0xB2, 0xB5, 0xB8});
    if (IgnoreGopTimeCode) return;
    // The two stored values still belong to the previous group, so this test must run before they
    // are overwritten. A single zero time code passes, since a stream may well start at 00:00:00.
    if (GopTimeCode == 0 && GopTimeCodeFrames == 0 && hours == 0 && minutes == 0 && seconds == 0 && pictures == 0) {
        // Two all-zero time codes in a row: the encoder writes no real time code.
        IgnoreGopTimeCode = true;
        FirstTimeCode = LastTimeCode = kNone;
        FirstTimeCodeFrames = LastTimeCodeFrames = 0xFF;
        return;
    }
    // Whole seconds, with the pictures kept apart: 01:02:03 and 4 pictures give 3723 and 4.
    GopTimeCode = (static_cast<uint64_t>(hours) * 60 + minutes) * 60 + seconds;
    GopTimeCodeFrames = pictures;
    // The flags describe the first group stored; later groups change the time code only.
    if (!GopFlagsStored) {
        drop_frame_flag = dropFrame;
        closed_gop = closed;
        broken_link = broken;
        GopFlagsStored = true;
    }
    SetStops(0x00, 0x00, kStopResume, true);
    // Despite the name, the flag is set by the first group that gets this far, so the start stop
    // is withdrawn from the next one on.
    if (SecondGopSeen) {
        SetStops(0xB8, 0xB8, kStopStart, false);
    } else {
        SecondGopSeen = true;
    }
}

}  // namespace LumoraLib
