// Feeds arbitrary bytes to the table parser as payload units of table PIDs over one
// multiplex, so that programs and PIDs registered by one unit are changed and removed by the
// next. Each unit is a length byte and that many bytes; the first byte of the input chooses
// program stream map mode (low bit) and whether units are fed in two pieces (next bit).
#include <algorithm>
#include <memory>

#include "engine/library_config.h"
#include "parsers/mpegsys/file_mpeg_psi.h"
#include "parsers/mpegsys/mpegts_multiplex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace LumoraLib;
    static const bool configured = [] {
        LibraryConfig::Instance().EnsureDefaults();
        return true;
    }();
    (void)configured;
    if (size < 1) return 0;
    const bool programStreamMap = (data[0] & 0x01) != 0;
    const bool split = (data[0] & 0x02) != 0;
    MpegTsMultiplexState mux;
    mux.CreateStreams(programStreamMap ? 256 : MpegTsMultiplexState::kPidCount);
    size_t at = 1;
    while (at < size) {
        const size_t length = std::min<size_t>(data[at], size - at - 1);
        const uint8_t* unit = data + at + 1;
        at += 1 + length;
        File_Mpeg_Psi psi;
        psi.Multiplex = &mux;
        psi.FromTransportStream = !programStreamMap;
        psi.AttachStreamStore(nullptr, nullptr, nullptr);
        psi.IsNestedParser = true;
        psi.StartInput(File__Base::kNone);
        if (split && length > 1) {
            psi.FeedBuffer(unit, length / 2);
            psi.FeedBuffer(unit + length / 2, length - length / 2);
        } else {
            psi.FeedBuffer(unit, length);
        }
    }
    return 0;
}
