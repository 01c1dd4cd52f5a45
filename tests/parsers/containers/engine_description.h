// Shared by the RIFF-family tests that go through the engine as the program does: a file's
// description read field by field, whether a tool is installed, and a command's output.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/library_config.h"
#include "engine/lumora_list.h"

namespace EngineDescription {

using namespace LumoraLib;

struct Described {
    LumoraListHandle handle;
    explicit Described(const std::string& path, const char* speed = "1.000") {
        LibraryConfig::Instance().EnsureDefaults();
        handle.SetOption(WoxLib::WideText(u"ParseSpeed"), WoxLib::WideText::FromUtf8(speed));
        handle.List->OpenNames(WoxLib::WideText::FromUtf8(path));
    }
    std::string Field(StreamKind kind, uint64_t pos, const char* name) {
        return handle.GetFieldOfFile(0, kind, pos, WoxLib::WideText::FromUtf8(name)).EncodeUtf8();
    }
    std::string Field(StreamKind kind, const char* name) { return Field(kind, 0, name); }
    std::string General(const char* name) { return Field(Stream_General, 0, name); }
    std::string Audio(const char* name, uint64_t pos = 0) { return Field(Stream_Audio, pos, name); }
    std::string Video(const char* name) { return Field(Stream_Video, 0, name); }
    // A General count field as a number (0 when empty).
    uint64_t Count(const char* field) {
        const std::string n = General(field);
        return n.empty() ? 0 : std::stoull(n);
    }
};

inline bool HaveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The command's standard output, without its last line breaks.
inline std::string Shell(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) text.append(buffer, n);
        pclose(pipe);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace EngineDescription
