// File_MpegTs: recognition, packet sync, packet headers with their PCRs, and the packet walk.
#include "parsers/mpegsys/file_mpegts.h"

#include <algorithm>
#include <cstring>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "parsers/mpegsys/file_mpeg_psi.h"
#include "parsers/mpegsys/file_mpegps.h"
#include "parsers/mpegsys/mpeg_descriptor_names.h"
#include "parsers/mpegsys/mpeg_stream_types.h"
#include "util/saturating.h"

namespace LumoraLib {

namespace {

constexpr uint64_t kAll = ~static_cast<uint64_t>(0);
constexpr uint8_t kSyncByte = 0x47;

using WoxLib::SatAdd;

// PCRs on one PID, the later one possibly after a wrap of the clock.
uint64_t PcrSpan(uint64_t first, uint64_t later) {
    return later >= first ? later - first : later + File_MpegTs::kPcrWrap - first;
}

}  // namespace

File_MpegTs::File_MpegTs() {
    ParserLabel = u"MpegTs";
    StreamIdPath.Widths[0] = 4;
    StreamIdPath.ParserIds[0] = 1;

    NeedsSync = true;
    SyncGiveUpOffset = kGiveUpOffset;
    SyncSearchLimit = kAll;
    TrustScale = 2;

    LibraryConfig& config = LibraryConfig::Instance();
    uint64_t scanDuration;
    {
        WoxLib::SectionLockScope lock(config.Lock());
        BeginScanLimit = config.GetMpegTsMaximumOffset();
        scanDuration = config.GetMpegTsMaximumScanDuration();
        ForceStreamDisplay = config.GetMpegTsForceStreamDisplay();
    }
    EndScanSize = kEndScanSize;
    AtFileBeginning = true;
    // Nanoseconds to 27 MHz ticks; a duration too large for that is no limit at all.
    if (ParseSpeedSetting >= 0.8f || scanDuration > kAll / 27) {
        MaxScanDurationTicks = kAll;
    } else {
        MaxScanDurationTicks = scanDuration * 27 / 1000;
    }
}

File_MpegTs::~File_MpegTs() = default;

// ---- File header ----

bool File_MpegTs::CheckLeadingSignature() {
    const uint64_t available = BufferCursor < BufferLength ? BufferLength - BufferCursor : 0;
    if (BufferData == nullptr || available < 8) return false;
    if (std::memcmp(BufferData + BufferCursor, "DLG V1.0", 8) == 0) {
        Reject();
        return true;
    }
    // An executable's symbol tables can hold a sync byte at a packet stride by chance.
    if (std::memcmp(BufferData + BufferCursor, "\x7F" "ELF", 4) == 0) {
        Reject();
        return true;
    }
    if (PacketPrefixSize > kMaxPacketExtraSize || PacketSuffixSize > kMaxPacketExtraSize) {
        // A layout no creator asks for: refuse rather than compute with it.
        Reject();
        return true;
    }
    PacketSize = kPacketBodySize + PacketPrefixSize + PacketSuffixSize;
    ApplyOptionChange();
    return true;
}

void File_MpegTs::SetUpAcceptedStreams() {
    const char16_t* format = PacketPrefixSize != 0   ? u"BDAV"
                             : PacketSuffixSize != 0 ? u"MPEG-TS 188+16"
                                                     : u"MPEG-TS";
    FillFieldByName(Stream_General, 0, "Format", format, true);
}

// ---- Sync ----

bool File_MpegTs::FindSync() {
    const uint64_t p = PacketSize;
    const uint64_t h = PacketPrefixSize;
    const uint8_t* bytes = BufferData;
    const uint64_t length = bytes != nullptr ? BufferLength : 0;
    // Bytes from a candidate's start to just past the sync byte of its eighth packet.
    const uint64_t span = 7 * p + h + 1;
    uint64_t c = BufferCursor < length ? BufferCursor : length;

    while (length >= span && c <= length - span) {
        bool found = true;
        for (uint64_t k = 0; k < 8; ++k) {
            if (bytes[c + k * p + h] != kSyncByte) {
                found = false;
                break;
            }
        }
        if (found) break;
        ++c;
        while (c + h + 1 <= length && bytes[c + h] != kSyncByte) ++c;
    }
    BufferCursor = c;
    if (length < span || c > length - span) return false;  // wait for more data

    SyncFound = true;
    if (!StatusBits[IsAccepted]) MarkAccepted();
    return true;
}

void File_MpegTs::InitAfterFirstSync() {
    Multiplex = std::make_unique<MpegTsMultiplexState>();
    Multiplex->CreateStreams();

    // The program association and conditional access tables are looked for from the start.
    for (uint16_t pid : {uint16_t{0x0000}, uint16_t{0x0001}}) {
        MpegTsStream& stream = *Multiplex->Streams[pid];
        stream.Kind = 2;
        stream.SetSearchingPayloadStart(true);
        stream.AddTableFilter(static_cast<uint8_t>(pid)).AcceptAnyExtension = true;
    }

    // How much of the start to scan before jumping to the end, and how much of the end.
    const uint64_t limit = LibraryConfig::Instance().GetMpegTsMaximumOffset();
    FullBeginScanLimit = limit;
    FullEndScanSize = kEndScanSize;
    const uint64_t limitPlusEnd = limit + kEndScanSize;  // modulo 2^64 on purpose
    if (!(limit != kAll && limitPlusEnd < TotalFileSize)) {
        if (limitPlusEnd > TotalFileSize || TotalFileSize < kEndScanSize) {
            // The two scans would meet: read everything once.
            FullBeginScanLimit = TotalFileSize;
            FullEndScanSize = 0;
        } else {
            FullBeginScanLimit = TotalFileSize - kEndScanSize;
        }
    }
    BeginScanLimit = FullBeginScanLimit;
    EndScanSize = FullEndScanSize;
    if (limit != kAll && SatAdd(limit, kFirstEndScanSpan) < TotalFileSize) {
        // The end scan, which first reads much less than its largest span, is worth a jump
        // as soon as its first span lies after the begin scan; it never reads back into it.
        BeginScanLimit = limit;
        EndScanSize = std::min(kEndScanSize, TotalFileSize - limit);
    }

    TraceFirstTimeSectionOnly = LibraryConfig::Instance().GetTraceTimeSectionOnlyFirstOccurrence();
    ApplyOptionChange();
}

// ---- The packet walk ----

uint64_t File_MpegTs::ReadPcr(const uint8_t* packet) {
    const uint64_t base = ((static_cast<uint64_t>(packet[6]) << 25) | (static_cast<uint64_t>(packet[7]) << 17) |
                           (static_cast<uint64_t>(packet[8]) << 9) | (static_cast<uint64_t>(packet[9]) << 1) |
                           (packet[10] >> 7));
    const uint64_t extension = (static_cast<uint64_t>(packet[10] & 0x01) << 8) | packet[11];
    return base * 300 + extension;
}

void File_MpegTs::ApplyPcr(MpegTsStream& stream, uint64_t pcr) {
    const uint64_t position = SatAdd(BufferFileOffset, BufferCursor);
    const uint64_t streamPosition = position > BytesBeforeFirstSync ? position - BytesBeforeFirstSync : 0;

    if (stream.SearchingLastPcr && (!stream.SearchingEndTimeStamp || stream.IsPcrPid)) {
        stream.LastPcr = pcr;
        stream.LastPcrOffset = position;
        stream.PcrUpdated = true;
        StatusBits[IsUpdated] = true;
        StatusBits[16] = true;
    }
    if (stream.SearchingFirstPcr) {
        stream.FirstPcr = pcr;
        stream.LastPcr = pcr;
        stream.FirstPcrOffset = position;
        stream.LastPcrOffset = position;
        stream.PcrUpdated = true;
        stream.SetSearchingFirstPcr(false);
        stream.SetSearchingLastPcr(true);
        if (Multiplex) ++Multiplex->PcrPidCount;
        StatusBits[IsUpdated] = true;
        StatusBits[16] = true;
    }
    if (!stream.ScanDurationReached && stream.FirstPcr != kAll && streamPosition < TotalFileSize / 2 + TotalFileSize % 2 &&
        PcrSpan(stream.FirstPcr, pcr) > MaxScanDurationTicks) {
        stream.ScanDurationReached = true;
        if (Multiplex) {
            MpegTsMultiplexState& mux = *Multiplex;
            ++mux.PcrPidsAtDurationCount;
            // Every PCR PID has been followed long enough: the start scan may end here.
            if ((mux.PendingStreamCount != 0 || !ServiceInformationDone()) && mux.PcrPidCount != 0 &&
                mux.PcrPidCount == mux.PcrPidsAtDurationCount) {
                BeginScanLimit = streamPosition;
                EndScanSize = streamPosition;
                DurationEndedBeginScan = true;
            }
        }
    }
}

int File_MpegTs::TestSectionStart(MpegTsStream& stream, const uint8_t* packet) {
    uint64_t offset = 4;
    if (packet[3] & 0x20) offset += static_cast<uint64_t>(packet[4]) + 1;
    if (offset >= kPacketBodySize) return 1;
    offset += static_cast<uint64_t>(packet[offset]) + 1;  // pointer_field
    if (offset >= kPacketBodySize) return 1;

    const uint8_t tableId = packet[offset];
    if (tableId == 0xCD) return 1;
    MpegTsTableFilter* filter = stream.FindTableFilter(tableId);
    if (filter == nullptr) return 0;
    // Without the long section header in this packet the table parser decides.
    if (offset + 8 >= kPacketBodySize || !(packet[offset + 1] & 0x80)) return 1;

    const uint16_t extension = static_cast<uint16_t>((packet[offset + 3] << 8) | packet[offset + 4]);
    const uint8_t version = (packet[offset + 5] >> 1) & 0x1F;
    const uint8_t sectionNumber = packet[offset + 6];
    auto found = filter->Extensions.find(extension);
    if (found == filter->Extensions.end()) {
        if (!filter->AcceptAnyExtension) return 0;
        MpegTsSectionRecord& record = filter->Extensions[extension];
        record.Version = version;
        record.SectionsSeen.set(sectionNumber);
        return 1;
    }
    MpegTsSectionRecord& record = found->second;
    if (record.Version == version) {
        if (!record.SectionsSeen.test(sectionNumber)) {
            record.SectionsSeen.set(sectionNumber);
            return 1;
        }
        // A repeat: nothing new to parse. A service description's repeat shows its cycle passed.
        if (tableId == 0x42 || tableId == 0x46) {
            Multiplex->NoteRepeatedSection(CurrentPid, tableId, extension, version, sectionNumber);
        }
        // A program map repeating while others are still awaited: the service-information
        // PIDs are searched meanwhile.
        if (tableId == 0x02) {
            const MpegTsTransportStream* current = Multiplex->FindTransportStream(Multiplex->TransportStreamId);
            // No program association yet counts as maps still awaited.
            if (current == nullptr || current->PendingPmtCount != 0) Multiplex->OpenServiceInformationPids();
        }
        return 0;
    }
    if (record.Version != 0xFF && TraceFirstTimeSectionOnly) return -1;
    record.Version = version;
    record.SectionsSeen.reset();
    record.SectionsSeen.set(sectionNumber);
    return 1;
}

bool File_MpegTs::ConfirmSync() {
    if (!Multiplex) return true;
    const uint64_t p = PacketSize;
    const uint64_t h = PacketPrefixSize;
    MpegTsMultiplexState& mux = *Multiplex;

    while (BufferData != nullptr && BufferCursor <= BufferLength && BufferLength - BufferCursor >= p) {
        const uint8_t* packet = BufferData + BufferCursor + h;
        if (packet[0] != kSyncByte) {
            // Sync lost: search again from this packet right away, so that the rest of
            // this buffer is walked now and not left behind when it is the last one.
            SyncFound = false;
            if (!FindSync()) return false;
            continue;
        }

        CurrentPid = static_cast<uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]);
        MpegTsStream& stream = *mux.Streams[CurrentPid];
        if (stream.Searching) {
            CurrentPayloadUnitStart = (packet[1] & 0x40) != 0;
            if (CurrentPayloadUnitStart && stream.SearchingPayloadStart) {
                if (stream.Kind != 2) return true;
                const int verdict = TestSectionStart(stream, packet);
                // A table the trace follows only once is passed over like a repeat: stopping
                // the walk here would stop it for good.
                if (verdict > 0) return true;
            }
            if (stream.SearchingPayload || stream.SearchingStartTimeStamp || stream.SearchingEndTimeStamp) return true;
            if ((stream.SearchingFirstPcr || stream.SearchingLastPcr) && (packet[3] & 0x20) && packet[4] >= 7 &&
                (packet[5] & 0x10)) {
                ApplyPcr(stream, ReadPcr(packet));
            }
        }
        if (stream.Duplicate) WriteDuplicatePacket(BufferData + BufferCursor, p);
        BufferCursor += p;
    }
    return false;
}

