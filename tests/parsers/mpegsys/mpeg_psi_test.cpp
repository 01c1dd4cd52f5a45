// The table parser over a bare multiplex: section framing (pointer field, stuffing, CRC,
// lengths), the program association and program map bookkeeping of programs and PIDs,
// the program stream map, and the MPEG-2 systems descriptors; then the sections of an
// ffmpeg transport stream against ffprobe.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/library_config.h"
#include "parsers/mpeg4/file_mpeg4_descriptors.h"
#include "parsers/mpegsys/file_mpeg_psi.h"
#include "parsers/mpegsys/mpeg_stream_types.h"
#include "parsers/mpegsys/mpegts_multiplex.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/ts_writer.h"

using namespace LumoraLib;
using namespace QuillonFixtures;

namespace {

using Bytes = std::vector<uint8_t>;

struct Outcome {
    bool Accepted;
    bool Filled;
    bool Finished;
};

// One payload unit of a table PID (or one program_stream_map body), fed to a fresh table
// parser as the system stream parsers feed it.
Outcome FeedPayload(MpegTsMultiplexState& mux, const Bytes& payload, bool fromTransportStream, uint16_t pid) {
    File_Mpeg_Psi psi;
    psi.Multiplex = &mux;
    psi.FromTransportStream = fromTransportStream;
    psi.Pid = pid;
    psi.AttachStreamStore(nullptr, nullptr, nullptr);
    psi.IsNestedParser = true;
    psi.StartInput(File__Base::kNone);
    psi.FeedBuffer(payload.data(), payload.size());
    return {static_cast<bool>(psi.StatusBits[IsAccepted]), static_cast<bool>(psi.StatusBits[IsFilled]),
            static_cast<bool>(psi.StatusBits[IsFinished])};
}

class MpegPsi : public ::testing::Test {
protected:
    void SetUp() override {
        LibraryConfig::Instance().EnsureDefaults();
        ResetMultiplex();
    }

    Outcome Feed(const Bytes& payload, uint16_t pid = 0) { return FeedPayload(Mux(), payload, true, pid); }

    MpegTsStream& Stream(uint16_t pid) { return *Mux().Streams[pid]; }
    MpegTsProgram* Program(uint16_t number) { return Mux().FindProgram(Mux().TransportStreamId, number); }
    std::u16string Info(uint16_t pid, const char* name) {
        auto found = Stream(pid).Infos.find(name);
        return found != Stream(pid).Infos.end() ? std::u16string(found->second) : u"(none)";
    }

    // A fresh multiplex, as before the first packet.
    void ResetMultiplex() {
        Holder = std::make_unique<MpegTsMultiplexState>();
        Holder->CreateStreams();
    }
    MpegTsMultiplexState& Mux() { return *Holder; }

