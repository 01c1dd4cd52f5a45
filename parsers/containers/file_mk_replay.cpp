// File_Mk: the blocks of fills of a track entry that are recorded once and written again for
// later tracks of the same content (fill_replay.h): a language, the codec identifier's fields
// and Codec, a rate, a channel count or a depth.
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "framework/fill_rules.h"
#include "parsers/containers/file_mk.h"

namespace LumoraLib {

namespace {

// The rows of a kind's table a block's outcome is weighed by, found once (the rows of the
// built-in tables never move).
struct BlockRows {
    uint64_t UniqueId = File__Base::kNone;
    uint64_t UniqueIdString = File__Base::kNone;
    uint64_t LanguageString = File__Base::kNone;
    uint64_t CodecString = File__Base::kNone;
    uint64_t CodecIdHint = File__Base::kNone;
    // The place rows past the first ones (the ID's and the unique ID's), each once.
    FillReplayBlock Place;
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
                      row(u"CodecID/Hint"), FillReplayBlock{}};
        for (const uint64_t place : {static_cast<uint64_t>(info.ID), static_cast<uint64_t>(info.IDString), r.UniqueId,
                                     r.UniqueIdString}) {
            r.Place.AddPlaceRow(place);
        }
        r.Place.IdRowsGiven = true;
        found[k] = true;
    }
    return rows[k];
}

bool IsSetNonEmpty(const StreamFieldValues& values, uint64_t row) {
    return row != File__Base::kNone && !values[row].empty();
}

}  // namespace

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

void File_Mk::ReplayFills(FillBlock block, StreamKind kind, uint64_t pos, std::u16string_view key, CallRef<void> fills) {
    if (!ReplayFillBlocks || !FillsStayInStream(kind, pos)) {
        fills();
        return;
    }
    const KindTableInfo& info = GetKindTableInfo(kind);
    const BlockRows& rows = BlockRowsOf(info, kind);
    FillReplayBlock replayed = rows.Place;
    replayed.Kind = kind;
    replayed.Pos = pos;
    // The General lists the block may note, and a format the block fills goes to General
    // while General has none: such a block is recorded only once General has one.
    if (block == FillBlock::Language) replayed.ListsAllowed = GeneralLists::Languages;
    if (block == FillBlock::CodecId) {
        replayed.ListsAllowed = GeneralLists::Formats | GeneralLists::FormatsWithHint | GeneralLists::Codecs;
        if (StreamCountOf(Stream_General) == 0 ||
            std::as_const((*StreamValues)[Stream_General][0])[GetKindTableInfo(Stream_General).Format].empty()) {
            fills();
            return;
        }
    }
    // The codec identifier's list rows are all written by the block: it runs once per track,
    // before anything else fills them. Where one holds a text already, what the block notes
    // is not known from what it leaves.
    auto run = [&] {
        const StreamFieldValues& values = (*StreamValues)[kind][pos];
        const bool listRowsEmpty = block != FillBlock::CodecId ||
                                   (!IsSetNonEmpty(values, info.Format) && !IsSetNonEmpty(values, rows.CodecString) &&
                                    !IsSetNonEmpty(values, rows.CodecIdHint));
        fills();
        return listRowsEmpty;
    };
    // The lists the fills noted: a list row filled with a text runs the note of its lists
    // (one emptied or written otherwise only is heard of quietly). The language's companion
    // is filled whenever the language leaves it a text; the codec identifier's rows were
    // empty, and hold a text only where the block filled one.
    auto noted = [&] {
        const StreamFieldValues& after = (*StreamValues)[kind][pos];
        uint8_t lists = 0;
        if (block == FillBlock::Language && IsSetNonEmpty(after, rows.LanguageString)) {
            lists |= FillRules::GeneralListsOfField(kind, rows.LanguageString);
        }
        if (block == FillBlock::CodecId) {
            for (const uint64_t row : {static_cast<uint64_t>(info.Format), rows.CodecString, rows.CodecIdHint}) {
                if (IsSetNonEmpty(after, row)) lists |= FillRules::GeneralListsOfField(kind, row);
            }
        }
        return lists;
    };
    ReplayFillBlock(FillReplays, key, replayed, run, noted);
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
