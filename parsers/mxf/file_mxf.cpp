// File_Mxf: construction, sync, KLV element headers, the quick-parse navigation, the growing
// file re-check, the key dispatch, the packs and the feeding of essence elements.
#include "parsers/mxf/file_mxf.h"

#include <bit>
#include <cstring>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "parsers/captions/file_ancillary.h"
#include "parsers/packages/referenced_file_set.h"
#include "parsers/video/file_mpegv.h"
#include "parsers/video/file_vc3.h"
#include "util/platform/file_system.h"
#include "util/saturating.h"

namespace LumoraLib {

namespace {

constexpr uint64_t kAll = ~static_cast<uint64_t>(0);
constexpr uint32_t kPrefix = 0x060E2B34;
// How far a quick parse reads on in one place: from the start of the file, from the middle, or
// without a key.
constexpr uint64_t kQuickReach = 0x4000000;  // 64 MiB
constexpr uint64_t kEndPassRead = 0x10000;
constexpr uint64_t kMiddleProbeRead = 0x100000;  // the reads of the header pass
// The reads while only picture heads are read: the elements between two pictures (a system
// item, the sound of a frame) and the next picture's head.
constexpr uint64_t kPictureHeadRead = 0x4000;

using WoxLib::SatAdd;

uint32_t Be32(const uint8_t* p) {
    uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return std::endian::native == std::endian::little ? __builtin_bswap32(word) : word;
}

uint64_t Be64(const uint8_t* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return std::endian::native == std::endian::little ? __builtin_bswap64(word) : word;
}

// The length of a KLV whose key starts `p`, with `left` bytes at hand: false when the length
// field is not all here or is not of a definite form, or the value does not end here.
__attribute__((always_inline)) inline bool WholeKlvHere(const uint8_t* p, uint64_t left, uint64_t& header, uint64_t& length) {
    if (left < 17) return false;
    header = 17;
    length = p[16];
    if (length >= 0x80) {
        const uint8_t count = p[16] & 0x7F;
        if (count == 0 || count > 8 || left < 17u + count) return false;
        if (left >= 25) {
            // The length's bytes as the top of one big-endian word.
            length = Be64(p + 17) >> (64 - 8 * count);
        } else {
            length = 0;
            for (uint8_t k = 0; k < count; ++k) length = length << 8 | p[17 + k];
        }
        header += count;
    }
    return length <= left - header;
}

uint32_t Word(const Unsigned128& key, int index) {
    switch (index) {
        case 0: return static_cast<uint32_t>(key.hi >> 32);
        case 1: return static_cast<uint32_t>(key.hi);
        case 2: return static_cast<uint32_t>(key.lo >> 32);
        default: return static_cast<uint32_t>(key.lo);
    }
}

bool IsFillKey(const Unsigned128& key) {
    return Word(key, 0) == kPrefix && (Word(key, 1) & 0xFFFFFF00u) == 0x01010100u &&
           Word(key, 2) == 0x03010210u;
}

bool IsSystemItemKey(const Unsigned128& key) {
    return Word(key, 0) == kPrefix && LabelByte(key, 4) == 0x02 && LabelByte(key, 6) == 0x01 &&
           LabelByte(key, 7) == 0x01 && Word(key, 2) == 0x0D010301u && LabelByte(key, 12) == 0x04 &&
           LabelByte(key, 13) == 0x01;
}

bool IsPartitionPackKey(const uint8_t* p) {
    return p[0] == 0x06 && p[1] == 0x0E && p[2] == 0x2B && p[3] == 0x34 && p[4] == 0x02 && p[5] == 0x05 &&
           p[6] == 0x01 && p[8] == 0x0D && p[9] == 0x01 && p[10] == 0x02 && p[12] == 0x01;
}

// Milliseconds of a SMPTE 12M time code in 4 bytes (frames first).
uint64_t TimeCodeMs(const uint8_t* b, double rate) {
    const uint32_t frames = ((b[0] >> 4) & 0x3) * 10 + (b[0] & 0xF);
    const uint32_t seconds = ((b[1] >> 4) & 0x7) * 10 + (b[1] & 0xF);
    const uint32_t minutes = ((b[2] >> 4) & 0x7) * 10 + (b[2] & 0xF);
    const uint32_t hours = ((b[3] >> 4) & 0x3) * 10 + (b[3] & 0xF);
    uint64_t ms = (uint64_t(hours) * 3600 + uint64_t(minutes) * 60 + seconds) * 1000;
    if (rate > 0) ms += static_cast<uint64_t>(frames * 1000.0 / rate + 0.5);
    return ms;
}

}  // namespace

File__Analyze* CreateFileMxf() { return new File_Mxf(); }

File_Mxf::File_Mxf() {
    ParserLabel = u"MXF";
    StreamIdPath.ParserIds[0] = 0x0A;
    StreamIdPath.Widths[0] = 8;
    NeedsSync = true;
    NeedWholeElement = false;
    MaxHeldBytes = 0x1000000;
    SyncSearchLimit = kAll;
    CurrentTiming.DecodeTime = 0;
    FramesTotal = 0;
}

File_Mxf::~File_Mxf() {
    // The referenced files' nested instances and the essences' sub-parsers go before the
    // framework part.
    ReferencedFiles.reset();
    Essences.clear();
}

void File_Mxf::PrepareInput() { SingleEssenceContainer = Unsigned128(); }

bool File_Mxf::CheckLeadingSignature() {
    if (InputFileName.empty() && PerFileConfig != nullptr) InputFileName = PerFileConfig->GetFileName();
    return true;
}

// ---- Sync ----

bool File_Mxf::FindSync() {
    const uint8_t* b = BufferData;
    const uint64_t length = b != nullptr ? BufferLength : 0;
    uint64_t cursor = BufferCursor < length ? BufferCursor : length;
    if (StatusBits[IsAccepted] && ResyncFrom == kAll) ResyncFrom = BufferFileOffset + cursor;
    while (length - cursor >= 4) {
        if (b[cursor] == 0x06 && b[cursor + 1] == 0x0E && b[cursor + 2] == 0x2B && b[cursor + 3] == 0x34) break;
        ++cursor;
        const void* next = std::memchr(b + cursor, 0x06, length - cursor);
        cursor = next ? static_cast<uint64_t>(static_cast<const uint8_t*>(next) - b) : length;
    }
    if (length - cursor < 4) {
        // Keep a prefix that the end of the buffer may have cut.
        if (length - cursor == 3 && !(b[cursor] == 0x06 && b[cursor + 1] == 0x0E && b[cursor + 2] == 0x2B)) ++cursor;
        if (length - cursor == 2 && !(b[cursor] == 0x06 && b[cursor + 1] == 0x0E)) ++cursor;
        if (length - cursor == 1 && b[cursor] != 0x06) ++cursor;
        BufferCursor = cursor;
        if (StatusBits[IsAccepted]) LimitResync();
        return false;
    }
    BufferCursor = cursor;
    if (!StatusBits[IsAccepted] && !IsNestedParser && BufferFileOffset + cursor >= SyncGiveUpOffset) {
        // A key found only past the run-in that an MXF file may start with is some other
        // file's bytes (an executable holding the key tables, say), wherever the read ends.
        Reject();
        return false;
    }
    if (!StatusBits[IsAccepted]) {
        MarkAccepted();
        FillFieldByName(Stream_General, 0, "Format", WideText(u"MXF"));
        if (PerFileConfig != nullptr) BufferSizeHint = PerFileConfig->GetBufferSizeHintPointer();
    }
    return true;
}

// A complete parse with no jump asked for, no timing pending and room on the level stack.
bool File_Mxf::ItemsMayPass() const {
    return ParseSpeedSetting >= 1.0f && SeekTarget == kAll && !StatusBits[IsFinished] && ElementDepth + 3 <= kElementLevels &&
           !NextTiming.HasDecodeOrPresentationTime();
}

bool File_Mxf::ConfirmSync() {
    // Whether whole items may be passed over (see PassWholeItems) does not change while sync is
    // confirmed: nothing here asks for a jump or ends a complete parse.
    const bool quiet = ItemsMayPass();
    for (;;) {
        // Zero bytes between elements are padding: the whole run in the buffer goes at once.
        if (BufferCursor < BufferLength && BufferData[BufferCursor] == 0) {
            if (ResyncFrom == kAll) ResyncFrom = ElementFileOffset();
            while (BufferCursor < BufferLength && BufferData[BufferCursor] == 0) ++BufferCursor;
            // A run that goes on past the buffer: no key in sight.
            if (BufferCursor == BufferLength && LimitResync()) return false;
        }
        if (BufferCursor + 16 > BufferLength) return false;
        const uint8_t* p = BufferData + BufferCursor;
        if (!(p[0] == 0x06 && p[1] == 0x0E && p[2] == 0x2B && p[3] == 0x34)) {
            SyncFound = false;
            return true;
        }
        if (!quiet || !PassWholeItems()) return true;
    }
}

__attribute__((always_inline)) inline MxfEssence* File_Mxf::FoundEssence(uint32_t number) {
    if (EssencesFound[0].second != nullptr && EssencesFound[0].first == number) return EssencesFound[0].second;
    if (EssencesFound[1].second != nullptr && EssencesFound[1].first == number) return EssencesFound[1].second;
    const auto found = Essences.find(number);
    if (found == Essences.end()) return nullptr;
    EssencesFound[1] = EssencesFound[0];
    EssencesFound[0] = {number, &found->second};
    return &found->second;
}

// An essence element whose key starts at `cursor`, whole in the buffer and inside the
// enclosing element (checked by the caller), of a track whose parser is chosen: fed where it
// lies. The caller leaves the cursor past it and the element's values as the loop leaves them.
__attribute__((always_inline)) inline void File_Mxf::FeedWholeEssenceElement(MxfEssence& essence, const Unsigned128& key,
                                                                             uint64_t cursor, uint64_t header, uint64_t length) {
    if (SystemItemPending) {
        // A system item whose size is not learnt any more only ends.
        if (SystemItemSizeLocked) {
            SystemItemPending = false;
        } else {
            EndSystemItem(BufferFileOffset + cursor);
        }
    }
    CurrentKey = key;
    CurrentInstanceUID = Unsigned128();
    ++essence.ElementCount;
    File__Analyze* parser = essence.Parser.get();
    if (parser->StatusBits[IsFinished]) return;
    if (essence.Streamed) {
        if (!EssenceReadsSet) {
            EssenceReadsSet = true;
            UseEssenceReadSize();
        }
        // Frame wrapping: the reads are sized to end where the frames end.
        if (length <= 8 * kEssenceReadSize) PlanEssenceRead(BufferFileOffset + cursor + header + length);
    }
    BufferCursor = cursor + header;
    HeaderLength = header;
    ElementLength = length;
    ElementCursor = 0;
    if (length != 0) {
        const uint8_t* const value = BufferData + BufferCursor;
        // A sound track's parser that only counts what it is given (plain PCM) is not walked
        // through the passes for each element; the DV parser reads every byte.
        if (essence.Streamed || !FeedCountedChunkToSubParser(parser, value, length)) FeedSubParser(parser, value, length);
    }
    // Once counted as filled, with no stream count to bring down, a track has nothing more
    // to note after an element.
    if (!essence.CountedAsFilled || (PendingStreamCount != 0 && PendingStreamCount != kAll)) AfterEssenceFeed(essence);
}

// Every edit unit of interleaved essence carries fill items between its elements, a system
// item (its metadata pack and package set) and the essence elements (the picture's and the
// sound's). Each of them that lies whole in the buffer, inside the enclosing element, in a
// complete parse with nothing pending is passed over here, one after another, leaving what its
// trip through the element loop would:
// - a fill's length counts as padding;
// - a system item, once its first pack has given the time code, only marks the system item's
//   size as wanted while it is not known (the pack reads the time code of the first system
//   item and checks where the item lies once);
// - an essence element of a track whose parser is already chosen is fed where it lies.
// A partition pack just read waits for the first key after it, so only fills pass then. A track
// met for the first time, ancillary packets, the end pass and a parser inside another parser
// take the loop, as does anything else. Called with a key prefix in the buffer, in a complete
// parse with no jump asked for, no timing pending and room on the level stack. True: items were
// passed over and what follows them is no whole key, for the caller to look at; false: the
// element at the cursor takes the loop.
bool File_Mxf::PassWholeItems() {
    const uint8_t* const data = BufferData;
    const uint64_t bufferLength = BufferLength;
    const uint64_t bufferOffset = BufferFileOffset;
    const bool systemItems = !PartitionEntryAdded;
    const bool packs = systemItems && SystemItemChecked && SystemItemTimecodeMs != kAll;
    const bool essences = systemItems && !IsNestedParser && !IsParsingEnd;
    ElementLevelRecord& enclosing = ElementStack[ElementDepth];
    // Where the enclosing element ends, counted from the buffer's start: the element after an
    // item must start before it, where the loop goes on. Nothing passed here moves it.
    const uint64_t enclosingEnd = enclosing.EndOffset;
    const uint64_t limit = enclosingEnd > bufferOffset ? enclosingEnd - bufferOffset : 0;
    // An item passed ends in the buffer, and before that end.
    const uint64_t bound = limit < bufferLength + 1 ? limit : bufferLength + 1;
    uint64_t cursor = BufferCursor;
    uint64_t padding = 0;
    bool passed = false;
    // A system item or an essence element was passed: the enclosing level is left as the
    // loop leaves it after such an element (the same for every item of this buffer).
    bool keyed = false;
    // An essence element was passed: the element's values are left as the loop leaves them.
    bool fed = false;
    bool stopped = false;
    for (;;) {
        const uint64_t left = bufferLength - cursor;
        if (left < 17) break;
        const uint8_t* p = data + cursor;
        const uint64_t high = Be64(p);
        if (static_cast<uint32_t>(high >> 32) != kPrefix) break;
        const uint64_t low = Be64(p + 8);
        const uint32_t b = static_cast<uint32_t>(high), c = static_cast<uint32_t>(low >> 32), d = static_cast<uint32_t>(low);
        // 0: fill, 1: essence element, 2: system item pack or set.
        int kind;
        if (b == 0x01010102u || b == 0x01010101u) {
            if (c != 0x03010210u || !(d == 0x01000000u || (b == 0x01010102u && d == 0x05000000u))) {
                stopped = true;
                break;
            }
            kind = 0;
        } else if (b == 0x01020101u) {
            // Of the picture or the sound, not ancillary packets.
            if (!essences || (c != 0x0D010301u && c != 0x0E040301u) || d == 0x17010201u) {
                stopped = true;
                break;
            }
            kind = 1;
        } else {
            const bool pack = b == 0x02050101u && c == 0x0D010301u && d == 0x04010100u;
            const bool set = b == 0x02430101u && c == 0x0D010301u && (d >> 8) == 0x040102u;
            if (!(set || (pack && packs)) || !systemItems) {
                stopped = true;
                break;
            }
            kind = 2;
        }
        uint64_t header = 20, length = 0;
        const uint32_t form = left >= 20 ? Be32(p + 16) : 0;
        if ((form >> 24) == 0x83) {
            // The length in three bytes, as most writers give every item: its value is checked
            // against the buffer's end with the enclosing element's below.
            length = form & 0xFFFFFF;
        } else if (!WholeKlvHere(p, left, header, length)) {
            stopped = true;
            break;
        }
        const uint64_t next = cursor + header + length;
        if (next >= bound) {
            stopped = true;
            break;
        }
        if (kind == 0) {
            padding = SatAdd(padding, length);
        } else if (kind == 1) {
            MxfEssence* track = FoundEssence(d);
            if (track == nullptr || !track->Parser) {
                stopped = true;
                break;
            }
            FeedWholeEssenceElement(*track, Unsigned128(high, low), cursor, header, length);
            keyed = true;
            fed = true;
        } else {
            CurrentKey = Unsigned128(high, low);
            CurrentInstanceUID = Unsigned128();
            if (SystemItemSize == 0) SystemItemPending = true;
            keyed = true;
        }
        cursor = next;
        passed = true;
    }
    BufferCursor = cursor;
    if (passed) {
        ResyncFrom = kAll;
        PaddingBytes = SatAdd(PaddingBytes, padding);
    }
    if (keyed) {
        enclosing.Distrusted = false;
        enclosing.CutByBufferEnd = false;
        enclosing.CompleteInBuffer = enclosingEnd <= bufferOffset + bufferLength;
    }
    if (fed) {
        HeaderLength = 0;
        ElementLength = 0;
        ElementCursor = 0;
        CurrentElementCode = 0;
        DescendIntoElement = false;
    }
    return passed && !stopped;
}

// ---- Element header ----

// The first key after a system item (neither fill nor another system item) ends it: its size,
// while it may still be learnt, is what lies between the partition's header and here.
void File_Mxf::EndSystemItem(uint64_t here) {
    if (CurrentPartition != nullptr && !SystemItemSizeLocked) {
        const MxfPartitionEntry& entry = *CurrentPartition;
        const uint64_t before = SatAdd(SatAdd(entry.StreamOffset, entry.PartitionPackByteCount == kAll ? 0 : entry.PartitionPackByteCount),
                                       entry.HeaderByteCount);
        SystemItemSize = here > before ? here - before : 0;
    }
    SystemItemPending = false;
}

void File_Mxf::ReadElementHeader() {
    ResyncFrom = kAll;
    uint64_t length = 0;
    const uint64_t bytesHere = BufferLength - BufferCursor;  // > 0: checked by the framework
    const uint64_t available = ElementLength < bytesHere ? ElementLength : bytesHere;
    const uint8_t* p = BufferData + BufferCursor;
    const uint8_t count = available >= 17 ? (p[16] >= 0x81 && p[16] <= 0x88 ? p[16] & 0x7F : 0) : 0xFF;
    if (ElementCursor == 0 && count != 0xFF && available >= 17u + count) {
        // The whole key and length are here (the common case): read in place.
        CurrentKey = Unsigned128(Be64(p), Be64(p + 8));
        const uint8_t first = p[16];
        length = first < 0x80 ? first : count != 0 ? 0 : kAll;
        for (uint8_t k = 0; k < count; ++k) length = length << 8 | p[17 + k];
        ElementCursor = 17u + count;
    } else {
        ReadUInt128BE(CurrentKey);
        uint8_t first = 0;
        ReadUInt8(first);
        if (first < 0x80) {
            length = first;
        } else if (first >= 0x81 && first <= 0x88) {
            const uint8_t n = first & 0x7F;
            for (uint8_t k = 0; k < n; ++k) {
                uint8_t byte = 0;
                ReadUInt8(byte);
                length = length << 8 | byte;
            }
        } else {
            length = kAll;
        }
    }
    if (!IsElementIntact()) return;

    const uint64_t here = BufferFileOffset + BufferCursor;
    if (PartitionEntryAdded && !IsFillKey(CurrentKey)) {
        PartitionEntryAdded = false;
        AddedPartitionOffset = kAll;
        if (CurrentPartition != nullptr) {
            MxfPartitionEntry& entry = *CurrentPartition;
            entry.PartitionPackByteCount = here >= entry.StreamOffset ? here - entry.StreamOffset : 0;
        }
    }
    if (SystemItemPending && !IsFillKey(CurrentKey) && !IsSystemItemKey(CurrentKey)) EndSystemItem(here);

    ElementStack[ElementDepth - 1].Code = 0;
    if (length == kAll) {
        // The indefinite form: an empty body, the next key follows the length.
        SetElementLength(ElementCursor);
        return;
    }
    const uint64_t total = SatAdd(ElementCursor, length);
    const uint64_t half = TotalFileSize == kAll ? kAll : TotalFileSize / 2;
    const bool inBuffer = BufferCursor <= BufferLength && total <= BufferLength - BufferCursor;
    const bool isEssence = Word(CurrentKey, 0) == kPrefix && Word(CurrentKey, 1) == 0x01020101u &&
                           (Word(CurrentKey, 2) == 0x0D010301u || Word(CurrentKey, 2) == 0x0E040301u);
    // Long essence elements are streamed and long metadata is skipped: neither is held
    // whole, so the memory used does not follow what a length field claims. Essence whose
    // parser takes any pieces is streamed whatever its length, so that it is never copied.
    bool streamed = false;
    // A picture of which only the head is read waits for its head alone.
    bool headWanted = false, headHere = false;
    if (isEssence && !inBuffer) {
        const auto found = Essences.find(static_cast<uint32_t>(CurrentKey.lo));
        streamed = found != Essences.end() && found->second.Streamed;
        if (found != Essences.end() && !streamed && ReadsPictureHeads(found->second) && BufferCursor <= BufferLength &&
            ElementCursor <= BufferLength - BufferCursor) {
            headWanted = true;
            const uint64_t here = BufferLength - BufferCursor - ElementCursor;
            headHere = File_Mpegv::PictureHeadLength(BufferData + BufferCursor + ElementCursor, here < length ? here : length) != 0;
        }
    }
    // The end pass passes over the essence it meets (see ReadEssenceElement): it waits for none.
    const bool notWaited = length > half ||
                           (isEssence && (length > kStreamedElementSize || streamed || headHere || IsParsingEnd)) ||
                           (!isEssence && length > kMaxHeldMetadata);
    if (inBuffer || notWaited) {
        SetElementLength(total);
        return;
    }
    if (BufferSizeHint != nullptr) {
        uint64_t missing = SatAdd(SatAdd(BufferCursor, total) - BufferLength, 24);
        if (headWanted && missing > kPictureHeadRead) missing = kPictureHeadRead;
        if (*BufferSizeHint < missing) *BufferSizeHint = missing;
    }
    ElementStack[ElementDepth].CutByBufferEnd = true;
}

// ---- Buffer hooks ----

void File_Mxf::ParseBufferChunk() {
    if (IsTopLevel() && ParseSpeedSetting >= 1.0f && PerFileConfig != nullptr) {
        // No lock for once a buffer: the file's size is set only by the reader, which runs on
        // this thread, and the progress is an atomic that callers may read at any time.
        float progress = 0;
        const uint64_t size = PerFileConfig->FileSize;
        if (size != 0 && size != kAll) progress = static_cast<float>(BytesParsedTotal) / static_cast<float>(size);
        PerFileConfig->Progress.store(progress, std::memory_order_relaxed);
        if (PerFileConfig->FileIsGrowing) CheckGrowingFile();
    }

    // The last bytes of a picture whose head alone was read: a sequence end there is the
    // parser's; the rest of the picture was passed over.
    if (PictureTailPending) {
        PictureTailPending = false;
        MxfEssence* const essence = FoundEssence(StreamedTrack);
        if (essence != nullptr && BufferFileOffset + BufferCursor == PictureTailOffset && ElementLength >= 4) {
            const uint8_t* p = BufferData + BufferCursor;
            if (p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xB7) FeedEssenceBytes(*essence, p, 4);
            ElementCursor += 4;
            AfterEssenceFeed(*essence);
        }
    }

    // The rest of an essence element that did not fit in the last buffer.
    ResumeEssenceReadSize();
    if (StreamedRemaining != 0) {
        const uint64_t available = ElementLength;
        const uint64_t n = StreamedRemaining < available ? StreamedRemaining : available;
        MxfEssence* const essence = FoundEssence(StreamedTrack);
        if (essence != nullptr && n != 0) FeedEssenceBytes(*essence, BufferData + BufferCursor, n);
        ElementCursor += n;
        StreamedRemaining -= n;
        if (StreamedRemaining == 0 && essence != nullptr) AfterEssenceFeed(*essence);
        // A quick parse looks at the essence after each piece of a long element (clip wrapping:
        // the file's whole essence in one) as it does after each element, once it has what it
        // wants: when every essence has, the header pass is over and the rest of the clip is
        // not read.
        if (StreamedRemaining != 0 && essence != nullptr && !essence->CountedAsFilled && ParseSpeedSetting < 1.0f &&
            IsTopLevel() && !IsParsingEnd && MiddleProbeEnd == kAll) {
            AfterEssenceFeed(*essence);
            if (PendingStreamCount == 0 && !Descriptors.empty()) {
                StreamedRemaining = 0;
                JumpToEnd();
                return;
            }
        }
        if (StreamedRemaining != 0) {
            // The whole buffer was the element's: the element loop would only find no key.
            if (SyncFound) ChunkStepReadWholeBuffer();
            return;
        }
    }

    if (CheckingRipPartition || CheckingPreviousPartition || CheckingFooterPartition) {
        const uint64_t here = BufferFileOffset + BufferCursor;
        if (TotalFileSize != kAll && SatAdd(here, 16) < TotalFileSize) {
            if (BufferLength - BufferCursor < 16) {
                ElementStack[ElementDepth].CutByBufferEnd = true;
                return;
            }
            if (!IsPartitionPackKey(BufferData + BufferCursor)) {
                if (CheckingRipPartition || CheckingPreviousPartition) {
                    FinishOrProbeMiddle();
                } else if (FileEndJumpDone) {
                    FinishOrProbeMiddle();
                } else {
                    IsParsingEnd = true;
                    if (TotalFileSize >= 4) RequestSeek(TotalFileSize - 4);
                    FileEndJumpDone = true;
                    DropSyncAfterSeek();
                }
            }
            CheckingRipPartition = false;
            CheckingPreviousPartition = false;
            CheckingFooterPartition = false;
        }
    }

    if (ParseSpeedSetting < 1.0f && TotalFileSize != kAll && BufferFileOffset + BufferCursor + 4 == TotalFileSize &&
        BufferLength - BufferCursor >= 4) {
        const uint8_t* p = BufferData + BufferCursor;
        const uint64_t l = uint64_t(p[0]) << 24 | uint64_t(p[1]) << 16 | uint64_t(p[2]) << 8 | p[3];
        ElementCursor += 4;
        if (l > 19 && l < TotalFileSize / 2) {
            RequestSeek(TotalFileSize - l);
            DropSyncAfterSeek();
        }
    }

    // A pass that starts, synced, at a key inside the enclosing element begins with the items
    // the element loop's first sync check would pass over (see ConfirmSync); when they fill
    // the buffer (the reads end where the frames do), the pass ends without the loop, which
    // would only find that no key is left. Anything else is left to the loop as it was.
    if (ElementCursor == 0 && SyncFound && NeedsSync && ItemsMayPass() && BufferCursor + 16 <= BufferLength &&
        Be64(BufferData + BufferCursor) >> 32 == kPrefix && ElementFileOffset() < ElementStack[ElementDepth].EndOffset &&
        PassWholeItems() && BufferCursor == BufferLength) {
        ChunkStepReadWholeBuffer();
    }
}

void File_Mxf::ConcludeBufferPass() {
    const uint64_t here = BufferFileOffset + BufferCursor;
    if (MiddleProbeEnd != kAll && (here >= MiddleProbeEnd || MiddleProbeOver())) {
        DropSyncAfterSeek();
        if (!StatusBits[IsFinished] && !NeverStopEarly) {
            if (!StatusBits[IsFilled]) MarkFilled();
            if (ParseSpeedSetting != 1.0f) MarkFinished();
        }
        return;
    }
    if (TotalFileSize == kAll || SatAdd(BufferFileOffset, BufferLength) < TotalFileSize) return;
    if (IsParsingEnd && PreviousPartition != 0 && PartitionsToVisit.empty() && !RandomIndexPackParsed &&
        SeekPreviousPartition())
        return;
    if (SeekTarget == kAll) FinishOrProbeMiddle();
}

// The walk back from the end of the file, one partition at a time: the previous partition the
// last pack named is looked at when it is not known yet. Each place is sought once, and only
// when nothing was parsed there; a landing that holds no partition pack ends the walk (see
// ParseBufferChunk). False: no seek, the walk is over (the partition may be a known one, which
// CurrentPartition then names).
bool File_Mxf::SeekPreviousPartition() {
    if (const auto known = Partitions.find(PreviousPartition); known != Partitions.end()) {
        CurrentPartition = &known->second;
        return false;
    }
    if (BodyPartitionsBarren()) return false;
    if (PreviousPartition == kAll) {
        DropSyncAfterSeek();
        return true;
    }
    if (PartitionsSeen.count(PreviousPartition) != 0 || !PreviousPartitionsSought.insert(PreviousPartition).second)
        return false;
    RequestSeek(PreviousPartition);
    CheckingPreviousPartition = true;
    DropSyncAfterSeek();
    return true;
}

// The end pass visits partitions for the header metadata they may repeat. A partition of
// essence can hold nothing new once closed and complete metadata is in hand (its values are
// final), or once the last partitions of essence visited held none: a recorder that writes a
// partition before every frame (or every few) writes them all alike. Partitions without
// essence (the footer) are still visited.
bool File_Mxf::BodyPartitionsBarren() const {
    constexpr uint32_t kBarrenVisits = 16;
    return FinalMetadataSeen || BarrenVisits >= kBarrenVisits;
}

// The header pass ended with no stream pending and every essence's parser filled or finished:
// the middle of the file would give them more of what they have.
bool File_Mxf::HeaderPassHadEverything() const {
    if (PendingStreamCount != 0 || Descriptors.empty() || Essences.empty()) return false;
    for (const auto& [number, essence] : Essences) {
        const File__Analyze* parser = essence.Parser.get();
        if (parser != nullptr && !parser->StatusBits[IsFilled] && !parser->StatusBits[IsFinished]) return false;
    }
    return true;
}

void File_Mxf::FinishOrProbeMiddle() {
    if (IsTopLevel() && IsParsingEnd && TotalFileSize != kAll && ParseSpeedSetting < 1.0f &&
        MiddleProbeEnd == kAll && TotalFileSize / 2 > kQuickReach && !HeaderPassHadEverything()) {
        MiddleProbeEnd = TotalFileSize / 2 + kQuickReach;
        WishReadSize(kMiddleProbeRead);
        RequestSeek(TotalFileSize / 2);
        DropSyncAfterSeek();
        IsParsingEnd = false;
        PendingStreamCount = kAll;
        return;
    }
    if (!StatusBits[IsFinished]) {
        if (!StatusBits[IsFilled] && !NeverStopEarly) MarkFilled();
        if (!NeverStopEarly && ParseSpeedSetting != 1.0f) MarkFinished();
    }
}

void File_Mxf::JumpToEnd() {
    MarkFilled();
    IsParsingEnd = true;
    // The end pass reads metadata: a partition pack and what follows it up to the first
    // essence, at each partition visited. Reads of a mebibyte there were mostly essence.
    if (ParseSpeedSetting < 1.0f && !IsNestedParser) WishReadSize(kEndPassRead);
    if (FooterPartition != kAll) {
        RequestSeek(FooterPartition);
        CheckingFooterPartition = true;
    } else {
        FileEndJumpDone = true;
        if (TotalFileSize != kAll && TotalFileSize >= 4) RequestSeek(TotalFileSize - 4);
    }
    DropSyncAfterSeek();
}

// The middle probe is over before its 64 MiB once every essence's parser has what it wants
// (filled or finished, or there is none) a mebibyte into it, where the essence of every track
// has passed: more bytes would change nothing.
bool File_Mxf::MiddleProbeOver() const {
    constexpr uint64_t kLeastProbe = 0x100000;
    const uint64_t start = MiddleProbeEnd - kQuickReach;
    const uint64_t here = BufferFileOffset + BufferCursor;
    if (Essences.empty() || here < start || here - start < kLeastProbe) return false;
    for (const auto& [number, essence] : Essences) {
        const File__Analyze* parser = essence.Parser.get();
        if (parser != nullptr && !parser->StatusBits[IsFilled] && !parser->StatusBits[IsFinished]) return false;
    }
    return true;
}

// The header pass of a quick parse ends 64 MiB into the file, or once every essence has what
// it needs.
bool File_Mxf::HeaderPassOver() const {
    if (IsParsingEnd || MiddleProbeEnd != kAll || ParseSpeedSetting >= 1.0f) return false;
    return (IsTopLevel() && BufferFileOffset >= kQuickReach) || (PendingStreamCount == 0 && !Descriptors.empty());
}

void File_Mxf::AfterElement() {
    if (HeaderPassOver()) JumpToEnd();
}

// Bytes passed over without a key (zero padding, a lost sync) count against the limits of a
// quick parse as elements do: a body of zeros (space kept for a recording, a damaged copy)
// would otherwise be read to its end. In the header pass the pass ends as after an element;
// in the end pass, 64 MiB without a key end the visit of the partition as its first essence
// element would; the middle probe has its own end. True: a jump or the end was decided.
bool File_Mxf::LimitResync() {
    if (ParseSpeedSetting >= 1.0f) return false;  // a complete parse reads every byte anyway
    if (HeaderPassOver()) {
        ResyncFrom = kAll;
        JumpToEnd();
        return true;
    }
    if (!IsParsingEnd || ResyncFrom == kAll || ElementFileOffset() < ResyncFrom ||
        ElementFileOffset() - ResyncFrom < kQuickReach) {
        return false;
    }
    ResyncFrom = kAll;
    LeavePartition(true);
    return true;
}

// The end pass is done with the partition visited: on to the next one listed, else back along
// the chain of previous partitions, else the end (or the middle probe). After an essence
// element with a Random Index Pack read and nothing left to visit, parsing goes on forward;
// after bytes without a key it does not.
void File_Mxf::LeavePartition(bool nothingMore) {
    if (!PartitionsToVisit.empty() && BodyPartitionsBarren()) {
        // What is left to visit of the list: the partitions without essence (the footer).
        std::erase_if(PartitionsToVisit, [](const MxfRipEntry& entry) { return entry.BodySID != 0; });
    }
    if (!PartitionsToVisit.empty()) {
        RequestSeek(PartitionsToVisit.front().Offset);
        PartitionsToVisit.pop_front();
        DropSyncAfterSeek();
    } else if (RandomIndexPackParsed ? nothingMore || OnlyEssenceBeforeFooter() : !SeekPreviousPartition()) {
        FinishOrProbeMiddle();
    }
}

// Every partition the Random Index Pack lists was visited, the footer among them, and the walk
// is in the last body partition before it: going on forward would only pass over its essence
// (a partition's worth of frames), which a quick parse does not read.
bool File_Mxf::OnlyEssenceBeforeFooter() const {
    return ParseSpeedSetting < 1.0f && FooterPartition != kAll && PartitionsSeen.count(FooterPartition) != 0 &&
           ElementFileOffset() < FooterPartition;
}

void File_Mxf::ResetAfterSeek() {
    const uint64_t target = SeekTarget;
    ResyncFrom = kAll;
    PictureTailPending = false;
    for (auto& [number, essence] : Essences) {
        if (!essence.Parser) continue;
        // A finished sub-parser stays finished: it is never analysed a second time.
        if (!essence.Parser->StatusBits[IsFinished]) essence.Parser->DropSyncAfterSeek();
        essence.Timing = FrameTiming();
        if (target == 0) essence.Timing.DecodeTime = static_cast<uint64_t>(WoxLib::RoundToInt64(TimecodeStartSeconds * 1e9));
        essence.FramesTotal = target == 0 ? 0 : kAll;
    }
    if (target != 0) {
        FramesTotal = kAll;
    } else {
        CurrentTiming = FrameTiming();
        CurrentTiming.DecodeTime = static_cast<uint64_t>(WoxLib::RoundToInt64(TimecodeStartSeconds * 1e9));
        FramesTotal = 0;
    }
    if (PartitionEntryAdded) {
        // The pack just read can no longer be measured: its entry goes.
        Partitions.erase(AddedPartitionOffset);
        AddedPartitionOffset = kAll;
        PartitionEntryAdded = false;
    }
    CurrentPartition = Partitions.empty() ? nullptr : &Partitions.begin()->second;
    SystemItemPending = false;
    StreamedRemaining = 0;
}

// ---- Growing files ----

// A file written to a pipe keeps an open header partition for ever. The file is looked at
// again at most once a second: a closed header partition in its first 64 KiB, or a file
// that has not been written for a few seconds, ends the wait for more data.
void File_Mxf::CheckGrowingFile() {
    const auto now = std::chrono::steady_clock::now();
    if (GrowthCheckedOnce && now - LastGrowthCheck < std::chrono::seconds(1)) return;
    GrowthCheckedOnce = true;
    LastGrowthCheck = now;
    if (InputFileName.empty() || PerFileConfig == nullptr) {
        if (PerFileConfig != nullptr) PerFileConfig->FileIsGrowing = false;
        return;
    }
    const std::string path = InputFileName.EncodeLocal();
    if (!WoxLib::Platform::IsRegularFilePath(path)) {
        PerFileConfig->FileIsGrowing = false;
        return;
    }
    WoxLib::Platform::FileOpenError error = WoxLib::Platform::FileOpenError::None;
    const WoxLib::Platform::FileHandle handle =
        WoxLib::Platform::OpenFile(path, WoxLib::Platform::FileAccess::Read, &error);
    if (handle == WoxLib::Platform::kInvalidFileHandle) {
        PerFileConfig->FileIsGrowing = false;
        return;
    }
    std::vector<uint8_t> head(65536);
    const int64_t got = WoxLib::Platform::ReadFile(handle, head.data(), head.size());
    WoxLib::Platform::FileTime modified;
    const bool haveTime = WoxLib::Platform::GetFileModifiedTime(handle, modified);
    const int64_t size = WoxLib::Platform::GetFileSize(handle);
    WoxLib::Platform::CloseFile(handle);

    bool closed = false;
    uint8_t status = 0;
    static const uint8_t kClosedHeader[14] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                              0x0D, 0x01, 0x02, 0x01, 0x01, 0x02};
    for (int64_t p = 0; got > 0 && p + 16 < got; ++p) {
        if (std::memcmp(head.data() + p, kClosedHeader, 14) == 0 && (head[p + 14] == 0x02 || head[p + 14] == 0x04)) {
            closed = true;
            status = head[p + 14];
            break;
        }
    }
    if (closed) {
        PerFileConfig->FileStoppedGrowing = true;
        PerFileConfig->FileIsGrowing = false;
        FillFieldByName(Stream_General, 0, "Format_Settings",
                        WideText(status == 0x02 ? u"Closed / Incomplete" : u"Closed / Complete"), true);
        return;
    }
    const int64_t nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
    const bool unchanged = haveTime && size >= 0 && nowSeconds - modified.seconds >= 3;
    if (unchanged) {
        // Not written to for a few seconds: it will not grow any more.
        PerFileConfig->FileStoppedGrowing = true;
        PerFileConfig->FileIsGrowing = false;
    }
    LastGrowthSize = static_cast<uint64_t>(size);
    LastGrowthModified = modified.seconds;
    LastGrowthModifiedNs = modified.nanoseconds;
}

