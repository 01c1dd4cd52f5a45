// The per-file object: options, opening (names, CSV lists, network names, thread
// mode), the jump window and the field queries.
#include <gtest/gtest.h>

#include "engine/library_config.h"
#include "engine/lumora_internal.h"
#include "engine_test_support.h"
#include "framework/file_unknown.h"

using namespace LumoraLib;
using namespace EngineTest;
using WoxLib::WideText;

namespace {

// All bits set, the largest 64-bit value. It stands for "no jump wanted" in the seek test and
// serves as an index far out of range in the field queries.
constexpr uint64_t kNone = ~static_cast<uint64_t>(0);

TEST(LumoraInternal, OptionDispatch) {
    struct Case {
        const char16_t* name;
        const char16_t* value;
        const char16_t* answer;  // null: anything but "Option removed" / the seek text
    };
    // Spelling matters for some names: "info_capacities" is answered as removed, while
    // "Info_Capacities" must get another answer.
    const Case cases[] = {
        {u"", u"", u""},
        {u"Thread", u"0", u""},
        {u"info_capacities", u"", u"Option removed"},
        {u"Info_Capacities", u"", nullptr},
        {u"FILE_SEEK_X", u"", u"Seek manager is disabled due to compilation options"},
        {u"File_DvDif_Analysis", u"1", u""},
        {u"create_dummy", u"", u""},
    };
    // One object takes all the options in turn, so the effects of "Thread" and
    // "File_DvDif_Analysis" can still be read from it after the loop.
    Lumora_Internal file;
    for (const Case& c : cases) {
        SCOPED_TRACE(WideText(c.name).EncodeUtf8());
        const WideText answer = file.SetOption(WideText(c.name), WideText(c.value));
        if (c.answer != nullptr) {
            EXPECT_EQ(answer, WideText(c.answer));
        } else {
            EXPECT_NE(answer, u"Option removed");
        }
    }
    EXPECT_EQ(file.ThreadMode, 1);  // "Thread" with 0 still turns it on
    EXPECT_TRUE(file.Config.GetDvDifAnalysis());
}

TEST(LumoraInternal, NetworkNames) {
    struct Case {
        const char* name;
        bool network;
    };
    const Case cases[] = {
        {"http://host/x.dv", true}, {"mms://host/x", true},   {"a+b.c-d://x", true},
        {"clip 10:30.dv", false},   {"C:/x.dv", false},       {"1http://x", false},
        {"/tmp/http://x", false},   {"http:/x", false},       {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsNetworkName(W(c.name)), c.network) << c.name;
}

TEST(LumoraInternal, NetworkNamesOnlyGiveAMessage) {
    RecordedEvents().clear();
    // The callback goes into the library-wide configuration because the file objects here register
    // none. It has to be taken out again after the loop, or later tests would go on recording
    // through it.
    LibraryConfig::Instance().SetEventCallback(RecordEvent, 3);
    for (const char* name : {"mms://host/x", "http://host/x.dv"}) {
        Lumora_Internal file;
        EXPECT_EQ(file.OpenByName(W(name)), 0u) << name;
        // A refused network name counts as finished work, unlike the empty name in the next test,
        // which leaves the progress at 0.
        EXPECT_EQ(file.GetProgress(), 1.0f);
    }
    LibraryConfig::Instance().SetEventCallback(nullptr, 0);
    // One message per name and nothing else: a parse start or end among the codes would fail the
    // comparison.
    const std::vector<uint32_t> expected = {EventHeaderCode::TextMessage, EventHeaderCode::TextMessage};
    EXPECT_EQ(RecordedCodes(), expected);
}

TEST(LumoraInternal, OpeningNames) {
    TempFolder folder("internal");
    const std::string a = folder.Write("a.bin", 2000);
    const std::string b = folder.Write("b.bin", 2000);

    Lumora_Internal empty;
    EXPECT_EQ(empty.OpenByName(WideText()), 0u);
    EXPECT_EQ(empty.GetProgress(), 0.0f);  // nothing started

    // A comma-separated list: the first is analysed.
    Lumora_Internal csv;
    // The format has to be known before the opening, since that is when the text is split at the
    // comma.
    csv.SetOption(u"File_FileNameFormat", u"CSV");
    EXPECT_EQ(csv.OpenByName(W(a + "," + b)), 1u);
    // Both names are held although the call above reports one file.
    EXPECT_EQ(csv.Config.FileNames.size(), 2u);
    EXPECT_EQ(csv.GetFieldByName(Stream_General, 0, u"CompleteName"), W(a));

    // A second opening forgets the first description.
    Lumora_Internal twice;
    EXPECT_EQ(twice.OpenByName(W(a)), 1u);
    // The failed opening returns 0 and still clears what the first one found, so no field of a.bin
    // can be mistaken for the missing file's.
    EXPECT_EQ(twice.OpenByName(W(folder.Path("missing.bin"))), 0u);
    EXPECT_EQ(twice.CountStreamsOrFields(Stream_General), 0u);
    EXPECT_EQ(twice.GetFieldByName(Stream_General, 0, u"CompleteName"), u"");
}

TEST(LumoraInternal, ThreadModeEndsEveryRunWithADescription) {
    TempFolder folder("thread");
    const std::string a = folder.Write("a.bin", 2000);
    const std::string b = folder.Write("b.bin", 3000);
    Lumora_Internal file;
    file.SetOption(u"Thread", u"1");
    // Each opening gets a worker of its own, also the second one on the same object.
    for (const std::string& name : {a, b, a}) {
        // The work is handed to a thread, so 0 is the normal answer here and says nothing about
        // success.
        EXPECT_EQ(file.OpenByName(W(name)), 0u);
        // Nothing is read until the worker is done. The time limit turns a stuck worker into a
        // failed test instead of an endless wait.
        ASSERT_TRUE(file.WaitUntilWorkEnded(std::chrono::seconds(20)));
        EXPECT_EQ(file.GetProgress(), 1.0f);
        // Still one General stream after the second and third run: a new description replaces the
        // old one and does not add to it.
        EXPECT_EQ(file.CountStreamsOrFields(Stream_General), 1u);
        EXPECT_EQ(file.GetFieldByName(Stream_General, 0, u"CompleteName"), W(name));
    }
    // Released while idle, and destroyed with no worker left.
    file.ReleaseFile();
    EXPECT_EQ(file.CountStreamsOrFields(Stream_General), 0u);
}

TEST(LumoraInternal, JumpWindow) {
    Lumora_Internal file;
    EXPECT_EQ(file.GetSeekRequest(), kNone);  // no parser
    // The jump is read from the parser, so one has to be in place before its offset and target can
    // be set by hand.
    file.InstallParser(ParserRegistryRow{nullptr, 0, 0, CreateFileUnknown, 0});
    file.Parser->BufferFileOffset = 1000;
    struct Case {
        uint64_t target;
        uint64_t answer;
    };
    // With the buffer at 1000, a forward jump of less than 65536 bytes is not asked for: 66535
    // gives kNone, while 66536 is answered as it stands. Going back is requested even for a single
    // byte, as 999 shows.
    const Case cases[] = {
        {kNone, kNone},
        {1000, kNone},
        {1000 + 65535, kNone},
        {1000 + 65536, 1000 + 65536},
        {999, 999},
        {0, 0},
    };
    for (const Case& c : cases) {
        file.Parser->SeekTarget = c.target;
        EXPECT_EQ(file.GetSeekRequest(), c.answer) << c.target;
    }
}

// Field queries on a description written in place: names, old names, extra fields,
// info kinds and bounds.
TEST(LumoraInternal, FieldQueries) {
    LibraryConfig& library = LibraryConfig::Instance();
    Lumora_Internal file;
    // An ASSERT inside the lambda leaves only the lambda, so an unknown field name is reported and
    // the test goes on without that value.
    auto set = [&](StreamKind kind, const char16_t* field, const char16_t* value) {
        const size_t index = library.FindFieldIndex(kind, WideText(field));
        ASSERT_NE(index, FieldDefinitionTable::npos) << WideText(field).EncodeUtf8();
        StreamFieldValues& values = file.StreamValues[kind][0];
        // A stream's value list may be shorter than the field table; it is grown just far enough
        // to hold the index.
        if (values.size() <= index) values.resize(index + 1);
        values[index] = WideText(value);
    };
    // The lambda writes to stream 0 of its kind, so that stream has to exist before the first
    // call. The extras are sized alongside, one entry per stream.
    file.StreamValues[Stream_General].resize(1);
    file.StreamExtras[Stream_General].resize(1);
    file.StreamValues[Stream_Audio].resize(1);
    file.StreamExtras[Stream_Audio].resize(1);
    set(Stream_General, u"Duration/String3", u"00:00:01.000");
    set(Stream_General, u"OverallBitRate", u"999");
    set(Stream_Audio, u"BitRate", u"128");
    set(Stream_Audio, u"Channel(s)", u"2");
    WoxLib::WideTextList extra;
    // An extra row holds the field's name first and its value second; the queries below rely on
    // that order.
    extra.push_back(WideText(u"Tape_Label"));
    extra.push_back(WideText(u"A7"));
    file.StreamExtras[Stream_General][0].AppendRow(extra);

    struct Case {
        StreamKind kind;
        uint64_t number;
        const char16_t* name;
        const char16_t* expected;
    };
    // Old spellings lead to current fields: "PlayTime_String3" reads "Duration/String3" and
    // "Channels" reads "Channel(s)". "BitRate" means "OverallBitRate" in General only. The last
    // three rows cover an unknown field, a stream number past the end and a kind with no stream.
    const Case cases[] = {
        {Stream_General, 0, u"PlayTime_String3", u"00:00:01.000"},
        {Stream_General, 0, u"Duration_String3", u"00:00:01.000"},
        {Stream_General, 0, u"BitRate", u"999"},
        {Stream_Audio, 0, u"BitRate", u"128"},   // not redirected outside General
        {Stream_Audio, 0, u"Channels", u"2"},
        {Stream_General, 0, u"Tape_Label", u"A7"},
        {Stream_General, 0, u"NoSuchField", u""},
        {Stream_General, 1, u"OverallBitRate", u""},
        {Stream_Video, 0, u"Width", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(file.GetFieldByName(c.kind, c.number, WideText(c.name)), WideText(c.expected))
            << WideText(c.name).EncodeUtf8();
    }
    // Kind 9 lies outside the stream kinds and must be answered before it is used as an index.
    EXPECT_EQ(file.GetFieldByName(9, 0, WideText(u"BitRate")), u"");

    const uint64_t rows = library.GetFieldDefinitionCount(Stream_General);
    EXPECT_EQ(file.CountStreamsOrFields(Stream_General), 1u);
    // With a stream number the call counts fields instead of streams. All defined fields count,
    // filled or not, plus the one extra.
    EXPECT_EQ(file.CountStreamsOrFields(Stream_General, 0), rows + 1);
    EXPECT_EQ(file.CountStreamsOrFields(Stream_General, 1), 0u);
    EXPECT_EQ(file.CountStreamsOrFields(7), 0u);
    // Extra fields are numbered straight after the defined ones, so the first has index rows and
    // rows + 1 is already out of range.
    EXPECT_EQ(file.GetField(Stream_General, 0, rows, FieldInfoKind::Value), u"A7");
    EXPECT_EQ(file.GetField(Stream_General, 0, rows, FieldInfoKind::Name), u"Tape_Label");
    EXPECT_EQ(file.GetField(Stream_General, 0, rows + 1, FieldInfoKind::Value), u"");
    EXPECT_EQ(file.GetField(Stream_General, 0, 0, FieldInfoKind::Name), library.GetFieldDefinition(0, 0, 0));
    // Max is the bound of the info kinds, not a kind itself, and is answered like an index out of
    // range.
    EXPECT_EQ(file.GetField(Stream_General, 0, 0, FieldInfoKind::Max), u"");
    EXPECT_EQ(file.GetField(Stream_General, 0, kNone, FieldInfoKind::Value), u"");
}

}  // namespace
