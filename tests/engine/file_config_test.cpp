// Per-file configuration: option dispatch, duplicate targets, the event
// receiver and delivery of records to it.
#include "engine/file_config.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using LumoraLib::EventHeaderCode;
using LumoraLib::FileConfig;
using WoxLib::WideText;

namespace {

// The answer texts are compared whole, so a change of wording in the configuration has to be
// repeated here.
const std::u16string kNotKnown = u"Option not known";
const std::u16string kDemux = u"Demux manager is disabled due to compilation options";
const std::u16string kIbi = u"IBI support is disabled due to compilation options";
const std::u16string kNextPacket = u"NextPacket manager is disabled due to compilation options";
const std::u16string kCurl = u"Libcurl support is disabled due to compilation options";
const std::u16string kMms = u"Libmms support is disabled due to compilation options";
const std::u16string kCallbackRefused = u"File_Event_CallBackFunction can only be registered by the program itself";
const std::u16string kHintRefused = u"File_Buffer_Size_Hint_Pointer can only be set by the program itself";
const std::u16string kMemoryRefused = u"Memory targets of File_Duplicate can only be registered by the program itself";
// The decimal form of a 64-bit value with all bits set. AddDuplicateRequest answers with it for a
// "-" item, whether or not the target was registered.
const std::u16string kAllBits = u"18446744073709551615";

// One call of SetOption and its expected result. A set that is accepted answers with an empty
// text, as does a "_get" whose stored text is empty; a refusal answers with its message.
struct Step {
    std::u16string name;
    std::u16string value;
    std::u16string answer;
};

// Converts to UTF-8 for failure messages, because a char stream does not print char16_t text as
// characters.
std::string Narrow(const std::u16string& s) { return WideText(s).EncodeUtf8(); }

// Every event the receiver got, as bytes, with the handle it came with.
struct Received {
    // A copy made during the call, so the checks can run after the delivered record is gone.
    std::vector<uint8_t> bytes;
    uint64_t handle;
};
// Lives at namespace scope because the receiver is a plain function and has no object to store
// into. The tests share it, so those that count deliveries clear it first.
std::vector<Received> g_received;

// Has the receiver's function signature, so its address can be registered directly or written as a
// number into the callback text. The user handle is stored unchanged to show that it passes
// through.
void Record(const uint8_t* record, uint64_t size, uint64_t userHandle) {
    g_received.push_back({std::vector<uint8_t>(record, record + size), userHandle});
}

// Supplies a second address different from Record, so a test can see which receiver is registered.
// None of the tests delivers an event to it.
void Other(const uint8_t*, uint64_t, uint64_t) {}

}  // namespace

