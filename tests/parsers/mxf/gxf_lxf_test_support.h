// Shared by the GXF and LXF tests: a file's description through the engine (every field of
// every stream as "kind/position/name=value" lines), ffprobe's view of the same file, and the
// rows quillon lists for a file.
#pragma once

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "engine/lumora_internal.h"
#include "framework/file_analyze.h"
#include "tests/fixtures/temp_folder.h"

namespace GxfLxfTest {

using namespace LumoraLib;

inline std::string U8(const WoxLib::WideText& text) { return text.EncodeUtf8(); }

// One file's description: fields by kind and stream number.
struct Description {
    std::array<std::vector<std::map<std::string, std::string>>, 7> Streams;

    size_t Count(StreamKind kind) const { return Streams[kind].size(); }
    std::string Get(StreamKind kind, size_t pos, const std::string& name) const {
        if (pos >= Streams[kind].size()) return "";
        auto it = Streams[kind][pos].find(name);
        return it == Streams[kind][pos].end() ? "" : it->second;
    }
    std::string General(const std::string& name) const { return Get(Stream_General, 0, name); }
    std::string Video(const std::string& name, size_t pos = 0) const { return Get(Stream_Video, pos, name); }
    std::string Audio(const std::string& name, size_t pos = 0) const { return Get(Stream_Audio, pos, name); }
    // The sound carried inside the DV video (muxing mode "DV") comes first; the streams of
    // the container's own sound tracks follow it.
    size_t InnerAudioCount() const {
        size_t n = 0;
        while (n < Count(Stream_Audio) && Audio("MuxingMode", n).rfind("DV", 0) == 0) ++n;
        return n;
    }
    size_t TrackAudioCount() const { return Count(Stream_Audio) - InnerAudioCount(); }
    std::string TrackAudio(const std::string& name, size_t pos = 0) const { return Audio(name, InnerAudioCount() + pos); }
    std::string Text() const {
        std::string out;
        for (int k = 0; k < 7; ++k)
            for (size_t p = 0; p < Streams[k].size(); ++p)
                for (const auto& [name, value] : Streams[k][p])
                    out += std::to_string(k) + "/" + std::to_string(p) + "/" + name + "=" + value + "\n";
        return out;
    }
};

// Parses a file through the engine as the program does (every byte read), with per-file
// options given as name/value pairs.
inline Description Describe(const std::string& path,
                            const std::vector<std::pair<std::u16string, std::u16string>>& options = {}) {
    LibraryConfig::Instance().SetParseSpeed(1.0f);
    Lumora_Internal file;
    for (const auto& [name, value] : options) file.SetOption(WoxLib::WideText(name), WoxLib::WideText(value));
    file.OpenByName(WoxLib::WideText::FromUtf8(path));
    Description d;
    for (int k = 0; k < 7; ++k) {
        const uint64_t streams = file.CountStreamsOrFields(k);
        for (uint64_t p = 0; p < streams; ++p) {
            std::map<std::string, std::string> fields;
            const uint64_t count = file.CountStreamsOrFields(k, p);
            for (uint64_t i = 0; i < count; ++i) {
                const std::string value = U8(file.GetField(k, p, i, FieldInfoKind::Value));
                if (!value.empty()) fields[U8(file.GetField(k, p, i, FieldInfoKind::Name))] = value;
            }
            d.Streams[k].push_back(std::move(fields));
        }
    }
    return d;
}

// The description a parser holds (every non-empty field of every stream).
inline Description DescribeParser(File__Analyze& parser) {
    Description d;
    for (int k = 0; k < 7; ++k) {
        const auto kind = static_cast<StreamKind>(k);
        const uint64_t streams = parser.CountStreamsOrFields(kind, File__Base::kNone);
        for (uint64_t p = 0; p < streams; ++p) {
            std::map<std::string, std::string> fields;
            const uint64_t count = parser.CountStreamsOrFields(kind, p);
            for (uint64_t i = 0; i < count; ++i) {
                const std::string value = U8(parser.GetField(kind, p, i, FieldInfoKind::Value));
                if (!value.empty()) fields[U8(parser.GetField(kind, p, i, FieldInfoKind::Name))] = value;
            }
            d.Streams[k].push_back(std::move(fields));
        }
    }
    return d;
}

// Feeds bytes to a parser as a whole file, in chunks of the given sizes (repeated; none: one
// piece), then ends the input. Every byte is read (ParseSpeed 1, as the program does) unless a
// quick parse is asked for; a jump the parser asks for is served from the bytes.
template <class Parser>
struct ParsedFile {
    std::unique_ptr<FileConfig> Config = std::make_unique<FileConfig>();
    std::unique_ptr<Parser> Instance = std::make_unique<Parser>();
    Description Desc;
    bool Accepted() const { return Instance->StatusBits[IsAccepted]; }
};

template <class Parser>
std::unique_ptr<ParsedFile<Parser>> ParseBytes(const std::vector<uint8_t>& data, const std::vector<size_t>& chunks = {},
                                               bool mergeMono = false, float parseSpeed = 1.0f) {
    LibraryConfig::Instance().SetParseSpeed(parseSpeed);
    auto run = std::make_unique<ParsedFile<Parser>>();
    if (mergeMono) run->Config->SetOption(WoxLib::WideText(u"file_audio_mergemonostreams"), WoxLib::WideText(u"1"));
    run->Instance->AttachStreamStore(run->Config.get(), nullptr, nullptr);
    run->Instance->StartInput(data.size());
    size_t pos = 0;
    for (size_t k = 0; pos < data.size() && !run->Instance->StatusBits[IsFinished]; ++k) {
        if (run->Instance->SeekTarget != File__Base::kNone) {
            if (run->Instance->SeekTarget >= data.size()) break;
            pos = run->Instance->SeekTarget;
            run->Instance->BufferFileOffset = pos;
            run->Instance->SeekTarget = File__Base::kNone;
        }
        size_t n = chunks.empty() ? data.size() : chunks[k % chunks.size()];
        if (n == 0) n = 1;
        n = std::min(n, data.size() - pos);
        std::vector<uint8_t> piece(data.begin() + static_cast<std::ptrdiff_t>(pos),
                                   data.begin() + static_cast<std::ptrdiff_t>(pos + n));
        run->Instance->FeedBuffer(piece.data(), piece.size());
        pos += n;
    }
    run->Instance->FinalizeInput();
    run->Desc = DescribeParser(*run->Instance);
    LibraryConfig::Instance().SetParseSpeed(1.0f);
    return run;
}

inline std::vector<size_t> RandomChunks(uint32_t seed, size_t maxSize, size_t count = 101) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<size_t> size(1, maxSize);
    std::vector<size_t> chunks(count);
    for (auto& c : chunks) c = size(rng);
    return chunks;
}

