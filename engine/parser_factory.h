// The parser registry: every parser class the engine can create, as rows of constructor
// functions. One table serves all three ways of choosing a parser:
//   - by name (the parser column of the format table, the forced parser option, the
//     folder recognisers): names are compared exactly, case included;
//   - by the probe order: rows with a probe position are tried one after the other on
//     the whole file, in ascending position;
//   - by trying every parser at once (File__MultipleParsing): rows with a trial
//     position are the candidates, in ascending position.
// A class appears in several rows when its creators differ (the transport stream parser
// with 4 leading bytes per packet for "Bdav", plain for "MpegTs", with 16 trailing bytes
// for the probe and the trial only; AAC in its own, ADIF and ADTS modes).
//
// The rows themselves live in engine/parser_registry.cpp: a parser joins the engine by
// adding its line there (and its header). Parsers not built yet keep their place as a
// comment line; the positions of the others never move.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/file_analyze.h"
#include "util/wide_text.h"

namespace LumoraLib {

// Builds a new parser in its initial state, owned by the caller.
using ParserConstructor = File__Analyze* (*)();

struct ParserRegistryRow {
    // Factory name; null when the row is reached only by the probe or the trial.
    const char16_t* Name = nullptr;
    // Position in the probe order (1 is tried first); 0 when the row is not probed.
    uint32_t ProbePosition = 0;
    // Position in the candidate list of the trial of every parser at once (1 first);
    // 0 when the row is no candidate there.
    uint32_t TrialPosition = 0;
    // Builds the parser with the settings of the row (packet layout, input mode).
    ParserConstructor Create = nullptr;
    // Bytes per read that suit the parser (a multiple of its packet or block size);
    // 0 for the default read size.
    uint64_t ReadSize = 0;
};

class ParserRegistry {
public:
    // The read size used for a parser whose row names none.
    static constexpr uint64_t kDefaultReadSize = 65536;

    // The row of a factory name (the most recently added temporary row first); false
    // when no row has the name.
    static bool FindByName(const WoxLib::WideText& name, ParserRegistryRow& row);
    // A new parser of the row of that name (owned by the caller); null when no row has the
    // name or its parser is not built yet.
    static File__Analyze* CreateByName(const WoxLib::WideText& name);

    // The rows with a probe position, in probe order. Rows sharing a position keep
    // their registration order, temporary rows first.
    static std::vector<ParserRegistryRow> ProbeOrder();

    // The rows with a trial position, in trial order (ties as in ProbeOrder).
    static std::vector<ParserRegistryRow> TrialOrder();

    // The built-in rows, as listed in parser_registry.cpp.
    static const std::vector<ParserRegistryRow>& BuiltInRows();

    // A temporary row (used to run a scripted parser for the duration of a test).
    // Returns a token for RemoveTemporaryRow. The name text must outlive the row.
    static uint64_t AddTemporaryRow(const ParserRegistryRow& row);
    static void RemoveTemporaryRow(uint64_t token);
};

// Adds a temporary row for the lifetime of the object.
class ScopedParserRegistration {
public:
    explicit ScopedParserRegistration(const ParserRegistryRow& row)
        : token_(ParserRegistry::AddTemporaryRow(row)) {}
    ~ScopedParserRegistration() { ParserRegistry::RemoveTemporaryRow(token_); }
    ScopedParserRegistration(const ScopedParserRegistration&) = delete;
    ScopedParserRegistration& operator=(const ScopedParserRegistration&) = delete;

private:
    uint64_t token_;
};

// The fallback parser of the probe order's last row, also taken by the trial of every
// parser at once when all its candidates have rejected the input.
File__Analyze* CreateFileUnknown();

}  // namespace LumoraLib
