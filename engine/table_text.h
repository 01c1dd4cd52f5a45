// Reading the compiled-in table texts (lines ending at a line feed, cells separated by ";").
//
// Every built-in text is plain: ASCII without a zero byte, a quote or a carriage return (each
// table's source checks it when the program is built). Such a text splits byte by byte into
// exactly the rows and cells that the general text classes make of it, since UTF-8 decoding,
// quoting and CR LF line ends change nothing in it: the readers here cut it directly, without a
// decoded copy of the whole text and the general splitting.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "util/wide_text.h"
#include "util/wide_text_list.h"
#include "util/wide_text_map.h"

namespace LumoraLib {

using WoxLib::WideText;
using WoxLib::WideTextList;
using WoxLib::WideTextListMap;
using WoxLib::WideTextTable;

// Hashes a text the way std::hash<std::u16string> does, and takes a view as well, so that a
// look-up by a part of a text needs no copy of it.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::u16string_view text) const noexcept { return std::hash<std::u16string_view>()(text); }
};

// An index keyed by text that keeps each key's hash with it, so that a look-up walking a
// bucket compares stored hashes instead of hashing every key it meets again. Looked up by
// text or by view.
template <typename Value>
using TextIndex = std::unordered_map<WideText, Value, TextHash, std::equal_to<>>;

// A compiled-in table text as wide text. A carriage return that ends a line is dropped, so a
// text with CR LF line ends loads exactly as one with LF ends.
WideText TableText(std::string_view utf8);

// True when the text is plain: every byte ASCII, none a zero, a quote or a carriage return.
constexpr bool IsPlainTableText(std::string_view text) {
    for (const char c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b == 0 || b >= 0x80 || b == '"' || b == '\r') return false;
    }
    return true;
}

// The ASCII bytes as a text, one unit each (any byte: one unit of its value).
WideText WidenAscii(std::string_view ascii);

// Appends the ASCII bytes to the text, one unit each, as WidenAscii widens them.
void AppendAscii(WideText& text, std::string_view ascii);

// Calls take(line) for every line: lines end at a line feed (not part of the line); the last
// one may end at the end of the text, and a line feed that ends the text starts no line.
template <typename Take>
void ForEachTableLine(std::string_view text, Take&& take) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        take(text.substr(start, end - start));
        start = end + 1;
    }
}

// FNV-1a over the units of a key, so that a key's bytes and its wide text hash alike.
template <typename Unit>
constexpr uint32_t PlainKeyHash(std::basic_string_view<Unit> units) {
    uint32_t hash = 2166136261u;
    for (const Unit unit : units) {
        hash ^= static_cast<uint32_t>(static_cast<std::make_unsigned_t<Unit>>(unit));
        hash *= 16777619u;
    }
    return hash;
}

// True when the wide key holds the same units as the bytes.
constexpr bool SameKey(std::u16string_view key, std::string_view bytes) {
    if (key.size() != bytes.size()) return false;
    for (size_t i = 0; i < key.size(); ++i)
        if (key[i] != static_cast<unsigned char>(bytes[i])) return false;
    return true;
}

// The number of lines ForEachTableLine visits.
size_t CountTableLines(std::string_view text);

// Appends the cells of one line of a plain text, as WideTextList::SplitText splits it: an
// empty line gives none, and a ";" that ends the line no empty cell after it.
void SplitPlainLine(std::string_view line, WideTextList& cells);

// Cell N of one line of a plain text as SplitPlainLine cuts it, or an empty view when the line
// has no such cell.
std::string_view PlainLineCell(std::string_view line, size_t index);

// The table of a plain text whose rows end at line feeds (the field definition form), as a
// WideTextTable splits it with "\n" between rows; its row separator is then "\r\n".
WideTextTable SplitLfTable(std::string_view text);

// A keyed table of a plain compiled-in text, as WideTextListMap::LoadText reads it: one entry per line
// holding a ";", keyed by the line's text up to its first ";", whose list is the whole line split
// at ";" (item 0 is the key); the entries of a key in the order of the text. Loading only indexes
// the keys, where they lie in the text: the entries of a key are split from their lines the first
// time the key is asked for. The owner locks: nothing here is safe for two threads at once.
// Entries, once handed out, are never changed or moved.
class KeyedTableText {
public:
    // Indexes the text; a table loads once, later calls change nothing.
    void Load(std::string_view text);
    bool IsLoaded() const { return loaded_; }
    // The key's entries in text order, or null when no line has that key.
    const std::vector<WideTextList>* EntriesOf(std::u16string_view key);
    // Calls visit(key, entries) for every key, in no particular order; every key's entries are
    // split first.
    template <typename Visit>
    void ForEachKey(Visit&& visit) {
        for (KeySlot& slot : keys_) visit(WidenAscii(slot.Key), Entries(slot));
    }
    // Calls visit(key, line) for every line of every key, in no particular order of the keys
    // and in text order within a key, the line as it stands in the text: nothing is split.
    template <typename Visit>
    void ForEachKeyLine(Visit&& visit) {
        for (const KeySlot& slot : keys_) {
            const WideText key = WidenAscii(slot.Key);
            for (uint32_t line = slot.FirstLine; line != kNoLine; line = nextLine_[line]) visit(key, lines_[line]);
        }
    }
    // The whole table in key order, the same as WideTextListMap::LoadText of the text: made the
    // first time it is asked for, and never changed afterwards.
    const WideTextListMap& WholeMap();

private:
    struct KeySlot {
        std::string_view Key;
        uint32_t Hash = 0;
        uint32_t FirstLine = 0;
        uint32_t LastLine = 0;
        bool Split = false;
        std::vector<WideTextList> Entries;
    };
    const std::vector<WideTextList>& Entries(KeySlot& slot);

