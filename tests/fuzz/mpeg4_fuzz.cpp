// Feeds arbitrary bytes to the QuickTime/MPEG-4 parser the way the engine's file reader does:
// in chunks of a size taken from the input, following the parser's jumps (backwards too), with
// the DV analysis on, so that the box walk, the sample walk, the fragments and the DV
// sub-parser are all reached. With bit 14 of the first two bytes the reads are the sizes the
// parser asks for, as the file reader reads them.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "parsers/mpeg4/file_mpeg4.h"
#include "tests/fuzz/reads_as_asked_fuzz.h"
#include "tests/fuzz/whole_file_fuzz.h"

namespace {

void CountEvent(const uint8_t*, uint64_t, uint64_t) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace LumoraLib;
    if (size < 2) return 0;
    static const bool once = [] {
        LibraryConfig::Instance().SetParseSpeed(FuzzWholeFile::FixedParseSpeed());
        return true;
    }();
    (void)once;
    const size_t chunk = 1 + ((static_cast<size_t>(data[0]) << 8 | data[1]) & 0x3FFF) * 16;
    const bool readsAsAsked = (data[0] & 0x40) != 0;
    data += 2;
    size -= 2;

    FileConfig config;
    config.SetDvDifAnalysis(true);
    config.SetEventCallback(CountEvent, 0);
    std::unique_ptr<File__Analyze> parser(CreateFileMpeg4());
    parser->AttachStreamStore(&config, nullptr, nullptr);
    if (readsAsAsked) {
        FuzzReadsAsAsked::Feed(*parser, config, data, size);
        return 0;
    }
    parser->StartInput(size);
    uint64_t offset = 0;
    // Every feed either consumes bytes or follows a jump; a parser that keeps jumping
    // without end is a bug the cap turns into a finding rather than a hang of the harness.
    for (int feeds = 0; feeds < 200000 && !parser->StatusBits[IsFinished]; ++feeds) {
        const uint64_t target = parser->SeekTarget;
        if (target != File__Base::kNone) {
            // As the file reader: a jump within the next 64 KiB is served by reading on.
            const uint64_t at = parser->BufferFileOffset;
            if (!(target >= at && target - at < 65536)) {
                if (parser->HeldBytes != 0) parser->ReleaseBuffer();
                offset = target < size ? target : size;
                parser->BufferFileOffset = offset;
                parser->SeekTarget = File__Base::kNone;
            }
        }
        if (offset >= size) break;
        const size_t n = size - offset < chunk ? size - offset : chunk;
        parser->FeedBuffer(data + offset, n);
        offset += n;
    }
    parser->FinalizeInput();
    return 0;
}
