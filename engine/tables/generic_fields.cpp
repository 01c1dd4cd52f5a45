#include "engine/tables/generic_fields.h"

#include <iterator>
#include <string_view>

namespace LumoraLib {

namespace {

constexpr size_t kKindCount = 7;  // General, Video, Audio, Text, Chapters, Image, Menu

struct GenericFieldRow {
    std::string_view Name;  // kept beside the indexes so the data reads as it is checked
    int16_t Index[kKindCount];
};

constexpr GenericFieldRow kGenericFieldRows[] = {
#include "engine/tables/generic_fields.inc"
};

static_assert(std::size(kGenericFieldRows) == Generic_Max, "one row per generic field");

}  // namespace

int64_t FindGenericFieldIndex(size_t kind, size_t member) {
    if (kind >= kKindCount || member >= std::size(kGenericFieldRows)) {
        return -1;
    }
    return kGenericFieldRows[member].Index[kind];
}

}  // namespace LumoraLib
