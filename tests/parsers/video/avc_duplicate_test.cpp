// The AVC parser's copy of its stream: a configuration packet from the first parameter sets,
// then one packet per picture with its NAL units behind 32-bit lengths, each packet behind a
// 32-byte header with that picture's own times; the request syntax and memory targets.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "parsers/video/file_avc.h"
#include "tests/fixtures/avc_writer.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/parsers/containers/engine_description.h"

using namespace LumoraLib;
using namespace QuillonFixtures::AvcWriter;
using QuillonFixtures::TempFolder;

namespace {

// Reads the first byte as the most significant, so 00 00 01 2C over 4 bytes gives 300. The caller
// makes sure that many bytes are there; 8 is the most the result can hold.
uint64_t BigEndian(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int k = 0; k < bytes; ++k) v = (v << 8) | p[k];
    return v;
}

// One record of the copy. The byte count of the header is not kept, since Payload has exactly that
// many bytes.
struct Packet {
    uint64_t Pts = 0, Dts = 0;
    uint8_t Kind = 0;
    Bytes Payload;
};

// The packets of a copy; a byte count that does not end on a packet end fails the test.
std::vector<Packet> ReadPackets(const Bytes& bytes) {
    std::vector<Packet> out;
    size_t at = 0;
    // A full 32-byte header must remain. Of its bytes, 0 to 23 hold three 64-bit numbers and 24
    // the kind; the last seven are skipped without a check.
    while (at + 32 <= bytes.size()) {
        Packet p;
        p.Pts = BigEndian(&bytes[at], 8);
        p.Dts = BigEndian(&bytes[at + 8], 8);
        const uint64_t size = BigEndian(&bytes[at + 16], 8);
        p.Kind = bytes[at + 24];
        EXPECT_LE(at + 32 + size, bytes.size());
        // EXPECT_LE does not leave the function, so the loop must stop here before the copy reads
        // past the end. The position stays on the broken header, which makes the final comparison
        // fail too.
        if (at + 32 + size > bytes.size()) break;
        p.Payload.assign(bytes.begin() + static_cast<long>(at + 32), bytes.begin() + static_cast<long>(at + 32 + size));
        out.push_back(std::move(p));
        at += 32 + size;
    }
    EXPECT_EQ(at, bytes.size());
    return out;
}

// NAL unit types of a picture payload (length-prefixed units).
std::vector<int> NalTypes(const Bytes& payload) {
    std::vector<int> types;
    // At least one byte must follow the four length bytes, because the unit type is read from it.
    for (size_t at = 0; at + 4 < payload.size();) {
        const uint64_t length = BigEndian(&payload[at], 4);
        // A zero length or one that runs past the payload gives -1 alone. A type masked with 0x1F
        // lies in 0 to 31, so this result cannot match an expected list.
        if (length == 0 || at + 4 + length > payload.size()) return {-1};
        types.push_back(payload[at + 4] & 0x1F);
        at += 4 + length;
    }
    return types;
}

// A file that cannot be opened gives no bytes, the same as an empty file.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Config is declared before Parser so that it is destroyed after it: the parser is given its
// address in Feed. Requests have to be added to Config before Feed is called.
struct Copying {
    FileConfig Config;
    File_Avc Parser;
    void Feed(const Bytes& data, size_t chunk) {
        LibraryConfig::Instance().EnsureDefaults();
        LibraryConfig::Instance().SetParseSpeed(1.0f);
        Parser.AttachStreamStore(&Config, nullptr, nullptr);
        Parser.StartInput(data.size());
        // The parser may finish before the end of the data, so its flag is looked at before each
        // piece. The last piece is cut to what remains.
        for (size_t at = 0; at < data.size() && !Parser.StatusBits[IsFinished]; at += chunk) {
            Parser.FeedBuffer(data.data() + at, std::min(chunk, data.size() - at));
        }
        Parser.FinalizeInput();
    }
};

TEST(AvcDuplicate, ConfigurationThenOnePacketPerPictureTheLastOneIncluded) {
    SpsDesc sps;
    const Bytes stream = Stream(sps, 4, 3);
    for (const char* options : {"", ";format=Flv"}) {
        // Seven-byte pieces split start codes, parameter sets and slices across calls; the copy
        // must be the same as when the stream comes in one piece.
        for (size_t chunk : {stream.size(), size_t{7}}) {
            SCOPED_TRACE(std::string(options) + " chunk " + std::to_string(chunk));
            TempFolder folder("avc_duplicate");
            const std::string path = folder.Path("copy.bin");
            Copying run;
            run.Config.AddDuplicateRequest(WoxLib::WideText::FromUtf8("file://" + path + ";parser=Avc" + options));
            run.Feed(stream, chunk);
            const std::vector<Packet> packets = ReadPackets(ReadFile(path));
            // One configuration and four pictures. No later picture follows the fourth to mark its
            // end, so it must come out by the time the input is finalized.
            ASSERT_EQ(packets.size(), 5u);
            const Bytes& config = packets[0].Payload;
            EXPECT_EQ(packets[0].Kind, 1);
            // With format=Flv the configuration has a leading 0x01 byte, and each later offset
            // moves by one. Without it the record begins at the profile byte.
            const size_t lead = options[0] != 0 ? 1 : 0;
            if (lead == 1) {
                EXPECT_EQ(config[0], 0x01);
            }
            ASSERT_GT(config.size(), lead + 10);
            EXPECT_EQ(config[lead], 66);      // profile_idc
            EXPECT_EQ(config[lead + 2], 30);  // level_idc
            // The low two bits of this byte are the length size less one: 3 stands for the 4-byte
            // lengths that NalTypes reads.
            EXPECT_EQ(config[lead + 3], 0xFF);
            // The low five bits count the sequence parameter sets, here one.
            EXPECT_EQ(config[lead + 4], 0xE1);
            // The length n of the sequence parameter set places everything after it: the set
            // starts at 7, the picture parameter set count is at 7+n, its 2-byte length at 8+n and
            // its unit at 10+n. With n = 12 these last three are 19, 20 and 22, plus lead.
            const uint64_t spsLength = BigEndian(&config[lead + 5], 2);
            EXPECT_EQ(config[lead + 7] & 0x1F, 7);
            EXPECT_EQ(config[lead + 7 + spsLength], 0x01);
            EXPECT_EQ(config[lead + 10 + spsLength] & 0x1F, 8);
            // The record must end with the picture parameter set, with no byte left over.
            EXPECT_EQ(config.size(), lead + 10 + spsLength + BigEndian(&config[lead + 8 + spsLength], 2));
            for (size_t k = 1; k < packets.size(); ++k) {
                EXPECT_EQ(packets[k].Kind, 0);
                // Three slices per picture: type 5 in the first picture, an IDR, and type 1 in the
                // others. The exact list also shows that no parameter set (7 or 8) is repeated
                // inside a picture packet.
                EXPECT_EQ(NalTypes(packets[k].Payload), (std::vector<int>{k == 1 ? 5 : 1, k == 1 ? 5 : 1, k == 1 ? 5 : 1}));
            }
        }
    }
}

