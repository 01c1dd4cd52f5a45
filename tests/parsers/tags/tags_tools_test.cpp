// Tags written by general tools (ffmpeg, lame, id3v2, vorbiscomment, metaflac) read by our tag
// parsers, against exiftool's reading of the same files. Each case skips when its tools are
// missing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parsers/audio/file_mpega.h"
#include "parsers/containers/file_ogg.h"
#include "parsers/tags/file_vorbiscom.h"
#include "tests/parsers/audio/audio_test_support.h"

using namespace LumoraLib;
using namespace AudioTest;

namespace {

// Builds small audio files in temporary paths, tags them through shell commands, parses the bytes
// in-process and compares the resulting fields with what exiftool prints for the same path. Most
// comparisons go through CompareWithExiftool; literals stand in where the two readers present a
// value differently. In each case encoding and tagging must finish before ReadBytes, since the
// parser sees a copy of the bytes and not the file. The environment object is registered during
// static initialisation, so it is in place before tests run, and googletest owns and deletes it.
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ReadWholeFiles);

// -s3 makes exiftool print the bare value without the tag name. A group prefix such as "ID3v1:" in
// the tag picks one tag block when a file carries several.
std::string Exif(const std::string& path, const std::string& tag) {
    return RunCommand("exiftool -s3 -" + tag + " '" + path + "'");
}

// A second of sine in a WAVE file, the input of the encoders.
bool MakeWave(const std::string& path) { return Ffmpeg("-f lavfi -i sine=d=1 -f wav '" + path + "'"); }

// Holds raw pointers and owns nothing, so the strings must outlive the comparison.
struct Expected {
    const char* ours;      // our General field
    const char* exiftool;  // exiftool's tag
};

// An empty answer from exiftool stops the comparison, because an empty field of ours would
// otherwise match it and pass. That ASSERT returns from this helper alone; the calling test goes
// on.
void CompareWithExiftool(const std::string& path, const ParserRun& run, const std::vector<Expected>& fields) {
    for (const Expected& e : fields) {
        SCOPED_TRACE(e.ours);
        const std::string theirs = Exif(path, e.exiftool);
        ASSERT_FALSE(theirs.empty()) << "exiftool has no " << e.exiftool;
        EXPECT_EQ(run.General(e.ours), theirs);
    }
}

TEST(TagsTools, Mp3TagsOfFfmpegLameAndId3v2AgreeWithExiftool) {
    if (!HaveTool("ffmpeg") || !HaveTool("exiftool")) GTEST_SKIP() << "ffmpeg or exiftool missing";
    // The bytes C3 AF are one non-ASCII letter in UTF-8, so the title also tests text encoding,
    // which differs between ID3v2.3 and ID3v2.4.
    const std::string meta =
        " -metadata title='T\xC3\xAFtle' -metadata artist=Art -metadata album=Alb -metadata date=2004"
        " -metadata track=3/12 -metadata genre=Darkwave ";
    for (const char* version : {"3", "4"}) {
        SCOPED_TRACE(version);
        TempFile mp3(std::string("v") + version + ".mp3");
        ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=d=1 -c:a libmp3lame -id3v2_version " + std::string(version) +
                           " -write_id3v1 1" + meta + "'" + mp3.Path() + "'"));
        auto run = ParseFile(new File_Mpega(), ReadBytes(mp3.Path()), {4096});
        const std::string group = std::string("ID3v2_") + version + ":";
        // The temporary strings behind c_str() live until this whole call ends. Moving the list
        // into a variable of its own would leave its pointers dangling.
        CompareWithExiftool(mp3.Path(), *run,
                            {{"Track", (group + "Title").c_str()}, {"Performer", (group + "Artist").c_str()},
                             {"Album", (group + "Album").c_str()}, {"Genre", (group + "Genre").c_str()}});
        // We split the track into two fields while exiftool keeps one: "3" and "12" are joined
        // again to "3/12".
        EXPECT_EQ(run->General("Track/Position") + "/" + run->General("Track/Position_Total"),
                  Exif(mp3.Path(), group + "Track"));
        // Checked against the literal because the two ID3v2 versions store the date in different
        // frames, which exiftool names differently.
        EXPECT_EQ(run->General("Recorded_Date"), "2004");
    }

    if (HaveTool("lame")) {
        TempFile wav("in.wav"), mp3("lame.mp3");
        ASSERT_TRUE(MakeWave(wav.Path()));
        ASSERT_EQ(std::system(("lame --silent --tt LameT --ta LameA --tl LameAl --ty 2001 --tn 5/7 --add-id3v2 '" +
                               wav.Path() + "' '" + mp3.Path() + "'").c_str()),
                  0);
        auto run = ParseFile(new File_Mpega(), ReadBytes(mp3.Path()));
        // ID3v1 has room for the track number alone, so its Track gives 5, matching our position;
        // the total from "5/7" is checked separately.
        CompareWithExiftool(mp3.Path(), *run,
                            {{"Track", "ID3v2_3:Title"}, {"Performer", "ID3v2_3:Artist"}, {"Album", "ID3v2_3:Album"},
                             {"Recorded_Date", "ID3v2_3:Year"}, {"Track/Position", "ID3v1:Track"}});
        EXPECT_EQ(run->General("Track/Position_Total"), "7");
    }

    if (HaveTool("id3v2")) {
        TempFile mp3("id3v2.mp3");
        // No ID3v2 tag and no Xing frame are written here, so the tag read below comes from id3v2
        // and no info frame disturbs the frame count.
        ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=d=1 -c:a libmp3lame -write_xing 0 -id3v2_version 0 '" + mp3.Path() + "'"));
        // Genre 17 is Rock in the ID3v1 list, so the Genre comparison also covers turning a number
        // into a name.
        ASSERT_EQ(std::system(("id3v2 -t IdT -a IdA -A IdAl -y 1999 -T 3/9 -g 17 -c Cmt '" + mp3.Path() + "'").c_str()), 0);
        auto run = ParseFile(new File_Mpega(), ReadBytes(mp3.Path()));
        CompareWithExiftool(mp3.Path(), *run,
                            {{"Track", "ID3v2_3:Title"}, {"Performer", "ID3v2_3:Artist"}, {"Album", "ID3v2_3:Album"},
                             {"Recorded_Date", "ID3v2_3:Year"}, {"Genre", "ID3v2_3:Genre"},
                             {"Comment", "ID3v2_3:Comment"}});
        // The ID3v1 tag id3v2 writes beside it: its size is no audio.
        EXPECT_EQ(run->parser->FramesParsed, std::stoull(RunCommand("ffprobe -v error -select_streams a:0 -count_packets "
                                                                    "-show_entries stream=nb_read_packets -of csv=p=0 '" +
                                                                    mp3.Path() + "'")));
    }
}

