// Built-in language text and the other built-in lists (ISO 639 pairs, encoder
// versions, summary templates).
//
// Every text is UTF-8 (today plain ASCII), one row per line: rows separated by "\n"
// with no line end after the last, cells separated by ";" and never quoted. The
// texts are compiled into the program and live for its whole run; the
// configuration loads them into its maps and tables on first use.
#pragma once

#include <string_view>

#include "engine/table_text.h"

namespace LumoraLib {

// The English translation text: 943 rows "key;text", the text being everything
// after the first ";". Keys beginning with two spaces are settings, keys beginning
// with one space are unit words, "Language_..." and "Genre_..." keys name
// languages and ID3 genres, the rest are field names and other words.
std::string_view LanguageEnglishText();
// The same rows indexed by key, made when the program is built.
using EnglishLineIndex = PlainLineIndex<2048>;
const EnglishLineIndex& LanguageEnglishIndex();

// 209 rows "two-letter code;three-letter code" (ISO 639-1 to ISO 639-2). A code
// with a bibliographic and a terminology form has both rows, the first one wins.
std::string_view Iso639ShortToLongText();

// The same 209 pairs reversed, "three-letter code;two-letter code", same order.
std::string_view Iso639LongToShortText();

// Encoder version lists, rows "key;version;release date", the date written
// "UTC yyyy-mm-dd" with the day or the whole date missing in some rows. The DivX,
// Xvid and Vorbis texts begin with one more row keyed "Main source".
std::string_view DivxBuildText();              // 1 + 65 rows, key: build number
std::string_view XvidBuildText();              // 1 + 51 rows, key: build number
std::string_view MainConceptAvcVersionText();  // 1 row, key: encoder version text
std::string_view VorbisEncoderVersionText();   // 1 + 29 rows, key: vendor text

// Templates of the report form "Summary": 6 rows "kind name;template" for General,
// Video, Audio, Text, Image and Chapters (Menu has none).
std::string_view SummaryTemplateText();

}  // namespace LumoraLib
