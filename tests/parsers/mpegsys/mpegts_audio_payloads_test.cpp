// Audio of transport streams whose map or clock says less than the payload: ADTS AAC under
// an MPEG audio stream type, a stream of one PES packet and one clock reference, E-AC-3 of one
// block a frame. Our own streams (the TS, PES, AAC and E-AC-3 writers) and ffmpeg's, against
// ffprobe.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "tests/fixtures/aac_writer.h"
#include "tests/fixtures/ac3_writer.h"
#include "tests/fixtures/ps_writer.h"
#include "tests/fixtures/ts_writer.h"
#include "tests/parsers/mxf/gxf_lxf_test_support.h"

using namespace GxfLxfTest;
using namespace QuillonFixtures;

namespace {

using Bytes = std::vector<uint8_t>;

// A transport stream of one program: PAT, PMT (the audio on PID 0x101 under `streamType`),
// then the frames, `perPes` to a PES packet stamped with its first frame's time (90 kHz, from
// 1 s), each packet starting with a PCR when `pcrEveryPes` (else only the first one does).
Bytes AudioTransportStream(uint8_t streamType, const std::vector<Bytes>& frames, size_t perPes, uint64_t frameTicks,
                           bool pcrEveryPes = true) {
    std::vector<std::vector<uint8_t>> packets;
    TsPacketDesc pat;
    pat.pid = 0;
    pat.payloadStart = true;
    pat.payload = MakePatPayload(1, 0, 0, {{1, 0x100}});
    packets.push_back(MakeTsPacket(pat));
    TsPacketDesc pmt;
    pmt.pid = 0x100;
    pmt.payloadStart = true;
    pmt.payload = MakePmtPayload(1, 0, 0x101, {}, {{streamType, 0x101, {}}});
    packets.push_back(MakeTsPacket(pmt));
    uint8_t counter = 0;
    for (size_t first = 0; first < frames.size(); first += perPes) {
        PesDesc pes;
        pes.streamId = 0xC0;
        pes.pts = 90000 + first * frameTicks;
        for (size_t k = first; k < frames.size() && k < first + perPes; ++k)
            pes.payload.insert(pes.payload.end(), frames[k].begin(), frames[k].end());
        const Bytes bytes = MakePesPacket(pes);
        for (size_t at = 0; at < bytes.size();) {
            TsPacketDesc packet;
            packet.pid = 0x101;
            packet.payloadStart = at == 0;
            packet.continuityCounter = counter++ & 0x0F;
            if (at == 0 && (pcrEveryPes || first == 0)) packet.pcr = *pes.pts * 300;
            const size_t room = packet.pcr ? 176 : 184;
            packet.payload.assign(bytes.begin() + static_cast<ptrdiff_t>(at),
                                  bytes.begin() + static_cast<ptrdiff_t>(std::min(bytes.size(), at + room)));
            at += packet.payload.size();
            packets.push_back(MakeTsPacket(packet));
        }
    }
    return LayOutTsPackets(packets, 0, 0);
}

Description DescribeBytes(TempFolder& folder, const char* name, const Bytes& data) {
    const std::string path = folder.Path(name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return Describe(path);
}

bool HaveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0 && std::system("ffprobe -version >/dev/null 2>&1") == 0; }

std::string Probe(const std::string& path, const std::string& entry) {
    std::string out;
    if (FILE* pipe = popen(("ffprobe -v error -count_packets -select_streams a:0 -show_entries " + entry +
                            " -of default=nw=1:nk=1 '" + path + "' 2>/dev/null").c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

}  // namespace

// The payload's sync decides the audio parser where the stream type names MPEG audio: ADTS
// frames (their layer bits 00, which MPEG audio never has) are AAC, MPEG audio frames stay
// MPEG audio. A stream of one PES packet and one clock reference lasts what its frames last
// (the clock gives no duration of 0). E-AC-3 of one block a frame counts 256 samples a frame.
TEST(MpegTsAudioPayloads, WhatThePayloadSays) {
    TempFolder folder("mpegts_audio");
    std::vector<Bytes> adts;
    for (int k = 0; k < 40; ++k) adts.push_back(MakeAdts({MakeAacRawBlock({})}, 3, 2));  // 48 kHz, 2 channels
    {
        SCOPED_TRACE("ADTS under stream type 0x04");
        const Description d = DescribeBytes(folder, "adts04.ts", AudioTransportStream(0x04, adts, 4, 1920));
        EXPECT_EQ(d.Audio("Format"), "AAC");
        EXPECT_EQ(d.Audio("MuxingMode"), "ADTS");
        EXPECT_EQ(d.Audio("SamplingRate"), "48000");
        EXPECT_EQ(d.Audio("Channel(s)"), "2");
    }
    {
        SCOPED_TRACE("MPEG audio under stream type 0x04");
        // MPEG-1 Layer II, 192 kb/s, 48 kHz, stereo: 576-byte frames of silence.
        Bytes frame(576, 0);
        frame[0] = 0xFF, frame[1] = 0xFD, frame[2] = 0xA4, frame[3] = 0x04;
        const Description d = DescribeBytes(folder, "mp2.ts", AudioTransportStream(0x04, std::vector<Bytes>(20, frame), 2, 2160));
        EXPECT_EQ(d.Audio("Format"), "MPEG Audio");
    }
    {
        SCOPED_TRACE("one PES packet, one clock reference");
        const std::vector<Bytes> few(adts.begin(), adts.begin() + 12);
        const Description d = DescribeBytes(folder, "one.ts", AudioTransportStream(0x0F, few, 12, 1920));
        EXPECT_EQ(d.Audio("Duration"), "256");  // 12 frames of 1024 samples at 48 kHz
        EXPECT_EQ(d.General("Duration"), "256");
    }
    {
        SCOPED_TRACE("E-AC-3 of one block a frame");
        std::vector<Bytes> frames(54, MakeEac3Frame(0, 0, 2, 96));  // 48 kHz, 256 samples a frame
        const Description d = DescribeBytes(folder, "eac3.ts", AudioTransportStream(0x87, frames, 6, 480));
        EXPECT_EQ(d.Audio("Format"), "E-AC-3");
        EXPECT_EQ(d.Audio("Duration"), "288");
        EXPECT_EQ(d.Audio("FrameCount"), "54");
        EXPECT_EQ(d.General("Duration"), "288");
    }
}

// ffmpeg's short AAC streams, ADTS and LATM (one PES packet each): the durations are ffprobe's
// packets' span, not "0"; ffmpeg's ADTS under a map patched to stream type 0x04 is AAC at
// ffprobe's rate.
TEST(MpegTsAudioPayloads, FfmpegAacStreams) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TempFolder folder("mpegts_audio_ffmpeg");
    for (const char* flags : {"", "-mpegts_flags latm"}) {
        SCOPED_TRACE(flags);
        const std::string path = folder.Path("short.ts");
        const std::string command = "ffmpeg -nostdin -v quiet -y -f lavfi -i sine=sample_rate=48000 -t 0.232 -c:a aac -f mpegts " +
                                    std::string(flags) + " '" + path + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const Description d = Describe(path);
        // ffprobe's packets: the first time to the end of the last.
        const std::string times = Probe(path, "packet=pts_time");
        const double first = std::stod(times.substr(0, times.find('\n')));
        const double last = std::stod(times.substr(times.rfind('\n') + 1));
        const double span = (last - first) * 1000 + 1024 * 1000.0 / 48000;
        EXPECT_NEAR(std::stod(d.Audio("Duration")), span, 1);
        EXPECT_NEAR(std::stod(d.General("Duration")), span, 1);
    }
    {
        SCOPED_TRACE("ADTS under stream type 0x04");
        const std::string path = folder.Path("adts.ts");
        ASSERT_EQ(std::system(("ffmpeg -nostdin -v quiet -y -f lavfi -i sine=sample_rate=48000 -t 2 -c:a aac -f mpegts '" + path + "'").c_str()), 0);
        std::ifstream in(path, std::ios::binary);
        Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The map's first stream type, its CRC made again.
        bool patched = false;
        for (size_t at = 0; at + 188 <= data.size() && !patched; at += 188) {
            uint8_t* p = data.data() + at;
            if (((p[1] & 0x1F) << 8 | p[2]) != 0x1000 || (p[1] & 0x40) == 0) continue;
            uint8_t* section = p + 5 + p[4];
            const size_t length = static_cast<size_t>((section[1] & 0x0F) << 8 | section[2]);
            const size_t programInfo = static_cast<size_t>((section[10] & 0x0F) << 8 | section[11]);
            if (section + 3 + length > p + 188 || 12 + programInfo >= length) break;
            section[12 + programInfo] = 0x04;
            uint32_t crc = 0xFFFFFFFF;
            for (size_t k = 0; k + 4 < 3 + length; ++k) {
                crc ^= static_cast<uint32_t>(section[k]) << 24;
                for (int bit = 0; bit < 8; ++bit) crc = crc & 0x80000000 ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
            }
            for (int k = 0; k < 4; ++k) section[3 + length - 4 + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
            patched = true;
        }
        ASSERT_TRUE(patched);
        const Description d = DescribeBytes(folder, "adts04.ts", data);
        EXPECT_EQ(d.Audio("Format"), "AAC");
        const std::string rate = Probe(path, "stream=sample_rate");
        EXPECT_EQ(d.Audio("SamplingRate"), rate.substr(0, rate.find('\n')));
    }
}
