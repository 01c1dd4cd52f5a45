// The parser registry's lookups and the factory by name.
#include "engine/parser_factory.h"

#include <algorithm>
#include <unordered_map>

#include "engine/lumora_internal.h"
#include "util/section_lock.h"

namespace LumoraLib {

namespace {

struct TemporaryRow {
    uint64_t Token;
    ParserRegistryRow Row;
};

// Every access goes through Lock. The index and the two built-in orders are filled once and then
// only read, while Temporary can change at any time.
struct RegistryState {
    WoxLib::SectionLock Lock;
    std::vector<TemporaryRow> Temporary;  // guarded by Lock
    // Only grows, so the token of a removed row is not given to a later one.
    uint64_t NextToken = 1;
    // Name index and the two orders of the built-in rows, built once.
    std::unordered_map<WoxLib::WideText, const ParserRegistryRow*> NameIndex;
    std::vector<ParserRegistryRow> BuiltInProbeOrder;
    std::vector<ParserRegistryRow> BuiltInTrialOrder;
    bool Indexed = false;
};

RegistryState& State() {
    // Built on the first call, so a registration made during static initialisation of another
    // source file already finds it ready.
    static RegistryState state;
    return state;
}

using PositionOf = uint32_t ParserRegistryRow::*;

// Rows of one order by ascending position; rows sharing one keep their order.
void SortBy(std::vector<ParserRegistryRow>& rows, PositionOf position) {
    std::stable_sort(rows.begin(), rows.end(), [position](const ParserRegistryRow& a, const ParserRegistryRow& b) {
        return a.*position < b.*position;
    });
}

// Lock held.
void EnsureIndexed(RegistryState& state) {
    if (state.Indexed) return;
    for (const ParserRegistryRow& row : ParserRegistry::BuiltInRows()) {
        if (row.Create == nullptr) continue;
        // Points into the static table of BuiltInRows, which outlives the index. emplace ignores a
        // name already present, so the first row of a repeated name is the one found.
        if (row.Name != nullptr) state.NameIndex.emplace(WoxLib::WideText(row.Name), &row);
        if (row.ProbePosition != 0) state.BuiltInProbeOrder.push_back(row);
        if (row.TrialPosition != 0) state.BuiltInTrialOrder.push_back(row);
    }
    SortBy(state.BuiltInProbeOrder, &ParserRegistryRow::ProbePosition);
    SortBy(state.BuiltInTrialOrder, &ParserRegistryRow::TrialPosition);
    state.Indexed = true;
}

// One order: temporary rows (first among equals) merged into the built-in ones. Lock held.
std::vector<ParserRegistryRow> OrderWithTemporaryRows(const RegistryState& state,
                                                      const std::vector<ParserRegistryRow>& builtIn,
                                                      PositionOf position) {
    if (state.Temporary.empty()) return builtIn;
    std::vector<ParserRegistryRow> order;
    for (const TemporaryRow& temporary : state.Temporary) {
        if (temporary.Row.*position != 0 && temporary.Row.Create != nullptr) order.push_back(temporary.Row);
    }
    // Appended after the temporary rows because the stable sort keeps that order among equals: a
    // temporary row at probe position 5 comes after "Dcp" (4) and just before "DvDif" (5).
    order.insert(order.end(), builtIn.begin(), builtIn.end());
    SortBy(order, position);
    return order;
}

}  // namespace

File__Analyze* ParserRegistry::CreateByName(const WoxLib::WideText& name) {
    ParserRegistryRow row;
    // FindByName copies the row and releases the registry lock before returning, so the
    // constructor runs without it.
    if (!FindByName(name, row) || row.Create == nullptr) return nullptr;
    return row.Create();
}

bool ParserRegistry::FindByName(const WoxLib::WideText& name, ParserRegistryRow& row) {
    RegistryState& state = State();
    WoxLib::SectionLockScope scope(state.Lock);
    EnsureIndexed(state);
    // Searched backwards so that the newest temporary row wins, and before the built-in index, so
    // that it can stand in for a built-in parser of the same name. A temporary row without a
    // constructor is passed over and hides nothing.
    for (auto it = state.Temporary.rbegin(); it != state.Temporary.rend(); ++it) {
        if (it->Row.Name != nullptr && it->Row.Create != nullptr && name == it->Row.Name) {
            row = it->Row;
            return true;
        }
    }
    const auto found = state.NameIndex.find(name);
    if (found == state.NameIndex.end()) return false;
    row = *found->second;
    return true;
}

std::vector<ParserRegistryRow> ParserRegistry::ProbeOrder() {
    RegistryState& state = State();
    WoxLib::SectionLockScope scope(state.Lock);
    EnsureIndexed(state);
    // The caller gets copies and can walk them without the lock; rows added or removed meanwhile
    // do not affect a list already returned.
    return OrderWithTemporaryRows(state, state.BuiltInProbeOrder, &ParserRegistryRow::ProbePosition);
}

std::vector<ParserRegistryRow> ParserRegistry::TrialOrder() {
    RegistryState& state = State();
    WoxLib::SectionLockScope scope(state.Lock);
    EnsureIndexed(state);
    return OrderWithTemporaryRows(state, state.BuiltInTrialOrder, &ParserRegistryRow::TrialPosition);
}

uint64_t ParserRegistry::AddTemporaryRow(const ParserRegistryRow& row) {
    RegistryState& state = State();
    WoxLib::SectionLockScope scope(state.Lock);
    const uint64_t token = state.NextToken++;
    state.Temporary.push_back({token, row});
    return token;
}

void ParserRegistry::RemoveTemporaryRow(uint64_t token) {
    RegistryState& state = State();
    WoxLib::SectionLockScope scope(state.Lock);
    // An unknown token, or one already removed, matches no row and changes nothing.
    state.Temporary.erase(std::remove_if(state.Temporary.begin(), state.Temporary.end(),
                                         [token](const TemporaryRow& t) { return t.Token == token; }),
                          state.Temporary.end());
}

// ---- The per-file object's side ----

void Lumora_Internal::DestroyParser() {
    WoxLib::SectionLockScope scope(Lock);
    Parser.reset();
    // Reset together with Parser under one lock, so that the flag never describes a parser that is
    // gone.
    ParserIsMultiple = false;
}

void Lumora_Internal::InstallParser(const ParserRegistryRow& row) {
    WoxLib::SectionLockScope scope(Lock);
    // The old parser goes before the streams are cleared, so nothing it wrote remains beside the
    // new one's output.
    Parser.reset();
    ParserIsMultiple = false;
    // The description left at the end is written by the new parser alone.
    ClearStreamsLocked();
    // A row without a constructor leaves the object with no parser and empty streams, and the read
    // size wish as it was.
    if (row.Create == nullptr) return;
    Parser.reset(row.Create());
    // Taken while Lock is held; code that needs both must keep this order, or two threads can
    // block each other.
    WoxLib::SectionLockScope configScope(Config.Lock);
    // A row with 0 gets 65536; "Bdav" gets its own 192 * 1024 = 196608, a whole number of 192-byte
    // packets.
    const uint64_t wish = row.ReadSize != 0 ? row.ReadSize : ParserRegistry::kDefaultReadSize;
    Config.BufferSizeWish = wish;
}

bool Lumora_Internal::CreateParserByName(const WoxLib::WideText& parserName) {
    // Held over the whole exchange. DestroyParser and InstallParser take the same lock again, so
    // it has to be one that its owning thread can re-enter.
    WoxLib::SectionLockScope scope(Lock);
    // The old parser goes whatever the name is.
    DestroyParser();
    ParserRegistryRow row;
    // With an unknown name the old parser is already gone, but its streams stay, since only
    // InstallParser clears them.
    if (!ParserRegistry::FindByName(parserName, row)) return false;
    InstallParser(row);
    return Parser != nullptr;
}

}  // namespace LumoraLib
