// Shared by the fuzz targets of parsers that read a file on their own: the first two bytes
// of the input give the chunk size (1 to 65536 bytes), the rest is the file, fed as the
// program reads it (every byte, the parser's jumps honoured).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "framework/file_analyze.h"

namespace FuzzWholeFile {

inline int Run(LumoraLib::File__Analyze* (*create)(), const uint8_t* data, size_t size) {
    using namespace LumoraLib;
    if (size < 2) return 0;
    const size_t chunk = 1 + (static_cast<size_t>(data[0]) << 8 | data[1]);
    data += 2;
    size -= 2;

    LibraryConfig::Instance().SetParseSpeed(1.0f);
    FileConfig config;
    std::unique_ptr<File__Analyze> parser(create());
    parser->AttachStreamStore(&config, nullptr, nullptr);
    parser->StartInput(size);
    size_t offset = 0;
    for (int feeds = 0; offset < size && !parser->StatusBits[IsFinished] && feeds < 100000; ++feeds) {
        if (parser->SeekTarget != File__Base::kNone) {
            if (parser->SeekTarget >= size) break;
            offset = static_cast<size_t>(parser->SeekTarget);
            parser->BufferFileOffset = offset;
            parser->SeekTarget = File__Base::kNone;
        }
        const size_t n = size - offset < chunk ? size - offset : chunk;
        parser->FeedBuffer(data + offset, n);
        offset += n;
    }
    parser->FinalizeInput();
    return 0;
}

}  // namespace FuzzWholeFile
