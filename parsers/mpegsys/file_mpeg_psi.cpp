// File_Mpeg_Psi: section framing, the CRC check, the dispatch on table_id, and the program
// association, program map and program stream map bodies with their bookkeeping of
// programs and PIDs.
#include "parsers/mpegsys/file_mpeg_psi.h"

#include <algorithm>
#include <array>
#include <set>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "engine/lumora_internal.h"
#include "parsers/mpegsys/file_mpeg_descriptors.h"
#include "util/folder_listing.h"

namespace LumoraLib {

namespace {

constexpr uint64_t kAll = ~static_cast<uint64_t>(0);
constexpr uint32_t kCuei = 0x43554549;  // SCTE 35 cueing
constexpr uint32_t kHdmv = 0x48444D56;  // Blu-ray

std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        table[i] = crc;
    }
    return table;
}

template <class List, class Value>
bool Contains(const List& list, const Value& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

template <class List, class Value>
void EraseAll(List& list, const Value& value) {
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

}  // namespace

uint32_t MpegSectionCrc32(const uint8_t* data, uint64_t size) {
    static const std::array<uint32_t, 256> table = MakeCrcTable();
    uint32_t crc = 0xFFFFFFFFu;
    for (uint64_t i = 0; i < size; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}

File_Mpeg_Psi::File_Mpeg_Psi() {
    ParserLabel = u"MpegPsi";
    ForceStreamDisplay = LibraryConfig::Instance().GetMpegTsForceStreamDisplay();
}

MpegTsStream* File_Mpeg_Psi::StreamOf(uint16_t pid) const {
    if (Multiplex == nullptr || pid >= Multiplex->Streams.size()) return nullptr;
    return Multiplex->Streams[pid].get();
}

// ---- Section framing ----

void File_Mpeg_Psi::ReadLeadingHeader() {
    if (!FromTransportStream) return;
    uint8_t pointer = 0;
    ReadUInt8(pointer);
    if (!IsElementIntact()) return;
    // The tail of a section begun in an earlier payload unit: passed over, never past
    // what was fed.
    const uint64_t left = ElementLength > ElementCursor ? ElementLength - ElementCursor : 0;
    ElementCursor += pointer < left ? pointer : left;
}

bool File_Mpeg_Psi::CanReadElementHeader() {
    if (BufferCursor == 0) return true;
    if (BufferData == nullptr || BufferCursor >= BufferLength) {
        TableId = 0;
        DistrustElement();
        return false;
    }
    TableId = BufferData[BufferCursor];
    if (TableId == 0xFF) {
        // Stuffing: the rest of the payload holds no section.
        MarkAccepted();
        MarkFilled();
        FinishEarlyIfQuick();
        return false;
    }
    return true;
}

void File_Mpeg_Psi::ReadElementHeader() {
    const uint64_t available = BufferCursor < BufferLength ? BufferLength - BufferCursor : 0;
    if (!FromTransportStream) {
        // A program_stream_map is the whole packet body; its CRC_32 is left out of the body.
        TableId = 0xFF;
        SectionSyntaxIndicator = false;
        if (available < 4) {
            DistrustElement();
            return;
        }
        ElementStack[ElementDepth - 1].Code = kAll;
        SetElementLength(available);
        return;
    }

    uint16_t lengthWord = 0;
    ReadUInt8(TableId);
    ReadUInt16BE(lengthWord);
    if (!IsElementIntact()) return;
    SectionSyntaxIndicator = (lengthWord & 0x8000) != 0;
    const uint64_t sectionLength = lengthWord & 0x0FFF;
    if (sectionLength < (SectionSyntaxIndicator ? 7u : 3u)) {
        Reject();
        return;
    }
    const uint64_t total = 3 + sectionLength;
    if (available >= total && (SectionSyntaxIndicator || TableId == 0xC1) &&
        MpegSectionCrc32(BufferData + BufferCursor, total) != 0) {
        Reject();
        return;
    }
    ElementStack[ElementDepth - 1].Code = TableId;
    SetElementLength(total);  // more than what is here: the section waits for the rest
}

void File_Mpeg_Psi::ReadElementBody() {
    if (StatusBits[IsFinished] && !StatusBits[IsAccepted]) return;  // rejected
    const bool programStreamMap = !FromTransportStream && CurrentElementCode == kAll;
    const bool hasCrc = programStreamMap || SectionSyntaxIndicator || TableId == 0xC1;
    if (hasCrc) {
        if (ElementLength < 4) {
            DistrustElement();
            return;
        }
        ElementLength -= 4;
    }
    if (SectionSyntaxIndicator) {
        uint8_t versionByte = 0;
        ReadUInt16BE(TableIdExtension);
        ReadUInt8(versionByte);
        VersionNumber = (versionByte >> 1) & 0x1F;
        CurrentNextIndicator = (versionByte & 0x01) != 0;
        SkipBytes(2);  // section_number, last_section_number: repeats are filtered by the feeder
    }

    if (!IsElementIntact()) {
        // A long header cut by its own section: there is no table to read.
    } else if (programStreamMap) {
        ParseProgramStreamMap();
    } else if (FromTransportStream) {
        switch (TableId) {
            case 0x00:
                ParseProgramAssociation();
                break;
            case 0x01:
            case 0x03:
                if (ElementCursor < ElementLength) {
                    DescriptorsLength = static_cast<uint16_t>(std::min<uint64_t>(ElementLength - ElementCursor, 0xFFFF));
                    RunDescriptorLoop();
                }
                break;
            case 0x02:
                ParseProgramMap();
                break;
            default:
                // Service-information tables and everything else: passed over.
                break;
        }
    }

    if (hasCrc) ElementLength += 4;
    ElementCursor = ElementLength;
    if (Multiplex != nullptr && TableId >= 0x40 && Multiplex->PendingStreamCount > 0) {
        Multiplex->PendingStreamCount = -1;
    }
    if (BufferCursor + ElementLength == BufferLength) {
        MarkAccepted();
        MarkFilled();
        FinishEarlyIfQuick();
    }
}

void File_Mpeg_Psi::RunDescriptorLoop() {
    const uint64_t length = DescriptorsLength;
    if (length != 0) {
        const uint64_t start = BufferCursor + ElementCursor;
        if (ElementCursor > ElementLength || length > ElementLength - ElementCursor || start > BufferLength ||
            length > BufferLength - start) {
            DistrustElement();
        } else {
            File_Mpeg_Descriptors loop;
            loop.Multiplex = Multiplex;
            loop.LoopTransportStreamId = LoopTransportStreamId;
            loop.Pid = Pid;
            loop.TableId = TableId;
            loop.TableIdExtension = TableIdExtension;
            loop.ElementaryPid = ElementaryPid;
            loop.ProgramNumber = ProgramNumber;
            loop.StreamType = StreamType;
            loop.EventId = EventId;
            loop.InElementaryStreamLoop = InElementaryStreamLoop;
            loop.InProgramLoop = InProgramLoop;
            loop.InEventLoop = InEventLoop;
            StartSubParser(&loop, TotalFileSize);
            FeedSubParser(&loop, BufferData + start, length);
            ElementCursor += length;
        }
    }
    // A flag left over from a loop of length 0 would describe the next, unrelated loop.
    InElementaryStreamLoop = false;
    InProgramLoop = false;
    InEventLoop = false;
}

// ---- Bookkeeping ----

void File_Mpeg_Psi::CountStream() {
    if (Multiplex->PendingStreamCount == -1) Multiplex->PendingStreamCount = 0;
    ++Multiplex->PendingStreamCount;
}

void File_Mpeg_Psi::UncountStream(const MpegTsStream& stream) {
    if (Multiplex->PendingStreamCount > 0 && !stream.IsNoLongerPending) --Multiplex->PendingStreamCount;
}

void File_Mpeg_Psi::ResetStream(uint16_t pid, bool queueOutputRemoval) {
    std::unique_ptr<MpegTsStream>& slot = Multiplex->Streams[pid];
    if (queueOutputRemoval && slot->StreamKind >= 0 && slot->StreamKind < Stream_Max &&
        slot->StreamPos != MpegTsStream::kNone) {
        Multiplex->StreamsToRemove[slot->StreamKind].push_back(slot->StreamPos);
    }
    // The programs that use the PID still use it under its new record.
    std::vector<uint16_t> programs = std::move(slot->ProgramNumbers);
    slot = std::make_unique<MpegTsStream>();
    slot->ProgramNumbers = std::move(programs);
}

// ---- Program association ----

void File_Mpeg_Psi::ParseProgramAssociation() {
    if (Multiplex == nullptr) return;
    MpegTsMultiplexState& mux = *Multiplex;
    if (!mux.HasPat || mux.TransportStreamId != TableIdExtension) {
        // Another transport stream: the programs of the old one are gone.
        if (MpegTsTransportStream* old = mux.FindTransportStream(mux.TransportStreamId)) {
            while (!old->Programs.empty()) {
                ProgramNumber = old->Programs.begin()->first;
                RemoveProgram();
            }
        }
        mux.TransportStreamId = TableIdExtension;
        mux.HasPat = true;
    }
    MpegTsTransportStream& current = mux.TransportStreams[TableIdExtension];
    if (current.PendingPmtCount == -1) current.PendingPmtCount = 0;

    std::set<uint16_t> unconfirmed;
    for (const auto& entry : current.Programs) unconfirmed.insert(entry.first);

    if (MpegTsTableFilter* filter = mux.Streams.empty() ? nullptr : mux.Streams[0]->FindTableFilter(0x00)) {
        for (auto it = filter->Extensions.begin(); it != filter->Extensions.end();) {
            it = it->first != TableIdExtension ? filter->Extensions.erase(it) : std::next(it);
        }
    }

    while (ElementCursor < ElementLength) {
        uint16_t pidWord = 0;
        ReadUInt16BE(ProgramNumber);
        ReadUInt16BE(pidWord);
        if (!IsElementIntact()) break;
        ElementaryPid = pidWord & 0x1FFF;
        if (ElementaryPid != 0 && (PerFileConfig == nullptr || PerFileConfig->IsStreamIdWanted(ProgramNumber))) {
            RegisterAssociationEntry();
            unconfirmed.erase(ProgramNumber);
        }
    }
    if (!IsElementIntact()) return;
    for (uint16_t program : unconfirmed) {
        ProgramNumber = program;
        RemoveProgram();
    }
}

void File_Mpeg_Psi::RegisterAssociationEntry() {
    MpegTsStream* stream = StreamOf(ElementaryPid);
    if (stream == nullptr) return;
    if (stream->Kind != 2) {
        stream->SetSearchingPayloadStart(true);
        stream->Kind = 2;
        stream->TableFilters.resize(256);
        if (ProgramNumber != 0) stream->AddTableFilter(0x02);
    }
    if (Multiplex->HasDuplicateRequest(ElementaryPid)) stream->Duplicate = true;

    if (ProgramNumber == 0) {
        // The network PID: every table but the program map may come on it.
        if (stream->FindTableFilter(0x00) == nullptr) {
            for (unsigned table = 0x01; table <= 0xFF; ++table) {
                if (table != 0x02 && stream->FindTableFilter(static_cast<uint8_t>(table)) == nullptr) {
                    stream->AddTableFilter(static_cast<uint8_t>(table));
                }
            }
        }
        return;
    }

    MpegTsTransportStream& current = Multiplex->TransportStreams[TableIdExtension];
    const bool known = current.Programs.count(ProgramNumber) != 0;
    MpegTsProgram& program = current.Programs[ProgramNumber];
    // A program already announced (a repeated or new version of the table) is counted once:
    // its program map is awaited only once.
    if (!known) {
        if (current.PendingPmtCount == -1) current.PendingPmtCount = 0;
        ++current.PendingPmtCount;
    }
    program.PmtPid = ElementaryPid;
    if (!Contains(stream->ProgramNumbers, ProgramNumber)) stream->ProgramNumbers.push_back(ProgramNumber);
    MpegTsTableFilter& filter = stream->AddTableFilter(0x02);
    if (filter.Extensions.find(ProgramNumber) == filter.Extensions.end()) {
        filter.AcceptAnyExtension = false;
        filter.Extensions[ProgramNumber] = MpegTsSectionRecord{};
    }
}

void File_Mpeg_Psi::RemoveProgram() {
    MpegTsMultiplexState& mux = *Multiplex;
    MpegTsTransportStream* current = mux.FindTransportStream(mux.TransportStreamId);
    if (current == nullptr) return;
    auto found = current->Programs.find(ProgramNumber);
    if (found == current->Programs.end()) return;
    MpegTsProgram& program = found->second;

    for (uint16_t pid : program.ElementaryPids) {
        MpegTsStream* stream = StreamOf(pid);
        if (stream == nullptr) continue;
        EraseAll(stream->ProgramNumbers, ProgramNumber);
        if (stream->ProgramNumbers.empty()) {
            UncountStream(*stream);
            ResetStream(pid, true);
            mux.PidsToDescribe.erase(pid);
        }
    }
    auto users = mux.PcrPidUsers.find(program.PcrPid);
    if (users != mux.PcrPidUsers.end()) {
        if (users->second != 0) --users->second;
        if (users->second == 0) mux.PcrPidUsers.erase(users);
    }
    if (program.MenuPos != MpegTsProgram::kNone) {
        mux.StreamsToRemove[Stream_Menu].push_back(program.MenuPos);
        program.MenuPos = MpegTsProgram::kNone;
    }
    if (program.PmtPid != 0) {
        if (MpegTsStream* pmt = StreamOf(program.PmtPid)) {
            EraseAll(pmt->ProgramNumbers, ProgramNumber);
            if (MpegTsTableFilter* filter = pmt->FindTableFilter(0x02)) filter->Extensions.erase(ProgramNumber);
        }
    }
    // A program that goes before its map came is no longer awaited.
    if (!program.HasPmt && current->PendingPmtCount > 0) --current->PendingPmtCount;
    current->Programs.erase(found);
}

// ---- Program map ----

void File_Mpeg_Psi::ParseProgramMap() {
    if (Multiplex == nullptr) return;
    MpegTsMultiplexState& mux = *Multiplex;
    MpegTsTransportStream& current = mux.TransportStreams[mux.TransportStreamId];
    MpegTsProgram& program = current.Programs[TableIdExtension];
    if (!program.HasPmt) {
        if (current.PendingPmtCount > 0) --current.PendingPmtCount;
        program.HasPmt = true;
    }
    std::vector<uint16_t> unconfirmed = program.ElementaryPids;

    uint16_t pcrWord = 0, infoWord = 0;
    ReadUInt16BE(pcrWord);
    ReadUInt16BE(infoWord);
    const uint16_t pcrPid = pcrWord & 0x1FFF;
    DescriptorsLength = infoWord & 0x0FFF;
    ProgramNumber = TableIdExtension;
    InProgramLoop = true;
    RunDescriptorLoop();

    while (ElementCursor < ElementLength && IsElementIntact()) {
        uint16_t pidWord = 0, esInfoWord = 0;
        ReadUInt8(StreamType);
        ReadUInt16BE(pidWord);
        ReadUInt16BE(esInfoWord);
        if (!IsElementIntact()) break;
        ElementaryPid = pidWord & 0x1FFF;
        DescriptorsLength = esInfoWord & 0x0FFF;
        if (StreamType == 0x20) LookUpPlaylistPairing(program);
        if (ElementaryPid != 0) {
            RegisterElementaryStream();
            EraseAll(unconfirmed, ElementaryPid);
        }
        InElementaryStreamLoop = true;
        RunDescriptorLoop();
    }
    if (!IsElementIntact()) return;

    for (uint16_t pid : unconfirmed) {
        ElementaryPid = pid;
        RemoveElementaryStream();
        program.PmtChanged = true;
    }
    if (pcrPid != 0x1FFF) {
        if (MpegTsStream* pcr = StreamOf(pcrPid)) {
            pcr->IsPcrPid = true;
            if (pcr->FirstPcr == MpegTsStream::kNone) pcr->SetSearchingFirstPcr(true);
        }
        // Each program counts once as a user of its PCR PID, whatever the number of
        // versions of its map.
        if (program.PcrPid != pcrPid) {
            auto old = mux.PcrPidUsers.find(program.PcrPid);
            if (program.PcrPid != 0 && old != mux.PcrPidUsers.end() && --old->second == 0) mux.PcrPidUsers.erase(old);
            ++mux.PcrPidUsers[pcrPid];
            program.PcrPid = pcrPid;
        }
    }
    std::sort(program.ElementaryPids.begin(), program.ElementaryPids.end());
    if (current.PendingPmtCount == 0) mux.OpenServiceInformationPids();
}

void File_Mpeg_Psi::RegisterElementaryStream() {
    MpegTsStream* stream = StreamOf(ElementaryPid);
    if (stream == nullptr || stream->Kind == 2) return;
    MpegTsMultiplexState& mux = *Multiplex;
    MpegTsProgram& program = mux.TransportStreams[mux.TransportStreamId].Programs[ProgramNumber];

    if (stream->StreamType != 0xFF && stream->StreamType != StreamType) {
        // Another format on the same PID: what was learnt of the old one goes, its output
        // stream with it.
        UncountStream(*stream);
        stream->Parser.reset();
        ResetStream(ElementaryPid, true);
        stream = StreamOf(ElementaryPid);
    }
    if (stream->Kind != 1) {
        ResetStream(ElementaryPid, true);
        stream = StreamOf(ElementaryPid);
        CountStream();
        if (StreamType == 0x86 && program.RegistrationFormatIdentifier == kCuei) {
            program.Infos["SCTE35_PID"] = WoxLib::FormatUInt64(ElementaryPid);
            stream->Kind = 2;
            stream->TableFilters.resize(256);
            stream->AddTableFilter(0xFC);
            if (!program.Scte35) {
                program.Scte35 = std::make_shared<MpegTsScte35Info>();
                program.Scte35->Pid = ElementaryPid;
            }
        } else {
            stream->Kind = 1;
            stream->Infos["CodecID"] = WoxLib::FormatUInt64(StreamType);
        }
        stream->StreamType = StreamType;
        stream->SetSearchingPayloadStart(true);
        stream->SetSearchingFirstPcr(true);
        if (mux.HasDuplicateRequest(ElementaryPid)) stream->Duplicate = true;
    }
    if (Contains(stream->ProgramNumbers, ProgramNumber)) {
        if (!Contains(program.ElementaryPids, ElementaryPid)) program.ElementaryPids.push_back(ElementaryPid);
        return;
    }
    if (!Contains(program.ElementaryPids, ElementaryPid)) program.ElementaryPids.push_back(ElementaryPid);
    stream->ProgramNumbers.push_back(ProgramNumber);
    if (ForceStreamDisplay || (program.RegistrationFormatIdentifier == kHdmv && stream->StreamType == 0x90)) {
        mux.PidsToDescribe.insert(ElementaryPid);
    }
}

void File_Mpeg_Psi::RemoveElementaryStream() {
    MpegTsMultiplexState& mux = *Multiplex;
    if (MpegTsProgram* program = mux.FindProgram(mux.TransportStreamId, ProgramNumber)) {
        EraseAll(program->ElementaryPids, ElementaryPid);
    }
    MpegTsStream* stream = StreamOf(ElementaryPid);
    if (stream == nullptr) return;
    EraseAll(stream->ProgramNumbers, ProgramNumber);
    if (!stream->ProgramNumbers.empty()) return;
    UncountStream(*stream);
    ResetStream(ElementaryPid, true);
    mux.PidsToDescribe.erase(ElementaryPid);
}

void File_Mpeg_Psi::LookUpPlaylistPairing(MpegTsProgram& program) {
    // Only a stream file of a disc structure ("BDMV/STREAM/SSIF/00001.ssif", 27 characters)
    // has playlists beside it.
    constexpr size_t kTail = 27;
    const WoxLib::WideText& name = SourceFileName.empty() ? InputFileName : SourceFileName;
    if (name.size() < kTail || PerFileConfig == nullptr || !PerFileConfig->GetBdmvParseTargetedFile()) return;
    const std::u16string tail = name.substr(name.size() - kTail, 5);
    if (tail != u"BDMV/" && tail != u"bdmv/") return;
    WoxLib::WideText pattern = name.substr(0, name.size() - kTail);
    pattern += u"BDMV/PLAYLIST/*.mpls";

    const WoxLib::WideTextList playlists = WoxLib::ListFolderFiles(pattern, 0);
    for (size_t k = 0; k < playlists.size(); ++k) {
        Lumora_Internal nested;
        nested.SetOption(WoxLib::WideText(u"File_Bdmv_ParseTargetedFile"), WoxLib::WideText(u"0"));
        nested.OpenByName(playlists[k]);
        if (nested.CountStreamsOrFields(Stream_Video) != 1) continue;
        const WoxLib::WideText id = nested.GetFieldByName(Stream_Video, 0, WoxLib::WideText(u"ID"));
        const size_t split = id.find(u" / ");
        if (WoxLib::WideText(id.substr(0, split)).ParseUInt16() != ElementaryPid) continue;
        // The match ends the search; only a base / dependent pair says which PID pairs.
        if (split == WoxLib::WideText::npos || id.find(u" / ", split + 3) != WoxLib::WideText::npos) return;
        const uint16_t d = WoxLib::WideText(id.substr(split + 3)).ParseUInt16();
        MpegTsStream* base = StreamOf(ElementaryPid);
        MpegTsStream* paired = StreamOf(d);
        if (base == nullptr || paired == nullptr) return;
        paired->PairedPid = ElementaryPid;
        base->PairedPid = d;
        ElementaryPid = d;
        StreamType = 0x1B;
        if (!Contains(paired->ProgramNumbers, ProgramNumber)) {
            program.ElementaryPids.push_back(d);
            paired->ProgramNumbers.push_back(ProgramNumber);
            paired->RegistrationFormatIdentifier = program.RegistrationFormatIdentifier;
        }
        if (paired->Kind != 1) {
            CountStream();
            paired->Kind = 1;
            paired->StreamType = 0x1B;
            paired->SetSearchingPayloadStart(true);
            paired->SetSearchingFirstPcr(true);
            if (Multiplex->HasDuplicateRequest(d)) paired->Duplicate = true;
        }
        return;
    }
}

// ---- Program stream map ----

void File_Mpeg_Psi::ParseProgramStreamMap() {
    bool singleExtensionStream = false;
    AttachFastBitReader();
    SkipOneBit();  // current_next_indicator
    ReadBitFlag(singleExtensionStream);
    SkipBitsSmall(1);
    SkipBitsSmall(5);  // program_stream_map_version
    SkipBitsSmall(7);
    ExpectOneBit();
    EndBitReading();
    ReadUInt16BE(DescriptorsLength);
    RunDescriptorLoop();

    uint16_t mapLength = 0;
    ReadUInt16BE(mapLength);
    uint64_t consumed = 0;
    while (ElementCursor < ElementLength && consumed < mapLength && IsElementIntact()) {
        const uint64_t entryStart = ElementCursor;
        uint8_t type = 0, streamId = 0;
        uint16_t infoLength = 0;
        ReadUInt8(type);
        ReadUInt8(streamId);
        ReadUInt16BE(infoLength);
        if (!IsElementIntact()) break;
        DescriptorsLength = infoLength;
        // The extension pseudo-descriptor takes 3 bytes of the entry's info; an info too
        // short to hold it holds none (reading it would eat into the next entry).
        if (streamId == 0xFD && !singleExtensionStream && infoLength >= 3) {
            AttachFastBitReader();
            SkipBitsSmall(8);  // pseudo_descriptor_tag
            SkipBitsSmall(8);  // pseudo_descriptor_length
            ExpectOneBit();
            SkipBitsSmall(7);  // elementary_stream_id_extension
            EndBitReading();
            DescriptorsLength = static_cast<uint16_t>(infoLength - 3);
        }
        RunDescriptorLoop();
        consumed += 4 + static_cast<uint64_t>(infoLength);
        if (!IsElementIntact()) break;
        const uint64_t entryEnd = entryStart + 4 + infoLength;
        if (entryEnd > ElementLength) {
            DistrustElement();
            break;
        }
        ElementCursor = entryEnd;
        if (MpegTsStream* stream = StreamOf(streamId)) {
            stream->StreamType = type;
            stream->Infos["CodecID"] = WoxLib::FormatUInt64(type);
        }
    }
}

}  // namespace LumoraLib