// ---- One packet ----

void File_MpegTs::ReadElementHeader() {
    if (BufferData == nullptr || BufferCursor > BufferLength || BufferLength - BufferCursor < PacketSize ||
        ElementLength < PacketSize) {
        DistrustElement();
        return;
    }
    const uint8_t* packet = BufferData + BufferCursor + PacketPrefixSize;
    CurrentPid = static_cast<uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]);
    CurrentPayloadUnitStart = (packet[1] & 0x40) != 0;
    CurrentScrambling = packet[3] & 0xC0;
    if (ElementDepth != 0) ElementStack[ElementDepth - 1].Code = CurrentPid;
    ElementCursor = PacketPrefixSize + 4;

    MpegTsStream* stream = Multiplex ? Multiplex->Streams[CurrentPid].get() : nullptr;
    if (packet[3] & 0x20) {
        uint64_t length = packet[4];
        if (length > 183) length = 183;
        // A PCR needs the flags byte and its 6 bytes inside the adaptation field.
        if (length >= 7 && (packet[5] & 0x10) && stream != nullptr) ApplyPcr(*stream, ReadPcr(packet));
        ElementCursor += length + 1;
    }
    if ((packet[3] & 0x10) && CurrentScrambling != 0 && stream != nullptr) ++stream->ScrambledBalance;
    SetElementLength(PacketSize);
}

