// Stream duplication: target texts, the memory area's wrap rule, applying the request list
// once each, and a DV stream copied to a file byte for byte while it is parsed.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "framework/file_duplicate.h"
#include "tests/fixtures/dif_writer.h"

using namespace LumoraLib;
using WoxLib::WideText;

namespace {

// Copies every byte it is fed to the outputs its file:// requests name; refuses others.
class CopyingParser : public File__Duplicate {
public:
    std::vector<std::unique_ptr<DuplicateSink>> Sinks;
    std::vector<WideText> Seen;

    bool HandleDuplicateRequest(const WideText& request) override {
        Seen.push_back(request);
        auto sink = std::make_unique<DuplicateSink>();
        sink->ParseTarget(request);
        if (sink->Mode != DuplicateSink::kModeFile) return false;
        Sinks.push_back(std::move(sink));
        return true;
    }

protected:
    void PrepareInput() override {
        MarkAccepted();
        ApplyDuplicateRequests();
    }
    void ParseBufferChunk() override {
        for (auto& sink : Sinks) sink->WriteBytes(BufferData + BufferCursor, ElementLength);
        ElementCursor = ElementLength;
    }
};

std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class TempFolder {
public:
    TempFolder() {
        path_ = std::filesystem::temp_directory_path() /
                ("quillon_duplicate_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& Path() const { return path_; }
    WideText Target(const std::string& name) const { return WideText::FromUtf8("file://" + (path_ / name).string()); }

private:
    std::filesystem::path path_;
};

class Duplicate : public ::testing::Test {
protected:
    void SetUp() override { LibraryConfig::Instance().EnsureDefaults(); }
};

TEST_F(Duplicate, TargetTexts) {
    struct Case {
        const char16_t* Target;
        int32_t Mode;
        uint64_t Address;
        uint64_t Size;
        const char16_t* Path;
    };
    const Case cases[] = {
        {u"memory://1000:64", DuplicateSink::kModeMemory, 1000, 64, u""},
        {u"memory://1000", DuplicateSink::kModeNone, 0, 0, u""},  // no size: not a memory target
        {u"file://out.ts", DuplicateSink::kModeFile, 0, 0, u"out.ts"},
        {u"file://", DuplicateSink::kModeFile, 0, 0, u""},
        {u"file:out.ts", DuplicateSink::kModeFile, 0, 0, u"out.ts"},  // both spellings name the file
        {u"file:/data/x.ts", DuplicateSink::kModeFile, 0, 0, u"/data/x.ts"},
        {u"file:///data/x.ts", DuplicateSink::kModeFile, 0, 0, u"/data/x.ts"},
        {u"out.ts", DuplicateSink::kModeNone, 0, 0, u""},
        {u"Memory://1000:64", DuplicateSink::kModeNone, 0, 0, u""},
        {u"", DuplicateSink::kModeNone, 0, 0, u""},
        // Areas that cannot be the program's own memory.
        {u"memory://0:64", DuplicateSink::kModeNone, 0, 0, u""},
        {u"memory://1000:0", DuplicateSink::kModeNone, 0, 0, u""},
        {u"memory://18446744073709551615:2", DuplicateSink::kModeNone, 0, 0, u""},
        {u"memory://abc:64", DuplicateSink::kModeNone, 0, 0, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideText(c.Target).EncodeUtf8());
        DuplicateSink sink;
        sink.ParseTarget(WideText(c.Target));
        EXPECT_EQ(sink.Mode, c.Mode);
        EXPECT_EQ(sink.MemoryAddress, c.Address);
        EXPECT_EQ(sink.MemorySize, c.Size);
        EXPECT_EQ(sink.FilePath, WideText(c.Path));
    }
}

TEST_F(Duplicate, MemoryAreaWrapsToItsStartAndDropsWhatCannotFit) {
    uint8_t area[64 + 8];
    std::memset(area, 0xEE, sizeof(area));
    FileConfig config;
    const WideText index = config.AddDuplicateMemoryTarget(area, 64);
    EXPECT_EQ(index, u"0");

    DuplicateSink sink;
    sink.ParseTarget(config.GetDuplicateRequest(0));
    ASSERT_EQ(sink.Mode, DuplicateSink::kModeMemory);

    std::vector<uint8_t> bytes(100);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i + 1);
    sink.WriteBytes(bytes.data(), 60);
    EXPECT_EQ(sink.WriteOffset, 60u);
    EXPECT_EQ(area[59], 60);

    // 60 + 10 does not fit: the 10 bytes go to the start.
    sink.WriteBytes(bytes.data() + 60, 10);
    EXPECT_EQ(sink.WriteOffset, 10u);
    EXPECT_EQ(area[0], 61);
    EXPECT_EQ(area[9], 70);
    EXPECT_EQ(area[10], 11);  // the earlier bytes behind them stay

    // More than the whole area: nothing is copied.
    sink.WriteBytes(bytes.data(), 100);
    EXPECT_EQ(sink.WriteOffset, 0u);
    EXPECT_EQ(area[0], 61);
    for (size_t i = 64; i < sizeof(area); ++i) EXPECT_EQ(area[i], 0xEE) << "written past the area at " << i;

    sink.WriteBytes(nullptr, 5);
    sink.WriteBytes(bytes.data(), 0);
    EXPECT_EQ(sink.WriteOffset, 0u);
}

TEST_F(Duplicate, EachRequestIsHandedOverOnceInListOrder) {
    FileConfig config;
    CopyingParser parser;
    EXPECT_FALSE(parser.ApplyDuplicateRequests());  // no configuration yet

    parser.AttachStreamStore(&config, nullptr, nullptr);
    config.AddDuplicateRequest(WideText(u"file://a.ts"));
    config.AddDuplicateRequest(WideText(u"file://b.ts"));
    EXPECT_TRUE(parser.ApplyDuplicateRequests());
    EXPECT_FALSE(parser.ApplyDuplicateRequests());  // nothing new
    ASSERT_EQ(parser.Seen.size(), 2u);
    EXPECT_EQ(parser.Seen[0], u"file://a.ts");
    EXPECT_EQ(parser.Seen[1], u"file://b.ts");

    config.AddDuplicateRequest(WideText(u"program:1"));  // this parser sets nothing up for it
    EXPECT_FALSE(parser.ApplyDuplicateRequests());
    EXPECT_EQ(parser.Seen.size(), 3u);
    EXPECT_EQ(parser.NextDuplicateRequest, 3u);
}

TEST_F(Duplicate, AStreamIsCopiedToFilesByteForByte) {
    TempFolder folder;
    std::vector<QuillonFixtures::DvFrameDesc> frames =
        QuillonFixtures::ConsecutiveDvFrames(QuillonFixtures::DvFrameDesc{}, 3);
    frames[1].sta = 0x7;
    frames[1].staSequenceMask = 0x3;
    const std::vector<uint8_t> stream = QuillonFixtures::MakeDvStream(frames);

    // An existing file keeps its content: the copy is appended.
    {
        std::ofstream head(folder.Path() / "appended.dv", std::ios::binary);
        head << "HEAD";
    }

    {
        FileConfig config;
        // Devices take no copy, also behind a link; a link to a plain file does.
        std::filesystem::create_symlink("/dev/null", folder.Path() / "device_link");
        std::filesystem::create_symlink(folder.Path() / "linked.dv", folder.Path() / "file_link");
        const std::string base = folder.Path().string();
        // Targets that would never be written are refused with the reason, and nothing of
        // the request is kept; "file:" and "file://" name the same file.
        const struct {
            std::string Target;
            const char* Refusal;  // null: accepted
        } cases[] = {
            {"file://" + base + "/copy.dv", nullptr},
            {"file:" + base + "/appended.dv", nullptr},
            {"file://" + base + "/file_link", nullptr},
            {"file://" + base, "not a plain file"},  // a folder
            {"file:" + base + "/", "no file is named"},
            {"file://", "no file is named"},
            {"file://http://example.com/copy.dv", "not the name of a local file"},
            {"file:///dev/null", "not a plain file"},
            {"file://" + base + "/device_link", "not a plain file"},
            {"file:" + base + "/missing/copy.dv", "the folder does not exist"},
            {"file://" + base + "/copy.dv/inner.dv", "the folder does not exist"},  // a file, not a folder
        };
        uint64_t accepted = 0;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Target);
            const std::string answer = config.AddDuplicateRequest(WideText::FromUtf8(c.Target)).EncodeUtf8();
            if (c.Refusal == nullptr) {
                EXPECT_EQ(answer, std::to_string(accepted++));
            } else {
                EXPECT_EQ(answer, "Duplicate target \"" + c.Target + "\" refused: " + c.Refusal);
            }
        }
        EXPECT_EQ(config.DuplicateRequests.size(), accepted);
        // One refused target refuses the request it is part of.
        EXPECT_NE(config.AddDuplicateRequest(WideText::FromUtf8("file://" + base + "/other.dv;file:///dev/null")),
                  u"3");
        EXPECT_EQ(config.DuplicateRequests.size(), accepted);

        CopyingParser parser;
        parser.AttachStreamStore(&config, nullptr, nullptr);
        parser.StartInput(stream.size());
        ASSERT_EQ(parser.Sinks.size(), 3u);
        // Odd chunk sizes, each chunk a fresh copy that is gone after the call.
        size_t pos = 0;
        size_t chunk = 7;
        while (pos < stream.size()) {
            const size_t n = std::min(chunk, stream.size() - pos);
            std::vector<uint8_t> piece(stream.begin() + static_cast<std::ptrdiff_t>(pos),
                                       stream.begin() + static_cast<std::ptrdiff_t>(pos + n));
            parser.FeedBuffer(piece.data(), piece.size());
            pos += n;
            chunk = chunk * 3 + 1;
        }
        for (const auto& sink : parser.Sinks) EXPECT_FALSE(sink->FileFailed);

        // A sink made directly still refuses a device at its first write.
        DuplicateSink device;
        device.ParseTarget(WideText(u"file:///dev/null"));
        const uint8_t byte = 0;
        device.WriteBytes(&byte, 1);
        EXPECT_TRUE(device.FileFailed);
    }  // the parser and its sinks go: the files are closed

