/*
 * Copies chosen programs of a transport stream to duplication targets and rewrites the program
 * association and program map tables for each target. Requests fill a target's filter sets;
 * packets then enter through WriteDuplicatePacket, which copies elementary packets unchanged and
 * hands table packets to RewritePat or RewritePmt. Both take the section from CollectSection,
 * append the entries they keep and end in FinishSection, sharing the section's positions as
 * members of the target. The association table must come first: it decides which map PIDs are
 * rewritten, and the maps decide which elementary PIDs are copied.
 */
#include "parsers/mpegsys/file_mpegts_duplicate.h"

#include <algorithm>
#include <cstring>

#include "engine/file_config.h"
#include "parsers/mpegsys/file_mpeg_psi.h"
#include "parsers/mpegsys/file_mpegts.h"
#include "util/wide_text_list.h"

namespace LumoraLib {

using WoxLib::WideText;

namespace {

// A text shorter than the prefix compares unequal, because substr stops at the end of the text
// instead of throwing.
bool StartsWith(const WideText& text, std::u16string_view prefix) {
    return std::u16string_view(text).substr(0, prefix.size()) == prefix;
}

// The PID is the low 5 bits of byte 1 followed by byte 2: bytes 47 41 00 give (0x01 << 8) | 0x00 =
// 256, with the payload start flag 0x40 masked away.
uint16_t PidOf(const uint8_t* packet) { return static_cast<uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]); }

// Touches the low four bits alone; the scrambling and adaptation field bits share this byte and
// must survive.
void SetContinuityCounter(uint8_t* packet, uint8_t counter) {
    packet[3] = static_cast<uint8_t>((packet[3] & 0xF0) | (counter & 0x0F));
}

// Advances the stored counter before returning it, modulo 16, so 15 is followed by 0.
uint8_t NextCounter(PsiSectionRewrite& rewrite) {
    rewrite.ContinuityCounter = static_cast<uint8_t>((rewrite.ContinuityCounter + 1) & 0x0F);
    return rewrite.ContinuityCounter;
}

}  // namespace

// The three tables are indexed directly by PID. Until a program map has been rewritten PidsToCopy
// is all zero, so no elementary packet is copied.
MpegTsDuplicateTarget::MpegTsDuplicateTarget(const WideText& target)
    : PmtPidsToRewrite(kPidCount, 0), PidsToCopy(kPidCount, 0), ProgramOfPid(kPidCount, 0) {
    Sink.ParseTarget(target);
}

// Adds or removes one filter; a text without a known prefix is read as a program number. Adding
// also lifts an exclusion of the same value. Removing first takes back an earlier addition, and
// becomes an exclusion only when there was none: removing program 5 twice after adding it erases
// it from the kept set, then puts it in the excluded one. Returns true when no filter of any kind
// is left.
bool MpegTsDuplicateTarget::ApplyFilter(const WideText& filter, bool remove) {
    std::set<uint16_t>* kept = &ProgramNumbers;
    std::set<uint16_t>* excluded = &ExcludedProgramNumbers;
    int kind = 0;  // 0 program_number, 1 program_map_PID, 2 elementary_PID
    uint16_t value;
    if (StartsWith(filter, u"program_number=")) {
        value = WideText(filter.substr(15)).ParseUInt16();
    } else if (StartsWith(filter, u"program_map_PID=")) {
        kept = &PmtPids;
        excluded = &ExcludedPmtPids;
        kind = 1;
        value = WideText(filter.substr(16)).ParseUInt16();
    } else if (StartsWith(filter, u"elementary_PID=")) {
        kept = &ElementaryPids;
        excluded = &ExcludedElementaryPids;
        kind = 2;
        value = WideText(filter.substr(15)).ParseUInt16();
    } else {
        value = filter.ParseUInt16();
    }
    if (!remove) {
        excluded->erase(value);
        kept->insert(value);
    } else if (kept->count(value) != 0) {
        kept->erase(value);
    } else {
        excluded->insert(value);
    }

    // The tables the filter changes are written anew at their next repetition.
    if (kind == 0) {
        if (!PatRewrites.empty()) PatRewrites.begin()->second.Changed = true;
    } else if (kind == 1) {
        // A PMT PID keeps a program in the PAT: the PAT changes, and so does the PMT of
        // every program whose map is carried on that PID.
        if (!PatRewrites.empty()) PatRewrites.begin()->second.Changed = true;
        for (const auto& [number, pid] : PmtPidOfProgram) {
            auto found = PmtRewrites.find(number);
            if (pid == value && found != PmtRewrites.end()) found->second.Changed = true;
        }
    } else if (value < kPidCount) {
        // A filter value can be as high as 65535, hence the bound before it indexes ProgramOfPid.
        // The map to rewrite is that of the program which last listed this PID.
        auto found = PmtRewrites.find(ProgramOfPid[value]);
        if (found != PmtRewrites.end()) found->second.Changed = true;
    }
    return ProgramNumbers.empty() && PmtPids.empty() && ElementaryPids.empty() && ExcludedProgramNumbers.empty() &&
           ExcludedPmtPids.empty() && ExcludedElementaryPids.empty();
}

