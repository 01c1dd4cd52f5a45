#include "parsers/captions/file_other_text.h"

#include <array>

#include "parsers/misc/file_start_step.h"
#include "util/wide_text.h"

namespace LumoraLib {

using WoxLib::WideText;

File__Analyze* CreateFileOtherText() { return new File_OtherText(); }

namespace {

// A character at a position, the line being long enough to hold it.
bool At(const WideText& line, size_t pos, char16_t c) { return pos < line.size() && line[pos] == c; }

bool AllAt(const WideText& line, std::initializer_list<size_t> positions, char16_t c) {
    for (size_t pos : positions) {
        if (!At(line, pos, c)) return false;
    }
    return true;
}

using Lines = std::array<WideText, File_OtherText::kLinesKept>;

bool AnyLineIs(const Lines& lines, const char16_t* text) {
    for (const WideText& line : lines) {
        if (line == text) return true;
    }
    return false;
}

struct Recognised {
    const char16_t* Format = nullptr;
    const char16_t* FormatInfo = u"";
    const char16_t* Codec = u"";
};

// The whole text is one SubRip cue: after the first empty line that ends it, nothing but
// empty lines (every line of the text is among those kept).
bool IsOneCue(const Lines& l, uint64_t count) {
    if (count > l.size()) return false;
    size_t i = 2;
    while (i < count && !l[i].empty()) ++i;
    for (; i < count; ++i)
        if (!l[i].empty()) return false;
    return true;
}

// wholeText: the text is the whole file, `count` lines.
Recognised Recognise(const Lines& l, bool wholeText, uint64_t count) {
    if (l[0] == u"1" && l[1].size() == 29 && AllAt(l[1], {0, 1, 17, 18}, u'0') && AllAt(l[1], {2, 5, 19, 22}, u':') &&
        AllAt(l[1], {8, 25}, u',') && AllAt(l[1], {12, 16}, u' ') && AllAt(l[1], {13, 14}, u'-') && At(l[1], 15, u'>') &&
        (AnyLineIs(l, u"2") || (wholeText && IsOneCue(l, count)))) {
        return {u"SubRip", u"", u"SubRip"};
    }
    if (l[0] == u"[Script Info]") {
        const Recognised ssa{u"SSA", u"SubStation Alpha", u"SSA"};
        const Recognised ass{u"ASS", u"Advanced SubStation Alpha", u"ASS"};
        // A script may have no styles section (its events then use the player's default
        // style): the events section names it as well.
        const bool events = AnyLineIs(l, u"[Events]");
        const bool ssaStyles = AnyLineIs(l, u"[V4 Styles]");
        const bool assStyles = AnyLineIs(l, u"[V4+ Styles]");
        if (AnyLineIs(l, u"ScriptType: v4.00") && (ssaStyles || events)) return ssa;
        if (AnyLineIs(l, u"ScriptType: v4.00+") && (assStyles || events)) return ass;
        // Players read a script whose type line is missing (or names no version they know)
        // by its sections: the styles section's name gives the version, and events alone
        // are read as the later one.
        if (assStyles) return ass;
        if (ssaStyles) return ssa;
        if (events) return ass;
    }
    if (l[0].size() >= 25 && AllAt(l[0], {0, 1, 12, 13}, u'0') && AllAt(l[0], {2, 5, 8, 14, 17, 20}, u':') &&
        AllAt(l[0], {11, 23}, u' ')) {
        return {u"Adobe encore DVD", u"", u"Adobe"};
    }
    if (l[0].size() == 11 && l[0].compare(0, 6, u"-->> 0") == 0 && !l[1].empty()) {
        return {u"AQTitle", u"", u"AQTitle"};
    }
    if (l[0].size() >= 29 && AllAt(l[0], {0, 1, 14, 15}, u'0') && AllAt(l[0], {2, 5, 8, 16, 19, 22}, u':') &&
        AllAt(l[0], {11, 13, 25, 27}, u' ') && AllAt(l[0], {12, 26}, u',')) {
        return {u"Captions 32", u"", u"Caption 32"};
    }
    if (l[0] == u"*Timecode type: PAL/EBU" && l[1].empty() && l[2].size() == 23 && AllAt(l[2], {0, 1, 12, 13}, u'0') &&
        AllAt(l[2], {2, 5, 8, 14, 17, 20}, u':') && At(l[2], 11, u' ')) {
        return {u"Captions Inc", u"", u"Captions inc"};
    }
    if (l[0].size() >= 2 && l[0][0] == u'*' && AnyLineIs(l, u"** Caption Number 1")) {
        return {u"Cheeta", u"", u""};
    }
    if (l[0].size() >= 11 && At(l[0], 0, u'~') && At(l[0], 1, u'C') && At(l[0], 2, u'P') && At(l[0], 3, u'C') &&
        At(l[0], 9, u'~') && AllAt(l[1], {0, 1}, u'0') && AllAt(l[1], {2, 5, 8}, u':')) {
        return {u"CPC Captioning", u"", u"CPC Captioning"};
    }
    return {};
}

}  // namespace

void File_OtherText::ParseBufferChunk() {
    // Only the first lines of the input say what it is: later buffers are passed over.
    if (PassOverLaterBuffer(*this)) return;
    uint64_t have = BytesHere(*this);
    // A file that ends in this buffer is judged on what it holds: no more bytes, characters
    // or lines will come, however few there are.
    const bool wholeFile = TotalFileSize != kNone && have >= TotalFileSize;
    if (have < kBytesNeeded && !wholeFile) {
        DistrustElement();  // undecided until more bytes come
        return;
    }
    const uint8_t* bytes = BufferData + BufferCursor;

    // A byte-order mark says how the text is coded; it is not part of the first line.
    enum class Coding { Unmarked, Utf8, Utf16LE, Utf16BE };
    Coding coding = Coding::Unmarked;
    if (have >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        coding = Coding::Utf8;
        bytes += 3;
        have -= 3;
    } else if (have >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        coding = bytes[0] == 0xFF ? Coding::Utf16LE : Coding::Utf16BE;
        bytes += 2;
        have -= 2;
    }

    WideText text;
    bool toTheEnd = false;
    bool enough = false;
    if (coding == Coding::Unmarked || coding == Coding::Utf8) {
        // At most as many bytes are converted as the characters looked at can take, so a
        // large buffer costs no more than a small one.
        const uint64_t narrowCap = kCharactersLooked * 4;
        uint64_t narrow = 0;
        while (narrow < have && narrow < narrowCap && bytes[narrow] != 0) ++narrow;
        text.AssignLocalCounted(reinterpret_cast<const char*>(bytes), static_cast<size_t>(narrow));
        // Of a whole file, a text that stops at no zero byte (or unit) is taken however short.
        toTheEnd = narrow == have;
        enough = text.size() >= kMinimumCharacters || (wholeFile && (toTheEnd || narrow == narrowCap));
    }
    if (!enough && coding != Coding::Utf8) {
        // 16-bit text, up to the first zero unit: little-endian units unless the mark says
        // big-endian.
        const uint64_t unitCap = kCharactersLooked * 2;
        uint64_t units = 0;
        while (units < have / 2 && units < unitCap && (bytes[units * 2] | bytes[units * 2 + 1]) != 0) ++units;
        if (coding == Coding::Utf16BE) {
            text.AssignUtf16BE(bytes, static_cast<size_t>(units * 2));
        } else {
            text.AssignUtf16LE(bytes, static_cast<size_t>(units * 2));
        }
        toTheEnd = units != 0 && units == have / 2;
        enough = text.size() >= kMinimumCharacters || (wholeFile && units != 0 && (toTheEnd || units == unitCap));
    }
    if (!enough) {
        Reject();
        return;
    }
    // Every line of the file is in the text.
    const bool wholeText = wholeFile && toTheEnd && text.size() <= kCharactersLooked;
    if (text.size() > kCharactersLooked) text.resize(kCharactersLooked);

    const char16_t* separator = nullptr;
    if (text.find(u"\r\n") != WideText::npos) {
        separator = u"\r\n";
    } else if (text.find(u'\r') != WideText::npos) {
        separator = u"\r";
    } else if (text.find(u'\n') != WideText::npos) {
        separator = u"\n";
    } else {
        Reject();
        return;
    }

    // Lines are cut at the separator only: a quote character in a line is text like any
    // other, so a line starting with one does not take the lines after it.
    Lines lines;
    const WideText sep(separator);
    uint64_t count = 0;
    size_t begin = 0;
    for (;;) {
        const size_t end = text.find(sep, begin);
        if (count < kLinesKept) lines[count] = text.substr(begin, end == WideText::npos ? WideText::npos : end - begin);
        ++count;
        if (end == WideText::npos) break;
        begin = end + sep.size();
    }
    if (count < kMinimumLines && !wholeFile) {
        Reject();
        return;
    }

    const Recognised found = Recognise(lines, wholeText, count);
    if (found.Format == nullptr) return;

    ElementCursor = ElementLength;
    MarkAccepted();
    if (!IsNestedParser) {
        FillFieldByName(Stream_General, 0, "Format", found.Format);
        FillFieldByName(Stream_General, 0, "Format/Info", found.FormatInfo, true);
    }
    const uint64_t pos = AddStream(Stream_Text);
    if (pos != kNone) {
        FillFieldByName(Stream_Text, pos, "Format", found.Format);
        FillFieldByName(Stream_Text, pos, "Codec", found.Codec);
    }
    FinishEarlyIfQuick();
}

}  // namespace LumoraLib
