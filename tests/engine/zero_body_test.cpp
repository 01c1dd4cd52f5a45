// A container whose body is zeros (space kept for a recording that never came, a copy cut short
// and padded): the quick parse reads a bounded part of it whatever the size of the file, and
// keeps the description its header gives; a complete parse still reads every byte. The files
// are sparse, so a test of gigabytes writes almost nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/lumora_internal.h"
#include "engine/reader_file.h"
#include "engine_test_support.h"
#include "tests/fixtures/mk_writer.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/zero_body_media.h"

using namespace LumoraLib;
using EngineTest::ParseSpeedScope;

namespace {

constexpr uint64_t kMiB = 1ull << 20;
constexpr uint64_t kGiB = 1ull << 30;

bool HaveFfmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

struct Reading {
    uint64_t bytesRead = 0;
    std::string format, fileSize, videoCount, audioCount, lastTag;
};

Reading Read(const std::string& path) {
    Reading r;
    auto file = std::make_unique<Lumora_Internal>();
    file->OpenByName(WoxLib::WideText::FromUtf8(path));
    if (file->Reader != nullptr) r.bytesRead = file->Reader->BytesRead;
    auto general = [&](const char16_t* name) { return file->GetFieldByName(Stream_General, 0, WoxLib::WideText(name)).EncodeUtf8(); };
    r.format = general(u"Format");
    r.fileSize = general(u"FileSize");
    r.videoCount = general(u"VideoCount");
    r.audioCount = general(u"AudioCount");
    r.lastTag = general(u"LAST");
    return r;
}

struct Family {
    const char* extension;
    const char* codecs;  // ffmpeg output options, or null for our own writer
    const char* format;  // General Format
    const char* videoCount;
    const char* audioCount;
    // The bytes that begin the first media element (the file is also cut there), or empty.
    std::string firstMedia;
    // A complete parse is checked too (the families that used to read the zeros to the end).
    bool complete = false;
};

const Family kFamilies[] = {
    {"mkv", "-c:v mpeg4 -c:a pcm_s16le", "Matroska", "1", "1", std::string("\x1F\x43\xB6\x75", 4), true},
    {"mxf", "-c:v mpeg2video -c:a pcm_s16le -ar 48000", "MXF", "1", "1",
     std::string("\x06\x0E\x2B\x34\x01\x02\x01\x01\x0D\x01\x03\x01", 12), true},
    {"lxf", nullptr, "LXF", "", "2", "", true},
    {"mp4", "-c:v mpeg4 -c:a aac", "MPEG-4", "1", "1", ""},
    {"avi", "-c:v mpeg4 -c:a pcm_s16le", "AVI", "1", "1", ""},
    {"ts", "-c:v mpeg2video -c:a mp2", "MPEG-TS", "1", "1", ""},
    {"mpg", "-c:v mpeg2video -c:a mp2 -f vob", "MPEG-PS", "1", "1", ""},
    {"asf", "-c:v wmv2 -c:a wmav2", "Windows Media", "1", "1", ""},
    {"gxf", "-c:v mpeg2video -s 720x576 -c:a pcm_s16le -ar 48000", "GXF", "1", "1", ""},
    {"flv", "-c:v flv1 -c:a adpcm_swf -ar 44100", "Flash Video", "1", "1", ""},
    {"ogg", "-vn -c:a flac", "OGG", "", "1", ""},
    {"wav", "-vn -c:a pcm_s16le", "Wave", "", "1", ""},
};

std::string Make(const QuillonFixtures::TempFolder& folder, const Family& family) {
    return QuillonFixtures::MakeOneSecondMedia(folder.Path(std::string("made.") + family.extension), family.codecs);
}

// The bytes kept before the zeros: the whole file, and where it has one the header alone.
std::vector<std::pair<std::string, std::string>> Heads(const Family& family, const std::string& media) {
    std::vector<std::pair<std::string, std::string>> heads = {{"whole", media}};
    const size_t cut = family.firstMedia.empty() ? std::string::npos : media.find(family.firstMedia);
    if (cut != std::string::npos) heads.push_back({"header", media.substr(0, cut)});
    return heads;
}

// At the default speed a header followed by gigabytes of zeros is given up after a bounded
// read: 64 MiB at each place a quick parse looks (the start, the end, the middle), for every
// family. Matroska, MXF and LXF used to pass over the zeros to the end of the file; without
// ffmpeg only the LXF file is made.
TEST(ZeroBody, QuickParseReadsABoundedPartWhateverTheSize) {
    ParseSpeedScope quick(0.5f);
    QuillonFixtures::TempFolder folder("zero_body");
    const uint64_t size = 8 * kGiB;
    for (const Family& family : kFamilies) {
        if (family.codecs != nullptr && !HaveFfmpeg()) continue;
        SCOPED_TRACE(family.extension);
        const std::string media = Make(folder, family);
        ASSERT_FALSE(media.empty());
        ASSERT_TRUE(family.firstMedia.empty() || media.find(family.firstMedia) != std::string::npos);
        for (const auto& [what, head] : Heads(family, media)) {
            SCOPED_TRACE(what);
            const std::string path = folder.Path(what + "_zeros." + family.extension);
            QuillonFixtures::WriteZeroBody(path, head, size);
            const Reading r = Read(path);
            EXPECT_LE(r.bytesRead, 256 * kMiB);
            EXPECT_EQ(r.format, family.format);
            EXPECT_EQ(r.fileSize, std::to_string(size));
            EXPECT_EQ(r.videoCount, family.videoCount);
            EXPECT_EQ(r.audioCount, family.audioCount);
            std::filesystem::remove(path);
        }
    }
}

// The Tracks of the hand-made Matroska files: one uncompressed 16x16 video track, number 1.
QuillonFixtures::Bytes OneVideoTrack() {
    using namespace QuillonFixtures;
    const Bytes video = Ebml(MkId::Video, Cat({EbmlUInt(MkId::PixelWidth, 16), EbmlUInt(MkId::PixelHeight, 16)}));
    return Ebml(MkId::Tracks, Ebml(MkId::TrackEntry, Cat({EbmlUInt(MkId::TrackNumber, 1), EbmlUInt(MkId::TrackUID, 1),
                                                          EbmlUInt(MkId::TrackType, 1),
                                                          EbmlText(MkId::CodecID, "V_UNCOMPRESSED"), video})));
}

// A hand-made Matroska file read at the quick speed (no more than 128 MiB of it) and at the
// complete one (all `whole` bytes), described alike; its LAST tag.
std::string ReadAtBothSpeeds(const std::string& path, uint64_t whole) {
    std::string tag;
    for (const float speed : {0.5f, 1.0f}) {
        SCOPED_TRACE(speed);
        ParseSpeedScope scope(speed);
        const Reading r = Read(path);
        if (speed < 1.0f) {
            EXPECT_LE(r.bytesRead, 128 * kMiB);
        } else {
            EXPECT_EQ(r.bytesRead, whole);
        }
        EXPECT_EQ(r.format, "Matroska");
        EXPECT_EQ(r.videoCount, "1");
        EXPECT_TRUE(speed < 1.0f || r.lastTag == tag) << r.lastTag;
        tag = r.lastTag;
    }
    return tag;
}

// Matroska whose SeekHead lists Tags after a gigabyte of zeros: the quick parse leaves the zeros
// 64 MiB into the file for the Tags, the complete parse reads its way to them.
TEST(ZeroBody, MatroskaLeavesZerosForTheElementTheSeekHeadLists) {
    using namespace QuillonFixtures;
    QuillonFixtures::TempFolder folder("zero_body_mk");
    const Bytes tracks = OneVideoTrack();
    const Bytes tags = Ebml(MkId::Tags, Ebml(MkId::Tag, Ebml(MkId::SimpleTag, Cat({EbmlText(MkId::TagName, "LAST"),
                                                                                      EbmlText(MkId::TagString, "read")}))));
    const Bytes ebml = MkEbmlHeader();
    const uint64_t payloadStart = ebml.size() + 4 + 8;  // the Segment's identifier and 8-byte size
    const uint64_t tagsAt = kGiB;
    Bytes position(8);
    for (int i = 0; i < 8; ++i) position[i] = static_cast<uint8_t>((tagsAt - payloadStart) >> (8 * (7 - i)));
    const Bytes seekHead = Ebml(MkId::SeekHead, Ebml(MkId::Seek, Cat({Ebml(MkId::SeekID, EbmlId(MkId::Tags)),
                                                                      Ebml(MkId::SeekPosition, position)})));
    const Bytes head = Cat({ebml, EbmlId(MkId::Segment), EbmlSize(tagsAt + tags.size() - payloadStart, 8), seekHead,
                            Ebml(MkId::Info, EbmlUInt(MkId::TimecodeScale, 1000000)), tracks});
    const std::string path = folder.Path("tags_after_zeros.mkv");
    WriteZeroBody(path, std::string(head.begin(), head.end()), tagsAt);
    std::ofstream(path, std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(tags.data()), static_cast<std::streamsize>(tags.size()));

    EXPECT_EQ(ReadAtBothSpeeds(path, tagsAt + tags.size()), "read");
}

// Matroska whose frames stop at a damaged byte among the clusters, gigabytes of zeros after it:
// the search for the next cluster is given up as the zeros would be, 64 MiB into the file; a
// complete parse searches to the end.
TEST(ZeroBody, MatroskaSearchAfterADamagedClusterIsBoundedToo) {
    using namespace QuillonFixtures;
    QuillonFixtures::TempFolder folder("zero_body_mk_damaged");
    const Bytes tracks = OneVideoTrack();
    Bytes clusters;
    for (uint64_t i = 0; i < 3; ++i) {
        AppendBytes(clusters, Ebml(MkId::Cluster, Cat({EbmlUInt(MkId::Timecode, 40 * i), MkSimpleBlock(1, 0, {Bytes(16 * 16 * 2, 0x80)})})));
    }
    const uint64_t size = 512 * kMiB;
    const Bytes ebml = MkEbmlHeader();
    const uint64_t payloadStart = ebml.size() + 4 + 8;
    const Bytes head = Cat({ebml, EbmlId(MkId::Segment), EbmlSize(size - payloadStart, 8),
                            Ebml(MkId::Info, EbmlUInt(MkId::TimecodeScale, 1000000)), tracks, clusters, Bytes{0x55}});
    const std::string path = folder.Path("damaged_then_zeros.mkv");
    WriteZeroBody(path, std::string(head.begin(), head.end()), size);
    ReadAtBothSpeeds(path, size);
}

// A complete parse reads the zeros too, past the reach of the quick parse.
TEST(ZeroBody, CompleteParseReadsEveryByte) {
    ParseSpeedScope complete(1.0f);
    QuillonFixtures::TempFolder folder("zero_body_complete");
    const uint64_t size = 96 * kMiB;
    for (const Family& family : kFamilies) {
        if (!family.complete || (family.codecs != nullptr && !HaveFfmpeg())) continue;
        SCOPED_TRACE(family.extension);
        const std::string media = Make(folder, family);
        ASSERT_FALSE(media.empty());
        const std::string path = folder.Path(std::string("zeros.") + family.extension);
        QuillonFixtures::WriteZeroBody(path, Heads(family, media).back().second, size);
        const Reading r = Read(path);
        EXPECT_EQ(r.bytesRead, size);
        EXPECT_EQ(r.format, family.format);
        EXPECT_EQ(r.videoCount, family.videoCount);
        EXPECT_EQ(r.audioCount, family.audioCount);
    }
}

}  // namespace