inline bool HaveTool(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) != 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

inline std::string Quote(const std::string& path) { return "'" + path + "'"; }

// ffprobe's values, flattened to "stream.N.key" and "format.key" (and "...tags.key").
inline std::map<std::string, std::string> Probe(const std::string& path) {
    const std::string out = RunCommand(
        "ffprobe -v error -show_format -show_streams -count_packets -of flat=s=. " + Quote(path));
    std::map<std::string, std::string> values;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(at, end - at);
        at = end + 1;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string value = line.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        std::string key = line.substr(0, eq);
        if (key.rfind("streams.stream.", 0) == 0) key = key.substr(15);
        values[key] = value;
    }
    return values;
}

// The frame rows quillon lists at verbosity 10 (header, footer and separators left out).
inline std::vector<std::string> QuillonRows(const std::string& path) {
#ifdef QUILLON_BINARY
    const std::string out = RunCommand(std::string("'") + QUILLON_BINARY + "' --verbosity=10 " + Quote(path));
    std::vector<std::string> rows;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        rows.push_back(out.substr(at, end - at));
        at = end + 1;
    }
    return rows;
#else
    (void)path;
    return {};
#endif
}

// The frame rows of a report (a right-aligned frame number, then TAB).
inline std::vector<std::string> FrameRows(const std::vector<std::string>& lines) {
    std::vector<std::string> rows;
    for (const std::string& line : lines) {
        if (line.size() > 8 && line[7] >= '0' && line[7] <= '9' && line[8] == '\t') rows.push_back(line);
    }
    return rows;
}

using TempDir = QuillonFixtures::TempFolder;

}  // namespace GxfLxfTest
