// What the fill-time rule files share: the parameter indexes of the fields the rules
// look at, found once per stream kind, and a few small text helpers.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "framework/file_analyze.h"
#include "framework/stream_kind.h"
#include "util/wide_text.h"
#include "util/wide_text_list.h"

namespace LumoraLib::FillRules {

using WoxLib::WideText;

constexpr uint64_t kNoRow = File__Base::kNone;

// The fields the rules name. The first group is found through the generic field index
// (a kind that has no such generic field gets no row, Chapters included); the second
// by its name in the kind's own table.
enum RuleField : uint32_t {
    // generic
    R_Format,
    R_FormatInfo,
    R_FormatUrl,
    R_FormatVersion,
    R_FormatProfile,
    R_FormatSettings,
    R_InternetMediaType,
    R_CodecID,
    R_CodecIDInfo,
    R_CodecIDUrl,
    R_CodecIDDescription,
    R_Codec,
    R_CodecString,
    R_CodecInfo,
    R_CodecUrl,
    R_BitRate,
    R_BitRateNominal,
    R_BitRateMaximum,
    R_ColorSpace,
    R_ChromaSubsampling,
    R_BitDepth,
    R_CompressionMode,
    R_CompressionModeString,
    R_Delay,
    R_DelaySource,
    R_DelaySourceString,
    R_StreamSize,
    R_StreamSizeProportion,
    R_SourceStreamSize,
    R_SourceStreamSizeProportion,
    R_StreamSizeEncoded,
    R_StreamSizeEncodedProportion,
    R_SourceStreamSizeEncoded,
    R_SourceStreamSizeEncodedProportion,
    R_Language,
    R_ServiceName,
    R_ServiceProvider,
    R_GenericCount,
    // by name
    R_StreamKind = R_GenericCount,
    R_NamedFormat,
    R_NamedCodecString,
    R_NamedLanguageString,
    R_NamedCodecIDHint,
    R_FormatString,
    R_FormatExtensions,
    R_CodecExtensions,
    R_CodecSettings,
    R_FileSize,
    R_LanguageString,
    R_LanguageString1,
    R_LanguageString2,
    R_LanguageString3,
    R_LanguageString4,
    R_VideoDelay,
    R_VideoDelayString,
    R_VideoDelayString1,
    R_VideoDelayString2,
    R_VideoDelayString3,
    R_Video0Delay,
    R_Video0DelayString,
    R_Video0DelayString1,
    R_Video0DelayString2,
    R_Video0DelayString3,
    R_Width,
    R_Height,
    R_PixelAspectRatio,
    R_DisplayAspectRatio,
    R_DisplayAspectRatioString,
    R_DisplayAspectRatioOriginal,
    R_DisplayAspectRatioOriginalString,
    R_FrameRate,
    R_FrameRateOriginal,
    R_FrameRateNominal,
    R_BitsPixelFrame,
    R_Channels,
    R_SamplingRate,
    R_BitRateMode,
    R_OverallBitRateMode,
    R_BitRateModeString,
    R_OverallBitRateModeString,
    R_FormatSettingsMatrix,
    R_FormatSettingsMatrixString,
    R_ScanType,
    R_ScanTypeString,
    R_ScanOrder,
    R_ScanOrderString,
    R_Interlacement,
    R_InterlacementString,
    R_FrameRateMode,
    R_FrameRateModeString,
    R_EncodedLibrary,
    R_EncodedLibraryName,
    R_EncodedLibraryVersion,
    R_EncodedLibraryDate,
    R_FieldCount,
};

// How the companions of a field are made, from its Measure column.
enum class MeasureClass : uint8_t { None, Size, Rate, Duration, YesNo, Other };

// The rule groups FillField runs after a store, one bit each. A row's bits are the groups
// that start from that row; a group run on any other row does nothing, so FillField runs
// only the row's own. Rows the rules only read or write (companions, looked-up fields)
// start none.
enum RuleGroup : uint16_t {
    G_AspectRatio = 1u << 0,
    G_GeneralLists = 1u << 1,
    G_HumanReadable = 1u << 2,
    G_GeneralFormatCopy = 1u << 3,
    G_FormatAndCodec = 1u << 4,
    G_BitRate = 1u << 5,
    G_FileSizeAndDelay = 1u << 6,
    G_Language = 1u << 7,
    G_VideoAudio = 1u << 8,
    // Within the human-readable group: the rows whose companions are words made by rules of
    // their own (the bit rate mode, the encoding library, the scan and frame rate modes...),
    // besides those their unit makes.
    G_HumanWords = 1u << 9,
};

struct KindRuleFields {
    std::array<uint64_t, R_FieldCount> Rows{};
    std::vector<MeasureClass> Measures;   // per parameter index
    std::vector<WideText> MeasureTexts;   // per parameter index
    // Per parameter index: the RuleGroup bits of the groups that start from the row. A
    // fill of a row with none has no rule to run, so FillField stops after storing it.
    std::vector<uint16_t> Groups;
    // Per parameter index: 1 for a row the store may write late, once the streams are
    // settled (the stream numbering, General's lists of each kind); a read of one has them
    // settled first. Any other row reads as it is stored.
    std::vector<uint8_t> WrittenLate;
    // Per parameter index: the FillKind bits of the row, what FillField does with a value of it.
    std::vector<uint8_t> FillKinds;
    uint64_t RowCount = 0;
};

// How FillField treats a row, one bit each (per row, in KindRuleFields::FillKinds).
enum FillKind : uint8_t {
    // The value is stored and nothing more: no rule group starts from the row, and it is none
    // of the rows FillField itself copies further (BitDepth, Format, Format_Commercial_IfAny,
    // ID, a video stream's Colorimetry).
    F_StoreOnly = 1u << 0,
    // A value always replaces the one before (Format_Commercial, Format_Commercial_IfAny).
    F_AlwaysReplaces = 1u << 1,
};

// The kinds' rule rows once they are made, for the look-up below.
inline std::array<std::atomic<const KindRuleFields*>, File__Base::kKindCount> ReadyFieldsOf{};
// kind must be below kKindCount. Makes the kind's rule rows, once for the process.
const KindRuleFields& LoadFieldsOf(size_t kind);

// kind must be General .. Menu. Built on first use (thread-safe), never changed after: the
// built-in tables never change their rows, so one look-up serves the process. Inline, as
// the rules ask for it hundreds of times per stream.
inline const KindRuleFields& FieldsOf(StreamKind kind) {
    const size_t k = static_cast<size_t>(kind) < File__Base::kKindCount ? static_cast<size_t>(kind) : 0;
    const KindRuleFields* ready = ReadyFieldsOf[k].load(std::memory_order_acquire);
    return ready != nullptr ? *ready : LoadFieldsOf(k);
}

inline uint64_t RowOf(StreamKind kind, RuleField field) {
    return static_cast<uint32_t>(kind) < File__Base::kKindCount ? FieldsOf(kind).Rows[field] : kNoRow;
}
// The rule groups a fill of this row runs (RuleGroup bits; 0 for none). kind must be
// General .. Menu.
inline uint16_t RuleGroupsOf(StreamKind kind, uint64_t index) {
    const KindRuleFields& f = FieldsOf(kind);
    return index < f.Groups.size() ? f.Groups[index] : 0;
}
// The filled index is this field of the kind (never for a field the kind lacks).
inline bool IsField(StreamKind kind, uint64_t index, RuleField field) {
    const uint64_t row = RowOf(kind, field);
    return row != kNoRow && index == row;
}

// The stored text of a field, valid until the next change of the stream's store: a caller
// that fills or clears a field before it is done with the text keeps a copy.
const WideText& Stored(File__Analyze& parser, StreamKind kind, uint64_t position, RuleField field);
const WideText& StoredAt(File__Analyze& parser, StreamKind kind, uint64_t position, uint64_t index);
// Writes a value straight into the stream's store: no rules, no companions. Nothing
// when the stream or the field does not exist.
void PlainStore(File__Analyze& parser, StreamKind kind, uint64_t position, uint64_t index,
                const WideText& value);
// Whether parser.FillField(kind, position, index, value, true) would do nothing: an empty
// value replaces a row of an existing stream by clearing it, and a row that holds no text has
// nothing to clear. (A stream not added yet is another matter: its fills wait in a queue.)
inline bool ReplacesNothing(const File__Analyze& parser, StreamKind kind, uint64_t position, uint64_t index,
                            const WideText& value) {
    if (!value.empty())
        return false;
    const size_t k = static_cast<size_t>(kind);
    if (k >= File__Base::kKindCount || parser.StreamValues == nullptr || index == kNoRow ||
        index >= FieldsOf(kind).RowCount)
        return false;
    const std::vector<StreamFieldValues>& streams = (*parser.StreamValues)[k];
    return position < streams.size() && streams[position][index].empty();
}
// parser.FillField(kind, position, index, value, true), without the call when it would do
// nothing (see above): the look-ups fill many rows with the empty item of a table.
inline void FillReplacing(File__Analyze& parser, StreamKind kind, uint64_t position, uint64_t index,
                          const WideText& value) {
    if (!ReplacesNothing(parser, kind, position, index, value))
        parser.FillField(kind, position, index, value, true);
}
// The slot of a small per-thread table of kept texts where a text (with a seed for what
// else the kept result depends on) goes, of slots in all.
inline size_t KeptSlotOf(const WideText& text, uint64_t seed, size_t slots) {
    uint64_t hash = 0xCBF29CE484222325ULL ^ seed;
    for (const char16_t c : text)
        hash = (hash ^ c) * 0x100000001B3ULL;
    return static_cast<size_t>((hash ^ (hash >> 29)) % slots);
}
// The items of a " / " list (an empty text has none).
WoxLib::WideTextList SplitSlashList(const WideText& text);
// each(item) for the items SplitSlashList gives, without making the list for a text of
// one item (no " / " and no quote in it), as most values are.
template <typename Each>
void ForEachSlashItem(const WideText& text, Each each) {
    if (text.find(u'"') == WideText::npos && text.find(u" / ") == WideText::npos) {
        if (!text.empty())
            each(text);
        return;
    }
    for (const WideText& item : SplitSlashList(text))
        each(item);
}
bool StartsWith(const WideText& text, const char16_t* prefix);
// TranslateTerm(prefix + term), through the few this thread looked up last for the
// translations of one generation: the words of a mode or a source are a handful of terms
// that every stream of a file names again. prefix may be null (the term alone); a non-null
// one is told apart by its address, so it must be a literal. Valid until the thread's next
// call: a fill takes its own copy of the value before anything it runs could call this again.
const WideText& TranslatedTerm(const char16_t* prefix, const WideText& term);

}  // namespace LumoraLib::FillRules
