// Built-in format table text.
//
// The text is ASCII, one format per line (lines separated by "\n", no line end
// after the last), cells separated by ";" and never quoted. Cell n of a line is
// column n of the table:
//   0 format name (the key, and the value parsers put in Format)
//   1 long name
//   2 always empty
//   3 kind letter: "M" container, "V" video, "A" audio, "I" image,
//     "C" archive or executable, "T" text, "O" other
//   4 parser name, as the parser factory knows it (empty: no parser)
//   5 description (Format/Info)
//   6 file extensions, lower case, separated by single spaces
//   7 internet media type
//   8 documentation address (empty in every row)
//   9 compression mode, "Lossy" or "Lossless" (may be empty or absent)
// A missing trailing cell reads as empty. Keys are compared with their case.
#pragma once

#include <string_view>

namespace LumoraLib {

// The whole table text (130 lines). It lives for the whole program.
std::string_view FormatTableText();

}  // namespace LumoraLib
