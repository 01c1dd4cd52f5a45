// The stream store: attaching, counting, field lookups and emptying.
#include "framework/file_base.h"

#include <mutex>

#include "engine/library_config.h"

namespace LumoraLib {

using WoxLib::SharedEmptyText;

namespace {

// Upper bound for the column checks in the lookups below: an info kind of Max or beyond gets the
// shared empty text instead of indexing past a row's columns.
constexpr size_t kInfoKindCount = static_cast<size_t>(FieldInfoKind::Max);

// Searches column 0 and turns the table's npos into kNone, so a name the table lacks is kept as
// "no row" in the parser's own terms.
uint64_t RowOf(const FieldDefinitionTable& table, const char16_t* name) {
    const size_t row = table.FindRow(WideText(name), 0);
    return row == FieldDefinitionTable::npos ? File__Base::kNone : row;
}

}  // namespace

// One buffer per thread, emptied on each call but keeping its capacity. A second call on the same
// thread wipes what an earlier reference still shows, so use the text before asking again.
WideText& StreamFieldValues::Scratch() {
    static thread_local WideText scratch;
    scratch.clear();
    return scratch;
}

StreamFieldValues::StreamFieldValues(const StreamFieldValues& other) : writes_(other.writes_) {
    // A copy has room for what the other one holds, as a copied vector has.
    if (other.textCount_ == 0 && other.rows_ == 0)
        return;
    // Room is sized to what the other list holds, not to its spare room. The slots can be copied
    // as they are because the texts are copied in the same order, so each number still finds its
    // text.
    Rebuild(other.textCount_, other.rows_);
    std::copy(other.slots_, other.slots_ + other.rows_, slots_);
    rows_ = other.rows_;
    for (uint32_t i = 0; i < other.textCount_; ++i) {
        new (texts_ + i) WideText(other.texts_[i]);
        textCount_ = i + 1;
    }
}

// The texts are destroyed first because they live inside the block freed last. When the slots are
// not apart they lie in that same block and go with it. The pointers are left as they were, so the
// caller must overwrite them or be done with the list.
void StreamFieldValues::Release() {
    DestroyTexts();
    if (slotsApart_)
        ::operator delete(slots_);
    ::operator delete(texts_);  // null when the list never held a block
}

// Takes over the block without moving a single text. The other list must be a different one, as
// this one's memory is freed before the fields are read; Forget comes last for the same reason.
// The write count is not carried over.
void StreamFieldValues::TakeFrom(StreamFieldValues& other) noexcept {
    Release();
    texts_ = other.texts_;
    slots_ = other.slots_;
    rows_ = other.rows_;
    rowRoom_ = other.rowRoom_;
    textCount_ = other.textCount_;
    textRoom_ = other.textRoom_;
    slotsApart_ = other.slotsApart_;
    other.Forget();
}

// Moves everything into one new block, texts first and slots right behind them. Both rooms must be
// at least the counts in use, since nothing is checked here. The allocation comes before any
// change, so if it throws the list is still whole. References to texts are invalid afterwards.
void StreamFieldValues::Rebuild(size_t textRoom, size_t rowRoom) {
    const size_t textBytes = textRoom * sizeof(WideText);
    char* const block = static_cast<char*>(::operator new(textBytes + rowRoom * sizeof(Slot)));
    WideText* const texts = reinterpret_cast<WideText*>(block);
    Slot* const slots = reinterpret_cast<Slot*>(block + textBytes);
    for (uint32_t i = 0; i < textCount_; ++i) {
        new (texts + i) WideText(std::move(texts_[i]));
        texts_[i].~WideText();
    }
    if (rows_ != 0)
        std::copy(slots_, slots_ + rows_, slots);
    if (slotsApart_)
        ::operator delete(slots_);
    ::operator delete(texts_);
    texts_ = texts;
    slots_ = slots;
    textRoom_ = static_cast<uint32_t>(textRoom);
    rowRoom_ = static_cast<uint32_t>(rowRoom);
    slotsApart_ = false;
}

// With room for 8 rows, asking for 9 gives 16 and asking for 40 gives 40, up to kMaxRows. Only the
// room changes, not the row count. Slots left behind in the block stay unused until the next
// Rebuild.
void StreamFieldValues::GrowRows(size_t rows) {
    // As a vector grows: at least double, so that rows written one past the other do not
    // copy the slots each time. The texts stay where they are.
    const size_t room = std::min(std::max(rows, static_cast<size_t>(rowRoom_) * 2), kMaxRows);
    Slot* const slots = static_cast<Slot*>(::operator new(room * sizeof(Slot)));
    if (rows_ != 0)
        std::copy(slots_, slots_ + rows_, slots);
    if (slotsApart_)
        ::operator delete(slots_);
    slots_ = slots;
    rowRoom_ = static_cast<uint32_t>(room);
    slotsApart_ = true;
}

WideText& StreamFieldValues::NewTextAfterGrowth(size_t row) {
    // The texts double, as a vector's do, and move; the slots come back into the block.
    Rebuild(textRoom_ == 0 ? 1 : static_cast<size_t>(textRoom_) * 2, std::max<size_t>(rowRoom_, rows_));
    new (texts_ + textCount_) WideText();
    // A slot holds the text's index plus one, leaving 0 for a row without a text: the first text
    // gives slot 1 and sits at texts_[0]. The row must already be covered.
    slots_[row] = static_cast<Slot>(++textCount_);
    return texts_[textCount_ - 1];
}

void StreamFieldValues::reserve(size_t rows, size_t texts) {
    rows = std::min(rows, kMaxRows);
    // A row points to at most one text, so more texts than rows would be wasted: reserve(10, 50)
    // asks for 10 texts.
    texts = std::min(rows, texts);
    if (rows <= rowRoom_ && texts <= textRoom_)
        return;
    // Taking the larger of each pair keeps a request that grows one side from shrinking the other.
    Rebuild(std::max<size_t>(texts, textRoom_), std::max<size_t>(rows, rowRoom_));
}

void StreamFieldValues::ReserveMoreTexts(size_t more) {
    // Capping the request keeps a huge value from overflowing the sum. With 5 texts, room for 8
    // and 6 more wanted, 11 are needed and the room doubles to 16.
    const size_t needed = static_cast<size_t>(textCount_) + std::min(more, kMaxRows);
    if (needed <= textRoom_)
        return;
    size_t room = textRoom_ == 0 ? 1 : textRoom_;
    while (room < needed)
        room *= 2;
    Rebuild(room, std::max<size_t>(rowRoom_, rows_));
}

void StreamFieldValues::resize(size_t rows) {
    if (rows > kMaxRows)
        rows = kMaxRows;
    // Rows added read as empty, as they did past the end: no text changes, and the count
    // of writes stays (reads by name grow the list to the row they read).
    if (rows >= rows_) {
        CoverRows(rows);
        return;
    }
    // Dropping rows can change what a reader sees, so it counts as a write, unlike the growth
    // above.
    ++writes_;
    // Shrinking keeps the texts of the rows that stay, in row order.
    std::vector<WideText> kept;
    // Texts lie in the order they were written, so they are renumbered by row. With texts A, B and
    // slots 2, 0, 1, shrinking to two rows keeps only B and leaves slots 1, 0.
    for (size_t row = 0; row < rows; ++row) {
        if (slots_[row] == 0)
            continue;
        kept.push_back(std::move(texts_[slots_[row] - 1]));
        slots_[row] = static_cast<Slot>(kept.size());
    }
    // This destroys the moved-from texts as well as the dropped ones, and must bring textCount_
    // back to 0, as the loop below builds from there. The kept texts fit in the existing room, so
    // nothing is allocated for the list.
    DestroyTexts();
    for (WideText& text : kept)
        new (texts_ + textCount_++) WideText(std::move(text));
    rows_ = static_cast<uint32_t>(rows);
}

// Compares what each row reads as, not the slots, so two lists filled in a different order can be
// equal. The sizes must match too: extra rows at the end make a difference even when they read as
// empty.
bool StreamFieldValues::operator==(const StreamFieldValues& other) const {
    if (size() != other.size())
        return false;
    for (size_t row = 0; row < size(); ++row)
        if ((*this)[row] != other[row])
            return false;
    return true;
}

File__Base::~File__Base() = default;

// Swapping with a temporary gives the memory back, where clear() would keep the capacity. Lists
// that never allocated are skipped.
void File__Base::ReleaseOwnedStore() {
    for (std::vector<StreamFieldValues>& streams : ownedValues_)
        if (streams.capacity() != 0)
            std::vector<StreamFieldValues>().swap(streams);
    for (std::vector<StreamExtraFields>& streams : ownedExtras_)
        if (streams.capacity() != 0)
            std::vector<StreamExtraFields>().swap(streams);
}

// The first call with a non-null config settles the store; later ones change nothing. A complete
// pair given by the caller replaces the current one, and without it a pair already in place is
// kept.
void File__Base::AttachStreamStore(FileConfig* config, StreamValueStore* values,
                                   StreamExtraStore* extras) {
    if (PerFileConfig)
        return;
    if (values && extras) {
        StreamValues = values;
        StreamExtras = extras;
        ReleaseOwnedStore();
        OwnsStreamStore = false;
    } else if (!StreamValues || !StreamExtras) {
        // A store of our own, empty; a half-given pair would leave one table missing.
        ReleaseOwnedStore();
        StreamValues = &ownedValues_;
        StreamExtras = &ownedExtras_;
        OwnsStreamStore = true;
    }
    PerFileConfig = config;
}

// Fills this parser's cached entry for one kind, even though the method is const. The kind is not
// checked, so callers must have tested it against kKindCount.
const File__Base::KindTableInfo& File__Base::LoadKindTableInfo(size_t kind) const {
    KindTableInfo& info = kindTables_[kind];
    info.Table = LibraryConfig::Instance().GetFieldDefinitionTable(kind);
    const FieldDefinitionTable& table = *info.Table;
    info.RowCount = table.RowCount();
    if (info.RowCount != 0) {
        // The rows of the built-in tables never move (a translation only rewrites their
        // texts): they are looked up once for the process, not once per parser, which a
        // container of many tracks makes by the thousand.
        static std::array<KindTableInfo, kKindCount> shared;
        static std::array<std::once_flag, kKindCount> once;
        // Each kind has its own flag, and threads arriving together wait for the one filling the
        // rows. Nothing writes the entry afterwards, so it is read without a lock. Being inside
        // the row count test, an empty table cannot use up the flag and leave every row missing.
        std::call_once(once[kind], [&] {
            KindTableInfo& rows = shared[kind];
            rows.Count = TableRow(RowOf(table, u"Count"));
            rows.StreamCount = TableRow(RowOf(table, u"StreamCount"));
            rows.StreamKindRow = TableRow(RowOf(table, u"StreamKind"));
            rows.StreamKindString = TableRow(RowOf(table, u"StreamKind/String"));
            rows.StreamKindID = TableRow(RowOf(table, u"StreamKindID"));
            rows.StreamKindPos = TableRow(RowOf(table, u"StreamKindPos"));
            rows.ID = TableRow(RowOf(table, u"ID"));
            rows.IDString = TableRow(RowOf(table, u"ID/String"));
            rows.Format = TableRow(RowOf(table, u"Format"));
            rows.FormatCommercial = TableRow(RowOf(table, u"Format_Commercial"));
            rows.FormatCommercialIfAny = TableRow(RowOf(table, u"Format_Commercial_IfAny"));
            rows.BitDepth = TableRow(RowOf(table, u"BitDepth"));
            rows.Resolution = TableRow(RowOf(table, u"Resolution"));
            rows.Colorimetry = TableRow(RowOf(table, u"Colorimetry"));
            rows.ChromaSubsampling = TableRow(RowOf(table, u"ChromaSubsampling"));
        });
        // The rows only: the table snapshot and its size stay this parser's own.
        FieldDefinitionTableRef held = std::move(info.Table);
        const uint64_t rowCount = info.RowCount;
        info = shared[kind];
        info.Table = std::move(held);
        info.RowCount = rowCount;
    }
    // A table that could not be loaded is asked again next time.
    info.Loaded = info.RowCount != 0;
    return info;
}

// Answers two questions: with kNone as position, how many streams the kind has; otherwise how many
// fields one stream has, built-in rows plus extras. A table of 300 rows and 4 extras gives 304.
uint64_t File__Base::CountStreamsOrFields(size_t kind, uint64_t position) const {
    if (kind >= kKindCount || !StreamValues || !StreamExtras)
        return 0;
    const auto& streams = (*StreamValues)[kind];
    if (position == kNone)
        return streams.size();
    if (position >= streams.size())
        return 0;
    const auto& extras = (*StreamExtras)[kind];
    // The extras list may be shorter than the values list; a stream without an entry there simply
    // has no extra rows.
    const uint64_t extraRows = position < extras.size() ? extras[position].size() : 0;
    return GetKindTableInfo(kind).RowCount + extraRows;
}

// Field indexes run through the table's rows first and the stream's extras after them: with 300
// table rows, index 302 is extra row 2. Whatever is out of range reads as the shared empty text.
const WideText& File__Base::GetStoredFieldRef(size_t kind, uint64_t position, uint64_t index,
                                              FieldInfoKind info) const {
    const size_t column = static_cast<size_t>(info);
    if (kind >= kKindCount || column >= kInfoKindCount || position >= StreamCountOf(kind) || !StreamExtras)
        return SharedEmptyText();
    const KindTableInfo& table = GetKindTableInfo(kind);
    if (index < table.RowCount) {
        // Columns other than the value describe the field itself, so they come from the definition
        // table and are the same for every stream of the kind.
        if (info != FieldInfoKind::Value)
            return table.Table->GetCell(index, column);
        // Writing what waits changes the store, not what this parser describes: a read
        // sees the same description whenever it comes.
        if (SummariesStale)
            const_cast<File__Base*>(this)->SettleBeforeRead(kind, index);
        const StreamFieldValues& values = (*StreamValues)[kind][position];
        // A stream's list may end before the table does; rows it has not reached read as empty.
        return index < values.size() ? values[index] : SharedEmptyText();
    }
    const std::vector<StreamExtraFields>& streams = (*StreamExtras)[kind];
    if (position >= streams.size() || index - table.RowCount >= streams[position].size())
        return SharedEmptyText();
    return streams[position].GetCell(index - table.RowCount, column);
}

// The table is searched before the extras, so a built-in field hides an extra of the same name.
// The stream needs an entry in the extras store even when the name is a built-in one.
const WideText& File__Base::GetFieldRefByName(size_t kind, uint64_t position, const WideText& name,
                                              FieldInfoKind info, uint64_t searchColumn) {
    const size_t column = static_cast<size_t>(info);
    if (kind >= kKindCount || column >= kInfoKindCount || position >= StreamCountOf(kind) ||
        !StreamExtras || position >= (*StreamExtras)[kind].size())
        return SharedEmptyText();
    const KindTableInfo& table = GetKindTableInfo(kind);
    const size_t row = table.Table->FindRow(name, searchColumn);
    if (row != FieldDefinitionTable::npos)
        return GetFieldRef(kind, position, row, info);
    StreamExtraFields& extras = (*StreamExtras)[kind][position];
    const size_t extraRow = extras.FindRow(name, searchColumn);
    if (extraRow == StreamExtraFields::npos)
        return SharedEmptyText();
    return extras[extraRow].AccessItem(column);
}

// Looks only at the extras, by column 0, and so reaches an extra field whose name the definition
// table also has.
const WideText& File__Base::GetExtraFieldRefByName(size_t kind, uint64_t position, const WideText& name,
                                                   FieldInfoKind info) {
    const size_t column = static_cast<size_t>(info);
    if (kind >= kKindCount || column >= kInfoKindCount || position >= StreamCountOf(kind) ||
        !StreamExtras || position >= (*StreamExtras)[kind].size())
        return SharedEmptyText();
    StreamExtraFields& extras = (*StreamExtras)[kind][position];
    const size_t extraRow = extras.FindRow(name, 0);
    if (extraRow == StreamExtraFields::npos)
        return SharedEmptyText();
    return extras[extraRow].AccessItem(column);
}

// Empties whichever store is attached, so parsers sharing it lose their streams too. The kinds
// themselves stay, and references to field texts taken earlier are no longer valid.
void File__Base::ClearAllStreams() {
    if (StreamValues)
        for (auto& streams : *StreamValues)
            streams.clear();
    if (StreamExtras)
        for (auto& streams : *StreamExtras)
            streams.clear();
}

uint64_t File__Base::TakeDuplicateBytesAt(uint64_t) { return 0; }
uint64_t File__Base::TakeDuplicateBytesNamed(const WideText&) { return 0; }
void File__Base::PrepareInput() {}
// GetStoredFieldRef calls this while SummariesStale is set. The base has nothing to write and
// leaves the flag as it is.
void File__Base::SettleBeforeRead(size_t, uint64_t) {}
void File__Base::ResetAfterSeek() {}
void File__Base::ParseBufferChunk() {}
void File__Base::PrepareStreamsForMerge() {}
void File__Base::ApplyOptionChange() {}

}  // namespace LumoraLib
