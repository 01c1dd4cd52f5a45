// Folder structures: the pruning of expanded lists and the folder reader.
#include <gtest/gtest.h>

#include "engine/lumora_internal.h"
#include "engine/lumora_list.h"
#include "engine/reader_directory.h"
#include "engine_test_support.h"

using namespace LumoraLib;
using namespace EngineTest;
using WoxLib::WideText;
using WoxLib::WideTextList;

namespace {

// Covers the two jobs of Reader_Directory: pruning an expanded name list in place, and opening a
// folder as one structure. The Blu-ray and P2 pruning tests use made-up paths, while the XDCAM
// test and the folder tests build real folders in a TempFolder. The folder tests register scripted
// parsers under the names the reader looks up, and the shared CurrentScript() decides whether such
// a parser accepts. Registrations last only for their scope, and the script has to be set before
// the folder is opened.
WideTextList List(std::initializer_list<const char*> names) {
    WideTextList list;
    for (const char* n : names) list.push_back(W(n));
    return list;
}

// Brings both sides to one vector type, so that EXPECT_EQ compares element by element, order
// included.
std::vector<WideText> V(const WideTextList& list) { return std::vector<WideText>(list.begin(), list.end()); }

// Both index.bdmv and MovieObject.bdmv must be listed for a folder to count as a structure. In the
// first case the three names under /M/BDMV/ become the single entry /M/BDMV, while /M/x.dv lies
// outside and stays.
TEST(PruneEntries, BluRay) {
    struct Case {
        const char* what;
        WideTextList in;
        WideTextList out;
    };
    const Case cases[] = {
        {"structure replaced by its folder",
         List({"/M/BDMV/index.bdmv", "/M/BDMV/MovieObject.bdmv", "/M/BDMV/STREAM/00000.m2ts", "/M/x.dv"}),
         List({"/M/BDMV", "/M/x.dv"})},
        {"members before the index go too",
         List({"/M/BDMV/CLIPINF/00000.clpi", "/M/BDMV/index.bdmv", "/M/BDMV/MovieObject.bdmv"}),
         List({"/M/BDMV"})},
        {"no MovieObject.bdmv: not a structure",
         List({"/M/BDMV/index.bdmv", "/M/BDMV/STREAM/00000.m2ts"}),
         List({"/M/BDMV/index.bdmv", "/M/BDMV/STREAM/00000.m2ts"})},
        {"at position 0 it does not qualify",
         List({"/BDMV/index.bdmv", "/BDMV/MovieObject.bdmv"}),
         List({"/BDMV/index.bdmv", "/BDMV/MovieObject.bdmv"})},
        {"MovieObject matched without case",
         List({"/M/BDMV/index.bdmv", "/M/BDMV/movieobject.BDMV"}),
         List({"/M/BDMV"})},
        {"a sibling BDMV2 folder is another folder",
         List({"/M/BDMV/index.bdmv", "/M/BDMV/MovieObject.bdmv", "/M/BDMV2/a.dv", "/M/BDMVx"}),
         List({"/M/BDMV", "/M/BDMV2/a.dv", "/M/BDMVx"})},
        {"two discs", List({"/A/BDMV/index.bdmv", "/A/BDMV/MovieObject.bdmv", "/B/BDMV/index.bdmv",
                            "/B/BDMV/MovieObject.bdmv"}),
         List({"/A/BDMV", "/B/BDMV"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Pruning edits its argument, so each case works on a copy.
        WideTextList names = c.in;
        Reader_Directory::PruneBdmvEntries(names);
        EXPECT_EQ(V(names), V(c.out));
    }
}

TEST(PruneEntries, P2Card) {
    WideTextList names = List({"/card/CONTENTS/CLIP/0001AB.XML", "/card/CONTENTS/VIDEO/0001AB.MXF",
                               "/card/LASTCLIP.TXT", "/card2/x.dv", "/other/x.dv"});
    // The clip's XML stands for the whole card: the video file and LASTCLIP.TXT under /card/ go.
    // /card2/x.dv stays although its path begins with the same letters, since the card's folder
    // name has to match in full.
    Reader_Directory::PruneP2Entries(names);
    EXPECT_EQ(V(names), V(List({"/card/CONTENTS/CLIP/0001AB.XML", "/card2/x.dv", "/other/x.dv"})));
    // A clip name of another length does not make a card.
    WideTextList other = List({"/card/CONTENTS/CLIP/01.XML", "/card/LASTCLIP.TXT"});
    const WideTextList before = other;
    Reader_Directory::PruneP2Entries(other);
    EXPECT_EQ(V(other), V(before));
}

TEST(PruneEntries, XdcamDiscNeedsItsFolders) {
    for (const bool withSub : {true, false}) {
        SCOPED_TRACE(withSub ? "with Sub" : "without Sub");
        // A new folder for each pass, so the Sub made in the first pass cannot satisfy the second.
        TempFolder disc("xdcam");
        disc.MakeFolder("Edit");
        disc.MakeFolder("General");
        if (withSub) disc.MakeFolder("Sub");
        const std::string clipXml = disc.Write("Clip/C0001M01.XML", 10, "");
        const std::string clipMxf = disc.Write("Clip/C0001.MXF", 10, "");
        const std::string general = disc.Write("General/info.txt", 10, "");
        WideTextList names;
        // The MXF goes in ahead of the XML, so the entry that survives is chosen for what it is
        // and not for coming first.
        for (const std::string& n : {clipMxf, clipXml, general}) names.push_back(W(n));
        Reader_Directory::PruneXdcamEntries(names);
        if (withSub) {
            ASSERT_EQ(names.size(), 1u);
            EXPECT_EQ(names[0], W(clipXml));
        } else {
            // With Sub absent on disk the same three names are left alone, so the names by
            // themselves do not decide.
            EXPECT_EQ(names.size(), 3u);
        }
    }
}

// The script is shared by all tests, so it is reset before each one; otherwise a signature set by
// an earlier test would still decide what the parser accepts.
class FolderReaderTest : public ::testing::Test {
protected:
    void SetUp() override { CurrentScript() = Script(); }
    TempFolder folder_{"folders"};
};

TEST_F(FolderReaderTest, ABluRayFolderGoesToItsParser) {
    // Position 0 keeps the row out of the probe order: the scripted parser can be reached only by
    // its name.
    ScopedParserRegistration row(ScriptedRow(u"Bdmv", 0));
    CurrentScript().Signature = "";
    folder_.Write("disc/BDMV/index.bdmv", 100);
    folder_.Write("disc/BDMV/MovieObject.bdmv", 100);
    folder_.Write("disc/BDMV/STREAM/00000.m2ts", 100);
    // This folder has an index but no MovieObject.bdmv. It is still recognised below, because
    // opening a folder by its name does not ask for the second file as pruning a list does.
    folder_.Write("copy/BDMV/inner/BDMV/index.bdmv", 100);

    // Through the list: the structure is one file, described by its parser.
    LumoraListHandle handle;
    // The folder expands to three files, which pruning folds into one entry, hence a count of 1.
    EXPECT_EQ(handle.List->OpenNames(W(folder_.Path("disc"))), 1u);
    EXPECT_EQ(handle.GetFieldOfFile(0, Stream_General, 0, WideText(u"CompleteName")), W(folder_.Path("disc/BDMV")));

    struct Case {
        const char* folder;
        uint64_t recognised;
    };
    const Case cases[] = {
        {"disc/BDMV", 1},
        {"copy/BDMV/inner/BDMV", 1},  // an earlier "/BDMV" in the name does not matter
        {"disc", 0},                 // no structure suffix
        {"disc/BDMV/STREAM", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        Lumora_Internal file;
        EXPECT_EQ(file.OpenByName(W(folder_.Path(c.folder))), c.recognised);
    }
}

// The folder reader's own answer: 1 only when the structure's parser described the
// folder, 0 when it found nothing in it.
TEST_F(FolderReaderTest, TheProbeAnswersWhetherItFoundSomething) {
    ScopedParserRegistration row(ScriptedRow(u"Bdmv", 0));
    folder_.Write("disc/BDMV/index.bdmv", 100);
    struct Case {
        const char* signature;  // "": the parser accepts the folder
        int64_t answer;
    };
    const Case cases[] = {{"", 1}, {"QTST", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signature);
        // Starts each case from a fresh script, so nothing recorded or set in the previous case
        // carries over.
        CurrentScript() = Script();
        CurrentScript().Signature = c.signature;
        Lumora_Internal file;
        Reader_Directory reader;
        EXPECT_EQ(reader.ProbeInput(file, W(folder_.Path("disc/BDMV"))), c.answer);
        // The answer doubles as the expected stream count: a parser that declines must leave no
        // General stream behind.
        EXPECT_EQ(file.CountStreamsOrFields(Stream_General), static_cast<uint64_t>(c.answer));
    }
}

TEST_F(FolderReaderTest, WithoutItsParserAStructureFolderDescribesNothing) {
    folder_.Write("disc/BDMV/index.bdmv", 100);
    Lumora_Internal file;
    ParserRegistryRow row;
    // A registered Bdmv parser would describe the folder, so the test applies only where the name
    // is not found.
    if (ParserRegistry::FindByName(WideText(u"Bdmv"), row)) GTEST_SKIP() << "a Blu-ray parser is built";
    EXPECT_EQ(file.OpenByName(W(folder_.Path("disc/BDMV"))), 0u);
    // No File_Unknown takes over here, unlike for a plain file that no parser accepts.
    EXPECT_EQ(file.Parser, nullptr);
}

TEST_F(FolderReaderTest, ClipFoldersReadOneClipFile) {
    ScopedParserRegistration p2(ScriptedRow(u"P2_Clip", 0));
    // Both clip parsers are registered at once, so the folder's own layout has to select the right
    // one.
    ScopedParserRegistration xdcam(ScriptedRow(u"Xdcam_Clip", 0));
    const std::string p2Clip = folder_.Write("card/CONTENTS/CLIP/0001AB.XML", 500);
    const std::string xdcamClip = folder_.Write("disc/XDCAM/Clip/C0001M01.XML", 500);
    // The folder exists but holds no clip, which separates a missing clip from a missing folder.
    folder_.MakeFolder("empty/CONTENTS/CLIP");
    struct Case {
        const char* folder;
        std::string clip;  // empty: nothing described
    };
    const Case cases[] = {
        {"card/CONTENTS", p2Clip},
        {"disc/XDCAM", xdcamClip},
        {"empty/CONTENTS", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        Lumora_Internal file;
        EXPECT_EQ(file.OpenByName(W(folder_.Path(c.folder))), c.clip.empty() ? 0u : 1u);
        // The description names the clip file that was read and not the folder that was opened:
        // card/CONTENTS reports the path of CLIP/0001AB.XML. A Blu-ray structure, by contrast,
        // reports its folder.
        EXPECT_EQ(file.GetFieldByName(Stream_General, 0, WideText(u"CompleteName")), W(c.clip));
        if (c.clip.empty()) {
            EXPECT_EQ(file.Parser, nullptr);
        }
    }
}

}  // namespace
