#include "util/wide_text_map.h"

namespace WoxLib {

namespace {

// Calls take(line) for every line of the text: lines end at a line feed (not kept), the
// last one may end at the end of the text; a carriage return stays part of the line.
template <typename Take>
void ForEachLine(std::u16string_view text, Take take) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(u'\n', start);
        if (end == std::u16string_view::npos)
            end = text.size();
        take(text.substr(start, end - start));
        start = end + 1;
    }
}

std::u16string_view ViewOf(const char16_t* text) {
    return text ? std::u16string_view(text) : std::u16string_view();
}

}  // namespace

// ---------------------------------------------------------------------------------------
// WideTextMap

WideTextMap::WideTextMap() : separator_{u"\r\n", u";"} {}

WideText& WideTextMap::Lookup(const WideText& key) {
    auto it = lower_bound(key);
    if (it == end() || it->first != key)
        it = emplace_hint(it, key, key);
    return it->second;
}

void WideTextMap::LoadText(const char16_t* text) { LoadText(ViewOf(text)); }

void WideTextMap::LoadText(std::u16string_view text) {
    clear();
    ForEachLine(text, [this](std::u16string_view line) {
        size_t semicolon = line.find(u';');
        if (semicolon == std::u16string_view::npos)
            return;
        insert_or_assign(WideText(line.substr(0, semicolon)), WideText(line.substr(semicolon + 1)));
    });
}

// ---------------------------------------------------------------------------------------
// WideTextListMap

WideTextListMap::WideTextListMap() : separator_{u"\r\n", u";"} {}

void WideTextListMap::LoadText(const char16_t* text) { LoadText(ViewOf(text)); }

void WideTextListMap::LoadText(std::u16string_view text) {
    clear();
    ForEachLine(text, [this](std::u16string_view line) {
        size_t semicolon = line.find(u';');
        if (semicolon == std::u16string_view::npos)
            return;
        WideTextList columns;
        columns.SplitText(WideText(line));
        // A multimap inserts after the entries that already hold the key.
        emplace(WideText(line.substr(0, semicolon)), std::move(columns));
    });
}

const WideText& WideTextListMap::GetItem(const WideText& key, size_t index) const {
    // lower_bound, not find: find may answer any entry of a key that has several.
    auto it = lower_bound(key);
    if (it == end() || it->first != key || index >= it->second.size())
        return SharedEmptyText();
    return it->second[index];
}

const WideText& WideTextListMap::GetItemWhere(const WideText& key, size_t index,
                                              const WideText& wanted) const {
    auto it = lower_bound(key);
    // Only the key's first two entries are candidates.
    for (int tried = 0; tried < 2 && it != end() && it->first == key; ++tried, ++it) {
        const WideTextList& columns = it->second;
        if (columns.size() > index && columns.size() > 3 && columns[3] == wanted)
            return columns[index];
    }
    return SharedEmptyText();
}

}  // namespace WoxLib
