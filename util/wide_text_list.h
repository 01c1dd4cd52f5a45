// WideTextList and WideTextTable: texts split into items (and rows of items) at
// separators, with a quote character protecting separators inside an item.
#pragma once

#include <cstddef>
#include <vector>

#include "util/wide_text.h"

namespace WoxLib {

// The one empty text handed out by read-only lookups that find nothing. Never modified.
// Inline: the field reads hand it out for every row a stream has not written.
inline const WideText& SharedEmptyText() {
    static const WideText empty;
    return empty;
}

// An ordered list of texts. The items are the vector's elements; separator, quote and
// maximum only govern joining and splitting.
class WideTextList : public std::vector<WideText> {
public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    WideTextList();                                  // separator ";", quote "\"", no maximum
    WideTextList(const WideTextList& other) = default;  // all four members
    WideTextList(WideTextList&& other) noexcept = default;
    explicit WideTextList(const WideText& text);     // defaults, then SplitText
    explicit WideTextList(const char16_t* text);     // defaults, then SplitText (null: no items)
    ~WideTextList() = default;
    WideTextList& operator=(const WideTextList& other) = default;  // full copy
    WideTextList& operator=(WideTextList&& other) noexcept = default;

    // Replaces the items by copies of the other list's; separator, quote and maximum stay ours.
    WideTextList& AssignFrom(const WideTextList& other);
    // Appends copies of all the other list's items.
    void AppendAll(const WideTextList& other);

    // Item N, growing the list with empty items when it is shorter than N + 1.
    // N = npos (or beyond what a vector can hold) gives a scratch text that belongs to no list.
    WideText& AccessItem(size_t index);
    // Stores the text as item N, growing the list with empty items; N = npos does nothing.
    void SetItem(const WideText& text, size_t index);

    // The items joined by the separator, quoted where needed.
    WideText JoinText() const;
    // Appends the items found in the text (existing items stay).
    void SplitText(const WideText& text);

    // Index of the first item for which item.CompareByOperator(value, op) holds; npos when none.
    size_t FindMatch(const WideText& value, const WideText& op) const {
        for (size_t i = 0; i < size(); ++i)
            if ((*this)[i].CompareByOperator(value, op))
                return i;
        return npos;
    }

    const WideText& Separator() const { return separator_; }
    const WideText& Quote() const { return quote_; }
    size_t MaxCount() const { return maximum_; }
    void ChangeSeparator(const WideText& separator) { separator_ = separator; }
    void ChangeQuote(const WideText& quote) { quote_ = quote; }
    void SetMaxCount(size_t maximum) { maximum_ = maximum; }

private:
    WideText separator_ = u";";
    WideText quote_ = u"\"";
    size_t maximum_ = npos;
};

// A list of rows, each a WideTextList. Rows appended through the table take the table's
// column separator and quote, and its column maximum when that is not 0.
class WideTextTable : public std::vector<WideTextList> {
public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    WideTextTable();  // row separator "\r\n", column separator ";", quote "\"", no maxima
    WideTextTable(const WideTextTable& other);  // every row re-appended as by AppendRow
    WideTextTable(WideTextTable&& other) noexcept = default;
    explicit WideTextTable(const WideText& text);  // defaults, then SplitText
    explicit WideTextTable(const char16_t* text);  // defaults, then SplitText (null: no rows)
    ~WideTextTable() = default;
    WideTextTable& operator=(const WideTextTable& other);  // full copy, as the copy constructor
    WideTextTable& operator=(WideTextTable&& other) noexcept = default;

    // Rows replaced by copies of the other table's rows, each taking our column settings.
    WideTextTable& AssignFrom(const WideTextTable& other);

    // Row N, appending empty rows when the table is shorter. N = npos gives a scratch row.
    WideTextList& AccessRow(size_t row);
    // Cell (N, C), growing the table and the row as needed.
    WideText& AccessCell(size_t row, size_t column);
    // Column C of the first row whose cell 0 equals the key; with none, a row holding the
    // key in cell 0 is appended first.
    WideText& AccessCellByKey(const WideText& key, size_t column);
    // Cell (N, C), or SharedEmptyText() when it does not exist. Nothing grows.
    const WideText& GetCell(size_t row, size_t column) const;

    // Row N joined; an empty text when N is out of range.
    WideText JoinRow(size_t row) const;
    // All rows joined by the row separator (none after the last).
    WideText JoinText() const;
    // Appends the rows found in the text (existing rows stay).
    void SplitText(const WideText& text);

    // Stores the list's items as row N, appending empty rows before it when needed.
    void SetRow(const WideTextList& list, size_t row);
    // Grows the table to N + 1 rows when shorter, then stores the text as cell 0 of row N.
    void SetFirstCell(const WideText& text, size_t row);
    // Appends a copy of the list, which takes the table's column settings.
    void AppendRow(const WideTextList& list);
    // Appends a row split from the text with the table's column settings.
    void AppendRowFromText(const WideText& text);

    // Index of the first row whose cell C equals the text; npos when none.
    size_t FindRow(const WideText& text, size_t column) const;

    // Level 0: between rows; level 1: between cells (every existing row too).
    void ChangeSeparator(size_t level, const WideText& separator);
    // The table's quote and every existing row's.
    void ChangeQuote(const WideText& quote);
    // Level 0 is only stored; level 1 goes to every existing row too when not 0.
    void SetMaxCount(size_t level, size_t count);

    const WideText& Separator(size_t level) const { return level == 0 ? separator_[0] : separator_[1]; }
    const WideText& Quote() const { return quote_; }
    size_t MaxCount(size_t level) const { return level == 0 ? maximum_[0] : maximum_[1]; }

private:
    void TakeColumnSettings(WideTextList& row) const;

    WideText separator_[2] = {u"\r\n", u";"};
    WideText quote_ = u"\"";
    size_t maximum_[2] = {npos, npos};
};

}  // namespace WoxLib
