// Stream kinds and field-lookup columns shared by the stream store, the tables and the engine.
#pragma once

#include <cstdint>

namespace LumoraLib {

enum StreamKind : int32_t {
    Stream_General = 0,
    Stream_Video = 1,
    Stream_Audio = 2,
    Stream_Text = 3,
    Stream_Chapters = 4,
    Stream_Image = 5,
    Stream_Menu = 6,
    Stream_None = 7,
    Stream_Max = 7,  // number of real kinds
};

// The column of a field that a lookup returns; 1 on a standard field is its stored value.
enum class FieldInfoKind : int32_t {
    Name = 0,
    Value = 1,
    Measure = 2,
    Options = 3,
    TranslatedName = 4,
    TranslatedMeasure = 5,
    Description = 6,
    DescriptionContinued = 7,
    Category = 8,
    Max = 9,
};

}  // namespace LumoraLib
