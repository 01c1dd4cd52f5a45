// Pictures described by the stream parsers a QuickTime/MPEG-4 box hands them to: the JPEG 2000
// codestream of a ".jp2" file or of each sample of a JPEG 2000 track ("mjp2", or object type
// 0x6E in MPEG-4), and the AVC
// parser that the decoder configuration record ("avcC") sets up.
#include "tests/fixtures/avc_writer.h"
#include "tests/parsers/mpeg4/mpeg4_test_support.h"

using namespace Mpeg4Test;

namespace {

// ".jp2" files of ffmpeg's two JPEG 2000 encoders and JPEG 2000 in QuickTime and in MPEG-4
// (each sample a JP2 file of its own; in ".mp4" the track is "mp4v" with object type 0x6E in
// its "esds"): the picture's size agrees with ffprobe, and a track's size and bit rate are
// those of all its samples, not of the first picture's.
TEST(Mpeg4Jpeg2000, PicturesAgreeWithFfprobe) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe missing";
    const TempFolder dir("mpeg4_jp2");
    struct Case {
        const char* name;
        const char* options;
        StreamKind kind;
    } cases[] = {
        {"native.jp2", "-frames:v 1 -c:v jpeg2000 -format jp2", Stream_Image},
        {"openjpeg.jp2", "-frames:v 1 -c:v libopenjpeg", Stream_Image},
        {"track.mov", "-frames:v 3 -c:v jpeg2000", Stream_Video},
        {"track.mp4", "-frames:v 3 -c:v jpeg2000", Stream_Video},
    };
    size_t made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.name;
        if (!Ffmpeg(std::string("-f lavfi -i testsrc=size=64x48:rate=25 ") + c.options + " '" + file.string() + "'"))
            continue;  // an encoder this ffmpeg lacks
        ++made;
        Described d(file);
        ASSERT_TRUE(d.Opened);
        ASSERT_EQ(Probe(file, 0, "codec_name"), "jpeg2000");
        ASSERT_EQ(d.Count(c.kind), 1u);
        EXPECT_EQ(d.Field(c.kind, 0, "Format"), "JPEG 2000");
        EXPECT_EQ(d.Field(c.kind, 0, "Width"), Probe(file, 0, "width"));
        EXPECT_EQ(d.Field(c.kind, 0, "Height"), Probe(file, 0, "height"));
        EXPECT_EQ(d.Field(c.kind, 0, "BitDepth"), Probe(file, 0, "bits_per_raw_sample"));
        // A track's samples do not repeat the first picture's values.
        EXPECT_EQ(d.Field(c.kind, 0, "ColorSpace").find(" / "), std::string::npos);
        if (c.kind == Stream_Image) {
            EXPECT_EQ(d.Field(Stream_General, 0, "Format"), "JPEG 2000");
            EXPECT_EQ(d.Count(Stream_Video), 0u);
        } else {
            std::string sizes;
            RunCommand("ffprobe -v quiet -select_streams 0 -show_entries packet=size -of csv=p=0 '" + file.string() + "'",
                       sizes);
            uint64_t sum = 0;
            std::istringstream lines(sizes);
            for (std::string line; std::getline(lines, line);) sum += std::strtoull(line.c_str(), nullptr, 10);
            EXPECT_EQ(d.Field(c.kind, 0, "StreamSize"), std::to_string(sum));
            EXPECT_EQ(d.Field(c.kind, 0, "BitRate"), Probe(file, 0, "bit_rate"));
            EXPECT_EQ(d.Field(c.kind, 0, "FrameCount"), "3");
        }
    }
    if (made == 0) GTEST_SKIP() << "this ffmpeg writes no JPEG 2000";
}