// Writes whole packets only, each wrapped in the layout bytes taken from the table packet being
// handled, so rewritten tables have the same packet size as the copied ones.
void MpegTsDuplicateTarget::WritePackets(const uint8_t* bytes, uint64_t length) {
    for (uint64_t offset = 0; offset + kPacket <= length; offset += kPacket) {
        if (!LayoutPrefix.empty()) Sink.WriteBytes(LayoutPrefix.data(), LayoutPrefix.size());
        Sink.WriteBytes(bytes + offset, kPacket);
        if (!LayoutSuffix.empty()) Sink.WriteBytes(LayoutSuffix.data(), LayoutSuffix.size());
    }
}

// Takes one table packet and returns true only when a complete, intact section with a new version,
// or one marked Changed, is ready to be rewritten. The output buffer then holds everything up to
// the first table entry, and SectionData, ReadCursor, CrcPosition and WritePosition are set for
// the caller. False covers the rest: section still incomplete, damaged, of another table, or a
// repetition already written from here.
bool MpegTsDuplicateTarget::CollectSection(const uint8_t* packet, uint64_t length,
                                           std::map<uint16_t, PsiSectionRewrite>& rewrites) {
    if (packet == nullptr || length < 4) return false;
    const uint16_t pid = PidOf(packet);
    SectionPid = pid;
    const uint8_t* data;
    uint64_t available;
    if (packet[1] & 0x40) {
        // A section starts here: a section left unfinished before it is gone for good.
        PendingSections.erase(pid);
        data = packet;
        available = length;
    } else {
        auto found = PendingSections.find(pid);
        if (found == PendingSections.end()) return false;
        SectionAssembly& assembly = found->second;
        if (assembly.Used + (length - 4) > assembly.Capacity) {
            PendingSections.erase(found);
            return false;
        }
        // A continuation adds what follows its 4-byte header, so the assembly reads as one long
        // packet: the first header, then payload after payload.
        std::memcpy(assembly.Buffer.data() + assembly.Used, packet + 4, length - 4);
        assembly.Used += length - 4;
        data = assembly.Buffer.data();
        available = assembly.Used;
    }

    // Packet header, adaptation field and pointer_field, in full (no wrap of the sum).
    uint64_t position = 4;
    // The adaptation field length does not count its own byte, hence the + 1; the same holds for
    // pointer_field below.
    if (data[3] & 0x20) position += static_cast<uint64_t>(data[4]) + 1;
    if (position >= available) return false;
    position += static_cast<uint64_t>(data[position]) + 1;
    // Eight bytes are the fixed start of both tables, up to last_section_number; they are read
    // here and copied to the output later.
    if (position + 8 > available) return false;
    const uint8_t tableId = data[position];
    if (tableId != 0x00 && tableId != 0x02) return false;
    const uint64_t sectionLength = (static_cast<uint64_t>(data[position + 1] & 0x0F) << 8) | data[position + 2];
    // The five bytes after section_length and the CRC must be inside the section.
    if (sectionLength < 9) return false;
    SectionStart = position;
    // section_length counts from the byte after itself and includes the CRC. With a section start
    // of 5 and a length of 400 the CRC lies at 5 + 3 + 400 - 4 = 404, and the section is complete
    // once 408 bytes are there.
    CrcPosition = position + 3 + sectionLength - 4;
    TableIdExtension = static_cast<uint16_t>((data[position + 3] << 8) | data[position + 4]);
    const bool complete = available >= CrcPosition + 4;
    // Rewrites are kept per table_id_extension: the transport_stream_id in an association table,
    // the program_number in a program map.
    PsiSectionRewrite& rewrite = rewrites[TableIdExtension];
    const uint8_t version = static_cast<uint8_t>((data[position + 5] >> 1) & 0x1F);

    if (complete) {
        // 0xFF marks a value not yet taken from the input; neither a 5-bit version nor a 4-bit
        // counter can reach it.
        if (rewrite.OutputVersion == 0xFF) rewrite.OutputVersion = version;
        if (rewrite.ContinuityCounter == 0xFF) rewrite.ContinuityCounter = data[3] & 0x0F;
    }
    if (version == rewrite.LastInputVersion && !rewrite.Changed) {
        // A repetition: the last rewritten version again, with fresh continuity counters.
        if (rewrite.Buffer.empty() || rewrite.BufferLength == 0) return false;
        for (uint64_t offset = 0; offset + kPacket <= rewrite.BufferLength; offset += kPacket) {
            SetContinuityCounter(rewrite.Buffer.data() + offset, NextCounter(rewrite));
        }
        // This already happens on the first packet of a long repetition, because the version is in
        // the section header. With no pending section left, its continuation packets are ignored
        // and the table is not written twice.
        PendingSections.erase(pid);
        WritePackets(rewrite.Buffer.data(), rewrite.BufferLength);
        return false;
    }
    if (!complete) {
        // A pending section already holds the bytes of this packet, appended above, and just waits
        // for more. Only a first packet goes on to open an assembly.
        if (PendingSections.count(pid) != 0) return false;
        SectionAssembly& assembly = PendingSections[pid];
        // The spare packet leaves room for the payload that completes the section. For a CRC at
        // 404 the capacity is 592, and the bytes gathered grow 188, 372, 556, passing the 408
        // needed on the third packet.
        assembly.Capacity = CrcPosition + kPacket;
        assembly.Buffer.assign(assembly.Capacity, 0);
        assembly.Used = std::min(available, assembly.Capacity);
        std::memcpy(assembly.Buffer.data(), data, assembly.Used);
        return false;
    }
    // A damaged section is not written, and does not count as the version seen.
    if (MpegSectionCrc32(data + SectionStart, CrcPosition + 4 - SectionStart) != 0) return false;
    // The output version runs on its own count, so a filter change shows as a new version even
    // when the input repeats the old one. A first input version of 3 goes out as 4, and 31 is
    // followed by 0.
    rewrite.OutputVersion = static_cast<uint8_t>((rewrite.OutputVersion + 1) % 32);
    rewrite.LastInputVersion = version;
    rewrite.Changed = false;

    // Sized for the input section. The callers only leave entries out, so what they append cannot
    // outgrow it.
    rewrite.Buffer.assign(CrcPosition + 4, 0xFF);
    std::memcpy(rewrite.Buffer.data(), data, SectionStart + 8);
    rewrite.SectionStart = SectionStart;
    rewrite.CrcPosition = CrcPosition;
    rewrite.BufferLength = CrcPosition + 4;
    uint8_t& versionByte = rewrite.Buffer[SectionStart + 5];
    // The mask keeps the two reserved bits and current_next_indicator around the version: version
    // 5 over a byte of 0xC1 gives 0x0A | 0xC1 = 0xCB.
    versionByte = static_cast<uint8_t>((rewrite.OutputVersion << 1) | (versionByte & 0xC1));
    rewrite.WritePosition = SectionStart + 8;
    // Points into the caller's packet or into the pending assembly, so it must be read before
    // FinishSection erases that assembly and before the packet buffer goes away.
    SectionData = data;
    ReadCursor = SectionStart + 8;
    Available = available;
    return true;
}

