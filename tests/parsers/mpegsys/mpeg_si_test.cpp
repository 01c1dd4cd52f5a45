// DVB and ATSC service information and SCTE 35: the date, BCD and character-table texts,
// the ATSC multiple string structure, and the tables and descriptors of hand-built sections
// over a bare multiplex; then the service names of an ffmpeg transport stream.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/library_config.h"
#include "parsers/mpegsys/file_mpeg_psi.h"
#include "parsers/mpegsys/mpeg_si_texts.h"
#include "parsers/mpegsys/mpegts_multiplex.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/ts_writer.h"

using namespace LumoraLib;
using namespace QuillonFixtures;

namespace {

using Bytes = std::vector<uint8_t>;

// The left operand is taken by value, so the appended bytes go into a copy and neither argument
// changes. Chains such as `body + Bytes{...} + Loop12(x)` therefore build one new vector from left
// to right.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Gives the characters alone, with no length byte and no terminating zero. Callers write the
// length themselves and must keep it equal to the string, as in `Bytes{5} + Text("XYZ 1")`.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A descriptor of any tag around its payload.
Bytes Descriptor(uint8_t tag, const Bytes& payload) {
    // The length is one byte, so the payload may hold at most 255 bytes. A payload of 256 would be
    // announced as 0, and nothing here checks for it.
    return Bytes{tag, static_cast<uint8_t>(payload.size())} + payload;
}

// 12-bit length behind 4 reserved bits, then the bytes.
Bytes Loop12(const Bytes& bytes) {
    // For 300 bytes (0x12C) the prefix is F1 2C. The limit is 4095 bytes, since higher bits of the
    // size would fall on the four bits that are already set.
    return Bytes{static_cast<uint8_t>(0xF0 | (bytes.size() >> 8)), static_cast<uint8_t>(bytes.size())} + bytes;
}

// A short-form section (no CRC check) behind a pointer_field.
Bytes ShortSection(uint8_t tableId, const Bytes& body) {
    // 0x70 leaves the top bit, section_syntax_indicator, at 0, which marks the short form. The
    // length counts the whole body, so a caller whose table ends in a CRC has to include those
    // four bytes in it.
    return Bytes{0x00, tableId, static_cast<uint8_t>(0x70 | (body.size() >> 8)), static_cast<uint8_t>(body.size())} + body;
}

// The leading zero is the pointer_field: the section starts at the very next byte. The extension
// is the table's own key, for instance the transport stream for 0x42, the service for 0x4E or the
// source for 0xCB.
Bytes LongPayload(uint8_t tableId, uint16_t extension, const Bytes& body, uint8_t version = 0) {
    return Bytes{0x00} + MakeLongSection(tableId, extension, version, body);
}

// One ATSC multiple_string_structure string of one uncompressed mode-0 segment.
Bytes Mss(const char* language, const std::string& text, uint8_t compression = 0, uint8_t mode = 0) {
    // Counts come before what they count: one string, its three language letters, one segment,
    // then compression, mode and byte count. "eng" with "News" gives 01 65 6E 67 01 00 00 04 and
    // the four letters. The language needs three characters and the text at most 255 bytes.
    return Bytes{1, static_cast<uint8_t>(language[0]), static_cast<uint8_t>(language[1]),
                 static_cast<uint8_t>(language[2]), 1, compression, mode, static_cast<uint8_t>(text.size())} +
           Text(text);
}

// Each call builds a new parser and destroys it on return, so whatever one section passes on to
// the next, or to the assertions, has to live in the multiplex. The payload must begin with a
// pointer_field, and the multiplex and PID are set before the input starts.
void Feed(MpegTsMultiplexState& mux, const Bytes& payload, uint16_t pid) {
    File_Mpeg_Psi psi;
    psi.Multiplex = &mux;
    psi.Pid = pid;
    psi.AttachStreamStore(nullptr, nullptr, nullptr);
    psi.IsNestedParser = true;
    psi.StartInput(File__Base::kNone);
    psi.FeedBuffer(payload.data(), payload.size());
}

// A missing entry reads as "(none)" and thus differs from one stored with an empty text. The AC-3
// case without a component type relies on this to show that no channel count was stored.
std::u16string Get(const MpegTsInfoMap& infos, const char* name) {
    auto found = infos.find(name);
    return found != infos.end() ? std::u16string(found->second) : u"(none)";
}

// Each test starts with an empty multiplex, fills it through Feed() and then reads the stored
// results back. References and pointers from Mux(), Stream() and Program() point into the object
// Holder owns, so they dangle after the next Reset().
class MpegSi : public ::testing::Test {
protected:
    void SetUp() override {
        LibraryConfig::Instance().EnsureDefaults();
        Reset();
    }
    void Reset() {
        Holder = std::make_unique<MpegTsMultiplexState>();
        // Has to run before a section is fed or Stream() is called, because Stream() dereferences
        // the entry of its PID without a check.
        Holder->CreateStreams();
    }
    MpegTsMultiplexState& Mux() { return *Holder; }
    // Program 1 (map on 0x100) with PID 0x101 carrying these ES descriptors.
    void ProgramWith(const Bytes& esDescriptors, const Bytes& programDescriptors = {}, uint8_t type = 0x06) {
        // The association goes first: it is what announces PID 0x100 as the place of program 1's
        // map, which the next line sends there. The default stream type 0x06 names no format by
        // itself, so a format found later comes from the descriptors.
        Feed(Mux(), MakePatPayload(1, 0, 0, {{1, 0x100}}), 0);
        Feed(Mux(), MakePmtPayload(1, 0, 0x101, programDescriptors, {{type, 0x101, esDescriptors}}), 0x100);
    }
    MpegTsStream& Stream(uint16_t pid) { return *Mux().Streams[pid]; }
    // Gives null for a service that is not stored, so tests assert on the pointer before they read
    // through it.
    MpegTsProgram* Program(uint16_t transportStream, uint16_t number) { return Mux().FindProgram(transportStream, number); }

