// File__Base: the root of every parser — the stream and field store and field lookups.
//
// The store keeps, for each stream kind General .. Menu, the ordered streams a parser
// has described. A stream is one text per standard field of its kind (item i is the
// text of parameter index i, i.e. row i of the kind's field definition table) plus a
// table of extra fields, one row per field named outside that table.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "engine/library_config.h"
#include "framework/stream_kind.h"
#include "util/wide_text.h"
#include "util/wide_text_list.h"

namespace LumoraLib {

class FileConfig;

// The stored texts of one stream's standard fields, item i for row i of the kind's field
// table. It reads as a list of size() texts, which may be shorter than the table (a
// missing item reads as empty), but only the rows ever written hold a text: a stream
// sets a few dozen of its kind's hundreds of rows, and a file may hold many thousands
// of streams. Unset rows read as the shared empty text.
//
// The texts and the row slots share one block of memory (texts first): a stream costs one
// allocation and one release, not two, besides the texts too long to be kept inside their
// own object. A growth of the rows past the room asked for moves no text: the slots alone
// go to a block of their own then, as they did when each had its own vector.
class StreamFieldValues {
public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    StreamFieldValues() = default;
    StreamFieldValues(const StreamFieldValues& other);
    StreamFieldValues(StreamFieldValues&& other) noexcept
        : texts_(other.texts_), slots_(other.slots_), rows_(other.rows_), rowRoom_(other.rowRoom_),
          textCount_(other.textCount_), textRoom_(other.textRoom_), slotsApart_(other.slotsApart_),
          writes_(other.writes_) {
        other.Forget();
    }
    ~StreamFieldValues() {
        if (texts_ != nullptr || slots_ != nullptr)
            Release();
    }
    // An assigned list counts as written, whatever count the other list had.
    StreamFieldValues& operator=(const StreamFieldValues& other) {
        if (this != &other) {
            StreamFieldValues copy(other);
            TakeFrom(copy);
        }
        writes_ = std::max(writes_, other.writes_) + 1;
        return *this;
    }
    StreamFieldValues& operator=(StreamFieldValues&& other) noexcept {
        const uint64_t writes = std::max(writes_, other.writes_) + 1;
        if (this != &other)
            TakeFrom(other);
        writes_ = writes;
        return *this;
    }

    // How many times the list was opened for writing: a count that has not moved means
    // no text of the list has changed (it may move without a change).
    uint64_t WriteCount() const { return writes_; }

    // The number of rows the list covers (written or not).
    size_t size() const { return rows_; }
    // The number of rows that hold a text (ForEachSet's calls), and whether row N is one.
    size_t SetCount() const { return textCount_; }
    bool IsSet(size_t row) const { return row < rows_ && slots_[row] != 0; }
    bool empty() const { return rows_ == 0; }
    // Row N's text; the shared empty text for an unset row or one past the end.
    const WideText& operator[](size_t row) const {
        return row < rows_ && slots_[row] != 0 ? texts_[slots_[row] - 1] : WoxLib::SharedEmptyText();
    }
    // Row N's text, or null when the row holds none.
    const WideText* Find(size_t row) const { return row < rows_ && slots_[row] != 0 ? texts_ + (slots_[row] - 1) : nullptr; }
    // Row N's text to write; the row gets a text of its own (as AccessItem). Reading through
    // a list that is not const therefore writes: read through a const one.
    WideText& operator[](size_t row) { return AccessItem(row); }
    // Row N's text to write, the list growing to N + 1 rows when shorter. N = npos (or past
    // what a row number can be) gives a scratch text that belongs to no list.
    WideText& AccessItem(size_t row) {
        ++writes_;
        if (row >= rows_) {
            if (row >= kMaxRows)
                return Scratch();
            CoverRows(row + 1);  // new rows unset (0)
        }
        Slot& slot = slots_[row];
        if (slot == 0) {
            if (textCount_ == textRoom_)
                return NewTextAfterGrowth(row);
            new (texts_ + textCount_) WideText();
            slot = static_cast<Slot>(++textCount_);
        }
        return texts_[slot - 1];
    }
    // Row N holds a copy of the text, as AccessItem(N) = text: a row that held none gets its
    // copy made in place, without an empty text first (and with room for its length alone).
    void AssignItem(size_t row, const WideText& text) {
        if (row >= rows_ || slots_[row] == 0) {
            if (row < kMaxRows && textCount_ < textRoom_) {
                ++writes_;
                if (row >= rows_)
                    CoverRows(row + 1);
                new (texts_ + textCount_) WideText(text);
                slots_[row] = static_cast<Slot>(++textCount_);
                return;
            }
        }
        if (Holds(text)) {
            // A growth of the texts would move the text given before it is copied.
            WideText copy(text);
            AccessItem(row) = std::move(copy);
            return;
        }
        AccessItem(row) = text;
    }
    // Room for N texts more, as that many rows first written one by one would make it (the
    // room doubling as it fills), with the texts moved once.
    void ReserveMoreTexts(size_t more);
    // Covers N rows: rows past N are dropped, new rows read as empty.
    void resize(size_t rows);
    // Room for N rows, and for the texts of the first `texts` rows written.
    void reserve(size_t rows, size_t texts);
    void clear() {
        ++writes_;
        DestroyTexts();
        rows_ = 0;
    }
    // Calls f(row, text) for each row that holds a text, in row order (the text may be empty
    // when it was cleared). f must not change this list.
    template <typename F>
    void ForEachSet(F&& f) const {
        for (size_t row = 0; row < rows_; ++row)
            if (slots_[row] != 0)
                f(row, texts_[slots_[row] - 1]);
    }
    // Whether the text is one of this list's own (a reference a write of the list may move).
    bool Holds(const WideText& text) const {
        const WideText* const p = &text;
        return textCount_ != 0 && std::less_equal<const WideText*>()(texts_, p) &&
               std::less<const WideText*>()(p, texts_ + textCount_);
    }
    // The same texts row by row over the same number of rows.
    bool operator==(const StreamFieldValues& other) const;

private:
    using Slot = uint16_t;  // 0: unset; otherwise 1 + the text's place in texts_
    static constexpr size_t kMaxRows = 0xFFFF;
    static WideText& Scratch();
    // Rows up to N, new ones unset, within the room or past it.
    void CoverRows(size_t rows) {
        if (rows > rowRoom_)
            GrowRows(rows);
        std::fill(slots_ + rows_, slots_ + rows, Slot(0));
        rows_ = static_cast<uint32_t>(rows);
    }
    void GrowRows(size_t rows);
    WideText& NewTextAfterGrowth(size_t row);
    // A new block with room for the texts and the rows given, the texts moved into it.
    void Rebuild(size_t textRoom, size_t rowRoom);
    void DestroyTexts() {
        for (uint32_t i = 0; i < textCount_; ++i)
            texts_[i].~WideText();
        textCount_ = 0;
    }
    void Release();
    void Forget() {
        texts_ = nullptr;
        slots_ = nullptr;
        rows_ = rowRoom_ = textCount_ = textRoom_ = 0;
        slotsApart_ = false;
    }
    void TakeFrom(StreamFieldValues& other) noexcept;

