// File_Mk: blocks of fills recorded once and written again for later tracks of the same
// content, so that a file of many alike tracks does not run every rule of every fill per track.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/library_config.h"
#include "framework/fill_rules.h"
#include "parsers/containers/file_mk.h"

namespace LumoraLib {

namespace {

// Rows 0 to 7 (Count .. StreamOrder) tell where a stream stands; no block reads them.
constexpr size_t kFirstContentRow = 8;

// The rows of a kind's table a block's outcome is weighed by, found once (the rows of the
// built-in tables never move).
struct BlockRows {
    uint64_t UniqueId = File__Base::kNone;
    uint64_t UniqueIdString = File__Base::kNone;
    uint64_t LanguageString = File__Base::kNone;
    uint64_t CodecString = File__Base::kNone;
    uint64_t CodecIdHint = File__Base::kNone;
    // The place rows past the first ones (the ID's and the unique ID's), each once.
    std::array<uint64_t, 4> PlaceRows{};
    size_t PlaceRowCount = 0;
};

template <typename KindTable>
const BlockRows& BlockRowsOf(const KindTable& info, StreamKind kind) {
    static thread_local std::array<BlockRows, File__Base::kKindCount> rows;
    static thread_local std::array<bool, File__Base::kKindCount> found{};
    const size_t k = static_cast<size_t>(kind);
    if (!found[k]) {
        auto row = [&info](const char16_t* name) {
            const size_t at = info.Table->FindRow(WideText(name), 0);
            return at == FieldDefinitionTable::npos ? File__Base::kNone : static_cast<uint64_t>(at);
        };
        BlockRows& r = rows[k];
        r = BlockRows{row(u"UniqueID"), row(u"UniqueID/String"), row(u"Language/String"), row(u"Codec/String"),
                      row(u"CodecID/Hint")};
        for (const uint64_t place : {static_cast<uint64_t>(info.ID), static_cast<uint64_t>(info.IDString), r.UniqueId,
                                     r.UniqueIdString}) {
            if (place == File__Base::kNone || place < kFirstContentRow) continue;
            if (std::find(r.PlaceRows.begin(), r.PlaceRows.begin() + r.PlaceRowCount, place) ==
                r.PlaceRows.begin() + r.PlaceRowCount) {
                r.PlaceRows[r.PlaceRowCount++] = place;
            }
        }
        found[k] = true;
    }
    return rows[k];
}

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

bool IsSetNonEmpty(const StreamFieldValues& values, uint64_t row) {
    return row != File__Base::kNone && !values[row].empty();
}

}  // namespace

bool File_Mk::FillsStayInStream(StreamKind kind, uint64_t pos) const {
    // A nested parser leaves the General lists to its owner: its notes are not ours to make.
    return StatusBits[IsAccepted] && !IsNestedParser && kind > Stream_General && kind < Stream_Max &&
           StreamValues != nullptr && StreamExtras != nullptr && pos < StreamCountOf(kind) &&
           (pos >= (*StreamExtras)[kind].size() || (*StreamExtras)[kind][pos].empty());
}

std::u16string_view File_Mk::FillReplayKey(std::array<char16_t, 48>& room, std::u16string& spill, FillBlock block,
                                           StreamKind kind, std::u16string_view tag, std::u16string_view text) {
    const size_t size = 2 + tag.size() + text.size();
    char16_t* out = room.data();
    if (size > room.size()) {
        spill.resize(size);
        out = spill.data();
    }
    out[0] = static_cast<char16_t>(block);
    out[1] = static_cast<char16_t>(kind);
    std::copy(tag.begin(), tag.end(), out + 2);
    std::copy(text.begin(), text.end(), out + 2 + tag.size());
    return std::u16string_view(out, size);
}

void File_Mk::ReplayFills(FillBlock block, StreamKind kind, uint64_t pos, std::u16string_view key, FillsRef fills) {
    if (!ReplayFillBlocks || !FillsStayInStream(kind, pos)) {
        fills();
        return;
    }
    const KindTableInfo& info = GetKindTableInfo(kind);
    const BlockRows& rows = BlockRowsOf(info, kind);
    // The stream's place: what no block reads nor writes.
    auto content = [&](size_t row) {
        return row >= kFirstContentRow && row != info.ID && row != info.IDString && row != rows.UniqueId &&
               row != rows.UniqueIdString;
    };
    // The General lists the block may note, and a format the block fills goes to General
    // while General has none: such a block is recorded only once General has one.
    uint8_t allowed = 0;
    if (block == FillBlock::Language) allowed = GeneralLists::Languages;
    if (block == FillBlock::CodecId) {
        allowed = GeneralLists::Formats | GeneralLists::FormatsWithHint | GeneralLists::Codecs;
        if (StreamCountOf(Stream_General) == 0 ||
            std::as_const((*StreamValues)[Stream_General][0])[GetKindTableInfo(Stream_General).Format].empty()) {
            fills();
            return;
        }
    }
    const StreamFieldValues& values = (*StreamValues)[kind][pos];
    const size_t rowsBefore = values.size();
    LibraryConfig& config = LibraryConfig::Instance();
    const uint64_t generation = config.GetTranslationGeneration();
    const bool byHuman = config.GetReadByHuman();
    const auto known = FillReplays.find(key);
    // The place rows the stream holds: what its set rows hold beside its content rows.
    size_t placeRowsSet = 0;
    for (size_t row = 0; row < kFirstContentRow; ++row) placeRowsSet += values.IsSet(row);
    for (size_t i = 0; i < rows.PlaceRowCount; ++i) placeRowsSet += values.IsSet(rows.PlaceRows[i]);
    // Whether the stream's content rows are those a record was made from: each row recorded
    // holds its text, and no other content row is set (the counts agree).
    auto holdsAsBefore = [&](const FillReplay& replay) {
        if (replay.RowsBefore != rowsBefore || values.SetCount() != placeRowsSet + replay.Before.size()) return false;
        for (const auto& [row, text] : replay.Before) {
            if (!values.IsSet(row)) return false;
            const WideText& now = values[row];
            if (now.size() != text.size() || !SameCharacters(now.data(), text.data(), text.size())) return false;
        }
        return true;
    };
    if (known != FillReplays.end()) {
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
            ++FillsReplayed;
            return;
        }
    }
    // A few records per key, a limited number of keys, and no long texts (a damaged file's
    // value of megabytes): the book stays small whatever the file.
    if (key.size() > kLongestFillReplayText ||
        (known != FillReplays.end() ? known->second.size() >= kMaxFillReplaysPerKey
                                    : FillReplays.size() >= kMaxFillReplayKeys)) {
        fills();
        return;
    }
    // The rows the fills may read, and the others, as the stream holds them now.
    std::vector<std::pair<uint32_t, WideText>> before, place;
    values.ForEachSet([&](size_t row, const WideText& text) {
        if (content(row)) before.emplace_back(static_cast<uint32_t>(row), text);
        else place.emplace_back(static_cast<uint32_t>(row), text);
    });
    // The codec identifier's list rows are all written by the block: it runs once per track,
    // before anything else fills them. Where one holds a text already, what the block notes
    // is not known from what it leaves.
    const bool listRowsEmpty = !IsSetNonEmpty(values, info.Format) && !IsSetNonEmpty(values, rows.CodecString) &&
                               !IsSetNonEmpty(values, rows.CodecIdHint);
    fills();
    if (!FillsStayInStream(kind, pos) || config.GetTranslationGeneration() != generation ||
        (block == FillBlock::CodecId && !listRowsEmpty)) {
        return;
    }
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
            placeAfter.emplace_back(static_cast<uint32_t>(row), text);
            return;
        }
        for (; next < before.size() && before[next].first < row; ++next) usable = false;
        const bool held = next < before.size() && before[next].first == row;
        if (!held || before[next].second != text) replay.After.emplace_back(static_cast<uint32_t>(row), text, false);
        if (held) ++next;
    });
    if (next != before.size() || placeAfter != place) usable = false;
    // The lists the fills noted: a list row filled with a text runs the note of its lists
    // (one emptied or written otherwise only is heard of quietly). The language's companion
    // is filled whenever the language leaves it a text; the codec identifier's rows were
    // empty, and hold a text only where the block filled one.
    if (block == FillBlock::Language && IsSetNonEmpty(after, rows.LanguageString)) {
        replay.Lists |= FillRules::GeneralListsOfField(kind, rows.LanguageString);
    }
    if (block == FillBlock::CodecId) {
        for (const uint64_t row : {static_cast<uint64_t>(info.Format), rows.CodecString, rows.CodecIdHint}) {
            if (IsSetNonEmpty(after, row)) replay.Lists |= FillRules::GeneralListsOfField(kind, row);
        }
    }
    for (auto& [row, text, quiet] : replay.After) {
        const uint8_t lists = FillRules::GeneralListsOfField(kind, row);
        // A row of a list the block may not note would have been noted.
        if (lists & ~allowed) usable = false;
        // A list the block's note rebuilds need not hear of its rows first.
        quiet = (lists & ~replay.Lists) != 0;
    }
    size_t characters = 0;
    for (const auto& [row, text] : before) characters += text.size();
    for (const auto& [row, text, quiet] : replay.After) characters += text.size();
    if (characters > kMostFillReplayCharacters) usable = false;
    replay.Before = std::move(before);
    if (!usable) return;
    if (known != FillReplays.end()) {
        known->second.push_back(std::move(replay));
    } else {
        FillReplays[std::u16string(key)].push_back(std::move(replay));
    }
}