void File_MpegTs::Request(int bit) {
    StatusBits[bit] = true;
    StatusBits[IsUpdated] = true;
}

void File_MpegTs::ReadElementBody() {
    if (!Multiplex) return;
    MpegTsStream& stream = *Multiplex->Streams[CurrentPid];
    // The bytes after the packet are never routed.
    const uint64_t fullLength = ElementLength;
    if (PacketSuffixSize != 0 && ElementLength >= PacketSuffixSize) ElementLength -= PacketSuffixSize;
    // The body starts after the packet header: the packet begins HeaderLength bytes before.
    if (stream.Duplicate && BufferData != nullptr && HeaderLength <= BufferCursor &&
        BufferCursor - HeaderLength + PacketSize <= BufferLength) {
        WriteDuplicatePacket(BufferData + BufferCursor - HeaderLength, PacketSize);
    }
    if (stream.SearchingPayloadStart || stream.SearchingPayload || stream.SearchingStartTimeStamp ||
        stream.SearchingEndTimeStamp) {
        if (stream.Kind == 1) {
            RoutePesPacket(stream);
        } else if (stream.Kind == 2) {
            RouteTablePacket(stream);
        }
    }
    ElementLength = fullLength;
    ElementCursor = ElementLength;
}

void File_MpegTs::RoutePesPacket(MpegTsStream& stream) {
    MpegTsMultiplexState& mux = *Multiplex;
    if (!stream.PayloadSeen) {
        stream.PayloadSeen = true;
        if (MpegTsTransportStream* current = CurrentTransportStream()) {
            for (uint16_t number : stream.ProgramNumbers) {
                auto program = current->Programs.find(number);
                if (program != current->Programs.end() && !program->second.HasPayload) {
                    program->second.HasPayload = true;
                    program->second.NeedsReport = true;
                }
            }
        }
        stream.NeedsReport = true;
        mux.PidsToDescribe.insert(CurrentPid);
        Request(19);
    }
    if (CurrentScrambling != 0) {
        stream.SetSearchingPayload(true);
        if (stream.ScrambledBalance > 16) {
            // Given up as encrypted.
            stream.SetSearchingPayloadStart(false);
            stream.SetSearchingPayload(false);
            stream.SetSearchingStartTimeStamp(false);
        }
        return;
    }
    if (stream.ScrambledBalance != 0) --stream.ScrambledBalance;
    if (!stream.Parser) {
        const bool trust = PerFileConfig == nullptr || PerFileConfig->GetMpegTsStreamTypeTrust();
        if (!CurrentPayloadUnitStart) return;
        const MpegTsProgram* program = nullptr;
        if (mux.HasPat && !stream.ProgramNumbers.empty()) program = mux.FindProgram(mux.TransportStreamId, stream.ProgramNumbers[0]);
        if (mux.HasPat) {
            const uint32_t registration = program != nullptr ? program->RegistrationFormatIdentifier : 0;
            if (StreamKindOfStreamType(stream.StreamType, registration) == Stream_None && stream.StreamType != 0x06 &&
                stream.StreamType <= 0x7F && StreamKindOfRegistration(registration) == Stream_None && trust) {
                // A stream type nobody can read: the PID is not waited for, but it stays a
                // stream of the kind its PES stream_id tells.
                KeepUnknownStreamType(stream);
                stream.SetSearchingPayloadStart(false);
                stream.SetSearchingPayload(false);
                stream.SetSearchingStartTimeStamp(false);
                stream.SetSearchingEndTimeStamp(false);
                stream.IsNoLongerPending = true;
                if (mux.PendingStreamCount > 0) --mux.PendingStreamCount;
                return;
            }
        }
        StartPesParser(stream, program, trust);
    }
    FeedPesParser(stream);
}

