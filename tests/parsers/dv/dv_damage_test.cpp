// Damaged tape as a drive that passes errors on leaves it: one byte (XOR 0xFF) of a block hit
// anywhere, the block IDs as often as the rest, and packets lost in a transfer. Through the
// engine, as the program reads a file: the tape is recognised, every frame is a row, and each
// frame keeps its number and time code; the same damaged stream in QuickTime and AVI (our own
// writers) and in Matroska and MXF (wrapped by ffmpeg, when it is installed) gives the raw
// stream's rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/library_config.h"
#include "engine/lumora_list.h"
#include "parsers/dv/dv_frame_event.h"
#include "tests/fixtures/avi_writer.h"
#include "tests/fixtures/dif_writer.h"
#include "tests/fixtures/mov_writer.h"
#include "tests/fixtures/temp_folder.h"

using namespace LumoraLib;
using namespace QuillonFixtures;

namespace {

bool HaveTool(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0; }

struct Row {
    uint8_t Bytes[16];
    std::string Errors;
    uint8_t System = kDvSystemUnknown;  // from the version-1 record that follows
    uint32_t TimeCode() const {
        uint32_t tc;
        std::memcpy(&tc, Bytes + 4, 4);
        return tc;
    }
    bool operator==(const Row& o) const {
        return std::memcmp(Bytes, o.Bytes, 16) == 0 && Errors == o.Errors && System == o.System;
    }
};

void Collect(const uint8_t* record, uint64_t size, uint64_t user) {
    auto& rows = *reinterpret_cast<std::vector<Row>*>(user);
    if (size == kDvFrameEventV1Size && !rows.empty()) {
        rows.back().System = reinterpret_cast<const DvFrameEventV1*>(record)->System;
        return;
    }
    if (size != sizeof(DvFrameEvent) || record[3] != 0x03) return;
    Row row;
    std::memcpy(row.Bytes, record, 16);
    DvFrameEvent ev;
    std::memcpy(&ev, record, sizeof ev);
    if (ev.Errors) row.Errors = ev.Errors;
    rows.push_back(row);
}

// The frame events of a file read as the program reads it.
std::vector<Row> Rows(const std::string& path) {
    std::vector<Row> rows;
    LibraryConfig::Instance().EnsureDefaults();
    LumoraListHandle handle;
    handle.SetOption(WideText(u"ParseSpeed"), WideText(u"1.000"));
    handle.SetOption(WideText(u"File_DvDif_Analysis"), WideText(u"1"));
    handle.SetEventCallback(Collect, reinterpret_cast<uint64_t>(&rows));
    handle.List->OpenNames(WideText::FromUtf8(path));
    return rows;
}

// The time code the analysis gives a frame of these time codes (frames, seconds of day).
uint32_t TimeCodeOf(const DvFrameDesc& d) {
    const DvTime& t = *d.timeCode;
    return (((t.hours * 60u + t.minutes) * 60u + t.seconds) << 8) | t.frames;
}

struct Tape {
    std::vector<DvFrameDesc> Descs;
    std::vector<std::vector<uint8_t>> Frames;  // each frame's bytes, damaged
    std::set<size_t> TimeCodeHit;              // frames whose time code packs were hit
};

Tape MakeTape(const DvFrameDesc& first, size_t count) {
    Tape t;
    t.Descs = ConsecutiveDvFrames(first, count);
    for (const DvFrameDesc& d : t.Descs) t.Frames.push_back(MakeDvFrame(d));
    return t;
}

// XOR 0xFF on one byte of `percent` % of the blocks, seeded.
void DamageBlocks(Tape& t, unsigned percent, uint32_t seed) {
    std::mt19937 rng(seed);
    for (size_t f = 0; f < t.Frames.size(); ++f) {
        std::vector<uint8_t>& bytes = t.Frames[f];
        for (size_t at = 0; at + kDifBlockSize <= bytes.size(); at += kDifBlockSize) {
            if (rng() % 100 >= percent) continue;
            const size_t byte = rng() % kDifBlockSize;
            bytes[at + byte] ^= 0xFF;
            // The time code pack of a subcode block (its fourth sync block's pack).
            if ((bytes[at] >> 5) == 1 && byte >= 30 && byte < 35) t.TimeCodeHit.insert(f);
        }
    }
}

std::vector<uint8_t> Joined(const Tape& t) {
    std::vector<uint8_t> all;
    for (const auto& f : t.Frames) all.insert(all.end(), f.begin(), f.end());
    return all;
}

void ExpectEveryFrame(const std::vector<Row>& rows, const Tape& t) {
    ASSERT_EQ(rows.size(), t.Frames.size());
    for (size_t f = 0; f < rows.size(); ++f) {
        // Each frame lasts its own system's time: a frame taken for the other system would move
        // the absolute time of every frame after it.
        EXPECT_EQ(rows[f].System, t.Descs[f].pal ? kDvSystem625 : kDvSystem525) << "frame " << f;
        if (t.TimeCodeHit.count(f)) continue;
        EXPECT_EQ(rows[f].TimeCode() & 0x07FFFFFFu, TimeCodeOf(t.Descs[f])) << "frame " << f;
    }
}

DvFrameDesc System(const char* name) {
    DvFrameDesc d;
    d.timeCode = DvTime{1, 0, 0, 0};
    d.recDate = DvDate{2009, 3, 14};
    d.recTime = DvTime{12, 30, 0, 0x3F};
    const std::string n = name;
    d.pal = n == "PAL" || n == "DV50";
    if (n == "DV50") {
        d.difChannels = 2;
        d.videoStype = 4;
    } else if (n == "DVCPRO HD") {
        d.difChannels = 4;
        d.videoStype = 20;
    }
    return d;
}

struct Case {
    std::string Name;
    Tape T;
};

std::vector<Case> DamageCases() {
    std::vector<Case> cases;
    // One flipped ID byte in each kind of block of the first and of a middle frame: header,
    // subcode, VAUX (the source pack's), audio, the first and the last video blocks of a
    // sequence, and the header of the second sequence.
    const size_t kBlocks[] = {0, 1, 2, 5, 6, 7, 149, 150, 151, 153, 156, 157, 1499};
    for (size_t frame : {size_t{0}, size_t{6}}) {
        for (size_t block : kBlocks) {
            for (size_t byte = 0; byte < 3; ++byte) {
                Case c{"frame " + std::to_string(frame) + " block " + std::to_string(block) + " byte " +
                           std::to_string(byte),
                       MakeTape(System("PAL"), 12)};
                c.T.Frames[frame][block * kDifBlockSize + byte] ^= 0xFF;
                cases.push_back(std::move(c));
            }
        }
    }
    // 10 % of the blocks hit, three seeds, each system.
    for (const char* system : {"PAL", "NTSC", "DV50", "DVCPRO HD"}) {
        for (uint32_t seed : {1u, 2u, 3u}) {
            Case c{std::string(system) + " 10% seed " + std::to_string(seed), MakeTape(System(system), 12)};
            DamageBlocks(c.T, 10, seed);
            cases.push_back(std::move(c));
        }
    }
    {
        // The header block's ID of every other frame.
        Case c{"headers hit", MakeTape(System("NTSC"), 12)};
        for (size_t f = 1; f < 12; f += 2) c.T.Frames[f][f % 3] ^= 0xFF;
        cases.push_back(std::move(c));
    }
    {
        // A transfer dropped a 480-byte packet (6 blocks) of a frame's video, and one holding the
        // next frame's header and subcode blocks.
        Case c{"dropped packets", MakeTape(System("PAL"), 12)};
        auto& three = c.T.Frames[3];
        three.erase(three.begin() + 2 * kDifSequenceSize + 60 * kDifBlockSize,
                    three.begin() + 2 * kDifSequenceSize + 66 * kDifBlockSize);
        auto& seven = c.T.Frames[7];
        seven.erase(seven.begin(), seven.begin() + 6 * kDifBlockSize);
        cases.push_back(std::move(c));
    }
    // The tape's first packet lost: from its first block (the header with it), or from its
    // second (the header stays, the sequence start is gone): the rest of that frame is frame 0.
    for (size_t from : {size_t{0}, size_t{1}}) {
        Case c{"first packet lost from block " + std::to_string(from), MakeTape(System("NTSC"), 12)};
        auto& zero = c.T.Frames[0];
        zero.erase(zero.begin() + from * kDifBlockSize, zero.begin() + (from + 6) * kDifBlockSize);
        cases.push_back(std::move(c));
    }
    // The system byte (50/60 bit and STYPE) of a frame's first VAUX source pack, and the DSF
    // bit of the first header of a frame whose VAUX blocks were lost: the other packs and
    // headers of the frame give its system.
    for (const char* system : {"PAL", "NTSC"}) {
        Case c{std::string(system) + " source pack system byte", MakeTape(System(system), 8)};
        auto& three = c.T.Frames[3];
        for (size_t at = 3 * kDifBlockSize; at < 6 * kDifBlockSize; at += kDifBlockSize) {
            size_t pack = 3;
            while (pack < kDifBlockSize - 2 && three[at + pack] != 0x60) pack += 5;
            if (pack >= kDifBlockSize - 2) continue;
            three[at + pack + 3] ^= 0xFF;
            break;
        }
        cases.push_back(std::move(c));
    }
    // (half of them, the first among them: an even split, in which the frame before decides)
    for (const char* system : {"PAL", "NTSC"}) {
        for (const bool half : {false, true}) {
            DvFrameDesc d = System(system);
            d.damagedVauxSequenceMask = 0xFFF;
            Case c{std::string(system) + " header DSF without VAUX" + (half ? ", half the headers" : ""),
                   MakeTape(d, 8)};
            for (size_t s = 0; s < (half ? c.T.Frames[3].size() / kDifSequenceSize : 1); s += 2)
                c.T.Frames[3][s * kDifSequenceSize + 3] ^= 0xFF;
            cases.push_back(std::move(c));
        }
    }
    {
        // A frame whose last two sequences are null blocks, and a packet lost across its end:
        // three of them and the next frame's header and subcode blocks. That frame starts at
        // its first VAUX block, within the run of null blocks.
        Case c{"packet lost after null blocks", MakeTape(System("PAL"), 12)};
        auto& four = c.T.Frames[4];
        std::fill(four.begin() + 10 * kDifSequenceSize, four.end(), 0);
        four.resize(four.size() - 3 * kDifBlockSize);
        auto& five = c.T.Frames[5];
        five.erase(five.begin(), five.begin() + 3 * kDifBlockSize);
        cases.push_back(std::move(c));
    }
    return cases;
}

TEST(DvDamage, EveryFrameKeepsItsNumberAndTimeCode) {
    const TempFolder dir("dv_damage");
    for (const Case& c : DamageCases()) {
        SCOPED_TRACE(c.Name);
        ExpectEveryFrame(Rows(dir.Write("tape.dv", Joined(c.T))), c.T);
    }
}

TEST(DvDamage, DamagedIdsAreCountedWithTheDifIncoherency) {
    const TempFolder dir("dv_damage_count");
    Tape t = MakeTape(System("PAL"), 6);
    t.Frames[2][7 * kDifBlockSize + 2] ^= 0xFF;        // a video block
    t.Frames[2][150 * kDifBlockSize + 1] ^= 0xFF;      // a sequence's header
    t.Frames[4][0] ^= 0xFF;                            // the frame's first header
    t.Frames[5][t.Frames[5].size() - kDifBlockSize + 1] ^= 0xFF;  // the tape's last block
    const std::vector<Row> rows = Rows(dir.Write("tape.dv", Joined(t)));
    ASSERT_EQ(rows.size(), 6u);
    for (size_t f : {0, 1, 3}) EXPECT_EQ(rows[f].Errors, "") << f;
    const auto column4 = [](const Row& r) {
        size_t at = 0;
        for (int k = 0; k < 3; ++k) at = r.Errors.find('\t', at) + 1;
        return r.Errors.substr(at, r.Errors.find('\t', at) - at);
    };
    EXPECT_EQ(column4(rows[2]), "2 DIFs with a damaged ID");
    EXPECT_EQ(column4(rows[4]), "1 DIFs with a damaged ID");
    EXPECT_EQ(column4(rows[5]), "1 DIFs with a damaged ID");
}

// Stretches of damage as a clogged head, a dropout, a drive that re-sends or loses blocks or a
// transfer that slips bytes leave them, over frame 1 of a three-frame tape of each system, at
// its first block (the frame start), its second and its middle: frames 0 and 2 keep their
// numbers, time codes and clean rows; frame 1 is a frame of its own, keeps its time code, and
// column 4 counts the stretch.
TEST(DvDamage, StretchesAreCountedInTheirOwnFrame) {
    const TempFolder dir("dv_damage_stretch");
    struct Kind {
        const char* Name;
        std::string Column4;  // for 30 blocks (17 bytes for a slip: a text it contains)
    };
    const Kind kinds[] = {{"dropout", "30 DIFs with a damaged ID"}, {"ff", "30 DIFs with a damaged ID"},
                          {"zero", "30 NULL DIFs"},       {"lose", "30 missing DIFs"},
                          {"repeat", "30 extra DIFs"},    {"slip", " missing DIFs"}};
    const auto column4 = [](const Row& r) {
        size_t at = 0;
        for (int k = 0; k < 3; ++k) at = r.Errors.find('\t', at) + 1;
        return r.Errors.substr(at, r.Errors.find('\t', at) - at);
    };
    for (const char* system : {"PAL", "NTSC", "DV50", "DVCPRO HD"}) {
        const Tape clean = MakeTape(System(system), 3);
        const size_t blocks = clean.Frames[1].size() / kDifBlockSize;
        for (const Kind& kind : kinds) {
            for (const size_t block : {size_t{0}, size_t{1}, blocks / 2}) {
                SCOPED_TRACE(std::string(system) + " " + kind.Name + " at block " + std::to_string(block));
                Tape t = clean;
                std::vector<uint8_t>& f = t.Frames[1];
                const auto at = f.begin() + static_cast<std::ptrdiff_t>(block * kDifBlockSize);
                const auto end = at + 30 * static_cast<std::ptrdiff_t>(kDifBlockSize);
                const std::string name = kind.Name;
                std::mt19937 rng(static_cast<uint32_t>(block) + 1);
                if (name == "dropout") std::generate(at, end, [&rng] { return static_cast<uint8_t>(rng()); });
                else if (name == "ff") std::fill(at, end, 0xFF);
                else if (name == "zero") std::fill(at, end, 0);
                else if (name == "lose") f.erase(at, end);
                else if (name == "repeat") {
                    const std::vector<uint8_t> again(at, end);
                    f.insert(at, again.begin(), again.end());
                }
                else f.erase(at, at + 17);
                const std::vector<Row> rows = Rows(dir.Write("tape.dv", Joined(t)));
                ASSERT_EQ(rows.size(), 3u);
                for (size_t n : {0, 1, 2}) EXPECT_EQ(rows[n].TimeCode() & 0x07FFFFFFu, TimeCodeOf(t.Descs[n])) << n;
                EXPECT_EQ(rows[0].Errors, "");
                EXPECT_EQ(rows[2].Errors, "");
                if (name == "slip") EXPECT_NE(column4(rows[1]).find(kind.Column4), std::string::npos) << rows[1].Errors;
                else EXPECT_EQ(column4(rows[1]), kind.Column4);
            }
        }
    }
}

// One sequence whose video blocks carry many STA values and arbitrary bits, some of them with
// damaged IDs in runs across the scan's 64-position words and next to the last block: each
// value is counted over the blocks that carry it, the STA over all of them, the arbitrary bits
// over the blocks whose IDs are intact.
TEST(DvDamage, MixedVideoBlocksOfASequenceAreEachCounted) {
    const TempFolder dir("dv_damage_mixed");
    Tape t = MakeTape(System("PAL"), 4);
    const std::set<size_t> hit = {63, 64, 127, 128, 129, 148};
    uint64_t sta[16] = {}, arbitrary[16] = {};
    arbitrary[0] = 11 * 135;  // the frame's other sequences
    for (size_t p = 7; p < 150; ++p) {
        if ((p - 6) % 16 == 0) continue;  // an audio block
        uint8_t* b = &t.Frames[2][3 * kDifSequenceSize + p * kDifBlockSize];
        const uint8_t s = static_cast<uint8_t>(p * 7 % 16), a = static_cast<uint8_t>(p * 5 % 11);
        b[3] = static_cast<uint8_t>(s << 4 | (b[3] & 0x0F));
        b[0] = static_cast<uint8_t>((b[0] & 0xF0) | a);
        ++sta[s];
        if (hit.count(p)) b[2] ^= 0xFF;
        else ++arbitrary[a];
    }
    std::string staList, arbitraryList;
    char item[64];
    for (unsigned v = 1; v < 16; ++v) {
        if (!sta[v]) continue;
        std::snprintf(item, sizeof item, "%8llu \"%X\" errors, ", static_cast<unsigned long long>(sta[v]), v);
        staList += item;
    }
    for (unsigned v = 0; v < 16; ++v) {
        if (!arbitrary[v]) continue;
        std::snprintf(item, sizeof item, "%llu Arb bit=\"%X\", ", static_cast<unsigned long long>(arbitrary[v]), v);
        arbitraryList += item;
    }
    staList.resize(staList.size() - 2);
    arbitraryList.resize(arbitraryList.size() - 2);

    const std::vector<Row> rows = Rows(dir.Write("tape.dv", Joined(t)));
    ASSERT_EQ(rows.size(), 4u);
    std::vector<std::string> columns;
    for (size_t at = 0, tab; (tab = rows[2].Errors.find('\t', at)) != std::string::npos; at = tab + 1)
        columns.push_back(rows[2].Errors.substr(at, tab - at));
    ASSERT_GE(columns.size(), 5u);
    const size_t open = columns[0].find("% (");
    ASSERT_NE(open, std::string::npos) << columns[0];
    EXPECT_EQ(columns[0].substr(open + 3), staList + ")");
    EXPECT_EQ(columns[3], "6 DIFs with a damaged ID");
    EXPECT_EQ(columns[4], arbitraryList);
    for (size_t f : {0, 1, 3}) EXPECT_EQ(rows[f].Errors, "") << f;
}

std::vector<uint8_t> Mov(const Tape& t, bool pal) {
    MovDesc desc;
    MovTrackDesc track;
    track.height = pal ? 576 : 480;
    track.timeScale = pal ? 25 : 30;
    track.samples = t.Frames;
    desc.tracks.push_back(track);
    return MakeMov(desc);
}

std::vector<uint8_t> Avi(const Tape& t, bool pal) {
    AviDvDesc desc;
    desc.frames = t.Frames;
    desc.pal = pal;
    return MakeDvAvi(desc);
}

TEST(DvDamage, ContainersGiveTheRawStreamsRows) {
    const TempFolder dir("dv_damage_containers");
    const bool ffmpeg = HaveTool("ffmpeg");
    for (const Case& c : DamageCases()) {
        if (c.Name.rfind("frame 6", 0) == 0 || c.Name.find("DV50") != std::string::npos ||
            c.Name.find("HD") != std::string::npos)
            continue;  // (the first frame's, PAL's and NTSC's cases suffice here)
        SCOPED_TRACE(c.Name);
        const bool pal = c.T.Descs[0].pal;
        const std::vector<Row> raw = Rows(dir.Write("tape.dv", Joined(c.T)));
        ASSERT_EQ(raw.size(), c.T.Frames.size());
        EXPECT_EQ(Rows(dir.Write("tape.mov", Mov(c.T, pal))), raw) << "MOV";
        EXPECT_EQ(Rows(dir.Write("tape.avi", Avi(c.T, pal))), raw) << "AVI";
        // (ffmpeg cuts a raw stream into packets of the frame size from the first frame start:
        // after a lost packet its packets no longer hold the frames, so those cases are not
        // wrapped by it)
        if (!ffmpeg || c.Name.rfind("frame", 0) == 0 || c.Name == "dropped packets" ||
            c.Name.find(" lost") != std::string::npos)
            continue;
        for (const char* form : {"matroska", "mxf"}) {
            const std::string out = dir.Path(std::string("tape.") + (form[1] == 'a' ? "mkv" : "mxf"));
            const std::string command = "ffmpeg -nostdin -v quiet -y -f dv -i '" + dir.Path("tape.dv") +
                                        "' -c copy -an -f " + form + " '" + out + "'";
            if (std::system(command.c_str()) != 0) continue;  // ffmpeg may refuse a damaged stream
            const std::vector<Row> wrapped = Rows(out);
            // ffmpeg passes on the frames it reads; each keeps the raw stream's row.
            ASSERT_LE(wrapped.size(), raw.size()) << form;
            EXPECT_GE(wrapped.size() + 1, raw.size()) << form;
            for (size_t f = 0; f + 1 < wrapped.size(); ++f) EXPECT_EQ(wrapped[f].TimeCode(), raw[f].TimeCode()) << form << f;
        }
    }
}

}  // namespace

