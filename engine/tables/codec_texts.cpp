/*
 * Compiles the codec tables into the program as constant texts and hands them out as views, with
 * no parsing or copying. Twelve of them are reached through a grid of stream kind and container
 * family, and the generic table has its own function. A check at compile time holds all thirteen
 * to the plain form that the byte-wise table readers need.
 */
#include "engine/tables/codec_texts.h"

#include "engine/table_text.h"

namespace LumoraLib {

namespace {

// An include directive needs a line to itself, so the semicolon that ends each definition follows
// on the next one.
constexpr std::string_view kMpeg4Brands =
#include "engine/tables/codec_mpeg4_brand.inc"
    ;
constexpr std::string_view kMatroskaVideo =
#include "engine/tables/codec_matroska_video.inc"
    ;
constexpr std::string_view kMpeg4Video =
#include "engine/tables/codec_mpeg4_video.inc"
    ;
constexpr std::string_view kRealVideo =
#include "engine/tables/codec_real_video.inc"
    ;
constexpr std::string_view kRiffVideo =
#include "engine/tables/codec_riff_video.inc"
    ;
constexpr std::string_view kMatroskaAudio =
#include "engine/tables/codec_matroska_audio.inc"
    ;
constexpr std::string_view kMpeg4Audio =
#include "engine/tables/codec_mpeg4_audio.inc"
    ;
constexpr std::string_view kRealAudio =
#include "engine/tables/codec_real_audio.inc"
    ;
constexpr std::string_view kRiffAudio =
#include "engine/tables/codec_riff_audio.inc"
    ;
constexpr std::string_view kMatroskaText =
#include "engine/tables/codec_matroska_text.inc"
    ;
constexpr std::string_view kMpeg4Text =
#include "engine/tables/codec_mpeg4_text.inc"
    ;
constexpr std::string_view kRiffText =
#include "engine/tables/codec_riff_text.inc"
    ;
constexpr std::string_view kGenericCodecs =
#include "engine/tables/codec_generic.inc"
    ;

// These two size the grid and also bound the arguments of CodecIdTableText, so they must change
// together with its rows and columns.
constexpr int kFamilies = 4;
constexpr int kKinds = 7;

// [kind][family]; an empty view where the pair has no table.
constexpr std::string_view kCodecIdTables[kKinds][kFamilies] = {
    {{}, kMpeg4Brands, {}, {}},                         // General
    {kMatroskaVideo, kMpeg4Video, kRealVideo, kRiffVideo},  // Video
    {kMatroskaAudio, kMpeg4Audio, kRealAudio, kRiffAudio},  // Audio
    {kMatroskaText, kMpeg4Text, {}, kRiffText},         // Text
    {}, {}, {},                                         // Chapters, Image, Menu
};

// The table reader cuts these texts byte by byte.
constexpr bool AllPlain() {
    // The texts are listed by hand, apart from the grid: a new table is checked only once it is
    // added here as well.
    for (const std::string_view text : {kMpeg4Brands, kMatroskaVideo, kMpeg4Video, kRealVideo, kRiffVideo,
                                        kMatroskaAudio, kMpeg4Audio, kRealAudio, kRiffAudio, kMatroskaText,
                                        kMpeg4Text, kRiffText, kGenericCodecs})
        if (!IsPlainTableText(text)) return false;
    return true;
}
static_assert(AllPlain(), "a built-in table text must be ASCII without a zero byte, a quote or a carriage return");

}  // namespace

std::string_view CodecIdTableText(int family, int kind) {
    // Must come before the indexing, which checks nothing itself.
    if (family < 0 || family >= kFamilies || kind < 0 || kind >= kKinds) {
        return {};
    }
    // The grid is indexed by kind first, the reverse of the parameter order: family 3 with kind 2
    // gives kRiffAudio, while family 2 with kind 3 gives an empty view.
    return kCodecIdTables[kind][family];
}

std::string_view CodecTableText() {
    return kGenericCodecs;
}

}  // namespace LumoraLib
