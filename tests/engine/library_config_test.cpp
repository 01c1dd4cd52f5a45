/*
 * Exercises LibraryConfig from the outside, mainly through SetOption, which takes an option name
 * and a value and answers with a text: the stored value for a name ending in _get, an empty text
 * for an accepted set, or a refusal message. Values set that way are read back either by the
 * matching _get name or by the typed getters and look-ups. Each test builds its own configuration,
 * so state carries over between the steps of one test but not into the next. Within a test the
 * order matters: checks of English texts come before the step that changes the language, because
 * that step replaces the translations the later checks see.
 */
#include "engine/library_config.h"
#include "engine/tables/codec_texts.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

using LumoraLib::EncoderVersionList;
using LumoraLib::FieldDefinitionTable;
using LumoraLib::LibraryConfig;
using WoxLib::WideText;
using WoxLib::WideTextTable;

namespace {

// Expected values are written as plain UTF-8 literals; these two convert in each direction, so a
// failed comparison prints readable text.
std::string Utf8(const WideText& text) { return text.EncodeUtf8(); }
WideText W(const std::string& text) { return WideText::FromUtf8(text); }

// A private temporary folder, removed with the fixture.
class TempFolder {
public:
    // Tries up to eight random names. create_directory gives false without an error when the
    // folder already exists, so a folder made by somebody else is not adopted. If no attempt
    // succeeds, path_ stays empty, which is why the tests using this class first assert that
    // Path() is not empty.
    TempFolder() {
        std::random_device random;
        const auto base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 8 && path_.empty(); ++attempt) {
            const auto candidate = base / ("libconfig_test_" + std::to_string(random()) + std::to_string(random()));
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error)) path_ = candidate.string();
        }
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor, and an
    // empty path_ means that there is nothing to remove.
    ~TempFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    // Binary mode stores "\r\n" and "\n" byte for byte, which the line end tests depend on. The
    // stream is a temporary, so it is closed at the end of its statement and the contents can be
    // read by the time the path is returned.
    std::string Write(const std::string& name, const std::string& bytes) const {
        const std::string full = path_ + "/" + name;
        std::ofstream(full, std::ios::binary) << bytes;
        return full;
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// A configuration with the library defaults in force.
struct Configured {
    Configured() { config.EnsureDefaults(); }
    LibraryConfig config;
};

}  // namespace

