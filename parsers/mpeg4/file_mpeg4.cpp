// File_Mpeg4: construction, box headers, the dispatcher, the top-level boxes and the movie,
// track and media headers.
#include "parsers/mpeg4/file_mpeg4.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <tuple>
#include <utility>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "engine/parser_factory.h"
#include "framework/fill_rules.h"
#include "parsers/misc/file_jpeg.h"
#include "parsers/mpeg4/mpeg4_box_codes.h"
#include "parsers/packages/referenced_file_set.h"
#include "util/saturating.h"

namespace LumoraLib {

namespace {

// All ones stands for "none" or "unknown": no seek requested, no sample chosen, no box found yet,
// a file size not known.
constexpr uint64_t kAll = ~static_cast<uint64_t>(0);
constexpr uint64_t kHeldForTables = 0x1000000;  // 16 MiB: sample tables and JPEG 2000 headers

using WoxLib::SatAdd;

// QuickTime and ISO times count seconds since 1904; only plausible values become dates.
WideText DateText(uint64_t v) {
    WideText text;
    // 2082844800 is the number of seconds from 1904 to 1970, so 2082844801 becomes second 1. The
    // upper bound less that number is 0xFFFFFFFF, the largest value the 32-bit cast can keep.
    // Anything outside gives an empty text.
    if (v > 2082844800u && v <= 6377812095ull) text.AssignDateSeconds1970(static_cast<uint32_t>(v - 2082844800u));
    return text;
}

// Reads four bytes without a check; the caller must know that they are there.
uint32_t BigEndian32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) | (static_cast<uint32_t>(p[2]) << 8) |
           p[3];
}

uint64_t RoundHalfUp(double v) {
    // Written as a negation so that NaN is caught along with negative values. The upper limit lies
    // just below 2^64, beyond which the cast to an integer would be undefined.
    if (!(v >= 0) || v >= 1.8e19) return 0;
    const double t = std::floor(v);
    // The fraction is compared after the floor: 2.5 gives 3 and 2.4 gives 2.
    return static_cast<uint64_t>(t) + (v - t >= 0.5 ? 1 : 0);
}

}  // namespace

File__Analyze* CreateFileMpeg4() { return new File_Mpeg4(); }

// The result is a raw pointer that the caller has to own; ParseCdat hands it to the track's
// Parser.
File__Analyze* File_Mpeg4::CreateParserByName(const char16_t* name) {
    return ParserRegistry::CreateByName(WideText(name));
}

File_Mpeg4::File_Mpeg4() {
    StreamIdPath.Widths[0] = 8;
    StreamIdPath.ParserIds[0] = 9;
    // A box body can thus be entered with only part of the box in the buffer. That is why the
    // dispatchers ask WholeBox before calling a handler that reads a whole table or header.
    NeedWholeElement = false;
}

File_Mpeg4::~File_Mpeg4() = default;

// Finds or creates the record of CurrentTrackId and keeps a pointer to it, so that a run of boxes
// of one track costs a single search. The id kept beside the pointer tells when another track has
// become current.
Mpeg4Track& File_Mpeg4::CurrentTrack() {
    // A record stays where it is in the map until it is erased.
    if (CurrentTrackRecord == nullptr || CurrentTrackRecordId != CurrentTrackId) {
        // Tracks mostly come in the order of their ids: a new last one goes at the end
        // without a search.
        if (Tracks.empty() || Tracks.rbegin()->first < CurrentTrackId)
            CurrentTrackRecord = &Tracks.emplace_hint(Tracks.end(), std::piecewise_construct,
                                                      std::forward_as_tuple(CurrentTrackId), std::forward_as_tuple())
                                      ->second;
        else
            CurrentTrackRecord = &Tracks[CurrentTrackId];
        CurrentTrackRecordId = CurrentTrackId;
    }
    return *CurrentTrackRecord;
}

void File_Mpeg4::EraseTrack(uint32_t id) {
    // The kept pointer has to go before the record does, or CurrentTrack would return freed memory
    // for the same id.
    if (CurrentTrackRecord != nullptr && CurrentTrackRecordId == id) CurrentTrackRecord = nullptr;
    Tracks.erase(id);
}

// A depth outside the current path gives 0, which equals no real box type, so comparisons with a
// Box code simply fail.
uint32_t File_Mpeg4::PathCode(uint64_t depth) const {
    return depth <= ElementDepth && depth < kElementLevels ? static_cast<uint32_t>(ElementStack[depth].Code) : 0;
}

// Compares the path from the top-level box (level 1) inwards. The number of codes must equal the
// depth, and a 0 matches any box: moov, 0, tkhd fits moov/trak/tkhd at depth 3.
bool File_Mpeg4::Path(std::initializer_list<uint32_t> codes) const {
    if (codes.size() != ElementDepth) return false;
    uint64_t d = 1;
    for (uint32_t c : codes) {
        if (c != 0 && PathCode(d) != c) return false;
        ++d;
    }
    return true;
}

// When the box is not complete this marks its level as cut by the buffer's end, and the callers
// return without having read anything. It must therefore be asked before the first read of a body.
bool File_Mpeg4::WholeBox() {
    if (ElementStack[ElementDepth].CompleteInBuffer) return true;
    ElementStack[ElementDepth].CutByBufferEnd = true;
    return false;
}

// While a body is read BufferCursor stands behind the box header. With the body at 40 and a header
// of 8 bytes the box starts at 32; a position smaller than the header gives 0 instead of wrapping.
uint64_t File_Mpeg4::BoxFileOffset() const {
    const uint64_t here = SatAdd(BufferFileOffset, BufferCursor);
    return here >= HeaderLength ? here - HeaderLength : 0;
}

uint64_t File_Mpeg4::BytesLeft() const { return ElementLength > ElementCursor ? ElementLength - ElementCursor : 0; }

void File_Mpeg4::SkipRest() { ElementCursor = ElementLength; }

// Writes the value as the Duration text; `replace` lets ParseMdhd correct what ParseTkhd wrote
// earlier.
void File_Mpeg4::FillDuration(StreamKind kind, uint64_t position, int64_t value, bool replace) {
    // A header duration of 0 (a track whose samples come in fragments) or one that was
    // all ones (the header's "unknown") is no duration: the field stays as it was.
    if (value <= 0) return;
    WideText text;
    text.AssignInt64(value);
    FillFieldByName(kind, position, "Duration", text, replace);
}

// ---- Box header ----

