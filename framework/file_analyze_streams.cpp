// Adding and removing streams, the values waiting for a stream that does not exist
// yet, and the General fields that follow the streams (counts, lists, file identity).
#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "engine/library_config.h"
#include "engine/tables/field_texts.h"
#include "framework/file_analyze.h"
#include "framework/fill_rules.h"
#include "framework/fill_rules_internal.h"
#include "util/disk_file.h"
#include "util/file_path.h"

namespace LumoraLib {

using WoxLib::WideText;

namespace {

uint32_t KindNumber(StreamKind kind) { return static_cast<uint32_t>(kind); }

// The value of a kind's "StreamKind" row, read from the built-in text of its table (the
// loaded table keeps that cell as written): the General lists are named after it, and
// finding their rows then needs only the General table, not a load of every kind's.
const WideText& KindNameOfTable(size_t kind) {
    static const std::array<WideText, File__Base::kKindCount> names = [] {
        std::array<WideText, File__Base::kKindCount> found;
        for (size_t k = 0; k < found.size(); ++k) {
            std::string_view text = FieldTableText(static_cast<int>(k));
            while (!text.empty()) {
                const size_t end = std::min(text.find('\n'), text.size());
                const std::string_view line = text.substr(0, end);
                text.remove_prefix(end < text.size() ? end + 1 : end);
                const size_t first = line.find(';');
                if (first == std::string_view::npos || line.substr(0, first) != "StreamKind") continue;
                const std::string_view rest = line.substr(first + 1);
                found[k] = WideText::FromUtf8(rest.substr(0, std::min(rest.find(';'), rest.size())));
                break;
            }
        }
        return found;
    }();
    return names[kind < names.size() ? kind : 0];
}

// The translation of a kind's name, kept per thread until the translations change: every
// stream added asks for it. Whether both texts are free of line breaks (which a fill would
// mend) is found with it, as is the text of the kind's count of fields.
struct KindFirstTexts {
    bool Known = false;
    uint64_t Generation = 0;
    WideText Name;
    WideText Translated;
    bool Plain = false;  // neither text holds a line break
    uint64_t FieldCount = 0;
    WideText FieldCountText;
};

const KindFirstTexts& FirstTextsOfKind(StreamKind kind, const WideText& name) {
    thread_local std::array<KindFirstTexts, File__Base::kKindCount> kept;
    const uint64_t generation = LibraryConfig::Instance().GetTranslationGeneration();
    KindFirstTexts& k = kept[static_cast<size_t>(kind) < kept.size() ? static_cast<size_t>(kind) : 0];
    if (!k.Known || k.Generation != generation || k.Name != name) {
        k.Translated = TranslateTerm(name);
        k.Name = name;
        k.Generation = generation;
        k.Plain = name.find_first_of(u"\r\n") == WideText::npos &&
                  k.Translated.find_first_of(u"\r\n") == WideText::npos;
        k.Known = true;
    }
    return k;
}

const WideText& FieldCountText(StreamKind kind, uint64_t count) {
    thread_local std::array<KindFirstTexts, File__Base::kKindCount> kept;
    KindFirstTexts& k = kept[static_cast<size_t>(kind) < kept.size() ? static_cast<size_t>(kind) : 0];
    if (k.FieldCountText.empty() || k.FieldCount != count) {
        k.FieldCountText.AssignUInt64(count);
        k.FieldCount = count;
    }
    return k.FieldCountText;
}

// A URL's user name stays, its password goes: "scheme://user:password@host/path"
// becomes "scheme://user@host/path". Only the authority part (up to the first "/"
// after "://") is looked at, so a port or an "@" in the path is kept.
WideText HidePassword(const WideText& url, size_t schemeEnd) {
    WideText shown(url);
    const size_t authorityStart = schemeEnd + 3;
    size_t authorityEnd = shown.find(u'/', authorityStart);
    if (authorityEnd == WideText::npos)
        authorityEnd = shown.size();
    if (authorityEnd <= authorityStart)
        return shown;
    const size_t at = shown.rfind(u'@', authorityEnd - 1);
    if (at == WideText::npos || at < authorityStart)
        return shown;
    const size_t colon = shown.find(u':', authorityStart);
    if (colon != WideText::npos && colon < at)
        shown.erase(colon, at - colon);
    return shown;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Values waiting for their stream

void File__Analyze::QueuePendingField(StreamKind kind, uint64_t position, uint64_t index,
                                      const char* name, const WideText& value, bool replace) {
    // A value that names no kind is for the next stream, wherever it lands.
    const uint64_t target = kind == Stream_None ? kNone : position;
    if (name != nullptr && replace) {
        PendingFields.erase(std::remove_if(PendingFields.begin(), PendingFields.end(),
                                           [&](const PendingFieldRow& row) {
                                               return row.Index == kNone && row.Kind == kind &&
                                                      row.Position == target && row.Name == name;
                                           }),
                            PendingFields.end());
    }
    if (PendingFields.size() >= kMaxPendingFields)
        return;
    PendingFieldRow row;
    row.Kind = kind;
    row.Position = target;
    row.Index = name != nullptr ? kNone : index;
    if (name != nullptr)
        row.Name = name;
    row.Value = value;
    PendingFields.push_back(std::move(row));
}

// A waiting value goes to the stream it was filled for (same kind and position), or,
// when it named no kind, to whatever stream is added next. Others keep waiting.
void File__Analyze::ReplayPendingFields(StreamKind kind, uint64_t position) {
    if (PendingFields.empty())
        return;
    const auto forThis = [&](const PendingFieldRow& row) {
        return row.Kind == Stream_None || (row.Kind == kind && row.Position == position);
    };
    // The queue is settled before the fills run: a fill may queue something new. Usually
    // every value waits for this stream: the queue is taken whole.
    PendingFieldQueue due;
    if (std::all_of(PendingFields.begin(), PendingFields.end(), forThis)) {
        due.swap(PendingFields);
    } else {
        PendingFieldQueue rest;
        for (PendingFieldRow& row : PendingFields)
            (forThis(row) ? due : rest).push_back(std::move(row));
        PendingFields = std::move(rest);
    }
    for (const PendingFieldRow& row : due) {
        if (row.Index != kNone)
            FillField(kind, position, row.Index, row.Value, false);
        else
            FillFieldByName(kind, position, row.Name.c_str(), row.Value, false);
    }
    // The room goes back to the queue for the next stream's values, when nothing new came.
    if (PendingFields.empty()) {
        due.clear();
        PendingFields.swap(due);
    }
}

// ---------------------------------------------------------------------------------------
// Adding, removing, resetting

namespace {
// The rows a nested parser's General stream is given room for at once: its place and kind,
// and its format (the owner describes the file).
constexpr uint64_t kNestedGeneralRows = 64;
}  // namespace

uint64_t File__Analyze::AddStream(StreamKind kind, uint64_t position) {
    if (!StatusBits[IsAccepted] || KindNumber(kind) > Stream_None)
        return kNone;
    if (kind == Stream_None) {
        CurrentStreamKind = Stream_None;
        CurrentStreamPos = kNone;
        return 0;
    }
    if (!StreamValues || !StreamExtras)
        return kNone;
    std::vector<StreamFieldValues>& values = (*StreamValues)[kind];
    std::vector<StreamExtraFields>& extras = (*StreamExtras)[kind];
    extras.resize(values.size());  // the two sequences always stand side by side
    uint64_t added;
    if (position < values.size()) {
        values.insert(values.begin() + static_cast<std::ptrdiff_t>(position), StreamFieldValues());
        extras.insert(extras.begin() + static_cast<std::ptrdiff_t>(position), StreamExtraFields());
        added = position;
    } else {
        values.emplace_back();
        extras.emplace_back();
        added = values.size() - 1;
    }
    CurrentStreamKind = kind;
    CurrentStreamPos = added;

    const KindTableInfo& info = GetKindTableInfo(kind);
    // Room for every row of the kind at once, and for the texts of the few dozen rows a
    // stream usually sets: growing item by item would move them again at every doubling.
    // A stream of the parser that reads the file also gets the texts its finishing derives
    // (durations, sizes, rates and their strings): moved then, the texts of thousands of
    // streams would each leave a hole in the heap, as the finishing reaches them one after
    // the other. The General stream of a parser fed by another one holds only a few of its
    // first rows, and room for those alone.
    if (IsNestedParser && kind == Stream_General)
        values[added].reserve(std::min<uint64_t>(info.RowCount, kNestedGeneralRows), 8);
    else
        values[added].reserve(info.RowCount, IsNestedParser ? 32 : 48);
    WriteFirstRows(kind, added);
    NumberingStale[kind] = true;
    SummariesStale = true;

    if (!IsNestedParser && kind != Stream_General)
        UpdateGeneralKindSummary(kind, added, true);
    if (!IsNestedParser && kind == Stream_General && !InputFileName.empty())
        StoreFileIdentity(added);
    if (kind == Stream_General && TotalFileSize != kNone && (!IsNestedParser || !InputFileName.empty()))
        FillNamedUInt64(Stream_General, added, "FileSize", TotalFileSize);

    ReplayPendingFields(kind, added);
    return added;
}

// A new stream's count of fields, its kind and the kind's translated name. Rows that derive
// nothing (as they are in the built-in tables) are written straight into the new list: the
// same texts as the fills give, without weighing each row again for every stream of thousands.
void File__Analyze::WriteFirstRows(StreamKind kind, uint64_t added) {
    const KindTableInfo& info = GetKindTableInfo(kind);
    const WideText& kindName = info.Table->GetCell(info.StreamKindRow, 1);
    const KindFirstTexts& texts = FirstTextsOfKind(kind, kindName);
    const std::vector<uint8_t>& fillKinds = FillRules::FieldsOf(kind).FillKinds;
    const auto plain = [&](uint64_t row) {
        return row < fillKinds.size() && (fillKinds[row] & FillRules::F_StoreOnly) != 0 &&
               row != info.FormatCommercial && row != info.Colorimetry;
    };
    const bool direct = StatusBits[IsAccepted] && texts.Plain && !kindName.empty() && !texts.Translated.empty() &&
                        plain(info.Count) && plain(info.StreamKindRow) && plain(info.StreamKindString);
    if (!direct) {
        StoreCountField(kind, added, info.Count, CountStreamsOrFields(kind, added));
        FillField(kind, added, info.StreamKindRow, kindName);
        FillField(kind, added, info.StreamKindString, texts.Translated, true);
        return;
    }
    StreamFieldValues& values = (*StreamValues)[kind][added];
    values.AssignItem(info.Count, FieldCountText(kind, CountStreamsOrFields(kind, added)));
    values.AssignItem(info.StreamKindRow, kindName);
    values.AssignItem(info.StreamKindString, texts.Translated);
    StatusBits[IsUpdated] = true;
    if (kind == Stream_General && added == 0) {
        NoteGeneralFieldWritten(info.Count);
        NoteGeneralFieldWritten(info.StreamKindRow);
        NoteGeneralFieldWritten(info.StreamKindString);
    }
}

uint64_t File__Analyze::RemoveStream(StreamKind kind, uint64_t position) {
    if (!StatusBits[IsAccepted] || KindNumber(kind) >= kKindCount || !StreamValues || !StreamExtras)
        return kNone;
    std::vector<StreamFieldValues>& values = (*StreamValues)[kind];
    std::vector<StreamExtraFields>& extras = (*StreamExtras)[kind];
    if (position >= values.size())
        return kNone;
    values.erase(values.begin() + static_cast<std::ptrdiff_t>(position));
    if (position < extras.size())
        extras.erase(extras.begin() + static_cast<std::ptrdiff_t>(position));
    extras.resize(values.size());

    NumberingStale[kind] = true;
    SummariesStale = true;
    if (!IsNestedParser && kind != Stream_General)
        UpdateGeneralKindSummary(kind, position, false);
    CurrentStreamKind = Stream_None;
    CurrentStreamPos = kNone;
    return static_cast<uint64_t>(values.size()) - 1;  // kNone when none remain
}

void File__Analyze::ResetCurrentStream() {
    AddStream(Stream_None);
    PendingFields.clear();
}

// StreamCount, StreamKindID and StreamKindPos of every stream of the kind. A lone
// stream has no StreamKindPos, also when it was left alone by a removal.
void File__Analyze::WriteStreamNumbering(StreamKind kind) {
    const KindTableInfo& info = GetKindTableInfo(kind);
    const uint64_t count = StreamCountOf(kind);
    // Rows that derive nothing, as the numbering rows are, are written straight into each
    // stream's list: the same texts as through StoreCountField, without weighing the row
    // again for every stream of thousands.
    const bool direct = StatusBits[IsAccepted] && kind != Stream_General && PlainCountRow(kind, info.StreamCount) &&
                        PlainCountRow(kind, info.StreamKindID) && (count < 2 || PlainCountRow(kind, info.StreamKindPos));
    if (direct) {
        std::vector<StreamFieldValues>& streams = (*StreamValues)[kind];
        for (uint64_t pos = 0; pos < count; ++pos) {
            StreamFieldValues& values = streams[pos];
            values.AccessItem(info.StreamCount).AssignUInt64(count);
            values.AccessItem(info.StreamKindID).AssignUInt64(pos);
            if (count > 1)
                values.AccessItem(info.StreamKindPos).AssignUInt64(pos + 1);
            else
                ClearField(kind, pos, info.StreamKindPos);
        }
        if (count != 0)
            StatusBits[IsUpdated] = true;
        return;
    }
    for (uint64_t pos = 0; pos < count; ++pos) {
        StoreCountField(kind, pos, info.StreamCount, count);
        StoreCountField(kind, pos, info.StreamKindID, pos);
        if (count > 1)
            StoreCountField(kind, pos, info.StreamKindPos, pos + 1);
        else
            ClearField(kind, pos, info.StreamKindPos);
    }
}

bool File__Analyze::PlainCountRow(StreamKind kind, uint64_t index) const {
    const KindTableInfo& info = GetKindTableInfo(kind);
    if (index >= info.RowCount || index == info.FormatCommercial || index == info.Colorimetry)
        return false;
    // A row a fill only stores, as found once for the kind, is one without rules that is
    // none of the rows FillField itself derives from.
    const std::vector<uint8_t>& fillKinds = FillRules::FieldsOf(kind).FillKinds;
    if (index < fillKinds.size())
        return (fillKinds[index] & FillRules::F_StoreOnly) != 0;
    return FillRules::RuleGroupsOf(kind, index) == 0 && index != info.BitDepth && index != info.Format &&
           index != info.FormatCommercialIfAny && index != info.ID;
}

void File__Analyze::StoreCountField(StreamKind kind, uint64_t position, uint64_t index, uint64_t value) {
    if (!StatusBits[IsAccepted] || KindNumber(kind) >= kKindCount || position >= StreamCountOf(kind))
        return;
    if (GetKindTableInfo(kind).RowCount <= index)
        return;
    // A row that derives something goes through the fill and its rules.
    if (!PlainCountRow(kind, index)) {
        FillUInt64(kind, position, index, value, 10, true);
        return;
    }
    (*StreamValues)[kind][position].AccessItem(index).AssignUInt64(value);
    StatusBits[IsUpdated] = true;
    if (kind == Stream_General && position == 0)
        NoteGeneralFieldWritten(index);
}

void File__Analyze::UpdateGeneralKindSummary(StreamKind kind, uint64_t position, bool added) {
    if (StreamCountOf(Stream_General) == 0)
        return;
    const KindTableInfo& info = GetKindTableInfo(kind);
    const WideText& kindName = info.Table->GetCell(info.StreamKindRow, 1);
    if (kindName.empty())
        return;
    const uint64_t count = StreamCountOf(kind);

    // The list fields hold one item per stream of the kind; keep the items where their
    // streams are. A first stream finds no list to keep in step; a list left with one
    // empty item is empty.
    if (!added || count > 1) {
        for (GeneralListState& state : ListStatesOf(kind)) {
            std::vector<WideText>& items = state.Items;
            if (added) {
                if (items.empty())
                    continue;
                if (position < items.size())
                    items.insert(items.begin() + static_cast<std::ptrdiff_t>(position), WideText());
                else
                    items.emplace_back();
                for (uint64_t& quiet : state.Quiet)
                    if (quiet >= position)
                        ++quiet;
            } else {
                if (position >= items.size())
                    continue;
                items.erase(items.begin() + static_cast<std::ptrdiff_t>(position));
                if (items.size() == 1 && items[0].empty())
                    items.clear();
                std::erase(state.Quiet, position);
                for (uint64_t& quiet : state.Quiet)
                    if (quiet > position)
                        --quiet;
            }
        }
        ListsStale[kind] |= GeneralLists::All;
        SummariesStale = true;
    }

    // The General row "<kind>Count", looked up once: a count is written at every stream added.
    uint64_t& countRow = GeneralCountRows[kind];
    if (countRow == 0) {
        const size_t row = GetKindTableInfo(Stream_General).Table->FindRow(WideText(kindName + u"Count"), 0);
        countRow = row == FieldDefinitionTable::npos ? kNone : row + 1;
    }
    // A count the row only stores waits for the settle, as the numbering does: thousands of
    // streams added one after the other would each write it again.
    if (countRow != kNone && count > 0 && PlainCountRow(Stream_General, countRow - 1)) {
        CountStale[kind] = true;
        AnyCountStale = true;
        SummariesStale = true;
        return;
    }
    CountStale[kind] = false;
    if (countRow != kNone && count > 0) {
        StoreCountField(Stream_General, 0, countRow - 1, count);
        return;
    }
    const std::string countName = kindName.EncodeLocal() + "Count";
    if (count > 0)
        FillNamedUInt64(Stream_General, 0, countName.c_str(), count, true);
    else
        ClearFieldByName(Stream_General, 0, countName.c_str());
}

void File__Analyze::NoteGeneralListsChanged(StreamKind kind, uint64_t position, uint8_t lists) {
    if (KindNumber(kind) >= kKindCount || kind == Stream_General || lists == 0 ||
        position >= StreamCountOf(kind))
        return;
    for (size_t list = 0; list < 4; ++list)
        if (lists & (1u << list))
            RebuildGeneralList(kind, list, position);
    ListsStale[kind] |= lists;
    SummariesStale = true;
}

void File__Analyze::RebuildGeneralList(StreamKind kind, size_t list, uint64_t position) {
    GeneralListState& state = ListStatesOf(kind)[list];
    const uint8_t bit = static_cast<uint8_t>(1u << list);
    const uint64_t count = StreamCountOf(kind);
    const std::u16string_view separator(u" / ");
    bool whole = state.Whole || state.Items.size() != count;
    if (!whole) {
        state.Quiet.push_back(position);
        for (uint64_t pos : state.Quiet) {
            if (pos >= count)
                continue;
            WideText item = FillRules::GeneralListItem(*this, kind, pos, bit);
            if (item.find(separator) != WideText::npos) {
                whole = true;
                break;
            }
            state.Items[pos] = std::move(item);
        }
    }
    state.Quiet.clear();
    state.Whole = false;
    if (whole) {
        // The items of every stream, as the joined text splits: an item holding the
        // separator counts as several.
        state.Items.clear();
        for (uint64_t pos = 0; pos < count; ++pos) {
            const WideText item = FillRules::GeneralListItem(*this, kind, pos, bit);
            size_t start = 0;
            for (size_t found; (found = item.find(separator, start)) != WideText::npos; start = found + separator.size())
                state.Items.emplace_back(item.substr(start, found - start));
            state.Items.emplace_back(item.substr(start));
        }
    }
    if (state.Items.size() == 1 && state.Items[0].empty())
        state.Items.clear();
}

void File__Analyze::NoteGeneralListFieldChangedQuietly(StreamKind kind, uint64_t position, uint64_t index) {
    if (IsNestedParser || KindNumber(kind) >= kKindCount || kind == Stream_General)
        return;
    const uint8_t lists = FillRules::GeneralListsOfField(kind, index);
    for (size_t list = 0; list < 4; ++list) {
        if (!(lists & (1u << list)))
            continue;
        GeneralListState& state = ListStatesOf(kind)[list];
        if (state.Whole || (!state.Quiet.empty() && state.Quiet.back() == position))
            continue;
        // Past a few, the next rebuild reads every stream instead.
        if (state.Quiet.size() >= 64) {
            state.Quiet.clear();
            state.Whole = true;
            continue;
        }
        state.Quiet.push_back(position);
    }
}

void File__Analyze::FindGeneralListRows() {
    if (GeneralListRowsFound)
        return;
    static const char16_t* const kSuffixes[] = {u"_Codec_List", u"_Language_List", u"_Format_List",
                                                u"_Format_WithHint_List"};
    const FieldDefinitionTable& general = *GetKindTableInfo(Stream_General).Table;
    for (size_t k = 1; k < kKindCount; ++k) {
        const WideText& kindName = KindNameOfTable(k);
        for (size_t list = 0; list < 4; ++list) {
            const size_t row = kindName.empty() ? FieldDefinitionTable::npos
                                                : general.FindRow(WideText(kindName + kSuffixes[list]), 0);
            GeneralListRows[k][list] = row == FieldDefinitionTable::npos ? kNone : row;
            if (row != FieldDefinitionTable::npos) {
                GeneralListRowLow = std::min<uint64_t>(GeneralListRowLow, row);
                GeneralListRowHigh = std::max<uint64_t>(GeneralListRowHigh, row);
            }
        }
    }
    GeneralListRowsFound = true;
}

void File__Analyze::NoteGeneralFieldWritten(uint64_t index) {
    if (Settling || IsNestedParser)
        return;
    // A count written by the parser stands until a stream is added or removed again.
    if (AnyCountStale)
        for (size_t k = 1; k < kKindCount; ++k)
            if (CountStale[k] && GeneralCountRows[k] == index + 1)
                CountStale[k] = false;
    FindGeneralListRows();
    if (index < GeneralListRowLow || index > GeneralListRowHigh)
        return;
    for (size_t k = 1; k < kKindCount; ++k) {
        for (size_t list = 0; list < 4; ++list) {
            if (GeneralListRows[k][list] != index)
                continue;
            // What was written is the list now, item by item as its text splits.
            GeneralListState& state = ListStatesOf(k)[list];
            state.Items.clear();
            state.Quiet.clear();
            state.Whole = false;
            ListsStale[k] &= static_cast<uint8_t>(~(1u << list));
            const StreamFieldValues& general = (*StreamValues)[Stream_General][0];
            const WideText text = index < general.size() ? general[index] : WideText();
            const std::u16string_view separator(u" / ");
            if (!text.empty()) {
                size_t start = 0;
                for (size_t found; (found = text.find(separator, start)) != WideText::npos;
                     start = found + separator.size())
                    state.Items.emplace_back(text.substr(start, found - start));
                state.Items.emplace_back(text.substr(start));
            }
            return;
        }
    }
}

bool File__Analyze::IsUnsettledField(StreamKind kind, uint64_t index) {
    if (!SummariesStale || Settling || KindNumber(kind) >= kKindCount)
        return false;
    if (NumberingStale[kind]) {
        const KindTableInfo& info = GetKindTableInfo(kind);
        if (index == info.StreamCount || index == info.StreamKindID || index == info.StreamKindPos)
            return true;
    }
    if (kind != Stream_General)
        return false;
    if (AnyCountStale)
        for (size_t k = 1; k < kKindCount; ++k)
            if (CountStale[k] && GeneralCountRows[k] == index + 1)
                return true;
    FindGeneralListRows();
    if (index < GeneralListRowLow || index > GeneralListRowHigh)
        return false;
    for (size_t k = 1; k < kKindCount; ++k)
        for (size_t list = 0; list < 4; ++list)
            if ((ListsStale[k] & (1u << list)) && GeneralListRows[k][list] == index)
                return true;
    return false;
}

void File__Analyze::SettleBeforeRead(size_t kind, uint64_t index) {
    if (IsUnsettledField(static_cast<StreamKind>(kind), index))
        SettleStreamSummaries();
}

void File__Analyze::SettleStreamSummaries() {
    if (!SummariesStale || !StreamValues || Settling)
        return;
    SummariesStale = false;
    Settling = true;
    if (AnyCountStale) {
        AnyCountStale = false;
        for (size_t k = 1; k < kKindCount; ++k) {
            if (!CountStale[k])
                continue;
            CountStale[k] = false;
            const uint64_t count = StreamCountOf(k);
            if (StreamCountOf(Stream_General) != 0 && count != 0)
                StoreCountField(Stream_General, 0, GeneralCountRows[k] - 1, count);
        }
    }
    for (size_t k = 0; k < kKindCount; ++k) {
        const StreamKind kind = static_cast<StreamKind>(k);
        if (NumberingStale[k]) {
            NumberingStale[k] = false;
            WriteStreamNumbering(kind);
        }
        if (ListsStale[k] == 0)
            continue;
        // The lists live in General stream 0: without it they wait for it.
        if (StreamCountOf(Stream_General) == 0) {
            SummariesStale = true;
            continue;
        }
        const uint8_t lists = ListsStale[k];
        ListsStale[k] = 0;
        FindGeneralListRows();
        for (size_t list = 0; list < 4; ++list) {
            if (!(lists & (1u << list)) || GeneralListRows[k][list] == kNone)
                continue;
            const std::vector<WideText>& items = ListStatesOf(k)[list].Items;
            WideText text;
            for (size_t i = 0; i < items.size(); ++i) {
                if (i)
                    text += u" / ";
                text += items[i];
            }
            FillField(Stream_General, 0, GeneralListRows[k][list], text, true);
        }
    }
    Settling = false;
}

void File__Analyze::StoreFileIdentity(uint64_t general) {
    const WideText name = GivenFileName.empty() ? InputFileName : GivenFileName;
    const size_t schemeEnd = name.find(u"://");
    if (schemeEnd == WideText::npos) {
        FillFieldByName(Stream_General, general, "CompleteName", name);
        FillFieldByName(Stream_General, general, "FolderName", WoxLib::FilePathText::GetFolderOf(name));
        FillFieldByName(Stream_General, general, "FileName", WoxLib::FilePathText::GetStemOf(name));
        WideText extension = WoxLib::FilePathText::GetExtensionOf(name);
        FillFieldByName(Stream_General, general, "FileExtension", extension.LowercaseAll());
    } else {
        FillFieldByName(Stream_General, general, "CompleteName", HidePassword(name, schemeEnd));
    }

    WoxLib::DiskFile file = WoxLib::DiskFile::ConstructOpenRead(name);
    FillFieldByName(Stream_General, general, "File_Created_Date", file.GetCreationTimeUtc());
    FillFieldByName(Stream_General, general, "File_Created_Date_Local", file.GetCreationTimeLocal());
    FillFieldByName(Stream_General, general, "File_Modified_Date", file.GetLastWriteTimeUtc());
    FillFieldByName(Stream_General, general, "File_Modified_Date_Local", file.GetLastWriteTimeLocal());
    file.Close();
}

}  // namespace LumoraLib