void File_MpegTs::KeepUnknownStreamType(MpegTsStream& stream) {
    const uint64_t start = BufferCursor + ElementCursor;
    if (BufferData == nullptr || stream.DescriptorStreamKind != Stream_None || ElementLength < ElementCursor + 4 ||
        start + 4 > BufferLength) {
        return;
    }
    const uint8_t* p = BufferData + start;
    if (p[0] != 0 || p[1] != 0 || p[2] != 1) return;
    if (p[3] >= 0xE0 && p[3] <= 0xEF) {
        stream.DescriptorStreamKind = Stream_Video;
    } else if (p[3] >= 0xC0 && p[3] <= 0xDF) {
        stream.DescriptorStreamKind = Stream_Audio;
    } else {
        return;
    }
    stream.UnknownStreamType = true;
    stream.Updated = true;
}

void File_MpegTs::StartPesParser(MpegTsStream& stream, const MpegTsProgram* program, bool trust) {
    auto pes = std::make_unique<File_MpegPs>();
    if (AtFileBeginning) stream.SetSearchingStartTimeStamp(true);
    pes->IsPesStream = true;
    pes->SearchingTimeStampStart = stream.SearchingStartTimeStamp;
    // 0xFF marks an unknown type or tag in the records; the PES parser knows them as 0.
    if (trust && stream.StreamType != 0xFF) pes->TsStreamType = stream.StreamType;
    if (stream.FormatDescriptorTag != 0xFF) pes->TsDescriptorTag = stream.FormatDescriptorTag;
    if (program != nullptr) pes->TsProgramFormatIdentifier = program->RegistrationFormatIdentifier;
    pes->TsFormatIdentifier = stream.RegistrationFormatIdentifier;
    pes->MpegVersion = 2;
    pes->NeverStopEarly = true;
    if (MpegTsTransportStream* current = CurrentTransportStream()) {
        auto sl = current->SlStreams.find(stream.EsId);
        if (stream.IsSlPacketized && sl != current->SlStreams.end()) {
            pes->TsSubParser = std::move(sl->second.Parser);
            pes->SlSettings = sl->second.Config;
        }
    }
    stream.SetSearchingPayload(true);
    StartSubParser(pes.get(), TotalFileSize);
    stream.Pes = pes.get();
    stream.Parser = std::move(pes);
}