// One table of option steps run in order on one configuration: (name, value, answer).
TEST(LibraryConfigOptions, DispatchTable) {
    // A single configuration serves the whole table, so a step sees what the steps before it have
    // set. The block of defaults has to stay first, and a step inserted in the middle can change
    // the answers further down.
    Configured c;
    struct Step {
        const char* name;
        // For most _get names this is unused and left empty; detailsmodificator_get takes the name
        // of the entry to read here.
        const char* value;
        // What SetOption returns. On a set step, "" means the option was accepted, even if the
        // value was not understood: "parsespeed" with "fast" answers "" and then reads back as
        // 0.000.
        const char* answer;
    };
    // Three kinds of switch differ in how they read a value. The integer flag "complete" takes "1"
    // as on and "abc" as off, while the presence flags "blockmethod" and "multiplevalues" are on
    // for any non-empty text, so "0" reads back as "1". A flag that is off reads back as "" for
    // some names and as "0" for others, such as readbyhuman. Scan durations are scaled by 10^9 on
    // the way in: "2.5" becomes 2500000000, and 1e300 stops at the largest signed 64-bit value.
    // Unknown words for demux and trace_format do not keep the old choice but fall back to "" and
    // "Tree".
    const Step steps[] = {
        // Defaults.
        {"parsespeed_get", "", "0.500"},
        {"verbosity_get", "", "0.500"},
        {"lineseparator_get", "", "\r\n"},
        {"columnseparator_get", "", ";"},
        {"tagseparator_get", "", " / "},
        {"quote_get", "", "\""},
        {"decimalpoint_get", "", "."},
        {"thousandspoint_get", "", ""},
        {"mpegts_maximumoffset_get", "", "33554432"},
        {"mpegts_maximumscanduration_get", "", "16000000000"},
        {"formatdetection_maximumoffset_get", "", "0"},
        {"readbyhuman_get", "", "1"},
        {"legacystreamdisplay_get", "", "1"},
        {"parseunknownextensions_get", "", "1"},
        {"complete_get", "", ""},
        {"multiplevalues_get", "", ""},
        {"demux_get", "", ""},
        {"trace_format_get", "", "Tree"},
        {"trace_level_get", "", "0.000"},
        {"mpegts_forcestreamdisplay_get", "", "0"},
        {"trace_timesection_onlyfirstoccurrence_get", "", "0"},
        // Names: whole, without regard to case.
        {"PARSESPEED", "1", ""},
        {"ParseSpeed_Get", "", "1.000"},
        {"parsespeed=1", "", "Option not known"},
        {"parsespeed ", "", "Option not known"},
        {"", "", "Option not known"},
        {"nosuchoption", "1", "Option not known"},
        {"parsespeed", "fast", ""},
        {"parsespeed_get", "", "0.000"},
        // Flags: integer flag, presence flag.
        {"complete", "1", ""},
        {"complete_get", "", "1"},
        {"complete", "abc", ""},
        {"complete_get", "", ""},
        {"blockmethod", "0", ""},
        {"blockmethod_get", "", "1"},
        {"blockmethod", "", ""},
        {"blockmethod_get", "", ""},
        {"internet", "x", ""},
        {"internet_get", "", "1"},
        {"multiplevalues", "0", ""},
        {"multiplevalues_get", "", "1"},
        {"parseunknownextensions", "", ""},
        {"parseunknownextensions_get", "", ""},
        {"readbyhuman", "0", ""},
        {"readbyhuman_get", "", "0"},
        {"legacystreamdisplay", "2", ""},
        {"legacystreamdisplay_get", "", "1"},
        {"mpegts_forcestreamdisplay", "1", ""},
        {"mpegts_forcestreamdisplay_get", "", "1"},
        {"trace_timesection_onlyfirstoccurrence", "5", ""},
        {"trace_timesection_onlyfirstoccurrence_get", "", "1"},
        // Demux.
        {"demux", "ALL", ""},
        {"demux_get", "", "All"},
        {"demux", "container", ""},
        {"demux_get", "", "Container"},
        {"demux", "both", ""},
        {"demux_get", "", ""},
        // Numbers.
        {"verbosity", "0.75", ""},
        {"verbosity_get", "", "0.750"},
        {"mpegts_maximumscanduration", "2.5", ""},
        {"mpegts_maximumscanduration_get", "", "2500000000"},
        {"mpegts_maximumscanduration", "1e300", ""},  // saturates, no wrap
        {"mpegts_maximumscanduration_get", "", "9223372036854775807"},
        {"formatdetection_maximumoffset", "-1", ""},
        {"formatdetection_maximumoffset_get", "", "-1"},
        {"formatdetection_maximumoffset", "4096", ""},
        {"formatdetection_maximumoffset_get", "", "4096"},
        {"mpegts_maximumoffset", "-1", ""},
        {"mpegts_maximumoffset_get", "", "-1"},
        // Texts.
        {"tagseparator", " | ", ""},
        {"tagseparator_get", "", " | "},
        {"thousandspoint", ",", ""},
        {"thousandspoint_get", "", ","},
        {"version", "MyApp;1.0", ""},
        {"version_get", "", "MyApp;1.0"},
        {"version", "", ""},
        {"version_get", "", ""},
        {"streammax", "a;b", ""},
        {"streammax_get", "", ""},
        {"charset_config", "UTF-8", ""},
        {"charset_output", "UTF-8", ""},
        {"language_get", "", ""},
        // Trace level and format, and their synonyms.
        {"details", "3", ""},
        {"details_get", "", "3.000"},
        {"detailslevel_get", "", "3.000"},
        {"trace_level", "Container1;1", ""},
        {"trace_level_get", "", "3.000"},
        {"trace_format", "CSV", ""},
        {"trace_format_get", "", "CSV"},
        {"trace_format", "xml", ""},
        {"detailsformat_get", "", "Tree"},
        {"detailsformat", "csv", ""},
        {"trace_format_get", "", "CSV"},
        {"detailsmodificator", "Foo;1", ""},
        {"detailsmodificator_get", "foo", "1"},
        {"detailsmodificator_get", "Foo", ""},
        {"detailsmodificator", "bar;yes", ""},
        {"detailsmodificator_get", "bar", "0"},
        {"detailsmodificator", "baz;1;2", ""},
        {"detailsmodificator_get", "baz", ""},
        // Report form.
        {"inform", "Details;1", ""},
        {"trace_level_get", "", "1.000"},
        {"inform", "General;x", ""},
        {"trace_level_get", "", "0.000"},
        {"output_get", "", "General;x"},
        {"inform_replace", "a;b", ""},
        {"inform_replace_get", "", "General;x"},
        {"output", "XML", ""},
        {"inform_get", "", "XML"},
        // Information texts.
        {"info_version", "", "LumoraLib - v0.7.54"},
        {"info_url", "", "https://quillon.example.org"},
        // Addresses never come from text; network options are not built.
        {"event_callbackfunction", "CallBack=memory://4096;UserHandler=memory://1",
         "Event_CallBackFunction can only be registered by the program itself"},
        {"Event_CallBackFunction", "", "Event_CallBackFunction can only be registered by the program itself"},
        {"ssl_certificateFormat", "PEM", "Libcurl support is disabled due to compilation options"},
        {"SSL_CERTIFICATEFORMAT", "", "Libcurl support is disabled due to compilation options"},
        {"ssh_ignoresecurity", "1", "Libcurl support is disabled due to compilation options"},
        {"custommapping", "a,b,c", ""},
        {"showfiles_set", "Nothing;x\r\nVideoOnly", ""},
        // Each separator text reaches its own member (last: later steps split nothing).
        {"columnseparator", ",", ""},
        {"quote", "'", ""},
        {"decimalpoint", ",", ""},
        {"lineseparator", "\n", ""},
        {"columnseparator_get", "", ","},
        {"quote_get", "", "'"},
        {"decimalpoint_get", "", ","},
        {"lineseparator_get", "", "\n"},
        {"tagseparator_get", "", " | "},
        {"thousandspoint_get", "", ","},
    };
    // The loop goes on after a mismatch, and the steps share state, so one wrong set can make
    // later steps fail too. The first failure reported is the one to look at.
    for (const Step& step : steps) {
        EXPECT_EQ(Utf8(c.config.SetOption(W(step.name), W(step.value))), step.answer)
            << "option \"" << step.name << "\" value \"" << step.value << "\"";
    }
    // The step with "Container1;1" left the numeric trace level at 3.000, so layers are kept apart
    // from the level. No step in the table reads them back as text, hence the typed getter here.
    EXPECT_EQ(c.config.GetTraceLayers() & 1u, 1u);
}