    std::unique_ptr<MpegTsMultiplexState> Holder;
};

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Stuffing(size_t n) { return Bytes(n, 0xFF); }

Bytes Registration(const char* four) {
    return {0x05, 0x04, static_cast<uint8_t>(four[0]), static_cast<uint8_t>(four[1]), static_cast<uint8_t>(four[2]),
            static_cast<uint8_t>(four[3])};
}

Bytes Language(const char* three, uint8_t audioType = 0) {
    return {0x0A, 0x04, static_cast<uint8_t>(three[0]), static_cast<uint8_t>(three[1]),
            static_cast<uint8_t>(three[2]), audioType};
}

// ---- Section framing ----

TEST_F(MpegPsi, PatWithProgramAndNetworkPidThenStuffing) {
    const Outcome o = Feed(MakePatPayload(1, 0, 0, {{1, 0x100}, {0, 0x10}}) + Stuffing(40));
    EXPECT_TRUE(o.Accepted);
    EXPECT_TRUE(o.Filled);
    ASSERT_TRUE(Mux().HasPat);
    EXPECT_EQ(Mux().TransportStreamId, 1);

    MpegTsStream& pmt = Stream(0x100);
    EXPECT_EQ(pmt.Kind, 2);
    EXPECT_TRUE(pmt.SearchingPayloadStart);
    ASSERT_NE(pmt.FindTableFilter(0x02), nullptr);
    EXPECT_FALSE(pmt.FindTableFilter(0x02)->AcceptAnyExtension);
    ASSERT_EQ(pmt.FindTableFilter(0x02)->Extensions.count(1), 1u);
    EXPECT_EQ(pmt.FindTableFilter(0x02)->Extensions.at(1).Version, 0xFF);
    EXPECT_EQ(pmt.ProgramNumbers, std::vector<uint16_t>{1});

    MpegTsStream& network = Stream(0x10);
    EXPECT_EQ(network.Kind, 2);
    EXPECT_EQ(network.FindTableFilter(0x00), nullptr);
    EXPECT_EQ(network.FindTableFilter(0x02), nullptr);
    for (unsigned table : {0x01u, 0x03u, 0x40u, 0xFFu}) EXPECT_NE(network.FindTableFilter(table), nullptr) << table;

    EXPECT_EQ(Mux().TransportStreams.at(1).PendingPmtCount, 1);
    ASSERT_NE(Program(1), nullptr);
    EXPECT_EQ(Program(1)->PmtPid, 0x100);
    EXPECT_EQ(Program(0), nullptr);  // the network PID is no program
}

TEST_F(MpegPsi, RejectedSectionsLeaveTheMultiplexAlone) {
    struct Case {
        const char* Name;
        Bytes Payload;
        bool Rejected;
    };
    Bytes badCrc = MakePatPayload(1, 0, 0, {{1, 0x100}});
    badCrc.back() ^= 0x01;
    Bytes pointerPastData = MakePatPayload(1, 0, 0, {{1, 0x100}});
    pointerPastData[0] = 0xB0;
    // Long form with section_length 6 (less than the 5 header bytes and the CRC) and 7.
    const Bytes length6 = {0x00, 0x00, 0xB0, 0x06, 0x00, 0x01, 0xC1, 0x00, 0x00};
    Bytes length7 = {0x00, 0xB0, 0x07, 0x00, 0x01, 0xC1};
    const uint32_t crc = MpegSectionCrc32(length7.data(), length7.size());
    for (int shift = 24; shift >= 0; shift -= 8) length7.push_back(static_cast<uint8_t>(crc >> shift));
    length7.insert(length7.begin(), 0x00);
    // A short-form time and date section is not CRC-checked; table 0xC1 is, whatever its form.
    const Bytes tdt = {0x00, 0x70, 0x70, 0x05, 0xE7, 0x2A, 0x12, 0x34, 0x57};
    const Bytes c1 = {0x00, 0xC1, 0x30, 0x05, 0x01, 0x02, 0x03, 0x04, 0x05};
    const Case cases[] = {
        {"wrong CRC", badCrc, true},
        {"section_length 6", length6, true},
        {"section_length 7", length7, false},
        {"short-form TDT", tdt, false},
        {"table 0xC1 with a wrong CRC", c1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        MpegTsMultiplexState mux;
        mux.CreateStreams();
        const Outcome o = FeedPayload(mux, c.Payload, true, 0);
        EXPECT_EQ(o.Finished && !o.Accepted, c.Rejected);
        if (!c.Rejected) {
            EXPECT_TRUE(o.Filled);
        }
        EXPECT_FALSE(mux.HasPat);
        EXPECT_EQ(mux.Streams[0x100]->Kind, 0);
    }
    // A pointer_field beyond the data: the whole payload is the tail of an earlier section.
    Feed(pointerPastData);
    EXPECT_FALSE(Mux().HasPat);
}

TEST_F(MpegPsi, SectionsBackToBackAndCutAcrossFeeds) {
    Bytes pmt = MakePmtPayload(1, 0, 0x101, {}, {{0x02, 0x101, {}}});
    pmt.erase(pmt.begin());  // no second pointer_field
    const Outcome o = Feed(MakePatPayload(1, 0, 0, {{1, 0x100}}) + pmt);
    EXPECT_TRUE(o.Filled);
    EXPECT_EQ(Stream(0x101).Kind, 1);

    // A section continued in the next packet's payload: the parser waits for the rest.
    MpegTsMultiplexState mux;
    mux.CreateStreams();
    const Bytes pat = MakePatPayload(9, 0, 0, {{1, 0x100}, {2, 0x200}});
    File_Mpeg_Psi psi;
    psi.Multiplex = &mux;
    psi.AttachStreamStore(nullptr, nullptr, nullptr);
    psi.IsNestedParser = true;
    psi.StartInput(File__Base::kNone);
    for (size_t cut = 0; cut < pat.size(); cut += 5) {
        const size_t n = std::min<size_t>(5, pat.size() - cut);
        EXPECT_FALSE(mux.HasPat) << cut;
        psi.FeedBuffer(pat.data() + cut, n);
    }
    EXPECT_TRUE(mux.HasPat);
    EXPECT_EQ(mux.TransportStreams.at(9).Programs.size(), 2u);
}

// ---- Programs and PIDs ----

TEST_F(MpegPsi, ProgramMapRegistersStreamsAndOpensServiceInformation) {
    Feed(MakePatPayload(1, 0, 0, {{1, 0x100}}));
    for (uint16_t pid : {0x10, 0x11, 0x12, 0x14, 0x1FFB}) EXPECT_EQ(Stream(pid).Kind, 0) << pid;
    Feed(MakePmtPayload(1, 0, 0x101, {}, {{0x02, 0x102, {}}, {0x81, 0x101, {}}}), 0x100);

    ASSERT_NE(Program(1), nullptr);
    EXPECT_EQ(Program(1)->ElementaryPids, (std::vector<uint16_t>{0x101, 0x102}));
    EXPECT_TRUE(Program(1)->HasPmt);
    EXPECT_EQ(Mux().PendingStreamCount, 2);
    EXPECT_EQ(Mux().TransportStreams.at(1).PendingPmtCount, 0);
    EXPECT_EQ(Stream(0x101).Kind, 1);
    EXPECT_EQ(Info(0x101, "CodecID"), u"129");
    EXPECT_EQ(Info(0x102, "CodecID"), u"2");
    EXPECT_TRUE(Stream(0x101).IsPcrPid);
    EXPECT_TRUE(Stream(0x101).SearchingFirstPcr);
    EXPECT_EQ(Mux().PcrPidUsers.at(0x101), 1);
    for (uint16_t pid : {0x10, 0x11, 0x12, 0x14, 0x1FFB}) EXPECT_EQ(Stream(pid).Kind, 2) << pid;
    EXPECT_NE(Stream(0x12).FindTableFilter(0x4E), nullptr);
    EXPECT_NE(Stream(0x14).FindTableFilter(0x73), nullptr);

    // A new version changes the format on 0x102: the old output stream is queued for
    // removal, the stream counted once, the PCR PID's user still one program.
    Stream(0x102).StreamKind = Stream_Video;
    Stream(0x102).StreamPos = 4;
    Feed(MakePmtPayload(1, 1, 0x101, {}, {{0x87, 0x102, {}}, {0x81, 0x101, {}}}), 0x100);
    EXPECT_EQ(Stream(0x102).StreamType, 0x87);
    EXPECT_EQ(Info(0x102, "CodecID"), u"135");
    EXPECT_EQ(Mux().StreamsToRemove[Stream_Video], std::vector<uint64_t>{4});
    EXPECT_EQ(Mux().PendingStreamCount, 2);
    EXPECT_EQ(Mux().PcrPidUsers.at(0x101), 1);
    EXPECT_EQ(Program(1)->ElementaryPids, (std::vector<uint16_t>{0x101, 0x102}));

    // A stream left out of the next version leaves the program.
    Stream(0x101).StreamKind = Stream_Audio;
    Stream(0x101).StreamPos = 0;
    Feed(MakePmtPayload(1, 2, 0x102, {}, {{0x87, 0x102, {}}}), 0x100);
    EXPECT_EQ(Program(1)->ElementaryPids, std::vector<uint16_t>{0x102});
    EXPECT_TRUE(Program(1)->PmtChanged);
    EXPECT_EQ(Mux().StreamsToRemove[Stream_Audio], std::vector<uint64_t>{0});
    EXPECT_EQ(Stream(0x101).Kind, 0);
    EXPECT_EQ(Mux().PcrPidUsers.count(0x101), 0u);
    EXPECT_EQ(Mux().PcrPidUsers.at(0x102), 1);
}

TEST_F(MpegPsi, ProgramAssociationVersionsAddAndRemovePrograms) {
    Feed(MakePatPayload(1, 0, 0, {{1, 0x100}, {2, 0x200}}));
    Feed(MakePmtPayload(1, 0, 0x101, {}, {{0x02, 0x101, {}}}), 0x100);
    EXPECT_EQ(Mux().TransportStreams.at(1).PendingPmtCount, 1);

    // The same programs in a new version: counted once, listed once.
    Feed(MakePatPayload(1, 1, 0, {{1, 0x100}, {2, 0x200}}));
    EXPECT_EQ(Mux().TransportStreams.at(1).PendingPmtCount, 1);
    EXPECT_EQ(Stream(0x100).ProgramNumbers, std::vector<uint16_t>{1});
    Feed(MakePmtPayload(2, 0, 0x201, {}, {{0x03, 0x201, {}}}), 0x200);
    EXPECT_EQ(Mux().TransportStreams.at(1).PendingPmtCount, 0);

    // Program 1 is gone from the next version: it and the PIDs only it used are removed.
    Stream(0x101).StreamKind = Stream_Video;
    Stream(0x101).StreamPos = 0;
    Feed(MakePatPayload(1, 2, 0, {{2, 0x200}}));
    EXPECT_EQ(Program(1), nullptr);
    EXPECT_EQ(Stream(0x101).Kind, 0);
    EXPECT_EQ(Mux().StreamsToRemove[Stream_Video], std::vector<uint64_t>{0});
    EXPECT_TRUE(Stream(0x100).ProgramNumbers.empty());
    EXPECT_EQ(Stream(0x100).FindTableFilter(0x02)->Extensions.count(1), 0u);
    EXPECT_EQ(Mux().PendingStreamCount, 1);

    // Another transport stream: every program of the old one goes first.
    Feed(MakePatPayload(5, 0, 0, {{9, 0x300}}));
    EXPECT_EQ(Mux().TransportStreamId, 5);
    EXPECT_TRUE(Mux().TransportStreams.at(1).Programs.empty());
    EXPECT_EQ(Stream(0x201).Kind, 0);
    EXPECT_EQ(Mux().TransportStreams.at(5).PendingPmtCount, 1);
    EXPECT_EQ(Mux().PendingStreamCount, 0);
}

TEST_F(MpegPsi, ProgramMapBeforeAnyAssociationKeepsItsCountUnset) {
    Feed(MakePmtPayload(1, 0, 0x1FFF, {}, {{0x02, 0x101, {}}}), 0x100);
    EXPECT_EQ(Mux().TransportStreams.at(0xFFFF).PendingPmtCount, -1);
    EXPECT_EQ(Stream(0x101).Kind, 1);
    EXPECT_TRUE(Mux().PcrPidUsers.empty());
    // A damaged map (its entry cut by the section's end) removes nothing.
    Bytes cut = MakePmtPayload(1, 1, 0x1FFF, {}, {{0x03, 0x105, Language("fre")}});
    cut[3] = static_cast<uint8_t>(cut[3] - 3);  // section_length three short: the CRC no longer matches
    Feed(cut, 0x100);
    EXPECT_EQ(Stream(0x101).Kind, 1);
}

TEST_F(MpegPsi, SpliceStreamsNeedTheCueingRegistration) {
    Feed(MakePatPayload(1, 0, 0, {{1, 0x100}, {2, 0x200}}));
    Feed(MakePmtPayload(1, 0, 0x1FFF, Registration("CUEI"), {{0x86, 0x1F0, {}}}), 0x100);
    Feed(MakePmtPayload(2, 0, 0x1FFF, {}, {{0x86, 0x2F0, {}}}), 0x200);
    EXPECT_EQ(Stream(0x1F0).Kind, 2);
    EXPECT_NE(Stream(0x1F0).FindTableFilter(0xFC), nullptr);
    EXPECT_EQ(std::u16string(Program(1)->Infos.at("SCTE35_PID")), u"496");
    ASSERT_TRUE(Program(1)->Scte35);
    EXPECT_EQ(Program(1)->Scte35->Pid, 0x1F0);
    EXPECT_EQ(Stream(0x2F0).Kind, 1);
    EXPECT_EQ(Info(0x2F0, "CodecID"), u"134");
}

// ---- Program stream map ----

TEST_F(MpegPsi, ProgramStreamMapEntries) {
    MpegTsMultiplexState mux;
    mux.CreateStreams(256);
    Bytes entries = {0x02, 0xE0, 0x00, 0x06};
    entries = entries + Language("fre");  // descriptors of a program stream map are passed over
    entries = entries + Bytes{0x03, 0xC0, 0x00, 0x00};
    // The extension entry with an info too short for its pseudo-descriptor: it must not
    // eat into the next entry.
    entries = entries + Bytes{0xEA, 0xFD, 0x00, 0x02, 0x99, 0x00};
    entries = entries + Bytes{0x81, 0xBD, 0x00, 0x00};
    // The map length claims 4 bytes more: the CRC_32 after the entries looks like one.
    const uint16_t mapLength = static_cast<uint16_t>(entries.size() + 4);
    Bytes body = {0x80, 0xFF, 0x00, 0x00, static_cast<uint8_t>(mapLength >> 8), static_cast<uint8_t>(mapLength)};
    body = body + entries + Bytes{0x1B, 0xE1, 0x00, 0x00};
    FeedPayload(mux, body, false, 0);
    EXPECT_EQ(mux.Streams[0xE0]->StreamType, 0x02);
    EXPECT_EQ(mux.Streams[0xE0]->Infos.count("Language"), 0u);
    EXPECT_EQ(std::u16string(mux.Streams[0xE0]->Infos.at("CodecID")), u"2");
    EXPECT_EQ(mux.Streams[0xC0]->StreamType, 0x03);
    EXPECT_EQ(mux.Streams[0xFD]->StreamType, 0xEA);
    EXPECT_EQ(mux.Streams[0xBD]->StreamType, 0x81);
    EXPECT_EQ(mux.Streams[0xE1]->StreamType, 0xFF);

    // Shorter than its CRC: nothing read, nothing wraps.
    MpegTsMultiplexState tiny;
    tiny.CreateStreams(256);
    FeedPayload(tiny, {0x80, 0xFF}, false, 0);
    for (const auto& stream : tiny.Streams) EXPECT_EQ(stream->StreamType, 0xFF);
}

// ---- Descriptors ----

class MpegDescriptors : public MpegPsi {
protected:
    // The descriptors in the ES_info loop of PID 0x101 of program 1.
    MpegTsStream& Describe(const Bytes& descriptors, uint8_t streamType = 0x02) {
        Feed(MakePatPayload(1, 0, 0, {{1, 0x100}}));
        Feed(MakePmtPayload(1, 0, 0x101, {}, {{streamType, 0x101, descriptors}}), 0x100);
        return Stream(0x101);
    }
};

TEST_F(MpegDescriptors, VideoAndAudioStreamDescriptors) {
    Describe({0x02, 0x03, 0x18, 0x48, 0x5F});
    EXPECT_EQ(Info(0x101, "FrameRate"), u"25.000");
    EXPECT_EQ(Info(0x101, "Format_Version"), u"Version 2");
    EXPECT_EQ(Info(0x101, "Colorimetry"), u"4:2:0");
    EXPECT_EQ(Info(0x101, "Format_Profile"), u"Main@Main");
    EXPECT_EQ(Info(0x101, "Codec_Profile"), u"Main@Main");

    ResetMultiplex();
    Describe({0x02, 0x03, 0x98, 0x48, 0x5F});  // multiple_frame_rate_flag set
    EXPECT_EQ(Info(0x101, "FrameRate"), u"(none)");

    ResetMultiplex();
    Describe({0x02, 0x01, 0x1C});  // MPEG-1 only: Main@Low, 4:2:0
    EXPECT_EQ(Info(0x101, "Format_Version"), u"Version 1");
    EXPECT_EQ(Info(0x101, "Format_Profile"), u"Main@Low");

    ResetMultiplex();
    Describe({0x03, 0x01, 0x68}, 0x03);
    EXPECT_EQ(Info(0x101, "Codec"), u"MPA1L2");
    EXPECT_EQ(Info(0x101, "Format"), u"MPEG Audio");
    EXPECT_EQ(Info(0x101, "Format_Version"), u"Version 1");
    EXPECT_EQ(Info(0x101, "Format_Profile"), u"Layer 2");
    EXPECT_EQ(Info(0x101, "BitRate_Mode"), u"VBR");
}

TEST_F(MpegDescriptors, LanguageBitRateAvcAndMpeg4Audio) {
    struct Case {
        Bytes Descriptors;
        const char* Field;
        const char16_t* Value;
    };
    const Case cases[] = {
        {Language("fre"), "Language", u"fr"},
        {Language("xyz"), "Language", u"xyz"},
        {Language("fre") + Bytes{}, "Language_More", u"(none)"},
        {Language("deu", 2), "Language_More", u"Hearing impaired"},
        {{0x0A, 0x08, 'f', 'r', 'e', 0x00, 'd', 'e', 'u', 0x00}, "Language", u"fr"},  // first entry only
        {{0x0E, 0x03, 0xFF, 0xFF, 0xFF}, "BitRate_Maximum", u"1677721200"},
        {{0x28, 0x04, 100, 0x00, 41, 0x3F}, "Format_Profile", u"High@L4.1"},
        {{0x28, 0x04, 77, 0x00, 30, 0x3F}, "Format_Profile", u"Main@L3.0"},
        {{0x1C, 0x01, 0x52}, "Format_Profile", u"LC@L3"},
        // An unknown tag is skipped and the next one read.
        {Bytes{0x99, 0x02, 0x01, 0x02} + Language("fre"), "Language", u"fr"},
        // A descriptor running past the loop ends it: the first one stands, nothing after.
        {Language("fre") + Bytes{0x0A, 0xC8, 0x03, 0x01, 0x68}, "Language", u"fr"},
        {Language("fre") + Bytes{0x0A, 0xC8, 0x03, 0x01, 0x68}, "Codec", u"(none)"},
        // Two damaged descriptors spend the loop's trust: the good one after them is not read.
        {Bytes{0x0E, 0x01, 0xFF, 0x0E, 0x01, 0xFF} + Language("fre"), "Language", u"(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Field << " " << c.Descriptors.size());
        ResetMultiplex();
        Describe(c.Descriptors);
        EXPECT_EQ(Info(0x101, c.Field), c.Value);
    }
}

TEST_F(MpegDescriptors, RegistrationsAndConditionalAccess) {
    Feed(MakePatPayload(1, 0, 0, {{1, 0x100}}));
    Feed(MakePmtPayload(1, 0, 0x101, Registration("HDMV"),
                        {{0x15, 0x101, Registration("KLVA")},
                         {0x15, 0x102, Registration("KLVA")},
                         {0x81, 0x103, Registration("BSSD")},
                         {0x06, 0x104, Registration("AC-3")}}),
         0x100);
    EXPECT_EQ(Program(1)->RegistrationFormatIdentifier, 0x48444D56u);
    EXPECT_EQ(std::u16string(Program(1)->Infos.at("KLVA_PID")), u"257 / 258");
    EXPECT_EQ(Stream(0x101).RegistrationFormatIdentifier, 0x4B4C5641u);
    EXPECT_EQ(Stream(0x103).RegistrationFormatIdentifier, 0u);
    EXPECT_EQ(Stream(0x104).RegistrationFormatIdentifier, 0x41432D33u);

    // The conditional access table names a PID: a table PID unless it is known already.
    const Bytes cat = MakeLongSection(0x01, 0xFFFF, 0, {0x09, 0x04, 0x00, 0x01, 0xE1, 0x01, 0x09, 0x04, 0x00, 0x02, 0xE3, 0x00});
    Feed(Bytes{0x00} + cat, 1);
    EXPECT_EQ(Stream(0x101).Kind, 1);
    EXPECT_EQ(Stream(0x300).Kind, 2);
    EXPECT_EQ(Stream(0x300).TableFilters.size(), 256u);
    EXPECT_EQ(Stream(0x300).FindTableFilter(0x01), nullptr);
}

// An IOD_descriptor carrying an initial object descriptor with one ES_Descriptor
// (ES_ID `esId`, AAC decoder configuration, SL configuration) under IOD_label `label`.
Bytes IodDescriptor(uint8_t label, uint16_t esId) {
    const Bytes es = {static_cast<uint8_t>(esId >> 8), static_cast<uint8_t>(esId), 0x00,
                      0x04, 0x0D, 0x40, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                      0x06, 0x01, 0x02};
    Bytes iod = {0x00, 0x4F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x03, static_cast<uint8_t>(es.size())};
    iod = iod + es;
    Bytes payload = {0x11, label, 0x02, static_cast<uint8_t>(iod.size())};
    payload = payload + iod;
    Bytes descriptor = {0x1D, static_cast<uint8_t>(payload.size())};
    return descriptor + payload;
}

TEST_F(MpegDescriptors, InitialObjectDescriptorsHandTheirStreamToTheTransportStream) {
    for (uint8_t label : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "label " << int(label));
        ResetMultiplex();
        Feed(MakePatPayload(1, 0, 0, {{1, 0x100}}));
        Feed(MakePmtPayload(1, 0, 0x101, IodDescriptor(label, 1), {{0x0F, 0x101, {0x1F, 0x03, 0x00, 0x01, 0x00}}}),
             0x100);
        EXPECT_EQ(Stream(0x101).EsId, 1);
        EXPECT_TRUE(Stream(0x101).IsSlPacketized);
        const auto& sl = Mux().TransportStreams.at(1).SlStreams;
        ASSERT_EQ(sl.count(1), 1u);
        ASSERT_TRUE(sl.at(1).Config);
        const SlConfig* first = sl.at(1).Config.get();
        // The map repeats in a new version: a label that names a known ES_ID is not read
        // again; another label is, and replaces the entry.
        Feed(MakePmtPayload(1, 1, 0x101, IodDescriptor(label, 1), {{0x0F, 0x101, {}}}), 0x100);
        ASSERT_TRUE(sl.at(1).Config);
        EXPECT_EQ(sl.at(1).Config.get() == first, label == 1);
    }
}

// ---- Against ffprobe ----

std::string ShellQuote(const std::string& s) { return "'" + s + "'"; }

TEST(MpegPsiFfmpeg, SectionsOfAnFfmpegTransportStreamGiveWhatFfprobeShows) {
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0 || std::system("ffprobe -version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    }
    LibraryConfig::Instance().EnsureDefaults();
    const TempFolder folder("mpeg_psi");
    const std::string ts = folder.Path("two_programs.ts");
    const std::string make =
        "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=1 -f lavfi -i sine=duration=1 "
        "-f lavfi -i sine=frequency=500:duration=1 -map 0:v -map 1:a -map 2:a -c:v mpeg2video -c:a:0 mp2 "
        "-c:a:1 ac3 -program program_num=3:title=First:st=0:st=1 -program program_num=7:title=Second:st=2 "
        "-metadata:s:a:0 language=fre -f mpegts " + ShellQuote(ts);
    ASSERT_EQ(std::system(make.c_str()), 0);
    // ffprobe's view, in its flat form: each program's number, PMT and PCR PIDs, then the
    // codec and PID of each of its streams.
    const std::string probe = folder.Path("probe.txt");
    const std::string ask = "ffprobe -v error -show_entries program=program_num,pmt_pid,pcr_pid:stream=id,codec_name "
                            "-of flat " + ShellQuote(ts) + " > " + ShellQuote(probe);
    ASSERT_EQ(std::system(ask.c_str()), 0);

    std::ifstream in(ts, std::ios::binary);
    const Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    MpegTsMultiplexState mux;
    mux.CreateStreams();
    std::map<uint16_t, bool> fed;
    // Two passes: the program association names the program map PIDs.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t at = 0; at + 188 <= data.size(); at += 188) {
            const uint8_t* packet = data.data() + at;
            const uint16_t pid = static_cast<uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]);
            const bool wanted = pid == 0 || (mux.Streams[pid]->Kind == 2 && pid >= 0x20);
            if (!(packet[1] & 0x40) || !wanted || fed[pid]) continue;
            size_t offset = 4;
            if (packet[3] & 0x20) offset += 1 + packet[4];
            if (offset >= 188) continue;
            FeedPayload(mux, Bytes(packet + offset, packet + 188), true, pid);
            fed[pid] = true;
        }
    }

    std::string expected, got;
    {
        std::ifstream lines(probe);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("programs.", 0) == 0) expected += line + "\n";
        }
    }
    std::map<std::string, std::string> codecOf = {{"MPEG Video", "mpeg2video"}, {"MPEG Audio", "mp2"}, {"AC-3", "ac3"}};
    size_t p = 0;
    for (const auto& [number, program] : mux.TransportStreams.at(mux.TransportStreamId).Programs) {
        const std::string prefix = "programs.program." + std::to_string(p++) + ".";
        got += prefix + "program_num=" + std::to_string(number) + "\n";
        got += prefix + "pmt_pid=" + std::to_string(program.PmtPid) + "\n";
        got += prefix + "pcr_pid=" + std::to_string(program.PcrPid) + "\n";
        size_t k = 0;
        for (uint16_t pid : program.ElementaryPids) {
            const MpegTsStream& stream = *mux.Streams[pid];
            char id[16];
            std::snprintf(id, sizeof id, "0x%x", pid);
            const std::string format = NameStreamTypeFormat(stream.StreamType, stream.RegistrationFormatIdentifier);
            const std::string streamPrefix = prefix + "streams.stream." + std::to_string(k++) + ".";
            got += streamPrefix + "codec_name=\"" + (codecOf.count(format) ? codecOf[format] : format) + "\"\n";
            got += streamPrefix + "id=\"" + id + "\"\n";
        }
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(std::u16string(mux.Streams[0x101]->Infos.at("Language")), u"fr");
    EXPECT_EQ(mux.TransportStreams.at(mux.TransportStreamId).PendingPmtCount, 0);
}

}  // namespace
