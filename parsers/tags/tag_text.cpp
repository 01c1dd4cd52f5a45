// Texts and field names of tags.
#include "parsers/tags/tag_text.h"

#include <cstring>

#include "engine/library_config.h"

namespace LumoraLib {

using WoxLib::WideText;

namespace {

// Windows-1252 0x80-0x9F; the five unassigned bytes keep their ISO-8859-1 values.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Names (upper-cased) of the fields that describe the file rather than its content.
constexpr const char* kStructuralNames[] = {
    "COUNT", "STATUS", "STREAMCOUNT", "STREAMKIND", "STREAMKINDID", "STREAMKINDPOS", "STREAMORDER", "INFORM",
    "ID", "UNIQUEID", "MENUID", "COMPLETENAME", "FOLDERNAME", "FILENAME", "FILEEXTENSION", "FORMAT",
    "INTERNETMEDIATYPE", "CODECID", "INTERLEAVED", "CODEC", "CODEC_SETTINGS", "FILESIZE", "DURATION",
    "DURATION_START", "DURATION_END", "OVERALLBITRATE", "OVERALLBITRATE_MODE", "OVERALLBITRATE_MINIMUM",
    "OVERALLBITRATE_NOMINAL", "OVERALLBITRATE_MAXIMUM", "DELAY", "STREAMSIZE", "STREAMSIZE_PROPORTION",
    "HEADERSIZE", "DATASIZE", "FOOTERSIZE", "ISSTREAMABLE", "ENCRYPTION", "FILE_CREATED_DATE",
    "FILE_CREATED_DATE_LOCAL", "FILE_MODIFIED_DATE", "FILE_MODIFIED_DATE_LOCAL", "EPG_POSITIONS_BEGIN",
    "EPG_POSITIONS_END"};

// The upper-casing covers the ASCII letters alone, so the match ignores case and does not depend
// on the locale. Two suffixes, two prefixes and the table are then tried in turn.
bool IsStructural(const std::string& key) {
    std::string upper;
    upper.reserve(key.size());
    for (char c : key) upper.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    // "Format/Info", "Duration/String3": the companions of a structural field are too.
    const size_t slash = upper.find('/');
    // The part before the slash decides: "Duration/String3" is tested as DURATION, which the table
    // holds.
    const std::string stem = slash == std::string::npos ? upper : upper.substr(0, slash);
    // Field lists and counts of every kind ("Audio_Format_List", "VideoCount").
    if (stem.size() > 5 && (stem.compare(stem.size() - 5, 5, "_LIST") == 0)) return true;
    // The size test leaves a bare COUNT to the table. PLAYED_COUNT ends the same way, but it is a
    // play statistic that a tag may set, so it is let through.
    if (stem.size() > 5 && stem.compare(stem.size() - 5, 5, "COUNT") == 0 && stem != "PLAYED_COUNT") return true;
    if (stem.compare(0, 7, "FORMAT_") == 0 || stem.compare(0, 8, "CODECID_") == 0) return true;
    for (const char* name : kStructuralNames)
        if (stem == name) return true;
    return false;
}

}  // namespace

WideText DecodeTagText(const uint8_t* bytes, size_t count) {
    WideText out;
    if (bytes == nullptr) return out;
    const void* zero = count != 0 ? std::memchr(bytes, 0, count) : nullptr;
    // Cuts the text at the zero byte: 41 42 00 43 with a count of 4 leaves a count of 2.
    if (zero != nullptr) count = static_cast<size_t>(static_cast<const uint8_t*>(zero) - bytes);
    if (count == 0) return out;
    out.AssignUtf8Counted(reinterpret_cast<const char*>(bytes), count);
    // The count is not zero here, so an empty result means that the bytes were refused as UTF-8,
    // and the byte-by-byte reading below takes over.
    if (!out.empty()) return out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        // Byte 0x80 becomes U+20AC through the table; 0xE9 lies outside it and keeps its value as
        // U+00E9.
        out.push_back(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : static_cast<char16_t>(b));
    }
    return out;
}

std::string SafeTagFieldName(const std::string& key) {
    // The key keeps its own spelling: "FileSize" becomes "Tag_FileSize", while "Artist" comes back
    // unchanged.
    if (key.empty() || !IsStructural(key)) return key;
    return "Tag_" + key;
}

void FillTagFieldByName(File__Analyze& parser, StreamKind kind, const std::string& key, const WideText& value,
                        bool replace) {
    const std::string name = SafeTagFieldName(key);
    // An empty value leaves a field that is already there as it is, even when replace is set.
    if (name.empty() || value.empty()) return;
    parser.FillFieldByName(kind, 0, name.c_str(), value, replace);
}

}  // namespace LumoraLib
