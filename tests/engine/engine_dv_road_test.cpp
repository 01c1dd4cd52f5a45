// The road of a DV file through the engine: by extension, by probing, and fed from
// memory through the buffer interface.
#include <gtest/gtest.h>

#include "engine/lumora_internal.h"
#include "engine/lumora_list.h"
#include "engine_test_support.h"
#include "tests/fixtures/dif_writer.h"

using namespace LumoraLib;
using namespace EngineTest;
using WoxLib::WideText;

namespace {

// Only the first frame is described by hand; the frames after it are derived from that
// description, so the flag and the start time are set in one place.
std::vector<uint8_t> DvStream(bool pal, size_t frames) {
    QuillonFixtures::DvFrameDesc first;
    first.pal = pal;
    first.timeCode = QuillonFixtures::DvTime{1, 2, 3, 4};
    return QuillonFixtures::MakeDvStream(QuillonFixtures::ConsecutiveDvFrames(first, frames));
}

std::string WriteBytes(const TempFolder& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = folder.Path(name);
    // The stream is a temporary that closes at the end of this statement, so the bytes are written
    // out before the caller opens the path. Binary mode keeps 0x0A bytes unchanged on platforms
    // that translate line ends.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// The same bytes are opened under three names, so whatever differs between the rounds comes from
// the extension; the last two names give no hint of DV.
TEST(DvRoad, ByExtensionAndByProbing) {
    TempFolder folder("dvroad");
    const std::vector<uint8_t> stream = DvStream(true, 30);
    for (const char* name : {"tape.dv", "tape.bin", "no_extension"}) {
        SCOPED_TRACE(name);
        const std::string path = WriteBytes(folder, name, stream);
        LumoraListHandle handle;
        handle.SetEventCallback(RecordEvent, 1);
        // The event record outlives a round, so without clearing it front() would still show the
        // start of the previous name.
        RecordedEvents().clear();
        ASSERT_EQ(handle.List->OpenNames(W(path)), 1u);
        EXPECT_EQ(handle.GetFieldOfFile(0, Stream_General, 0, WideText(u"Format")), u"DV");
        EXPECT_EQ(handle.GetFieldOfFile(0, Stream_Video, 0, WideText(u"Format")), u"DV");
        EXPECT_EQ(handle.GetFieldOfFile(0, Stream_General, 0, WideText(u"CompleteName")), W(path));
        ASSERT_FALSE(RecordedEvents().empty());
        EXPECT_EQ(RecordedEvents().front().Code, EventHeaderCode::ParseStart);
        // The start event carries the file size in bytes.
        EXPECT_EQ(RecordedEvents().front().Value, stream.size());
        EXPECT_EQ(RecordedCodes().back(), EventHeaderCode::ParseEnd);
    }
}

TEST(DvRoad, FedFromMemoryInChunks) {
    const std::vector<uint8_t> stream = DvStream(false, 20);
    Lumora_Internal file;
    file.StartInput(stream.size(), Lumora_Internal::kNone);
    ASSERT_NE(file.Parser, nullptr);
    uint32_t status = 0;
    // Chunks that do not fall on block boundaries.
    for (size_t at = 0; at < stream.size(); at += 10007) {
        // The last piece is usually shorter, and min keeps the read inside the vector. A DIF block
        // has 80 bytes and 10007 = 125 * 80 + 7, so the second chunk starts 7 bytes into a block.
        const size_t count = std::min<size_t>(10007, stream.size() - at);
        status = file.FeedInputChunk(stream.data() + at, count);
        // The parser may have enough before the data runs out; status then keeps the value of that
        // last call for the check below.
        if (ParserStatus(status)[IsFinished]) break;
    }
    EXPECT_TRUE(ParserStatus(status)[IsAccepted]);
    EXPECT_FALSE(file.ParserIsMultiple);  // the winner was handed over
    EXPECT_TRUE(file.FinalizeInput());
    EXPECT_EQ(file.GetFieldByName(Stream_Video, 0, WideText(u"Format")), u"DV");
}

}  // namespace