void File_MpegTs::FeedPesParser(MpegTsStream& stream) {
    MpegTsMultiplexState& mux = *Multiplex;
    File_MpegPs* pes = stream.Pes;
    if (pes == nullptr) return;
    // A PES packet is only entered at its start.
    if (!pes->SyncFound && !CurrentPayloadUnitStart) return;
    const uint64_t start = BufferCursor + ElementCursor;
    const uint64_t size = ElementLength > ElementCursor ? ElementLength - ElementCursor : 0;
    if (BufferData == nullptr || start > BufferLength || size > BufferLength - start) return;
    if (stream.IsPcrPid) pes->CurrentTiming.ClockTime = stream.LastPcr == kAll ? kAll : stream.LastPcr * 1000 / 27;
    // Most packets of a PES PID only continue its packet: they skip the element loop's pass.
    if (CurrentPayloadUnitStart || !pes->ReadsPacketPayload() ||
        !FeedWholeChunkToSubParser(pes, BufferData + start, size)) {
        FeedSubParser(pes, BufferData + start, size);
    }
    ElementCursor = ElementLength;
    if (pes->CountsFramesRead && !KeepsFullSpans) KeepFullSpans();
    if (pes->StatusBits[IsUpdated]) {
        pes->StatusBits[IsUpdated] = false;
        stream.Updated = true;
        if (MpegTsTransportStream* current = CurrentTransportStream()) {
            for (uint16_t number : stream.ProgramNumbers) {
                auto program = current->Programs.find(number);
                if (program != current->Programs.end()) program->second.NeedsReport = true;
            }
        }
        Request(19);
    }
    if (SatAdd(BeginScanLimit, EndScanSize) > TotalFileSize && !stream.SearchingEndTimeStamp && pes->HasTimeStamps) {
        stream.SetSearchingStartTimeStamp(false);
        stream.SetSearchingEndTimeStamp(true);
    }
    if (pes->StatusBits[IsFilled] || pes->StatusBits[IsFinished]) {
        if ((stream.SearchingPayloadStart || stream.SearchingPayload) && ParseSpeedSetting < 1.0f && EndScanSize != 0) {
            stream.SetSearchingPayloadStart(false);
            stream.SetSearchingPayload(false);
            if (mux.PendingStreamCount != 0 && !stream.IsNoLongerPending) {
                stream.IsNoLongerPending = true;
                if (mux.PendingStreamCount > 0) --mux.PendingStreamCount;
            }
        }
        stream.SetSearchingStartTimeStamp(false);
    }
}