// A file that begins with the JPEG 2000 signature box is a JPEG 2000 image when its brand is
// JP2's or JPX's, also before (or without) its codestream, as exiftool's file type says (JP2,
// JPX); Motion JPEG 2000 ("mjp2") is a movie of the MPEG-4 family. ffmpeg's JP2 file is
// patched to the other brands and cut after its file type box.
TEST(Mpeg4Jpeg2000, SignatureAndBrandNameTheFile) {
    if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    const TempFolder dir("mpeg4_jpx");
    const fs::path made = dir / "made.jp2";
    if (!Ffmpeg("-f lavfi -i testsrc=size=32x24 -frames:v 1 -c:v jpeg2000 -format jp2 '" + made.string() + "'"))
        GTEST_SKIP() << "this ffmpeg writes no JP2 file";
    const std::string jp2 = ReadText(made);
    // Signature box (12 bytes), then "ftyp" with the major brand at offset 20.
    ASSERT_EQ(jp2.substr(4, 4), "jP  ");
    ASSERT_EQ(jp2.substr(16, 8), "ftypjp2 ");
    const size_t ftypEnd = 12 + (static_cast<uint8_t>(jp2[14]) << 8 | static_cast<uint8_t>(jp2[15]));
    const auto variant = [&](const char* brand, bool cut, bool signature = true) {
        std::string bytes = jp2;
        bytes.replace(20, 4, brand);
        if (!signature) bytes[10] = 0x0A;  // 0D 0A 87 0A changed as a text transfer would
        if (cut) bytes.resize(ftypEnd);
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* format;
        const char* fileType;  // exiftool's
        uint64_t images;
    } cases[] = {
        {"whole.jp2", variant("jp2 ", false), "JPEG 2000", "JP2", 1},
        {"whole.jpx", variant("jpx ", false), "JPEG 2000", "JPX", 1},
        {"cut.jp2", variant("jp2 ", true), "JPEG 2000", "JP2", 0},
        {"cut.jpx", variant("jpx ", true), "JPEG 2000", "JPX", 0},
        {"cut.mj2", variant("mjp2", true), "MPEG-4", nullptr, 0},
        {"no_signature.jpx", variant("jpx ", true, false), "MPEG-4", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.name;
        WriteFile(file, c.bytes);
        Described d(file);
        ASSERT_TRUE(d.Opened);
        EXPECT_EQ(d.Field(Stream_General, 0, "Format"), c.format);
        EXPECT_EQ(d.Count(Stream_Image), c.images);
        std::string type;
        if (c.fileType != nullptr && HaveTool("exiftool") &&
            RunCommand("exiftool -s -s -s -FileType '" + file.string() + "'", type)) {
            EXPECT_EQ(type, std::string(c.fileType) + "\n");
        }
    }
}

// JP2 files of other projects (sizes confirmed with ffprobe and exiftool); the second one's
// codestream box runs to the end of the file (size 0).
TEST(Mpeg4Jpeg2000, PeerFiles) {
    const fs::path peers = fs::path(QUILLON_SAMPLES_DIR) / "peers";
    struct Case {
        const char* file;
        const char* width;
        const char* height;
    } cases[] = {
        {"exiftool/Jpeg2000.jp2", "16", "16"},
        {"small/jpeg2.jp2", "1", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (!fs::exists(peers / c.file)) GTEST_SKIP() << "peer samples absent";
        Described d(peers / c.file);
        ASSERT_TRUE(d.Opened);
        EXPECT_EQ(d.Field(Stream_General, 0, "Format"), "JPEG 2000");
        ASSERT_EQ(d.Count(Stream_Image), 1u);
        EXPECT_EQ(d.Field(Stream_Image, 0, "Format"), "JPEG 2000");
        EXPECT_EQ(d.Field(Stream_Image, 0, "Width"), c.width);
        EXPECT_EQ(d.Field(Stream_Image, 0, "Height"), c.height);
        EXPECT_EQ(d.Field(Stream_Image, 0, "ColorSpace"), "RGB");  // exiftool: sRGB
    }
}

// The colour space a JP2 file's `colr` box gives, met before the codestream makes the
// picture's stream, belongs to that picture, as exiftool reads it (sRGB, Grayscale, sYCC); a
// track's JP2 samples give their track theirs.
TEST(Mpeg4Jpeg2000, ColourSpaceOfTheHeaderBox) {
    if (!HaveTool("ffmpeg") || !HaveTool("opj_compress") || !HaveTool("exiftool"))
        GTEST_SKIP() << "ffmpeg, opj_compress or exiftool missing";
    const TempFolder dir("mpeg4_jp2_colr");
    struct Case {
        const char* name;
        const char* source;  // made by ffmpeg, then given to opj_compress; "" when ffmpeg makes the file
        const char* options;
        const char* exiftool;
        const char* colorSpace;
    } cases[] = {
        {"rgb.jp2", "rgb.ppm", "-frames:v 1", "sRGB", "RGB"},
        {"grey.jp2", "grey.pgm", "-frames:v 1 -pix_fmt gray", "Grayscale", "Grey"},
        {"rgba.jp2", "rgba.png", "-frames:v 1 -pix_fmt rgba", "sRGB", "RGB"},
        {"sycc.jp2", "", "-frames:v 1 -pix_fmt yuv420p -c:v jpeg2000 -format jp2", "sYCC", "YUV"},
        {"track.mov", "", "-frames:v 3 -c:v jpeg2000", "", "RGB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.name;
        const fs::path made = *c.source ? dir / c.source : file;
        ASSERT_TRUE(Ffmpeg(std::string("-f lavfi -i testsrc=size=64x48:rate=25 ") + c.options + " '" + made.string() + "'"));
        std::string out;
        if (*c.source) {
            ASSERT_TRUE(RunCommand("opj_compress -i '" + made.string() + "' -o '" + file.string() + "' >/dev/null 2>&1", out));
        }
        RunCommand("exiftool -s -s -s -ColorSpace '" + file.string() + "'", out);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        EXPECT_EQ(out, c.exiftool);
        Described d(file);
        ASSERT_TRUE(d.Opened);
        const StreamKind kind = *c.exiftool ? Stream_Image : Stream_Video;
        ASSERT_EQ(d.Count(kind), 1u);
        EXPECT_EQ(d.Field(kind, 0, "ColorSpace"), c.colorSpace);
        EXPECT_EQ(d.Field(Stream_General, 0, "ColorSpace"), "");
    }
}

using AvcBytes = std::vector<uint8_t>;

// An AVCDecoderConfigurationRecord of one sequence and one picture parameter set, 4-byte lengths.
AvcBytes AvcConfig(uint8_t version, const AvcWriter::SpsDesc& sps) {
    const AvcBytes s = AvcWriter::Sps(sps), p = AvcWriter::Pps();
    AvcBytes record = {version, sps.profile, 0, sps.level, 0xFF, 0xE1};
    auto entry = [&record](const AvcBytes& nal) {
        const size_t n = nal.size() - 4;  // without the start code
        record.push_back(static_cast<uint8_t>(n >> 8));
        record.push_back(static_cast<uint8_t>(n));
        record.insert(record.end(), nal.begin() + 4, nal.end());
    };
    entry(s);
    record.push_back(1);
    entry(p);
    return record;
}

// NAL units of a sample behind their 4-byte lengths.
AvcBytes LengthPrefixed(const AvcBytes& startCoded) {
    AvcBytes out = {0, 0, 0, 0};
    const size_t n = startCoded.size() - 4;
    out[0] = static_cast<uint8_t>(n >> 24), out[1] = static_cast<uint8_t>(n >> 16);
    out[2] = static_cast<uint8_t>(n >> 8), out[3] = static_cast<uint8_t>(n);
    out.insert(out.end(), startCoded.begin() + 4, startCoded.end());
    return out;
}

// The AVC parser a track gets from its "avcC" boxes: a second record replaces the parser of
// the first, and a record of another configuration version sets up none.
TEST(Mpeg4AvcConfiguration, SecondRecordReplacesTheFirstAndVersionIsChecked) {
    AvcWriter::SpsDesc baseline;  // 320 x 240, Baseline@L3
    AvcWriter::SpsDesc main = baseline;
    main.profile = 77, main.level = 40;
    struct Case {
        const char* name;
        std::vector<std::pair<uint8_t, AvcWriter::SpsDesc>> records;  // version, parameter set
        const char* profile;                                           // "": no AVC parser
    } cases[] = {
        {"one", {{1, baseline}}, "Baseline@L3.0"},
        {"two", {{1, baseline}, {1, main}}, "Main@L4.0"},
        {"version 0", {{0, main}}, ""},
        {"version 2 after 1", {{1, baseline}, {2, main}}, "Baseline@L3.0"},
    };
    const TempFolder dir("mpeg4_avcc");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MovDesc desc;
        MovTrackDesc video;
        video.fourCc = "avc1";
        video.width = 320;
        video.height = 240;
        for (const auto& [version, sps] : c.records) AppendBox(video.entryChildren, "avcC", AvcConfig(version, sps));
        const AvcWriter::SpsDesc& last = c.records.back().second;
        for (int k = 0; k < 3; ++k)
            video.samples.push_back(LengthPrefixed(AvcWriter::Slice(k == 0, k == 0 ? 2 : 0, 0, k, 2 * k, last)));
        desc.tracks.push_back(std::move(video));
        const fs::path mov = dir / "avc.mov";
        WriteFile(mov, MakeMov(desc));
        Described d(mov);
        ASSERT_TRUE(d.Opened);
        ASSERT_EQ(d.Count(Stream_Video), 1u);
        EXPECT_EQ(d.Field(Stream_Video, 0, "Format"), "AVC");
        EXPECT_EQ(d.Field(Stream_Video, 0, "Format_Profile"), c.profile);
        EXPECT_EQ(d.Field(Stream_Video, 0, "Width"), "320");
    }
}

}  // namespace
