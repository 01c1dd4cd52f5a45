#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tables/field_texts.h"
#include "engine/tables/generic_fields.h"
#include "framework/stream_kind.h"

namespace {

using namespace LumoraLib;

TEST(GenericFields, IndexPerKind) {
    struct Case {
        size_t kind;
        size_t member;
        int64_t index;
    };
    const Case cases[] = {
        {Stream_Video, Generic_Format, 15},
        {Stream_General, Generic_Format, 50},
        {Stream_Image, Generic_Format, 16},
        {Stream_Menu, Generic_Format, 15},
        {Stream_Audio, Generic_ColorSpace, -1},  // Audio has no ColorSpace
        {Stream_Image, Generic_ColorSpace, 58},
        {Stream_General, Generic_ServiceName, 255},
        {Stream_Video, Generic_ServiceName, -1},
        {Stream_Menu, Generic_ServiceProvider, 64},
        {Stream_General, Generic_CodecID, 62},
        {Stream_Text, Generic_CodecID_Url, 32},
        {Stream_Video, Generic_Duration_String3, 75},
        {Stream_Image, Generic_Duration, -1},
        {Stream_Audio, Generic_BitRate, 95},
        {Stream_Audio, Generic_Video_Delay_String4, 147},
        {Stream_Video, Generic_Video_Delay, -1},
        {Stream_Image, Generic_Format_Settings, -1},
        {Stream_General, Generic_StreamSize_Proportion, 111},
        {Stream_Video, Generic_Source_StreamSize_Encoded_Proportion, 221},
        {Stream_Text, Generic_Language, 177},
        {Stream_Menu, Generic_Language, 54},
        {Stream_General, Generic_Language, -1},
        // Out of range on either side.
        {Stream_None, Generic_Format, -1},
        {7, 0, -1},
        {SIZE_MAX, 0, -1},
        {Stream_General, Generic_Max, -1},
        {Stream_General, SIZE_MAX, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindGenericFieldIndex(c.kind, c.member), c.index) << "kind " << c.kind << " member " << c.member;
    }
}

TEST(GenericFields, ChaptersAndTheReservedMemberHaveNoField) {
    for (size_t member = 0; member < Generic_Max; ++member) {
        EXPECT_EQ(FindGenericFieldIndex(Stream_Chapters, member), -1) << member;
    }
    for (size_t kind = 0; kind <= Stream_None; ++kind) {
        EXPECT_EQ(FindGenericFieldIndex(kind, Generic_Reserved), -1) << kind;
    }
}

// Row names of one kind's field table.
std::vector<std::string> FieldNames(int kind) {
    std::vector<std::string> names;
    std::string_view text = FieldTableText(kind);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        names.emplace_back(line.substr(0, line.find(';')));
        start = end + 1;
    }
    return names;
}

struct GenericFieldRow {
    std::string_view Name;
    int16_t Index[7];
};
constexpr GenericFieldRow kRows[] = {
#include "engine/tables/generic_fields.inc"
};

// Every index points at the row of that name in the kind's field table, so a
// generic fill lands on the field it means. Where a kind shows no index the
// field is either absent from its table or deliberately kept out of the generic
// set (Chapters, General delays, the Image format settings, Menu delays).
TEST(GenericFields, IndexesMatchTheFieldTables) {
    ASSERT_EQ(std::size(kRows), static_cast<size_t>(Generic_Max));
    for (int kind = 0; kind < Stream_Max; ++kind) {
        std::vector<std::string> names = FieldNames(kind);
        ASSERT_FALSE(names.empty()) << kind;
        for (size_t member = 0; member < std::size(kRows); ++member) {
            int64_t index = FindGenericFieldIndex(kind, member);
            EXPECT_EQ(index, kRows[member].Index[kind]);
            if (index < 0) continue;
            ASSERT_LT(static_cast<size_t>(index), names.size()) << "kind " << kind << " member " << member;
            EXPECT_EQ(names[index], kRows[member].Name) << "kind " << kind << " member " << member;
        }
    }
}

}  // namespace