bool File_Mpeg4::CanReadElementHeader() {
    if (!InMdatEssence) return true;
    if (ElementDepth == 0) PushElementLevel();
    // Chunk mode: the next element is the next sample of the walk. Whole DV samples are read
    // here one after another; any other is left to the element loop.
    for (;;) {
        if (!NextSampleInBuffer()) return false;
        if (!ReadWholeDvSample()) return true;
        // A requested seek or a finished parser ends the run of samples, since the bytes behind
        // the cursor are no longer wanted.
        if (SeekTarget != kAll || (StatusBits[IsFinished] && !NeverStopEarly)) return false;
        if (BufferCursor >= BufferLength) {
            // A next sample behind the end of this buffer (a frame listed again, at the offset
            // of the one just read) is asked for now: the buffer may end the file.
            if (!WalkerHeap.empty() && Walkers[WalkerHeap.front()].NextOffset < SatAdd(BufferFileOffset, BufferLength))
                NextSampleInBuffer();
            return false;
        }
    }
}

// Brings the cursor and the next listed sample together. The choice is kept in ChunkOffset and its
// companions, so a sample that is not here yet is still the chosen one on the next call; kAll
// means that one has to be fetched. True means that the sample starts inside this buffer, at or
// after the cursor.
bool File_Mpeg4::NextSampleInBuffer() {
    if (ChunkOffset == kAll) {
        uint64_t offset, size;
        uint32_t track;
        Mpeg4Track* record = nullptr;
        if (!NextSample(offset, size, track, record)) {
            // The pass is over: the next one, or the end.
            if (!StartNextPass()) {
                // A nested parser only consumes the buffer it was given, while a parser of a whole
                // file moves to the file's end.
                if (IsNestedParser) {
                    BufferCursor = BufferLength;
                } else {
                    SeekTarget = TotalFileSize;
                }
            }
            return false;
        }
        ChunkOffset = offset;
        ChunkSize = size;
        ChunkTrackId = track;
        ChunkTrack = record;
    }
    const uint64_t here = SatAdd(BufferFileOffset, BufferCursor);
    if (here < ChunkOffset) {
        const uint64_t bufferEnd = SatAdd(BufferFileOffset, BufferLength);
        // With the buffer ending at 100000, a sample at 150000 is reached by reading on, as the
        // gap of 50000 is within 65536. One at 200000 is worth a jump.
        if (ChunkOffset >= bufferEnd) {
            // Not here yet: read on (or jump when the gap is large).
            if (ChunkOffset - bufferEnd > 65536) {
                RequestSeek(ChunkOffset);
            } else {
                BufferCursor = BufferLength;
            }
            return false;
        }
        // The bytes up to the sample are passed over as the element's header.
    } else if (here > ChunkOffset) {
        // Behind us (tables out of file order): go back for it.
        RequestSeek(ChunkOffset);
        if (SeekTarget == kAll) {
            // A nested parser cannot jump: that sample is lost.
            ChunkOffset = kAll;
        }
        return false;
    }
    return true;
}

// Works out a box's type and its total length, header included. SetElementLength gets the length
// that the parent will skip, so each branch must produce one that covers at least the header
// bytes.
void File_Mpeg4::ReadElementHeader() {
    if (InMdatEssence) {
        ReadChunkHeader();
        return;
    }
    // During the header the depth is one more than the box's own: its record is at ElementDepth -
    // 1, its parent's at ElementDepth - 2, and a depth of 2 means a top-level box.
    ElementLevelRecord& element = ElementStack[ElementDepth - 1];
    const uint64_t boxStart = SatAdd(BufferFileOffset, BufferCursor);
    const uint64_t enclosingEnd = ElementDepth >= 2 ? ElementStack[ElementDepth - 2].EndOffset : kAll;
    // The bytes from the start of this box to the end of its parent, or 0 if the parent has
    // already ended.
    const uint64_t room = enclosingEnd > boxStart ? enclosingEnd - boxStart : 0;

    uint32_t size = 0, type = 0;
    // The size and the type at once, as most boxes have them whole in the element and the
    // buffer; else a word at a time, which tells what is missing.
    const uint64_t inBuffer = BufferData != nullptr && BufferCursor <= BufferLength ? BufferLength - BufferCursor : 0;
    // Each subtraction follows the comparison that keeps it from wrapping. Both the element and
    // the buffer must hold the eight bytes, as the pointer below is read without further checks.
    if (ElementCursor <= ElementLength && ElementLength - ElementCursor >= 8 && ElementCursor <= inBuffer &&
        inBuffer - ElementCursor >= 8) {
        const uint8_t* const p = BufferData + BufferCursor + ElementCursor;
        size = BigEndian32(p);
        type = BigEndian32(p + 4);
        ElementCursor += 8;
        if (!IsElementIntact()) return;
        // A zero size this close to the parent's end is a terminator, not a box reaching to the
        // end of the file. With 8 bytes of room the first 4 are taken here, and the next header
        // finds room for 4 and takes the rest.
        if (size == 0 && (room == 4 || room == 8)) {
            ElementCursor -= 4;  // the size alone was the header
            element.Code = 0;
            SetElementLength(4);
            return;
        }
    } else {
        ReadUInt32BE(size);
        if (!IsElementIntact()) return;
        if (size == 0 && (room == 4 || room == 8)) {
            // Padding at the end of a box.
            element.Code = 0;
            SetElementLength(4);
            return;
        }
        ReadUInt32BE(type);
        if (!IsElementIntact()) return;
    }
    if (!StatusBits[IsAccepted]) {
        // Before the file is known to be a movie, a box type must at least be text, and only a
        // few unknown boxes may come first: noise is given up at once, not walked to its end.
        bool printable = true;
        for (int shift = 24; shift >= 0; shift -= 8) {
            const uint8_t c = static_cast<uint8_t>(type >> shift);
            printable = printable && c >= 0x20 && c < 0x7F;
        }
        // The counter goes up only for printable types, because the first test short-circuits. It
        // stops counting once the file is accepted.
        if (!printable || ++BoxesBeforeAcceptance > kMaxBoxesBeforeAcceptance) {
            Reject();
            return;
        }
    }
    // These two types are treated as the usual media data and movie boxes, so the later code has
    // to test for one name only.
    if (type == Box("avid")) type = Box("mdat");
    if (type == Box("3dvf")) type = Box("moov");

    uint64_t length = size;
    // Size 1 announces a 64-bit length after the type. A stored length of 5 becomes 16, since 4 +
    // 4 + 8 bytes are already read and a shorter box would end inside its own header.
    if (size == 1) {
        ReadUInt64BE(length);
        if (!IsElementIntact()) return;
        if (length < 16) length = 16;  // shorter than its own header: ends after it
    } else if (size < 8) {
        // Size 0 runs to the end of the file, and sizes 2 to 7, too small for a header, are
        // handled alike. When the file size is unknown the parent's room is used instead.
        length = TotalFileSize != kAll && TotalFileSize > boxStart ? TotalFileSize - boxStart : room;
    }

    if (size == 0 && StatusBits[IsAccepted] && ElementDepth == 2 && type == 0) {
        // Eight zero bytes at the top level: media data up to the end, the bytes included.
        ElementCursor = 0;
        type = Box("mdat");
    }
    // A padding box at the front is enough to accept the file as QuickTime, before any box has
    // described it.
    if (!StatusBits[IsAccepted] && (type == Box("free") || type == Box("skip") || type == Box("wide"))) {
        MarkAccepted();
        FillFieldByName(Stream_General, 0, "Format", u"QuickTime");
    }
    element.Code = type;
    SetElementLength(length);
}