    std::unique_ptr<MpegTsMultiplexState> Holder;
};

// ---- Texts ----

TEST(MpegSiTexts, DatesTimesAndNumbers) {
    // The argument counts days from 1858-11-17. 65535 is the largest value of the 16-bit field,
    // and 55606 is 0xD936, the two date bytes that the event and time tests below send.
    EXPECT_EQ(FormatMjdDate(45218), u"1982-09-06");
    EXPECT_EQ(FormatMjdDate(15079), u"1900-03-01");
    EXPECT_EQ(FormatMjdDate(55606), u"2011-02-14");
    EXPECT_EQ(FormatMjdDate(65535), u"2038-04-22");
    EXPECT_EQ(FormatBcdTime(0x123456), u"12:34:56");
    EXPECT_EQ(FormatBcdTime(0x000509), u"00:05:09");
    EXPECT_EQ(FormatBcdTime(0x0A0000), u"A:00:00");  // no BCD: the nibble's own letter
    // Two bytes hold hours and minutes; the seconds are added as 00 so that the text has the same
    // form as a full time.
    EXPECT_EQ(FormatBcdHourMinute(0x0130), u"01:30:00");
    EXPECT_EQ(FormatBcdHourMinute(0x0905), u"09:05:00");
    // The eight BCD digits count units of 10 kHz: 1175725 times 10000 gives 11757250000 Hz.
    EXPECT_EQ(FormatBcdFrequency(0x01175725), u"11757250000");
    // The last digit is tenths of a degree, so 0192 reads 19.2 with the leading zero dropped. East
    // or west is not part of this value; the network test sees the letter added from the
    // descriptor's flag.
    EXPECT_EQ(FormatBcdOrbitalPosition(0x0192), u"19.2");
}

TEST(MpegSiTexts, DvbCharacterTablesAreDecodedWhateverTheLocale) {
    struct Case {
        const char* Name;
        Bytes Field;
        std::u16string Text;
    };
    // A first byte below 0x20 selects the table and gives no character. In the default table an
    // accent comes before its letter, so C2 'e' has to turn into 'e' followed by U+0301. Control
    // 0x8A becomes a line break, while 0x86 leaves no trace. For selector 0x13 the two bytes B5 E7
    // give a single replacement character.
    const Case cases[] = {
        {"default table, ASCII", Text("XYZ 1"), u"XYZ 1"},
        {"default table, euro and diacritic", {'5', 0xA4, ' ', 0xC2, 'e'}, u"5\u20AC e\u0301"},
        {"default table, line break control", {'a', 0x8A, 'b', 0x86}, u"a\nb"},
        {"ISO 8859-2 by 0x10 0x00 0x02", {0x10, 0x00, 0x02, 0xA3, 0xB9}, u"\u0141\u0161"},
        {"ISO 8859-9 by 0x05", {0x05, 'A', 0xDD}, u"A\u0130"},
        {"ISO 8859-5 by 0x01", {0x01, 0xB0, 0xD0}, u"\u0410\u0430"},
        {"ISO 8859-7 by 0x03", {0x03, 0xC1}, u"\u0391"},
        {"UCS-2 by 0x11", {0x11, 0x00, 'A', 0x04, 0x10}, u"A\u0410"},
        {"UTF-8 by 0x15", {0x15, 0xC3, 0xA9}, u"\u00E9"},
        {"three-byte selector cut short", {0x10, 0x00}, u""},
        {"a table not decoded here keeps ASCII", {0x13, 'T', 'V', 0xB5, 0xE7}, u"TV\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The length is passed along with the pointer because a field may contain zero bytes: in
        // the UCS-2 case the letter A is 00 41, and a terminated string would end there.
        EXPECT_EQ(DecodeDvbText(c.Field.data(), c.Field.size()), c.Text);
    }
}

TEST_F(MpegSi, MultipleStringStructures) {
    struct Case {
        const char* Name;
        Bytes Structure;
        const char16_t* Text;
    };
    // The leading 2 counts the strings; each then has its own language, segment count and byte
    // count (4 for "News", 9 for "Nouvelles").
    const Bytes two = Bytes{2, 'e', 'n', 'g', 1, 0, 0, 4} + Text("News") + Bytes{'f', 'r', 'e', 1, 0, 0, 9} + Text("Nouvelles");
    // Known languages shrink to two letters in lower case, while "xxx" stays as it is. A segment
    // of blanks keeps its language and an empty text. A nonzero compression or mode replaces the
    // text by a note, so the raw bytes do not appear as a name.
    const Case cases[] = {
        {"one English segment", Mss("ENG", "Hello"), u"en:Hello"},
        {"unknown language", Mss("xxx", "Hi"), u"xxx:Hi"},
        {"blank segment", Mss("eng", "   "), u"en:"},
        {"compressed", Mss("eng", "abc", 1), u"en:(Compressed)"},
        {"other mode", Mss("eng", "abc", 0, 0x12), u"en:(Encoded with mode=0x12)"},
        {"two strings", two, u"en:News - fr:Nouvelles"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Starts from an empty multiplex so that the name can come from this case's descriptor
        // alone and not from the one before.
        Reset();
        ProgramWith(Descriptor(0xA3, c.Structure));
        EXPECT_EQ(Get(Stream(0x101).Infos, "Name"), c.Text);
    }
}

// ---- DVB tables and descriptors ----

TEST_F(MpegSi, ServiceDescriptionNamesTheServicesOfTheAssociation) {
    ProgramWith({});
    const Bytes service = Descriptor(0x48, Bytes{0x01, 3} + Text("ABC") + Bytes{5} + Text("XYZ 1"));
    Bytes body = {0x00, 0x01, 0xFF};
    // The four set bits Loop12 puts before the length are not reserved in this table: they fall on
    // running_status and free_CA_mode. No expectation below depends on them.
    body = body + Bytes{0x00, 0x01, 0xFC} + Loop12(service);  // service 1
    body = body + Bytes{0x00, 0x02, 0xFC} + Loop12(service);  // service 2: not in the association table
    body = body + Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF};        // stuffing ends the loop
    Feed(Mux(), LongPayload(0x42, 1, body), 0x11);
    ASSERT_NE(Program(1, 1), nullptr);
    EXPECT_EQ(Get(Program(1, 1)->Infos, "ServiceName"), u"XYZ 1");
    EXPECT_EQ(Get(Program(1, 1)->Infos, "ServiceProvider"), u"ABC");
    EXPECT_EQ(Get(Program(1, 1)->Infos, "ServiceType"), u"digital television");
    // A description names services that the association table already listed but does not create
    // new ones, so service 2 stays unknown although its entry was well formed.
    EXPECT_EQ(Program(1, 2), nullptr);

    // A multilingual name later in the loop replaces the plain one.
    const Bytes multilingual =
        Descriptor(0x5D, Bytes{'e', 'n', 'g', 0, 3} + Text("One") + Bytes{'f', 'r', 'e', 0, 2} + Text("Un"));
    // Both descriptors stand in the same loop, the plain one first, so the result shows which is
    // applied last. The version is raised to 1 because table and extension are the same as before.
    Feed(Mux(), LongPayload(0x42, 1, Bytes{0x00, 0x01, 0xFF, 0x00, 0x01, 0xFC} + Loop12(service + multilingual), 1),
         0x11);
    EXPECT_EQ(Get(Program(1, 1)->Infos, "ServiceName"), u"en:One - fr:Un");
    // The provider lengths in the multilingual descriptor are 0, and these empty texts replace the
    // earlier "ABC" as well.
    EXPECT_EQ(Get(Program(1, 1)->Infos, "ServiceProvider"), u"en: - fr:");
}

TEST_F(MpegSi, EventInformationKeepsEventsWithTheirTexts) {
    ProgramWith({});
    const Bytes shortEvent = Descriptor(0x4D, Bytes{'g', 'e', 'r', 11} + Text("Nachrichten") + Bytes{5} + Text("Heute"));
    // Each pair is a genre byte and a user byte. 0x14 splits into group 1, entry 4 (comedy), and
    // 0x20 into group 2, entry 0 (news/current affairs).
    const Bytes content = Descriptor(0x54, {0x14, 0x00, 0x20, 0x00});
    auto event = [&](uint16_t id, uint8_t running, const Bytes& descriptors) {
        // After the id come the start, D9 36 for 2011-02-14 and 20 05 00 for the time, then the
        // duration 01 30 00. Running status fills the top three bits of the next byte, above the
        // length of the descriptors.
        return Bytes{static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), 0xD9, 0x36, 0x20, 0x05, 0x00, 0x01, 0x30,
                     0x00} +
               Bytes{static_cast<uint8_t>((running << 5) | (descriptors.size() >> 8)), static_cast<uint8_t>(descriptors.size())} +
               descriptors;
    };
    const Bytes head = {0x00, 0x63, 0x00, 0x01, 0x00, 0x4E};  // transport_stream_id 99: ignored for table 0x4E
    Feed(Mux(), LongPayload(0x4E, 1, head + event(5, 4, shortEvent + content) + event(6, 0, {})), 0x12);
    // The section names transport stream 99, yet its events are looked up under 1, the id from the
    // association table.
    const MpegTsProgram* program = Program(1, 1);
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->DvbEvents.count(0x4E), 1u);
    // Events are keyed by table id and then by event id. at() throws on a missing key, hence the
    // check on 0x4E before it.
    const DvbEvent& e = program->DvbEvents.at(0x4E).at(5);
    EXPECT_EQ(e.StartTime, u"UTC 2011-02-14 20:05:00");
    EXPECT_EQ(e.Duration, u"01:30:00");
    EXPECT_EQ(e.RunningStatus, u"Running");
    EXPECT_EQ(e.Name, u"de:Nachrichten");
    EXPECT_EQ(e.Text, u"de:Heute");
    EXPECT_EQ(e.Content, u"comedy, news/current affairs");
    EXPECT_TRUE(program->DvbEventsChanged);
    EXPECT_TRUE(Mux().ServicesChanged);
    EXPECT_EQ(program->DvbEvents.at(0x4E).at(6).RunningStatus, u"");

