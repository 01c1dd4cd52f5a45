/*
 * Cuts compiled-in table texts into rows and cells of wide text. SplitPlainLine makes the cells
 * for both the plain table and the keyed one, while CountTableLines supplies the sizes to reserve.
 * KeyedTableText works in two stages: Load only records where lines and keys lie, and the wide
 * lists are made when first asked for. It keeps views into the text it was given, so that text
 * must outlive the table, and look-ups find nothing until Load has run.
 */
#include "engine/table_text.h"

#include <algorithm>
#include <cstring>

namespace LumoraLib {

WideText TableText(std::string_view utf8) {
    WideText text = WideText::FromUtf8(utf8);
    // Compacts in place: the write position never passes the read position. Only a carriage return
    // directly before a line feed goes, so one standing alone is kept.
    size_t out = 0;
    for (size_t in = 0; in < text.size(); ++in) {
        if (text[in] == u'\r' && in + 1 < text.size() && text[in + 1] == u'\n') continue;
        text[out++] = text[in];
    }
    text.resize(out);
    return text;
}

WideText WidenAscii(std::string_view ascii) {
    WideText text(ascii.size(), u'\0');
    // Read as unsigned so that a byte such as 0xE9 widens to 0x00E9 and is not sign-extended.
    const unsigned char* from = reinterpret_cast<const unsigned char*>(ascii.data());
    char16_t* to = text.data();
    const size_t size = ascii.size();
    size_t i = 0;
    // Copies four units a turn, and the loop after it takes the remaining none to three.
    for (; i + 4 <= size; i += 4) {
        to[i] = from[i];
        to[i + 1] = from[i + 1];
        to[i + 2] = from[i + 2];
        to[i + 3] = from[i + 3];
    }
    for (; i < size; ++i) to[i] = from[i];
    return text;
}

void AppendAscii(WideText& text, std::string_view ascii) {
    const size_t at = text.size();
    text.resize(at + ascii.size());
    const unsigned char* from = reinterpret_cast<const unsigned char*>(ascii.data());
    // Taken after the resize, which may move the buffer.
    char16_t* to = text.data() + at;
    for (size_t i = 0; i < ascii.size(); ++i) to[i] = from[i];
}

size_t CountTableLines(std::string_view text) {
    size_t lines = 0;
    size_t start = 0;
    // For "a\nb\n" the start goes 0, 2, 4 and the count is 2: the final line feed opens no line.
    // An empty line in the middle does count.
    while (start < text.size()) {
        ++lines;
        const void* end = std::memchr(text.data() + start, '\n', text.size() - start);
        if (end == nullptr) break;
        start = static_cast<size_t>(static_cast<const char*>(end) - text.data()) + 1;
    }
    return lines;
}

void SplitPlainLine(std::string_view line, WideTextList& cells) {
    // The cells' bounds first, so that the list is sized once: the built-in lines have nine
    // cells at most, a longer line takes the rest as it comes.
    constexpr size_t kKnown = 16;
    size_t ends[kKnown];
    size_t known = 0;
    size_t pos = 0;
    while (pos < line.size() && known < kKnown) {
        size_t end = line.find(';', pos);
        if (end == std::string_view::npos) end = line.size();
        ends[known++] = end;
        // Steps over the ";". For "a;;b;" the ends are 1, 2 and 4, giving "a", an empty cell and
        // "b"; the position is then 5, the line's size, so nothing follows the last ";".
        pos = end + 1;
    }
    cells.reserve(cells.size() + known);
    size_t begin = 0;
    for (size_t i = 0; i < known; ++i) {
        cells.push_back(WidenAscii(line.substr(begin, ends[i] - begin)));
        begin = ends[i] + 1;
    }
    // Does work only when the line has more than kKnown cells; otherwise the position is already
    // at or past the end.
    while (pos < line.size()) {
        size_t end = line.find(';', pos);
        if (end == std::string_view::npos) end = line.size();
        cells.push_back(WidenAscii(line.substr(pos, end - pos)));
        pos = end + 1;
    }
}

std::string_view PlainLineCell(std::string_view line, size_t index) {
    size_t pos = 0;
    for (size_t i = 0; i < index; ++i) {
        const size_t end = line.find(';', pos);
        if (end == std::string_view::npos) return {};
        pos = end + 1;
    }
    // True after a ";" that ends the line. The caller cannot tell an empty cell from a missing
    // one, as both give an empty view.
    if (pos >= line.size()) return {};
    const size_t end = line.find(';', pos);
    return line.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
}

WideTextTable SplitLfTable(std::string_view text) {
    // A fresh row carries the table's own column settings (";", the double quote, no maximum).
    WideTextTable table;
    table.reserve(CountTableLines(text));
    ForEachTableLine(text, [&](std::string_view line) { SplitPlainLine(line, table.emplace_back()); });
    return table;
}

// ---------------------------------------------------------------------------------------
// KeyedTableText

void KeyedTableText::Load(std::string_view text) {
    if (loaded_) return;
    loaded_ = true;  // also when the text is empty: loading it again gives nothing more
    // Counts lines without a ";" too, so it is an upper limit for lines and keys alike, and none
    // of the reserved vectors has to grow.
    const size_t lineCount = CountTableLines(text);
    lines_.reserve(lineCount);
    nextLine_.reserve(lineCount);
    keys_.reserve(lineCount);
    size_t capacity = 16;
    while (capacity < 2 * lineCount) capacity *= 2;
    // A power of two lets the mask replace a division, and the free places guarantee that every
    // probe ends. For 100 lines the size doubles from 16 to 256.
    index_.assign(capacity, 0);
    mask_ = capacity - 1;
    ForEachTableLine(text, [&](std::string_view line) {
        const size_t semicolon = line.find(';');
        if (semicolon == std::string_view::npos) return;
        const uint32_t at = static_cast<uint32_t>(lines_.size());
        lines_.push_back(line);
        nextLine_.push_back(kNoLine);
        const std::string_view key = line.substr(0, semicolon);
        const uint32_t hash = PlainKeyHash(key);
        for (size_t probe = hash & mask_;; probe = (probe + 1) & mask_) {
            const uint32_t place = index_[probe];
            if (place == 0) {
                KeySlot& slot = keys_.emplace_back();
                slot.Key = key;
                slot.Hash = hash;
                slot.FirstLine = slot.LastLine = at;
                // The size after the insertion is the key's position plus one, which leaves 0 to
                // mean free.
                index_[probe] = static_cast<uint32_t>(keys_.size());
                return;
            }
            KeySlot& slot = keys_[place - 1];
            if (slot.Hash == hash && slot.Key == key) {
                nextLine_[slot.LastLine] = at;
                slot.LastLine = at;
                return;
            }
        }
    });
}

const std::vector<WideTextList>& KeyedTableText::Entries(KeySlot& slot) {
    // The list grows only during this one pass, so references handed out afterwards stay valid.
    if (!slot.Split) {
        slot.Split = true;
        for (uint32_t line = slot.FirstLine; line != kNoLine; line = nextLine_[line])
            SplitPlainLine(lines_[line], slot.Entries.emplace_back());
    }
    return slot.Entries;
}

const std::vector<WideTextList>* KeyedTableText::EntriesOf(std::u16string_view key) {
    // Before Load there is no index, and probing would read from an empty vector. After an empty
    // text the index exists and holds only free places.
    if (index_.empty()) return nullptr;
    const uint32_t hash = PlainKeyHash(key);
    for (size_t probe = hash & mask_;; probe = (probe + 1) & mask_) {
        const uint32_t place = index_[probe];
        // Keys are never removed, so a free place proves that the key is absent.
        if (place == 0) return nullptr;
        KeySlot& slot = keys_[place - 1];
        if (slot.Hash == hash && SameKey(key, slot.Key)) return &Entries(slot);
    }
}

const WideTextListMap& KeyedTableText::WholeMap() {
    // A call before Load returns the empty map without marking it made, so a later call can still
    // fill it.
    if (!wholeMade_ && loaded_) {
        wholeMade_ = true;
        for (const std::string_view line : lines_) {
            WideTextList cells;
            SplitPlainLine(line, cells);
            // A multimap inserts after the entries that already hold the key: text order.
            whole_.emplace(WidenAscii(line.substr(0, line.find(';'))), std::move(cells));
        }
    }
    return whole_;
}

}  // namespace LumoraLib
