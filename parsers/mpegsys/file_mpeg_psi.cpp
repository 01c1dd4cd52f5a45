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
#include "engine/nested_open.h"
#include "parsers/mpegsys/file_mpeg_descriptors.h"
#include "parsers/mpegsys/mpeg_descriptor_names.h"
#include "util/crc32_msb.h"
#include "parsers/mpegsys/mpeg_si_texts.h"
#include "util/folder_listing.h"

namespace LumoraLib {

namespace {

// All 64 bits set. ReadElementHeader gives this code to a program stream map, and ReadElementBody
// recognises the map by it; a table_id of 0 to 0xFF can't collide with it.
constexpr uint64_t kAll = ~static_cast<uint64_t>(0);
// This and kHdmv are four ASCII characters packed with the first in the top byte ("CUEI", "HDMV"),
// the form in which RegistrationFormatIdentifier is compared.
constexpr uint32_t kCuei = 0x43554549;  // SCTE 35 cueing
constexpr uint32_t kHdmv = 0x48444D56;  // Blu-ray

// Hours, minutes or seconds with a leading zero below 10; hours are not limited to two digits.
WoxLib::WideText TwoDigitsOrMore(uint64_t value) {
    WoxLib::WideText text;
    if (value < 10) text += u'0';
    text += WoxLib::FormatUInt64(value);
    return text;
}

template <class List, class Value>
bool Contains(const List& list, const Value& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Erases each element equal to the value and keeps the order of the rest; a list without the value
// is left as it was.
template <class List, class Value>
void EraseAll(List& list, const Value& value) {
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

}  // namespace

// Run over a whole section with its trailing CRC_32 included, an undamaged section gives 0.
// ReadElementHeader therefore compares with 0 and never extracts the stored checksum.
uint32_t MpegSectionCrc32(const uint8_t* data, uint64_t size) { return WoxLib::Crc32Msb(0xFFFFFFFFu, data, size); }

File_Mpeg_Psi::File_Mpeg_Psi() {
    ParserLabel = u"MpegPsi";
    ForceStreamDisplay = LibraryConfig::Instance().GetMpegTsForceStreamDisplay();
}

// Null without a multiplex, for a PID beyond the table and for an empty slot, so callers test the
// result. The pointer is borrowed: ResetStream replaces the record behind it, after which it has
// to be looked up again.
MpegTsStream* File_Mpeg_Psi::StreamOf(uint16_t pid) const {
    if (Multiplex == nullptr || pid >= Multiplex->Streams.size()) return nullptr;
    return Multiplex->Streams[pid].get();
}

// ---- Section framing ----

void File_Mpeg_Psi::ReadLeadingHeader() {
    // The pointer_field stands before sections in transport stream payloads; a program stream map
    // has none, and reading one would eat its first byte.
    if (!FromTransportStream) return;
    uint8_t pointer = 0;
    ReadUInt8(pointer);
    if (!IsElementIntact()) return;
    // The tail of a section begun in an earlier payload unit: passed over, never past
    // what was fed.
    const uint64_t left = ElementLength > ElementCursor ? ElementLength - ElementCursor : 0;
    // With 10 bytes left and a pointer of 200 the cursor moves 10, so it stops at the element's
    // end.
    ElementCursor += pointer < left ? pointer : left;
}

// Decides whether another section follows in the buffer. It peeks at the table_id without
// consuming it, since ReadElementHeader reads the same byte again. At the very start of the buffer
// it answers yes without looking.
bool File_Mpeg_Psi::CanReadElementHeader() {
    if (BufferCursor == 0) return true;
    if (BufferData == nullptr || BufferCursor >= BufferLength) {
        // Nothing is left to peek at, so the table_id of the previous section must not linger.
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

// Sets TableId and SectionSyntaxIndicator and gives the element its code and length, on which
// ReadElementBody bases its dispatch and its CRC handling.
void File_Mpeg_Psi::ReadElementHeader() {
    const uint64_t available = BufferCursor < BufferLength ? BufferLength - BufferCursor : 0;
    if (!FromTransportStream) {
        // A program_stream_map is the whole packet body; its CRC_32 is left out of the body.
        TableId = 0xFF;
        // A value left from an earlier section would make ReadElementBody read a long section
        // header that a program stream map doesn't have.
        SectionSyntaxIndicator = false;
        // Fewer than 4 bytes can't even hold the CRC_32 that ReadElementBody takes off the end.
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
    // The top bit is the syntax indicator and the low 12 bits are the length: 0xB00D gives a
    // long-form section with 13 bytes after the length word.
    SectionSyntaxIndicator = (lengthWord & 0x8000) != 0;
    const uint64_t sectionLength = lengthWord & 0x0FFF;
    if (sectionLength < (SectionSyntaxIndicator ? 7u : 3u)) {
        Reject();
        return;
    }
    // section_length doesn't count the table_id and the length word itself, which are 3 bytes: a
    // length of 13 makes a section of 16.
    const uint64_t total = 3 + sectionLength;
    // The checksum is tested once the whole section is in the buffer; a partial one would fail by
    // nature. Table 0xC1 carries a CRC_32 even when its syntax indicator is clear, while other
    // short-form sections go unchecked.
    if (available >= total && (SectionSyntaxIndicator || TableId == 0xC1) &&
        MpegSectionCrc32(BufferData + BufferCursor, total) != 0) {
        Reject();
        return;
    }
    ElementStack[ElementDepth - 1].Code = TableId;
    SetElementLength(total);  // more than what is here: the section waits for the rest
}

// Hides the CRC_32, reads the long header when there is one, hands the body to the parser of its
// table, then restores the length and updates the multiplex's service information state. The table
// parsers take their input from members set here, such as TableIdExtension and Pid, rather than
// from arguments.
void File_Mpeg_Psi::ReadElementBody() {
    if (StatusBits[IsFinished] && !StatusBits[IsAccepted]) return;  // rejected
    const bool programStreamMap = !FromTransportStream && CurrentElementCode == kAll;
    // Must agree with the test in ReadElementHeader. Short-form sections other than 0xC1 keep
    // their last 4 bytes in the body, so ParseTimeOffset and ParseSpliceInfo deal with them on
    // their own.
    const bool hasCrc = programStreamMap || SectionSyntaxIndicator || TableId == 0xC1;
    if (hasCrc) {
        if (ElementLength < 4) {
            DistrustElement();
            return;
        }
        // The table parsers loop until ElementCursor reaches ElementLength; with the CRC_32 still
        // counted they would read it as one more entry. The 4 bytes are given back after the
        // dispatch.
        ElementLength -= 4;
    }
    if (SectionSyntaxIndicator) {
        uint8_t versionByte = 0;
        // Its meaning depends on the table: the transport stream in the program association, the
        // program number in the program map, the source in ATSC event tables.
        ReadUInt16BE(TableIdExtension);
        ReadUInt8(versionByte);
        // Bits 1 to 5 hold the version and bit 0 the current/next flag: 0xC5 is version 2,
        // current.
        VersionNumber = (versionByte >> 1) & 0x1F;
        CurrentNextIndicator = (versionByte & 0x01) != 0;
        // Repeats are filtered by the feeder; the numbers tell when a service description is whole.
        ReadUInt8(SectionNumber);
        ReadUInt8(LastSectionNumber);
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
                    // These two tables are one descriptor loop from here to the end. The length is
                    // capped because DescriptorsLength has 16 bits and a plain cast would wrap.
                    DescriptorsLength = static_cast<uint16_t>(std::min<uint64_t>(ElementLength - ElementCursor, 0xFFFF));
                    RunDescriptorLoop();
                }
                break;
            case 0x02: ParseProgramMap(); break;
            case 0x40: ParseNetworkInformation(); break;
            case 0x42:
            case 0x46: ParseServiceDescription(); break;
            case 0x70: ParseTimeDate(); break;
            case 0x73: ParseTimeOffset(); break;
            case 0x7F: ParseSelectionInformation(); break;
            case 0xC1: ParseTableC1(); break;
            case 0xC7: ParseMasterGuide(); break;
            case 0xC8:
            case 0xC9:
            case 0xDA: ParseVirtualChannel(); break;
            case 0xCA: ParseRatingRegion(); break;
            case 0xCB: ParseAtscEventInformation(true); break;
            case 0xCC: ParseExtendedText(); break;
            case 0xCD: ParseSystemTime(); break;
            case 0xD6: ParseAggregateEventInformation(); break;
            case 0xFC: ParseSpliceInfo(); break;
            default:
                // The event information tables form a range of ids, hence a test here instead of
                // 34 case labels.
                if (TableId >= 0x4E && TableId <= 0x6F) ParseEventInformation();
                // Everything else: passed over.
                break;
        }
    }

    // The length has to be whole again before the cursor jumps to the end and before the
    // end-of-buffer test below, or the CRC_32 would look like the start of another section.
    if (hasCrc) ElementLength += 4;
    ElementCursor = ElementLength;
    if (Multiplex != nullptr && FromTransportStream && TableId >= 0x40) {
        // Service information: while streams are still pending, the begin scan waits for it
        // as well, until what it shows is complete.
        if (Multiplex->PendingStreamCount > 0) Multiplex->ServiceInformationAwaited = true;
        // Service descriptions are tracked by section number so that completeness can be judged. A
        // damaged one isn't noted, so its section still counts as not received. Tables without
        // such numbers just raise a flag.
        if ((TableId == 0x42 || TableId == 0x46) && SectionSyntaxIndicator) {
            if (IsElementIntact()) {
                Multiplex->NoteServiceDescription(Pid, TableId, TableIdExtension, VersionNumber, SectionNumber,
                                                  LastSectionNumber);
            }
        } else {
            Multiplex->OtherServiceInformation = true;
        }
    }
    // True for the last section of what was fed. A section with more bytes behind it leaves the
    // parser open, so that the next one in the same payload is read too.
    if (BufferCursor + ElementLength == BufferLength) {
        MarkAccepted();
        MarkFilled();
        FinishEarlyIfQuick();
    }
}

// Reads DescriptorsLength bytes at the cursor with a parser of their own. Callers first set that
// length, the context members and at most one of the three In...Loop flags. On return the cursor
// stands behind the loop and the flags are cleared, also when the length was 0 or didn't fit;
// ProgramNumber, ElementaryPid and the other context members stay.
void File_Mpeg_Psi::RunDescriptorLoop() {
    const uint64_t length = DescriptorsLength;
    if (length != 0) {
        const uint64_t start = BufferCursor + ElementCursor;
        // The order matters: each subtraction is reached only after the test before it has shown
        // that it can't wrap below zero. The loop has to fit both the element and the bytes
        // actually in the buffer.
        if (ElementCursor > ElementLength || length > ElementLength - ElementCursor || start > BufferLength ||
            length > BufferLength - start) {
            DistrustElement();
        } else {
            File_Mpeg_Descriptors loop;
            // The context must be complete before any byte is fed, because the descriptors are
            // interpreted while FeedSubParser runs.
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
            // Advances by the declared length and not by what the descriptor parser consumed, so
            // an odd descriptor can't shift the table entries that follow.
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
    // -1 stands for "no stream counted yet" and differs from 0, "none pending any more". Without
    // this step the first stream would raise the count to 0 and look as if nothing were pending.
    if (Multiplex->PendingStreamCount == -1) Multiplex->PendingStreamCount = 0;
    ++Multiplex->PendingStreamCount;
}

// Takes a stream off the pending count unless it has already left it, which IsNoLongerPending
// tells. It has to run before ResetStream, since the fresh record no longer knows what the old one
// had reached.
void File_Mpeg_Psi::UncountStream(const MpegTsStream& stream) {
    if (Multiplex->PendingStreamCount > 0 && !stream.IsNoLongerPending) --Multiplex->PendingStreamCount;
}

// Puts a fresh record in the PID's slot. The multiplex must exist and the slot must be filled,
// which callers establish through StreamOf; pointers they took from it dangle afterwards.
void File_Mpeg_Psi::ResetStream(uint16_t pid, bool queueOutputRemoval) {
    std::unique_ptr<MpegTsStream>& slot = Multiplex->Streams[pid];
    // Output is queued for removal when the stream really has some, that is, a valid kind and a
    // position. The queue is kept per kind because the position is relative to it.
    if (queueOutputRemoval && slot->StreamKind >= 0 && slot->StreamKind < Stream_Max &&
        slot->StreamPos != MpegTsStream::kNone) {
        Multiplex->StreamsToRemove[slot->StreamKind].push_back(slot->StreamPos);
    }
    // The programs that use the PID still use it under its new record.
    std::vector<uint16_t> programs = std::move(slot->ProgramNumbers);
    // Assigning the new record destroys the old one, so the program list had to be moved out
    // beforehand.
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
            // RemoveProgram takes its program from the ProgramNumber member and erases the map
            // entry, so the loop starts from the first entry each time instead of keeping an
            // iterator. It also finds the transport stream through mux.TransportStreamId, which
            // therefore may change only after this loop.
            while (!old->Programs.empty()) {
                ProgramNumber = old->Programs.begin()->first;
                RemoveProgram();
            }
        }
        mux.TransportStreamId = TableIdExtension;
        mux.HasPat = true;
    }
    MpegTsTransportStream& current = mux.TransportStreams[TableIdExtension];
    // From -1, "no association seen", to 0, "no map awaited", so that a table without programs
    // still counts as read.
    if (current.PendingPmtCount == -1) current.PendingPmtCount = 0;

    // Each known program is doubtful until the table lists it again; what remains in the set at
    // the end is dropped.
    std::set<uint16_t> unconfirmed;
    for (const auto& entry : current.Programs) unconfirmed.insert(entry.first);

    if (MpegTsTableFilter* filter = mux.Streams.empty() ? nullptr : mux.Streams[0]->FindTableFilter(0x00)) {
        for (auto it = filter->Extensions.begin(); it != filter->Extensions.end();) {
            // erase returns the iterator after the removed element; advancing the erased one would
            // be undefined. Section records of the current transport stream stay, those of others
            // go.
            it = it->first != TableIdExtension ? filter->Extensions.erase(it) : std::next(it);
        }
    }

    while (ElementCursor < ElementLength) {
        uint16_t pidWord = 0;
        ReadUInt16BE(ProgramNumber);
        ReadUInt16BE(pidWord);
        if (!IsElementIntact()) break;
        // The upper 3 bits are reserved: 0xE100 is PID 0x0100.
        ElementaryPid = pidWord & 0x1FFF;
        // A program excluded by the configuration isn't confirmed either, so if it was known
        // before, it is removed below.
        if (ElementaryPid != 0 && (PerFileConfig == nullptr || PerFileConfig->IsStreamIdWanted(ProgramNumber))) {
            RegisterAssociationEntry();
            unconfirmed.erase(ProgramNumber);
        }
    }
    // A damaged table may have lost entries, so absence from it proves nothing and no program is
    // removed.
    if (!IsElementIntact()) return;
    for (uint16_t program : unconfirmed) {
        ProgramNumber = program;
        RemoveProgram();
    }
}

// Prepares the PID of one association entry to carry sections and, for a real program, links
// program and PID in both directions. Uses ProgramNumber, ElementaryPid and TableIdExtension as
// ParseProgramAssociation left them.
void File_Mpeg_Psi::RegisterAssociationEntry() {
    MpegTsStream* stream = StreamOf(ElementaryPid);
    if (stream == nullptr) return;
    // Kind 2 marks a PID that carries tables, Kind 1 one that carries an elementary stream. A PID
    // that is already a table PID keeps its filters, so repeated tables don't start it over.
    if (stream->Kind != 2) {
        stream->SetSearchingPayloadStart(true);
        stream->Kind = 2;
        // One slot for each possible table_id, which is used as the index.
        stream->TableFilters.resize(256);
        if (ProgramNumber != 0) stream->AddTableFilter(0x02);
    }
    if (Multiplex->HasDuplicateRequest(ElementaryPid)) stream->Duplicate = true;

    if (ProgramNumber == 0) {
        Multiplex->HasNetworkPid = true;
        // The network PID: every table but the program map may come on it.
        if (stream->FindTableFilter(0x00) == nullptr) {
            // The counter is wider than 8 bits on purpose: a uint8_t would wrap from 0xFF to 0 and
            // the loop would never end.
            for (unsigned table = 0x01; table <= 0xFF; ++table) {
                if (table != 0x02 && stream->FindTableFilter(static_cast<uint8_t>(table)) == nullptr) {
                    stream->AddTableFilter(static_cast<uint8_t>(table));
                }
            }
        }
        return;
    }

    MpegTsTransportStream& current = Multiplex->TransportStreams[TableIdExtension];
    // Has to be asked before the next line, because operator[] creates the missing program.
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
    // Several programs may share one map PID and are told apart by the table_id_extension, which
    // holds the program number. An existing record is left alone, so a repeated association table
    // doesn't forget which map sections were already received.
    if (filter.Extensions.find(ProgramNumber) == filter.Extensions.end()) {
        filter.AcceptAnyExtension = false;
        filter.Extensions[ProgramNumber] = MpegTsSectionRecord{};
    }
}

// Removes the program named by ProgramNumber from the current transport stream, along with the
// streams, output and counts that depended on it. Does nothing when the program is unknown.
// Streams shared with another program lose just the link.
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
            // Uncounting reads the old record, which the next line replaces.
            UncountStream(*stream);
            ResetStream(pid, true);
            mux.PidsToDescribe.erase(pid);
        }
    }
    // Other programs may take their clock from the same PID, so the entry goes with its last user.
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
            // The PID stays a table PID, since other programs' maps may still come on it; just
            // this program's section record is dropped.
            if (MpegTsTableFilter* filter = pmt->FindTableFilter(0x02)) filter->Extensions.erase(ProgramNumber);
        }
    }
    // A program that goes before its map came is no longer awaited.
    if (!program.HasPmt && current->PendingPmtCount > 0) --current->PendingPmtCount;
    // Comes last because program is a reference into this map entry.
    current->Programs.erase(found);
}