// ---- Key dispatch ----

void File_Mxf::ReadElementBody() {
    CurrentInstanceUID = Unsigned128();
    const uint32_t a = Word(CurrentKey, 0);
    const uint32_t b = Word(CurrentKey, 1);
    const uint32_t c = Word(CurrentKey, 2);
    const uint32_t d = Word(CurrentKey, 3);
    ElementLevelRecord& level = ElementStack[ElementDepth];
    const bool complete = level.CompleteInBuffer && ElementLength <= BufferLength - BufferCursor;
    const uint64_t fullLength = level.EndOffset - (BufferFileOffset + BufferCursor);

    // The completeness rule: a pack or set is parsed whole or not at all. One too long to
    // hold is skipped.
    auto whole = [&]() -> bool {
        if (complete) return true;
        if (fullLength <= kMaxHeldMetadata) {
            level.CutByBufferEnd = true;
        } else {
            ElementCursor = ElementLength;
        }
        return false;
    };
    auto reader = [&]() {
        MxfByteReader r;
        r.Data = BufferData + BufferCursor + ElementCursor;
        r.Left = ElementLength - ElementCursor;
        return r;
    };

    if (a != kPrefix) {
        ElementCursor = ElementLength;
        AfterElement();
        return;
    }

    // Essence elements, the most frequent, first (no other key below has their second word).
    if (b == 0x01020101u && (c == 0x0D010301u || c == 0x0E040301u)) {
        ReadEssenceElement();
        if (level.CutByBufferEnd) return;
        AfterElement();
        return;
    }

    if (IsFillKey(CurrentKey) && (b == 0x01010101u || b == 0x01010102u) &&
        (d == 0x01000000u || (b == 0x01010102u && d == 0x05000000u))) {
        if (!whole()) return;
        PaddingBytes = SatAdd(PaddingBytes, ElementLength);
        ElementCursor = ElementLength;
    } else if (b == 0x01010105u && c == 0x03010220u && d == 0x01000000u) {
        if (!whole()) return;
        ElementCursor = ElementLength;
    } else if (b == 0x02050101u && c == 0x0D010201u) {
        const uint8_t k12 = LabelByte(CurrentKey, 12), k13 = LabelByte(CurrentKey, 13),
                      k14 = LabelByte(CurrentKey, 14), k15 = LabelByte(CurrentKey, 15);
        if (k12 == 0x01 && k13 >= 0x02 && k13 <= 0x04 && k14 >= 0x01 && k14 <= 0x04 && k15 == 0x00) {
            if (!whole()) return;
            MxfByteReader r = reader();
            ReadPartitionPack(r);
        } else if (d == 0x01050100u) {
            if (!whole()) return;
            MxfByteReader r = reader();
            ReadPrimerPack(r);
        } else if (d == 0x01110100u) {
            if (!whole()) return;
            MxfByteReader r = reader();
            ReadRandomIndexPack(r);
        }
        ElementCursor = ElementLength;
    } else if (b == 0x02050101u && c == 0x0D010301u && d == 0x04010100u) {
        if (!whole()) return;
        MxfByteReader r = reader();
        ReadSystemMetadataPack(r);
        ElementCursor = ElementLength;
    } else if (b == 0x02430101u && c == 0x0D010301u && (d >> 8) == 0x040102u) {
        if (!whole()) return;
        MxfByteReader r = reader();
        ReadSystemPackageSet(r);
        ElementCursor = ElementLength;
    } else if (((b == 0x02430101u && ((d >> 8) == 0x040103u || (d >> 8) == 0x040104u || (d >> 8) == 0x040105u)) ||
                (b == 0x02630101u && (d >> 8) == 0x040106u)) &&
               c == 0x0D010301u) {
        if (!whole()) return;
        ElementCursor = ElementLength;
        if (SystemItemSize == 0) SystemItemPending = true;
    } else if (b == 0x02530101u && c == 0x0D010301u && d == 0x14020100u) {
        if (!whole()) return;
        ParseLocalSet(&File_Mxf::ReadSystemScheme1Item);
    } else if (b == 0x02530101u && c == 0x0D010201u && d == 0x01100100u) {
        if (!whole()) return;
        ParseLocalSet(&File_Mxf::ReadIndexTableItem);
    } else if (b == 0x02530101u && c == 0x0D010101u && (d & 0xFFFF00FFu) == 0x01010000u) {
        ItemHandler handler = nullptr;
        switch (LabelByte(CurrentKey, 14)) {
            case 0x0F: handler = &File_Mxf::ReadSequenceItem; break;
            case 0x11: handler = &File_Mxf::ReadSourceClipItem; break;
            case 0x14: handler = &File_Mxf::ReadTimecodeComponentItem; break;
            case 0x18: handler = &File_Mxf::ReadContentStorageItem; break;
            case 0x23: handler = &File_Mxf::ReadEssenceContainerDataItem; break;
            case 0x28: handler = &File_Mxf::ReadCdciDescriptorItem; break;
            case 0x29: handler = &File_Mxf::ReadRgbaDescriptorItem; break;
            case 0x2F: handler = &File_Mxf::ReadPrefaceItem; break;
            case 0x30: handler = &File_Mxf::ReadIdentificationItem; break;
            case 0x32: handler = &File_Mxf::ReadNetworkLocatorItem; break;
            case 0x33: handler = &File_Mxf::ReadTextLocatorItem; break;
            case 0x36: handler = &File_Mxf::ReadPackageItem; break;
            case 0x37: handler = &File_Mxf::ReadSourcePackageItem; break;
            case 0x39: handler = &File_Mxf::ReadEventTrackItem; break;
            case 0x3A: handler = &File_Mxf::ReadTrackItem; break;
            case 0x3B: handler = &File_Mxf::ReadTimelineTrackItem; break;
            case 0x41: handler = &File_Mxf::ReadDmSegmentItem; break;
            case 0x42: handler = &File_Mxf::ReadSoundDescriptorItem; break;
            case 0x44: handler = &File_Mxf::ReadMultipleDescriptorItem; break;
            case 0x47: handler = &File_Mxf::ReadAes3DescriptorItem; break;
            case 0x48: handler = &File_Mxf::ReadWaveDescriptorItem; break;
            case 0x51: handler = &File_Mxf::ReadMpegVideoDescriptorItem; break;
            case 0x5A: handler = &File_Mxf::ReadJpeg2000SubDescriptorItem; break;
            case 0x5B: handler = &File_Mxf::ReadDescriptorItem; break;
            case 0x5C: handler = &File_Mxf::ReadAncDescriptorItem; break;
            default: break;
        }
        if (handler != nullptr) {
            if (!whole()) return;
            ParseLocalSet(handler);
        }
        ElementCursor = ElementLength;
    } else if (b == 0x02530105u && c == 0x0E0B0102u && (d == 0x01010100u || d == 0x01020100u)) {
        if (!whole()) return;
        ParseLocalSet(d == 0x01010100u ? &File_Mxf::ReadPrivateSet1 : &File_Mxf::ReadPrivateSet2);
    } else if (b == 0x01020101u && (c == 0x0D010301u || c == 0x0E040301u)) {
        ReadEssenceElement();
        if (level.CutByBufferEnd) return;
    } else {
        ElementCursor = ElementLength;
    }
    AfterElement();
}