TEST(AvcDuplicate, RequestsForOtherParsersAndMemoryTargets) {
    SpsDesc sps;
    const Bytes stream = Stream(sps, 6, 1);
    {
        TempFolder folder("avc_duplicate");
        Copying run;
        run.Config.AddDuplicateRequest(WoxLib::WideText::FromUtf8("file://" + folder.Path("copy.bin") + ";parser=MpegTs"));
        run.Feed(stream, stream.size());
        // This holds whether the file was never created or was created and left empty.
        EXPECT_TRUE(ReadFile(folder.Path("copy.bin")).empty());
    }
    {
        // A small area: every write is a whole packet, from the start of the area again when
        // the next would not fit; the count is taken after each chunk.
        std::vector<uint8_t> area(200);
        Copying run;
        // The target is the decimal address of the area and its size, so the vector must not be
        // resized while the parser runs. Address 1 in the second target is no usable memory: a
        // write there would crash the test.
        run.Config.DuplicateRequests.push_back(WoxLib::WideText::FromUtf8(
            "memory://" + std::to_string(reinterpret_cast<uintptr_t>(area.data())) + ":" + std::to_string(area.size()) +
            ";parser=Avc;-memory://1:1"));
        LibraryConfig::Instance().EnsureDefaults();
        LibraryConfig::Instance().SetParseSpeed(1.0f);
        run.Parser.AttachStreamStore(&run.Config, nullptr, nullptr);
        run.Parser.StartInput(stream.size());
        size_t packets = 0;
        for (size_t at = 0; at < stream.size(); at += 16) {
            run.Parser.FeedBuffer(stream.data() + at, std::min<size_t>(16, stream.size() - at));
            const uint64_t written = run.Parser.TakeDuplicateBytesAt(3);  // the index is not looked at
            if (written == 0) continue;
            // The written bytes are read from the start of the area, and ReadPackets fails the
            // test if they stop inside a packet.
            packets += ReadPackets(Bytes(area.begin(), area.begin() + static_cast<long>(written))).size();
        }
        run.Parser.FinalizeInput();
        // The last picture is complete only once the input is finalized, so the count is taken
        // once more, this time through the call that takes a name.
        const uint64_t written = run.Parser.TakeDuplicateBytesNamed(WoxLib::WideText(u"x"));
        packets += ReadPackets(Bytes(area.begin(), area.begin() + static_cast<long>(written))).size();
        EXPECT_EQ(packets, 7u);  // the configuration and six pictures
    }
}

TEST(AvcDuplicate, FfmpegStreamEveryPictureWithItsOwnTimes) {
    using EngineDescription::HaveTool;
    using EngineDescription::Shell;
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg/ffprobe missing";
    TempFolder folder("avc_duplicate");
    const std::string in = folder.Path("in.264");
    // Two B-frames in a row make decoding order differ from display order, and a raw stream
    // carries no container times, so the parser has to work out both times itself.
    Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -t 1 -c:v libx264 -bf 2 -g 10 -f h264 '" + in + "'");
    const Bytes data = ReadFile(in);
    // Without the encoder ffmpeg leaves no usable output, which is a reason to skip and not to
    // fail.
    if (data.empty()) GTEST_SKIP() << "no libx264";
    const std::string copy = folder.Path("copy.bin");
    Copying run;
    run.Config.AddDuplicateRequest(WoxLib::WideText::FromUtf8("file://" + copy + ";parser=Avc"));
    run.Feed(data, 4096);
    const std::vector<Packet> packets = ReadPackets(ReadFile(copy));
    ASSERT_FALSE(packets.empty());
    const std::string frames = Shell("ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 '" + in + "'");
    // The first packet is the configuration, not a picture.
    EXPECT_EQ(packets.size() - 1, std::stoul(frames));
    // Decode times rise from packet to packet: each carries its own picture's.
    for (size_t k = 2; k < packets.size(); ++k) EXPECT_GT(packets[k].Dts, packets[k - 1].Dts) << k;
}

}  // namespace
