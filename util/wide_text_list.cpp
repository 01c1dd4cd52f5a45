/*
 * Turns delimited text into lists and tables of texts and back again. Splitting a table first cuts
 * the text into rows outside quoted stretches, then passes each row to the list's SplitText, which
 * cuts it into cells and removes the quoting; joining runs the other way, cells first, then rows.
 * Separator, quote and maximum are read at the moment of splitting or joining, so they must be set
 * on a row before it is split. Rows added through the table receive its column settings, while
 * access by index grows a list or table on demand.
 */
#include "util/wide_text_list.h"

#include <algorithm>

namespace WoxLib {

namespace {

// Every occurrence of the quote doubled (nothing to do for an empty quote).
WideText DoubleQuotes(const WideText& item, const WideText& quote) {
    if (quote.empty())
        return item;
    // Each round copies up to and including the quote found, then adds one more: a"b becomes a""b.
    // The search resumes after the original quote, so an added one is never doubled again.
    WideText out;
    out.reserve(item.size() + 2);
    size_t pos = 0;
    for (;;) {
        size_t found = item.find(quote, pos);
        if (found == WideText::npos) {
            out.append(item, pos, WideText::npos);
            return out;
        }
        out.append(item, pos, found + quote.size() - pos);
        out += quote;
        pos = found + quote.size();
    }
}

// Every doubled quote made single again.
void UndoubleQuotes(WideText& item, const WideText& quote) {
    if (quote.empty() || item.size() < 2 * quote.size())
        return;
    const WideText twice = quote + quote;
    size_t pos = 0;
    // One quote of the pair is erased and the search moves past the one that stays, so it cannot
    // pair up with the next: four quotes in a row become two, not one.
    while ((pos = item.find(twice, pos)) != WideText::npos) {
        item.erase(pos, quote.size());
        pos += quote.size();
    }
}

// Growth by index needs the slot to exist; indexes no vector can reach are refused.
template <typename Vector>
bool IndexReachable(const Vector& v, size_t index) {
    // The strict comparison also guarantees that index + 1 cannot overflow in the growth code, and
    // it turns away npos.
    return index < v.max_size();
}

}  // namespace

// ---------------------------------------------------------------------------------------
// WideTextList

WideTextList::WideTextList() = default;

// The member defaults are already in place when the body runs, so the text is split at ";" with
// "\"" as the quote.
WideTextList::WideTextList(const WideText& text) { SplitText(text); }

WideTextList::WideTextList(const char16_t* text) {
    if (text)
        SplitText(WideText(text));
}

WideTextList& WideTextList::AssignFrom(const WideTextList& other) {
    if (this != &other)
        std::vector<WideText>::operator=(other);
    return *this;
}

void WideTextList::AppendAll(const WideTextList& other) {
    if (this == &other) {
        // A vector may not insert a range of its own elements, since growing would invalidate the
        // source iterators; appending a list to itself therefore goes through a copy.
        const std::vector<WideText> copy(other);
        insert(end(), copy.begin(), copy.end());
        return;
    }
    reserve(size() + other.size());
    insert(end(), other.begin(), other.end());
}

// The reference is into the vector's storage, so it holds only until the list next grows. For an
// unreachable index, all lists on a thread share one scratch text, and a second such call clears
// what the first one handed out.
WideText& WideTextList::AccessItem(size_t index) {
    if (!IndexReachable(*this, index)) {
        // Writes through this reference go nowhere; it is emptied on every hand-out.
        static thread_local WideText scratch;
        scratch.clear();
        return scratch;
    }
    if (index >= size())
        SetItem(WideText(), index);
    return (*this)[index];
}

// The maximum is not consulted here; it limits SplitText only.
void WideTextList::SetItem(const WideText& text, size_t index) {
    if (!IndexReachable(*this, index))
        return;
    if (index < size()) {
        (*this)[index] = text;
        return;
    }
    // Room is added in doubling steps, and only when the list has none: a list whose room
    // was set aside beforehand keeps it.
    if (index >= capacity()) {
        // For index 5 in a list without room, the steps 1, 2, 4, 8 reserve 8 places. The loop
        // stops near half of max_size() so that the shift cannot overflow; the max and min below
        // then still cover the index and stay within the vector's limit.
        size_t room = 1;
        while (room <= index && room < max_size() / 2)
            room <<= 1;
        reserve(std::min(std::max(room, index + 1), max_size()));
    }
    // The index is at or past the end here, so this only adds empty items; the push_back then
    // lands exactly at the index.
    resize(index);
    push_back(text);
}

WideText WideTextList::JoinText() const {
    if (empty())
        return WideText();

    // These units serve as a cheap first filter: an item holding none of them needs no quoting. A
    // hit is only a hint, because with the separator ", " a lone space also matches, so the exact
    // tests below decide.
    WideText specials = separator_;
    if (!quote_.empty())
        specials += quote_[0];
    specials += u"\r\n";

    size_t total = 0;
    for (const WideText& item : *this)
        total += item.size() + separator_.size();
    WideText out;
    out.reserve(total);

    for (const WideText& item : *this) {
        bool wrap = false;
        if (item.find_first_of(specials) != WideText::npos) {
            wrap = (!separator_.empty() && item.find(separator_) != WideText::npos) ||
                   (!quote_.empty() && item.find(quote_) != WideText::npos) ||
                   item.find_first_of(u"\r\n") != WideText::npos;
        }
        if (wrap) {
            out += quote_;
            out += DoubleQuotes(item, quote_);
            out += quote_;
        } else {
            out += item;
        }
        out += separator_;
    }
    // The loop writes a separator after every item, and this takes the last one off again. A list
    // of one empty item thus joins to an empty text, just like an empty list.
    if (!separator_.empty() && out.ends_with(separator_))
        out.resize(out.size() - separator_.size());
    return out;
}

// With the defaults, "a;b";c gives a;b and c: the quote at 0 closes at 4, and reading resumes at 4
// + 1 + 1 = 6. A separator at the very end starts no further item, so a;b; gives two items,
// whereas a;;b gives an empty one in the middle.
void WideTextList::SplitText(const WideText& text) {
    const size_t length = text.size();
    size_t pos = 0;
    while (pos < length) {
        WideText item;
        if (!quote_.empty() && text[pos] == quote_[0]) {
            const char16_t q = quote_[0];
            size_t scan = pos + 1;
            size_t close = WideText::npos;
            while (scan < length) {
                if (text[scan] == q) {
                    // A doubled quote belongs to the content, so both units are skipped and the
                    // item stays open.
                    if (scan + 1 < length && text[scan + 1] == q) {
                        scan += 2;
                        continue;
                    }
                    close = scan;
                    break;
                }
                ++scan;
            }
            // Without a closing quote, everything after the opening one becomes the last item.
            if (close == WideText::npos) {
                item.assign(text, pos + 1, WideText::npos);
                pos = length;
            } else {
                item.assign(text, pos + 1, close - pos - 1);
                // Whatever follows the closing quote is taken as the separator unseen.
                pos = close + 1 + separator_.size();
            }
        } else {
            // An empty separator cannot be searched for: the rest is one item.
            size_t found = separator_.empty() ? WideText::npos : text.find(separator_, pos);
            if (found == WideText::npos) {
                item.assign(text, pos, WideText::npos);
                pos = length;
            } else {
                item.assign(text, pos, found - pos);
                pos = found + separator_.size();
            }
        }
        // This runs for unquoted items too, so a""b is also stored as a"b.
        UndoubleQuotes(item, quote_);
        // Items past the maximum are still parsed but dropped. Items present before the call count
        // towards it.
        if (size() < maximum_)
            push_back(std::move(item));
    }
}

// ---------------------------------------------------------------------------------------
// WideTextTable

WideTextTable::WideTextTable() = default;

// The settings are initialised before the rows are added because AppendRow imposes them on each
// copied row.
WideTextTable::WideTextTable(const WideTextTable& other)
    : std::vector<WideTextList>(),
      separator_{other.separator_[0], other.separator_[1]},
      quote_(other.quote_),
      maximum_{other.maximum_[0], other.maximum_[1]} {
    reserve(other.size());
    for (const WideTextList& row : other)
        AppendRow(row);
}

WideTextTable& WideTextTable::operator=(const WideTextTable& other) {
    // Without this check, clear() below would destroy the rows about to be copied.
    if (this == &other)
        return *this;
    separator_[0] = other.separator_[0];
    separator_[1] = other.separator_[1];
    quote_ = other.quote_;
    maximum_[0] = other.maximum_[0];
    maximum_[1] = other.maximum_[1];
    clear();
    reserve(other.size());
    for (const WideTextList& row : other)
        AppendRow(row);
    return *this;
}

WideTextTable::WideTextTable(const WideText& text) { SplitText(text); }

WideTextTable::WideTextTable(const char16_t* text) {
    if (text)
        SplitText(WideText(text));
}

// A column maximum of 0 leaves the row's own limit in force, which for a newly made row means
// none. Items already in the row are neither split again nor cut off.
void WideTextTable::TakeColumnSettings(WideTextList& row) const {
    row.ChangeSeparator(separator_[1]);
    row.ChangeQuote(quote_);
    if (maximum_[1] != 0)
        row.SetMaxCount(maximum_[1]);
}

// Unlike operator=, this leaves the table's own separators, quote and maxima as they are.
WideTextTable& WideTextTable::AssignFrom(const WideTextTable& other) {
    if (this == &other)
        return *this;
    clear();
    reserve(other.size());
    for (const WideTextList& row : other)
        AppendRow(row);
    return *this;
}

WideTextList& WideTextTable::AccessRow(size_t row) {
    if (!IndexReachable(*this, row)) {
        static thread_local WideTextList scratch;
        // Rebuilt on every call, so that neither cells nor settings left by an earlier caller,
        // perhaps through another table, show up.
        scratch = WideTextList();
        TakeColumnSettings(scratch);
        return scratch;
    }
    if (row >= size())
        SetRow(WideTextList(), row);
    return (*this)[row];
}

WideText& WideTextTable::AccessCell(size_t row, size_t column) {
    return AccessRow(row).AccessItem(column);
}

// Rows are searched in order, and rows without cells are passed over. Column 0 hands out the key
// cell itself, so writing to it changes what later lookups find.
WideText& WideTextTable::AccessCellByKey(const WideText& key, size_t column) {
    for (WideTextList& row : *this)
        if (!row.empty() && row[0] == key)
            return row.AccessItem(column);
    WideTextList fresh;
    fresh.push_back(key);
    AppendRow(fresh);
    return back().AccessItem(column);
}

const WideText& WideTextTable::GetCell(size_t row, size_t column) const {
    if (row >= size() || column >= (*this)[row].size())
        return SharedEmptyText();
    return (*this)[row][column];
}

WideText WideTextTable::JoinRow(size_t row) const {
    if (row >= size())
        return WideText();
    return (*this)[row].JoinText();
}

// A line break inside a cell is quoted by the row's own JoinText, which keeps it from reading as a
// row end when the text is split again.
WideText WideTextTable::JoinText() const {
    if (empty())
        return WideText();
    std::vector<WideText> parts;
    parts.reserve(size());
    size_t total = 0;
    for (const WideTextList& row : *this) {
        parts.push_back(row.JoinText());
        total += parts.back().size() + separator_[0].size();
    }
    WideText out;
    out.reserve(total);
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += separator_[0];
        out += parts[i];
    }
    return out;
}

