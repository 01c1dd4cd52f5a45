// Feeds arbitrary bytes to the AVC parser: as a byte stream (whole file or nested), or, with
// bit 6 of the first byte, as a container does with length-prefixed NAL units: a decoder
// configuration record, then samples, each behind a 16-bit big-endian length. With bit 3 of
// the first byte the container road also copies the stream into a small memory area.
#include <string>
#include <vector>

#include "engine/file_config.h"
#include "parsers/video/file_avc.h"
#include "tests/fuzz/whole_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace LumoraLib;
    if (size < 2 || (data[0] & 0x40) == 0) return FuzzWholeFile::RunAsFileOrNested(CreateFileAvc, data, size);
    static const bool once = [] {
        LibraryConfig::Instance().EnsureDefaults();
        LibraryConfig::Instance().SetParseSpeed(FuzzWholeFile::FixedParseSpeed());
        return true;
    }();
    (void)once;
    FileConfig config;
    static std::vector<uint8_t> area(4096);
    if (data[0] & 0x08) {
        config.DuplicateRequests.push_back(WoxLib::WideText::FromUtf8(
            "memory://" + std::to_string(reinterpret_cast<uintptr_t>(area.data())) + ":" + std::to_string(area.size()) +
            ";parser=Avc" + ((data[0] & 0x04) ? ";format=Flv" : "")));
    }
    File_Avc avc;
    avc.AttachStreamStore(&config, nullptr, nullptr);
    avc.ConfigurationRecordPending = true;
    avc.SizedNalUnits = (data[0] & 0x20) != 0;
    avc.BufferEndsOnNalBoundary = (data[0] & 0x10) != 0;
    avc.NeedsSync = false;
    avc.IsNestedParser = true;
    avc.StartInput(File__Base::kNone);
    size_t pos = 2;
    bool first = true;
    while (pos + 2 <= size && !avc.StatusBits[IsFinished]) {
        size_t length = static_cast<size_t>(data[pos]) << 8 | data[pos + 1];
        pos += 2;
        if (length > size - pos) length = size - pos;
        avc.FeedBuffer(data + pos, length);
        avc.TakeDuplicateBytesAt(0);
        pos += length;
        if (first) avc.SizedNalUnits = true;
        first = false;
    }
    avc.FinalizeInput();
    return 0;
}
