// Human-readable companion fields: the rows that follow a number in its kind's field
// table and present it for people (durations in hours, minutes and seconds, sizes in
// KiB/MiB, rates in Kbps/KHz, translated words).
#include <array>
#include <cstdlib>

#include "engine/library_config.h"
#include "framework/file_analyze.h"
#include "framework/fill_rules.h"
#include "framework/fill_rules_internal.h"

namespace LumoraLib {

using FillRules::FieldsOf;
using FillRules::kNoRow;
using FillRules::MeasureClass;
using FillRules::RowOf;
using FillRules::RuleField;
using WoxLib::WideText;

namespace {

bool IsKind(StreamKind kind) { return static_cast<uint32_t>(kind) < File__Base::kKindCount; }

const WideText& MeasureOf(StreamKind kind, uint64_t index) {
    const FillRules::KindRuleFields& fields = FieldsOf(kind);
    return index < fields.MeasureTexts.size() ? fields.MeasureTexts[index] : WoxLib::SharedEmptyText();
}

void ClearRows(File__Analyze& parser, StreamKind kind, uint64_t position, uint64_t index, uint64_t count) {
    const uint64_t rows = FieldsOf(kind).RowCount;
    for (uint64_t k = 1; k <= count && index + k < rows; ++k)
        parser.ClearField(kind, position, index + k);
}

// The decimal digits of value, with zeros before them up to width.
void AppendDigits(WideText& out, uint64_t value, size_t width) {
    char16_t digits[20];
    size_t count = 0;
    do {
        digits[count++] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (size_t k = count; k < width; ++k)
        out += u'0';
    while (count != 0)
        out += digits[--count];
}

// The translated words of the duration units, kept per thread for the current
// translations: every duration of every stream names them.
const std::array<WideText, 4>& DurationUnitWords() {
    static const char16_t* const kUnits[4] = {u"h", u"mn", u"s", u"ms"};
    struct Kept {
        uint64_t Generation = ~0ULL;
        std::array<WideText, 4> Words;
    };
    static thread_local Kept kept;
    // Read before the words: a change in between makes the next call take them again.
    const uint64_t generation = LibraryConfig::Instance().GetTranslationGeneration();
    if (kept.Generation != generation) {
        for (size_t p = 0; p < 4; ++p)
            kept.Words[p] = TranslateTerm(WideText(kUnits[p]));
        kept.Generation = generation;
    }
    return kept.Words;
}

// One " / " item of a duration in milliseconds: the short, long and clock forms.
void DurationForms(const WideText& item, WideText& shortForm, WideText& longForm, WideText& clock) {
    const int64_t signedValue = item.ParseInt32();
    const uint64_t a = static_cast<uint64_t>(signedValue < 0 ? -signedValue : signedValue);
    const uint64_t parts[4] = {a / 3600000, (a % 3600000) / 60000, (a % 60000) / 1000, a % 1000};

    size_t first = 0;
    while (first < 3 && parts[first] == 0)
        ++first;
    shortForm.clear();
    longForm.clear();
    if (a != 0) {
        const std::array<WideText, 4>& words = DurationUnitWords();
        WideText part;
        for (size_t p = first; p < 4; ++p) {
            part.clear();
            AppendDigits(part, parts[p], 1);
            part += words[p];
            if (!longForm.empty())
                longForm += u" ";
            longForm += part;
            if (p == first || shortForm.size() < 5) {
                if (!shortForm.empty())
                    shortForm += u" ";
                shortForm += part;
            }
        }
    }
    clock.clear();
    clock.reserve(13);
    AppendDigits(clock, parts[0], 2);
    clock += u':';
    AppendDigits(clock, parts[1], 2);
    clock += u':';
    AppendDigits(clock, parts[2], 2);
    clock += u'.';
    AppendDigits(clock, parts[3], 3);
    if (signedValue < 0) {
        shortForm.insert(0, 1, u'-');
        longForm.insert(0, 1, u'-');
        clock.insert(0, 1, u'-');
    }
}

// The three forms of one duration item, kept per thread for the translations of one
// generation: the streams of a file mostly share their durations and delays (0 above all).
struct DurationTexts {
    WideText Short;
    WideText Long;
    WideText Clock;
};

// Valid until the thread's next call. An item read from a file may be long: its forms are
// then worked out in a scratch slot rather than kept.
const DurationTexts& DurationFormsOf(const WideText& item) {
    struct Slot {
        uint64_t Generation = ~0ULL;
        WideText Item;
        DurationTexts Texts;
    };
    constexpr size_t kSlots = 8;
    constexpr size_t kLongestKept = 24;
    static thread_local std::array<Slot, kSlots> slots;
    static thread_local DurationTexts scratch;
    if (item.size() > kLongestKept) {
        DurationForms(item, scratch.Short, scratch.Long, scratch.Clock);
        return scratch;
    }
    // Read before the forms are made: a change in between makes the next call make them again.
    const uint64_t generation = LibraryConfig::Instance().GetTranslationGeneration();
    Slot& slot = slots[FillRules::KeptSlotOf(item, 0, kSlots)];
    if (slot.Generation != generation || slot.Item != item) {
        DurationForms(item, slot.Texts.Short, slot.Texts.Long, slot.Texts.Clock);
        slot.Item = item;
        slot.Generation = generation;
    }
    return slot.Texts;
}

// The companions index + 1 .. index + count derive nothing of their own (no rule starts from
// them): replacing each at once (an empty text clears it) leaves what clearing them all and
// filling them anew leaves.
bool PlainCompanions(StreamKind kind, uint64_t index, uint64_t count) {
    const FillRules::KindRuleFields& fields = FieldsOf(kind);
    for (uint64_t k = 1; k <= count; ++k)
        if (index + k >= fields.RowCount || fields.Groups[index + k] != 0)
            return false;
    return true;
}

// A value of one item: no " / " list and no quote, as ForEachSlashItem reads it.
bool IsOneItem(const WideText& value) {
    return value.find(u'"') == WideText::npos && value.find(u" / ") == WideText::npos;
}

bool IsStreamSizeOfKind(StreamKind kind, uint64_t index, RuleField field) {
    return FillRules::IsField(kind, index, field);
}

// FormatNumberWithUnit, through the texts this thread made last for the translations of one
// generation: the text depends on the number, the unit and the translations alone, and the
// streams of a file name the same few numbers again and again (a channel count, a bit depth,
// the forms of a size). Valid until the thread's next call: a fill takes its own copy of the
// value before anything it runs could call this again.
const WideText& NumberWithUnit(const WideText& value, const WideText& unit, bool isFloat) {
    struct Slot {
        uint64_t Generation = ~0ULL;
        bool IsFloat = false;
        WideText Value;
        WideText Unit;
        WideText Text;
    };
    constexpr size_t kSlots = 32;
    static thread_local std::array<Slot, kSlots> slots;
    // Read before the text is made: a change in between makes the next call make it again.
    const uint64_t generation = LibraryConfig::Instance().GetTranslationGeneration();
    Slot& slot = slots[FillRules::KeptSlotOf(value, (unit.size() * 0x9E3779B97F4A7C15ULL) ^ (isFloat ? 0x5bd1e995u : 0u),
                                             kSlots)];
    if (slot.Generation == generation && slot.IsFloat == isFloat && slot.Value == value && slot.Unit == unit)
        return slot.Text;
    slot.Text = FormatNumberWithUnit(value, unit, isFloat);
    slot.Value = value;
    slot.Unit = unit;
    slot.IsFloat = isFloat;
    slot.Generation = generation;
    return slot.Text;
}

}  // namespace

void FillDurationStrings(File__Analyze& parser, StreamKind kind, uint64_t position, uint64_t index) {
    if (!IsKind(kind))
        return;
    const WideText value = FillRules::StoredAt(parser, kind, position, index);
    if (value.empty())
        return;
    // One item replaces the companions at once; a list clears them and adds its items.
    const bool replaceAtOnce = IsOneItem(value) && PlainCompanions(kind, index, 4);
    if (!replaceAtOnce)
        ClearRows(parser, kind, position, index, 4);
    FillRules::ForEachSlashItem(value, [&](const WideText& item) {
        // Companions that derive nothing leave the kept forms alone while they are written;
        // any others could reach this again, so they are written from a copy.
        const DurationTexts& kept = DurationFormsOf(item);
        DurationTexts copy;
        if (!replaceAtOnce)
            copy = kept;
        const DurationTexts& forms = replaceAtOnce ? kept : copy;
        if (replaceAtOnce) {
            // (A duration of 0 has no short and long forms: nothing to write where none was.)
            FillRules::FillReplacing(parser, kind, position, index + 1, forms.Short);
            FillRules::FillReplacing(parser, kind, position, index + 2, forms.Long);
            FillRules::FillReplacing(parser, kind, position, index + 3, forms.Short);
            FillRules::FillReplacing(parser, kind, position, index + 4, forms.Clock);
            return;
        }
        parser.FillField(kind, position, index + 1, forms.Short, false);
        parser.FillField(kind, position, index + 2, forms.Long, false);
        parser.FillField(kind, position, index + 3, forms.Short, false);
        parser.FillField(kind, position, index + 4, forms.Clock, false);
    });
}

namespace {

// The texts one size gives, kept per thread for the translations of one generation: the
// streams of a file mostly share a few sizes, and each size names six texts.
struct SizeTexts {
    WideText Value;  // the stored size they were made from
    WideText Forms[4];
    // Its share of a file of the size stored as FileSize (only once asked for).
    bool ShareKnown = false;
    WideText FileSize;
    bool ShareShown = false;  // a share of 100 % or less
    WideText Ratio;
    WideText WithPercent;
};

void MakeSizeForms(SizeTexts& texts, const WideText& value) {
    const int64_t bytes = value.ParseInt64();
    float x = static_cast<float>(bytes);
    unsigned divisions = 0;
    while (x >= 1024) {
        x /= 1024;
        ++divisions;
    }
    static const char16_t* const kUnits[] = {u" Byte", u" KiB", u" MiB", u" GiB", u" ?iB"};
    const WideText unit(kUnits[divisions < 4 ? divisions : 4]);
    const bool isFloat = divisions > 0;
    uint8_t decimals[4] = {0, 1, 2, 3};
    if (x >= 100) {
        decimals[1] = 0;
        decimals[2] = 0;
        decimals[3] = 1;
    } else if (x >= 10) {
        decimals[1] = 0;
        decimals[2] = 1;
        decimals[3] = 2;
    }
    for (int i = 0; i < 4; ++i) {
        // Forms of the same number of decimals are the same text.
        if (i > 0 && decimals[i] == decimals[i - 1])
            texts.Forms[i] = texts.Forms[i - 1];
        else
            texts.Forms[i] = NumberWithUnit(WoxLib::FormatFloat32(x, decimals[i]), unit, isFloat);
    }
    texts.Value = value;
    texts.ShareKnown = false;
}

void MakeSizeShare(SizeTexts& texts, const WideText& fileSizeText) {
    const int64_t bytes = texts.Value.ParseInt64();
    const float fileSize = fileSizeText.ParseFloat32();
    texts.FileSize = fileSizeText;
    texts.ShareKnown = true;
    texts.ShareShown = false;
    if (!(fileSize > 0))
        return;
    const double percent = static_cast<double>(bytes) * 100 / static_cast<double>(fileSize);
    if (!(percent <= 100))
        return;
    texts.ShareShown = true;
    texts.Ratio = WoxLib::FormatFloat64(static_cast<double>(bytes) / static_cast<double>(fileSize), 5);
    texts.WithPercent = texts.Forms[2] + u" (" + WoxLib::FormatFloat64(percent, 0) + u"%)";
}

}  // namespace

void FillSizeStrings(File__Analyze& parser, StreamKind kind, uint64_t position, uint64_t index) {
    if (!IsKind(kind))
        return;
    const WideText& value = FillRules::StoredAt(parser, kind, position, index);
    if (value.empty())
        return;
    // The texts are kept in slots of this thread; a fill below that reached this again (a
    // companion with rules of its own) works in a slot of its own.
    struct Slot {
        uint64_t Generation = ~0ULL;
        SizeTexts Texts;
    };
    constexpr size_t kSlots = 8;
    constexpr size_t kLongestKept = 24;
    static thread_local std::array<Slot, kSlots> slots;
    static thread_local bool busy = false;
    Slot scratch;
    const uint64_t generation = LibraryConfig::Instance().GetTranslationGeneration();
    const bool keep = !busy && value.size() <= kLongestKept;
    Slot& slot = keep ? slots[FillRules::KeptSlotOf(value, 0, kSlots)] : scratch;
    if (slot.Generation != generation || slot.Texts.Value != value) {
        // Marked unknown first: a slot left half made by a throw is made again.
        slot.Generation = ~0ULL;
        MakeSizeForms(slot.Texts, value);
        slot.Generation = generation;
    }
    struct Busy {
        bool Was;
        explicit Busy(bool was) : Was(was) { busy = true; }
        ~Busy() { busy = Was; }
    } guard(busy);
    SizeTexts& texts = slot.Texts;
    // (value may move with the fills below: it is not read after them.)
    for (int i = 0; i < 4; ++i)
        parser.FillField(kind, position, index + 2 + static_cast<uint64_t>(i), texts.Forms[i], true);

    // A stream's size also as its share of the file.
    const WideText& fileSizeText = FillRules::Stored(parser, Stream_General, 0, FillRules::R_FileSize);
    if (!texts.ShareKnown || texts.FileSize != fileSizeText)
        MakeSizeShare(texts, fileSizeText);
    RuleField proportion = FillRules::R_FieldCount;
    if (texts.ShareShown) {
        const bool streamKind = kind == Stream_General || kind == Stream_Video || kind == Stream_Audio ||
                                kind == Stream_Text || kind == Stream_Image;
        if (streamKind && IsStreamSizeOfKind(kind, index, FillRules::R_StreamSize))
            proportion = FillRules::R_StreamSizeProportion;
        else if (IsStreamSizeOfKind(kind, index, FillRules::R_StreamSizeEncoded))
            proportion = FillRules::R_StreamSizeEncodedProportion;
        else if (IsStreamSizeOfKind(kind, index, FillRules::R_SourceStreamSize))
            proportion = FillRules::R_SourceStreamSizeProportion;
        else if (IsStreamSizeOfKind(kind, index, FillRules::R_SourceStreamSizeEncoded))
            proportion = FillRules::R_SourceStreamSizeEncodedProportion;
    }
    if (proportion != FillRules::R_FieldCount) {
        parser.FillField(kind, position, RowOf(kind, proportion), texts.Ratio, true);
        parser.FillField(kind, position, index + 6, texts.WithPercent, true);
        parser.FillField(kind, position, index + 1, texts.WithPercent, true);
        return;
    }
    parser.FillField(kind, position, index + 1, texts.Forms[2], true);
}

void FillRateStrings(File__Analyze& parser, StreamKind kind, uint64_t position, uint64_t index) {
    if (!IsKind(kind))
        return;
    const WideText value = FillRules::StoredAt(parser, kind, position, index);
    if (value.empty())
        return;
    // One item replaces its companion at once; a list clears it and adds its items.
    const bool replaceAtOnce = IsOneItem(value) && PlainCompanions(kind, index, 1);
    if (!replaceAtOnce)
        ClearRows(parser, kind, position, index, 1);
    const WideText& measure = MeasureOf(kind, index);
    // " bps" -> " Kbps" / " Mbps", " Hz" -> " KHz" / " MHz".
    auto scaledUnit = [&measure](char16_t prefix) {
        WideText unit;
        if (!measure.empty())
            unit += measure[0];
        unit += prefix;
        if (measure.size() > 1)
            unit.append(measure, 1, WideText::npos);
        return unit;
    };

    bool fixedBitRates = false;
    const bool isBitRate = kind == Stream_Audio && FillRules::IsField(kind, index, FillRules::R_BitRate);
    const bool isSamplingRate = kind == Stream_Audio && FillRules::IsField(kind, index, FillRules::R_SamplingRate);
    if (isBitRate) {
        const WideText format = FillRules::Stored(parser, kind, position, FillRules::R_Format);
        fixedBitRates = format == u"PCM" || format == u"ADPCM" || format == u"U-Law" ||
                        format == u"Qdesign 1" || format == u"Qdesign 2" || format == u"DTS";
    }
    struct Fixed {
        uint32_t Value;
        const char16_t* Text;
    };
    static constexpr Fixed kBitRates[] = {{66150, u"66.15"},   {132300, u"132.3"}, {176400, u"176.4"},
                                          {264600, u"264.6"},  {352800, u"352.8"}, {529200, u"529.2"},
                                          {705600, u"705.6"},  {1411200, u"1411.2"}};
    static constexpr Fixed kSamplingRates[] = {{11024, u"11.024"}, {11025, u"11.025"}, {22050, u"22.05"},
                                               {44100, u"44.1"},   {88200, u"88.2"},   {176400, u"176.4"},
                                               {352800, u"352.8"}};

    // The text of a number item depends on the item, the unit, the two table choices above
    // and the translations alone: the texts this thread made last are kept (the streams of a
    // file mostly share their rates).
    struct Slot {
        uint64_t Generation = ~0ULL;
        const WideText* Measure = nullptr;  // the kind's row's own unit text, which never moves
        bool Fixed = false;
        bool Sampling = false;
        WideText Item;
        WideText Text;
    };
    constexpr size_t kSlots = 8;
    constexpr size_t kLongestKept = 24;
    static thread_local std::array<Slot, kSlots> slots;
    const uint64_t generation = LibraryConfig::Instance().GetTranslationGeneration();

    FillRules::ForEachSlashItem(value, [&](const WideText& item) {
        const uint32_t v = item.ParseUInt32();
        if (v == 0 && (item.empty() || item[0] >= u':')) {
            // A word (a rate mode, "Variable") rather than a number.
            parser.FillField(kind, position, index + 1, FillRules::TranslatedTerm(nullptr, item), replaceAtOnce);
            return;
        }
        const uint64_t seed = (reinterpret_cast<uintptr_t>(&measure) * 0x9E3779B97F4A7C15ULL) ^
                              (fixedBitRates ? 1u : 0u) ^ (isSamplingRate ? 2u : 0u);
        Slot& slot = slots[FillRules::KeptSlotOf(item, seed, kSlots)];
        const bool keep = item.size() <= kLongestKept;
        if (keep && slot.Generation == generation && slot.Measure == &measure && slot.Fixed == fixedBitRates &&
            slot.Sampling == isSamplingRate && slot.Item == item) {
            // (The fill copies the text before anything it runs could come here again.)
            parser.FillField(kind, position, index + 1, slot.Text, replaceAtOnce);
            return;
        }
        WideText number;
        WideText unit;
        if (fixedBitRates) {
            for (const Fixed& f : kBitRates)
                if (f.Value == v)
                    number = f.Text;
        } else if (isSamplingRate) {
            for (const Fixed& f : kSamplingRates)
                if (f.Value == v)
                    number = f.Text;
        }
        if (!number.empty()) {
            unit = scaledUnit(u'K');
        } else if (v > 10000000) {
            number = WoxLib::FormatFloat64(v / 1000000.0, v <= 100000000 ? 1 : 0);
            unit = scaledUnit(u'M');
        } else if (v > 10000) {
            number = WoxLib::FormatFloat64(v / 1000.0, v <= 100000 ? 1 : 0);
            unit = scaledUnit(u'K');
        } else {
            number = WoxLib::FormatUInt32(v, 10);
            unit = measure;
        }
        const WideText& text = NumberWithUnit(number, unit, true);
        if (keep) {
            slot.Generation = ~0ULL;  // unknown until whole
            slot.Text = text;
            slot.Item = item;
            slot.Measure = &measure;
            slot.Fixed = fixedBitRates;
            slot.Sampling = isSamplingRate;
            slot.Generation = generation;
        }
        parser.FillField(kind, position, index + 1, text, replaceAtOnce);
    });
}

void FillMeasuredList(File__Analyze& parser, StreamKind kind, uint64_t position, uint64_t index) {
    if (!IsKind(kind))
        return;
    const WideText& measure = MeasureOf(kind, index);
    if (measure.empty())
        return;
    const WideText& stored = FillRules::StoredAt(parser, kind, position, index);
    if (!stored.empty() && IsOneItem(stored) && PlainCompanions(kind, index, 1)) {
        // The text is made before the fill changes the store.
        parser.FillField(kind, position, index + 1, NumberWithUnit(stored, measure, false), true);
        return;
    }
    ClearRows(parser, kind, position, index, 1);
    const WideText value = FillRules::StoredAt(parser, kind, position, index);
    FillRules::ForEachSlashItem(value, [&](const WideText& item) {
        parser.FillField(kind, position, index + 1, NumberWithUnit(item, measure, false), false);
    });
}

void FillTranslatedCopy(File__Analyze& parser, StreamKind kind, uint64_t position, uint64_t index) {
    if (!IsKind(kind))
        return;
    parser.FillField(kind, position, index + 1,
                     FillRules::TranslatedTerm(nullptr, FillRules::StoredAt(parser, kind, position, index)), true);
}

void FillCompanionFields(File__Analyze& parser, StreamKind kind, uint64_t position, uint64_t index) {
    if (!IsKind(kind))
        return;
    const FillRules::KindRuleFields& fields = FieldsOf(kind);
    if (index >= fields.Measures.size())
        return;
    switch (fields.Measures[index]) {
        case MeasureClass::Size: FillSizeStrings(parser, kind, position, index); break;
        case MeasureClass::Rate: FillRateStrings(parser, kind, position, index); break;
        case MeasureClass::Duration: FillDurationStrings(parser, kind, position, index); break;
        case MeasureClass::YesNo: FillTranslatedCopy(parser, kind, position, index); break;
        case MeasureClass::Other: FillMeasuredList(parser, kind, position, index); break;
        case MeasureClass::None: break;
    }
}

}  // namespace LumoraLib
