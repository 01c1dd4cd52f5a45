// The list object and its handle: expansion of names, the per-file options, queries,
// closing, the typed event registration and thread mode.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "engine/library_config.h"
#include "engine/lumora_list.h"
#include "engine_test_support.h"

using namespace LumoraLib;
using namespace EngineTest;
using WoxLib::WideText;

namespace {

constexpr uint64_t kNone = ~static_cast<uint64_t>(0);

class LumoraListTest : public ::testing::Test {
protected:
    void SetUp() override {
        CurrentScript() = Script();
        RecordedEvents().clear();
        a_ = folder_.Write("a.dv", 3000);
        b_ = folder_.Write("sub/b.dv", 3000);
        folder_.Write(".hidden.dv", 3000);
    }

    WideText Field(LumoraListHandle& handle, uint64_t index, const char16_t* name) {
        return handle.GetFieldOfFile(index, Stream_General, 0, WideText(name));
    }

    TempFolder folder_{"list"};
    std::string a_;
    std::string b_;
};

TEST_F(LumoraListTest, FoldersAreListedRecursivelyAndFilesReadBack) {
    LumoraListHandle handle;
    EXPECT_EQ(handle.List->OpenNames(W(folder_.Path())), 2u);
    ASSERT_EQ(handle.CountFiles(), 2u);
    EXPECT_EQ(Field(handle, 0, u"CompleteName"), W(a_));
    EXPECT_EQ(Field(handle, 0, u"FileName"), u"a");
    EXPECT_EQ(Field(handle, 1, u"CompleteName"), W(b_));
    EXPECT_EQ(handle.List->GetProgress(), 10000u);

    // A missing name adds nothing; a plain file is taken as it is, a colon included.
    EXPECT_EQ(handle.List->OpenNames(W(folder_.Path("missing.dv"))), 2u);
    const std::string colon = folder_.Write("clip 10:30.dv", 3000);
    EXPECT_EQ(handle.List->OpenNames(W(colon)), 3u);
    EXPECT_EQ(Field(handle, 2, u"CompleteName"), W(colon));

    // Queries out of range answer empty.
    EXPECT_EQ(Field(handle, kNone, u"CompleteName"), u"");
    EXPECT_EQ(Field(handle, 3, u"CompleteName"), u"");
    EXPECT_EQ(handle.GetFieldOfFile(0, 9, 0, WideText(u"CompleteName")), u"");
    EXPECT_EQ(handle.List->CountAudioStreams(0), 0u);
    EXPECT_EQ(handle.List->CountAudioStreams(kNone), 0u);

    handle.List->CloseAll();
    EXPECT_EQ(handle.CountFiles(), 0u);
    EXPECT_EQ(handle.List->GetProgress(), 0u);
    EXPECT_EQ(handle.List->OpenNames(W(a_)), 1u);
    EXPECT_EQ(Field(handle, 0, u"CompleteName"), W(a_));
}

// Records what the list says of each file; on the first file's start it may write a
// file into a folder the walk has not entered yet.
class RecordingObserver : public FileObserver {
public:
    std::vector<std::string> Log;
    std::function<void()> OnFirstStart;
    bool Release = true;
    LumoraList_Internal* List = nullptr;

