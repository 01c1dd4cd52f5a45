// Views of a file mapped into memory, and the guard against pages the file no longer holds.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "util/platform/file_system.h"
#include "util/platform/mapped_view.h"

using WoxLib::Platform::MappedView;
namespace fs = std::filesystem;

namespace {

class MappedViewTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quillon-view-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        for (WoxLib::Platform::FileHandle handle : handles_) WoxLib::Platform::CloseFile(handle);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // A file of size bytes, byte i being i % 251, opened for reading.
    WoxLib::Platform::FileHandle Make(const std::string& name, size_t size) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
        std::ofstream(Path(name), std::ios::binary) << bytes;
        WoxLib::Platform::FileOpenError error;
        const auto handle = WoxLib::Platform::OpenFile(Path(name), WoxLib::Platform::FileAccess::Read, &error);
        handles_.push_back(handle);
        return handle;
    }
    std::string Path(const std::string& name) const { return (root_ / name).string(); }

    fs::path root_;
    std::vector<WoxLib::Platform::FileHandle> handles_;
};

TEST_F(MappedViewTest, AViewHoldsTheFilesBytesFromItsOffset) {
    const uint64_t page = MappedView::Granularity();
    const auto handle = Make("a.bin", 5 * page + 100);
    MappedView view;
    // Refused: nothing to map, an offset off the granularity, no file.
    EXPECT_FALSE(view.Map(handle, 0, 0));
    EXPECT_FALSE(view.Map(handle, 1, 100));
    EXPECT_FALSE(view.Map(WoxLib::Platform::kInvalidFileHandle, 0, 100));
    EXPECT_FALSE(view.IsMapped());

    ASSERT_TRUE(view.Map(handle, 2 * page, 3 * page + 100));
    EXPECT_EQ(view.Offset(), 2 * page);
    EXPECT_EQ(view.Length(), 3 * page + 100);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(view.Data()) % page, 0u);
    bool same = true;
    for (uint64_t i = 0; i < view.Length(); ++i) same = same && view.Data()[i] == (2 * page + i) % 251;
    EXPECT_TRUE(same);
    EXPECT_FALSE(view.Faulted());
    // Mapped again elsewhere, it holds the new bytes only.
    ASSERT_TRUE(view.Map(handle, 0, 10));
    EXPECT_EQ(view.Data()[9], 9);
    view.Unmap();
    EXPECT_FALSE(view.IsMapped());
    EXPECT_EQ(view.Data(), nullptr);
}

// The file cut shorter under two views: the pages gone read as zeros in the view that met them,
// which alone is marked; the pages the file still holds keep their bytes. Mapped again, the mark
// is gone.
TEST_F(MappedViewTest, PagesTheFileNoLongerHoldsReadAsZerosAndMarkTheView) {
    const uint64_t page = MappedView::Granularity();
    const auto handle = Make("cut.bin", 8 * page);
    MappedView early;
    MappedView late;
    ASSERT_TRUE(early.Map(handle, 0, 2 * page));
    ASSERT_TRUE(late.Map(handle, 4 * page, 4 * page));
    fs::resize_file(Path("cut.bin"), 5 * page + 7);
    const volatile uint8_t* bytes = late.Data();
    EXPECT_EQ(bytes[page + 6], (5 * page + 6) % 251);  // still in the file
    EXPECT_EQ(bytes[page + 7], 0);                     // past the end, on the end's page
    EXPECT_FALSE(late.Faulted());
    EXPECT_EQ(bytes[2 * page + 1], 0);  // a page gone
    EXPECT_EQ(bytes[3 * page], 0);
    EXPECT_TRUE(late.Faulted());
    EXPECT_FALSE(early.Faulted());
    EXPECT_EQ(early.Data()[page + 3], (page + 3) % 251);
    ASSERT_TRUE(late.Map(handle, 4 * page, page));
    EXPECT_FALSE(late.Faulted());
}

void ExitThree(int) { std::_Exit(3); }

// A bus error that no view explains goes where it would have gone without the guard: a signal sent
// after a view is mapped is ignored where the process had it ignored (as a parent that ignores it
// leaves it), goes to the handler there was, else ends the process; a fault outside every view
// ends it whatever was set (the system itself ends a process that ignores a fault). Each case runs
// in a process of its own, so that the guard is installed over the disposition the case sets, on a
// file in memory, which a process ended by the signal leaves nowhere.
TEST(MappedViewGuard, OtherBusErrorsGoWhereTheyWouldHaveGone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    enum class Before { Default, Ignored, Handler };
    struct Case {
        const char* what;
        Before before;
        bool fault;  // a page of a plain mapping that the file no longer holds, else a signal sent
        int status;  // the exit status, or -1: ended by SIGBUS
    };
    const Case cases[] = {
        {"sent, default", Before::Default, false, -1},
        {"sent, ignored", Before::Ignored, false, 0},
        {"sent, a handler", Before::Handler, false, 3},
        {"a fault, default", Before::Default, true, -1},
        {"a fault, ignored", Before::Ignored, true, -1},
        {"a fault, a handler", Before::Handler, true, 3},
    };
    const size_t page = MappedView::Granularity();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto run = [&] {
            // Set whatever was there (a sanitizer has a handler of its own).
            std::signal(SIGBUS, c.before == Before::Ignored   ? SIG_IGN
                                : c.before == Before::Handler ? ExitThree
                                                              : SIG_DFL);
            const int handle = ::memfd_create("quillon-view", 0);
            if (handle < 0 || ::ftruncate(handle, static_cast<off_t>(4 * page)) != 0) std::_Exit(20);
            MappedView view;
            if (!view.Map(handle, 0, page)) std::_Exit(21);
            if (c.fault) {
                // Mapped by the test, not by a view: the guard does not answer for it.
                void* plain = ::mmap(nullptr, 4 * page, PROT_READ, MAP_SHARED, handle, 0);
                if (plain == MAP_FAILED || ::ftruncate(handle, static_cast<off_t>(page)) != 0) std::_Exit(22);
                const volatile uint8_t* bytes = static_cast<const uint8_t*>(plain);
                (void)bytes[3 * page];
            } else {
                std::raise(SIGBUS);
            }
            std::_Exit(view.Faulted() ? 23 : 0);
        };
        if (c.status < 0) {
            EXPECT_EXIT(run(), testing::KilledBySignal(SIGBUS), "");
        } else {
            EXPECT_EXIT(run(), testing::ExitedWithCode(c.status), "");
        }
    }
}

}  // namespace