TEST(TagsTools, VorbisCommentsOfVorbiscommentAndMetaflacAgreeWithExiftool) {
    if (!HaveTool("ffmpeg") || !HaveTool("exiftool") || !HaveTool("vorbiscomment"))
        GTEST_SKIP() << "ffmpeg, exiftool or vorbiscomment missing";
    TempFile ogg("c.ogg");
    ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=d=1 -c:a libvorbis '" + ogg.Path() + "'"));
    // -w replaces the existing comments. The last two keys are not standard ones and test how
    // other names are passed on.
    ASSERT_EQ(std::system(("vorbiscomment -w -t 'TITLE=OggT' -t 'ARTIST=OggA' -t 'ALBUM=OggAl' -t 'DATE=2003' "
                           "-t 'TRACKNUMBER=4' -t 'MyKey=mine' -t 'FileSize=1' '" + ogg.Path() + "'")
                              .c_str()),
              0);
    auto run = ParseFile(new File_Ogg(), ReadBytes(ogg.Path()));
    CompareWithExiftool(ogg.Path(), *run,
                        {{"Title", "Vorbis:Title"}, {"Performer", "Vorbis:Artist"}, {"Album", "Vorbis:Album"},
                         {"Recorded_Date", "Vorbis:Date"}});
    EXPECT_EQ(run->General("MyKey"), "mine");
    // The prefix keeps a tag's claimed size of 1 apart from the real size of the file.
    EXPECT_EQ(run->General("Tag_FileSize"), "1");
    EXPECT_EQ(run->Audio("Encoded_Library"), Exif(ogg.Path(), "Vorbis:Vendor"));

    if (HaveTool("flac") && HaveTool("metaflac")) {
        // FLAC's own parser is not ours to test here: its VORBIS_COMMENT block is taken out and
        // read as a FLAC parser hands it over.
        TempFile wav("f.wav"), flac("f.flac"), block("f.tags");
        ASSERT_TRUE(MakeWave(wav.Path()));
        ASSERT_EQ(std::system(("flac -s -f -o '" + flac.Path() + "' '" + wav.Path() + "'").c_str()), 0);
        ASSERT_EQ(std::system(("metaflac --remove-all-tags --set-tag=TITLE=FlacT --set-tag=ARTIST=FlacA '" +
                               flac.Path() + "'")
                                  .c_str()),
                  0);
        const std::vector<uint8_t> bytes = ReadBytes(flac.Path());
        // Metadata blocks after "fLaC": type (low 7 bits) and a 24-bit length each.
        size_t pos = 4;
        std::vector<uint8_t> comments;
        // Each step needs a full 4-byte block header before reading it.
        while (pos + 4 <= bytes.size()) {
            const uint8_t type = bytes[pos] & 0x7F;
            const bool last = (bytes[pos] & 0x80) != 0;
            // Big-endian: bytes 00 01 02 give 258. The header's own 4 bytes are not counted.
            const size_t length = (static_cast<size_t>(bytes[pos + 1]) << 16) | (bytes[pos + 2] << 8) | bytes[pos + 3];
            if (pos + 4 + length > bytes.size()) break;
            // Type 4 is VORBIS_COMMENT. The header is left out, so the copy starts at the vendor
            // string's length.
            if (type == 4) comments.assign(bytes.begin() + static_cast<long>(pos + 4), bytes.begin() + static_cast<long>(pos + 4 + length));
            pos += 4 + length;
            // Audio frames follow the last block, and their bytes would be misread as block
            // headers.
            if (last) break;
        }
        ASSERT_FALSE(comments.empty());
        auto parsed = ParseNested(new File_VorbisCom(), {comments});
        EXPECT_EQ(parsed->General("Title"), Exif(flac.Path(), "Vorbis:Title"));
        EXPECT_EQ(parsed->General("Performer"), Exif(flac.Path(), "Vorbis:Artist"));
        // The vendor string holds more than the library's name, so the extracted name is checked
        // apart from the full string.
        EXPECT_EQ(parsed->Audio("Encoded_Library/Name"), "libFLAC");
        EXPECT_EQ(parsed->Audio("Encoded_Library"), Exif(flac.Path(), "Vorbis:Vendor"));
    }
}

}  // namespace
