// A Matroska file of many tracks: the fills of a track entry replayed on alike tracks describe
// them as the fills themselves do.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "parsers/containers/file_mk.h"
#include "tests/fixtures/mk_writer.h"
#include "tests/fuzz/whole_file_fuzz.h"
#include "tests/parsers/containers/mk_test_support.h"

using namespace LumoraLib;
using namespace QuillonFixtures;

namespace {

// Every row of every stream, extra fields included.
std::vector<std::string> EveryRow(File__Analyze& parser) {
    std::vector<std::string> rows;
    for (size_t kind = 0; kind < File__Base::kKindCount; ++kind) {
        for (uint64_t pos = 0; pos < parser.CountStreamsOrFields(kind); ++pos) {
            for (uint64_t row = 0; row < parser.CountStreamsOrFields(kind, pos); ++row) {
                rows.push_back(std::to_string(kind) + " " + std::to_string(pos) + " " +
                               parser.GetFieldRef(kind, pos, row, FieldInfoKind::Name).EncodeUtf8() + " " +
                               parser.GetFieldRef(kind, pos, row).EncodeUtf8());
            }
        }
    }
    return rows;
}

Bytes Audio(double rate, uint64_t channels, uint64_t bits = 0) {
    Bytes body = Cat({EbmlFloat(MkId::SamplingFrequency, rate), EbmlUInt(MkId::Channels, channels)});
    if (bits != 0) AppendBytes(body, EbmlUInt(0x6264, bits));
    return Ebml(MkId::Audio, body);
}

// Tracks that differ in one thing or another: codecs of each kind, languages given before
// the track type (in place of the default one) or after it (replacing it), twice, or in a form
// to be normalised, names, rates, channels, depths, the default and forced flags, and tags
// that find their track by its unique ID; PCM blocks for some.
Bytes MixedTracks() {
    const char* const codecs[] = {"A_PCM/INT/LIT", "A_PCM/INT/BIG", "A_AAC/MPEG4/LC", "A_MPEG/L3", "A_PCM/FLOAT/IEEE",
                                  "A_UNKNOWN"};
    const char* const languages[] = {"", "fre", "ger", "eng", "jpn", "en-US"};
    Bytes entries, tags, blocks;
    for (uint64_t n = 1; n <= 48; ++n) {
        Bytes entry = Cat({EbmlUInt(MkId::TrackNumber, n), EbmlUInt(MkId::TrackUID, 1000 + n)});
        const std::string language = languages[n % 6];
        const bool early = n % 4 == 1;
        if (early && !language.empty()) AppendBytes(entry, EbmlText(0x22B59C, language));
        if (n % 5 == 2) AppendBytes(entry, EbmlText(0x536E, "Name " + std::to_string(n % 3)));
        if (n % 9 == 4) {
            AppendBytes(entry, Cat({EbmlUInt(MkId::TrackType, 1), EbmlText(MkId::CodecID, "V_UNCOMPRESSED"),
                                    Ebml(MkId::Video, Cat({EbmlUInt(MkId::PixelWidth, 64), EbmlUInt(MkId::PixelHeight, 48)}))}));
        } else if (n % 11 == 7) {
            AppendBytes(entry, Cat({EbmlUInt(MkId::TrackType, 0x11), EbmlText(MkId::CodecID, "S_TEXT/UTF8")}));
        } else {
            AppendBytes(entry, Cat({EbmlUInt(MkId::TrackType, 2), EbmlText(MkId::CodecID, codecs[(n / 2) % 6]),
                                    Audio(n % 7 == 3 ? 44100 : 48000, n % 3 == 0 ? 2 : 1, n % 8 == 5 ? 24 : 0)}));
        }
        if (!early && !language.empty()) AppendBytes(entry, EbmlText(0x22B59C, language));
        if (n % 13 == 6) AppendBytes(entry, EbmlText(0x22B59C, "spa"));
        if (n % 6 == 1) AppendBytes(entry, EbmlUInt(0x88, 0));
        if (n % 10 == 3) AppendBytes(entry, EbmlUInt(0x55AA, 1));
        AppendBytes(entries, Ebml(MkId::TrackEntry, entry));
        if (n % 12 == 0) {
            const Bytes simple = Ebml(MkId::SimpleTag, Cat({EbmlText(MkId::TagName, "TITLE"), EbmlText(MkId::TagString, "t")}));
            AppendBytes(tags, Ebml(MkId::Tag, Cat({Ebml(MkId::Targets, EbmlUInt(MkId::TagTrackUID, 1000 + n)), simple})));
        }
        if (n % 4 == 0) AppendBytes(blocks, MkSimpleBlock(n, static_cast<int16_t>(n), {Bytes(64, static_cast<uint8_t>(n))}));
    }
    const Bytes info = Ebml(MkId::Info, Cat({EbmlUInt(MkId::TimecodeScale, 1000000), EbmlFloat(MkId::Duration, 500)}));
    return Cat({MkEbmlHeader(), Ebml(MkId::Segment, Cat({info, Ebml(MkId::Tracks, entries), Ebml(MkId::Tags, tags),
                                                          MkCluster(0, blocks)}))});
}

}  // namespace