// ---- Dispatch ----

void File_Mpeg4::ReadElementBody() {
    if (InMdatEssence) {
        ParseMdatChunk();
        return;
    }
    const uint32_t code = static_cast<uint32_t>(CurrentElementCode);
    if (ElementDepth == 1) {
        DispatchTop(code);
        return;
    }
    const uint32_t top = PathCode(1);
    if (top == Box("moov")) {
        DispatchMoov(code);
    } else if (top == Box("moof")) {
        if (ElementDepth == 2) {
            // The fragment header holds nothing that is used here, whereas traf is a container
            // whose children arrive at depth 3 with traf as their parent.
            if (code == Box("mfhd")) {
                SkipRest();
            } else if (code == Box("traf")) {
                ParseTraf();
            }
        } else if (ElementDepth == 3 && PathCode(2) == Box("traf")) {
            if (!WholeBox()) return;
            if (code == Box("tfhd")) ParseTfhd();
            else if (code == Box("trun")) ParseTrun();
        }
    } else if (top == Box("jp2h") && ElementDepth == 2) {
        if (code == Box("colr") && WholeBox()) ParseJp2hColr();
    }
    // Anything else is skipped whole.
}

// Boxes that are read in one go wait for WholeBox. Media data, movie, fragment and codestream
// boxes do not, since they can be far larger than what is held.
void File_Mpeg4::DispatchTop(uint32_t code) {
    switch (code) {
        case Box("ftyp"):
            if (WholeBox()) ParseFtyp();
            return;
        case Box("free"):
        case Box("skip"):
        case Box("wide"):
            return;  // passed over whole
        case Box("mdat"):
            ParseMdat();
            return;
        case Box("moov"):
            ParseMoov();
            return;
        case Box("moof"):
            ParseMoof();
            return;
        case Box("cdat"):
        case Box("cdt2"):
            if (WholeBox()) ParseCdat();
            return;
        case Box("idat"):
        case Box("idsc"):
        case Box("pckg"):
            if (!WholeBox()) return;
            SkipRest();
            // The file is accepted only after the whole box was passed over without error, so a
            // damaged one does not decide the format.
            if (IsElementIntact()) {
                MarkAccepted();
                FillFieldByName(Stream_General, 0, "Format", u"MPEG-4");
                FillBrandFields(code == Box("pckg") ? WideText(u"QTCA") : WideText(u"QTI "));
            }
            return;
        case Box("pnot"):
            if (WholeBox()) SkipBytes(12);
            return;
        case Box("RED1"):
            if (!WholeBox()) return;
            SkipRest();
            if (IsElementIntact()) {
                MarkAccepted();
                FillFieldByName(Stream_General, 0, "Format", u"R3D");
                FinishEarlyIfQuick();
            }
            return;
        case Box("REDA"):
        case Box("REDV"):
            if (!WholeBox()) return;
            SkipRest();
            FinishEarlyIfQuick();
            return;
        case Box("jp2c"):
            ParseJp2c();
            return;
        case Box("jP  "):
            if (WholeBox()) ParseJp2Signature();
            return;
        case Box("jp2h"):
            // std::max only ever raises the limit, so a larger value set elsewhere stays. The
            // children of this box can then wait to be complete in the buffer.
            if (IsElementIntact()) MaxHeldBytes = std::max<uint64_t>(MaxHeldBytes, kHeldForTables);
            DescendIntoElement = true;
            return;
        default:
            return;
    }
}

// Direct children of moov are handled here at depth 2. For deeper boxes the code at level 2 picks
// the dispatcher.
void File_Mpeg4::DispatchMoov(uint32_t code) {
    const uint64_t d = ElementDepth;
    if (d == 2) {
        switch (code) {
            case Box("mvhd"):
                if (WholeBox()) ParseMvhd();
                return;
            case Box("trak"):
                ParseTrak();
                return;
            case Box("iods"):
                if (WholeBox()) ParseMoovIods();
                return;
            case Box("ctab"):
                if (WholeBox()) ParseMoovCtab();
                return;
            case Box("cmov"):
            case Box("mvex"):
                DescendIntoElement = true;
                return;
            case Box("udta"):
                // Cover pictures are held whole, as sample tables are.
                if (IsElementIntact()) MaxHeldBytes = std::max<uint64_t>(MaxHeldBytes, kHeldForTables);
                DescendIntoElement = true;
                return;
            case Box("meta"):
                if (IsElementIntact()) MaxHeldBytes = std::max<uint64_t>(MaxHeldBytes, kHeldForTables);
                ParseMovieMeta();
                return;
            default:
                return;
        }
    }
    const uint32_t second = PathCode(2);
    if (second == Box("trak")) {
        DispatchTrak();
        return;
    }
    if (d == 3 && second == Box("cmov")) {
        if (!WholeBox()) return;
        if (code == Box("dcom")) {
            ReadUInt32BE(CompressionType);
        } else if (code == Box("cmvd")) {
            // The method comes from dcom, which must therefore precede cmvd. InCompressedHeader
            // refuses a compressed header inside a decompressed one, so the nesting cannot go on
            // without end.
            if (CompressionType == Box("zlib") && !InCompressedHeader) ParseCmvd();
        }
        return;
    }
    if (d == 3 && second == Box("mvex")) {
        if (!WholeBox()) return;
        if (code == Box("trex")) ParseTrex();
        else if (code == Box("mehd")) ParseMehd();
        return;
    }
    if (second == Box("udta")) {
        DispatchUserData(code);
        return;
    }
    if (second == Box("meta")) DispatchMetadata(code, 3);
}

