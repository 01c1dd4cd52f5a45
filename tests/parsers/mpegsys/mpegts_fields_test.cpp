// The description of a transport stream from its tables: streams per PID with their
// formats and identities, Menu streams per program in program order, the PCR duration,
// streams removed when a new program map drops them; and ffmpeg files against ffprobe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>

#include "engine/file_config.h"
#include "parsers/mpegsys/file_mpegts.h"
#include "tests/fixtures/aac_writer.h"
#include "tests/fixtures/ac3_writer.h"
#include "tests/fixtures/avc_writer.h"
#include "tests/fixtures/piece_feed.h"
#include "tests/fixtures/ts_writer.h"
#include "tests/parsers/mxf/gxf_lxf_test_support.h"

using namespace GxfLxfTest;
using namespace QuillonFixtures;

namespace {

using Bytes = std::vector<uint8_t>;

TsPacketDesc Section(uint16_t pid, const Bytes& payload) {
    TsPacketDesc packet;
    packet.pid = pid;
    packet.payloadStart = true;
    packet.payload = payload;
    return packet;
}

// The start of a PES packet of that stream_id, with a PTS.
TsPacketDesc Pes(uint16_t pid, uint8_t streamId, uint64_t pcr = ~0ULL) {
    TsPacketDesc packet;
    packet.pid = pid;
    packet.payloadStart = true;
    packet.payload = {0x00, 0x00, 0x01, streamId, 0x00, 0x00, 0x80, 0x80, 0x05, 0x21, 0x00, 0x01, 0x00, 0x01};
    packet.payload.resize(150, 0x55);
    if (pcr != ~0ULL) packet.pcr = pcr;
    return packet;
}

Bytes Layout(const std::vector<TsPacketDesc>& packets) {
    std::vector<std::vector<uint8_t>> made;
    for (const TsPacketDesc& p : packets) made.push_back(MakeTsPacket(p));
    // Eight packets in a row are needed before the stream is taken as one.
    for (int k = 0; k < 8; ++k) made.push_back(MakeTsPacket(TsPacketDesc{}));
    return LayOutTsPackets(made, 0, 0);
}

struct Parsed {
    std::unique_ptr<FileConfig> Config = std::make_unique<FileConfig>();
    std::unique_ptr<File_MpegTs> Parser = std::make_unique<File_MpegTs>();
    Description Desc;
};

// Fed in packet-sized chunks, with a refresh after each as the engine does; a jump is served
// by passing the chunks before its target.
std::unique_ptr<Parsed> Parse(const Bytes& data, bool forceMenu = false, float parseSpeed = 1.0f) {
    LibraryConfig::Instance().EnsureDefaults();
    LibraryConfig::Instance().SetParseSpeed(parseSpeed);
    auto run = std::make_unique<Parsed>();
    if (forceMenu) run->Config->SetOption(WoxLib::WideText(u"file_mpegts_forcemenu"), WoxLib::WideText(u"1"));
    run->Parser->AttachStreamStore(run->Config.get(), nullptr, nullptr);
    run->Parser->StartInput(data.size());
    for (size_t at = 0; at < data.size() && !run->Parser->StatusBits[IsFinished]; at += 188) {
        const size_t n = std::min<size_t>(188, data.size() - at);
        run->Parser->FeedBuffer(data.data() + at, n);
        if (run->Parser->StatusBits[IsUpdated]) run->Parser->RunUpdate();
    }
    run->Parser->FinalizeInput();
    run->Desc = DescribeParser(*run->Parser);
    LibraryConfig::Instance().SetParseSpeed(1.0f);
    return run;
}

TEST(MpegTsFields, StreamsAndMenusFromTheTables) {
    // One program, no service information: no Menu stream unless asked for.
    const std::vector<TsPacketDesc> single = {
        Section(0, MakePatPayload(1, 0, 0, {{1, 0x100}})),
        Section(0x100, MakePmtPayload(1, 0, 0x101, {}, {{0x02, 0x101, {}}, {0x03, 0x102, {0x0A, 0x04, 'f', 'r', 'e', 0}}})),
        Pes(0x101, 0xE0, 27000000),
        Pes(0x102, 0xC0),
        Pes(0x101, 0xE0, 27000000 + 27000000 * 2),
    };
    auto plain = Parse(Layout(single));
    ASSERT_TRUE(plain->Parser->StatusBits[IsAccepted]);
    const Description& d = plain->Desc;
    EXPECT_EQ(d.General("Format"), "MPEG-TS");
    EXPECT_EQ(d.General("ID"), "1");
    ASSERT_EQ(d.Count(Stream_Video), 1u);
    ASSERT_EQ(d.Count(Stream_Audio), 1u);
    EXPECT_EQ(d.Video("Format"), "MPEG Video");
    EXPECT_EQ(d.Video("ID"), "257");
    EXPECT_EQ(d.Video("ID/String"), "257 (0x101)");
    EXPECT_EQ(d.Video("MenuID"), "1");
    EXPECT_EQ(d.Audio("Format"), "MPEG Audio");
    EXPECT_EQ(d.Audio("Language"), "fr");
    EXPECT_EQ(d.Count(Stream_Menu), 0u);
    EXPECT_EQ(d.General("Duration"), "2000");
    EXPECT_EQ(d.General("Delay"), "1000.000000");

    auto forced = Parse(Layout(single), true);
    ASSERT_EQ(forced->Desc.Count(Stream_Menu), 1u);
    EXPECT_EQ(forced->Desc.Get(Stream_Menu, 0, "ID"), "256");
    EXPECT_EQ(forced->Desc.Get(Stream_Menu, 0, "MenuID"), "1");
    EXPECT_EQ(forced->Desc.Get(Stream_Menu, 0, "List"), "257 / 258");
    EXPECT_EQ(forced->Desc.Get(Stream_Menu, 0, "Format"), "MPEG Video / MPEG Audio");
    EXPECT_EQ(forced->Desc.Get(Stream_Menu, 0, "Delay"), "1000.000000");

    // Two programs, maps in the opposite order, sharing PID 0x101.
    const std::vector<TsPacketDesc> two = {
        Section(0, MakePatPayload(1, 0, 0, {{9, 0x200}, {2, 0x100}})),
        Section(0x200, MakePmtPayload(9, 0, 0x1FFF, {}, {{0x02, 0x101, {}}, {0x81, 0x201, {}}})),
        Section(0x100, MakePmtPayload(2, 0, 0x1FFF, {}, {{0x02, 0x101, {}}})),
        Pes(0x101, 0xE0),
        Pes(0x201, 0xBD),
    };
    auto both = Parse(Layout(two));
    ASSERT_EQ(both->Desc.Count(Stream_Menu), 2u);
    EXPECT_EQ(both->Desc.Get(Stream_Menu, 0, "MenuID"), "2");
    EXPECT_EQ(both->Desc.Get(Stream_Menu, 1, "MenuID"), "9");
    EXPECT_EQ(both->Desc.Get(Stream_Menu, 1, "List"), "257 / 513");
    EXPECT_EQ(both->Desc.Video("MenuID"), "9 / 2");
    EXPECT_EQ(both->Desc.Audio("Format"), "AC-3");

    // A stream type no table knows (0x24) stays a stream, of the kind its PES stream_id tells,
    // with its stream type as codec and no format; a private stream_id gives no kind.
    const std::vector<TsPacketDesc> unknown = {
        Section(0, MakePatPayload(1, 0, 0, {{1, 0x100}})),
        Section(0x100, MakePmtPayload(1, 0, 0x101, {}, {{0x24, 0x101, {}}, {0x03, 0x102, {}}, {0x2D, 0x103, {}}})),
        Pes(0x101, 0xE0),
        Pes(0x102, 0xC0),
        Pes(0x103, 0xBD),
    };
    auto kept = Parse(Layout(unknown), true);
    ASSERT_EQ(kept->Desc.Count(Stream_Video), 1u) << kept->Desc.Text();
    EXPECT_EQ(kept->Desc.Video("CodecID"), "36");
    EXPECT_EQ(kept->Desc.Video("Format"), "");
    EXPECT_EQ(kept->Desc.Video("ID"), "257");
    EXPECT_EQ(kept->Desc.Audio("Format"), "MPEG Audio");
    EXPECT_EQ(kept->Desc.Get(Stream_Menu, 0, "List_StreamKind"), "1 / 2 / ");
    EXPECT_EQ(kept->Desc.Get(Stream_Menu, 0, "Format"), " / MPEG Audio / ");
}

TEST(MpegTsFields, ServicesAndTheirEventGuide) {
    // A service description and a present/following event of program 1.
    Bytes sdt = MakeLongSection(0x42, 1, 0, {0x00, 0x01, 0xFF, 0x00, 0x01, 0xFC, 0xF0, 0x0D, 0x48, 0x0B, 0x01, 0x03,
                                             'A', 'B', 'C', 0x05, 'X', 'Y', 'Z', ' ', '1'});
    sdt.insert(sdt.begin(), 0x00);
    const Bytes eventLoop = {0x4D, 0x15, 'g', 'e', 'r', 11, 'N', 'a', 'c', 'h', 'r', 'i', 'c', 'h', 't', 'e', 'n',
                             5, 'H', 'e', 'u', 't', 'e', 0x54, 0x02, 0x14, 0x00};
    Bytes eitBody = {0x00, 0x01, 0x00, 0x01, 0x00, 0x4E, 0x00, 0x05, 0xD9, 0x36, 0x20, 0x05, 0x00, 0x01, 0x30, 0x00,
                     0x80, static_cast<uint8_t>(eventLoop.size())};
    for (uint8_t b : eventLoop) eitBody.push_back(b);
    Bytes eit = MakeLongSection(0x4E, 1, 0, eitBody);
    eit.insert(eit.begin(), 0x00);
    const std::vector<TsPacketDesc> packets = {
        Section(0, MakePatPayload(1, 0, 0, {{1, 0x100}})),
        Section(0x100, MakePmtPayload(1, 0, 0x1FFF, {}, {{0x02, 0x101, {}}})),
        Pes(0x101, 0xE0),
        Section(0x11, sdt),
        Section(0x12, eit),
        Pes(0x101, 0xE0),
    };
    auto run = Parse(Layout(packets));
    const Description& d = run->Desc;
    ASSERT_EQ(d.Count(Stream_Menu), 1u);
    EXPECT_EQ(d.Get(Stream_Menu, 0, "ServiceName"), "XYZ 1");
    EXPECT_EQ(d.Get(Stream_Menu, 0, "ServiceProvider"), "ABC");
    EXPECT_EQ(d.Get(Stream_Menu, 0, "ServiceType"), "digital television");
    EXPECT_EQ(d.Get(Stream_Menu, 0, "ID"), "256");
    // The guide's entries are fields of their own, named by start time.
    EXPECT_EQ(U8(run->Parser->GetFieldByName(Stream_Menu, 0, "UTC 2011-02-14 20:05:00")),
              "de:Nachrichten / de:Heute / comedy /  / 01:30:00 / Running");
    EXPECT_EQ(d.Get(Stream_Menu, 0, "Chapters_Pos_End"),
              std::to_string(std::stoul(d.Get(Stream_Menu, 0, "Chapters_Pos_Begin")) + 1));
}

TEST(MpegTsFields, ASectionEndingInThePacketThatStartsTheNextIsRead) {
    // A program map of 40 streams (205 bytes) over two packets; the second packet starts the
    // next section after the first one's last bytes.
    std::vector<PmtEntry> entries;
    for (uint16_t k = 0; k < 40; ++k) entries.push_back({0x03, static_cast<uint16_t>(0x200 + k), {}});
    const Bytes pmt = MakePmtPayload(1, 0, 0x1FFF, {}, entries);  // pointer_field 0 first
    ASSERT_GT(pmt.size(), 184u);
    TsPacketDesc first = Section(0x100, Bytes(pmt.begin(), pmt.begin() + 184));
    const Bytes rest(pmt.begin() + 184, pmt.end());
    Bytes second = {static_cast<uint8_t>(rest.size())};
    second.insert(second.end(), rest.begin(), rest.end());
    const Bytes next = MakePmtPayload(1, 0, 0x1FFF, {}, entries);
    second.insert(second.end(), next.begin() + 1, next.begin() + 20);  // the start of a repeat
    std::vector<TsPacketDesc> packets = {Section(0, MakePatPayload(1, 0, 0, {{1, 0x100}})), first,
                                         Section(0x100, second)};
    packets.push_back(Pes(0x227, 0xC0));  // the last stream of the map
    auto run = Parse(Layout(packets));
    ASSERT_EQ(run->Desc.Count(Stream_Audio), 1u);
    EXPECT_EQ(run->Desc.Audio("ID"), std::to_string(0x227));
}

TEST(MpegTsFields, PcrsOutsideTheAdaptationFieldOrGoingBackGiveNoDuration) {
    // An adaptation field too short for a PCR carries none, whatever its flag says.
    std::vector<TsPacketDesc> shortField = {Section(0, MakePatPayload(1, 0, 0, {{1, 0x100}})),
                                            Section(0x100, MakePmtPayload(1, 0, 0x101, {}, {{0x02, 0x101, {}}}))};
    for (int k = 0; k < 4; ++k) {
        TsPacketDesc packet = Pes(0x101, 0xE0, 27000000ULL * k);
        packet.adaptationLengthOverride = 5;
        shortField.push_back(packet);
    }
    EXPECT_EQ(Parse(Layout(shortField))->Desc.General("Duration"), "");

    // A clock that goes back between the first and the last PCR.
    std::vector<TsPacketDesc> back = {Section(0, MakePatPayload(1, 0, 0, {{1, 0x100}})),
                                      Section(0x100, MakePmtPayload(1, 0, 0x101, {}, {{0x02, 0x101, {}}})),
                                      Pes(0x101, 0xE0, 27000000ULL * 100), Pes(0x101, 0xE0, 27000000ULL * 5)};
    const std::string duration = Parse(Layout(back))->Desc.General("Duration");
    EXPECT_TRUE(duration.empty() || duration[0] != '-') << duration;
}

TEST(MpegTsFields, ANewProgramMapVersionRemovesTheStreamsItDrops) {
    const std::vector<TsPacketDesc> packets = {
        Section(0, MakePatPayload(1, 0, 0, {{1, 0x100}})),
        Section(0x100, MakePmtPayload(1, 0, 0x1FFF, {}, {{0x02, 0x101, {}}, {0x03, 0x102, {}}})),
        Pes(0x101, 0xE0),
        Pes(0x102, 0xC0),
        Section(0x100, MakePmtPayload(1, 1, 0x1FFF, {}, {{0x02, 0x101, {}}})),
        Pes(0x101, 0xE0),
    };
    auto run = Parse(Layout(packets));
    EXPECT_EQ(run->Desc.Count(Stream_Video), 1u);
    EXPECT_EQ(run->Desc.Count(Stream_Audio), 0u);
    EXPECT_EQ(run->Desc.Video("ID"), "257");
}

TEST(MpegTsFields, AQuickParseJumpsToTheEndAndMeasuresTheWholeDuration) {
    // 36 MiB of stream, a PCR every 100 packets: more than the begin scan of 1 MiB and the
    // end scan of 32 MiB together, so a quick parse passes over the middle.
    std::vector<TsPacketDesc> packets = {
        Section(0, MakePatPayload(1, 0, 0, {{1, 0x100}})),
        Section(0x100, MakePmtPayload(1, 0, 0x101, {}, {{0x02, 0x101, {}}})),
    };
    constexpr int kPackets = 200000;
    for (int k = 0; k < kPackets; ++k) {
        if (k % 100 == 0) {
            packets.push_back(Pes(0x101, 0xE0, 2700000ULL * (k / 100)));  // 0.1 s apart
        } else {
            TsPacketDesc filler;
            filler.pid = 0x101;
            filler.payload.assign(184, 0x55);
            packets.push_back(filler);
        }
    }
    const Bytes data = Layout(packets);
    const uint64_t savedOffset = LibraryConfig::Instance().GetMpegTsMaximumOffset();
    LibraryConfig::Instance().SetMpegTsMaximumOffset(1 << 20);
    auto quick = Parse(data, false, 0.5f);
    LibraryConfig::Instance().SetMpegTsMaximumOffset(savedOffset);
    const std::string span = "199900";  // 1999 PCR steps of 100 ms
    EXPECT_EQ(quick->Desc.General("Duration"), span);
    EXPECT_EQ(quick->Desc.Video("Format"), "MPEG Video");
    EXPECT_LT(quick->Parser->BytesParsedTotal, data.size() - (2u << 20));  // the middle was passed over
    auto whole = Parse(data);
    EXPECT_EQ(whole->Desc.General("Duration"), span);
}

TEST(MpegTsFields, TheEndScanReadsFartherBackOnlyForAStreamItMissed) {
    // 36 MiB: two MPEG video PIDs, a PES packet with a PTS and a PCR every 100 packets on the
    // first, 10 ms apart (so that no duration limit ends the begin scan); the second stops
    // `quietBytes` before the end. The end scan first reads 2 MiB of the
    // end: where the second PID shows no time stamp there, it reads again from 8 MiB back.
    // Each time the quick description is the one a whole read gives, from far fewer bytes. A
    // begin limit of 8 MiB leaves less than the largest end scan after it: the jump is made all
    // the same. With no begin limit (-1) the begin scan runs to 32 MiB before the end, past
    // which a read takes it: the jump to the end scan is still made. A program map whose
    // version changes in the last mebibyte (and is repeated all along, so that the end scan
    // read again meets both versions) fills the description again in the end scan, which
    // must not jump once more.
    auto make = [](uint64_t quietBytes, bool mapChanges) {
        const auto map = [](uint8_t version) {
            return Section(0x100, MakePmtPayload(1, version, 0x101, {}, {{0x02, 0x101, {}}, {0x02, 0x102, {}}}));
        };
        std::vector<TsPacketDesc> packets = {Section(0, MakePatPayload(1, 0, 0, {{1, 0x100}})), map(0)};
        constexpr int kPackets = 200000;
        const int quietFrom = kPackets - static_cast<int>(quietBytes / 188);
        const int lastMebibyte = kPackets - (1 << 20) / 188;
        for (int k = 0; k < kPackets; ++k) {
            const uint64_t pts = 900ULL * static_cast<uint64_t>(k / 100);
            const uint16_t pid = k % 100 == 0 ? 0x101 : k % 100 == 50 && k < quietFrom ? 0x102 : 0;
            if (mapChanges && k % 5000 == 25) {
                packets.push_back(map(k < lastMebibyte ? 0 : 1));
                continue;
            }
            TsPacketDesc packet;
            packet.pid = 0x101;
            packet.payload.assign(184, 0x55);
            if (pid != 0) {
                packet.pid = pid;
                packet.payloadStart = true;
                packet.payload = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x80, 0x05,
                                  static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E)), static_cast<uint8_t>(pts >> 22),
                                  static_cast<uint8_t>(((pts >> 14) & 0xFE) | 1), static_cast<uint8_t>(pts >> 7),
                                  static_cast<uint8_t>(((pts << 1) & 0xFE) | 1)};
                packet.payload.resize(150, 0x55);
                if (pid == 0x101) packet.pcr = pts * 300;
            }
            packets.push_back(packet);
        }
        return Layout(packets);
    };
    const uint64_t savedOffset = LibraryConfig::Instance().GetMpegTsMaximumOffset();
    struct Case {
        uint64_t beginLimit;
        uint64_t quietBytes;
        bool mapChanges;
        uint64_t mostFed;  // the begin scan, what the end scan read and a read of 64 KiB each
    };
    const uint64_t none = ~0ULL;
    const uint64_t mib = 1 << 20;
    // The quick read in 64 KiB reads, its jumps served up to a few more than it makes.
    const auto quickRead = [](const Bytes& data) {
        LibraryConfig::Instance().SetParseSpeed(0.5f);
        FileConfig config;
        File_MpegTs parser;
        parser.AttachStreamStore(&config, nullptr, nullptr);
        const uint64_t fed = FeedQuickly(parser, data, 0x10000, 8);
        return std::make_pair(AllFieldsText(parser), fed);
    };
    for (const Case& c : {Case{mib, mib, false, (1 + 2 + 1) * mib}, Case{mib, 4 * mib, false, (1 + 2 + 8 + 1) * mib},
                          Case{mib, 4 * mib, true, (1 + 2 + 8 + 1) * mib}, Case{8 * mib, mib, false, (8 + 2 + 1) * mib},
                          Case{none, mib, false, (4 + 2 + 1) * mib}}) {
        SCOPED_TRACE("begin limit " + std::to_string(c.beginLimit) + ", quiet for the last " +
                     std::to_string(c.quietBytes) + " bytes" + (c.mapChanges ? ", the map changing" : ""));
        const Bytes data = make(c.quietBytes, c.mapChanges);
        LibraryConfig::Instance().SetMpegTsMaximumOffset(c.beginLimit);
        const auto [quick, fed] = quickRead(data);
        const auto [whole, all] = DescribeAtSpeed<File_MpegTs>(1.0f, data);
        EXPECT_EQ(all, data.size());
        EXPECT_LT(fed, c.mostFed);
        EXPECT_EQ(quick, whole);
        EXPECT_NE(quick.find("Duration=19990\n"), std::string::npos) << quick;  // 1999 steps of 10 ms
    }
    LibraryConfig::Instance().SetMpegTsMaximumOffset(savedOffset);
}

