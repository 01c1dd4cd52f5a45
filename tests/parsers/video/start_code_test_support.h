// What the start-code video parser tests share: a bit writer for streams built by hand,
// feeding a parser as a file (known or unknown size) or as a container does, the picture
// events it sends, and ffmpeg / ffprobe on files made here.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "framework/file_analyze.h"
#include "parsers/video/picture_event.h"
#include "tests/parsers/audio/audio_test_support.h"

namespace StartCodeTest {

using namespace LumoraLib;
using AudioTest::Ffmpeg;
using AudioTest::HaveTool;
using AudioTest::ReadBytes;
using AudioTest::RunCommand;
using AudioTest::TempFile;
using Bytes = std::vector<uint8_t>;
inline constexpr uint64_t kNone = File__Base::kNone;

// Most significant bit first.
class BitWriter {
public:
    BitWriter& Put(uint64_t value, int bits) {
        for (int k = bits - 1; k >= 0; --k) PutBit((value >> k) & 1);
        return *this;
    }
    BitWriter& PutBit(uint64_t bit) {
        if (used_ == 0) bytes_.push_back(0);
        if (bit) bytes_.back() |= static_cast<uint8_t>(0x80 >> used_);
        used_ = (used_ + 1) & 7;
        return *this;
    }
    // Pads with `fill` bits up to the byte boundary.
    BitWriter& Align(uint64_t fill = 0) {
        while (used_ != 0) PutBit(fill);
        return *this;
    }
    BitWriter& Bytes(std::initializer_list<uint8_t> b) {
        Align();
        bytes_.insert(bytes_.end(), b);
        return *this;
    }
    const std::vector<uint8_t>& Data() {
        return bytes_;
    }

private:
    std::vector<uint8_t> bytes_;
    int used_ = 0;
};

inline void Append(Bytes& to, const Bytes& b) { to.insert(to.end(), b.begin(), b.end()); }

struct Run {
    std::unique_ptr<FileConfig> config = std::make_unique<FileConfig>();
    std::unique_ptr<File__Analyze> parser;
    std::vector<PictureEvent> events;
    uint64_t seeks = 0;

    std::string Field(StreamKind kind, const char* name, uint64_t pos = 0) const {
        return parser->GetFieldByName(kind, pos, name).EncodeUtf8();
    }
    std::string Video(const char* name) const { return Field(Stream_Video, name); }
    std::string General(const char* name) const { return Field(Stream_General, name); }
    uint64_t Count(StreamKind kind) const { return parser->CountStreamsOrFields(kind, kNone); }
    bool Accepted() const { return parser->StatusBits[IsAccepted]; }
    uint64_t EventsOfType(uint8_t type) const {
        uint64_t n = 0;
        for (const auto& e : events) n += e.PictureType == type;
        return n;
    }
};

inline void CollectEvent(const uint8_t* record, uint64_t size, uint64_t handle) {
    auto* run = reinterpret_cast<Run*>(handle);
    uint32_t code = 0;
    if (size >= 4) std::memcpy(&code, record, 4);
    if (code != EventHeaderCode::Picture || size != sizeof(PictureEvent)) return;
    PictureEvent event;
    std::memcpy(&event, record, sizeof(event));
    run->events.push_back(event);
}

// Feeds the bytes as a file in chunks (repeated sizes; empty: one chunk), serving the
// parser's jumps as the file reader does. knownSize false: the size is not told.
inline std::unique_ptr<Run> ParseBytes(File__Analyze* parser, const Bytes& data, std::vector<size_t> chunks = {},
                                       bool knownSize = true) {
    auto run = std::make_unique<Run>();
    run->parser.reset(parser);
    run->config->SetEventCallback(&CollectEvent, reinterpret_cast<uint64_t>(run.get()));
    parser->AttachStreamStore(run->config.get(), nullptr, nullptr);
    parser->StartInput(knownSize ? data.size() : kNone);
    uint64_t pos = 0;
    for (size_t k = 0; pos < data.size() && !parser->StatusBits[IsFinished]; ++k) {
        if (parser->SeekTarget != kNone) {
            ++run->seeks;
            if (parser->SeekTarget >= data.size()) break;
            pos = parser->SeekTarget;
            parser->BufferFileOffset = pos;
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

// Each packet as one chunk of a nested parser.
inline std::unique_ptr<Run> ParseNested(File__Analyze* parser, const std::vector<Bytes>& packets) {
    auto run = std::make_unique<Run>();
    run->parser.reset(parser);
    run->config->SetEventCallback(&CollectEvent, reinterpret_cast<uint64_t>(run.get()));
    parser->AttachStreamStore(run->config.get(), nullptr, nullptr);
    parser->IsNestedParser = true;
    parser->StartInput(kNone);
    for (const auto& packet : packets) parser->FeedBuffer(packet.data(), packet.size());
    parser->FinalizeInput();
    return run;
}

// One ffprobe value of the first video stream ("stream=width"), empty when absent.
inline std::string ProbeVideo(const std::string& path, const std::string& entry) {
    return AudioTest::Probe(path, entry, "v:0");
}

// The number of frames ffprobe decodes with the picture type ("I", "P", "B").
inline uint64_t ProbeFramesOfType(const std::string& path, const char* type) {
    const std::string out = RunCommand("ffprobe -v error -select_streams v:0 -show_entries frame=pict_type -of csv=p=0 '" +
                                       path + "' | grep -c '^" + type + "'");
    return out.empty() ? 0 : std::stoull(out);
}

// Sets the library's ParseSpeed for the test's lifetime.
class ScopedParseSpeed {
public:
    explicit ScopedParseSpeed(float speed) : old_(LibraryConfig::Instance().GetParseSpeed()) {
        LibraryConfig::Instance().SetParseSpeed(speed);
    }
    ~ScopedParseSpeed() { LibraryConfig::Instance().SetParseSpeed(old_); }

private:
    float old_;
};

}  // namespace StartCodeTest
