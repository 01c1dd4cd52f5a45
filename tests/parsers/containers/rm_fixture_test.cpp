// RealMedia forms no installed tool writes, hand-built: the file-level chunks, RealAudio headers
// of every version, RealVideo frame rates, the mime types that describe no stream (multi-rate
// and logical streams), the metadata tree, the index, a trailing ID3v1 tag, the Matroska mode,
// a RealMedia tag inside Flash Video, and hostile counts, depths and sizes.
#include <gtest/gtest.h>

#include <algorithm>

#include "parsers/containers/file_flv.h"
#include "parsers/containers/file_rm.h"
#include "tests/fixtures/flv_writer.h"
#include "tests/fixtures/mk_writer.h"
#include "tests/fixtures/rm_writer.h"
#include "tests/parsers/mxf/gxf_lxf_test_support.h"

using namespace GxfLxfTest;
using namespace QuillonFixtures;

namespace {

// The defaults are what later checks for an OverallBitRate of 128000 and a Duration of 60000 refer
// to. One argument fills both the maximum and the average rate. The stream count is set to 2
// however many streams the caller goes on to add.
RmFileProperties Props(uint32_t bitRate = 128000, uint32_t duration = 60000) {
    RmFileProperties p;
    p.maxBitRate = bitRate;
    p.averageBitRate = bitRate;
    p.durationMs = duration;
    p.streamCount = 2;
    return p;
}

// The numbers are chosen to be told apart: the start of 40 and the duration of 59960 add up to the
// 60000 of Props, and the rate of 400000 differs from the file's and from that of AudioStream. A
// value that lands on the wrong stream or on the file therefore shows up.
RmBytes VideoStream(uint16_t number, const char* fourCc = "RV40", uint16_t fps = 25) {
    RmStreamProperties s;
    s.streamNumber = number;
    s.averageBitRate = 400000;
    s.startTimeMs = 40;
    s.durationMs = 59960;
    s.mimeType = "video/x-pn-realvideo";
    s.typeSpecific = RealVideoHeader(fourCc, 640, 480, fps);
    return RmMediaProperties(s);
}

// The header is passed in ready made, so a test picks its version and codec while the chunk around
// it stays the same. The chunk's rate of 64000 is what the stream must report, even when the
// header holds another one.
RmBytes AudioStream(uint16_t number, const RmBytes& header, const std::string& mime = "audio/x-pn-realaudio") {
    RmStreamProperties s;
    s.streamNumber = number;
    s.averageBitRate = 64000;
    s.durationMs = 60000;
    s.mimeType = mime;
    s.typeSpecific = header;
    return RmMediaProperties(s);
}

// With the type-specific data left empty, the mime type is the only thing that can decide whether
// a stream is added and of which kind.
RmBytes MimeStream(uint16_t number, const std::string& mime, const RmBytes& typeSpecific = RmBytes()) {
    RmStreamProperties s;
    s.streamNumber = number;
    s.averageBitRate = 1000;
    s.durationMs = 1000;
    s.mimeType = mime;
    s.typeSpecific = typeSpecific;
    return RmMediaProperties(s);
}

// Meant for fields named by their path in the metadata tree, such as "Track/Album", which are
// looked up by name in the general stream of the parser itself.
std::string Extra(const ParsedFile<File_Rm>& run, const char* name) {
    return U8(run.Instance->GetFieldByName(Stream_General, 0, name));
}

// Fed as the file reader feeds it (reads of `chunk` bytes, every jump served); the bytes fed
// are counted.
struct ReadRun {
    Description Desc;
    // Bytes read again after a jump backwards count again, so a total no larger than the file
    // limits rereading as well.
    uint64_t BytesFed = 0;
    bool Finished = false;
    std::string Extra;
};

// Stands in for the file reader and follows each jump the parser asks for, so tests can measure
// how much was read and not only what was found. The chunk must be greater than zero, or the loop
// would feed nothing and never advance.
ReadRun ReadWithJumps(const RmBytes& data, float parseSpeed, size_t chunk, const char* extraName = "") {
    LibraryConfig::Instance().SetParseSpeed(parseSpeed);
    FileConfig config;
    File_Rm parser;
    parser.AttachStreamStore(&config, nullptr, nullptr);
    parser.StartInput(data.size());
    ReadRun run;
    uint64_t position = 0;
    // The second condition is a stop for a parser that keeps jumping backwards: a file of 1000
    // bytes ends the loop once 64000 bytes have been fed. The run then comes back with Finished
    // false instead of hanging.
    while (!parser.StatusBits[IsFinished] && run.BytesFed < 64 * data.size()) {
        if (parser.SeekTarget != File__Base::kNone) {
            const uint64_t target = parser.SeekTarget;
            if (target >= data.size()) break;
            // The buffered bytes belong to the old position, so they are released before the
            // offset moves. The target is then cleared, or the next pass would take the same jump
            // again and never get further into the file.
            parser.ReleaseBuffer();
            parser.BufferFileOffset = target;
            parser.SeekTarget = File__Base::kNone;
            position = target;
        }
        if (position >= data.size()) break;
        const size_t n = std::min<size_t>(chunk, data.size() - position);
        parser.FeedBuffer(data.data() + position, n);
        position += n;
        run.BytesFed += n;
    }
    // Taken before FinalizeInput, so it tells whether the parser ended by itself while being fed,
    // not that the input was closed afterwards.
    run.Finished = parser.StatusBits[IsFinished];
    parser.FinalizeInput();
    // ParseSpeed is a setting of the shared configuration, so the value is put back to 1.0 for the
    // tests that run later in the same process. A return added above this line would have to
    // restore it as well.
    LibraryConfig::Instance().SetParseSpeed(1.0f);
    run.Desc = DescribeParser(parser);
    run.Extra = U8(parser.GetFieldByName(Stream_General, 0, extraName));
    return run;
}

}  // namespace