// Run in order on one configuration: construction defaults first, then sets
// and the reads that show them.
TEST(FileConfigTest, OptionDispatch) {
    // State carries over from step to step, so a step inserted in the middle can change later
    // answers. Seeking, for example, starts at 1, is set to 0 and back to 1, stays 1 through the
    // refused duplicate requests and drops to 0 after the file target is accepted. Number formats
    // are part of the answers: the time to live has nine decimals and the growing file delay
    // three, so "2.5" reads back as "2.500000000" and "0.25" as "0.250".
    const Step steps[] = {
        // Defaults.
        {u"file_isseekable_get", u"", u"1"},
        {u"file_issub_get", u"", u"0"},
        {u"file_isreferenced_get", u"", u"0"},
        {u"file_keepinfo_get", u"", u"0"},
        {u"file_stopafterfilled_get", u"", u"0"},
        {u"file_stopsubstreamafterfilled_get", u"", u"0"},
        {u"file_audio_mergemonostreams_get", u"", u"0"},
        {u"file_demux_interleave_get", u"", u"0"},
        {u"file_id_onlyroot_get", u"", u"0"},
        {u"file_filename_get", u"", u""},
        {u"file_filenameformat_get", u"", u""},
        {u"file_timetolive_get", u"", u"0.000000000"},
        {u"file_partial_begin_get", u"", u""},
        {u"file_partial_end_get", u"", u""},
        {u"file_forceparser_get", u"", u""},
        {u"file_buffer_size_hint_pointer_get", u"", u"0"},
        {u"file_filter_get", u"", u""},
        {u"file_duplicate_get", u"", u"1"},
        {u"file_mpegts_forcemenu_get", u"", u"0"},
        {u"file_mpegts_stream_type_trust_get", u"", u"1"},
        {u"file_mpegts_atsc_transport_stream_id_trust_get", u"", u"1"},
        {u"file_bdmv_parsetargetedfile_get", u"", u"1"},
        {u"file_dvdif_disableaudioifisincontainer_get", u"", u"0"},
        {u"file_dvdif_ignoretransmittingflags_get", u"", u"0"},
        {u"file_dvdif_analysis_get", u"", u"0"},
        {u"file_macroblocks_parse_get", u"", u"0"},
        {u"file_growingfile_delay_get", u"", u"10.000"},
        {u"file_eia708_displayemptystream_get", u"", u"0"},
        {u"file_eia608_displayemptystream_get", u"", u"0"},

        // Names match whole and without regard to case up to a "=".
        {u"FILE_ISSEEKABLE", u"0", u""},
        {u"file_isseekable_get", u"", u"0"},
        {u"File_DvDif_Analysis", u"1", u""},
        {u"FILE_DVDIF_ANALYSIS_GET", u"", u"1"},
        {u"file_isseekable=1", u"", kNotKnown},
        {u"FILE_ISSEEKABLE=1", u"", kNotKnown},
        {u"file_isseekable ", u"1", kNotKnown},
        {u"isseekable", u"1", kNotKnown},
        {u"", u"", kNotKnown},
        {u"file_", u"", kNotKnown},
        {u"file_subfile_streamid_set_get", u"", kNotKnown},
        {u"file_parseundecodableframes_get", u"", kNotKnown},
        {u"file_event_callbackfunction_get", u"", kNotKnown},
        {u"file_demux_rate_get", u"", kNotKnown},
        {u"file_curlx", u"", kNotKnown},
        {u"file_isseekable", u"1", u""},
        {u"file_isseekable_get", u"", u"1"},

        // Flag values: only empty and exactly "0" are false.
        {u"file_keepinfo", u"00", u""},
        {u"file_keepinfo_get", u"", u"1"},
        {u"file_keepinfo", u"", u""},
        {u"file_keepinfo_get", u"", u"0"},
        {u"file_keepinfo", u"false", u""},
        {u"file_keepinfo_get", u"", u"1"},
        {u"file_keepinfo", u"0", u""},
        {u"file_keepinfo_get", u"", u"0"},
        {u"file_keepinfo", u" 0", u""},
        {u"file_keepinfo_get", u"", u"1"},
        {u"file_mpegts_stream_type_trust", u"0", u""},
        {u"file_mpegts_stream_type_trust_get", u"", u"0"},
        {u"file_eia608_displayemptystream", u"no", u""},
        {u"file_eia608_displayemptystream_get", u"", u"1"},
        {u"file_eia708_displayemptystream_get", u"", u"0"},

        // Texts are kept as given, case and all.
        {u"file_filename", u"/media/Tape 01/\u00C9t\u00E9.dv", u""},
        {u"file_filename_get", u"", u"/media/Tape 01/\u00C9t\u00E9.dv"},
        {u"File_FileNameFormat", u"CSV", u""},
        {u"file_filenameformat_get", u"", u"CSV"},
        {u"file_partial_begin", u"10%", u""},
        {u"file_partial_begin_get", u"", u"10%"},
        {u"file_forceparser", u"DvDif", u""},
        {u"file_forceparser_get", u"", u"DvDif"},
        {u"file_forceparser", u"", u""},
        {u"file_forceparser_get", u"", u""},

        // Numbers.
        {u"file_timetolive", u"2.5", u""},
        {u"file_timetolive_get", u"", u"2.500000000"},
        {u"file_timetolive", u"abc", u""},
        {u"file_timetolive_get", u"", u"0.000000000"},
        {u"file_growingfile_delay", u"0.25", u""},
        {u"file_growingfile_delay_get", u"", u"0.250"},
        {u"file_filter", u"70000", u""},
        {u"file_filter_get", u"", u""},
        {u"file_subfile_streamid_set", u"7", u""},
        {u"file_parseundecodableframes", u"1", u""},

        // Features that are not built answer and change nothing.
        {u"file_demux_forceids", u"1", kDemux},
        {u"file_demux_pcm_20bitto16bit", u"1", kDemux},
        {u"file_demux_unpacketize", u"1", kDemux},
        {u"file_demux_rate", u"1", kDemux},
        {u"file_demux_firstdts", u"1", kDemux},
        {u"file_demux_firstframenumber", u"1", kDemux},
        {u"file_demux_initdata", u"1", kDemux},
        {u"file_demux_interleave", u"1", u""},  // stored, not disabled
        {u"file_demux_interleave_get", u"", u"1"},
        {u"file_ibi", u"1", kIbi},
        {u"file_ibi_create", u"1", kIbi},
        {u"file_nextpacket", u"1", kNextPacket},
        {u"file_curl", u"x", kCurl},
        {u"file_curl_get", u"", kCurl},
        {u"file_curl;x", u"", kCurl},
        {u"File_Curl,Y", u"", kCurl},
        {u"file_mmsh_describe_only", u"1", kMms},
        {u"file_mmsh_describe_only_get", u"", kMms},

        // Addresses never come from option text, whatever the value.
        {u"File_Event_CallBackFunction", u"CallBack=memory://4096;UserHandler=memory://7", kCallbackRefused},
        {u"file_event_callbackfunction", u"", kCallbackRefused},
        {u"file_buffer_size_hint_pointer", u"4096", kHintRefused},
        {u"file_buffer_size_hint_pointer", u"", kHintRefused},
        {u"file_buffer_size_hint_pointer_get", u"", u"0"},
        {u"file_duplicate", u"memory://4096:64", kMemoryRefused},
        {u"file_duplicate", u"file://out.dv;memory://4096:64", kMemoryRefused},
        {u"file_duplicate", u"-memory://4096:64", kMemoryRefused},
        {u"file_isseekable_get", u"", u"1"},  // refused requests did not turn seeking off
        // File targets may come from text.
        {u"file_duplicate", u"file://out.dv", u"0"},
        {u"file_duplicate_get", u"", u"1"},
        {u"file_isseekable_get", u"", u"0"},
    };

    FileConfig config;
    for (const Step& step : steps) {
        // Uses EXPECT so that the remaining steps still run after a mismatch. The message names
        // the option and value, since the loop gives the same source line for all steps.
        EXPECT_EQ(config.SetOption(step.name, step.value), step.answer)
            << Narrow(step.name) << " = \"" << Narrow(step.value) << "\"";
    }

    // Effects that no "_get" form shows.
    EXPECT_TRUE(config.IsStreamIdWanted(70000 & 0xFFFF));
    // The filter was given 70000, which does not fit 16 bits. 70000 & 0xFFFF is 4464, and that is
    // the identifier wanted afterwards, while an unrelated one such as 1 is not.
    EXPECT_FALSE(config.IsStreamIdWanted(1));
    EXPECT_TRUE(config.FilterChanged);
    EXPECT_EQ(config.SubFileStreamId, 7u);
    EXPECT_TRUE(config.ParseUndecodableFrames);
    // The steps offered an address as text and were refused, so receiver, handle and hint pointer
    // must still have their initial values.
    EXPECT_EQ(config.GetEventCallback(), nullptr);
    EXPECT_EQ(config.GetEventUserHandle(), 0u);
    EXPECT_EQ(config.GetBufferSizeHintPointer(), nullptr);
    // Four file_duplicate requests were made and one was accepted. The request that mixed a file
    // target with a memory target was refused as a whole, so its file part left no entry either.
    ASSERT_EQ(config.DuplicateRequests.size(), 1u);  // refused requests were not recorded
    EXPECT_EQ(config.GetDuplicateRequest(0), u"file://out.dv");
    // An empty value is accepted and takes the identifier from 7 to all bits set, not to 0, so 0
    // stays usable as a real identifier.
    EXPECT_EQ(config.SetOption(u"file_subfile_streamid_set", u""), u"");
    EXPECT_EQ(config.SubFileStreamId, ~uint64_t(0));
}

