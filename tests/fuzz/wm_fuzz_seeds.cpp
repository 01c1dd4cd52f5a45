// Seeds of wm_fuzz: small ASF files of our own writer: video and MPEG audio streams with their
// descriptive objects and packets of both layouts, compressed payloads, a DVR-MS file with
// payload timestamps, and a header with lying counts, each at both ParseSpeeds.
#include <vector>

#include "tests/fixtures/asf_writer.h"
#include "tests/fuzz/fuzz_seeds.h"

using namespace QuillonFixtures;

namespace {

// The target takes its read size from the first two bytes (1 + 0x0100 x 64 bytes) and its
// ParseSpeed from the third (1: reduced).
void WriteSeed(FuzzSeeds::SeedFolder& folder, const std::string& name, const AsfBytes& file) {
    // Each file goes out twice, as name.asf and name_quick.asf, and the two differ only in the
    // third byte. The harness feeds from the fourth byte on, so offsets inside the ASF file still
    // count from its own start.
    for (uint8_t speed : {0, 1}) {
        AsfBytes seed = {0x01, 0x00, speed};
        seed.insert(seed.end(), file.begin(), file.end());
        folder.Write(name + (speed != 0 ? "_quick.asf" : ".asf"), seed);
    }
}

AsfBytes Cat(std::initializer_list<AsfBytes> parts) {
    AsfBytes out;
    for (const AsfBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

void WriteWmSeeds(FuzzSeeds::SeedFolder& folder) {
    // This header means MPEG-1 Layer III at 128 kbps and 44100 Hz without padding, so a frame is
    // 144 x 128000 / 44100 = 417 bytes, rounded down.
    AsfBytes mp3 = {0xFF, 0xFB, 0x90, 0x00};
    mp3.resize(417, 0);
    AsfBytes timestamp(10, 0);
    PutAsfLe64(timestamp, 5000000);
    timestamp.resize(timestamp.size() + 24, 0);

    // Stream numbers 1 (video) and 2 (audio) tie the objects together: the bitrates, the extended
    // properties and the payloads below must use the same ones.
    const AsfBytes video = AsfStreamProperties(AsfGuids::kVideoMedia, 1, AsfVideoFormat(176, 144, 24, "WMV2"));
    const AsfBytes audio =
        AsfStreamProperties(AsfGuids::kAudioMedia, 2, AsfAudioFormat(0x55, 2, 44100, 16000, 0, AsfBytes(12, 0)));
    // ASF data packets have one fixed size, so the 1024 in the file properties must agree with the
    // 1024 passed to each packet below.
    const AsfBytes header = AsfHeader({
        AsfFileProperties(129000000000000000ULL, 20000000, 0, 1024, 300000),
        video,
        audio,
        AsfCodecList({{1, "Windows Media Video 8", ""}, {2, "MPEG Layer-3", "128 kbps"}}),
        AsfContentDescription("Title", "Author", "Copyright", "Description", "Rating"),
        AsfExtendedContentDescription({AsfText("WM/AlbumTitle", "Album"), AsfNumber("IsVBR", 2, 1),
                                       AsfText("WM/Track", "3"), AsfNumber("AspectRatioX", 3, 4),
                                       AsfNumber("AspectRatioY", 3, 3)}),
        AsfMarkers(2, 2),
        AsfStreamBitrates({{1, 250000}, {2, 128000}}),
        AsfHeaderExtension({AsfLanguageList({"en-us", "fr"}),
                            AsfExtendedStreamProperties(1, 250000, 0, 400000),
                            AsfExtendedStreamProperties(2, 128000, 1, 0, {{AsfGuids::kTimestampExtension, 48}}),
                            AsfMetadata({AsfText("DeviceConformanceTemplate", "MP@ML", 1),
                                         AsfNumber("IsVBR", 2, 0, 2)})}),
    });
    std::vector<AsfBytes> single, multiple;
    // The same media in two layouts: single alternates the streams, one payload per packet (24
    // packets), while multiple puts both streams into each of 12 packets. 24 packets of 1024 bytes
    // exceed one read of 16385, so the data of the first file spans several reads.
    for (uint32_t k = 0; k < 12; ++k) {
        single.push_back(AsfPacket({AsfPayload{1, 40 * k, AsfBytes(200, 0x10), 0, {}}}, 1024));
        single.push_back(AsfPacket({AsfPayload{2, 40 * k, mp3, 0, timestamp}}, 1024));
        multiple.push_back(AsfPacket({AsfPayload{1, 40 * k, AsfBytes(100, 0x10), 0, {}},
                                      AsfPayload{2, 40 * k, mp3, 0, timestamp}},
                                     1024, true));
    }
    // An object after the data gives a jump past the Data Object somewhere to land; FeedAsReader
    // stops feeding when a jump's target is at or beyond the end of the input.
    const AsfBytes index = AsfObject(AsfGuids::kSimpleIndex, AsfBytes(56, 0));
    WriteSeed(folder, "video_mp3", Cat({header, AsfDataObject(single), index}));
    WriteSeed(folder, "multiple_payloads", Cat({header, AsfDataObject(multiple), index}));
    // Five equal sub-payloads, then two of unequal length. ASF stores each sub-payload's length in
    // one byte, so none here may exceed 255 bytes.
    std::vector<AsfBytes> compressed = {AsfCompressedPacket(1, 0, std::vector<AsfBytes>(5, AsfBytes(40, 0x10)), 1024),
                                        AsfCompressedPacket(1, 200, {AsfBytes(90, 0x10), AsfBytes(3, 0x10)}, 1024)};
    WriteSeed(folder, "compressed_payloads", Cat({header, AsfDataObject(compressed), index}));

    // Stream 3 is declared only inside the header extension, its stream properties nested in the
    // extended ones, and the packets below carry that stream alone. A parser that looks just at
    // top-level stream properties would not know it.
    const AsfBytes dvr = AsfHeader({
        AsfFileProperties(129000000000000000ULL, 20000000, 0, 1024),
        AsfStreamProperties(AsfGuids::kVideoMedia, 1, AsfVideoFormat(720, 576, 24, "DVR ")),
        AsfHeaderExtension({AsfExtendedStreamProperties(
            3, 192000, 0xFFFF, 0, {{AsfGuids::kTimestampExtension, 48}},
            AsfStreamProperties(AsfGuid{0x31178C9D, 0x03E1, 0x4528, {}}, 3, AsfBytes(20, 0)))}),
    });
    std::vector<AsfBytes> dvrPackets;
    for (uint32_t k = 0; k < 8; ++k) dvrPackets.push_back(AsfPacket({AsfPayload{3, 40 * k, mp3, 0, timestamp}}, 1024));
    WriteSeed(folder, "dvr_ms", Cat({dvr, AsfDataObject(dvrPackets)}));

    // Both counts claim 0xFFFFFFFF entries with one present, the stream properties end after 10
    // bytes, inside their first 16-byte GUID, and the padding object claims 2^48 - 1 bytes but
    // holds 4.
    const AsfBytes lying = AsfHeader({
        AsfMarkers(0xFFFFFFFF, 1),
        AsfCodecList({{1, "V", "D"}}, 0xFFFFFFFF),
        AsfObject(AsfGuids::kStreamProperties, AsfBytes(10, 0)),
        AsfObject(AsfGuids::kPadding, AsfBytes(4, 0), 0xFFFFFFFFFFFFULL),
    });
    WriteSeed(folder, "lying_counts", lying);
}

const FuzzSeeds::Registration registration("wm_fuzz", WriteWmSeeds);

}  // namespace
