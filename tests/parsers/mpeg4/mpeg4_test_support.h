// Shared helpers of the QuickTime/MPEG-4 parser tests: files in a temporary folder, the
// library's description of a file, ffmpeg and ffprobe runs that skip cleanly without the tools.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/library_config.h"
#include "engine/lumora_internal.h"
#include "parsers/dv/file_dvdif.h"
#include "parsers/mpeg4/file_mpeg4.h"
#include "tests/fixtures/dif_writer.h"
#include "tests/fixtures/mov_writer.h"
#include "tests/fixtures/temp_folder.h"

namespace Mpeg4Test {

namespace fs = std::filesystem;
using namespace LumoraLib;
using namespace QuillonFixtures;

inline void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a shell command; its standard output, or nullopt-like empty with ok false.
inline bool RunCommand(const std::string& command, std::string& out) {
    const fs::path tmp = fs::temp_directory_path() / ("quillon_mpeg4_cmd_" + std::to_string(::getpid()));
    const int status = std::system((command + " > '" + tmp.string() + "' 2>/dev/null").c_str());
    out = ReadText(tmp);
    fs::remove(tmp);
    return status == 0;
}

inline bool HaveTool(const char* name) {
    std::string out;
    return RunCommand(std::string("command -v ") + name, out) && !out.empty();
}

// ffmpeg with quiet logs; false when it fails (the form is not supported by this build).
inline bool Ffmpeg(const std::string& arguments) {
    std::string out;
    return RunCommand("ffmpeg -v quiet -nostdin -y " + arguments, out);
}

// One value of one stream of ffprobe's report (format values: stream -1).
inline std::string Probe(const fs::path& file, int stream, const std::string& key) {
    std::string out;
    const std::string select = stream < 0 ? "-show_entries format=" + key
                                          : "-select_streams " + std::to_string(stream) + " -show_entries stream=" + key;
    RunCommand("ffprobe -v quiet " + select + " -of default=nw=1:nk=1 '" + file.string() + "'", out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// A file opened by the library at "ParseSpeed" 1.0, the parser kept for inspection.
struct Described {
    Lumora_Internal File;
    explicit Described(const fs::path& path, bool analysis = false) {
        LibraryConfig::Instance().SetOption(u"ParseSpeed", u"1.000");
        File.SetOption(u"File_KeepInfo", u"1");
        if (analysis) File.SetOption(u"File_DvDif_Analysis", u"1");
        Opened = File.OpenByName(WoxLib::WideText::FromUtf8(path.string())) != 0;
    }
    bool Opened = false;
    std::string Field(int kind, uint64_t stream, const char* name) {
        return File.GetFieldByName(kind, stream, WoxLib::WideText::FromUtf8(name)).EncodeUtf8();
    }
    uint64_t Count(int kind) { return File.CountStreamsOrFields(kind); }
    File_Mpeg4* Mpeg4() { return dynamic_cast<File_Mpeg4*>(File.Parser.get()); }
    File_DvDif* Dv(uint32_t trackId) {
        File_Mpeg4* p = Mpeg4();
        if (p == nullptr) return nullptr;
        auto it = p->Tracks.find(trackId);
        return it == p->Tracks.end() ? nullptr : dynamic_cast<File_DvDif*>(it->second.Parser.get());
    }
};

// Frames of PAL DV with consecutive time codes.
inline std::vector<std::vector<uint8_t>> DvSamples(size_t count, bool pal = true) {
    DvFrameDesc first;
    first.pal = pal;
    first.timeCode = DvTime{1, 0, 0, 0};
    first.recDate = DvDate{2009, 3, 14};
    first.recTime = DvTime{12, 30, 0, 0x3F};
    std::vector<std::vector<uint8_t>> samples;
    for (const DvFrameDesc& f : ConsecutiveDvFrames(first, count)) samples.push_back(MakeDvFrame(f));
    return samples;
}

inline MovDesc DvMovie(size_t frames, std::vector<std::pair<uint32_t, uint32_t>> stts, bool pal = true) {
    MovDesc desc;
    MovTrackDesc video;
    video.fourCc = pal ? "dvcp" : "dvc ";
    video.height = pal ? 576 : 480;
    video.timeScale = pal ? 25 : 30000;
    video.samples = DvSamples(frames, pal);
    video.stts = std::move(stts);
    desc.tracks.push_back(std::move(video));
    return desc;
}

}  // namespace Mpeg4Test