    WideText* texts_ = nullptr;  // the block: textRoom_ texts, then the slots unless apart
    Slot* slots_ = nullptr;
    uint32_t rows_ = 0;
    uint32_t rowRoom_ = 0;
    uint32_t textCount_ = 0;
    uint32_t textRoom_ = 0;
    bool slotsApart_ = false;  // the slots in a block of their own
    uint64_t writes_ = 0;
};
// One row per extra field: 0 name, 1 value, 2 empty, 3 options, 4 translated name.
using StreamExtraFields = WoxLib::WideTextTable;
// Per kind General .. Menu, the streams in order.
using StreamValueStore = std::array<std::vector<StreamFieldValues>, 7>;
using StreamExtraStore = std::array<std::vector<StreamExtraFields>, 7>;

class File__Base {
public:
    static constexpr uint64_t kNone = static_cast<uint64_t>(-1);
    static constexpr size_t kKindCount = 7;  // General .. Menu

    File__Base() = default;
    File__Base(const File__Base&) = delete;
    File__Base& operator=(const File__Base&) = delete;
    // Releases the store when this parser created it.
    virtual ~File__Base();
    // Destroys the parser through its base (the most derived destructor runs first).
    void DeleteSelf() { delete this; }

    // ===== stream store (owner: store) =====
    // Nothing happens once a configuration is attached. Otherwise the two given
    // tables are borrowed, or, when either is missing, two empty tables of our own
    // are made; then the configuration is stored.
    void AttachStreamStore(FileConfig* config, StreamValueStore* values, StreamExtraStore* extras);

    // Position kNone: the number of streams of the kind; otherwise the number of
    // fields of that stream (table rows plus extra rows). 0 outside the store.
    uint64_t CountStreamsOrFields(size_t kind, uint64_t position = kNone) const;

    // The stored value (Value) or the table column (other kinds) of one field; the
    // shared empty text when nothing matches. The reference stays valid until the
    // stream store changes.
    const WideText& GetFieldRef(size_t kind, uint64_t position, uint64_t index,
                                FieldInfoKind info = FieldInfoKind::Value) const {
        // The usual read, the stored value of a table row that cannot be waiting to be
        // written (see SummariesStale), is made here; the rest in GetStoredFieldRef.
        if (info == FieldInfoKind::Value && kind < kKindCount && StreamValues && StreamExtras) {
            const std::vector<StreamFieldValues>& streams = (*StreamValues)[kind];
            const KindTableInfo& table = kindTables_[kind];
            if (position < streams.size() && table.Loaded && index < table.RowCount &&
                (!SummariesStale || (kind != 0 && index != table.StreamCount && index != table.StreamKindID &&
                                     index != table.StreamKindPos)))
                return streams[position][index];
        }
        return GetStoredFieldRef(kind, position, index, info);
    }
    // The field whose cell in `searchColumn` (0 names, 4 translated names) is the name:
    // a table row first, then the stream's extra rows. An extra row shorter than the
    // asked column is extended, so the reference is always a real cell.
    virtual const WideText& GetFieldRefByName(size_t kind, uint64_t position, const WideText& name,
                                              FieldInfoKind info = FieldInfoKind::Value,
                                              uint64_t searchColumn = 0);
    // The extra field whose name (cell 0) is the name, as GetFieldRefByName finds it for a
    // name the kind's table lacks, without looking in the table first.
    const WideText& GetExtraFieldRefByName(size_t kind, uint64_t position, const WideText& name,
                                           FieldInfoKind info = FieldInfoKind::Value);

