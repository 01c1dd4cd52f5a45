// Lyrics3 tags: version 1 recognised, version 2 read field by field.
#include "parsers/tags/file_lyrics3.h"

#include <cstring>

#include "parsers/tags/tag_text.h"

namespace LumoraLib {

using WoxLib::WideText;

// Reads Lyrics3 tags of both versions once the whole tag is in the buffer. For version 1 only a
// Text stream with its codec is recorded. For version 2, ParseTag walks the fields between the
// opening marker and the footer, files the known ones as General texts and adds a Text stream for
// lyrics.
File__Analyze* CreateFileLyrics3() { return new File_Lyrics3(); }
File__Analyze* CreateFileLyrics3v2() { return new File_Lyrics3v2(); }

namespace {

// A size written as decimal digits; kNone when a byte is not a digit.
uint64_t DecimalField(const uint8_t* b, size_t count) {
    // "00042" gives 42. The five digits used here reach at most 99999, so the sum cannot overflow.
    uint64_t v = 0;
    for (size_t i = 0; i < count; ++i) {
        if (b[i] < '0' || b[i] > '9') return File__Base::kNone;
        v = v * 10 + static_cast<uint64_t>(b[i] - '0');
    }
    return v;
}

}  // namespace

File_Lyrics3::File_Lyrics3() { ParserLabel = u"Lyrics3"; }

void File_Lyrics3::ParseBufferChunk() {
    const uint64_t available = BytesAtCursor(*this);
    // With no size set, the bytes at hand on the first call count as the whole tag; waiting
    // happens only for a size set beforehand.
    if (TagSize == kNone) TagSize = available;
    if (TagSize < 20) {
        Reject();
        return;
    }
    if (available < TagSize) {
        ElementStack[ElementDepth].CutByBufferEnd = true;  // held until the tag is whole
        return;
    }
    ElementCursor = TagSize;
    MarkAccepted();
    AddStream(Stream_Text);
    FillFieldByName(Stream_Text, 0, "Codec", u"Lyrics3");
    MarkFilled();
    MarkFinished();
}

File_Lyrics3v2::File_Lyrics3v2() { ParserLabel = u"Lyrics3v2"; }

void File_Lyrics3v2::ParseBufferChunk() {
    const uint64_t available = BytesAtCursor(*this);
    if (TagSize == kNone) TagSize = available;
    if (available < TagSize) {
        ElementStack[ElementDepth].CutByBufferEnd = true;  // held until the tag is whole
        return;
    }
    ParseTag(BufferData + BufferCursor, TagSize);
    ElementCursor = TagSize;
}

void File_Lyrics3v2::ParseTag(const uint8_t* data, uint64_t size) {
    // The 11-byte marker and the 15-byte footer must both fit, which also keeps the subtraction
    // below from wrapping.
    if (size < 11 + 15) {
        Reject();
        return;
    }
    MarkAccepted();
    if (CountStreamsOrFields(Stream_General, kNone) == 0) AddStream(Stream_General);
    uint64_t pos = 11;                // "LYRICSBEGIN"
    const uint64_t fieldsEnd = size - 15;  // the footer: 6 digits and "LYRICS200"
    // A field header is a three-letter identifier and five digits. "ETT00005Hello" at 11 has its
    // text at 19, and the next field starts at 24.
    while (pos < fieldsEnd && fieldsEnd - pos >= 8) {
        const uint8_t* h = data + pos;
        uint64_t length = DecimalField(h + 3, 5);
        pos += 8;
        // A damaged size does not reach into the footer.
        if (length == kNone || length > fieldsEnd - pos) length = fieldsEnd - pos;
        const uint8_t* field = data + pos;
        pos += length;
        auto text = [&]() { return DecodeTagText(field, static_cast<size_t>(length)); };
        if (std::memcmp(h, "LYR", 3) == 0) {
            AddStream(Stream_Text);
            // Each lyrics field has its own stream, so the index is that of the one just added.
            // The lyrics themselves are not stored.
            FillFieldByName(Stream_Text, CountStreamsOrFields(Stream_Text, kNone) - 1, "Codec", u"Lyrics3v2");
        } else if (std::memcmp(h, "INF", 3) == 0) {
            FillFieldByName(Stream_General, 0, "Comment", text());
        } else if (std::memcmp(h, "EAL", 3) == 0) {
            FillFieldByName(Stream_General, 0, "Album", text());
        } else if (std::memcmp(h, "EAR", 3) == 0) {
            FillFieldByName(Stream_General, 0, "Performer", text());
        } else if (std::memcmp(h, "ETT", 3) == 0) {
            FillFieldByName(Stream_General, 0, "Title", text());
        }
    }
    MarkFilled();
    MarkFinished();
}

}  // namespace LumoraLib
