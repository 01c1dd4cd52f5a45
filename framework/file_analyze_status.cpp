// File__Analyze: parser status (accept, fill, finish, reject), jumps, distrust and the
// end of input.
#include "framework/file_analyze.h"

#include "engine/events.h"
#include "engine/file_config.h"
#include "engine/tables/generic_fields.h"
#include "util/saturating.h"

namespace LumoraLib {

namespace {

constexpr uint64_t kAll = ~static_cast<uint64_t>(0);

using WoxLib::SatAdd;

}  // namespace

void File__Analyze::MarkAccepted() {
    if (StatusBits[IsAccepted] || StatusBits[IsFinished]) return;
    StatusBits[IsAccepted] = true;
    if (CountStreamsOrFields(Stream_General, kAll) == 0) {
        AddStream(Stream_General, kAll);
        SetUpAcceptedStreams();
    }
    if (!IsNestedParser && PerFileConfig != nullptr) {
        const FormatAcceptedEvent event = MakeFormatAcceptedEvent(ParserLabel);
        PerFileConfig->DeliverEvent(&event, sizeof(event));
    }
}

void File__Analyze::MarkFilled() {
    if (!StatusBits[IsAccepted] || StatusBits[IsFilled] || StatusBits[IsFinished]) return;
    CompleteStreamFields();
    SettleStreamSummaries();
    StatusBits[IsFilled] = true;
    StatusBits[IsUpdated] = true;

    // A live input has no size to divide by: give the rate measured so far instead.
    if (TotalFileSize == kAll && CurrentTiming.PresentationTime != kAll &&
        FirstPresentationTime != kAll && CurrentTiming.PresentationTime > FirstPresentationTime &&
        CurrentStreamKind != Stream_General && CurrentStreamKind != Stream_None) {
        const uint64_t span = CurrentTiming.PresentationTime - FirstPresentationTime;
        const unsigned __int128 bits = static_cast<unsigned __int128>(BytesParsedTotal) * 8000000000u;
        const unsigned __int128 rate = bits / span;
        const uint64_t value = rate > kAll ? kAll : static_cast<uint64_t>(rate);
        FillNamedUInt64(CurrentStreamKind, 0, "BitRate_Instantaneous", value, false);
        SetExtraFieldOptions(CurrentStreamKind, 0, "BitRate_Instantaneous", u"N NI");
    }
}

void File__Analyze::MarkFinished() {
    if (StatusBits[IsFinished]) return;
    if (StatusBits[IsAccepted]) {
        MarkFilled();
        FinalizeStreamFields();
        if (StatusBits[IsUpdated]) {
            RunUpdate();
            if (IsNestedParser) StatusBits[IsUpdated] = true;
        }
        SettleStreamSummaries();
        FinishCommon();
        SettleStreamSummaries();
    }
    StatusBits[IsFinished] = true;

    if (ParseSpeedSetting == 1.0f && IsElementaryInput && BytesParsedTotal != 0) {
        if (CurrentStreamKind == Stream_Text) CurrentStreamKind = Stream_Video;
        // A size the parser gave stands: it knows what of the bytes was its stream (tags
        // and headers around it are not).
        if (CurrentStreamKind < Stream_Max && GetFieldByName(CurrentStreamKind, 0, "StreamSize").empty()) {
            FillNamedUInt64(CurrentStreamKind, 0, "StreamSize", BytesParsedTotal, true);
        }
    }
}

void File__Analyze::FinishEarlyIfQuick() {
    if (StatusBits[IsFinished] || NeverStopEarly) return;
    if (!StatusBits[IsFilled]) MarkFilled();
    if (ParseSpeedSetting != 1.0f) MarkFinished();
}

void File__Analyze::Reject() {
    StatusBits[IsAccepted] = false;
    StatusBits[IsFinished] = true;
    ClearAllStreams();
}

void File__Analyze::RunUpdate() {
    SettleStreamSummaries();
    RefreshStreamFields();
    SettleStreamSummaries();
    StatusBits[IsUpdated] = false;
    StatusBits &= ParserStatus(0xFFFFu);
}

void File__Analyze::RequestSeek(uint64_t fileOffset) {
    if (!StatusBits[IsAccepted]) {
        Reject();
        return;
    }
    if (IsNestedParser && ParseSpeedSetting == 1.0f) return;
    if (fileOffset == TotalFileSize) {
        if (!SavedCodes.empty()) RestoreElementPath();
        if (SeekTarget == kAll) FinishEarlyIfQuick();
        return;
    }
    if (NeverStopEarly || IsNestedParser) return;
    SeekTarget = fileOffset;
}

void File__Analyze::DistrustElement() {
    ElementCursor = ElementLength;
    DetachBitReaders();
    ElementLevelRecord& level = CurrentLevel();
    if (!level.Distrusted) {
        if (!level.CompleteInBuffer) {
            // The bytes are missing, not wrong: the element waits for more data.
            level.CutByBufferEnd = true;
            return;
        }
        level.Distrusted = true;
        SyncFound = false;
        if (!StatusBits[IsFilled] && TrustCounter != 0) --TrustCounter;
    }
    // An accepted parser keeps what it found: a run of damaged elements (a damaged start
    // of a tape) is skipped element by element instead of wiping the description.
    if (TrustCounter == 0 && !StatusBits[IsAccepted]) Reject();
}

void File__Analyze::DistrustCompleteElement() {
    ElementLevelRecord& level = CurrentLevel();
    level.CutByBufferEnd = false;
    level.CompleteInBuffer = true;
    DistrustElement();
}

void File__Analyze::DropSyncAfterSeek() {
    StatusBits[IsFinished] = false;
    FrameNumber = PendingFrameNumber;
    PendingFrameNumber = kAll;
    CurrentTiming.Clear();
    ParkedTiming.Clear();
    NextTiming.Clear();
    PresentationTimeEnd = 0;
    if (SyncFound) {
        // Durations measured before the jump no longer hold. Menu streams keep theirs.
        for (int kind = Stream_General; kind <= Stream_Image; ++kind) {
            const int64_t index = FindGenericFieldIndex(static_cast<size_t>(kind), Generic_Duration);
            if (index < 0) continue;
            const uint64_t count = CountStreamsOrFields(static_cast<StreamKind>(kind), kAll);
            for (uint64_t pos = 0; pos < count; ++pos) {
                ClearField(static_cast<StreamKind>(kind), pos, static_cast<uint64_t>(index));
            }
        }
    }
    if (!(NeedsSync && FirstSyncOffset == kAll)) {
        SyncFound = false;
        ResetAfterSeek();
    }
    ReleaseBuffer();
}

void File__Analyze::FinalizeInput() {
    if (TotalFileSize == kAll) {
        TotalFileSize = SatAdd(BufferFileOffset, BufferLength);
        FeedBuffer(nullptr, 0);
    }
    CloseAllElementLevels();
    MarkFilled();
    MarkFinished();
    ReleaseBuffer();
    if (StatusBits[IsAccepted] && PerFileConfig != nullptr) {
        const ValueEvent event = MakeValueEvent(EventHeaderCode::ParseEnd, BytesParsedTotal);
        PerFileConfig->DeliverEvent(&event, sizeof(event));
    }
}

void File__Analyze::FinishSubParserAtEnd(File__Analyze* subParser) {
    if (subParser == nullptr) return;
    if (SatAdd(SatAdd(BufferFileOffset, BufferCursor), ElementLength) >= TotalFileSize) {
        ElementLength = 0;
        subParser->BufferCursor = subParser->TotalFileSize >= subParser->BufferFileOffset
                                      ? subParser->TotalFileSize - subParser->BufferFileOffset
                                      : 0;
    }
    subParser->MarkFinished();
}

void File__Analyze::SetExtraFieldOptions(StreamKind kind, uint64_t position, const char* name,
                                         const char16_t* options) {
    if (StreamExtras == nullptr || kind >= Stream_Max) return;
    std::vector<StreamExtraFields>& streams = (*StreamExtras)[kind];
    if (position >= streams.size()) return;
    StreamExtraFields& extras = streams[position];
    const size_t row = extras.FindRow(WideText::FromUtf8(name), 0);
    if (row == StreamExtraFields::npos) return;
    extras.AccessCell(row, static_cast<size_t>(FieldInfoKind::Options)) = options;
}

// FinishCommon, the derived-field pass, lives with the stream-finishing rules
// (framework/finish_streams.cpp).

}  // namespace LumoraLib
