// File_Riff: descriptive chunks (INFO items, JUNK signatures, MD5 digests, exif items, Google
// Video metadata) and the DV time code chunks with the delays they give every stream.
#include <cmath>
#include <cstring>
#include <string_view>

#include "util/saturating.h"
#include "util/unsigned128.h"

#include "engine/library_config.h"
#include "engine/tables/generic_fields.h"
#include "parsers/containers/file_riff.h"

namespace LumoraLib {

namespace {

// Reads descriptive chunks into General fields, or into members kept for later. Most handlers take
// the rest of a chunk through ReadBodyText, which relies on TextOf to decode it, and then map the
// chunk code or a key to a field name. ReadInfoItem, ReadMd5 and ReadJunk also leave IsmpTimeCode,
// Md5List and OdmlTotalFrames behind. ReadDvTimeCode only stores a plausible time code;
// FillDelayFromTimeCode turns such a text into delays and needs the frame rate of the first video
// stream to be filled before it is called.
constexpr uint32_t Cc(const char (&s)[5]) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8) | static_cast<uint8_t>(s[3]);
}

struct InfoItem {
    uint32_t Id;
    const char* Field;
};

// Searched in order, the first match winning. Several codes may share a field, as IGNR and ISGN
// do. The last row is a real entry for a code of zero, not an end mark, and the IART row is
// reached only in AVI forms.
constexpr InfoItem kInfoItems[] = {
    {Cc("IARL"), "Archival_Location"}, {Cc("IART"), "Director"},
    {Cc("ICDS"), "CostumeDesigner"},   {Cc("ICMS"), "CommissionedBy"},
    {Cc("ICMT"), "Comment"},           {Cc("ICNM"), "DirectorOfPhotography"},
    {Cc("ICNT"), "Movie/Country"},     {Cc("ICOP"), "Copyright"},
    {Cc("ICRD"), "Recorded_Date"},     {Cc("ICRP"), "Cropped"},
    {Cc("IDIM"), "Dimensions"},        {Cc("IDIT"), "Mastered_Date"},
    {Cc("IDPI"), "DotsPerInch"},       {Cc("IDST"), "DistributedBy"},
    {Cc("IEDT"), "EditedBy"},          {Cc("IENG"), "EncodedBy"},
    {Cc("IFRM"), "Part/Position_Total"}, {Cc("IGNR"), "Genre"},
    {Cc("IKEY"), "Keywords"},          {Cc("ILGT"), "Lightness"},
    {Cc("IMED"), "OriginalSourceMedium"}, {Cc("IMUS"), "MusicBy"},
    {Cc("INAM"), "Title"},             {Cc("IPDS"), "ProductionDesigner"},
    {Cc("IPLT"), "OriginalSourceForm/NumColors"}, {Cc("IPRD"), "OriginalSourceForm/Name"},
    {Cc("IPRO"), "Producer"},          {Cc("IPRT"), "Part/Position"},
    {Cc("IRTD"), "LawRating"},         {Cc("ISBJ"), "Subject"},
    {Cc("ISFT"), "Encoded_Application"}, {Cc("ISGN"), "Genre"},
    {Cc("ISHP"), "OriginalSourceForm/Sharpness"}, {Cc("ISRC"), "OriginalSourceForm/DistributedBy"},
    {Cc("ISRF"), "OriginalSourceForm"}, {Cc("ISTD"), "ProductionStudio"},
    {Cc("ISTR"), "Performer"},         {Cc("ITCH"), "EncodedBy"},
    {Cc("IWEB"), "Movie/Url"},         {Cc("IWRI"), "WrittenBy"},
    {0, "Comment"},
};

// Windows-1252 code points of the bytes 0x80 to 0x9F (the others are those of ISO-8859-1).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

WideText TextOf(const uint8_t* p, size_t length) {
    size_t n = 0;
    while (n < length && p[n] != 0) ++n;
    WideText text;
    if (n == 0) return text;
    // An empty result from text that has bytes is taken to mean invalid UTF-8 and leads to the
    // fallback. The bytes 63 61 66 E9 end in an incomplete sequence and become "café" there.
    text.AssignUtf8Counted(reinterpret_cast<const char*>(p), n);
    if (!text.empty()) return text;
    // Not UTF-8: the writing program's Windows code page.
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = p[i];
        // Only 0x80 to 0x9F need the table: 0x80 gives U+20AC, while 0xE9 is already its own code
        // point.
        text += b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : static_cast<char16_t>(b);
    }
    return text;
}

