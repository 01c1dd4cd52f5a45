// File__Analyze: blocks of fills recorded once and written again for later streams of the same
// content (see fill_replay.h).
#include "framework/fill_replay.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/library_config.h"
#include "framework/file_analyze.h"
#include "framework/fill_rules.h"

namespace LumoraLib {

namespace {

// Rows 0 to 7 (Count .. StreamOrder) tell where a stream stands; no block reads them.
constexpr size_t kFirstContentRow = 8;

// Whether two texts of `size` characters are the same: short texts, mostly, compared four
// characters at a time in place.
inline bool SameCharacters(const char16_t* a, const char16_t* b, size_t size) {
    size_t i = 0;
    for (; i + 4 <= size; i += 4) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) return false;
    }
    for (; i < size; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

}  // namespace

bool File__Analyze::FillsStayInStream(StreamKind kind, uint64_t pos) const {
    // A nested parser leaves the General lists to its owner: its notes are not ours to make.
    return StatusBits[IsAccepted] && !IsNestedParser && kind > Stream_General && kind < Stream_Max &&
           StreamValues != nullptr && StreamExtras != nullptr && pos < StreamCountOf(kind) &&
           (pos >= (*StreamExtras)[kind].size() || (*StreamExtras)[kind][pos].empty());
}

void File__Analyze::NoteReplayedGeneralLists(StreamKind kind, uint64_t pos, const FillReplay& replay) {
    // As NoteGeneralListsChanged, with the stream's items known: a list in step with the
    // streams and with no quiet change waiting takes the item as it is (one holding the
    // separator, which counts as several, is split by a rebuild as before).
    const uint64_t count = StreamCountOf(kind);
    for (size_t list = 0; list < replay.ListItems.size(); ++list) {
        if (!(replay.Lists & (1u << list))) continue;
        GeneralListState& state = ListStatesOf(kind)[list];
        const WoxLib::WideText& item = replay.ListItems[list];
        if (state.Whole || !state.Quiet.empty() || state.Items.size() != count ||
            item.find(u" / ") != WoxLib::WideText::npos) {
            RebuildGeneralList(kind, list, pos);
            continue;
        }
        state.Items[pos] = item;
        if (state.Items.size() == 1 && state.Items[0].empty()) state.Items.clear();
    }
    ListsStale[kind] |= replay.Lists;
    SummariesStale = true;
}

bool File__Analyze::ReplayFillBlock(FillReplayBook& book, std::u16string_view key, const FillReplayBlock& given,
                                    CallRef<bool> fills, CallRef<uint8_t> noted) {
    const StreamKind kind = given.Kind;
    const uint64_t pos = given.Pos;
    if (!ReplayFillBlocks || !FillsStayInStream(kind, pos)) {
        fills();
        return false;
    }
    const KindTableInfo& info = GetKindTableInfo(kind);
    FillReplayBlock block = given;
    if (!block.IdRowsGiven) {
        block.AddPlaceRow(info.ID);
        block.AddPlaceRow(info.IDString);
    }
    const auto placeRows = block.PlaceRows.begin();
    const auto placeRowsEnd = placeRows + block.PlaceRowCount;
    auto content = [&](size_t row) {
        return row >= kFirstContentRow && std::find(placeRows, placeRowsEnd, row) == placeRowsEnd;
    };
    // The place rows are compared but the field count, which a block ending with it fills.
    auto compared = [&](size_t row) { return !block.EndsWithCount || row != info.Count; };
    const StreamFieldValues& values = (*StreamValues)[kind][pos];
    const size_t rowsBefore = values.size();
    LibraryConfig& config = LibraryConfig::Instance();
    const uint64_t generation = config.GetTranslationGeneration();
    const bool byHuman = config.GetReadByHuman();
    const auto known = book.find(key);
    // The place rows the stream holds: what its set rows hold beside its content rows.
    size_t placeRowsSet = 0;
    for (size_t row = 0; row < kFirstContentRow; ++row) placeRowsSet += values.IsSet(row);
    for (auto row = placeRows; row != placeRowsEnd; ++row) placeRowsSet += values.IsSet(*row);
    // Whether the stream's content rows are those a record was made from: each row recorded
    // holds its text, and no other content row is set (the counts agree), without a walk of
    // every row of the kind.
    auto holdsAsBefore = [&](const FillReplay& replay) {
        if (replay.RowsBefore != rowsBefore || values.SetCount() != placeRowsSet + replay.Before.size()) return false;
        for (const auto& [row, text] : replay.Before) {
            const WoxLib::WideText* const now = values.Find(row);
            if (now == nullptr || now->size() != text.size() || !SameCharacters(now->data(), text.data(), text.size()))
                return false;
        }
        return true;
    };
    if (known != book.end()) {
        for (const FillReplay& replay : known->second) {
            if (replay.Generation != generation || replay.ReadByHuman != byHuman || !holdsAsBefore(replay)) continue;
            // The rows in one pass: the room for the texts of rows not set yet made once, and
            // each of those texts copied where it stays.
            StreamFieldValues& target = (*StreamValues)[kind][pos];
            if (target.size() < replay.RowsAfter) target.resize(replay.RowsAfter);
            target.ReserveMoreTexts(replay.FreshRows);
            for (const FillReplay::Written& written : replay.After) {
                target.AssignItem(written.Row, written.Text);
                if (written.Quiet) NoteGeneralListFieldChangedQuietly(kind, pos, written.Row);
            }
            StatusBits[IsUpdated] = true;
            if (replay.Lists != 0) NoteReplayedGeneralLists(kind, pos, replay);
            if (block.EndsWithCount) StoreCountField(kind, pos, info.Count, CountStreamsOrFields(kind, pos));
            ++FillsReplayed;
            return true;
        }
    }
    if (key.size() > FillReplayBook::kLongestKey ||
        (known != book.end() ? known->second.size() >= FillReplayBook::kMaxPerKey : book.size() >= book.MaxKeys)) {
        fills();
        return false;
    }
    // The key is kept before the fills run: the text it views may be the scratch of a block
    // they start.
    const std::u16string recordKey(key);
    // The rows the fills may read, and the others, as the stream holds them now.
    std::vector<std::pair<uint32_t, WoxLib::WideText>> before, place;
    values.ForEachSet([&](size_t row, const WoxLib::WideText& text) {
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
    std::vector<std::pair<uint32_t, WoxLib::WideText>> placeAfter;
    size_t next = 0;
    after.ForEachSet([&](size_t row, const WoxLib::WideText& text) {
        if (!content(row)) {
            if (compared(row)) placeAfter.emplace_back(static_cast<uint32_t>(row), text);
            return;
        }
        for (; next < before.size() && before[next].first < row; ++next) usable = false;
        const bool held = next < before.size() && before[next].first == row;
        if (!held || before[next].second != text) {
            FillReplay::Written& written = replay.After.emplace_back();
            written.Row = static_cast<uint32_t>(row);
            written.Fresh = !held;
            written.Text = text;
            replay.FreshRows += !held;
        }
        if (held) ++next;
    });
    if (next != before.size() || placeAfter != place) usable = false;
    replay.Lists = noted();
    for (FillReplay::Written& written : replay.After) {
        const uint8_t lists = FillRules::GeneralListsOfField(kind, written.Row);
        // A row of a list the block may not note would have been noted.
        if (lists & ~block.ListsAllowed) usable = false;
        // A list the block's note rebuilds need not hear of its rows first.
        written.Quiet = (lists & ~replay.Lists) != 0;
    }
    // The stream's items in the lists noted, as a rebuild would read them now.
    for (size_t list = 0; list < replay.ListItems.size(); ++list) {
        const uint8_t bit = static_cast<uint8_t>(1u << list);
        if (replay.Lists & bit) replay.ListItems[list] = FillRules::GeneralListItem(*this, kind, pos, bit);
    }
    size_t characters = 0;
    for (const auto& [row, text] : before) characters += text.size();
    for (const FillReplay::Written& written : replay.After) characters += written.Text.size();
    for (const WoxLib::WideText& item : replay.ListItems) characters += item.size();
    if (characters > FillReplayBook::kMostCharacters) usable = false;
    replay.Before = std::move(before);
    if (usable) {
        auto entry = book.find(recordKey);
        if (entry == book.end()) entry = book.emplace(recordKey, std::vector<FillReplay>()).first;
        entry->second.push_back(std::move(replay));
    }
    return false;
}

}  // namespace LumoraLib