    EXPECT_EQ(ReadAll(folder.Path() / "copy.dv"), stream);
    EXPECT_EQ(ReadAll(folder.Path() / "linked.dv"), stream);
    std::vector<uint8_t> expected = {'H', 'E', 'A', 'D'};
    expected.insert(expected.end(), stream.begin(), stream.end());
    EXPECT_EQ(ReadAll(folder.Path() / "appended.dv"), expected);
    EXPECT_TRUE(std::filesystem::is_directory(folder.Path()));
    EXPECT_FALSE(std::filesystem::exists("http:"));
}

TEST_F(Duplicate, ANewFileTargetClosesTheFileOfTheOldOne) {
    TempFolder folder;
    DuplicateSink sink;
    const uint8_t first[2] = {1, 2};
    const uint8_t second[2] = {3, 4};
    sink.ParseTarget(folder.Target("one.bin"));
    sink.WriteBytes(first, 2);
    sink.ParseTarget(folder.Target("two.bin"));
    sink.WriteBytes(second, 2);
    sink.Destruct();
    EXPECT_EQ(ReadAll(folder.Path() / "one.bin"), std::vector<uint8_t>({1, 2}));
    EXPECT_EQ(ReadAll(folder.Path() / "two.bin"), std::vector<uint8_t>({3, 4}));
}

TEST_F(Duplicate, DestructClosesTheFileAndForgetsThePath) {
    TempFolder folder;
    DuplicateSink sink;
    sink.ParseTarget(folder.Target("x.bin"));
    const uint8_t bytes[3] = {1, 2, 3};
    sink.WriteBytes(bytes, 3);
    ASSERT_NE(sink.File, nullptr);
    sink.Destruct();
    EXPECT_EQ(sink.File, nullptr);
    EXPECT_TRUE(sink.FilePath.empty());
    EXPECT_EQ(ReadAll(folder.Path() / "x.bin"), std::vector<uint8_t>({1, 2, 3}));
    sink.WriteBytes(bytes, 3);  // no path any more: nothing happens
    EXPECT_EQ(ReadAll(folder.Path() / "x.bin").size(), 3u);
}

}  // namespace