namespace {

// The blocks after a damaged one decide how it is read, and at a frame's end they are the next
// packet's: however a container cuts and feeds its packets (a chunk header or block header
// between them, bytes the block walk keeps for the next packet), the rows are the raw stream's.
TEST(DvDamage, IdBitFlipsAtAFramesEndGiveTheSameRowsInEveryContainer) {
    const TempFolder dir("dv_damage_flip_wrapped");
    const bool ffmpeg = HaveTool("ffmpeg");
    struct FlipCase {
        const char* Name;
        size_t Byte;
        uint8_t Bit;
        std::vector<size_t> Blocks;  // of the first frame
    };
    const FlipCase cases[] = {
        {"block numbers, the last block among them", 2, 0x80, {1475, 1477, 1478, 1482, 1486, 1487, 1494, 1496, 1498, 1499}},
        {"block numbers, two runs to the end", 2, 0x80, {1475, 1476, 1484, 1486, 1487, 1488, 1494, 1495, 1497, 1499}},
        {"Dseq bits", 1, 0x80, {1471, 1472, 1486, 1489, 1490, 1491, 1493, 1494, 1498, 1499}},
        {"section types", 0, 0x20, {1470, 1476, 1477, 1478, 1482, 1488, 1490, 1496, 1497, 1499}},
    };
    for (const FlipCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Tape t = MakeTape(System("NTSC"), 2);
        for (size_t block : c.Blocks) t.Frames[0][block * kDifBlockSize + c.Byte] ^= c.Bit;
        const std::vector<Row> raw = Rows(dir.Write("tape.dv", Joined(t)));
        ASSERT_EQ(raw.size(), 2u);
        EXPECT_NE(raw[0].Errors.find("\t10 DIFs with a damaged ID\t"), std::string::npos) << raw[0].Errors;
        EXPECT_EQ(raw[1].Errors, "");
        EXPECT_EQ(Rows(dir.Write("tape.mov", Mov(t, false))), raw) << "MOV";
        EXPECT_EQ(Rows(dir.Write("tape.avi", Avi(t, false))), raw) << "AVI";
        if (!ffmpeg) continue;
        for (const char* form : {"mov", "avi", "matroska", "mxf"}) {
            const std::string out = dir.Path(std::string("ffmpeg.") + (form[1] == 'a' ? "mkv" : form));
            const std::string command = "ffmpeg -nostdin -v quiet -y -f dv -i '" + dir.Path("tape.dv") +
                                        "' -c copy -an -f " + form + " '" + out + "'";
            ASSERT_EQ(std::system(command.c_str()), 0) << form;
            EXPECT_EQ(Rows(out), raw) << form;
        }
    }
}

// The headers are passed over: the tape is recognised (a tape written so from its start too),
// every frame keeps its number and time code and gives the clean tape's row.
TEST(DvDamage, BusPacketHeadersKeptByTheCaptureArePassedOver) {
    const TempFolder dir("dv_damage_packets");
    for (const char* system : {"PAL", "NTSC", "DV50", "DVCPRO HD"}) {
        const Tape clean = MakeTape(System(system), 6);
        const std::vector<Row> cleanRows = Rows(dir.Write("clean.dv", Joined(clean)));
        ASSERT_EQ(cleanRows.size(), 6u) << system;
        for (const char* where : {"frame 1", "every frame", "the last two frames"}) {
            SCOPED_TRACE(std::string(system) + ", " + where);
            Tape t = clean;
            for (size_t f = 0; f < t.Frames.size(); ++f) {
                const bool hit = where[0] == 'f' ? f == 1 : where[0] == 'e' ? true : f >= 4;
                if (hit) t.Frames[f] = InBusPackets(t.Frames[f]);
            }
            EXPECT_EQ(Rows(dir.Write("tape.dv", Joined(t))), cleanRows);
        }
    }
}

}  // namespace
