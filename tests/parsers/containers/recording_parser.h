// A stand-in stream parser for the containers' tests: registered under a parser name for the
// life of a scope, it keeps every byte it is fed (one entry per feed), accepts at its first
// byte and describes one Video stream whose "Format" is "Recorded" and whose "FrameCount"
// is the number of feeds.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/parser_factory.h"
#include "framework/file_analyze.h"

namespace SmallTest {

class RecordingParser : public LumoraLib::File__Analyze {
public:
    static std::vector<std::vector<uint8_t>>& Feeds() {
        static std::vector<std::vector<uint8_t>> feeds;
        return feeds;
    }
    static LumoraLib::File__Analyze* Create() { return new RecordingParser(); }

    void ParseBufferChunk() override {
        if (BufferData == nullptr || BufferCursor >= BufferLength) return;
        Feeds().emplace_back(BufferData + BufferCursor, BufferData + BufferLength);
        ElementCursor = ElementLength;
        if (!StatusBits[LumoraLib::IsAccepted]) {
            MarkAccepted();
            AddStream(LumoraLib::Stream_Video);
            FillFieldByName(LumoraLib::Stream_Video, 0, "Format", LumoraLib::WideText(u"Recorded"));
        }
    }
    void FinalizeStreamFields() override {
        FillNamedUInt64(LumoraLib::Stream_Video, 0, "FrameCount", Feeds().size(), true);
    }
};

// Registers the recorder under a name and forgets what earlier recorders were fed.
class ScopedRecorder {
public:
    explicit ScopedRecorder(const char16_t* name) : registration_(Row(name)) { RecordingParser::Feeds().clear(); }
    std::vector<uint8_t> AllBytes() const {
        std::vector<uint8_t> all;
        for (const auto& f : RecordingParser::Feeds()) all.insert(all.end(), f.begin(), f.end());
        return all;
    }

private:
    static LumoraLib::ParserRegistryRow Row(const char16_t* name) {
        LumoraLib::ParserRegistryRow row;
        row.Name = name;
        row.Create = RecordingParser::Create;
        return row;
    }
    LumoraLib::ScopedParserRegistration registration_;
};

}  // namespace SmallTest