// Each depth has its own block that checks the enclosing codes before the box's own. For
// moov/trak/mdia/minf/stbl/stco the depth is 6, p3 is mdia and p5 is stbl. Containers set
// DescendIntoElement; leaves are parsed whole.
void File_Mpeg4::DispatchTrak() {
    const uint64_t d = ElementDepth;
    const uint32_t code = static_cast<uint32_t>(CurrentElementCode);
    // The codes of the enclosing boxes, read as deep as this box lies.
    if (d == 3) {
        switch (code) {
            case Box("tkhd"):
                if (WholeBox()) ParseTkhd();
                return;
            case Box("edts"):
            case Box("mdia"):
            case Box("tref"):
            case Box("tapt"):
                DescendIntoElement = true;
                return;
            default:
                return;
        }
    }
    const uint32_t p3 = PathCode(3);
    if (d == 4) {
        if (p3 == Box("edts") && code == Box("elst")) {
            if (WholeBox()) ParseElst();
        } else if (p3 == Box("tref") && code == Box("tmcd")) {
            if (WholeBox()) ParseTrefTmcd();
        } else if (p3 == Box("mdia")) {
            if (code == Box("hdlr")) {
                if (WholeBox()) ParseMediaHdlr();
            } else if (code == Box("mdhd")) {
                if (WholeBox()) ParseMdhd();
            } else if (code == Box("minf")) {
                DescendIntoElement = true;
            }
        }
        return;
    }
    // From depth 5 on only boxes below mdia/minf matter, so the deeper blocks need not test these
    // two levels again.
    if (p3 != Box("mdia") || PathCode(4) != Box("minf")) return;
    if (d == 5) {
        switch (code) {
            case Box("code"):
                // Twelve bytes stand in front of the child boxes; without this skip they would be
                // taken for a box header. The "sean" box below needs the same.
                SkipBytes(12);
                DescendIntoElement = true;
                return;
            case Box("dinf"):
            case Box("gmhd"):
                DescendIntoElement = true;
                return;
            case Box("hdlr"):
                if (WholeBox()) ParseMediaHdlr();
                return;
            case Box("vmhd"):
                if (WholeBox()) ParseVmhd();
                return;
            case Box("smhd"):
                if (WholeBox()) ParseSmhd();
                return;
            case Box("stbl"):
                // The sample tables inside grow with the length of the movie, and they are parsed
                // only when complete, so the limit is raised before the descent.
                if (IsElementIntact()) MaxHeldBytes = std::max<uint64_t>(MaxHeldBytes, kHeldForTables);
                DescendIntoElement = true;
                return;
            default:
                return;
        }
    }
    const uint32_t p5 = PathCode(5);
    if (d == 6) {
        if (p5 == Box("code") && code == Box("sean")) {
            SkipBytes(12);
            DescendIntoElement = true;
        } else if (p5 == Box("dinf") && code == Box("dref")) {
            // Version, flags and the entry count come before the entries, which are read as child
            // boxes.
            SkipBytes(8);
            DescendIntoElement = true;
        } else if (p5 == Box("gmhd") && code == Box("tmcd")) {
            // The time code stream has to exist before the descent, as the tcmi child at depth 7
            // describes it.
            ParseGmhdTmcd();
            DescendIntoElement = true;
        } else if (p5 == Box("stbl")) {
            if (code == Box("stsd")) {
                SkipBytes(8);
                // Starts the count of sample entries afresh for each description table, so that
                // one track's entries are not added to another's.
                SampleEntryCount = 0;
                DescendIntoElement = true;
                return;
            }
            if (!WholeBox()) return;
            switch (code) {
                case Box("stco"): ParseStco(false); return;
                case Box("co64"): ParseStco(true); return;
                case Box("stsc"): ParseStsc(); return;
                case Box("stsz"): ParseStsz(false); return;
                case Box("stz2"): ParseStsz(true); return;
                case Box("stts"): ParseStts(); return;
                case Box("stss"): ParseStss(false); return;
                case Box("stps"): ParseStss(true); return;
                default: return;  // ctts, stsh, stdp, cslg, sdtp: not needed
            }
        }
        return;
    }
    const uint32_t p6 = PathCode(6);
    if (d == 7) {
        if (p5 == Box("code") && p6 == Box("sean") && code == Box("RU*A")) {
            if (WholeBox()) ParseCodeRua();
        } else if (p5 == Box("dinf") && p6 == Box("dref") && code == Box("alis")) {
            if (WholeBox()) ParseDrefAlis();
        } else if (p5 == Box("gmhd") && p6 == Box("tmcd") && code == Box("tcmi")) {
            if (WholeBox()) ParseTcmi();
        } else if (p5 == Box("stbl") && p6 == Box("stsd")) {
            // These three kinds of entry are read as one complete leaf. The others go to
            // ParseStsdEntry without waiting, as they may contain further boxes, which arrive at
            // depth 8 and beyond in DispatchSampleEntryChild.
            if (code == Box("text")) {
                if (WholeBox()) ParseQuickTimeText();
            } else if (code == Box("tx3g")) {
                if (WholeBox()) ParseTx3g();
            } else if (code == Box("tmcd")) {
                if (WholeBox()) ParseTimeCodeEntry();
            } else {
                ParseStsdEntry();
            }
        }
        return;
    }
    if (p5 == Box("stbl") && p6 == Box("stsd") && d >= 8) DispatchSampleEntryChild();
}

// ---- Top-level boxes ----

void File_Mpeg4::ParseFtyp() {
    // Once something has filled the General stream a further file type box is passed over, so the
    // first description stands.
    if (CountStreamsOrFields(Stream_General, kAll) != 0) {
        SkipRest();
        return;
    }
    uint32_t major = 0;
    ReadUInt32BE(major);
    SkipBytes(4);
    bool casio = major == Box("caqv");
    // The compatible brands fill the rest of the box, four bytes each: 16 bytes of content are the
    // major brand, the version and two more brands. One to three stray bytes fall to SkipRest.
    while (IsElementIntact() && BytesLeft() >= 4) {
        uint32_t brand = 0;
        ReadUInt32BE(brand);
        casio = casio || brand == Box("caqv");
    }
    SkipRest();
    if (!IsElementIntact()) return;
    MarkAccepted();
    FillFieldByName(Stream_General, 0, "Format", u"MPEG-4");
    if (casio) FillFieldByName(Stream_General, 0, "Encoded_Application", u"Casio Digital Camera");
    WideText brand;
    brand.AssignFourCc(major);
    FillBrandFields(brand);
    // A JPEG 2000 image file (JP2, or JPX with its extensions) is one before its codestream is
    // read, also when it has none at the top (JPX fragment tables) or is cut short; Motion
    // JPEG 2000 ("mjp2", "mj2s") stays a movie with JPEG 2000 tracks.
    if (Jp2Signature && (major == Box("jp2 ") || major == Box("jpx ")))
        FillFieldByName(Stream_General, 0, "Format", u"JPEG 2000", true);
}

