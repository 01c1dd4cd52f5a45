// The stream store: attaching, counting, field lookups and emptying.
#include "framework/file_base.h"

#include "engine/library_config.h"

namespace LumoraLib {

using WoxLib::SharedEmptyText;

namespace {

constexpr size_t kInfoKindCount = static_cast<size_t>(FieldInfoKind::Max);

uint64_t RowOf(const FieldDefinitionTable& table, const char16_t* name) {
    const size_t row = table.FindRow(WideText(name), 0);
    return row == FieldDefinitionTable::npos ? File__Base::kNone : row;
}

}  // namespace

File__Base::~File__Base() = default;

void File__Base::AttachStreamStore(FileConfig* config, StreamValueStore* values,
                                   StreamExtraStore* extras) {
    if (PerFileConfig)
        return;
    if (values && extras) {
        StreamValues = values;
        StreamExtras = extras;
        ownedValues_.reset();
        ownedExtras_.reset();
        OwnsStreamStore = false;
    } else if (!StreamValues || !StreamExtras) {
        // A store of our own; a half-given pair would leave one table missing.
        ownedValues_ = std::make_unique<StreamValueStore>();
        ownedExtras_ = std::make_unique<StreamExtraStore>();
        StreamValues = ownedValues_.get();
        StreamExtras = ownedExtras_.get();
        OwnsStreamStore = true;
    }
    PerFileConfig = config;
}

const File__Base::KindTableInfo& File__Base::GetKindTableInfo(size_t kind) const {
    KindTableInfo& info = kindTables_[kind];
    if (!info.Loaded) {
        info.Table = LibraryConfig::Instance().GetFieldDefinitionTable(kind);
        const FieldDefinitionTable& table = *info.Table;
        info.RowCount = table.RowCount();
        info.Count = RowOf(table, u"Count");
        info.StreamCount = RowOf(table, u"StreamCount");
        info.StreamKindRow = RowOf(table, u"StreamKind");
        info.StreamKindString = RowOf(table, u"StreamKind/String");
        info.StreamKindID = RowOf(table, u"StreamKindID");
        info.StreamKindPos = RowOf(table, u"StreamKindPos");
        info.ID = RowOf(table, u"ID");
        info.IDString = RowOf(table, u"ID/String");
        info.Format = RowOf(table, u"Format");
        info.FormatCommercial = RowOf(table, u"Format_Commercial");
        info.FormatCommercialIfAny = RowOf(table, u"Format_Commercial_IfAny");
        info.BitDepth = RowOf(table, u"BitDepth");
        info.Resolution = RowOf(table, u"Resolution");
        info.Colorimetry = RowOf(table, u"Colorimetry");
        info.ChromaSubsampling = RowOf(table, u"ChromaSubsampling");
        // A table that could not be loaded is asked again next time.
        info.Loaded = info.RowCount != 0;
    }
    return info;
}

uint64_t File__Base::CountStreamsOrFields(size_t kind, uint64_t position) const {
    if (kind >= kKindCount || !StreamValues || !StreamExtras)
        return 0;
    const auto& streams = (*StreamValues)[kind];
    if (position == kNone)
        return streams.size();
    if (position >= streams.size())
        return 0;
    const auto& extras = (*StreamExtras)[kind];
    const uint64_t extraRows = position < extras.size() ? extras[position].size() : 0;
    return GetKindTableInfo(kind).RowCount + extraRows;
}

const WideText& File__Base::GetFieldRef(size_t kind, uint64_t position, uint64_t index,
                                        FieldInfoKind info) const {
    const size_t column = static_cast<size_t>(info);
    if (kind >= kKindCount || column >= kInfoKindCount || position >= StreamCountOf(kind) ||
        index >= CountStreamsOrFields(kind, position))
        return SharedEmptyText();
    const KindTableInfo& table = GetKindTableInfo(kind);
    if (index < table.RowCount) {
        if (info != FieldInfoKind::Value)
            return table.Table->GetCell(index, column);
        // Writing what waits changes the store, not what this parser describes: a read
        // sees the same description whenever it comes.
        if (SummariesStale)
            const_cast<File__Base*>(this)->SettleBeforeRead(kind, index);
        const StreamFieldValues& values = (*StreamValues)[kind][position];
        return index < values.size() ? values[index] : SharedEmptyText();
    }
    const StreamExtraFields& extras = (*StreamExtras)[kind][position];
    return extras.GetCell(index - table.RowCount, column);
}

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
void File__Base::SettleBeforeRead(size_t, uint64_t) {}
void File__Base::ResetAfterSeek() {}
void File__Base::ParseBufferChunk() {}
void File__Base::PrepareStreamsForMerge() {}
void File__Base::ApplyOptionChange() {}

}  // namespace LumoraLib
