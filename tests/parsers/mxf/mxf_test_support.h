// Test support for the MXF parser: media made with ffmpeg (tests skip cleanly without it),
// the library's description of a file as a map of fields, and the independent readings of
// ffprobe.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/library_config.h"
#include "engine/lumora_internal.h"
#include "tests/fixtures/temp_folder.h"

namespace MxfTest {

using namespace LumoraLib;

// Asks the shell through "command -v" and goes by its exit status, so the tool is looked up but
// not run. The name is put into the command without quotes and must be a plain word.
inline bool HaveTool(const char* tool) {
    const std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper
// function the test itself would carry on. The do-while makes it one statement that takes a
// semicolon.
#define MXF_NEED_FFMPEG()                                                        \
    do {                                                                         \
        if (!MxfTest::HaveTool("ffmpeg") || !MxfTest::HaveTool("ffprobe"))      \
            GTEST_SKIP() << "ffmpeg/ffprobe not installed";                      \
    } while (0)

struct Folder : QuillonFixtures::TempFolder {
    explicit Folder(const std::string& tag) : TempFolder("mxf_" + tag) {}
};

// Collects standard output only. The exit status is dropped, so a command that failed without
// output looks the same as one that had nothing to say.
inline std::string Run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) != 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// Input is shut off twice, by -nostdin and by /dev/null, so ffmpeg cannot wait for a key, and -y
// overwrites without asking. The arguments go through the shell, so callers must quote paths
// themselves.
inline bool Ffmpeg(const std::string& arguments) {
    return std::system(("ffmpeg -nostdin -v fatal -y " + arguments + " </dev/null").c_str()) == 0;
}

// A file's modification time put a minute back: the file is known not to be written any more.
inline void MakeOld(const std::string& path) {
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
inline std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The stream is a temporary, closed at the end of this statement, so the data has been handed
    // to the system before a caller opens the path again.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Every field of the description: "Kind pos Name" -> value (empty values left out).
using Description = std::map<std::string, std::string>;

inline Description Describe(const std::string& path, float parseSpeed = 1.0f,
                            const std::vector<std::pair<std::u16string, std::u16string>>& options = {}) {
    // This changes the setting for the whole process, not just for this file, which is why it is
    // put back to 1.0 after the fields are read.
    LibraryConfig::Instance().SetParseSpeed(parseSpeed);
    Description out;
    Lumora_Internal file;
    file.SetOption(u"File_KeepInfo", u"1");
    for (const auto& [name, value] : options) file.SetOption(WideText(name), WideText(value));
    // A file that could not be opened gives an empty map, so every Get on it returns "".
    if (file.OpenByName(WideText::FromUtf8(path)) == 0) return out;
    // The order must match the numbers of the stream kinds, because the loop index serves both as
    // the kind and as the index into this table.
    static const char* const kKinds[] = {"General", "Video", "Audio", "Text", "Other", "Image", "Menu"};
    for (int kind = 0; kind < 7; ++kind) {
        const uint64_t streams = file.CountStreamsOrFields(kind);
        for (uint64_t pos = 0; pos < streams; ++pos) {
            const uint64_t fields = file.CountStreamsOrFields(kind, pos);
            for (uint64_t k = 0; k < fields; ++k) {
                const std::string value = file.GetField(kind, pos, k, FieldInfoKind::Value).EncodeUtf8();
                if (value.empty()) continue;
                const std::string name = file.GetField(kind, pos, k, FieldInfoKind::Name).EncodeUtf8();
                // Positions count from 0 within a kind, as in "Video 0 FrameRate". If a stream has
                // two fields of one name, the later value stays.
                out[std::string(kKinds[kind]) + " " + std::to_string(pos) + " " + name] = value;
            }
        }
    }
    LibraryConfig::Instance().SetParseSpeed(1.0f);
    return out;
}

// Uses find because operator[] needs a map it may change, and would add the missing key.
inline std::string Get(const Description& d, const std::string& key) {
    auto it = d.find(key);
    return it == d.end() ? std::string() : it->second;
}

inline std::string Dump(const Description& d) {
    std::string out;
    for (const auto& [k, v] : d) out += k + " = " + v + "\n";
    return out;
}

// ffprobe's "key=value" lines of one section kind, in order: one map per section.
inline std::vector<std::map<std::string, std::string>> Probe(const std::string& path, const std::string& section) {
    std::vector<std::map<std::string, std::string>> out;
    // Errors are discarded, so a file ffprobe cannot read gives an empty list and not an
    // exception. The path is in single quotes and must not contain one.
    std::istringstream lines(Run("ffprobe -v error -count_packets -show_format -show_streams '" + path + "' 2>/dev/null"));
    std::string line;
    bool in = false;
    while (std::getline(lines, line)) {
        // The section is given without brackets, so "STREAM" matches the line [STREAM] and starts
        // a new map.
        if (line == "[" + section + "]") {
            in = true;
            out.emplace_back();
        } else if (line == "[/" + section + "]") {
            in = false;
        } else if (in) {
            const size_t eq = line.find('=');
            // Split at the first equals sign, so a value may contain more of them: "a=b=c" becomes
            // a with the value "b=c". Lines without one are skipped.
            if (eq != std::string::npos) out.back()[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return out;
}

}  // namespace MxfTest
