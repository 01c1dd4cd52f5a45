/*
 * Embeds the language text, the code pairs, the encoder version lists and the summary templates as
 * constants, and exposes them through plain accessors. The English text also gets a key index
 * worked out during the build, so no start-up step or call order is needed before using either.
 * The accessors hand out views or a reference to this one set of constants, without copying any
 * text.
 */
#include "engine/tables/language_texts.h"

#include "engine/table_text.h"

namespace LumoraLib {

namespace {

constexpr std::string_view kLanguageEnglish =
#include "engine/tables/language_english.inc"
    ;
// A pair changed here must be changed in the reversed list below too, as neither is derived from
// the other.
constexpr std::string_view kIso639ShortToLong =
#include "engine/tables/language_iso639_short_to_long.inc"
    ;
constexpr std::string_view kIso639LongToShort =
#include "engine/tables/language_iso639_long_to_short.inc"
    ;
constexpr std::string_view kDivxBuild =
#include "engine/tables/language_divx.inc"
    ;
constexpr std::string_view kXvidBuild =
#include "engine/tables/language_xvid.inc"
    ;
constexpr std::string_view kMainConceptAvcVersion =
#include "engine/tables/language_mainconcept_avc.inc"
    ;
constexpr std::string_view kVorbisEncoderVersion =
#include "engine/tables/language_vorbis.inc"
    ;
constexpr std::string_view kSummaryTemplate =
#include "engine/tables/language_summary.inc"
    ;

// The table readers cut these texts byte by byte (the summary template is split as a table too).
static_assert(IsPlainTableText(kLanguageEnglish) && IsPlainTableText(kIso639ShortToLong) &&
                  IsPlainTableText(kIso639LongToShort) && IsPlainTableText(kDivxBuild) &&
                  IsPlainTableText(kXvidBuild) && IsPlainTableText(kMainConceptAvcVersion) &&
                  IsPlainTableText(kVorbisEncoderVersion),
              "a built-in table text must be ASCII without a zero byte, a quote or a carriage return");

// Built from the same constant that LanguageEnglishText returns, so index and text cannot drift
// apart when rows change.
constexpr EnglishLineIndex kLanguageEnglishIndex(kLanguageEnglish);
// EnglishLineIndex is sized for 2048; a text outgrowing it fails the build rather than losing keys
// at run time.
static_assert(kLanguageEnglishIndex.HoldsEveryLine(), "the English text has more lines than its index holds");

}  // namespace

std::string_view LanguageEnglishText() { return kLanguageEnglish; }
const EnglishLineIndex& LanguageEnglishIndex() { return kLanguageEnglishIndex; }
std::string_view Iso639ShortToLongText() { return kIso639ShortToLong; }
std::string_view Iso639LongToShortText() { return kIso639LongToShort; }
std::string_view DivxBuildText() { return kDivxBuild; }
std::string_view XvidBuildText() { return kXvidBuild; }
std::string_view MainConceptAvcVersionText() { return kMainConceptAvcVersion; }
std::string_view VorbisEncoderVersionText() { return kVorbisEncoderVersion; }
std::string_view SummaryTemplateText() { return kSummaryTemplate; }

}  // namespace LumoraLib
