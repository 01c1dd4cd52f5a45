// What the tests of the small containers share: files of our own in a temporary folder, a
// file's description as the program makes it, the program's report, and ffprobe values.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/library_config.h"
#include "engine/lumora_list.h"
#include "tests/parsers/audio/audio_test_support.h"

namespace SmallTest {

using namespace LumoraLib;
using AudioTest::Ffmpeg;
using AudioTest::HaveTool;
using AudioTest::Probe;
using AudioTest::ReadBytes;
using AudioTest::RunCommand;
using AudioTest::TempFile;
using Bytes = std::vector<uint8_t>;

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void PutLe16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutLe32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void PutBe32(Bytes& b, uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A file's description through the engine, whole file read.
struct Described {
    LumoraListHandle handle;

    explicit Described(const std::string& path) {
        LibraryConfig::Instance().EnsureDefaults();
        handle.SetOption(WideText(u"ParseSpeed"), WideText(u"1.000"));
        handle.List->OpenNames(WideText::FromUtf8(path));
    }
    std::string Field(StreamKind kind, uint64_t pos, const char* name) {
        return handle.GetFieldOfFile(0, kind, pos, WideText::FromUtf8(name)).EncodeUtf8();
    }
    std::string General(const char* name) { return Field(Stream_General, 0, name); }
    std::string Video(const char* name) { return Field(Stream_Video, 0, name); }
    std::string Audio(const char* name) { return Field(Stream_Audio, 0, name); }
};

#ifdef QUILLON_BINARY
// The report of `quillon --verbosity=10 --footer`; a run without its footer is no report, so
// two failed runs never compare equal.
inline std::string Rows(const std::string& path) {
    const std::string text = RunCommand("'" QUILLON_BINARY "' --verbosity=10 --footer '" + path + "' 2>/dev/null");
    if (text.find("Frame Count") == std::string::npos) return "(no report of " + path + ")";
    return text;
}
#endif

}  // namespace SmallTest