TEST(RmFixture, FileLevelChunks) {
    const RmBytes content = RmContent("A title", "An author", "(c) us", "Notes");
    const auto run = ParseBytes<File_Rm>(MakeRm(Props(), {}, RmData(4, 64), RmBytes(), content));
    ASSERT_TRUE(run->Accepted());
    const Description& d = run->Desc;
    EXPECT_EQ(d.General("Format"), "RealMedia");
    EXPECT_EQ(d.General("OverallBitRate"), "128000");
    EXPECT_EQ(d.General("Duration"), "60000");
    EXPECT_EQ(d.General("Title"), "A title");
    EXPECT_EQ(d.General("Performer"), "An author");
    EXPECT_EQ(d.General("Copyright"), "(c) us");
    EXPECT_EQ(d.General("Comment"), "Notes");
}

// Chunks of a version this parser does not know are passed over; a file header of one is no
// RealMedia file at all.
TEST(RmFixture, UnknownVersionsAreSteppedOver) {
    RmFileProperties props = Props();
    props.version = 1;
    // Only the file header keeps version 0 here, which is enough for the file to be accepted and
    // its Format set. The rate and the title stay empty because the chunks that hold them are both
    // of version 1.
    RmBytes file = Cat({RmFileHeader(0), RmProperties(props), RmContent("T", "", "", "", 1), RmData(1, 32)});
    auto run = ParseBytes<File_Rm>(file);
    ASSERT_TRUE(run->Accepted());
    EXPECT_EQ(run->Desc.General("Format"), "RealMedia");
    EXPECT_EQ(run->Desc.General("OverallBitRate"), "");
    EXPECT_EQ(run->Desc.General("Title"), "");

    file = Cat({RmFileHeader(2), RmProperties(Props()), RmData(1, 32)});
    run = ParseBytes<File_Rm>(file);
    EXPECT_FALSE(run->Accepted());
    EXPECT_EQ(run->Desc.General("Format"), "");
}