void File_MpegTs::RouteTablePacket(MpegTsStream& stream) {
    MpegTsMultiplexState& mux = *Multiplex;
    const uint64_t start = BufferCursor + ElementCursor;
    const uint64_t size = ElementLength > ElementCursor ? ElementLength - ElementCursor : 0;
    if (BufferData == nullptr || start > BufferLength || size > BufferLength - start) return;
    if (CurrentPayloadUnitStart && stream.Parser && size != 0) {
        // The bytes before the pointer_field's target end the section begun earlier.
        const uint64_t tail = std::min<uint64_t>(BufferData[start], size - 1);
        if (tail != 0) {
            File__Analyze& open = *stream.Parser;
            ElementCursor += 1;
            FeedSubParser(&open, BufferData + start + 1, tail);
            ElementCursor -= 1;
            if (open.StatusBits[IsFilled] || open.StatusBits[IsFinished]) ConcludeTable(stream);
        }
    }
    if (CurrentPayloadUnitStart) {
        auto table = std::make_unique<File_Mpeg_Psi>();
        table->Multiplex = &mux;
        table->Pid = CurrentPid;
        StartSubParser(table.get(), TotalFileSize);
        stream.Pes = nullptr;
        stream.Parser = std::move(table);
    } else if (!stream.Parser) {
        return;
    }
    File__Analyze& table = *stream.Parser;
    FeedSubParser(&table, BufferData + start, size);
    if (!table.StatusBits[IsFilled] && !table.StatusBits[IsFinished]) {
        stream.SetSearchingPayload(true);
        return;
    }
    ConcludeTable(stream);
}

void File_MpegTs::ConcludeTable(MpegTsStream& stream) {
    MpegTsMultiplexState& mux = *Multiplex;
    if (CurrentPid == 0 && !StatusBits[IsAccepted] && stream.Parser->StatusBits[IsAccepted]) MarkAccepted();
    stream.Pes = nullptr;
    stream.Parser.reset();
    stream.SetSearchingPayloadStart(true);
    stream.SetSearchingPayload(false);
    if (mux.MenusChanged || mux.ServicesChanged) Request(18);
    if (mux.DurationEndChanged) Request(17);
    if (CurrentPid == 0 || stream.FindTableFilter(0x02) != nullptr) {
        // New programs or streams: the description is filled again once they are shown.
        StatusBits[IsFilled] = false;
        Request(19);
        RemoveDroppedStreams();
    }
}

