// The parser registry: every parser class the engine can create, as rows of constructor
// functions. One row serves both ways of choosing a parser:
//   - by name (the parser column of the format table, the forced parser option, the
//     folder recognisers): names are compared exactly, case included;
//   - by the probe order: rows with a probe position are tried in ascending position.
// A class appears in several rows when its creators differ (the transport stream parser
// with 4 leading bytes per packet for "Bdav" and probe position 1, plain for "MpegTs" and
// position 16, with 16 trailing bytes at position 26 only).
//
// The rows themselves live in engine/parser_registry.cpp: a parser joins the engine by
// adding its line there. Parsers not built yet simply have no line; the positions of the
// others keep the fixed order.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/file_analyze.h"
#include "util/wide_text.h"

namespace LumoraLib {

// Builds a new parser in its initial state, owned by the caller.
using ParserConstructor = File__Analyze* (*)();

struct ParserRegistryRow {
    // Factory name; null when only the probe order reaches the row.
    const char16_t* Name = nullptr;
    // Position in the probe order (1 is tried first); 0 when the row is not probed.
    uint32_t ProbePosition = 0;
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

    // The rows with a probe position, in probe order. Rows sharing a position keep
    // their registration order, temporary rows first.
    static std::vector<ParserRegistryRow> ProbeOrder();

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

// The built-in constructor functions of the registry source (exposed for the
// multiple-parsing candidate list, which builds its candidates the same way).
File__Analyze* CreateFileUnknown();

}  // namespace LumoraLib
