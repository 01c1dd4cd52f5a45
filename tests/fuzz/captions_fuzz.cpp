// Feeds arbitrary bytes through the caption carriers. The first byte chooses the road and its
// settings: an SCC file read as the program reads it (the second byte giving the chunk size),
// or buffers of caption distribution packets, ancillary data packets, cc_data or SCTE 20 user
// data, each behind its one-byte length (0: an empty buffer, as a video parser feeds at every
// picture), with a jump now and then.
#include <cstddef>
#include <cstdint>

#include "engine/file_config.h"
#include "parsers/captions/file_ancillary.h"
#include "parsers/captions/file_cdp.h"
#include "parsers/captions/file_dtvcc_transport.h"
#include "parsers/captions/file_scc.h"
#include "parsers/captions/file_scte20.h"
#include "tests/fuzz/whole_file_fuzz.h"

namespace {

using namespace LumoraLib;

File__Analyze* CreateScc() { return new File_Scc(); }

void FeedPackets(File__Analyze& parser, const uint8_t* data, size_t size, uint8_t settings) {
    FileConfig config;
    config.SetEia608DisplayEmptyStream(settings & 0x40);
    config.SetEia708DisplayEmptyStream(settings & 0x80);
    parser.AttachStreamStore(&config, nullptr, nullptr);
    parser.IsNestedParser = true;
    parser.StartInput((settings & 0x20) ? size : File__Base::kNone);
    size_t offset = 0, count = 0;
    while (offset < size && !parser.StatusBits[IsFinished]) {
        size_t n = data[offset++];
        if (n > size - offset) n = size - offset;
        parser.CurrentTiming.DecodeTime = (settings & 0x10) ? count * 40000000ull : FrameTiming::kNoValue;
        parser.FeedBuffer(n != 0 ? data + offset : nullptr, n);
        offset += n;
        if (++count % 97 == 0) parser.DropSyncAfterSeek();
    }
    parser.MarkFinished();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t settings = data[0];
    switch (settings & 0x07) {
        case 0:
        case 1:
            return FuzzWholeFile::Run(CreateScc, data, size);
        case 2: {
            File_Cdp cdp;
            cdp.WithAppleHeader = settings & 0x08;
            cdp.AspectRatio = (settings & 0x10) ? 65535.0 : static_cast<double>(16.0f / 9.0f);
            FeedPackets(cdp, data + 1, size - 1, settings);
            return 0;
        }
        case 3:
        case 4: {
            File_Ancillary ancillary;
            ancillary.WithTenBit = settings & 0x08;
            ancillary.WithChecksum = (settings & 0x07) == 4;
            ancillary.NeedsSync = settings & 0x40;
            ancillary.HoldCdpPackets = settings & 0x80;
            ancillary.FeedCdpImmediately = (settings & 0x30) == 0x30;
            if (settings & 0x20) {
                ancillary.AspectRatio = data[1] == 0 ? 1e300 : data[1] / 10.0;
                ancillary.FrameRate = data[1] / 3.0;
            }
            FeedPackets(ancillary, data + 1, size - 1, settings);
            return 0;
        }
        case 5:
        case 6: {
            File_DtvccTransport transport;
            transport.Carriage = (settings & 0x07) == 5 ? 1 : 2;
            transport.AspectRatio = (settings & 0x08) ? 1e-300 : 0;
            FeedPackets(transport, data + 1, size - 1, settings);
            return 0;
        }
        default: {
            File_Scte20 scte20;
            scte20.picture_structure = data[1] & 3;
            scte20.progressive_sequence = settings & 0x08;
            scte20.top_field_first = settings & 0x10;
            FeedPackets(scte20, data + 1, size - 1, settings);
            return 0;
        }
    }
}