TEST(MpegTsFields, TheBeginScanEndsWhenItsStreamsAndServicesAreDescribed) {
    // 90,000 packets (16.9 MB) read with a begin limit of 8 MiB: one program whose audio on PID
    // 0x101 is one frame per PES packet every 100 packets (21.3 ms apart, a PCR on each), the
    // tables repeated (association and map every 500 packets, service description every
    // 2000), null packets between. ADTS AAC is described after 128 frames (2.4 MB): with a
    // service description that announces no events, seen whole and once more, the begin scan
    // ends there. One announcing events whose event table comes only after 5.6 MB, or whose
    // second section comes after 3.8 MB, is read until they are there (the events to the
    // begin limit, as nothing tells when they are all there). AC-3, whose statistics count
    // every frame given, has the file read over the spans it always had: here all of it in
    // one pass, every frame counted.
    constexpr int kPackets = 90000;
    const Bytes service = {0x00, 0x01, 0xFC, 0xF0, 0x0D, 0x48, 0x0B, 0x01, 0x03, 'A', 'B', 'C', 0x05, 'X', 'Y', 'Z', ' ', '1'};
    const auto serviceDescription = [&](bool eventsAnnounced, int section, int lastSection) {
        Bytes body = {0x00, 0x01, 0xFF};
        if (section == lastSection) {
            body.insert(body.end(), service.begin(), service.end());
            body[5] = eventsAnnounced ? 0xFD : 0xFC;  // EIT_present_following_flag
        }
        Bytes payload = MakeLongSection(0x42, 1, 0, body, static_cast<uint8_t>(section), lastSection);
        payload.insert(payload.begin(), 0x00);
        return Section(0x11, payload);
    };
    const Bytes eventLoop = {0x4D, 0x09, 'e', 'n', 'g', 4, 'N', 'e', 'w', 's', 0, 0x54, 0x02, 0x14, 0x00};
    Bytes eitBody = {0x00, 0x01, 0x00, 0x01, 0x00, 0x4E, 0x00, 0x05, 0xD9, 0x36, 0x20, 0x05, 0x00, 0x01, 0x30, 0x00,
                     0x80, static_cast<uint8_t>(eventLoop.size())};
    eitBody.insert(eitBody.end(), eventLoop.begin(), eventLoop.end());
    Bytes eit = MakeLongSection(0x4E, 1, 0, eitBody);
    eit.insert(eit.begin(), 0x00);
    const Bytes adts = MakeAdts({MakeAacRawBlock({})}, 3, 2);
    const Bytes ac3 = MakeAc3Frame({});

    struct Case {
        const char* name;
        bool ac3;
        bool eventsAnnounced;
        int eventsFrom;        // packet of the first event table; -1 none
        int lastSectionFrom;   // packet of the first second section; -1 a service description of one section
        uint64_t leastFed, mostFed;
        StreamKind kind;       // a field of the quick description, of the first stream of that kind
        const char* field;
        const char* value;
    };
    const uint64_t mib = 1 << 20;
    const Case cases[] = {
        {"a service description", false, false, -1, -1, 0, 5 * mib, Stream_Menu, "ServiceName", "XYZ 1"},
        {"events announced, their table late", false, true, 30000, -1, 8 * mib, 11 * mib, Stream_Menu,
         "UTC 2011-02-14 20:05:00", "en:News / en: / comedy /  / 01:30:00 / Running"},
        {"the second section late", false, false, -1, 20000, 4 * mib, 7 * mib, Stream_Menu, "ServiceName", "XYZ 1"},
        {"AC-3", true, false, -1, -1, kPackets * 188ULL, kPackets * 188ULL + mib, Stream_Audio, "dialnorm_Count", "900"},
    };
    const uint64_t savedOffset = LibraryConfig::Instance().GetMpegTsMaximumOffset();
    LibraryConfig::Instance().SetMpegTsMaximumOffset(8 * mib);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TsPacketDesc> packets;
        packets.reserve(kPackets);
        const Bytes& frame = c.ac3 ? ac3 : adts;
        for (int k = 0; k < kPackets; ++k) {
            if (k % 500 == 0) {
                packets.push_back(Section(0, MakePatPayload(1, 0, 0, {{1, 0x100}})));
            } else if (k % 500 == 2) {
                packets.push_back(Section(0x100, MakePmtPayload(1, 0, 0x101, {}, {{c.ac3 ? uint8_t{0x81} : uint8_t{0x0F}, 0x101, {}}})));
            } else if (k % 2000 == 1) {
                packets.push_back(serviceDescription(c.eventsAnnounced, c.lastSectionFrom < 0 ? 0 : 1, c.lastSectionFrom < 0 ? 0 : 1));
            } else if (k % 2000 == 1001 && c.lastSectionFrom >= 0 && k >= c.lastSectionFrom) {
                packets.push_back(serviceDescription(false, 0, 1));
            } else if (k % 2000 == 3 && c.eventsFrom >= 0 && k >= c.eventsFrom) {
                packets.push_back(Section(0x12, eit));
            } else if (k % 100 == 50) {
                // One frame in a PES packet with its PTS, over as many packets as it needs.
                const uint64_t pts = 90000 + 1920ULL * static_cast<uint64_t>(k / 100);
                Bytes pes = {0x00, 0x00, 0x01, 0xC0, static_cast<uint8_t>((frame.size() + 8) >> 8),
                             static_cast<uint8_t>(frame.size() + 8), 0x80, 0x80, 0x05,
                             static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E)), static_cast<uint8_t>(pts >> 22),
                             static_cast<uint8_t>(((pts >> 14) & 0xFE) | 1), static_cast<uint8_t>(pts >> 7),
                             static_cast<uint8_t>(((pts << 1) & 0xFE) | 1)};
                pes.insert(pes.end(), frame.begin(), frame.end());
                TsPacketDesc first;
                first.pid = 0x101;
                first.payloadStart = true;
                first.pcr = pts * 300;
                first.payload.assign(pes.begin(), pes.begin() + std::min<size_t>(pes.size(), 176));
                packets.push_back(first);
                for (size_t at = 176; at < pes.size(); at += 184) {
                    TsPacketDesc next;
                    next.pid = 0x101;
                    next.payload.assign(pes.begin() + static_cast<ptrdiff_t>(at), pes.begin() + static_cast<ptrdiff_t>(std::min(pes.size(), at + 184)));
                    packets.push_back(next);
                    ++k;
                }
            } else {
                packets.push_back(TsPacketDesc{});
            }
        }
        std::vector<std::vector<uint8_t>> made;
        made.reserve(packets.size());
        for (const TsPacketDesc& p : packets) made.push_back(MakeTsPacket(p));
        const Bytes data = LayOutTsPackets(made, 0, 0);
        LibraryConfig::Instance().SetParseSpeed(0.5f);
        FileConfig config;
        File_MpegTs parser;
        parser.AttachStreamStore(&config, nullptr, nullptr);
        const uint64_t fed = FeedQuickly(parser, data);
        EXPECT_GE(fed, c.leastFed);
        EXPECT_LE(fed, c.mostFed);
        EXPECT_EQ(U8(parser.GetFieldByName(c.kind, 0, c.field)), c.value);
    }
    LibraryConfig::Instance().SetMpegTsMaximumOffset(savedOffset);
}

