// File_ApeTag: the items of an APE tag as General and Audio fields.
#include "parsers/tags/file_apetag.h"

#include <cstring>

#include "parsers/tags/tag_text.h"

namespace LumoraLib {

using WoxLib::WideText;

// Turns the items of an APE tag into General and Audio fields. ParseBufferChunk waits until
// TagSize bytes are buffered and hands them to ParseTag, which steps from item to item by byte
// offset and passes each key with its decoded value to ReadItem. ReadItem chooses the field by
// key. Both streams must exist before the first item is read, because ReadItem writes to position
// 0 of either kind.
File__Analyze* CreateFileApeTag() { return new File_ApeTag(); }

File_ApeTag::File_ApeTag() { ParserLabel = u"ApeTag"; }

void File_ApeTag::ParseBufferChunk() {
    const uint64_t available = BytesAtCursor(*this);
    // Without a size from the creator, whatever the first call has buffered becomes the tag, so
    // the wait below matters only for a size set beforehand.
    if (TagSize == kNone) TagSize = available;
    if (available < TagSize) {
        ElementStack[ElementDepth].CutByBufferEnd = true;  // held until the tag is whole
        return;
    }
    ParseTag(BufferData + BufferCursor, TagSize);
    ElementCursor = available;
}

void File_ApeTag::ParseTag(const uint8_t* data, uint64_t size) {
    uint64_t pos = 0;
    if (size >= 32 && std::memcmp(data, "APETAGEX", 8) == 0) pos = 32;  // the header
    if (size < 32) {
        Reject();
        return;
    }
    MarkAccepted();
    if (CountStreamsOrFields(Stream_General, kNone) == 0) AddStream(Stream_General);
    AddStream(Stream_Audio);
    while (pos < size) {
        const uint64_t left = size - pos;
        if (left >= 8 && std::memcmp(data + pos, "APETAGEX", 8) == 0) break;  // the footer
        // An item takes at least 9 bytes: 4 for the value size, 4 that are skipped here, and the
        // zero that ends the key.
        if (left < 9) break;
        const uint64_t valueSize = ReadLE32(data + pos);
        const uint8_t* key = data + pos + 8;
        const void* zero = std::memchr(key, 0, static_cast<size_t>(left - 8));
        if (zero == nullptr) break;
        const uint64_t keyLength = static_cast<uint64_t>(static_cast<const uint8_t*>(zero) - key);
        // The zero lies within the remaining bytes, so valueStart never exceeds left and the
        // subtraction below cannot wrap. For the key "Title" valueStart is 14; with 40 bytes left
        // and a claimed size of 100, the value gets 26 bytes and pos lands exactly on size.
        const uint64_t valueStart = 8 + keyLength + 1;
        // A value that runs past the tag is what remains of it.
        const uint64_t valueLength = valueSize < left - valueStart ? valueSize : left - valueStart;
        ReadItem(std::string(reinterpret_cast<const char*>(key), static_cast<size_t>(keyLength)),
                 DecodeTagText(data + pos + valueStart, static_cast<size_t>(valueLength)));
        pos += valueStart + valueLength;
    }
    MarkFilled();
    MarkFinished();
}

void File_ApeTag::ReadItem(const std::string& rawKey, const WideText& value) {
    std::string key = rawKey;
    // The comparisons below are exact and in capitals, so "Title" and "TITLE" must become the same
    // key; bytes outside a to z stay as they are.
    for (char& c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const StreamKind G = Stream_General;
    struct Row {
        const char* Key;
        const char* Field;
    };
    static const Row kRows[] = {
        {"ALBUM", "Album"}, {"ARTIST", "Performer"}, {"AUTHOR", "WrittenBy"}, {"BAND", "Performer"},
        {"COMMENT", "Comment"}, {"COMMENTS", "Comment"}, {"COMPOSER", "Composer"}, {"CONTENTGROUP", "Genre"},
        {"COPYRIGHT", "Copyright"}, {"ENCODEDBY", "EncodedBy"}, {"GENRE", "Genre"},
        {"ORIGARTIST", "Original/Performer"}, {"TITLE", "Title"}, {"UNSYNCEDLYRICS", "Lyrics"},
        {"WWW", "Title/Url"}, {"YEAR", "Recorded_Date"}, {"CONTENT GROUP DESCRIPTION", "Title"},
        {"ORIGINAL ALBUM/MOVIE/SHOW TITLE", "Original/Album"},
        {"ORIGINAL ARTIST(S)/PERFORMER(S)", "Original/Performer"}};
    // "3/12" gives position 3 and total 12; a value without a slash is the position alone.
    if (key == "DISK" || key == "TRACK") {
        const char* position = key == "DISK" ? "Part/Position" : "Track/Position";
        const char* total = key == "DISK" ? "Part/Position_Total" : "Track/Position_Total";
        const size_t slash = value.find(u'/');
        if (slash == WideText::npos) {
            FillFieldByName(G, 0, position, value);
        } else {
            FillFieldByName(G, 0, position, value.substr(0, slash));
            FillFieldByName(G, 0, total, value.substr(slash + 1));
        }
        return;
    }
    for (const Row& row : kRows) {
        if (key == row.Key) {
            FillFieldByName(G, 0, row.Field, value);
            return;
        }
    }
    if (key == "MP3GAIN_MINMAX") FillFieldByName(Stream_Audio, 0, "MP3Gain, Min/Max", value);
    else if (key == "MP3GAIN_UNDO") FillFieldByName(Stream_Audio, 0, "MP3Gain, Undo", value);
    else if (key == "REPLAYGAIN_TRACK_GAIN")
        FillFieldByName(Stream_Audio, 0, "ReplayGain_Gain", WoxLib::FormatFloat64(value.ParseFloat64(), 2), true);
    else if (key == "REPLAYGAIN_TRACK_PEAK")
        FillFieldByName(Stream_Audio, 0, "ReplayGain_Peak", WoxLib::FormatFloat64(value.ParseFloat64(), 6), true);
    else
        FillTagFieldByName(*this, G, key, value);
}

}  // namespace LumoraLib
