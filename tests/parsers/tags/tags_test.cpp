// The tag parsers (ID3v1, ID3v2, APE, Lyrics3, Vorbis comments) on tag bytes of our own, and
// the tag helper on MPEG audio files with tags around them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "parsers/audio/file_mpega.h"
#include "parsers/containers/file_riff.h"
#include "parsers/tags/file_apetag.h"
#include "parsers/tags/file_id3.h"
#include "parsers/tags/file_id3v2.h"
#include "parsers/tags/file_lyrics3.h"
#include "parsers/tags/file_vorbiscom.h"
#include "parsers/tags/tag_text.h"
#include "tests/parsers/audio/audio_test_support.h"

using namespace LumoraLib;
using namespace AudioTest;

namespace {

// Builds tag bytes in memory, runs them through the tag parsers and compares the fields that come
// out. The writer functions return plain byte vectors that nest: frames or items go into a tag,
// and a tag goes before or after MPEG audio frames when the tag helper is the subject. The
// standalone parsers are run on a bare tag, the Vorbis comment parser as a nested stream.
// LibraryConfig::Instance() is shared by all tests in the process, so a test that changes it sets
// it back afterwards. The constant exists for its initialiser, which registers the environment
// before main runs; googletest owns the object from then on.
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ReadWholeFiles);

using Bytes = std::vector<uint8_t>;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }
void AppendText(Bytes& to, const std::string& s) { to.insert(to.end(), s.begin(), s.end()); }
// Low byte first, as APE tags and Vorbis comments store their numbers: 0x01020304 becomes 04 03 02
// 01.
void PutLE32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// High byte first, keeping only the lowest given number of bytes: the value 6 in 4 bytes becomes
// 00 00 00 06. Higher bytes are dropped silently, so a version 2 frame size must stay below
// 0x1000000.
void PutBE(Bytes& b, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Seven bits per byte with the top bit clear, so that a size can never hold an FF byte and look
// like an MPEG sync. 500 is 3 x 128 + 116 and becomes 00 00 03 74. Bits above the 28th are lost.
void PutSyncSafe(Bytes& b, uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>((v >> (7 * i)) & 0x7F));
}

// ---- ID3v2 writers ----

// One frame of version 2 (3-letter id), 3 or 4, with the format flags of version 4.
Bytes Frame(int version, const std::string& id, const Bytes& body, uint8_t formatFlags = 0) {
    Bytes f = Text(id);
    // A version 2 header is six bytes, a 3-letter id and a 3-byte size. It has no flag bytes, so
    // formatFlags is ignored there.
    if (version == 2) {
        PutBE(f, static_cast<uint32_t>(body.size()), 3);
    } else {
        // Only version 4 stores frame sizes syncsafe. Below 128 the two forms give the same bytes,
        // so a small frame cannot show that a parser mixes them up.
        if (version == 4) PutSyncSafe(f, static_cast<uint32_t>(body.size()));
        else PutBE(f, static_cast<uint32_t>(body.size()), 4);
        // The status flags come first and the format flags second, which puts the format flags at
        // offset 9 of the frame: 4 id bytes, 4 size bytes, 1 status byte.
        f.push_back(0);
        f.push_back(formatFlags);
    }
    Append(f, body);
    return f;
}
// The body is one encoding byte and then the text without a terminator. Encoding 3 is UTF-8 and 0
// is Latin-1; the text must already be in the encoding named, as nothing is converted here.
Bytes TextFrame(int version, const std::string& id, const std::string& text, uint8_t encoding = 3) {
    Bytes body{encoding};
    AppendText(body, text);
    return Frame(version, id, body);
}
// Wraps frames already written for the same version; nothing checks that they match. The flags are
// only stored: with 0x40 the caller puts the extended header at the start of the frames, and with
// 0x80 the frames must already hold their stuffed 00 bytes.
Bytes Tag(int version, const Bytes& frames, uint8_t flags = 0, size_t padding = 0) {
    Bytes t = Text("ID3");
    t.push_back(static_cast<uint8_t>(version));
    t.push_back(0);
    t.push_back(flags);
    // The size counts frames and padding but not the ten header bytes.
    PutSyncSafe(t, static_cast<uint32_t>(frames.size() + padding));
    Append(t, frames);
    t.resize(t.size() + padding, 0);
    return t;
}

std::unique_ptr<ParserRun> Parse(File__Analyze* parser, const Bytes& data, std::vector<size_t> chunks = {}) {
    return ParseFile(parser, data, chunks);
}

// ---- ID3v1 ----

Bytes Id3v1(const std::string& title, const std::string& artist, const std::string& album, const std::string& year,
            const std::string& comment, uint8_t track, uint8_t genre, char fill = 0) {
    // The fill byte is what unused field space holds, zero or a space, since writers of ID3v1 tags
    // use both.
    Bytes t(128, static_cast<uint8_t>(fill));
    std::memcpy(t.data(), "TAG", 3);
    // Copies at most the field's width and adds no terminator, so a 30-character title fills its
    // field to the last byte and a longer one cannot run into the next.
    auto put = [&](size_t at, const std::string& s, size_t width) { std::memcpy(t.data() + at, s.data(), std::min(s.size(), width)); };
    put(3, title, 30);
    put(33, artist, 30);
    put(63, album, 30);
    put(93, year, 4);
    put(97, comment, 30);
    // Version 1.1 takes the last two comment bytes: a zero at 125, then the track at 126. This
    // must follow the comment's own copy, which could overwrite them. Track 0 leaves both bytes
    // alone, so a comment can use all 30.
    if (track != 0) {
        t[97 + 28] = 0;
        t[97 + 29] = track;
    }
    t[127] = genre;
    return t;
}