TEST(MpegTsFields, CaptionsOfAvcVideoAreNamedAfterTheirPid) {
    namespace Avc = QuillonFixtures::AvcWriter;
    // 40 access units, each one PES packet with a PTS (the PES packet length 0, as video in a
    // transport stream has it) cut into packets of PID 0x100: GA94 captions in SEI, then the slice.
    std::vector<TsPacketDesc> packets = {
        Section(0, MakePatPayload(1, 0, 0, {{1, 0x1000}})),
        Section(0x1000, MakePmtPayload(1, 0, 0x100, {}, {{0x1B, 0x100, {}}})),
    };
    uint8_t counter = 0;
    for (int f = 0; f < 40; ++f) {
        const uint64_t pts = 90000 + 3600ULL * f;
        Bytes pes = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x80, 0x05,
                     static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E)), static_cast<uint8_t>(pts >> 22),
                     static_cast<uint8_t>(((pts >> 14) & 0xFE) | 1), static_cast<uint8_t>(pts >> 7),
                     static_cast<uint8_t>(((pts << 1) & 0xFE) | 1)};
        const Bytes unit = Avc::Concat({f == 0 ? Avc::Concat({Avc::Sps(Avc::SpsDesc()), Avc::Pps()}) : Bytes(),
                                        Avc::CaptionSei(Avc::CaptionData(static_cast<uint8_t>(f))),
                                        Avc::Slice(f == 0, f == 0 ? 2 : 0, 0, f % 16, (2 * f) % 64)});
        pes.insert(pes.end(), unit.begin(), unit.end());
        for (size_t at = 0; at < pes.size(); at += 100) {
            TsPacketDesc packet;
            packet.pid = 0x100;
            packet.payloadStart = at == 0;
            packet.continuityCounter = counter++ & 0x0F;
            packet.payload.assign(pes.begin() + at, pes.begin() + std::min(pes.size(), at + 100));
            if (at == 0) packet.pcr = 27000000ULL + 1080000ULL * f;
            packets.push_back(packet);
        }
    }
    auto run = Parse(Layout(packets));
    const Description& d = run->Desc;
    ASSERT_EQ(d.Count(Stream_Video), 1u);
    EXPECT_EQ(d.Video("Format"), "AVC");
    EXPECT_EQ(d.Video("ID"), "256");
    std::vector<std::string> ids;
    for (size_t t = 0; t < d.Count(Stream_Text); ++t) ids.push_back(d.Get(Stream_Text, t, "ID"));
    EXPECT_NE(std::find(ids.begin(), ids.end(), "256-CC1"), ids.end()) << d.Text();
    EXPECT_NE(std::find(ids.begin(), ids.end(), "256-1"), ids.end()) << d.Text();
}