// ParseFtyp later reads Jp2Signature to tell an image file from a movie, so this box has to come
// before the file type box.
void File_Mpeg4::ParseJp2Signature() {
    // The first box of the file, four fixed bytes that a text transfer would have changed.
    uint32_t signature = 0;
    ReadUInt32BE(signature);
    if (IsElementIntact() && BytesLeft() == 0 && signature == 0x0D0A870A && BoxFileOffset() == 0)
        Jp2Signature = true;
    SkipRest();
}

// The codec fields are filled first, then the same brand is looked up again for a format name; the
// replacement applies only when that gives nothing.
void File_Mpeg4::FillBrandFields(const WideText& brand) {
    FillCodecIdFields(*this, brand, Stream_General, 0, 1);
    // A brand the table does not know (CMAF, DASH, AVIF...) is still an MPEG-4 file; CodecID
    // keeps the brand.
    if (LibraryConfig::Instance().LookupCodecId(Stream_General, 1, brand, 1).empty())
        FillFieldByName(Stream_General, 0, "Format", u"MPEG-4", true);
}

void File_Mpeg4::ParseMdat() {
    if (!StatusBits[IsAccepted]) {
        MarkAccepted();
        FillFieldByName(Stream_General, 0, "Format", u"QuickTime");
    }
    // Both offsets include the box header. For an mdat from 32 to 1032 in a file of 1500 bytes,
    // HeaderSize is 32, DataSize 1000 and FooterSize 468.
    const uint64_t start = BoxFileOffset();
    const uint64_t end = ElementStack[ElementDepth].EndOffset;
    // An empty HeaderSize marks the first mdat; later ones leave these fields alone. The movie
    // counts as streamable if moov was met before it.
    if (GetFieldByName(Stream_General, 0, "HeaderSize").empty()) {
        WideText v;
        FillFieldByName(Stream_General, 0, "HeaderSize", v.AssignUInt64(start));
        FillFieldByName(Stream_General, 0, "DataSize", v.AssignUInt64(end - start));
        if (TotalFileSize != kAll && TotalFileSize >= end)
            FillFieldByName(Stream_General, 0, "FooterSize", v.AssignUInt64(TotalFileSize - end));
        FillFieldByName(Stream_General, 0, "IsStreamable", MoovOffset != kAll ? u"Yes" : u"No");
    }
    if (FirstMdatOffset == kAll) {
        // The media data is read once the whole structure is known: the end of the file
        // brings the parser back (ShouldRestoreSavedPath).
        --ElementDepth;
        // The saved path must point at the start of this box as seen from its parent, so that
        // restoring it reads the header again. Depth and cursor are put back straight after, for
        // the current pass still has to skip the box.
        BufferCursor -= HeaderLength;
        SaveElementPath();
        BufferCursor += HeaderLength;
        ++ElementDepth;
        FirstMdatOffset = start;
    }
    SkipRest();
}

void File_Mpeg4::ParseMoov() {
    if (!StatusBits[IsAccepted]) {
        MarkAccepted();
        FillFieldByName(Stream_General, 0, "Format", u"QuickTime");
    }
    // A second moov is ignored, as is any that comes after the chunk map was built. The exception
    // is the moov inside a compressed header, which is met while the outer one has already set
    // MoovOffset.
    if (ChunkMapBuilt || (MoovOffset != kAll && !InCompressedHeader)) {
        SkipRest();
        return;
    }
    // Only the outer box has a real place in the file; ParseMdat uses this offset for
    // IsStreamable.
    if (!InCompressedHeader) MoovOffset = BoxFileOffset();
    DescendIntoElement = true;
}

void File_Mpeg4::ParseCdat() {
    // The two caption boxes carry no track id, so 1 and 2 serve as keys and keep their parsers
    // apart.
    const uint32_t key = CurrentElementCode == Box("cdat") ? 1 : 2;
    if (!StatusBits[IsAccepted]) {
        MarkAccepted();
        FillFieldByName(Stream_General, 0, "Format", u"Final Cut EIA-608", true);
    }
    Mpeg4Track& track = Tracks[key];
    // The parser is made once per key and fed from each later box of the same type, so its state
    // carries on across boxes.
    if (!HasTrackParser(track)) {
        track.Parser.reset(CreateParserByName(u"EIA-608"));
        StartSubParser(track.Parser.get(), TotalFileSize);
    }
    FeedElementToSubParser(TrackParser(key, track));
}

void File_Mpeg4::ParseMoovCtab() {
    SkipBytes(6);
    uint16_t size = 0;
    ReadUInt16BE(size);
    // The stored size is the index of the last entry, and an entry takes 8 bytes: 255 stands for
    // 256 entries, 2048 bytes. A table longer than the box is cut to what is left.
    SkipBytes((static_cast<uint64_t>(size) + 1) * 8 <= BytesLeft() ? (static_cast<uint64_t>(size) + 1) * 8 : BytesLeft());
}

void File_Mpeg4::ParseMoovIods() {
    uint8_t version = 0;
    ReadUInt8(version);
    SkipBytes(3);
    // Only version 0 is read as descriptors; anything else is passed over.
    if (version != 0 || !IsElementIntact()) {
        SkipRest();
        return;
    }
    ParseDescriptors();
}

// Hands the codestream to a local File_Jpeg and copies the resulting streams here.
// CodestreamDescribed is set at the end, so that later codestreams are skipped instead of adding a
// stream each.
void File_Mpeg4::ParseJp2c() {
    MarkAccepted();
    FillFieldByName(Stream_General, 0, "Format", u"JPEG 2000", true);
    FillFieldByName(Stream_General, 0, "Format_Profile", u"MPEG-4");
    if (CodestreamDescribed) {
        // A track of JP2 pictures (one per sample): the first one describes the track.
        SkipRest();
        FinishEarlyIfQuick();
        return;
    }
    // The picture of this box alone: a picture of a track (this parser nested) is a Video
    // stream, the picture of a file an Image.
    File_Jpeg jpeg;
    jpeg.TargetStreamKind = IsNestedParser ? Stream_Video : Stream_Image;
    // The order matters: start, feed, finish, then merge. The streams have to be merged before the
    // function returns, because the parser is destroyed with it.
    StartSubParser(&jpeg, TotalFileSize);
    FeedElementToSubParser(&jpeg);
    FinishSubParserAtEnd(&jpeg);
    MergeAllStreams(&jpeg);
    // The waiting colour space belongs to the picture just merged, the last of its kind. The test
    // for 0 also keeps the index below from wrapping.
    const uint64_t pictures = CountStreamsOrFields(jpeg.TargetStreamKind, kNone);
    if (!PendingColorSpace.empty() && pictures != 0)
        FillFieldByName(jpeg.TargetStreamKind, pictures - 1, "ColorSpace", PendingColorSpace);
    PendingColorSpace.clear();
    CodestreamDescribed = true;
    // The samples of a track are JP2 pictures alike: the first one describes the track (the
    // later ones would only repeat their header fields).
    if (IsNestedParser) MarkFinished();
    else FinishEarlyIfQuick();
}