    // Another transport stream's events are kept under its own id; status 5 is reserved.
    const Bytes other = {0x00, 0x07, 0x00, 0x01, 0x00, 0x60};
    Feed(Mux(), LongPayload(0x60, 1, other + event(9, 5, {})), 0x12);
    // Unlike a service description, an event table does create its program: no association ever
    // named transport stream 7.
    ASSERT_NE(Program(7, 1), nullptr);
    EXPECT_EQ(Program(7, 1)->DvbEvents.at(0x60).at(9).RunningStatus, u"Reserved");

    // A schedule of weeks does not grow the description without bound.
    for (int section = 0; section < 40; ++section) {
        Bytes many = head;
        // The ids run from 1000 to 1799 without a repeat, so 800 different events are offered and
        // the stored count has to stop at the limit.
        for (int k = 0; k < 20; ++k) many = many + event(static_cast<uint16_t>(1000 + section * 20 + k), 1, {});
        Feed(Mux(), LongPayload(0x50, 1, many, static_cast<uint8_t>(section)), 0x12);
    }
    EXPECT_EQ(Program(1, 1)->DvbEvents.at(0x50).size(), kMaxEventsPerTable);
}

TEST_F(MpegSi, TimeTablesAndTimeOffsets) {
    // The first time received sets the start and each later one moves the end, so two sections
    // give a span from 20:05:00 to 21:00:59.
    Feed(Mux(), ShortSection(0x70, {0xD9, 0x36, 0x20, 0x05, 0x00}), 0x14);
    Feed(Mux(), ShortSection(0x70, {0xD9, 0x36, 0x21, 0x00, 0x59}), 0x14);
    EXPECT_EQ(Mux().DurationStart, u"UTC 2011-02-14 20:05:00");
    EXPECT_EQ(Mux().DurationEnd, u"UTC 2011-02-14 21:00:59");
    EXPECT_TRUE(Mux().DurationEndChanged);

    // The byte after the country holds a 6-bit region, a reserved bit and the sign. 0x02 is region
    // 0 with a positive offset; 0x0B is region 2 with a negative one, which gives the key "DEU
    // (2)" and -03:30. The seven zeros are the time of change and the next offset.
    const Bytes offsets = Descriptor(0x58, Bytes{'D', 'E', 'U', 0x02, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0} +
                                               Bytes{'D', 'E', 'U', 0x0B, 0x03, 0x30, 0, 0, 0, 0, 0, 0, 0});
    // This table carries a UTC time ahead of its offsets, so it moves the end of the span too, to
    // 22:00:00. The last four bytes take the place of the CRC and count in the section length.
    Feed(Mux(), ShortSection(0x73, Bytes{0xD9, 0x36, 0x22, 0x00, 0x00} + Loop12(offsets) + Bytes{1, 2, 3, 4}), 0x14);
    EXPECT_EQ(Mux().CountryTimeZones.at(u"DEU"), u"+01:00:00");
    EXPECT_EQ(Mux().CountryTimeZones.at(u"DEU (2)"), u"-03:30:00");
    EXPECT_EQ(Mux().DurationEnd, u"UTC 2011-02-14 22:00:00");
}