    bool loaded_ = false;
    // The lines that hold a ";", and for each the next line of the same key (kNoLine at the last).
    static constexpr uint32_t kNoLine = UINT32_MAX;
    std::vector<std::string_view> lines_;
    std::vector<uint32_t> nextLine_;
    // The keys in the order they first appear (sized once, so that they never move), and an
    // open-addressed index of them, at most half full: 0 for none, else a key's place plus one.
    std::vector<KeySlot> keys_;
    std::vector<uint32_t> index_;
    size_t mask_ = 0;
    WideTextListMap whole_;
    bool wholeMade_ = false;
};

// The "key;text" lines of a plain compiled-in text, indexed by key without a copy of either:
// a line's text is all of it after its first ";" (a line without one is no entry), and of the
// lines of one key the last gives its text, as WideTextMap::LoadText reads them. Keys are looked
// up by wide text, unit by unit against the bytes (a unit above 0x7F matches no key of a plain
// text); a text is handed out as its compiled-in bytes, for the caller to widen where it is
// used. Made at compile time from a constant text, it costs a run nothing; nothing changes once
// it is made, so any number of threads may look up at once. Capacity, a power of two, must be
// at least twice the number of lines: a text with more lines is indexed not at all
// (HoldsEveryLine() false, which the owner checks when the program is built).
template <size_t Capacity>
class PlainLineIndex {
    static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "the capacity is a power of two");

public:
    constexpr explicit PlainLineIndex(std::string_view text) : text_(text) {
        size_t lines = 0;
        for (const char c : text) lines += c == '\n';
        if (!text.empty() && text.back() != '\n') ++lines;
        if (text.size() > UINT32_MAX || lines > Capacity / 2) return;
        holdsEveryLine_ = true;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            const std::string_view line = text.substr(start, end - start);
            const size_t semicolon = line.find(';');
            if (semicolon != std::string_view::npos) Add(start, semicolon, end);
            start = end + 1;
        }
    }

    constexpr bool HoldsEveryLine() const { return holdsEveryLine_; }
    constexpr size_t KeyCount() const { return keyCount_; }

    // The text of the key's last line, or false when no line has that key.
    constexpr bool Find(std::u16string_view key, std::string_view& text) const {
        const uint32_t hash = PlainKeyHash(key);
        for (size_t at = hash & kMask;; at = (at + 1) & kMask) {
            const Slot& slot = slots_[at];
            if (!slot.Used) return false;
            if (slot.Hash != hash || slot.KeySize != key.size()) continue;
            size_t i = 0;
            while (i < key.size() && key[i] == static_cast<unsigned char>(text_[slot.KeyAt + i])) ++i;
            if (i == key.size()) {
                text = text_.substr(slot.TextAt, slot.TextSize);
                return true;
            }
        }
    }

private:
    static constexpr size_t kMask = Capacity - 1;
    struct Slot {
        uint32_t KeyAt = 0;
        uint32_t KeySize = 0;
        uint32_t TextAt = 0;
        uint32_t TextSize = 0;
        uint32_t Hash = 0;
        bool Used = false;
    };

    // The line [start, end) whose first ";" is `semicolon` bytes into it.
    constexpr void Add(size_t start, size_t semicolon, size_t end) {
        const std::string_view key = text_.substr(start, semicolon);
        const uint32_t hash = PlainKeyHash(key);
        for (size_t at = hash & kMask;; at = (at + 1) & kMask) {
            Slot& slot = slots_[at];
            if (!slot.Used) {
                slot.Used = true;
                slot.KeyAt = static_cast<uint32_t>(start);
                slot.KeySize = static_cast<uint32_t>(semicolon);
                slot.Hash = hash;
                ++keyCount_;
            } else if (slot.Hash != hash || text_.substr(slot.KeyAt, slot.KeySize) != key) {
                continue;
            }
            // A later line of the key replaces the text.
            slot.TextAt = static_cast<uint32_t>(start + semicolon + 1);
            slot.TextSize = static_cast<uint32_t>(end - (start + semicolon + 1));
            return;
        }
    }

    std::string_view text_;
    std::array<Slot, Capacity> slots_{};
    size_t keyCount_ = 0;
    bool holdsEveryLine_ = false;
};

}  // namespace LumoraLib