TEST(MpegTsFields, FfmpegProgramsAndServicesAgreeWithFfprobe) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    TempDir dir("mpegts_fields");
    const std::string path = dir.Path("two_programs.ts");
    const std::string make =
        "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=2 -f lavfi -i sine=duration=2 "
        "-f lavfi -i sine=frequency=500:duration=2 -map 0:v -map 1:a -map 2:a -c:v mpeg2video -c:a:0 mp2 "
        "-c:a:1 ac3 -program program_num=3:title=First:st=0:st=1 -program program_num=7:title=Second:st=2 "
        "-f mpegts " + Quote(path);
    ASSERT_EQ(std::system(make.c_str()), 0);
    std::map<std::string, std::string> probe = Probe(path);
    const std::string programs = RunCommand("ffprobe -v error -show_entries program=program_num:program_tags=service_name,"
                                            "service_provider -of flat=s=. " + Quote(path));
    const Description d = Describe(path);
    EXPECT_EQ(d.General("Format"), "MPEG-TS");
    ASSERT_EQ(d.Count(Stream_Video), 1u);
    ASSERT_EQ(d.Count(Stream_Audio), 2u);
    ASSERT_EQ(d.Count(Stream_Menu), 2u);
    EXPECT_EQ(d.Video("ID"), std::to_string(std::stoi(probe["0.id"], nullptr, 16)));
    EXPECT_EQ(d.Audio("ID", 0), std::to_string(std::stoi(probe["1.id"], nullptr, 16)));
    EXPECT_EQ(d.Audio("ID", 1), std::to_string(std::stoi(probe["2.id"], nullptr, 16)));
    EXPECT_EQ(d.Audio("Format", 1), "AC-3");
    EXPECT_EQ(d.Get(Stream_Menu, 0, "MenuID"), "3");
    EXPECT_EQ(d.Get(Stream_Menu, 1, "MenuID"), "7");
    EXPECT_NE(programs.find("service_name=\"" + d.Get(Stream_Menu, 0, "ServiceName") + "\""), std::string::npos) << programs;
    EXPECT_FALSE(d.Get(Stream_Menu, 1, "ServiceProvider").empty());
    EXPECT_NE(programs.find("service_provider=\"" + d.Get(Stream_Menu, 1, "ServiceProvider") + "\""), std::string::npos)
        << programs;
    EXPECT_NE(programs.find("service_name=\"" + d.Get(Stream_Menu, 1, "ServiceName") + "\""), std::string::npos);
    // The PCR span of the first program against the container duration ffprobe gives.
    const double duration = std::stod(d.General("Duration")) / 1000.0;
    EXPECT_NEAR(duration, std::stod(probe["format.duration"]), 0.1);
}

