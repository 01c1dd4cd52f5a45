// Shared by the AAC parser tests: running the parser as the engine's reader does (whole
// files in chunks, honouring its jumps) or as a container does (configuration, then one
// access unit per feed), reading fields back, and media made by ffmpeg.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "parsers/audio/file_aac.h"
#include "tests/fixtures/temp_folder.h"

namespace AacTest {

using namespace LumoraLib;
using QuillonFixtures::TempFolder;
using Bytes = std::vector<uint8_t>;
constexpr uint64_t kNone = File__Base::kNone;

class ReadWholeFiles : public ::testing::Environment {
public:
    void SetUp() override {
        LibraryConfig::Instance().EnsureDefaults();
        LibraryConfig::Instance().SetParseSpeed(1.0f);
    }
};

struct AacRun {
    std::unique_ptr<FileConfig> config = std::make_unique<FileConfig>();
    std::unique_ptr<File_Aac> parser = std::make_unique<File_Aac>();

    std::string Field(StreamKind kind, const char* name) const {
        return parser->GetFieldByName(kind, 0, name).EncodeUtf8();
    }
    std::string Audio(const char* name) const { return Field(Stream_Audio, name); }
    std::string General(const char* name) const { return Field(Stream_General, name); }
    bool Accepted() const { return parser->StatusBits[IsAccepted]; }
    uint64_t AudioCount() const { return parser->CountStreamsOrFields(Stream_Audio, kNone); }
};

// A whole file, fed in chunks of the given sizes (cycled; empty: one chunk), jumps served.
inline std::unique_ptr<AacRun> ParseFile(const Bytes& data, const std::vector<size_t>& chunks = {},
                                         AacMode mode = AacMode::Unknown) {
    auto run = std::make_unique<AacRun>();
    run->parser->Mode = mode;
    run->parser->AttachStreamStore(run->config.get(), nullptr, nullptr);
    run->parser->StartInput(data.size());
    size_t pos = 0;
    for (size_t k = 0; pos < data.size() && !run->parser->StatusBits[IsFinished]; ++k) {
        size_t n = chunks.empty() ? data.size() : chunks[k % chunks.size()];
        n = std::max<size_t>(1, std::min(n, data.size() - pos));
        run->parser->FeedBuffer(data.data() + pos, n);
        pos += n;
        const uint64_t target = run->parser->SeekTarget;
        if (target != kNone) {
            run->parser->ReleaseBuffer();
            run->parser->SeekTarget = kNone;
            pos = target < data.size() ? static_cast<size_t>(target) : data.size();
            run->parser->BufferFileOffset = pos;
        }
    }
    run->parser->FinalizeInput();
    return run;
}

// As a container: the configuration record first (when given), then one access unit per feed.
inline std::unique_ptr<AacRun> ParseAccessUnits(const Bytes& config, const std::vector<Bytes>& units,
                                                bool frameIsAlwaysComplete = true) {
    auto run = std::make_unique<AacRun>();
    File_Aac& p = *run->parser;
    p.Mode = config.empty() ? AacMode::Payload : AacMode::AudioSpecificConfig;
    p.FrameIsAlwaysComplete = frameIsAlwaysComplete;
    p.NeedsSync = false;
    p.AttachStreamStore(run->config.get(), nullptr, nullptr);
    p.IsNestedParser = true;
    p.StartInput(kNone);
    if (!config.empty()) p.FeedBuffer(config.data(), config.size());
    for (const Bytes& unit : units) p.FeedBuffer(unit.data(), unit.size());
    p.MarkFinished();
    return run;
}

inline bool HaveTool(const char* tool) {
    const std::string probe = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

inline std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

inline Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
}

// ffmpeg encodes `seconds` of a sine (or of noise, which uses more codebooks) with the AAC
// encoder into the given container; false when it could not.
inline bool MakeWithFfmpeg(const std::string& path, const std::string& format, int rate, int channels,
                           double seconds, bool noise = false, const std::string& extra = "") {
    const std::string source =
        noise ? "anoisesrc=color=pink:amplitude=0.5:sample_rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds)
              : "sine=frequency=440:sample_rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds);
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i '" + source +
                                "' -ac " + std::to_string(channels) + " -c:a aac " + extra + " -f " + format + " '" +
                                path + "'";
    return std::system(command.c_str()) == 0;
}

// One value of ffprobe's description of the first audio stream (or of the format).
inline std::string Probe(const std::string& path, const std::string& entry, bool count = false) {
    return RunCommand("ffprobe -v error " + std::string(count ? "-count_packets " : "") +
                      "-select_streams a:0 -show_entries " + entry + " -of default=nw=1:nk=1 '" + path + "'");
}

}  // namespace AacTest
