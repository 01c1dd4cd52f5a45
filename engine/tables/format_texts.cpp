#include "engine/tables/format_texts.h"

namespace LumoraLib {

namespace {

constexpr std::string_view kFormatTable =
#include "engine/tables/format_table.inc"
    ;

}  // namespace

std::string_view FormatTableText() {
    return kFormatTable;
}

}  // namespace LumoraLib
