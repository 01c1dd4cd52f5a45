// File_Mk: segment information, tags (to fields of the General stream or of a track),
// chapters (one Menu stream per edition) and attachments.
#include "engine/library_config.h"
#include "parsers/containers/file_mk.h"
#include "parsers/containers/file_mk_internal.h"
#include "util/unsigned128.h"

namespace LumoraLib {

namespace {

// 2001-01-01 00:00:00 UTC in seconds since 1970.
constexpr int64_t kMatroskaEpoch = 978307200;

// Tag is compared exactly, case included, with a name from the tag path; Field is the text put in
// its place.
struct Rename {
    const char16_t* Tag;
    const char16_t* Field;
};

// Weighed against the outermost name alone: a nested tag called BPS is kept, while any string
// under an outer BPS is dropped with it.
const char16_t* const kDroppedTags[] = {u"BITSPS", u"BPS", u"COMPATIBLE_BRANDS", u"FPS",
                                        u"MAJOR_BRAND", u"MINOR_VERSION", u"STEREO_MODE"};
const Rename kFirstNameRenames[] = {
    {u"ARTIST", u"Performer"},
    {u"CREATION_TIME", u"Encoded_Date"},
    {u"DATE_DIGITIZED", u"Mastered_Date"},
    {u"ENCODED_BY", u"EncodedBy"},
    {u"ENCODER", u"Encoded_Library"},
    {u"LANGUAGE", u"Language"},
    {u"ORIGINAL_MEDIA_TYPE", u"OriginalSourceForm"},
    {u"TERMS_OF_USE", u"TermsOfUse"},
};
// For the second and deeper names of a path; an outermost COMMENT is not looked up here.
const Rename kLaterNameRenames[] = {{u"BARCODE", u"BarCode"}, {u"COMMENT", u"Comment"}, {u"URL", u"Url"}};

}  // namespace

void File_Mk::ReadDateUtc() {
    if (ElementLength - ElementCursor < 8) return;
    uint64_t bits = 0;
    ReadUInt64BE(bits);
    if (!IsElementIntact()) return;
    // The value is signed nanoseconds from the 2001 epoch, so dates before 2001 are negative.
    // 86400000000000 gives 86400 + 978307200 = 978393600.
    const int64_t seconds = static_cast<int64_t>(bits) / 1000000000 + kMatroskaEpoch;
    // The date is passed on as 32 unsigned bits: a time before 1970 or past that range would wrap
    // to a wrong date, so none is filled.
    if (seconds < 0 || seconds > 0xFFFFFFFFLL) return;
    FillFieldByName(Stream_General, 0, "Encoded_Date", WideText().AssignDateSeconds1970(static_cast<uint32_t>(seconds)));
}

// Takes 16 bytes as one 128-bit number, or 1 to 8 bytes as a plain integer; any other size leaves
// the General stream without an ID from here.
void File_Mk::ReadSegmentUid() {
    const uint64_t size = ElementLength - ElementCursor;
    WoxLib::Unsigned128 value;
    if (size == 16) {
        ReadUInt128BE(value);
    } else if (size >= 1 && size <= 8) {
        value = WoxLib::Unsigned128(ReadUInteger());
    } else {
        return;
    }
    if (!IsElementIntact()) return;
    const WideText decimal = WideText::FromUtf8(value.FormatRadix(10));
    FillFieldByName(Stream_General, 0, "UniqueID", decimal);
    // Decimal, then hexadecimal: 16 reads "16 (0x10)".
    FillFieldByName(Stream_General, 0, "UniqueID/String",
                    decimal + WideText(u" (0x") + WideText::FromUtf8(value.FormatRadix(16)) + WideText(u")"));
}

void File_Mk::ReadTagName() {
    const WideText name = ReadUtf8Text();
    if (!IsElementIntact() || ElementDepth < 5) return;
    // The path keeps one name per nesting level. Depth 5 empties it and stores the outermost name;
    // depth 6 keeps that one and replaces what followed. The depth check above keeps the
    // subtraction from wrapping.
    TagNamePath.resize(ElementDepth - 5);
    TagNamePath.push_back(name);
}

// Files the string under the path ReadTagName left, so the name has to be read before its string.
void File_Mk::ReadTagString() {
    WideText value = ReadUtf8Text();
    if (!IsElementIntact() || TagNamePath.empty()) return;
    // A reference: the rename below stays in TagNamePath, and nested names read later build on the
    // field name.
    WideText& first = TagNamePath.front();
    for (const char16_t* dropped : kDroppedTags) {
        if (first == dropped) return;
    }
    for (const Rename& rename : kFirstNameRenames) {
        if (first != rename.Tag) continue;
        // Has to be tested before first is overwritten by the field name.
        if (first == u"CREATION_TIME" || first == u"DATE_DIGITIZED") value = WideText(u"UTC ") + value;
        first = rename.Field;
        break;
    }
    WideText name = first;
    // Joins the levels with slashes: ARTIST holding URL becomes "Performer/Url".
    for (size_t i = 1; i < TagNamePath.size(); ++i) {
        for (const Rename& rename : kLaterNameRenames) {
            if (TagNamePath[i] == rename.Tag) TagNamePath[i] = rename.Field;
        }
        name += u'/';
        name += TagNamePath[i];
    }

    StreamKind kind = Stream_General;
    uint64_t pos = 0;
    // Without a usable track UID, or when no stream carries it, the tag goes to General.
    if (TagTrackUid != kUnknown && TagTrackUid != 0) {
        const WideText uid = WideText().AssignUInt64(TagTrackUid);
        static const StreamKind kKinds[] = {Stream_Video, Stream_Audio, Stream_Text, Stream_Chapters, Stream_Image, Stream_Menu};
        for (StreamKind candidate : kKinds) {
            const uint64_t count = CountStreamsOrFields(candidate);
            for (uint64_t i = 0; i < count; ++i) {
                // The search goes on after a match, so the last stream with this UID gets the tag.
                if (GetFieldByName(candidate, i, "UniqueID") == uid) {
                    kind = candidate;
                    pos = i;
                }
            }
        }
    }
    CurrentStreamKind = kind;
    CurrentStreamPos = pos;
    FillFieldByName(kind, pos, name.EncodeUtf8().c_str(), value, true);
}

void File_Mk::OutputChapters() {
    if (TimecodeScale == 0) return;
    LibraryConfig& config = LibraryConfig::Instance();
    for (const MkEdition& edition : Editions) {
        const uint64_t pos = AddStream(Stream_Menu);
        // A refused stream ends the output for the remaining editions too.
        if (pos == kNone) return;
        // The field counts before and after the loop bracket the chapter rows, so both fills must
        // stay on their side of it.
        FillFieldByName(Stream_Menu, pos, "Chapters_Pos_Begin", WideText().AssignUInt64(CountStreamsOrFields(Stream_Menu, pos)), true);
        for (const MkChapter& chapter : edition.Chapters) {
            // All bits set marks a chapter without a start time, which has no name to be filled
            // under.
            if (chapter.StartTime == ~static_cast<uint64_t>(0)) continue;
            WideText value;
            for (const MkChapterDisplay& display : chapter.Displays) {
                if (!display.Language.empty()) {
                    value += config.LookupIso639Short(display.Language);
                    value += u':';
                }
                value += display.String;
                value += u" - ";
            }
            // Cuts the last " - ": "en:Intro - fr:Debut - " loses three characters. A chapter
            // without displays has an empty value, which the check protects from wrapping.
            if (value.size() >= 3) value.resize(value.size() - 3);
            // The start time in milliseconds is the field's name: 90000000000 becomes 90000.
            // TimecodeScale is not applied to it.
            const std::string name = WideText().AssignDurationMs(chapter.StartTime / 1000000).EncodeUtf8();
            FillFieldByName(Stream_Menu, pos, name.c_str(), value);
        }
        FillFieldByName(Stream_Menu, pos, "Chapters_Pos_End", WideText().AssignUInt64(CountStreamsOrFields(Stream_Menu, pos)), true);
    }
}

void File_Mk::OutputAttachments() {
    for (const WideText& text : Attachments) {
        // The lowercase copy serves the search only; the field gets the text as it was read.
        // "Front Cover.jpg" goes to Cover, "font.ttf" to Attachment.
        WideText lower = text;
        lower.LowercaseAll();
        FillFieldByName(Stream_General, 0, lower.find(u"cover") != WideText::npos ? "Cover" : "Attachment", text);
    }
}

}  // namespace LumoraLib
