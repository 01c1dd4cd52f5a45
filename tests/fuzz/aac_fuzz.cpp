// Feeds arbitrary bytes to the AAC parser. The first byte chooses the framing mode and the
// second the chunk size. Framed modes (found, ADIF, ADTS, LATM) get the rest as a whole file
// in chunks, jumps served; the container modes (configuration, payload) get pieces with a
// one-byte length before each, as a container hands over its configuration and access units.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "parsers/audio/file_aac.h"
#include "tests/fuzz/whole_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace LumoraLib;
    static const bool configured = [] {
        LibraryConfig::Instance().EnsureDefaults();
        LibraryConfig::Instance().SetParseSpeed(FuzzWholeFile::FixedParseSpeed());
        return true;
    }();
    (void)configured;
    if (size < 2) return 0;
    static constexpr AacMode kModes[6] = {AacMode::Unknown, AacMode::AudioSpecificConfig, AacMode::Payload,
                                          AacMode::Adif,    AacMode::Adts,                AacMode::Latm};
    const AacMode mode = kModes[data[0] % 6];
    const bool legacy = (data[0] & 0x80) != 0;
    const size_t chunk = 1 + static_cast<size_t>(data[1]) * 64;
    data += 2;
    size -= 2;
    LibraryConfig::Instance().SetLegacyStreamDisplay(legacy);

    FileConfig config;
    File_Aac parser;
    parser.Mode = mode;
    parser.AttachStreamStore(&config, nullptr, nullptr);
    const bool container = mode == AacMode::AudioSpecificConfig || mode == AacMode::Payload;
    if (container) {
        parser.NeedsSync = false;
        parser.FrameIsAlwaysComplete = true;
        parser.IsNestedParser = true;
        parser.StartInput(File__Base::kNone);
        size_t offset = 0;
        while (offset < size && !parser.StatusBits[IsFinished]) {
            size_t n = data[offset++];
            if (n > size - offset) n = size - offset;
            parser.FeedBuffer(data + offset, n);
            offset += n;
        }
        parser.MarkFinished();
        return 0;
    }
    parser.StartInput(size);
    for (size_t offset = 0; offset < size && !parser.StatusBits[IsFinished];) {
        const size_t n = size - offset < chunk ? size - offset : chunk;
        parser.FeedBuffer(data + offset, n);
        offset += n;
        if (parser.SeekTarget != File__Base::kNone) {
            if (parser.SeekTarget >= size) break;
            parser.ReleaseBuffer();
            offset = static_cast<size_t>(parser.SeekTarget);
            parser.BufferFileOffset = offset;
            parser.SeekTarget = File__Base::kNone;
        }
    }
    parser.FinalizeInput();
    return 0;
}
