// File_Id3v2::MapFrameToFields: which frame lands in which field, and the small conversions
// on the way (genres, positions with totals, dates, player-specific user texts).
#include <cstring>

#include "engine/library_config.h"
#include "parsers/tags/file_id3v2.h"
#include "parsers/tags/tag_text.h"
#include "util/wide_text_list.h"

namespace LumoraLib {

using WoxLib::WideText;

namespace {

// Decides which field each frame fills and converts its text on the way. MapFrameToFields takes
// the identifier, version and texts left by the frame readers, tries a custom mapping first, then
// the frames with a description, and last a table whose rows pair identifiers with a field and a
// rule. Most results go straight to General or Audio fields, but year, date and time are stored in
// members that are joined into one date after all frames are read.
constexpr uint32_t Id4(const char* s) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8) | static_cast<uint8_t>(s[3]);
}
// Uses the low 24 bits, as ParseTag does for version 2.2: "TAL" becomes 0x54414C.
constexpr uint32_t Id3(const char* s) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8) | static_cast<uint8_t>(s[2]);
}

// Year, Date and Time only store parts for FillRecordedDateFromParts, Nothing ends the search
// without filling a field, and the other rules write at once.
enum class Rule { Plain, Genre, Position, Timestamp, Date, Time, Year, Language, Nothing };

// A null identifier means that the row never matches that version. The field is null for the rules
// that do not write one.
struct Mapping {
    const char* V34;  // identifier of versions 2.3 / 2.4 (null: none)
    const char* V22;  // identifier of version 2.2 (null: none)
    Rule How;
    const char* Field;  // the General field (Audio for Language); for Position: the stem
};

// The search stops at the first matching row. Where the versions differ in meaning, the frame has
// two rows: TPE2 fills "Album/Performer", but TP2 fills "Accompaniment". A frame with no row fills
// nothing.
constexpr Mapping kTextAndUrlFrames[] = {
    {"TALB", "TAL", Rule::Plain, "Album"},
    {"TBPM", "TBP", Rule::Plain, "BPM"},
    {"TCMP", nullptr, Rule::Plain, "Compilation"},
    {"TCOM", "TCM", Rule::Plain, "Composer"},
    {"TCON", "TCO", Rule::Genre, "Genre"},
    {"TCOP", "TCR", Rule::Plain, "Copyright"},
    {"TDAT", "TDA", Rule::Date, nullptr},
    {"TDEN", nullptr, Rule::Timestamp, "Encoded_Date"},
    {"TDOR", "TOR", Rule::Timestamp, "Original/Released_Date"},
    {"TORY", nullptr, Rule::Timestamp, "Original/Released_Date"},
    {"TDRC", nullptr, Rule::Timestamp, "Recorded_Date"},
    {"TDRL", nullptr, Rule::Timestamp, "Released_Date"},
    {"TDTG", nullptr, Rule::Timestamp, "Tagged_Date"},
    {"TRDA", "TRD", Rule::Timestamp, "Recorded_Date"},
    {"TENC", "TEN", Rule::Plain, "Encoded_Library"},
    {"TEXT", "TXT", Rule::Plain, "Lyricist"},
    {"TFLT", "TFT", Rule::Plain, "File type"},
    {"TIME", "TIM", Rule::Time, nullptr},
    {"TIPL", nullptr, Rule::Plain, "ThanksTo"},
    {"TIT1", "TT1", Rule::Plain, "Grouping"},
    {"TIT2", "TT2", Rule::Plain, "Track"},
    {"TIT3", "TT3", Rule::Plain, "Track/More"},
    {"TKEY", "TKE", Rule::Plain, "Initial key"},
    {"TLAN", "TLA", Rule::Language, "Language"},
    {"TMCL", nullptr, Rule::Plain, "Musician Credit List"},
    {"TMED", nullptr, Rule::Plain, "Media Type"},
    {nullptr, "TMT", Rule::Plain, "Media type"},
    {"TMOO", nullptr, Rule::Plain, "Mood"},
    {"TOAL", "TOT", Rule::Plain, "Original/Album"},
    {"TOFN", "TOF", Rule::Plain, "Original/FileName"},
    {"TOLY", "TOL", Rule::Plain, "Original/Lyricist"},
    {"TOPE", "TOA", Rule::Plain, "Original/Performer"},
    {"TOWN", nullptr, Rule::Plain, "Owner"},
    {"TPE1", "TP1", Rule::Plain, "Performer"},
    {"TPE2", nullptr, Rule::Plain, "Album/Performer"},
    {nullptr, "TP2", Rule::Plain, "Accompaniment"},
    {"TPE3", "TP3", Rule::Plain, "Conductor"},
    {"TPE4", "TP4", Rule::Plain, "RemixedBy"},
    {"TPOS", "TPA", Rule::Position, "Part"},
    {"TPRO", nullptr, Rule::Plain, "Producer_Copyright"},
    {"TPUB", "TPB", Rule::Plain, "Publisher"},
    {"TRCK", "TRK", Rule::Position, "Track"},
    {"TRSN", nullptr, Rule::Plain, "ServiceName"},
    {"TRSO", nullptr, Rule::Plain, "ServiceProvider"},
    {"TSIZ", nullptr, Rule::Plain, "Size"},
    {"TSOA", nullptr, Rule::Plain, "Album/Sort"},
    {"TSOC", nullptr, Rule::Plain, "Composer/Sort"},
    {"TSOP", nullptr, Rule::Plain, "Performer/Sort"},
    {"TSO2", nullptr, Rule::Plain, "Performer/Sort"},
    {"TSOT", nullptr, Rule::Plain, "Track/Sort"},
    {"TSRC", "TRC", Rule::Plain, "ISRC"},
    {"TSSE", nullptr, Rule::Plain, "Encoded_Library_Settings"},
    {"TSST", nullptr, Rule::Plain, "Set subtitle"},
    {"TYER", "TYE", Rule::Year, nullptr},
    {"MCDI", nullptr, Rule::Plain, "MCDI"},
    {"TDLY", "TDY", Rule::Nothing, nullptr},
    {"TLEN", "TLE", Rule::Nothing, nullptr},
    {nullptr, "TSI", Rule::Nothing, nullptr},
    {nullptr, "TSS", Rule::Nothing, nullptr},
    {"WCOM", "WCM", Rule::Plain, "Commercial information"},
    {"WCOP", "WCP", Rule::Plain, "Copyright/Legal information"},
    {"WOAF", nullptr, Rule::Plain, "Official audio file webpage"},
    {"WOAR", "WAR", Rule::Plain, "Performer/Url"},
    {"WOAS", "WAS", Rule::Plain, "Official audio source webpage"},
    {"WORS", nullptr, Rule::Plain, "Service/Url"},
    {"WPAY", nullptr, Rule::Plain, "Payment"},
    {"WPUB", "WPB", Rule::Plain, "Publisher/Url"},
    {nullptr, "WAF", Rule::Nothing, nullptr},
};