// An empty value resets its own option only; the program's registrations
// survive any attempt from option text.
TEST(FileConfigTest, EmptyValuesTouchOnlyTheirOwnOption) {
    FileConfig config;
    uint64_t wish = 0;
    config.SetEventCallback(&Record, 99);
    config.SetBufferSizeHintPointer(&wish);
    // The four options get values that differ from their defaults (0, empty, 1 and 10.000). An
    // unwanted reset to the default would therefore show in the checks at the end.
    ASSERT_EQ(config.SetOption(u"file_keepinfo", u"1"), u"");
    ASSERT_EQ(config.SetOption(u"file_forceparser", u"DvDif"), u"");
    ASSERT_EQ(config.SetOption(u"file_bdmv_parsetargetedfile", u"0"), u"");
    ASSERT_EQ(config.SetOption(u"file_growingfile_delay", u"3"), u"");

    // Covers refused options, options that accept an empty value, an unknown name and the empty
    // name. The answers are ignored here because what counts is the state left behind.
    for (const char16_t* name : {u"file_event_callbackfunction", u"file_buffer_size_hint_pointer",
                                 u"file_duplicate", u"file_filename", u"file_unknown", u""}) {
        config.SetOption(name, u"");
    }

    EXPECT_EQ(config.GetEventCallback(), &Record);
    EXPECT_EQ(config.GetEventUserHandle(), 99u);
    EXPECT_EQ(config.GetBufferSizeHintPointer(), &wish);
    // Option text may read the pointer as a decimal number although it may not set it.
    EXPECT_EQ(config.SetOption(u"file_buffer_size_hint_pointer_get", u""),
              WoxLib::FormatUInt64(reinterpret_cast<uintptr_t>(&wish)));
    EXPECT_TRUE(config.GetKeepInfo());
    EXPECT_EQ(config.GetForceParser(), u"DvDif");
    EXPECT_FALSE(config.GetBdmvParseTargetedFile());
    // Exact comparison is fine for this double, because 3 has an exact binary representation.
    EXPECT_EQ(config.GetGrowingFileDelay(), 3.0);
}