// Whether one of the items of a field (joined by the tag separator) is this text.
bool HoldsListItem(const WideText& list, const WideText& text) {
    // The separator is kept in a named local because the view taken from it below must not outlive
    // its text.
    const WideText joint = LibraryConfig::Instance().GetTagSeparator();
    const std::u16string_view all(list), wanted(text), separator(joint);
    // An empty separator would be found at every start without moving it on, and the loop would
    // not end.
    if (separator.empty()) return all == wanted;
    size_t start = 0;
    while (start <= all.size()) {
        const size_t end = all.find(separator, start);
        const std::u16string_view item = all.substr(start, end == std::u16string_view::npos ? all.npos : end - start);
        // Whole items are compared: with " / " as separator, "Ann / Bob" holds "Bob" but not "Bo".
        if (item == wanted) return true;
        if (end == std::u16string_view::npos) return false;
        start = end + separator.size();
    }
    return false;
}

bool IsTimeCodeCharacter(char16_t c) { return (c >= u'0' && c <= u'9') || c == u':' || c == u';'; }

}  // namespace

WideText File_Riff::ReadBodyText() {
    // The body is read straight from the buffer, so it must be there in full before this is
    // called.
    const uint64_t length = ElementLength > ElementCursor ? ElementLength - ElementCursor : 0;
    WideText text = TextOf(BufferData + BufferCursor + ElementCursor, static_cast<size_t>(length));
    // The chunk counts as consumed even when the text stopped at an early NUL.
    ElementCursor = ElementLength;
    return text;
}

void File_Riff::ReadInfoItem() {
    const uint32_t id = static_cast<uint32_t>(CurrentElementCode);
    WideText text = ReadBodyText();
    if (id == Cc("ISMP")) {
        // Stored before the test for empty text, so an empty ISMP clears an earlier value.
        IsmpTimeCode = text;
        return;
    }
    if (text.empty()) return;
    if (id == Cc("ILNG") || (id >= Cc("IAS1") && id <= Cc("IAS9"))) {
        // The last character of the code numbers the stream from 1: IAS3 sets the language of
        // audio stream 2. ILNG and IAS1 both mean stream 0.
        const uint64_t stream = id == Cc("ILNG") ? 0 : (id & 0xFF) - '1';
        FillFieldByName(Stream_Audio, stream, "Language", text);
        return;
    }
    // Dates are parsed and rewritten before the table lookup, which then stores the new form of
    // the text.
    if (id == Cc("ICRD") || id == Cc("IDIT")) {
        const std::string bytes = text.EncodeUtf8();
        text.AssignDateFromCText(bytes.c_str(), bytes.size());
    }
    // IART names a film's director in AVI; in WAVE and the other audio forms every tag
    // reader and player takes it for the artist. An ID3 tag of the same file often names the
    // same artist: a name already there is not given twice.
    const uint32_t form = LevelCode(1);
    if (id == Cc("IART") && form != Cc("AVI ") && form != Cc("AVIX")) {
        if (!HoldsListItem(GetFieldByName(Stream_General, 0, "Performer"), text))
            FillFieldByName(Stream_General, 0, "Performer", text);
        return;
    }
    for (const InfoItem& item : kInfoItems) {
        if (item.Id == id) {
            FillFieldByName(Stream_General, 0, item.Field, text);
            return;
        }
    }
    char name[5];
    // A code without a table row becomes the field name itself, its highest byte first.
    for (int i = 0; i < 4; ++i) name[i] = static_cast<char>((id >> (24 - 8 * i)) & 0xFF);
    name[4] = 0;
    // Only names of printable characters become fields.
    for (int i = 0; i < 4; ++i) {
        if (name[i] < 0x20 || name[i] > 0x7E) return;
    }
    FillFieldByName(Stream_General, 0, name, text, true);
}

