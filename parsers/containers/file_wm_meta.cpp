// File_Wm: the descriptive objects (content description, named attributes of the file and of
// its streams, content protection and branding).
#include <cmath>
#include <cstring>

#include "engine/library_config.h"
#include "parsers/containers/file_wm.h"

namespace LumoraLib {

using WoxLib::WideText;

namespace {

// Turns the descriptive objects into General fields or into entries of the stream records, and
// passes over protection and signature data that is not shown. The named attributes of the file
// and those of the streams share one value reader, which returns a text and a number. File
// attributes are then sorted by name through an ignore list, a rename table and a chain of special
// cases, while stream attributes wait in the Info of the record with their stream number. The
// aspect ratio of the file stays in members until a video format is read, so it has an effect on
// streams described after it.
struct AttributeRow {
    const char16_t* Name;
    const char* Field;  // the General field it fills (appending)
};

// Attributes that go to a General field of another name, appending.
constexpr AttributeRow kAttributeFields[] = {
    {u"WM/AlbumTitle", "Album"},
    {u"WM/ArtistSortOrder", "Performer/Sort"},
    {u"WM/AuthorURL", "Author/Url"},
    {u"WM/BeatsPerMinute", "BPM"},
    {u"WM/Composer", "Composer"},
    {u"WM/Conductor", "Conductor"},
    {u"WM/EncodedBy", "EncodedBy"},
    {u"WM/EncoderSettings", "Encoded_Library_Settings"},
    {u"WM/MediaCredits", "ThanksTo"},
    {u"WM/ModifiedBy", "RemixedBy"},
    {u"WM/OriginalAlbumTitle", "Original/Album"},
    {u"WM/OriginalReleaseTime", "Original/Released_Date"},
    {u"WM/ParentalRating", "LawRating"},
    {u"WM/ParentalRatingReason", "LawRating_Reason"},
    {u"WM/Provider", "Provider"},
    {u"WM/Publisher", "Publisher"},
    {u"WM/RadioStationName", "ServiceName"},
    {u"WM/RadioStationOwner", "ServiceProvider"},
    {u"WM/SubTitle", "Title/More"},
    {u"WM/SubTitleDescription", "Title/More"},
    {u"WM/ToolName", "Encoded_Application"},
    {u"WM/Writer", "WrittenBy"},
    {u"WM/Year", "Recorded_Date"},
};

// Attributes that describe the encoding or the index and say nothing to a user.
constexpr const char16_t* kIgnoredAttributes[] = {
    u"Agility FPS", u"ASFLeakyBucketPairs", u"Buffer Average", u"DVR Index Granularity", u"DVR File Version",
    u"VBR Peak", u"WMFSDKVersion", u"WMFSDKNeeded", u"WM/MediaPrimaryClassID", u"WM/MCDI",
};

}  // namespace

// All five lengths come before the first text, so they are read into an array first; lengths,
// texts and kFields share one order.
void File_Wm::ReadContentDescription() {
    static const char* const kFields[5] = {"Title", "Performer", "Copyright", "Comment", "Rating"};
    uint16_t lengths[5] = {};
    for (uint16_t& length : lengths) ReadUInt16LE(length);
    WideText texts[5];
    for (int k = 0; k < 5; ++k) ReadUtf16Text(lengths[k], texts[k]);
    // Nothing is filled until all five texts were read intact, so a damaged object leaves no
    // partial set of fields.
    if (!IsElementIntact()) return;
    for (int k = 0; k < 5; ++k) {
        if (!texts[k].empty()) FillFieldByName(Stream_General, 0, kFields[k], texts[k]);
    }
}

// Gives the value as text and, for types 2 to 5, as a number too. For text, binary and unknown
// types the number stays 0, which is what a caller that tests the number then sees. Numeric types
// read their own fixed width and do not consult length.
void File_Wm::ReadAttributeValue(uint16_t type, uint32_t length, uint8_t booleanSize, WideText& text,
                                 uint64_t& number) {
    text.clear();
    number = 0;
    switch (type) {
        case 0:
            ReadUtf16Text(length, text);
            return;
        case 1:
            SkipAtMost(length);
            text = u"(Binary)";
            return;
        case 2: {
            // The width of a boolean depends on the object, not on the type code: the extended
            // content description passes 4, the metadata object 2. A wrong width would shift the
            // reading of all records after it.
            if (booleanSize == 4) {
                uint32_t v = 0;
                ReadUInt32LE(v);
                number = v;
            } else {
                uint16_t v = 0;
                ReadUInt16LE(v);
                number = v;
            }
            text = number != 0 ? u"Yes" : u"No";
            return;
        }
        case 3: {
            uint32_t v = 0;
            ReadUInt32LE(v);
            number = v;
            break;
        }
        case 4:
            ReadUInt64LE(number);
            break;
        case 5: {
            uint16_t v = 0;
            ReadUInt16LE(v);
            number = v;
            break;
        }
        default:
            SkipAtMost(length);
            text = u"(Unknown)";
            return;
    }
    // Reached by the integer types 3, 4 and 5, which leave the switch with break; the other types
    // have set their text and returned.
    text = WoxLib::FormatUInt64(number);
}

// The pair count is rounded up: length 10 gives (10 - 3) / 8 + 1 = 1 pair, length 11 gives 2.
// Length 2 holds the reserved bytes alone and needs its own case, since 2 - 3 would wrap around.
void File_Wm::SkipLeakyBucketPairs(uint32_t length) {
    if (length < 2) {
        SkipAtMost(length);
        return;
    }
    SkipAtMost(2);  // reserved
    // As many pairs (bit rate, buffer window) as begin before the value's end.
    const uint64_t pairs = length > 2 ? (static_cast<uint64_t>(length) - 3) / 8 + 1 : 0;
    SkipAtMost(pairs * 8);
}

void File_Wm::ReadExtendedContentDescription() {
    uint16_t count = 0;
    ReadUInt16LE(count);
    // The declared count is not enough to go on: the loop also ends at the first damage or when
    // the object has no bytes left, so an inflated count adds no empty records.
    for (uint16_t k = 0; k < count && IsElementIntact() && BytesLeft() != 0; ++k) {
        PushElementLevel();
        uint16_t nameLength = 0, type = 0, valueLength = 0;
        WideText name, text;
        uint64_t number = 0;
        ReadUInt16LE(nameLength);
        ReadUtf16Text(nameLength, name);
        ReadUInt16LE(type);
        ReadUInt16LE(valueLength);
        // This one binary value is passed over pair by pair. Its placeholder text never reaches a
        // field, because ApplyExtendedAttribute has the name on its ignore list.
        if (type == 1 && name == u"ASFLeakyBucketPairs") {
            SkipLeakyBucketPairs(valueLength);
            text = u"(Binary)";
        } else {
            ReadAttributeValue(type, valueLength, 4, text, number);
        }
        PopElementLevel();
        // Empty values stop here, so ApplyExtendedAttribute can count on a text of at least one
        // character.
        if (!text.empty()) ApplyExtendedAttribute(name, text, number);
    }
}

// The first match wins, in the order ignore list, rename table, special cases, and names are
// compared exactly. A name added to the table therefore no longer reaches a branch for it further
// down.
void File_Wm::ApplyExtendedAttribute(const WideText& name, const WideText& text, uint64_t number) {
    for (const char16_t* ignored : kIgnoredAttributes) {
        if (name == ignored) return;
    }
    for (const AttributeRow& row : kAttributeFields) {
        if (name == row.Name) {
            FillFieldByName(Stream_General, 0, row.Field, text);
            return;
        }
    }
    if (name == u"AspectRatioX") {
        // Kept for ReadVideoStreamFormat, which uses the pair when both halves are nonzero.
        AspectRatioX = number;
    } else if (name == u"AspectRatioY") {
        AspectRatioY = number;
    } else if (name == u"IsVBR") {
        FillFieldByName(Stream_General, 0, "OverallBitRate_Mode", number != 0 ? u"VBR" : u"CBR");
    } else if (name == u"WM/AlbumArtist") {
        FillFieldByName(Stream_General, 0, "Performer", text, true);
    } else if (name == u"WM/Binary" || name == u"WM/Picture") {
        FillFieldByName(Stream_General, 0, "Cover", u"Y");
    } else if (name == u"WM/Comments") {
        FillFieldByName(Stream_General, 0, "Comment", text, true);
    } else if (name == u"WM/EncodingTime") {
        // The value counts units of 100 ns since 1601, and 10000000 of them make a second:
        // 25000000 becomes 2, the fraction being dropped.
        FillFieldByName(Stream_General, 0, "Encoded_Date", WideText().AssignDateSeconds1601(number / 10000000));
    } else if (name == u"WM/Genre") {
        FillFieldByName(Stream_General, 0, "Genre", text, true);
    } else if (name == u"WM/GenreID") {
        // The genre identifier is a fallback: it is used when no Genre has been filled so far.
        if (GetFieldByName(Stream_General, 0, "Genre").empty()) FillFieldByName(Stream_General, 0, "Genre", text);
    } else if (name == u"WM/Language") {
        LanguageForAll = text;
    } else if (name == u"WM/ToolVersion") {
        // Joins the version to the application already filled, which WM/ToolName supplies through
        // the table: "Encoder" and "9.0" make "Encoder 9.0".
        FillFieldByName(Stream_General, 0, "Encoded_Application",
                        GetFieldByName(Stream_General, 0, "Encoded_Application") + u" " + text, true);
    } else if (name == u"WM/TrackNumber") {
        FillFieldByName(Stream_General, 0, "Track/Position", text, true);
    } else if (name == u"WM/Track") {
        if (GetFieldByName(Stream_General, 0, "Track/Position").empty()) {
            // WM/Track counts from 0, so "0" becomes position 1. Widening before the addition
            // keeps 4294967295 from wrapping to 0. A position that is already there is left alone.
            FillNamedUInt64(Stream_General, 0, "Track/Position", static_cast<uint64_t>(text.ParseUInt32()) + 1);
        }
    } else if (name == u"WM/UniqueFileIdentifier") {
        // An identifier that begins with the separator has an empty first part and is dropped
        // whole.
        if (text[0] == u';') return;
        WideText value = text;
        value.ReplaceText(u";", LibraryConfig::Instance().GetTagSeparator());
        FillFieldByName(Stream_General, 0, "UniqueID", value);
    } else {
        // Names with no rule of their own become General fields under the name found in the file.
        FillFieldByName(Stream_General, 0, name.EncodeLocal().c_str(), text);
    }
}

// Each record names its stream, and its value is stored in that stream's record instead of being
// filled into a field here.
void File_Wm::ReadMetadata() {
    uint16_t count = 0;
    ReadUInt16LE(count);
    // The two halves of an aspect ratio may come in either order, from different records.
    float ratioX = 0, ratioY = 0;
    for (uint16_t k = 0; k < count && IsElementIntact() && BytesLeft() != 0; ++k) {
        PushElementLevel();
        uint16_t streamNumber = 0, nameLength = 0, type = 0;
        uint32_t dataLength = 0;
        WideText name, text;
        uint64_t number = 0;
        SkipBytes(2);
        ReadUInt16LE(streamNumber);
        ReadUInt16LE(nameLength);
        ReadUInt16LE(type);
        ReadUInt32LE(dataLength);
        ReadUtf16Text(nameLength, name);
        ReadAttributeValue(type, dataLength, 2, text, number);
        PopElementLevel();

        WmStreamRecord& record = Streams[streamNumber];
        if (name == u"IsVBR") {
            record.Info["BitRate_Mode"] = number != 0 ? u"VBR" : u"CBR";
        } else if (name == u"AspectRatioX" || name == u"AspectRatioY") {
            (name == u"AspectRatioX" ? ratioX : ratioY) = text.ParseFloat32();
            // Stays 0 until both halves have been seen, which also avoids a division by zero. With
            // 16 and 15 the ratio is about 1.067.
            const float ratio = ratioX != 0 && ratioY != 0 ? ratioX / ratioY : 0;
            // Texts too large for a float give no ratio at all.
            if (std::isfinite(ratio) && ratio > 0) record.Info["PixelAspectRatio"] = WoxLib::FormatFloat32(ratio, 3);
        } else if (name == u"DeviceConformanceTemplate") {
            // Kept when it has an "@" with something beside it: "MP@ML" passes, a lone "@" or a
            // text without one does not.
            if (text != u"@" && text.find(u'@') != WideText::npos) record.Info["Format_Profile"] = text;
        } else if (name == u"WM/WMADRCPeakReference" || name == u"WM/WMADRCAverageReference" ||
                   name == u"WM/WMADRCAverageTarget" || name == u"WM/WMADRCPeakTarget") {
            // Loudness references of the encoder: nothing a user needs.
        } else {
            const std::string key = name.EncodeLocal();
            // The limit holds for new names only, so a stream at kMostStreamAttributes can still
            // have an existing value replaced while its map stops growing.
            if (!key.empty() && (record.Info.size() < kMostStreamAttributes || record.Info.count(key) != 0)) {
                record.Info[key] = text;
            }
        }
    }
}

// Three blocks, each behind its own 32-bit length, are passed over to move the cursor; no field is
// filled.
void File_Wm::ReadContentBranding() {
    uint32_t length = 0;
    SkipBytes(4);  // banner image type
    for (int k = 0; k < 3 && IsElementIntact(); ++k) {  // banner image, banner URL, copyright URL
        ReadUInt32LE(length);
        SkipBytes(length);
    }
}

void File_Wm::ReadContentEncryption() {
    uint32_t length = 0;
    ReadUInt32LE(length);
    SkipAtMost(length);  // secret data
    ReadUInt32LE(length);
    SkipBytes(length);  // protection type
    ReadUInt32LE(length);
    SkipBytes(length);  // key identifier
    ReadUInt32LE(length);
    if (!IsElementIntact()) return;
    // The string below is built straight from the buffer, without a Read method, so the length has
    // to be checked against the remaining bytes first.
    if (length > BytesLeft()) {
        DistrustElement();
        return;
    }
    // The current position is the sum of the element's place in the buffer and the cursor inside
    // the element. As nothing moves that cursor here, the next line does it by hand.
    const std::string url(reinterpret_cast<const char*>(BufferData + BufferCursor + ElementCursor), length);
    ElementCursor += length;
    // Passing c_str() ends the text at the first zero byte, so a stored terminator does not become
    // part of the field.
    FillFieldByName(Stream_General, 0, "Encryption", WideText().AssignLocal(url.c_str()));
}

void File_Wm::ReadExtendedContentEncryption() {
    uint32_t length = 0;
    ReadUInt32LE(length);
    SkipAtMost(length);
}

// The signature is passed over by its declared length and not verified.
void File_Wm::ReadDigitalSignature() {
    uint32_t length = 0;
    SkipBytes(4);  // signature type
    ReadUInt32LE(length);
    SkipAtMost(length);
}

}  // namespace LumoraLib