TEST(FileConfigTest, DuplicateTargetsKeepTheirSlots) {
    struct Case {
        std::u16string value;
        std::u16string answer;
    };
    // The first row fills slots 0 and 1. Removing A empties slot 0, and B keeps index 1. C then
    // takes slot 0, and D finds no empty slot and is appended as 2. In that same row "FILE:E" adds
    // nothing because prefixes are matched with their case, while "file:B" matches the stored
    // "file:b" and answers 1. The answer has one entry per item that counted, joined with ";".
    const Case cases[] = {
        {u"memory:A;file:B", u"0;1"},
        {u"-memory:A", kAllBits},             // slot 0 emptied in place
        {u"-memory:A", kAllBits},             // not registered: nothing changes
        {u"file:b", u"1"},                    // same target (case-insensitive), new text
        {u"memory:C", u"0"},                  // the empty slot is reused
        {u"memory:D;junk;FILE:E;;file:B", u"2;1"},  // items of neither prefix add nothing
        {u"", u""},
    };
    FileConfig config;
    EXPECT_TRUE(config.GetIsSeekable());
    for (const Case& c : cases) {
        EXPECT_EQ(config.AddDuplicateRequest(c.value), c.answer) << Narrow(c.value);
        // Checked after each request, so removals and the empty value are shown to leave seeking
        // off as well.
        EXPECT_FALSE(config.GetIsSeekable());
    }
    // Seven requests lead to three slots. Slots are emptied and reused but not erased, so an index
    // that was handed out keeps pointing at the same target.
    ASSERT_EQ(config.DuplicateTargets.size(), 3u);
    EXPECT_EQ(config.DuplicateTargets[0], u"memory:C");
    // The text comes from the latest request that matched the slot: it went from "file:B" to
    // "file:b" and back.
    EXPECT_EQ(config.DuplicateTargets[1], u"file:B");
    EXPECT_EQ(config.DuplicateTargets[2], u"memory:D");
    // Lookup ignores case over the whole target, unlike the recognition of prefixes in a request.
    EXPECT_EQ(config.FindDuplicateTarget(u"MEMORY:d"), 2);
    EXPECT_EQ(config.FindDuplicateTarget(u"memory:A"), -1);
    EXPECT_EQ(config.FindDuplicateTarget(u""), -1);  // an emptied slot is no target

    // Every raw value is kept, in order, and read back by index.
    ASSERT_EQ(config.DuplicateRequests.size(), std::size(cases));
    // The raw requests are stored apart from the slots, so the first one can still be read after
    // its target A was removed.
    EXPECT_EQ(config.GetDuplicateRequest(0), u"memory:A;file:B");
    EXPECT_EQ(config.GetDuplicateRequest(5), u"memory:D;junk;FILE:E;;file:B");
    // One past the last request. This index and the largest possible one both give an empty text
    // instead of reading out of range.
    EXPECT_EQ(config.GetDuplicateRequest(std::size(cases)), u"");
    EXPECT_EQ(config.GetDuplicateRequest(~uint64_t(0)), u"");

    // A request with no target still turns seeking off.
    FileConfig other;
    EXPECT_EQ(other.AddDuplicateRequest(u"junk"), u"");
    EXPECT_FALSE(other.GetIsSeekable());
    EXPECT_EQ(other.GetDuplicateRequest(0), u"junk");

    // The program's typed entry for a memory area.
    uint8_t area[64];
    FileConfig program;
    // Takes the pointer as a typed argument, so it does not meet the refusal that memory targets
    // get when they arrive through SetOption.
    EXPECT_EQ(program.AddDuplicateMemoryTarget(area, sizeof(area)), u"0");
    // Builds the stored form by hand: the prefix, the address in decimal, a colon and the size in
    // bytes. The typed entry must leave the same text both as raw request and as target, so that
    // FindDuplicateTarget can locate it.
    WideText expected(u"memory://");
    expected += WoxLib::FormatUInt64(reinterpret_cast<uintptr_t>(area));
    expected += u":64";
    EXPECT_EQ(program.GetDuplicateRequest(0), expected);
    EXPECT_EQ(program.FindDuplicateTarget(expected), 0);
}

