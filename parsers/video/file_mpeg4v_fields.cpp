// File_Mpeg4v: user data (encoder texts, camera metadata) and the Video stream fields.
#include <cmath>
#include <string>

#include "engine/library_config.h"
#include "parsers/video/file_mpeg4v.h"

namespace LumoraLib {

using WoxLib::FormatFloat32;
using WoxLib::FormatFloat64;
using WoxLib::FormatUInt32;
using WoxLib::FormatUInt64;

namespace {

// Turns user data into encoder and camera texts, and the collected state into the fields of one
// Video stream. ReadUserData isolates the readable part of an element and either updates the
// library members or hands a camera block to ReadCameraMetadata. CompleteStreamFields then writes
// what the headers, counters and texts have left in the members, so it has to run after them.
// FinalizeStreamFields needs that Video stream to exist and adds the duration from the first and
// last times.
bool IsTextStartByte(uint8_t b, bool first) {
    if ((b >= 0x30 && b <= 0x3F) || (b >= 0x41 && b <= 0x7D) || b == '"' || b == '\'' || b == '(') return true;
    return !first && (b == ' ' || b == ')');
}

// Accepts more than a start byte does: line breaks and all characters from space to 0x3F may
// continue a text. 0x40 and bytes above 0x7D end it.
bool IsTextByte(uint8_t b) { return b == '\r' || b == '\n' || (b >= 0x20 && b <= 0x3F) || (b >= 0x41 && b <= 0x7D); }

bool StartsWith(const WideText& text, const char16_t* prefix) {
    return text.compare(0, std::char_traits<char16_t>::length(prefix), prefix) == 0;
}

// The text after `marker` (its first occurrence) to the end; empty without it.
WideText After(const WideText& text, const char16_t* marker) {
    const size_t at = text.find(marker);
    if (at == WideText::npos) return WideText();
    return WideText(text.substr(at + std::char_traits<char16_t>::length(marker)));
}

}  // namespace

void File_Mpeg4v::ReadUserData() {
    if (!IsElementIntact()) return;
    // The readable size is the smaller of what the element still holds and what the buffer holds.
    // Both are clamped to 0 before subtracting, so a cursor beyond either end gives an empty
    // range.
    const uint64_t left = ElementLength > ElementCursor ? ElementLength - ElementCursor : 0;
    const uint64_t inBuffer = BufferLength > BufferCursor + ElementCursor ? BufferLength - BufferCursor - ElementCursor : 0;
    const uint64_t size = left < inBuffer ? left : inBuffer;
    const uint8_t* bytes = BufferData + BufferCursor + ElementCursor;

    // The lower length limit also guarantees that the eight compared bytes are there.
    if (size >= 120 && size <= 140 && std::char_traits<char>::compare(reinterpret_cast<const char*>(bytes), "CamTim: ", 8) == 0) {
        ReadCameraMetadata();
        return;
    }

    // Four text bytes in a row are needed, so stray printable bytes in binary data are not taken
    // for a name. With 00 01 before "XviD", start becomes 2.
    uint64_t start = kNone;
    for (uint64_t i = 0; i + 4 <= size; ++i) {
        if (IsTextStartByte(bytes[i], true) && IsTextStartByte(bytes[i + 1], false) &&
            IsTextStartByte(bytes[i + 2], false) && IsTextStartByte(bytes[i + 3], false)) {
            start = i;
            break;
        }
    }
    if (start == kNone) {
        // Without a text the element is consumed whole and the library found earlier stays.
        ElementCursor = ElementLength;
        return;
    }
    // The four bytes at the start have passed the stricter test already.
    uint64_t end = start + 4;
    while (end < size && IsTextByte(bytes[end])) ++end;
    WideText text;
    text.AssignLocalCounted(reinterpret_cast<const char*>(bytes + start), static_cast<size_t>(end - start));
    ElementCursor = ElementLength;

    // Drops one stray leading character, recognised by "enc" at index 1 or, in the next test,
    // "MPE" at index 3. The second test sees the text as the first one left it.
    if (text.size() > 3 && text.compare(1, 3, u"enc") == 0) text.erase(0, 1);
    if (text.size() > 5 && text.compare(3, 3, u"MPE") == 0) text.erase(0, 1);
    // Checked again because of the erasures: "xenc" has become "enc" and is too short to replace
    // the library.
    if (text.size() < 4) return;

    // A text starting with "build" completes the library read before it; another text replaces it.
    if (StartsWith(text, u"build")) {
        Library += u" ";
        Library += text;
    } else {
        Library = text;
    }

    LibraryConfig& config = LibraryConfig::Instance();
    // The joined library is examined, not just the new text, so a build that arrives in a later
    // element still yields its version and date.
    if (StartsWith(Library, u"DivX50")) {
        LibraryName = u"DivX";
        // The build number is tried in three spellings, the most explicit first:
        // "DivX503Build1393" gives "1393" at once, while "DivX503b1393p" needs the text between b
        // and p. The capital B of "Build" does not match the later searches.
        WideText build = After(Library, u"Build");
        if (build.empty()) build = Library.ExtractBetween(u"b", u"p");
        if (build.empty()) build = After(Library, u"b");
        LibraryVersion = config.LookupEncoderVersion(EncoderVersionList::DivxBuild, build, 1);
        // A build missing from the list is shown by its bare number. The date has no such
        // substitute.
        if (LibraryVersion.empty()) LibraryVersion = build;
        LibraryDate = config.LookupEncoderVersion(EncoderVersionList::DivxBuild, build, 2);
    }
    if (StartsWith(Library, u"XviD")) {
        LibraryName = u"XviD";
        if (Library.find(u"build=") == WideText::npos) {
            WideText build = After(Library, u"XviD");
            // "XviD0050C" is reduced to the key used for the lookup: "0050C", then "0050", then
            // "50".
            const size_t c = build.find(u'C');
            if (c != WideText::npos) build.erase(c, 1);
            const size_t digits = build.find_first_not_of(u'0');
            // With nothing but zeros no digit is found and the whole text goes.
            build.erase(0, digits == WideText::npos ? build.size() : digits);
            LibraryVersion = config.LookupEncoderVersion(EncoderVersionList::XvidBuild, build, 1);
            if (LibraryVersion.empty()) LibraryVersion = build;
            LibraryDate = config.LookupEncoderVersion(EncoderVersionList::XvidBuild, build, 2);
        } else {
            LibraryVersion = After(Library, u"XviD");
            WideText date = After(Library, u" build=");
            // Only a date of ten characters is taken. Positions 4 and 7 hold the separators, so
            // YYYY/MM/DD becomes "UTC YYYY-MM-DD".
            if (date.size() == 10) {
                date[4] = u'-';
                date[7] = u'-';
                LibraryDate = u"UTC " + date;
            }
        }
    }
}

void File_Mpeg4v::ReadCameraMetadata() {
    // The first block that gave a row wins; later ones are consumed unread.
    if (!CameraMetadata.empty()) {
        ElementCursor = ElementLength;
        return;
    }
    const uint64_t size = ElementLength - ElementCursor;
    const char* bytes = reinterpret_cast<const char*>(BufferData + BufferCursor + ElementCursor);
    size_t length = 0;
    while (length < size && bytes[length] != 0) ++length;
    WideText text;
    text.AssignLocalCounted(bytes, length);
    ElementCursor = ElementLength;

    size_t pos = 0;
    while (pos <= text.size()) {
        // Lines may end in CR, LF or both. Only a colon followed by a space separates columns, so
        // a time such as 12:30 stays whole within its value.
        size_t lineEnd = text.find_first_of(u"\r\n", pos);
        if (lineEnd == WideText::npos) lineEnd = text.size();
        const WideText line(text.substr(pos, lineEnd - pos));
        const size_t colon = line.find(u": ");
        // A row of exactly two columns.
        if (colon != WideText::npos && line.find(u": ", colon + 2) == WideText::npos) {
            const WideText key(line.substr(0, colon));
            const WideText value(line.substr(colon + 2));
            bool found = false;
            // A repeated key takes the newer value but keeps the place of its first appearance.
            for (auto& row : CameraMetadata) {
                if (row.first == key) {
                    row.second = value;
                    found = true;
                    break;
                }
            }
            if (!found) CameraMetadata.emplace_back(key, value);
        }
        if (lineEnd >= text.size()) break;
        pos = lineEnd + 1;
        // CR LF counts as one line end.
        if (text[lineEnd] == u'\r' && pos < text.size() && text[pos] == u'\n') ++pos;
    }
}

// ---- Stream fields ----

void File_Mpeg4v::CompleteStreamFields() {
    // The stream has to exist before the fields below are written to its index 0.
    AddStream(Stream_Video);
    const StreamKind v = Stream_Video;
    const uint64_t p = 0;
    // The last argument separates the two helpers: set replaces a field's content, while add keeps
    // what is there, which lets Format_Settings gather several entries.
    auto set = [this](const char* name, const WideText& value) { FillFieldByName(Stream_Video, 0, name, value, true); };
    auto add = [this](const char* name, const WideText& value) { FillFieldByName(Stream_Video, 0, name, value, false); };

    add("Format", u"MPEG-4 Visual");
    add("Codec", u"MPEG-4V");
    if (ProfileAndLevel != 0) {
        add("Format_Profile", NameMpeg4VisualProfileLevel(ProfileAndLevel));
        add("Codec_Profile", NameMpeg4VisualProfileLevel(ProfileAndLevel));
    }
    // Both numbers are needed: 30000 over 1001 gives 29.970. A stream without a fixed rate gets no
    // frame rate here.
    if (FixedVopTimeIncrement != 0 && VopTimeIncrementResolution != 0) {
        FillNamedFloat64(v, p, "FrameRate", static_cast<double>(VopTimeIncrementResolution) / FixedVopTimeIncrement, 3);
    }
    // Also protects the division by Height below.
    if (Height != 0) {
        FillNamedUInt32(v, p, "Width", Width);
        FillNamedUInt32(v, p, "Height", Height);
        // Square pixels are the fallback for code 1, for codes without a case and for an extended
        // ratio whose height is 0. For 720x576 with code 2, 1.25 times 12/11 gives a display ratio
        // of 1.364.
        double par = 1.0;
        switch (AspectRatioInfo) {
            case 2: par = 12.0 / 11; break;
            case 3: par = 10.0 / 11; break;
            case 4: par = 16.0 / 11; break;
            case 5: par = 40.0 / 33; break;
            case 15: par = ParHeight != 0 ? static_cast<double>(ParWidth) / ParHeight : 1.0; break;
            default: break;
        }
        set("PixelAspectRatio", FormatFloat64(par, 3));
        set("DisplayAspectRatio", FormatFloat64(static_cast<double>(Width) / Height * par, 3));
    }
    add("ColorSpace", u"YUV");
    FillNamedUInt32(v, p, "BitDepth", BitsPerPixel);
    // Skipped when no layer stated the format. Of the stated values only 1 has a name here.
    if (ChromaFormat < 4) add("Colorimetry", ChromaFormat == 1 ? u"4:2:0" : u"");

    // LowDelay starts as false, so a stream that never states it is described as using B-VOPs.
    if (LowDelay) {
        add("Format_Settings_BVOP", u"No");
        add("Codec_Settings_BVOP", u"No");
    } else {
        add("Format_Settings", u"BVOP");
        add("Codec_Settings", u"BVOP");
        add("Format_Settings_BVOP", u"Yes");
        add("Codec_Settings_BVOP", u"Yes");
    }
    // The number of warping points becomes part of the entry: 3 gives "GMC3".
    if (SpriteWarpingPoints != 0) {
        add("Format_Settings", u"GMC" + FormatUInt32(SpriteWarpingPoints));
        add("Codec_Settings", u"GMC" + FormatUInt32(SpriteWarpingPoints));
        add("Format_Settings_GMC", FormatUInt32(SpriteWarpingPoints));
        add("Codec_Settings_GMC", FormatUInt32(SpriteWarpingPoints));
    } else {
        add("Format_Settings_GMC", u"0");
        add("Codec_Settings_GMC", u"0");
    }
    if (QuarterSample) {
        add("Format_Settings", u"QPel");
        add("Codec_Settings", u"QPel");
        add("Format_Settings_QPel", u"Yes");
        add("Codec_Settings_QPel", u"Yes");
    } else {
        add("Format_Settings_QPel", u"No");
        add("Codec_Settings_QPel", u"No");
    }
    // The load flags count only while QuantType is set. Gray matrices are tested first, so they
    // decide the label when ordinary matrices are loaded too.
    if (QuantType && (LoadIntraQuantMatGray || LoadNonIntraQuantMatGray)) {
        add("Format_Settings", u"Custom Matrix (Gray)");
        add("Codec_Settings", u"Custom Matrix (Gray)");
        add("Format_Settings_Matrix", u"Custom (Gray)");
        add("Codec_Settings_Matrix", u"Custom (Gray)");
    } else if (QuantType && (LoadIntraQuantMat || LoadNonIntraQuantMat)) {
        add("Format_Settings", u"Custom Matrix");
        add("Codec_Settings", u"Custom Matrix");
        add("Format_Settings_Matrix", u"Custom");
        add("Codec_Settings_Matrix", u"Custom");
        // Both texts are written, intra first. If only one matrix was loaded, the other reads
        // "Default", which keeps the pair in order.
        add("Format_Settings_Matrix_Data", IntraMatrixText);
        add("Format_Settings_Matrix_Data", NonIntraMatrixText);
    } else if (QuantType) {
        add("Format_Settings_Matrix", u"Default (MPEG)");
        add("Codec_Settings_Matrix", u"Default (MPEG)");
    } else {
        add("Format_Settings_Matrix", u"Default (H.263)");
        add("Codec_Settings_Matrix", u"Default (H.263)");
    }
    if (Interlaced) {
        add("ScanType", u"Interlaced");
        // True when exactly one counter is above zero. Counts of 5 and 0 give TFF; 5 and 3 are
        // mixed, so no order is claimed.
        if ((TopFieldFirstCount != 0) != (BottomFieldFirstCount != 0)) {
            const char16_t* order = TopFieldFirstCount != 0 ? u"TFF" : u"BFF";
            add("ScanOrder", order);
            add("Interlacement", order);
        } else {
            add("Interlacement", u"Interlaced");
        }
    } else {
        add("ScanType", u"Progressive");
        add("Interlacement", u"PPF");
    }
    if (!Library.empty()) {
        add("Encoded_Library", Library);
        add("Encoded_Library/Name", LibraryName);
        add("Encoded_Library/Version", LibraryVersion);
        add("Encoded_Library/Date", LibraryDate);
    }

    for (const auto& [key, value] : CameraMetadata) {
        if (key == u"CamTim") {
            // Kept in a variable because the date conversion takes a pointer into it, which must
            // stay valid during the call.
            const std::string utf8 = value.EncodeUtf8();
            WideText date;
            date.AssignDateFromCText(utf8.c_str(), utf8.size());
            FillFieldByName(Stream_General, 0, "Recorded_Date", date);
        } else if (key == u"FrmRate") {
            FillFieldByName(v, p, "FrameRate", FormatFloat32(value.ParseFloat32(), 3));
        } else if (key == u"TimStamp") {
            FillNamedUInt64(v, p, "Delay", value.ParseUInt64());
            add("Delay_Source", u"Stream");
        } else if (key == u"CamPos" && value.size() == 16) {
            // Three groups of four characters, at 3 to 6, 7 to 10 and 11 to 14, are added before
            // the status, so the values follow the order in the field's name. The status comes
            // from character 0: M, S or else its character code.
            for (size_t at : {size_t{3}, size_t{7}, size_t{11}}) {
                FillNamedUInt8(v, p, "Pan / Tilt / Zoom / Status", WideText(value.substr(at, 4)).ParseUInt8(16));
            }
            if (value[0] == u'M') FillFieldByName(v, p, "Pan / Tilt / Zoom / Status", u"Move");
            else if (value[0] == u'S') FillFieldByName(v, p, "Pan / Tilt / Zoom / Status", u"Stop");
            else FillNamedUInt32(v, p, "Pan / Tilt / Zoom / Status", value[0]);
        } else if (key == u"AlmEvent" && value.size() == 16) {
            FillFieldByName(v, p, "Alarm event", value);
        }
    }

    if (VolSeen && Shape != 2 && !ComplexityEstimationDisable) {
        add("data_partitioned", DataPartitioned ? u"Yes" : u"No");
        // Reversible codes exist only within partitioned data, so the field is left out otherwise.
        if (DataPartitioned) add("reversible_vlc", ReversibleVlc ? u"Yes" : u"No");
        // Decoder details, kept out of the default report.
        if (StreamExtras != nullptr && !(*StreamExtras)[Stream_Video].empty()) {
            StreamExtraFields& extras = (*StreamExtras)[Stream_Video][0];
            for (const char16_t* name : {u"data_partitioned", u"reversible_vlc"}) {
                const size_t row = extras.FindRow(WideText(name), 0);
                // A row may be absent, as reversible_vlc is not always written, so the search
                // result is checked before the cell is touched.
                if (row != StreamExtraFields::npos) extras.AccessCell(row, static_cast<size_t>(FieldInfoKind::Options)) = u"N NT";
            }
        }
    }

    // Must come after all entries of Format_Settings have been added. With a longest run of 2,
    // "BVOP" becomes "BVOP2" and the plain "Yes" becomes "2"; set is used because add would leave
    // the old value beside the new one.
    if (BVopRunMax != 0) {
        WideText settings = GetFieldByName(v, p, "Format_Settings");
        const WideText run = FormatUInt64(BVopRunMax);
        settings.ReplaceText(u"BVOP", u"BVOP" + run);
        set("Format_Settings", settings);
        set("Format_Settings_BVOP", run);
    }

    // Two VOPs in one chunk are the mark of a packed bitstream. Any other maximum is reported as
    // not packed.
    if (VopsPerChunkMax == 2) {
        add("MuxingMode", TranslateTerm(u"MuxingMode_PackedBitstream"));
        add("Codec_Settings", u"Packed Bitstream");
        add("Codec_Settings_PacketBitStream", u"Yes");
    } else {
        add("Codec_Settings_PacketBitStream", u"No");
    }
}

void File_Mpeg4v::FinalizeStreamFields() {
    // A nested parser writes no duration of its own. The unset marks must be ruled out before the
    // arithmetic, where they would pass as real times.
    if (IsNestedParser || GovFirstSeconds == -1 || GovLastSeconds == -1) return;
    if (VopFirstMilliseconds == 0xFFFF || VopLastMilliseconds == 0xFFFF) return;
    // Whole seconds come from the groups and the remainder from the VOPs. From 10 s + 0 ms to 70 s
    // + 960 ms this is 60000 + 960 - 0 = 60960 ms.
    int32_t duration = (GovLastSeconds - GovFirstSeconds) * 1000 + VopLastMilliseconds - VopFirstMilliseconds;
    if (FixedVopTimeIncrement != 0 && VopTimeIncrementResolution != 0) {
        // The last time is where the last VOP begins, so one frame is added, rounded to the
        // nearest millisecond. At 25 over 1 that is 40 ms, which turns 60960 into 61000; at 30000
        // over 1001 it is 33 ms.
        const float frame = 1000.0f / (static_cast<float>(VopTimeIncrementResolution) / FixedVopTimeIncrement);
        duration += static_cast<int32_t>(std::floor(frame + 0.5f));
    }
    if (StreamCountOf(Stream_Video) == 0) return;
    // The final true makes this value replace a duration already present.
    FillNamedUInt32(Stream_Video, 0, "Duration", static_cast<uint32_t>(duration), true);
}

}  // namespace LumoraLib
