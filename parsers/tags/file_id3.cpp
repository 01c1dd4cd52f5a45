// File_Id3: title, artist, album, year, comment, track and genre of an ID3v1 tag.
#include "parsers/tags/file_id3.h"

#include <cstring>

#include "parsers/tags/tag_text.h"

namespace LumoraLib {

using WoxLib::WideText;

// Reads one fixed-size tag, with or without the "TAG+" block in front of it, into General fields.
// ParseBufferChunk holds until all the bytes are there, decodes the longer block first, then the
// 128-byte tag, and joins the two parts of title, artist and album.
File__Analyze* CreateFileId3() { return new File_Id3(); }

namespace {

WideText Field(const uint8_t* b, size_t count) { return DecodeTagText(b, count); }

}  // namespace

File_Id3::File_Id3() { ParserLabel = u"Id3"; }

void File_Id3::ParseBufferChunk() {
    const uint64_t available = BytesAtCursor(*this);
    if (available < 128) {
        ElementStack[ElementDepth].CutByBufferEnd = true;  // held until the tag is whole
        return;
    }
    const uint8_t* b = BufferData + BufferCursor;
    // The block in front is 227 bytes long, so both together need 227 + 128 = 355 bytes.
    const bool extended = std::memcmp(b, "TAG+", 4) == 0;
    if (extended && available < 355) {
        ElementStack[ElementDepth].CutByBufferEnd = true;
        return;
    }

    WideText titleMore, artistMore, albumMore, genreText;
    if (extended) {
        titleMore = Field(b + 4, 60);
        artistMore = Field(b + 64, 60);
        albumMore = Field(b + 124, 60);
        genreText = Field(b + 185, 30);
        // A continuation that holds only padding becomes empty here, and the tests further down
        // rely on that to decide whether the first part is stripped too.
        titleMore.StripTrailing();
        artistMore.StripTrailing();
        albumMore.StripTrailing();
        genreText.StripTrailing();
        // From here b points at the 128-byte tag in both cases, so the offsets below serve either
        // layout.
        b += 227;
    }
    WideText title = Field(b + 3, 30), artist = Field(b + 33, 30), album = Field(b + 63, 30);
    WideText year = Field(b + 93, 4), comment = Field(b + 97, 30);
    // ID3v1.1: a zero at comment byte 28 makes byte 29 the track number.
    const size_t commentBytes = strnlen(reinterpret_cast<const char*>(b + 97), 30);
    const uint8_t track = commentBytes < 29 && b[97 + 28] == 0 ? b[97 + 29] : 0;
    const uint8_t genre = b[127];
    ElementCursor = extended ? 355 : 128;

    // A continued field keeps the spaces that end its first part.
    if (titleMore.empty()) title.StripTrailing();
    if (artistMore.empty()) artist.StripTrailing();
    if (albumMore.empty()) album.StripTrailing();
    year.StripTrailing();
    comment.StripTrailing();

    MarkAccepted();
    if (CountStreamsOrFields(Stream_General, kNone) == 0) AddStream(Stream_General);
    // Empty values are dropped here, so a blank part of the tag creates no field.
    const auto fill = [this](const char* name, const WideText& value) {
        if (!value.empty()) FillFieldByName(Stream_General, 0, name, value);
    };
    fill("Album", album + albumMore);
    fill("Track", title + titleMore);
    fill("Performer", artist + artistMore);
    fill("Comment", comment);
    fill("Recorded_Date", year);
    fill("Genre", genreText);
    if (genre != 0 && genre != 255) FillNamedUInt8(Stream_General, 0, "Genre", genre);
    // Zero stands for no track number, which is also what track holds when the comment uses byte
    // 28 for text.
    if (track != 0) FillNamedUInt8(Stream_General, 0, "Track/Position", track);
    MarkFilled();
    MarkFinished();
}

}  // namespace LumoraLib