TEST(FileConfigTest, EventCallbackText) {
    // The text carries the function's address as a decimal number, which has a meaning within the
    // running process alone.
    const WideText address = WoxLib::FormatUInt64(reinterpret_cast<uintptr_t>(&Record));
    const WideText otherAddress = WoxLib::FormatUInt64(reinterpret_cast<uintptr_t>(&Other));
    const std::u16string problem = u"Problem during Event_CallBackFunction value parsing";

    FileConfig config;
    // With nothing registered, both parts are still written, with 0 as address and as handle.
    EXPECT_EQ(config.GetEventCallbackText(), u"CallBack=memory://0;UserHandler=memory://0");

    EXPECT_EQ(config.ParseEventCallbackText(u"CallBack=memory://" + address + u";UserHandler=memory://42"), u"");
    EXPECT_EQ(config.GetEventCallback(), &Record);
    EXPECT_EQ(config.GetEventUserHandle(), 42u);
    EXPECT_EQ(config.GetEventCallbackText(), u"CallBack=memory://" + address + u";UserHandler=memory://42");

    // Only the handle named: the receiver stays; the last repeat wins.
    EXPECT_EQ(config.ParseEventCallbackText(u"UserHandler=memory://5;UserHandler=memory://6"), u"");
    EXPECT_EQ(config.GetEventCallback(), &Record);
    // Both items are applied in turn, 5 first and then 6, so the later one remains.
    EXPECT_EQ(config.GetEventUserHandle(), 6u);

    // A bad item stops the list; what came before it stays applied.
    EXPECT_EQ(config.ParseEventCallbackText(u"CallBack=memory://" + otherAddress + u";junk;UserHandler=memory://9"),
              problem);
    // The new receiver stood before the bad item and is applied. The handle stays 6 and not 9,
    // because its item came after the bad one and was not reached.
    EXPECT_EQ(config.GetEventCallback(), &Other);
    EXPECT_EQ(config.GetEventUserHandle(), 6u);
    EXPECT_EQ(config.ParseEventCallbackText(u"callback=memory://0"), problem);  // prefixes keep their case
    // The item with the wrong case was refused, so its zero address did not clear the receiver.
    EXPECT_EQ(config.GetEventCallback(), &Other);

    // An empty text given to this method clears receiver and handle together. This differs from an
    // empty file_event_callbackfunction option, which is refused and leaves the registration
    // alone.
    EXPECT_EQ(config.ParseEventCallbackText(u""), u"");
    EXPECT_EQ(config.GetEventCallback(), nullptr);
    EXPECT_EQ(config.GetEventUserHandle(), 0u);

    // A nested configuration given the text delivers to the same receiver.
    FileConfig parent;
    FileConfig nested;
    parent.SetEventCallback(&Record, 1234);
    // The text written by one configuration must be readable by another without change; this round
    // trip passes on both the receiver and its handle.
    EXPECT_EQ(nested.ParseEventCallbackText(parent.GetEventCallbackText()), u"");
    // Removes what other tests may have left in the shared list, so the count below covers this
    // delivery alone.
    g_received.clear();
    const auto start = LumoraLib::MakeValueEvent(EventHeaderCode::ParseStart, 10);
    nested.DeliverEvent(&start, sizeof(start));
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(g_received[0].handle, 1234u);
}

