// The ZIP recogniser: archives of Info-ZIP's zip (plain, with a comment, streamed with data
// descriptors) are named as file(1) names them; hand-made archives check the record walk.
#include <gtest/gtest.h>

#include "parsers/misc/file_zip.h"
#include "tests/parsers/misc/misc_test_support.h"

using namespace MiscTest;

namespace {

const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AudioTest::ReadWholeFiles);

struct Member {
    std::string name;
    size_t size;
    bool descriptor;
};

// An archive of stored members, its central directory and end record (and a comment).
Bytes Zip(const std::vector<Member>& members, const std::string& comment = "") {
    Bytes b;
    Bytes directory;
    for (const Member& m : members) {
        const uint32_t offset = static_cast<uint32_t>(b.size());
        PutLe32(b, 0x04034B50);
        PutLe16(b, 20);
        PutLe16(b, m.descriptor ? 8 : 0);
        PutLe16(b, 0);                                                 // stored
        PutLe32(b, 0);                                                 // time, date
        PutLe32(b, 0x12345678);                                        // CRC
        PutLe32(b, static_cast<uint32_t>(m.size));
        PutLe32(b, static_cast<uint32_t>(m.size));
        PutLe16(b, static_cast<uint16_t>(m.name.size()));
        PutLe16(b, 4);
        b.insert(b.end(), m.name.begin(), m.name.end());
        PutLe32(b, 0x00040001);                                        // an extra field
        b.resize(b.size() + m.size, 0x61);
        if (m.descriptor) {
            PutLe32(b, 0x08074B50);
            PutLe32(b, 0x12345678);
            PutLe32(b, static_cast<uint32_t>(m.size));
            PutLe32(b, static_cast<uint32_t>(m.size));
        }
        PutLe32(directory, 0x02014B50);
        PutLe16(directory, 0x031E);
        PutLe16(directory, 20);
        PutLe16(directory, m.descriptor ? 8 : 0);
        PutLe16(directory, 0);
        directory.resize(directory.size() + 16, 0);  // time, date, CRC, sizes
        PutLe16(directory, static_cast<uint16_t>(m.name.size()));
        PutLe16(directory, 0);
        PutLe16(directory, 0);
        directory.resize(directory.size() + 8, 0);
        PutLe32(directory, offset);
        directory.insert(directory.end(), m.name.begin(), m.name.end());
    }
    const uint32_t directoryOffset = static_cast<uint32_t>(b.size());
    b.insert(b.end(), directory.begin(), directory.end());
    PutLe32(b, 0x06054B50);
    PutLe32(b, 0);
    PutLe16(b, static_cast<uint16_t>(members.size()));
    PutLe16(b, static_cast<uint16_t>(members.size()));
    PutLe32(b, static_cast<uint32_t>(directory.size()));
    PutLe32(b, directoryOffset);
    PutLe16(b, static_cast<uint16_t>(comment.size()));
    b.insert(b.end(), comment.begin(), comment.end());
    return b;
}

// Feeds a nested parser (no jumps) at ParseSpeed 0.5 in chunks and tells whether the walk
// was still going when the input ended: it ends early only at a record it does not know.
bool WalkReachedTheEnd(const Bytes& data, size_t chunk) {
    LibraryConfig::Instance().SetParseSpeed(0.5f);
    FileConfig config;
    std::unique_ptr<File__Analyze> parser(CreateFileZip());
    parser->AttachStreamStore(&config, nullptr, nullptr);
    parser->IsNestedParser = true;
    parser->StartInput(AudioTest::kNone);
    for (size_t at = 0; at < data.size() && !parser->StatusBits[IsFinished]; at += chunk)
        parser->FeedBuffer(data.data() + at, std::min(chunk, data.size() - at));
    const bool going = !parser->StatusBits[IsFinished] && parser->StatusBits[IsAccepted];
    LibraryConfig::Instance().SetParseSpeed(1.0f);
    return going;
}

}  // namespace

