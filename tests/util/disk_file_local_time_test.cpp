// Local time texts under a fixed time zone with daylight saving time. Kept in a
// program of its own: the zone is read once per process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/fixtures/temp_folder.h"
#include "util/disk_file.h"

using WoxLib::DiskFile;
using WoxLib::WideText;
namespace fs = std::filesystem;

TEST(DiskFileLocalTime, UsesTheOffsetInForceAtTheFileTime) {
    ASSERT_EQ(::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1), 0);
    const QuillonFixtures::TempFolder folder("localtime");
    const std::string path = folder.Path("t.bin");
    std::ofstream(path) << "x";

    struct {
        int64_t seconds;  // UTC
        const char16_t* local;
    } cases[] = {
        {1579917600, u"2020-01-25 03:00:00.000"},  // 02:00 UTC, winter: +1
        {1595642400, u"2020-07-25 04:00:00.000"},  // 02:00 UTC, summer: +2
    };
    for (const auto& c : cases) {
        fs::last_write_time(path, std::chrono::file_clock::from_sys(
                                      std::chrono::sys_seconds(std::chrono::seconds(c.seconds))));
        DiskFile f = DiskFile::ConstructOpenRead(WideText::FromUtf8(path));
        ASSERT_TRUE(f.IsOpen());
        EXPECT_EQ(f.GetLastWriteTimeLocal(), c.local);
    }
}
