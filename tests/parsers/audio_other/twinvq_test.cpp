// The TwinVQ parser: hand-made VQF files give the stream from "COMM" and the texts from their
// chunks; the audio after "DATA" is never read as chunks.
#include <gtest/gtest.h>

#include "parsers/audio_other/file_twinvq.h"
#include "tests/parsers/misc/misc_test_support.h"

using namespace MiscTest;

namespace {

const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AudioTest::ReadWholeFiles);

void Chunk(Bytes& b, const char* id, const Bytes& body) {
    Bytes i = Text(id);
    b.insert(b.end(), i.begin(), i.end());
    PutBe32(b, static_cast<uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
}

Bytes Comm(uint32_t mode, uint32_t kbps, uint32_t code) {
    Bytes body;
    for (uint32_t v : {mode, kbps, code, 0u}) PutBe32(body, v);
    return body;
}

// A VQF file: header, COMM, texts, then DATA and `audio` bytes of frames.
Bytes Vqf(uint32_t code, const Bytes& audio, size_t size = 0) {
    Bytes b = Text("TWIN97012000");
    PutBe32(b, 0);
    Chunk(b, "COMM", Comm(1, 48, code));
    Bytes name = Text("Tape 7");
    name.resize(10, 0);
    Chunk(b, "NAME", name);
    Chunk(b, "AUTH", Text("Crew"));
    Chunk(b, "(c) ", Text("2009"));
    Chunk(b, "COMT", Text("first reel"));
    Chunk(b, "DSIZ", {0, 0, 1, 0});
    Chunk(b, "ABCD", Bytes(40, 7));
    Bytes data = Text("DATA");
    PutBe32(data, static_cast<uint32_t>(audio.size()));
    b.insert(b.end(), data.begin(), data.end());
    b.insert(b.end(), audio.begin(), audio.end());
    if (size > b.size()) b.resize(size, 0x33);
    return b;
}

}  // namespace

TEST(TwinVqParser, Chunks) {
    for (size_t chunk : {size_t(0), size_t(13)}) {
        auto run = AudioTest::ParseFile(CreateFileTwinVQ(), Vqf(44, Bytes(500, 0x44), 100000),
                                        chunk ? std::vector<size_t>{chunk} : std::vector<size_t>{});
        ASSERT_TRUE(run->Accepted());
        EXPECT_EQ(run->Audio("Format"), "TwinVQ");
        EXPECT_EQ(run->Audio("Channel(s)"), "2");
        EXPECT_EQ(run->Audio("BitRate"), "48000");
        EXPECT_EQ(run->Audio("SamplingRate"), "44100");
        EXPECT_EQ(run->Audio("StreamSize"), "100000");
        EXPECT_EQ(run->General("Title"), "Tape 7");
        EXPECT_EQ(run->General("Performer"), "Crew");
        EXPECT_EQ(run->General("Copyright"), "2009");
        EXPECT_EQ(run->General("Comment"), "first reel");
    }
    auto odd = AudioTest::ParseFile(CreateFileTwinVQ(), Vqf(16, {}));
    EXPECT_EQ(odd->Audio("SamplingRate"), "");
}

// Audio bytes that look like chunks are audio all the same: a "NAME" among them names nothing.
TEST(TwinVqParser, AudioIsNotReadAsChunks) {
    Bytes audio;
    Chunk(audio, "NAME", Text("not a title"));
    audio.resize(300, 0x55);
    Bytes file = Vqf(22, audio);
    // The file's own NAME chunk is left out, so a title could only come from the audio.
    const Bytes own = Text("NAME");
    auto at = std::search(file.begin(), file.end(), own.begin(), own.end());
    ASSERT_NE(at, file.end());
    (*at) = 'X';
    auto run = AudioTest::ParseFile(CreateFileTwinVQ(), file, {17});
    EXPECT_EQ(run->Audio("SamplingRate"), "22050");
    EXPECT_EQ(run->General("Title"), "");
}

TEST(TwinVqParser, QuickParseFinishesAtData) {
    LibraryConfig::Instance().SetParseSpeed(0.5f);
    auto run = AudioTest::ParseFile(CreateFileTwinVQ(), Vqf(44, Bytes(5000, 0x44)), {64});
    LibraryConfig::Instance().SetParseSpeed(1.0f);
    EXPECT_TRUE(run->parser->StatusBits[IsFinished]);
    EXPECT_EQ(run->Audio("BitRate"), "48000");
    EXPECT_LT(run->parser->BytesParsedTotal, 1000u);
}

TEST(TwinVqParser, EngineNamesTheFile) {
    TempFolder folder("twinvq");
    Described d(folder.Write("a.vqf", Vqf(11, Bytes(2000, 0x44))));
    EXPECT_EQ(d.Audio("Format"), "TwinVQ");
    EXPECT_EQ(d.Audio("SamplingRate"), "11025");
}