// A language, a codec identifier's fields, a rate, a channel count or a depth filled
// into a stream holding what an earlier track's held give it the rows that track's fills
// wrote, without the fills: the description is the same field for field, General lists
// included, as when every block is run. Files: many alike PCM tracks; tracks of every sort
// mixed; mkvmerge's join of ffmpeg's tracks with languages, names and flags; with and
// without the human-readable fields, in English and raw, at both speeds, with and without a
// file name (records and parsers then go at the finish); tracks of texts too long to record.
TEST(MkManyTracks, AlikeTracksAreDescribedAsByTheirFills) {
    struct Case {
        std::string name;
        Bytes file;
        uint64_t replayedAtLeast;
    };
    // Tracks of a language and a name of thousands of characters each (a damaged file): what
    // is recorded stays small.
    Bytes longEntries;
    for (uint64_t n = 1; n <= 8; ++n) {
        AppendBytes(longEntries, Ebml(MkId::TrackEntry, Cat({EbmlUInt(MkId::TrackNumber, n), EbmlUInt(MkId::TrackType, 2),
                                                             EbmlText(0x22B59C, std::string(3000 + n % 2, 'q')),
                                                             EbmlText(0x536E, std::string(5000, 'n')),
                                                             EbmlText(MkId::CodecID, "A_PCM/INT/LIT")})));
    }
    std::vector<Case> cases = {
        {"alike", MkFileOfPcmTracks(64), 4 * 63},
        {"mixed", MixedTracks(), 40},
        {"long", Cat({MkEbmlHeader(), Ebml(MkId::Segment, Ebml(MkId::Tracks, longEntries))}), 0},
    };
    MkTest::Folder folder;
    if (MkTest::HaveTool("ffmpeg") && MkTest::HaveTool("mkvmerge")) {
        const std::string a = (folder / "a.mka").string(), v = (folder / "v.mkv").string(), joined = (folder / "j.mkv").string();
        MkTest::Shell("ffmpeg -v quiet -y -f lavfi -i sine=d=0.2 -c:a pcm_s16le '" + a + "'");
        MkTest::Shell("ffmpeg -v quiet -y -f lavfi -i testsrc=d=0.2:s=64x48:r=25 -c:v mjpeg '" + v + "'");
        std::string args;
        const char* const languages[] = {"eng", "fre", "ger"};
        for (int i = 0; i < 12; ++i) {
            args += std::string(" --language -1:") + languages[i % 3] + " --track-name -1:N" + std::to_string(i % 2) +
                    " --default-track-flag -1:" + std::to_string(i % 2) + " '" + (i % 4 == 3 ? v : a) + "'";
        }
        MkTest::Shell("mkvmerge -q -o '" + joined + "'" + args + " >/dev/null 2>&1");
        std::ifstream in(joined, std::ios::binary);
        Bytes bytes((std::istreambuf_iterator<char>(in)), {});
        if (!bytes.empty()) cases.push_back({"mkvmerge", bytes, 6});
    }
    struct Setting {
        const char16_t* Human;
        const char16_t* Language;
        const char16_t* Speed;
    };
    const Setting settings[] = {{u"1", u"", u"0.5"}, {u"1", u"", u"1.0"}, {u"0", u"", u"0.5"}, {u"1", u"raw", u"1.0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Setting& s : settings) {
            for (const bool named : {false, true}) {
                SCOPED_TRACE(WideText(s.Human).EncodeUtf8() + " " + WideText(s.Language).EncodeUtf8() + " " +
                             WideText(s.Speed).EncodeUtf8() + (named ? " named" : ""));
                LibraryConfig::Instance().SetOption(u"ReadByHuman", s.Human);
                LibraryConfig::Instance().SetOption(u"Language", s.Language);
                LibraryConfig::Instance().SetOption(u"ParseSpeed", s.Speed);
                std::vector<std::string> described[2];
                for (const bool replay : {false, true}) {
                    FileConfig config;
                    File_Mk parser;
                    parser.ReplayFillBlocks = replay;
                    parser.AttachStreamStore(&config, nullptr, nullptr);
                    if (named) parser.InputFileName = u"tracks.mkv";
                    FuzzWholeFile::FeedAsReader(parser, c.file.data(), c.file.size(), c.file.size());
                    described[replay] = EveryRow(parser);
                    if (replay) EXPECT_GE(parser.FillsReplayed, c.replayedAtLeast);
                    else EXPECT_EQ(parser.FillsReplayed, 0u);
                    for (const auto& [key, records] : parser.FillReplays) {
                        EXPECT_LE(key.size(), FillReplayBook::kLongestKey);
                        for (const FillReplay& record : records) {
                            size_t characters = 0;
                            for (const auto& row : record.Before) characters += row.second.size();
                            for (const auto& row : record.After) characters += row.Text.size();
                            EXPECT_LE(characters, FillReplayBook::kMostCharacters);
                        }
                    }
                }
                EXPECT_GT(described[0].size(), 50u);
                EXPECT_EQ(described[0], described[1]);
            }
        }
    }
    LibraryConfig::Instance().SetOption(u"ReadByHuman", u"1");
    LibraryConfig::Instance().SetOption(u"Language", u"");
    LibraryConfig::Instance().SetOption(u"ParseSpeed", u"1.0");
}

