/*
 * Checks the listing of files in a folder, the wildcard matching of names, and the splitting of a
 * path into folder, stem and extension. The listing tests build a small tree with hidden names, a
 * broken link and two link cycles, then compare complete results, so order and duplicates count as
 * well as content. Matching and splitting work on text alone and need no files.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "util/file_path.h"
#include "util/folder_listing.h"

using WoxLib::FilePathText;
using WoxLib::kListIncludeHidden;
using WoxLib::kListRecurse;
using WoxLib::ListFolderFiles;
using WoxLib::MatchesWildcard;
using WoxLib::WideText;
namespace fs = std::filesystem;

namespace {

// root/
//   .dotdir/c.dv        a hidden folder: still entered
//   .hidden
//   a.dv
//   b.txt
//   dangling -> nowhere  its attributes cannot be read: listed as a file
//   loop -> root         a cycle back to the top
//   sub/.h2
//   sub/b.dv
//   sub/up -> ..         another cycle
//   sub/deeper/d.dv
class FolderListingTest : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "quillon-listing-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        // Each call creates one level only, so "sub" has to come before "sub/deeper", and all
        // folders before the files in them.
        for (const char* folder : {".dotdir", "sub", "sub/deeper"}) fs::create_directory(root_ / folder);
        for (const char* file : {".dotdir/c.dv", ".hidden", "a.dv", "b.txt", "sub/.h2", "sub/b.dv",
                                 "sub/deeper/d.dv"})
            std::ofstream(root_ / file) << "x";
        fs::create_symlink(root_ / "nowhere", root_ / "dangling");
        fs::create_directory_symlink(root_, root_ / "loop");
        // A relative target is resolved from the folder that holds the link, so ".." in sub leads
        // back to root_.
        fs::create_directory_symlink("..", root_ / "sub/up");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // Keeps the order in which the items arrive, so the comparisons also check the sorting.
    std::vector<std::string> List(const std::string& path, uint8_t flags) {
        std::vector<std::string> out;
        for (const WideText& item : ListFolderFiles(WideText::FromUtf8(path), flags))
            out.push_back(item.EncodeUtf8());
        return out;
    }
    // The listing returns full paths, so the short names in the table get the root in front.
    std::vector<std::string> Under(std::initializer_list<const char*> names) {
        std::vector<std::string> out;
        for (const char* n : names) out.push_back(root_.string() + "/" + n);
        return out;
    }
    fs::path root_;
};

}  // namespace

TEST_F(FolderListingTest, FlagsPatternsAndOrder) {
    const std::string r = root_.string();
    struct {
        std::string path;
        uint8_t flags;
        std::vector<std::string> expected;
    } cases[] = {
        {r, 0, Under({"a.dv", "b.txt", "dangling"})},
        {r, 0xEB, Under({"a.dv", "b.txt", "dangling"})},  // bits other than 4 and 16 do nothing
        {r, kListIncludeHidden, Under({".hidden", "a.dv", "b.txt", "dangling"})},
        {r, kListRecurse,
         Under({".dotdir/c.dv", "a.dv", "b.txt", "dangling", "sub/b.dv", "sub/deeper/d.dv"})},
        {r, kListRecurse | kListIncludeHidden,
         Under({".dotdir/c.dv", ".hidden", "a.dv", "b.txt", "dangling", "sub/.h2", "sub/b.dv",
                "sub/deeper/d.dv"})},
        {r + "/", 0, Under({"a.dv", "b.txt", "dangling"})},  // no doubled separator
        {r + "/*.dv", 0, Under({"a.dv"})},
        {r + "/*.dv", kListRecurse, Under({"a.dv"})},  // "sub" does not match the pattern
        {r + "/s*", kListRecurse, Under({"sub/b.dv", "sub/deeper/d.dv"})},
        {r + "/?.*", 0, Under({"a.dv", "b.txt"})},
        {r + "/.*", 0, {}},  // hidden names need the flag even when the pattern names them
        {r + "/.*", kListIncludeHidden, Under({".hidden"})},
        {r + "/a.dv", 0, Under({"a.dv"})},
        {r + "/A.DV", 0, {}},  // names keep their case
        {r + "/none*", 0, {}},
        {r + "/missing/x.dv", 0, {}},
        {r + "/sub/deeper", 0, Under({"sub/deeper/d.dv"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " flags " + std::to_string(c.flags));
        EXPECT_EQ(List(c.path, c.flags), c.expected);
    }
}

TEST_F(FolderListingTest, BarePatternGivesFullPathsInTheCurrentFolder) {
    // The current folder belongs to the whole process, so it is put back before the check,
    // whatever the result.
    fs::path before = fs::current_path();
    fs::current_path(root_);
    // Asked from the system instead of taken from root_, since the two can differ when the
    // temporary folder is reached through a link.
    const std::string here = fs::current_path().string();
    std::vector<std::string> got = List("*.dv", 0);
    fs::current_path(before);
    EXPECT_EQ(got, std::vector<std::string>{here + "/a.dv"});
}

// A pattern has to cover the whole name, so "a*c" does not match "abcd". For "*ab" and "aab" the
// star first takes nothing, fails at the second "a", and must then try again with one character
// more.
TEST(Wildcard, Matching) {
    struct {
        const char16_t* pattern;
        const char16_t* name;
        bool match;
    } cases[] = {
        {u"*", u"", true},          {u"*", u"abc", true},      {u"", u"", true},
        {u"", u"a", false},         {u"a*c", u"abc", true},    {u"a*c", u"abcd", false},
        {u"a?c", u"ac", false},     {u"a?c", u"abc", true},    {u"*a*b", u"xaxxb", true},
        {u"*.dv", u"x.DV", false},  {u"***", u"", true},       {u"*ab", u"aab", true},
        {u"?", u"\U0001F600", true},  // one character, two units
        {u"??", u"\U0001F600", false},
        {u"clip 10:30.dv", u"clip 10:30.dv", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideText(c.pattern).EncodeUtf8() + " vs " + WideText(c.name).EncodeUtf8());
        EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.match);
    }
}

// The last slash ends the folder, and only a dot after it starts the extension, so the dot in
// "/media/a.b/c" does not count. The slash itself is dropped, which leaves "/a.dv" with an empty
// folder, just like a bare name.
TEST(FilePathText, FolderStemExtension) {
    struct {
        const char16_t* path;
        const char16_t* folder;
        const char16_t* stem;
        const char16_t* extension;
    } cases[] = {
        {u"/media/a.b/c", u"/media/a.b", u"c", u""},
        {u"x.tar.gz", u"", u"x.tar", u"gz"},
        {u"name.dv", u"", u"name", u"dv"},
        {u"/a.dv", u"", u"a", u"dv"},
        {u"dir/.hidden", u"dir", u"", u"hidden"},
        {u"dir/", u"dir", u"", u""},
        {u"dir/noext", u"dir", u"noext", u""},
        {u"a.b/c.d/e.", u"a.b/c.d", u"e", u""},
        {u"clip 10:30.dv", u"", u"clip 10:30", u"dv"},
        {u"C:\\tapes\\t.dv", u"", u"C:\\tapes\\t", u"dv"},  // a backslash is no separator here
        {u"", u"", u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideText(c.path).EncodeUtf8());
        FilePathText p(c.path);
        EXPECT_EQ(p.GetFolder(), c.folder);
        EXPECT_EQ(p.GetStem(), c.stem);
        EXPECT_EQ(p.GetExtension(), c.extension);
        // The static form must agree with the method on every path in the table.
        EXPECT_EQ(FilePathText::GetExtensionOf(c.path), c.extension);
    }
}
