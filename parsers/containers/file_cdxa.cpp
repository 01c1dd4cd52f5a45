#include "parsers/containers/file_cdxa.h"

#include <cstring>
#include <iterator>

#include "engine/lumora_internal.h"
#include "engine/nested_open.h"
#include "util/saturating.h"

namespace LumoraLib {

namespace {

constexpr uint64_t kAll = ~static_cast<uint64_t>(0);
constexpr uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
// Three sectors in a row, plus the sync of the fourth: what sector sync is found on.
constexpr uint64_t kSyncProbe = 3 * File_Cdxa::kSectorSize + 12;

using WoxLib::SatAdd;
using WoxLib::SatMul;

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

bool IsSync(const uint8_t* p) { return std::memcmp(p, kSync, sizeof(kSync)) == 0; }

// The nested analysis is driven under this file's own per-file lock and under its own lock,
// in that order, so that nothing reaches either one while it is in an inconsistent state.
class NestedLock {
public:
    NestedLock(FileConfig* outer, Lumora_Internal& nested) : outer_(outer), nested_(nested) {
        if (outer_ != nullptr) outer_->Lock.Enter();
        nested_.Lock.Enter();
    }
    ~NestedLock() {
        nested_.Lock.Leave();
        if (outer_ != nullptr) outer_->Lock.Leave();
    }
    NestedLock(const NestedLock&) = delete;
    NestedLock& operator=(const NestedLock&) = delete;

private:
    FileConfig* outer_;
    Lumora_Internal& nested_;
};

}  // namespace

File__Analyze* CreateFileCdxa() { return new File_Cdxa(); }

File_Cdxa::File_Cdxa() {
    ParserLabel = u"CDXA";
    StreamIdPath.ParserIds[0] = 4;
    StreamIdPath.Widths[0] = 0;
    NeedsSync = true;
}

File_Cdxa::~File_Cdxa() {
    if (NestedEngine) {
        NestedLock lock(PerFileConfig, *NestedEngine);
        NestedEngine->DestroyParser();
    }
}

uint64_t File_Cdxa::InnerToOuterOffset(uint64_t inner) const {
    const uint64_t sector = inner / kUserDataSize;
    const uint64_t within = inner % kUserDataSize;
    return SatAdd(SatAdd(FirstSectorOffset, SatMul(sector, kSectorSize)), kSectorHeaderSize + within);
}

uint64_t File_Cdxa::OuterToInnerOffset(uint64_t outer) const {
    if (outer <= FirstSectorOffset) return 0;
    const uint64_t distance = outer - FirstSectorOffset;
    const uint64_t within = distance % kSectorSize;
    uint64_t inner = distance / kSectorSize * kUserDataSize;
    if (within > kSectorHeaderSize) inner += within - kSectorHeaderSize < kUserDataSize ? within - kSectorHeaderSize : kUserDataSize;
    return inner;
}

// ---- File header ----

bool File_Cdxa::CheckLeadingSignature() {
    if (BufferData == nullptr || BufferCursor > BufferLength || BufferLength - BufferCursor < kHeaderSize) return false;
    const uint8_t* p = BufferData + BufferCursor;
    const bool valid = std::memcmp(p, "RIFF", 4) == 0 && static_cast<uint64_t>(Le32(p + 4)) == Le32(p + 40) + 36ull &&
                       std::memcmp(p + 8, "CDXAfmt ", 8) == 0 && Le32(p + 16) == 16 && std::memcmp(p + 26, "XA", 2) == 0 &&
                       std::memcmp(p + 36, "data", 4) == 0;
    if (!valid) {
        Reject();
        return false;
    }
    return true;
}

void File_Cdxa::ReadLeadingHeader() {
    const uint64_t start = SatAdd(BufferFileOffset, BufferCursor);
    SkipBytes(kHeaderSize);
    if (!IsElementIntact()) return;
    // The track's content is analysed as a file below this one: a CD-XA track inside a
    // CD-XA track is refused beyond the depth any reference may reach.
    auto nested = std::make_unique<Lumora_Internal>();
    if (!NestedOpen(PerFileConfig, InputFileName).Enter(*nested)) {
        Reject();
        return;
    }
    MarkAccepted();
    FirstSectorOffset = SatAdd(start, kHeaderSize);
    NextSectorOffset = FirstSectorOffset;
    NextInnerOffset = 0;
    NestedEngine = std::move(nested);
    // Its description is kept after its input ends, until it is merged here.
    NestedEngine->SetOption(u"File_KeepInfo", u"1");
    // The inner input is the user data of every sector: 2324 bytes of each full sector, the
    // whole body of a shorter last one.
    uint64_t innerSize = kAll;
    if (TotalFileSize != kAll && TotalFileSize >= FirstSectorOffset) {
        const uint64_t sectors = (TotalFileSize - FirstSectorOffset) / kSectorSize;
        const uint64_t rest = (TotalFileSize - FirstSectorOffset) % kSectorSize;
        innerSize = sectors * kUserDataSize + (rest > kSectorHeaderSize ? rest - kSectorHeaderSize : 0);
    }
    NestedLock lock(PerFileConfig, *NestedEngine);
    NestedEngine->StartInput(innerSize, 0);
}

// ---- Sector sync ----

bool File_Cdxa::FindSync() {
    if (BufferData == nullptr) return false;
    uint64_t c = BufferCursor;
    while (BufferLength >= c && BufferLength - c >= kSyncProbe) {
        const uint8_t* p = BufferData + c;
        if (IsSync(p) && IsSync(p + kSectorSize) && IsSync(p + 2 * kSectorSize) && IsSync(p + 3 * kSectorSize)) {
            BufferCursor = c;
            SyncFound = true;
            return true;
        }
        ++c;
    }
    BufferCursor = c;
    return false;
}

bool File_Cdxa::ConfirmSync() {
    if (BufferData == nullptr || BufferCursor > BufferLength || BufferLength - BufferCursor < 12) return true;
    if (!IsSync(BufferData + BufferCursor)) {
        SyncFound = false;
        // The sector grid is lost: the next sector found starts a new place of the inner input.
        NextInnerOffset = kAll;
    }
    return true;
}

// ---- Sectors ----

void File_Cdxa::ReadElementHeader() {
    // Only the last sector of the file may be shorter.
    const uint64_t here = SatAdd(BufferFileOffset, BufferCursor);
    uint64_t length = kSectorSize;
    if (TotalFileSize != kAll && TotalFileSize > here && TotalFileSize - here < length) length = TotalFileSize - here;
    SkipBytes(kSectorHeaderSize);
    ElementStack[ElementDepth - 1].Code = 0;
    SetElementLength(length);
}

void File_Cdxa::ReadElementBody() {
    if (!NestedEngine) {
        Reject();
        return;
    }
    if (!ElementStack[ElementDepth].CompleteInBuffer) {
        // A sector cut by the end of the buffer: read when all of it is here.
        ElementStack[ElementDepth].CutByBufferEnd = true;
        return;
    }
    // The body is what follows the sector's 24-byte header.
    const uint64_t userStart = SatAdd(SatAdd(BufferFileOffset, BufferCursor), ElementCursor);
    const uint64_t sectorOffset = userStart >= HeaderLength ? userStart - HeaderLength : 0;
    const uint64_t body = ElementLength > ElementCursor ? ElementLength - ElementCursor : 0;
    // A full sector ends with its error-detection code; a shorter last one is passed whole.
    uint64_t size = body == kSectorSize - kSectorHeaderSize ? kUserDataSize : body;
    const uint8_t* data = BufferData + BufferCursor + ElementCursor;
    ElementCursor = ElementLength;
    if (size == 0) return;

    uint64_t inner = NextInnerOffset;
    bool moved = false;
    if (sectorOffset != NextSectorOffset || inner == kAll) {
        inner = OuterToInnerOffset(userStart);
        moved = true;
    }
    NextSectorOffset = SatAdd(userStart, body);
    if (PendingInnerTarget != kAll) {
        if (PendingInnerTarget >= SatAdd(inner, size)) {
            // Not there yet (a sector before the one wanted): nothing of it is fed.
            NextInnerOffset = kAll;
            return;
        }
        if (PendingInnerTarget > inner) {
            const uint64_t skip = PendingInnerTarget - inner;
            data += skip;
            size -= skip;
            inner = PendingInnerTarget;
        }
        PendingInnerTarget = kAll;
        moved = true;
    }
    NextInnerOffset = SatAdd(inner, size);

    uint64_t innerTarget = kAll;
    bool innerFilled = false;
    {
        NestedLock lock(PerFileConfig, *NestedEngine);
        if (moved) NestedEngine->StartInput(kAll, inner);
        NestedEngine->FeedInputChunk(data, size);
        innerTarget = NestedEngine->GetSeekRequest();
        innerFilled = NestedEngine->Parser != nullptr && NestedEngine->Parser->StatusBits[IsFilled];
        if (NestedEngine->Parser != nullptr && NestedEngine->Parser->StatusBits[IsFinished]) innerTarget = kAll;
    }

    if (innerTarget != kAll) {
        // The jump goes to the start of the sector that holds the wanted byte.
        PendingInnerTarget = innerTarget;
        uint64_t outer = InnerToOuterOffset(innerTarget);
        outer = outer - (outer - FirstSectorOffset) % kSectorSize;
        if (TotalFileSize != kAll && outer > TotalFileSize) outer = TotalFileSize;
        NextInnerOffset = kAll;
        RequestSeek(outer);
        return;
    }
    const uint64_t bufferEnd = SatAdd(BufferFileOffset, BufferLength);
    if (innerFilled && ParseSpeedSetting < 1.0f && TotalFileSize != kAll && bufferEnd < TotalFileSize / 2) {
        // Enough of the beginning is known: the same distance before the end is read next
        // (a whole read, as ParseSpeed 1 asks, passes over nothing).
        NextInnerOffset = kAll;
        RequestSeek(TotalFileSize - bufferEnd);
    }
}

// ---- Finish ----

void File_Cdxa::FinalizeStreamFields() {
    if (!NestedEngine) return;
    bool described = false;
    {
        NestedLock lock(PerFileConfig, *NestedEngine);
        File__Analyze* inner = NestedEngine->Parser.get();
        if (inner != nullptr && inner->StatusBits[IsAccepted]) {
            NestedEngine->FinalizeInput();
            inner = NestedEngine->Parser.get();
        }
        // A stream no parser recognised leaves the file named by its wrapper alone.
        if (inner != nullptr && inner->StatusBits[IsAccepted] && !inner->GetFieldByName(Stream_General, 0, "Format").empty()) {
            MergeAllStreams(inner);
            // The inner General stream describes the user data: this file keeps its own
            // name, size and dates.
            static const char* const kOwn[] = {"CompleteName", "FolderName", "FileName", "FileExtension", "FileSize",
                                               "File_Created_Date", "File_Created_Date_Local", "File_Modified_Date",
                                               "File_Modified_Date_Local"};
            WideText own[std::size(kOwn)];
            for (size_t i = 0; i < std::size(kOwn); ++i) own[i] = GetFieldByName(Stream_General, 0, kOwn[i]);
            MergeStream(inner, Stream_General, 0, 0, true);
            for (size_t i = 0; i < std::size(kOwn); ++i) {
                if (!own[i].empty()) FillFieldByName(Stream_General, 0, kOwn[i], own[i], true);
            }
            const WideText format = GetFieldByName(Stream_General, 0, "Format");
            FillFieldByName(Stream_General, 0, "Format", WideText(u"CDXA/") + format, true);
            // The durations stay: the nested analysis was given the size of the user data,
            // not of the sectors around it, so what it derived from sizes holds.
            described = true;
        }
    }
    if (!described) FillFieldByName(Stream_General, 0, "Format", u"CDXA");
    if (!InputFileName.empty()) {
        {
            NestedLock lock(PerFileConfig, *NestedEngine);
            NestedEngine->DestroyParser();
        }
        NestedEngine.reset();
    }
}

}  // namespace LumoraLib