// Tracks numbered in any order, far apart, or twice: each block finds the record of its number
// (its first block's time is the track's) whether the number is found by index or not, before
// or after the index grows past it (270 does once 271 comes), and the records are visited in
// number order.
TEST(MkManyTracks, RecordsFoundByAnyNumber) {
    const uint64_t numbers[] = {5, 3, 1000000, 2, 270, 265, 267, 271, 70000, 4, 1ull << 40, 3};
    Bytes entries, blocks;
    for (const uint64_t n : numbers) {
        AppendBytes(entries, Ebml(MkId::TrackEntry, Cat({EbmlUInt(MkId::TrackNumber, n), EbmlUInt(MkId::TrackType, 2),
                                                         EbmlText(MkId::CodecID, "A_UNKNOWN")})));
        AppendBytes(blocks, MkSimpleBlock(n, static_cast<int16_t>(n % 1000), {Bytes(4, 0x41)}));
    }
    const Bytes info = Ebml(MkId::Info, EbmlUInt(MkId::TimecodeScale, 1000000));
    const Bytes file = Cat({MkEbmlHeader(), Ebml(MkId::Segment, Cat({info, Ebml(MkId::Tracks, entries), MkCluster(0, blocks)}))});
    FileConfig config;
    File_Mk parser;
    parser.AttachStreamStore(&config, nullptr, nullptr);
    FuzzWholeFile::FeedAsReader(parser, file.data(), file.size(), file.size());
    ASSERT_EQ(parser.CountStreamsOrFields(Stream_Audio), 12u);
    ASSERT_EQ(parser.Tracks.size(), 11u);
    std::vector<uint64_t> visited;
    parser.Tracks.ForEach([&](uint64_t number, MkTrackRecord& record) {
        visited.push_back(number);
        EXPECT_EQ(record.BlockCount, number == 3 ? 2u : 1u) << number;
        EXPECT_EQ(record.TimeCodeStart, static_cast<int64_t>(number % 1000)) << number;
    });
    EXPECT_EQ(visited, (std::vector<uint64_t>{2, 3, 4, 5, 265, 267, 270, 271, 70000, 1000000, 1ull << 40}));
    for (size_t i = 0; i < 12; ++i) {
        const uint64_t n = numbers[i];
        ASSERT_NE(parser.Tracks.find(n), nullptr) << n;
        // The second entry of number 3 took the record over.
        EXPECT_EQ(parser.Tracks.find(n)->StreamPos, n == 3 ? 11u : i) << n;
        EXPECT_EQ(parser.GetFieldByName(Stream_Audio, i, "ID").EncodeUtf8(), std::to_string(n));
    }
    EXPECT_EQ(parser.Tracks.find(6), nullptr);
    EXPECT_EQ(parser.Tracks.find(269), nullptr);
    EXPECT_EQ(parser.Tracks.find(999999), nullptr);
}
