// WideTextMap (text -> text, a missing key reads as itself) and WideTextListMap
// (key -> several WideTextList entries), both loaded from lines of ";"-separated columns.
#pragma once

#include <cstddef>
#include <map>
#include <string_view>

#include "util/wide_text.h"
#include "util/wide_text_list.h"

namespace WoxLib {

class WideTextMap : public std::map<WideText, WideText> {
public:
    WideTextMap();  // empty, separators "\r\n" and ";", empty quote

    // The key's value; a missing key is first inserted with itself as its value.
    WideText& Lookup(const WideText& key);

    // Clears the map, then loads "key;value" lines (line feed ends a line; a line without
    // ";" is skipped; the value is all of the line after the first ";"; the last line of a
    // key wins). Null or empty text loads nothing.
    void LoadText(const char16_t* text);
    void LoadText(std::u16string_view text);

    const WideText& Separator(size_t level) const { return level == 0 ? separator_[0] : separator_[1]; }
    const WideText& Quote() const { return quote_; }

private:
    WideText separator_[2];
    WideText quote_;
};

// Each entry's list holds the whole line split at ";" (item 0 is the key). Entries of one
// key stay in load order.
class WideTextListMap : public std::multimap<WideText, WideTextList> {
public:
    WideTextListMap();  // empty, separators "\r\n" and ";", empty quote

    // Clears the multimap, then loads one entry per line holding a ";".
    void LoadText(const char16_t* text);
    void LoadText(std::u16string_view text);

    // Item N of the key's first entry, or SharedEmptyText().
    const WideText& GetItem(const WideText& key, size_t index) const;
    // Item N of the first of the key's first two entries whose item 3 equals the wanted
    // text, or SharedEmptyText().
    const WideText& GetItemWhere(const WideText& key, size_t index, const WideText& wanted) const;

    // Removes one entry (its key and its list).
    void DestroyEntry(const_iterator entry) { erase(entry); }

    const WideText& Separator(size_t level) const { return level == 0 ? separator_[0] : separator_[1]; }
    const WideText& Quote() const { return quote_; }

private:
    WideText separator_[2];
    WideText quote_;
};

}  // namespace WoxLib