// ---- Program map ----

void File_Mpeg_Psi::ParseProgramMap() {
    if (Multiplex == nullptr) return;
    MpegTsMultiplexState& mux = *Multiplex;
    MpegTsTransportStream& current = mux.TransportStreams[mux.TransportStreamId];
    MpegTsProgram& program = current.Programs[TableIdExtension];
    // The count of awaited maps falls with the first map alone. Later versions would otherwise
    // lower it again at the expense of programs still waiting.
    if (!program.HasPmt) {
        if (current.PendingPmtCount > 0) --current.PendingPmtCount;
        program.HasPmt = true;
    }
    // A copy, because the list inside the program grows and shrinks while the entries are read.
    std::vector<uint16_t> unconfirmed = program.ElementaryPids;

    uint16_t pcrWord = 0, infoWord = 0;
    ReadUInt16BE(pcrWord);
    ReadUInt16BE(infoWord);
    const uint16_t pcrPid = pcrWord & 0x1FFF;
    DescriptorsLength = infoWord & 0x0FFF;
    ProgramNumber = TableIdExtension;
    // The program's descriptors are read ahead of its streams: RegisterElementaryStream consults
    // RegistrationFormatIdentifier to decide, for example, whether type 0x86 carries splice
    // information.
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
        // May replace ElementaryPid and StreamType with those of the paired stream, so the
        // registration and the descriptor loop below then apply to that one.
        if (StreamType == 0x20) LookUpPlaylistPairing(program);
        if (ElementaryPid != 0) {
            // The stream is registered before its descriptors are read, so that they find a record
            // of the right kind to write to.
            RegisterElementaryStream();
            EraseAll(unconfirmed, ElementaryPid);
        }
        InElementaryStreamLoop = true;
        RunDescriptorLoop();
    }
    // As for the association table, a damaged map removes no stream.
    if (!IsElementIntact()) return;

    for (uint16_t pid : unconfirmed) {
        // RemoveElementaryStream takes its PID from this member.
        ElementaryPid = pid;
        RemoveElementaryStream();
        program.PmtChanged = true;
    }
    // 0x1FFF is the value for a program without a clock reference.
    if (pcrPid != 0x1FFF) {
        if (MpegTsStream* pcr = StreamOf(pcrPid)) {
            pcr->IsPcrPid = true;
            if (pcr->FirstPcr == MpegTsStream::kNone) pcr->SetSearchingFirstPcr(true);
        }
        // Each program counts once as a user of its PCR PID, whatever the number of
        // versions of its map.
        if (program.PcrPid != pcrPid) {
            // When the clock moves from PID 0x100 to 0x101, the old PID loses one user, and its
            // entry if that was the last, and the new one gains one. A PcrPid of 0 means there is
            // no earlier user to take off.
            auto old = mux.PcrPidUsers.find(program.PcrPid);
            if (program.PcrPid != 0 && old != mux.PcrPidUsers.end() && --old->second == 0) mux.PcrPidUsers.erase(old);
            ++mux.PcrPidUsers[pcrPid];
            program.PcrPid = pcrPid;
        }
    }
    std::sort(program.ElementaryPids.begin(), program.ElementaryPids.end());
    // Waits for the last outstanding map. The count must be exactly 0; -1 still means that no
    // association table has been read.
    if (current.PendingPmtCount == 0) mux.OpenServiceInformationPids();
}

