// File_Mpeg4: blocks of fills recorded once and written again for later streams of the same
// content, so that a file of many alike tracks does not run every rule of every fill per track.
#include <algorithm>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/library_config.h"
#include "framework/fill_rules.h"
#include "parsers/mpeg4/file_mpeg4.h"

namespace LumoraLib {

namespace {

// Rows 0 to 7 (Count .. StreamOrder) tell where a stream stands; no block reads them.
constexpr size_t kFirstContentRow = 8;

}  // namespace

bool File_Mpeg4::FillsStayInStream(StreamKind kind, uint64_t pos) const {
    // A nested parser leaves the General lists to its owner: its notes are not ours to make.
    return StatusBits[IsAccepted] && !IsNestedParser && kind < Stream_Max && StreamValues != nullptr &&
           StreamExtras != nullptr && pos < StreamCountOf(kind) &&
           (pos >= (*StreamExtras)[kind].size() || (*StreamExtras)[kind][pos].empty());
}

bool File_Mpeg4::ReplayFills(FillReplayBook& book, std::u16string_view key, const FillBlock& block, CallRef<bool> fills,
                             CallRef<uint8_t> noted) {
    const StreamKind kind = block.Kind;
    const uint64_t pos = block.Pos;
    if (!ReplayFillBlocks || !FillsStayInStream(kind, pos)) {
        fills();
        return false;
    }
    const KindTableInfo& info = GetKindTableInfo(kind);
    auto content = [&](size_t row) { return row >= kFirstContentRow && row != info.ID && row != info.IDString; };
    // The place rows are compared but the field count, which a block ending with it fills.
    auto compared = [&](size_t row) { return !block.EndsWithCount || row != info.Count; };
    const size_t rowsBefore = (*StreamValues)[kind][pos].size();
    LibraryConfig& config = LibraryConfig::Instance();
    const uint64_t generation = config.GetTranslationGeneration();
    const bool byHuman = config.GetReadByHuman();
    const auto known = book.find(key);
    // The place rows the stream holds: what its set rows hold beside its content rows.
    const StreamFieldValues& values = (*StreamValues)[kind][pos];
    size_t placeRowsSet = 0;
    for (size_t row = 0; row < kFirstContentRow; ++row) placeRowsSet += values.IsSet(row);
    if (info.ID >= kFirstContentRow) placeRowsSet += values.IsSet(info.ID);
    if (info.IDString >= kFirstContentRow && info.IDString != info.ID) placeRowsSet += values.IsSet(info.IDString);
    // Whether the stream's content rows are those a record was made from: each row recorded
    // holds its text, and no other content row is set (the counts agree), without a walk of
    // every row of the kind.
    auto holdsAsBefore = [&](const FillReplay& replay) {
        if (replay.RowsBefore != rowsBefore || values.SetCount() != placeRowsSet + replay.Before.size()) return false;
        for (const auto& [row, text] : replay.Before) {
            if (!values.IsSet(row)) return false;
            // Short texts mostly: compared in place rather than by a call per row.
            const WideText& now = values[row];
            if (now.size() != text.size() || !std::equal(text.begin(), text.end(), now.begin())) return false;
        }
        return true;
    };
    if (known != book.end()) {
        for (const FillReplay& replay : known->second) {
            if (replay.Generation != generation || replay.ReadByHuman != byHuman || !holdsAsBefore(replay)) continue;
            StreamFieldValues& target = (*StreamValues)[kind][pos];
            if (target.size() < replay.RowsAfter) target.resize(replay.RowsAfter);
            for (const auto& [row, text, quiet] : replay.After) {
                target.AccessItem(row) = text;
                if (quiet) NoteGeneralListFieldChangedQuietly(kind, pos, row);
            }
            StatusBits[IsUpdated] = true;
            if (replay.Lists != 0) NoteGeneralListsChanged(kind, pos, replay.Lists);
            if (block.EndsWithCount) FillUInt64(kind, pos, info.Count, CountStreamsOrFields(kind, pos), 10, true);
            ++FillsReplayed;
            return true;
        }
    }
    // A few records per key, and a few keys.
    if (known != book.end() ? known->second.size() >= kMaxFillReplaysPerKey : book.size() >= kMaxFillReplayKeys) {
        fills();
        return false;
    }
    // The key is kept before the fills run: the text it views may be the scratch of a block
    // they start.
    const std::u16string recordKey(key);
    // The rows the fills may read, and the others, as the stream holds them now.
    std::vector<std::pair<uint32_t, WideText>> before, place;
    (*StreamValues)[kind][pos].ForEachSet([&](size_t row, const WideText& text) {
        if (content(row)) before.emplace_back(static_cast<uint32_t>(row), text);
        else if (compared(row)) place.emplace_back(static_cast<uint32_t>(row), text);
    });
    if (!fills() || !FillsStayInStream(kind, pos) || config.GetTranslationGeneration() != generation) return false;
    FillReplay replay;
    replay.Generation = generation;
    replay.ReadByHuman = byHuman;
    replay.RowsBefore = rowsBefore;
    const StreamFieldValues& after = (*StreamValues)[kind][pos];
    replay.RowsAfter = after.size();
    // The place rows stay as they were, and no content row is let go (its slot stays, so the
    // walk lists it): what the fills did is then the rows they wrote.
    bool usable = true;
    std::vector<std::pair<uint32_t, WideText>> placeAfter;
    size_t next = 0;
    after.ForEachSet([&](size_t row, const WideText& text) {
        if (!content(row)) {
            if (compared(row)) placeAfter.emplace_back(static_cast<uint32_t>(row), text);
            return;
        }
        for (; next < before.size() && before[next].first < row; ++next) usable = false;
        const bool held = next < before.size() && before[next].first == row;
        if (!held || before[next].second != text) replay.After.emplace_back(static_cast<uint32_t>(row), text, false);
        if (held) ++next;
    });
    if (next != before.size() || placeAfter != place) usable = false;
    replay.Lists = noted();
    for (auto& [row, text, quiet] : replay.After) {
        const uint8_t lists = FillRules::GeneralListsOfField(kind, row);
        // A row of a list the block may not note would have been noted.
        if (lists & ~block.ListsAllowed) usable = false;
        // A list the block's note rebuilds need not hear of its rows first.
        quiet = (lists & ~replay.Lists) != 0;
    }
    replay.Before = std::move(before);
    if (usable) {
        auto entry = book.find(recordKey);
        if (entry == book.end()) entry = book.emplace(recordKey, std::vector<FillReplay>()).first;
        entry->second.push_back(std::move(replay));
    }
    return false;
}

}  // namespace LumoraLib