TEST(FileConfigTest, DeliversRecordsToTheRegisteredReceiver) {
    FileConfig config;
    g_received.clear();

    // Without a receiver records are dropped.
    const auto start = LumoraLib::MakeValueEvent(EventHeaderCode::ParseStart, 0x1122334455667788ull);
    // The same record is delivered again after registration. The later count of three shows that
    // this first attempt was dropped and not held back for a future receiver.
    config.DeliverEvent(&start, sizeof(start));
    EXPECT_TRUE(g_received.empty());

    config.SetEventCallback(&Record, 77);
    config.DeliverEvent(&start, sizeof(start));
    const auto accepted = LumoraLib::MakeFormatAcceptedEvent(u"DvDif");
    config.DeliverEvent(&accepted, sizeof(accepted));
    const auto end = LumoraLib::MakeValueEvent(EventHeaderCode::ParseEnd, 144000);
    config.DeliverEvent(&end, sizeof(end));

    // Code 0x00700100 is stored lowest byte first as 00 01 70 00. Four zero bytes follow, then the
    // value, also lowest byte first, which turns 0x1122334455667788 around.
    const std::vector<uint8_t> expectedStart = {0x00, 0x01, 0x70, 0x00, 0, 0, 0, 0,
                                                0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
    // Four code bytes, five letters and eleven zeros make 20 bytes, so the receiver gets this
    // record's own size and not that of a value event.
    const std::vector<uint8_t> expectedAccepted = {0x00, 0x03, 0x70, 0x00, 'D', 'v', 'D', 'i', 'f', 0,
                                                   0,    0,    0,    0,    0,   0,   0,   0,   0,   0};
    // 144000 is 0x23280, which gives 80 32 02 00 and four more zero bytes.
    const std::vector<uint8_t> expectedEnd = {0x00, 0x02, 0x70, 0x00, 0, 0, 0, 0,
                                              0x80, 0x32, 0x02, 0x00, 0, 0, 0, 0};
    // Must stop the test when records are missing, since the next lines index three entries.
    // Comparing by position also fixes the order of delivery.
    ASSERT_EQ(g_received.size(), 3u);
    EXPECT_EQ(g_received[0].bytes, expectedStart);
    EXPECT_EQ(g_received[1].bytes, expectedAccepted);
    EXPECT_EQ(g_received[2].bytes, expectedEnd);
    for (const Received& r : g_received) EXPECT_EQ(r.handle, 77u);

    // Clearing the registration stops delivery.
    config.SetEventCallback(nullptr, 0);
    config.DeliverEvent(&end, sizeof(end));
    // The count stays at 3, so the second delivery of the end record reached no one.
    EXPECT_EQ(g_received.size(), 3u);
}

// The receiver runs under the configuration's lock: it may use the same
// configuration on its own thread, while another thread has to wait.
TEST(FileConfigTest, ReceiverRunsUnderTheLock) {
    // The receiver is a lambda turned into a plain function pointer and so cannot capture
    // anything. Static locals can be used without a capture, which is why the shared state is
    // declared this way.
    static FileConfig* s_config = nullptr;
    // Atomic because the second thread writes it while the receiver may be reading it.
    static std::atomic<bool> s_otherDone{false};
    // Starts as true, the failing value, so the test cannot pass if the receiver was never called.
    // The re-entry flag starts as false for the same reason.
    static bool s_doneDuringCall = true;
    static bool s_reentered = false;
    static std::thread s_other;

    FileConfig config;
    s_config = &config;
    s_otherDone = false;
    // The default is false, so reading true inside the receiver shows that the nested call
    // returned the stored setting.
    config.SetDvDifAnalysis(true);
    config.SetEventCallback(
        [](const uint8_t*, uint64_t, uint64_t) {
            // The delivering thread already holds the lock here, so the lock has to allow a second
            // entry by its owner.
            s_reentered = s_config->GetDvDifAnalysis();  // same thread: no deadlock
            // This thread must not be joined inside the receiver: it waits for a lock that is
            // released after the receiver returns, and both threads would wait for each other.
            s_other = std::thread([] {
                s_config->GetIsSub();
                s_otherDone = true;
            });
            // Gives the other thread time to finish if nothing held it back. With the lock held,
            // it stays blocked however long this pause is.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // Takes the value while the lock is still held. Reading the flag after delivery would
            // prove nothing, because the other thread may finish by then.
            s_doneDuringCall = s_otherDone.load();
        },
        0);
    const auto end = LumoraLib::MakeValueEvent(EventHeaderCode::ParseEnd, 0);
    config.DeliverEvent(&end, sizeof(end));
    EXPECT_TRUE(s_reentered);
    EXPECT_FALSE(s_doneDuringCall);
    // Has to come before the end of the test, since the thread uses the local configuration and
    // destroying a std::thread that is still joinable ends the program.
    s_other.join();  // the lock was released after the call
    EXPECT_TRUE(s_otherDone.load());
}
