/*
 * Splits an H.264 stream into NAL units, by start codes or by length prefixes, and reads the ones
 * that describe it. Removal of emulation prevention bytes comes before the handler of each type. A
 * sequence parameter set makes picture parameter sets wanted, and those make slices wanted, so the
 * headers unlock each other in that order. Slices count frames, move the timestamps and place
 * pictures in a window sorted by display order, which also puts captions in order. At the end the
 * stored parameter sets, the window and the encoder texts become the fields of the Video stream.
 */
#include "parsers/video/file_avc.h"

#include <algorithm>
#include <cstring>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "parsers/captions/file_dtvcc_transport.h"
#include "parsers/video/avc_names.h"
#include "parsers/video/picture_event.h"
#include "parsers/video/start_code_framing.h"
#include "util/saturating.h"

namespace LumoraLib {

using WoxLib::WideText;

namespace {

// Stands for the configuration record as an element code. NAL types have 5 bits, so it cannot be
// mistaken for one.
constexpr uint64_t kAll = ~static_cast<uint64_t>(0);

using WoxLib::SatAdd;

// Slice headers are short: only this much of a slice is unescaped for reading them.
constexpr uint64_t kSliceHeaderWindow = 8192;

// The first byte in [from, end) that is not 0xFF (the payload of a filler unit), eight bytes
// at a time: a constant-rate stream carries megabytes of them.
uint64_t SkipFillerBytes(const uint8_t* b, uint64_t from, uint64_t end) {
    if (b == nullptr || from >= end) return from;
    // Compares eight bytes with all ones; memcpy avoids an unaligned read. When a word differs,
    // the byte loop after it finds which of its bytes ended the run. A run that reaches the end
    // returns end.
    while (end - from >= 8) {
        uint64_t word;
        std::memcpy(&word, b + from, 8);
        if (word != ~static_cast<uint64_t>(0)) break;
        from += 8;
    }
    while (from < end && b[from] == 0xFF) ++from;
    return from;
}

// Pixel aspect ratios of aspect_ratio_idc 0 to 16.
constexpr float kPixelAspectRatios[17] = {
    1.0f,          1.0f,          12.0f / 11.0f, 10.0f / 11.0f, 16.0f / 11.0f, 40.0f / 33.0f,
    24.0f / 11.0f, 20.0f / 11.0f, 32.0f / 11.0f, 80.0f / 33.0f, 18.0f / 11.0f, 15.0f / 11.0f,
    64.0f / 33.0f, 160.0f / 99.0f, 4.0f / 3.0f,  3.0f / 2.0f,   2.0f,
};

const char* SliceTypeLetters(uint8_t sliceType) {
    // Types 5 to 9 repeat 0 to 4 with the promise that the whole picture has that type, so 7 gives
    // "I" just as 2 does.
    switch (sliceType % 5) {
        case 0: return "P";
        case 1: return "B";
        case 2: return "I";
        case 3: return "SP";
        default: return "SI";
    }
}

// 5 becomes 6 and 6 stays. It keeps the base of the picture window even, because the code that
// lists picture types looks at the even entries.
uint64_t RoundUpEven(uint64_t v) { return v % 2 ? v + 1 : v; }

uint64_t RoundHalfUp(double v) {
    // The negated test also catches NaN, for which every comparison is false. The upper bound lies
    // just below 2^64, past which the conversion to an integer would be undefined.
    if (!(v >= 0) || v >= 1.8e19) return 0;
    return static_cast<uint64_t>(v + 0.5);
}

// The reduced run of a picture-type or field string.
std::string ReduceToOneRun(const std::string& text) {
    // When the first space lies past the middle, the text before it is the main run: "IBBP BB"
    // gives "IBBP". Otherwise the longest run between spaces is taken, and the first of equal ones
    // wins: " IBP IBBPBB" gives "IBBPBB".
    const size_t firstSpace = text.find(' ');
    if (firstSpace != std::string::npos && firstSpace > text.size() / 2) return text.substr(0, firstSpace);
    size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos) return std::string();
    const size_t end = text.find_last_not_of(' ');
    const std::string trimmed = text.substr(begin, end - begin + 1);
    std::string best;
    size_t start = 0;
    while (start <= trimmed.size()) {
        size_t stop = trimmed.find(' ', start);
        if (stop == std::string::npos) stop = trimmed.size();
        if (stop - start > best.size()) best = trimmed.substr(start, stop - start);
        start = stop + 1;
    }
    return best;
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

WideText Local(const std::string& text) {
    WideText out;
    out.AssignLocal(text.c_str());
    return out;
}

}  // namespace

std::string DescribeGopStructure(uint64_t frameCounter, const std::string& pictureTypes) {
    const std::string run = ReduceToOneRun(pictureTypes);
    std::vector<size_t> intra;
    for (size_t k = 0; k < run.size(); ++k) {
        if (run[k] == 'I') intra.push_back(k);
    }
    std::vector<std::string> results;
    uint64_t largestM = 0, sum = 0;
    for (size_t k = 1; k < intra.size(); ++k) {
        const size_t h = intra[k - 1], n = intra[k];
        std::vector<size_t> predicted;
        for (size_t p = h + 1; p < n; ++p) {
            if (run[p] == 'P') predicted.push_back(p);
        }
        if (predicted.size() >= 2 && predicted.front() > h + 1 && predicted.back() + 1 == n) predicted.pop_back();
        std::string result;
        if (!predicted.empty()) {
            const size_t m = predicted.front() - h;
            bool regular = true;
            for (size_t q = 1; q < predicted.size(); ++q) regular = regular && predicted[q] - predicted[q - 1] == m;
            if (regular) {
                result = "M=" + std::to_string(m) + ", N=" + std::to_string(n - h);
                largestM = std::max<uint64_t>(largestM, m);
            }
        } else {
            result = "N=" + std::to_string(n - h);
        }
        results.push_back(result);
        sum += n - h;
    }
    // The last interval counts once enough frames were seen to fill it. Five intervals of 12 with
    // M=3 need 60 + 3 = 63 frames; with fewer the last one is dropped.
    if (!results.empty() && frameCounter < largestM + sum) results.pop_back();
    // With more than four results, the oldest one is left out of the comparison.
    if (results.size() > 4) results.erase(results.begin());
    if (results.size() < 4) return std::string();
    for (const std::string& r : results) {
        if (r != results.front()) return std::string();
    }
    return results.front();
}

std::string DescribeFieldOrder(const std::string& fields) {
    const std::string run = ReduceToOneRun(fields);
    // Eight fields in strict alternation are needed, so a run shorter than that gives no order.
    if (run.compare(0, 8, "TBTBTBTB") == 0) return "TFF";
    if (run.compare(0, 8, "BTBTBTBT") == 0) return "BFF";
    return std::string();
}

File__Analyze* CreateFileAvc() { return new File_Avc(); }

File_Avc::File_Avc() {
    ParserLabel = u"Avc";
    // This parser adds its own identifier, without a width, at the front of the path that picture
    // events carry.
    StreamIdPath.Widths[0] = 0;
    StreamIdPath.ParserIds[0] = PictureEventParserId::Avc;
    NeedsSync = true;
    WantsFeederTiming = true;
    IsElementaryInput = true;
    SyncGiveUpOffset = 65536;
    // A stream of its own shows its headers within the first mebibyte.
    CandidateGiveUpOffset = 1048576;
    // A coded picture of a high-rate stream is held whole while its end is searched.
    MaxHeldBytes = 8 * 1048576;
    FramesToParse = ParseSpeedSetting >= 0.3f ? 512 : 2;
}

File_Avc::~File_Avc() = default;

// ---- Helpers ----

const File_Avc::SeqParameterSet* File_Avc::FindSeqParameterSet(uint32_t id) const {
    // Ordinary sets come before subset sets with the same id. Sets whose Valid flag was cleared by
    // a seek are passed over. The pointer belongs to the list and dies when StoreSeqParameterSet
    // replaces that entry.
    if (id < SeqParameterSets.size() && SeqParameterSets[id] && SeqParameterSets[id]->Valid)
        return SeqParameterSets[id].get();
    if (id < SubsetSeqParameterSets.size() && SubsetSeqParameterSets[id] && SubsetSeqParameterSets[id]->Valid)
        return SubsetSeqParameterSets[id].get();
    return nullptr;
}

// Flags are added here and not taken away; InitAfterFirstSync clears the table. ConfirmSync passes
// over NAL units whose type has neither flag.
void File_Avc::SetWanted(std::initializer_list<uint8_t> types, bool duplicate) {
    if (NalTypeTable.size() < 256) NalTypeTable.resize(256);
    for (uint8_t t : types) {
        NalTypeTable[t].Searching = true;
        if (duplicate) NalTypeTable[t].Duplicate = true;
    }
}

uint32_t File_Avc::StoreCaption(const uint8_t* bytes, uint64_t size) {
    uint32_t slot;
    // Slots that were given back are used first, so their memory serves again. The handle returned
    // is the slot plus one, because 0 in a picture entry means that it has no caption.
    if (!FreeCaptionSlots.empty()) {
        slot = FreeCaptionSlots.back();
        FreeCaptionSlots.pop_back();
    } else {
        CaptionPool.emplace_back();
        slot = static_cast<uint32_t>(CaptionPool.size() - 1);
    }
    CaptionPool[slot].assign(bytes, bytes + size);
    return slot + 1;
}

void File_Avc::ReleaseCaption(PictureEntry& entry) {
    // Empties the slot and returns it to the free list. The handle is zeroed, so a second release
    // of the same entry does nothing instead of listing the slot twice.
    if (entry.Caption != 0 && entry.Caption <= CaptionPool.size()) {
        CaptionPool[entry.Caption - 1].clear();
        FreeCaptionSlots.push_back(entry.Caption - 1);
    }
    entry.Caption = 0;
}

void File_Avc::ResetPictureState() {
    // Captions are released before the entries are blanked; otherwise their pool slots would have
    // no owner and would not be used again.
    for (PictureEntry& e : PictureEntries) {
        ReleaseCaption(e);
        e = PictureEntry();
    }
    ReleaseCaption(PendingCaptionEntry);
    PendingCaptionEntry = PictureEntry();
    PictureIndexBase = CurrentPictureIndex = PictureEntriesEnd = CaptionReadIndex = 0;
    LowestPoc = 0;
    PrevPicOrderCntMsb = 0;
    // This value marks that no picture came before, which ProcessFirstSlice tests before it
    // compares order counts. The -1 for the frame number offset plays the same part.
    PrevPicOrderCntLsb = 0xFFFFFFFF;
    PrevTopFieldOrderCnt = 0;
    PrevFrameNum = 0;
    PrevFrameNumOffset = -1;
    IntraPictureCount = TopFieldCount = BottomFieldCount = 0;
    FrameRepetition = 1;
    GopAnalysisDone = false;
    FrameDuration = 0;
    PresentationTimeEnd = 0;
}

// ---- Sync ----

bool File_Avc::IsStartCodeAt(uint64_t c) const {
    // Accepts 00 00 01 and 00 00 00 01. The fourth byte is looked at after a check that the buffer
    // holds it.
    if (BufferData == nullptr || c + 3 > BufferLength) return false;
    const uint8_t* b = BufferData + c;
    if (b[0] != 0 || b[1] != 0) return false;
    if (b[2] == 1) return true;
    return b[2] == 0 && c + 4 <= BufferLength && b[3] == 1;
}

bool File_Avc::FindSyncFrom(uint64_t& cursor) const {
    const uint8_t* b = BufferData;
    const uint64_t len = b != nullptr ? BufferLength : 0;
    const uint64_t start = std::min(cursor, len);
    uint64_t c = start;
    // Steps two bytes at a time: a start code has two zeros in a row, so one of them falls on a
    // byte that is looked at. If the byte before a zero is zero too, the cursor goes back by one
    // to test the pair from its start.
    while (len - c >= 4) {
        if (b[c] == 0 && b[c + 1] == 0 && b[c + 2] == 1) break;
        c += 2;
        while (c < len && b[c] != 0) c += 2;
        if (c >= len || b[c - 1] == 0) --c;
        if (c > len) c = len;
    }
    // A zero before 00 00 01 belongs to the four-byte form, so the cursor takes it in.
    if (len - c >= 4 && c > start && b[c - 1] == 0) --c;
    // In the last three bytes, the cursor stays on what may be the beginning of a start code that
    // the next buffer completes: 00 00 01, then 00 00, then a single 00. Other bytes are passed.
    if (len - c == 3 && !(b[c] == 0 && b[c + 1] == 0 && b[c + 2] == 1)) ++c;
    if (len - c == 2 && !(b[c] == 0 && b[c + 1] == 0)) ++c;
    if (len - c == 1 && b[c] != 0) ++c;
    cursor = c;
    return len - c >= 4;
}

bool File_Avc::FindSync() {
    uint64_t c = BufferCursor;
    const bool found = FindSyncFrom(c);
    // The cursor moves even when nothing was found, so the bytes already searched are not searched
    // again.
    BufferCursor = c;
    if (!found) return false;
    SyncFound = true;
    return true;
}

bool File_Avc::ConfirmSync() {
    // Six bytes cover the longer start code, the NAL header and one byte after it.
    if (BufferCursor + 6 > BufferLength) return false;
    if (!IsStartCodeAt(BufferCursor)) {
        SyncFound = false;
        return true;
    }
    const bool atEnd = TotalFileSize != kNone && SatAdd(BufferFileOffset, BufferLength) >= TotalFileSize;
    // Walks over NAL units of types that are not wanted, so that they do not become elements.
    // Before a sequence parameter set was read, for example, slices normally end here.
    while (BufferCursor + 6 <= BufferLength && IsStartCodeAt(BufferCursor)) {
        const uint64_t headerAt = BufferCursor + (BufferData[BufferCursor + 2] == 0 ? 4 : 3);
        const uint8_t type = BufferData[headerAt] & 0x1F;
        if (type < NalTypeTable.size() && (NalTypeTable[type].Searching || NalTypeTable[type].Duplicate)) return true;
        SyncFound = false;
        // Four bytes go past either form of the start code, so the search below cannot find the
        // same one again.
        BufferCursor += 4;
        if (!FindSync()) {
            if (atEnd) {
                // Nothing wanted up to the end of the input.
                BufferCursor = BufferLength;
                SyncFound = true;
                return true;
            }
            return false;
        }
        if (BufferCursor + 6 > BufferLength) return false;
    }
    if (BufferCursor + 6 <= BufferLength && !IsStartCodeAt(BufferCursor)) {
        DistrustElement();
        return FindSync();
    }
    return false;
}

bool File_Avc::CheckLeadingSignature() {
    if (!RejectIfContainerData()) return false;
    // With length-prefixed units there is no start code search to trigger the initialisation, so
    // it happens here. The offset that is set keeps it from running a second time.
    if (!NeedsSync && FirstSyncOffset == kNone) {
        InitAfterFirstSync();
        BytesBeforeFirstSync = 0;
        FirstSyncOffset = BufferFileOffset;
    }
    return true;
}

void File_Avc::InitAfterFirstSync() {
    // The table is cleared first, because the wanted types are added to it afterwards. At the
    // start these are SEI, both kinds of sequence parameter set and the access unit delimiter. The
    // other types follow when the headers they depend on have been read.
    NalTypeTable.assign(256, NalTypeFlags());
    SetWanted({6, 7, 9, 15}, false);
    ApplyOptionChange();
    // No prefix size is known until the configuration record gives one. Until then
    // ReadElementHeader treats a length-prefixed unit as broken.
    NalLengthSizeCode = 0xFF;
    // With this option the stream is accepted at once and slices are wanted without a picture
    // parameter set. ParseSlice can then report picture events from the first two values of the
    // slice header.
    if (PerFileConfig != nullptr && PerFileConfig->GetParseUndecodableFrames()) {
        MarkAccepted();
        SetWanted({1, 5}, false);
    }
    ResetPictureState();
    PictureSlotCount = 0;
    FieldPictureCount = FramePictureCount = 0;
    CaptionsPresent = false;
    if (CurrentTiming.DecodeTime == kNone) CurrentTiming.DecodeTime = 0;
    DtsBegin = CurrentTiming.DecodeTime;
    if (FrameNumber == kNone) FrameNumber = 0;
}

void File_Avc::ResetAfterSeek() {
    // After a jump the order counts, the window and the captions no longer fit together. The
    // parameter sets are marked invalid rather than deleted: slices wait for them to be repeated,
    // while CompleteStreamFields can still describe the stream from them.
    ResetPictureState();
    if (CaptionParser) CaptionParser->DropSyncAfterSeek();
    for (auto& sps : SeqParameterSets)
        if (sps) sps->Valid = false;
    for (auto& sps : SubsetSeqParameterSets)
        if (sps) sps->Valid = false;
    for (auto& pps : PicParameterSets)
        if (pps) pps->Valid = false;
    BottomFieldCount = TopFieldCount = 0;
}

// ---- Framing ----

namespace {
// Set by the header step when the NAL header or the length prefix is wrong: the body is
// distrusted (so that only this NAL unit, not the rest of the buffer, is passed over).
constexpr uint64_t kBrokenHeaderCode = 0x100;
}  // namespace

void File_Avc::ReadNalHeaderByte() {
    uint8_t byte = 0;
    ReadUInt8(byte);
    // 0x67 is 0110 0111 in binary, which gives a reference value of 3 and type 7. The top bit must
    // be zero; when it is set, the code gets the broken mark and ReadElementBody passes the unit
    // over.
    NalRefIdc = (byte >> 5) & 3;
    uint64_t code = byte & 0x1F;
    if (byte & 0x80) code |= kBrokenHeaderCode;
    if (ElementDepth != 0) ElementStack[ElementDepth - 1].Code = code;
}

void File_Avc::ReadElementHeader() {
    // The whole element is the record, so nothing is read here and the special code leads
    // ReadElementBody to it.
    if (ConfigurationRecordPending) {
        if (ElementDepth != 0) ElementStack[ElementDepth - 1].Code = kAll;
        SetElementLength(ElementLength);
        return;
    }
    if (SizedNalUnits) {
        uint64_t length = 0;
        bool broken = false;
        // The code is the size of the prefix minus one, so 0 to 3 mean one to four bytes. The
        // three-byte form is put together from a byte and a 16-bit value: 01 02 03 gives 0x010203.
        switch (NalLengthSizeCode) {
            case 0: { uint8_t v = 0; ReadUInt8(v); length = v; break; }
            case 1: { uint16_t v = 0; ReadUInt16BE(v); length = v; break; }
            case 2: {
                uint8_t hi = 0; uint16_t lo = 0;
                ReadUInt8(hi);
                ReadUInt16BE(lo);
                length = (static_cast<uint64_t>(hi) << 16) | lo;
                break;
            }
            case 3: { uint32_t v = 0; ReadUInt32BE(v); length = v; break; }
            default: broken = true; break;
        }
        if (!IsElementIntact()) return;
        // The cursor now stands after the prefix, so it is the size of the prefix.
        const uint64_t prefix = ElementCursor;
        const uint64_t available = ElementLength > prefix ? ElementLength - prefix : 0;
        // Without a usable prefix size, the rest of the block is taken as one broken unit, so that
        // parsing goes on after it.
        if (broken) length = available;
        if (length > available && BufferEndsOnNalBoundary) {
            // A length past the block: the block ends the NAL unit, and it is wrong.
            length = available;
            broken = true;
        }
        if (length == 0) {
            // An empty NAL unit: only its prefix.
            if (ElementDepth != 0) ElementStack[ElementDepth - 1].Code = kBrokenHeaderCode;
            SetElementLength(prefix);
            return;
        }
        ReadNalHeaderByte();
        if (broken && ElementDepth != 0) ElementStack[ElementDepth - 1].Code |= kBrokenHeaderCode;
        // The length counts the NAL header byte but not the prefix, so the prefix is added.
        SetElementLength(prefix + length);
        return;
    }

    // Annex B.
    if (ElementLength < 4 || BufferCursor + 4 > BufferLength) {
        // Too little for a start code and a header byte: the element waits for more data.
        ElementStack[ElementDepth].CutByBufferEnd = true;
        return;
    }
    if (BufferData[BufferCursor + 2] == 0) ++ElementCursor;
    ElementCursor += 3;
    ReadNalHeaderByte();
    if (!IsElementIntact()) return;

    const uint8_t* b = BufferData;
    const uint64_t len = BufferLength;
    uint64_t c = BufferCursor + 4;
    // Goes on from where the search stopped when the buffer ended inside this unit, so that a long
    // picture is not searched from its start with each new buffer. The position is a file offset,
    // because the buffer may have moved in between, and it is used if it lies inside the present
    // buffer.
    if (NextStartCodeSearchPos != 0 && NextStartCodeSearchPos >= BufferFileOffset &&
        NextStartCodeSearchPos - BufferFileOffset > c && NextStartCodeSearchPos - BufferFileOffset <= len) {
        c = NextStartCodeSearchPos - BufferFileOffset;
    }
    bool found = false;
    if (c + 5 <= len) {
        const uint64_t at = FindStartCodeIn(b, c, len - 5);
        found = at != kNone;
        // Without a result, the search resumes four bytes before the end, so that a start code
        // split between two buffers is still seen.
        c = found ? at : len - 4;
    }
    uint64_t end;
    if (found) {
        end = c;
    } else {
        const bool atEnd = TotalFileSize != kNone && SatAdd(BufferFileOffset, len) >= TotalFileSize;
        // The end of the buffer is the end of the unit when the feeder says so or when the file
        // ends there. Otherwise the position is kept and the element waits.
        if (!BufferEndsOnNalBoundary && !atEnd) {
            NextStartCodeSearchPos = SatAdd(BufferFileOffset, std::min(c, len));
            ElementStack[ElementDepth].CutByBufferEnd = true;
            return;
        }
        end = len;
    }
    // The zero before 00 00 01 is the first byte of a four-byte start code, so it goes to the next
    // unit.
    if (found && end > BufferCursor + ElementCursor && b[end - 1] == 0) --end;
    NextStartCodeSearchPos = 0;
    SetElementLength(end - BufferCursor);
}

void File_Avc::ReadElementBody() {
    // This test has to come first: the record's code has all bits set, including the one that
    // marks a broken header.
    if (CurrentElementCode == kAll) {
        ParseConfigurationRecord();
        return;
    }
    if (CurrentElementCode & kBrokenHeaderCode) {
        DistrustCompleteElement();
        return;
    }
    const uint8_t type = static_cast<uint8_t>(CurrentElementCode & 0x1F);
    const uint64_t fullLength = ElementLength;
    // Zero bytes after a NAL unit are padding. They are hidden from the handlers, which look for
    // the stop bit at the end, and the full length is restored before returning.
    while (ElementLength > ElementCursor && BufferCursor + ElementLength <= BufferLength &&
           BufferData[BufferCursor + ElementLength - 1] == 0) {
        --ElementLength;
    }
    if (type == 14 || type == 20) {
        // svc_extension_flag and the SVC or MVC header extension: nothing of it is kept.
        SkipBytes(3);
        if (!IsElementIntact()) {
            ElementLength = fullLength;
            return;
        }
    }

    UnescapeAndDispatch(type);
    if (type < NalTypeTable.size() && NalTypeTable[type].Duplicate) {
        const bool slice = type == 1 || type == 5 || type == 20;
        // Slices carry the frame count that ParseSlice has just updated, while the other types go
        // out without a picture number.
        DuplicateNalUnit(type, slice ? static_cast<uint32_t>(FramesParsed) : kNoPicture);
    }
    // A handler that read everything stopped before the hidden zeros, so the cursor is moved over
    // them as well.
    if (ElementCursor >= ElementLength) ElementCursor = std::max(ElementCursor, fullLength);
    ElementLength = fullLength;
}

void File_Avc::UnescapeAndDispatch(uint8_t type) {
    // Emulation prevention bytes: the handler reads an unescaped copy.
    const bool isSlice = type == 1 || type == 5 || type == 20;
    // The scan stays inside both the element and the buffer. For a slice it is cut to the header
    // window, since the coded picture data after the header is not read.
    uint64_t scanEnd = std::min<uint64_t>(ElementLength, BufferLength - BufferCursor);
    bool truncated = false;
    if (isSlice && scanEnd > ElementCursor + kSliceHeaderWindow) {
        scanEnd = ElementCursor + kSliceHeaderWindow;
        truncated = true;
    }
    EscapePositions.clear();
    FindEmulationPreventionBytes(BufferData + BufferCursor, ElementCursor, scanEnd, EscapePositions);
    // Without such bytes and without a cut, the handler reads the buffer in place and the copy is
    // saved.
    if (EscapePositions.empty() && !truncated) {
        DispatchNalUnit(type);
    } else {
        // The readers work on the buffer members, so these are pointed at the copy for the time of
        // the call and put back afterwards. A handler must not keep a pointer into the buffer,
        // because the copy is overwritten by the next unit that needs one.
        const uint8_t* savedData = BufferData;
        const uint64_t savedBufferLength = BufferLength, savedCursor = BufferCursor, savedOffset = BufferFileOffset,
                       savedLength = ElementLength;
        const uint8_t* p = BufferData + BufferCursor;
        UnescapedNal.clear();
        uint64_t from = 0;
        // Copies the stretches between the removed bytes. The bytes in front of the cursor are
        // copied too, so the cursor means the same place in both.
        for (uint64_t at : EscapePositions) {
            UnescapedNal.insert(UnescapedNal.end(), p + from, p + at);
            from = at + 1;
        }
        UnescapedNal.insert(UnescapedNal.end(), p + from, p + scanEnd);
        BufferData = UnescapedNal.data();
        BufferLength = UnescapedNal.size();
        // With the cursor at zero, offset plus cursor still gives the file position of this unit,
        // which ParseSlice reports in its picture events.
        BufferFileOffset = SatAdd(savedOffset, savedCursor);
        BufferCursor = 0;
        ElementLength = UnescapedNal.size();
        DispatchNalUnit(type);
        const uint64_t tempCursor = ElementCursor, tempLength = ElementLength;
        BufferData = savedData;
        BufferLength = savedBufferLength;
        BufferCursor = savedCursor;
        BufferFileOffset = savedOffset;
        ElementLength = savedLength;
        uint64_t real = tempCursor;
        // Turns the cursor back into a position in the original bytes by adding one for each
        // removed byte before it. With bytes removed at 5 and 9, a cursor of 8 becomes 9 and then
        // 10.
        for (uint64_t at : EscapePositions) {
            if (at <= real) ++real;
            else break;
        }
        // A slice handler that used up the window is done with the whole slice, not just with its
        // first part.
        if (truncated && tempCursor >= tempLength) real = savedLength;
        ElementCursor = std::min(real, savedLength);
    }
}

void File_Avc::DispatchNalUnit(uint8_t type) {
    switch (type) {
        case 1:
        case 5:
            ParseSlice(type);
            break;
        case 6: ParseSei(); break;
        case 7: ParseSeqParameterSetNal(); break;
        case 8: ParsePicParameterSet(); break;
        // The delimiter is read to check its stop bit; the picture type it announces is not kept.
        case 9: {
            AttachFastBitReader();
            SkipBitsSmall(3);
            ExpectOneBit();
            EndBitReading();
            break;
        }
        case 12: {
            // The run of 0xFF is passed over quickly, and the stop bit must follow it.
            ElementCursor = SkipFillerBytes(BufferData + BufferCursor, ElementCursor, ElementLength);
            AttachFastBitReader();
            ExpectOneBit();
            EndBitReading();
            break;
        }
        case 15: ParseSubsetSeqParameterSetNal(); break;
        case 20: {
            // The extension header was read over; an SVC one leaves nothing to read.
            const uint8_t first = BufferData[BufferCursor + ElementCursor - 3];
            if ((first & 0x80) == 0) ParseSlice(type);
            break;
        }
        default: break;
    }
}

// ---- Configuration record ----

void File_Avc::ParseConfigurationRecord() {
    if (SizedNalUnits) SkipBytes(1);
    uint8_t profile = 0, level = 0, lengthByte = 0, countByte = 0;
    ReadUInt8(profile);
    SkipBytes(1);
    ReadUInt8(level);
    ReadUInt8(lengthByte);
    ReadUInt8(countByte);
    if (!IsElementIntact()) return;
    // The low two bits set how ReadElementHeader reads the prefixes from now on: 0xFF gives 3,
    // which means four-byte prefixes.
    NalLengthSizeCode = lengthByte & 0x03;
    bool intact = true;
    // Reads the entries of one list: a 16-bit length, the NAL header byte and the body. It serves
    // the sequence parameter sets and then the picture parameter sets, which need the former to be
    // stored already.
    auto parseEntries = [this, &intact](uint8_t count, uint8_t code) {
        for (uint8_t k = 0; k < count && intact; ++k) {
            uint16_t length = 0;
            ReadUInt16BE(length);
            if (!IsElementIntact()) {
                intact = false;
                return;
            }
            if (length == 0) continue;
            uint8_t header = 0;
            ReadUInt8(header);
            if (!IsElementIntact()) {
                intact = false;
                return;
            }
            // The length includes the header byte that was just read, so one less must still fit
            // into the record.
            if ((header & 0x80) != 0 || length - 1u > ElementLength - ElementCursor) {
                DistrustCompleteElement();
                intact = false;
                return;
            }
            // The entry is parsed as an element of its own.
            const uint64_t savedLength = ElementLength, savedCursor = BufferCursor;
            const uint8_t savedRefIdc = NalRefIdc;
            NalRefIdc = (header >> 5) & 3;
            // The buffer cursor moves to the entry and the element is cut to its body, so that the
            // usual handlers can read it. What is changed here is restored after the call.
            BufferCursor += ElementCursor;
            const uint64_t entryStart = ElementCursor;
            ElementCursor = 0;
            ElementLength = length - 1u;
            PushElementLevel();
            ElementLevelRecord& entry = ElementStack[ElementDepth];
            entry.CompleteInBuffer = true;
            entry.Distrusted = false;
            entry.CutByBufferEnd = false;
            while (ElementLength > 0 && BufferData[BufferCursor + ElementLength - 1] == 0) --ElementLength;
            UnescapeAndDispatch(code);
            if (code < NalTypeTable.size() && NalTypeTable[code].Duplicate) DuplicateNalUnit(code, kNoPicture);
            // The flags raised by an entry are cleared before its level is closed, so one
            // unreadable parameter set does not stop the reading of the record.
            ElementStack[ElementDepth].Distrusted = false;
            ElementStack[ElementDepth].CutByBufferEnd = false;
            PopElementLevel();
            NalRefIdc = savedRefIdc;
            BufferCursor = savedCursor;
            ElementLength = savedLength;
            // Goes to the start of the next entry wherever the handler stopped.
            ElementCursor = entryStart + length - 1u;
        }
    };
    // Emulation prevention is not expected inside the record; the entries are read as they stand.
    parseEntries(countByte & 0x1F, 7);
    if (intact) {
        uint8_t ppsCount = 0;
        ReadUInt8(ppsCount);
        if (!IsElementIntact()) intact = false;
        else parseEntries(ppsCount, 8);
    }
    if (!intact) return;
    ElementCursor = ElementLength;
    if (!SeqParameterSets.empty() && SeqParameterSets[0]) {
        const SeqParameterSet& sps = *SeqParameterSets[0];
        // When the record names another profile or level than the stored set 0, the record's
        // values are kept for the muxing mode. Level 40 is written as 4.0.
        if (profile != sps.profile_idc || level != sps.level_idc) {
            WideText t = u"Container profile=";
            t += WideText::FromUtf8(NameAvcProfile(profile));
            t += u"@";
            t += WoxLib::FormatFloat32(level / 10.0f, 1);
            MuxingModeText = t;
        }
    }
    // From here on the elements are NAL units. A record that could not be read whole returns
    // earlier and leaves this flag set.
    ConfigurationRecordPending = false;
    MarkAccepted();
}

// ---- Parameter sets ----

namespace {

// These helpers return the value read, so that it can be used inside an expression. They start
// from zero and do not report a short read; callers find that out through IsElementIntact().
uint32_t Ue(File__Analyze& p) {
    uint32_t v = 0;
    p.ReadExpGolombUnsigned(v);
    return v;
}
int32_t Se(File__Analyze& p) {
    int32_t v = 0;
    p.ReadExpGolombSigned(v);
    return v;
}
bool Flag(File__Analyze& p) {
    bool v = false;
    p.ReadBitFlag(v);
    return v;
}
uint32_t Bits(File__Analyze& p, uint8_t n) {
    uint32_t v = 0;
    p.ReadBitsToUInt32(n, v);
    return v;
}

}  // namespace

void File_Avc::SkipScalingList(uint32_t size) {
    // The list is not kept, but it has to be followed: once the next scale becomes 0, the rest of
    // the list is implied and no more codes are in the stream. With a first delta of -8, 8 - 8
    // gives 0 and the other entries take no bits.
    int32_t last = 8, next = 8;
    for (uint32_t j = 0; j < size; ++j) {
        if (next != 0) {
            const int32_t delta = Se(*this);
            // The second modulo keeps the result from going negative: 8 - 10 is -2, which becomes
            // 254.
            next = ((last + delta) % 256 + 256) % 256;
            if (!IsElementIntact()) return;
        }
        last = next == 0 ? last : next;
    }
}

std::unique_ptr<File_Avc::HrdParameters> File_Avc::ParseHrd() {
    auto hrd = std::make_unique<HrdParameters>();
    // The value is the number of entries minus one, so the loop below runs one more time than it
    // says. More than 31 is refused.
    uint32_t cpbCount = Ue(*this);
    if (cpbCount > 31) {
        DistrustCompleteElement();
        cpbCount = 0;
    }
    const uint32_t bitRateScale = Bits(*this, 4), cpbSizeScale = Bits(*this, 4);
    for (uint32_t k = 0; k <= cpbCount && IsElementIntact(); ++k) {
        HrdEntry entry;
        // Widened to 64 bits first, because adding one to the largest 32-bit value would give
        // zero.
        const uint64_t bitRateValue = static_cast<uint64_t>(Ue(*this)) + 1;
        const uint64_t cpbSizeValue = static_cast<uint64_t>(Ue(*this)) + 1;
        // A value of 15624 with scale 0 gives 15625 * 64 = 1,000,000 bits per second.
        entry.BitRate = static_cast<uint32_t>(bitRateValue << (6 + bitRateScale));
        entry.CpbSize = static_cast<uint32_t>(cpbSizeValue << (4 + cpbSizeScale));
        entry.cbr_flag = Flag(*this);
        hrd->Entries.push_back(entry);
    }
    hrd->initial_cpb_removal_delay_length_minus1 = static_cast<uint8_t>(Bits(*this, 5));
    hrd->cpb_removal_delay_length_minus1 = static_cast<uint8_t>(Bits(*this, 5));
    hrd->dpb_output_delay_length_minus1 = static_cast<uint8_t>(Bits(*this, 5));
    hrd->time_offset_length = static_cast<uint8_t>(Bits(*this, 5));
    if (!IsElementIntact()) return nullptr;
    if (hrd->Entries.size() == 1 && hrd->Entries[0].BitRate == 64) return nullptr;
    return hrd;
}

std::unique_ptr<File_Avc::VuiParameters> File_Avc::ParseVui() {
    // The fields have no markers between them, so each must be read or skipped with its exact
    // width, even when it is not kept. A wrong width would shift everything after it.
    auto vui = std::make_unique<VuiParameters>();
    if (Flag(*this)) {
        vui->aspect_ratio_idc = static_cast<uint8_t>(Bits(*this, 8));
        // 255 means that the ratio follows as two 16-bit numbers; the smaller listed values refer
        // to the table of pixel aspect ratios.
        if (vui->aspect_ratio_idc == 255) {
            vui->sar_width = static_cast<uint16_t>(Bits(*this, 16));
            vui->sar_height = static_cast<uint16_t>(Bits(*this, 16));
        }
    }
    if (Flag(*this)) SkipOneBit();  // overscan_appropriate_flag
    vui->video_signal_type_present_flag = Flag(*this);
    if (vui->video_signal_type_present_flag) {
        vui->video_format = static_cast<uint8_t>(Bits(*this, 3));
        SkipOneBit();  // video_full_range_flag
        vui->colour_description_present_flag = Flag(*this);
        if (vui->colour_description_present_flag) {
            vui->colour_primaries = static_cast<uint8_t>(Bits(*this, 8));
            vui->transfer_characteristics = static_cast<uint8_t>(Bits(*this, 8));
            vui->matrix_coefficients = static_cast<uint8_t>(Bits(*this, 8));
        }
    }
    if (Flag(*this)) {  // chroma_loc_info_present_flag
        SkipExpGolomb();
        SkipExpGolomb();
    }
    vui->timing_info_present_flag = Flag(*this);
    if (vui->timing_info_present_flag) {
        vui->num_units_in_tick = Bits(*this, 32);
        vui->time_scale = Bits(*this, 32);
        vui->fixed_frame_rate_flag = Flag(*this);
    }
    const bool nal = Flag(*this);
    if (nal) vui->NalHrd = ParseHrd();
    const bool vcl = Flag(*this);
    if (vcl) vui->VclHrd = ParseHrd();
    // Tests the flags read from the stream and not the two pointers: ParseHrd can return null
    // although its bits were there, and this bit follows them all the same.
    if (nal || vcl) SkipOneBit();  // low_delay_hrd_flag
    vui->pic_struct_present_flag = Flag(*this);
    if (Flag(*this)) {  // bitstream_restriction_flag
        SkipOneBit();   // motion_vectors_over_pic_boundaries_flag
        for (int k = 0; k < 6; ++k) SkipExpGolomb();
    }
    if (!IsElementIntact()) return nullptr;
    return vui;
}

std::unique_ptr<File_Avc::SeqParameterSet> File_Avc::ParseSeqParameterSetData(uint32_t& id) {
    // Shared by the ordinary and the subset sequence parameter sets. It returns null when the data
    // ran short or a value is out of range. On success the reader stands right after the VUI flag
    // and data, and the caller checks what follows.
    auto sps = std::make_unique<SeqParameterSet>();
    sps->profile_idc = static_cast<uint8_t>(Bits(*this, 8));
    SkipBitsSmall(8);  // constraint flags, reserved bits
    sps->level_idc = static_cast<uint8_t>(Bits(*this, 8));
    id = Ue(*this);
    switch (sps->profile_idc) {
        // These profiles carry the chroma format and bit depths; for others the fields keep their
        // defaults.
        case 44: case 83: case 86: case 100: case 110: case 118: case 122: case 128: case 244: {
            const uint32_t chroma = Ue(*this);
            // Clamped instead of cast: in 8 bits a value of 257 would turn into 1 and look valid.
            sps->chroma_format_idc = static_cast<uint8_t>(std::min<uint32_t>(chroma, 255));
            if (chroma == 3) sps->separate_colour_plane_flag = Flag(*this);
            sps->bit_depth_luma_minus8 = static_cast<uint8_t>(std::min<uint32_t>(Ue(*this), 255));
            sps->bit_depth_chroma_minus8 = static_cast<uint8_t>(std::min<uint32_t>(Ue(*this), 255));
            SkipOneBit();  // qpprime_y_zero_transform_bypass_flag
            if (Flag(*this)) {
                for (uint32_t k = 0; k < 8 && IsElementIntact(); ++k) {
                    if (Flag(*this)) SkipScalingList(k < 6 ? 16 : 64);
                }
            }
            break;
        }
        default: break;
    }
    const uint32_t log2FrameNum = Ue(*this);
    const uint32_t pocType = Ue(*this);
    sps->log2_max_frame_num_minus4 = static_cast<uint8_t>(std::min<uint32_t>(log2FrameNum, 255));
    sps->pic_order_cnt_type = static_cast<uint8_t>(std::min<uint32_t>(pocType, 255));
    uint32_t log2PocLsb = 0;
    if (pocType == 0) {
        log2PocLsb = Ue(*this);
        sps->log2_max_pic_order_cnt_lsb_minus4 = static_cast<uint8_t>(std::min<uint32_t>(log2PocLsb, 255));
    } else if (pocType == 1) {
        sps->delta_pic_order_always_zero_flag = Flag(*this);
        SkipExpGolomb();  // offset_for_non_ref_pic
        SkipExpGolomb();  // offset_for_top_to_bottom_field
        const uint32_t cycle = Ue(*this);
        // The count decides how many codes the loop skips, so an impossible one is refused before
        // it.
        if (cycle > 255) {
            DistrustCompleteElement();
            return nullptr;
        }
        for (uint32_t k = 0; k < cycle && IsElementIntact(); ++k) SkipExpGolomb();
    }
    sps->max_num_ref_frames = static_cast<uint8_t>(std::min<uint32_t>(Ue(*this), 255));
    SkipOneBit();  // gaps_in_frame_num_value_allowed_flag
    sps->pic_width_in_mbs_minus1 = Ue(*this);
    sps->pic_height_in_map_units_minus1 = Ue(*this);
    sps->frame_mbs_only_flag = Flag(*this);
    if (!sps->frame_mbs_only_flag) sps->mb_adaptive_frame_field_flag = Flag(*this);
    SkipOneBit();  // direct_8x8_inference_flag
    if (Flag(*this)) {
        sps->frame_crop_left_offset = Ue(*this);
        sps->frame_crop_right_offset = Ue(*this);
        sps->frame_crop_top_offset = Ue(*this);
        sps->frame_crop_bottom_offset = Ue(*this);
    }
    if (Flag(*this)) sps->Vui = ParseVui();
    if (!IsElementIntact()) return nullptr;
    // The range checks use the values as read, before clamping. StoreSeqParameterSet shifts by
    // these exponents plus four, so 12 is the limit that keeps the result at 65536 or less.
    if (id > 31 || (pocType == 0 && log2PocLsb > 12) || log2FrameNum > 12 || pocType > 2) {
        DistrustCompleteElement();
        return nullptr;
    }
    return sps;
}

bool File_Avc::StoreSeqParameterSet(std::vector<std::unique_ptr<SeqParameterSet>>& list,
                                    std::unique_ptr<SeqParameterSet> sps, uint32_t id) {
    SeqParameterSet& s = *sps;
    s.Valid = true;
    uint64_t need = 0;
    // Computes how many order count values the window must tell apart. Type 0 needs the range of
    // the low bits. Type 2 needs twice the range of frame numbers, since a frame advances the
    // order count by two.
    if (s.pic_order_cnt_type == 0) {
        s.MaxPicOrderCntLsb = 1u << (s.log2_max_pic_order_cnt_lsb_minus4 + 4);
        need = s.MaxPicOrderCntLsb;
    } else if (s.pic_order_cnt_type == 2) {
        s.MaxFrameNum = 1u << (s.log2_max_frame_num_minus4 + 4);
        need = 2 * static_cast<uint64_t>(s.MaxFrameNum);
    }
    if (list.size() <= id) list.resize(id + 1);
    // Frees the set stored before under this id, so pointers obtained from FindSeqParameterSet end
    // here.
    list[id] = std::move(sps);
    // The window holds four such ranges and grows without shrinking. A range of 64 gives 256
    // entries, and ProcessFirstSlice relies on the factor of four.
    if (need > PictureSlotCount) {
        PictureEntries.resize(4 * need);
        PictureSlotCount = need;
    }
    // A pic_order_cnt_type 1 stream is counted but its pictures are not ordered; its picture
    // parameter sets and slices are still read, so that its frames are counted.
    return true;
}

void File_Avc::ParseSeqParameterSetNal() {
    AttachFastBitReader();
    uint32_t id = 0;
    std::unique_ptr<SeqParameterSet> sps = ParseSeqParameterSetData(id);
    if (!sps) return;
    ExpectOneBit();
    // The rest of the stop bit's byte.
    while (IsElementIntact() && (BitReader.BitsRemaining & 7) != 0) {
        bool bit = false;
        ReadBitFlag(bit);
        // After the stop bit, the rest of its byte has to be zero.
        if (bit) DistrustCompleteElement();
    }
    if (!IsElementIntact()) return;
    EndBitReading();
    // What follows the stop bit's byte must be zero as well, with two exceptions that are let
    // through: a single 0x98, and the four bytes E3 06 33 C0. Another non-zero byte means that the
    // set was misread.
    const uint64_t left = ElementLength - ElementCursor;
    const uint8_t* p = BufferData + BufferCursor + ElementCursor;
    uint64_t skip = 0;
    if (left == 1 && p[0] == 0x98) skip = 1;
    else if (left == 4 && p[0] == 0xE3 && p[1] == 0x06 && p[2] == 0x33 && p[3] == 0xC0) skip = 4;
    for (uint64_t k = skip; k < left; ++k) {
        if (p[k] != 0) {
            DistrustCompleteElement();
            return;
        }
    }
    ElementCursor = ElementLength;
    const bool dup7 = NalTypeTable.size() > 7 && NalTypeTable[7].Duplicate;
    if (!StoreSeqParameterSet(SeqParameterSets, std::move(sps), id)) return;
    // Picture parameter sets become wanted now, since they can be read once the set they refer to
    // is known. If units of type 7 are duplicated, the types added here are as well.
    SetWanted({8, 10, 11}, dup7);
}

void File_Avc::ParseSubsetSeqParameterSetNal() {
    AttachFastBitReader();
    uint32_t id = 0;
    std::unique_ptr<SeqParameterSet> sps = ParseSeqParameterSetData(id);
    if (!sps) return;
    // These two profiles add the views data after the common part. Its first number is kept and
    // the rest of the unit is passed over.
    if (sps->profile_idc == 118 || sps->profile_idc == 128) {
        ExpectOneBit();  // bit_equal_to_one
        const uint32_t views = Ue(*this);
        if (!IsElementIntact()) return;
        sps->num_views_minus1 = static_cast<uint16_t>(std::min<uint32_t>(views, 0xFFFF));
    }
    EndBitReading();
    ElementCursor = ElementLength;
    const bool dup7 = NalTypeTable.size() > 7 && NalTypeTable[7].Duplicate;
    if (!StoreSeqParameterSet(SubsetSeqParameterSets, std::move(sps), id)) return;
    SetWanted({8, 10, 11}, dup7);
}

bool File_Avc::MoreRbspData() {
    // The stop bit is the lowest set bit of the last non-zero byte.
    uint64_t last = ElementLength;
    while (last > 0 && BufferData[BufferCursor + last - 1] == 0) --last;
    // Nothing but zeros: there is no stop bit and so no data either.
    if (last == 0) return false;
    const uint8_t byte = BufferData[BufferCursor + last - 1];
    uint64_t stopFromEnd = 0;  // bits from the stop bit (included) to the end of the data read
    // Finds the distance of the stop bit from the end of its byte. For 0x90 the lowest set bit is
    // bit 4, which gives 5. With 8 bits left to read, 8 is more than 5, so three bits of data come
    // first.
    for (uint8_t bit = 0; bit < 8; ++bit) {
        if (byte & (1u << bit)) {
            stopFromEnd = bit + 1;
            break;
        }
    }
    // Bits the reader holds from its position to the end of the last non-zero byte.
    const uint64_t trailingBytes = ElementLength - last;
    const uint64_t remaining = BitReader.BitsRemaining;
    if (remaining < trailingBytes * 8) return false;
    return remaining - trailingBytes * 8 > stopFromEnd;
}

void File_Avc::ParsePicParameterSet() {
    AttachFastBitReader();
    const uint32_t ppsId = Ue(*this);
    const uint32_t spsId = Ue(*this);
    if (!IsElementIntact()) return;
    const SeqParameterSet* sps = FindSeqParameterSet(spsId);
    // Reading on needs the picture size from the sequence parameter set. Without that set, the
    // unit is passed over and not distrusted, as the set may still arrive.
    if (sps == nullptr) {
        EndBitReading();
        ElementCursor = ElementLength;
        return;
    }
    auto pps = std::make_unique<PicParameterSet>();
    pps->entropy_coding_mode_flag = Flag(*this);
    pps->bottom_field_pic_order_in_frame_present_flag = Flag(*this);
    const uint32_t groups = Ue(*this);
    // The number read is the count of slice groups minus one, and at most eight groups exist.
    if (groups >= 8) {
        DistrustCompleteElement();
    } else if (groups > 0) {
        const uint32_t mapType = Ue(*this);
        if (mapType == 0) {
            // Type 0 has a run length for each group, so the loop includes the last one. Type 2
            // has a pair of corners for each group except the last, which is the background.
            for (uint32_t k = 0; k <= groups; ++k) SkipExpGolomb();
        } else if (mapType == 2) {
            for (uint32_t k = 0; k < groups; ++k) {
                SkipExpGolomb();
                SkipExpGolomb();
            }
        } else if (mapType >= 3 && mapType <= 5) {
            SkipOneBit();
            SkipExpGolomb();
        } else if (mapType == 6) {
            const uint32_t units = Ue(*this);
            // Both factors can reach 2^32, so their product can need 65 bits.
            const unsigned __int128 picture =
                static_cast<unsigned __int128>(static_cast<uint64_t>(sps->pic_width_in_mbs_minus1) + 1) *
                (static_cast<uint64_t>(sps->pic_height_in_map_units_minus1) + 1);
            if (units > picture) {
                DistrustCompleteElement();
                return;
            }
            // Finds the number of bits that hold a group number: for three groups, groups is 2 and
            // two bits are needed.
            uint8_t bits = 0;
            while ((1u << bits) < groups + 1) ++bits;
            SkipBits(static_cast<uint64_t>(units + 1) * bits);
        }
    }
    const uint32_t l0 = Ue(*this), l1 = Ue(*this);
    pps->num_ref_idx_l0_default_active_minus1 = static_cast<uint8_t>(std::min<uint32_t>(l0, 255));
    pps->num_ref_idx_l1_default_active_minus1 = static_cast<uint8_t>(std::min<uint32_t>(l1, 255));
    pps->weighted_pred_flag = Flag(*this);
    pps->weighted_bipred_idc = static_cast<uint8_t>(Bits(*this, 2));
    SkipExpGolomb();  // pic_init_qp_minus26
    SkipExpGolomb();  // pic_init_qs_minus26
    SkipExpGolomb();  // chroma_qp_index_offset
    SkipOneBit();     // deblocking_filter_control_present_flag
    SkipOneBit();     // constrained_intra_pred_flag
    pps->redundant_pic_cnt_present_flag = Flag(*this);
    // The fields from here on were added to the format later and may be absent. Whether they are
    // there can be told just from the data left before the stop bit.
    if (IsElementIntact() && MoreRbspData()) {
        const bool transform8x8 = Flag(*this);
        if (Flag(*this)) {
            const uint32_t lists = 6 + (transform8x8 ? 2 : 0);
            for (uint32_t k = 0; k < lists && IsElementIntact(); ++k) {
                if (Flag(*this)) SkipScalingList(k < 6 ? 16 : 64);
            }
        }
        SkipExpGolomb();  // second_chroma_qp_index_offset
    }
    ExpectOneBit();
    if (!IsElementIntact()) return;
    EndBitReading();
    while (ElementCursor < ElementLength && BufferData[BufferCursor + ElementCursor] == 0) ++ElementCursor;
    // Zeros were passed above, so something else is left over and the set was misread.
    if (ElementCursor != ElementLength) {
        DistrustCompleteElement();
        return;
    }
    if (ppsId >= 256 || spsId >= 32) {
        DistrustCompleteElement();
        return;
    }
    pps->seq_parameter_set_id = static_cast<uint8_t>(spsId);
    pps->Valid = true;
    if (PicParameterSets.size() <= ppsId) PicParameterSets.resize(ppsId + 1);
    PicParameterSets[ppsId] = std::move(pps);
    const bool dup8 = NalTypeTable.size() > 8 && NalTypeTable[8].Duplicate;
    // Slices are wanted from this point, when both headers they depend on are stored. This is also
    // where an ordinary stream is accepted.
    SetWanted({1, 2, 3, 4, 5, 6}, dup8);
    // Type 20 slices belong to the extra views or layers that a subset parameter set describes.
    if (!SubsetSeqParameterSets.empty()) SetWanted({20}, dup8);
    MarkAccepted();
}

// ---- Slices ----

void File_Avc::ParseSlice(uint8_t nalType) {
    AttachFastBitReader();
    const uint32_t firstMb = Ue(*this);
    const uint32_t sliceType = Ue(*this);
    if (!IsElementIntact()) return;
    // Every slice of a picture reports the picture's timing and counters: those taken at its
    // first slice, before the picture was counted.
    if (firstMb == 0 || !PictureEventStateKnown) {
        PictureEventTiming = CurrentTiming;
        PictureEventFrames = FramesParsed;
        PictureEventFields = FieldsParsed;
        PictureEventStateKnown = true;
    }
    const PictureEvent event =
        MakePictureEvent(SatAdd(BufferFileOffset, BufferCursor), PictureEventTiming, StreamIdPath, PictureEventFrames,
                         PictureEventFields, firstMb, AvcSliceTypeToPictureType(sliceType));
    DeliverPictureEvent(PerFileConfig, event);
    // The event has gone out before this check and before the parameter sets are looked up, so it
    // also reports slices whose header cannot be read further.
    if (sliceType > 9) {
        EndBitReading();
        ElementCursor = ElementLength;
        return;
    }
    const uint32_t ppsId = Ue(*this);
    const PicParameterSet* pps =
        ppsId < PicParameterSets.size() && PicParameterSets[ppsId] && PicParameterSets[ppsId]->Valid
            ? PicParameterSets[ppsId].get()
            : nullptr;
    const SeqParameterSet* found = pps != nullptr ? FindSeqParameterSet(pps->seq_parameter_set_id) : nullptr;
    if (found == nullptr || !IsElementIntact()) {
        // Passed over: an IDR slice that cannot be read is wrong.
        EndBitReading();
        if (nalType == 5 && IsElementIntact()) DistrustCompleteElement();
        return;
    }
    const SeqParameterSet& sps = *found;
    // The width of this field comes from the sequence parameter set, so a wrong set would shift
    // everything after it.
    const uint32_t frameNum = Bits(*this, static_cast<uint8_t>(sps.log2_max_frame_num_minus4 + 4));
    bool fieldPic = false, bottomField = false;
    if (!sps.frame_mbs_only_flag) {
        fieldPic = Flag(*this);
        if (fieldPic) bottomField = Flag(*this);
    }
    if (nalType == 5) SkipExpGolomb();  // idr_pic_id
    uint32_t pocLsb = 0;
    if (sps.pic_order_cnt_type == 0) {
        pocLsb = Bits(*this, static_cast<uint8_t>(sps.log2_max_pic_order_cnt_lsb_minus4 + 4));
        if (pps->bottom_field_pic_order_in_frame_present_flag && !fieldPic) SkipExpGolomb();
    } else if (sps.pic_order_cnt_type == 1 && !sps.delta_pic_order_always_zero_flag) {
        SkipExpGolomb();
        if (pps->bottom_field_pic_order_in_frame_present_flag && !fieldPic) SkipExpGolomb();
    }
    if (pps->redundant_pic_cnt_present_flag) SkipExpGolomb();
    const uint32_t kind = sliceType % 5;  // 0 P, 1 B, 2 I, 3 SP, 4 SI
    if (kind == 1) SkipOneBit();          // direct_spatial_mv_pred_flag
    // The defaults of the picture parameter set hold unless the slice gives its own numbers. They
    // are counts minus one and set the length of the weight table below.
    uint32_t l0 = pps->num_ref_idx_l0_default_active_minus1, l1 = pps->num_ref_idx_l1_default_active_minus1;
    if (kind == 0 || kind == 1 || kind == 3) {
        if (Flag(*this)) {
            l0 = Ue(*this);
            if (kind == 1) l1 = Ue(*this);
        }
    }
    if (l0 > 31 || l1 > 31) {
        // More references than a picture can have.
        DistrustCompleteElement();
        return;
    }
    // ref_pic_list_modification
    auto modification = [this, nalType]() {
        if (!Flag(*this)) return true;
        // The list of changes ends with code 3. The limit of 1024 rounds keeps damaged data from
        // holding the loop for long.
        for (uint32_t guard = 0; guard < 1024 && IsElementIntact(); ++guard) {
            const uint32_t idc = Ue(*this);
            if (idc == 3) return true;
            if (idc == 0 || idc == 1 || idc == 2 || (nalType == 20 && (idc == 4 || idc == 5))) {
                SkipExpGolomb();
                continue;
            }
            DistrustCompleteElement();
            return false;
        }
        return IsElementIntact();
    };
    if (kind != 2 && kind != 4 && !modification()) return;
    if (kind == 1 && !modification()) return;
    // pred_weight_table
    if ((pps->weighted_pred_flag && (kind == 0 || kind == 3)) || (pps->weighted_bipred_idc == 1 && kind == 1)) {
        const uint8_t chroma = sps.ChromaArrayType();
        SkipExpGolomb();  // luma_log2_weight_denom
        if (chroma != 0) SkipExpGolomb();
        for (uint32_t list = 0; list < (kind == 1 ? 2u : 1u); ++list) {
            const uint32_t count = (list == 0 ? l0 : l1) + 1;
            for (uint32_t k = 0; k < count && IsElementIntact(); ++k) {
                if (Flag(*this)) {
                    SkipExpGolomb();
                    SkipExpGolomb();
                }
                if (chroma != 0 && Flag(*this)) {
                    // A weight and an offset for each of the two chroma planes.
                    for (int j = 0; j < 4; ++j) SkipExpGolomb();
                }
            }
        }
    }
    bool mmco5 = false;
    if (NalRefIdc != 0) {
        if (nalType == 5) {
            SkipOneBit();
            SkipOneBit();
        } else if (Flag(*this)) {
            for (uint32_t guard = 0; guard < 1024 && IsElementIntact() && BitReader.BitsRemaining != 0; ++guard) {
                const uint32_t op = Ue(*this);
                if (op == 0) break;
                if (op == 5) mmco5 = true;
                // Operation 3 has two numbers, operations 1, 2, 4 and 6 have one, and 5 has none.
                // Operation 0 ends the list.
                if (op == 3) {
                    SkipExpGolomb();
                    SkipExpGolomb();
                } else if (op == 1 || op == 2 || op == 4 || op == 6) {
                    SkipExpGolomb();
                }
            }
        }
    }
    if (!IsElementIntact()) return;
    EndBitReading();
    // The coded picture data is not read, so the slice counts as used up.
    ElementCursor = ElementLength;

    int64_t step = 0;
    const bool firstSlice = firstMb == 0;
    // Counted once per picture, at its first slice. The count later helps to decide when enough
    // was parsed.
    if (firstSlice && nalType != 20 && (sliceType == 2 || sliceType == 7)) ++IntraPictureCount;
    if (firstSlice && nalType != 20 && (sps.pic_order_cnt_type == 0 || sps.pic_order_cnt_type == 2)) {
        ProcessFirstSlice(nalType, sliceType, firstMb, sps, frameNum, pocLsb, fieldPic, bottomField, mmco5, step);
        if (!IsElementIntact()) return;
    }

    // Frame duration.
    const bool fieldOfInterlaced = fieldPic && !sps.frame_mbs_only_flag;
    if (sps.Vui && sps.Vui->num_units_in_tick != 0 && sps.Vui->time_scale != 0) {
        // A frame lasts two ticks whatever the picture order count type.
        const double rate =
            static_cast<double>(sps.Vui->time_scale) / sps.Vui->num_units_in_tick / 2 / FrameRepetition;
        // In nanoseconds. A time scale of 50 with 1 unit per tick gives 50 / 1 / 2 = 25 frames per
        // second and 40,000,000; a single field gets half of that.
        double duration = 1e9 / rate;
        if (fieldOfInterlaced) duration /= 2;
        FrameDuration = RoundHalfUp(duration);
    }

    // Timestamps and counters.
    FrameTiming& t = CurrentTiming;
    // A presentation time the container gave for this picture is the picture's own: the
    // reordering step below only places pictures that came without one.
    const bool containerPts = firstSlice && IsNestedParser && t.PresentationTime != kNone &&
                              t.PresentationTime != PtsLeftByParser;
    // A further slice of the same picture takes back the duration that its first slice added. The
    // common code below adds it again, so the times do not move.
    if (!firstSlice) {
        if (t.PresentationTime != kNone) t.PresentationTime -= FrameDuration;
        if (t.DecodeTime != kNone) t.DecodeTime -= FrameDuration;
    } else {
        if (FramesParsed == 0 && t.PresentationTime == kNone && t.DecodeTime != kNone)
            t.PresentationTime = t.DecodeTime + (step != 0 ? 2 : 1) * FrameDuration * (fieldOfInterlaced ? 2 : 1);
        // Kept for the duration that FinalizeStreamFields computes.
        if (FramesParsed == 0 && t.PresentationTime != kNone) FirstPresentationTime = t.PresentationTime;
        if (sliceType == 2 || sliceType == 7) GopAnalysisDone = false;
    }
    bool skipStep4 = false;
    // For the order count types that ProcessFirstSlice handles, this field has been counted
    // already, so equal counts mean that it completes a pair.
    const bool secondField = fieldPic && !sps.frame_mbs_only_flag && TopFieldCount == BottomFieldCount;
    if (FramesParsed != kNone && FramesParsed != 0 &&
        (secondField || !firstSlice || (nalType == 20 && !SeqParameterSets.empty()))) {
        // The second field, a further slice and a slice of another view all belong to a frame that
        // was counted. The counters go back by one here and forward again below, so the frame
        // counts once.
        --FramesParsed;
        if (FramesInChunk) --FramesInChunk;
        if (IntraPictureCount != 0 && FrameNumber != kNone && FrameNumber != 0) --FrameNumber;
        skipStep4 = true;
    } else if ((FramesParsed == 0 || FramesParsed == kNone) && !firstSlice) {
        skipStep4 = true;
    }
    if (!skipStep4 && firstSlice && sps.pic_order_cnt_type != 1 && nalType != 20 &&
        (!IsNestedParser || FramesInChunk != 0) && !containerPts && step != 0 && step != 2) {
        // Moves the time by the distance in display order beyond the one step that decoding makes
        // anyway. In I0 P8 B4, the P has step 8 and moves by (8 - 2) / 2 = 3 frames. The B has
        // step -4 and moves by -3, which puts it at frame 2.
        const int64_t delta = (step - (fieldPic ? 1 : 2)) / (fieldOfInterlaced ? 1 : 2);
        // A negative shift becomes a large unsigned number, and the addition wraps round to the
        // right earlier time.
        if (t.PresentationTime != kNone) t.PresentationTime += static_cast<uint64_t>(delta * static_cast<int64_t>(FrameDuration));
    }
    if (!skipStep4 && firstSlice && !GopAnalysisDone && (sliceType == 0 || sliceType == 5)) {
        GopAnalysisDone = true;
        const std::string gop = DescribeGopStructure(FramesParsed, PictureTypeString(nullptr));
        if (!gop.empty()) FramesToParse = FramesParsed;
    }
    if (FramesParsed != kNone) {
        if (TotalFileSize != kNone && SatAdd(SatAdd(BufferFileOffset, BufferCursor), ElementLength) == TotalFileSize)
            FramesToParse = FramesParsed;
        ++FramesParsed;
        ++FramesInChunk;
        if (IntraPictureCount != 0 && FrameNumber != kNone) ++FrameNumber;
        if (fieldPic && sps.pic_order_cnt_type == 0 && firstSlice) {
            ++FieldsParsed;
            ++FieldCounterInBlock;
        }
        if (t.PresentationTime != kNone) t.PresentationTime += FrameDuration;
        if (t.DecodeTime != kNone) t.DecodeTime += FrameDuration;
        // Pictures arrive in decoding order, so the latest end is the largest one seen and not the
        // last one.
        if (t.PresentationTime != kNone && (PresentationTimeEnd == kNone || t.PresentationTime > PresentationTimeEnd))
            PresentationTimeEnd = t.PresentationTime;
    }
    // Remembered to tell later whether the container has set a new time since: a different value
    // at the next picture came from outside.
    PtsLeftByParser = t.PresentationTime;
    if (FramesParsed == 1 && !StatusBits[IsAccepted]) MarkAccepted();
    if (!StatusBits[IsFilled]) {
        if (IntraPictureCount >= 8) FramesToParse = FramesParsed;
        // Captions may start late or change, so a stream that has them is read up to 512 frames
        // even if the other limit is reached earlier.
        if (FramesParsed >= 512 || (!CaptionsPresent && FramesParsed >= FramesToParse)) {
            MarkFilled();
            const bool duplicated = nalType < NalTypeTable.size() && NalTypeTable[nalType].Duplicate;
            if (!IsNestedParser && !duplicated && ParseSpeedSetting < 1.0f) FinishEarlyIfQuick();
        }
    }
}

void File_Avc::ProcessFirstSlice(uint8_t nalType, uint32_t sliceType, uint32_t, const SeqParameterSet& sps,
                                 uint32_t frameNum, uint32_t pocLsb, bool fieldPic, bool bottomField, bool mmco5,
                                 int64_t& step) {
    // Works out where the picture stands in display order, puts it into the window and returns in
    // step how far it lies from the picture placed before. ParseSlice turns that step into a time
    // shift.
    if (fieldPic) {
        ++FieldPictureCount;
        if (bottomField) ++BottomFieldCount;
        else ++TopFieldCount;
    } else {
        ++FramePictureCount;
    }
    const uint64_t S = PictureSlotCount;
    // No window exists until a parameter set with order count type 0 or 2 was stored.
    if (S == 0 || PictureEntries.size() < 4 * S) return;
    int64_t poc = 0;
    if (sps.pic_order_cnt_type == 2) {
        if (mmco5) PrevFrameNumOffset = 0;
        int64_t frameNumOffset;
        if (nalType == 5) {
            // An IDR picture starts the order count again at zero. The base moves behind what was
            // placed so far, so the new pictures follow the old ones: an end of 25 gives a base of
            // 26.
            PictureIndexBase = RoundUpEven(PictureEntriesEnd);
            frameNumOffset = 0;
            poc = 0;
        } else {
            frameNumOffset = PrevFrameNumOffset == -1 ? 0 : PrevFrameNumOffset;
            // A frame number that fell has wrapped. With a range of 16, going from 15 to 0 adds
            // 16, and a reference picture then gets 2 * (16 + 0) = 32. A picture that is not a
            // reference comes one earlier.
            if (PrevFrameNum > frameNum) frameNumOffset += sps.MaxFrameNum;
            poc = 2 * (frameNumOffset + frameNum) - (NalRefIdc == 0 ? 1 : 0);
        }
        PrevFrameNum = frameNum;
        PrevFrameNumOffset = static_cast<int32_t>(std::clamp<int64_t>(frameNumOffset, INT32_MIN, INT32_MAX));
    } else {
        if (nalType == 5) {
            PrevPicOrderCntMsb = 0;
            PrevPicOrderCntLsb = 0;
            PictureIndexBase = RoundUpEven(PictureEntriesEnd);
            LowestPoc = 0;
        }
        if (mmco5) {
            if (bottomField) {
                PrevPicOrderCntMsb = 0;
                PrevPicOrderCntLsb = 0;
            } else {
                PrevPicOrderCntMsb = 0;
                PrevPicOrderCntLsb = static_cast<uint32_t>(PrevTopFieldOrderCnt);
            }
        }
        const int64_t maxLsb = sps.MaxPicOrderCntLsb;
        int64_t msb;
        // The first picture is not an IDR one, so pictures displayed shortly before it may be
        // missing. Caption reading starts a margin before this picture: with 4 reference frames
        // the margin is 14, and a count of 40 starts it at 26.
        if (PrevPicOrderCntLsb == 0xFFFFFFFF) {
            msb = 0;
            const uint64_t margin = 2 * static_cast<uint64_t>(sps.max_num_ref_frames) + 6;
            if (pocLsb > margin) CaptionReadIndex = pocLsb - margin;
        } else {
            const int64_t prevLsb = PrevPicOrderCntLsb, lsb = pocLsb;
            // The stream sends the low part of the count, and the high part follows from the
            // smaller jump. With a range of 64, going from 60 to 2 is a step forward and gives 66.
            // Going from 2 to 60 is a step back and gives -4.
            if (lsb < prevLsb && prevLsb - lsb >= maxLsb / 2) msb = PrevPicOrderCntMsb + maxLsb;
            else if (lsb > prevLsb && lsb - prevLsb > maxLsb / 2) msb = PrevPicOrderCntMsb - maxLsb;
            else msb = PrevPicOrderCntMsb;
        }
        poc = msb + pocLsb;
        // Clamped to half the range, so that later additions of one window size have room.
        PrevPicOrderCntMsb = static_cast<int32_t>(std::clamp<int64_t>(msb, INT32_MIN / 2, INT32_MAX / 2));
        PrevPicOrderCntLsb = pocLsb;
        PrevTopFieldOrderCnt = static_cast<int32_t>(std::clamp<int64_t>(poc, INT32_MIN / 2, INT32_MAX / 2));
    }

    const int64_t slots = static_cast<int64_t>(4 * S);
    if (poc < LowestPoc) {
        if (poc < 0) {
            // A picture displayed before the first one of its sequence needs room in front. With
            // base 0 and a count of -4, the entries move up by 4 and the base becomes 4, so the
            // picture lands at index 0.
            const int64_t d = LowestPoc - poc;
            const int64_t insertAt = static_cast<int64_t>(PictureIndexBase) + LowestPoc;
            if (d >= slots || insertAt < 0 || insertAt >= slots || static_cast<int64_t>(PictureIndexBase) + d >= slots ||
                static_cast<int64_t>(PictureEntriesEnd) + d >= slots) {
                DistrustCompleteElement();
                return;
            }
            // Goes from the top down, so that an entry is read before it is written over.
            for (int64_t k = slots - 1; k >= insertAt + d; --k) {
                PictureEntries[k] = PictureEntries[k - d];
            }
            for (int64_t k = insertAt; k < insertAt + d; ++k) PictureEntries[k] = PictureEntry();
            PictureIndexBase += d;
            PictureEntriesEnd += d;
            LowestPoc = poc;
        } else if (CaptionReadIndex > PictureIndexBase + static_cast<uint64_t>(poc)) {
            CaptionReadIndex = PictureIndexBase + static_cast<uint64_t>(poc);
        }
    }

    // Window slide.
    int64_t index = static_cast<int64_t>(PictureIndexBase) + poc;
    // Keeps the last quarter of the window free. The oldest quarter is dropped as often as needed,
    // with a limit on the rounds for damaged counts.
    for (int round = 0; index >= static_cast<int64_t>(3 * S); ++round) {
        if (round >= 8) {
            // A jump in the order count larger than the window: nothing can be placed.
            DistrustCompleteElement();
            return;
        }
        const uint64_t distance = RoundUpEven(PictureEntriesEnd > PictureIndexBase ? PictureEntriesEnd - PictureIndexBase : 0);
        if ((distance >= S && poc >= static_cast<int64_t>(S)) || PictureIndexBase < S) {
            // Base and order count change by the same amount in opposite directions, so the index
            // stays. The remembered count moves along, so the next picture is measured from the
            // new base. Type 2 remembers frame numbers, two counts each, hence the half.
            PictureIndexBase += S;
            poc -= static_cast<int64_t>(S);
            if (sps.pic_order_cnt_type == 0) PrevPicOrderCntMsb -= static_cast<int32_t>(S);
            else PrevFrameNumOffset -= static_cast<int32_t>(S / 2);
        } else if (distance == 1 || distance == 2) {
            PictureIndexBase += 2;
        }
        index = static_cast<int64_t>(PictureIndexBase) + poc;
        if (index < static_cast<int64_t>(3 * S)) break;
        // The types of the dropped pictures go to the history, which PictureTypeString puts in
        // front of those still in the window. Even entries are used, which gives a frame one
        // letter even if it has two fields.
        for (uint64_t k = 0; k < S; k += 2) {
            const PictureEntry& e = PictureEntries[k];
            if (e.Used) {
                if (e.SliceType <= 9) PictureTypeHistory += SliceTypeLetters(e.SliceType);
            } else if (!PictureTypeHistory.empty()) {
                PictureTypeHistory += ' ';
            }
        }
        // Keeps the newest part and trims rarely, so a long stream does not grow the text without
        // limit.
        if (PictureTypeHistory.size() >= 8 * 4 * S) PictureTypeHistory.erase(0, PictureTypeHistory.size() - 4 * S);
        // The captions are released first, because the move writes over the handles that own their
        // slots.
        for (uint64_t k = 0; k < S; ++k) ReleaseCaption(PictureEntries[k]);
        std::move(PictureEntries.begin() + static_cast<int64_t>(S), PictureEntries.end(), PictureEntries.begin());
        for (uint64_t k = 3 * S; k < 4 * S; ++k) PictureEntries[k] = PictureEntry();
        // The positions that point into the window go down by the same amount as the entries, or
        // they would point at other pictures.
        PictureIndexBase = PictureIndexBase >= S ? PictureIndexBase - S : 0;
        // The last placed picture moves down with the buffer, so the next step stays small.
        CurrentPictureIndex = CurrentPictureIndex >= S ? CurrentPictureIndex - S : 0;
        CaptionReadIndex = CaptionReadIndex >= S ? CaptionReadIndex - S : 0;
        PictureEntriesEnd = PictureEntriesEnd >= S ? PictureEntriesEnd - S : 0;
        index = static_cast<int64_t>(PictureIndexBase) + poc;
    }
    if (index < 0 || index >= slots) {
        DistrustCompleteElement();
        return;
    }

    // Placement.
    step = index - static_cast<int64_t>(CurrentPictureIndex);
    CurrentPictureIndex = static_cast<uint64_t>(index);
    // A frame takes two entries when the stream has no field coding, so the end lies two further.
    if (CurrentPictureIndex >= PictureEntriesEnd)
        PictureEntriesEnd = std::min<uint64_t>(CurrentPictureIndex + (sps.frame_mbs_only_flag ? 2 : 1), 4 * S);
    if (CaptionReadIndex > CurrentPictureIndex) CaptionReadIndex = CurrentPictureIndex;
    PictureEntry& entry = PictureEntries[CurrentPictureIndex];
    // The caption came in an SEI unit before the picture, when its place was still unknown. Now
    // the entry takes it over, and the pending one is blanked so that the slot has a single owner.
    const bool captionPlaced = PendingCaptionEntry.Used;
    if (captionPlaced) {
        ReleaseCaption(entry);
        entry = PendingCaptionEntry;
        PendingCaptionEntry = PictureEntry();
    } else if (!entry.Used) {
        entry = PictureEntry();
        entry.Used = true;
    }
    entry.Used = true;
    entry.SliceType = static_cast<uint8_t>(sliceType);
    entry.IsTopField = !bottomField;
    entry.IsFieldPicture = fieldPic;
    if (captionPlaced) FeedCaptions(sps);
}

// ---- Captions ----

void File_Avc::FeedCaptions(const SeqParameterSet& sps) {
    // The most that reading may lag behind the newest picture: 28 entries with 4 reference frames.
    // Beyond that a gap blocks it, and reading jumps to the next used entry.
    const uint64_t window = 4 * static_cast<uint64_t>(sps.max_num_ref_frames) + 12;
    const uint64_t limit = PictureEntries.size();
    if (PictureEntriesEnd > CaptionReadIndex && PictureEntriesEnd - CaptionReadIndex > window) {
        CaptionReadIndex = PictureEntriesEnd - window;
        while (CaptionReadIndex < PictureEntriesEnd && CaptionReadIndex < limit && !PictureEntries[CaptionReadIndex].Used)
            ++CaptionReadIndex;
    }
    // Captions arrive in decoding order but must be fed in display order. An entry is fed when it
    // lies more than twice the reference frame count before the end: with 4 frames and an end of
    // 20, entries up to 11 are ready.
    while (CaptionReadIndex < limit && PictureEntries[CaptionReadIndex].Used &&
           CaptionReadIndex + 2 * static_cast<uint64_t>(sps.max_num_ref_frames) < PictureEntriesEnd) {
        // Created at the first picture that is ready, so a stream without captions gets no caption
        // parser.
        if (!CaptionParser) {
            CaptionParser = std::make_unique<File_DtvccTransport>();
            StartSubParser(CaptionParser.get(), TotalFileSize);
            CaptionParser->Carriage = File_DtvccTransport::kCarriageA53;
        }
        if (CaptionParser->AspectRatio == 0) {
            for (const auto& s : SeqParameterSets) {
                if (!s) continue;
                double par = 1;
                if (s->Vui) {
                    if (s->Vui->aspect_ratio_idc <= 16) par = kPixelAspectRatios[s->Vui->aspect_ratio_idc];
                    else if (s->Vui->aspect_ratio_idc == 255 && s->Vui->sar_height != 0)
                        par = static_cast<double>(s->Vui->sar_width) / s->Vui->sar_height;
                }
                // Uses the coded size without cropping: 120 by 68 macroblocks with square pixels
                // give 1920 / 1088, or about 1.76.
                const double height = (static_cast<double>(s->pic_height_in_map_units_minus1) + 1) *
                                      (2 - s->frame_mbs_only_flag) * 16;
                CaptionParser->AspectRatio = (static_cast<double>(s->pic_width_in_mbs_minus1) + 1) * 16 * par / height;
                break;
            }
        }
        PictureEntry& e = PictureEntries[CaptionReadIndex];
        if (e.Caption != 0 && e.Caption <= CaptionPool.size()) {
            const std::vector<uint8_t>& bytes = CaptionPool[e.Caption - 1];
            // The bytes lie in the pool slot, so it is released after the feeding and not before.
            FeedSubParser(CaptionParser.get(), bytes.data(), bytes.size());
            ReleaseCaption(e);
        }
        CaptionReadIndex += sps.frame_mbs_only_flag ? 2 : 1;
    }
}

void File_Avc::FinishCaptions() {
    // Without an accepted caption parser there is nothing to merge. The parser is dropped at the
    // end of this method, so a second call also returns here.
    if (!CaptionParser || !CaptionParser->StatusBits[IsAccepted]) return;
    FinishSubParserAtEnd(CaptionParser.get());
    const uint64_t before = CountStreamsOrFields(Stream_Text, kNone);
    MergeAllStreams(CaptionParser.get());
    const uint64_t after = CountStreamsOrFields(Stream_Text, kNone);
    for (uint64_t k = 0; k < after; ++k) {
        (void)before;
        WideText mode = u"SCTE 128 / ";
        mode += GetFieldByName(Stream_Text, k, "MuxingMode");
        FillFieldByName(Stream_Text, k, "MuxingMode", mode, true);
    }
    CaptionParser.reset();
}

// ---- SEI ----

void File_Avc::ParseSei() {
    // A buffering period message names its parameter set, and a picture timing message in the same
    // unit uses it. The -1 means that none was named.
    int32_t bufferingSpsId = -1;
    // The last byte holds the stop bit, so a message needs more than that.
    while (IsElementIntact() && ElementLength > ElementCursor + 1) {
        uint64_t type = 0, size = 0;
        uint8_t byte = 0xFF;
        // Type and size are sums of bytes that go on while the byte is 0xFF: FF 05 gives 260.
        while (byte == 0xFF && IsElementIntact()) {
            ReadUInt8(byte);
            type += byte;
        }
        byte = 0xFF;
        while (byte == 0xFF && IsElementIntact()) {
            ReadUInt8(byte);
            size += byte;
        }
        if (!IsElementIntact()) return;
        const uint64_t savedLength = ElementLength;
        const uint64_t end = std::min(SatAdd(ElementCursor, size), savedLength);
        // The element is cut to the message, so that its handler cannot read into the next one.
        // The cursor is then set to the end of the message wherever the handler stopped.
        ElementLength = end;
        ParseSeiMessage(static_cast<uint32_t>(std::min<uint64_t>(type, 0xFFFFFFFF)), end - ElementCursor, bufferingSpsId);
        // Several handlers return early with the bit reader still attached, so it is closed here
        // before the cursor is set.
        if (BitReader.BitsAtAttach) EndBitReading();
        ElementCursor = end;
        ElementLength = savedLength;
    }
    if (!IsElementIntact()) return;
    AttachFastBitReader();
    ExpectOneBit();
    EndBitReading();
}

void File_Avc::ParseSeiMessage(uint32_t type, uint64_t size, int32_t& bufferingSpsId) {
    switch (type) {
        case 0: {
            AttachFastBitReader();
            const uint32_t id = Ue(*this);
            if (!IsElementIntact()) return;
            bufferingSpsId = static_cast<int32_t>(std::min<uint32_t>(id, 0x7FFFFFFF));
            const SeqParameterSet* sps =
                id < SeqParameterSets.size() && SeqParameterSets[id] && SeqParameterSets[id]->Valid
                    ? SeqParameterSets[id].get()
                    : nullptr;
            if (sps == nullptr || !sps->Vui) return;
            for (const HrdParameters* hrd : {sps->Vui->NalHrd.get(), sps->Vui->VclHrd.get()}) {
                if (hrd == nullptr) continue;
                for (size_t k = 0; k < hrd->Entries.size() && IsElementIntact(); ++k) {
                    // Two values of equal width per entry: the delay and its offset.
                    SkipBits(2 * (hrd->initial_cpb_removal_delay_length_minus1 + 1u));
                }
            }
            return;
        }
        case 1: ParseSeiPicTiming(bufferingSpsId); return;
        case 4: ParseSeiUserDataRegistered(size); return;
        case 5: ParseSeiUserDataUnregistered(size); return;
        case 6: {
            AttachFastBitReader();
            SkipExpGolomb();
            SkipBitsSmall(4);
            return;
        }
        case 32: ParseSeiMainConcept(size); return;
        default: return;
    }
}

void File_Avc::ParseSeiPicTiming(int32_t bufferingSpsId) {
    const SeqParameterSet* sps = nullptr;
    // The widths of the fields depend on the parameter set. If no set was named and there is more
    // than one, the right one is unknown and the message is left unread.
    if (bufferingSpsId >= 0) {
        const uint32_t id = static_cast<uint32_t>(bufferingSpsId);
        if (id < SeqParameterSets.size() && SeqParameterSets[id] && SeqParameterSets[id]->Valid)
            sps = SeqParameterSets[id].get();
    } else if (SeqParameterSets.size() == 1 && SeqParameterSets[0] && SeqParameterSets[0]->Valid) {
        sps = SeqParameterSets[0].get();
    }
    if (sps == nullptr || !sps->Vui) return;
    const VuiParameters& vui = *sps->Vui;
    const HrdParameters* hrd = vui.NalHrd ? vui.NalHrd.get() : vui.VclHrd.get();
    AttachFastBitReader();
    if (hrd != nullptr) {
        SkipBits(hrd->cpb_removal_delay_length_minus1 + 1u);
        SkipBits(hrd->dpb_output_delay_length_minus1 + 1u);
    }
    if (!vui.pic_struct_present_flag) return;
    const uint32_t picStruct = Bits(*this, 4);
    if (!IsElementIntact()) return;
    // Value 7 shows a frame twice and 8 three times. The larger factor is kept, so a doubled frame
    // after a tripled one does not lower it; ParseSlice and the frame rate both divide by it.
    if (picStruct == 7) FrameRepetition = std::max<uint8_t>(FrameRepetition, 2);
    if (picStruct == 8) FrameRepetition = 3;
    if (picStruct > 8) return;
    // The number of clock timestamps for each picture structure from 0 to 8; the check above keeps
    // the index inside.
    static constexpr uint8_t kClockTs[9] = {1, 1, 1, 2, 2, 3, 3, 2, 3};
    for (uint8_t k = 0; k < kClockTs[picStruct] && IsElementIntact(); ++k) {
        if (!Flag(*this)) continue;  // clock_timestamp_flag
        SkipBitsSmall(2);            // ct_type
        SkipOneBit();                // nuit_field_based_flag
        SkipBitsSmall(5);            // counting_type
        const bool fullTimestamp = Flag(*this);
        SkipOneBit();  // discontinuity_flag
        SkipOneBit();  // cnt_dropped_flag
        SkipBitsSmall(8);  // n_frames
        // A full timestamp has seconds, minutes and hours without flags. Otherwise a flag comes
        // before each, and a missing one ends the chain.
        if (fullTimestamp) {
            SkipBitsSmall(6);
            SkipBitsSmall(6);
            SkipBitsSmall(5);
        } else if (Flag(*this)) {
            SkipBitsSmall(6);
            if (Flag(*this)) {
                SkipBitsSmall(6);
                if (Flag(*this)) SkipBitsSmall(5);
            }
        }
        if (hrd != nullptr && hrd->time_offset_length != 0) SkipBits(hrd->time_offset_length);
    }
}

void File_Avc::ParseSeiUserDataRegistered(uint64_t size) {
    uint8_t country = 0;
    ReadUInt8(country);
    if (!IsElementIntact()) return;
    // 0xB5 is the country code of the United States and 0x0031 the provider code of ATSC. User
    // data from other sources is left unread.
    if (country != 0xB5) return;
    uint16_t provider = 0;
    ReadUInt16BE(provider);
    if (!IsElementIntact() || provider != 0x0031 || ElementLength - ElementCursor < 4) return;
    (void)size;
    uint32_t identifier = 0;
    ReadUInt32BE(identifier);
    if (identifier == 0x44544731) {  // "DTG1"
        AttachFastBitReader();
        ExpectZeroBit();
        const bool active = Flag(*this);
        SkipBitsSmall(6);
        // The active format is checked for its layout here, but its value is not stored.
        if (active) SkipBitsSmall(8);
        return;
    }
    if (identifier != 0x47413934) return;  // "GA94"
    uint8_t code = 0;
    ReadUInt8(code);
    if (!IsElementIntact()) return;
    if (code == 0x03) {
        CaptionsPresent = true;
        NeedsLongerScan = true;
        SyncSearchLimit = kNone;
        // If two captions come before one picture, the later one replaces the earlier, whose slot
        // has to be given back first.
        ReleaseCaption(PendingCaptionEntry);
        PendingCaptionEntry = PictureEntry();
        PendingCaptionEntry.Used = true;
        const uint64_t count = ElementLength - ElementCursor;
        // The bytes are copied, since the buffer may be the unescaped copy that the next unit
        // overwrites. They wait here until ProcessFirstSlice finds the place of the picture.
        PendingCaptionEntry.Caption = StoreCaption(BufferData + BufferCursor + ElementCursor, count);
        ElementCursor = ElementLength;
        return;
    }
    if (code == 0x06) {
        AttachFastBitReader();
        bool flags[4];
        for (bool& f : flags) f = Flag(*this);
        SkipBitsSmall(4);
        for (bool f : flags) {
            if (!f) continue;
            ExpectOneBit();
            ExpectOneBit();
            SkipBits(14);
        }
        for (int k = 0; k < 8; ++k) ExpectOneBit();
        return;
    }
}

void File_Avc::ParseSeiUserDataUnregistered(uint64_t size) {
    // The message starts with a 16-byte identifier, so a shorter one is wrong.
    if (size < 16 || ElementLength - ElementCursor < 16) {
        DistrustCompleteElement();
        return;
    }
    const uint8_t* uuid = BufferData + BufferCursor + ElementCursor;
    static constexpr uint8_t kX264[8] = {0xDC, 0x45, 0xE9, 0xBD, 0xE6, 0xD9, 0x48, 0xB7};
    static constexpr uint8_t kOther[8] = {0xFB, 0x57, 0x4A, 0x60, 0xAC, 0x92, 0x4E, 0x68};
    // The first eight bytes are enough to recognise the two identifiers whose text names the
    // encoder.
    const bool encoder = std::memcmp(uuid, kX264, 8) == 0 || std::memcmp(uuid, kOther, 8) == 0;
    ElementCursor += 16;
    if (!encoder) return;
    const uint64_t count = ElementLength - ElementCursor;
    const char* text = reinterpret_cast<const char*>(BufferData + BufferCursor + ElementCursor);
    const void* zero = std::memchr(text, 0, count);
    // A zero byte may end the text, but one in the middle means that this is not a plain text.
    if (zero != nullptr && static_cast<const char*>(zero) != text + count - 1) return;
    ReadEncoderText(std::string(text, zero != nullptr ? count - 1 : count));
    ElementCursor = ElementLength;
}

void File_Avc::ReadEncoderText(const std::string& text) {
    // Starts from the name already known, so a text that holds just options leaves it in place.
    std::string library = EncodedLibraryText.EncodeLocal();
    size_t start = 0;
    for (size_t piece = 0; start <= text.size(); ++piece) {
        // The text is a chain of parts joined by " - ". From "x264 - core 148 - options: ref=3
        // bitrate=2000", the first two parts make the library, "x264 - core 148", and the options
        // end the loop.
        size_t stop = text.find(" - ", start);
        if (stop == std::string::npos) stop = text.size();
        std::string part = text.substr(start, stop - start);
        if (StartsWith(part, "options: ")) {
            EncodedLibrarySettings.clear();
            std::string settings;
            // Takes the rest of the whole text and not just this part, so that " - " inside the
            // options does not cut them off.
            const std::string rest = text.substr(start);
            size_t t = 0;
            while (t < rest.size()) {
                while (t < rest.size() && rest[t] == ' ') ++t;
                size_t e = rest.find(' ', t);
                if (e == std::string::npos) e = rest.size();
                if (e > t) {
                    const std::string token = rest.substr(t, e - t);
                    if (token != "options:") {
                        if (!settings.empty()) settings += " / ";
                        settings += token;
                        // The option is in thousands of bits per second, so three zeros are added
                        // to the text: "2000" becomes "2000000".
                        if (StartsWith(token, "bitrate=")) BitRateNominalText = Local(token.substr(8) + "000");
                    }
                }
                t = e;
            }
            EncodedLibrarySettings = Local(settings);
            break;
        }
        if (piece == 0) {
            size_t b = 0;
            while (b < part.size() && static_cast<unsigned char>(part[b]) <= 47) ++b;
            size_t e = part.size();
            while (e > b && static_cast<unsigned char>(part[e - 1]) < 48) --e;
            library = part.substr(b, e - b);
        } else if (piece == 1 && StartsWith(library, "x264")) {
            library += " - " + part;
        }
        if (stop == text.size()) break;
        start = stop + 3;
    }
    EncodedLibraryText = Local(library);
    if (StartsWith(library, "eavc ")) {
        // The prefix separates name and version: "x264 - core 148" gives the name "x264" and the
        // version "core 148". A text with no known prefix becomes the name as a whole.
        EncodedLibraryName = u"eavc";
        EncodedLibraryVersion = Local(library.substr(5));
    } else if (StartsWith(library, "x264 - ")) {
        EncodedLibraryName = u"x264";
        EncodedLibraryVersion = Local(library.substr(7));
    } else if (StartsWith(library, "SUPER(C) by eRightSoft ")) {
        EncodedLibraryName = u"SUPER(C) by eRightSoft";
        const size_t at = library.find("2000-");
        if (at != std::string::npos) {
            const size_t from = at + 5;
            const size_t space = library.find(' ', from);
            if (space != std::string::npos) EncodedLibraryDate = Local("UTC " + library.substr(from, space - from));
        }
    } else {
        EncodedLibraryName = EncodedLibraryText;
    }
}

void File_Avc::ParseSeiMainConcept(uint64_t size) {
    // The size given by the message is limited to what the element holds.
    const uint64_t count = std::min<uint64_t>(size, ElementLength - ElementCursor);
    const std::string text(reinterpret_cast<const char*>(BufferData + BufferCursor + ElementCursor), count);
    ElementCursor += count;
    static const char kMarker[] = "produced by MainConcept H.264/AVC Codec v";
    const size_t at = text.find(kMarker);
    if (at == std::string::npos) return;
    const size_t producedAt = at + std::strlen("produced by ");
    const size_t ag = text.find(" MainConcept AG", producedAt);
    // The library text runs up to the closing mark, or to the end of the text when the mark is
    // missing. The version below is cut in the same way.
    EncodedLibraryText = Local(text.substr(producedAt, ag == std::string::npos ? std::string::npos : ag - producedAt));
    EncodedLibraryName = u"MainConcept H.264/AVC Codec";
    const size_t versionAt = at + std::strlen(kMarker);
    const size_t copyright = text.find(" (c) ", versionAt);
    EncodedLibraryVersion =
        Local(text.substr(versionAt, copyright == std::string::npos ? std::string::npos : copyright - versionAt));
    EncodedLibraryDate =
        LibraryConfig::Instance().LookupEncoderVersion(EncoderVersionList::MainConceptAvc, EncodedLibraryVersion, 2);
}

// ---- Stream fields ----

std::string File_Avc::PictureTypeString(std::string* fieldString) const {
    // Joins the pictures that left the window with those still in it, in display order. Gaps
    // become spaces, which ReduceToOneRun later uses to find an unbroken stretch; gaps before the
    // first picture are left out.
    std::string types = PictureTypeHistory;
    for (uint64_t k = 0; k < PictureEntries.size(); ++k) {
        const PictureEntry& e = PictureEntries[k];
        if (fieldString != nullptr) {
            if (e.Used) *fieldString += e.IsTopField ? 'T' : 'B';
            else if (!types.empty()) *fieldString += ' ';
        }
        // Picture types are taken from even entries, one per frame, while the field string above
        // looks at both fields.
        if (k % 2) continue;
        if (e.Used) {
            if (e.SliceType <= 9) types += SliceTypeLetters(e.SliceType);
        } else if (!types.empty()) {
            types += ' ';
        }
    }
    return types;
}

void File_Avc::FillFromSeqParameterSet(const SeqParameterSet& sps, uint64_t listIndex, bool fromSubset) {
    const StreamKind V = Stream_Video;
    if (CountStreamsOrFields(V, kNone) == 0) AddStream(V);
    const uint64_t cur = CurrentStreamKind == V && CurrentStreamPos != kNone ? CurrentStreamPos : 0;
    const uint8_t chroma = sps.ChromaArrayType();
    // Cropping is counted in chroma samples, so the unit depends on the subsampling: 2 by 2 for
    // 4:2:0, 2 by 1 for 4:2:2 and 1 by 1 for the others.
    static constexpr uint32_t kCropX[4] = {1, 2, 2, 1}, kCropY[4] = {1, 2, 1, 1};
    const uint32_t cropX = chroma < 4 ? kCropX[chroma] : 1, cropY = chroma < 4 ? kCropY[chroma] : 1;
    // With field coding allowed, heights are given for one field and count double. For 1080 lines,
    // 68 units give 1088 and a crop of 4 * 2 takes off 8; with fields, 34 * 2 * 16 is 1088 and 2 *
    // 2 * 2 is 8 again.
    const int64_t fieldFactor = 2 - sps.frame_mbs_only_flag;
    const int64_t width = (static_cast<int64_t>(sps.pic_width_in_mbs_minus1) + 1) * 16 -
                          (static_cast<int64_t>(sps.frame_crop_left_offset) + sps.frame_crop_right_offset) * cropX;
    const int64_t height =
        (static_cast<int64_t>(sps.pic_height_in_map_units_minus1) + 1) * fieldFactor * 16 -
        (static_cast<int64_t>(sps.frame_crop_top_offset) + sps.frame_crop_bottom_offset) * cropY * fieldFactor;
    float par = 1;
    const VuiParameters* vui = sps.Vui.get();
    if (vui != nullptr) {
        if (vui->aspect_ratio_idc <= 16) par = kPixelAspectRatios[vui->aspect_ratio_idc];
        else if (vui->aspect_ratio_idc == 255 && vui->sar_height != 0)
            par = static_cast<float>(vui->sar_width) / vui->sar_height;
        if (vui->timing_info_present_flag) {
            // Encoders that never promise a fixed rate (x264 writes fixed_frame_rate_flag 0)
            // still give the tick of their pictures: a bare stream has that frame rate, one
            // whose container times its frames has the container's.
            if (!vui->fixed_frame_rate_flag) FillFieldByName(V, cur, "FrameRate_Mode", u"VFR");
            if (vui->time_scale != 0 && vui->num_units_in_tick != 0 &&
                (vui->fixed_frame_rate_flag || !FramesTimedByContainer)) {
                const double d = !sps.frame_mbs_only_flag && sps.pic_order_cnt_type == 2 ? 1 : 2;
                const double rate = static_cast<double>(vui->time_scale) / vui->num_units_in_tick / d / FrameRepetition;
                FillFieldByName(V, cur, "FrameRate", WoxLib::FormatFloat64(rate, 3));
            }
        }
        if (vui->video_signal_type_present_flag) {
            static const char16_t* kFormats[8] = {u"Component", u"PAL", u"NTSC", u"SECAM",
                                                  u"MAC",       u"",    u"Reserved", u"Reserved"};
            FillFieldByName(V, 0, "Standard", kFormats[vui->video_format & 7]);
            if (vui->colour_description_present_flag) {
                FillFieldByName(V, 0, "colour_primaries",
                                WideText::FromUtf8(NameColourPrimaries(vui->colour_primaries)));
                FillFieldByName(V, 0, "transfer_characteristics",
                                WideText::FromUtf8(NameTransferCharacteristics(vui->transfer_characteristics)));
                FillFieldByName(V, 0, "matrix_coefficients",
                                WideText::FromUtf8(NameMatrixCoefficients(vui->matrix_coefficients)));
            }
        }
        std::vector<const HrdEntry*> entries;
        for (const HrdParameters* hrd : {vui->NalHrd.get(), vui->VclHrd.get()}) {
            if (hrd == nullptr) continue;
            for (const HrdEntry& e : hrd->Entries) {
                FillFieldByName(V, 0, "BufferSize", WoxLib::FormatUInt32(e.CpbSize));
                entries.push_back(&e);
            }
        }
        if (!entries.empty()) {
            // A mode is written if the entries agree on it, and a rate if they also agree on that.
            // For a constant rate it is the nominal one, for a variable rate the maximum.
            bool sameCbr = true, sameRate = true;
            for (const HrdEntry* e : entries) {
                sameCbr = sameCbr && e->cbr_flag == entries[0]->cbr_flag;
                sameRate = sameRate && e->BitRate == entries[0]->BitRate;
            }
            if (sameCbr) {
                FillFieldByName(V, 0, "BitRate_Mode", entries[0]->cbr_flag ? u"CBR" : u"VBR");
                if (sameRate)
                    FillFieldByName(V, 0, entries[0]->cbr_flag ? "BitRate_Nominal" : "BitRate_Maximum",
                                    WoxLib::FormatUInt32(entries[0]->BitRate));
            }
        }
    }
    FillFieldByName(V, 0, "Format", u"AVC");
    FillFieldByName(V, 0, "Codec", u"AVC");
    WideText profile = WideText::FromUtf8(NameAvcProfile(sps.profile_idc));
    profile += u"@L";
    profile += WoxLib::FormatFloat32(sps.level_idc / 10.0f, 1);
    FillFieldByName(V, 0, "Format_Profile", profile);
    FillFieldByName(V, 0, "Codec_Profile", profile);
    FillFieldByName(V, cur, "Width", WoxLib::FormatInt64(width));
    FillFieldByName(V, cur, "Height", WoxLib::FormatInt64(height));
    FillFieldByName(V, 0, "PixelAspectRatio", WoxLib::FormatFloat32(par, 3), true);
    if (height > 0)
        FillFieldByName(V, 0, "DisplayAspectRatio",
                        WoxLib::FormatFloat32(static_cast<float>(width) * par / static_cast<float>(height), 3), true);
    if (FrameRepetition == 2 || FrameRepetition == 3) {
        const char16_t* mode = FrameRepetition == 2 ? u"Frame doubling" : u"Frame tripling";
        FillFieldByName(V, cur, "Format_Settings_FrameMode", mode);
        FillFieldByName(V, cur, "Format_Settings", mode);
    }
    // The parameter set merely permits interlaced coding. The pictures counted by
    // ProcessFirstSlice show whether it was used: a stream that allows fields but has none, and
    // does not mix them inside frames, is written as progressive.
    if (sps.mb_adaptive_frame_field_flag && FramePictureCount > 0) {
        FillFieldByName(V, 0, "ScanType", u"MBAFF");
        FillFieldByName(V, 0, "Interlacement", u"MBAFF");
    } else if (!sps.frame_mbs_only_flag && FieldPictureCount > 0) {
        FillFieldByName(V, 0, "ScanType", u"Interlaced");
        FillFieldByName(V, 0, "Interlacement", u"Interlaced");
    } else {
        FillFieldByName(V, 0, "ScanType", u"Progressive");
        FillFieldByName(V, 0, "Interlacement", u"PPF");
    }
    std::string fields;
    const std::string types = PictureTypeString(&fields);
    const std::string order = DescribeFieldOrder(fields);
    // When the fields show a clear order, it replaces the general interlacement value written
    // above.
    if (!order.empty()) {
        FillFieldByName(V, 0, "ScanOrder", WideText::FromUtf8(order));
        FillFieldByName(V, 0, "Interlacement", WideText::FromUtf8(order), true);
    }
    const std::string gop = DescribeGopStructure(FramesParsed, types);
    if (!gop.empty()) FillFieldByName(V, 0, "Format_Settings_GOP", WideText::FromUtf8(gop));
    FillFieldByName(V, 0, "Encoded_Library", EncodedLibraryText);
    FillFieldByName(V, 0, "Encoded_Library/Name", EncodedLibraryName);
    FillFieldByName(V, 0, "Encoded_Library/Version", EncodedLibraryVersion);
    FillFieldByName(V, 0, "Encoded_Library/Date", EncodedLibraryDate);
    FillFieldByName(V, 0, "Encoded_Library_Settings", EncodedLibrarySettings);
    FillFieldByName(V, 0, "BitRate_Nominal", BitRateNominalText);
    FillFieldByName(V, 0, "MuxingMode", MuxingModeText);
    (void)fromSubset;
    for (const auto& pps : PicParameterSets) {
        // The first picture parameter set that refers to this sequence parameter set decides the
        // entropy coding fields.
        if (!pps || pps->seq_parameter_set_id != listIndex) continue;
        if (pps->entropy_coding_mode_flag) {
            FillFieldByName(V, 0, "Format_Settings", u"CABAC");
            FillFieldByName(V, 0, "Codec_Settings", u"CABAC");
            FillFieldByName(V, 0, "Format_Settings_CABAC", u"Yes");
            FillFieldByName(V, 0, "Codec_Settings_CABAC", u"Yes");
        } else {
            FillFieldByName(V, 0, "Format_Settings_CABAC", u"No");
            FillFieldByName(V, 0, "Codec_Settings_CABAC", u"No");
        }
        break;
    }
    if (sps.max_num_ref_frames > 0) {
        WideText refs = WoxLib::FormatUInt8(sps.max_num_ref_frames);
        FillFieldByName(V, 0, "Format_Settings", refs + u" Ref Frames");
        FillFieldByName(V, 0, "Codec_Settings", refs + u" Ref Frames");
        FillFieldByName(V, 0, "Format_Settings_RefFrames", refs);
        FillFieldByName(V, 0, "Codec_Settings_RefFrames", refs);
    }
    FillFieldByName(V, 0, "ColorSpace", u"YUV");
    static const char16_t* kColorimetry[4] = {u"monochrome", u"4:2:0", u"4:2:2", u"4:4:4"};
    if (sps.chroma_format_idc < 4) FillFieldByName(V, 0, "Colorimetry", kColorimetry[sps.chroma_format_idc]);
    // With different depths for luma and chroma there is no single value to write, so the field
    // stays empty.
    if (sps.bit_depth_luma_minus8 == sps.bit_depth_chroma_minus8)
        FillFieldByName(V, 0, "BitDepth", WoxLib::FormatUInt32(sps.bit_depth_luma_minus8 + 8u));
}

void File_Avc::CompleteStreamFields() {
    for (uint64_t k = 0; k < SeqParameterSets.size(); ++k) {
        // The Valid flag is not tested, so sets from before a seek still describe the stream.
        if (SeqParameterSets[k]) FillFromSeqParameterSet(*SeqParameterSets[k], k, false);
    }
    for (uint64_t k = 0; k < SubsetSeqParameterSets.size(); ++k) {
        const SeqParameterSet* subset = SubsetSeqParameterSets[k].get();
        if (subset == nullptr) continue;
        if (SeqParameterSets.empty()) {
            FillFromSeqParameterSet(*subset, k, true);
        } else {
            if (CountStreamsOrFields(Stream_Video, kNone) == 0) AddStream(Stream_Video);
            WideText profile = WideText::FromUtf8(NameAvcProfile(subset->profile_idc));
            profile += u"@L";
            profile += WoxLib::FormatFloat32(subset->level_idc / 10.0f, 1);
            const WideText former = GetFieldByName(Stream_Video, 0, "Format_Profile");
            if (!former.empty()) {
                profile += u" / ";
                profile += former;
            }
            FillFieldByName(Stream_Video, 0, "Format_Profile", profile, true);
        }
        FillFieldByName(Stream_Video, 0, "MultiView_Count", WoxLib::FormatUInt32(subset->num_views_minus1 + 1u), true);
    }
}

void File_Avc::FinalizeStreamFields() {
    // The last picture has no next one to push it out.
    FlushDuplicatePicture();
    const bool atEnd =
        TotalFileSize != kNone && SatAdd(SatAdd(BufferFileOffset, BufferCursor), ElementLength) >= TotalFileSize;
    // The times cover the whole stream when its container fed it or when the end of the file was
    // reached. After an early stop they would give the length of the parsed part, so no duration
    // is written.
    if (PresentationTimeEnd != kNone && (IsNestedParser || atEnd) && FirstPresentationTime != kNone &&
        PresentationTimeEnd > FirstPresentationTime && CountStreamsOrFields(Stream_Video, kNone) != 0) {
        // From nanoseconds to milliseconds, rounded to the nearest: 33,366,667 gives 33.
        const uint64_t ms = (PresentationTimeEnd - FirstPresentationTime + 500000) / 1000000;
        FillFieldByName(Stream_Video, 0, "Duration", WoxLib::FormatUInt64(ms), true);
    }
    FinishCaptions();
}

}  // namespace LumoraLib