void File_Mpeg4::ParseJp2hColr() {
    uint8_t method = 0;
    ReadUInt8(method);
    SkipBytes(2);
    // Only method 1, a numbered colour space, is read. Other methods do not store that number
    // here.
    if (method != 1) {
        SkipRest();
        return;
    }
    uint32_t space = 0;
    ReadUInt32BE(space);
    // The numbers 16, 17 and 18 have names; any other gives an empty text.
    const char16_t* text = space == 16 ? u"RGB" : space == 17 ? u"Grey" : space == 18 ? u"YUV" : u"";
    if (!IsElementIntact()) return;
    // The header box of a file comes before the codestream that makes the picture's stream:
    // the colour space waits for it.
    if (CurrentStreamKind == Stream_Video || CurrentStreamKind == Stream_Image)
        FillFieldByName(CurrentStreamKind, CurrentStreamPos, "ColorSpace", text);
    else if (PendingColorSpace.empty())
        PendingColorSpace = text;
}

// ---- Movie, track and media headers ----

void File_Mpeg4::ParseMvhd() {
    uint8_t version = 0;
    ReadUInt8(version);
    SkipBytes(3);
    uint64_t created = 0, modified = 0, duration = 0;
    uint32_t c32 = 0, m32 = 0;
    if (version == 1) {
        ReadUInt64BE(created);
        ReadUInt64BE(modified);
    } else {
        ReadUInt32BE(c32);
        ReadUInt32BE(m32);
        created = c32;
        modified = m32;
    }
    ReadUInt32BE(MovieTimeScale);
    if (version == 1) {
        ReadUInt64BE(duration);
    } else {
        uint32_t d32 = 0;
        ReadUInt32BE(d32);
    }
    SkipRest();
    if (!IsElementIntact()) return;
    FillFieldByName(CurrentStreamKind, CurrentStreamPos, "Encoded_Date", DateText(created));
    FillFieldByName(CurrentStreamKind, CurrentStreamPos, "Tagged_Date", DateText(modified));
}

// Clears what the previous track left behind, since the aspect ratio and rotation are shared
// members that ParseTkhd fills. The stream kind stays Stream_None until a handler or media header
// box tells it.
void File_Mpeg4::ParseTrak() {
    if (!IsElementIntact()) {
        DescendIntoElement = true;
        return;
    }
    ResetCurrentStream();
    // Until the track header gives the real id, CurrentTrack works on a placeholder record under
    // kNoTrack.
    CurrentTrackId = kNoTrack;
    TkhdWidth = TkhdHeight = TkhdDisplayAspectRatio = TkhdRotation = 0;
    AddStream(Stream_None);
    // A record made before this track's header is the last one (its id is the largest).
    if (!Tracks.empty() && Tracks.rbegin()->first == kNoTrack) EraseTrack(kNoTrack);
    DescendIntoElement = true;
}

void File_Mpeg4::ParseTkhd() {
    uint8_t version = 0;
    ReadUInt8(version);
    SkipBytes(3);
    uint64_t created = 0, modified = 0, duration = 0;
    uint32_t id = 0;
    if (version == 1) {
        ReadUInt64BE(created);
        ReadUInt64BE(modified);
        ReadUInt32BE(id);
        SkipBytes(4);
        ReadUInt64BE(duration);
    } else {
        uint32_t c = 0, m = 0, d = 0;
        ReadUInt32BE(c);
        ReadUInt32BE(m);
        ReadUInt32BE(id);
        SkipBytes(4);
        ReadUInt32BE(d);
        created = c;
        modified = m;
        // All ones in a 32-bit field means unknown. It has to be caught here, as after widening it
        // would look like a very long duration.
        duration = d == 0xFFFFFFFF ? 0 : d;
    }
    if (duration == ~static_cast<uint64_t>(0)) duration = 0;  // unknown
    SkipBytes(16);
    // Of the matrix (a b u / c d v / x y w), the scale and rotation terms a, b and d. Each is
    // a signed 16.16 number: the word over 65536 is exact in a double, as a fixed-point read
    // of 16 integer bits makes it (0 when the box is short).
    const auto fixed16 = [this](float& out) {
        uint32_t raw = 0;
        ReadUInt32BE(raw);
        out = static_cast<float>(static_cast<int32_t>(raw) / 65536.0);
    };
    float a = 0, b = 0, dd = 0;
    fixed16(a);
    fixed16(b);
    SkipBytes(8);  // u, c
    fixed16(dd);
    SkipBytes(16);  // v, x, y, w
    fixed16(TkhdWidth);
    fixed16(TkhdHeight);
    CurrentTrackId = id;
    if (!IsElementIntact()) return;

    // Boxes that came before this header wrote to the placeholder, which can only be the last
    // record of the map. Its content moves to the real id, and EraseTrack then drops it along with
    // any kept pointer.
    auto placeholder = !Tracks.empty() && Tracks.rbegin()->first == kNoTrack ? std::prev(Tracks.end()) : Tracks.end();
    if (placeholder != Tracks.end() && id != kNoTrack) {
        Tracks[id] = std::move(placeholder->second);
        EraseTrack(kNoTrack);
    }
    if (MovieTimeScale != 0) {
        // A duration of 90000 at 600 units per second gives 150000 milliseconds.
        FillDuration(CurrentStreamKind, CurrentStreamPos,
                     static_cast<int64_t>(RoundHalfUp(static_cast<double>(duration) * 1000.0 / MovieTimeScale)), false);
    }
    // No date (0 in most tracks) is no fill: the empty text would wait for the stream in vain.
    const WideText createdText = DateText(created), modifiedText = DateText(modified);
    if (!createdText.empty()) FillFieldByName(CurrentStreamKind, CurrentStreamPos, "Encoded_Date", createdText);
    if (!modifiedText.empty()) FillFieldByName(CurrentStreamKind, CurrentStreamPos, "Tagged_Date", modifiedText);
    WideText idText;
    FillFieldByName(CurrentStreamKind, CurrentStreamPos, "ID", idText.AssignUInt32(id), true);
    CurrentTrack().TkhdDuration = duration;
    // Matrix scale and size together give the shape: with a = 1.5, d = 1 and 640 by 480 the ratio
    // is 960 / 480 = 2. A zero height or d leaves the 0 set by ParseTrak.
    if (dd * TkhdHeight != 0) TkhdDisplayAspectRatio = (a * TkhdWidth) / (dd * TkhdHeight);
    // An upright picture (a = 1, b = 0) gives 0, and a = 0, b = 1 about 90 degrees. With b = -1
    // the result is about -90, which the next step turns into about 270.
    TkhdRotation = static_cast<float>(std::atan2(b, a) * 180 / 3.14159);
    if (TkhdRotation < 0) TkhdRotation += 360;
}