TEST(LibraryConfigOptions, DefaultsHoldFromConstructionAndApplyOnce) {
    LibraryConfig config;
    // EnsureDefaults has not been called by this test yet, so these two answers show that the
    // defaults are in force without it.
    EXPECT_EQ(Utf8(config.SetOption(u"parsespeed_get", u"")), "0.500");
    EXPECT_EQ(Utf8(config.SetOption(u"lineseparator_get", u"")), "\r\n");

    // A number, a text, a list and the language set before any later EnsureDefaults
    // (as each new per-file object once called it) keep their values, and so does an
    // empty line separator.
    config.SetOption(u"parsespeed", u"1");
    config.SetOption(u"tagseparator", u" | ");
    config.SetOption(u"language", u"Duration;Length");
    config.SetOption(u"lineseparator", u"");
    // Were the defaults filled in again here, the speed would go back from 1.000 to 0.500 and the
    // tag separator from " | " to " / ".
    config.EnsureDefaults();
    EXPECT_EQ(Utf8(config.SetOption(u"parsespeed_get", u"")), "1.000");
    EXPECT_EQ(Utf8(config.SetOption(u"tagseparator_get", u"")), " | ");
    EXPECT_EQ(Utf8(config.SetOption(u"lineseparator_get", u"")), "");
    EXPECT_EQ(Utf8(config.TranslateTerm(u"Duration")), "Length");
}

TEST(LibraryConfigOptions, EventCallbackOnlyThroughTypedEntry) {
    // Configured would not do here: its constructor calls EnsureDefaults, and the callback has to
    // be registered before that call.
    struct {
        LibraryConfig config;
    } c;
    struct Receiver {
        static void Receive(const uint8_t*, uint64_t, uint64_t) {}
    };
    // Registered before the defaults are first applied: the registration stays.
    c.config.SetEventCallback(&Receiver::Receive, 77);
    c.config.EnsureDefaults();
    // Neither text form may touch the registration: the one with an address must not replace the
    // receiver, and the empty one must not clear it.
    c.config.SetOption(u"event_callbackfunction", u"CallBack=memory://0");
    c.config.SetOption(u"event_callbackfunction", u"");
    // Both out-parameters start with values that differ from the registered ones, so a getter that
    // wrote nothing would fail the checks.
    LumoraLib::EventCallback callback = nullptr;
    uint64_t handle = 0;
    c.config.GetEventCallback(callback, handle);
    EXPECT_EQ(callback, &Receiver::Receive);
    EXPECT_EQ(handle, 77u);
    // A null receiver also drops its handle: 5 is passed in and 0 comes back.
    c.config.SetEventCallback(nullptr, 5);
    c.config.GetEventCallback(callback, handle);
    EXPECT_EQ(callback, nullptr);
    EXPECT_EQ(handle, 0u);
}

// The library-wide receiver gets the record's bytes and its handle; the receiver read
// and the call happen in one hold of the lock, so an unregistered one is never called.
TEST(LibraryConfigEvents, DeliversToTheRegisteredReceiver) {
    struct Got {
        std::vector<uint8_t> bytes;
        uint64_t handle;
        bool reentered;
    };
    // The receiver is a plain function pointer with no captures, and a local class can use local
    // variables of the enclosing function only when they are static. That is why the results and
    // the configuration pointer are static.
    static std::vector<Got> got;
    static LibraryConfig* config = nullptr;
    struct Receiver {
        static void Receive(const uint8_t* record, uint64_t size, uint64_t handle) {
            // Same thread, lock held: a re-entrant read must not deadlock.
            const bool reentered = config->GetParseSpeed() == 0.5f;
            // The bytes are copied because the record pointer belongs to the caller; the checks
            // further down then work on the copy.
            got.push_back({std::vector<uint8_t>(record, record + size), handle, reentered});
        }
    };
    Configured c;
    config = &c.config;
    // Static storage outlives one run of the test, so results left by an earlier run in the same
    // process have to go before the counts below are taken.
    got.clear();
    // The record carries the address of this text and not its characters, as the comparison at the
    // end of the byte checks shows, so the array must stay alive as long as the record is used.
    static const char16_t text[] = u"Libcurl support is disabled due to compilation options";
    const LumoraLib::TextMessageEvent record = LumoraLib::MakeTextMessageEvent(text);

    c.config.DeliverEvent(&record, sizeof(record));  // nothing registered: dropped
    EXPECT_TRUE(got.empty());

    // All eight bytes of the handle differ, so a handle cut to 32 bits or with its halves swapped
    // would not compare equal.
    c.config.SetEventCallback(&Receiver::Receive, 0x1122334455667788ull);
    c.config.DeliverEvent(&record, sizeof(record));
    // Fatal on purpose: the lines below index got[0], which must exist.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].handle, 0x1122334455667788ull);
    EXPECT_TRUE(got[0].reentered);
    // The layout checked here is a 24-byte record: bytes 0 to 5 are a fixed head, 8 to 11 are zero
    // and 16 to 23 hold the text address. Bytes 6, 7 and 12 to 15 are not compared.
    ASSERT_EQ(got[0].bytes.size(), 24u);
    const std::vector<uint8_t> head = {0x00, 0x00, 0x0F, 0x00, 0xC0, 0xFF};
    EXPECT_EQ(std::vector<uint8_t>(got[0].bytes.begin(), got[0].bytes.begin() + 6), head);
    EXPECT_EQ(std::vector<uint8_t>(got[0].bytes.begin() + 8, got[0].bytes.begin() + 12),
              std::vector<uint8_t>(4, 0));
    uint64_t address = 0;
    // Puts the address together from its bytes with byte 16 as the lowest, the order in which a
    // little-endian machine stores it.
    for (size_t i = 0; i < 8; ++i) address |= static_cast<uint64_t>(got[0].bytes[16 + i]) << (8 * i);
    EXPECT_EQ(address, reinterpret_cast<uintptr_t>(text));

    c.config.SetEventCallback(nullptr, 9);
    c.config.DeliverEvent(&record, sizeof(record));
    // Still the one delivery from before: after the null registration the record is dropped, as it
    // was before the first registration.
    EXPECT_EQ(got.size(), 1u);
}

