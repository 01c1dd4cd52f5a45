// Fill-time rules of formats and codecs: the General summary lists of each kind, the
// human-readable companions step, the copy of a stream's format to General, the
// format and codec table look-ups; and the field indexes all rule files share.
#include <array>
#include <mutex>
#include <string_view>

#include "engine/library_config.h"
#include "engine/tables/generic_fields.h"
#include "framework/file_analyze.h"
#include "framework/fill_rules.h"
#include "framework/fill_rules_internal.h"

namespace LumoraLib::FillRules {

namespace {

// Indexed by RuleField: entry f is the generic field that BuildKindFields looks up for rule field
// f, so the order here must follow the first R_GenericCount values of the enum. Swapping two lines
// still compiles and quietly gives two rules each other's rows. A missing last line compiles too,
// because the rest of the array is zero-filled.
constexpr GenericField kGenericOfRule[R_GenericCount] = {
    Generic_Format,
    Generic_Format_Info,
    Generic_Format_Url,
    Generic_Format_Version,
    Generic_Format_Profile,
    Generic_Format_Settings,
    Generic_InternetMediaType,
    Generic_CodecID,
    Generic_CodecID_Info,
    Generic_CodecID_Url,
    Generic_CodecID_Description,
    Generic_Codec,
    Generic_Codec_String,
    Generic_Codec_Info,
    Generic_Codec_Url,
    Generic_BitRate,
    Generic_BitRate_Nominal,
    Generic_BitRate_Maximum,
    Generic_ColorSpace,
    Generic_ChromaSubsampling,
    Generic_BitDepth,
    Generic_Compression_Mode,
    Generic_Compression_Mode_String,
    Generic_Delay,
    Generic_Delay_Source,
    Generic_Delay_Source_String,
    Generic_StreamSize,
    Generic_StreamSize_Proportion,
    Generic_Source_StreamSize,
    Generic_Source_StreamSize_Proportion,
    Generic_StreamSize_Encoded,
    Generic_StreamSize_Encoded_Proportion,
    Generic_Source_StreamSize_Encoded,
    Generic_Source_StreamSize_Encoded_Proportion,
    Generic_Language,
    Generic_ServiceName,
    Generic_ServiceProvider,
};

// The fields after R_GenericCount, found by name: entry i belongs to rule field R_GenericCount +
// i, so this order is tied to the enum as well. "Language/String" stands here twice, so two rule
// fields resolve to the same row of a kind. A name that a kind's table lacks gives kNoRow, which
// is how General-only or Video-only names drop out elsewhere.
constexpr const char16_t* kNameOfRule[R_FieldCount - R_GenericCount] = {
    u"StreamKind",
    u"Format",
    u"Codec/String",
    u"Language/String",
    u"CodecID/Hint",
    u"Format/String",
    u"Format/Extensions",
    u"Codec/Extensions",
    u"Codec_Settings",
    u"FileSize",
    u"Language/String",
    u"Language/String1",
    u"Language/String2",
    u"Language/String3",
    u"Language/String4",
    u"Video_Delay",
    u"Video_Delay/String",
    u"Video_Delay/String1",
    u"Video_Delay/String2",
    u"Video_Delay/String3",
    u"Video0_Delay",
    u"Video0_Delay/String",
    u"Video0_Delay/String1",
    u"Video0_Delay/String2",
    u"Video0_Delay/String3",
    u"Width",
    u"Height",
    u"PixelAspectRatio",
    u"DisplayAspectRatio",
    u"DisplayAspectRatio/String",
    u"DisplayAspectRatio_Original",
    u"DisplayAspectRatio_Original/String",
    u"FrameRate",
    u"FrameRate_Original",
    u"FrameRate_Nominal",
    u"Bits-(Pixel*Frame)",
    u"Channel(s)",
    u"SamplingRate",
    u"BitRate_Mode",
    u"OverallBitRate_Mode",
    u"BitRate_Mode/String",
    u"OverallBitRate_Mode/String",
    u"Format_Settings_Matrix",
    u"Format_Settings_Matrix/String",
    u"ScanType",
    u"ScanType/String",
    u"ScanOrder",
    u"ScanOrder/String",
    u"Interlacement",
    u"Interlacement/String",
    u"FrameRate_Mode",
    u"FrameRate_Mode/String",
    u"Encoded_Library",
    u"Encoded_Library/Name",
    u"Encoded_Library/Version",
    u"Encoded_Library/Date",
};

// The rows besides those with a unit that have human-readable work.
constexpr RuleField kHumanReadableTriggers[] = {
    R_BitRateMode,       R_OverallBitRateMode,   R_EncodedLibrary,        R_EncodedLibraryName,
    R_EncodedLibraryVersion, R_EncodedLibraryDate, R_FormatSettingsMatrix, R_ScanType,
    R_ScanOrder,         R_Interlacement,        R_FrameRateMode,         R_CompressionMode,
    R_DelaySource,
};

// The unit is compared whole, with its leading space: " ms" is a Duration, while "ms" would be
// Other. Empty must stay apart from Other, because MarkRuleGroups gives human-readable work to
// each row whose class is not None.
MeasureClass ClassOfMeasure(const WideText& measure) {
    if (measure.empty())
        return MeasureClass::None;
    if (measure == u" byte")
        return MeasureClass::Size;
    if (measure == u" bps" || measure == u" Hz")
        return MeasureClass::Rate;
    if (measure == u" ms")
        return MeasureClass::Duration;
    if (measure == u"Yes")
        return MeasureClass::YesNo;
    return MeasureClass::Other;
}

// The rows each rule group starts from, as the groups test them (see the Apply* rules
// below and in the other rule files): a group is run only for its rows.
void MarkRuleGroups(KindRuleFields& fields, StreamKind kind) {
    // One word of group bits per row, cleared first and then only added to, so a row can belong to
    // several groups. Video BitRate, for one, ends with G_BitRate and G_VideoAudio, and also
    // G_HumanReadable if it has a unit.
    fields.Groups.assign(fields.RowCount, 0);
    auto mark = [&fields](RuleField field, uint16_t group) {
        const uint64_t row = fields.Rows[field];
        // A field the kind does not have is skipped here, so the lines below can name fields
        // without asking first whether this kind has them.
        if (row != kNoRow && row < fields.RowCount)
            fields.Groups[row] |= group;
    };
    const bool video = kind == Stream_Video;
    const bool image = kind == Stream_Image;
    const bool audio = kind == Stream_Audio;
    const bool general = kind == Stream_General;
    if (video || image) {
        mark(R_DisplayAspectRatio, G_AspectRatio);
        mark(R_PixelAspectRatio, G_AspectRatio);
    }
    // General is left out because its lists sum up the other kinds; GeneralListsOfField answers 0
    // for it in the same way.
    if (!general) {
        for (RuleField f : {R_NamedCodecString, R_NamedLanguageString, R_NamedFormat, R_NamedCodecIDHint})
            mark(f, G_GeneralLists);
    }
    // Reads Measures, so BuildKindFields must have classed the units before it calls this
    // function; otherwise no unit companion would be written for any row.
    for (uint64_t row = 0; row < fields.RowCount; ++row)
        if (fields.Measures[row] != MeasureClass::None)
            fields.Groups[row] |= G_HumanReadable;
    // Both bits are needed: ApplyHumanReadableRules returns at once for a row without
    // G_HumanReadable, and only then looks at G_HumanWords. These rows may have no unit at all, so
    // the loop above does not cover them.
    for (RuleField f : kHumanReadableTriggers)
        mark(f, G_HumanReadable | G_HumanWords);
    mark(R_Format, G_GeneralFormatCopy);
    for (RuleField f : {R_Format, R_Codec, R_CodecIDInfo})
        mark(f, G_FormatAndCodec);
    if (general) {
        for (RuleField f : {R_FormatInfo, R_FormatUrl, R_FormatExtensions, R_FormatSettings})
            mark(f, G_FormatAndCodec);
        mark(R_FileSize, G_FileSizeAndDelay);
    }
    for (RuleField f : {R_BitRate, R_BitRateNominal, R_BitRateMaximum})
        mark(f, G_BitRate);
    mark(R_Delay, G_FileSizeAndDelay);
    for (RuleField f : {R_Language, R_ServiceName, R_ServiceProvider})
        mark(f, G_Language);
    // A rule in ApplyVideoAudioRules that starts from a further field needs that field marked
    // here, or the rule is not reached when the field is filled. The same holds for each group and
    // its marks.
    if (video) {
        for (RuleField f : {R_FrameRate, R_FrameRateNominal, R_FrameRateOriginal, R_DisplayAspectRatio,
                            R_DisplayAspectRatioOriginal, R_BitRate, R_BitRateNominal, R_Width, R_Height})
            mark(f, G_VideoAudio);
    } else if (image) {
        mark(R_DisplayAspectRatio, G_VideoAudio);
        mark(R_DisplayAspectRatioOriginal, G_VideoAudio);
    } else if (audio) {
        for (RuleField f : {R_CodecID, R_BitRate, R_BitRateNominal})
            mark(f, G_VideoAudio);
    }
}

// Builds what the rules know of one kind, in steps that lean on each other: the rows first, then
// the units, then the groups made from both, then the fill kinds made from the groups. A kind
// without a table gets RowCount 0, kNoRow for each rule field and empty vectors.
KindRuleFields BuildKindFields(size_t kind) {
    KindRuleFields fields;
    const FieldDefinitionTableRef table = LibraryConfig::Instance().GetFieldDefinitionTable(kind);
    fields.RowCount = table ? table->RowCount() : 0;
    for (uint32_t f = 0; f < R_GenericCount; ++f) {
        const int64_t row = FindGenericFieldIndex(kind, kGenericOfRule[f]);
        // A negative answer and a row at or past the end of the table both become kNoRow, so a
        // generic field's row is either kNoRow or a valid index into the per-row vectors.
        fields.Rows[f] = row < 0 || static_cast<uint64_t>(row) >= fields.RowCount
                             ? kNoRow
                             : static_cast<uint64_t>(row);
    }
    for (uint32_t f = R_GenericCount; f < R_FieldCount; ++f) {
        const size_t row = table ? table->FindRow(WideText(kNameOfRule[f - R_GenericCount]), 0)
                                 : FieldDefinitionTable::npos;
        fields.Rows[f] = row == FieldDefinitionTable::npos ? kNoRow : static_cast<uint64_t>(row);
    }
    fields.Measures.resize(fields.RowCount, MeasureClass::None);
    fields.MeasureTexts.resize(fields.RowCount);
    // The table is used here without a null test because a missing table left RowCount at 0 and
    // the loop does not run. The same goes for the WrittenLate loop below.
    for (uint64_t row = 0; row < fields.RowCount; ++row) {
        // From the table's own bytes: no cell of the table is made for this.
        const std::string_view measure = table->PlainCell(row, static_cast<size_t>(FieldInfoKind::Measure));
        // Each byte becomes one character, with no decoding; that is enough for the ASCII units
        // ClassOfMeasure compares with.
        fields.MeasureTexts[row].assign(measure.begin(), measure.end());
        fields.Measures[row] = ClassOfMeasure(fields.MeasureTexts[row]);
    }
    MarkRuleGroups(fields, static_cast<StreamKind>(kind));
    // The rows FillField copies further itself, found by name as the parsers' own look-ups
    // find them.
    auto rowNamed = [&table](const char16_t* name) {
        const size_t row = table ? table->FindRow(WideText(name), 0) : FieldDefinitionTable::npos;
        return row == FieldDefinitionTable::npos ? kNoRow : static_cast<uint64_t>(row);
    };
    const uint64_t bitDepth = rowNamed(u"BitDepth");
    const uint64_t format = rowNamed(u"Format");
    const uint64_t commercial = rowNamed(u"Format_Commercial");
    const uint64_t commercialIfAny = rowNamed(u"Format_Commercial_IfAny");
    const uint64_t id = rowNamed(u"ID");
    const uint64_t colorimetry = kind == Stream_Video ? rowNamed(u"Colorimetry") : kNoRow;
    fields.FillKinds.assign(fields.RowCount, 0);
    for (uint64_t row = 0; row < fields.RowCount; ++row) {
        uint8_t fill = 0;
        // A row is store-only when no rule group starts from it and it is not one of the rows
        // named here, which have further work although they may have no group. Giving such a row
        // new work means marking a group or adding it to this test.
        if (fields.Groups[row] == 0 && row != bitDepth && row != format && row != commercialIfAny && row != id &&
            row != colorimetry)
            fill |= F_StoreOnly;
        // Independent of the flag above. Format_Commercial, when no group is marked for it,
        // carries both flags; Format_Commercial_IfAny carries only this one, because the test
        // above keeps it from being store-only.
        if (row == commercial || row == commercialIfAny)
            fill |= F_AlwaysReplaces;
        fields.FillKinds[row] = fill;
    }
    // Marks the rows whose stored text may be behind until the streams are settled. StoredAt reads
    // a row in place only when its mark is 0, so a field newly written at the settle has to be
    // recognised here, or rules would read its old text.
    fields.WrittenLate.assign(fields.RowCount, 0);
    for (uint64_t row = 0; row < fields.RowCount; ++row) {
        const std::string_view name = table->PlainCell(row, 0);
        const bool numbering = name == "StreamCount" || name == "StreamKindID" || name == "StreamKindPos";
        // The name needs at least one character before "_List". In General, "Audio_Codec_List" is
        // marked; the same name in another kind would not be.
        const bool list = kind == Stream_General && name.size() > 5 && name.substr(name.size() - 5) == "_List";
        // The General count of each kind's streams is written at the settle too.
        const bool count = kind == Stream_General &&
                           (name == "VideoCount" || name == "AudioCount" || name == "TextCount" ||
                            name == "ChaptersCount" || name == "ImageCount" || name == "MenuCount");
        fields.WrittenLate[row] = numbering || list || count ? 1 : 0;
    }
    return fields;
}

}  // namespace

// kind must be below kKindCount, since it indexes the arrays unchecked. The pointer is published
// with release order only after the whole table is written, so a reader that loads it with acquire
// sees it complete. BuildKindFields must not ask for the fields of the kind being built: entering
// the same once_flag again would hang, which is why MarkRuleGroups works on the object handed to
// it.
const KindRuleFields& LoadFieldsOf(size_t kind) {
    // Each kind's is made when a file first has a stream of it (most files use three of the
    // seven kinds, and loading a kind's table is most of what starting an analysis costs).
    static std::array<KindRuleFields, File__Base::kKindCount> all;
    static std::array<std::once_flag, File__Base::kKindCount> built;
    std::call_once(built[kind], [kind] {
        all[kind] = BuildKindFields(kind);
        ReadyFieldsOf[kind].store(&all[kind], std::memory_order_release);
    });
    return all[kind];
}

// Gives a reference, not a copy. A fill may change or move the text behind it, so a caller that
// still needs the text after a fill takes a copy first, as the interlacement step in
// ApplyHumanReadableWords does. kNoRow reads as empty, which lets callers pass on the row of a
// field the kind lacks.
const WideText& StoredAt(File__Analyze& parser, StreamKind kind, uint64_t position, uint64_t index) {
    if (index == kNoRow)
        return WoxLib::SharedEmptyText();
    // A row the store never writes late is read in place: nothing waits to be settled
    // for it. The rest (and the extra fields) go the general way.
    const size_t k = static_cast<size_t>(kind);
    if (k < File__Base::kKindCount && parser.StreamValues != nullptr && parser.StreamExtras != nullptr) {
        const KindRuleFields& fields = FieldsOf(kind);
        const std::vector<StreamFieldValues>& streams = (*parser.StreamValues)[k];
        // The row is checked against RowCount before it indexes WrittenLate. A row past the table,
        // a late row or a stream that does not exist is left to GetFieldRef.
        if (index < fields.RowCount && fields.WrittenLate[index] == 0 && position < streams.size())
            return streams[position][index];
    }
    return parser.GetFieldRef(k, position, index);
}

const WideText& Stored(File__Analyze& parser, StreamKind kind, uint64_t position, RuleField field) {
    return StoredAt(parser, kind, position, RowOf(kind, field));
}

// Writes the cell without running any fill rule, so no companion or derived field follows from it.
// A missing store, kind, row or stream makes it do nothing. FieldsOf is asked only after the kind
// has been checked, since the kind is an index there.
void PlainStore(File__Analyze& parser, StreamKind kind, uint64_t position, uint64_t index,
                const WideText& value) {
    const size_t k = static_cast<size_t>(kind);
    if (!parser.StreamValues || k >= File__Base::kKindCount || index == kNoRow ||
        index >= FieldsOf(kind).RowCount || position >= (*parser.StreamValues)[k].size())
        return;
    (*parser.StreamValues)[k][position].AccessItem(index) = value;
    // The rules that would normally report the change are bypassed, so the General lists have to
    // be told here.
    parser.NoteGeneralListFieldChangedQuietly(kind, position, index);
}

// The separator includes its spaces: "A / B" gives two items, while "A/B" stays one. It must be
// set before the text is split.
WoxLib::WideTextList SplitSlashList(const WideText& text) {
    WoxLib::WideTextList list;
    list.ChangeSeparator(u" / ");
    list.SplitText(text);
    return list;
}

// prefix must not be null, because a view is made from it. That is why the one row of kVideoRows
// without a prefix does not go through TranslateWithPrefix.
bool StartsWith(const WideText& text, const char16_t* prefix) {
    const std::u16string_view p(prefix);
    return text.size() >= p.size() && std::u16string_view(text).substr(0, p.size()) == p;
}

// Keeps recent translations in sixteen slots per thread, so no lock is needed for them. The result
// is a reference into a slot or the scratch text, good only until the thread's next call. The
// prefix is compared by address, not by its characters, so pass a string literal: a buffer whose
// content changes could match an old entry. A null prefix translates the term alone.
const WideText& TranslatedTerm(const char16_t* prefix, const WideText& term) {
    struct Slot {
        uint64_t Generation = ~0ULL;
        const char16_t* Prefix = nullptr;
        WideText Term;
        WideText Translated;
    };
    constexpr size_t kSlots = 16;
    static thread_local std::array<Slot, kSlots> slots;
    // A term read from a file may be long: it is translated each time rather than held.
    constexpr size_t kLongestKept = 64;
    // A term of 64 characters is still kept; one of 65 goes through the scratch text, which the
    // next long term overwrites.
    if (term.size() > kLongestKept) {
        static thread_local WideText scratch;
        scratch = TranslateTerm(prefix == nullptr ? term : WideText(WideText(prefix) + term));
        return scratch;
    }
    // Read before the translation is made: a change in between makes the next call make it
    // again.
    const uint64_t generation = LibraryConfig::Instance().GetTranslationGeneration();
    // Two pairs of prefix and term that meet in one slot push each other out. The full comparison
    // below keeps that from giving a wrong text; it only costs another translation.
    Slot& slot = slots[KeptSlotOf(term, reinterpret_cast<uintptr_t>(prefix) * 0x9E3779B97F4A7C15ULL, kSlots)];
    if (slot.Generation == generation && slot.Prefix == prefix && slot.Term == term)
        return slot.Translated;
    slot.Translated = TranslateTerm(prefix == nullptr ? term : WideText(WideText(prefix) + term));
    slot.Term = term;
    slot.Prefix = prefix;
    slot.Generation = generation;
    return slot.Translated;
}

namespace {

// The translation of prefix + value, or the value itself when the table has no entry. Valid
// while value is and until the thread's next translation.
const WideText& TranslateWithPrefix(const char16_t* prefix, const WideText& value) {
    // A missing entry shows by the looked-up key coming back unchanged. With prefix
    // "Delay_Source_" and value "Foo", a result of "Delay_Source_Foo" still starts with the
    // prefix, so plain "Foo" is returned.
    const WideText& translated = TranslatedTerm(prefix, value);
    return StartsWith(translated, prefix) ? value : translated;
}

}  // namespace

// ---------------------------------------------------------------------------------------

uint8_t GeneralListsOfField(StreamKind kind, uint64_t index) {
    if (kind == Stream_General || static_cast<uint32_t>(kind) >= File__Base::kKindCount)
        return 0;
    using Lists = File__Analyze::GeneralLists;
    uint8_t lists = 0;
    if (IsField(kind, index, R_NamedCodecString))
        lists |= Lists::Codecs;
    if (IsField(kind, index, R_NamedLanguageString))
        lists |= Lists::Languages;
    if (IsField(kind, index, R_NamedFormat) || IsField(kind, index, R_NamedCodecIDHint))
        lists |= Lists::Formats | Lists::FormatsWithHint;
    return lists;
}

void ApplyGeneralListRules(File__Analyze& parser, StreamKind kind, uint64_t position, uint64_t index,
                           const WideText&, bool) {
    // Written once the streams are settled: joining a list at each fill costs time in
    // proportion to the streams already there.
    parser.NoteGeneralListsChanged(kind, position, GeneralListsOfField(kind, index));
}

// list has to be a single bit: whatever is not exactly Codecs, Languages or FormatsWithHint gets
// the plain format. With format "F" and hint "H", Formats gives "F" and FormatsWithHint gives "F
// (H)"; without a hint both give "F".
WideText GeneralListItem(File__Analyze& parser, StreamKind kind, uint64_t position, uint8_t list) {
    using Lists = File__Analyze::GeneralLists;
    if (list == Lists::Codecs)
        return Stored(parser, kind, position, R_NamedCodecString);
    if (list == Lists::Languages)
        return Stored(parser, kind, position, R_NamedLanguageString);
    WideText item = Stored(parser, kind, position, R_NamedFormat);
    if (list == Lists::FormatsWithHint) {
        const WideText hint = Stored(parser, kind, position, R_NamedCodecIDHint);
        if (!hint.empty()) {
            item += u" (";
            item += hint;
            item += u")";
        }
    }
    return item;
}

void ApplyHumanReadableRules(File__Analyze& parser, StreamKind kind, uint64_t position,
                             uint64_t index, const WideText& value, bool replace) {
    // The kind is tested first because RuleGroupsOf takes it as an index. The unit companions read
    // the stored text back, while the words step also uses the value as given.
    if (static_cast<uint32_t>(kind) >= File__Base::kKindCount ||
        !(RuleGroupsOf(kind, index) & G_HumanReadable))
        return;
    if (!LibraryConfig::Instance().GetReadByHuman())
        return;

    // 1. Companions chosen by the field's unit.
    FillCompanionFields(parser, kind, position, index);
    // The rest only for the rows that have words of their own.
    if (RuleGroupsOf(kind, index) & G_HumanWords)
        ApplyHumanReadableWords(parser, kind, position, index, value, replace);
}

void ApplyHumanReadableWords(File__Analyze& parser, StreamKind kind, uint64_t position,
                             uint64_t index, const WideText& value, bool replace) {
    // Tested again because this function is declared in the header and can be called without
    // ApplyHumanReadableRules before it.
    if (static_cast<uint32_t>(kind) >= File__Base::kKindCount || !LibraryConfig::Instance().GetReadByHuman())
        return;

    // 2. The bit rate mode in words.
    const bool overallMode = kind == Stream_General && IsField(kind, index, R_OverallBitRateMode);
    // General gets words only for OverallBitRate_Mode and the other kinds only for BitRate_Mode,
    // so at most one of the two flags is set.
    const bool streamMode = kind != Stream_General && IsField(kind, index, R_BitRateMode);
    if (overallMode || streamMode) {
        const char* companion = overallMode ? "OverallBitRate_Mode/String" : "BitRate_Mode/String";
        // The kind's row when it has one (as the name finds it), else the name.
        const uint64_t companionRow = RowOf(kind, overallMode ? R_OverallBitRateModeString : R_BitRateModeString);
        // The companion is emptied first because the fill below does not ask to replace. The text
        // is rebuilt whole from the stored field, so it must not meet what an earlier fill left
        // there.
        if (companionRow != kNoRow)
            parser.ClearField(kind, position, companionRow);
        else
            parser.ClearFieldByName(kind, position, companion);
        // Only translations are made while the stored text is read: no fill moves it.
        WideText text;
        bool first = true;
        // Works from the stored text, not from value: when the field holds "CBR / VBR", both items
        // are translated and joined again with " / ", even if this fill gave only one of them.
        ForEachSlashItem(StoredAt(parser, kind, position, index), [&](const WideText& item) {
            if (!first)
                text += u" / ";
            first = false;
            text += TranslatedTerm(u"BitRate_Mode_", item);
        });
        // When the first item has no translation, its key stays at the start of the text with the
        // prefix. The given value then takes the place of the whole text.
        if (StartsWith(text, u"BitRate_Mode_"))
            text = value;
        if (companionRow != kNoRow)
            parser.FillField(kind, position, companionRow, text, false);
        else
            parser.FillFieldByName(kind, position, companion, text, false);
    }

    // 3. The encoding library in one text.
    if (IsField(kind, index, R_EncodedLibrary) || IsField(kind, index, R_EncodedLibraryName) ||
        IsField(kind, index, R_EncodedLibraryVersion) || IsField(kind, index, R_EncodedLibraryDate)) {
        // Any of the four fields brings this step about and all the parts are read again, so the
        // order in which a parser fills them does not matter; the last one completes the text.
        // Name "N", version "1.2" and date "D" give "N 1.2 (D)". Without a name, version and date
        // are ignored and the raw library text is used. The fill replaces, since the text is built
        // whole each time.
        const WideText name = parser.GetFieldByName(kind, position, "Encoded_Library/Name");
        const WideText version = parser.GetFieldByName(kind, position, "Encoded_Library/Version");
        const WideText date = parser.GetFieldByName(kind, position, "Encoded_Library/Date");
        WideText text;
        if (!name.empty()) {
            text = name;
            if (!version.empty()) {
                text += u" ";
                text += version;
            }
            if (!date.empty()) {
                text += u" (";
                text += date;
                text += u")";
            }
        } else {
            text = parser.GetFieldByName(kind, position, "Encoded_Library");
        }
        parser.FillFieldByName(kind, position, "Encoded_Library/String", text, true);
    }

    // 4. Companions that are the value in words.
    struct Translated {
        RuleField Field;
        RuleField Companion;
        const char16_t* Prefix;
    };
    // A null Prefix sends the row down the separate path for stored text at the end of the loop.
    static constexpr Translated kVideoRows[] = {
        {R_FormatSettingsMatrix, R_FormatSettingsMatrixString, u"Format_Settings_Matrix_"},
        {R_ScanType, R_ScanTypeString, u"Interlaced_"},
        {R_ScanOrder, R_ScanOrderString, u"Interlaced_"},
        {R_Interlacement, R_InterlacementString, nullptr},
        {R_FrameRateMode, R_FrameRateModeString, u"FrameRate_Mode_"},
    };
    if (kind == Stream_Video) {
        for (const Translated& row : kVideoRows) {
            if (!IsField(kind, index, row.Field))
                continue;
            const uint64_t companion = RowOf(kind, row.Companion);
            if (row.Prefix) {
                parser.FillField(kind, position, companion, TranslateWithPrefix(row.Prefix, value), replace);
                continue;
            }
            // A copy, because it is used again after the fill below, which may change what a
            // reference would show.
            const WideText stored = StoredAt(parser, kind, position, index);
            // Three characters are taken as a field-order code and looked up with the prefix, so
            // "TFF" becomes "Interlaced_TFF"; a text of any other length is looked up as it
            // stands.
            const WideText words = stored.size() == 3 ? TranslateTerm(WideText(u"Interlaced_") + stored)
                                                      : TranslateTerm(stored);
            parser.FillField(kind, position, companion, words, replace);
            // If the companion is still empty after the fill, the stored text itself is shown.
            if (StoredAt(parser, kind, position, companion).empty())
                parser.FillField(kind, position, companion, stored, true);
        }
    }
    if (IsField(kind, index, R_CompressionMode))
        parser.FillField(kind, position, RowOf(kind, R_CompressionModeString),
                         TranslateWithPrefix(u"Compression_Mode_", value), replace);
    if (IsField(kind, index, R_DelaySource))
        parser.FillField(kind, position, RowOf(kind, R_DelaySourceString),
                         TranslateWithPrefix(u"Delay_Source_", value), replace);
}

void ApplyGeneralFormatCopy(File__Analyze& parser, StreamKind kind, uint64_t, uint64_t index,
                            const WideText& value, bool) {
    if (!IsField(kind, index, R_Format) || value.empty())
        return;
    // The first stream with a format decides the General one; later streams find it set. This test
    // also ends the chain when the filled field is General's own Format, which is already stored
    // by the time the rules run.
    if (!Stored(parser, Stream_General, 0, R_Format).empty())
        return;
    // An ordinary fill, so General's own rules follow from it, among them the table look-ups in
    // ApplyFormatAndCodecRules.
    parser.FillField(Stream_General, 0, RowOf(Stream_General, R_Format), value, false);
}

void ApplyFormatAndCodecRules(File__Analyze& parser, StreamKind kind, uint64_t position,
                              uint64_t index, const WideText& value, bool replace) {
    if (static_cast<uint32_t>(kind) >= File__Base::kKindCount)
        return;
    LibraryConfig& config = LibraryConfig::Instance();

    // Fields the format table knows.
    if (IsField(kind, index, R_Format)) {
        struct FromTable {
            RuleField Target;
            size_t Column;
            bool ForMenu;
        };
        static constexpr FromTable kRows[] = {
            {R_FormatInfo, 5, true},
            {R_FormatUrl, 8, true},
            {R_InternetMediaType, 7, false},
            {R_CompressionMode, 9, false},
        };
        // One look-up for the four items (the same entry LookupFormat reads them from).
        const WoxLib::WideTextList* entry = config.FindFormatRow(StoredAt(parser, kind, position, index));
        for (const FromTable& row : kRows) {
            if (kind == Stream_Menu && !row.ForMenu)
                continue;
            const uint64_t target = RowOf(kind, row.Target);
            if (target == kNoRow)
                continue;
            const WideText& looked =
                entry != nullptr && row.Column < entry->size() ? (*entry)[row.Column] : WoxLib::SharedEmptyText();
            // An item from the table takes the place of an existing text only when the fill
            // replaces and the item is not empty. Otherwise it goes only into an empty field, so a
            // format unknown to the table does not blank what a parser has written.
            if ((replace && !looked.empty()) || StoredAt(parser, kind, position, target).empty())
                FillReplacing(parser, kind, position, target, looked);
        }
        if (kind == Stream_General) {
            parser.FillField(Stream_General, 0, RowOf(Stream_General, R_FormatExtensions),
                             config.LookupFormat(value, 6), true);
            parser.FillField(Stream_General, 0, RowOf(Stream_General, R_FormatString), value, true);
            parser.FillField(Stream_General, 0, RowOf(Stream_General, R_Codec), value, true);
            // Must come after the fill of Codec: that fill runs the codec rule further down, which
            // writes Codec/String from the codec table when it knows the name. This fill then sets
            // it back to the format's own text.
            parser.FillField(Stream_General, 0, RowOf(Stream_General, R_CodecString), value, true);
        }
    }

    // The General Codec fields are kept as raw copies of the Format ones.
    if (kind == Stream_General) {
        uint64_t target = kNoRow;
        if (IsField(kind, index, R_FormatInfo))
            target = RowOf(kind, R_CodecInfo);
        else if (IsField(kind, index, R_FormatUrl))
            target = RowOf(kind, R_CodecUrl);
        else if (IsField(kind, index, R_FormatExtensions))
            target = RowOf(kind, R_CodecExtensions);
        else if (IsField(kind, index, R_FormatSettings))
            target = RowOf(kind, R_CodecSettings);
        // Reached through nested fills too: the Format/Extensions fill above comes back here with
        // the extensions as its value, and they land in Codec/Extensions. An empty value is copied
        // as well, so the pair stays alike.
        if (target != kNoRow)
            PlainStore(parser, Stream_General, 0, target, value);
    }

    // Fields the codec table knows.
    if (IsField(kind, index, R_Codec)) {
        // One look-up for the four items, taken as LookupCodecOfKind takes them.
        const std::array<const WoxLib::WideTextList*, 2> entries =
            config.FindCodecRowsOfKind(StoredAt(parser, kind, position, index), static_cast<size_t>(kind));
        // The first entry long enough to have the column decides, even when its text there is
        // empty. The second is asked only when the first is missing or too short.
        auto item = [&entries](size_t column) -> const WideText& {
            for (const WoxLib::WideTextList* entry : entries)
                if (entry != nullptr && entry->size() > column)
                    return (*entry)[column];
            return WoxLib::SharedEmptyText();
        };
        const WideText& name = item(1);
        const uint64_t codecString = RowOf(kind, R_CodecString);
        // Without a name in the table, the given codec text serves as its own description, and
        // family, info and URL are left as they were.
        if (name.empty()) {
            parser.FillField(kind, position, codecString, value, true);
        } else {
            parser.FillField(kind, position, codecString, name, true);
            parser.FillFieldByName(kind, position, "Codec/Family", item(4), true);
            FillReplacing(parser, kind, position, RowOf(kind, R_CodecInfo), item(6));
            FillReplacing(parser, kind, position, RowOf(kind, R_CodecUrl), item(7));
        }
    }

    // A description that only repeats the codec-id information is dropped.
    if (IsField(kind, index, R_CodecIDInfo)) {
        const uint64_t description = RowOf(kind, R_CodecIDDescription);
        // The stored description is compared with the information just given, and cleared only
        // when the two are equal; a description that adds anything stays.
        if (description != kNoRow && !StoredAt(parser, kind, position, description).empty() &&
            StoredAt(parser, kind, position, description) == value)
            parser.ClearField(kind, position, description);
    }
}

}  // namespace LumoraLib::FillRules