void WideTextTable::SplitText(const WideText& text) {
    if (text.empty())
        return;

    const size_t length = text.size();
    const bool quoting = !quote_.empty();
    const char16_t q = quoting ? quote_[0] : u'\0';
    // First position at or after start, outside a quoted stretch, where found(i) holds;
    // the length when there is none. A stretch opens at a quote and closes at the next
    // quote that is not doubled.
    auto findOutsideQuotes = [&](size_t start, auto found) {
        bool inQuote = false;
        size_t i = start;
        while (i < length) {
            if (inQuote) {
                if (text[i] == q) {
                    if (i + 1 < length && text[i + 1] == q) {
                        i += 2;
                        continue;
                    }
                    inQuote = false;
                }
                ++i;
                continue;
            }
            if (found(i))
                return i;
            if (quoting && text[i] == q)
                inQuote = true;
            ++i;
        }
        return length;
    };

    // The default line break takes the form that the text itself uses. A line break inside
    // a quoted cell is part of that cell, so it does not decide the form.
    WideText rowSeparator = separator_[0];
    // Only the local copy changes, so JoinText still writes "\r\n". The first break outside quotes
    // decides for the whole text: in a\nb\r\nc it is "\n", and the second row keeps its "\r".
    if (rowSeparator == u"\r\n") {
        size_t lineBreak =
            findOutsideQuotes(0, [&](size_t i) { return text[i] == u'\r' || text[i] == u'\n'; });
        if (lineBreak < length) {
            if (text[lineBreak] == u'\n')
                rowSeparator = u"\n";
            else if (lineBreak + 1 < length && text[lineBreak + 1] == u'\n')
                rowSeparator = u"\r\n";
            else
                rowSeparator = u"\r";
        }
    }

    size_t start = 0;
    while (start < length) {
        // An empty row separator cannot be searched for: the rest is one row.
        const size_t end = rowSeparator.empty()
                               ? length
                               : findOutsideQuotes(start, [&](size_t i) {
                                     return text.compare(i, rowSeparator.size(), rowSeparator) == 0;
                                 });
        // Two separators in a row give an empty stretch, which still becomes a row, though one
        // without cells.
        AppendRowFromText(text.substr(start, end - start));
        start = end == length ? length : end + rowSeparator.size();
    }
}

