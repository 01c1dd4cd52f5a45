// Merging streams: a container folds the description a sub-parser (or a nested analysis
// of a referenced file) made of a stream into its own. The sub-parser's values take
// over, but the container's own geometry, frame rate, delay and source stay in force
// when they differ; the sub-parser's differing values then go beside them into the
// "_Original" fields.
#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/library_config.h"
#include "engine/lumora_internal.h"
#include "framework/file_analyze.h"
#include "framework/finish_rules.h"

namespace LumoraLib {

using WoxLib::WideText;

namespace {

// Rows 0 to 7 (Count .. StreamOrder) describe the stream's place, not its content.
constexpr uint64_t kFirstContentRow = 8;

// The General fields that describe the receiving file itself.
const char* const kOwnFileFields[] = {
    "CompleteName",     "FolderName",       "FileName",         "FileExtension",
    "Format",           "Format/String",    "Format/Info",      "Format/Extensions",
    "Codec",            "Codec/String",     "Codec/Extensions", "FileSize",
    "FileSize/String",  "FileSize/String1", "FileSize/String2", "FileSize/String3",
    "FileSize/String4", "File_Created_Date", "File_Created_Date_Local", "File_Modified_Date",
    "File_Modified_Date_Local",
};

bool IsOwnFileField(const WideText& name) {
    for (const char* field : kOwnFileFields)
        if (name == WideText::FromUtf8(field))
            return true;
    return false;
}

// Fields whose receiving value stays in force, and where the other value then goes.
struct KeptField {
    const char* Name;
    const char* Original;
};
constexpr KeptField kGeometry[] = {
    {"Width", "Width_Original"},
    {"Height", "Height_Original"},
    {"PixelAspectRatio", "PixelAspectRatio_Original"},
    {"DisplayAspectRatio", "DisplayAspectRatio_Original"},
    {"FrameRate", "FrameRate_Original"},
    {"FrameRate_Mode", "FrameRate_Mode_Original"},
};
constexpr KeptField kDelay[] = {
    {"Delay", "Delay_Original"},
    {"Delay_Settings", "Delay_Original_Settings"},
    {"Delay_Source", "Delay_Original_Source"},
};
constexpr KeptField kSource[] = {
    {"Source", "Source_Original"},
    {"Source_Kind", "Source_Original_Kind"},
    {"Source_Info", "Source_Original_Info"},
};

// The kept fields in that order (0 .. 5 geometry, 6 .. 8 delay, 9 .. 11 source), each read
// by name through a row found once per kind.
constexpr size_t kKeptNames = std::size(kGeometry) + std::size(kDelay) + std::size(kSource);

const char* KeptName(size_t which) {
    if (which < std::size(kGeometry))
        return kGeometry[which].Name;
    which -= std::size(kGeometry);
    return which < std::size(kDelay) ? kDelay[which].Name : kSource[which - std::size(kDelay)].Name;
}

const std::array<std::unique_ptr<FinishRules::NamedField>, kKeptNames>& KeptFields() {
    static const std::array<std::unique_ptr<FinishRules::NamedField>, kKeptNames> fields = [] {
        std::array<std::unique_ptr<FinishRules::NamedField>, kKeptNames> made;
        for (size_t which = 0; which < kKeptNames; ++which)
            made[which] = std::make_unique<FinishRules::NamedField>(WideText::FromUtf8(KeptName(which)).c_str());
        return made;
    }();
    return fields;
}

}  // namespace

bool File__Analyze::MergeStream(File__Analyze* other, StreamKind kind, uint64_t sourcePosition,
                                uint64_t targetPosition, bool overwrite) {
    if (!StatusBits[IsAccepted] || other == nullptr || kind < Stream_General || kind >= Stream_Max ||
        other->StreamValues == nullptr || other->StreamExtras == nullptr ||
        sourcePosition >= other->StreamCountOf(kind) || targetPosition == kNone)
        return false;
    other->SettleStreamSummaries();
    while (targetPosition >= StreamCountOf(kind)) {
        if (AddStream(kind) == kNone)
            return false;
    }
    const uint64_t to = targetPosition;
    const auto& kept = KeptFields();
    // A copy: the fills below change the store.
    auto current = [&](size_t which) { return WideText(kept[which]->In(*this, kind, to)); };
    constexpr size_t G = 0, D = std::size(kGeometry), S = D + std::size(kDelay);  // first of each group
    auto store = [&](const char* name, const WideText& value) { FillFieldByName(kind, to, name, value, true); };

    // What this stream says of its geometry, delay and source before the copy.
    WideText savedGeometry[6];
    if (kind == Stream_Video)
        for (size_t i = 0; i < 6; ++i)
            savedGeometry[i] = current(G + i);

    WideText savedDelay[3];
    if (other->GetFieldByName(kind, sourcePosition, "Delay_Source") == u"Container") {
        // The sub-parser's delay is the container's own, reported back: it is the one in
        // force, and what this stream had is the original.
        store("Delay_Original", current(D));
        ClearFieldByName(kind, to, "Delay");
        store("Delay_Original_Source", current(D + 2));
        ClearFieldByName(kind, to, "Delay_Source");
        if (!other->GetField(kind, sourcePosition, GetKindTableInfo(kind).Format).empty()) {
            store("Delay_Original_Settings", current(D + 1));
            ClearFieldByName(kind, to, "Delay_Settings");
        }
    } else {
        for (size_t i = 0; i < 3; ++i)
            savedDelay[i] = current(D + i);
    }

    WideText savedSource[3];
    for (size_t i = 0; i < 3; ++i)
        savedSource[i] = current(S + i);

    // The copy, from the first content row on. Of the table rows, only those the other
    // stream has written can hold a value: they are listed first, as the fills below may
    // change the other store when it is ours too.
    const uint64_t rows = GetKindTableInfo(kind).RowCount;
    const uint64_t fields = other->CountStreamsOrFields(kind, sourcePosition);
    std::vector<uint64_t> written;
    (*other->StreamValues)[kind][sourcePosition].ForEachSet([&](size_t row, const WideText& text) {
        if (row >= kFirstContentRow && row < rows && !text.empty())
            written.push_back(row);
    });
    // The fills below write this parser's store only: a value of another store stays where
    // it is through them, and FillField takes its own copy. A value of this very store is
    // copied first, as the fills may move what the store's references point to.
    const bool sameStore = other->StreamValues == StreamValues;
    WideText copy;
    for (const uint64_t i : written) {
        const WideText& held = other->GetFieldRef(kind, sourcePosition, i);
        if (held.empty())
            continue;
        if (!overwrite && !GetFieldRef(kind, to, i).empty())
            continue;
        if (sameStore) {
            copy = held;
            FillField(kind, to, i, copy, true);
        } else {
            FillField(kind, to, i, held, true);
        }
    }
    for (uint64_t i = std::max(rows, kFirstContentRow); i < fields; ++i) {
        const WideText value = other->GetFieldRef(kind, sourcePosition, i);
        if (value.empty())
            continue;
        // An extra field is matched by its name: the two streams' extra rows need not
        // stand in the same order.
        const WideText name = other->GetFieldRef(kind, sourcePosition, i, FieldInfoKind::Name);
        const WideText options = other->GetFieldRef(kind, sourcePosition, i, FieldInfoKind::Options);
        const std::string nameBytes = name.EncodeUtf8();
        if (nameBytes.empty())
            continue;
        if (!overwrite && !GetFieldByName(kind, to, nameBytes.c_str()).empty())
            continue;
        FillFieldByName(kind, to, nameBytes.c_str(), value, true);
        if (StreamExtras != nullptr && to < (*StreamExtras)[kind].size()) {
            WideText storedName;
            storedName.AssignLocal(nameBytes.c_str());
            StreamExtraFields& extras = (*StreamExtras)[kind][to];
            const size_t row = extras.FindRow(storedName, 0);
            if (row != StreamExtraFields::npos)
                extras.AccessCell(row, static_cast<size_t>(FieldInfoKind::Options)) = options;
        }
    }

    // The container's geometry stays; the sub-parser's goes to the "_Original" fields.
    if (kind == Stream_Video) {
        // The aspect ratios as the copy left them: restoring the size below may derive
        // new ones.
        const WideText pixelRatio = current(G + 2);
        const WideText displayRatio = current(G + 3);
        for (size_t i = 0; i < 6; ++i) {
            const WideText now = i == 2 ? pixelRatio : i == 3 ? displayRatio : current(G + i);
            if (!savedGeometry[i].empty() && savedGeometry[i] != now) {
                store(kGeometry[i].Original, now);
                store(kGeometry[i].Name, savedGeometry[i]);
            }
        }
    }

    // A delay of another source than the sub-parser's stays, with its settings.
    if (!savedDelay[2].empty() && savedDelay[2] != current(D + 2)) {
        for (size_t i = 0; i < 3; ++i) {
            store(kDelay[i].Original, current(D + i));
            store(kDelay[i].Name, savedDelay[i]);
        }
    }

    if (!savedSource[0].empty() && savedSource[0] != current(S)) {
        for (size_t i = 0; i < 3; ++i) {
            store(kSource[i].Original, current(S + i));
            store(kSource[i].Name, savedSource[i]);
        }
    }

    FillUInt64(kind, to, GetKindTableInfo(kind).Count, CountStreamsOrFields(kind, to), 10, true);
    return true;
}

uint64_t File__Analyze::MergeAllStreams(File__Analyze* other) {
    if (other == nullptr)
        return 0;
    uint64_t visited = 0;
    for (int k = Stream_Video; k < Stream_Max; ++k) {
        const StreamKind kind = static_cast<StreamKind>(k);
        const uint64_t count = other->CountStreamsOrFields(kind);
        for (uint64_t j = 0; j < count; ++j) {
            ++visited;
            const uint64_t added = AddStream(kind);
            if (added != kNone)
                MergeStream(other, kind, j, added, true);
        }
    }
    return visited;
}

uint64_t File__Analyze::MergeFromEngine(Lumora_Internal* engine) {
    if (engine == nullptr)
        return 0;
    uint64_t total = 0;
    for (int k = Stream_General; k < Stream_Max; ++k) {
        const StreamKind kind = static_cast<StreamKind>(k);
        const uint64_t count = engine->CountStreamsOrFields(kind);
        total += count;
        for (uint64_t j = 0; j < count; ++j) {
            if (j >= StreamCountOf(kind) && AddStream(kind) == kNone)
                continue;
            const uint64_t fields = engine->CountStreamsOrFields(kind, j);
            for (uint64_t index = 0; index < fields; ++index) {
                const WideText name = engine->GetField(kind, j, index, FieldInfoKind::Name);
                if (kind == Stream_General && IsOwnFileField(name))
                    continue;
                const std::string nameBytes = name.EncodeUtf8();
                if (nameBytes.empty())
                    continue;
                // Empty values pass too: what the nested analysis left empty is empty here.
                FillFieldByName(kind, j, nameBytes.c_str(), engine->GetField(kind, j, index, FieldInfoKind::Value),
                                true);
            }
        }
    }
    return total;
}

bool File__Analyze::MergeVideoFieldsFromEngine(Lumora_Internal* engine) {
    if (engine == nullptr)
        return false;
    const uint64_t fields = engine->CountStreamsOrFields(Stream_Video, 0);
    for (uint64_t index = kFirstContentRow; index < fields; ++index) {
        const WideText value = engine->GetField(Stream_Video, 0, index, FieldInfoKind::Value);
        if (value.empty())
            continue;
        const std::string name = engine->GetField(Stream_Video, 0, index, FieldInfoKind::Name).EncodeUtf8();
        if (!name.empty())
            FillFieldByName(Stream_Video, 0, name.c_str(), value, true);
    }
    return true;
}

}  // namespace LumoraLib