void File_Mxf::ParseLocalSet(ItemHandler handler) {
    MxfByteReader set;
    set.Data = BufferData + BufferCursor + ElementCursor;
    set.Left = ElementLength - ElementCursor;
    ItemIndexInSet = 0;
    for (; set.Left >= 4; ++ItemIndexInSet) {
        LocalTag = set.U16();
        LocalLength = set.U16();
        // An item that runs past its set ends the set: nothing beyond the set is read.
        if (LocalLength > set.Left) break;
        MxfByteReader item;
        item.Data = set.Data;
        item.Left = LocalLength;
        (this->*handler)(item);
        set.Skip(LocalLength);
    }
    ElementCursor = ElementLength;
}

// ---- Packs ----

void File_Mxf::ReadPartitionPack(MxfByteReader& r) {
    r.Skip(4 + 4 + 8);
    const uint64_t previous = r.U64();
    const uint64_t footer = r.U64();
    const uint64_t headerByteCount = r.U64();
    const uint64_t indexByteCount = r.U64();
    r.Skip(4);
    const uint64_t bodyOffset = r.U64();
    const uint32_t bodySid = r.U32();
    const Unsigned128 pattern = r.UL();
    if (r.Intact) OperationalPattern = pattern;
    const uint32_t count = r.U32();
    const uint32_t itemLength = r.U32();
    if (r.Intact && count == 1 && itemLength >= 16) {
        MxfByteReader item = r;
        const Unsigned128 container = item.UL();
        if (item.Intact) SingleEssenceContainer = container;
    }

    PartitionPackSeen = true;
    const uint8_t kind = LabelByte(CurrentKey, 13);
    InFooterPartition = kind == 0x04;
    const uint64_t p = ElementFileOffset() >= HeaderLength ? ElementFileOffset() - HeaderLength : 0;
    // A partition comes after the one it names as its previous: a pack naming itself or a
    // later place names none.
    if (previous < p) PreviousPartition = previous;
    if (footer != 0) FooterPartition = footer;
    // A partition met again (the end pass comes back to partitions the header pass read) keeps
    // its first entry.
    const auto [at, added] = Partitions.try_emplace(p);
    CurrentPartition = &at->second;
    if (added) {
        MxfPartitionEntry& entry = at->second;
        entry.StreamOffset = p;
        entry.FooterPartition = footer;
        entry.HeaderByteCount = headerByteCount;
        entry.IndexByteCount = indexByteCount;
        entry.BodyOffset = bodyOffset;
        PartitionEntryAdded = true;
        AddedPartitionOffset = p;
    }
    if (LabelByte(CurrentKey, 14) == 0x04 && headerByteCount != 0 && r.Intact) FinalMetadataSeen = true;
    if (IsParsingEnd && r.Intact) {
        if (headerByteCount != 0) {
            BarrenVisits = 0;
        } else if (bodySid != 0 && BarrenVisits != ~0u) {
            ++BarrenVisits;
        }
    }
    if (kind == 0x02) {
        static const char16_t* const kStatus[] = {u"Open / Incomplete", u"Closed / Incomplete", u"Open / Complete",
                                                  u"Closed / Complete"};
        const uint8_t status = LabelByte(CurrentKey, 14);
        if (status >= 1 && status <= 4) FillFieldByName(Stream_General, 0, "Format_Settings", WideText(kStatus[status - 1]), true);
        if ((status == 1 || status == 3) && ParseSpeedSetting >= 1.0f && PerFileConfig != nullptr && IsTopLevel() &&
            !PerFileConfig->FileStoppedGrowing) {
            PerFileConfig->FileIsGrowing = true;
            // A file that is not being written any more is known at once.
            CheckGrowingFile();
        }
    }
    PartitionsSeen.insert(p);
}

