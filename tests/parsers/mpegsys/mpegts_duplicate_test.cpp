// Filtered copies of a transport stream: the program association and program map tables
// rewritten to what was kept (lengths, versions, CRCs, continuity counters), the packets of
// the kept streams copied, and the request syntax; an ffmpeg file checked by ffprobe.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "parsers/mpegsys/file_mpeg_psi.h"
#include "parsers/mpegsys/file_mpegts.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/ts_writer.h"
#include "tests/parsers/containers/engine_description.h"

using namespace LumoraLib;
using namespace QuillonFixtures;

namespace {

using Bytes = std::vector<uint8_t>;

// The counter defaults to 0, so a caller that sends several packets on one PID and needs them to
// count on must pass it, as TwoPrograms does for the PAT.
TsPacketDesc Packet(uint16_t pid, const Bytes& payload, bool start, uint8_t counter = 0) {
    TsPacketDesc packet;
    packet.pid = pid;
    packet.payloadStart = start;
    packet.payload = payload;
    packet.continuityCounter = counter;
    return packet;
}

// Fourteen bytes of PES header: start code, stream_id, a packet length of 0, flags announcing a
// PTS, 5 bytes of header data and a PTS of 0. The filler brings it to 184 bytes, which is all that
// a 188-byte packet holds after its 4-byte header.
Bytes PesStart(uint8_t streamId) {
    Bytes payload = {0x00, 0x00, 0x01, streamId, 0x00, 0x00, 0x80, 0x80, 0x05, 0x21, 0x00, 0x01, 0x00, 0x01};
    payload.resize(184, 0x55);
    return payload;
}

// Two programs: 1 (map on 0x100: video 0x101, audio 0x102) and 2 (map on 0x200: video
// 0x201). The PAT has version 5 and is sent `patRepeats` times.
Bytes TwoPrograms(int patRepeats) {
    std::vector<Bytes> packets;
    const Bytes pat = MakePatPayload(7, 5, 0, {{1, 0x100}, {2, 0x200}});
    for (int k = 0; k < patRepeats; ++k) {
        packets.push_back(MakeTsPacket(Packet(0, pat, true, static_cast<uint8_t>(k))));
        // The program maps go out once, behind the first PAT, while the PAT and the three PES
        // packets repeat. Output counts follow from this: one map per kept program, but
        // `patRepeats` packets for each kept elementary PID.
        if (k == 0) {
            packets.push_back(MakeTsPacket(Packet(0x100, MakePmtPayload(1, 0, 0x101, {}, {{0x02, 0x101, {}}, {0x03, 0x102, {}}}), true)));
            packets.push_back(MakeTsPacket(Packet(0x200, MakePmtPayload(2, 0, 0x201, {}, {{0x02, 0x201, {}}}), true)));
        }
        packets.push_back(MakeTsPacket(Packet(0x101, PesStart(0xE0), true)));
        packets.push_back(MakeTsPacket(Packet(0x102, PesStart(0xC0), true)));
        packets.push_back(MakeTsPacket(Packet(0x201, PesStart(0xE0), true)));
    }
    // Padding lets the parser recognise the stream, which takes eight packets in a row. With
    // `patRepeats` of 1 there are only 1 + 2 + 3 = 6 packets before it.
    for (int k = 0; k < 8; ++k) packets.push_back(MakeTsPacket(TsPacketDesc{}));
    return LayOutTsPackets(packets, 0, 0);
}

// The parser is given a pointer to Config, so Config is declared first: members are destroyed in
// reverse order and it outlives the parser.
struct Parse {
    FileConfig Config;
    File_MpegTs Parser;
};

// Plays the engine's part, one 188-byte packet at a time, with a refresh whenever the parser asks
// for one. Duplicate requests must already be in run.Config, as the packets are passed only once
// and in order. FinalizeInput runs even when the parser finishes early.
void Feed(Parse& run, const Bytes& data) {
    LibraryConfig::Instance().EnsureDefaults();
    run.Parser.AttachStreamStore(&run.Config, nullptr, nullptr);
    run.Parser.StartInput(data.size());
    for (size_t at = 0; at < data.size() && !run.Parser.StatusBits[IsFinished]; at += 188) {
        run.Parser.FeedBuffer(data.data() + at, std::min<size_t>(188, data.size() - at));
        if (run.Parser.StatusBits[IsUpdated]) run.Parser.RunUpdate();
    }
    run.Parser.FinalizeInput();
}

// A file that can't be opened gives an empty result, the same as an empty file, so the tests that
// expect no output need not tell the two apart.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One PAT or PMT section as read back from the written copy. CrcValid is kept as a result rather
// than checked on reading, so that each test decides what to expect.
struct OutputTable {
    uint8_t Version = 0;
    bool CrcValid = false;
    std::vector<uint16_t> Entries;  // PAT: program numbers; PMT: elementary PIDs
};

// What a written stream holds: packets per PID, their continuity counters, and the one-packet
// PAT/PMT sections in order.
struct Output {
    std::map<uint16_t, int> PacketsPerPid;
    std::map<uint16_t, std::vector<uint8_t>> Counters;
    std::map<uint16_t, std::vector<OutputTable>> Tables;
};

// Reads a copy independently of the parser under test. A section is read from the one packet it
// starts in, which suits the small tables built here.
Output Inspect(const Bytes& bytes) {
    Output out;
    EXPECT_EQ(bytes.size() % 188, 0u);
    for (size_t at = 0; at + 188 <= bytes.size(); at += 188) {
        const uint8_t* p = bytes.data() + at;
        EXPECT_EQ(p[0], 0x47);
        const uint16_t pid = static_cast<uint16_t>(((p[1] & 0x1F) << 8) | p[2]);
        ++out.PacketsPerPid[pid];
        out.Counters[pid].push_back(p[3] & 0x0F);
        // Every packet has been counted by now; only those that start a section on the PAT's PID
        // or one of the two map PIDs are read further.
        if (!(p[1] & 0x40) || (pid != 0 && pid != 0x100 && pid != 0x200)) continue;
        size_t s = 4;
        // Steps over the adaptation field (its length byte and that many bytes), then over the
        // pointer_field and what it skips, so that `s` ends on the table_id.
        if (p[3] & 0x20) s += p[4] + 1u;
        s += p[s] + 1u;
        // section_length counts the bytes after itself, hence the 3 added wherever the whole
        // section is meant.
        const size_t length = ((p[s + 1] & 0x0F) << 8) | p[s + 2];
        OutputTable table;
        table.Version = (p[s + 5] >> 1) & 0x1F;
        // Running the MPEG CRC over a section together with its own stored CRC leaves 0 when the
        // section is intact.
        table.CrcValid = MpegSectionCrc32(p + s, 3 + length) == 0;
        if (pid == 0) {
            // Entries lie between the 8-byte header and the 4-byte CRC. With two programs the
            // length is 5 + 8 + 4 = 17, so the loop stops at s + 16 after reading at s + 8 and s +
            // 12.
            for (size_t e = s + 8; e + 4 <= s + 3 + length - 4; e += 4) table.Entries.push_back(static_cast<uint16_t>((p[e] << 8) | p[e + 1]));
        } else {
            // The stream loop begins after the 12 fixed bytes and the program descriptors. Each
            // entry takes 5 bytes plus its own descriptors, so both lengths must be followed to
            // land on the next PID.
            size_t e = s + 12 + (((p[s + 10] & 0x0F) << 8) | p[s + 11]);
            while (e + 5 <= s + 3 + length - 4) {
                table.Entries.push_back(static_cast<uint16_t>(((p[e + 1] & 0x1F) << 8) | p[e + 2]));
                e += 5 + (((p[e + 3] & 0x0F) << 8) | p[e + 4]);
            }
        }
        out.Tables[pid].push_back(table);
    }
    return out;
}

TEST(MpegTsDuplicate, FiltersDecideTheTablesAndPacketsOfTheCopy) {
    struct Case {
        const char* filters;
        std::vector<uint16_t> programs;      // in the rewritten PAT
        std::vector<uint16_t> program1Pids;  // in the rewritten PMT of program 1 (empty: none written)
        std::vector<uint16_t> copiedPids;
        std::vector<uint16_t> absentPids;
    };
    // Numbers in the filters are decimal: 257 is PID 0x101 and 512 is PID 0x200. A bare number
    // selects a program, and an elementary PID narrows the program to that stream, so the second
    // row loses the audio.
    const Case cases[] = {
        {"program_number=1", {1}, {0x101, 0x102}, {0x101, 0x102}, {0x200, 0x201}},
        {"program_number=1;elementary_PID=257", {1}, {0x101}, {0x101}, {0x102, 0x200, 0x201}},
        {"2", {2}, {}, {0x201}, {0x100, 0x101, 0x102}},
        {"program_map_PID=512", {2}, {}, {0x201}, {0x100, 0x101, 0x102}},
        {"program_number=1;program_number=2", {1, 2}, {0x101, 0x102}, {0x101, 0x102, 0x201}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filters);
        TempFolder folder("ts_duplicate");
        const std::string path = folder.Path("out.ts");
        Parse run;
        // "file:" and "file://" name the same file.
        const char* const prefix = (&c - cases) % 2 != 0 ? "file:" : "file://";
        // The answer is the index of the target, 0 for the first one; a refusal would be a message
        // instead.
        EXPECT_EQ(run.Config.AddDuplicateRequest(WoxLib::WideText::FromUtf8(prefix + path + ";" + c.filters)), u"0");
        Feed(run, TwoPrograms(3));
        const Output out = Inspect(ReadFile(path));
        ASSERT_EQ(out.Tables.count(0), 1u);
        const std::vector<OutputTable>& pats = out.Tables.at(0);
        ASSERT_EQ(pats.size(), 3u);  // the first and its two repetitions
        for (const OutputTable& pat : pats) {
            EXPECT_TRUE(pat.CrcValid);
            EXPECT_EQ(pat.Version, 6);  // input version 5, one rewrite
            EXPECT_EQ(pat.Entries, c.programs);
        }
        // Continuity counters of the rewritten table run on by one per packet.
        EXPECT_EQ((out.Counters.at(0)[1] + 16 - out.Counters.at(0)[0]) % 16, 1);
        // Adding 16 before the modulo covers the wrap of the 4-bit counter: from 15 to 0 gives (0
        // + 16 - 15) % 16 = 1.
        EXPECT_EQ((out.Counters.at(0)[2] + 16 - out.Counters.at(0)[1]) % 16, 1);
        if (!c.program1Pids.empty()) {
            ASSERT_EQ(out.Tables.count(0x100), 1u);
            EXPECT_TRUE(out.Tables.at(0x100)[0].CrcValid);
            EXPECT_EQ(out.Tables.at(0x100)[0].Entries, c.program1Pids);
        }
        // The count is looked up first because at() throws on a PID that was never written; a
        // missing stream then shows as 0 against 3.
        for (uint16_t pid : c.copiedPids) EXPECT_EQ(out.PacketsPerPid.count(pid) ? out.PacketsPerPid.at(pid) : 0, 3) << pid;
        for (uint16_t pid : c.absentPids) EXPECT_EQ(out.PacketsPerPid.count(pid), 0u) << pid;
    }
}

TEST(MpegTsDuplicate, ATargetThatCannotBeWrittenIsRefused) {
    TempFolder folder("ts_duplicate");
    Parse run;
    const std::string target = "file:" + folder.Path("missing") + "/out.ts";
    // The message quotes the target without its filters. The stream is fed afterwards all the
    // same, to show that a refused request leaves nothing on disk.
    EXPECT_EQ(run.Config.AddDuplicateRequest(WoxLib::WideText::FromUtf8(target + ";program_number=2")).EncodeUtf8(),
              "Duplicate target \"" + target + "\" refused: the folder does not exist");
    Feed(run, TwoPrograms(3));
    EXPECT_FALSE(std::filesystem::exists(folder.Path("missing")));
}

TEST(MpegTsDuplicate, RequestsForOtherParsersRemovalsAndMemoryTargets) {
    {
        // Another parser's request changes nothing here; "parser=MpegTs" is ours.
        TempFolder folder("ts_duplicate");
        Parse run;
        run.Config.AddDuplicateRequest(WoxLib::WideText::FromUtf8("file://" + folder.Path("other.ts") + ";1;parser=MpegPs"));
        run.Config.AddDuplicateRequest(WoxLib::WideText::FromUtf8("file://" + folder.Path("ours.ts") + ";1;parser=MpegTs"));
        Feed(run, TwoPrograms(1));
        EXPECT_TRUE(ReadFile(folder.Path("other.ts")).empty());
        EXPECT_FALSE(ReadFile(folder.Path("ours.ts")).empty());
    }
    {
        // "0" turns the filters into removals: program 1, added before, is dropped again;
        // naming a target twice makes one target.
        TempFolder folder("ts_duplicate");
        const std::string target = "file://" + folder.Path("out.ts");
        Parse run;
        run.Config.AddDuplicateRequest(WoxLib::WideText::FromUtf8(target + ";1;2"));
        run.Config.AddDuplicateRequest(WoxLib::WideText::FromUtf8(target + ";0;1"));
        Feed(run, TwoPrograms(1));
        const Output out = Inspect(ReadFile(folder.Path("out.ts")));
        ASSERT_EQ(out.Tables.at(0).size(), 1u);
        EXPECT_EQ(out.Tables.at(0)[0].Entries, std::vector<uint16_t>{2});
    }
    {
        // A memory area of the program: the bytes written since the last count.
        std::vector<uint8_t> area(188 * 64);
        Parse run;
        const WoxLib::WideText answer = run.Config.AddDuplicateMemoryTarget(area.data(), area.size());
        EXPECT_EQ(answer, u"0");  // the target's index
        run.Config.AddDuplicateRequest(WoxLib::WideText(u"memory://0:0;-memory://1:1"));  // refused as text
        // A request names a memory target by its address and size in decimal. It is put straight
        // into DuplicateRequests because AddDuplicateRequest refuses memory targets given as text.
        const std::string text = "memory://" + std::to_string(reinterpret_cast<uintptr_t>(area.data())) + ":" +
                                 std::to_string(area.size()) + ";1";
        run.Config.DuplicateRequests.push_back(WoxLib::WideText::FromUtf8(text));  // the program's own filter
        Feed(run, TwoPrograms(2));
        // Taking the count resets it, so a second call gives 0, as does an index without a target.
        const uint64_t written = run.Parser.TakeDuplicateBytesAt(0);
        EXPECT_EQ(written, 188u * 7);  // 2 PATs, 1 PMT, 2 x (video + audio)
        EXPECT_EQ(run.Parser.TakeDuplicateBytesAt(0), 0u);
        EXPECT_EQ(run.Parser.TakeDuplicateBytesAt(5), 0u);
        // Only the written part is inspected: the rest of the area is still zero and would fail
        // the sync byte check.
        EXPECT_EQ(Inspect(Bytes(area.begin(), area.begin() + static_cast<long>(written))).Tables.at(0)[0].Entries,
                  std::vector<uint16_t>{1});
    }
}

TEST(MpegTsDuplicate, DamagedTablesAreNotWritten) {
    // A PAT with a broken CRC, one whose adaptation field and pointer reach past the packet,
    // and one with a section_length too short for its header: none is written, nothing crashes.
    std::vector<Bytes> packets;
    Bytes pat = MakePatPayload(7, 5, 0, {{1, 0x100}});
    Bytes broken = pat;
    // Byte 10 is the low byte of the program number, after the pointer_field and the section
    // header. It turns from 0x01 to 0xFE while the stored CRC stays as it was.
    broken[10] ^= 0xFF;
    packets.push_back(MakeTsPacket(Packet(0, broken, true)));
    Bytes pointer = pat;
    pointer[0] = 0xF0;
    packets.push_back(MakeTsPacket(Packet(0, pointer, true)));
    Bytes shortLength = pat;
    shortLength[2] = 0xB0;
    // A section_length of 4, where even an empty PAT needs 9: 5 bytes of header and 4 of CRC.
    shortLength[3] = 0x04;
    packets.push_back(MakeTsPacket(Packet(0, shortLength, true)));
    TsPacketDesc adaptation = Packet(0, pat, true);
    // 4 header bytes, the length byte and 183 more make 188, so the adaptation field claims the
    // whole packet and the pointer_field would lie just beyond it.
    adaptation.adaptationLengthOverride = 183;
    packets.push_back(MakeTsPacket(adaptation));
    for (int k = 0; k < 8; ++k) packets.push_back(MakeTsPacket(TsPacketDesc{}));
    TempFolder folder("ts_duplicate");
    Parse run;
    run.Config.AddDuplicateRequest(WoxLib::WideText::FromUtf8("file://" + folder.Path("out.ts") + ";1"));
    Feed(run, LayOutTsPackets(packets, 0, 0));
    EXPECT_TRUE(ReadFile(folder.Path("out.ts")).empty());
}

TEST(MpegTsDuplicate, FfmpegProgramCopiedAsFfprobeReadsIt) {
    using EngineDescription::HaveTool;
    using EngineDescription::Shell;
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg/ffprobe missing";
    TempFolder folder("ts_duplicate");
    const std::string in = folder.Path("in.ts");
    const std::string out = folder.Path("out.ts");
    // Both programs come from the same two sources but have streams of their own, 0 and 1 in the
    // first, 2 and 3 in the second, so a copy of program 2 must hold exactly two streams.
    Shell("ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=r=48000 -t 2 "
          "-map 0:v -map 1:a -map 0:v -map 1:a -c:v mpeg2video -c:a mp2 "
          "-program program_num=1:title=One:st=0:st=1 -program program_num=2:title=Two:st=2:st=3 "
          "-f mpegts '" + in + "'");
    const Bytes data = ReadFile(in);
    if (data.empty()) GTEST_SKIP() << "ffmpeg made no file";
    Parse run;
    run.Config.AddDuplicateRequest(WoxLib::WideText::FromUtf8("file://" + out + ";program_number=2"));
    Feed(run, data);
    EXPECT_EQ(Shell("ffprobe -v error -show_entries program=program_num -of csv=p=0 '" + out + "'"), "2,");
    EXPECT_EQ(Shell("ffprobe -v error -show_entries format=nb_streams,nb_programs -of csv=p=0 '" + out + "'"), "2,1");
    // No damage reported by the reader.
    EXPECT_EQ(Shell("ffprobe -v error -show_packets '" + out + "' 2>&1 >/dev/null | head -3"), "");
}

}  // namespace