// Makes ElementaryPid a stream of the current program, creating its record on first use, replacing
// it when the type changed and just adding the link when another program already uses it. A PID
// that already carries tables is left alone, which includes splice PIDs set up by an earlier map.
void File_Mpeg_Psi::RegisterElementaryStream() {
    MpegTsStream* stream = StreamOf(ElementaryPid);
    if (stream == nullptr || stream->Kind == 2) return;
    MpegTsMultiplexState& mux = *Multiplex;
    MpegTsProgram& program = mux.TransportStreams[mux.TransportStreamId].Programs[ProgramNumber];

    // 0xFF is the type of a record that has none yet, so a first registration isn't mistaken for a
    // change of format.
    if (stream->StreamType != 0xFF && stream->StreamType != StreamType) {
        // Another format on the same PID: what was learnt of the old one goes, its output
        // stream with it.
        UncountStream(*stream);
        stream->Parser.reset();
        ResetStream(ElementaryPid, true);
        // The reset replaced the record, so the earlier pointer is no longer valid. The new record
        // isn't of Kind 1 and falls into the setup below.
        stream = StreamOf(ElementaryPid);
    }
    if (stream->Kind != 1) {
        ResetStream(ElementaryPid, true);
        stream = StreamOf(ElementaryPid);
        CountStream();
        // Type 0x86 lies in the user private range, so the number alone doesn't identify it; the
        // program's registration decides. Splice sections then go through the table path with a
        // filter for 0xFC, anything else becomes an elementary stream.
        if (StreamType == 0x86 && program.RegistrationFormatIdentifier == kCuei) {
            program.Infos["SCTE35_PID"] = WoxLib::FormatUInt64(ElementaryPid);
            stream->Kind = 2;
            stream->TableFilters.resize(256);
            stream->AddTableFilter(0xFC);
            // An existing record is kept, so a second splice PID of the same program doesn't
            // replace what the first one set.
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
    // Stream and program each list the other. With the stream's side present, the program's side
    // is completed if needed, and the description request below isn't repeated.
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

// Unlinks ElementaryPid from the program in ProgramNumber. The record and its output go when no
// other program uses the stream.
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

// For a stream of type 0x20, finds the PID it is paired with by opening the disc's playlists and
// reading the ID of their single video stream. On a match it links both PIDs and turns
// ElementaryPid and StreamType into those of the partner; otherwise both stay as they were.
void File_Mpeg_Psi::LookUpPlaylistPairing(MpegTsProgram& program) {
    // Only a stream file of a disc structure ("BDMV/STREAM/SSIF/00001.ssif", 27 characters)
    // has playlists beside it.
    constexpr size_t kTail = 27;
    const WoxLib::WideText& name = SourceFileName.empty() ? InputFileName : SourceFileName;
    if (name.size() < kTail || PerFileConfig == nullptr || !PerFileConfig->GetBdmvParseTargetedFile()) return;
    // The length test above keeps this subtraction from wrapping. The five characters are where
    // the folder name must start: 27 back from the end.
    const std::u16string tail = name.substr(name.size() - kTail, 5);
    if (tail != u"BDMV/" && tail != u"bdmv/") return;
    WoxLib::WideText pattern = name.substr(0, name.size() - kTail);
    pattern += u"BDMV/PLAYLIST/*.mpls";

    const WoxLib::WideTextList playlists = WoxLib::ListFolderFiles(pattern, 0);
    for (size_t k = 0; k < playlists.size(); ++k) {
        Lumora_Internal nested;
        // Set to 0 so that reading the playlist doesn't start this same search again from inside
        // the nested reader.
        nested.SetOption(WoxLib::WideText(u"File_Bdmv_ParseTargetedFile"), WoxLib::WideText(u"0"));
        NestedOpen open(PerFileConfig, name);
        // Once the limit on nested opens is reached, further playlists would fare no better, so
        // the search ends without a pair.
        if (open.OpenFile(nested, playlists[k], WoxLib::WideText(name.substr(0, name.size() - kTail) + u"BDMV")) ==
            NestedOpenResult::OverLimit)
            return;
        if (nested.CountStreamsOrFields(Stream_Video) != 1) continue;
        const WoxLib::WideText id = nested.GetFieldByName(Stream_Video, 0, WoxLib::WideText(u"ID"));
        // For "4113 / 4114" the separator is at 4: the part before it is compared with
        // ElementaryPid, and the part from 7 on, past the three separator characters, is the
        // partner 4114.
        const size_t split = id.find(u" / ");
        if (WoxLib::WideText(id.substr(0, split)).ParseUInt16() != ElementaryPid) continue;
        // The match ends the search; only a base / dependent pair says which PID pairs.
        if (split == WoxLib::WideText::npos || id.find(u" / ", split + 3) != WoxLib::WideText::npos) return;
        const uint16_t d = WoxLib::WideText(id.substr(split + 3)).ParseUInt16();
        MpegTsStream* base = StreamOf(ElementaryPid);
        MpegTsStream* paired = StreamOf(d);
        // Both records must exist before either is changed, so a pair is never linked on one side
        // only.
        if (base == nullptr || paired == nullptr) return;
        paired->PairedPid = ElementaryPid;
        base->PairedPid = d;
        // ParseProgramMap goes on with these two members, so the entry is registered as the
        // partner with type 0x1B. The record set up below has the same type, which keeps
        // RegisterElementaryStream from seeing a format change.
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
    // The bit fields up to EndBitReading make exactly two bytes: 1+1+1+5 and 7+1.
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
    // Bounded by the declared map length as well as by the element, since bytes may follow the
    // map.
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
        // Counts the 4 fixed bytes and the full info length, with the pseudo-descriptor included,
        // because the map length covers them too.
        consumed += 4 + static_cast<uint64_t>(infoLength);
        if (!IsElementIntact()) break;
        const uint64_t entryEnd = entryStart + 4 + infoLength;
        if (entryEnd > ElementLength) {
            DistrustElement();
            break;
        }
        // Sets the cursor from the entry's start and declared length, so that the next entry
        // begins in the right place however much of this one was interpreted.
        ElementCursor = entryEnd;
        if (MpegTsStream* stream = StreamOf(streamId)) {
            stream->StreamType = type;
            stream->Infos["CodecID"] = WoxLib::FormatUInt64(type);
        }
    }
}

// ---- Text readers ----

void ReadMultipleStringStructure(File__Analyze& parser, WoxLib::WideText& result) {
    uint8_t strings = 0;
    parser.ReadUInt8(strings);
    for (uint8_t s = 0; s < strings && parser.IsElementIntact(); ++s) {
        uint16_t codeHigh = 0;
        uint8_t codeLow = 0, segments = 0;
        parser.ReadUInt16BE(codeHigh);
        parser.ReadUInt8(codeLow);
        parser.ReadUInt8(segments);
        WoxLib::WideText value;
        for (uint8_t g = 0; g < segments && parser.IsElementIntact(); ++g) {
            uint8_t compression = 0, mode = 0, count = 0;
            parser.ReadUInt8(compression);
            parser.ReadUInt8(mode);
            parser.ReadUInt8(count);
            WoxLib::WideText segment;
            if (compression != 0) {
                const uint64_t left = parser.ElementLength > parser.ElementCursor ? parser.ElementLength - parser.ElementCursor : 0;
                // Compressed segments are stepped over by hand, stopping at the element's end, and
                // a fixed marker stands in for their text.
                parser.ElementCursor += count < left ? count : left;
                segment = u"(Compressed)";
            } else if (mode == 0x00) {
                std::string bytes;
                parser.ReadByteString(count, bytes);
                // Text ends at the first NUL; the padding behind it would otherwise show up in the
                // result.
                const size_t zero = bytes.find('\0');
                if (zero != std::string::npos) bytes.resize(zero);
                // Mode 0 is ASCII / ISO 8859-1, whatever the machine's locale.
                segment.AssignLatin1Counted(bytes.data(), bytes.size());
            } else if (mode == 0x3F) {
                parser.ReadTextUtf16BE(count, segment);
            } else {
                parser.SkipBytes(count);
                segment = u"(Encoded with mode=0x";
                segment += WoxLib::FormatUInt64(mode, 16);
                segment += u')';
            }
            // Segments of nothing but blanks, tabs and newlines add neither text nor separator.
            if (parser.IsElementIntact() && segment.find_first_not_of(u"\t\n ") != WoxLib::WideText::npos) {
                value += segment;
                value += u" - ";
            }
        }
        if (!parser.IsElementIntact()) return;
        // Takes off the separator after the last segment. A value that isn't empty ends in those
        // three characters, so the subtraction can't wrap.
        if (!value.empty()) value.resize(value.size() - 3);
        WoxLib::WideText code;
        code.AssignThreeCc((static_cast<uint32_t>(codeHigh) << 8) | codeLow);
        const WoxLib::WideText shortCode = code.empty() ? code : LibraryConfig::Instance().LookupIso639Short(code);
        // The two-letter code is preferred; a language the table doesn't know keeps its three
        // letters.
        result += shortCode.empty() ? code : shortCode;
        result += u':';
        result += value;
        result += u" - ";
    }
    if (result.size() >= 3 && result.compare(result.size() - 3, 3, u" - ") == 0) result.resize(result.size() - 3);
}

// Moves the cursor by up to count bytes: with 40 left, a count of 100 moves it 40.
void File_Mpeg_Psi::PassBytes(uint64_t count) {
    const uint64_t left = ElementLength > ElementCursor ? ElementLength - ElementCursor : 0;
    ElementCursor += count < left ? count : left;
}

// Walks the mode/count segments of a text of the given length, measured from where the cursor
// stood on entry.
void File_Mpeg_Psi::ReadSegmentedText(uint8_t length, WoxLib::WideText& result) {
    const uint64_t start = ElementCursor;
    while (ElementCursor - start < length && ElementCursor < ElementLength && IsElementIntact()) {
        uint8_t mode = 0, count = 0;
        ReadUInt8(mode);
        // These modes consist of the mode byte alone. Reading a count for them would take the next
        // segment's mode for it.
        if (mode >= 0x40 && mode <= 0x9F) continue;  // single-byte codes
        ReadUInt8(count);
        if (mode == 0x00) {
            ReadTextLatin1(count, result);
        } else if (mode == 0x3F) {
            ReadTextUtf16BE(count, result);
        } else {
            PassBytes(count);
        }
    }
}

// ---- DVB service information ----

WoxLib::WideText File_Mpeg_Psi::ReadUtcTime() {
    uint16_t mjd = 0;
    uint16_t hoursMinutes = 0;
    uint8_t seconds = 0;
    ReadUInt16BE(mjd);
    ReadUInt16BE(hoursMinutes);
    ReadUInt8(seconds);
    if (!IsElementIntact()) return {};
    WoxLib::WideText text = u"UTC ";
    text += FormatMjdDate(mjd);
    text += u' ';
    text += FormatBcdTime((static_cast<uint32_t>(hoursMinutes) << 8) | seconds);
    return text;
}

// The first time received stays as the start and each later one moves the end, so the pair spans
// the times seen in the stream.
void File_Mpeg_Psi::StoreStreamTime(const WoxLib::WideText& time) {
    if (Multiplex == nullptr || time.empty()) return;
    if (Multiplex->DurationStart.empty()) Multiplex->DurationStart = time;
    Multiplex->DurationEnd = time;
    Multiplex->DurationEndChanged = true;
}

void File_Mpeg_Psi::ParseNetworkInformation() {
    // Once ParseTableC1 has run, network information is ignored for the rest of this parser's
    // life.
    if (TableC1Seen || Multiplex == nullptr) return;
    uint16_t word = 0;
    ReadUInt16BE(word);
    DescriptorsLength = word & 0x0FFF;
    RunDescriptorLoop();
    ReadUInt16BE(word);  // transport_stream_loop_length: only the first entry is read
    if (ElementCursor >= ElementLength || !IsElementIntact()) return;
    uint16_t originalNetworkId = 0;
    // Set before the second loop, whose descriptors describe this transport stream.
    ReadUInt16BE(LoopTransportStreamId);
    ReadUInt16BE(originalNetworkId);
    ReadUInt16BE(word);
    DescriptorsLength = word & 0x0FFF;
    RunDescriptorLoop();
    if (IsElementIntact()) Multiplex->OriginalNetworkName = WoxLib::WideText::FromUtf8(NameDvbOriginalNetwork(originalNetworkId));
}

void File_Mpeg_Psi::ParseServiceDescription() {
    SkipBytes(3);  // original_network_id, reserved
    while (ElementCursor < ElementLength && IsElementIntact()) {
        const uint64_t left = ElementLength - ElementCursor;
        // An entry has 5 fixed bytes. This also guards the direct look at next[0] to next[4]
        // below, which goes past the checked read functions.
        if (left < 5) {
            DistrustElement();
            return;
        }
        const uint8_t* next = BufferData + BufferCursor + ElementCursor;
        if (next[0] == 0xFF && next[1] == 0xFF && next[2] == 0xFF && next[3] == 0xFF && next[4] == 0xFF) {
            ElementCursor = ElementLength;  // stuffing
            return;
        }
        uint8_t flags = 0;
        uint16_t word = 0;
        ReadUInt16BE(ProgramNumber);
        ReadUInt8(flags);
        ReadUInt16BE(word);
        // EIT_schedule_flag, EIT_present_following_flag: events of the service are carried.
        if ((flags & 0x03) != 0 && Multiplex != nullptr) Multiplex->EventInformationAnnounced = true;
        DescriptorsLength = word & 0x0FFF;
        InProgramLoop = true;
        RunDescriptorLoop();
    }
}

// Stores each event under its service, table and event id. A service of the current transport
// stream has to be known already; for one of another transport stream a record is made. Descriptor
// loops are read even for events that aren't stored, to reach the next entry.
void File_Mpeg_Psi::ParseEventInformation() {
    if (Multiplex == nullptr) return;
    MpegTsMultiplexState& mux = *Multiplex;
    mux.ServicesChanged = true;
    ReadUInt16BE(LoopTransportStreamId);
    // Tables 0x4E and 0x50 to 0x5F describe the current transport stream, so the multiplex's own
    // id replaces the one read. For 0x4F and 0x60 to 0x6F the id in the section stands.
    if (TableId == 0x4E || (TableId >= 0x50 && TableId <= 0x5F)) LoopTransportStreamId = mux.TransportStreamId;
    SkipBytes(4);  // original_network_id, segment_last_section_number, last_table_id
    while (ElementCursor < ElementLength && IsElementIntact()) {
        uint16_t mjd = 0, startHigh = 0, word = 0;
        uint8_t startLow = 0, durationLow = 0;
        uint16_t durationHigh = 0;
        ReadUInt16BE(EventId);
        ReadUInt16BE(mjd);
        ReadUInt16BE(startHigh);
        ReadUInt8(startLow);
        ReadUInt16BE(durationHigh);
        ReadUInt8(durationLow);
        ReadUInt16BE(word);
        // The top 3 bits are the running status and the low 12 the descriptor length: 0x8123 is
        // status 4, "Running", with 291 bytes of descriptors.
        const uint8_t runningStatus = static_cast<uint8_t>(word >> 13);
        DescriptorsLength = word & 0x0FFF;
        if (!IsElementIntact()) return;
        // The event record first, so that the event's descriptors find it.
        // Services of this transport stream are the programs of its association table: an
        // event never makes one. Those of other transport streams are kept apart.
        MpegTsProgram* program = LoopTransportStreamId == mux.TransportStreamId
                                     ? mux.FindProgram(LoopTransportStreamId, TableIdExtension)
                                     : &mux.TransportStreams[LoopTransportStreamId].Programs[TableIdExtension];
        DvbEvent* event = nullptr;
        if (program != nullptr) {
            std::map<uint16_t, DvbEvent>& events = program->DvbEvents[TableId];
            // An event already stored is updated even when the table is full; a new one needs
            // room. The limit keeps a stream with endless new ids from filling memory.
            if (events.count(EventId) != 0 || events.size() < kMaxEventsPerTable) event = &events[EventId];
        }
        InEventLoop = true;
        RunDescriptorLoop();
        if (!IsElementIntact() || event == nullptr) continue;
        event->StartTime = u"UTC ";
        event->StartTime += FormatMjdDate(mjd);
        event->StartTime += u' ';
        event->StartTime += FormatBcdTime((static_cast<uint32_t>(startHigh) << 8) | startLow);
        event->Duration = FormatBcdTime((static_cast<uint32_t>(durationHigh) << 8) | durationLow);
        static constexpr const char16_t* kRunning[8] = {nullptr, u"Not running", u"Starts in a few seconds",
                                                        u"Pausing", u"Running", u"Reserved", u"Reserved", u"Reserved"};
        // Status 0 is undefined and has no text; assigning its null entry is avoided and an
        // earlier status stays.
        if (runningStatus != 0) event->RunningStatus = kRunning[runningStatus];
        program->DvbEventsChanged = true;
    }
}

void File_Mpeg_Psi::ParseTimeDate() { StoreStreamTime(ReadUtcTime()); }

// The time is read first but stored only after the descriptors and the checksum bytes proved to be
// there, so a cut section changes no duration.
void File_Mpeg_Psi::ParseTimeOffset() {
    const WoxLib::WideText time = ReadUtcTime();
    uint16_t word = 0;
    ReadUInt16BE(word);
    DescriptorsLength = word & 0x0FFF;
    RunDescriptorLoop();
    SkipBytes(4);  // CRC_32: a short-form section keeps it in the body
    if (IsElementIntact()) StoreStreamTime(time);
}

void File_Mpeg_Psi::ParseSelectionInformation() {
    uint16_t word = 0;
    ReadUInt16BE(word);
    DescriptorsLength = word & 0x0FFF;
    RunDescriptorLoop();
    while (ElementCursor < ElementLength && IsElementIntact()) {
        ReadUInt16BE(ProgramNumber);
        ReadUInt16BE(word);
        DescriptorsLength = word & 0x0FFF;
        InProgramLoop = true;
        RunDescriptorLoop();
    }
}

// ---- ATSC PSIP ----

void File_Mpeg_Psi::ParseTableC1() {
    TableC1Seen = true;
    uint8_t protocol = 0;
    ReadUInt8(protocol);
    if ((protocol & 0x1F) != 0) {
        ElementCursor = ElementLength;
        return;
    }
    SkipBytes(9);
    WoxLib::WideText ignored;
    // Two texts with a length byte each, then as many more as the low 5 bits of the next byte say.
    for (int k = 0; k < 2 && IsElementIntact(); ++k) {
        uint8_t length = 0;
        ReadUInt8(length);
        ReadSegmentedText(length, ignored);
    }
    uint8_t count = 0;
    ReadUInt8(count);
    count &= 0x1F;
    for (uint8_t k = 0; k < count && IsElementIntact(); ++k) {
        uint8_t length = 0;
        ReadUInt8(length);
        ReadSegmentedText(length, ignored);
    }
    if (ElementCursor < ElementLength && IsElementIntact()) {
        uint16_t word = 0;
        ReadUInt16BE(word);
        DescriptorsLength = word & 0x03FF;
        RunDescriptorLoop();
    }
}

// The master guide tells which PIDs carry the other ATSC tables. Each listed PID is opened for
// sections with a filter for its table, and its table type is noted for the event and text
// parsers.
void File_Mpeg_Psi::ParseMasterGuide() {
    if (Multiplex == nullptr) return;
    uint8_t protocol = 0;
    uint16_t tables = 0;
    ReadUInt8(protocol);
    if (protocol != 0) {
        ElementCursor = ElementLength;
        return;
    }
    ReadUInt16BE(tables);
    for (uint16_t t = 0; t < tables && IsElementIntact(); ++t) {
        uint16_t type = 0, pidWord = 0, word = 0;
        uint8_t version = 0;
        uint32_t bytes = 0;
        ReadUInt16BE(type);
        ReadUInt16BE(pidWord);
        ReadUInt8(version);
        ReadUInt32BE(bytes);
        ReadUInt16BE(word);
        DescriptorsLength = word & 0x0FFF;
        RunDescriptorLoop();
        if (!IsElementIntact()) return;
        MpegTsStream* stream = StreamOf(pidWord & 0x1FFF);
        if (stream == nullptr) continue;
        // A PID already in use keeps its role. Types 0x0001 and 0x0003 don't open one.
        if (stream->Kind == 0 && type != 0x0001 && type != 0x0003) {
            stream->SetSearchingPayloadStart(true);
            stream->Kind = 2;
            stream->TableFilters.resize(256);
        }
        int table = -1;
        if (type == 0x0000) table = 0xC8;
        else if (type == 0x0002) table = 0xC9;
        else if (type == 0x0004) table = 0xCC;
        else if (type >= 0x0100 && type <= 0x017F) table = 0xCB;
        else if (type >= 0x0200 && type <= 0x027F) table = 0xCC;
        else if (type >= 0x0301 && type <= 0x03FF) table = 0xCA;
        else if (type >= 0x1000 && type <= 0x10FE) table = 0xD6;
        else if (type >= 0x1100 && type <= 0x11FE) table = 0xD7;
        else if (type >= 0x1600 && type <= 0x16FE) table = 0xDA;
        // The slot count shows that the PID was set up for tables; one that carries an elementary
        // stream gets no filter.
        if (table >= 0 && stream->TableFilters.size() == 256) stream->AddTableFilter(static_cast<uint8_t>(table));
        // An event ETT PID carries the number of the event table it belongs to.
        stream->AtscTableType = (type & 0x0200) != 0 ? static_cast<uint16_t>(type - 0x0100) : type;
    }
    uint16_t word = 0;
    ReadUInt16BE(word);
    DescriptorsLength = word & 0x0FFF;
    RunDescriptorLoop();
}

// Names the channels. Each entry goes to the transport stream as a whole or to one of its
// programs, depending on its minor number and program number.
void File_Mpeg_Psi::ParseVirtualChannel() {
    if (Multiplex == nullptr) return;
    MpegTsMultiplexState& mux = *Multiplex;
    const bool satellite = TableId == 0xDA;
    uint8_t channels = 0;
    SkipBytes(1);  // protocol_version
    ReadUInt8(channels);
    for (uint8_t c = 0; c < channels && IsElementIntact(); ++c) {
        WoxLib::WideText shortName;
        // Seven UTF-16 characters in most tables, eight in table 0xDA, whose entries also differ
        // in the bytes skipped further down.
        ReadTextUtf16BE(satellite ? 16 : 14, shortName);
        uint32_t numbers = 0;
        uint16_t word = 0, sourceId = 0;
        uint8_t byte = 0;
        ReadUInt8(byte);
        uint16_t low = 0;
        ReadUInt16BE(low);
        // Of the 24 bits the top 4 are reserved, then come 10 for major and 10 for minor: 0xF01C03
        // is major 7, minor 3, shown as "7-3".
        numbers = (static_cast<uint32_t>(byte) << 16) | low;
        const uint16_t major = static_cast<uint16_t>((numbers >> 10) & 0x03FF);
        const uint16_t minor = static_cast<uint16_t>(numbers & 0x03FF);
        SkipBytes(satellite ? 10 : 5);  // modulation and frequencies
        SkipBytes(2);                   // channel_TSID
        ReadUInt16BE(ProgramNumber);
        ReadUInt16BE(word);  // flags (10 bits), service_type (6)
        const uint8_t serviceType = word & 0x3F;
        ReadUInt16BE(sourceId);
        if (satellite) SkipBytes(1);
        uint16_t lengthWord = 0;
        ReadUInt16BE(lengthWord);
        DescriptorsLength = lengthWord & 0x03FF;
        if (IsElementIntact()) {
            if (PerFileConfig != nullptr && !PerFileConfig->GetMpegTsAtscTransportStreamIdTrust()) {
                // When the configuration doesn't trust the transport stream id of the section, the
                // channels go to the current one. The member itself changes, so the descriptor
                // loop below sees the same id.
                TableIdExtension = mux.TransportStreamId;
            }
            WoxLib::WideText channel = WoxLib::FormatUInt64(major);
            if (minor != 0) {
                channel += u'-';
                channel += WoxLib::FormatUInt64(minor);
            }
            static constexpr const char16_t* kTypes[5] = {u"reserved", u"Analog television", u"Digital television",
                                                          u"Digital radio", u"Data"};
            const WoxLib::WideText type = serviceType < 5 ? kTypes[serviceType] : u"reserved for future use";
            MpegTsTransportStream& ts = mux.TransportStreams[TableIdExtension];
            // A minor number of 0 or program 0xFFFF describes the transport stream itself. Other
            // program numbers from 0x2000 up are stored nowhere.
            if (minor == 0 || ProgramNumber == 0xFFFF) {
                ts.Infos["ServiceName"] = shortName;
                ts.Infos["ServiceChannel"] = channel;
                ts.Infos["ServiceType"] = type;
                ts.SourceId = sourceId;
                ts.HasSourceId = true;
            } else if (ProgramNumber < 0x2000) {
                MpegTsProgram& program = ts.Programs[ProgramNumber];
                program.Infos["ServiceName"] = shortName;
                program.Infos["ServiceChannel"] = channel;
                program.Infos["ServiceType"] = type;
                program.SourceId = sourceId;
                program.HasSourceId = true;
            }
        }
        InProgramLoop = true;
        RunDescriptorLoop();
    }
    uint16_t word = 0;
    ReadUInt16BE(word);
    DescriptorsLength = word & 0x03FF;
    RunDescriptorLoop();
}

// No rating is kept: the nested texts are read into a throwaway value because their lengths have
// to be walked to reach the descriptor loop behind them.
void File_Mpeg_Psi::ParseRatingRegion() {
    WoxLib::WideText ignored;
    SkipBytes(2);  // protocol_version, rating_region_name_length
    ReadMultipleStringStructure(*this, ignored);
    uint8_t dimensions = 0;
    ReadUInt8(dimensions);
    for (uint8_t d = 0; d < dimensions && IsElementIntact(); ++d) {
        SkipBytes(1);
        ReadMultipleStringStructure(*this, ignored);
        uint8_t values = 0;
        ReadUInt8(values);
        values &= 0x0F;
        for (uint8_t v = 0; v < values && IsElementIntact(); ++v) {
            SkipBytes(1);
            ReadMultipleStringStructure(*this, ignored);
            SkipBytes(1);
            ReadMultipleStringStructure(*this, ignored);
        }
    }
    uint16_t word = 0;
    ReadUInt16BE(word);
    DescriptorsLength = word & 0x03FF;
    RunDescriptorLoop();
}

// Reads the events of one source, whose id is in TableIdExtension. The aggregate table calls this
// for each of its sources without a protocol byte, which it has no copy of there.
void File_Mpeg_Psi::ParseAtscEventInformation(bool withProtocolVersion) {
    if (Multiplex == nullptr) return;
    MpegTsMultiplexState& mux = *Multiplex;
    AtscSource& source = mux.AtscSources[TableIdExtension];
    source.Updated = true;
    StatusBits[IsUpdated] = true;
    const MpegTsStream* own = StreamOf(Pid);
    // The type the master guide gave this PID tells the event tables of a source apart; 0 when the
    // PID has no record.
    const uint16_t tableKey = own != nullptr ? own->AtscTableType : 0;
    if (withProtocolVersion) SkipBytes(1);
    uint8_t events = 0;
    ReadUInt8(events);
    for (uint8_t e = 0; e < events && IsElementIntact(); ++e) {
        uint16_t idWord = 0, word = 0;
        uint32_t start = 0;
        uint8_t lengthHigh = 0;
        uint16_t lengthLow = 0;
        ReadUInt16BE(idWord);
        // The low 14 bits are the event id, the same value that ParseExtendedText gets by shifting
        // its word.
        EventId = idWord & 0x3FFF;
        ReadUInt32BE(start);
        ReadUInt8(lengthHigh);
        ReadUInt16BE(lengthLow);
        // A 20-bit number of seconds: 0xF0 and 0x0E10 give 3600, the upper 4 bits being dropped.
        const uint32_t seconds = ((static_cast<uint32_t>(lengthHigh) & 0x0F) << 16) | lengthLow;
        WoxLib::WideText title;
        SkipBytes(1);  // title_length
        ReadMultipleStringStructure(*this, title);
        ReadUInt16BE(word);
        DescriptorsLength = word & 0x0FFF;
        InEventLoop = true;
        RunDescriptorLoop();
        if (!IsElementIntact()) return;
        // Looked up after the descriptors and the intact test, so a cut entry doesn't get a start
        // time, duration or title. A null result means the event isn't kept, and the next one is
        // read.
        AtscEvent* event = AccessAtscEvent(source.Events[tableKey], EventId);
        if (event == nullptr) continue;
        event->GpsStartTime = start;
        // 3725 seconds become "01:02:05".
        WoxLib::WideText duration = TwoDigitsOrMore(seconds / 3600);
        duration += u':';
        duration += TwoDigitsOrMore((seconds / 60) % 60);
        duration += u':';
        duration += TwoDigitsOrMore(seconds % 60);
        event->Duration = duration;
        event->Title = title;
    }
}

// Stores one text under TableIdExtension, so several texts for the same channel or event live side
// by side. A PID of type 0x0004 brings channel texts, others bring event texts.
void File_Mpeg_Psi::ParseExtendedText() {
    if (Multiplex == nullptr) return;
    MpegTsMultiplexState& mux = *Multiplex;
    uint16_t sourceId = 0, eventWord = 0;
    SkipBytes(1);  // protocol_version
    ReadUInt16BE(sourceId);
    ReadUInt16BE(eventWord);
    WoxLib::WideText text;
    ReadMultipleStringStructure(*this, text);
    if (!IsElementIntact()) return;
    const MpegTsStream* own = StreamOf(Pid);
    const uint16_t tableKey = own != nullptr ? own->AtscTableType : 0;
    AtscSource& source = mux.AtscSources[sourceId];
    if (tableKey == 0x0004) {
        source.ChannelTexts[TableIdExtension] = text;
        return;
    }
    // The low 2 bits aren't part of the event id: 0x0016 is event 5.
    AtscEvent* event = AccessAtscEvent(source.Events[tableKey], static_cast<uint16_t>(eventWord >> 2));
    if (event == nullptr) return;
    event->ExtendedTexts[TableIdExtension] = text;
    source.Updated = true;
    mux.MenusChanged = true;
}

void File_Mpeg_Psi::ParseSystemTime() {
    uint32_t systemTime = 0;
    uint8_t offset = 0;
    SkipBytes(1);  // protocol_version
    ReadUInt32BE(systemTime);
    ReadUInt8(offset);
    SkipBytes(2);  // daylight_saving
    DescriptorsLength = static_cast<uint16_t>(std::min<uint64_t>(ElementLength > ElementCursor ? ElementLength - ElementCursor : 0, 0xFFFF));
    RunDescriptorLoop();
    if (!IsElementIntact() || Multiplex == nullptr) return;
    // GPS seconds since 1980-01-06, less the leap seconds, on the 1970 scale.
    const int64_t utc = static_cast<int64_t>(systemTime) - offset + 315964800;
    WoxLib::WideText text;  // "UTC " and the date and time
    text.AssignDateSeconds1970(static_cast<uint32_t>(utc > 0xFFFFFFFF ? 0xFFFFFFFF : utc));
    StoreStreamTime(text);
    // Event start times are stored as raw GPS seconds, so the offset is kept next to them in the
    // multiplex.
    Multiplex->GpsUtcOffset = offset;
}

void File_Mpeg_Psi::ParseAggregateEventInformation() {
    if (TableIdExtension >= 0x0100) {
        ElementCursor = ElementLength;
        return;
    }
    uint8_t sources = 0;
    ReadUInt8(sources);
    for (uint8_t s = 0; s < sources && IsElementIntact(); ++s) {
        // Overwrites the member for each source, because ParseAtscEventInformation picks the
        // source record by it.
        ReadUInt16BE(TableIdExtension);
        ParseAtscEventInformation(false);
    }
}

// ---- SCTE 35 ----

void File_Mpeg_Psi::ParseSpliceInfo() {
    uint8_t flags = 0;
    uint32_t middle = 0;
    uint16_t tail = 0;
    uint8_t commandType = 0;
    SkipBytes(1);  // protocol_version
    ReadUInt8(flags);     // encrypted_packet, encryption_algorithm, pts_adjustment's top bit
    ReadUInt32BE(middle);  // pts_adjustment
    ReadUInt8(flags);     // cw_index
    uint8_t tierHigh = 0;
    ReadUInt8(tierHigh);
    ReadUInt16BE(tail);  // tier's low 4 bits, splice_command_length
    uint64_t commandLength = tail & 0x0FFF;
    ReadUInt8(commandType);
    if (!IsElementIntact()) return;
    const uint64_t left = ElementLength > ElementCursor ? ElementLength - ElementCursor : 0;
    // 0xFFF means that no length was given. What is left, less the 4 bytes of CRC_32, is taken
    // instead.
    if (commandLength == 0xFFF) commandLength = left > 4 ? left - 4 : 0;
    switch (commandType) {
        case 0:
        case 7: break;
        case 5: ParseSpliceInsert(); break;
        case 6: ParseSpliceTime(); break;
        default: PassBytes(commandLength); break;
    }
    // This short-form section still has its CRC_32 in the body, so a descriptor loop is present
    // only when more than those 4 bytes remain.
    if (IsElementIntact() && ElementLength > ElementCursor && ElementLength - ElementCursor > 4) {
        ReadUInt16BE(DescriptorsLength);
        LoopTransportStreamId = Multiplex != nullptr ? Multiplex->TransportStreamId : 0;
        RunDescriptorLoop();
    }
    ElementCursor = ElementLength;
}

void File_Mpeg_Psi::ParseSpliceInsert() {
    uint32_t eventId = 0;
    uint8_t cancel = 0, flags = 0;
    ReadUInt32BE(eventId);
    ReadUInt8(cancel);
    // The top bit marks a cancelled event, whose command ends here.
    if ((cancel & 0x80) != 0) return;
    ReadUInt8(flags);
    const bool programSplice = (flags & 0x40) != 0;
    const bool duration = (flags & 0x20) != 0;
    const bool immediate = (flags & 0x10) != 0;
    // The splice applies either to the whole program, with one time, or to listed components, with
    // a time for each. An immediate splice carries no time in either case.
    if (!programSplice) {
        uint8_t components = 0;
        ReadUInt8(components);
        for (uint8_t c = 0; c < components && IsElementIntact(); ++c) {
            SkipBytes(1);  // component_tag
            if (!immediate) ParseSpliceTime();
        }
    } else if (!immediate) {
        ParseSpliceTime();
    }
    if (duration) ParseBreakDuration();
    SkipBytes(4);  // unique_program_id, avail_num, avails_expected
}

// One flag bit, 6 reserved bits and a 33-bit duration make 40 bits.
void File_Mpeg_Psi::ParseBreakDuration() { SkipBytes(5); }

void File_Mpeg_Psi::ParseSpliceTime() {
    uint8_t first = 0;
    ReadUInt8(first);
    // The top bit says whether a time is given: the field takes 5 bytes when set and this single
    // byte when clear.
    if ((first & 0x80) != 0) SkipBytes(4);  // the rest of pts_time
}

}  // namespace LumoraLib