TEST(RmFixture, RealAudioHeaders) {
    struct Row {
        const char* name;
        RmBytes header;
        const char* codec;       // "" when none
        const char* format;      // from the codec table
        const char* samplingRate;
        const char* bitDepth;
        const char* channels;
        const char* bitRate;     // the chunk's average bit rate replaces the header's
    };
    // A version 3 header without a FourCC is still given the codec "lpcJ", and with one it takes
    // the code from the header. Version 2 adds a stream too, but one with no codec or channel
    // count. The rate is 64000 in each row because AudioStream writes that value into the chunk.
    const Row rows[] = {
        {"version 4 cook", RealAudioHeaderV4(44100, 16, 2, 480000, "cook"), "cook", "Cooker", "44100", "16", "2", "64000"},
        {"version 5 raac", RealAudioHeaderV5(48000, 16, 6, 1440000, "raac"), "raac", "AAC", "48000", "16", "6", "64000"},
        {"version 3 without FourCC", RealAudioHeaderV3(1, "Old", "", "", ""), "lpcJ", "VSELP", "8000", "16", "1", "64000"},
        {"version 3 with FourCC", RealAudioHeaderV3(1, "", "", "", "", "28_8"), "28_8", "G.728", "8000", "16", "1", "64000"},
        {"version 2", RealAudioHeaderVersion(2), "", "", "8000", "16", "", "64000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto run = ParseBytes<File_Rm>(MakeRm(Props(), {AudioStream(1, row.header)}, RmData(2, 32)));
        const Description& d = run->Desc;
        ASSERT_EQ(d.Count(Stream_Audio), 1u);
        EXPECT_EQ(d.Audio("Codec"), row.codec);
        EXPECT_EQ(d.Audio("CodecID"), row.codec);
        EXPECT_EQ(d.Audio("Format"), row.format);
        EXPECT_EQ(d.Audio("SamplingRate"), row.samplingRate);
        EXPECT_EQ(d.Audio("BitDepth"), row.bitDepth);
        EXPECT_EQ(d.Audio("Channel(s)"), row.channels);
        EXPECT_EQ(d.Audio("BitRate"), row.bitRate);
        EXPECT_EQ(d.Audio("ID"), "1");
        EXPECT_EQ(d.Audio("Duration"), "60000");
        EXPECT_EQ(d.Audio("Delay_Source"), "Container");
    }
    // The texts of a version 3 header describe the file.
    const auto run = ParseBytes<File_Rm>(MakeRm(Props(), {AudioStream(0, RealAudioHeaderV3(1, "Song", "Singer", "", ""))}, RmData(1, 32)));
    EXPECT_EQ(run->Desc.General("Title"), "Song");
    EXPECT_EQ(run->Desc.General("Performer"), "Singer");
}

TEST(RmFixture, RealVideoFrameRates) {
    // The header holds whole numbers, so 23 and 29 are read as the NTSC rates 24000/1001 and
    // 30000/1001, while 25 and 30 are taken as they are. A rate of 0 still gives a field, written
    // "0.000".
    const std::pair<uint16_t, const char*> rows[] = {{23, "23.976"}, {29, "29.970"}, {25, "25.000"}, {30, "30.000"}, {0, "0.000"}};
    for (const auto& [fps, text] : rows) {
        SCOPED_TRACE(fps);
        const auto run = ParseBytes<File_Rm>(MakeRm(Props(), {VideoStream(0, "RV40", fps)}, RmData(1, 32)));
        ASSERT_EQ(run->Desc.Count(Stream_Video), 1u);
        EXPECT_EQ(U8(run->Instance->GetFieldByName(Stream_Video, 0, "FrameRate")), text);
    }
    // Stream number 3 is used for the only stream in the file, so the ID check cannot be met by
    // the stream's position, which is 0.
    const auto run = ParseBytes<File_Rm>(MakeRm(Props(), {VideoStream(3, "RV40", 29)}, RmData(1, 32)));
    const Description& d = run->Desc;
    EXPECT_EQ(d.Video("Format"), "RealVideo 4");
    EXPECT_EQ(d.Video("CodecID"), "RV40");
    EXPECT_EQ(d.Video("Codec"), "RV40");
    EXPECT_EQ(d.Video("Width"), "640");
    EXPECT_EQ(d.Video("Height"), "480");
    EXPECT_EQ(d.Video("ID"), "3");
    EXPECT_EQ(d.Video("BitRate"), "400000");
    EXPECT_EQ(d.Video("Delay"), "40");
    EXPECT_EQ(d.Video("Duration"), "59960");
}

// Which mime types add a stream, and of which kind.
TEST(RmFixture, MimeTypesAndLogicalStreams) {
    struct Row {
        const char* name;
        RmBytes chunk;
        StreamKind kind;  // Stream_Max: no stream
        const char* codec;
        const char* encryption;
    };
    const Row rows[] = {
        {"multi-rate audio", MimeStream(5, "audio/x-pn-multirate-realaudio"), Stream_Max, "", ""},
        {"multi-rate video", MimeStream(5, "video/x-pn-multirate-realvideo"), Stream_Max, "", ""},
        {"logical audio", MimeStream(5, "logical-audio/x-pn-multirate-realaudio", RmLogicalStreamInfo({0, 1})), Stream_Max, "", ""},
        {"logical video", MimeStream(5, "logical-video/x-pn-multirate-realvideo", RmLogicalStreamInfo({2})), Stream_Max, "", ""},
        {"logical file info",
         MimeStream(5, "logical-fileinfo", RmLogicalFileInfo({}, {{"Title", 2, "Inside", 0}, {"Count", 0, "", 7}})),
         Stream_Max, "", ""},
        {"application", MimeStream(5, "application/x-pn-imagemap"), Stream_Max, "", ""},
        {"other audio", MimeStream(5, "audio/basic"), Stream_Audio, "", ""},
        {"mp3", MimeStream(5, "audio/X-MP3-draft-00"), Stream_Audio, "MPEG1AL3", ""},
        {"lossless", MimeStream(5, "audio/x-ralf-mpeg4-generic"), Stream_Audio, "ralf", ""},
        {"encrypted audio", AudioStream(5, RealAudioHeaderV4(22050, 16, 1, 120000, "sipr"), "audio/x-pn-realaudio-encrypted"),
         Stream_Audio, "sipr", "Y"},
        {"text", MimeStream(5, "video/text"), Stream_Text, "", ""},
        {"other video", MimeStream(5, "video/x-unknown"), Stream_Video, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto run = ParseBytes<File_Rm>(MakeRm(Props(), {row.chunk}, RmData(1, 32)));
        const Description& d = run->Desc;
        ASSERT_TRUE(run->Accepted());
        // For a row with Stream_Max no kind in this list matches, so the expected count is 0 for
        // all three.
        for (StreamKind kind : {Stream_Video, Stream_Audio, Stream_Text}) {
            EXPECT_EQ(d.Count(kind), kind == row.kind ? 1u : 0u) << kind;
        }
        // When no stream is added, the chunk's number 5 must not end up as the ID of the file. The
        // title check matters for the logical-fileinfo row, whose property list has a "Title" of
        // "Inside" that describes no file title.
        EXPECT_EQ(d.General("ID"), "");
        EXPECT_EQ(d.General("Title"), "");
        if (row.kind == Stream_Max) continue;
        EXPECT_EQ(d.Get(row.kind, 0, "ID"), "5");
        EXPECT_EQ(d.Get(row.kind, 0, "Codec"), row.codec);
        EXPECT_EQ(d.Get(row.kind, 0, "Encryption"), row.encryption);
    }
}

// A RealAudio header of a version not known adds no stream, and its chunk's stream number,
// rate and times do not land on the stream described before it.
TEST(RmFixture, UnknownRealAudioVersionLeavesOtherStreamsAlone) {
    // The video stream comes first so that there is an earlier stream for the values to land on.
    // The audio chunk carries number 1, rate 64000 and duration 60000 against 0, 400000 and 59960,
    // so each of the three checks below would notice a mix-up.
    const auto run = ParseBytes<File_Rm>(MakeRm(Props(), {VideoStream(0), AudioStream(1, RealAudioHeaderVersion(6))}, RmData(1, 32)));
    const Description& d = run->Desc;
    EXPECT_EQ(d.Count(Stream_Audio), 0u);
    ASSERT_EQ(d.Count(Stream_Video), 1u);
    EXPECT_EQ(d.Video("ID"), "0");
    EXPECT_EQ(d.Video("BitRate"), "400000");
    EXPECT_EQ(d.Video("Duration"), "59960");
}

TEST(RmFixture, MetadataTree) {
    RmMetaProperty flag;
    flag.type = 3;
    flag.name = "Flag";
    flag.value = {1};
    RmMetaProperty odd;
    // The same type as the flag but with three bytes of value instead of one. The one-byte form
    // gives "1", while this one must give no field at all.
    odd.type = 3;
    odd.name = "Odd";
    odd.value = {1, 2, 3};
    RmMetaProperty picture;
    picture.type = 9;
    picture.name = "Picture";
    picture.value = RmBytes(300, 0x55);
    // The root has an empty name and adds nothing to the path, so fields start at "Track" and not
    // at a separator.
    const RmMetaProperty root = RmMetaNode("", {RmMetaNode("Track", {
        RmMetaNode("Comments", {RmMetaText("Title", "Song"), RmMetaText("DataSize", "12"), RmMetaText("MimeType", "audio/x"),
                                RmMetaNumber("Bitrate", 256), flag, odd, picture}),
        RmMetaText("Album", "Record"),
    })});
    const RmBytes file = MakeRm(Props(), {}, RmData(3, 64), Cat({RmIndex(0, 3), RmMetadata(root), Id3v1Tag("Elsewhere")}));
    // The file is parsed with an empty chunk list and then with random read sizes, and both passes
    // must give the same fields. The result may not depend on a read ending in the middle of a
    // chunk, a name or a value.
    for (const std::vector<size_t>& chunks : {std::vector<size_t>{}, RandomChunks(7, 40)}) {
        SCOPED_TRACE(chunks.size());
        const auto run = ParseBytes<File_Rm>(file, chunks);
        EXPECT_EQ(Extra(*run, "Track/Comments/Title"), "Song");
        EXPECT_EQ(Extra(*run, "Track/Comments/Bitrate"), "256");
        EXPECT_EQ(Extra(*run, "Track/Comments/Flag"), "1");
        EXPECT_EQ(Extra(*run, "Track/Album"), "Record");
        // DataSize and MimeType are built as texts just like Title, so it is their names that keep
        // them out of the description.
        EXPECT_EQ(Extra(*run, "Track/Comments/DataSize"), "");
        EXPECT_EQ(Extra(*run, "Track/Comments/MimeType"), "");
        EXPECT_EQ(Extra(*run, "Track/Comments/Odd"), "");
        EXPECT_EQ(Extra(*run, "Track/Comments/Picture"), "");
        // The ID3v1 tag is stepped over.
        EXPECT_EQ(run->Desc.General("Title"), "");
        EXPECT_EQ(run->Desc.General("OverallBitRate"), "128000");
    }
}

// Nothing after a "TAG" is read as a chunk, whatever it holds.
TEST(RmFixture, TagEndsTheChunkLayer) {
    const RmBytes file = Cat({RmFileHeader(0), RmProperties(Props()), Id3v1Tag("x"), RmContent("Hidden", "", "", "")});
    const auto run = ParseBytes<File_Rm>(file);
    ASSERT_TRUE(run->Accepted());
    // The rate shows that chunks were read up to the tag, so the empty title below comes from
    // stopping there and not from failing earlier.
    EXPECT_EQ(run->Desc.General("OverallBitRate"), "128000");
    EXPECT_EQ(run->Desc.General("Title"), "");
}

// Counts and depths no chunk can hold end with the chunk's bytes; what follows is still read.
TEST(RmFixture, HostileCountsAndDepths) {
    RmMetaProperty hugeCount = RmMetaNode("Track", {RmMetaText("Title", "Kept")});
    // The node holds one child but declares 4294967295 of them, so reading has to be bounded by
    // the bytes of the chunk and not by the count.
    hugeCount.declaredSubCount = 0xFFFFFFFF;
    RmMetaProperty deep = RmMetaText("Leaf", "Deep");
    // Wraps the leaf in 200 nested nodes. It is placed after "Name" under "Top", so the test can
    // tell that a sibling read before the deep branch is kept.
    for (int k = 0; k < 200; ++k) deep = RmMetaNode("n", {deep});
    const RmMetaProperty shallow = RmMetaNode("Top", {RmMetaText("Name", "Shallow"), deep});
    struct Row {
        const char* name;
        RmBytes after;
        const char* field;
        const char* value;
    };
    // Each row checks one general field, and the depth case takes two rows to check both the tree
    // and the chunk after it. A chunk of size 0 gives no distance to the next one, so reading ends
    // there and "Hidden" is not found. In the row with the oversized chunk, the rate read earlier
    // must survive.
    const Row rows[] = {
        {"index count", Cat({RmIndex(0, 2, 0xFFFFFFFF), RmContent("After", "", "", "")}), "Title", "After"},
        {"sub-property count", Cat({RmMetadata(hugeCount), RmContent("After", "", "", "")}), "Title", "After"},
        {"depth", Cat({RmMetadata(shallow), RmContent("After", "", "", "")}), "Top/Name", "Shallow"},
        {"depth, then", Cat({RmMetadata(shallow), RmContent("After", "", "", "")}), "Title", "After"},
        {"size past the file", RmChunk("CONT", RmBytes(10, 0), 0xFFFFFFF0), "OverallBitRate", "128000"},
        {"zero size", Cat({RmChunk("JUNK", RmBytes(), 0), RmContent("Hidden", "", "", "")}), "Title", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const RmBytes file = MakeRm(Props(), {VideoStream(0)}, RmData(2, 32), row.after);
        const ReadRun run = ReadWithJumps(file, 1.0f, 4096, row.field);
        EXPECT_TRUE(run.Finished);
        // In total no more than the file's length may be fed, so a hostile size or count cannot be
        // answered by reading the same bytes over and over.
        EXPECT_LE(run.BytesFed, file.size());
        EXPECT_EQ(run.Extra, row.value);
        EXPECT_EQ(run.Desc.Video("Width"), "640");
    }
}

// The packets are not looked into: the data chunk is passed over in one jump at full
// ParseSpeed, and the index and metadata after it are read.
TEST(RmFixture, DataIsSteppedOverInOneJump) {
    const RmMetaProperty root = RmMetaNode("Track", {RmMetaText("Title", "After the data")});
    const RmBytes file = MakeRm(Props(), {VideoStream(0)}, RmData(4096, 1024), Cat({RmIndex(0, 60), RmMetadata(root)}));
    ReadRun run = ReadWithJumps(file, 1.0f, 65536, "Track/Title");
    EXPECT_TRUE(run.Finished);
    EXPECT_EQ(run.Extra, "After the data");
    // The data is about 4096 × 1024 bytes, or 4 MiB, while the limit is 196608 bytes. Reading
    // through the packets would exceed it many times over, so only a jump can pass.
    EXPECT_LT(run.BytesFed, 3u * 65536);
    EXPECT_EQ(run.Desc.Video("Width"), "640");

    // At a reduced ParseSpeed the parser ends at the data.
    run = ReadWithJumps(file, 0.5f, 65536, "Track/Title");
    EXPECT_TRUE(run.Finished);
    EXPECT_EQ(run.Extra, "");
    // Exactly one read: the headers and the start of the data lie within the first 65536 bytes,
    // and the parser asks for nothing after them.
    EXPECT_EQ(run.BytesFed, 65536u);
    EXPECT_EQ(run.Desc.Video("Width"), "640");

    // A data chunk without a size runs to the end of the file; one claiming more than the
    // file holds ends it too.
    for (int64_t size : {0, 0x7FFFFFFF}) {
        SCOPED_TRACE(size);
        // The metadata is really there after the packets, but with either size the data chunk
        // claims it. The title therefore stays empty, and the parser finishes within the first
        // read.
        const RmBytes open = MakeRm(Props(), {VideoStream(0)}, RmData(512, 1024, size), RmMetadata(root));
        run = ReadWithJumps(open, 1.0f, 65536, "Track/Title");
        EXPECT_TRUE(run.Finished);
        EXPECT_EQ(run.Extra, "");
        EXPECT_EQ(run.BytesFed, 65536u);
        EXPECT_EQ(run.Desc.Video("Width"), "640");
    }
}

// A file cut anywhere gives what was read before the cut, never more, and never hangs.
TEST(RmFixture, TruncatedAnywhere) {
    const RmMetaProperty root = RmMetaNode("Track", {RmMetaText("Title", "t")});
    const RmBytes file = MakeRm(Props(), {VideoStream(0), AudioStream(1, RealAudioHeaderV4(44100, 16, 2, 480000, "cook"))},
                                RmData(2, 32), Cat({RmIndex(0, 2), RmMetadata(root)}), RmContent("T", "A", "C", "N"));
    for (size_t cut = 0; cut < file.size(); ++cut) {
        const RmBytes part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
        // Reads of 7 bytes make headers arrive in pieces on top of the cut. The counts are upper
        // bounds, since an early cut rightly gives no stream; a second stream of one kind would
        // mean that a header was handled twice while waiting for more bytes.
        const auto run = ParseBytes<File_Rm>(part, {7});
        EXPECT_LE(run->Desc.Count(Stream_Audio), 1u) << cut;
        EXPECT_LE(run->Desc.Count(Stream_Video), 1u) << cut;
    }
}

// The Matroska parser hands the codec private data of a RealMedia track to a parser told the
// stream's kind: one header, the codec named without the codec table, read once.
TEST(RmFixture, MatroskaCodecPrivate) {
    struct Row {
        StreamKind kind;
        RmBytes data;
        const char* codec;
        const char* field;
        const char* value;
    };
    // No chunk surrounds these headers, so there is no average rate to replace the header's own.
    // The 480000 of the first row is per minute and in bytes: 480000 × 8 / 60 = 64000 bits per
    // second. The second row has 0 in that place and is checked by its channel count instead.
    const Row rows[] = {
        {Stream_Audio, RealAudioHeaderV5(44100, 16, 2, 480000, "cook"), "cook", "BitRate", "64000"},
        {Stream_Audio, RealAudioHeaderV4(22050, 16, 1, 0, "sipr"), "sipr", "Channel(s)", "1"},
        {Stream_Video, RealVideoHeader("RV30", 352, 288, 25), "RV30", "Width", "352"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.codec);
        LibraryConfig::Instance().SetParseSpeed(1.0f);
        FileConfig config;
        File_Rm parser;
        // Set before any bytes are fed: the data begins directly with a stream header, without the
        // file header or chunk that would otherwise tell audio from video.
        parser.MatroskaStreamKind = row.kind;
        parser.AttachStreamStore(&config, nullptr, nullptr);
        parser.IsNestedParser = true;
        // The declared size is 100 times the header, so the second feed below still lies inside
        // the input and is not turned away for being past its end.
        parser.StartInput(100 * row.data.size());
        parser.FeedBuffer(row.data.data(), row.data.size());
        EXPECT_TRUE(parser.StatusBits[IsFilled]);
        // The frames a container feeds after the header are not headers.
        parser.FeedBuffer(row.data.data(), row.data.size());
        parser.FinalizeInput();
        const Description d = DescribeParser(parser);
        ASSERT_EQ(d.Count(row.kind), 1u);
        EXPECT_EQ(d.Get(row.kind, 0, "Codec"), row.codec);
        // The container names the codec itself, as "V_REAL/RV40" in InsideMatroska, so the nested
        // parser leaves CodecID empty and sets only Codec.
        EXPECT_EQ(d.Get(row.kind, 0, "CodecID"), "");
        EXPECT_EQ(d.Get(row.kind, 0, row.field), row.value);
    }
}

// A Flash Video tag of type 250 carries RealMedia file headers: their texts and rates describe
// the whole file, which stays a Flash Video file.
TEST(RmFixture, InsideFlashVideo) {
    // The rate of 96000 differs from the default of Props, so finding it in the result shows that
    // it came from this tag. The data has no stream or packet chunks, only what describes a file.
    const RmBytes rm = Cat({RmFileHeader(0), RmProperties(Props(96000, 5000)), RmContent("Inside", "", "", "")});
    FlvBytes video = {0x22};
    const FlvBytes header = MakeSorensonHeader(3);
    video.insert(video.end(), header.begin(), header.end());
    // The RealMedia tag comes first, so its "RealMedia" format would have the chance to claim the
    // file before any video tag is seen. The two video tags follow at 0 and 40.
    const FlvBytes flv = MakeFlv(1, {FlvTag{250, 0, rm}, FlvTag{9, 0, video}, FlvTag{9, 40, video}});
    const auto run = ParseBytes<File_Flv>(flv);
    ASSERT_TRUE(run->Accepted());
    EXPECT_EQ(run->Desc.General("Format"), "Flash Video");
    EXPECT_EQ(run->Desc.General("InternetMediaType"), "application/x-shockwave-flash");
    EXPECT_EQ(run->Desc.General("Title"), "Inside");
    EXPECT_EQ(run->Desc.General("OverallBitRate"), "96000");
}

// A Matroska file with RealVideo and RealAudio tracks: the codec private data is read as a
// RealMedia stream header, and the frames that follow it are not taken for headers.
TEST(RmFixture, InsideMatroska) {
    using namespace MkId;
    const Bytes video = Ebml(TrackEntry, Cat({EbmlUInt(TrackNumber, 1), EbmlUInt(TrackUID, 11), EbmlUInt(TrackType, 1),
                                              EbmlText(CodecID, "V_REAL/RV40"),
                                              Ebml(CodecPrivate, RealVideoHeader("RV40", 640, 480, 25)),
                                              Ebml(Video, Cat({EbmlUInt(PixelWidth, 640), EbmlUInt(PixelHeight, 480)}))}));
    const Bytes audio = Ebml(TrackEntry, Cat({EbmlUInt(TrackNumber, 2), EbmlUInt(TrackUID, 12), EbmlUInt(TrackType, 2),
                                              EbmlText(CodecID, "A_REAL/COOK"),
                                              Ebml(CodecPrivate, RealAudioHeaderV5(44100, 16, 2, 480000, "cook")),
                                              Ebml(Audio, Cat({EbmlFloat(SamplingFrequency, 44100), EbmlUInt(Channels, 2)}))}));
    // Frames that would read as headers of other sizes and codecs.
    const Bytes videoFrame = RealVideoHeader("XXXX", 16, 16, 7);
    const Bytes audioFrame = RealAudioHeaderV4(8000, 8, 1, 60000, "junk");
    Bytes blocks;
    // Runs for 0, 40, 80, 120 and 160, which gives five blocks for each track. With the
    // TimecodeScale of 1000000 nanoseconds below, one step of t is one millisecond.
    for (int16_t t = 0; t < 200; t += 40) {
        blocks = Cat({blocks, MkSimpleBlock(1, t, {videoFrame}), MkSimpleBlock(2, t, {audioFrame})});
    }
    const Bytes body = Cat({Ebml(Info, EbmlUInt(TimecodeScale, 1000000)), Ebml(Tracks, Cat({video, audio})),
                            MkCluster(0, blocks)});
    const Bytes file = Cat({MkEbmlHeader(), Ebml(Segment, body)});
    TempDir dir("rm_in_mk");
    const Description d = Describe(dir.Write("real.mkv", file));
    ASSERT_EQ(d.Count(Stream_Video), 1u);
    ASSERT_EQ(d.Count(Stream_Audio), 1u);
    EXPECT_EQ(d.Video("CodecID"), "V_REAL/RV40");
    EXPECT_EQ(d.Video("Format"), "RealVideo 4");
    EXPECT_EQ(d.Video("Width"), "640");
    EXPECT_EQ(d.Video("Height"), "480");
    EXPECT_EQ(d.Audio("CodecID"), "A_REAL/COOK");
    EXPECT_EQ(d.Audio("Format"), "Cooker");
    EXPECT_EQ(d.Audio("SamplingRate"), "44100");
    EXPECT_EQ(d.Audio("Channel(s)"), "2");
    // The Matroska track states the sampling rate and channels but neither bit depth nor bit rate,
    // so these two can only come from the codec private data. The rate is again 480000 × 8 / 60 =
    // 64000, and the frames' own header would have given a depth of 8.
    EXPECT_EQ(d.Audio("BitDepth"), "16");
    EXPECT_EQ(d.Audio("BitRate"), "64000");
}
