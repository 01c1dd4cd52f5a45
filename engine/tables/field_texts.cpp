/*
 * Compiles one field table per stream kind into the program and hands them out as views chosen by
 * kind number. The array's order ties each number to its text. Build-time checks cover the number
 * of tables and their characters, so a lookup only tests the range.
 */
#include "engine/tables/field_texts.h"

#include <iterator>

#include "engine/table_text.h"

#include "framework/stream_kind.h"

namespace LumoraLib {

namespace {

constexpr std::string_view kGeneralFields =
#include "engine/tables/fields_general.inc"
    ;
constexpr std::string_view kVideoFields =
#include "engine/tables/fields_video.inc"
    ;
constexpr std::string_view kAudioFields =
#include "engine/tables/fields_audio.inc"
    ;
constexpr std::string_view kTextFields =
#include "engine/tables/fields_text.inc"
    ;
constexpr std::string_view kChaptersFields =
#include "engine/tables/fields_chapters.inc"
    ;
constexpr std::string_view kImageFields =
#include "engine/tables/fields_image.inc"
    ;
constexpr std::string_view kMenuFields =
#include "engine/tables/fields_menu.inc"
    ;

// Indexed by stream kind.
constexpr std::string_view kFieldTables[] = {
    kGeneralFields, kVideoFields, kAudioFields, kTextFields,
    kChaptersFields, kImageFields, kMenuFields,
};

// The array takes its length from its initializer, so a kind added without a table stops the
// build. Two swapped entries would still pass.
static_assert(std::size(kFieldTables) == Stream_Max, "one field table per stream kind");

// The table reader cuts these texts byte by byte.
constexpr bool AllPlain() {
    for (const std::string_view text : kFieldTables)
        if (!IsPlainTableText(text)) return false;
    return true;
}
static_assert(AllPlain(), "a built-in table text must be ASCII without a zero byte, a quote or a carriage return");

}  // namespace

std::string_view FieldTableText(int kind) {
    // Kind 6 gives the menu text; 7 and -1 both give an empty view.
    if (kind < 0 || kind >= static_cast<int>(std::size(kFieldTables))) {
        return {};
    }
    return kFieldTables[kind];
}

}  // namespace LumoraLib
