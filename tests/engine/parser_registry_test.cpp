// The registry table against the fixed lists it must reproduce: the 87 factory names, the
// 87 rows of the probe order and the 82 candidates of the trial of every parser at once.
// Rows of parsers that are not built yet are absent; every row that exists must stand
// where the lists put its class, and the orders derived from the table must be the lists
// with the missing rows left out.
#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/multiple_parsing.h"
#include "engine/parser_factory.h"
#include "engine/tables/format_texts.h"
#include "parsers/mpegsys/file_mpegts.h"
#include "tests/engine/table_text_support.h"

using namespace LumoraLib;

namespace {

// Class names without the "File_" prefix.
const char* const kProbeClasses[87] = {
    "MpegTs",       "Bdmv",      "Cdxa",       "Dcp",       "DvDif",          "Dvdv",       "Dxw",
    "Flv",          "Gxf",       "Ism",        "Ivf",       "Lxf",            "Mk",         "Mpeg4",
    "MpegPs",       "MpegTs",    "Mxf",        "Nut",       "Ogg",            "P2_Clip",    "Riff",
    "Rm",           "SequenceInfo", "Skm",     "Swf",       "MpegTs",         "Wm",         "Xdcam_Clip",
    "Dpg",          "Avc",       "AvsV",       "Dirac",     "Flic",           "H263",       "Mpeg4v",
    "Mpegv",        "Vc1",       "Vc3",        "Y4m",       "Aac",            "Ac3",        "Aes3",
    "Als",          "Amr",       "Amv",        "Ape",       "Au",             "Dts",        "DolbyE",
    "Flac",         "ImpulseTracker", "La",    "Midi",      "Module",         "Mpc",        "MpcSv8",
    "Mpega",        "Rkau",      "Tak",        "ScreamTracker3", "Tta",       "TwinVQ",     "Wvpk",
    "ExtendedModule", "N19",     "Scc",        "OtherText", "Bmp",            "Dpx",        "Gif",
    "Ico",          "Jpeg",      "Png",        "Tiff",      "Tga",            "Ace",        "7z",
    "Bzip2",        "Elf",       "Gzip",       "Iso9660",   "Mz",             "Rar",        "Tar",
    "Zip",          "Other",     "Unknown",
};

// A row's trial position minus one is its index here, so position 1 is the first MpegTs and
// position 82 is Other. Classes repeat: MpegTs stands at positions 1, 16 and 17 and Aac at 38 and
// 39, so a class name alone does not tell which row is meant. Inserting or removing an entry
// shifts the position of those behind it.
const char* const kTrialClasses[82] = {
    "MpegTs",    "Cdxa",      "Dcp",        "Dpg",       "DvDif",    "Dvdv",      "Dxw",        "Flv",
    "Gxf",       "Ism",       "Ivf",        "Lxf",       "Mk",       "Mpeg4",     "MpegPs",     "MpegTs",
    "MpegTs",    "Mxf",       "Nut",        "Ogg",       "P2_Clip",  "Riff",      "Rm",         "SequenceInfo",
    "Skm",       "Swf",       "Wm",         "Xdcam_Clip", "Avc",     "AvsV",      "Dirac",      "Flic",
    "H263",      "Mpeg4v",    "Mpegv",      "Vc1",       "Y4m",      "Aac",       "Aac",        "Ac3",
    "Aes3",      "Als",       "Amr",        "Amv",       "Ape",      "Au",        "Dts",        "Flac",
    "ImpulseTracker", "La",   "Midi",       "Module",    "Mpc",      "MpcSv8",    "Mpega",      "Rkau",
    "ScreamTracker3", "Tak",  "Tta",        "TwinVQ",    "Wvpk",     "ExtendedModule", "N19",   "OtherText",
    "Bmp",       "Gif",       "Ico",        "Jpeg",      "Png",      "Tiff",      "Tga",        "7z",
    "Ace",       "Bzip2",     "Elf",        "Gzip",      "Iso9660",  "Mz",        "Rar",        "Tar",
    "Zip",       "Other",
};

// Factory name to class; a name creates File_<name> unless it is listed here.
const std::map<std::string, std::string>& NamedClasses() {
    // Built on the first call and kept for the whole run, so the references and iterators the
    // tests take from it stay valid.
    static const std::map<std::string, std::string> classes = [] {
        std::map<std::string, std::string> m;
        // First each name is mapped to itself; the assignments after the loop then overwrite the
        // names whose class is called differently. The loop has to run first, or it would undo
        // them.
        for (const char* name :
             {"Bdav",    "Bdmv",    "Cdxa",   "Dcp",   "DvDif", "Dvdv",   "Dxw",     "Flv",   "Gxf",
              "Ivf",     "Ism",     "Lxf",    "Mk",    "Mpeg4", "MpegPs", "MpegTs",  "Mxf",   "Nut",
              "Ogg",     "P2_Clip", "Riff",   "Rm",    "SequenceInfo",    "Skm",     "Swf",   "Wm",
              "Xdcam_Clip", "Dpg",  "Avc",    "AvsV",  "Dirac", "Flic",   "H263",    "Mpeg4v", "Mpegv",
              "Vc1",     "Vc3",     "Y4m",    "Aac",   "Ac3",   "Aes3",   "Als",     "Amr",   "Amv",
              "Ape",     "Au",      "Dts",    "DolbyE", "Flac", "It",     "La",      "Midi",  "Mod",
              "Mpc",     "Mpega",   "Rkau",   "S3m",   "Tak",   "Tta",    "TwinVQ",  "Wvpk",  "Xm",
              "CEA-608", "EIA-608", "N19",    "SCC",   "OtherText",       "Gif",     "Bmp",   "Dpx",
              "Exr",     "Ico",     "Jpeg",   "Png",   "Tiff",  "Tga",    "7z",      "Ace",   "Bzip2",
              "Elf",     "Gzip",    "Iso9660", "Mz",   "Rar",   "Tar",    "Zip",     "Other"})
            m[name] = name;
        m["Bdav"] = "MpegTs";
        m["It"] = "ImpulseTracker";
        m["Mod"] = "Module";
        m["S3m"] = "ScreamTracker3";
        m["Xm"] = "ExtendedModule";
        // Two names lead to one class, so the map cannot be read backwards from class to name.
        m["CEA-608"] = "Eia608";
        m["EIA-608"] = "Eia608";
        m["SCC"] = "Scc";
        return m;
    }();
    return classes;
}

// Parser names of the format table that create nothing: probing decides.
const std::set<std::string>& NoParserNames() {
    // ExtendedModule, ImpulseTracker and Module are real classes, but the factory knows them as
    // Xm, It and Mod. The long forms belong in this set and must not turn up as row names.
    static const std::set<std::string> names = {"Adif", "Adts", "ExtendedModule", "ImpulseTracker", "Jng",
                                                "Mkv",  "Mng",  "Module",         "Nsv"};
    return names;
}

// The class a row builds, without namespace and "File_" prefix.
std::string ClassOf(ParserConstructor create) {
    // The class can only be learned from a finished object, so one parser is built for each call
    // and destroyed on return.
    std::unique_ptr<File__Analyze> parser(create());
    // typeid applied to a reference to a polymorphic object gives the class that was really built,
    // not File__Analyze.
    const File__Analyze& object = *parser;
    int status = 0;
    // The demangled text is allocated with malloc and has to be released with free. On failure the
    // pointer is null: the mangled name is used instead, and free accepts the null.
    char* demangled = abi::__cxa_demangle(typeid(object).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled != nullptr ? demangled : typeid(object).name();
    std::free(demangled);
    const std::string prefix = "LumoraLib::File_";
    // rfind with start 0 can match at the very beginning only, which makes it a starts-with test.
    // "LumoraLib::File_MpegTs" becomes "MpegTs"; a name without the prefix is returned whole, so a
    // mismatch shows it in full.
    return name.rfind(prefix, 0) == 0 ? name.substr(prefix.size()) : name;
}

std::string Utf8(const char16_t* name) { return WoxLib::WideText(name).EncodeUtf8(); }

// Builds the parser of each row and compares its class with the lists by position and by name.
// Rows may be missing from the table, so the check runs from the rows to the lists and not the
// other way round.
TEST(ParserRegistryTable, EveryRowStandsWhereTheListsPutItsClass) {
    std::set<uint32_t> probes, trials;
    std::set<std::string> names;
    for (const ParserRegistryRow& row : ParserRegistry::BuiltInRows()) {
        // Fatal, because ClassOf calls the function in the next step.
        ASSERT_NE(row.Create, nullptr);
        const std::string made = ClassOf(row.Create);
        SCOPED_TRACE(made);
        // Position 0 means that the row takes no part in that order, and a null name that it
        // cannot be asked for by name. One of the three must be set.
        EXPECT_TRUE(row.Name != nullptr || row.ProbePosition != 0 || row.TrialPosition != 0)
            << "a row that nothing reaches";
        if (row.Name != nullptr) {
            const std::string name = Utf8(row.Name);
            EXPECT_TRUE(names.insert(name).second) << "two rows named " << name;
            const auto named = NamedClasses().find(name);
            if (named != NamedClasses().end()) {
                EXPECT_EQ(named->second, made) << name;
            } else {
                // A name of our own, for containers that know their stream's codec: it
                // must not be one the format table uses to say "no parser, probe".
                EXPECT_EQ(NoParserNames().count(name), 0u) << name;
            }
        }
        if (row.ProbePosition != 0) {
            // Positions count from 1 and the array from 0. The upper bound has to stop the test
            // before the lookup, since position 88 would read behind the 87 entries.
            ASSERT_LE(row.ProbePosition, 87u);
            EXPECT_EQ(kProbeClasses[row.ProbePosition - 1], made) << "probe position " << row.ProbePosition;
            // insert reports false in its second member when the position was already taken by an
            // earlier row.
            EXPECT_TRUE(probes.insert(row.ProbePosition).second) << "probe position " << row.ProbePosition;
        }
        if (row.TrialPosition != 0) {
            // Same bound as for the probe order, with 82 entries: position 82 reads index 81, the
            // last one.
            ASSERT_LE(row.TrialPosition, 82u);
            EXPECT_EQ(kTrialClasses[row.TrialPosition - 1], made) << "trial position " << row.TrialPosition;
            EXPECT_TRUE(trials.insert(row.TrialPosition).second) << "trial position " << row.TrialPosition;
        }
    }
    // File_Unknown closes the probe order; the trial adds it only when everyone rejected.
    EXPECT_TRUE(probes.count(87));
}

// Compares neighbours only, which is enough for a strictly rising sequence. Probed rows come
// first, the unprobed ones follow.
TEST(ParserRegistryTable, TheTableIsSortedByProbePositionThenTrialPosition) {
    const std::vector<ParserRegistryRow>& rows = ParserRegistry::BuiltInRows();
    for (size_t i = 1; i < rows.size(); ++i) {
        const ParserRegistryRow& a = rows[i - 1];
        const ParserRegistryRow& b = rows[i];
        // When a is probed and b is not, the pair is the border between the two parts and neither
        // branch checks anything.
        if (a.ProbePosition != 0 && b.ProbePosition != 0) {
            EXPECT_LT(a.ProbePosition, b.ProbePosition) << "row " << i;
        } else if (a.ProbePosition == 0) {
            EXPECT_EQ(b.ProbePosition, 0u) << "a probed row after the unprobed ones, row " << i;
            // A row reached by name alone has both positions 0 and is not compared as b.
            if (b.TrialPosition != 0) {
                EXPECT_LT(a.TrialPosition, b.TrialPosition) << "row " << i;
            }
        }
    }
}

TEST(ParserRegistryTable, TheDerivedOrdersAreTheListsWithoutTheMissingRows) {
    struct Order {
        const char* what;
        std::vector<ParserRegistryRow> rows;
        // A pointer to member lets the same loop read ProbePosition for one order and
        // TrialPosition for the other.
        uint32_t ParserRegistryRow::*position;
    };
    const Order orders[] = {
        {"probe", ParserRegistry::ProbeOrder(), &ParserRegistryRow::ProbePosition},
        {"trial", ParserRegistry::TrialOrder(), &ParserRegistryRow::TrialPosition},
    };
    for (const Order& order : orders) {
        SCOPED_TRACE(order.what);
        size_t expected = 0;
        // The comparison binds last, so each row adds 1 if its position in this order is not 0 and
        // nothing otherwise.
        for (const ParserRegistryRow& row : ParserRegistry::BuiltInRows()) expected += row.*order.position != 0;
        // The count shows that no row was lost or added; the rising positions below show that the
        // rest is in sequence. The size is fatal because a wrong set of rows makes the later
        // comparisons pointless.
        ASSERT_EQ(order.rows.size(), expected);
        for (size_t i = 1; i < order.rows.size(); ++i)
            EXPECT_LT(order.rows[i - 1].*order.position, order.rows[i].*order.position);
    }

    // The trial candidates are these rows' parsers, built with the rows' settings: the
    // transport stream with 4 leading bytes first, plain, then with 16 trailing bytes.
    File__MultipleParsing multi;
    const std::vector<ParserRegistryRow> trial = ParserRegistry::TrialOrder();
    // Index i is used on both vectors below, so the sizes must agree before the loop starts.
    ASSERT_EQ(multi.Candidates.size(), trial.size());
    std::vector<std::pair<uint64_t, uint64_t>> layouts;
    for (size_t i = 0; i < trial.size(); ++i) {
        EXPECT_EQ(ClassOf(trial[i].Create), kTrialClasses[trial[i].TrialPosition - 1]);
        // The cast gives null for other classes, so layouts collects just the transport stream
        // candidates, in trial order.
        if (const auto* ts = dynamic_cast<const File_MpegTs*>(multi.Candidates[i].get()))
            layouts.emplace_back(ts->PacketPrefixSize, ts->PacketSuffixSize);
    }
    using Layout = std::pair<uint64_t, uint64_t>;
    // Trial positions 1, 16 and 17 share one class, and only the prefix and suffix sizes tell them
    // apart. A swap of their constructors would pass the class check above and fail here.
    EXPECT_EQ(layouts, (std::vector<Layout>{{4, 0}, {0, 0}, {0, 16}}));
}

// Looks up each distinct parser name from the fifth column of the format table. A known name
// without a row is collected and reported, not failed; a name the factory does not know must stay
// unresolved.
TEST(ParserRegistryTable, FormatTableParserNamesResolveOnceTheirParserIsBuilt) {
    std::set<std::string> notBuilt;
    std::set<std::string> seen;
    for (const TableTextTest::Row& cells : TableTextTest::Rows(FormatTableText())) {
        // The order of the conditions matters: the size is tested before cell 4 is read, and empty
        // cells are skipped before insert, so they do not count among the seen names.
        if (cells.size() < 5 || cells[4].empty() || !seen.insert(cells[4]).second) continue;
        const std::string& name = cells[4];
        SCOPED_TRACE(name);
        ParserRegistryRow row;
        const bool found = ParserRegistry::FindByName(WoxLib::WideText::FromUtf8(name), row);
        const auto named = NamedClasses().find(name);
        if (named == NamedClasses().end()) {
            // "Adif", "Mkv" and the like: the extension gives no hint, probing decides.
            EXPECT_EQ(NoParserNames().count(name), 1u);
            EXPECT_FALSE(found);
            continue;
        }
        // row holds a usable constructor only after a successful lookup, so this has to come
        // before ClassOf.
        if (!found) {
            notBuilt.insert(name);
            continue;
        }
        EXPECT_EQ(ClassOf(row.Create), named->second);
    }
    // Guards against a loop that checks too little: if the table text were cut short or its
    // columns moved, the names would be skipped silently and only this count would fail.
    EXPECT_EQ(seen.size(), 72u);  // 63 names the factory knows, 9 it does not
    std::string list;
    for (const std::string& name : notBuilt) list += " " + name;
    std::printf("format table parsers not built yet:%s\n", list.c_str());
    // Also puts the list into the XML result of the test run, where it can be read without the
    // console output.
    RecordProperty("not_built", list);
}

}  // namespace