TEST(LibraryConfigOptions, CustomMappingsAndShowFiles) {
    Configured c;
    c.config.SetOption(u"custommapping", u"a,b,c");
    // A mapping needs three parts, the first two being the key and the third the result. This one
    // has two, so nothing is stored under "d" and "e".
    c.config.SetOption(u"custommapping", u"d,e");
    EXPECT_EQ(Utf8(c.config.LookupCustomMapping(u"a", u"b")), "c");
    EXPECT_TRUE(c.config.HasCustomMapping(u"a", u"b"));
    EXPECT_FALSE(c.config.HasCustomMapping(u"d", u"e"));
    // A lookup of a pair never set finds nothing and does not make it present.
    EXPECT_EQ(Utf8(c.config.LookupCustomMapping(u"x", u"y")), "");
    EXPECT_FALSE(c.config.HasCustomMapping(u"x", u"y"));
}

TEST(LibraryConfigOptions, ValuesFromFiles) {
    TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    Configured c;
    const std::string separator = folder.Write("sep.txt", " | ");
    c.config.SetOption(u"tagseparator", W("file://" + separator));
    EXPECT_EQ(Utf8(c.config.GetTagSeparator()), " | ");

    // A missing file applies an empty value.
    c.config.SetOption(u"tagseparator", W("file://" + folder.Path() + "/missing.txt"));
    // The separator was " | " before, so an empty answer shows that the missing file replaced the
    // old value and did not leave it in place.
    EXPECT_EQ(Utf8(c.config.GetTagSeparator()), "");

    // A language file with CR LF line ends.
    const std::string language = folder.Write("lang.csv", "Duration;Length\r\nWidth;Breadth\r\n");
    c.config.SetOption(u"language", W("file://" + language));
    // With lines split at "\n" alone, this answer would be "Length" followed by a carriage return.
    EXPECT_EQ(Utf8(c.config.TranslateTerm(u"Duration")), "Length");
    EXPECT_EQ(Utf8(c.config.TranslateTerm(u"Width")), "Breadth");

    // Larger than the cap: read as empty, nothing allocated for it.
    const std::string big = folder.Write("big.txt", std::string(LibraryConfig::kMaxOptionFileSize + 1, 'a'));
    c.config.SetOption(u"version", W("file://" + big));
    EXPECT_EQ(Utf8(c.config.GetVersion()), "");

    // Folders and devices give an empty value, and nothing blocks.
    c.config.SetOption(u"tagseparator", W("file://" + folder.Path()));
    EXPECT_EQ(Utf8(c.config.GetTagSeparator()), "");
    // This device never reports an end, so a read that waits for the end of the file would not
    // return.
    c.config.SetOption(u"version", u"file:///dev/urandom");
    EXPECT_EQ(Utf8(c.config.GetVersion()), "");
    const std::string fifo = folder.Path() + "/fifo";
    // Runs only where the shell can create a named pipe; elsewhere the block is skipped. The
    // quotes keep a temporary path with spaces in one piece.
    if (std::system(("mkfifo '" + fifo + "' 2>/dev/null").c_str()) == 0) {
        // Sets a non-empty value first, so that the empty answer below can come only from the step
        // with the pipe.
        c.config.SetOption(u"tagseparator", u"x");
        c.config.SetOption(u"tagseparator", W("file://" + fifo));  // no writer: must not hang
        EXPECT_EQ(Utf8(c.config.GetTagSeparator()), "");
    }
}

TEST(LibraryConfigReportForm, InformTemplates) {
    TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    Configured c;
    c.config.SetOption(u"inform", u"Summary");
    // "Summary" is not stored as that word: GetInform returns a whole form, which splits into six
    // rows. It has a template for Video and none for Menu.
    WideTextTable form(c.config.GetInform());
    EXPECT_EQ(form.size(), 6u);
    EXPECT_FALSE(c.config.GetInformTemplate(u"Video").empty());
    EXPECT_EQ(Utf8(c.config.GetInformTemplate(u"Menu")), "");

    // Mixes "\r\n" and "\n" line ends on purpose.
    const std::string t = folder.Write("t.txt", "line one\r\nline two\nend");
    c.config.SetOption(u"inform", W("General;file://" + t));
    // Both kinds of line end come back as the four visible characters \r\n, backslashes included,
    // so the template is a single line of text.
    EXPECT_EQ(Utf8(c.config.GetInformTemplate(u"General")), "line one\\r\\nline two\\r\\nend");
    // Setting inform replaces the form as a whole: the Video template that "Summary" brought in is
    // gone.
    EXPECT_EQ(Utf8(c.config.GetInformTemplate(u"Video")), "");
    c.config.SetOption(u"inform", W("General;file://" + folder.Path() + "/missing.txt"));
    EXPECT_EQ(Utf8(c.config.GetInformTemplate(u"General")), "");
}

