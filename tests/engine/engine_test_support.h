// Test support for the engine tests: a scripted parser that can be registered in the
// parser registry for the duration of a test, an event recorder and file helpers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/events.h"
#include "engine/library_config.h"
#include "engine/file_config.h"
#include "engine/parser_factory.h"
#include "framework/file_analyze.h"

namespace EngineTest {

using LumoraLib::File__Analyze;

// Byte i of a pattern file: its position modulo 251.
inline uint8_t PatternByte(uint64_t position) { return static_cast<uint8_t>(position % 251); }

// What the scripted parser does and what it saw. One script at a time (tests run one
// after the other).
struct Script {
    // Accepts input starting with these bytes (at its offset 0); empty: accepts anything.
    std::string Signature = "QTST";
    // After acceptance, one jump to JumpTo (its own frame; none by default), asked in
    // the first chunk that reaches JumpWhenAt.
    uint64_t JumpTo = ~static_cast<uint64_t>(0);
    uint64_t JumpWhenAt = 0;
    // Bytes per read asked through the hint pointer; 0 = leave the wish alone.
    uint64_t ReadWish = 0;
    // At acceptance, asks the reader to seek even short jumps (FileConfig::SeekShortJumps).
    bool SeekShortJumps = false;
    // A field written at acceptance into General 0 (name, value); empty = none.
    std::string FieldName;
    std::u16string FieldValue;
    // Called for every chunk once accepted (offset in its own frame, size), after the
    // chunk was taken; lets a test act while the read goes on (grow the file, ...).
    std::function<void(uint64_t, uint64_t)> OnChunk;

    // Seen: per chunk, the offset of its first byte (own frame), its size, and its
    // first byte; the total size the parser was told.
    struct Chunk {
        uint64_t Offset;
        uint64_t Size;
        int FirstByte;
        uint64_t BufferCapacity;  // of the reader's buffer when the chunk came
        uint64_t Placement;       // address of its first byte, modulo 64
        bool PatternIntact;       // every byte past the first four is PatternByte(its position)
    };
    std::vector<Chunk> Chunks;
    uint64_t TotalSize = 0;
    int Instances = 0;
    bool Jumped = false;