// An existing row takes only the items and keeps its own settings, whereas a new row gets the
// table's.
void WideTextTable::SetRow(const WideTextList& list, size_t row) {
    if (!IndexReachable(*this, row))
        return;
    if (row < size()) {
        (*this)[row].AssignFrom(list);
        return;
    }
    // Doubling starts from the present capacity, so from 4 places row 9 leads to 16. Past half of
    // max_size() the step jumps straight to that limit, which avoids overflow and ends the loop.
    size_t room = std::max<size_t>(capacity(), 1);
    while (room <= row && room < max_size())
        room = room > max_size() / 2 ? max_size() : room * 2;
    reserve(room);
    while (size() < row)
        AppendRowFromText(WideText());
    AppendRow(list);
}

void WideTextTable::SetFirstCell(const WideText& text, size_t row) {
    if (!IndexReachable(*this, row))
        return;
    if (row >= size())
        SetRow(WideTextList(), row);
    (*this)[row].SetItem(text, 0);
}

// The settings go onto the stored copy, so the caller's list is unchanged.
void WideTextTable::AppendRow(const WideTextList& list) {
    push_back(list);
    TakeColumnSettings(back());
}

void WideTextTable::AppendRowFromText(const WideText& text) {
    WideTextList row;
    // This must come before the split, which reads the separator, quote and maximum from the row.
    TakeColumnSettings(row);
    row.SplitText(text);
    push_back(std::move(row));
}