void File_Mk::FillTrackField(StreamKind kind, uint64_t pos, const char* name, const WideText& value, bool replace) {
    // The fields whose rules are known: the language, and values whose companions are their
    // own (told apart by their first letter first).
    bool language = false, plain = false;
    switch (name[0]) {
        case 'L': language = std::strcmp(name, "Language") == 0; break;
        case 'S': plain = std::strcmp(name, "SamplingRate") == 0; break;
        case 'C': plain = std::strcmp(name, "Channel(s)") == 0; break;
        case 'B': plain = std::strcmp(name, "BitDepth") == 0; break;
        default: break;
    }
    if (!language && !plain) {
        FillFieldByName(kind, pos, name, value, replace);
        return;
    }
    // The key: the field, how it is filled and the value.
    char16_t tag[16];
    size_t used = 0;
    for (const char* c = name; *c != 0 && used < 15; ++c) tag[used++] = static_cast<char16_t>(static_cast<unsigned char>(*c));
    tag[used++] = replace ? u'\1' : u'\0';
    std::array<char16_t, 48> room;
    std::u16string spill;
    const FillBlock block = language ? FillBlock::Language : FillBlock::PlainValue;
    const std::u16string_view key = FillReplayKey(room, spill, block, kind, std::u16string_view(tag, used), value);
    auto fills = [&] { FillFieldByName(kind, pos, name, value, replace); };
    ReplayFills(block, kind, pos, key, fills);
}

void File_Mk::AddTrackStream(StreamKind kind) {
    // The values waiting are taken first, and filled as AddStream would fill them: in the
    // order they came, each without replacing (those for another stream keep waiting).
    PendingFieldQueue waiting;
    waiting.swap(PendingFields);
    const uint64_t pos = AddStream(kind);
    if (pos == kNone || CurrentStreamKind != kind) {
        // No stream: they go on waiting, before anything the refusal left.
        waiting.insert(waiting.end(), std::make_move_iterator(PendingFields.begin()),
                       std::make_move_iterator(PendingFields.end()));
        PendingFields.swap(waiting);
        return;
    }
    for (PendingFieldRow& row : waiting) {
        if (row.Kind != Stream_None && (row.Kind != kind || row.Position != pos)) {
            PendingFields.push_back(std::move(row));
            continue;
        }
        if (row.Index != kNone) {
            FillField(kind, pos, row.Index, row.Value, false);
        } else {
            FillTrackField(kind, pos, row.Name.c_str(), row.Value, false);
        }
    }
    // The room goes back to the queue for the next stream's values, when nothing waits.
    if (PendingFields.empty()) {
        waiting.clear();
        PendingFields.swap(waiting);
    }
}

}  // namespace LumoraLib
