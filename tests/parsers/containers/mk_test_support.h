// What the Matroska tests share: a scratch folder, a file's description as the program makes it,
// the report rows of the program, DV frames of the DIF writer, and the tools they compare with.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/events.h"
#include "engine/library_config.h"
#include "engine/lumora_list.h"
#include "tests/fixtures/dif_writer.h"
#include "tests/fixtures/mk_writer.h"
#include "tests/fixtures/temp_folder.h"

namespace MkTest {

using namespace LumoraLib;
using namespace QuillonFixtures;
namespace fs = std::filesystem;

struct Folder : TempFolder {
    Folder() : TempFolder("mk") {}
};

inline void CountFrames(const uint8_t* record, uint64_t size, uint64_t user) {
    if (size == 24 && record[3] == 0x03) ++*reinterpret_cast<uint64_t*>(user);
}

// A file's description as the program makes it: whole file, DV analysis on.
struct Described {
    LumoraListHandle handle;
    uint64_t frames = 0;

    explicit Described(const std::string& path, const char* parseSpeed = "1.000") {
        LibraryConfig::Instance().EnsureDefaults();
        handle.SetOption(WideText(u"ParseSpeed"), WideText::FromUtf8(parseSpeed));
        handle.SetOption(WideText(u"File_DvDif_Analysis"), WideText(u"1"));
        handle.SetEventCallback(CountFrames, reinterpret_cast<uint64_t>(&frames));
        handle.List->OpenNames(WideText::FromUtf8(path));
    }
    std::string Field(StreamKind kind, uint64_t pos, const char* name) {
        return handle.GetFieldOfFile(0, kind, pos, WideText::FromUtf8(name)).EncodeUtf8();
    }
    std::string General(const char* name) { return Field(Stream_General, 0, name); }
    std::string Video(const char* name, uint64_t pos = 0) { return Field(Stream_Video, pos, name); }
    std::string Audio(const char* name, uint64_t pos = 0) { return Field(Stream_Audio, pos, name); }
    std::string Text(const char* name, uint64_t pos = 0) { return Field(Stream_Text, pos, name); }
    std::string Menu(const char* name, uint64_t pos = 0) { return Field(Stream_Menu, pos, name); }
    uint64_t Count(StreamKind kind) {
        static const char* const kNames[] = {"", "VideoCount", "AudioCount", "TextCount", "", "", "MenuCount"};
        const std::string n = General(kNames[kind]);
        return n.empty() ? 0 : std::stoull(n);
    }
};

inline bool HaveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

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

#ifdef QUILLON_BINARY
// The report of `quillon --verbosity=10 --footer`.
// Read through a pipe: nothing is written beside the file, which may be the tests' own data.
inline std::string Rows(const std::string& path) {
    const std::string command = "'" QUILLON_BINARY "' --verbosity=10 --footer '" + path + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "(failed)";
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) text.append(buffer, n);
    return pclose(pipe) == 0 ? text : "(failed)";
}
#endif

// NTSC DV frames with a recording start, an STA error in frame 3 and a time code jump halfway.
inline std::vector<Bytes> DvFrames(size_t count) {
    DvFrameDesc first;
    first.timeCode = DvTime{10, 0, 0, 0};
    first.recDate = DvDate{2009, 3, 14};
    first.recTime = DvTime{12, 30, 0, 0x3F};
    std::vector<DvFrameDesc> descs = ConsecutiveDvFrames(first, count);
    descs[0].recStart = true;
    if (count > 3) {
        descs[3].sta = 0xA;
        descs[3].staSequenceMask = 1u << 2;
    }
    if (count > 10) descs[count / 2].timeCode = DvTime{11, 0, 0, 0};
    std::vector<Bytes> frames;
    for (const auto& d : descs) frames.push_back(MakeDvFrame(d));
    return frames;
}

inline Bytes Concat(const std::vector<Bytes>& frames) {
    Bytes out;
    for (const auto& f : frames) AppendBytes(out, f);
    return out;
}

}  // namespace MkTest
