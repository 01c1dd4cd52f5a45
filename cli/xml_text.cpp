/*
 * Turns UTF-16 texts into UTF-8 that can stand in an XML document, and paths into file URLs. The
 * escaping functions all end in AppendEscaped, which joins surrogate pairs, writes markup
 * characters as references and replaces what XML forbids. File names take their own path through
 * AppendXmlFileName, which spells out such characters as byte values before the rest reaches
 * AppendEscaped.
 */
#include "cli/xml_text.h"

#include "util/base64_url.h"
#include "util/platform/file_system.h"

namespace Quillon {

using WoxLib::WideText;

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Splits the code point into groups of six bits behind a lead byte that tells the length: U+20AC
// becomes E2 82 AC. Surrogates are not checked for here, so the caller must have joined or
// replaced them.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

void AppendEscaped(std::string& out, const WideText& text, bool attribute) {
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Each half of a pair carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The low half is then skipped, or it would come out again as a lone
            // surrogate.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        switch (c) {
            // The continue belongs to the for loop, so an escaped character is not written a
            // second time by AppendUtf8 below.
            case U'&': out += "&amp;"; continue;
            case U'<': out += "&lt;"; continue;
            case U'>': out += "&gt;"; continue;
            default: break;
        }
        // An XML reader turns raw tabs and line ends in an attribute value into blanks. References
        // are exempt from that.
        if (attribute) {
            switch (c) {
                case U'"': out += "&quot;"; continue;
                case U'\t': out += "&#9;"; continue;
                case U'\n': out += "&#10;"; continue;
                case U'\r': out += "&#13;"; continue;
                default: break;
            }
        }
        if ((c < 0x20 && c != U'\t' && c != U'\n' && c != U'\r') || c == 0xFFFE || c == 0xFFFF) c = kReplacement;
        AppendUtf8(out, c);
    }
}

void AppendByteName(std::string& out, unsigned byte) {
    static const char kHex[] = "0123456789ABCDEF";
    out += "\\x";
    out.push_back(kHex[(byte >> 4) & 0xF]);
    out.push_back(kHex[byte & 0xF]);
}

// One pass is not enough for runs: four blanks become two, then one, and the next pass finds
// nothing. The replacement must not contain the searched text, or the loop would not end.
void ReplaceUntilStable(WideText& text, const WideText& find, const WideText& replacement) {
    while (text.ReplaceText(find, replacement, 0, WoxLib::kTextReplaceAll) != 0) {
    }
}

// A slash passes unchanged, so the folders of a path stay visible, and "%" is encoded so that one
// in a name is not read as an escape.
bool NeedsPercent(unsigned char b) {
    if (b <= 0x20 || b >= 0x7F) return true;  // controls, blank, DEL and every non-ASCII byte
    switch (b) {
        case '<': case '>': case '#': case '%': case '"': case '{': case '}': case '|':
        case '\\': case '^': case '[': case ']': case '`':
        case '?':  // would start a query
            return true;
        default: return false;
    }
}

}  // namespace

void AppendXmlText(std::string& out, const WideText& text) { AppendEscaped(out, text, false); }

void AppendXmlFileName(ReportStream& out, const WideText& name) {
    std::string piece;
    for (size_t i = 0; i < name.size(); ++i) {
        const char16_t c = name[i];
        // Pairs are tested first, so that the low half of a proper pair is not mistaken for an
        // undecodable byte.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
            AppendEscaped(piece, WideText(name.substr(i, 2)), false);
            ++i;
        } else if (c == u'\r') {
            piece += "&#13;";
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            // The low eight bits are the original byte: U+DCE9 gives "\xE9". Lone surrogates
            // outside this range fall through to AppendEscaped and become U+FFFD.
            AppendByteName(piece, c & 0xFF);  // a byte that is no UTF-8
        } else if (c == 0xFFFE || c == 0xFFFF) {
            for (const unsigned byte : {0xEFu, 0xBFu, c == 0xFFFE ? 0xBEu : 0xBFu}) AppendByteName(piece, byte);
        } else if (c < 0x20 && c != u'\t' && c != u'\n') {
            AppendByteName(piece, c);
        } else {
            AppendEscaped(piece, WideText(1, c), false);
        }
    }
    out += piece;
}

std::string XmlText(const WideText& text) {
    std::string out;
    AppendEscaped(out, text, false);
    return out;
}

void AppendXmlAttribute(std::string& out, const WideText& text) { AppendEscaped(out, text, true); }

void AppendXmlText(ReportStream& out, const WideText& text) {
    std::string piece;
    AppendEscaped(piece, text, false);
    out += piece;
}

void AppendXmlAttribute(ReportStream& out, const WideText& text) {
    std::string piece;
    AppendEscaped(piece, text, true);
    out += piece;
}

WideText NormaliseErrorText(WideText text) {
    text.StripBoth();
    ReplaceUntilStable(text, WideText(u"  "), WideText(u" "));
    // Runs of blanks are already single here, so "(  5" has become "( 5" and now turns into "(5".
    ReplaceUntilStable(text, WideText(u"( "), WideText(u"("));
    return text;
}

std::string FileUrlOfPath(const WideText& completeName) {
    std::string path = completeName.EncodeLocal();
    if (path.empty() || path.front() != '/') {
        std::string folder = WoxLib::Platform::GetCurrentFolder();
        if (folder.empty() || folder.back() != '/') folder.push_back('/');
        path = folder + path;
    }
    std::string url = "file://localhost";
    for (char ch : path) {
        const auto b = static_cast<unsigned char>(ch);
        if (NeedsPercent(b))
            url += "%" + WoxLib::FormatByteHexLower(b);
        else
            url.push_back(ch);
    }
    return url;
}

}  // namespace Quillon