void File_MpegTs::ConcludeBufferPass() {
    if (!Multiplex || StatusBits[IsFinished]) return;
    if (StatusBits[IsFilled]) {
        if (!AtFileBeginning) ConcludeEndScan();
        return;
    }
    MpegTsMultiplexState& mux = *Multiplex;
    const uint64_t parsed = BytesParsedTotal > BytesBeforeFirstSync ? BytesParsedTotal - BytesBeforeFirstSync : 0;
    const MpegTsTransportStream* current = CurrentTransportStream();
    const bool allKnown = mux.PendingStreamCount == 0 && ServiceInformationDone() &&
                          (mux.NoPatMode || (mux.HasPat && current != nullptr && current->PendingPmtCount == 0));
    const bool limitReached = parsed >= BeginScanLimit && ParseSpeedSetting < 0.8f;
    const uint64_t bufferEnd = SatAdd(BufferFileOffset, BufferLength);
    if (!allKnown && !limitReached && bufferEnd < TotalFileSize) return;
    if (!mux.HasPat && !mux.NoPatMode) {
        RestartWithoutTables();
        return;
    }

    for (uint16_t pid : mux.PidsToDescribe) {
        MpegTsStream& stream = *mux.Streams[pid];
        if (stream.Parser) {
            stream.Parser->MarkFilled();
            stream.Parser->StatusBits[IsUpdated] = false;
            stream.Updated = true;
        }
        if (current == nullptr) continue;
        for (uint16_t number : stream.ProgramNumbers) {
            auto program = mux.TransportStreams[mux.TransportStreamId].Programs.find(number);
            if (program != mux.TransportStreams[mux.TransportStreamId].Programs.end()) program->second.NeedsReport = true;
        }
    }
    mux.PendingStreamCount = 0;
    mux.ServiceInformationAwaited = false;
    MarkFilled();
    if (PerFileConfig != nullptr && PerFileConfig->GetStopSubStreamAfterFilled()) {
        for (uint16_t pid : mux.PidsToDescribe) {
            mux.Streams[pid]->SetSearchingPayloadStart(false);
            mux.Streams[pid]->SetSearchingPayload(false);
        }
    }
    Request(19);
    const bool seekable = PerFileConfig == nullptr || PerFileConfig->GetIsSeekable();
    // A duplication target needs every packet: no jump then.
    // The jump is made while the first span of the end scan lies ahead: a begin scan that
    // ended past its limit by a read still has its end scan. It is made once: a table that
    // changes in the end scan fills the description again there, without a jump.
    // Where the full spans are kept the end scan reads its whole span at once, unless the
    // begin scan already went into it.
    uint64_t firstSpan = std::min(EndScanSize, kFirstEndScanSpan);
    if (KeepsFullSpans && EndScanSize <= TotalFileSize && bufferEnd < TotalFileSize - EndScanSize) firstSpan = EndScanSize;
    if (AtFileBeginning && ParseSpeedSetting < 1.0f && seekable && mux.DuplicateTargetsByText.empty() && EndScanSize != 0 &&
        TotalFileSize != kAll && EndScanSize <= TotalFileSize && bufferEnd < TotalFileSize - firstSpan) {
        EndScanSpan = firstSpan;
        RequestSeek(TotalFileSize - EndScanSpan);
        if (SeekTarget != kAll) {
            AtFileBeginning = false;
            PrepareEndScan();
        }
    }
}

bool File_MpegTs::ServiceInformationDone() const {
    // A read of the whole file waits for service information to the end, as it always did.
    const MpegTsMultiplexState& mux = *Multiplex;
    return !mux.ServiceInformationAwaited ||
           (ParseSpeedSetting < 1.0f && !KeepsFullSpans && mux.ServiceInformationComplete());
}

void File_MpegTs::KeepFullSpans() {
    // Only a quick read shortens its scans, and only the begin scan can still be given back
    // what it would have read.
    if (ParseSpeedSetting >= 1.0f || !AtFileBeginning || StatusBits[IsFilled]) return;
    KeepsFullSpans = true;
    if (!DurationEndedBeginScan) {
        BeginScanLimit = FullBeginScanLimit;
        EndScanSize = FullEndScanSize;
    }
}

void File_MpegTs::ConcludeEndScan() {
    const uint64_t bufferEnd = SatAdd(BufferFileOffset, BufferLength);
    if (SeekTarget != kAll || TotalFileSize == kAll || bufferEnd < TotalFileSize || EndScanSpan == 0 ||
        EndScanSpan >= EndScanSize || EndScanSize > TotalFileSize || EndScanFoundEverything()) {
        return;
    }
    // What was found is measured again over the longer span, as one read of it would.
    EndScanSpan = EndScanSpan > EndScanSize / 4 ? EndScanSize : EndScanSpan * 4;
    RequestSeek(TotalFileSize - EndScanSpan);
    if (SeekTarget != kAll) PrepareEndScan();
}

bool File_MpegTs::EndScanFoundEverything() const {
    for (const auto& record : Multiplex->Streams) {
        const MpegTsStream& stream = *record;
        // (A PID whose time stamps are searched keeps no last PCR unless it is a PCR PID.)
        if (stream.SearchingLastPcr && (!stream.SearchingEndTimeStamp || stream.IsPcrPid) && stream.LastPcr == kAll) {
            return false;
        }
        if (stream.Kind == 1 && stream.Pes != nullptr && stream.SearchingEndTimeStamp && !stream.Pes->HasEndTimeStamps()) {
            return false;
        }
    }
    return true;
}