void File_Riff::ReadJunk() {
    const uint64_t length = ElementLength;
    const uint64_t here = BufferLength - BufferCursor;
    // The chunk may be only partly in the buffer; signatures and texts are looked for in the part
    // that is there.
    const uint64_t n = length < here ? length : here;
    const uint8_t* p = BufferData + BufferCursor;
    // Set before any test, so each return below leaves the chunk consumed.
    ElementCursor = ElementLength;
    if (length <= 7 || n <= 7) return;
    auto startsWith = [p, n](const char* text) {
        const size_t k = std::strlen(text);
        return n >= k && std::memcmp(p, text, k) == 0;
    };
    auto libraryEmpty = [this]() { return GetFieldByName(Stream_General, 0, "Encoded_Library").empty(); };
    if (startsWith("DivX ")) {
        FillFieldByName(Stream_General, 0, "Format", u"DivX", true);
        return;
    }
    if (startsWith("[= MPlay")) {
        // If a library is already named, control goes on to the tests below, and the last of them
        // does not replace it either.
        if (libraryEmpty()) {
            FillFieldByName(Stream_General, 0, "Encoded_Library", u"MPlayer");
            return;
        }
    } else if (startsWith("scenalyz")) {
        if (libraryEmpty()) {
            FillFieldByName(Stream_General, 0, "Encoded_Library", u"Scenalyzer");
            return;
        }
    }
    if (startsWith("odmldmlh")) {
        OdmlTotalFrames = 0;
        return;
    }
    if (startsWith("INFOISFT") || startsWith("INFOIENG")) {
        if (n >= 12) {
            // A list item inside the junk: eight bytes of codes, a little-endian size, then the
            // text from byte 12. The cast on the top byte keeps a value of 0x80 or more from
            // overflowing a signed int when shifted by 24.
            const uint32_t size = p[8] | (p[9] << 8) | (p[10] << 16) | (static_cast<uint32_t>(p[11]) << 24);
            const uint64_t count = size < n - 12 ? size : n - 12;
            FillFieldByName(Stream_General, 0, "Encoded_Library", TextOf(p + 12, static_cast<size_t>(count)));
        }
        return;
    }
    // Last resort: text that starts with a character from 'A' to 'z' in ASCII order, a range that
    // also holds a few signs such as '[', names the library if nothing else has.
    if (p[0] >= 'A' && p[0] <= 'z' && libraryEmpty()) {
        FillFieldByName(Stream_General, 0, "Encoded_Library", TextOf(p, static_cast<size_t>(n)));
    }
}

void File_Riff::ReadMd5() {
    // Digests follow one another, 16 bytes each, so a body of 48 bytes adds three to the list.
    while (ElementCursor < ElementLength) {
        WoxLib::Unsigned128 digest;
        ReadUInt128LE(digest);
        // The number is written without leading zeros: a digest of value 1 would be "1", hence the
        // filling up to 32 digits.
        WideText text = WideText::FromUtf8(digest.FormatRadix(16));
        while (text.size() < 32) text.insert(text.begin(), u'0');
        text.LowercaseAll();
        Md5List.push_back(text);
        if (!IsElementIntact()) break;
    }
    ElementCursor = ElementLength;
}

void File_Riff::ReadExifItem() {
    const uint32_t id = static_cast<uint32_t>(CurrentElementCode);
    const WideText text = ReadBodyText();
    if (id == Cc("ever") || text.empty()) return;
    const char* field = id == Cc("ecor")   ? "Make"
                        : id == Cc("emdl") ? "Model"
                        : id == Cc("emnt") ? "MakerNotes"
                        : id == Cc("erel") ? "RelatedImageFile"
                        : id == Cc("etim") ? "Written_Date"
                        : id == Cc("eucm") ? "Comment"
                                           : nullptr;
    // Declared outside the block because field may point into it until the fill at the end.
    char name[5];
    if (field == nullptr) {
        for (int i = 0; i < 4; ++i) {
            name[i] = static_cast<char>((id >> (24 - 8 * i)) & 0xFF);
            // One unprintable character drops the item. Bytes above 0x7F fail too, whether char is
            // signed or not.
            if (name[i] < 0x20 || name[i] > 0x7E) return;
        }
        name[4] = 0;
        field = name;
    }
    FillFieldByName(Stream_General, 0, field, text);
}

void File_Riff::ReadGoogleMetadata() {
    const WideText text = ReadBodyText();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(u'\n', start);
        if (end == WideText::npos) end = text.size();
        const WideText line = text.substr(start, end - start);
        // Moved on before the tests below, so a line without a colon cannot hold the loop in
        // place.
        start = end + 1;
        // Only the first colon divides the line: "title:Part 1: Dawn" keeps "Part 1: Dawn" as its
        // value.
        const size_t colon = line.find(u':');
        if (colon == WideText::npos) continue;
        const WideText key = line.substr(0, colon);
        const WideText value = line.substr(colon + 1);
        const char* field = key == u"title"         ? "Title"
                            : key == u"description" ? "Title/More"
                            : key == u"url"         ? "Title/Url"
                            : key == u"docid"       ? "UniqueID"
                                                    : nullptr;
        if (field != nullptr && !value.empty()) FillFieldByName(Stream_General, 0, field, value);
    }
}