TEST(LibraryConfigTranslation, TermsAndLanguages) {
    Configured c;
    EXPECT_EQ(Utf8(c.config.TranslateTerm(u"BitRate")), "Bit rate");  // hit
    // The leading space is part of the key and of the answer. The digit selects a plural form of
    // the unit, as used by FormatNumberWithUnit.
    EXPECT_EQ(Utf8(c.config.TranslateTerm(u" Byte3")), " Bytes");
    EXPECT_EQ(Utf8(c.config.TranslateTerm(u"  Config_Text_ColumnSize")), "40");
    EXPECT_EQ(Utf8(c.config.TranslateTerm(u"NoSuchTerm")), "NoSuchTerm");  // miss
    // Asked twice, so that a first miss which left an entry behind and changed the second answer
    // would show.
    EXPECT_EQ(Utf8(c.config.TranslateTerm(u"NoSuchTerm")), "NoSuchTerm");
    // A term containing " / " is split there, its parts are translated one by one and then joined
    // again with the same separator.
    EXPECT_EQ(Utf8(c.config.TranslateTerm(u"BitRate / FileSize")), "Bit rate / File size");
    // Quotes are plain text in a term: nothing is re-quoted on the way back.
    EXPECT_EQ(Utf8(c.config.TranslateTerm(W("say \"hi\" / BitRate"))), "say \"hi\" / Bit rate");
    EXPECT_EQ(Utf8(LumoraLib::TranslateTerm(u"NoSuchTerm2")), "NoSuchTerm2");

    // Rows are laid over the built-in English texts: "Duration" gets a new text, "Width" has no
    // second column and becomes empty, and "BitRate", which is not mentioned, stays English.
    c.config.SetOption(u"language", u"Duration;Length\r\nWidth");
    EXPECT_EQ(Utf8(c.config.TranslateTerm(u"Duration")), "Length");
    EXPECT_EQ(Utf8(c.config.TranslateTerm(u"Width")), "");
    EXPECT_EQ(Utf8(c.config.TranslateTerm(u"BitRate")), "Bit rate");
    EXPECT_FALSE(c.config.GetLanguageIsRaw());

    c.config.SetOption(u"language", u"Raw");  // not raw: English plus the key "Raw"
    EXPECT_FALSE(c.config.GetLanguageIsRaw());
    EXPECT_EQ(Utf8(c.config.TranslateTerm(u"Raw")), "");
    // The "Length" set by the previous language is gone, so a new language starts from English
    // again and does not add to the last one.
    EXPECT_EQ(Utf8(c.config.TranslateTerm(u"Duration")), "Duration");

    // The switch is the exact lower-case word. In raw mode terms come back untranslated, yet
    // settings kept among the terms still have a value: the column size is 32 here and 40 in
    // English.
    c.config.SetOption(u"language", u"raw");
    EXPECT_TRUE(c.config.GetLanguageIsRaw());
    EXPECT_EQ(Utf8(c.config.TranslateTerm(u"BitRate")), "BitRate");
    EXPECT_EQ(Utf8(c.config.TranslateTerm(u"  Config_Text_ColumnSize")), "32");
    const size_t row = c.config.FindFieldIndex(LumoraLib::Stream_General, u"Duration/String1");
    // Without a valid row the next line would look up npos and say nothing about translation.
    ASSERT_NE(row, FieldDefinitionTable::npos);
    // Column 4 holds the displayed name, which in raw mode is the same as the field name.
    EXPECT_EQ(Utf8(c.config.GetFieldDefinition(LumoraLib::Stream_General, row, 4)), "Duration/String1");
}

