// Built-in codec table texts.
//
// Every text is ASCII, one row per line (lines separated by "\n", no line end
// after the last), cells separated by ";" and never quoted; cell 0 is the key.
// A key may occur on several lines: lookups take the first, the others follow
// in the order they are meant to be found. A row stops after its last non-empty
// cell, so a missing trailing cell reads as empty.
//
// Codec-id tables, one per container family and stream kind, columns:
//   0 id, 1 format, 2 hint, 3 info, 4 web address, 5 format profile,
//   6 format version, 7 colour space, 8 chroma subsampling, 9 bit depth,
//   10 compression mode.
// Families: 0 Matroska, 1 MPEG-4/QuickTime, 2 RealMedia, 3 RIFF.
// Kinds: 0 General, 1 Video, 2 Audio, 3 Text, 4 Chapters, 5 Image, 6 Menu.
// Tables exist for: (1, General) file brands; (0|1|2|3, Video); (0|1|2|3, Audio);
// (0|1|3, Text). RIFF audio keys are the format tag in upper-case hexadecimal
// without leading zeros ("1", "55", "FFFE").
//
// Generic codec table (the codec named by its identifier alone), columns:
//   0 id, 1 codec name, 2 identifier kind ("4CC", "2CC", "Mk", "Real", "Lumora",
//   "Mp4v2", "Ogg"), 3 stream kind letter ("V", "A", "T", "M"), 4 codec family,
//   5 bit-rate mode, 6 description, 7 web address, 8 chroma subsampling.
// Five rows ("FLV1", "ULRA", "ULRG", "ULY0", "ULY2") stand one cell to the
// right, so their cell 3 holds no kind letter.
#pragma once

#include <string_view>

namespace LumoraLib {

// The codec-id table text of a container family and stream kind; an empty view
// for a pair that has no table, and for any family or kind out of range.
// The text lives for the whole program.
std::string_view CodecIdTableText(int family, int kind);

// The generic codec table text (1077 lines). It lives for the whole program.
std::string_view CodecTableText();

}  // namespace LumoraLib
