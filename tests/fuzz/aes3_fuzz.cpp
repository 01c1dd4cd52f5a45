// Feeds arbitrary bytes to the AES3 parser as a container does, one chunk per call. The first
// byte chooses the input kind (plain words, MXF elements, SMPTE 302M packets), the byte order
// and whether the parser is nested; the second the chunk size.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/file_config.h"
#include "parsers/audio/file_aes3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace LumoraLib;
    if (size < 2) return 0;
    const uint8_t mode = data[0];
    const size_t chunk = 1 + static_cast<size_t>(data[1]) * 64;
    data += 2;
    size -= 2;

    FileConfig config;
    File__Analyze host;
    host.AttachStreamStore(&config, nullptr, nullptr);
    host.StartInput(File__Base::kNone);
    auto parser = std::make_unique<File_Aes3>();
    parser->FromMxfAudioElement = (mode & 3) == 1;
    parser->FromSmpte302M = (mode & 3) == 2;
    parser->ByteOrder = (mode & 4) ? 'B' : (mode & 8) ? 'L' : 0;
    parser->ContainerChannelCount = (mode & 16) ? 1 : 0;
    const bool nested = (mode & 32) == 0;
    if (nested) {
        host.StartSubParser(parser.get(), File__Base::kNone);
    } else {
        parser->AttachStreamStore(&config, nullptr, nullptr);
        parser->StartInput(size);
    }
    for (size_t offset = 0; offset < size && !parser->StatusBits[IsFinished]; offset += chunk) {
        const size_t n = size - offset < chunk ? size - offset : chunk;
        if (nested) host.FeedSubParser(parser.get(), data + offset, n);
        else parser->FeedBuffer(data + offset, n);
    }
    if (nested) {
        parser->MarkFilled();
        parser->MarkFinished();
    } else {
        parser->FinalizeInput();
    }
    return 0;
}