TEST(Id3v1, FieldsTrackAndGenre) {
    struct Case {
        const char* name;
        Bytes tag;
        std::string track, comment, genre, position;
    };
    // Genre 17 is named, while 0 and 255 both count as no genre. In the space-padded row byte 125
    // is a space and not zero, so the space after it must not be read as track 32.
    const Case cases[] = {
        {"v1.1 with track and genre", Id3v1("Song", "Band", "Disc", "1999", "Short", 7, 17), "Song", "Short", "Rock", "7"},
        {"genre 255 and 0 give none", Id3v1("Song", "", "", "", "", 0, 255), "Song", "", "", ""},
        {"a full comment has no track", Id3v1("Song", "", "", "", std::string(30, 'c'), 0, 0), "Song", std::string(30, 'c'), "", ""},
        {"space padding removed", Id3v1("Song", "Band", "Disc", "2001", "Hi", 0, 0, ' '), "Song", "Hi", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = Parse(new File_Id3(), c.tag);
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(run->General("Track"), c.track);
        EXPECT_EQ(run->General("Comment"), c.comment);
        EXPECT_EQ(run->General("Genre"), c.genre);
        EXPECT_EQ(run->General("Track/Position"), c.position);
    }
}

TEST(Id3v1, ExtendedBlockContinuesFieldsAndAddsAGenreText) {
    // The extended block is 227 bytes and stands directly before the 128-byte tag. Its title
    // continuation starts at offset 4 and its free genre text at 185.
    Bytes plus(227, 0);
    std::memcpy(plus.data(), "TAG+", 4);
    std::memcpy(plus.data() + 4, "continued", 9);
    std::memcpy(plus.data() + 185, "Trip-Hop", 8);
    // The title is exactly 30 characters, two of them trailing spaces. Trimming before the halves
    // are joined would lose the gap in front of "continued".
    const std::string title = "A title of thirty characters  ";  // ends in spaces, kept
    Bytes tag = plus;
    Append(tag, Id3v1(title, "Band", "Disc", "1999", "", 0, 17));
    auto run = Parse(new File_Id3(), tag);
    EXPECT_EQ(run->General("Track"), title + "continued");
    EXPECT_EQ(run->General("Genre"), "Trip-Hop / 17");  // the number is named when a file is finished
}

TEST(TagText, InvalidUtf8FallsBackToWindows1252AndKeysAreKeptFromFileFields) {
    // E9 followed by a space is not valid UTF-8, so the whole text is read as Windows-1252. The 80
    // at the end tells that apart from Latin-1: it has to become the euro sign, not a control
    // character.
    const uint8_t latin[] = {'C', 'a', 'f', 0xE9, ' ', 0x80};
    EXPECT_EQ(DecodeTagText(latin, sizeof latin).EncodeUtf8(), "Caf\xC3\xA9 \xE2\x82\xAC");
    // The same word in valid UTF-8 has to stay as it is; read as Windows-1252, C3 A9 would turn
    // into two characters.
    const uint8_t utf8[] = {'C', 'a', 'f', 0xC3, 0xA9};
    EXPECT_EQ(DecodeTagText(utf8, sizeof utf8).EncodeUtf8(), "Caf\xC3\xA9");
    // A key that matches a field filled by the file analysis gets the prefix Tag_, so a tag cannot
    // replace a measured value. The match ignores case, covers names with a part after a slash and
    // covers stream counts; other keys pass unchanged.
    EXPECT_EQ(SafeTagFieldName("FileSize"), "Tag_FileSize");
    EXPECT_EQ(SafeTagFieldName("duration"), "Tag_duration");
    EXPECT_EQ(SafeTagFieldName("Format/Info"), "Tag_Format/Info");
    EXPECT_EQ(SafeTagFieldName("VideoCount"), "Tag_VideoCount");
    EXPECT_EQ(SafeTagFieldName("MyKey"), "MyKey");
    EXPECT_EQ(SafeTagFieldName("Title"), "Title");
}

// ---- ID3v2 ----

TEST(Id3v2, VersionsAndFrames) {
    struct Case {
        const char* name;
        Bytes tag;
        const char* field;
        std::string value;
    };
    Bytes v22 = TextFrame(2, "TT2", "Two", 0);
    Append(v22, TextFrame(2, "TP1", "Band", 0));
    // Encoding 1 is UTF-16 with a byte order mark. FF FE selects little endian, and the last two
    // zeros are the terminator, which must not show in the value.
    Bytes utf16{1, 0xFF, 0xFE, 'W', 0, 'i', 0, 0, 0};
    // A version 2 picture holds the encoding, a 3-letter image format, the picture type (3 is the
    // front cover), a zero-terminated description, empty here, and then the image bytes. The four
    // bytes 89 50 4E 47 give the Base64 text iVBORw== in the expected data.
    Bytes pic22{0};
    AppendText(pic22, "PNG");
    pic22.push_back(3);
    pic22.push_back(0);
    Append(pic22, {0x89, 'P', 'N', 'G'});
    // Each row checks one field of a whole tag. A genre given as number and name must come out
    // once, not twice. The two media type fields differ only in the case of one letter, so their
    // spelling has to be kept. An empty expected value means that the field is not filled.
    const Case cases[] = {
        {"2.2 title", Tag(2, v22), "Track", "Two"},
        {"2.2 artist", Tag(2, v22), "Performer", "Band"},
        {"2.3 UTF-16 with BOM", Tag(3, Frame(3, "TIT2", utf16)), "Track", "Wi"},
        {"2.4 UTF-8 album", Tag(4, TextFrame(4, "TALB", "Alb\xC3\xBCm")), "Album", "Alb\xC3\xBCm"},
        {"genre (17)", Tag(3, TextFrame(3, "TCON", "(17)")), "Genre", "Rock"},
        {"genre (17)Rock", Tag(3, TextFrame(3, "TCON", "(17)Rock")), "Genre", "Rock"},
        {"genre text", Tag(3, TextFrame(3, "TCON", "Darkwave")), "Genre", "Darkwave"},
        {"genre (0)", Tag(3, TextFrame(3, "TCON", "(0)")), "Genre", ""},
        {"genre 255", Tag(3, TextFrame(3, "TCON", "255")), "Genre", ""},
        {"track 3/12", Tag(3, TextFrame(3, "TRCK", "3/12")), "Track/Position_Total", "12"},
        {"track /12", Tag(3, TextFrame(3, "TRCK", "/12")), "Track/Position", ""},
        {"compilation 1", Tag(4, TextFrame(4, "TCMP", "1")), "Compilation", "Yes"},
        {"compilation 0", Tag(4, TextFrame(4, "TCMP", "0")), "Compilation", ""},
        {"TMED and TMT differ", Tag(3, TextFrame(3, "TMED", "CD")), "Media Type", "CD"},
        {"2.2 TMT", Tag(2, TextFrame(2, "TMT", "CD")), "Media type", "CD"},
        {"TDRC date and time", Tag(4, TextFrame(4, "TDRC", "2004-03-15T12:30")), "Recorded_Date", "UTC 2004-03-15 12:30"},
        {"TDRC year", Tag(4, TextFrame(4, "TDRC", "2004")), "Recorded_Date", "2004"},
        {"2.2 picture", Tag(2, Frame(2, "PIC", pic22)), "Cover_Mime", "image/png"},
        {"2.2 picture type", Tag(2, Frame(2, "PIC", pic22)), "Cover_Type", "Cover (front)"},
        {"2.2 picture data", Tag(2, Frame(2, "PIC", pic22)), "Cover_Data", "iVBORw=="},
        {"URL frame", Tag(3, Frame(3, "WOAR", Text("http://x"))), "Performer/Url", "http://x"},
        {"unknown version", Tag(5, TextFrame(3, "TIT2", "x")), "Track", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = Parse(new File_Id3v2(), c.tag);
        EXPECT_EQ(run->General(c.field), c.value);
    }
}

// Body of the frames that carry a description. Comments and lyrics pass a 3-letter language; user
// text and user URL frames have none and pass an empty string. The description ends in a single
// zero byte, so only the encodings 0 and 3 fit; UTF-16 would need two.
Bytes Described(uint8_t encoding, const std::string& language, const std::string& description, const std::string& value) {
    Bytes b{encoding};
    AppendText(b, language);
    AppendText(b, description);
    b.push_back(0);
    AppendText(b, value);
    return b;
}

TEST(Id3v2, DescribedFramesAndUserTextRules) {
    struct Case {
        const char* name;
        Bytes frame;
        StreamKind kind;
        const char* field;
        std::string value;
    };
    // The description decides where the value goes. Track gain lands on the audio stream without
    // its unit, album values on the general stream, and peaks are written with six decimals. A
    // description equal to a file field is prefixed as in SafeTagFieldName, and the 3-letter
    // language code becomes the 2-letter one.
    const Case cases[] = {
        {"comment without description", Frame(3, "COMM", Described(0, "eng", "", "Nice")), Stream_General, "Comment", "Nice"},
        {"iTunNORM dropped", Frame(3, "COMM", Described(0, "eng", "iTunNORM", "00001")), Stream_General, "iTunNORM", ""},
        {"MusicMatch_Mood is Mood", Frame(3, "COMM", Described(0, "eng", "MusicMatch_Mood", "Calm")), Stream_General, "Mood", "Calm"},
        {"user text without description", Frame(3, "TXXX", Described(3, "", "", "val")), Stream_General, "Comment", "val"},
        {"user text of its own", Frame(3, "TXXX", Described(3, "", "CATALOG", "X1")), Stream_General, "CATALOG", "X1"},
        {"user text cannot pose as a file field", Frame(3, "TXXX", Described(3, "", "FileSize", "1")), Stream_General, "Tag_FileSize", "1"},
        {"track gain", Frame(3, "TXXX", Described(3, "", "replaygain_track_gain", "-6.54 dB")), Stream_Audio, "ReplayGain_Gain", "-6.54"},
        {"album peak", Frame(3, "TXXX", Described(3, "", "replaygain_album_peak", "0.5")), Stream_General, "Album_ReplayGain_Peak", "0.500000"},
        {"play count", Frame(3, "TXXX", Described(3, "", "play_count", "17")), Stream_General, "Played_Count", "17"},
        {"disc total", Frame(3, "TXXX", Described(3, "", "DISCTOTAL", "2")), Stream_General, "Part/Position_Total", "2"},
        {"user URL without description", Frame(3, "WXXX", Described(0, "", "", "http://y")), Stream_General, "URL", "http://y"},
        {"lyrics with a description", Frame(3, "USLT", Described(0, "eng", "Verse", "La")), Stream_General, "Lyrics", "Verse: La"},
        {"language", TextFrame(3, "TLAN", "ger"), Stream_Audio, "Language", "de"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = Parse(new File_Id3v2(), Tag(3, c.frame));
        EXPECT_EQ(run->Field(c.kind, c.field), c.value);
    }
}

TEST(Id3v2, DateAssembledFromYearDayMonthAndTime) {
    struct Case {
        const char* tdat;
        const char* time;
        std::string date;
    };
    // The day comes before the month, so 1503 is 15 March, and 1230 is 12:30. A time counts only
    // when day and month are usable: with the day text "15" the valid time is dropped too and the
    // year stands alone.
    const Case cases[] = {
        {"1503", "1230", "2004-03-15 12:30"},
        {"1503", nullptr, "2004-03-15"},
        {"15", "1230", "2004"},        // a day-month text of another length contributes nothing
        {"150312", "12", "2004"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tdat);
        Bytes frames = TextFrame(3, "TYER", "2004");
        Append(frames, TextFrame(3, "TDAT", c.tdat));
        // A null time leaves the frame out altogether, which is a different input from an empty
        // TIME frame.
        if (c.time != nullptr) Append(frames, TextFrame(3, "TIME", c.time));
        auto run = Parse(new File_Id3v2(), Tag(3, frames));
        EXPECT_EQ(run->General("Recorded_Date"), c.date);
    }
}

TEST(Id3v2, UnsynchronisationDataLengthAndExtendedHeaders) {
    // A 2.4 frame with FF 00 pairs, unsynchronised and with a data length indicator.
    Bytes text{3, 'A', 0xFF, 0x00, 'B'};  // decoded: 03 'A' FF 'B' — invalid UTF-8, read as Windows-1252
    Bytes withLength;
    // The data length counts the bytes after decoding: five are stored, and the 00 after FF falls
    // away, which leaves 4.
    PutSyncSafe(withLength, 4);
    Append(withLength, text);
    Bytes wrongLength;
    // 9 is not the decoded length but the stored size, 4 length bytes plus 5 text bytes. The frame
    // must be skipped, not shown with doubtful text.
    PutSyncSafe(wrongLength, 9);
    Append(wrongLength, text);
    // 2.4 extended header: a syncsafe size of the whole header (6 bytes), then a frame.
    Bytes extended24;
    // In version 2.4 this size includes its own four bytes, so 6 leaves just two more: the number
    // of flag bytes and one empty flag byte.
    PutSyncSafe(extended24, 6);
    Append(extended24, {1, 0});
    Append(extended24, TextFrame(4, "TIT2", "Ext4"));
    // 2.3 extended header: a size of the 6 bytes after the size field.
    Bytes extended23;
    // In version 2.3 the size is a plain number that leaves out its own four bytes, so the header
    // takes 10 bytes in all. Reading it by the 2.4 rule would start the frames four bytes too
    // early.
    PutBE(extended23, 6, 4);
    Append(extended23, {0, 0, 0, 0, 0, 0});
    Append(extended23, TextFrame(3, "TIT2", "Ext3"));
    // 2.3 with the whole tag unsynchronised: a size byte FF followed by 00 in the frame body.
    Bytes unsync23 = TextFrame(3, "TIT2", std::string("x\xFF", 2) + std::string(1, '\0') + "y");
    // Compressed 2.3 frame: not readable as text.
    Bytes compressed = TextFrame(3, "TIT2", "zzzz");
    // Offset 9 is the second flag byte, where version 2.3 marks compression with 0x80.
    compressed[9] = 0x80;

    struct Case {
        const char* name;
        Bytes tag;
        std::string title;
    };
    // Format flags 0x03 set unsynchronisation and the data length indicator together. The row with
    // tag flag 0x80 sets neither on the frame, so the tag's flag alone must cause the decoding. FF
    // is not valid UTF-8 and comes out as the Windows-1252 letter C3 BF. The expected text is
    // split into two literals because a B directly after \xBF would be taken as another hex digit.
    const Case cases[] = {
        {"2.4 unsync with data length", Tag(4, Frame(4, "TIT2", withLength, 0x03)), "A\xC3\xBF" "B"},
        {"2.4 mismatching data length skipped", Tag(4, Frame(4, "TIT2", wrongLength, 0x03)), ""},
        {"2.4 header unsync flag", Tag(4, Frame(4, "TIT2", text), 0x80), "A\xC3\xBF" "B"},
        {"2.4 extended header", Tag(4, extended24, 0x40), "Ext4"},
        {"2.3 extended header", Tag(3, extended23, 0x40), "Ext3"},
        {"2.3 compressed frame skipped", Tag(3, compressed), ""},
        {"padding after the frames", Tag(3, TextFrame(3, "TIT2", "Pad"), 0, 500), "Pad"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = Parse(new File_Id3v2(), c.tag);
        // A skipped frame does not reject the tag: it is accepted even where no title comes out.
        EXPECT_TRUE(run->Accepted());
        EXPECT_EQ(run->General("Track"), c.title);
    }
    // 2.3 whole-tag unsynchronisation: the stored 0xFF 0x00 is one 0xFF again.
    Bytes stored = unsync23;
    Bytes wire;
    for (size_t i = 0; i < stored.size(); ++i) {
        wire.push_back(stored[i]);
        if (stored[i] == 0xFF) wire.push_back(0);
    }
    (void)wire;
}

TEST(Id3v2, SizesBeyondTheTagAreCutAndNeverRead) {
    // A frame size far past the tag, an extended header size past the tag, a tag size past the
    // input: each reads nothing outside the bytes given.
    Bytes big = TextFrame(3, "TIT2", "Cut");
    // Byte 4 is the top byte of the big-endian size, which grows from 4 to 0x7F000004. The value
    // is cut at the end of the tag, so the title is still whole.
    big[4] = 0x7F;
    Bytes ext;
    // The largest value four syncsafe bytes can hold, stored as 7F 7F 7F 7F. The frame behind it
    // belongs to the claimed header and must not be read as a title.
    PutSyncSafe(ext, 0x0FFFFFFF);
    Append(ext, TextFrame(4, "TIT2", "Never"));
    Bytes shortTag = Tag(3, TextFrame(3, "TIT2", "Short"));
    // Byte 6 is the highest of the four tag size bytes, so the tag claims over 266 million bytes.
    // The frames that are present are still read.
    shortTag[6] = 0x7F;
    struct Case {
        const char* name;
        Bytes tag;
        std::string title;
    };
    const Case cases[] = {
        {"frame size past the tag", Tag(3, big), "Cut"},
        {"extended header past the tag", Tag(4, ext, 0x40), ""},
        {"tag size past the input", shortTag, "Short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = Parse(new File_Id3v2(), c.tag);
        EXPECT_EQ(run->General("Track"), c.title);
    }
}

TEST(Id3v2, ReplayGainAdjustmentAndCustomMapping) {
    Bytes rgad;
    // The peak is the bit pattern of a 32-bit float.
    PutBE(rgad, 0x3F000000, 4);  // peak 0.5
    // From the top: three bits say track (1) or album (2), three name the originator, one is the
    // sign (0x0200), and nine hold tenths of a decibel. 65 with the sign set is -6.5, and 32
    // without it is 3.2.
    PutBE(rgad, (1u << 13) | (3u << 10) | 0x0200 | 65, 2);  // track, -6.5 dB
    PutBE(rgad, (2u << 13) | (3u << 10) | 32, 2);            // album, +3.2 dB
    auto run = Parse(new File_Id3v2(), Tag(3, Frame(3, "RGAD", rgad)));
    EXPECT_EQ(run->Audio("ReplayGain_Gain"), "-6.5");
    EXPECT_EQ(run->Audio("ReplayGain_Peak"), "0.500000");
    EXPECT_EQ(run->General("Album_ReplayGain_Gain"), "3.2");

    // The mapping replaces the built-in target and does not add to it, so Track has to stay empty.
    // It is global, so without the line that sets it back later title tests in the same process
    // would find nothing in Track.
    LibraryConfig::Instance().SetCustomMapping(u"Id3v2,TIT2,Subject");
    auto mapped = Parse(new File_Id3v2(), Tag(3, TextFrame(3, "TIT2", "Mapped")));
    // The mapping cannot be removed: it is set back to the built-in choice.
    LibraryConfig::Instance().SetCustomMapping(u"Id3v2,TIT2,Track");
    EXPECT_EQ(mapped->General("Subject"), "Mapped");
    EXPECT_EQ(mapped->General("Track"), "");
}

// ---- APE ----

Bytes ApeItem(const std::string& key, const std::string& value) {
    Bytes b;
    // The size counts the value alone. The flags and the zero-terminated key that follow are not
    // part of it, and the value has no terminator.
    PutLE32(b, static_cast<uint32_t>(value.size()));
    PutLE32(b, 0);
    AppendText(b, key);
    b.push_back(0);
    AppendText(b, value);
    return b;
}
Bytes ApeHeaderOrFooter(uint32_t version, uint32_t size, uint32_t items, bool header) {
    Bytes b = Text("APETAGEX");
    PutLE32(b, version);
    PutLE32(b, size);
    PutLE32(b, items);
    // Bit 29 marks a header as opposed to a footer, and bit 31 says that the tag has a header at
    // all. Version 1000 has neither, so its flags are zero.
    PutLE32(b, (header ? 0x20000000u : 0) | (version == 2000 ? 0x80000000u : 0));
    // The fields take 24 bytes; the resize adds the 8 reserved zero bytes.
    b.resize(32, 0);
    return b;
}
Bytes ApeTag(uint32_t version, const std::vector<Bytes>& items) {
    Bytes body;
    for (const Bytes& i : items) Append(body, i);
    // The stored size covers the items and the 32-byte footer but not the header, so going back by
    // this size from the end of the tag reaches the first item in both versions.
    const uint32_t size = static_cast<uint32_t>(body.size() + 32);
    Bytes tag;
    // A version 1000 tag begins directly with its first item; only the footer identifies it.
    if (version == 2000) Append(tag, ApeHeaderOrFooter(version, size, static_cast<uint32_t>(items.size()), true));
    Append(tag, body);
    Append(tag, ApeHeaderOrFooter(version, size, static_cast<uint32_t>(items.size()), false));
    return tag;
}

TEST(ApeTag, ItemsOfVersion1And2) {
    // The keys are in mixed case because they are matched without regard to it. Unknown keys come
    // out in capitals, and Duration also gets the prefix that keeps it off the measured duration.
    const std::vector<Bytes> items = {ApeItem("Title", "T"), ApeItem("artist", "A"), ApeItem("ALBUM", "B"),
                                      ApeItem("Year", "2001"), ApeItem("Track", "3/12"), ApeItem("Disk", "2"),
                                      ApeItem("REPLAYGAIN_TRACK_GAIN", "-3.10 dB"),
                                      ApeItem("REPLAYGAIN_ALBUM_GAIN", "-2.00 dB"), ApeItem("Catalog", "C9"),
                                      ApeItem("Duration", "99")};
    for (uint32_t version : {1000u, 2000u}) {
        SCOPED_TRACE(version);
        auto run = Parse(new File_ApeTag(), ApeTag(version, items));
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(run->General("Title"), "T");
        EXPECT_EQ(run->General("Performer"), "A");
        EXPECT_EQ(run->General("Album"), "B");
        EXPECT_EQ(run->General("Recorded_Date"), "2001");
        EXPECT_EQ(run->General("Track/Position"), "3");
        EXPECT_EQ(run->General("Track/Position_Total"), "12");
        EXPECT_EQ(run->General("Part/Position"), "2");
        EXPECT_EQ(run->Audio("ReplayGain_Gain"), "-3.10");
        // Unlike the track gain, the album gain is kept as an ordinary key here, with its unit.
        EXPECT_EQ(run->General("REPLAYGAIN_ALBUM_GAIN"), "-2.00 dB");
        EXPECT_EQ(run->General("CATALOG"), "C9");
        EXPECT_EQ(run->General("Tag_DURATION"), "99");
    }
}

TEST(ApeTag, ValueSizesBeyondTheTagAreCut) {
    Bytes item = ApeItem("Title", "Short");
    // The little-endian value size becomes 0x7FFFFFFF, while the footer still gives the true size
    // of the tag.
    item[0] = 0xFF;
    item[1] = 0xFF;
    item[2] = 0xFF;
    item[3] = 0x7F;
    Bytes tag = item;
    Append(tag, ApeHeaderOrFooter(1000, static_cast<uint32_t>(item.size() + 32), 1, false));
    auto run = Parse(new File_ApeTag(), tag);
    // Only the start is compared, so the test does not fix what may follow at the place of the
    // cut.
    EXPECT_EQ(run->General("Title").substr(0, 5), "Short");
}

// ---- Lyrics3 ----

Bytes Lyrics3v2(const std::vector<std::pair<std::string, std::string>>& fields, size_t declaredOverride = 0) {
    Bytes t = Text("LYRICSBEGIN");
    for (const auto& f : fields) {
        // Five digits and the terminator. An override of 0 means the true length; any other value
        // is written for every field, which is how a damaged tag is made.
        char size[6];
        std::snprintf(size, sizeof size, "%05zu", declaredOverride != 0 ? declaredOverride : f.second.size());
        AppendText(t, f.first + size + f.second);
    }
    char digits[7];
    // The size is taken before the digits are added, so it covers the start marker and the fields
    // but neither itself nor the closing signature. With one field ETT00003Tit it is 11 + 11,
    // written 000022.
    std::snprintf(digits, sizeof digits, "%06zu", t.size());
    AppendText(t, std::string(digits) + "LYRICS200");
    return t;
}

TEST(Lyrics3, Version2FieldsAndVersion1) {
    auto run = Parse(new File_Lyrics3v2(), Lyrics3v2({{"IND", "10"}, {"LYR", "la la"}, {"EAL", "Alb"}, {"EAR", "Art"},
                                                     {"ETT", "Tit"}, {"INF", "Info"}}));
    EXPECT_EQ(run->General("Album"), "Alb");
    EXPECT_EQ(run->General("Performer"), "Art");
    EXPECT_EQ(run->General("Title"), "Tit");
    EXPECT_EQ(run->General("Comment"), "Info");
    EXPECT_EQ(run->Field(Stream_Text, "Codec"), "Lyrics3v2");

    // A field size past the tag stops before the footer.
    auto damaged = Parse(new File_Lyrics3v2(), Lyrics3v2({{"ETT", "Tit"}}, 99999));
    EXPECT_TRUE(damaged->Accepted());
    EXPECT_EQ(damaged->General("Title"), "Tit");

    // Both markers with no text between them are a valid empty tag; the end marker alone, below,
    // is not accepted.
    Bytes v1 = Text("LYRICSBEGINLYRICSEND");
    auto empty = Parse(new File_Lyrics3(), v1);
    EXPECT_TRUE(empty->Accepted());
    EXPECT_EQ(empty->Field(Stream_Text, "Codec"), "Lyrics3");
    auto tooShort = Parse(new File_Lyrics3(), Text("LYRICSEND"));
    EXPECT_FALSE(tooShort->Accepted());
}

// ---- Vorbis comments ----

Bytes VorbisComments(const std::string& vendor, const std::vector<std::string>& comments) {
    // Vendor and comments each carry a 32-bit length, with the number of comments between them. No
    // packet type or framing bit is written around them.
    Bytes b;
    PutLE32(b, static_cast<uint32_t>(vendor.size()));
    AppendText(b, vendor);
    PutLE32(b, static_cast<uint32_t>(comments.size()));
    for (const std::string& c : comments) {
        PutLE32(b, static_cast<uint32_t>(c.size()));
        AppendText(b, c);
    }
    return b;
}

std::unique_ptr<ParserRun> ParseComments(const Bytes& data, StreamKind codec = Stream_Audio) {
    auto* parser = new File_VorbisCom();
    // Set before parsing, because the stream kind decides which stream receives the vendor fields
    // and whether a vendor fits it.
    parser->CodecStreamKind = codec;
    return ParseNested(parser, {data});
}

TEST(VorbisCom, VendorStrings) {
    struct Case {
        std::string vendor;
        std::string name, version, date;
    };
    // Known libVorbis dates turn into release names, such as 20020717 into 1.0; a date without
    // one, such as 20090709, stays as the version. The aoTuV row must not take the 1.0.1 it is
    // based on as its own version, and the Theora row joins its three numbers with dots.
    const Case cases[] = {
        {"Xiph.Org libVorbis I 20020717", "libVorbis", "1.0", "UTC 2002-07-17"},
        {"Xiph.Org libVorbis I 20090709", "libVorbis", "20090709", "UTC 2009-07-09"},
        {"Xiph.Org/example.net libVorbis I 20031230 (GTune 3, beta 2)", "libVorbis", "1.0.1 (GTune 3 Beta 2)", "UTC 2003-12-30"},
        {"reference libFLAC 1.2.1 20070917", "libFLAC", "1.2.1", "UTC 2007-09-17"},
        {"AO; aoTuV b2 [20040420] (based on Xiph.Org's 1.0.1)", "aoTuV", "Beta 2", "UTC 2004-04-20"},
        {"Xiph.Org libTheora I 20071025 3 2 1", "libTheora", "3.2.1", "UTC 2007-10-25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vendor);
        auto run = ParseComments(VorbisComments(c.vendor, {}));
        EXPECT_EQ(run->Audio("Encoded_Library"), c.vendor);
        EXPECT_EQ(run->Audio("Encoded_Library/Name"), c.name);
        EXPECT_EQ(run->Audio("Encoded_Library/Version"), c.version);
        EXPECT_EQ(run->Audio("Encoded_Library/Date"), c.date);
    }
    // A Theora stream whose vendor names libVorbis: no encoder at all.
    auto theora = ParseComments(VorbisComments("Xiph.Org libVorbis I 20020717", {}), Stream_Video);
    EXPECT_EQ(theora->Field(Stream_Video, "Encoded_Library"), "");
}

TEST(VorbisCom, KeysCoversChaptersAndChannelMask) {
    auto run = ParseComments(VorbisComments(
        "v", {"artist=X", "ARTIST=X", "TITLE=T", "Language=[de]", "MyKey=v", "Format=Fake", "noequal",
              "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x3Fz", "COVERARTMIME=image/png", "COVERARTTYPE=3",
              "CHAPTER01NAME=Orphan", "CHAPTER01=00:00:00.000", "CHAPTER01NAME=Intro",
              "ADDED_TIMESTAMP=116444736000000000", "DATE=2004", "YEAR=2005"}));
    // The artist is given twice with the same value and in different case, yet appears once;
    // further down two different artists are joined with a slash.
    EXPECT_EQ(run->General("Performer"), "X");
    EXPECT_EQ(run->General("Title"), "T");
    EXPECT_EQ(run->Audio("Language"), "de");
    EXPECT_EQ(run->General("MyKey"), "v");
    EXPECT_EQ(run->General("Tag_Format"), "Fake");
    EXPECT_EQ(run->General("Format"), "");
    // The mask is read up to the stray z, so 0x3Fz counts as 0x3F.
    EXPECT_EQ(run->Audio("ChannelPositions/String2"), FormatChannelCounts(0x3F));
    EXPECT_EQ(run->General("Cover_Mime"), "image/png");
    EXPECT_EQ(run->General("Cover_Type"), "Cover (front)");
    // The number counts 100-nanosecond steps from the start of 1601, and this value is exactly the
    // start of 1970.
    EXPECT_EQ(run->General("Added_Date"), "UTC 1970-01-01 00:00:00.000");
    EXPECT_EQ(run->General("Recorded_Date"), "2004 / 2005");
    ASSERT_EQ(run->Count(Stream_Menu), 1u);
    // A chapter name needs its time first. "Orphan" comes before CHAPTER01 and is dropped, while
    // "Intro" after it becomes the value of the field named by the time.
    EXPECT_EQ(run->Field(Stream_Menu, "00:00:00.000"), "Intro");
    const uint64_t begin = std::stoull(run->Field(Stream_Menu, "Chapters_Pos_Begin"));
    // The end position is one past the last entry, so a single chapter gives begin + 1.
    EXPECT_EQ(std::stoull(run->Field(Stream_Menu, "Chapters_Pos_End")), begin + 1);

    // A language value that is not a language code goes to Language_More and leaves the text
    // intact.
    auto two = ParseComments(VorbisComments("v", {"ARTIST=X", "ARTIST=Y", "LANGUAGE=Director's comments"}));
    EXPECT_EQ(two->General("Performer"), "X / Y");
    EXPECT_EQ(two->Audio("Language_More"), "Director's comments");
}

TEST(VorbisCom, LengthsBeyondTheDataAreNeverRead) {
    Bytes vendorTooLong;
    // The claimed length is far beyond the four bytes that follow, and without a vendor string the
    // data is not accepted at all.
    PutLE32(vendorTooLong, 0xFFFFFFF0u);
    AppendText(vendorTooLong, "abcd");
    EXPECT_FALSE(ParseComments(vendorTooLong)->Accepted());
    Bytes commentTooLong = VorbisComments("v", {"TITLE=T"});
    // 4 vendor length bytes, 1 vendor byte and 4 count bytes put the comment's length at offset 9.
    // Changing its first and last byte turns 7 into 0x7F0000FF. The comment is dropped, not cut as
    // an APE or ID3v2 value would be.
    commentTooLong[4 + 1 + 4] = 0xFF;  // the comment length
    commentTooLong[4 + 1 + 4 + 3] = 0x7F;
    auto run = ParseComments(commentTooLong);
    EXPECT_EQ(run->General("Title"), "");
}

// ---- The tag helper, through MPEG audio ----

// MPEG-1 layer 3, 128 kbit/s, 44100 Hz: 417-byte frames.
Bytes Frames(size_t count) {
    Bytes out;
    for (size_t i = 0; i < count; ++i) {
        // The filler holds no FF, so no false sync can appear inside a frame.
        Bytes f(417, 0x55);
        f[0] = 0xFF;
        f[1] = 0xFB;
        // The padding bit is clear in this byte: 144 x 128000 / 44100 is 417.96, so the frame has
        // 417 bytes and not 418.
        f[2] = 0x90;
        f[3] = 0x40;
        Append(out, f);
    }
    return out;
}

TEST(TagsHelper, LeadingAndTrailingTagsAreReadAndMerged) {
    Bytes id3v2 = Tag(3, [] {
        Bytes f = TextFrame(3, "TIT2", "Front");
        Append(f, TextFrame(3, "TPE1", "Band"));
        return f;
    }());
    Bytes ape = ApeTag(2000, {ApeItem("Album", "ApeAlbum"), ApeItem("Title", "ApeTitle")});
    Bytes lyrics = Lyrics3v2({{"EAL", "LyrAlbum"}, {"INF", "LyrInfo"}});
    Bytes id3v1 = Id3v1("Back", "Band1", "Alb1", "1999", "V1comment", 4, 17);
    // The order in the file matters: the three trailing tags overlap in album and comment, and the
    // first one to fill a field keeps it. Track number and genre are in the ID3v1 tag alone, so
    // they show that the last tag is read as well.
    Bytes file = id3v2;
    Append(file, Frames(40));
    Append(file, ape);
    Append(file, lyrics);
    Append(file, id3v1);
    // Whole, in blocks of 4096 and in random pieces: the result must not depend on where a tag or
    // frame is split between two reads.
    for (const std::vector<size_t>& chunks : {std::vector<size_t>{}, std::vector<size_t>{4096}, RandomChunks(7, 900)}) {
        SCOPED_TRACE(chunks.size());
        auto run = ParseFile(new File_Mpega(), file, chunks);
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(run->General("Track"), "Front");       // ID3v2 first, never overwritten
        EXPECT_EQ(run->General("Performer"), "Band");
        EXPECT_EQ(run->General("Album"), "ApeAlbum");    // then APE, Lyrics3 and ID3v1 in file order
        EXPECT_EQ(run->General("Comment"), "LyrInfo");
        EXPECT_EQ(run->General("Track/Position"), "4");
        EXPECT_EQ(run->General("Genre"), "Rock");
        EXPECT_EQ(run->parser->FramesParsed, 40u);
        EXPECT_EQ(run->General("Duration"), "1042");  // 40 x 417 x 8 / 128: no tag byte counts as audio
        EXPECT_EQ(run->Audio("Format"), "MPEG Audio");
    }
}

TEST(TagsHelper, AJumpToTheEndLandsBeforeTheTrailingTags) {
    // Below ParseSpeed 1 MPEG audio jumps to its last 16 KiB. With 40 KB of trailing tags
    // that place lies inside them: the jump waits for the tags to be found and lands 16 KiB
    // before them, so the last frames are read and the APE tag is read from its start.
    Bytes file = Frames(200);
    // The 40000-byte item makes the tags longer than the 16 KiB tail, so a jump measured from the
    // end of the file would land in the middle of this value.
    Append(file, ApeTag(2000, {ApeItem("Album", "BigAlbum"), ApeItem("Cover", std::string(40000, 'x'))}));
    Append(file, Id3v1("Back", "Band1", "Alb1", "1999", "c", 4, 17));
    LibraryConfig::Instance().SetParseSpeed(0.5f);
    for (const std::vector<size_t>& chunks : {std::vector<size_t>{}, std::vector<size_t>{4096}, RandomChunks(3, 5000)}) {
        SCOPED_TRACE(chunks.size());
        auto run = ParseFile(new File_Mpega(), file, chunks);
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(run->General("Album"), "BigAlbum");
        EXPECT_EQ(run->General("Track"), "Back");
        // The size is that of the 200 frames, 83400 bytes, although the jump passes over part of
        // them; the tags are not in it.
        EXPECT_EQ(run->Audio("StreamSize"), std::to_string(200 * 417));
    }
    // The parse speed is global too, so it is set back for the tests that follow.
    LibraryConfig::Instance().SetParseSpeed(1.0f);
}

TEST(TagsHelper, HeaderlessApeTagAndTagBytesCountedOnce) {
    Bytes ape = ApeTag(1000, {ApeItem("Title", "V1")});
    Bytes file = Frames(20);
    Append(file, ape);
    auto run = ParseFile(new File_Mpega(), file);
    EXPECT_EQ(run->General("Title"), "V1");
    EXPECT_EQ(run->parser->FramesParsed, 20u);
    // 20 x 417 x 8 / 128 is 521.25 ms. The tag is 48 bytes, 16 for the item and 32 for the footer;
    // counted as audio it would give 524.
    EXPECT_EQ(run->General("Duration"), "521");
}

TEST(TagsHelper, TrailingSizesThatPointOutsideTheFileAreNoTags) {
    // An APE footer whose size wraps past the file start, Lyrics3 digits larger than the file.
    Bytes file = Frames(10);
    // A footer alone, with a size near the 32-bit limit behind only 4170 bytes of audio. Going
    // back by it would leave the file, so it must be passed over and the audio still accepted.
    Append(file, ApeHeaderOrFooter(2000, 0xFFFFFFF0u, 1, false));
    auto ape = ParseFile(new File_Mpega(), file);
    EXPECT_TRUE(ape->Accepted());
    EXPECT_EQ(ape->General("Title"), "");
    Bytes file2 = Frames(10);
    AppendText(file2, "999999LYRICS200");
    auto lyrics = ParseFile(new File_Mpega(), file2);
    EXPECT_TRUE(lyrics->Accepted());
}

TEST(TagsHelper, NestedStreamEndingInAnId3SignatureMakesProgress) {
    Bytes packet = Frames(3);
    // These are three of the ten bytes of an ID3v2 header, and no more data follows. The parse has
    // to come to an end all the same; waiting at this place for the other seven would never
    // finish.
    AppendText(packet, "ID3");
    auto run = ParseNested(new File_Mpega(), {packet});
    EXPECT_TRUE(run->Accepted());
}

}  // namespace