    void ClearSeen() {
        Chunks.clear();
        Instances = 0;
        Jumped = false;
    }
    uint64_t BytesSeen() const {
        uint64_t total = 0;
        for (const Chunk& c : Chunks) total += c.Size;
        return total;
    }
};

inline Script& CurrentScript() {
    static Script script;
    return script;
}

class ScriptedParser : public File__Analyze {
public:
    ScriptedParser() { ++CurrentScript().Instances; }

protected:
    void ParseBufferChunk() override {
        Script& script = CurrentScript();
        script.TotalSize = TotalFileSize;
        const uint64_t here = BufferFileOffset + BufferCursor;
        const uint64_t size = ElementLength;
        const uint8_t* data = BufferData != nullptr ? BufferData + BufferCursor : nullptr;
        bool intact = true;
        // Every byte is looked at, as a parser of every byte would (a page the reader maps and
        // the file no longer holds is then met wherever it lies in the chunk).
        for (uint64_t i = 0; data != nullptr && i < size; ++i)
            intact = (here + i < 4 || data[i] == PatternByte(here + i)) && intact;
        script.Chunks.push_back({here, size, size != 0 && data != nullptr ? data[0] : -1,
                                 PerFileConfig != nullptr ? PerFileConfig->BufferCapacity : 0,
                                 static_cast<uint64_t>(reinterpret_cast<uintptr_t>(data) % 64), intact});
        if (!StatusBits[LumoraLib::IsAccepted]) {
            const std::string& sig = script.Signature;
            if (here != 0 || size < sig.size() || (data != nullptr && sig.compare(0, sig.size(),
                    reinterpret_cast<const char*>(data), sig.size()) != 0)) {
                if (size != 0 || BufferFileOffset >= TotalFileSize) Reject();
                ElementCursor = ElementLength;
                return;
            }
            MarkAccepted();
            if (script.SeekShortJumps && PerFileConfig != nullptr)
                PerFileConfig->SeekShortJumps.store(true, std::memory_order_relaxed);
            if (!script.FieldName.empty())
                FillFieldByName(LumoraLib::Stream_General, 0, script.FieldName.c_str(),
                                WoxLib::WideText(script.FieldValue));
        }
        if (script.ReadWish != 0 && PerFileConfig != nullptr) {
            uint64_t* wish = PerFileConfig->GetBufferSizeHintPointer();
            if (wish != nullptr) *wish = script.ReadWish;
        }
        ElementCursor = ElementLength;
        if (script.OnChunk) script.OnChunk(here, size);
        if (!script.Jumped && script.JumpTo != ~static_cast<uint64_t>(0) && here + size > script.JumpWhenAt) {
            script.Jumped = true;
            RequestSeek(script.JumpTo);
        }
    }
};

inline File__Analyze* CreateScriptedParser() { return new ScriptedParser(); }

// A registry row for the scripted parser.
inline LumoraLib::ParserRegistryRow ScriptedRow(const char16_t* name, uint32_t probePosition) {
    LumoraLib::ParserRegistryRow row;
    row.Name = name;
    row.ProbePosition = probePosition;
    row.Create = CreateScriptedParser;
    return row;
}

// Every event record's code and its value (ValueEvent records; 0 for others).
struct RecordedEvent {
    uint32_t Code;
    uint64_t Value;
};
inline std::vector<RecordedEvent>& RecordedEvents() {
    static std::vector<RecordedEvent> events;
    return events;
}
inline void RecordEvent(const uint8_t* record, uint64_t size, uint64_t) {
    if (size < 4) return;
    RecordedEvent event{};
    std::memcpy(&event.Code, record, 4);
    if (size == sizeof(LumoraLib::ValueEvent)) std::memcpy(&event.Value, record + 8, 8);
    RecordedEvents().push_back(event);
}
inline std::vector<uint32_t> RecordedCodes() {
    std::vector<uint32_t> codes;
    for (const RecordedEvent& e : RecordedEvents()) codes.push_back(e.Code);
    return codes;
}

// A fresh folder under the system's temporary folder, removed at the end.
class TempFolder {
public:
    explicit TempFolder(const std::string& tag) {
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("quillon_engine_" + tag + "_" + std::to_string(std::random_device{}()) + "_" + std::to_string(++counter));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string Path(const std::string& relative = "") const {
        return relative.empty() ? path_.string() : (path_ / relative).string();
    }
    // Writes a file: the signature (may be empty) followed by pattern bytes up to size
    // (bytes at their own positions). Folders on the way are made.
    std::string Write(const std::string& relative, uint64_t size, const std::string& signature = "QTST") const {
        const std::filesystem::path file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::string bytes(size, '\0');
        for (uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(PatternByte(i));
        for (size_t i = 0; i < signature.size() && i < size; ++i) bytes[i] = signature[i];
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file.string();
    }
    void MakeFolder(const std::string& relative) const { std::filesystem::create_directories(path_ / relative); }

private:
    std::filesystem::path path_;
};

inline WoxLib::WideText W(const std::string& utf8) { return WoxLib::WideText::FromUtf8(utf8); }

// Keeps the library's parse speed for the length of a test.
class ParseSpeedScope {
public:
    explicit ParseSpeedScope(float speed) {
        // The defaults first, so that the first per-file object does not set them again.
        LumoraLib::LibraryConfig::Instance().EnsureDefaults();
        before_ = LumoraLib::LibraryConfig::Instance().GetParseSpeed();
        LumoraLib::LibraryConfig::Instance().SetParseSpeed(speed);
    }
    ~ParseSpeedScope() { LumoraLib::LibraryConfig::Instance().SetParseSpeed(before_); }

private:
    float before_ = 0.0f;
};

}  // namespace EngineTest
