// The SKM parser: hand-built files (no installed tool writes or reads SKM); the payload of
// every chunk goes to the parser registered as "Mpeg4v", here a recorder.
#include <gtest/gtest.h>

#include "parsers/containers/file_skm.h"
#include "tests/fixtures/handheld_writer.h"
#include "tests/parsers/containers/recording_parser.h"
#include "tests/parsers/containers/small_test_support.h"

using namespace SmallTest;
using QuillonFixtures::SkmChunk;
using QuillonFixtures::WriteSkm;

namespace {

const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AudioTest::ReadWholeFiles);

Bytes Payload(size_t size, uint8_t seed) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(seed + i * 13);
    return b;
}

}  // namespace

TEST(SkmParser, Signature) {
    const Bytes file = WriteSkm({{1, Payload(100, 1), {}}});
    Bytes other = file;
    other[4] = 'X';
    Bytes cut(file.begin(), file.begin() + 4);
    const struct {
        const char* what;
        Bytes data;
        bool accepted;
    } cases[] = {
        {"chunks", file, true},
        {"signature alone", Bytes(file.begin(), file.begin() + 5), true},
        {"another signature", other, false},
        {"cut inside the signature", cut, false},
    };
    for (const auto& c : cases) {
        for (size_t chunk : {size_t(0), size_t(1), size_t(9)}) {
            auto run = AudioTest::ParseFile(new File_Skm(), c.data, chunk ? std::vector<size_t>{chunk} : std::vector<size_t>{});
            EXPECT_EQ(run->Accepted(), c.accepted) << c.what << ", chunk " << chunk;
            EXPECT_EQ(run->General("Format"), c.accepted ? "SKM" : "") << c.what << ", chunk " << chunk;
            // Without a video parser nothing but the container is described.
            EXPECT_EQ(run->Count(Stream_Video), 0u) << c.what;
        }
    }
    TempFile named("clip.skm");
    WriteBytes(named.Path(), file);
    EXPECT_EQ(Described(named.Path()).General("Format"), "SKM");
}

// Every chunk's payload, and nothing else, is fed in one piece; bytes between chunks are
// passed over up to the next 00 00 01 prefix; of a chunk cut by the end of the file, what is
// there is fed.
TEST(SkmParser, PayloadsToTheVideoParser) {
    ScopedRecorder recorder(u"Mpeg4v");
    const std::vector<SkmChunk> chunks = {
        {1, Payload(400, 1), {}},
        {2, Payload(3000, 2), {0x12, 0x34, 0x00, 0x00}},  // junk before the chunk
        {1, Payload(1, 3), {}},
        {3, Payload(70000, 4), {0x00, 0x00, 0x02}},
    };
    Bytes expected;
    for (const SkmChunk& c : chunks) expected.insert(expected.end(), c.payload.begin(), c.payload.end());
    const Bytes file = WriteSkm(chunks);
    Bytes cutFile = file;
    cutFile.resize(cutFile.size() - 10);
    for (const auto& reads : {std::vector<size_t>{}, std::vector<size_t>{1000}, AudioTest::RandomChunks(5, 5000)}) {
        RecordingParser::Feeds().clear();
        auto run = AudioTest::ParseFile(new File_Skm(), file, reads);
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(run->General("Format"), "SKM");
        ASSERT_EQ(RecordingParser::Feeds().size(), chunks.size());
        for (size_t i = 0; i < chunks.size(); ++i) EXPECT_EQ(RecordingParser::Feeds()[i], chunks[i].payload) << i;
        ASSERT_EQ(run->Count(Stream_Video), 1u);
        EXPECT_EQ(run->Field(Stream_Video, "Format"), "Recorded");
        EXPECT_EQ(run->Field(Stream_Video, "FrameCount"), "4");

        RecordingParser::Feeds().clear();
        auto cut = AudioTest::ParseFile(new File_Skm(), cutFile, reads);
        ASSERT_EQ(RecordingParser::Feeds().size(), chunks.size());
        const Bytes& last = chunks.back().payload;
        EXPECT_EQ(RecordingParser::Feeds().back(), Bytes(last.begin(), last.end() - 10));
    }
}
