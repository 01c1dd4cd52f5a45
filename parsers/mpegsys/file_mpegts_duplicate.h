// Filtered copies of a transport stream. A duplication target receives the packets of
// the programs and elementary streams its filters keep; the program association and
// program map tables are rewritten so that they list only what was kept, with their own
// section lengths, version numbers, CRCs and continuity counters.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "framework/file_duplicate.h"
#include "util/wide_text.h"

namespace LumoraLib {

// The rewritten form of one table (a PAT of one transport_stream_id, a PMT of one
// program_number) for one target.
struct PsiSectionRewrite {
    std::vector<uint8_t> Buffer;
    uint64_t WritePosition = 0;
    uint64_t SectionStart = 0;
    uint64_t CrcPosition = 0;
    uint64_t BufferLength = 0;
    uint8_t ContinuityCounter = 0xFF;
    uint8_t OutputVersion = 0xFF;
    uint8_t LastInputVersion = 0xFF;
    bool Changed = true;
    // A packet of this table went out: the next one continues its counter.
    bool Written = false;
};

// A section that spans several packets, gathered until it is complete.
struct SectionAssembly {
    std::vector<uint8_t> Buffer;
    uint64_t Used = 0;
    uint64_t Capacity = 0;
};

struct MpegTsDuplicateTarget {
    static constexpr size_t kPidCount = 8192;
    static constexpr uint64_t kPacket = 188;

    explicit MpegTsDuplicateTarget(const WoxLib::WideText& target);

    // Filter texts: "program_number=N", "program_map_PID=N", "elementary_PID=N" or a bare
    // program number. True when no value is kept or excluded any more.
    bool ApplyFilter(const WoxLib::WideText& filter, bool remove);

    // The 188 bytes of a PAT or PMT packet (without any prefix or suffix of the layout).
    // True when the table was rewritten and the PIDs this target wants changed.
    bool RewritePat(const uint8_t* packet, uint64_t length);
    bool RewritePmt(const uint8_t* packet, uint64_t length);

    DuplicateSink Sink;
    std::set<uint16_t> ProgramNumbers;
    std::set<uint16_t> PmtPids;
    std::set<uint16_t> ElementaryPids;
    std::set<uint16_t> ExcludedProgramNumbers;
    std::set<uint16_t> ExcludedPmtPids;
    std::set<uint16_t> ExcludedElementaryPids;
    std::vector<uint8_t> PmtPidsToRewrite;
    std::vector<uint8_t> PidsToCopy;
    std::vector<uint16_t> ProgramOfPid;
    // PMT PID of each kept program_number, from the last rewritten PAT.
    std::map<uint16_t, uint16_t> PmtPidOfProgram;

    // The section being rewritten.
    const uint8_t* SectionData = nullptr;
    uint64_t ReadCursor = 0;
    uint64_t SectionStart = 0;
    uint64_t CrcPosition = 0;
    uint64_t Available = 0;
    uint16_t TableIdExtension = 0;
    uint16_t SectionPid = 0;

    std::map<uint16_t, PsiSectionRewrite> PatRewrites;
    std::map<uint16_t, PsiSectionRewrite> PmtRewrites;
    std::map<uint16_t, SectionAssembly> PendingSections;

    // Layout bytes written around every packet made here (copied from the packet that
    // carried the table), so that the output keeps the input's packet layout.
    std::vector<uint8_t> LayoutPrefix;
    std::vector<uint8_t> LayoutSuffix;

private:
    bool CollectSection(const uint8_t* packet, uint64_t length, std::map<uint16_t, PsiSectionRewrite>& rewrites);
    void FinishSection(std::map<uint16_t, PsiSectionRewrite>& rewrites);
    // Writes whole 188-byte packets, each framed by the layout bytes.
    void WritePackets(const uint8_t* bytes, uint64_t length);
};

}  // namespace LumoraLib
