// What the audio parser tests share: feeding bytes to a parser as a whole file or as a
// container would, reading its fields, and running ffmpeg / ffprobe on files of our own.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "framework/file_analyze.h"

namespace AudioTest {

using namespace LumoraLib;

inline constexpr uint64_t kNone = File__Base::kNone;

// As the program runs: every file is read to its end.
class ReadWholeFiles : public ::testing::Environment {
public:
    void SetUp() override {
        LibraryConfig::Instance().EnsureDefaults();
        LibraryConfig::Instance().SetParseSpeed(1.0f);
    }
};

struct ParserRun {
    std::unique_ptr<FileConfig> config = std::make_unique<FileConfig>();
    std::unique_ptr<File__Analyze> parser;

    std::string Field(StreamKind kind, const char* name, uint64_t pos = 0) const {
        return parser->GetFieldByName(kind, pos, name).EncodeUtf8();
    }
    std::string General(const char* name) const { return Field(Stream_General, name); }
    std::string Audio(const char* name) const { return Field(Stream_Audio, name); }
    uint64_t Count(StreamKind kind) const { return parser->CountStreamsOrFields(kind, kNone); }
    bool Accepted() const { return parser->StatusBits[IsAccepted]; }
};

// Feeds the bytes as a whole file, in chunks of the given sizes (repeated), honouring the
// parser's jumps as the file reader does, then ends the input.
inline std::unique_ptr<ParserRun> ParseFile(File__Analyze* parser, const std::vector<uint8_t>& data,
                                      const std::vector<size_t>& chunks = {}) {
    auto run = std::make_unique<ParserRun>();
    run->parser.reset(parser);
    parser->AttachStreamStore(run->config.get(), nullptr, nullptr);
    parser->StartInput(data.size());
    uint64_t pos = 0;
    // A jump asked for at the end of the file is still made, as the file reader does.
    for (size_t k = 0; (pos < data.size() || parser->SeekTarget != kNone) && !parser->StatusBits[IsFinished]; ++k) {
        if (parser->SeekTarget != kNone) {
            if (parser->SeekTarget >= data.size()) break;
            pos = parser->SeekTarget;
            // Bytes held from before the jump are dropped unless the jump lands right after them.
            const uint64_t held = parser->HeldBytes;
            if (held != 0 && (pos < held || parser->BufferFileOffset != pos - held)) {
                parser->ReleaseBuffer();
                parser->BufferFileOffset = pos;
            } else {
                parser->BufferFileOffset = pos - held;
            }
            parser->SeekTarget = kNone;
        }
        uint64_t n = chunks.empty() ? data.size() : chunks[k % chunks.size()];
        if (n == 0) n = 1;
        n = std::min<uint64_t>(n, data.size() - pos);
        parser->FeedBuffer(data.data() + pos, n);
        pos += n;
    }
    parser->FinalizeInput();
    return run;
}

// Feeds each packet as one chunk of a nested parser, as a container does.
inline std::unique_ptr<ParserRun> ParseNested(File__Analyze* parser, const std::vector<std::vector<uint8_t>>& packets,
                                        uint64_t fileSize = kNone) {
    auto run = std::make_unique<ParserRun>();
    run->parser.reset(parser);
    parser->AttachStreamStore(run->config.get(), nullptr, nullptr);
    parser->IsNestedParser = true;
    parser->StartInput(fileSize);
    for (const auto& packet : packets) parser->FeedBuffer(packet.data(), packet.size());
    parser->FinalizeInput();
    return run;
}

inline std::vector<size_t> RandomChunks(uint32_t seed, size_t maxSize, size_t count = 257) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<size_t> size(1, maxSize);
    std::vector<size_t> chunks(count);
    for (auto& c : chunks) c = size(rng);
    return chunks;
}

inline bool HaveTool(const char* tool) {
    const std::string probe = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

inline std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// A file of our own in the test's temporary folder, removed with the object. Other builds
// may run the same test at once: the names carry a random tag.
class TempFile {
public:
    explicit TempFile(const std::string& name)
        : path_(::testing::TempDir() + "quillon_" + std::to_string(std::random_device{}()) + "_" + name) {}
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// One value of ffprobe's report ("stream=sample_rate" and the like), empty when absent.
inline std::string Probe(const std::string& path, const std::string& entry, const char* stream = "a:0") {
    return RunCommand(std::string("ffprobe -v error -select_streams ") + stream + " -count_packets -show_entries " +
                      entry + " -of default=noprint_wrappers=1:nokey=1 '" + path + "'");
}

// Runs ffmpeg with the arguments (output path last is the caller's); true when it worked.
inline bool Ffmpeg(const std::string& arguments) {
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments;
    return std::system(command.c_str()) == 0;
}

}  // namespace AudioTest
