// Probing a container whose body is zeros: a header made by ffmpeg (Matroska and MXF cut where
// their first media element starts, the other families kept whole; LXF by our writer) followed by a sparse run of
// zeros up to the size asked for. Prints, per family, the bytes the reader took and the seconds
// per GiB of file at the default ParseSpeed (0.5), and with "--complete" at 1.0 as well for the
// families that used to read the zeros to the end.
//
//   zero_body_bench [GiB] [--complete]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "engine/library_config.h"
#include "engine/lumora_internal.h"
#include "engine/reader_file.h"
#include "tests/fixtures/zero_body_media.h"

using namespace LumoraLib;

namespace {

struct Family {
    const char* extension;
    const char* codecs;  // ffmpeg output options, or null: LXF, written by our own writer
    std::string firstMedia;  // where the header is cut; empty: the file is kept whole
};

const Family kFamilies[] = {
    {"mkv", "-c:v mpeg4 -c:a pcm_s16le", std::string("\x1F\x43\xB6\x75", 4)},
    {"mxf", "-c:v mpeg2video -c:a pcm_s16le -ar 48000", std::string("\x06\x0E\x2B\x34\x01\x02\x01\x01\x0D\x01\x03\x01", 12)},
    {"lxf", nullptr, ""},
    {"mp4", "-c:v mpeg4 -c:a aac", ""},
    {"avi", "-c:v mpeg4 -c:a pcm_s16le", ""},
    {"ts", "-c:v mpeg2video -c:a mp2", ""},
    {"mpg", "-c:v mpeg2video -c:a mp2 -f vob", ""},
    {"asf", "-c:v wmv2 -c:a wmav2", ""},
    {"gxf", "-c:v mpeg2video -s 720x576 -c:a pcm_s16le -ar 48000", ""},
    {"flv", "-c:v flv1 -c:a adpcm_swf -ar 44100", ""},
    {"ogg", "-vn -c:a flac", ""},
    {"wav", "-vn -c:a pcm_s16le", ""},
};

void Probe(const std::string& path, float speed, uint64_t size) {
    LibraryConfig::Instance().SetParseSpeed(speed);
    auto file = std::make_unique<Lumora_Internal>();
    const auto start = std::chrono::steady_clock::now();
    file->OpenByName(WoxLib::WideText::FromUtf8(path));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const uint64_t read = file->Reader != nullptr ? file->Reader->BytesRead : 0;
    const std::string format = file->GetFieldByName(Stream_General, 0, WoxLib::WideText(u"Format")).EncodeUtf8();
    std::printf("%-4s ParseSpeed %.1f  %8.1f MiB read  %8.3f s  %8.4f s/GiB  %s\n",
                std::filesystem::path(path).extension().c_str() + 1, speed, read / 1048576.0, seconds,
                seconds / (size / 1073741824.0), format.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    double gib = 4;
    bool complete = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--complete") {
            complete = true;
        } else {
            gib = std::atof(argv[i]);
        }
    }
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) std::printf("ffmpeg not installed: LXF only\n");
    LibraryConfig::Instance().EnsureDefaults();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("quillon_zero_body_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const uint64_t size = static_cast<uint64_t>(gib * 1073741824.0);
    std::printf("header + zeros up to %.1f GiB (sparse)\n", gib);
    for (const Family& family : kFamilies) {
        const std::string made = (folder / (std::string("made.") + family.extension)).string();
        std::string media = QuillonFixtures::MakeOneSecondMedia(made, family.codecs);
        if (media.empty()) continue;
        if (!family.firstMedia.empty()) media.resize(std::min(media.size(), media.find(family.firstMedia)));
        const std::string path = (folder / (std::string("zeros.") + family.extension)).string();
        QuillonFixtures::WriteZeroBody(path, media, size);
        Probe(path, 0.5f, size);
        if (complete && (!family.firstMedia.empty() || family.codecs == nullptr)) Probe(path, 1.0f, size);
        std::filesystem::remove(path);
        std::filesystem::remove(made);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
