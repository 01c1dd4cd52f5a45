// Seeds of mpegps_fuzz: a DVD-style program stream with a system header, a program stream
// map, AC-3 in private stream 1 and padding; an MPEG-1 system stream; a bare PES stream and
// an HD DVD extension stream, an MPEG-1 still whose slice runs to the end, behind the two
// bytes of the chunk size.
#include <vector>

#include "tests/fixtures/ac3_writer.h"
#include "tests/fixtures/ps_writer.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

using namespace QuillonFixtures;
using Bytes = std::vector<uint8_t>;

void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

void WriteMpegPsSeeds(FuzzSeeds::SeedFolder& folder) {
    Ac3FrameDesc desc;
    desc.acmod = 1;
    const Bytes frame = MakeAc3Frame(desc);
    Bytes dvd, mpeg1, bare, evob;
    for (int k = 0; k < 4; ++k) {
        Append(dvd, MakeMpeg2PackHeader(2880ull * k));
        if (k == 0) {
            Append(dvd, MakeSystemHeader(1, 1, {{0xBD, 58}, {0xE0, 230}}));
            Append(dvd, MakeProgramStreamMap({{0x02, 0xE0}, {0x81, 0xBD}}));
        }
        PesDesc pes;
        pes.streamId = 0xBD;
        pes.pts = 2880ull * k;
        pes.payload = {0x80, 0x01, 0x00, 0x01};
        Append(pes.payload, frame);
        Append(dvd, MakePesPacket(pes));
        PesDesc video;
        video.streamId = 0xE0;
        video.pts = 3600ull * k + 3600;
        video.dts = 3600ull * k;
        video.payload = {0x00, 0x00, 0x01, 0xB3, 0x14, 0x00, 0xF0, 0x13, 0xFF, 0xFF, 0xE0, 0x18};
        Append(dvd, MakePesPacket(video));
        Append(dvd, MakePaddingPacket(40));

        Append(mpeg1, MakeMpeg1PackHeader(2880ull * k));
        PesDesc audio;
        audio.streamId = 0xC0;
        audio.pts = 2880ull * k;
        audio.payload = frame;
        Append(mpeg1, MakeMpeg1Packet(audio));

        PesDesc lone;
        lone.streamId = 0xBD;
        lone.pts = 2880ull * k;
        lone.payload = frame;
        Append(bare, MakePesPacket(lone));

        Append(evob, MakeMpeg2PackHeader(2880ull * k));
        PesDesc extension;
        extension.streamId = 0xFD;
        extension.pts = 2880ull * k;
        extension.streamIdExtension = k < 2 ? 0x71 : 0x72;
        extension.payload = frame;
        Append(evob, MakePesPacket(extension));
    }
    dvd.insert(dvd.end(), {0x00, 0x00, 0x01, 0xB9});
    // MPEG-1 video of one picture whose only slice runs to the end of the stream.
    Bytes still = MakeMpeg1PackHeader(0);
    {
        PesDesc video;
        video.streamId = 0xE0;
        video.pts = 45000;
        video.payload = {0, 0, 1, 0xB3, 0x0A, 0x00, 0x78, 0x13, 0x00, 0x00, 0x20, 0x00,
                         0, 0, 1, 0x00, 0x00, 0x0F, 0xFF, 0xF8, 0, 0, 1, 0x01};
        video.payload.resize(video.payload.size() + 600, 0x5A);
        Append(still, MakeMpeg1Packet(video));
    }
    const std::pair<const char*, const Bytes*> streams[] = {
        {"dvd", &dvd}, {"mpeg1", &mpeg1}, {"bare", &bare}, {"evob", &evob}, {"mpeg1_still", &still}};
    for (const auto& [name, stream] : streams) {
        for (uint8_t chunk : {0xFF, 0x07}) {
            Bytes seed = {0x00, chunk};
            seed.insert(seed.end(), stream->begin(), stream->end());
            folder.Write(std::string(name) + "_" + std::to_string(chunk), seed);
        }
    }
}

const FuzzSeeds::Registration registration("mpegps_fuzz", WriteMpegPsSeeds);

}  // namespace