// One character that cannot belong to a time code leaves the target as it was. An empty body
// passes the loop and clears it.
void File_Riff::ReadDvTimeCode(WideText& target) {
    const WideText text = ReadBodyText();
    for (char16_t c : text) {
        if (!IsTimeCodeCharacter(c)) return;
    }
    target = text;
}

void FillDelayFromTimeCode(File__Analyze& parser, const char16_t* source, const WideText& timeCode) {
    const double frameRate = parser.GetFieldByName(Stream_Video, 0, "FrameRate").ParseFloat64();
    // The text must have the 11 characters of HH:MM:SS:FF, and a missing or zero rate leaves
    // nothing to divide by.
    if (timeCode.size() != 11 || frameRate <= 0) return;
    // Digits where digits belong: anything else is no time code.
    for (size_t i : {0, 1, 3, 4, 6, 7, 9, 10}) {
        if (timeCode[i] < u'0' || timeCode[i] > u'9') return;
    }
    auto two = [&timeCode](size_t i) { return (timeCode[i] - u'0') * 10 + (timeCode[i + 1] - u'0'); };
    const uint64_t hours = two(0), minutes = two(3), seconds = two(6), frames = two(9);
    const uint64_t wholeSeconds = (hours * 60 + minutes) * 60 + seconds;
    uint64_t delay;
    const double nominal = std::floor(frameRate + 0.5);
    // Picks rates such as 29.97, which lies off 30 but comes within 0.01 of it when multiplied by
    // 1.001. 25 fails the first comparison, and a ';' before the frames marks drop-frame counting,
    // which follows the clock already.
    if (timeCode[8] != u';' && std::fabs(frameRate - nominal) > 0.001 && std::fabs(frameRate * 1.001 - nominal) < 0.01) {
        // Non-drop time code of a 1000/1001 rate counts frames at the whole rate: the time is
        // that frame count at the real rate.
        const double count = static_cast<double>(wholeSeconds) * nominal + static_cast<double>(frames);
        // 01:00:00:00 at 29.97 is 108000 frames counted at 30, which last 3603604 ms and not
        // 3600000.
        delay = WoxLib::SatFloatTo<uint64_t>(std::floor(count * 1000 / frameRate + 0.5));
    } else {
        // Only the frames depend on the rate here: 00:00:01:15 at 25 gives 1000 + 600 = 1600 ms.
        delay = wholeSeconds * 1000 + WoxLib::SatFloatTo<uint64_t>(std::floor(static_cast<double>(frames) * 1000 / frameRate + 0.5));
    }
    WideText delayText;
    delayText.AssignUInt64(delay);
    WideText sourceText = u"Container (";
    sourceText += source;
    sourceText += u")";
    // Each stream of the kinds from Stream_Video on gets the same delay; kinds numbered before it
    // are left alone.
    for (int k = Stream_Video; k < Stream_Max; ++k) {
        const StreamKind kind = static_cast<StreamKind>(k);
        const uint64_t count = parser.CountStreamsOrFields(kind, File__Base::kNone);
        const int64_t delayRow = FindGenericFieldIndex(static_cast<size_t>(kind), Generic_Delay);
        const int64_t sourceRow = FindGenericFieldIndex(static_cast<size_t>(kind), Generic_Delay_Source);
        const int64_t textRow = FindGenericFieldIndex(static_cast<size_t>(kind), Generic_Delay_String4);
        for (uint64_t pos = 0; pos < count; ++pos) {
            // A negative row means that this kind of stream has no such field, so it is passed
            // over.
            if (delayRow >= 0) parser.FillField(kind, pos, static_cast<uint64_t>(delayRow), delayText);
            if (sourceRow >= 0) parser.FillField(kind, pos, static_cast<uint64_t>(sourceRow), sourceText);
            if (textRow >= 0) parser.FillField(kind, pos, static_cast<uint64_t>(textRow), timeCode);
        }
    }
}

}  // namespace LumoraLib
