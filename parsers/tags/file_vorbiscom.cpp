// File_VorbisCom: the vendor string as encoding library, name, version and date, and every
// comment as a field.
#include "parsers/tags/file_vorbiscom.h"

#include <cctype>
#include <cstring>

#include "parsers/containers/file_riff.h"
#include "parsers/tags/file_id3v2.h"
#include "parsers/tags/tag_text.h"

namespace LumoraLib {

using WoxLib::WideText;

// Reads one comment block of the Vorbis kind, which is a vendor string, a comment count and
// length-prefixed KEY=value texts, and turns it into stream fields. ParseBufferChunk hands the
// bytes at the cursor to ParseStructure, which checks the lengths, makes the streams, and then
// calls ReadVendor once and ReadComment for each comment. The streams must exist first, because
// both fill stream 0 of the kinds held in FileStreamKind, TrackStreamKind and CodecStreamKind.
// Comments are taken in stored order and that order matters: some are compared with fields filled
// earlier, and a chapter name uses the time kept in ChapterTimeText by a comment before it.
File__Analyze* CreateFileVorbisCom() { return new File_VorbisCom(); }

namespace {

// In kVendors the Key must equal the whole string; in kGTune3Vendors it is only the end of it.
// Version and Date are copied to the fields as they stand, so they are written in their final
// form.
struct VendorRow {
    const char16_t* Key;  // the vendor string without its ";"
    const char16_t* Version;
    const char16_t* Date;
};

// A hit here skips the general parsing in ReadVendor. The rows give no name; that comes from the
// text tests at the end of ReadVendor.
constexpr VendorRow kVendors[] = {
    {u"Xiphophorus libVorbis I 20000508", u"1.0 Beta 1/2", u"UTC 2000-05-08"},
    {u"Xiphophorus libVorbis I 20001031", u"1.0 Beta 3", u"UTC 2000-10-31"},
    {u"Xiphophorus libVorbis I 20010225", u"1.0 Beta 4", u"UTC 2001-02-25"},
    {u"Xiphophorus libVorbis I 20010615", u"1.0 RC1", u"UTC 2001-06-15"},
    {u"Xiphophorus libVorbis I 20010813", u"1.0 RC2", u"UTC 2001-08-13"},
    {u"Xiphophorus libVorbis I 20010816 (gtune 1)", u"1.0 RC2 (GTune 1)", u"UTC 2001-08-16"},
    {u"Xiphophorus libVorbis I 20011014 (GTune 2)", u"1.0 RC2 (GTune 2)", u"UTC 2001-10-14"},
    {u"Xiphophorus libVorbis I 20011217", u"1.0 RC3", u"UTC 2001-12-17"},
    {u"Xiphophorus libVorbis I 20011231", u"1.0 RC3", u"UTC 2001-12-31"},
    {u"Xiph.Org libVorbis I 20020717", u"1.0", u"UTC 2002-07-17"},
    {u"Xiph.Org libVorbis I 20030308", u"1.0.1 (CVS)", u"UTC 2003-03-08"},
    {u"Xiph.Org libVorbis I 20030909", u"1.0.1", u"UTC 2003-09-09"},
    {u"Xiph.Org libVorbis I 20031230 (1.0.1)", u"1.0.1 (CVS)", u"UTC 2003-12-30"},
    {u"AO aoTuV b2 [20040420] (based on Xiph.Org's 1.0.1)", u"Beta 2", u"UTC 2004-04-20"},
    {u"Xiph.Org libVorbis I 20040629", u"1.1", u"UTC 2004-06-29"},
    {u"Xiph.Org libVorbis I 20040920", u"1.1 (with impulse_trigger_profile)", u"UTC 2004-09-20"},
    {u"AO aoTuV b3 [20041120] (based on Xiph.Org's libVorbis)", u"Beta 3", u"UTC 2004-11-20"},
    {u"Xiph.Org libVorbis I 20050304", u"1.1.1/1.1.2", u"UTC 2005-03-04"},
    {u"AO aoTuV b4 [20050617] (based on Xiph.Org's libVorbis)", u"Beta 4", u"UTC 2005-06-17"},
    {u"BS Lancer [20050709] (based on aoTuV b4 [20050617])", u"(aoTuV Beta 4)", u"UTC 2005-07-09"},
    {u"AO aoTuV b4a [20051105] (based on Xiph.Org's libVorbis)", u"Beta 4.5", u"UTC 2005-11-05"},
    {u"AO aoTuV b4b [20051117] (based on Xiph.Org's libVorbis)", u"Beta 4.51", u"UTC 2005-11-17"},
    {u"BS Lancer [20051121] (based on aoTuV b4b [20051117])", u"(aoTuV Beta 4.51)", u"UTC 2005-11-21"},
    {u"AO aoTuV pre-beta5 [20060321] (based on Xiph.Org's libVorbis)", u"Beta 5 (preBeta)", u"UTC 2006-03-21"},
    {u"AO aoTuV b5 [20061024] (based on Xiph.Org's libVorbis)", u"Beta 5", u"UTC 2006-10-24"},
    {u"Xiph.Org libVorbis I 20070622", u"1.2", u"UTC 2007-06-22"},
};

// The GTune 3 builds name their builder's web site between "Xiph.Org/" and the rest: they are
// known by that start and their own end, whatever the site.
constexpr VendorRow kGTune3Vendors[] = {
    {u" libVorbis I 20020717 (GTune 3, beta 1)", u"1.0 (GTune 3 Beta 1)", u"UTC 2002-07-17"},
    {u" libVorbis I 20030909 (GTune 3, beta 2) EXPERIMENTAL", u"1.0 (GTune 3 Beta 2)", u"UTC 2003-09-09"},
    {u" libVorbis I 20031230 (GTune 3, beta 2)", u"1.0.1 (GTune 3 Beta 2)", u"UTC 2003-12-30"},
};

// The length test comes first, so that size() - n cannot wrap for a text shorter than the suffix.
bool EndsWith(const WideText& t, const char16_t* suffix) {
    const size_t n = std::char_traits<char16_t>::length(suffix);
    return t.size() >= n && t.compare(t.size() - n, n, suffix) == 0;
}

bool StartsWith(const WideText& t, const char16_t* prefix) {
    const size_t n = std::char_traits<char16_t>::length(prefix);
    return t.size() >= n && t.compare(0, n, prefix) == 0;
}
bool Contains(const WideText& t, const char16_t* part) { return t.find(part) != WideText::npos; }

// Lengths and counts are little-endian. There is no bounds check here: the caller must know that
// four bytes are left.
uint32_t ReadU32(const uint8_t* b) { return ReadLE32(b); }

// Milliseconds since 1601 from 100-nanosecond ticks.
WideText DateFromTicks(const WideText& value) {
    WideText out;
    // A millisecond is 10000 ticks, so 25000000 ticks become 2500 ms; what is left below a
    // millisecond is dropped.
    out.AssignDateMs1601(value.ParseUInt64() / 10000);
    return out;
}

}  // namespace

File_VorbisCom::File_VorbisCom() { ParserLabel = u"VorbisCom"; }

// The first buffer that has bytes must hold the whole block: ParseStructure either rejects or
// finishes on it and never waits for more.
void File_VorbisCom::ParseBufferChunk() {
    const uint64_t available = BytesAtCursor(*this);
    if (available == 0) return;
    ParseStructure(BufferData + BufferCursor, available);
    ElementCursor = available;
}

// Layout: a 4-byte vendor length, the vendor, a 4-byte comment count, then each comment as a
// 4-byte length and its text. Eight bytes are the least possible, an empty vendor and a count of
// 0. Bytes after the last counted comment are ignored.
void File_VorbisCom::ParseStructure(const uint8_t* data, uint64_t size) {
    if (size < 8) {
        Reject();
        return;
    }
    const uint64_t vendorLength = ReadU32(data);
    // Every length is checked against what remains: a vendor that runs past the data is no
    // comment structure.
    if (vendorLength > size - 4 || size - 4 - vendorLength < 4) {
        Reject();
        return;
    }
    const WideText vendor = DecodeTagText(data + 4, static_cast<size_t>(vendorLength));
    uint64_t pos = 4 + vendorLength;
    uint32_t count = ReadU32(data + pos);
    pos += 4;

    // Past this point nothing rejects the block: a comment list that is cut short still ends
    // filled and finished, with the comments read so far.
    MarkAccepted();
    if (CountStreamsOrFields(Stream_General, kNone) == 0) AddStream(Stream_General);
    if (CodecStreamKind != Stream_General) AddStream(CodecStreamKind);
    // When track and codec share a kind, one stream serves both; without the second test a
    // duplicate would be added.
    if (TrackStreamKind != Stream_General && TrackStreamKind != CodecStreamKind) AddStream(TrackStreamKind);
    ReadVendor(vendor);

    // Both the count and the remaining bytes bound the loop, so a count far too large ends with
    // the data. An empty comment still moves pos by its four length bytes.
    while (count != 0 && size - pos >= 4) {
        const uint64_t length = ReadU32(data + pos);
        pos += 4;
        // pos never exceeds size, so size - pos cannot wrap, whereas testing pos + length would
        // need care with overflow.
        if (length > size - pos) break;  // a comment cut by the end of the data is not read
        --count;
        const uint8_t* text = data + pos;
        pos += length;
        ReadComment(DecodeTagText(text, static_cast<size_t>(length)));
    }
    MarkFilled();
    MarkFinished();
}

// Tries the exact table, then the GTune 3 endings, and only then takes the text apart. An empty
// version is the sign that nothing has matched yet.
void File_VorbisCom::ReadVendor(const WideText& vendorIn) {
    WideText vendor = vendorIn;
    // A stream that is not audio is not described as encoded by libVorbis: with the vendor
    // cleared, the lookups and name tests below find nothing.
    if (CodecStreamKind != Stream_Audio && StartsWith(vendor, u"Xiph.Org libVorbis")) vendor.clear();
    WideText name, version, date;
    WideText key = vendor;
    // Only the lookup key loses its semicolons. The vendor keeps them for the Encoded_Library
    // field and for the "AO; aoTuV" and "BS; Lancer" tests below.
    key.ReplaceText(u";", u"", 0, WoxLib::kTextReplaceAll);
    for (const VendorRow& row : kVendors) {
        if (key == row.Key) {
            version = row.Version;
            date = row.Date;
            break;
        }
    }
    if (version.empty() && StartsWith(key, u"Xiph.Org/")) {
        for (const VendorRow& row : kGTune3Vendors) {
            // The 9 used below is the length of "Xiph.Org/". The size must be greater than 9 + n,
            // so at least one character stands between the two parts.
            const size_t n = std::char_traits<char16_t>::length(row.Key);
            // The site name stands between the two parts and holds no space.
            if (EndsWith(key, row.Key) && key.size() > 9 + n &&
                key.substr(9, key.size() - 9 - n).find(u' ') == WideText::npos) {
                version = row.Version;
                date = row.Date;
                break;
            }
        }
    }
    if (version.empty() && !vendor.empty()) {
        const size_t sep = vendor.find(u" I ");
        bool parsed = true;
        if (sep != WideText::npos) {
            name = vendor.substr(0, sep);
            date = vendor.substr(sep + 3);
            if (date.size() > 9) {
                version = date.substr(9);
                if (version.find(u'(') == WideText::npos) {
                    for (char16_t& c : version)
                        if (c == u' ') c = u'.';
                    // Cut to the eight digits, so that the date is rewritten as a UTC date below.
                    date.resize(8);
                }
            }
        } else if (vendor.size() >= 10 && WideText(vendor.substr(vendor.size() - 8)).ParseUInt32() > 20000000) {
            // Form "name version date": "reference libFLAC 1.2.1 20070917" is first split into
            // "reference libFLAC 1.2.1" and 20070917, dropping the character between them.
            name = vendor.substr(0, vendor.size() - 9);
            date = vendor.substr(vendor.size() - 8);
            const size_t space = name.rfind(u' ');
            // The last word is a version only if it starts with a digit and has at least two
            // characters; otherwise it stays in the name.
            if (!name.empty() && space != WideText::npos && space + 2 < name.size() && name[space + 1] >= u'0' &&
                name[space + 1] <= u'9') {
                version = name.substr(space + 1);
                name.resize(space);
            }
        } else if (Contains(vendor, u"aoTuV ")) {
            name = u"aoTuV";
            version = vendor.ExtractBetween(u"aoTuV ", u"[");
            date = vendor.ExtractBetween(u"[", u"]");
        } else if (Contains(vendor, u"Lancer ")) {
            name = u"Lancer";
            date = vendor.ExtractBetween(u"[", u"]");
        } else {
            parsed = false;
        }
        if (parsed) {
            // Must come before the date is rewritten: "Xiph.Org libVorbis I 20090709" gets the
            // version 20090709 and the date "UTC 2009-07-09".
            if (version.empty()) version = date;
            if (date.size() == 8) date = u"UTC " + date.substr(0, 4) + u"-" + date.substr(4, 2) + u"-" + date.substr(6, 2);
        }
    }
    // These tests also run after a table hit, which sets no name, and they replace a longer parsed
    // one: "reference libFLAC" becomes "libFLAC". When several match, the last one wins.
    if (Contains(vendor, u"libFLAC")) name = u"libFLAC";
    if (Contains(vendor, u"libVorbis I")) name = u"libVorbis";
    if (Contains(vendor, u"libTheora I")) name = u"libTheora";
    if (StartsWith(vendor, u"AO; aoTuV")) name = u"aoTuV";
    if (StartsWith(vendor, u"BS; Lancer")) name = u"Lancer";

    const StreamKind k = CodecStreamKind;
    FillFieldByName(k, 0, "Encoded_Library", vendor);
    FillFieldByName(k, 0, "Encoded_Library/Name", name);
    FillFieldByName(k, 0, "Encoded_Library/Version", version);
    FillFieldByName(k, 0, "Encoded_Library/Date", date);
}

// The text is split at its first "=", so later ones stay in the value. A comment with no "=" or
// with nothing before it is dropped. The upper-case key is used for matching; rawKey keeps the
// stored spelling for names not known here.
void File_VorbisCom::ReadComment(const WideText& comment) {
    const size_t equal = comment.find(u'=');
    const WideText rawKey = equal == WideText::npos ? WideText() : comment.substr(0, equal);
    const WideText value = equal == WideText::npos ? WideText() : comment.substr(equal + 1);
    WideText key = rawKey;
    key.UppercaseAll();
    if (key.empty()) return;

    const StreamKind F = FileStreamKind, T = TrackStreamKind, C = CodecStreamKind;
    // Skips empty values, so a comment such as "TITLE=" leaves the field as it is, even when
    // replace is set.
    auto fill = [this](StreamKind kind, const char* field, const WideText& v, bool replace = false) {
        if (!v.empty()) FillFieldByName(kind, 0, field, v, replace);
    };
    // Avoids repeating what another comment already gave: an ARTIST equal to the Performer field
    // is not filled again.
    auto fillIfDiffers = [&](StreamKind kind, const char* field) {
        if (value != GetFieldByName(kind, 0, field)) fill(kind, field, value);
    };
    // Rewrites the text as a number with a fixed count of decimals, two for gains and six for
    // peaks, and replaces the earlier value. It does not go through fill, so an empty value is not
    // skipped.
    auto number = [&](StreamKind kind, const char* field, uint8_t decimals) {
        FillFieldByName(kind, 0, field, WoxLib::FormatFloat64(value.ParseFloat64(), decimals), true);
    };

    struct Row {
        const char16_t* Key;
        int Kind;  // 0 file, 1 track, 2 codec
        const char* Field;
    };
    static const Row kPlain[] = {
        {u"ALBUM", 0, "Album"}, {u"ALBUM_COMMENT", 0, "Comment"}, {u"AUTHOR", 0, "WrittenBy"},
        {u"CLASS", 0, "ContentType"}, {u"COMPOSER", 0, "Composer"}, {u"COMMENT", 0, "Comment"},
        {u"COMMENTS", 0, "Comment"}, {u"CONDUCTOR", 0, "Conductor"}, {u"CONTACT", 0, "Publisher"},
        {u"COPYRIGHT", 0, "Copyright"}, {u"DESCRIPTION", 0, "Description"}, {u"ENCODEDBY", 0, "EncodedBy"},
        {u"ENCODER", 0, "Encoded_Application"}, {u"ENCODED_USING", 0, "Encoded_Application"},
        {u"ENCODER_URL", 0, "Encoded_Application/Url"}, {u"GENRE", 0, "Genre"}, {u"ISRC", 1, "ISRC"},
        {u"LABEL", 0, "Label"}, {u"LICENCE", 0, "TermsOfUse"}, {u"LYRICS", 0, "Lyrics"},
        {u"LOCATION", 0, "Recorded/Location"}, {u"MUSICBRAINZ_SORTNAME", 0, "Performer/Sort"},
        {u"ORGANIZATION", 0, "Producer"}, {u"PERFORMER", 0, "Performer"}, {u"RATING", 1, "Rating"},
        {u"TITLE", 0, "Title"}, {u"TOTALTRACKS", 0, "Track/Position_Total"},
        {u"TOTALDISCS", 0, "Part/Position_Total"}, {u"TRACK_COMMENT", 1, "Comment"},
        {u"TRACKNUMBER", 1, "Track/Position"}, {u"TRACKTOTAL", 1, "Track/Position_Total"},
        {u"VERSION", 0, "Track/More"}, {u"BPM", 0, "BPM"}};
    // Returning here keeps these names from the last branch, which would store them as fields
    // under their own name.
    static const char16_t* const kIgnored[] = {u"BUYCDURL", u"DISCID", u"MUSICBRAINZ_ALBUMID",
                                               u"MUSICBRAINZ_ALBUMARTISTID", u"MUSICBRAINZ_ARTISTID",
                                               u"MUSICBRAINZ_TRACKID", u"MUSICBRAINZ_DISCID",
                                               u"REPLAYGAIN_REFERENCE_LOUDNESS", u"COVERARTCOUNT"};
    for (const char16_t* ignored : kIgnored)
        if (key == ignored) return;
    // Whole-key matches come before the prefix tests further down.
    for (const Row& row : kPlain) {
        if (key == row.Key) {
            fill(row.Kind == 0 ? F : row.Kind == 1 ? T : C, row.Field, value);
            return;
        }
    }
    if (key == u"ADDED_TIMESTAMP") fill(F, "Added_Date", DateFromTicks(value));
    else if (key == u"FIRST_PLAYED_TIMESTAMP") fill(F, "Played_First_Date", DateFromTicks(value));
    else if (key == u"LAST_PLAYED_TIMESTAMP") fill(T, "Played_Last_Date", DateFromTicks(value));
    else if (key == u"ALBUM ARTIST" || key == u"ALBUMARTIST") fillIfDiffers(F, "Album/Performer");
    else if (key == u"ARTIST") fillIfDiffers(F, "Performer");
    else if (key == u"DATE") fill(F, "Recorded_Date", value, true);
    else if (key == u"DISC" || key == u"DISCNUMBER") fill(F, "Part", value, true);
    else if (key == u"ENSEMBLE") {
        if (value != GetFieldByName(F, 0, "Performer")) fill(F, "Accompaniment", value);
    } else if (key == u"LANGUAGE") {
        // "English [en]" is stored as "en"; a value without brackets is stored whole.
        const WideText inBrackets = value.ExtractBetween(u"[", u"]");
        if (StartsWith(value, u"Director")) fill(C, "Language_More", value);
        else fill(C, "Language", inBrackets.empty() ? value : inBrackets);
    } else if (key == u"LWING_GAIN") number(T, "ReplayGain_Gain", 2);
    else if (key == u"PLAY_COUNT") FillNamedUInt64(T, 0, "Played_Count", value.ParseUInt64());
    else if (key == u"REPLAYGAIN_ALBUM_GAIN") number(F, "Album_ReplayGain_Gain", 2);
    else if (key == u"REPLAYGAIN_ALBUM_PEAK") number(F, "Album_ReplayGain_Peak", 6);
    else if (key == u"REPLAYGAIN_TRACK_GAIN") number(C, "ReplayGain_Gain", 2);
    else if (key == u"REPLAYGAIN_TRACK_PEAK") number(C, "ReplayGain_Peak", 6);
    else if (key == u"YEAR") fillIfDiffers(F, "Recorded_Date");
    else if (key == u"WAVEFORMATEXTENSIBLE_CHANNEL_MASK") {
        // Takes hexadecimal digits after a lower-case "0x" and stops at the first other character.
        // "0x3F" gives 3, then 3 * 16 + 15 = 63.
        if (value.size() > 2 && value[0] == u'0' && value[1] == u'x') {
            uint64_t mask = 0;
            size_t digits = 0;
            // Eight digits at most, so the mask fits the 32 bits it is cast to below.
            for (size_t i = 2; i < value.size() && digits < 8; ++i, ++digits) {
                const char16_t c = value[i];
                const int d = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'A' && c <= u'F' ? c - u'A' + 10
                              : c >= u'a' && c <= u'f' ? c - u'a' + 10 : -1;
                if (d < 0) break;
                mask = (mask << 4) | static_cast<uint64_t>(d);
            }
            // No Audio stream is made for the mask: without one, or without a single digit, it is
            // dropped.
            if (digits != 0 && CountStreamsOrFields(Stream_Audio, kNone) != 0) {
                const uint32_t m = static_cast<uint32_t>(mask);
                FillFieldByName(Stream_Audio, 0, "ChannelPositions", WideText::FromUtf8(FormatChannelPositions(m)));
                FillFieldByName(Stream_Audio, 0, "ChannelPositions/String2", WideText::FromUtf8(FormatChannelCounts(m)));
            }
        }
    } else if (StartsWith(key, u"COVERART")) {
        // Any other key starting with COVERART, such as COVERART itself, ends in this branch
        // without a field and does not reach the last one.
        if (StartsWith(key, u"COVERARTMIME")) fill(Stream_General, "Cover_Mime", value);
        else if (StartsWith(key, u"COVERARTFILELINK")) fill(Stream_General, "Cover_Data", u"file://" + value);
        else if (StartsWith(key, u"COVERARTTYPE")) fill(Stream_General, "Cover_Type", NamePictureType(value.ParseUInt8()));
    } else if (StartsWith(key, u"CHAPTER")) {
        // The begin position is written only when the Menu is created here; the end position is
        // counted anew after each chapter comment.
        if (CountStreamsOrFields(Stream_Menu, kNone) == 0) {
            AddStream(Stream_Menu);
            FillNamedUInt64(Stream_Menu, 0, "Chapters_Pos_Begin", CountStreamsOrFields(Stream_Menu, 0), true);
        }
        if (Contains(key, u"NAME")) {
            // Chapters come as pairs: CHAPTER001=00:00:00.000 is kept, then CHAPTER001NAME=Intro
            // adds a Menu field named 00:00:00.000 with the value Intro. The numbers in the keys
            // are not compared, so a name takes the latest time, and a name before any time is
            // dropped.
            if (!ChapterTimeText.empty()) FillTagFieldByName(*this, Stream_Menu, ChapterTimeText.EncodeUtf8(), value);
        } else {
            ChapterTimeText = value;
        }
        FillNamedUInt64(Stream_Menu, 0, "Chapters_Pos_End", CountStreamsOrFields(Stream_Menu, 0), true);
    } else {
        // Names not known here are kept as General fields, in the spelling they have in the data.
        FillTagFieldByName(*this, Stream_General, rawKey.EncodeUtf8(), value);
    }
}

}  // namespace LumoraLib