TEST_F(MpegSi, NetworkInformationReadsItsFirstTransportStream) {
    // Four bytes of frequency and two of orbital position in BCD, then 0x81, whose top bit means
    // east: hence "19.2E".
    const Bytes satellite = Descriptor(0x43, {0x01, 0x17, 0x57, 0x25, 0x01, 0x92, 0x81, 0x02, 0x75, 0x00, 0x03});
    Bytes body = Loop12(Descriptor(0x40, Text("Net")));
    Bytes entries = Bytes{0x00, 0x05, 0x00, 0x31} + Loop12(satellite);
    entries = entries + Bytes{0x00, 0x06, 0x00, 0x01} + Loop12(satellite);
    body = body + Loop12(entries);
    Feed(Mux(), LongPayload(0x40, 0x3001, body), 0x10);
    EXPECT_EQ(Mux().NetworkName, u"Net");
    // This name is looked up from the original network id 0x0031 of the first entry, not from the
    // network id 0x3001 in the section header.
    EXPECT_EQ(Mux().OriginalNetworkName, u"Hispasat \u2013 VIA DIGITAL");
    EXPECT_EQ(Get(Mux().TransportStreams.at(5).Infos, "Frequency"), u"11757250000");
    EXPECT_EQ(Get(Mux().TransportStreams.at(5).Infos, "OrbitalPosition"), u"19.2E");
    EXPECT_EQ(Mux().TransportStreams.count(6), 0u);
}

