/*
 * Checks a file class against real files: what each open mode does to existing content, how reads,
 * seeks and positions behave, which opens fail, and how file times are written as text. Each test
 * works in a temporary folder of its own, prepared and inspected through the standard library so
 * that the class is not checked against itself. A closed file has one fixed set of answers,
 * checked both after a failed open and after a close.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>

#include "util/disk_file.h"

using WoxLib::DiskFile;
using WoxLib::DiskFileMode;
using WoxLib::WideText;
namespace fs = std::filesystem;

namespace {

// GoogleTest builds a new fixture for each test, so tests share no files and can run in any order.
class DiskFileTest : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "quillon-diskfile-XXXXXX").string();
        // mkdtemp replaces the six X in place, so it needs the writable buffer, and root_ can only
        // be set after it.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        // The error code overload keeps a failed removal from throwing out of the teardown.
        fs::remove_all(root_, ec);
    }
    std::string PathOf(const std::string& name) const { return (root_ / name).string(); }
    static WideText Wide(const std::string& s) { return WideText::FromUtf8(s); }
    void WriteRaw(const std::string& name, const std::string& bytes) {
        // The stream truncates an existing file, and as a temporary it is flushed and closed at
        // the end of the statement, so the bytes are there for the next open.
        std::ofstream(PathOf(name), std::ios::binary) << bytes;
    }
    std::string ReadRaw(const std::string& name) {
        // A file that cannot be opened reads as an empty string here.
        std::ifstream in(PathOf(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path root_;
};

// The answers of a file that is not open: transfers move 0 bytes, seeks fail, position and size
// are kUnknown, and time texts are empty.
void ExpectClosed(DiskFile& f) {
    char buffer[4];
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(f.ReadBytes(buffer, sizeof buffer), 0u);
    EXPECT_EQ(f.WriteBytes("abc", 3), 0u);
    EXPECT_FALSE(f.SeekTo(0, 0));
    EXPECT_EQ(f.TellPosition(), DiskFile::kUnknown);
    EXPECT_EQ(f.QuerySize(), DiskFile::kUnknown);
    EXPECT_TRUE(f.GetLastWriteTimeUtc().empty());
    EXPECT_TRUE(f.GetCreationTimeLocal().empty());
}

}  // namespace

// Write and ReadWrite start at the beginning without truncating: 10 new bytes over 100 old ones
// leave 90 old ones behind them. Append puts them at the end, which makes 110.
TEST_F(DiskFileTest, WriteModesKeepOrExtendContent) {
    const std::string original(100, 'o');
    struct {
        DiskFileMode mode;
        std::string expected;
    } cases[] = {
        {DiskFileMode::Write, std::string(10, 'n') + std::string(90, 'o')},
        {DiskFileMode::ReadWrite, std::string(10, 'n') + std::string(90, 'o')},
        {DiskFileMode::Append, original + std::string(10, 'n')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        // Restores the 100 original bytes that the previous mode changed.
        WriteRaw("f.bin", original);
        DiskFile f;
        ASSERT_TRUE(f.OpenPath(Wide(PathOf("f.bin")), c.mode));
        EXPECT_EQ(f.WriteBytes(std::string(10, 'n').data(), 10), 10u);
        // Only the Append case expects 110 bytes, so the size tells which position is due: the end
        // of the file, or just after the 10 bytes written.
        EXPECT_EQ(f.TellPosition(), c.expected.size() == 110 ? 110u : 10u);
        // Closed before the content is read back, so that nothing written is still held by the
        // open file.
        f.Close();
        EXPECT_EQ(ReadRaw("f.bin"), c.expected);
    }

    // Write modes create a missing file; Read does not.
    DiskFile created;
    EXPECT_TRUE(created.OpenPath(Wide(PathOf("new.bin")), DiskFileMode::Write));
    EXPECT_EQ(created.QuerySize(), 0u);
    DiskFile reader;
    EXPECT_FALSE(reader.OpenPath(Wide(PathOf("absent.bin")), DiskFileMode::Read));
    EXPECT_FALSE(fs::exists(PathOf("absent.bin")));
}

TEST_F(DiskFileTest, ReadSeekAndPosition) {
    WriteRaw("data.bin", "0123456789");
    DiskFile f = DiskFile::ConstructOpenRead(Wide(PathOf("data.bin")));
    ASSERT_TRUE(f.IsOpen());
    EXPECT_EQ(f.GetName(), Wide(PathOf("data.bin")));
    EXPECT_EQ(f.QuerySize(), 10u);
    EXPECT_EQ(f.TellPosition(), 0u);

    char buffer[16] = {};
    EXPECT_EQ(f.ReadBytes(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(f.TellPosition(), 4u);

    // Origin 2 counts from the end, so 10 - 3 = 7; origin 0 counts from the start and origin 1
    // from the current position.
    EXPECT_TRUE(f.SeekTo(-3, 2));
    EXPECT_EQ(f.TellPosition(), 7u);
    EXPECT_EQ(f.ReadBytes(buffer, sizeof buffer), 3u);  // short at the end
    EXPECT_EQ(std::string(buffer, 3), "789");
    EXPECT_EQ(f.ReadBytes(buffer, sizeof buffer), 0u);
    EXPECT_EQ(f.TellPosition(), 10u);

    EXPECT_TRUE(f.SeekTo(2, 0));
    // Relative to the 2 set just before, which gives 5. The two refused seeks that follow must
    // leave that 5 untouched.
    EXPECT_TRUE(f.SeekTo(3, 1));
    EXPECT_EQ(f.TellPosition(), 5u);
    EXPECT_FALSE(f.SeekTo(-1, 0));  // before the start
    EXPECT_FALSE(f.SeekTo(0, 3));   // no such origin
    EXPECT_EQ(f.TellPosition(), 5u);
    EXPECT_EQ(f.WriteBytes("x", 1), 0u);  // opened for reading only
    EXPECT_EQ(f.ReadBytes(nullptr, 4), 0u);

    f.Close();
    EXPECT_TRUE(f.GetName().empty());
    ExpectClosed(f);
}

TEST_F(DiskFileTest, OpenFailuresAreImmediateAndLeaveTheFileClosed) {
    fs::create_directory(PathOf("folder"));
    WriteRaw("locked.bin", "x");
    fs::permissions(PathOf("locked.bin"), fs::perms::none);
    // A privileged user can open the file in spite of its permissions, which would make the locked
    // case fail for no fault of the class; the probe finds out and the case is skipped.
    const bool can_bypass_permissions = static_cast<bool>(std::ifstream(PathOf("locked.bin")));

    struct {
        std::string path;
        DiskFileMode mode;
        bool skip;
    } cases[] = {
        {PathOf("missing.bin"), DiskFileMode::Read, false},
        {PathOf("nofolder/x.bin"), DiskFileMode::Write, false},
        {PathOf("folder"), DiskFileMode::Read, false},
        {PathOf("folder"), DiskFileMode::Write, false},
        {PathOf("locked.bin"), DiskFileMode::Read, can_bypass_permissions},
        {std::string(), DiskFileMode::Read, false},
        {PathOf("locked.bin"), static_cast<DiskFileMode>(4), false},
    };
    for (const auto& c : cases) {
        if (c.skip) continue;
        SCOPED_TRACE(c.path);
        DiskFile f;
        auto begin = std::chrono::steady_clock::now();
        EXPECT_FALSE(f.OpenPath(Wide(c.path), c.mode));
        // A missing or forbidden file must be reported at once, without waiting or trying again.
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(500));
        ExpectClosed(f);
    }

    // A zero unit inside the name must not open the shorter name before it.
    WriteRaw("a", "x");
    WideText with_zero = Wide(PathOf("a"));
    // Appended as a single unit, because a literal containing it would be taken to end there.
    with_zero += u'\0';
    with_zero += u"b";
    DiskFile f;
    EXPECT_FALSE(f.OpenPath(with_zero, DiskFileMode::Read));
    EXPECT_FALSE(DiskFile::IsExistingFile(with_zero));
}

// Existence and size are separate questions: the name with "?" does not count as existing, yet its
// size of 1 is found. Links are followed, and folders and missing names have size 0.
TEST_F(DiskFileTest, PathChecks) {
    WriteRaw("clip 10:30.dv", std::string(100, 'x'));
    WriteRaw("a?.dv", "x");
    fs::create_directory(PathOf("folder"));
    fs::create_symlink(PathOf("clip 10:30.dv"), PathOf("link.dv"));

    struct {
        std::string name;
        bool exists;
        uint64_t size;
    } cases[] = {
        {"clip 10:30.dv", true, 100},
        {"link.dv", true, 100},
        {"a?.dv", false, 1},  // a "?" makes a pattern, even if a file has that name
        {"folder", false, 0},
        {"missing", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DiskFile::IsExistingFile(Wide(PathOf(c.name))), c.exists);
        EXPECT_EQ(DiskFile::GetSizeOfPath(Wide(PathOf(c.name))), c.size);
    }
    EXPECT_FALSE(DiskFile::IsExistingFile(WideText()));
}

TEST_F(DiskFileTest, TimeTexts) {
    WriteRaw("t.bin", "x");
    // 2021-03-04 05:06:07.890 UTC
    auto when = std::chrono::sys_seconds(std::chrono::seconds(1614834367)) +
                std::chrono::milliseconds(890);
    // File times use a clock with an epoch of its own, so the UTC time has to be converted.
    fs::last_write_time(PathOf("t.bin"), std::chrono::file_clock::from_sys(when));

    DiskFile f = DiskFile::ConstructOpenRead(Wide(PathOf("t.bin")));
    ASSERT_TRUE(f.IsOpen());
    EXPECT_EQ(f.GetLastWriteTimeUtc(), u"UTC 2021-03-04 05:06:07.890");

    WideText local = f.GetLastWriteTimeLocal();
    // Date, space and time with milliseconds take 10 + 1 + 12 = 23 characters; the UTC form has 4
    // more in front.
    ASSERT_EQ(local.size(), 23u);
    EXPECT_EQ(local.find(u"UTC"), WideText::npos);
    // The hour depends on the time zone of the machine, so only the part after the seconds is
    // compared.
    EXPECT_EQ(local.substr(19), u".890");

    // Birth time: recorded by most file systems, absent on some; never garbage.
    WideText created = f.GetCreationTimeUtc();
    if (!created.empty()) {
        EXPECT_EQ(created.size(), 27u);
        EXPECT_EQ(created.substr(0, 4), u"UTC ");
        EXPECT_EQ(f.GetCreationTimeLocal().size(), 23u);
    } else {
        EXPECT_TRUE(f.GetCreationTimeLocal().empty());
    }
}

// A pipe with no writer (met in a folder listing, say) must neither block the
// open nor the read.
TEST_F(DiskFileTest, PipeWithoutWriterDoesNotBlock) {
    const std::string fifo = PathOf("pipe");
    if (std::system(("mkfifo '" + fifo + "' 2>/dev/null").c_str()) != 0) GTEST_SKIP() << "no mkfifo";
    // Runs on a thread of its own so that the test can give up on a call that never returns.
    auto attempt = std::async(std::launch::async, [&] {
        DiskFile f;
        if (!f.OpenPath(Wide(fifo), DiskFileMode::Read)) return std::string("closed");
        char buffer[8];
        return std::to_string(f.ReadBytes(buffer, sizeof buffer));
    });
    if (attempt.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        std::fprintf(stderr, "opening or reading a pipe blocked\n");
        // The destructor of this future waits for its thread, so leaving the test normally would
        // hang; only ending the process gets out.
        std::abort();
    }
    // The open has to succeed and the read to return nothing; a refused open gives "closed" and
    // fails.
    EXPECT_EQ(attempt.get(), "0");
}
