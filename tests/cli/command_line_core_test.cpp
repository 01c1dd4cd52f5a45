/*
 * Sends single arguments through the lower-casing and ParseArgument, then checks the returned
 * code, the printed text and the state left behind. An argument is either consumed, reported as a
 * file name, or answered by a printer whose 0 or 1 is the run's status. That state lies in the
 * CommandLineCore, in the option map of its list object and in the global LogFileName. The tests
 * of flags, verbosity and log name build a fresh core for each case, while the last test keeps one
 * core so that it can count what was stored.
 */
#include "cli/command_line_core.h"

#include <gtest/gtest.h>

#include "engine/lumora_list.h"

using Quillon::CommandLineCore;
using Quillon::kArgumentConsumed;
using Quillon::kArgumentIsName;
using WoxLib::WideText;

namespace {

std::string Utf8(const WideText& t) { return t.EncodeUtf8(); }

// ParseArgument on the lowered copy, as the entry function calls it; the
// printers' output is captured.
int Parse(CommandLineCore& core, const char16_t* argument, std::string* printed = nullptr) {
    // GoogleTest allows one capture of standard output at a time, so it must be closed before
    // returning; otherwise the next call would abort.
    testing::internal::CaptureStdout();
    const int result = core.ParseArgument(Quillon::LowerArgumentName(WideText(argument)));
    const std::string out = testing::internal::GetCapturedStdout();
    if (printed) *printed = out;
    return result;
}

// The reference is to the live map, so each call shows what earlier Parse calls stored; it is
// valid only as long as the core's list object.
const std::map<WideText, WideText>& Stored(CommandLineCore& core) { return core.List->List->StoredOptions; }

}  // namespace

TEST(CommandLine, LowerCasingStopsAtTheFirstEqualSign) {
    // Only the first equal sign counts: "--Foo=Bar=BAZ" is lowered up to it and keeps "Bar=BAZ".
    // Without one the whole argument is lowered, so "A.DV" becomes "a.dv" and the result can't
    // stand in for a file's real name.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"--LogFile=Out.TXT", u"--logfile=Out.TXT"},
        {u"--VERBOSITY=3", u"--verbosity=3"},
        {u"A.DV", u"a.dv"},
        {u"--Foo=Bar=BAZ", u"--foo=Bar=BAZ"},
        {u"--\u0130NFORM=X", u"--\u0130nform=X"},  // only ASCII letters change
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Utf8(Quillon::LowerArgumentName(WideText(in))), Utf8(WideText(out)));
}

TEST(CommandLine, ArgumentsAreSortedByPrefix) {
    struct Case {
        const char16_t* argument;
        int result;
        bool CommandLineCore::*flag;  // set by the argument, or null
    };
    // Trailing characters don't prevent a match: "--headers" sets Header and "--applexmlifv5x"
    // sets AppleXmlIfV5. With one dash, "-x" and "-" are names, whereas an unknown option with two
    // dashes is consumed without setting a flag.
    const Case cases[] = {
        {u"--headers", kArgumentConsumed, &CommandLineCore::Header},
        {u"--FOOTER", kArgumentConsumed, &CommandLineCore::Footer},
        {u"--xmlfoo", kArgumentConsumed, &CommandLineCore::Xml},
        {u"--AppleXMLIFv3", kArgumentConsumed, &CommandLineCore::AppleXmlIfV3},
        {u"--applexmlifv4", kArgumentConsumed, &CommandLineCore::AppleXmlIfV4},
        {u"--applexmlifv5x", kArgumentConsumed, &CommandLineCore::AppleXmlIfV5},
        {u"a.dv", kArgumentIsName, nullptr},
        {u"-x", kArgumentIsName, nullptr},
        {u"-", kArgumentIsName, nullptr},
        {u"--unknown_option=1", kArgumentConsumed, nullptr},
    };
    for (const Case& c : cases) {
        CommandLineCore core;
        EXPECT_EQ(Parse(core, c.argument), c.result) << Utf8(c.argument);
        // All six flags are compared, not just the expected one, so an argument that also switched
        // on a second flag fails. A null flag equals none of them, which requires all six to be
        // false.
        for (bool CommandLineCore::*flag : {&CommandLineCore::Header, &CommandLineCore::Footer, &CommandLineCore::Xml,
                                            &CommandLineCore::AppleXmlIfV3, &CommandLineCore::AppleXmlIfV4,
                                            &CommandLineCore::AppleXmlIfV5})
            EXPECT_EQ(core.*flag, flag == c.flag) << Utf8(c.argument);
    }
}

TEST(CommandLine, PrintersEndTheRun) {
    struct Case {
        const char16_t* argument;
        int status;
        const char* startsWith;
    };
    // The longer prefixes have to win over "--help": "--help-summary" gets its own text, while
    // "--helpme" falls back to the general help. "--Help-Detail" lacks the final s and so matches
    // no topic. The verbosity help returns 1 although it prints its text.
    const Case cases[] = {
        {u"--HELP", 0, "Quillon v.1.4.1 by Tarnwell, Inc. https://quillon.example.org\nUsage: "},
        {u"-h", 0, "Quillon v.1.4.1"},
        {u"-hx", 0, "Quillon v.1.4.1"},
        {u"--helpme", 0, "Quillon v.1.4.1"},
        {u"--Version", 0, "Quillon v.1.4.1 by Tarnwell, Inc. https://quillon.example.org\n"},
        {u"--HELP-SUMMARY", 0, "Quillon v.1.4.1 by Tarnwell, Inc. https://quillon.example.org\nInformation Summary\n"},
        {u"--help-details", 0, "Quillon v.1.4.1 by Tarnwell, Inc. https://quillon.example.org\nInformation Details\n"},
        {u"--Help-Detail", 1, "No help available yet"},
        {u"--Help-Verbosity", 1, "0-2                : No info\n"},
    };
    for (const Case& c : cases) {
        CommandLineCore core;
        std::string printed;
        EXPECT_EQ(Parse(core, c.argument, &printed), c.status) << Utf8(c.argument);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test; the rest of the output is left unchecked.
        EXPECT_EQ(printed.rfind(c.startsWith, 0), 0u) << Utf8(c.argument) << ": " << printed;
    }
}