void File_Mpeg4::ParseTrefTmcd() {
    uint32_t id = 0;
    ReadUInt32BE(id);
    SkipRest();
    // Only the first referenced id is kept; any others in the box were skipped.
    if (IsElementIntact()) CurrentTrack().TimeCodeTrackId = id;
}

void File_Mpeg4::ParseElst() {
    SkipBytes(4);
    uint32_t count = 0;
    ReadUInt32BE(count);
    Mpeg4Track& track = CurrentTrack();
    // Only the entries the box holds are read, whatever the count says.
    const uint64_t n = std::min<uint64_t>(count, BytesLeft() / 12);
    for (uint64_t i = 0; i < n; ++i) {
        Mpeg4EditEntry e;
        ReadUInt32BE(e.SegmentDuration);
        ReadUInt32BE(e.MediaTime);
        ReadUInt32BE(e.MediaRate);
        track.EditList.push_back(e);
    }
    SkipRest();
}

void File_Mpeg4::ParseMdhd() {
    uint8_t version = 0;
    ReadUInt8(version);
    SkipBytes(3);
    // Creation and modification times, two of 8 or two of 4 bytes.
    SkipBytes(version == 1 ? 16 : 8);
    uint32_t scale = 0;
    ReadUInt32BE(scale);
    uint64_t duration = 0;
    if (version == 1) {
        ReadUInt64BE(duration);
    } else {
        uint32_t d = 0;
        ReadUInt32BE(d);
        duration = d == 0xFFFFFFFF ? 0 : d;
    }
    if (duration == ~static_cast<uint64_t>(0)) duration = 0;  // unknown: the samples tell
    uint16_t language = 0;
    ReadUInt16BE(language);
    SkipBytes(2);
    if (!IsElementIntact()) return;
    const WideText languageText = DecodeMdhdLanguage(language);
    if (!languageText.empty()) FillFieldByName(CurrentStreamKind, CurrentStreamPos, "Language", languageText);
    Mpeg4Track& track = CurrentTrack();
    track.MediaDuration = duration;
    track.MediaTimeScale = scale;
    const double d = static_cast<double>(track.TkhdDuration), m = static_cast<double>(duration);
    // Takes both durations as the same number when they differ by about two percent at most. That
    // is suspicious only if the two time scales differ, hence the tests on scale.
    if (duration != 0 && d * 1.01 >= m * 0.99 && m * 1.01 >= d * 0.99 && scale != 0 && scale != MovieTimeScale &&
        MovieTimeScale != 0) {
        // The track header's duration was written in media units.
        track.TkhdDuration = RoundHalfUp(d / (static_cast<double>(scale) / MovieTimeScale));
        ClearFieldByName(CurrentStreamKind, CurrentStreamPos, "Duration_Source");
        FillDuration(CurrentStreamKind, CurrentStreamPos,
                     static_cast<int64_t>(RoundHalfUp(static_cast<double>(track.TkhdDuration) * 1000.0 / MovieTimeScale)),
                     true);
    }
}

// Serves the hdlr box of mdia and the one inside minf alike. A handler type the switch does not
// list leaves the stream kind as it is, so the second box does not undo the first.
void File_Mpeg4::ParseMediaHdlr() {
    SkipBytes(8);
    uint32_t handler = 0, manufacturer = 0;
    ReadUInt32BE(handler);
    ReadUInt32BE(manufacturer);
    SkipBytes(8);
    WideText name;
    const uint64_t left = BytesLeft();
    if (left != 0 && IsElementIntact()) {
        const uint8_t* p = BufferData + BufferCursor + ElementCursor;
        std::string bytes;
        // A first byte that counts exactly the bytes after it marks a counted string: 5 with 6
        // bytes left. Otherwise the bytes are taken as UTF-8 up to the first zero, and as local
        // text if that gives nothing.
        if (static_cast<uint64_t>(p[0]) + 1 == left) {
            bytes.assign(reinterpret_cast<const char*>(p + 1), p[0]);
            name.AssignLocal(bytes.c_str());
        } else {
            bytes.assign(reinterpret_cast<const char*>(p), left);
            name.AssignUtf8(bytes.c_str());
            if (name.empty()) name.AssignLocal(bytes.c_str());
        }
        SkipRest();
        // Names such as "VideoHandler" only tell the kind of track and would make a useless title.
        if (name.find(u"Handler") != WideText::npos || name.find(u"vide") != WideText::npos ||
            name.find(u"soun") != WideText::npos) {
            name.clear();
        }
    }
    if (!IsElementIntact()) return;
    if (!name.empty()) FillFieldByName(CurrentStreamKind, CurrentStreamPos, "Title", name);
    switch (handler) {
        case Box("vide"):
            // A stream is added only when the current one is not of this kind already, so a
            // repeated box does not create a second.
            if (CurrentStreamKind != Stream_Video) AddStream(Stream_Video);
            break;
        case Box("soun"):
            if (CurrentStreamKind != Stream_Audio) AddStream(Stream_Audio);
            break;
        case Box("text"):
        case Box("sbtl"):
        case Box("clcp"):
            if (CurrentStreamKind != Stream_Text) {
                AddStream(Stream_Text);
                if (handler == Box("sbtl")) FillFieldByName(Stream_Text, CurrentStreamPos, "MuxingMode", u"sbtl");
            }
            break;
        case Box("subp"):
            if (CurrentStreamKind != Stream_Text) {
                AddStream(Stream_Text);
                FillCodecIdFields(*this, WideText(u"subp"), Stream_Text, CurrentStreamPos, 1);
                FillFieldByName(Stream_Text, CurrentStreamPos, "Codec", u"subp");
            }
            break;
        case Box("MPEG"):
            MdatParsingNeeded = true;
            break;
        default:
            break;
    }
    if (manufacturer != 0) {
        // Zero means none seen so far, and 0xFFFFFFFF that the tracks disagree. Once there it
        // stays, as a further differing value sets it again.
        if (HandlerManufacturer == 0) HandlerManufacturer = manufacturer;
        else if (HandlerManufacturer != manufacturer) HandlerManufacturer = 0xFFFFFFFF;
    }
    Mpeg4Track& track = CurrentTrack();
    track.Kind = CurrentStreamKind;
    // Ties the track record to its stream; kAll says that the track has none yet.
    track.StreamPos = CurrentStreamKind == Stream_None ? kAll : CurrentStreamPos;
}