size_t WideTextTable::FindRow(const WideText& text, size_t column) const {
    for (size_t i = 0; i < size(); ++i) {
        const WideTextList& row = (*this)[i];
        // Rows too short to have the column are skipped, so a search for an empty text does not
        // match a missing cell.
        if (column < row.size() && row[column] == text)
            return i;
    }
    return npos;
}

// Existing rows keep their cells as already split; the new separator shows in later joins and
// splits. Levels other than 0 and 1 are ignored.
void WideTextTable::ChangeSeparator(size_t level, const WideText& separator) {
    if (level == 0) {
        separator_[0] = separator;
    } else if (level == 1) {
        separator_[1] = separator;
        for (WideTextList& row : *this)
            row.ChangeSeparator(separator);
    }
}

void WideTextTable::ChangeQuote(const WideText& quote) {
    quote_ = quote;
    for (WideTextList& row : *this)
        row.ChangeQuote(quote);
}

void WideTextTable::SetMaxCount(size_t level, size_t count) {
    if (level == 0) {
        maximum_[0] = count;
    } else if (level == 1) {
        maximum_[1] = count;
        // Setting 0 does not lift a limit that existing rows already have: after 3 and then 0,
        // they keep 3, while rows made later from text have none.
        if (count != 0)
            for (WideTextList& row : *this)
                row.SetMaxCount(count);
    }
}

}  // namespace WoxLib
