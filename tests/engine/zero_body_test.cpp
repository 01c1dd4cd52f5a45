// A container whose body is zeros (space kept for a recording that never came, a copy cut short
// and padded): the quick parse reads a bounded part of it whatever the size of the file, and
// keeps the description its header gives; a complete parse still reads every byte. The files
// are sparse, so a test of gigabytes writes almost nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "engine/library_config.h"
#include "engine/lumora_internal.h"
#include "engine/reader_file.h"
#include "tests/fixtures/temp_folder.h"

using namespace LumoraLib;

namespace {

constexpr uint64_t kMiB = 1ull << 20;
constexpr uint64_t kGiB = 1ull << 30;

bool HaveFfmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

class ParseSpeedScope {
public:
    explicit ParseSpeedScope(float speed) {
        LibraryConfig::Instance().EnsureDefaults();
        before_ = LibraryConfig::Instance().GetParseSpeed();
        LibraryConfig::Instance().SetParseSpeed(speed);
    }
    ~ParseSpeedScope() { LibraryConfig::Instance().SetParseSpeed(before_); }

private:
    float before_ = 0.0f;
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The kept bytes, then zeros up to `size` (a hole, not written).
void WriteSparse(const std::string& path, const std::string& head, uint64_t size) {
    std::ofstream(path, std::ios::binary).write(head.data(), static_cast<std::streamsize>(head.size()));
    std::filesystem::resize_file(path, size);
}

struct Reading {
    uint64_t bytesRead = 0;
    std::string format, fileSize, videoCount, audioCount;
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
    return r;
}

struct Family {
    const char* extension;
    const char* codecs;  // ffmpeg output options
    const char* format;  // General Format
    const char* videoCount;
    // The bytes that begin the first media element (the file is also cut there), or empty.
    std::string firstMedia;
};

const Family kFamilies[] = {
    {"mkv", "-c:v mpeg4 -c:a pcm_s16le", "Matroska", "1", std::string("\x1F\x43\xB6\x75", 4)},
    {"mxf", "-c:v mpeg2video -c:a pcm_s16le -ar 48000", "MXF", "1",
     std::string("\x06\x0E\x2B\x34\x01\x02\x01\x01\x0D\x01\x03\x01", 12)},
    {"mp4", "-c:v mpeg4 -c:a aac", "MPEG-4", "1", ""},
    {"avi", "-c:v mpeg4 -c:a pcm_s16le", "AVI", "1", ""},
    {"ts", "-c:v mpeg2video -c:a mp2", "MPEG-TS", "1", ""},
    {"mpg", "-c:v mpeg2video -c:a mp2 -f vob", "MPEG-PS", "1", ""},
    {"asf", "-c:v wmv2 -c:a wmav2", "Windows Media", "1", ""},
    {"gxf", "-c:v mpeg2video -s 720x576 -c:a pcm_s16le -ar 48000", "GXF", "1", ""},
    {"flv", "-c:v flv1 -c:a adpcm_swf -ar 44100", "Flash Video", "1", ""},
    {"wav", "-vn -c:a pcm_s16le", "Wave", "", ""},
};

std::string Make(const QuillonFixtures::TempFolder& folder, const Family& family) {
    const std::string path = folder.Path(std::string("made.") + family.extension);
    const std::string command = std::string("ffmpeg -nostdin -v fatal -y -f lavfi -i testsrc=size=320x240:rate=25:duration=1 ") +
                                "-f lavfi -i sine=frequency=440:duration=1 " + family.codecs + " '" + path + "' </dev/null";
    if (std::system(command.c_str()) != 0) return "";
    return ReadAll(path);
}

// At the default speed a header followed by gigabytes of zeros is given up after a bounded
// read: 64 MiB at each place a quick parse looks (the start, the end, the middle), for every
// family. Matroska and MXF used to pass over the zeros to the end of the file.
TEST(ZeroBody, QuickParseReadsABoundedPartWhateverTheSize) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    ParseSpeedScope quick(0.5f);
    QuillonFixtures::TempFolder folder("zero_body");
    const uint64_t size = 8 * kGiB;
    for (const Family& family : kFamilies) {
        SCOPED_TRACE(family.extension);
        const std::string media = Make(folder, family);
        ASSERT_FALSE(media.empty());
        std::vector<std::pair<std::string, std::string>> variants = {{"whole", media}};
        if (!family.firstMedia.empty()) {
            const size_t cut = media.find(family.firstMedia);
            ASSERT_NE(cut, std::string::npos);
            variants.push_back({"header", media.substr(0, cut)});
        }
        for (const auto& [what, head] : variants) {
            SCOPED_TRACE(what);
            const std::string path = folder.Path(what + "_zeros." + family.extension);
            WriteSparse(path, head, size);
            const Reading r = Read(path);
            EXPECT_LE(r.bytesRead, 256 * kMiB);
            EXPECT_EQ(r.format, family.format);
            EXPECT_EQ(r.fileSize, std::to_string(size));
            EXPECT_EQ(r.videoCount, family.videoCount);
            EXPECT_EQ(r.audioCount, "1");
            std::filesystem::remove(path);
        }
    }
}

// A complete parse reads the zeros too, past the reach of the quick parse.
TEST(ZeroBody, CompleteParseReadsEveryByte) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    ParseSpeedScope complete(1.0f);
    QuillonFixtures::TempFolder folder("zero_body_complete");
    const uint64_t size = 96 * kMiB;
    for (const Family& family : kFamilies) {
        if (family.firstMedia.empty()) continue;
        SCOPED_TRACE(family.extension);
        const std::string media = Make(folder, family);
        ASSERT_FALSE(media.empty());
        const std::string path = folder.Path(std::string("header_zeros.") + family.extension);
        WriteSparse(path, media.substr(0, media.find(family.firstMedia)), size);
        const Reading r = Read(path);
        EXPECT_EQ(r.bytesRead, size);
        EXPECT_EQ(r.format, family.format);
        EXPECT_EQ(r.videoCount, "1");
    }
}

}  // namespace