void File_Mxf::ReadPrimerPack(MxfByteReader& r) {
    uint32_t count = r.U32();
    const uint32_t itemLength = r.U32();
    if (!r.Intact || itemLength < 18) return;
    while (count-- != 0 && r.Has(itemLength)) {
        MxfByteReader item;
        item.Data = r.Take(itemLength);
        item.Left = itemLength;
        const uint16_t tag = item.U16();
        const Unsigned128 ul = item.UL();
        if (item.Intact && tag >= 0x8000) Primer[tag] = ul;
    }
}

void File_Mxf::ReadRandomIndexPack(MxfByteReader& r) {
    while (r.Left > 4 + 12 - 1 && r.Left >= 12 + 4) {
        const uint32_t bodySid = r.U32();
        const uint64_t offset = r.U64();
        // A partition of essence that can hold nothing new is not visited (a recorder may
        // write a partition before every frame).
        if (r.Intact && !RandomIndexPackParsed && PartitionsSeen.find(offset) == PartitionsSeen.end() &&
            !(bodySid != 0 && BodyPartitionsBarren())) {
            PartitionsToVisit.push_back({offset, bodySid});
        }
    }
    r.Skip(4);
    if (!r.Intact) return;
    if (LibraryConfig::Instance().GetParseSpeed() < 1.0f && !RandomIndexPackParsed && !PartitionsToVisit.empty()) {
        IsParsingEnd = true;
        CheckingRipPartition = true;
        RequestSeek(PartitionsToVisit.front().Offset);
        PartitionsToVisit.pop_front();
        DropSyncAfterSeek();
    }
    RandomIndexPackParsed = true;
}

