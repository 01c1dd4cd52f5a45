// Built-in field definition texts of the seven stream kinds.
//
// Each text is ASCII, one row per line (rows separated by "\n", no line end after
// the last), cells separated by ";" and never quoted. A row has six to nine cells;
// missing trailing cells read as empty. Cell n is the FieldInfoKind n of the field:
// name, fixed text, measure, options, translated name, translated measure,
// description, description continuation, category. The row index is the field's
// parameter index, so the order of the rows is an interface, not a presentation.
#pragma once

#include <string_view>

namespace LumoraLib {

// The table text of a stream kind (0 General, 1 Video, 2 Audio, 3 Text,
// 4 Chapters, 5 Image, 6 Menu; the values of StreamKind). Any other value gives
// an empty view. The text lives for the whole program.
std::string_view FieldTableText(int kind);

}  // namespace LumoraLib
