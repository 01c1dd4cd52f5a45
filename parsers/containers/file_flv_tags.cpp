// File_Flv: the script-data (AMF0 metadata) tags and the codec headers of audio and video tags.
#include <cstring>

#include "parsers/audio/file_aac.h"
#include "parsers/containers/file_flv.h"
#include "parsers/video/file_avc.h"

namespace LumoraLib {

using WoxLib::FormatFloat64;
using WoxLib::FormatUInt64;
using WoxLib::WideText;

namespace {

// Matches exactly and by case, which is why the callers' lists hold both "haskeyframes" and
// "hasKeyframes".
bool IsOneOf(const std::string& name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

// One row of the video codec table; ReadVideoTag copies its strings into the video stream's
// fields.
struct VideoCodec {
    const char16_t* Format;
    const char16_t* Profile;
    const char16_t* Codec;
};
// Indexed by the codec number in the low four bits of a video tag's first byte, so the order of
// the rows matters. ReadVideoTag checks that the number is below 8 before it reads a row.
const VideoCodec kVideoCodecs[8] = {
    {u"", u"", u""},
    {u"", u"", u""},
    {u"Sorenson Spark", u"", u"Sorenson H263"},
    {u"Screen video", u"", u"Screen video"},
    {u"VP6", u"", u"On2 VP6"},
    {u"VP6", u"Alpha channel", u"On2 VP6 with alpha channel"},
    {u"Screen video 2", u"", u"Screen video 2"},
    {u"AVC", u"", u"AVC"},
};

// One row of the audio codec table. Hint goes to the CodecID/Hint field, the rest to fields of the
// same names.
struct AudioCodec {
    const char16_t* Format;
    const char16_t* Profile;
    const char16_t* Codec;
    const char16_t* Hint;
};
// Indexed by the high four bits of an audio tag's first byte. All 16 possible values have a row,
// so ReadAudioTag needs no bounds check; removing a row would break that.
const AudioCodec kAudioCodecs[16] = {
    {u"PCM", u"", u"Uncompressed", u""},
    {u"ADPCM", u"", u"ADPCM", u""},
    {u"MPEG Audio", u"Layer 3", u"MPEG-1 Audio Layer 3", u"MP3"},
    {u"PCM", u"", u"", u""},
    {u"Nellymoser", u"", u"Nellymoser 16kHz mono", u""},
    {u"Nellymoser", u"", u"Nellymoser 8kHz mono", u""},
    {u"Nellymoser", u"", u"Nellymoser", u""},
    {u"ADPCM", u"A-law", u"ADPCM", u""},
    {u"ADPCM", u"U-law", u"ADPCM", u""},
    {u"", u"", u"", u""},
    {u"AAC", u"", u"AAC", u""},
    {u"Speex", u"", u"Speex", u""},
    {u"", u"", u"", u""},
    {u"", u"", u"", u""},
    {u"MPEG Audio", u"Layer 3", u"MPEG Audio Layer 3", u"MP3"},
    {u"", u"", u"", u""},
};

// Indexed by the two-bit rate index of the audio codec byte. ReadAudioTag uses it only when
// FixedSamplingRate returns 0.
constexpr uint32_t kSamplingRates[4] = {5500, 11025, 22050, 44100};

// Nellymoser 16 kHz and 8 kHz, G.711 A-law and mu-law (8 kHz), Speex (16 kHz) and MP3 8 kHz
// have one rate by definition; their rate index is meaningless.
uint32_t FixedSamplingRate(uint8_t format) {
    switch (format) {
        case 4: case 11: return 16000;
        case 5: case 7: case 8: case 14: return 8000;
        // Zero means that the codec has no fixed rate and the caller must use the rate index.
        default: return 0;
    }
}

}  // namespace

// ---- Script data ----

void File_Flv::ReadScriptDataTag() {
    // Both counters restart with each script tag, so the nesting limit and the end flags are
    // counted from the top level of this tag.
    AmfDepth = 0;
    AmfNesting = 0;
    ReadScriptDataPair();
    // The check waits until the whole pair is read, because the entry that disproves the metadata
    // may come after the sizes and rates it discredits. Width, height and frame rate are kept,
    // since they are not in this list.
    if (MetaDataUntrusted) {
        MetaDuration = 0;
        ClearFieldByName(Stream_Video, 0, "StreamSize");
        ClearFieldByName(Stream_Video, 0, "BitRate");
        ClearFieldByName(Stream_Video, 0, "Bits-(Pixel*Frame)");
        ClearFieldByName(Stream_Audio, 0, "StreamSize");
        ClearFieldByName(Stream_Audio, 0, "BitRate");
        ClearFieldByName(Stream_General, 0, "Duration");
        ClearFieldByName(Stream_General, 0, "OverallBitRate");
    }
    // Whatever the pair did not use is dropped, so the element ends exactly at its declared
    // length.
    SkipRest();
}

// A script tag is a name followed by a value. For a usual onMetaData tag the first call reads the
// string "onMetaData", which ApplyAmfString drops because it was given no field name; the second
// call reads the container and its properties.
void File_Flv::ReadScriptDataPair() {
    ReadAmfValue(std::string());
    if (DataLeft()) ReadAmfValue(std::string());
}

// Reads one property of an object or ECMA array: a 16-bit name length, the name, then a value of
// whatever type its marker gives. The closing sequence 0, 0, 9 takes the same path: an empty name,
// then marker 9, which makes ReadAmfValue set the end flag of the current level.
void File_Flv::ReadAmfProperty(const std::string& prefix) {
    uint16_t length = 0;
    ReadUInt16BE(length);
    std::string name;
    ReadByteString(length, name);
    // A name cut off by the end of the tag must not be used, nor the bytes after it be taken for a
    // value.
    if (!IsElementIntact()) return;
    ReadAmfValue(prefix + name);
}

void File_Flv::SkipAmfEndMarker() {
    if (!DataLeft() || RestSize() < 3) return;
    // The three bytes are looked at without moving the cursor, so if they are not an end marker
    // they remain to be read as the next property.
    const uint8_t* end = RestData();
    if (end[0] == 0 && end[1] == 0 && end[2] == 9) SkipBytes(3);
}

// Turns one metadata number into a field. Rates given in thousands and times given in seconds are
// multiplied by 1000: a duration of 12.5 is kept as 12500 ms, a videodatarate of 500 is written as
// 500000. Entries that describe video also set VideoStillNeeded, so the video tags will be
// examined.
void File_Flv::ApplyAmfNumber(const std::string& name, double v) {
    // Zero is taken as "not given", so it neither fills a field nor marks video as needed.
    if (v == 0) return;
    const uint64_t fileSize = TotalFileSize;
    if (name == "width" || name == "height") {
        FillFieldByName(Stream_Video, 0, name == "width" ? "Width" : "Height", FormatFloat64(v, 0));
        VideoStillNeeded = true;
    } else if (name == "duration") {
        // Kept in MetaDuration rather than written as a field, so ReadScriptDataTag can still
        // cancel it when the metadata proves untrustworthy.
        MetaDuration = v * 1000;
    } else if (name == "audiodatarate") {
        FillFieldByName(Stream_Audio, 0, "BitRate", FormatFloat64(v * 1000, 0));
    } else if (name == "framerate" || name == "videoframerate") {
        FillFieldByName(Stream_Video, 0, "FrameRate", FormatFloat64(v, 3));
        FillFieldByName(Stream_Video, 0, "FrameRate_Mode", u"CFR");
        // Stops ReadVideoTag from collecting timestamps, as the rate is already given.
        FrameRateDetected = true;
        VideoStillNeeded = true;
    } else if (name == "filesize") {
    } else if (name == "audiosize") {
        FillFieldByName(Stream_Audio, 0, "StreamSize", FormatFloat64(v, 0));
        // A stream cannot be larger than the file that holds it, so such a value discredits the
        // other sizes and rates as well.
        if (v > static_cast<double>(fileSize)) MetaDataUntrusted = true;
    } else if (name == "videosize") {
        FillFieldByName(Stream_Video, 0, "StreamSize", FormatFloat64(v, 0));
        if (v > static_cast<double>(fileSize)) MetaDataUntrusted = true;
        VideoStillNeeded = true;
    } else if (name == "videodatarate") {
        FillFieldByName(Stream_Video, 0, "BitRate", FormatFloat64(v * 1000, 0));
        VideoStillNeeded = true;
    } else if (name == "videocodecid") {
        // The value itself is not stored; the codec fields come from the tags. Its presence only
        // shows that video is expected.
        VideoStillNeeded = true;
    } else if (name == "audiodelay") {
        if (v > 0) FillFieldByName(Stream_Audio, 0, "Delay", FormatFloat64(v * 1000, 0));
    } else if (name == "audiosamplerate") {
        if (v > 0) FillFieldByName(Stream_Audio, 0, "SamplingRate", FormatFloat64(v, 0));
    } else if (name == "audiosamplesize") {
        if (v > 0) FillFieldByName(Stream_Audio, 0, "BitDepth", FormatFloat64(v, 0));
    } else if (name == "totalduration") {
        FillFieldByName(Stream_General, 0, "Duration", FormatFloat64(v * 1000, 0));
    } else if (name == "totaldatarate") {
        FillFieldByName(Stream_General, 0, "OverallBitRate", FormatFloat64(v * 1000, 0));
    } else if (name == "bytelength") {
        // Any difference from the real size, for instance after the file was cut short, discredits
        // the metadata.
        if (v != static_cast<double>(fileSize)) MetaDataUntrusted = true;
    } else if (IsOneOf(name, {"datasize", "lasttimestamp", "lastkeyframetimestamp", "lastkeyframelocation",
                              "canSeekToEnd", "keyframes_times", "keyframes_filepositions", "aacaot",
                              "audiochannels", "audiocodecid", "avclevel", "avcprofile", "moovPosition"})) {
    } else if (!name.empty()) {
        // An unknown name becomes a General field of its own. The names in the branch above are
        // listed with no action precisely to keep them out of here.
        FillFieldByName(Stream_General, 0, name.c_str(), FormatFloat64(v, 3));
    }
}

// Writes one metadata string into a General field, either under a mapped name or under its own.
// The text comes by value because short strings are trimmed in place.
void File_Flv::ApplyAmfString(const std::string& name, std::string text, bool longString) {
    if (text.empty() || name.empty()) return;
    if (!longString) {
        // Short strings keep only their first line: "a\r\nb" becomes "a". Long strings keep their
        // line breaks.
        const size_t cr = text.find('\r');
        if (cr != std::string::npos) text.resize(cr);
        const size_t lf = text.find('\n');
        if (lf != std::string::npos) text.resize(lf);
    }
    // Points into the caller's name, which outlives this call; the mappings below replace it with
    // literals.
    const char* target = name.c_str();
    bool isDate = false;
    if (longString) {
        if (name == "liveXML") return;
        if (name == "creator") target = "Encoded_Application";
        if (name == "metadatacreator") target = "Tagged_Application";
        if (name == "creationdate") target = "Encoded_Date", isDate = true;
    } else {
        if (IsOneOf(name, {"sourcedata", "audiocodecid", "videocodecid"})) return;
        if (IsOneOf(name, {"creator", "encoder", "Encoded_With", "Encoded_By"})) target = "Encoded_Application";
        if (name == "metadatacreator") target = "Tagged_Application";
        if (name == "creationdate") target = "Encoded_Date", isDate = true;
    }
    if (isDate) {
        WideText date;
        date.AssignDateFromCText(text.c_str(), text.size());
        FillFieldByName(Stream_General, 0, target, date);
    } else {
        FillFieldByName(Stream_General, 0, target, WideText::FromUtf8(text));
    }
}

// Reads one AMF0 value, choosing its layout by the marker byte, and calls itself through
// ReadAmfProperty for containers. The name is where the result is stored. Each branch must consume
// its value's exact bytes even when nothing is stored, otherwise the next property would be read
// from the wrong place.
void File_Flv::ReadAmfValue(const std::string& name) {
    uint8_t marker = 0;
    ReadUInt8(marker);
    if (!IsElementIntact()) return;
    switch (marker) {
        case 0: {
            double v = 0;
            ReadFloat64BE(v);
            if (IsElementIntact()) ApplyAmfNumber(name, v);
            return;
        }
        case 1: {
            uint8_t flag = 0;
            ReadUInt8(flag);
            if (!IsElementIntact() || name.empty()) return;
            // These flags are read but not shown. The test comes after ReadUInt8, so the cursor is
            // already past the value.
            if (IsOneOf(name, {"haskeyframes", "hasKeyframes", "hasVideo", "stereo", "canSeekToEnd", "hasAudio",
                               "hasmetadata", "hasMetadata", "hasCuePoints", "canseekontime"}))
                return;
            FillFieldByName(Stream_General, 0, name.c_str(), flag != 0 ? u"Yes" : u"No");
            return;
        }
        case 2:
        case 12:
        case 15: {
            uint32_t length = 0;
            // Only the plain string has a 16-bit length; the other two markers of this branch use
            // 32 bits and are treated as long strings.
            if (marker == 2) {
                uint16_t shortLength = 0;
                ReadUInt16BE(shortLength);
                length = shortLength;
            } else {
                ReadUInt32BE(length);
            }
            std::string text;
            ReadByteString(length, text);
            if (IsElementIntact()) ApplyAmfString(name, std::move(text), marker != 2);
            return;
        }
        case 3:
        case 16: {
            // Nesting is bounded: a deeper object ends the reading of the tag.
            if (AmfNesting >= kMaxAmfNesting) {
                // Moving the cursor to the end makes DataLeft false, which also ends the loops of
                // all enclosing containers.
                SkipRest();
                return;
            }
            ++AmfNesting;
            ++AmfDepth;
            // The map keeps flags from earlier containers at the same depth. Without this reset,
            // the second of two sibling objects would look closed before its first property was
            // read.
            AmfObjectEnded[AmfDepth] = false;
            // Properties of an object carry its name: "b" inside "a" is stored as "a_b".
            const std::string prefix = name + "_";
            while (!AmfObjectEnded[AmfDepth] && DataLeft() && IsElementIntact()) ReadAmfProperty(prefix);
            --AmfDepth;
            --AmfNesting;
            return;
        }
        case 4: {
            uint16_t length = 0;
            ReadUInt16BE(length);
            WideText text;
            ReadTextLocal(length, text);
            if (!IsElementIntact() || name.empty()) return;
            if (text == u"unknown") text.clear();
            if (!text.empty()) FillFieldByName(Stream_General, 0, name.c_str(), text);
            return;
        }
        case 7: {
            uint16_t reference = 0;
            ReadUInt16BE(reference);
            if (IsElementIntact() && !name.empty()) FillFieldByName(Stream_General, 0, name.c_str(), FormatUInt64(reference));
            return;
        }
        case 8: {
            uint32_t count = 0;
            ReadUInt32BE(count);
            if (!IsElementIntact()) return;
            // An array that declares no properties may still be followed by its end marker, which
            // must be consumed here or it would close the enclosing container.
            if (count == 0) {
                SkipAmfEndMarker();
                return;
            }
            if (AmfNesting >= kMaxAmfNesting) {
                SkipRest();
                return;
            }
            ++AmfNesting;
            // The array has a level of its own: the end marker that closes it (written after
            // its count of properties) ends this array, never the one or the object it sits in.
            ++AmfDepth;
            AmfObjectEnded[AmfDepth] = false;
            // Each property takes at least three bytes: the count stops at the end of the tag.
            for (uint32_t k = 0; k < count && DataLeft() && IsElementIntact(); ++k) {
                // The empty prefix gives the properties their bare names, so that "width" in the
                // metadata array matches the name ApplyAmfNumber tests.
                ReadAmfProperty(std::string());
                if (AmfObjectEnded[AmfDepth]) break;
            }
            // When the loop stopped on the count, the end marker may still be unread. When it
            // stopped on the marker, that is already consumed, and skipping again could take the
            // end marker of the enclosing object.
            if (!AmfObjectEnded[AmfDepth] && IsElementIntact()) SkipAmfEndMarker();
            --AmfDepth;
            --AmfNesting;
            return;
        }
        case 9:
            // Closes the innermost open level only; the loop that owns that level sees the flag
            // after ReadAmfProperty returns.
            AmfObjectEnded[AmfDepth] = true;
            return;
        case 10:
        case 14: {
            uint32_t count = 0;
            ReadUInt32BE(count);
            if (!IsElementIntact()) return;
            if (AmfNesting >= kMaxAmfNesting) {
                SkipRest();
                return;
            }
            // These elements raise the nesting but not AmfDepth: they have no names and no end
            // marker, only a count.
            ++AmfNesting;
            // Each element is handled under the name of the array itself.
            for (uint32_t k = 0; k < count && DataLeft() && IsElementIntact(); ++k) ReadAmfValue(name);
            --AmfNesting;
            return;
        }
        case 11: {
            double ms = 0;
            ReadFloat64BE(ms);
            // The two bytes of time zone after the date are passed over and not applied to the
            // time.
            SkipBytes(2);
            if (!IsElementIntact() || name.empty()) return;
            const double seconds = ms / 1000;
            // Written as a negated range so that NaN is refused too, since every comparison with
            // it is false. What passes fits the 32-bit conversion below: 1000000000000 ms gives
            // 1000000000 s.
            if (!(seconds >= 0 && seconds < 4294967296.0)) return;
            WideText date;
            date.AssignDateSeconds1970(static_cast<uint32_t>(seconds));
            FillFieldByName(Stream_General, 0, name == "metadatadate" ? "Tagged_Date" : name.c_str(), date);
            return;
        }
        case 5:
        case 6:
        case 13:
            // Null, undefined and unsupported have no data after the marker.
            return;
        case 17: {
            uint32_t version = 0;
            ReadUInt32BE(version);
            if (IsElementIntact() && version > 3) SkipRest();
            return;
        }
        default:
            // The length of an unknown type cannot be known, so the start of the next value cannot
            // be found either.
            SkipRest();
            return;
    }
}

// ---- Video tags ----

void File_Flv::ReadVideoTag() {
    // Done before the early return below, so timestamps are gathered even from tags whose content
    // is no longer examined.
    if (!FrameRateDetected) {
        // Consecutive tags with the same time count once, which keeps zero-length steps out of the
        // list.
        if (VideoTimeStamps.empty() || VideoTimeStamps.back() != CurrentTimeStamp) VideoTimeStamps.push_back(CurrentTimeStamp);
        // The 31st entry ends the collection, leaving 30 intervals to work from.
        if (VideoTimeStamps.size() > 30) FrameRateDetected = true;
    }
    if (!DataLeft() || (!VideoStillNeeded && ParseSpeedSetting < 1.0f)) return;
    uint8_t codecByte = 0;
    ReadUInt8(codecByte);
    if (!IsElementIntact()) return;
    // The high four bits are the frame type, which is not used here. A byte of 0x17 gives codec 7,
    // AVC.
    const uint8_t codec = codecByte & 0x0F;
    // The stream must exist before fields are written to it.
    if (CountStreamsOrFields(Stream_Video, kNone) == 0) AddStream(Stream_Video);
    if (GetFieldByName(Stream_Video, 0, "Format").empty() && codec < 8) {
        const VideoCodec& row = kVideoCodecs[codec];
        FillFieldByName(Stream_Video, 0, "Format", row.Format);
        FillFieldByName(Stream_Video, 0, "Format_Profile", row.Profile);
        FillFieldByName(Stream_Video, 0, "Codec", row.Codec);
        FillFieldByName(Stream_Video, 0, "CodecID", FormatUInt64(codec));
        FillFieldByName(Stream_Video, 0, "BitDepth", u"8");
    }
    switch (codec) {
        case 2: ReadSorensonH263Header(); break;
        case 3: ReadScreenVideoHeader(1); break;
        case 4: ReadVp6Header(false); break;
        case 5: ReadVp6Header(true); break;
        case 6: ReadScreenVideoHeader(2); break;
        case 7: ReadAvcPacket(); break;
        default:
            // No reader here can find a size for these codecs, so later tags would add nothing.
            SkipRest();
            VideoStillNeeded = false;
            break;
    }
}

// Reads the H.263 picture header bit by bit to get the frame size. If the tag ends too early
// nothing is written and VideoStillNeeded stays set, so the next video tag is tried.
void File_Flv::ReadSorensonH263Header() {
    if (!VideoStillNeeded) return SkipRest();
    AttachFastBitReader();
    uint32_t startCode = 0;
    uint8_t version = 0, temporal = 0, size = 0;
    ReadBitsToUInt32(17, startCode);
    ReadBitsToUInt8(5, version);
    if (!IsElementIntact() || version > 1) return SkipRest();
    ReadBitsToUInt8(8, temporal);
    ReadBitsToUInt8(3, size);
    uint16_t width = 0, height = 0;
    // Codes 0 and 1 are followed by an explicit size, in 8 or 16 bits per dimension; codes 2 to 6
    // stand for fixed sizes and have no further bits.
    switch (size) {
        case 0: {
            uint8_t w = 0, h = 0;
            ReadBitsToUInt8(8, w);
            ReadBitsToUInt8(8, h);
            width = w, height = h;
            break;
        }
        case 1:
            ReadBitsToUInt16(16, width);
            ReadBitsToUInt16(16, height);
            break;
        case 2: width = 352, height = 288; break;
        case 3: width = 176, height = 144; break;
        case 4: width = 128, height = 96; break;
        case 5: width = 320, height = 240; break;
        case 6: width = 160, height = 120; break;
        default: break;
    }
    uint8_t skipped = 0;
    ReadBitsToUInt8(2, skipped);
    ReadBitsToUInt8(1, skipped);
    ReadBitsToUInt8(5, skipped);
    bool extra = false;
    ReadBitFlag(extra);
    // Each flag of 1 announces one more byte and another flag; a flag of 0 ends the run. The
    // intact test stops the loop if the data runs out first.
    while (extra && IsElementIntact()) {
        ReadBitsToUInt8(8, skipped);
        ReadBitFlag(extra);
    }
    if (!IsElementIntact()) return;
    EndBitReading();
    FillFieldByName(Stream_Video, 0, "Width", FormatUInt64(width), true);
    FillFieldByName(Stream_Video, 0, "Height", FormatUInt64(height), true);
    VideoStillNeeded = false;
    SkipRest();
}

// Each dimension takes two bytes: four bits of block size, then twelve bits of pixels. Bytes 0x12
// 0x80 give a width of 0x280, or 640, and 0x11 0xE0 a height of 480.
void File_Flv::ReadScreenVideoHeader(int version) {
    if (!VideoStillNeeded) return SkipRest();
    AttachFastBitReader();
    uint8_t block = 0;
    uint16_t width = 0, height = 0;
    ReadBitsToUInt8(4, block);
    ReadBitsToUInt16(12, width);
    ReadBitsToUInt8(4, block);
    ReadBitsToUInt16(12, height);
    if (version == 2) {
        ReadBitsToUInt8(6, block);
        ReadBitsToUInt8(1, block);
        ReadBitsToUInt8(1, block);
    }
    if (!IsElementIntact()) return;
    EndBitReading();
    FillFieldByName(Stream_Video, 0, "Width", FormatUInt64(width), true);
    FillFieldByName(Stream_Video, 0, "Height", FormatUInt64(height), true);
    VideoStillNeeded = false;
    SkipRest();
}

// Computes the size from the counts of 16-pixel macroblocks in a key frame, less the cropping in
// the adjust byte. With 40 columns, 23 rows and adjust 0x08, the width is 640 - 0 and the height
// 368 - 8 = 360.
void File_Flv::ReadVp6Header(bool withAlpha) {
    if (!VideoStillNeeded) return SkipRest();
    uint8_t adjust = 0;
    ReadUInt8(adjust);
    // The alpha variant has three more bytes before the frame header; without this step the header
    // bits would be read from the wrong place.
    if (withAlpha) SkipBytes(3);
    AttachFastBitReader();
    uint8_t quantizer = 0;
    bool interFrame = false, marker = false;
    ReadBitFlag(interFrame);
    ReadBitsToUInt8(6, quantizer);
    ReadBitFlag(marker);
    if (!IsElementIntact()) return;
    if (interFrame) {
        // No size in an inter frame: a later key frame gives it.
        EndBitReading();
        SkipRest();
        return;
    }
    uint8_t version = 0, version2 = 0;
    bool interlace = false;
    ReadBitsToUInt8(5, version);
    ReadBitsToUInt8(2, version2);
    ReadBitFlag(interlace);
    EndBitReading();
    // The two extra bytes are present only in these cases. They must be skipped before the size,
    // which is read as rows first, then columns.
    if (marker || version2 == 0) SkipBytes(2);
    SkipBytes(2);
    uint8_t rows = 0, columns = 0;
    ReadUInt8(rows);
    ReadUInt8(columns);
    if (!IsElementIntact()) return;
    // A zero count would give a zero or negative size. With both at least 1, the smallest result
    // is 16 - 15 = 1.
    if (rows != 0 && columns != 0) {
        const int64_t width = static_cast<int64_t>(columns) * 16 - (adjust >> 4);
        const int64_t height = static_cast<int64_t>(rows) * 16 - (adjust & 0x0F);
        FillFieldByName(Stream_Video, 0, "Width", WoxLib::FormatInt64(width), true);
        FillFieldByName(Stream_Video, 0, "Height", WoxLib::FormatInt64(height), true);
    }
    VideoStillNeeded = false;
    SkipRest();
}

void File_Flv::ReadAvcPacket() {
    uint8_t type = 0;
    uint32_t composition = 0;
    ReadUInt8(type);
    // The composition time is read only to move past its three bytes; its value is not used.
    ReadUInt24BE(composition);
    if (!IsElementIntact()) return;
    FlvStreamRecord& record = Streams[Stream_Video];
    if (type == 0) {
        // The decoder configuration record; the AVC parser reads length-prefixed NAL units
        // after it. While that parser is not built the stream keeps the container's fields.
        if (!record.Parser && CreateStreamParser(Stream_Video, u"Avc")) {
            // These settings must be in place before StartSubParser and the first data. The cast
            // reaches the members that only File_Avc has.
            record.Parser->NeedsSync = false;
            if (auto* avc = dynamic_cast<File_Avc*>(record.Parser.get())) {
                avc->ConfigurationRecordPending = true;
                avc->SizedNalUnits = true;
                avc->BufferEndsOnNalBoundary = true;
                avc->FramesTimedByContainer = true;  // the tag times
            }
            StartSubParser(record.Parser.get(), TotalFileSize);
        }
        FeedRest(record.Parser.get());
        return;
    }
    if (type == 1) {
        if (!record.Parser) {
            // Frames arriving with no parser can add nothing, so the container's fields stand and
            // video is no longer waited for.
            VideoStillNeeded = false;
            return SkipRest();
        }
        FeedRest(record.Parser.get());
        // The parser has finished when it asks for a seek or has produced a video stream; until
        // then more frames are fed to it.
        if (record.Parser->SeekTarget != kNone || record.Parser->CountStreamsOrFields(Stream_Video, kNone) != 0)
            VideoStillNeeded = false;
        return;
    }
    SkipRest();
    VideoStillNeeded = false;
}

// ---- Audio tags ----

void File_Flv::ReadAudioTag() {
    if (!DataLeft() || (!AudioStillNeeded && ParseSpeedSetting < 1.0f)) return;
    uint8_t codecByte = 0;
    ReadUInt8(codecByte);
    if (!IsElementIntact()) return;
    const uint8_t format = codecByte >> 4;
    const uint8_t rateIndex = (codecByte >> 2) & 0x03;
    const bool sixteenBits = (codecByte & 0x02) != 0;
    const bool stereo = (codecByte & 0x01) != 0 && format != 5;
    if (CountStreamsOrFields(Stream_Audio, kNone) == 0) AddStream(Stream_Audio);
    if (GetFieldByName(Stream_Audio, 0, "Format").empty()) {
        FillFieldByName(Stream_Audio, 0, "Channel(s)", stereo ? u"2" : u"1", true);
        // Formats 2, 10 and 14 are MPEG audio and AAC, where the size bit says nothing about the
        // coded stream, so no bit depth is written.
        if (format != 2 && format != 10 && format != 14)
            FillFieldByName(Stream_Audio, 0, "BitDepth", sixteenBits ? u"16" : u"8", true);
        // The rate index cannot say 8 or 16 kHz: the codecs defined at those rates take theirs.
        const uint32_t rate = FixedSamplingRate(format);
        // For example, format 11 (Speex) with rate index 1 gives 16000, not 11025.
        FillFieldByName(Stream_Audio, 0, "SamplingRate", FormatUInt64(rate != 0 ? rate : kSamplingRates[rateIndex]),
                        true);
        const AudioCodec& row = kAudioCodecs[format];
        FillFieldByName(Stream_Audio, 0, "Format", row.Format);
        FillFieldByName(Stream_Audio, 0, "Format_Profile", row.Profile);
        FillFieldByName(Stream_Audio, 0, "Codec", row.Codec);
        FillFieldByName(Stream_Audio, 0, "CodecID/Hint", row.Hint);
        FillFieldByName(Stream_Audio, 0, "CodecID", FormatUInt64(format));
        if (format == 1) {
            FillFieldByName(Stream_Audio, 0, "Format_Settings", u"ShockWave");
            FillFieldByName(Stream_Audio, 0, "Format_Settings_Firm", u"ShockWave");
            FillFieldByName(Stream_Audio, 0, "Codec_Settings", u"SWF");
            FillFieldByName(Stream_Audio, 0, "Codec_Settings_Firm", u"SWF");
        }
    }
    switch (format) {
        case 2:
        case 14: FeedMpegAudio(); break;
        case 10: ReadAacPacket(); break;
        default:
            SkipRest();
            AudioStillNeeded = false;
            break;
    }
}

void File_Flv::FeedMpegAudio() {
    FlvStreamRecord& record = Streams[Stream_Audio];
    // The parser is created and started on the first tag only; later tags continue with the same
    // one, so a frame header split from its context is not parsed afresh each time.
    if (!record.Parser && CreateStreamParser(Stream_Audio, u"Mpega")) StartSubParser(record.Parser.get(), TotalFileSize);
    if (!record.Parser) {
        AudioStillNeeded = false;
        return SkipRest();
    }
    FeedRest(record.Parser.get());
    if (record.Parser->SeekTarget != kNone || record.Parser->CountStreamsOrFields(Stream_Audio, kNone) != 0)
        AudioStillNeeded = false;
}

// Packet type 0 carries the configuration and type 1 a raw frame. The raw frame has no header of
// its own, so the parser must have received the configuration first.
void File_Flv::ReadAacPacket() {
    uint8_t type = 0;
    ReadUInt8(type);
    if (!IsElementIntact()) return;
    FlvStreamRecord& record = Streams[Stream_Audio];
    if (type == 0) {
        if (!record.Parser && CreateStreamParser(Stream_Audio, u"Aac")) {
            // The first data is an AudioSpecificConfig, then one raw frame per tag.
            if (auto* aac = dynamic_cast<File_Aac*>(record.Parser.get())) aac->Mode = AacMode::AudioSpecificConfig;
            // Started after the mode is set, so that the first bytes are read as a configuration
            // and not as a frame.
            StartSubParser(record.Parser.get(), TotalFileSize);
        }
        FeedRest(record.Parser.get());
        return;
    }
    if (type == 1) {
        FeedRest(record.Parser.get());
        // One raw frame after the configuration is enough; at lower ParseSpeed the following audio
        // tags return at the top of ReadAudioTag.
        AudioStillNeeded = false;
        return;
    }
    SkipRest();
    AudioStillNeeded = false;
}

}  // namespace LumoraLib