void File_Mxf::ReadSystemMetadataPack(MxfByteReader& r) {
    if (!SystemItemChecked) {
        if (CurrentPartition != nullptr) {
            const MxfPartitionEntry& entry = *CurrentPartition;
            if (ElementFileOffset() < SatAdd(entry.StreamOffset, entry.BodyOffset)) SystemItemSizeLocked = false;
        }
        SystemItemChecked = true;
    }
    const uint8_t bitmap = r.U8();
    const uint8_t rateByte = r.U8();
    r.Skip(1 + 2 + 2);
    r.Skip(16);  // the label, read or not, is not used
    r.Skip(17);
    static const double kRates[] = {0, 24, 25, 30, 48, 50, 60, 72, 75, 90, 96, 100, 120};
    const uint8_t code = (rateByte >> 1) & 0x1F;
    double rate = code < 13 ? kRates[code] : 0;
    if (rateByte & 1) rate = rate * 1000 / 1001;
    if (bitmap & 0x10) {
        r.Skip(1);
        const uint8_t* tc = r.Take(4);
        r.Skip(4 + 8);
        if (tc != nullptr && r.Intact && SystemItemTimecodeMs == kAll) SystemItemTimecodeMs = TimeCodeMs(tc, rate);
    }
    if (SystemItemSize == 0) SystemItemPending = true;
}