TEST_F(MpegSi, ElementaryStreamDescriptorsOfProgramMaps) {
    // 0x10 holds type 2, a subtitle page, in its upper five bits and magazine 0 in the lower
    // three. Magazine 0 stands for 8, so with page 0x88 the sub-stream is number 888.
    ProgramWith(Descriptor(0x56, {'d', 'e', 'u', 0x10, 0x88}));
    ASSERT_EQ(Stream(0x101).SubStreamInfos.count(888), 1u);
    EXPECT_EQ(Get(Stream(0x101).SubStreamInfos.at(888), "Language"), u"de");
    EXPECT_EQ(Get(Stream(0x101).SubStreamInfos.at(888), "Format"), u"Teletext Subtitle");
    EXPECT_EQ(Stream(0x101).FormatDescriptorTag, 0x56);

    Reset();  // the same teletext descriptor at program level stores nothing
    ProgramWith({}, Descriptor(0x56, {'d', 'e', 'u', 0x10, 0x88}));
    EXPECT_TRUE(Stream(0x101).SubStreamInfos.empty());

    Reset();
    // Two entries of eight bytes: language, subtitling type, composition page and ancillary page.
    // Their languages are joined in the order of the entries.
    ProgramWith(Descriptor(0x59, {'g', 'e', 'r', 0x10, 0, 1, 0, 1, 'e', 'n', 'g', 0x10, 0, 2, 0, 2}));
    EXPECT_EQ(Get(Stream(0x101).Infos, "Language"), u"de / en");
    EXPECT_EQ(Get(Stream(0x101).Infos, "Format"), u"DVB Subtitle");
    EXPECT_EQ(Stream(0x101).DescriptorStreamKind, static_cast<uint32_t>(Stream_Text));

    struct Case {
        const char* Name;
        Bytes Descriptors;
        const char* Field;
        const char16_t* Value;
    };
    // For tag 0x81, 0x08 has sampling code 0 (48000), 0x30 has bit rate code 12 (256 kbit/s), and
    // 0x0F has channel code 7, three front and two surround channels, so 5. For 0x6A, a top bit of
    // 1 in the flags announces the component type; without it the tag alone still gives the
    // format. The partial transport stream's rate is 10 units of 400 bit/s.
    const Case cases[] = {
        {"AC-3 flags only", Descriptor(0x6A, {0x00}), "Format", u"AC-3"},
        {"AC-3 flags only: codec", Descriptor(0x6A, {0x00}), "Codec", u"AC3+"},
        {"AC-3 flags only: no channels", Descriptor(0x6A, {0x00}), "Channel(s)", u"(none)"},
        {"AC-3 with component type", Descriptor(0x6A, {0x80, 0x05}), "Channel(s)", u"6+"},
        {"E-AC-3", Descriptor(0x7A, {0x80, 0x82}), "Format", u"E-AC-3"},
        {"AAC profile", Descriptor(0x7C, {0x58, 0x00}), "Format_Profile", u"HE-AAC@L2 / LC@L2"},
        {"component language", Descriptor(0x50, Bytes{0xF1, 0x01, 0x02, 'f', 'r', 'e'} + Text("Film")), "Language", u"fr"},
        {"ATSC AC-3 sampling", Descriptor(0x81, {0x08, 0x30, 0x0F}), "SamplingRate", u"48000"},
        {"ATSC AC-3 bit rate", Descriptor(0x81, {0x08, 0x30, 0x0F}), "BitRate", u"256000"},
        {"ATSC AC-3 channels", Descriptor(0x81, {0x08, 0x30, 0x0F}), "Channel(s)", u"5"},
        {"partial transport stream", Descriptor(0x63, {0xC0, 0x00, 0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), "OverallBitRate_Maximum", u"4000"},
        {"service location keeps an earlier language",
         Descriptor(0x0A, {'f', 'r', 'e', 0}) + Descriptor(0xA1, {0xE1, 0x01, 1, 0x81, 0xE1, 0x01, 'e', 'n', 'g'}), "Language", u"fr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Reset();
        ProgramWith(c.Descriptors);
        EXPECT_EQ(Get(Stream(0x101).Infos, c.Field), c.Value);
    }
    Reset();
    ProgramWith(Descriptor(0x81, {0x08, 0x30, 0x0F}));
    EXPECT_EQ(Stream(0x101).FormatDescriptorTag, 0x81);
}

// ---- ATSC tables and SCTE 35 ----

TEST_F(MpegSi, AtscGuideChannelsEventsAndTime) {
    Feed(Mux(), MakePatPayload(1, 0, 0, {{3, 0x100}}), 0);
    // Master guide: EIT-0 on 0x1D00, event ETT-5 on 0x1E05, a table type that opens nothing.
    auto entry = [](uint16_t type, uint16_t pid) {
        // Eleven bytes an entry: table type, PID behind three reserved bits, version, a four-byte
        // size and an empty descriptor loop.
        return Bytes{static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type), static_cast<uint8_t>(0xE0 | (pid >> 8)),
                     static_cast<uint8_t>(pid), 0xE0, 0, 0, 0, 0, 0xF0, 0x00};
    };
    Bytes mgt = Bytes{0x00, 0x00, 0x03} + entry(0x0100, 0x1D00) + entry(0x0205, 0x1E05) + entry(0x0001, 0x1E01);
    mgt = mgt + Bytes{0xF0, 0x00};
    Feed(Mux(), LongPayload(0xC7, 0, mgt), 0x1FFB);
    EXPECT_EQ(Stream(0x1E05).Kind, 2);
    EXPECT_NE(Stream(0x1E05).FindTableFilter(0xCC), nullptr);
    // The text table's type 0x0205 is stored as 0x0105, the type of the event table with the same
    // number 5, so that texts and events share one key.
    EXPECT_EQ(Stream(0x1E05).AtscTableType, 0x0105);
    EXPECT_EQ(Stream(0x1D00).AtscTableType, 0x0100);
    EXPECT_NE(Stream(0x1D00).FindTableFilter(0xCB), nullptr);
    EXPECT_EQ(Stream(0x1E01).Kind, 0);

    // Virtual channels 7-0 (the transport stream itself) and 7-1 (program 3), with a long name.
    auto channel = [](uint16_t major, uint16_t minor, uint16_t program, const Bytes& descriptors) {
        // The short name is seven UTF-16 units, 14 bytes in all; "KABC" uses four and zeros fill
        // the rest, which must not show up in the service name.
        Bytes c = {0, 'K', 0, 'A', 0, 'B', 0, 'C', 0, 0, 0, 0, 0, 0};
        // Four reserved bits, then ten bits each for major and minor number: channel 7-1 becomes
        // 0xF01C01.
        const uint32_t numbers = 0xF00000u | (static_cast<uint32_t>(major) << 10) | minor;
        c = c + Bytes{static_cast<uint8_t>(numbers >> 16), static_cast<uint8_t>(numbers >> 8), static_cast<uint8_t>(numbers)};
        c = c + Bytes{0x04, 0, 0, 0, 0, 0x00, 0x01, static_cast<uint8_t>(program >> 8), static_cast<uint8_t>(program)};
        c = c + Bytes{0x0D, 0xC2, 0x00, 0x05};  // flags, service_type 2, source_id 5
        return c + Bytes{static_cast<uint8_t>(0xFC | (descriptors.size() >> 8)), static_cast<uint8_t>(descriptors.size())} +
               descriptors;
    };
    const Bytes longName = Descriptor(0xA0, Mss("eng", "News"));
    // Program number 0xFFFF belongs to no program, so channel 7-0 is stored on the transport
    // stream itself. Its minor number 0 is left out of the text, "7" rather than "7-0".
    Bytes vct = Bytes{0x00, 0x02} + channel(7, 0, 0xFFFF, {}) + channel(7, 1, 3, longName) + Bytes{0xFC, 0x00};
    Feed(Mux(), LongPayload(0xC8, 1, vct), 0x1FFB);
    EXPECT_EQ(Get(Mux().TransportStreams.at(1).Infos, "ServiceChannel"), u"7");
    EXPECT_EQ(Get(Mux().TransportStreams.at(1).Infos, "ServiceName"), u"KABC");
    ASSERT_NE(Program(1, 3), nullptr);
    EXPECT_EQ(Get(Program(1, 3)->Infos, "ServiceChannel"), u"7-1");
    EXPECT_EQ(Get(Program(1, 3)->Infos, "ServiceType"), u"Digital television");
    EXPECT_EQ(Get(Program(1, 3)->Infos, "ServiceName"), u"en:News");

    // An event of source 5 with its caption services; a second descriptor keeps the first language.
    const Bytes captions = Descriptor(0x86, {0xC2, 'e', 'n', 'g', 0xC1, 0x3F, 0xFF, 's', 'p', 'a', 0x40, 0x3F, 0xFF});
    const Bytes again = Descriptor(0x86, {0xC1, 'f', 'r', 'e', 0xC1, 0x3F, 0xFF});
    const Bytes title = Mss("eng", "Show");
    const Bytes descriptors = captions + again;
    // Event id 1 sits behind two reserved bits, the start is 0x3E8 = 1000 GPS seconds, and the
    // length 0x0E4D is 3661 seconds, hence 01:01:01.
    Bytes eit = {0x00, 0x01, 0xC0, 0x01, 0x00, 0x00, 0x03, 0xE8, 0xC0, 0x0E, 0x4D, static_cast<uint8_t>(title.size())};
    eit = eit + title + Bytes{static_cast<uint8_t>(0xF0 | (descriptors.size() >> 8)), static_cast<uint8_t>(descriptors.size())} +
          descriptors;
    // The event is filed under 0x0100 because the master guide gave PID 0x1D00 that type, so the
    // guide has to be fed before this section.
    Feed(Mux(), LongPayload(0xCB, 5, eit), 0x1D00);
    const AtscEvent& event = Mux().AtscSources.at(5).Events.at(0x0100).at(1);
    EXPECT_EQ(event.GpsStartTime, 1000u);
    EXPECT_EQ(event.Duration, u"01:01:01");
    EXPECT_EQ(event.Title, u"en:Show");
    EXPECT_EQ(event.CaptionServices.at(1), u"eng");
    EXPECT_EQ(event.CaptionServices.at(0x81), u"spa");

    // System time 0 with no leap seconds is the GPS epoch.
    Feed(Mux(), LongPayload(0xCD, 0, {0x00, 0, 0, 0, 0, 0, 0, 0}), 0x1FFB);
    EXPECT_EQ(Mux().DurationStart, u"UTC 1980-01-06 00:00:00");
}

TEST_F(MpegSi, SpliceInformationIsReadToItsEnd) {
    // time_signal with a splice_command_length of 0xFFF, then a segmentation descriptor.
    const Bytes segmentation = Descriptor(0x02, {'C', 'U', 'E', 'I', 0, 0, 0, 1, 0x80, 0xAA, 0xBB});
    Bytes body = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xF6, 0xFE, 0x00, 0x00, 0x00, 0x00};
    body = body + Bytes{0x00, static_cast<uint8_t>(segmentation.size())} + segmentation + Bytes{1, 2, 3, 4};
    Bytes section = {0xFC, static_cast<uint8_t>(0x30 | (body.size() >> 8)), static_cast<uint8_t>(body.size())};
    section = section + body;
    // The parser is built here rather than through Feed() because the result is read from its own
    // status bits, which would be gone once Feed() returned.
    File_Mpeg_Psi psi;
    psi.Multiplex = &Mux();
    psi.AttachStreamStore(nullptr, nullptr, nullptr);
    psi.IsNestedParser = true;
    psi.StartInput(File__Base::kNone);
    const Bytes payload = Bytes{0x00} + section;
    psi.FeedBuffer(payload.data(), payload.size());
    EXPECT_TRUE(psi.StatusBits[IsFilled]);
    EXPECT_TRUE(psi.StatusBits[IsAccepted]);
}