// Two two-character halves of a four-character text; nothing for any other length.
bool SplitFour(const WideText& text, WideText& first, WideText& second) {
    // Any other length leaves both outputs untouched, so parts from an earlier frame survive.
    // "1503" gives "15" and "03".
    if (text.size() != 4) return false;
    first = text.substr(0, 2);
    second = text.substr(2, 2);
    return true;
}

// Milliseconds since 1601 from a count of 100-nanosecond ticks.
WideText DateFromTicks(const WideText& value) {
    WideText out;
    // One millisecond is 10000 ticks: 116444736000000000 ticks become 11644473600000 ms, the start
    // of 1970.
    out.AssignDateMs1601(value.ParseUInt64() / 10000);
    return out;
}

// A date of the tag ("2004-03-15T12:30:00") in the library's form ("UTC 2004-03-15 12:30:00");
// a year, or a year and a month, stays as it is.
WideText TimestampText(const WideText& text) {
    // The limit lies between "2004-03" with 7 characters and "2004-03-15" with 10, so a full date
    // without a time also gets the "UTC " prefix.
    if (text.size() <= 8) return text;
    WideText out(u"UTC ");
    for (char16_t c : text) out.push_back(c == u'T' ? u' ' : c);
    return out;
}

}  // namespace

// ReadFrame must have set CurrentFrameId and a reader the matching texts before this runs. The
// order of the steps matters, because each one returns as soon as it has handled the frame.
void File_Id3v2::MapFrameToFields() {
    const StreamKind G = Stream_General;
    WideText idText;
    idText.AssignFourCc(CurrentFrameId);
    LibraryConfig& config = LibraryConfig::Instance();
    // A custom name replaces all built-in handling, rules included: a year frame mapped this way
    // does not set DateYear and so adds nothing to the joined date.
    if (config.HasCustomMapping(u"Id3v2", idText)) {
        // An empty name maps nothing of its own: the built-in choice stays.
        const std::string name = config.LookupCustomMapping(u"Id3v2", idText).EncodeUtf8();
        if (!name.empty()) {
            FillTagFieldByName(*this, G, name, FrameText);
            return;
        }
    }

    const bool v22 = MajorVersion == 2;
    const uint32_t id = CurrentFrameId;

    // Frames with a description.
    auto is = [&](const char* v34, const char* v2) {
        // The version selects the column to compare. A null entry matches nothing, which lets the
        // calls below limit a frame to one version.
        return v22 ? (v2 != nullptr && id == Id3(v2)) : (v34 != nullptr && id == Id4(v34));
    };
    // The field name comes from the frame itself or from its reader, which has already replaced an
    // empty description, for example by "Comment" or "URL".
    if (is("COMM", nullptr) || is(nullptr, "TXX") || is("WXXX", "WXX") || is("USLT", nullptr)) {
        FillTagFieldByName(*this, G, ItemName.EncodeUtf8(), ItemValue);
        return;
    }
    if (is(nullptr, "COM")) {
        // In version 2.2 the description is not used as the field name; ReadComment has by then
        // removed the players' own entries.
        FillFieldByName(G, 0, "Comment", ItemValue);
        return;
    }
    if (is("SYLT", nullptr)) {
        FillFieldByName(G, 0, "Lyrics", FrameText);
        return;
    }
    if (is("APIC", "PIC")) {
        // Only the presence is noted here; ReadPicture adds the description, type, MIME type and
        // data after this call.
        FillFieldByName(G, 0, "Cover", u"Yes");
        return;
    }
    if (is("TXXX", nullptr)) {
        const WideText& d = ItemName;
        const WideText& v = ItemValue;
        // These descriptions are dropped on purpose, before the last branch below could turn them
        // into fields of the same name.
        if (d == u"AccurateRipResult" || d == u"AccurateRipDiscID" || d == u"CT_GAPLESS_DATA") return;
        // Known descriptions are sent to fixed fields. Gains are parsed and written again with two
        // decimals and peaks with six; album values go to General and track values to Audio. Any
        // other description becomes the field name itself.
        if (d == u"DISCNUMBER") FillFieldByName(G, 0, "Part/Position", v, true);
        else if (d == u"DISCTOTAL") FillFieldByName(G, 0, "Part/Position_Total", v, true);
        else if (d == u"TRACKTOTAL") FillFieldByName(G, 0, "Track/Position_Total", v, true);
        else if (d == u"first_played_timestamp") FillFieldByName(G, 0, "Played_First_Date", DateFromTicks(v));
        else if (d == u"last_played_timestamp") FillFieldByName(G, 0, "Played_Last_Date", DateFromTicks(v));
        else if (d == u"added_timestamp") FillFieldByName(G, 0, "Added_Date", DateFromTicks(v));
        else if (d == u"play_count") FillNamedUInt64(G, 0, "Played_Count", v.ParseUInt64());
        else if (d == u"replaygain_album_gain") FillFieldByName(G, 0, "Album_ReplayGain_Gain", WoxLib::FormatFloat64(v.ParseFloat64(), 2), true);
        else if (d == u"replaygain_album_peak") FillFieldByName(G, 0, "Album_ReplayGain_Peak", WoxLib::FormatFloat64(v.ParseFloat64(), 6), true);
        else if (d == u"replaygain_track_gain") FillFieldByName(Stream_Audio, 0, "ReplayGain_Gain", WoxLib::FormatFloat64(v.ParseFloat64(), 2), true);
        else if (d == u"replaygain_track_peak") FillFieldByName(Stream_Audio, 0, "ReplayGain_Peak", WoxLib::FormatFloat64(v.ParseFloat64(), 6), true);
        else FillTagFieldByName(*this, G, d.EncodeUtf8(), v);
        return;
    }

    for (const Mapping& m : kTextAndUrlFrames) {
        if (!is(m.V34, m.V22)) continue;
        switch (m.How) {
            case Rule::Nothing: return;
            case Rule::Plain: FillFieldByName(G, 0, m.Field, FrameText); return;
            case Rule::Language: FillFieldByName(Stream_Audio, 0, m.Field, FrameText); return;
            case Rule::Timestamp: FillFieldByName(G, 0, m.Field, TimestampText(FrameText)); return;
            // Kept until all frames are read, since the month, day and time may still follow.
            case Rule::Year: DateYear = FrameText; return;
            // The day comes first in this frame, hence the order of the outputs: "1503" is the
            // 15th of March.
            case Rule::Date: SplitFour(FrameText, DateDay, DateMonth); return;
            case Rule::Time: SplitFour(FrameText, TimeHour, TimeMinute); return;
            case Rule::Genre: {
                WideText genre = FrameText;
                // A leading bracket holds a genre number, and the text after it is dropped:
                // "(17)Rock" closes at index 3 and gives "17". A bracket that is never closed
                // gives an empty genre, and a plain name stays whole.
                if (!genre.empty() && genre[0] == u'(') {
                    const size_t close = genre.find(u')');
                    genre = close == WideText::npos ? WideText() : genre.substr(1, close - 1);
                }
                // Both numbers count as no genre here, whether written plain or in brackets.
                if (genre == u"0" || genre == u"255") genre.clear();
                if (!genre.empty()) FillFieldByName(G, 0, "Genre", genre);
                return;
            }
            case Rule::Position: {
                // "3/12" gives position "3" and total "12". Without a slash the whole text is the
                // position and the total stays empty; "/12" fills only the total.
                const size_t slash = FrameText.find(u'/');
                const WideText position = FrameText.substr(0, slash);
                const WideText total = slash == WideText::npos ? WideText() : FrameText.substr(slash + 1);
                // The table holds just the stem, so "Track" leads to "Track/Position" and
                // "Track/Position_Total".
                const std::string stem = m.Field;
                if (!position.empty()) FillFieldByName(G, 0, (stem + "/Position").c_str(), position);
                if (!total.empty()) FillFieldByName(G, 0, (stem + "/Position_Total").c_str(), total);
                return;
            }
        }
    }
}

}  // namespace LumoraLib