void File_MpegTs::RestartWithoutTables() {
    MpegTsMultiplexState& mux = *Multiplex;
    // No table came: every ordinary PID is taken as an elementary stream and the input is
    // parsed again from its first byte, now reading PES packets.
    mux.CreateStreams();
    mux.PendingStreamCount = -1;
    mux.ServiceInformationAwaited = false;
    for (size_t pid = 0x20; pid < 0x1FFF; ++pid) {
        MpegTsStream& stream = *mux.Streams[pid];
        stream.Kind = 1;
        stream.SetSearchingPayloadStart(true);
        stream.SetSearchingFirstPcr(true);
        stream.SetSearchingStartTimeStamp(true);
    }
    mux.NoPatMode = true;
    FillFieldByName(Stream_General, 0, "Format_Profile", u"No PAT/PMT");
    BytesParsedTotal = 0;
    // An input that cannot jump back is read on from here: nothing is skipped, and what
    // passed before is not described.
    if (PerFileConfig != nullptr && !PerFileConfig->GetIsSeekable()) return;
    RequestSeek(0);
    if (SeekTarget != kAll) SyncFound = false;
}

void File_MpegTs::PrepareEndScan() {
    MpegTsMultiplexState& mux = *Multiplex;
    for (auto& record : mux.Streams) {
        MpegTsStream& stream = *record;
        stream.SetSearchingFirstPcr(false);
        stream.LastPcr = kAll;
        stream.LastPcrOffset = kAll;
        stream.PcrUpdated = false;
        stream.SetSearchingLastPcr(stream.FirstPcr != kAll);
        if (File_MpegPs* pes = stream.Kind == 1 ? stream.Pes : nullptr) {
            stream.SetSearchingStartTimeStamp(false);
            if (pes->HasTimeStamps) stream.SetSearchingEndTimeStamp(true);
            pes->DropSyncAfterSeek();
        }
    }
    mux.DurationEnd.clear();
    ClearFieldByName(Stream_General, 0, "Duration");
    ClearFieldByName(Stream_General, 0, "Duration_End");
    for (uint64_t menu = 0; menu < CountStreamsOrFields(Stream_Menu, kAll); ++menu) {
        ClearFieldByName(Stream_Menu, menu, "Duration");
    }
}

void File_MpegTs::RemoveDroppedStreams() {
    MpegTsMultiplexState& mux = *Multiplex;
    for (int kind = Stream_Video; kind <= Stream_Menu; ++kind) {
        std::vector<uint64_t>& positions = mux.StreamsToRemove[kind];
        if (positions.empty()) continue;
        std::sort(positions.begin(), positions.end());
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
        for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
            const uint64_t position = *it;
            const StreamKind streamKind = static_cast<StreamKind>(kind);
            if (position >= CountStreamsOrFields(streamKind, kAll)) continue;
            // Captions carried in a removed stream go with it.
            WoxLib::WideText prefix = GetFieldByName(streamKind, position, "ID");
            prefix += u'-';
            for (uint64_t text = CountStreamsOrFields(Stream_Text, kAll); text-- > 0;) {
                if (GetFieldByName(Stream_Text, text, "ID").rfind(prefix, 0) == 0) RemoveStream(Stream_Text, text);
            }
            RemoveStream(streamKind, position);
            // Later streams moved down by one.
            for (auto& record : mux.Streams) {
                if (record->StreamKind == kind && record->StreamPos != MpegTsStream::kNone && record->StreamPos > position) {
                    --record->StreamPos;
                }
            }
            if (kind == Stream_Menu) {
                if (position < mux.MenuOrder.size()) mux.MenuOrder.erase(mux.MenuOrder.begin() + static_cast<ptrdiff_t>(position));
                if (MpegTsTransportStream* current = CurrentTransportStream()) {
                    for (auto& entry : current->Programs) {
                        if (entry.second.MenuPos != MpegTsProgram::kNone && entry.second.MenuPos > position) --entry.second.MenuPos;
                    }
                }
            } else if (MpegTsTransportStream* current = CurrentTransportStream()) {
                for (auto& entry : current->Programs) entry.second.StreamsRemoved = true;
            }
        }
        positions.clear();
    }
    Request(19);
}

// ---- Constructor functions ----

File__Analyze* CreateFileMpegTs() { return new File_MpegTs(); }

File__Analyze* CreateFileMpegTsBdav() {
    File_MpegTs* parser = new File_MpegTs();
    parser->PacketPrefixSize = 4;
    return parser;
}

File__Analyze* CreateFileMpegTs188Plus16() {
    File_MpegTs* parser = new File_MpegTs();
    parser->PacketSuffixSize = 16;
    return parser;
}

}  // namespace LumoraLib