// Info-ZIP's archives, named by the engine as file(1) names them.
TEST(ZipRecogniser, ArchivesOfZip) {
    if (!HaveTool("zip")) GTEST_SKIP() << "zip is not installed";
    TempFolder folder("zip");
    Bytes text;
    for (int k = 0; k < 3000; ++k) text.insert(text.end(), {'t', 'a', 'p', 'e', ' ', '7', '\n'});
    folder.Write("a.txt", text);
    folder.Write("b.txt", Text("second member\n"));
    const std::string in = "cd '" + folder.Path("") + "' && ";
    ASSERT_EQ(std::system((in + "zip -q plain.zip a.txt b.txt").c_str()), 0);
    ASSERT_EQ(std::system((in + "echo 'reel 7 of 12' | zip -q -z commented.zip a.txt").c_str()), 0);
    ASSERT_EQ(std::system((in + "cat a.txt | zip -q - - > streamed.zip").c_str()), 0);
    ASSERT_EQ(std::system((in + "zip -q -0 stored.zip a.txt b.txt").c_str()), 0);
    for (const char* name : {"plain.zip", "commented.zip", "streamed.zip", "stored.zip"}) {
        const std::string path = folder.Path(name);
        const std::string says = FileSays(path);
        if (!says.empty()) {
            EXPECT_NE(says.find("Zip archive data"), std::string::npos) << name << ": " << says;
        }
        Described d(path);
        EXPECT_EQ(d.General("Format"), "ZIP") << name;
        for (size_t chunk : {size_t(0), size_t(33)}) {
            auto run = AudioTest::ParseFile(CreateFileZip(), ReadBytes(path), chunk ? std::vector<size_t>{chunk} : std::vector<size_t>{});
            EXPECT_EQ(run->General("Format"), "ZIP") << name << ", chunk " << chunk;
        }
    }
}

// Without jumps the walk goes through every record: members (with and without data
// descriptors), the directory, the end record.
TEST(ZipRecogniser, RecordWalk) {
    const Bytes archive = Zip({{"one.dv", 300, false}, {"two.dv", 5000, true}, {"three.dv", 0, true}});
    for (size_t chunk : {size_t(1), size_t(29), size_t(4096), archive.size()})
        EXPECT_TRUE(WalkReachedTheEnd(archive, chunk)) << chunk;
    // Without the flag, a descriptor after the data is not one of the records.
    Bytes noFlag = archive;
    noFlag[6 + 340] = 0;  // the second member's flags (after the first member's 40 + 300 bytes)
    ASSERT_EQ(noFlag[340], 0x50);
    EXPECT_FALSE(WalkReachedTheEnd(noFlag, 64));
    auto run = AudioTest::ParseNested(CreateFileZip(), {archive});
    EXPECT_EQ(run->General("Format"), "ZIP");
}

TEST(ZipRecogniser, JumpsAndDamage) {
    struct Case {
        const char* what;
        Bytes data;
        const char* format;
        bool accepted;
    };
    const Bytes plain = Zip({{"a.dv", 70000, false}, {"b.dv", 10, false}});
    Bytes badOffset = plain;
    badOffset[badOffset.size() - 6] = 0xFF;  // the directory offset, past the end record
    badOffset[badOffset.size() - 5] = 0xFF;
    badOffset[badOffset.size() - 4] = 0xFF;
    Bytes hugeName = Zip({{"a.dv", 10, false}});
    hugeName[26] = 0xFF;  // a name longer than the file
    hugeName[27] = 0xFF;
    Bytes cut = plain;
    cut.resize(100);
    const Case cases[] = {
        {"plain", plain, "ZIP", true},
        {"with a comment", Zip({{"a.dv", 70000, false}}, "take 3"), "ZIP", true},
        {"directory offset past the end record", badOffset, "ZIP", true},
        {"name longer than the file", hugeName, "", true},
        {"cut inside the first member", cut, "ZIP", true},
        {"not a ZIP", At(100, 0, Text("PK\x05\x06")), "", false},
    };
    for (const Case& c : cases) {
        for (size_t chunk : {size_t(0), size_t(7), size_t(1000)}) {
            auto run = AudioTest::ParseFile(CreateFileZip(), c.data, chunk ? std::vector<size_t>{chunk} : std::vector<size_t>{});
            EXPECT_EQ(run->Accepted(), c.accepted) << c.what << ", chunk " << chunk;
            EXPECT_EQ(run->General("Format"), c.format) << c.what << ", chunk " << chunk;
        }
    }
}
