// Fill-time rules of languages, delays and service names: the delay of audio and text
// streams relative to the first video stream, language codes normalised with their
// companion names, a language prefix dropped from service names; and the size
// companions made again when the file size becomes known.
#include <cstdint>
#include <unordered_map>

#include "engine/library_config.h"
#include "framework/file_analyze.h"
#include "framework/fill_rules.h"
#include "framework/fill_rules_internal.h"

namespace LumoraLib::FillRules {

namespace {

// a - b, held at the ends of the range: delays read from a damaged file may be anything.
int64_t DelayDifference(int64_t a, int64_t b) {
    int64_t result = 0;
    if (!__builtin_sub_overflow(a, b, &result))
        return result;
    return b < 0 ? INT64_MAX : INT64_MIN;
}

// The two delay fields relative to video that a stream keeps, with their companions.
struct DelayTarget {
    RuleField Field;
    RuleField Companions[4];
};

constexpr DelayTarget kDelayTargets[] = {
    {R_VideoDelay, {R_VideoDelayString, R_VideoDelayString1, R_VideoDelayString2, R_VideoDelayString3}},
    {R_Video0Delay,
     {R_Video0DelayString, R_Video0DelayString1, R_Video0DelayString2, R_Video0DelayString3}},
};

// A delay of 0 relative to video needs no words: its companions are emptied in place.
void EmptyCompanionsWhenZero(File__Analyze& parser, StreamKind kind, uint64_t position,
                             const DelayTarget& target) {
    // Read signed: a negative delay is not zero and keeps its companions.
    if (Stored(parser, kind, position, target.Field).ParseInt64() != 0)
        return;
    if (!parser.StreamValues || position >= (*parser.StreamValues)[kind].size())
        return;
    StreamFieldValues& values = (*parser.StreamValues)[kind][position];
    for (RuleField companion : target.Companions) {
        const uint64_t row = RowOf(kind, companion);
        if (row != kNoRow && row < values.size())
            values[row].clear();
    }
}

void DelaysFromVideoStream0(File__Analyze& parser, const WideText& videoDelay, const DelayTarget& target) {
    const int64_t video = videoDelay.ParseInt64();
    for (StreamKind kind : {Stream_Audio, Stream_Text}) {
        const uint64_t count = parser.CountStreamsOrFields(kind);
        for (uint64_t pos = 0; pos < count; ++pos) {
            const WideText delay = Stored(parser, kind, pos, R_Delay);
            if (delay.empty() || RowOf(kind, target.Field) == kNoRow)
                continue;
            parser.FillInt64(kind, pos, RowOf(kind, target.Field), DelayDifference(delay.ParseInt64(), video), true);
            EmptyCompanionsWhenZero(parser, kind, pos, target);
        }
    }
}

void AudioDelayToVideo(File__Analyze& parser, uint64_t position, bool replace, const DelayTarget& target) {
    const StreamKind kind = Stream_Audio;
    const uint64_t field = RowOf(kind, target.Field);
    if (field == kNoRow)
        return;
    if (replace)
        parser.ClearField(kind, position, field);
    const WoxLib::WideTextList audio = SplitSlashList(Stored(parser, kind, position, R_Delay));
    const WoxLib::WideTextList video = SplitSlashList(Stored(parser, Stream_Video, 0, R_Delay));
    if (audio.empty() || audio.size() > video.size())
        return;
    const size_t last = audio.size() - 1;
    parser.FillInt64(kind, position, field, DelayDifference(audio[last].ParseInt64(), video[last].ParseInt64()), false);
    if (video.size() == 1)
        EmptyCompanionsWhenZero(parser, kind, position, target);
}

void TextDelayToVideo(File__Analyze& parser, uint64_t position, const WideText& value,
                      const DelayTarget& target) {
    const StreamKind kind = Stream_Text;
    const uint64_t field = RowOf(kind, target.Field);
    if (field == kNoRow)
        return;
    const int64_t video = Stored(parser, Stream_Video, 0, R_Delay).ParseInt64();
    parser.FillInt64(kind, position, field, DelayDifference(value.ParseInt64(), video), true);
    EmptyCompanionsWhenZero(parser, kind, position, target);
}

bool VideoDelayKnown(File__Analyze& parser) {
    return parser.CountStreamsOrFields(Stream_Video) > 0 && !Stored(parser, Stream_Video, 0, R_Delay).empty();
}

// ---- Languages ----

bool IsUndeterminedLanguage(const WideText& code) {
    if (code.size() == 3)
        return code == u"mis" || code == u"und" || code == u"???" || code == u"   ";
    return code.size() == 2 && code == u"  ";
}

WideText NormaliseLanguageCode(const WideText& remembered, WideText code) {
    LibraryConfig& config = LibraryConfig::Instance();
    if (code.size() == 3) {
        const WideText shortCode = config.LookupIso639Short(code);
        if (!shortCode.empty())
            code = shortCode;
    }
    if (code.size() > 3) {
        const WideText byName = config.FindLanguageCodeByName(code);
        if (!byName.empty())
            code = byName;
    }
    if (code.size() > 3 && !TranslateTerm(WideText(u"Language_") + code.substr(0, 2)).empty())
        code = code.substr(0, 2);
    if (code.size() > 3)
        code = remembered;
    return code;
}

WoxLib::WideTextTable LanguageTable(const WideText& text) {
    WoxLib::WideTextTable table;
    table.ChangeSeparator(0, u" / ");
    table.ChangeSeparator(1, u"-");
    table.SplitText(text);
    return table;
}

WideText LanguageFullName(const WoxLib::WideTextList& row) {
    if (row.empty())
        return WideText();
    const WideText translated = TranslateTerm(WideText(u"Language_") + row[0]);
    WideText name = StartsWith(translated, u"Language_") ? row[0] : translated;
    if (row.size() >= 2) {
        WideText country = row[1];
        name += u" (";
        name += country.UppercaseAll();
        name += u")";
    }
    return name;
}

WideText JoinCells(const WoxLib::WideTextList& row, const char16_t* separator) {
    WideText out;
    for (size_t i = 0; i < row.size(); ++i) {
        if (i)
            out += separator;
        out += row[i];
    }
    return out;
}

void JoinItem(WideText& list, size_t item, const WideText& text) {
    if (item)
        list += u" / ";
    list += text;
}

// Normalising a language refills the field, which runs this rule again on the new text.
// The normal form is reached at the second pass; the bound only guards against a text
// that keeps changing.
thread_local int languageDepth = 0;
constexpr int kMaxLanguageDepth = 4;

// What a stored language text becomes: its normal form and, when it is in that form
// already, the texts of its companions. It depends on the text and the translations
// alone, and most files name the same few languages in every stream.
struct LanguageForms {
    WideText Normalised;
    bool IsNormal = false;
    WideText Names, TwoLetter, ThreeLetter, WithCountry;
};

LanguageForms MakeLanguageForms(const WideText& stored) {
    LanguageForms forms;
    WoxLib::WideTextTable table = LanguageTable(stored);
    for (WoxLib::WideTextList& row : table) {
        if (!row.empty()) {
            const WideText remembered = row[0];
            row[0].LowercaseAll();
            if (IsUndeterminedLanguage(row[0]))
                row.clear();
            else
                row[0] = NormaliseLanguageCode(remembered, row[0]);
        }
        if (row.size() >= 2)
            row[1].LowercaseAll();
    }
    forms.Normalised = table.JoinText();
    forms.IsNormal = forms.Normalised == stored;
    if (!forms.IsNormal)
        return forms;

    LibraryConfig& config = LibraryConfig::Instance();
    for (size_t i = 0; i < table.size(); ++i) {
        const WoxLib::WideTextList& row = table[i];
        const WideText code = row.empty() ? WideText() : row[0];
        JoinItem(forms.Names, i, LanguageFullName(row));
        JoinItem(forms.TwoLetter, i, code.size() == 2 ? code : WideText());
        JoinItem(forms.ThreeLetter, i, code.size() == 3 || code.empty() ? code : config.LookupIso639Long(code));
        JoinItem(forms.WithCountry, i, code.size() == 2 ? JoinCells(row, u"-") : WideText());
    }
    return forms;
}

// The forms of a text, kept per thread for the current translations (a parser runs on
// one thread; the tables they come from are shared and change only with the language).
// Valid until the thread's next call.
const LanguageForms& LanguageFormsOf(const WideText& stored) {
    struct Kept {
        uint64_t Generation = ~0ULL;
        std::unordered_map<WideText, LanguageForms> Forms;
    };
    static thread_local Kept kept;
    const uint64_t generation = LibraryConfig::Instance().GetTranslationGeneration();
    if (kept.Generation != generation) {
        kept.Forms.clear();
        kept.Generation = generation;
    }
    // A language text is a few codes; a long one (a damaged or hostile file) is worked out
    // each time rather than held by the thread for the rest of its life.
    constexpr size_t kLongestKept = 64;
    if (stored.size() > kLongestKept) {
        static thread_local LanguageForms worked;
        worked = MakeLanguageForms(stored);
        return worked;
    }
    const auto found = kept.Forms.find(stored);
    if (found != kept.Forms.end())
        return found->second;
    // Texts come from files: past a few dozen distinct ones, start again.
    if (kept.Forms.size() >= 64)
        kept.Forms.clear();
    return kept.Forms.emplace(stored, MakeLanguageForms(stored)).first->second;
}

void ApplyLanguageRule(File__Analyze& parser, StreamKind kind, uint64_t position, uint64_t index) {
    static constexpr RuleField kCompanions[] = {R_LanguageString, R_LanguageString1, R_LanguageString2,
                                                R_LanguageString3, R_LanguageString4};
    const LanguageForms& forms = LanguageFormsOf(StoredAt(parser, kind, position, index));
    // A text refilled in its normal form runs this rule again, which clears the companions
    // itself; any other outcome (an empty form only clears the field) clears them here.
    const bool refill = !forms.IsNormal && languageDepth < kMaxLanguageDepth;
    if (!refill || forms.Normalised.empty())
        for (RuleField companion : kCompanions)
            if (RowOf(kind, companion) != kNoRow)
                parser.ClearField(kind, position, RowOf(kind, companion));
    if (!forms.IsNormal) {
        if (!refill)
            return;
        ++languageDepth;
        // FillField takes its copy of the text before anything can change the forms kept.
        parser.FillField(kind, position, index, forms.Normalised, true);
        --languageDepth;
        return;
    }

    // The companions' fills run no language rule: the forms stay as they are meanwhile.
    parser.FillField(kind, position, RowOf(kind, R_LanguageString1), forms.Names, false);
    parser.FillField(kind, position, RowOf(kind, R_LanguageString2), forms.TwoLetter, false);
    parser.FillField(kind, position, RowOf(kind, R_LanguageString3), forms.ThreeLetter, false);
    parser.FillField(kind, position, RowOf(kind, R_LanguageString4), forms.WithCountry, false);
    parser.FillField(kind, position, RowOf(kind, R_LanguageString),
                     Stored(parser, kind, position, R_LanguageString1), false);
}

void StripServiceNamePrefix(File__Analyze& parser, StreamKind kind, uint64_t position, uint64_t index) {
    const WideText stored = StoredAt(parser, kind, position, index);
    if (stored.find(u" - ") != WideText::npos)
        return;
    const size_t colon = stored.find(u':');
    if (colon == 2 || colon == 3)
        PlainStore(parser, kind, position, index, stored.substr(colon + 1));
}

}  // namespace

void ApplyFileSizeAndDelayRules(File__Analyze& parser, StreamKind kind, uint64_t position, uint64_t index,
                                const WideText& value, bool replace) {
    // The stream sizes' companions depend on the file size.
    if (kind == Stream_General && IsField(kind, index, R_FileSize)) {
        if (!LibraryConfig::Instance().GetReadByHuman())
            return;
        for (StreamKind k : {Stream_Video, Stream_Audio, Stream_Text, Stream_Chapters, Stream_Image}) {
            // A kind without streams is passed over before its field rows are looked up.
            const uint64_t count = parser.CountStreamsOrFields(k);
            if (count == 0)
                continue;
            const uint64_t sizeRow = RowOf(k, R_StreamSize);
            if (sizeRow == kNoRow)
                continue;
            for (uint64_t pos = 0; pos < count; ++pos)
                FillSizeStrings(parser, k, pos, sizeRow);
        }
        return;
    }
    if (!IsField(kind, index, R_Delay))
        return;
    for (const DelayTarget& target : kDelayTargets) {
        if (kind == Stream_Video && position == 0) {
            DelaysFromVideoStream0(parser, value, target);
        } else if (kind == Stream_Audio) {
            if (VideoDelayKnown(parser) && !Stored(parser, kind, position, R_Delay).empty())
                AudioDelayToVideo(parser, position, replace, target);
        } else if (kind == Stream_Text) {
            if (VideoDelayKnown(parser) && !Stored(parser, kind, position, R_Delay).empty())
                TextDelayToVideo(parser, position, value, target);
        }
    }
}

void ApplyLanguageRules(File__Analyze& parser, StreamKind kind, uint64_t position, uint64_t index,
                        const WideText&, bool) {
    if (static_cast<uint32_t>(kind) >= File__Base::kKindCount)
        return;
    if (IsField(kind, index, R_Language))
        ApplyLanguageRule(parser, kind, position, index);
    if (IsField(kind, index, R_ServiceName) || IsField(kind, index, R_ServiceProvider))
        StripServiceNamePrefix(parser, kind, position, index);
}

}  // namespace LumoraLib::FillRules