// Creates the stream for a time code track and links the record to it, so that the boxes read
// afterwards find both.
void File_Mpeg4::ParseGmhdTmcd() {
    AddStream(Stream_Menu);
    FillFieldByName(Stream_Menu, CurrentStreamPos, "Format", u"TimeCode");
    Mpeg4Track& track = CurrentTrack();
    track.Kind = Stream_Menu;
    track.StreamPos = CurrentStreamPos;
}

void File_Mpeg4::ParseVmhd() {
    SkipBytes(12);
    // The handler box has usually made the video stream already; this steps in only when it did
    // not.
    if (!IsElementIntact() || CurrentStreamKind == Stream_Video) return;
    AddStream(Stream_Video);
    Mpeg4Track& track = CurrentTrack();
    track.Kind = Stream_Video;
    track.StreamPos = CurrentStreamPos;
}

void File_Mpeg4::ParseSmhd() {
    SkipBytes(8);
    if (!IsElementIntact() || CurrentStreamKind == Stream_Audio) return;
    AddStream(Stream_Audio);
}

void File_Mpeg4::ParseCodeRua() {
    SkipBytes(12);
    std::string text;
    ReadByteString(BytesLeft(), text);
    // The string may contain bytes after its terminating zero, and only the part before it is the
    // name.
    text = text.substr(0, std::strlen(text.c_str()));
    if (!IsElementIntact()) return;
    CurrentTrack().FileName.AssignLocal(text.c_str());
}

// Takes the name of an external media file from a Macintosh alias record: a fixed part with the
// file name, then tagged fields, of which tag 0 gives the directory.
void File_Mpeg4::ParseDrefAlis() {
    uint32_t flags = 0;
    ReadUInt32BE(flags);
    if (flags & 1) {
        SkipRest();  // the media is in this file
        return;
    }
    const uint64_t recordStart = ElementCursor;
    SkipBytes(4);
    uint16_t size = 0, version = 0;
    ReadUInt16BE(size);
    ReadUInt16BE(version);
    if (version != 2) {
        SkipRest();
        return;
    }
    // The record's own size limits the tag loop, and the box's end limits it again should that
    // size be too large.
    const uint64_t recordEnd = std::min<uint64_t>(recordStart + size, ElementLength);
    SkipBytes(2);
    uint8_t volumeLength = 0;
    ReadUInt8(volumeLength);
    SkipBytes(std::min<uint64_t>(27, BytesLeft()));
    SkipBytes(12);
    uint8_t nameLength = 0;
    ReadUInt8(nameLength);
    // The name field is read as 99 bytes behind its length byte: the name first, then the
    // remainder skipped, so a name of 9 leaves 90. The cap keeps that remainder from going
    // negative.
    if (nameLength > 99) nameLength = 99;
    std::string fileName;
    ReadByteString(std::min<uint64_t>(nameLength, BytesLeft()), fileName);
    const uint64_t rest = nameLength < 99 ? 99 - nameLength : 0;
    SkipBytes(std::min<uint64_t>(rest, BytesLeft()));
    std::string directory;
    // Each field needs 4 bytes for tag and length, so the loop stops when fewer remain before the
    // record's end. Tag -1 closes the list earlier.
    while (IsElementIntact() && ElementCursor + 4 <= recordEnd) {
        uint16_t tagBits = 0, length = 0;
        ReadUInt16BE(tagBits);
        ReadUInt16BE(length);
        const int16_t tag = static_cast<int16_t>(tagBits);
        if (tag == -1) break;
        // Field data is padded to an even length: 5 bytes occupy 6. For tag 0 the padding is
        // skipped separately, so that it does not end up in the directory name.
        const uint64_t take = std::min<uint64_t>(length + (length & 1), BytesLeft());
        if (tag == 0) {
            ReadByteString(std::min<uint64_t>(length, take), directory);
            SkipBytes(take - std::min<uint64_t>(length, take));
        } else {
            SkipBytes(take);
        }
    }
    SkipRest();
    if (!IsElementIntact()) return;
    Mpeg4Track& track = CurrentTrack();
    // A name already found, for instance by ParseCodeRua, takes precedence.
    if (!track.FileName.empty()) return;
    // Directory "Clips" and file "a.mov" become "Clips\a.mov"; without a directory the file name
    // stands alone. The result is then cut at its first zero byte.
    std::string whole = directory.empty() ? fileName : directory + "\\" + fileName;
    whole = whole.substr(0, std::strlen(whole.c_str()));
    track.FileName.AssignLocal(whole.c_str());
}

// ---- Names ----

WideText NameMpeg4Vendor(uint32_t fourCc) {
    switch (fourCc) {
        case Box("3IVX"): return WideText(u"3ivX");
        case Box("appl"): return WideText(u"Apple QuickTime");
        case Box("niko"): return WideText(u"Nikon");
        case Box("olym"): return WideText(u"Olympus");
        case Box("omne"): return WideText(u"Omneon");
        // An unknown vendor is shown by its four characters instead of being dropped.
        default: {
            WideText t;
            t.AssignFourCc(fourCc);
            return t;
        }
    }
}

WideText NameMacLanguage(uint16_t code) {
    switch (code) {
        case 0: return WideText(u"en");
        case 1: return WideText(u"fr");
        case 2: return WideText(u"de");
        case 6: return WideText(u"es");
        // A code without a name here is given as its number, so 11 becomes "11".
        default: {
            WideText t;
            t.AssignUInt32(code);
            return t;
        }
    }
}

WideText DecodeMdhdLanguage(uint16_t code) {
    // Both values mean that no language is stated; the empty text makes ParseMdhd leave the field
    // out.
    if (code == 0x7FFF || code == 0xFFFF) return WideText();
    // Small values are Macintosh language numbers. Packed letters, each from 1 to 26, always give
    // a value above this limit.
    if (code < 0x100) return NameMacLanguage(code);
    WideText t;
    // Three letters of five bits each, counted from 0x60. The code 0x15C7 splits into 5, 14 and 7,
    // which gives "eng".
    t.push_back(static_cast<char16_t>(((code >> 10) & 0x1F) + 0x60));
    t.push_back(static_cast<char16_t>(((code >> 5) & 0x1F) + 0x60));
    t.push_back(static_cast<char16_t>((code & 0x1F) + 0x60));
    return t;
}

}  // namespace LumoraLib
