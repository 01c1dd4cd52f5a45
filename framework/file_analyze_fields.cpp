// Field filling (by parameter index and by name), the typed fills, and reading and
// clearing fields.
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "engine/library_config.h"
#include "framework/file_analyze.h"
#include "framework/fill_rules.h"
#include "framework/fill_rules_internal.h"

namespace LumoraLib {

using WoxLib::WideText;

namespace {

constexpr size_t kInfoKindCount = static_cast<size_t>(FieldInfoKind::Max);

uint32_t KindNumber(StreamKind kind) { return static_cast<uint32_t>(kind); }

bool IsLineBreak(char16_t c) { return c == u'\r' || c == u'\n'; }

bool HasLineBreak(const WideText& value) {
    // Four code units at a time: only a group holding a unit below 0x0E (where both line
    // breaks are, and little else a value holds) is looked at unit by unit.
    constexpr uint64_t kOnes = 0x0001000100010001ULL;
    constexpr uint64_t kHighs = 0x8000800080008000ULL;
    const char16_t* const text = value.data();
    const size_t size = value.size();
    size_t i = 0;
    for (; i + 4 <= size; i += 4) {
        uint64_t group;
        std::memcpy(&group, text + i, sizeof group);
        if (((group - kOnes * 0x0E) & ~group & kHighs) != 0 &&
            (IsLineBreak(text[i]) || IsLineBreak(text[i + 1]) || IsLineBreak(text[i + 2]) ||
             IsLineBreak(text[i + 3])))
            return true;
    }
    for (; i < size; ++i)
        if (IsLineBreak(text[i]))
            return true;
    return false;
}

// Line breaks inside a value become " / "; one trailing " / " is dropped.
WideText CleanLineBreaks(const WideText& value) {
    WideText text(value);
    text.ReplaceText(u"\r\n", u" / ", 0, WoxLib::kTextReplaceAll);
    text.ReplaceText(u"\r", u" / ", 0, WoxLib::kTextReplaceAll);
    text.ReplaceText(u"\n", u" / ", 0, WoxLib::kTextReplaceAll);
    if (text.size() >= 3 && text.compare(text.size() - 3, 3, u" / ") == 0)
        text.resize(text.size() - 3);
    return text;
}

WideText NameFromBytes(const char* name) {
    WideText text;
    text.AssignLocal(name);
    return text;
}

// The rows found for the names parsers fill and read, remembered per thread by the address
// of the name (almost always a literal) and checked by its bytes, so that a name met
// again is neither converted nor hashed. Only plain ASCII names of the kind's own table
// are kept: their row is the same in every table of the kind.
struct NameRowSlot {
    static constexpr size_t kLongest = 47;
    char Name[kLongest + 1] = {};
    uint32_t Kind = ~0u;
    size_t Row = 0;
};
constexpr size_t kNameRowSlots = 1024;

// Whether the store may write this row late (the stream numbering, General's lists): only
// a read of such a row asks whether it waits to be written.
bool MayBeWrittenLate(StreamKind kind, uint64_t index) {
    const FillRules::KindRuleFields& fields = FillRules::FieldsOf(kind);
    return index < fields.RowCount && fields.WrittenLate[index] != 0;
}

NameRowSlot& NameRowSlotOf(StreamKind kind, const char* name) {
    static thread_local std::array<NameRowSlot, kNameRowSlots> slots;
    const uint64_t key = (reinterpret_cast<uintptr_t>(name) ^ KindNumber(kind)) * 0x9E3779B97F4A7C15ULL;
    return slots[key >> 54];  // the top 10 bits
}

}  // namespace

// The kind's row of a field named in bytes; npos when its table has none (the name may
// then be one of the stream's extra fields).
size_t File__Analyze::TableRowOfName(StreamKind kind, const char* name) const {
    NameRowSlot& slot = NameRowSlotOf(kind, name);
    if (slot.Kind == KindNumber(kind) && std::strcmp(slot.Name, name) == 0 &&
        slot.Row < GetKindTableInfo(kind).RowCount)
        return slot.Row;
    const size_t row = GetKindTableInfo(kind).Table->FindRow(NameFromBytes(name), 0);
    size_t length = 0;
    bool plain = true;
    for (; length <= NameRowSlot::kLongest && name[length] != 0; ++length)
        plain = plain && static_cast<unsigned char>(name[length]) < 0x80;
    if (row != FieldDefinitionTable::npos && plain && length <= NameRowSlot::kLongest) {
        std::memcpy(slot.Name, name, length + 1);
        slot.Kind = KindNumber(kind);
        slot.Row = row;
    }
    return row;
}

// ---------------------------------------------------------------------------------------
// Filling by parameter index

void File__Analyze::FillField(StreamKind kind, uint64_t position, uint64_t index,
                              const WideText& value, bool replace) {
    if (!StatusBits[IsAccepted] || KindNumber(kind) > Stream_None || index == kNone)
        return;
    if (HasLineBreak(value)) {
        FillField(kind, position, index, CleanLineBreaks(value), replace);
        return;
    }
    if (kind == Stream_None || position >= StreamCountOf(kind)) {
        QueuePendingField(kind, position, index, nullptr, value, false);
        return;
    }
    const KindTableInfo& info = GetKindTableInfo(kind);
    // Only the kind's own rows are stored: an index beyond them would grow the list
    // without bound and could never be read back.
    if (index >= info.RowCount)
        return;
    // What the row is, as found once for the kind; the rows themselves for one its rule rows
    // do not cover (a table that could not be loaded when they were made).
    const std::vector<uint8_t>& fillKinds = FillRules::FieldsOf(kind).FillKinds;
    uint8_t fill = 0;
    if (index < fillKinds.size()) {
        fill = fillKinds[index];
    } else {
        if (index != info.BitDepth && index != info.Format && index != info.FormatCommercialIfAny &&
            index != info.ID && !(kind == Stream_Video && index == info.Colorimetry))
            fill |= FillRules::F_StoreOnly;
        if (index == info.FormatCommercial || index == info.FormatCommercialIfAny)
            fill |= FillRules::F_AlwaysReplaces;
    }
    const bool effectiveReplace = replace || (fill & FillRules::F_AlwaysReplaces) != 0;
    if (value.empty()) {
        if (effectiveReplace)
            ClearField(kind, position, index);
        return;
    }

    // Most fills are of rows that derive nothing: those are stored and done.
    const bool storeOnly = (fill & FillRules::F_StoreOnly) != 0;
    StreamFieldValues& values = (*StreamValues)[kind][position];
    if (storeOnly && !values.Holds(value)) {
        // Nothing follows the store but the note below: only a text of this stream's own
        // list could move under the write, and this is none.
        WideText& item = values.AccessItem(index);
        if (!item.empty() && !effectiveReplace) {
            item += LibraryConfig::Instance().GetTagSeparator();
            item += value;
        } else {
            item = value;
        }
        StatusBits[IsUpdated] = true;
        if (kind == Stream_General && position == 0)
            NoteGeneralFieldWritten(index);
        return;
    }
    // The value may be a reference into this very store; finding the row or the nested
    // fills below may move it, so work on a copy.
    WideText given(value);
    {
        WideText& item = values.AccessItem(index);
        if (!item.empty() && !effectiveReplace) {
            item += LibraryConfig::Instance().GetTagSeparator();
            item += given;
        } else if (storeOnly) {
            item = std::move(given);
        } else {
            item = given;
        }
    }
    StatusBits[IsUpdated] = true;
    if (kind == Stream_General && position == 0)
        NoteGeneralFieldWritten(index);
    if (storeOnly)
        return;
    const uint16_t groups = FillRules::RuleGroupsOf(kind, index);

    if (index == info.BitDepth) {
        const WideText stored = (*StreamValues)[kind][position][index];
        FillField(kind, position, info.Resolution, stored, true);
    }
    if (kind == Stream_Video && index == info.Colorimetry)
        FillField(kind, position, info.ChromaSubsampling, given, effectiveReplace);
    if (groups & FillRules::G_AspectRatio)
        FillRules::ApplyAspectRatioRules(*this, kind, position, index, given, effectiveReplace);
    if (index == info.Format)
        FillField(kind, position, info.FormatCommercial, given, false);
    if (index == info.FormatCommercialIfAny)
        FillField(kind, position, info.FormatCommercial, given, true);

    // A parser fed by another one leaves summaries and look-ups to its owner.
    if (IsNestedParser)
        return;
    // Each group is run only for the rows it starts from, in this order.
    namespace R = FillRules;
    if (groups & R::G_GeneralLists)
        R::ApplyGeneralListRules(*this, kind, position, index, given, effectiveReplace);
    if (groups & R::G_HumanReadable)
        R::ApplyHumanReadableRules(*this, kind, position, index, given, effectiveReplace);
    if (groups & R::G_GeneralFormatCopy)
        R::ApplyGeneralFormatCopy(*this, kind, position, index, given, effectiveReplace);
    if (index == info.ID)
        FillField(kind, position, info.IDString, given, effectiveReplace);
    if (groups & R::G_FormatAndCodec)
        R::ApplyFormatAndCodecRules(*this, kind, position, index, given, effectiveReplace);
    if (groups & R::G_BitRate)
        R::ApplyBitRateRules(*this, kind, position, index, given, effectiveReplace);
    if (groups & R::G_FileSizeAndDelay)
        R::ApplyFileSizeAndDelayRules(*this, kind, position, index, given, effectiveReplace);
    if (groups & R::G_Language)
        R::ApplyLanguageRules(*this, kind, position, index, given, effectiveReplace);
    if (groups & R::G_VideoAudio)
        R::ApplyVideoAudioRules(*this, kind, position, index, given, effectiveReplace);
}

// ---------------------------------------------------------------------------------------
// Filling by name

void File__Analyze::FillFieldByName(StreamKind kind, uint64_t position, const char* name,
                                    const WideText& value, bool replace) {
    if (!StatusBits[IsAccepted] || KindNumber(kind) > Stream_None || name == nullptr || *name == 0)
        return;
    if (kind != Stream_None && position < StreamCountOf(kind)) {
        const size_t row = TableRowOfName(kind, name);
        // FillField mends line breaks itself.
        if (row != FieldDefinitionTable::npos) {
            FillField(kind, position, row, value, replace);
            return;
        }
    }
    if (HasLineBreak(value)) {
        FillFieldByName(kind, position, name, CleanLineBreaks(value), replace);
        return;
    }
    if (kind == Stream_None || position >= StreamCountOf(kind)) {
        QueuePendingField(kind, position, kNone, name, value, replace);
        return;
    }
    FillExtraField(kind, position, name, value, replace);
}

void File__Analyze::FillExtraField(StreamKind kind, uint64_t position, const char* name,
                                   const WideText& value, bool replace) {
    if (!StreamExtras || position >= (*StreamExtras)[kind].size())
        return;
    // One conversion for the name everywhere, so that a field stored by name is found
    // again by name (ASCII names read the same in every conversion).
    const WideText wideName = NameFromBytes(name);
    StreamExtraFields& extras = (*StreamExtras)[kind][position];
    size_t row = extras.FindRow(wideName, 0);
    if (!value.empty()) {
        if (row == StreamExtraFields::npos) {
            extras.AppendRow(WoxLib::WideTextList());
            row = extras.size() - 1;
            extras[row].AccessItem(0) = wideName;
        }
        WoxLib::WideTextList& cells = extras[row];
        WideText& cell = cells.AccessItem(static_cast<size_t>(FieldInfoKind::Value));
        if (cell.empty() || replace) {
            cell = value;
            cells.AccessItem(static_cast<size_t>(FieldInfoKind::TranslatedName)) = TranslateTerm(wideName);
            cells.AccessItem(static_cast<size_t>(FieldInfoKind::Options)) = u"Y NT";
        } else {
            cell += LibraryConfig::Instance().GetTagSeparator();
            cell += value;
        }
        StatusBits[IsUpdated] = true;
    } else if (replace && row != StreamExtraFields::npos) {
        extras.erase(extras.begin() + static_cast<std::ptrdiff_t>(row));
    }
    FillUInt64(kind, position, GetKindTableInfo(kind).Count, CountStreamsOrFields(kind, position), 10,
               true);
}

// ---------------------------------------------------------------------------------------
// Typed fills (the number texts already have their letter digits in upper case)

void File__Analyze::FillUInt8(StreamKind kind, uint64_t position, uint64_t index, uint8_t value,
                              uint8_t radix, bool replace) {
    FillField(kind, position, index, WoxLib::FormatUInt8(value, radix), replace);
}

void File__Analyze::FillUInt16(StreamKind kind, uint64_t position, uint64_t index, uint16_t value,
                               uint8_t radix, bool replace) {
    FillField(kind, position, index, WoxLib::FormatUInt16(value, radix), replace);
}

void File__Analyze::FillUInt32(StreamKind kind, uint64_t position, uint64_t index, uint32_t value,
                               uint8_t radix, bool replace) {
    FillField(kind, position, index, WoxLib::FormatUInt32(value, radix), replace);
}

void File__Analyze::FillUInt64(StreamKind kind, uint64_t position, uint64_t index, uint64_t value,
                               uint8_t radix, bool replace) {
    FillField(kind, position, index, WoxLib::FormatUInt64(value, radix), replace);
}

void File__Analyze::FillInt32(StreamKind kind, uint64_t position, uint64_t index, int32_t value,
                              uint8_t radix, bool replace) {
    FillField(kind, position, index, WoxLib::FormatInt32(value, radix), replace);
}

void File__Analyze::FillInt64(StreamKind kind, uint64_t position, uint64_t index, int64_t value,
                              bool replace) {
    FillField(kind, position, index, WoxLib::FormatInt64(value, 10), replace);
}

void File__Analyze::FillFloat32(StreamKind kind, uint64_t position, uint64_t index, float value,
                                uint8_t decimals, bool replace) {
    FillField(kind, position, index, WoxLib::FormatFloat32(value, decimals), replace);
}

void File__Analyze::FillFloat64(StreamKind kind, uint64_t position, uint64_t index, double value,
                                uint8_t decimals, bool replace) {
    FillField(kind, position, index, WoxLib::FormatFloat64(value, decimals), replace);
}

void File__Analyze::FillCharText(StreamKind kind, uint64_t position, uint64_t index, const char* text,
                                 size_t length, bool utf8, bool replace) {
    if (text == nullptr)
        return;
    WideText value;
    if (utf8) {
        if (length == WoxLib::kUntilZero)
            value.AssignUtf8(text);
        else
            value.AssignUtf8Counted(text, length);
    } else {
        if (length == WoxLib::kUntilZero)
            value.AssignLocal(text);
        else
            value.AssignLocalCounted(text, length);
    }
    FillField(kind, position, index, value, replace);
}

void File__Analyze::FillByteString(StreamKind kind, uint64_t position, uint64_t index,
                                   const std::string& text, bool utf8, bool replace) {
    // The bytes may hold no terminating zero of their own: always pass the count.
    WideText value;
    if (utf8)
        value.AssignUtf8Counted(text.data(), text.size());
    else
        value.AssignLocalCounted(text.data(), text.size());
    FillField(kind, position, index, value, replace);
}

void File__Analyze::FillWideText(StreamKind kind, uint64_t position, uint64_t index,
                                 const char16_t* text, bool replace) {
    if (text == nullptr)
        return;
    FillField(kind, position, index, WideText::ConstructFromWide(text), replace);
}

void File__Analyze::FillNamedUInt8(StreamKind kind, uint64_t position, const char* name,
                                   uint8_t value) {
    FillFieldByName(kind, position, name, WoxLib::FormatUInt8(value, 10), false);
}

void File__Analyze::FillNamedUInt16(StreamKind kind, uint64_t position, const char* name,
                                    uint16_t value) {
    FillFieldByName(kind, position, name, WoxLib::FormatUInt16(value, 10), false);
}

void File__Analyze::FillNamedUInt32(StreamKind kind, uint64_t position, const char* name,
                                    uint32_t value, bool replace) {
    FillFieldByName(kind, position, name, WoxLib::FormatUInt32(value, 10), replace);
}

void File__Analyze::FillNamedUInt64(StreamKind kind, uint64_t position, const char* name,
                                    uint64_t value, bool replace) {
    FillFieldByName(kind, position, name, WoxLib::FormatUInt64(value, 10), replace);
}

void File__Analyze::FillNamedInt32(StreamKind kind, uint64_t position, const char* name,
                                   int32_t value, bool replace) {
    FillFieldByName(kind, position, name, WoxLib::FormatInt32(value, 10), replace);
}

void File__Analyze::FillNamedFloat32(StreamKind kind, uint64_t position, const char* name,
                                     float value, uint8_t decimals) {
    FillFieldByName(kind, position, name, WoxLib::FormatFloat32(value, decimals), false);
}

void File__Analyze::FillNamedFloat64(StreamKind kind, uint64_t position, const char* name,
                                     double value, uint8_t decimals) {
    FillFieldByName(kind, position, name, WoxLib::FormatFloat64(value, decimals), false);
}

void File__Analyze::FillNamedUtf8(StreamKind kind, uint64_t position, const char* name,
                                  const char* value, bool replace) {
    if (value == nullptr)
        return;
    WideText text;
    text.AssignUtf8(value);
    FillFieldByName(kind, position, name, text, replace);
}

void File__Analyze::FillNamedWideText(StreamKind kind, uint64_t position, const char* name,
                                      const char16_t* value) {
    if (value == nullptr)
        return;
    FillFieldByName(kind, position, name, WideText::ConstructFromWide(value), false);
}

// ---------------------------------------------------------------------------------------
// Reading and clearing

WideText File__Analyze::GetField(StreamKind kind, uint64_t position, uint64_t index,
                                 FieldInfoKind info) {
    if (KindNumber(kind) >= kKindCount || position >= StreamCountOf(kind))
        return WideText();
    if (info == FieldInfoKind::Value && MayBeWrittenLate(kind, index) && IsUnsettledField(kind, index))
        SettleStreamSummaries();
    const StreamFieldValues& values = (*StreamValues)[kind][position];
    if (index >= values.size())
        return WideText();
    if (info == FieldInfoKind::Value)
        return values[index];
    const size_t column = static_cast<size_t>(info);
    if (column >= kInfoKindCount)
        return WideText();
    return GetKindTableInfo(kind).Table->GetCell(index, column);
}

WideText File__Analyze::GetFieldByName(StreamKind kind, uint64_t position, const char* name) {
    if (KindNumber(kind) >= kKindCount || position >= StreamCountOf(kind) || name == nullptr ||
        *name == 0)
        return WideText();
    const size_t row = TableRowOfName(kind, name);
    if (row != FieldDefinitionTable::npos) {
        if (MayBeWrittenLate(kind, row) && IsUnsettledField(kind, row))
            SettleStreamSummaries();
        // The list reaches the row read (row is below the row count), but an unset row
        // gets no text of its own.
        StreamFieldValues& values = (*StreamValues)[kind][position];
        if (values.size() <= row)
            values.resize(row + 1);
        return std::as_const(values)[row];
    }
    if (!StreamExtras || position >= (*StreamExtras)[kind].size())
        return WideText();
    const StreamExtraFields& extras = (*StreamExtras)[kind][position];
    const size_t extraRow = extras.FindRow(NameFromBytes(name), 0);
    if (extraRow == StreamExtraFields::npos)
        return WideText();
    return extras.GetCell(extraRow, static_cast<size_t>(FieldInfoKind::Value));
}

void File__Analyze::ClearField(StreamKind kind, uint64_t position, uint64_t index) {
    if (KindNumber(kind) >= kKindCount || position >= StreamCountOf(kind))
        return;
    const KindTableInfo& info = GetKindTableInfo(kind);
    if (index >= info.RowCount) {
        if (!StreamExtras || position >= (*StreamExtras)[kind].size())
            return;
        StreamExtraFields& extras = (*StreamExtras)[kind][position];
        const uint64_t row = index - info.RowCount;
        if (row >= extras.size())
            return;
        extras.erase(extras.begin() + static_cast<std::ptrdiff_t>(row));
        // The stream's field count shrank with it.
        FillUInt64(kind, position, info.Count, CountStreamsOrFields(kind, position), 10, true);
        return;
    }
    StreamFieldValues& values = (*StreamValues)[kind][position];
    if (index >= values.size() || std::as_const(values)[index].empty())
        return;
    values[index].clear();
    if (kind == Stream_General && position == 0)
        NoteGeneralFieldWritten(index);
    else
        NoteGeneralListFieldChangedQuietly(kind, position, index);

    if (!LibraryConfig::Instance().GetReadByHuman())
        return;
    // The human-readable companions follow their field; how many depends on its unit.
    const WideText& measure = info.Table->GetCell(index, static_cast<size_t>(FieldInfoKind::Measure));
    uint64_t companions = 0;
    if (measure == u" byte")
        companions = info.Table->GetCell(index, 0).find(u"StreamSize") != WideText::npos ? 7 : 5;
    else if (measure == u" ms")
        companions = 4;
    else if (!measure.empty())
        companions = 1;
    for (uint64_t k = 1; k <= companions && index + k < values.size(); ++k)
        values[index + k].clear();
}

void File__Analyze::ClearFieldByName(StreamKind kind, uint64_t position, const char* name) {
    if (KindNumber(kind) >= kKindCount || position >= StreamCountOf(kind) || name == nullptr ||
        *name == 0)
        return;
    const size_t row = TableRowOfName(kind, name);
    if (row != FieldDefinitionTable::npos) {
        ClearField(kind, position, row);
        return;
    }
    if (!StreamExtras || position >= (*StreamExtras)[kind].size())
        return;
    StreamExtraFields& extras = (*StreamExtras)[kind][position];
    const size_t extraRow = extras.FindRow(NameFromBytes(name), 0);
    if (extraRow != StreamExtraFields::npos && extras[extraRow].size() > 1)
        extras[extraRow][static_cast<size_t>(FieldInfoKind::Value)].clear();
}

}  // namespace LumoraLib