    bool OnFileStart(uint64_t index, const WideText& name) override {
        if (index == 0 && OnFirstStart) OnFirstStart();
        Log.push_back("start " + std::to_string(index) + " " + name.EncodeUtf8());
        return name.EncodeUtf8().find("skip") == std::string::npos;
    }
    bool OnFileEnd(uint64_t index, Lumora_Internal& file) override {
        // The description is there when the end is told, under the index told at the start.
        Log.push_back("end " + std::to_string(index) + " " +
                      List->GetFieldOfFile(index, Stream_General, 0, WideText(u"FileName")).EncodeUtf8() + " " +
                      file.GetFieldByName(Stream_General, 0, WideText(u"FileName")).EncodeUtf8());
        return Release;
    }
    void OnEntrySkipped(const WideText& name, WoxLib::FolderWalk::Step) override {
        Log.push_back("skipped " + name.EncodeUtf8());
    }
};

TEST_F(LumoraListTest, TheObserverSeesEachFileAsTheWalkFindsItAndMayReleaseIt) {
    LumoraListHandle handle;
    RecordingObserver observer;
    observer.List = handle.List.get();
    folder_.Write("skip.dv", 3000);
    // Written once the walk has begun: a list built before the analysis would miss it.
    observer.OnFirstStart = [this] { folder_.Write("sub/late.dv", 3000); };
    handle.List->SetFileObserver(&observer);
    EXPECT_EQ(handle.List->OpenNames(W(folder_.Path())), 3u);
    const std::vector<std::string> expected = {
        "start 0 " + a_,
        "end 0 a a",
        "start 1 " + folder_.Path("skip.dv"),  // passed over: nothing held for it
        "start 1 " + b_,
        "end 1 b b",
        "start 2 " + folder_.Path("sub/late.dv"),
        "end 2 late late",
    };
    EXPECT_EQ(observer.Log, expected);
    // Released once told: the indexes stay, the descriptions are gone.
    ASSERT_EQ(handle.List->Files.size(), 3u);
    for (const auto& file : handle.List->Files) EXPECT_EQ(file, nullptr);
    EXPECT_EQ(Field(handle, 0, u"CompleteName"), u"");

    observer.Release = false;
    observer.Log.clear();
    observer.OnFirstStart = nullptr;
    handle.List->CloseAll();
    EXPECT_EQ(handle.List->OpenNames(W(a_)), 1u);
    EXPECT_EQ(Field(handle, 0, u"FileName"), u"a");
    handle.List->SetFileObserver(nullptr);
}

TEST_F(LumoraListTest, OptionsAreStoredForLaterFilesAndAnswerTruthfully) {
    LumoraListHandle handle;
    struct Case {
        const char16_t* name;
        const char16_t* value;
        bool emptyAnswer;
    };
    const Case cases[] = {
        {u"File_DvDif_Analysis", u"1", true},
        {u"File_No_Such_Option", u"1", false},            // "Option not known"
        {u"File_Event_CallBackFunction", u"CallBack=memory://1;UserHandler=memory://2", false},
        {u"Thread_Not", u"1", false},                     // goes to the library
        {u"", u"", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(handle.SetOption(WideText(c.name), WideText(c.value)).empty(), c.emptyAnswer)
            << WideText(c.name).EncodeUtf8();
    }
    EXPECT_EQ(handle.SetOption(WideText(u"Info_Version"), WideText()), LibraryConfig::GetVersionText());
    EXPECT_EQ(handle.SetOption(WideText(u"Info_Capacities"), WideText()),
              u"Option disactivated for this version, will come back soon!");

    // An option no file knows is answered once and not kept to be replayed on every file.
    EXPECT_EQ(handle.List->StoredOptions.count(WideText(u"File_No_Such_Option")), 0u);
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(handle.SetOption(WideText(u"File_Unknown_") + WoxLib::FormatUInt64(static_cast<uint64_t>(i)),
                                   WideText(u"1")),
                  u"Option not known");
    EXPECT_EQ(handle.List->StoredOptions.size(), 2u);  // File_DvDif_Analysis, the callback (refused by the file)

    ASSERT_EQ(handle.List->OpenNames(W(a_)), 1u);
    EXPECT_TRUE(handle.List->Files[0]->Config.GetDvDifAnalysis());
    EXPECT_EQ(handle.List->Files[0]->Config.GetEventCallback(), nullptr);  // refused from text

    // Stored later: files already held keep what they had.
    handle.SetOption(WideText(u"File_DvDif_Analysis"), WideText(u"0"));
    EXPECT_TRUE(handle.List->Files[0]->Config.GetDvDifAnalysis());
}

TEST_F(LumoraListTest, TheTypedEventRegistrationReachesLaterFiles) {
    LumoraListHandle handle;
    handle.SetEventCallback(RecordEvent, 11);
    ASSERT_EQ(handle.List->OpenNames(W(a_)), 1u);
    ASSERT_FALSE(RecordedEvents().empty());
    EXPECT_EQ(RecordedEvents().front().Code, EventHeaderCode::ParseStart);
    EXPECT_EQ(RecordedEvents().front().Value, 3000u);
    EXPECT_EQ(RecordedCodes().back(), EventHeaderCode::ParseEnd);
}

TEST_F(LumoraListTest, ThreadModeAnalysesEveryNameAndCanRunAgain) {
    LumoraListHandle handle;
    handle.SetOption(WideText(u"thread"), WideText(u"0"));
    auto waitForEnd = [&](uint64_t files) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (handle.List->GetProgress() < 10000 || handle.CountFiles() < files) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    };
    EXPECT_EQ(handle.List->OpenNames(W(folder_.Path())), 0u);
    ASSERT_TRUE(waitForEnd(2));
    EXPECT_EQ(Field(handle, 1, u"CompleteName"), W(b_));
    // A second run after the worker ended starts a new one.
    EXPECT_EQ(handle.List->OpenNames(W(a_)), 0u);
    ASSERT_TRUE(waitForEnd(3));
    EXPECT_EQ(Field(handle, 2, u"CompleteName"), W(a_));
    handle.List->CloseAll();
    EXPECT_EQ(handle.CountFiles(), 0u);
}

TEST_F(LumoraListTest, LanguageUpdateAndDummyFiles) {
    LumoraListHandle handle;
    EXPECT_EQ(handle.SetOption(WideText(u"language_update"), WideText(u"")), u"");  // no file held
    EXPECT_EQ(handle.SetOption(WideText(u"Create_Dummy"), WideText(u"")), u"");
    EXPECT_EQ(handle.CountFiles(), 1u);
    EXPECT_EQ(Field(handle, 0, u"CompleteName"), u"");  // no General stream
}

}  // namespace