    // Empties the streams of every kind; the tables stay attached.
    void ClearAllStreams();

    // Steps a parser may override; the base bodies do nothing.
    virtual uint64_t TakeDuplicateBytesAt(uint64_t outputIndex);
    virtual uint64_t TakeDuplicateBytesNamed(const WideText& target);
    virtual void PrepareInput();
    virtual void ResetAfterSeek();
    virtual void ParseBufferChunk();
    virtual void PrepareStreamsForMerge();
    virtual void ApplyOptionChange();

    StreamValueStore* StreamValues = nullptr;
    StreamExtraStore* StreamExtras = nullptr;
    bool OwnsStreamStore = false;
    StreamKind CurrentStreamKind = Stream_None;
    uint64_t CurrentStreamPos = kNone;
    FileConfig* PerFileConfig = nullptr;
    // The input as an absolute path, for finding the files beside it; GivenFileName is the
    // same input as the caller named it, which the file-identity fields show.
    WideText InputFileName;
    WideText GivenFileName;
    uint64_t TotalFileSize = kNone;
    uint64_t BufferFileOffset = 0;
    uint64_t FirstSyncOffset = kNone;
    uint64_t SeekTarget = kNone;
    // ===== end store =====

protected:
    // What the store needs of one kind's field table, looked up once per parser: the
    // table snapshot (held, so references into it stay valid) and the rows the store
    // writes or reacts to (kNone when the kind has no such row).
    //
    // A row is held in 16 bits (a kind's table has fewer rows than that, as a stream's list
    // of values does) and reads as a uint64_t, kNone when absent: every parser keeps a set
    // per kind, and a container makes parsers by the thousand.
    class TableRow {
    public:
        constexpr TableRow() = default;
        constexpr explicit TableRow(uint64_t row) : next_(row < 0xFFFF ? static_cast<uint16_t>(row + 1) : 0) {}
        // 0 (absent) less one wraps round to kNone.
        constexpr operator uint64_t() const { return static_cast<uint64_t>(next_) - 1; }

    private:
        uint16_t next_ = 0;  // 1 + the row; 0: absent
    };
    struct KindTableInfo {
        FieldDefinitionTableRef Table;
        uint64_t RowCount = 0;
        TableRow Count;
        TableRow StreamCount;
        TableRow StreamKindRow;
        TableRow StreamKindString;
        TableRow StreamKindID;
        TableRow StreamKindPos;
        TableRow ID;
        TableRow IDString;
        TableRow Format;
        TableRow FormatCommercial;
        TableRow FormatCommercialIfAny;
        TableRow BitDepth;
        TableRow Resolution;
        TableRow Colorimetry;
        TableRow ChromaSubsampling;
        bool Loaded = false;
    };
    // kind must be below kKindCount.
    const KindTableInfo& GetKindTableInfo(size_t kind) const {
        const KindTableInfo& info = kindTables_[kind];
        return info.Loaded ? info : LoadKindTableInfo(kind);
    }
    // Set while fields that follow all the streams of a kind (numbering, General lists) wait
    // to be written; a read of one of them first has them written (SettleBeforeRead). Only
    // the numbering rows (StreamCount, StreamKindID, StreamKindPos) of a kind and General
    // fields ever wait: a read of another row of another kind needs no look.
    bool SummariesStale = false;
    virtual void SettleBeforeRead(size_t kind, uint64_t index);
    // The number of streams of a kind (0 without a store or for a kind past Menu).
    uint64_t StreamCountOf(size_t kind) const {
        return StreamValues && kind < kKindCount ? (*StreamValues)[kind].size() : 0;
    }

private:
    const WideText& GetStoredFieldRef(size_t kind, uint64_t position, uint64_t index, FieldInfoKind info) const;
    const KindTableInfo& LoadKindTableInfo(size_t kind) const;
    // Empties the store of our own and gives its memory back.
    void ReleaseOwnedStore();
    // The store of a parser that was given none (one fed by another parser): a part of the
    // parser rather than two allocations of their own, as containers make such parsers by
    // the thousand.
    StreamValueStore ownedValues_;
    StreamExtraStore ownedExtras_;
    mutable std::array<KindTableInfo, kKindCount> kindTables_;
};

}  // namespace LumoraLib
