#include "engine/tables/format_texts.h"

#include "engine/table_text.h"

namespace LumoraLib {

namespace {

constexpr std::string_view kFormatTable =
#include "engine/tables/format_table.inc"
    ;

// The table reader cuts this text byte by byte.
static_assert(IsPlainTableText(kFormatTable),
              "a built-in table text must be ASCII without a zero byte, a quote or a carriage return");

}  // namespace

std::string_view FormatTableText() {
    return kFormatTable;
}

}  // namespace LumoraLib