void File_Mxf::ReadSystemPackageSet(MxfByteReader& r) {
    while (r.Left >= 3) {
        r.Skip(1);
        const uint16_t length = r.U16();
        if (length > r.Left) break;
        r.Skip(length);
    }
    if (SystemItemSize == 0) SystemItemPending = true;
}

// ---- Essence elements ----

void File_Mxf::ReadEssenceElement() {
    const uint32_t number = static_cast<uint32_t>(CurrentKey.lo);
    ElementLevelRecord& level = ElementStack[ElementDepth];
    const uint64_t elementEnd = level.EndOffset;
    const uint64_t bodyStart = BufferFileOffset + BufferCursor;
    const uint64_t fullLength = elementEnd > bodyStart ? elementEnd - bodyStart : 0;

    if (IsParsingEnd) {
        ElementCursor = ElementLength;
        LeavePartition(false);
        return;
    }

    MxfEssence& essence = Essences[number];
    ++essence.ElementCount;
    if (!essence.Parser) {
        if (Descriptors.size() == 1) {
            MxfDescriptor& only = Descriptors.begin()->second;
            auto it = only.Infos.find("Format_Settings_Wrapping");
            if ((it == only.Infos.end() || it->second.empty()) && TotalFileSize != kAll && fullLength > TotalFileSize / 2) {
                only.Infos["Format_Settings_Wrapping"] = u"Clip";
            }
        }
        if (!essence.TrackIDLookedUp) {
            for (const auto& [uid, track] : Tracks) {
                if (track.TrackNumber == number) essence.TrackID = track.TrackID;
            }
            essence.TrackIDLookedUp = true;
        }
        MxfDescriptor* descriptor = nullptr;
        if (Descriptors.size() == 1) {
            descriptor = &Descriptors.begin()->second;
        } else {
            for (auto& [uid, candidate] : Descriptors) {
                if (candidate.LinkedTrackID == essence.TrackID && candidate.LinkedTrackID != kMxfUnset32) {
                    descriptor = &candidate;
                    break;
                }
            }
        }
        if (descriptor != nullptr) {
            const uint8_t element = LabelByte(CurrentKey, 15);
            essence.StreamPos = essence.StreamPosBase = element;
            if (element == 0) ElementNumbersFromOne = false;
            if (descriptor->Kind == Stream_Audio && !descriptor->HasInfo("Format_Settings_Endianness")) {
                std::string name = NameEssenceCompression(descriptor->EssenceCompression);
                if (name.empty()) name = NameEssenceContainer(descriptor->EssenceContainer);
                if (name.rfind("PCM", 0) == 0) descriptor->Infos["Format_Settings_Endianness"] = u"Little";
            }
            File__Analyze* chosen = ChooseParserByDescriptor(essence, *descriptor);
            if (chosen != nullptr) {
                essence.Parser.reset(chosen);
            } else {
                ChooseParserByKey(essence, descriptor);
            }
        }
        if (!essence.Parser) ChooseParserByKey(essence, nullptr);
        // VC-3 frames have a fixed size: with the descriptor's frame rate they give the bit rate.
        if (auto* vc3 = dynamic_cast<File_Vc3*>(essence.Parser.get());
            vc3 != nullptr && descriptor != nullptr && std::string(NameEssenceContainer(descriptor->EssenceContainer)) == "VC-3") {
            vc3->FrameRate = descriptor->Info("FrameRate").ParseFloat32();
        }
        if (essence.Parser) {
            CurrentElementCode = essence.TrackID;
            StartSubParser(essence.Parser.get(), TotalFileSize);
            if (essence.Parser->StatusBits[IsFinished] && PendingStreamCount != 0 && PendingStreamCount != kAll) {
                --PendingStreamCount;
            }
        }
        if (TotalFileSize != kAll && static_cast<double>(fullLength) >= 0.98 * static_cast<double>(TotalFileSize)) {
            essence.StreamSize = fullLength;
        }
        const uint64_t size = essence.StreamSize != kAll ? essence.StreamSize : TotalFileSize;
        if (size != kAll && essence.Parser && Descriptors.size() == 1 && !Essences.empty()) {
            const MxfDescriptor& only = Descriptors.begin()->second;
            File__Analyze* first = Essences.begin()->second.Parser.get();
            if (first != nullptr) {
                if (only.AvgBps != kMxfUnset32) {
                    first->BitRateHint = static_cast<double>(only.AvgBps) * 8;
                } else {
                    const double ms = only.Info("Duration").ParseFloat64();
                    if (ms > 0) first->BitRateHint = static_cast<double>(size) * 8 / (ms / 1000);
                }
            }
        }
    }

    if (!essence.Parser || essence.Parser->StatusBits[IsFinished]) {
        ElementCursor = ElementLength;
        if (essence.Parser && !level.CompleteInBuffer && elementEnd > SatAdd(BufferFileOffset, BufferLength)) {
            // Not wanted any more: the rest is passed over as it comes.
            StreamedTrack = number;
            StreamedRemaining = elementEnd - SatAdd(BufferFileOffset, BufferLength);
            level.EndOffset = SatAdd(BufferFileOffset, BufferLength);
        }
        return;
    }

    if (essence.Streamed && !EssenceReadsSet) {
        EssenceReadsSet = true;
        UseEssenceReadSize();
    }
    const uint64_t available = ElementLength > ElementCursor ? ElementLength - ElementCursor : 0;
    const uint32_t d = static_cast<uint32_t>(CurrentKey.lo);
    if (d == 0x17010201u && available != 0 && level.CompleteInBuffer) {
        // ANC / VBI frame element: packets, each fed with its payload alone.
        MxfByteReader r;
        r.Data = BufferData + BufferCursor + ElementCursor;
        r.Left = available;
        auto* ancillary = dynamic_cast<File_Ancillary*>(essence.Parser.get());
        if (ancillary != nullptr && (ancillary->FrameRate == 0 || ancillary->AspectRatio == 0)) {
            // The picture's rate and shape, and whether its pictures are reordered, come from
            // the first video descriptor.
            for (const auto& [uid, d] : Descriptors) {
                if (d.Kind != Stream_Video) continue;
                ancillary->HoldCdpPackets = d.HasBPictures;
                ancillary->AspectRatio = d.DisplayAspectRatio;
                ancillary->FrameRate = d.SampleRate;
                break;
            }
        }
        uint16_t packets = r.U16();
        while (packets-- != 0 && r.Intact) {
            r.Skip(4);
            const uint16_t samples = r.U16();
            r.Skip(8);
            if (!r.Intact || samples > r.Left) break;
            const uint8_t* payload = r.Take(samples);
            File__Analyze* sub = essence.Parser.get();
            if (CurrentTiming.DecodeTime != FrameTiming::kNoValue) sub->CurrentTiming.DecodeTime = CurrentTiming.DecodeTime;
            if (CurrentTiming.PresentationTime != FrameTiming::kNoValue) {
                sub->CurrentTiming.PresentationTime = CurrentTiming.PresentationTime;
            }
            if (CurrentTiming.Duration != FrameTiming::kNoValue) sub->CurrentTiming.Duration = CurrentTiming.Duration;
            FeedEssenceBytes(essence, payload, samples);
            const uint64_t pad = (4 - samples % 4) % 4;
            r.Skip(pad < r.Left ? pad : r.Left);
        }
        ElementCursor = ElementLength;
        AfterEssenceFeed(essence);
        return;
    }
    if (available != 0 && ReadsPictureHeads(essence) && ReadPictureHead(essence, number, available, elementEnd)) return;
    const uint64_t valueStart = SatAdd(SatAdd(BufferFileOffset, BufferCursor), ElementCursor);
    // Frame wrapping: the reads are sized to end where the frames end. Clip wrapping (an
    // element of many frames): where a DIF sequence ends, once the element is cut.
    const bool clipWrapped =
        essence.Streamed && elementEnd > valueStart && elementEnd - valueStart > 8 * kEssenceReadSize;
    if (essence.Streamed && !clipWrapped) PlanEssenceRead(elementEnd);
    if (available != 0) FeedEssenceBytes(essence, BufferData + BufferCursor + ElementCursor, available);
    ElementCursor = ElementLength;
    const uint64_t bufferEnd = SatAdd(BufferFileOffset, BufferLength);
    if (elementEnd > bufferEnd) {
        // A long element (clip wrapping): the rest goes to the sub-parser as it arrives.
        StreamedTrack = number;
        StreamedRemaining = elementEnd - bufferEnd;
        level.EndOffset = bufferEnd;
        if (clipWrapped) AlignEssenceReadsToSequences(valueStart);
        return;
    }
    AfterEssenceFeed(essence);
}

