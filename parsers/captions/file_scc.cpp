/*
 * Splits a caption file into lines and turns their hexadecimal groups into byte pairs for a
 * CEA-608 decoder. ReadLeadingHeader creates that decoder, so it has to run before ReadElementBody
 * feeds it. ReadElementHeader sizes an element to one line, and the body skips the time code and
 * passes the pairs on. At the end, FinalizeStreamFields copies the decoder's Text streams into
 * this parser.
 */
#include "parsers/captions/file_scc.h"

#include <cstring>

#include "parsers/captions/file_eia608.h"

namespace LumoraLib {

namespace {

bool IsLineBreak(uint8_t c) { return c == 0x0D || c == 0x0A; }

}  // namespace

File_Scc::File_Scc() {
    ParserLabel = u"SCC";
    StreamIdPath.ParserIds[0] = 0xF8;
    WantsFeederTiming = true;
}

// Defined here because the header only forward-declares File_Eia608, and the unique_ptr needs the
// complete type to delete it.
File_Scc::~File_Scc() = default;

File__Analyze* CreateFileScc() { return new File_Scc(); }

// '7' gives 7, and 'C' and 'c' both give 12.
uint8_t File_Scc::DigitValue(uint8_t c) {
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    if (c >= 0x61) return static_cast<uint8_t>(c - 0x57);
    return static_cast<uint8_t>(c - 0x30);
}

bool File_Scc::CheckLeadingSignature() {
    if (TotalFileSize < kMinimumFileSize) {
        Reject();
        return false;
    }
    // Too few bytes in the buffer is not a mismatch: false without Reject leaves the decision
    // open.
    if (BufferData == nullptr || BufferCursor > BufferLength || BufferLength - BufferCursor < kMinimumFileSize) {
        return false;
    }
    if (std::memcmp(BufferData + BufferCursor, "Scenarist_SCC V1.0", kSignatureLength) != 0) {
        Reject();
        return false;
    }
    return true;
}

void File_Scc::ReadLeadingHeader() {
    SkipBytes(kSignatureLength);
    while (ElementCursor < ElementLength && IsLineBreak(BufferData[BufferCursor + ElementCursor])) ++ElementCursor;
    MarkAccepted();
    FillFieldByName(Stream_General, 0, "Format", u"SCC");
    CaptionParser = std::make_unique<File_Eia608>();
    StartSubParser(CaptionParser.get(), TotalFileSize);
}

void File_Scc::ReadElementHeader() {
    // One element per line, its line ending included; a line whose end is not here yet is
    // waited for (unless the input ends there).
    const uint64_t available = BufferCursor < BufferLength ? BufferLength - BufferCursor : 0;
    const uint64_t limit = ElementLength < available ? ElementLength : available;
    const uint8_t* p = BufferData + BufferCursor;
    uint64_t k = 0;
    while (k < limit && !IsLineBreak(p[k])) ++k;
    // A sum that wraps around is treated as not being at the end of the file, so the line is
    // waited for.
    const uint64_t bufferEnd = BufferFileOffset + BufferLength;
    if (k == limit && (bufferEnd < BufferFileOffset || bufferEnd < TotalFileSize)) {
        DistrustElement();  // cut by the end of the buffer: waits for more
        return;
    }
    while (k < limit && IsLineBreak(p[k])) ++k;
    // The length takes in the whole run of line breaks, so CR LF and blank lines go with the line
    // before them.
    SetElementLength(k);
}

void File_Scc::ReadElementBody() {
    const uint64_t available = BufferCursor < BufferLength ? BufferLength - BufferCursor : 0;
    const uint64_t length = ElementLength < available ? ElementLength : available;
    const uint8_t* p = BufferData + BufferCursor;
    uint64_t begin = 0;
    while (begin < length && IsLineBreak(p[begin])) ++begin;
    // The caption line: up to its line ending, which is no part of any group.
    uint64_t end = begin;
    while (end < length && !IsLineBreak(p[end])) ++end;
    ElementCursor = ElementLength;
    // An element can be line breaks alone, for example when a buffer ended between CR and LF.
    if (begin == end) return;
    if (end - begin < kTimeCodeLength) {
        DistrustCompleteElement();
        return;
    }
    // g starts at 11 and stays at or below end, so the subtraction cannot wrap. A line of 21
    // characters ending in "9420 9420" has groups at 11 and 16, both giving 0x94 0x20. A trailing
    // group of fewer than 5 characters is left out.
    for (uint64_t g = begin + kTimeCodeLength; end - g >= kGroupLength; g += kGroupLength) {
        const uint8_t pair[2] = {
            static_cast<uint8_t>(static_cast<uint8_t>(DigitValue(p[g + 1]) << 4) | DigitValue(p[g + 2])),
            static_cast<uint8_t>(static_cast<uint8_t>(DigitValue(p[g + 3]) << 4) | DigitValue(p[g + 4])),
        };
        ElementCursor = g;  // the decoder's offsets are those of the group in the file
        FeedSubParser(CaptionParser.get(), pair, 2);
        ++PairsFed;
    }
    ElementCursor = ElementLength;
}

void File_Scc::FinalizeStreamFields() {
    // A decoder that never accepted its input adds no Text stream, and the file keeps its General
    // format alone.
    if (!CaptionParser || !CaptionParser->StatusBits[IsAccepted]) return;
    FinishSubParserAtEnd(CaptionParser.get());
    const uint64_t count = CaptionParser->CountStreamsOrFields(Stream_Text, kNone);
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t pos = AddStream(Stream_Text);
        if (pos == kNone) break;
        MergeStream(CaptionParser.get(), Stream_Text, i, pos, true);
        FillFieldByName(Stream_Text, pos, "ID", CaptionParser->GetFieldByName(Stream_Text, i, "ID"), true);
    }
}

}  // namespace LumoraLib