// Where each stream begins and ends by ffprobe's packets: the first time stamp, and the last
// one plus its frame's duration (ffmpeg splits audio packets into frames).
std::map<int, std::pair<double, double>> ProbeStreamSpans(const std::string& path) {
    std::map<int, std::pair<double, double>> spans;
    std::istringstream lines(
        RunCommand("ffprobe -v error -show_entries packet=stream_index,pts_time,duration_time -of csv=p=0 " + Quote(path)));
    std::string line;
    while (std::getline(lines, line)) {
        int index = 0;
        double pts = 0, duration = 0;
        if (std::sscanf(line.c_str(), "%d,%lf,%lf", &index, &pts, &duration) != 3) continue;
        auto [it, added] = spans.emplace(index, std::make_pair(pts, pts + duration));
        if (!added) {
            it->second.first = std::min(it->second.first, pts);
            it->second.second = std::max(it->second.second, pts + duration);
        }
    }
    return spans;
}

double SpanMs(const std::map<int, std::pair<double, double>>& spans, const std::vector<int>& streams) {
    double begin = 1e300, end = -1e300;
    for (int s : streams) {
        auto it = spans.find(s);
        if (it == spans.end()) return -1;
        begin = std::min(begin, it->second.first);
        end = std::max(end, it->second.second);
    }
    return (end - begin) * 1000.0;
}

