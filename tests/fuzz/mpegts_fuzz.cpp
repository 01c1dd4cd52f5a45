// Feeds arbitrary bytes, in chunk sizes taken from the input itself, through the transport
// stream parser: packet layer, table routing and the description of programs and streams.
// Every other input also asks for a filtered copy into a memory area, so the table rewriting
// of the duplication meets the same bytes.
#include <string>
#include <vector>

#include "engine/file_config.h"
#include "parsers/mpegsys/file_mpegts.h"
#include "tests/fuzz/whole_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace LumoraLib;
    if (size < 2) return 0;
    if ((data[1] & 1) == 0) return FuzzWholeFile::Run(CreateFileMpegTs, data, size);

    static const bool once = [] {
        LibraryConfig::Instance().EnsureDefaults();
        return true;
    }();
    (void)once;
    LibraryConfig::Instance().SetParseSpeed(FuzzWholeFile::FixedParseSpeed());
    static std::vector<uint8_t> area(188 * 32);
    FileConfig config;
    config.AddDuplicateMemoryTarget(area.data(), area.size());
    // The program's own filter on its memory target: programs 1 and 2, one elementary PID.
    const std::string request = "memory://" + std::to_string(reinterpret_cast<uintptr_t>(area.data())) + ":" +
                                std::to_string(area.size()) + ";1;program_number=2;elementary_PID=257";
    config.DuplicateRequests.push_back(WoxLib::WideText::FromUtf8(request));
    std::unique_ptr<File__Analyze> parser(CreateFileMpegTs());
    parser->AttachStreamStore(&config, nullptr, nullptr);
    FuzzWholeFile::FeedAsReader(*parser, data + 2, size - 2, 1 + FuzzWholeFile::Selector(data));
    parser->TakeDuplicateBytesAt(0);
    return 0;
}