// A quick parse reads the head of a picture whose parser reads nothing of it past its first
// slice (see File_Mpegv::ReadsOnlyPictureHeads), while that parser counts pictures for a fill:
// the head is fed, the picture's last 4 bytes are looked at for a sequence end, and the rest is
// passed over, by a jump when it is not in the buffer. False: the head is not all here (or the
// picture is little more than its head), and the element is fed whole.
bool File_Mxf::ReadPictureHead(MxfEssence& essence, uint32_t number, uint64_t available, uint64_t elementEnd) {
    const uint8_t* value = BufferData + BufferCursor + ElementCursor;
    const uint64_t head = File_Mpegv::PictureHeadLength(value, available);
    const uint64_t valueStart = SatAdd(SatAdd(BufferFileOffset, BufferCursor), ElementCursor);
    // A picture that ends the file (no footer after it) is read whole: its last bytes would be
    // where a Random Index Pack keeps its length.
    if (head == 0 || elementEnd < valueStart || elementEnd - valueStart < head + 8 ||
        (TotalFileSize != kAll && elementEnd >= TotalFileSize))
        return false;
    if (!PictureHeadReadsSet) {
        PictureHeadReadsSet = true;
        // The reader seeks even a short jump (most pictures are shorter than the distance it
        // would read over), when it takes the read sizes asked for.
        if (PerFileConfig->GetBufferSizeHintPointer() != nullptr)
            PerFileConfig->SeekShortJumps.store(true, std::memory_order_relaxed);
    }
    // The next read is sized to take, from the last bytes of this picture, what lay between the
    // last two pictures' ends and heads (the interleave of a content package is steady).
    uint64_t read = kPictureHeadRead;
    if (LastPictureTail != kAll && valueStart > LastPictureTail) {
        const uint64_t reach = SatAdd(valueStart - LastPictureTail, head + 1024);
        read = reach < 0x1000 ? 0x1000 : reach > kMiddleProbeRead ? kMiddleProbeRead : reach;
    }
    WishReadSize(read);
    FeedEssenceBytes(essence, value, head);
    ElementCursor = ElementLength;
    const uint64_t tail = elementEnd - 4;
    LastPictureTail = tail;
    const uint64_t bufferEnd = SatAdd(BufferFileOffset, BufferLength);
    if (elementEnd <= bufferEnd) {
        const uint8_t* p = BufferData + (tail - BufferFileOffset);
        if (p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xB7) FeedEssenceBytes(essence, p, 4);
        AfterEssenceFeed(essence);
        return true;
    }
    // The jump lands on the last bytes, which the next buffer starts with.
    StreamedTrack = number;
    PictureTailPending = true;
    PictureTailOffset = tail;
    RequestSeek(tail);
    return true;
}