TEST(LibraryConfigTranslation, NumbersWithUnits) {
    Configured c;
    struct Case {
        const char* value;
        // The unit brings its own leading space, because the number and the unit are joined
        // without adding one: "1" and " Byte" give "1 Byte".
        const char* unit;
        bool isFloat;
        const char* text;
    };
    // A single space is inserted, three digits before the decimal point or the end: "1234567"
    // gives "1234 567" and "12345.67" gives "12 345.67". The unit is singular for 1 and plural for
    // 21 and 22. The "No ..." form needs the value to be exactly "0": "00" and "0.0" keep their
    // digits and the singular unit. An empty value gives an empty text without a unit.
    const Case cases[] = {
        {"1234567", " Byte", false, "1234 567 Bytes"},
        {"1", " Byte", false, "1 Byte"},
        {"22", " Byte", false, "22 Bytes"},
        {"21", " Byte", false, "21 Bytes"},
        {"12.5", " KiB", true, "12.5 KiB"},
        {"0", " warppoint", false, "No warppoints"},
        {"12345.67", " KiB", true, "12 345.67 KiB"},
        {"", " Byte", false, ""},
        {"00", " Byte", false, "00 Byte"},         // zero written with more than one digit
        {" 1", " warppoint", false, " 1 warppoint"},  // read past the space
        // A whole number with a fraction: the fraction counts as ParseUInt32 reads it.
        {"1.0", " Byte", false, "1.0 Byte"},
        {"100.00", " Byte", false, "100.00 Bytes"},
        {"1234.0", " Byte", false, "1 234.0 Bytes"},
        {"1.5", " Byte", false, "1.5 Bytes"},
        {"1.05", " Byte", false, "1.05 Byte"},
        {"0.0", " warppoint", false, "0.0 warppoint"},
        {"1234567890.0", " Byte", false, "1234567 890.0 Bytes"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(Utf8(c.config.FormatNumberWithUnit(W(k.value), W(k.unit), k.isFloat)), k.text) << k.value;
    }
    c.config.SetOption(u"language", u"raw");
    // Raw mode leaves the digits ungrouped and shows the key picked for the unit, " Byte3", which
    // English turns into " Bytes".
    EXPECT_EQ(Utf8(c.config.FormatNumberWithUnit(u"1234567", u" Byte", false)), "1234567 Byte3");
}

TEST(LibraryConfigLookups, FormatsAndExtensions) {
    Configured c;
    EXPECT_EQ(c.config.GetFormatTable().size(), 130u);
    EXPECT_EQ(Utf8(c.config.LookupFormat(u"DV", 4)), "DvDif");
    EXPECT_EQ(Utf8(c.config.LookupFormat(u"DV", 6)), "dv dif");
    EXPECT_EQ(Utf8(c.config.LookupFormat(u"DV", 7)), "video/DV");
    EXPECT_EQ(Utf8(c.config.LookupFormat(u"DV", 9)), "Lossy");
    // Format names are matched with regard to case, whereas the extensions further down are not
    // ("DIF" is found like "dif").
    EXPECT_EQ(Utf8(c.config.LookupFormat(u"dv", 4)), "");
    EXPECT_EQ(Utf8(c.config.LookupFormat(u"Matroska", 4)), "Mk");
    EXPECT_EQ(Utf8(c.config.LookupFormat(u"DolbyE", 7)), "");
    // A column past the end of the row gives an empty text and is not an error.
    EXPECT_EQ(Utf8(c.config.LookupFormat(u"DV", 99)), "");

    const struct {
        const char* extension;
        const char* parser;
    } hints[] = {
        {"dv", "DvDif"}, {"dif", "DvDif"}, {"DIF", "DvDif"}, {"mpg", "MpegPs"}, {"vob", "MpegPs"},
        {"mp", ""},  // a part of "mpg" is no extension of it
        {"d", ""}, {"nosuch", ""},
    };
    for (const auto& hint : hints) {
        EXPECT_EQ(Utf8(c.config.FindParserByExtension(W(hint.extension))), hint.parser) << hint.extension;
    }
    // This look-up answers with the name of the format, "DV"; FindParserByExtension answers with
    // what column 4 holds for it, "DvDif".
    EXPECT_EQ(Utf8(c.config.FindFormatByExtension(u"dv")), "DV");
}

TEST(LibraryConfigLookups, CodecsLanguagesAndVersions) {
    Configured c;
    EXPECT_EQ(Utf8(c.config.LookupCodec(u"DVSD", 1)), "DV");
    // One code can have separate entries by kind: "dvsd" has its own description for audio, and
    // for a kind without an entry, such as text, the answer is empty.
    EXPECT_EQ(Utf8(c.config.LookupCodecOfKind(u"dvsd", 6, LumoraLib::Stream_Audio)), "Sony DV (DV), audio part");
    EXPECT_EQ(Utf8(c.config.LookupCodecOfKind(u"dvsd", 3, LumoraLib::Stream_Video)), "V");
    EXPECT_EQ(Utf8(c.config.LookupCodecOfKind(u"dvsd", 1, LumoraLib::Stream_Text)), "");
    EXPECT_EQ(Utf8(c.config.LookupCodecOfKind(u"dvsd", 1, 99)), "");
    EXPECT_EQ(Utf8(c.config.LookupCodecId(LumoraLib::Stream_Video, 3, u"dvsd", 1)), "DV");
    EXPECT_EQ(Utf8(c.config.LookupCodecId(LumoraLib::Stream_Video, 3, u"dvsd", 2)), "Sony");
    EXPECT_EQ(Utf8(c.config.LookupCodecId(LumoraLib::Stream_Chapters, 3, u"dvsd", 1)), "");
    EXPECT_EQ(Utf8(c.config.LookupCodecId(LumoraLib::Stream_Text, 2, u"dvsd", 1)), "");
    // The number after the kind selects a list within that kind. The same code that is found with
    // 3 is not found with 4.
    EXPECT_EQ(Utf8(c.config.LookupCodecId(LumoraLib::Stream_Video, 4, u"dvsd", 1)), "");
    EXPECT_EQ(Utf8(c.config.LookupCodecId(99, 1, u"dvsd", 1)), "");

    // Codes are matched without regard to case, and unknown or empty ones give an empty text. The
    // long codes are a mix of the two ISO 639-2 sets, "gre" being bibliographic while "fra" and
    // "deu" are terminological, so they must not be evened out here.
    const struct {
        bool toShort;
        const char* code;
        const char* answer;
    } codes[] = {
        {true, "FRE", "fr"}, {true, "xyz", ""}, {true, "scc", "sr"},
        {false, "EN", "eng"}, {false, "FR", "fra"}, {false, "el", "gre"}, {false, "de", "deu"}, {false, "", ""},
    };
    for (const auto& k : codes) {
        const WideText answer = k.toShort ? c.config.LookupIso639Short(W(k.code)) : c.config.LookupIso639Long(W(k.code));
        EXPECT_EQ(Utf8(answer), k.answer) << k.code;
    }
    EXPECT_EQ(Utf8(c.config.FindLanguageCodeByName(u"ENGLISH")), "en");
    EXPECT_EQ(Utf8(c.config.FindLanguageCodeByName(u"french")), "fr");
    EXPECT_EQ(Utf8(c.config.FindLanguageCodeByName(u"language, more info")), "More");
    EXPECT_EQ(Utf8(c.config.FindLanguageCodeByName(u"klingonese")), "");

    EXPECT_EQ(Utf8(c.config.LookupEncoderVersion(EncoderVersionList::DivxBuild, u"1031", 1)), "5.1.1 (Maupiti)");
    EXPECT_EQ(Utf8(c.config.LookupEncoderVersion(EncoderVersionList::DivxBuild, u"1031", 2)), "UTC 2003-11-19");
    EXPECT_EQ(Utf8(c.config.LookupEncoderVersion(EncoderVersionList::VorbisEncoder, u"nosuch", 1)), "");
}

// The entries the fill rules read several items from give each item as the one-item
// look-ups do, for every code of the codec table (some have an entry per kind) and every
// format of the format table.
TEST(LibraryConfigLookups, EntriesGiveTheItemsOfTheOneItemLookUps) {
    Configured c;
    // Reads a column from up to two entries in order. The second is consulted when the first is
    // null or too short; a column that is present but empty ends the search and is returned as it
    // is.
    auto itemOf = [](const std::array<const WoxLib::WideTextList*, 2>& entries, size_t column) {
        for (const WoxLib::WideTextList* entry : entries)
            if (entry != nullptr && entry->size() > column) return (*entry)[column];
        return WideText();
    };
    // The empty and the unknown code make the comparison cover misses as well as hits.
    std::vector<WideText> codes = {WideText(), W("no such codec")};
    const std::string_view table = LumoraLib::CodecTableText();
    for (size_t start = 0; start < table.size();) {
        size_t end = table.find('\n', start);
        // The last line may lack a line break. Its end is then the table size, and start moves
        // past that, which ends the loop.
        if (end == std::string_view::npos) end = table.size();
        const std::string_view line = table.substr(start, end - start);
        // Blank lines and lines starting with "//" carry no code. The code is the text before the
        // first semicolon, or the whole line when there is none, since substr accepts npos as a
        // length.
        if (!line.empty() && line.substr(0, 2) != "//") codes.push_back(W(std::string(line.substr(0, line.find(';')))));
        start = end + 1;
    }
    // Guards against an empty or badly split table, with which the loops below would pass after
    // comparing next to nothing.
    ASSERT_GT(codes.size(), 1000u);
    // Kinds 0 to 6 have field tables, while 7 and 99 lie outside them, so both look-ups also have
    // to agree on kinds that do not exist.
    for (const WideText& code : codes)
        for (size_t kind : {0, 1, 2, 3, 4, 5, 6, 7, 99}) {
            const auto entries = c.config.FindCodecRowsOfKind(code, kind);
            for (size_t column = 0; column < 10; ++column)
                ASSERT_EQ(itemOf(entries, column), c.config.LookupCodecOfKind(code, column, kind))
                    << Utf8(code) << " kind " << kind << " column " << column;
        }
    std::vector<WideText> formats = {WideText(), W("no such format")};
    for (const auto& entry : c.config.GetFormatTable()) formats.push_back(entry.first);
    for (const WideText& format : formats) {
        // Null for an unknown format. The comparison below treats a null row and a row that is too
        // short alike, as an empty text.
        const WoxLib::WideTextList* entry = c.config.FindFormatRow(format);
        for (size_t column = 0; column < 12; ++column)
            ASSERT_EQ(entry != nullptr && column < entry->size() ? (*entry)[column] : WideText(),
                      c.config.LookupFormat(format, column))
                << Utf8(format) << " column " << column;
    }
}

TEST(LibraryConfigFields, TablesIndexesAndTranslation) {
    Configured c;
    const size_t counts[] = {279, 248, 217, 192, 32, 96, 73};
    for (size_t kind = 0; kind < 7; ++kind) EXPECT_EQ(c.config.GetFieldDefinitionCount(kind), counts[kind]);
    // A kind out of range still gives a table that can be dereferenced, just one without rows.
    EXPECT_EQ(c.config.GetFieldDefinitionTable(7)->RowCount(), 0u);
    EXPECT_EQ(Utf8(c.config.GetFieldDefinition(7, 0, 0)), "");
    EXPECT_EQ(Utf8(c.config.GetFieldDefinition(LumoraLib::Stream_General, 3, 0)), "StreamKind");
    EXPECT_EQ(Utf8(c.config.GetFieldDefinition(LumoraLib::Stream_General, 3, 1)), "General");
    EXPECT_EQ(Utf8(c.config.GetFieldDefinition(LumoraLib::Stream_General, 15, 1)), "1");
    EXPECT_EQ(Utf8(c.config.GetFieldDefinition(LumoraLib::Stream_General, 100000, 0)), "");
    EXPECT_EQ(Utf8(c.config.GetFieldDefinition(LumoraLib::Stream_General, 3, 99)), "");

    // Every name of every kind is found at its own row.
    for (size_t kind = 0; kind < 7; ++kind) {
        const auto table = c.config.GetFieldDefinitionTable(kind);
        for (size_t row = 0; row < table->RowCount(); ++row) {
            // This also proves that names are unique within a kind: of two equal names, at least
            // one would be found at the other's row.
            ASSERT_EQ(table->FindRow(table->GetCell(row, 0)), row) << kind << " " << Utf8(table->GetCell(row, 0));
        }
    }
    EXPECT_EQ(c.config.FindFieldIndex(LumoraLib::Stream_General, u"GeneralCount"), 15u);
    // The row of a field depends on the kind: StreamKind is at row 2 here and at row 3 in General,
    // so a row number found for one kind must not be used for another.
    EXPECT_EQ(c.config.FindFieldIndex(LumoraLib::Stream_Chapters, u"StreamKind"), 2u);
    EXPECT_EQ(c.config.FindFieldIndex(LumoraLib::Stream_Chapters, u"Status"), FieldDefinitionTable::npos);
    EXPECT_EQ(c.config.FindFieldIndex(LumoraLib::Stream_General, u"streamkind"), FieldDefinitionTable::npos);
    EXPECT_EQ(c.config.FindFieldIndex(9, u"StreamKind"), FieldDefinitionTable::npos);

    // Translated columns, and the name lookup in column 4.
    EXPECT_EQ(Utf8(c.config.GetFieldDefinition(LumoraLib::Stream_General, 76, 0)), "FileSize");
    EXPECT_EQ(Utf8(c.config.GetFieldDefinition(LumoraLib::Stream_General, 77, 4)), "File size");
    // Column 5 is the translation of column 2, just as column 4 is that of the name in column 0.
    EXPECT_EQ(Utf8(c.config.GetFieldDefinition(LumoraLib::Stream_General, 76, 5)),
              Utf8(c.config.TranslateTerm(c.config.GetFieldDefinition(LumoraLib::Stream_General, 76, 2))));
    const size_t formatInfo = c.config.FindFieldIndex(LumoraLib::Stream_General, u"Format/Info");
    // A name with a slash is translated part by part, and the slash is kept between the parts.
    EXPECT_EQ(c.config.GetFieldDefinition(LumoraLib::Stream_General, formatInfo, 4),
              c.config.TranslateTerm(u"Format") + u"/" + c.config.TranslateTerm(u"Info"));
    // Rows 76 and 77 both show "File size" in column 4; the search gives the first of them.
    EXPECT_EQ(c.config.FindFieldIndex(LumoraLib::Stream_General, u"File size", 4), 76u);

    // A held snapshot stays as it was while the language changes.
    const auto before = c.config.GetFieldDefinitionTable(LumoraLib::Stream_General);
    c.config.SetOption(u"language", u"FileSize;Taille");
    EXPECT_EQ(Utf8(before->GetCell(77, 4)), "File size");
    EXPECT_EQ(Utf8(c.config.GetFieldDefinition(LumoraLib::Stream_General, 77, 4)), "Taille");
    EXPECT_EQ(c.config.FindFieldIndex(LumoraLib::Stream_General, u"Taille", 4), 76u);
}

TEST(LibraryConfigInfo, ParametersAndCodecs) {
    Configured c;
    const std::string csv = Utf8(c.config.SetOption(u"info_parameters_csv", u""));
    // rfind with position 0 can match only at the start of the text, so this is a "starts with"
    // test.
    EXPECT_EQ(csv.rfind("General\r\nCount;Number of objects available in this stream\r\n", 0), 0u);
    EXPECT_NE(csv.find("\r\n\r\nVideo\r\n"), std::string::npos);
    // The kinds are separated by one blank line, never by two.
    EXPECT_EQ(csv.find("\r\n\r\n\r\n"), std::string::npos);
    EXPECT_NE(csv.substr(csv.size() - 200).find(";"), std::string::npos);  // ends in Menu rows

    const std::string text = Utf8(c.config.SetOption(u"info_parameters", u""));
    const std::string head = "General \r\nCount                     : Number of objects available in this stream\r\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    // Unlike the CSV form, this one puts a space at the end of a kind's name and on the line
    // between two kinds.
    EXPECT_NE(text.find("\r\n \r\nVideo \r\n"), std::string::npos);
    // The information options leave the translated columns in place.
    EXPECT_EQ(Utf8(c.config.GetFieldDefinition(LumoraLib::Stream_General, 77, 4)), "File size");

    c.config.SetOption(u"lineseparator", u"\n");
    // The line separator option takes effect in this listing at once.
    EXPECT_EQ(Utf8(c.config.SetOption(u"info_parameters", u"")).rfind("General \nCount ", 0), 0u);

    const std::string codecs = Utf8(c.config.SetOption(u"info_codecs", u""));
    // With fewer than two characters, size() - 2 would wrap around and substr would throw.
    ASSERT_GE(codecs.size(), 2u);
    // The line separator was set to "\n" above, yet the codec list keeps "\r\n", so that option
    // does not apply to it.
    EXPECT_EQ(codecs.substr(codecs.size() - 2), "\r\n");
    size_t lines = 0;
    for (size_t at = codecs.find("\r\n"); at != std::string::npos; at = codecs.find("\r\n", at + 2)) ++lines;
    EXPECT_GT(lines, 1000u);
    // The line breaks at both ends make this match a complete row and not a part of a longer one.
    EXPECT_NE(codecs.find("\r\nDVSD;DV;4CC;V;DV;;IEC 61834 and SMPTE 314M\r\n"), std::string::npos);
}

// Readers, translators and a language changer at once: every answer is whole.
TEST(LibraryConfigConcurrency, ReadersWhileLanguageChanges) {
    Configured c;
    // The threads record trouble in this flag and the check is made once, after they have been
    // joined. It is atomic because several of them may set it at the same time.
    std::atomic<bool> bad{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run. c and bad are
        // captured by reference and outlive the threads, which are joined below.
        threads.emplace_back([&c, &bad, t] {
            for (int i = 0; i < 300; ++i) {
                const auto table = c.config.GetFieldDefinitionTable(static_cast<size_t>((t + i) % 7));
                // StreamKind sits at row 3 or at row 2 depending on the kind, so both places are
                // accepted.
                const bool headRow = table->GetCell(3, 0) == u"StreamKind" || table->GetCell(2, 0) == u"StreamKind";
                if (table->RowCount() == 0 || !headRow) bad = true;
                // These terms are in neither of the languages being switched, so the right answer
                // is the term itself whichever one is in force at that moment.
                const WideText term = c.config.TranslateTerm(W("Term" + std::to_string(i)));
                if (term != W("Term" + std::to_string(i))) bad = true;
                if (c.config.LookupFormat(u"DV", 4) != u"DvDif") bad = true;
            }
        });
    }
    threads.emplace_back([&c] {
        // Even turns lay one new text over English and odd turns switch to raw, so each of the 40
        // calls replaces the translations while the readers are using them.
        for (int i = 0; i < 40; ++i) c.config.SetOption(u"language", i % 2 ? u"raw" : u"FileSize;Taille");
    });
    for (auto& thread : threads) thread.join();
    EXPECT_FALSE(bad);
}