// ---- Against ffprobe ----

TEST(MpegSiFfmpeg, ServiceNamesOfAnFfmpegTransportStream) {
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0 || std::system("ffprobe -version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    }
    LibraryConfig::Instance().EnsureDefaults();
    const TempFolder folder("mpeg_si");
    const std::string ts = folder.Path("named.ts");
    const std::string make = "ffmpeg -v error -y -f lavfi -i sine=duration=1 -c:a mp2 -metadata service_name='Kanal Eins' "
                             "-metadata service_provider='Sender AG' -f mpegts '" + ts + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const std::string probe = folder.Path("probe.txt");
    const std::string ask = "ffprobe -v error -show_entries program_tags=service_name,service_provider -of flat '" + ts +
                            "' > '" + probe + "'";
    ASSERT_EQ(std::system(ask.c_str()), 0);
    std::map<std::string, std::string> expected;
    {
        std::ifstream lines(probe);
        std::string line;
        while (std::getline(lines, line)) {
            const size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            std::string value = line.substr(eq + 1);
            if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
            // The key is what lies between the last dot before '=' and the '=' itself, so dots
            // within the value do no harm: a line ending in `tags.service_name="Kanal Eins"` is
            // stored under service_name.
            expected[line.substr(line.rfind('.', eq) + 1, eq - line.rfind('.', eq) - 1)] = value;
        }
    }
    ASSERT_EQ(expected.size(), 2u);

    std::ifstream in(ts, std::ios::binary);
    const Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    MpegTsMultiplexState mux;
    mux.CreateStreams();
    std::map<uint16_t, bool> fed;
    // A PID counts as a table PID once another table has announced it. A packet that comes before
    // its announcement is passed over and gets its turn in a later pass.
    for (int pass = 0; pass < 3; ++pass) {
        for (size_t at = 0; at + 188 <= data.size(); at += 188) {
            const uint8_t* packet = data.data() + at;
            const uint16_t pid = static_cast<uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]);
            // Takes one packet per PID, one with payload_unit_start set, since there the payload
            // begins with the pointer_field that Feed() expects. The section must therefore fit
            // into a single packet.
            if (!(packet[1] & 0x40) || fed[pid] || !(pid == 0 || mux.Streams[pid]->Kind == 2)) continue;
            size_t offset = 4;
            // The adaptation field is one length byte plus that many bytes: a length of 7 moves
            // the payload from offset 4 to 12. If it fills the packet there is no payload, and the
            // PID stays open for a later packet.
            if (packet[3] & 0x20) offset += 1 + packet[4];
            if (offset >= 188) continue;
            Feed(mux, Bytes(packet + offset, packet + 188), pid);
            fed[pid] = true;
        }
    }
    const auto& programs = mux.TransportStreams.at(mux.TransportStreamId).Programs;
    ASSERT_EQ(programs.size(), 1u);
    const MpegTsInfoMap& infos = programs.begin()->second.Infos;
    EXPECT_EQ(WoxLib::WideText(Get(infos, "ServiceName")), WoxLib::WideText::FromUtf8(expected["service_name"]));
    EXPECT_EQ(WoxLib::WideText(Get(infos, "ServiceProvider")), WoxLib::WideText::FromUtf8(expected["service_provider"]));
    EXPECT_EQ(Get(infos, "ServiceType"), u"digital television");
}

}  // namespace
