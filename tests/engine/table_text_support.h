// Plain splitting of the built-in table texts for their tests, independent of the library's
// own list and table classes (which the tests must not rely on to check the data).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace TableTextTest {

using Row = std::vector<std::string>;

// Splits at every separator, keeping empty parts, as the table loader does.
inline std::vector<std::string> Split(std::string_view text, char sep) {
    std::vector<std::string> parts;
    size_t begin = 0;
    for (;;) {
        size_t end = text.find(sep, begin);
        if (end == std::string_view::npos) {
            parts.emplace_back(text.substr(begin));
            return parts;
        }
        parts.emplace_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
}

// Lines at "\n", cells at ";"; an empty text has no rows.
inline std::vector<Row> Rows(std::string_view text) {
    std::vector<Row> rows;
    if (text.empty()) return rows;
    for (const std::string& line : Split(text, '\n')) rows.push_back(Split(line, ';'));
    return rows;
}

}  // namespace TableTextTest
