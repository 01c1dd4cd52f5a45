/*
 * Describes an STL file from its header block and two of its timing blocks. CheckLeadingSignature
 * waits until the header block is complete, ReadLeadingHeader fills the General and Text fields
 * from it, and ReadElementBody then handles blocks of fixed size. DiskFormatCode, stored by the
 * header, sets the frame rate that ReadTimeCode needs, so the header has to be read first.
 * FirstTimeCodeIn links the blocks: the first one sets it and the delay, and the last one
 * subtracts it to get the duration.
 */
#include "parsers/captions/file_n19.h"

#include <string>

namespace LumoraLib {

using WoxLib::WideText;

File__Analyze* CreateFileN19() { return new File_N19(); }

// The 0 for an unknown code also serves as a marker: ReadTimeCode tests for it before dividing by
// the rate.
float GetN19FrameRate(uint64_t diskFormatCode) {
    if (diskFormatCode == File_N19::kDiskFormat25) return 25;
    if (diskFormatCode == File_N19::kDiskFormat30) return 30;
    return 0;
}

const char* NameEbuLanguageCode(uint16_t code) {
    struct Row {
        const char Code[3];
        const char* Name;
    };
    static const Row kRows[] = {
        {"01", "sq"}, {"02", "br"}, {"03", "ca"}, {"04", "hr"}, {"05", "cy"}, {"06", "cs"}, {"07", "da"},
        {"08", "de"}, {"09", "en"}, {"0A", "es"}, {"0B", "eo"}, {"0C", "et"}, {"0D", "eu"}, {"0E", "fo"},
        {"0F", "fr"}, {"10", "fy"}, {"11", "ga"}, {"12", "gd"}, {"13", "gl"}, {"14", "is"}, {"15", "it"},
        {"16", "Lappish"}, {"17", "la"}, {"18", "lv"}, {"19", "lb"}, {"1A", "lt"}, {"1B", "hu"}, {"1C", "mt"},
        {"1D", "nl"}, {"1E", "no"}, {"1F", "oc"}, {"20", "pl"}, {"21", "pt"}, {"22", "ro"}, {"23", "Romansh"},
        {"24", "sr"}, {"25", "sk"}, {"26", "sl"}, {"27", "fi"}, {"28", "sv"}, {"29", "tr"}, {"2A", "Flemish"},
        {"2B", "wa"}, {"45", "zu"}, {"46", "vi"}, {"47", "uz"}, {"48", "ur"}, {"49", "uk"}, {"4A", "th"},
        {"4B", "te"}, {"4C", "tt"}, {"4D", "ta"}, {"4E", "Tadzhik"}, {"4F", "sw"}, {"50", "Sranan Tongo"},
        {"51", "so"}, {"52", "si"}, {"53", "sn"}, {"54", "sr"}, {"55", "Ruthenian"}, {"56", "ru"}, {"57", "qu"},
        {"58", "ps"}, {"59", "Punjabi"}, {"5A", "fa"}, {"5B", "Papamiento"}, {"5C", "or"}, {"5D", "ne"},
        {"5E", "nr"}, {"5F", "mr"}, {"60", "mo"}, {"61", "ms"}, {"62", "mg"}, {"63", "mk"}, {"64", "Laotian"},
        {"65", "kr"}, {"66", "km"}, {"67", "kk"}, {"68", "kn"}, {"69", "jp"}, {"6A", "id"}, {"6B", "hi"},
        {"6C", "he"}, {"6D", "ha"}, {"6E", "Gurani"}, {"6F", "Gujurati"}, {"70", "hr"}, {"71", "ka"},
        {"72", "ff"}, {"73", "Dari"}, {"74", "Churash"}, {"75", "zh"}, {"76", "my"}, {"77", "bg"},
        {"78", "bn"}, {"79", "be"}, {"7A", "bm"}, {"7B", "az"}, {"7C", "as"}, {"7D", "hy"}, {"7E", "ar"},
        {"7F", "am"},
    };
    for (const Row& row : kRows) {
        // Packs the two characters the way ReadUInt16BE delivers them: "09" is 0x30 and 0x39,
        // giving 0x3039. The casts to uint8_t keep a signed char from spreading its sign into the
        // high byte.
        const uint16_t key = static_cast<uint16_t>(static_cast<uint8_t>(row.Code[0]) << 8 | static_cast<uint8_t>(row.Code[1]));
        if (key == code) return row.Name;
    }
    return "";
}

bool File_N19::CheckLeadingSignature() {
    // The cursor is compared first because the unsigned subtraction would wrap if it lay past the
    // end of the buffer.
    const uint64_t have = BufferData != nullptr && BufferCursor <= BufferLength ? BufferLength - BufferCursor : 0;
    // 11 bytes are the 3 before the disk format code and the 8 of the code itself, enough to
    // reject a foreign file before the full block has arrived.
    if (have < 11) return false;
    const uint8_t* p = BufferData + BufferCursor + 3;
    uint64_t code = 0;
    for (int k = 0; k < 8; ++k) code = code << 8 | p[k];
    if (code != kDiskFormat25 && code != kDiskFormat30) {
        Reject();
        return false;
    }
    // False without Reject leaves the question open: the code matched, but the 1024-byte block is
    // not all in the buffer yet.
    return have >= kGsiLength;
}

// The full count is read before the cut, so the next field starts at the right offset however
// short the text is.
void File_N19::ReadFixedText(uint64_t count, WideText& out) {
    std::string bytes;
    ReadByteString(count, bytes);
    const size_t zero = bytes.find('\0');
    if (zero != std::string::npos) bytes.resize(zero);
    out.AssignLocal(bytes.c_str());
}

// The reads and skips follow the block's fixed layout, so changing one count shifts all the fields
// after it. Language starts at offset 14, title at 16, revision date at 230, the character and row
// limits at 251 and 253, country at 274 and editor at 309.
void File_N19::ReadLeadingHeader() {
    WideText title, revisionDate, maxCharacters, maxRows, country, editor;
    uint16_t language = 0;
    SkipBytes(3);
    ReadUInt64BE(DiskFormatCode);
    SkipBytes(1 + 2);
    ReadUInt16BE(language);
    ReadFixedText(32, title);
    SkipBytes(32 * 5 + 16 + 6);
    ReadFixedText(6, revisionDate);
    SkipBytes(2 + 5 + 5 + 3);
    ReadFixedText(2, maxCharacters);
    ReadFixedText(2, maxRows);
    SkipBytes(1 + 8 + 8 + 1 + 1);
    ReadFixedText(3, country);
    SkipBytes(32);
    ReadFixedText(32, editor);
    SkipBytes(32);
    // The spare bytes and the user-defined area, never past the end of the element.
    ElementCursor = ElementLength - ElementCursor < 75 ? ElementLength : ElementCursor + 75;
    // The earlier steps end at 373; adding 75 gives 448, and adding 576 gives 1024, which is
    // kGsiLength.
    ElementCursor = ElementLength - ElementCursor < 576 ? ElementLength : ElementCursor + 576;
    if (!IsElementIntact()) return;

    MarkAccepted();
    FillFieldByName(Stream_General, 0, "Format", u"N19");
    FillFieldByName(Stream_General, 0, "Title", title);
    // YYMMDD as 20YY-MM-DD, only from a whole date: a cut or empty one says no date.
    bool wholeDate = revisionDate.size() == 6;
    for (char16_t c : revisionDate) wholeDate = wholeDate && c >= u'0' && c <= u'9';
    if (wholeDate) {
        FillFieldByName(Stream_General, 0, "Recorded_Date",
                        u"20" + revisionDate.substr(0, 2) + u"-" + revisionDate.substr(2, 2) + u"-" + revisionDate.substr(4, 2));
    }
    FillFieldByName(Stream_General, 0, "Country", country.LowercaseAll());
    FillFieldByName(Stream_General, 0, "DistributedBy", editor);
    const uint64_t pos = AddStream(Stream_Text);
    if (pos == kNone) return;
    FillFieldByName(Stream_Text, pos, "Format", u"N19");
    FillNamedFloat32(Stream_Text, pos, "FrameRate", GetN19FrameRate(DiskFormatCode), 3);
    const uint32_t width = maxCharacters.ParseUInt32(10);
    const uint32_t height = maxRows.ParseUInt32(10);
    FillNamedUInt32(Stream_Text, pos, "Width", width);
    FillFieldByName(Stream_Text, pos, "Width/String", WideText().AssignUInt32(width) + u" characters", true);
    FillNamedUInt32(Stream_Text, pos, "Height", height);
    FillFieldByName(Stream_Text, pos, "Height/String", WideText().AssignUInt32(height) + u" characters", true);
    FillFieldByName(Stream_Text, pos, "Language", WideText().AssignUtf8(NameEbuLanguageCode(language)));
    // Clears the marker so that the next timing block is taken as the first and sets the delay.
    FirstTimeCodeIn = kNone;
}

void File_N19::ReadElementHeader() { SetElementLength(kTtiLength); }

// With 25 frames a second, 01:00:10:12 is 3610 seconds plus 12 * 40 ms, so 3610480. With an
// unknown rate the frames add nothing and the result stays at whole seconds.
uint64_t File_N19::ReadTimeCode() {
    uint8_t hours = 0, minutes = 0, seconds = 0, frames = 0;
    ReadUInt8(hours);
    ReadUInt8(minutes);
    ReadUInt8(seconds);
    ReadUInt8(frames);
    const float rate = GetN19FrameRate(DiskFormatCode);
    uint64_t frameMs = 0;
    if (rate > 0) {
        const float exact = static_cast<float>(frames) * 1000.0f / rate;
        frameMs = static_cast<uint64_t>(exact);
        // Rounds to the nearest millisecond: at 30 frames a second, frame 1 is 33.33 and gives 33,
        // frame 2 is 66.67 and gives 67.
        if (exact - static_cast<float>(frameMs) >= 0.5f) ++frameMs;
    }
    return ((static_cast<uint64_t>(hours) * 60 + minutes) * 60 + seconds) * 1000 + frameMs;
}

void File_N19::ReadElementBody() {
    // 5 bytes, two time codes of 4, then 3 and 112 bytes add up to the 128 of kTtiLength.
    SkipBytes(5);
    const uint64_t timeIn = ReadTimeCode();
    const uint64_t timeOut = ReadTimeCode();
    SkipBytes(3 + 112);
    if (!IsElementIntact() || !StatusBits[IsAccepted]) return;
    if (FirstTimeCodeIn == kNone) {
        FirstTimeCodeIn = timeIn;
        FillNamedUInt64(Stream_Text, 0, "Delay", timeIn);
        FillFieldByName(Stream_Text, 0, "Delay_Source", u"Container");
    }
    // Without a known file size there is no last block to jump to: the blocks are read on.
    if (TotalFileSize == kNone) return;
    // Position in the file just after this block. With a file of 1408 bytes the first block ends
    // at 1152 and 256 bytes remain, so the parser seeks to 1280; the block there ends at 1408 and
    // counts as the last. A file with a single block gets its delay and duration from that block.
    const uint64_t blockEnd = BufferFileOffset + BufferCursor + ElementLength;
    // Testing for an end beyond the file size first keeps the subtraction from wrapping.
    if (blockEnd > TotalFileSize || TotalFileSize - blockEnd < kTtiLength) {
        // The last block. A time code out before the first time code in gives no duration
        // rather than a wrapped-around one.
        if (timeOut >= FirstTimeCodeIn) {
            FillNamedUInt64(Stream_Text, 0, "Duration", timeOut - FirstTimeCodeIn, true);
        }
        return;
    }
    if (TotalFileSize >= kTtiLength) RequestSeek(TotalFileSize - kTtiLength);
}

}  // namespace LumoraLib