// Closes the section at WritePosition: length first, then the CRC, which covers the length bytes.
// The result is cut into packets, written, and kept in Buffer for later repetitions.
void MpegTsDuplicateTarget::FinishSection(std::map<uint16_t, PsiSectionRewrite>& rewrites) {
    PsiSectionRewrite& rewrite = rewrites[TableIdExtension];
    const uint64_t crcAt = rewrite.WritePosition;
    if (rewrite.Buffer.size() < crcAt + 4) return;
    uint8_t* section = rewrite.Buffer.data() + rewrite.SectionStart;
    // From after the length field to the end of the CRC: (crcAt + 4) - (start + 3). A start of 5
    // and one program entry put the CRC at 17 and give 13, which is 5 header bytes, 4 for the
    // entry and 4 for the CRC.
    const uint64_t sectionLength = crcAt - rewrite.SectionStart + 1;
    section[1] = static_cast<uint8_t>((section[1] & 0xF0) | ((sectionLength >> 8) & 0x0F));
    section[2] = static_cast<uint8_t>(sectionLength);
    const uint32_t crc = MpegSectionCrc32(section, crcAt - rewrite.SectionStart);
    for (int k = 0; k < 4; ++k) rewrite.Buffer[crcAt + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
    const uint64_t end = crcAt + 4;  // in the gathered bytes: 188 in the first packet, 184 in each next

    // Into packets: the first keeps its header, each next one gets a payload-only header
    // with payload_unit_start_indicator cleared; stuffing fills the last one.
    const uint64_t count = end <= kPacket ? 1 : 1 + (end - kPacket + (kPacket - 4) - 1) / (kPacket - 4);
    // An end of 408 makes 1 + (220 + 183) / 184 = 3 packets: 188 bytes in the first, 184 in the
    // second, and 36 in the third with 148 bytes of 0xFF after them.
    std::vector<uint8_t> packets(count * kPacket, 0xFF);
    std::memcpy(packets.data(), rewrite.Buffer.data(), std::min(end, kPacket));
    // The first table written keeps the counter seen in the input; from then on the counter
    // follows the packets written, whose number can differ from those read.
    const uint8_t firstCounter = rewrite.Written ? NextCounter(rewrite) : rewrite.ContinuityCounter;
    SetContinuityCounter(packets.data(), firstCounter);
    rewrite.ContinuityCounter = firstCounter;
    for (uint64_t k = 1; k < count; ++k) {
        uint8_t* out = packets.data() + k * kPacket;
        out[0] = packets[0];
        out[1] = static_cast<uint8_t>(packets[1] & ~0x40);
        out[2] = packets[2];
        out[3] = static_cast<uint8_t>((packets[3] & 0xC0) | 0x10);
        SetContinuityCounter(out, NextCounter(rewrite));
        const uint64_t from = kPacket + (k - 1) * (kPacket - 4);
        std::memcpy(out + 4, rewrite.Buffer.data() + from, std::min<uint64_t>(kPacket - 4, end - from));
    }
    rewrite.Buffer = std::move(packets);
    rewrite.BufferLength = count * kPacket;
    rewrite.Written = true;
    WritePackets(rewrite.Buffer.data(), rewrite.BufferLength);
    PendingSections.erase(SectionPid);
}

// Keeps the entries whose program number or map PID is selected. Returns true when a new table
// went out, which tells the caller that the per-PID target lists are out of date.
bool MpegTsDuplicateTarget::RewritePat(const uint8_t* packet, uint64_t length) {
    if (!CollectSection(packet, length, PatRewrites)) return false;
    std::fill(PmtPidsToRewrite.begin(), PmtPidsToRewrite.end(), 0);
    // Copying stops for all elementary PIDs until the maps of the kept programs have been read
    // again.
    std::fill(PidsToCopy.begin(), PidsToCopy.end(), 0);
    PmtPidOfProgram.clear();
    PsiSectionRewrite& rewrite = PatRewrites[TableIdExtension];
    for (uint64_t at = ReadCursor; at + 4 <= CrcPosition; at += 4) {
        const uint16_t number = static_cast<uint16_t>((SectionData[at] << 8) | SectionData[at + 1]);
        const uint16_t pid = static_cast<uint16_t>(((SectionData[at + 2] & 0x1F) << 8) | SectionData[at + 3]);
        if (ProgramNumbers.count(number) == 0 && PmtPids.count(pid) == 0) continue;
        PmtPidsToRewrite[pid] = 1;
        PmtPidOfProgram[number] = pid;
        std::memcpy(rewrite.Buffer.data() + rewrite.WritePosition, SectionData + at, 4);
        rewrite.WritePosition += 4;
        // Without this mark an unchanged map would pass as a repetition, and RewritePmt would not
        // fill PidsToCopy again after the clearing above.
        PmtRewrites[number].Changed = true;
    }
    const uint16_t current = TableIdExtension;
    FinishSection(PatRewrites);
    for (auto& [id, other] : PatRewrites) {
        // No 5-bit version equals 0xFF, so a table with another transport_stream_id is rewritten
        // when it returns, restoring the PID tables that this one has just replaced.
        if (id != current) other.LastInputVersion = 0xFF;
    }
    return true;
}

// Keeps the descriptors of the program and the entries of the selected streams, and marks the PIDs
// of those streams for copying. With no elementary PID filter, every stream of a kept program is
// taken.
bool MpegTsDuplicateTarget::RewritePmt(const uint8_t* packet, uint64_t length) {
    if (!CollectSection(packet, length, PmtRewrites)) return false;
    PsiSectionRewrite& rewrite = PmtRewrites[TableIdExtension];
    const uint16_t number = TableIdExtension;
    auto dropTable = [&] {
        // An empty buffer makes CollectSection write nothing for repetitions of this version,
        // until the version changes or a filter marks the map Changed.
        rewrite.Buffer.clear();
        rewrite.BufferLength = 0;
        PendingSections.erase(SectionPid);
        return false;
    };
    // Kept by its program_number, or by the PID that carries this map.
    if (ProgramNumbers.count(number) == 0 && PmtPids.count(SectionPid) == 0) return dropTable();

    uint64_t at = ReadCursor;
    if (at + 4 > CrcPosition) return dropTable();
    const uint64_t infoLength = (static_cast<uint64_t>(SectionData[at + 2] & 0x0F) << 8) | SectionData[at + 3];
    // A descriptor length reaching into the CRC would make the copy below run past the table, so
    // such a map is dropped whole.
    if (at + 4 + infoLength > CrcPosition) return dropTable();
    std::memcpy(rewrite.Buffer.data() + rewrite.WritePosition, SectionData + at, 4 + infoLength);
    rewrite.WritePosition += 4 + infoLength;
    at += 4 + infoLength;
    while (at + 5 <= CrcPosition) {
        const uint16_t pid = static_cast<uint16_t>(((SectionData[at + 1] & 0x1F) << 8) | SectionData[at + 2]);
        const uint64_t esInfoLength = (static_cast<uint64_t>(SectionData[at + 3] & 0x0F) << 8) | SectionData[at + 4];
        const uint64_t entry = 5 + esInfoLength;
        // An entry that claims more bytes than remain ends the loop; the entries before it are
        // still written.
        if (at + entry > CrcPosition) break;
        if (!ElementaryPids.empty() && ElementaryPids.count(pid) == 0) {
            PidsToCopy[pid] = 0;
        } else {
            PidsToCopy[pid] = 1;
            ProgramOfPid[pid] = number;
            std::memcpy(rewrite.Buffer.data() + rewrite.WritePosition, SectionData + at, entry);
            rewrite.WritePosition += entry;
        }
        at += entry;
    }
    FinishSection(PmtRewrites);
    return true;
}

// ---- The parser's side ----

bool File_MpegTs::HandleDuplicateRequest(const WideText& request) {
    // False means the request was not taken: there is no multiplex state yet, or the request names
    // another parser. Items are sorted into lists first, so their order in the request does not
    // matter.
    if (!Multiplex) return false;
    MpegTsMultiplexState& mux = *Multiplex;
    std::vector<WideText> targetsToAdd, targetsToRemove, filtersToAdd, filtersToRemove;
    bool forOtherParser = false;
    bool removeAll = false;
    for (const DuplicateRequestItem& item : SplitDuplicateRequest(request)) {
        if (item.IsTarget()) {
            (item.Removal ? targetsToRemove : targetsToAdd).push_back(item.Text);
        } else if (item.StartsWith(u"parser=")) {
            forOtherParser = item.Text != u"parser=MpegTs";
        } else if (item.Text == u"0") {
            removeAll = true;
        } else {
            (item.Removal ? filtersToRemove : filtersToAdd).push_back(item.Text);
        }
    }
    if (forOtherParser) return false;
    if (removeAll) {
        // With an item "0", filters that were to be added are removed instead: "0" with
        // program_number=5 takes program 5 away from the targets named in the request.
        filtersToRemove.insert(filtersToRemove.end(), filtersToAdd.begin(), filtersToAdd.end());
        filtersToAdd.clear();
    }

    for (const WideText& text : targetsToAdd) {
        auto& slot = mux.DuplicateTargetsByText[text];
        if (!slot) {
            slot = std::make_shared<MpegTsDuplicateTarget>(text);
            const int64_t index = PerFileConfig != nullptr ? PerFileConfig->FindDuplicateTarget(text) : -1;
            if (index >= 0) {
                if (mux.DuplicateTargetsByIndex.size() <= static_cast<uint64_t>(index)) {
                    // The slot keeps the position the configuration gives the target, so that
                    // TakeDuplicateBytesAt can find it by index; gaps stay null.
                    mux.DuplicateTargetsByIndex.resize(static_cast<uint64_t>(index) + 1);
                }
                mux.DuplicateTargetsByIndex[static_cast<uint64_t>(index)] = slot;
            }
        }
        for (const WideText& filter : filtersToAdd) slot->ApplyFilter(filter, false);
        for (const WideText& filter : filtersToRemove) slot->ApplyFilter(filter, true);
    }
    for (const WideText& text : targetsToRemove) {
        auto found = mux.DuplicateTargetsByText.find(text);
        if (found == mux.DuplicateTargetsByText.end()) continue;
        MpegTsDuplicateTarget* target = found->second.get();
        for (auto& entry : mux.DuplicateTargetsByIndex) {
            // The text and index lists share ownership while the per-PID lists hold plain
            // pointers. Those must be cleared before the erase below, or they would point to a
            // deleted target.
            if (entry.get() == target) entry.reset();
        }
        for (auto& list : mux.DuplicateTargetsByPid) {
            std::replace(list.begin(), list.end(), target, static_cast<MpegTsDuplicateTarget*>(nullptr));
        }
        mux.DuplicateTargetsByText.erase(found);
    }
    if (mux.DuplicateTargetsByPid.size() != MpegTsDuplicateTarget::kPidCount) {
        mux.DuplicateTargetsByPid.assign(MpegTsDuplicateTarget::kPidCount, {});
    }
    // PID 0 carries the association table, from which a target learns all its other PIDs, so each
    // indexed target has to listen there from the start.
    mux.DuplicateTargetsByPid[0].clear();
    for (const auto& target : mux.DuplicateTargetsByIndex) mux.DuplicateTargetsByPid[0].push_back(target.get());
    // A copy is only complete when the whole stream is walked.
    if (!mux.DuplicateTargetsByText.empty()) NeverStopEarly = true;
    return true;
}

void File_MpegTs::ApplyOptionChange() {
    if (!Multiplex || Multiplex->Streams.empty()) return;
    MpegTsMultiplexState& mux = *Multiplex;
    if (PerFileConfig != nullptr) {
        bool changed;
        bool filterEmpty = true;
        {
            WoxLib::SectionLockScope scope(PerFileConfig->Lock);
            changed = PerFileConfig->FilterChanged;
            // Read and cleared under the lock, so a change made by another thread is either seen
            // now or left for the next call.
            PerFileConfig->FilterChanged = false;
            if (changed) filterEmpty = PerFileConfig->FilterIds.empty();
        }
        if (changed) {
            for (uint16_t pid = 1; pid < 16 && pid < mux.Streams.size(); ++pid) {
                mux.Streams[pid]->SetSearchingPayloadStart(filterEmpty);
            }
            // The association table is needed whatever the filter says, because the programs are
            // found through it.
            mux.Streams[0]->SetSearchingPayloadStart(true);
        }
    }
    if (!ApplyDuplicateRequests()) return;

    for (auto& stream : mux.Streams) stream->Duplicate = false;
    mux.Streams[0]->Duplicate = true;
    MpegTsTransportStream& current = mux.TransportStreams[mux.TransportStreamId];
    for (auto& [number, program] : current.Programs) {
        bool wanted = false;
        for (const auto& target : mux.DuplicateTargetsByIndex) {
            // Here just the program filters count. The flag lets a packet reach
            // WriteDuplicatePacket, where PidsToCopy decides for each target.
            if (target && (target->ProgramNumbers.count(number) != 0 || target->PmtPids.count(program.PmtPid) != 0)) {
                wanted = true;
            }
        }
        if (!wanted) continue;
        if (program.PmtPid < mux.Streams.size()) mux.Streams[program.PmtPid]->Duplicate = true;
        for (uint16_t pid : program.ElementaryPids) {
            if (pid < mux.Streams.size()) mux.Streams[pid]->Duplicate = true;
        }
    }
}

// Expects the whole packet of the layout, prefix and suffix included. Anything shorter than prefix
// plus 188 bytes is ignored, as is any packet before the per-PID lists exist.
void File_MpegTs::WriteDuplicatePacket(const uint8_t* packet, uint64_t size) {
    if (!Multiplex || packet == nullptr || size < PacketPrefixSize + kPacketBodySize) return;
    MpegTsMultiplexState& mux = *Multiplex;
    const uint8_t* body = packet + PacketPrefixSize;
    const uint16_t pid = PidOf(body);
    if (pid >= mux.DuplicateTargetsByPid.size()) return;
    bool rebuild = false;
    for (MpegTsDuplicateTarget* target : mux.DuplicateTargetsByPid[pid]) {
        if (target == nullptr) continue;
        if (target->PidsToCopy[pid]) {
            target->Sink.WriteBytes(packet, size);
            continue;
        }
        const bool isPmt = target->PmtPidsToRewrite[pid] != 0;
        if (!isPmt && pid != 0) continue;
        // Remembered before the rewrite, since WritePackets puts these bytes around each packet it
        // produces.
        target->LayoutPrefix.assign(packet, body);
        target->LayoutSuffix.assign(body + kPacketBodySize, packet + size);
        if (isPmt ? target->RewritePmt(body, kPacketBodySize) : target->RewritePat(body, kPacketBodySize)) rebuild = true;
    }
    if (!rebuild) return;

    // Done only after the loop above, which walks one of the lists replaced here.
    mux.DuplicateTargetsByPid.assign(MpegTsDuplicateTarget::kPidCount, {});
    for (const auto& target : mux.DuplicateTargetsByIndex) mux.DuplicateTargetsByPid[0].push_back(target.get());
    for (const auto& target : mux.DuplicateTargetsByIndex) {
        if (!target) continue;
        for (size_t k = 0; k < MpegTsDuplicateTarget::kPidCount; ++k) {
            if (!target->PmtPidsToRewrite[k] && !target->PidsToCopy[k]) continue;
            auto& list = mux.DuplicateTargetsByPid[k];
            // The search keeps a target from being listed twice on PID 0, where it was already
            // added, and so from receiving a packet twice.
            if (std::find(list.begin(), list.end(), target.get()) == list.end()) list.push_back(target.get());
        }
    }
    for (size_t k = 0; k < MpegTsDuplicateTarget::kPidCount && k < mux.Streams.size(); ++k) {
        if (!mux.DuplicateTargetsByPid[k].empty()) mux.Streams[k]->Duplicate = true;
    }
}

// Hands over the byte count and sets it back to zero, so a second call with no packet written in
// between returns 0. An unknown index or a removed target gives 0 as well.
uint64_t File_MpegTs::TakeDuplicateBytesAt(uint64_t index) {
    if (!Multiplex || index >= Multiplex->DuplicateTargetsByIndex.size()) return 0;
    MpegTsDuplicateTarget* target = Multiplex->DuplicateTargetsByIndex[index].get();
    if (target == nullptr) return 0;
    const uint64_t written = target->Sink.WriteOffset;
    target->Sink.WriteOffset = 0;
    return written;
}

uint64_t File_MpegTs::TakeDuplicateBytesNamed(const WideText& text) {
    if (!Multiplex) return 0;
    auto found = Multiplex->DuplicateTargetsByText.find(text);
    if (found == Multiplex->DuplicateTargetsByText.end()) return 0;
    const uint64_t written = found->second->Sink.WriteOffset;
    found->second->Sink.WriteOffset = 0;
    return written;
}

}  // namespace LumoraLib