TEST(MpegTsFields, FfmpegDurationsEndWhereTheLastFrameEnds) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    TempDir dir("mpegts_durations");
    const std::string av = "-f lavfi -i testsrc=size=160x120:rate=25:duration=2 -f lavfi -i sine=duration=2 ";
    struct Case {
        const char* name;
        std::string arguments;
        // Per Menu stream (ffmpeg's service table gives every program one), the ffprobe
        // stream indexes of its program.
        std::vector<std::vector<int>> programs;
        bool hevc;
    };
    const std::vector<Case> cases = {
        {"h264_aac.ts", av + "-c:v libx264 -c:a aac", {{0, 1}}, false},
        {"mpeg2_mp2.ts", av + "-c:v mpeg2video -c:a mp2", {{0, 1}}, false},
        {"h264_ac3.m2ts", av + "-c:v libx264 -c:a ac3", {{0, 1}}, false},
        {"two_programs.ts",
         av + "-f lavfi -i sine=frequency=500:duration=2 -map 0:v -map 1:a -map 2:a -c:v mpeg2video -c:a:0 mp2 "
              "-c:a:1 ac3 -program program_num=3:st=0:st=1 -program program_num=7:st=2",
         {{0, 1}, {2}},
         false},
        {"hevc_aac.ts", av + "-c:v libx265 -x265-params log-level=none -c:a aac", {{0, 1}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path(c.name);
        if (std::system(("ffmpeg -v quiet -nostdin -y " + c.arguments + " " + Quote(path)).c_str()) != 0) {
            ASSERT_TRUE(c.hevc) << "ffmpeg failed";
            continue;  // a build without libx265
        }
        const auto spans = ProbeStreamSpans(path);
        ASSERT_FALSE(spans.empty());
        std::vector<int> all;
        for (const auto& entry : spans) all.push_back(entry.first);
        const Description d = Describe(path);
        // The clock references stop an interval before the end, and an audio packet holds
        // frames after its time stamp: the file lasts until the last frame ends.
        EXPECT_NEAR(std::stod("0" + d.General("Duration")), SpanMs(spans, all), 1.0) << d.Text();
        std::map<std::string, std::string> probe = Probe(path);
        size_t video = 0, audio = 0;
        for (const auto& [index, span] : spans) {
            const bool isVideo = probe[std::to_string(index) + ".codec_type"] == "video";
            const std::string ours = isVideo ? d.Video("Duration", video++) : d.Audio("Duration", audio++);
            if (c.hevc && isVideo) continue;  // no parser for it: described by its stream type only
            EXPECT_NEAR(std::stod("0" + ours), (span.second - span.first) * 1000.0, 1.0) << "stream " << index;
        }
        ASSERT_EQ(d.Count(Stream_Menu), c.programs.size());
        for (size_t m = 0; m < c.programs.size(); ++m) {
            EXPECT_NEAR(std::stod("0" + d.Get(Stream_Menu, m, "Duration")), SpanMs(spans, c.programs[m]), 1.0);
        }
        if (c.hevc) {
            // A stream type the tables do not know stays a stream: its kind from the PES
            // stream_id, its stream type as the codec, no format.
            ASSERT_EQ(d.Count(Stream_Video), 1u);
            EXPECT_EQ(d.Video("CodecID"), "36");
            EXPECT_EQ(d.Video("Format"), "");
            EXPECT_EQ(d.Video("ID"), "256");
            EXPECT_EQ(d.Get(Stream_Menu, 0, "List"), "256 / 257");
            EXPECT_EQ(d.Get(Stream_Menu, 0, "List_StreamKind"), "1 / 2");
            EXPECT_EQ(d.Get(Stream_Menu, 0, "Format"), " / AAC");
        }
    }
}

}  // namespace