TEST(CommandLine, Verbosity) {
    // The single digits here are read as tenths, so 5 gives 0.5 and 9 gives 0.9, while 0.3 and 10
    // are taken as they stand. A missing value gives 1.0, but an empty or non-numeric one gives 0.
    // A colon separates the value just as an equal sign does.
    const std::pair<const char16_t*, float> cases[] = {
        {u"--verbosity=5", 0.5f},  {u"--Verbosity=3", 0.3f}, {u"--VERBOSITY=3", 0.3f},  {u"--verbosity=0.3", 0.3f},
        {u"--verbosity", 1.0f},    {u"--verbosity=", 0.0f},  {u"--verbosity=10", 10.0f}, {u"--verbosity:9", 0.9f},
        {u"--verbosity=abc", 0.0f},
    };
    for (const auto& [argument, value] : cases) {
        CommandLineCore core;
        EXPECT_EQ(Parse(core, argument), kArgumentConsumed);
        EXPECT_FLOAT_EQ(core.Verbosity, value) << Utf8(argument);
    }
}

TEST(CommandLine, LogFileNameKeepsItsCase) {
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"--LogFile=Out.TXT", u"Out.TXT"}, {u"--logfile=", u""}, {u"--logfile", u""}, {u"--logfile=a=b", u"a=b"}};
    for (const auto& [argument, name] : cases) {
        CommandLineCore core;
        // Starting from a non-empty name shows that "--logfile=" and "--logfile" really clear it;
        // with an empty start, an ignored option would pass as well.
        Quillon::LogFileName = u"previous";
        EXPECT_EQ(Parse(core, argument), kArgumentConsumed);
        EXPECT_EQ(Utf8(Quillon::LogFileName), Utf8(WideText(name)));
    }
    // The name is global and outlives the cores, so it is emptied for whatever test runs next in
    // this process.
    Quillon::LogFileName.clear();
}

TEST(CommandLine, LibraryOptionsPassThroughButNeverAddresses) {
    // This one core serves the whole test, and the final count of stored options depends on every
    // call made before it.
    CommandLineCore core;
    // Set by the program itself.
    EXPECT_EQ(Utf8(Stored(core).at(u"File_DvDif_Analysis")), "1");
    EXPECT_NE(core.List->List->Receiver, nullptr);

    EXPECT_EQ(Parse(core, u"--File_Eia608_DisplayEmptyStream=Bar"), kArgumentConsumed);
    // The key is the lowered name and the value keeps its case, because lowering stops at the
    // equal sign. An option without a value, as in the next call, is stored as "1".
    EXPECT_EQ(Utf8(Stored(core).at(u"file_eia608_displayemptystream")), "Bar");
    EXPECT_EQ(Parse(core, u"--file_eia708_displayemptystream"), kArgumentConsumed);
    EXPECT_EQ(Utf8(Stored(core).at(u"file_eia708_displayemptystream")), "1");
    // An option no file knows is consumed once, not kept for every file.
    EXPECT_EQ(Parse(core, u"--File_Foo=Bar"), kArgumentConsumed);
    EXPECT_EQ(Stored(core).count(u"file_foo"), 0u);

    // Refused options return the same code as accepted ones, so the loop below can't tell them
    // apart. The refusal shows only in the map size, ThreadMode and ReceiverHandle checked at the
    // end.
    const char16_t* const refused[] = {
        u"--File_Event_CallBackFunction=CallBack=memory://1;UserHandler=memory://2",
        u"--event_callbackfunction=CallBack=memory://1",
        u"--FILE_EVENT_CALLBACKFUNCTION_=x",
        u"--file_buffer_size_hint_pointer=12345",
        u"--file_duplicate=memory://1:2",
        u"--file_duplicate=MEMORY://1:2",
        u"--Thread",
        u"--thread=1",
    };
    for (const char16_t* argument : refused) {
        EXPECT_EQ(Parse(core, argument), kArgumentConsumed) << Utf8(argument);
    }
    // A duplicate target in a folder that does not exist is refused, not kept for the files.
    EXPECT_EQ(Parse(core, u"--File_Duplicate=file:/no/such/folder/copy.dv"), kArgumentConsumed);
    EXPECT_EQ(Stored(core).size(), 3u);  // File_DvDif_Analysis and the two display options
    EXPECT_EQ(core.List->List->ThreadMode, 0u);
    // The handle is compared with the address of the EventCollector base, since a base class may
    // lie at a different address from the whole object. Finding it unchanged shows that the
    // callback arguments above did not redirect the events.
    EXPECT_EQ(core.List->List->ReceiverHandle, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(
                                                   static_cast<Quillon::EventCollector*>(&core))));
}
