// The multiplex records and the decimal-and-hexadecimal identifier text.
#include "parsers/mpegsys/mpegts_multiplex.h"

namespace LumoraLib {

WoxLib::WideText FormatDecimalAndHex(uint64_t value) {
    WoxLib::WideText text = WoxLib::FormatUInt64(value, 10);
    text += u" (0x";
    text += WoxLib::FormatUInt64(value, 16);
    text += u')';
    return text;
}

MpegTsTableFilter& MpegTsStream::AddTableFilter(uint8_t tableId) {
    if (TableFilters.size() < 256) TableFilters.resize(256);
    std::unique_ptr<MpegTsTableFilter>& filter = TableFilters[tableId];
    if (!filter) filter = std::make_unique<MpegTsTableFilter>();
    return *filter;
}

MpegTsMultiplexState::MpegTsMultiplexState() : DuplicateTargetsByPid(kPidCount) {}

void MpegTsMultiplexState::CreateStreams() {
    Streams.clear();
    Streams.reserve(kPidCount);
    for (size_t pid = 0; pid < kPidCount; ++pid) Streams.push_back(std::make_unique<MpegTsStream>());
}

}  // namespace LumoraLib