void File_Mxf::FeedEssenceBytes(MxfEssence& essence, const uint8_t* data, uint64_t size) {
    File__Analyze* parser = essence.Parser.get();
    if (parser == nullptr || parser->StatusBits[IsFinished]) return;
    const uint64_t savedCursor = ElementCursor;
    // The sub-parser's offsets are those of the bytes in the file.
    ElementCursor = static_cast<uint64_t>(data - (BufferData + BufferCursor));
    // A sound track's parser that only counts what it is given (plain PCM) is not walked
    // through the passes for each element; the DV parser reads every byte.
    if (essence.Streamed || !FeedCountedChunkToSubParser(parser, data, size)) FeedSubParser(parser, data, size);
    ElementCursor = savedCursor;
}

void File_Mxf::AfterEssenceFeed(MxfEssence& essence) {
    File__Analyze* parser = essence.Parser.get();
    if (parser == nullptr) return;
    if ((!essence.CountedAsFilled && parser->StatusBits[IsFinished]) || parser->StatusBits[IsFilled] ||
        ParseSpeedSetting == 0.0f) {
        if (PendingStreamCount != 0 && PendingStreamCount != kAll) --PendingStreamCount;
        essence.CountedAsFilled = true;
        if (IsNestedParser) FinishEarlyIfQuick();
    }
}

// A picture of this track is read by its head alone (see ReadPictureHead): in the header pass of
// a quick parse of a seekable file that carries no ancillary data, while the MPEG video parser
// counts pictures for its fill.
bool File_Mxf::ReadsPictureHeads(const MxfEssence& essence) const {
    return essence.MpegVideo != nullptr && essence.MpegVideo == essence.Parser.get() && ParseSpeedSetting > 0.0f &&
           ParseSpeedSetting < 1.0f && IsTopLevel() && !IsParsingEnd && MiddleProbeEnd == kAll && PerFileConfig != nullptr &&
           essence.MpegVideo->ReadsOnlyPictureHeads() && !CarriesAncillaryData() && PerFileConfig->GetIsSeekable();
}

// Ancillary data is described (an ancillary-data descriptor), a track of it was met, or the
// shared parser was given some.
bool File_Mxf::CarriesAncillaryData() const {
    if (SharedAncillaryParserHandedOver) return true;
    if (SharedAncillaryParser != nullptr && SharedAncillaryParser->StatusBits[IsAccepted]) return true;
    for (const auto& [uid, descriptor] : Descriptors) {
        if (descriptor.DataKind == 7) return true;
    }
    return false;
}

void File_Mxf::CountPendingStream() {
    PendingStreamCount = PendingStreamCount == kAll ? 1 : PendingStreamCount + 1;
}

void File_Mxf::CompleteStreamFields() {
    for (auto& [number, essence] : Essences) {
        if (essence.Parser) essence.Parser->MarkFilled();
    }
}

}  // namespace LumoraLib
