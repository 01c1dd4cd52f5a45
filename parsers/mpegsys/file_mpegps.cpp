// File_MpegPs: synchronisation, the packet layer (pack, system and PES headers with their
// time stamps) and the routing of packet payloads to the elementary stream parsers.
#include "parsers/mpegsys/file_mpegps.h"

#include <algorithm>
#include <cstring>

#include "engine/parser_factory.h"
#include "parsers/audio/file_aac.h"
#include "parsers/audio/file_ac3.h"
#include "parsers/audio/file_aes3.h"
#include "parsers/audio/file_dts.h"
#include "parsers/audio/file_mpega.h"
#include "parsers/audio/file_pcm.h"
#include "parsers/mpeg4/file_mpeg4_descriptors.h"
#include "parsers/mpegsys/file_mpeg_psi.h"
#include "parsers/mpegsys/mpegts_multiplex.h"
#include "util/saturating.h"

namespace LumoraLib {

namespace {

// All bits set stands for "not known" in this code: a file size that cannot be told, a time stamp
// that was not read, a seek that was not granted. Sums with offsets therefore go through SatAdd,
// which stops at this value instead of wrapping round to a small one.
constexpr uint64_t kAll = ~static_cast<uint64_t>(0);
constexpr uint64_t kMiB = 1048576;

using WoxLib::SatAdd;

using WoxLib::WideText;

File__Analyze* ByName(const char16_t* name) { return ParserRegistry::CreateByName(WideText(name)); }

// The candidates, by registry name so that parsers built later join without a change here.
File__Analyze* NewMpegvParser() {
    // The registry may give back null, and the callers rely on that: they test each candidate
    // before they store it. The setting is made only on a real object.
    File__Analyze* parser = ByName(u"Mpegv");
    if (parser != nullptr) parser->NeverStopEarly = true;
    return parser;
}
File__Analyze* NewMpeg4vParser() { return ByName(u"Mpeg4v"); }
File__Analyze* NewAvcParser() { return ByName(u"Avc"); }
File__Analyze* NewVc1Parser() { return ByName(u"Vc1"); }
File__Analyze* NewDiracParser() { return ByName(u"Dirac"); }
File__Analyze* NewAvsVParser() { return ByName(u"AvsV"); }
File__Analyze* NewMpegaParser() {
    File__Analyze* parser = ByName(u"Mpega");
    // The cast yields null both for a missing parser and for one of another class registered under
    // this name, so the limit is set only where the field exists. The parser itself is returned in
    // either case.
    if (auto* mpega = dynamic_cast<File_Mpega*>(parser)) mpega->FramesToParse = 1;
    return parser;
}
File__Analyze* NewAacParser(AacMode mode) {
    File__Analyze* parser = ByName(u"Aac");
    if (auto* aac = dynamic_cast<File_Aac*>(parser)) aac->Mode = mode;
    return parser;
}
File__Analyze* NewAc3Parser() {
    File__Analyze* parser = ByName(u"Ac3");
    if (auto* ac3 = dynamic_cast<File_Ac3*>(parser)) ac3->FramesToParse = 2;
    return parser;
}
File__Analyze* NewDtsParser() {
    File__Analyze* parser = ByName(u"Dts");
    if (auto* dts = dynamic_cast<File_Dts*>(parser)) dts->FramesToParse = 2;
    return parser;
}
File__Analyze* NewPcmParser(uint8_t tsStreamType) {
    File__Analyze* parser = ByName(u"Pcm");
    if (auto* pcm = dynamic_cast<File_Pcm*>(parser)) {
        pcm->AcceptOnFirstChunk = false;
        // The label follows the transport stream type: 0x80 gives M2TS, 0x83 gives EVOB, and
        // everything else, 0 included, gives VOB.
        pcm->Codec = tsStreamType == 0x80 ? u"M2TS" : tsStreamType == 0x83 ? u"EVOB" : u"VOB";
    }
    return parser;
}
File__Analyze* NewRleParser() { return ByName(u"Rle"); }

// Ids whose packets carry no PES header after PES_packet_length.
bool HasPesHeader(uint8_t id) {
    // For these ids the payload begins right after the six bytes of start code and length, so
    // ReadPesLength leaves its cursor at 6 and calls neither header reader.
    switch (id) {
        case 0xBB: case 0xBC: case 0xBE: case 0xBF: case 0xF0: case 0xF1: case 0xF2: case 0xF8: case 0xFF:
            return false;
        default:
            return true;
    }
}

// Ids whose headers never hold a time stamp worth reading in a skipped packet.
bool NeverTimed(uint8_t id) {
    // SkipUnwantedPackets asks this before it looks for time stamp flags. For these ids the bytes
    // at that place are not PES flags, and taking them as such would stop the skip at packets that
    // nobody wants.
    return (id >= 0xB9 && id <= 0xBC) || id == 0xBE || id == 0xBF || (id >= 0xF0 && id <= 0xF2) || id == 0xF8 ||
           id == 0xFF;
}

// Reads three bytes without a check, so the caller must have made sure that they are there.
bool IsPrefix(const uint8_t* d) { return d[0] == 0 && d[1] == 0 && d[2] == 1; }

// A 33-bit time stamp of 5 bytes; false when a marker bit is wrong.
bool ReadTimeStamp(const uint8_t* b, uint64_t& value) {
    // The 33 bits are spread as 3, 8, 7, 8 and 7 bits, with a marker bit closing the first, third
    // and fifth byte. Bytes 21 00 05 BF 21 give 65536 + 24448 + 16 = 90000, which is one second at
    // 90 kHz. On failure the value is left untouched.
    if ((b[0] & 0x01) == 0 || (b[2] & 0x01) == 0 || (b[4] & 0x01) == 0) return false;
    value = (static_cast<uint64_t>(b[0] & 0x0E) << 29) | (static_cast<uint64_t>(b[1]) << 22) |
            (static_cast<uint64_t>(b[2] & 0xFE) << 14) | (static_cast<uint64_t>(b[3]) << 7) | (b[4] >> 1);
    return true;
}

}  // namespace

// ---- Construction ----

File_MpegPs::File_MpegPs() {
    ParserLabel = u"MpegPs";
    StreamIdPath.Widths[0] = 2;
    StreamIdPath.ParserIds[0] = 2;
    NeedsSync = true;
    // ConcludeBufferPass reads this as the offset by which a top-level parser must have been
    // accepted.
    SyncGiveUpOffset = 0x10000;
    SyncSearchLimit = kAll;
    TrustScale = 2;
}

File_MpegPs::~File_MpegPs() = default;

// The object is handed out as a bare pointer, so whoever receives it has to delete it.
File__Analyze* CreateFileMpegPs() { return new File_MpegPs(); }

// ---- Shared helpers ----

uint64_t File_MpegPs::ScanToSystemStartCode(const uint8_t* d, uint64_t length, uint64_t from, bool& found) {
    // Returns the offset of the next start code with id 0xB9 or higher. Lower ids, such as the
    // start codes inside a video stream, are passed over. When none is found the result is the
    // first byte worth keeping: for ten bytes that end in 47 00 00 it is 8, so the two zeros are
    // seen again with the next data. Null data gives the length, and a start beyond the end is
    // clipped.
    found = false;
    if (d == nullptr) return length;
    uint64_t c = from < length ? from : length;
    // Every start code holds a 01 byte two places after its first byte: the library's byte
    // search finds those candidates far faster than a walk through the payload.
    while (length - c >= 4) {
        // The last byte is left out of the search because a 01 there has no id byte behind it yet.
        // Such a cut start code is dealt with after the loop.
        const void* one = std::memchr(d + c + 2, 1, length - c - 3);
        if (one == nullptr) {
            c = length - 3;
            break;
        }
        const uint64_t candidate = static_cast<uint64_t>(static_cast<const uint8_t*>(one) - d) - 2;
        if (d[candidate] == 0 && d[candidate + 1] == 0 && d[candidate + 3] >= 0xB9) {
            found = true;
            return candidate;
        }
        // The next search begins at candidate + 3, just behind the 01 that was rejected, so the
        // same byte cannot be found twice and the loop moves on each time.
        c = candidate + 1;
    }
    // Keep only what may begin a start code cut by the end of the data.
    if (length - c == 3 && !IsPrefix(d + c)) ++c;
    if (length - c == 2 && !(d[c] == 0 && d[c + 1] == 0)) ++c;
    if (length - c == 1 && d[c] != 0) ++c;
    return c;
}

uint64_t File_MpegPs::UnwrapTimeStamp(uint64_t value, uint64_t last) {
    constexpr uint64_t kHalf = 0x100000000ULL;
    // A value that is only a little lower than the last one is returned as it is, since time
    // stamps may run backwards between packets when frames are reordered. A gap of exactly 2^32
    // still counts as such a step.
    if (last == kNone || value >= last || last - value <= kHalf) return value;
    // A value more than 2^32 below the last one wrapped: as many wraps as bring it back
    // within 2^32 of it, computed at once (a loop would run once per wrap).
    const uint64_t behind = last - value - kHalf;
    // Rounds up. With value 100 and last 2^32 + 101, behind is 1 and wraps is 1, so the result is
    // 100 + kTimeStampWrap.
    const uint64_t wraps = (behind + kTimeStampWrap - 1) / kTimeStampWrap;
    // Adding the wraps must not overflow 64 bits. Where it would, the raw value is returned.
    if (wraps > (kAll - value) / kTimeStampWrap) return value;
    return value + wraps * kTimeStampWrap;
}

// An end below the start is read as one wrap between the two: start 1000 and end 400 give
// kTimeStampWrap - 600. If one wrap is not enough, or either end is unknown, the answer is kNone
// and not a huge unsigned difference.
uint64_t File_MpegPs::TimeStampSpan(uint64_t start, uint64_t end) {
    if (start == kNone || end == kNone) return kNone;
    if (end < start && end <= kAll - kTimeStampWrap) end += kTimeStampWrap;
    if (end < start) return kNone;
    return end - start;
}

// ---- Synchronisation ----

bool File_MpegPs::FindSync() {
    if (BufferData == nullptr || BufferCursor > BufferLength) return false;
    bool found = false;
    BufferCursor = ScanToSystemStartCode(BufferData, BufferLength, BufferCursor, found);
    // The scan leaves three or more bytes in two cases: it stands on a complete start code, or on
    // a bare 00 00 01 whose id byte is still to come. Anything shorter means that more data is
    // needed. The cursor has moved past the garbage in both cases.
    return BufferLength - BufferCursor >= 3;
}

bool File_MpegPs::ConfirmSync() {
    if (BufferData == nullptr || BufferCursor > BufferLength) return false;
    const uint8_t* d = BufferData;
    // Two kinds of stuffing are stepped over: FF bytes, then surplus zeros. The zero loop stops
    // while two zeros are left before the 01, so 00 00 00 00 01 BA moves the cursor by two and not
    // into the start code. A false result asks for more data. True with SyncFound cleared asks for
    // a new search, and true otherwise means that a packet is ready.
    uint64_t c = BufferCursor;
    while (c < BufferLength && d[c] == 0xFF) ++c;
    while (BufferLength - c >= 4 && d[c] == 0 && d[c + 1] == 0 && d[c + 2] == 0) ++c;
    BufferCursor = c;
    if (BufferLength - c < 3) return false;
    if (!IsPrefix(d + c)) {
        SyncFound = false;
        return true;
    }
    // The tables are filled by InitAfterFirstSync. Before that there is no record that could say
    // which packets are unwanted, and indexing the empty table would be out of bounds.
    if (Streams.empty()) return true;
    return SkipUnwantedPackets();
}

bool File_MpegPs::SkipUnwantedPackets() {
    // Walks over whole packets whose payload no parser wants, without opening an element for each
    // one. It stops at the first packet that must be read, either for its payload or because its
    // header may carry an end time stamp. Both lambdas store the local cursor, so packets already
    // skipped are not visited again.
    const uint8_t* d = BufferData;
    const uint64_t length = BufferLength;
    uint64_t c = BufferCursor;
    // Every skip stays inside the buffer: a packet that ends beyond it is waited for
    // (BufferCursor stays on its start code), so nothing is skipped that was not received.
    auto wait = [&]() {
        BufferCursor = c;
        return false;
    };
    auto parse = [&]() {
        BufferCursor = c;
        return true;
    };
    while (length - c >= 4) {
        if (!IsPrefix(d + c)) break;
        const uint8_t id = d[c + 3];
        const MpegPsStream& record = Streams[id];
        if (record.SearchingPayload) {
            if (id == 0xBD && PrivateSubIdReliable) {
                // The sub-stream id byte must be here before the packet is read.
                if (length - c < 10) return wait();
                // The sub-stream id follows the nine fixed bytes and the optional header, whose
                // size is at offset 8. With a size of 5 the id is at offset 14, so 15 bytes must
                // be there.
                if (length - c < 10 + static_cast<uint64_t>(d[c + 8])) return wait();
            }
            return parse();
        }
        if (record.SearchingTimeStampEnd && !NeverTimed(id)) {
            if (MpegVersion == 1) {
                // At most 16 stuffing bytes are passed over before the deciding byte. A value of
                // 0x0F or less there means that no buffer size field and no time stamp follows, so
                // the packet can be skipped by its length.
                uint64_t k = c + 6;
                while (k < length && d[k] == 0xFF && k - c < 6 + 16) ++k;
                if (k >= length) return wait();
                if (d[k] > 0x0F) return parse();
            } else {
                if (length - c < 8) return wait();
                // The two top bits of this byte tell whether a PTS or DTS is present. Any value
                // above 0x3F has at least one of them set, and then the header must be read even
                // though the payload is dropped.
                if (d[c + 7] > 0x3F) return parse();
            }
        }
        if (id != 0xB9 && id != 0xBA) {
            if (length - c < 6) return wait();
            const uint64_t packet = 6 + ((static_cast<uint64_t>(d[c + 4]) << 8) | d[c + 5]);
            // A length field of 0 gives exactly 6 here and marks a packet without a stated end.
            // Jumping by 6 in that case would land in the middle of its payload.
            if (packet != 6) {
                if (packet > length - c) return wait();
                c += packet;
                while (c < length && d[c] == 0xFF) ++c;
                while (length - c >= 4 && d[c] == 0 && d[c + 1] == 0 && d[c + 2] == 0) ++c;
            } else {
                bool found = false;
                const uint64_t next = ScanToSystemStartCode(d, length, c + 6, found);
                // Its end is not here yet: the element loop follows it across buffers.
                if (!found) return parse();
                c = next;
            }
        } else {
            bool found = false;
            // The pack header and the end code have no length field, so their end is the next
            // start code. The scan starts behind their own four bytes so as not to find them
            // again.
            const uint64_t next = ScanToSystemStartCode(d, length, c + 4, found);
            if (!found) return parse();
            c = next;
        }
    }
    BufferCursor = c;
    // 0 to 3 bytes: kept for the next buffer, where they may complete a start code.
    if (length - c < 4) return false;
    // Garbage between packets.
    SyncFound = false;
    return true;
}

void File_MpegPs::InitAfterFirstSync() {
    PrivateSubId = 0;
    PrivateSubIdReliable = false;
    // kNotAnnounced differs from 0, so ConcludeBufferPass goes on scanning until the classes are
    // counted, or until the scan distance is used up.
    std::fill(std::begin(PendingCounters), std::end(PendingCounters), kNotAnnounced);
    PrivateSubHeaderLength = 0;
    ProgramMuxRate = 0;
    Streams.clear();
    PrivateStreams.clear();
    ExtensionStreams.clear();
    // The three tables have 256 records each because they are indexed directly with a byte from
    // the stream. Any id is then a valid index without a check.
    Streams.resize(256);
    PrivateStreams.resize(256);
    ExtensionStreams.resize(256);
    // At first only the pack header is wanted. ReadPackHeader turns on the other ids once it has
    // accepted the stream, so payloads that come before a valid pack header are skipped.
    Streams[0xBA].SearchingPayload = true;
    // This value serves for 0xFD packets until a PES header brings its own extension.
    // ReadExtensionStream treats 0x55 as a VC-1 stream if neither stream type nor format
    // identifier decides.
    StreamIdExtension = 0x55;

    // Only data whose very first bytes are a PES packet is taken as a bare PES stream. A packet
    // met further on, after a late synchronisation, does not count, since it may belong to a
    // program stream that was cut. Without a pack header to tell the version, MPEG-2 headers are
    // assumed.
    if (SatAdd(BufferFileOffset, BufferCursor) == 0 && BufferData != nullptr && BufferLength - BufferCursor >= 4 &&
        IsPrefix(BufferData + BufferCursor)) {
        const uint8_t id = BufferData[BufferCursor + 3];
        if ((id >= 0xC0 && id <= 0xEF) || id == 0xBD || id == 0xFA || id == 0xFD) {
            IsPesStream = true;
            MpegVersion = 2;
            Streams[id].SearchingPayload = true;
        }
    }
    if (IsPesStream) {
        // No pack header will come to turn these ids on, so payload and time stamps are enabled
        // here for all ids that may carry a stream.
        auto enable = [this](uint8_t id) {
            Streams[id].SearchingPayload = true;
            Streams[id].SearchingTimeStampStart = true;
            Streams[id].SearchingTimeStampEnd = true;
        };
        enable(0xBD);
        enable(0xBF);
        for (int id = 0xC0; id <= 0xEF; ++id) enable(static_cast<uint8_t>(id));
        enable(0xFA);
        enable(0xFD);
    }
}

void File_MpegPs::ConcludeBufferPass() {
    // Decides after each pass whether to go on, give up, or finish the first part of the file and
    // jump to its end. Once the parser is filled or finished there is nothing left to decide.
    if (StatusBits[IsFilled] || StatusBits[IsFinished]) return;
    // A top-level parser that found no pack header nor PES packet within the first 64 KiB
    // is not reading a program stream: other data (a raw DV file) is turned away at once
    // instead of being searched for start codes over the whole scan distance.
    // (A file that begins with a PES packet may need one whole packet more to be accepted.)
    if (!IsNestedParser && !StatusBits[IsAccepted]) {
        // A file that starts at once with a start code gets 65536 + 65541 = 131077 bytes, any
        // other gets 65536. The extra part is the six bytes of a packet start plus the largest
        // length its 16-bit field can hold.
        const uint64_t limit = SatAdd(SyncGiveUpOffset, FirstSyncOffset == 0 ? 6 + 0xFFFF : 0);
        if (SatAdd(BufferFileOffset, BufferLength) >= limit) {
            Reject();
            return;
        }
    }
    // Bytes in front of the first start code do not use up the scan distance. The comparison keeps
    // the subtraction from going below 0.
    const uint64_t parsed = BytesParsedTotal > BytesBeforeFirstSync ? BytesParsedTotal - BytesBeforeFirstSync : 0;
    if (parsed > ScanDistance) {
        if (!StatusBits[IsAccepted]) {
            Reject();
            return;
        }
        // Streams that were announced but did not show up within the distance are no longer waited
        // for. With all counters at 0 the code below goes on to mark the parser as filled.
        std::fill(std::begin(PendingCounters), std::end(PendingCounters), 0);
    }
    if (Streams.empty()) return;
    for (uint8_t counter : PendingCounters) {
        if (counter != 0) return;
    }
    if (!StatusBits[IsAccepted]) AcceptProgramStream();
    MarkFilled();
    // The jump is left out when the whole file is to be read, and when its size is unknown,
    // because the target is counted back from the end.
    if (NeverStopEarly || ParseSpeedSetting >= 1.0f || TotalFileSize == kAll) return;
    const uint64_t bufferEnd = SatAdd(BufferFileOffset, BufferLength);
    // The jump is made only if it saves reading. With 100 MiB in the file, a distance of 2 MiB and
    // 3 MiB read so far, 5 is below 100 and the target is 98 MiB. In a 4 MiB file the sum already
    // passes the end, and reading just continues.
    if (SatAdd(bufferEnd, ScanDistance) < TotalFileSize && TotalFileSize >= ScanDistance) {
        RequestSeek(TotalFileSize - ScanDistance);
        // The state is reset only if a seek target was really set. Otherwise reading goes on in
        // place, and a reset would lose the end time stamps and the rest of a pending packet.
        if (SeekTarget != kAll) {
            SyncFound = false;
            ResetAfterSeek();
        }
    }
}

bool File_MpegPs::HasEndTimeStamps() const {
    // Only streams that have a start time are held to account. One that never had a time stamp
    // does not block the answer, and with empty tables the result is true.
    for (const std::vector<MpegPsStream>* table : {&Streams, &PrivateStreams, &ExtensionStreams}) {
        for (const MpegPsStream& record : *table) {
            if (record.TimeStampStart.Pts.Value != kNone && record.TimeStampEnd.Pts.Value == kNone) return false;
            if (record.TimeStampStart.Dts.Value != kNone && record.TimeStampEnd.Dts.Value == kNone) return false;
        }
    }
    return true;
}

void File_MpegPs::ResetAfterSeek() {
    // After the jump the start times from the head of the file must stay, while the end times are
    // collected anew from the tail. Hence the start search is switched off, both here and in each
    // record, and only the end pairs are cleared.
    SearchingTimeStampStart = false;
    if (!Streams.empty()) {
        Streams[0xBB].SearchingPayload = false;
        for (int table = 0; table < 3; ++table) {
            MpegPsStream* records = Table(table);
            for (size_t k = 0; k < 256; ++k) {
                MpegPsStream& record = records[k];
                record.TimeStampEnd = MpegPsStream::TimeStampPair();
                record.SearchingTimeStampStart = false;
                for (auto& parser : record.Parsers) {
                    if (parser) parser->DropSyncAfterSeek();
                }
            }
        }
    }
    // The rest of a packet cut before the jump lies at the old position. If these were kept,
    // ParseBufferChunk would feed the first bytes at the new position to the wrong stream.
    UnboundedPacketPending = false;
    PendingPayloadBytes = 0;
}

// The work is in the side effect: streams for which an end time stamp was located get their
// payload search turned on again. The result is false on every path.
bool File_MpegPs::ShouldRestoreSavedPath() {
    if (!IsNestedParser && !Streams.empty() && ParseSpeedSetting < 1.0f) {
        for (int table = 0; table < 3; ++table) {
            MpegPsStream* records = Table(table);
            for (size_t k = 0; k < 256; ++k) {
                if (records[k].TimeStampEnd.Pts.FilePos != kNone || records[k].TimeStampEnd.Dts.FilePos != kNone) {
                    records[k].SearchingPayload = true;
                }
            }
        }
    }
    return false;
}

// Asks the parsers in table order and returns the first non-zero count. Parsers behind that one
// are not asked in this call. A result of 0 means that none had bytes to hand over.
uint64_t File_MpegPs::TakeDuplicateBytesAt(uint64_t outputIndex) {
    for (MpegPsStream& record : Streams) {
        for (auto& parser : record.Parsers) {
            if (!parser) continue;
            const uint64_t n = parser->TakeDuplicateBytesAt(outputIndex);
            if (n != 0) return n;
        }
    }
    return 0;
}

uint64_t File_MpegPs::TakeDuplicateBytesNamed(const WideText& target) {
    for (MpegPsStream& record : Streams) {
        for (auto& parser : record.Parsers) {
            if (!parser) continue;
            const uint64_t n = parser->TakeDuplicateBytesNamed(target);
            if (n != 0) return n;
        }
    }
    return 0;
}

// ---- Packets continued from an earlier buffer ----

void File_MpegPs::ParseBufferChunk() {
    // Feeds the rest of a packet whose header was read in an earlier buffer. At most one kind of
    // rest is handled per call, a counted one first. With nothing pending the method returns
    // before it touches the element stack.
    if (Streams.empty() || BufferData == nullptr || BufferCursor >= BufferLength) return;
    uint64_t n = 0;
    if (PendingPayloadBytes != 0) {
        // With 3000 bytes pending and 2048 in the buffer, 2048 are taken and 952 stay pending for
        // the next call.
        n = std::min<uint64_t>(PendingPayloadBytes, BufferLength - BufferCursor);
        PendingPayloadBytes -= static_cast<uint32_t>(n);
    } else if (UnboundedPacketPending) {
        bool found = false;
        const uint64_t end = ScanToSystemStartCode(BufferData, BufferLength, BufferCursor, found);
        n = end - BufferCursor;
        if (found) {
            // Without a start code the packet stays open, and n leaves out trailing bytes that may
            // begin one. At the end of the file nothing can follow them, so they are taken as
            // payload too.
            UnboundedPacketPending = false;
        } else if (SatAdd(BufferFileOffset, BufferLength) >= TotalFileSize) {
            n = BufferLength - BufferCursor;
            UnboundedPacketPending = false;
        }
    } else {
        return;
    }
    // The payload methods work with the current element, so this piece is dressed up as one, with
    // its cursor at 0 and no header. CurrentStreamId still holds the id of the packet that was
    // cut.
    PushElementLevel();
    ElementStack[ElementDepth].CompleteInBuffer = true;
    ElementStack[ElementDepth].CutByBufferEnd = false;
    ElementStack[ElementDepth].Distrusted = false;
    ElementCursor = 0;
    ElementLength = n;
    PacketFileOffset = SatAdd(BufferFileOffset, BufferCursor);
    if (n != 0) {
        // Tells the payload methods that these bytes begin in mid-packet: no sub-stream id is
        // looked for, no SL header is skipped, and no time stamp is taken from the carrier.
        InContinuation = true;
        RouteBody();
        InContinuation = false;
    }
    PopElementLevel();
    ElementStack[ElementDepth].CutByBufferEnd = false;
    // Set after the pop, so it applies to the outer level and reports the piece as consumed there.
    // It may be 0 when only a possible start of a start code was left.
    ElementCursor = n;
}

// ---- Packet layer ----

void File_MpegPs::ReadElementHeader() {
    PacketFileOffset = SatAdd(BufferFileOffset, BufferCursor);
    const uint64_t inBuffer = BufferData != nullptr && BufferCursor < BufferLength ? BufferLength - BufferCursor : 0;
    if (inBuffer < 4) {
        DistrustElement();
        return;
    }
    const uint8_t* d = BufferData + BufferCursor;
    if (!IsPrefix(d)) {
        // Only one byte is given up when no start code is here, so that a start code right behind
        // it can still be found.
        ElementLength = std::min<uint64_t>(ElementLength, 1);
        DistrustCompleteElement();
        return;
    }
    ElementCursor = 4;
    CurrentStreamId = d[3];
    // Cleared before the header is read, so a packet without time stamps does not inherit those of
    // the packet before it.
    CurrentTiming.PresentationTime = kAll;
    CurrentTiming.DecodeTime = kAll;
    const bool ready = CurrentStreamId == 0xB9 || CurrentStreamId == 0xBA ? SizeToNextStartCode()
                                                                         : ReadPesLength(CurrentStreamId);
    ElementLevelRecord& header = ElementStack[ElementDepth];
    if (header.Distrusted || header.CutByBufferEnd) return;
    if (ready) {
        ElementStack[ElementDepth - 1].Code = CurrentStreamId;
    } else {
        // A false result means that the end of the element is not in the buffer yet. The flag
        // marks the header as cut instead of wrong.
        header.CutByBufferEnd = true;
    }
}

bool File_MpegPs::SizeToNextStartCode() {
    // A scan that ran out of data goes on from ScanResumeOffset instead of going over the same
    // bytes again. The lower limit of four bytes keeps the element's own start code from being
    // taken for its end.
    uint64_t from = ScanResumeOffset != 0 ? ScanResumeOffset : BufferCursor + 4;
    if (from < BufferCursor + 4) from = BufferCursor + 4;
    bool found = false;
    uint64_t end = ScanToSystemStartCode(BufferData, BufferLength, from, found);
    if (!found) {
        // A pack header is a few bytes: that much data without a start code is garbage,
        // taken as one (wrong) element instead of being held without end.
        const bool tooLong = end - BufferCursor > 0x10000;
        if (SatAdd(BufferFileOffset, BufferLength) < TotalFileSize && !tooLong) {
            ScanResumeOffset = end;
            return false;
        }
        end = BufferLength;
    }
    SetElementLength(end - BufferCursor);
    ScanResumeOffset = 0;
    return true;
}

bool File_MpegPs::ReadPesLength(uint8_t id) {
    const uint64_t inBuffer = BufferLength - BufferCursor;
    // Every path of this method returns true. The caller learns of trouble from the Distrusted and
    // CutByBufferEnd flags, which it checks before it looks at the result.
    if (inBuffer < 6) {
        DistrustElement();
        return true;
    }
    const uint8_t* d = BufferData + BufferCursor;
    uint64_t length = (static_cast<uint64_t>(d[4]) << 8) | d[5];
    ElementCursor = 6;
    if (length != 0 && TotalFileSize != kAll && SatAdd(PacketFileOffset, 6 + length) > TotalFileSize) {
        // Cut by the end of the file: the packet ends with it.
        const uint64_t left = TotalFileSize > PacketFileOffset ? TotalFileSize - PacketFileOffset : 0;
        // In a file of 1000 bytes, a packet at 900 that claims 200 payload bytes would end at
        // 1106. 100 bytes are left, so the length becomes 94.
        length = left > 6 ? left - 6 : 0;
    }
    const uint64_t packet = 6 + length;
    const bool wholeHere = length != 0 && packet <= inBuffer;
    // The header readers get this as their limit. It keeps them inside the buffer and, when the
    // length is known, inside the packet as well.
    const uint64_t available = length != 0 ? std::min(packet, inBuffer) : inBuffer;
    if (HasPesHeader(id)) {
        if (MpegVersion == 1) {
            ReadMpeg1PacketHeader(id, available);
        } else if (MpegVersion == 2) {
            ReadMpeg2PesHeader(id, available);
        }
        ElementLevelRecord& header = ElementStack[ElementDepth];
        if (header.Distrusted) return true;
        if (header.CutByBufferEnd) {
            // The header is cut by the buffer end only when the packet is too: a header
            // longer than its whole packet is wrong.
            if (wholeHere) {
                // The flag has to be cleared here, because waiting for more data could not help:
                // all bytes of the packet have arrived.
                header.CutByBufferEnd = false;
                ElementLength = std::min<uint64_t>(ElementLength, 4);
                DistrustCompleteElement();
            }
            return true;
        }
    }
    if (length != 0) {
        // A packet of 2048 bytes with 1500 in the buffer becomes an element of 1500 with 548
        // pending. At least one payload byte must be present after the header. Other ids are not
        // split, because their payloads begin with sub-headers or tables that are read in one
        // piece.
        if (packet > inBuffer && id >= 0xC0 && id <= 0xEF && ElementCursor < inBuffer) {
            // Audio and video packets are fed as they arrive: the rest comes with the next buffer.
            SetElementLength(inBuffer);
            ScanResumeOffset = 0;
            PendingPayloadBytes = static_cast<uint32_t>(packet - inBuffer);
            return true;
        }
        SetElementLength(packet);
        return true;
    }
    // No length: the packet runs to the next system start code.
    bool found = false;
    // The scan starts behind the PES header, so header bytes cannot be mistaken for the next
    // packet.
    const uint64_t end = ScanToSystemStartCode(BufferData, BufferLength, BufferCursor + ElementCursor, found);
    if (found) {
        SetElementLength(end - BufferCursor);
    } else if (SatAdd(BufferFileOffset, BufferLength) >= TotalFileSize) {
        SetElementLength(inBuffer);
    } else {
        // The bytes that may begin a start code stay for the next buffer.
        SetElementLength(end - BufferCursor);
        // ParseBufferChunk sees this flag and continues the packet until it meets a start code or
        // the end of the file.
        UnboundedPacketPending = true;
    }
    ScanResumeOffset = 0;
    return true;
}

void File_MpegPs::ApplyTimeStamp(uint8_t id, uint64_t value, bool isDts, bool clearStartSearch, bool record) {
    MpegPsStream& r = Streams[id];
    if (record) {
        if (r.SearchingTimeStampEnd) {
            MpegPsStream::TimeStamp& end = isDts ? r.TimeStampEnd.Dts : r.TimeStampEnd.Pts;
            // The first value is compared with itself and so stays as it is. Later ones are
            // unwrapped against the one before, which makes the stored end a continuous time line
            // across wraps. The file position lets FeedRecordParsers tell whether the stamp
            // belongs to the current packet.
            if (end.Value == kNone) end.Value = value;
            value = UnwrapTimeStamp(value, end.Value);
            end.FilePos = PacketFileOffset;
            end.Value = value;
        }
        if (SearchingTimeStampStart && r.SearchingTimeStampStart) {
            (isDts ? r.TimeStampStart.Dts : r.TimeStampStart.Pts).Value = value;
            // In a packet with both stamps only the DTS call passes the flag. If the PTS call
            // closed the search, the start DTS would be lost.
            if (clearStartSearch) r.SearchingTimeStampStart = false;
        }
    }
    // Converts 90 kHz ticks to nanoseconds. The quotient and the remainder are scaled apart, so no
    // large product arises: 90001 gives 1000 * 1000000 plus 1 * 1000000 / 90, together 1000011111.
    const uint64_t ns = value / 90 * 1000000 + value % 90 * 1000000 / 90;
    if (isDts) {
        CurrentTiming.DecodeTime = ns;
    } else {
        CurrentTiming.PresentationTime = ns;
        if (clearStartSearch) CurrentTiming.DecodeTime = ns;  // PTS only: decoded when shown
    }
    HasTimeStamps = true;
}

void File_MpegPs::ReadMpeg1PacketHeader(uint8_t id, uint64_t available) {
    const uint8_t* d = BufferData + BufferCursor;
    uint64_t c = ElementCursor;
    auto invalid = [this]() {
        // The element is cut down to its start code. The length field of a wrong header is not
        // used to jump ahead, and the search goes on in the bytes behind it.
        ElementLength = std::min<uint64_t>(ElementLength, 4);
        DistrustCompleteElement();
    };
    while (c < available && d[c] == 0xFF) ++c;
    if (c >= available) {
        DistrustElement();
        return;
    }
    if ((d[c] & 0xC0) == 0x40) {
        // STD buffer fields.
        if (available - c < 3) {
            // Three bytes are asked for although the field has two, because the byte after it is
            // read next to choose the time stamp layout.
            DistrustElement();
            return;
        }
        c += 2;
    }
    const uint8_t top = d[c] >> 4;
    // A high nibble of 2 announces a PTS of 5 bytes, and 3 announces PTS and DTS of 10 bytes
    // together.
    if (top == 0x2 || top == 0x3) {
        const uint64_t size = top == 0x2 ? 5 : 10;
        if (available - c < size) {
            DistrustElement();
            return;
        }
        const uint8_t* b = d + c;
        // The marker after PTS[32..30] is not checked: some writers leave it clear.
        const uint8_t first[5] = {static_cast<uint8_t>(b[0] | 1), b[1], b[2], b[3], b[4]};
        uint64_t pts = 0;
        if (!ReadTimeStamp(first, pts)) return invalid();
        if (top == 0x2) {
            // For ids 0xBD and 0xFD a lone PTS only sets the current timing and is not entered in
            // the stream's record.
            ApplyTimeStamp(id, pts, false, true, id != 0xBD && id != 0xFD);
        } else {
            uint64_t dts = 0;
            // Both stamps are checked before either is applied, so a wrong DTS does not leave a
            // PTS of the same header behind.
            if ((b[5] & 0xE0) != 0 || !ReadTimeStamp(b + 5, dts)) return invalid();
            ApplyTimeStamp(id, pts, false, false, true);
            ApplyTimeStamp(id, dts, true, true, true);
        }
        c += size;
    } else {
        // Without time stamps the header must end with the single byte 0x0F. Anything else shows
        // that this is no MPEG-1 packet header.
        if (d[c] != 0x0F) return invalid();
        ++c;
    }
    ElementCursor = c;
}

void File_MpegPs::ReadMpeg2PesHeader(uint8_t id, uint64_t available) {
    const uint8_t* d = BufferData + BufferCursor;
    uint64_t c = ElementCursor;
    auto invalid = [this]() {
        ElementLength = std::min<uint64_t>(ElementLength, 4);
        DistrustCompleteElement();
    };
    if (available < c + 4) {
        DistrustElement();
        return;
    }
    if ((d[c] & 0xC0) != 0x80) return invalid();
    const uint8_t flags = d[c + 1];
    // The third byte gives the size of what follows it. With the cursor at 6 and a size of 5 the
    // payload begins at offset 14. All optional fields below are bounded by this end.
    const uint64_t end = c + 3 + d[c + 2];
    if (end > available) {
        // Only the cut is noted here. ReadPesLength then finds out whether more data can help or
        // whether the header is longer than its packet.
        ElementStack[ElementDepth].CutByBufferEnd = true;
        return;
    }
    c += 3;
    const uint8_t ptsDts = flags >> 6;
    // The value 1 means DTS without PTS. It is passed over here as if no stamp were present.
    if (ptsDts == 2 || ptsDts == 3) {
        uint64_t pts = 0;
        // The mask asks for two clear top bits and a set marker. The distance to the header's end
        // is checked first, so a PTS that the flags promise but the size does not allow makes the
        // header wrong.
        if (end - c < 5 || (d[c] & 0xC1) != 0x01 || !ReadTimeStamp(d + c, pts)) return invalid();
        c += 5;
        if (ptsDts == 2) {
            ApplyTimeStamp(id, pts, false, true, true);
        } else {
            uint64_t dts = 0;
            if (end - c < 5 || (d[c] & 0xC1) != 0x01 || !ReadTimeStamp(d + c, dts)) return invalid();
            c += 5;
            ApplyTimeStamp(id, pts, false, false, true);
            ApplyTimeStamp(id, dts, true, true, true);
        }
    }
    // Optional fields, each read only while inside the header.
    if ((flags & 0x20) && end - c >= 6) {  // ESCR
        const uint8_t* b = d + c;
        if ((b[0] & 0x04) == 0 || (b[2] & 0x04) == 0 || (b[4] & 0x04) == 0 || (b[5] & 0x01) == 0) return invalid();
        c += 6;
    }
    if ((flags & 0x10) && end - c >= 3) {  // ES_rate
        if ((d[c] & 0x80) == 0 || (d[c + 2] & 0x01) == 0) return invalid();
        c += 3;
    }
    if ((flags & 0x08) && end - c >= 1) ++c;  // DSM trick mode
    if ((flags & 0x04) && end - c >= 1) {     // additional_copy_info
        if ((d[c] & 0x80) == 0) return invalid();
        ++c;
    }
    if ((flags & 0x02) && end - c >= 2) c += 2;  // previous_PES_packet_CRC
    if ((flags & 0x01) && c < end) {
        const uint8_t e = d[c++];
        const bool privateData = e & 0x80, packField = e & 0x40, sequence = e & 0x20, pStd = e & 0x10,
                   extension2 = e & 0x01;
        // Adds up the smallest size of each announced part. Flags 0x81 need 16 + 2 = 18 bytes. If
        // fewer are left, the extension is not read at all and StreamIdExtension keeps its value.
        const uint64_t need = (privateData ? 16 : 0) + (packField ? 1 : 0) + (sequence ? 2 : 0) + (pStd ? 2 : 0) +
                              (extension2 ? 2 : 0);
        if (end - c >= need) {
            if (privateData) c += 16;
            if (packField) {
                const uint64_t n = d[c++];
                // This part carries its own length, which is clipped to the header. The parts
                // after it check the room again, because the sum above did not include these
                // bytes.
                c += std::min<uint64_t>(n, end - c);
            }
            if (sequence && end - c >= 2) {
                if ((d[c] & 0x80) == 0 || (d[c + 1] & 0x80) == 0) return invalid();
                c += 2;
            }
            if (pStd && end - c >= 2) {
                if ((d[c] & 0x80) != 0) return invalid();
                c += 2;
            }
            if (extension2 && end - c >= 2) {
                if ((d[c] & 0x80) == 0) return invalid();
                const uint64_t fieldLength = d[c] & 0x7F;
                ++c;
                // The low seven bits choose the record in ExtensionStreams. The value stays in
                // force for later 0xFD packets whose headers do not state one.
                if ((d[c] & 0x80) == 0) StreamIdExtension = d[c] & 0x7F;
                ++c;
                // The field length counts the id byte just read, so only the bytes beyond it are
                // skipped.
                if (fieldLength > 1) c += std::min<uint64_t>(fieldLength - 1, end - c);
            }
        }
    }
    // The jump goes to the stated end and not to where the optional fields stopped, which also
    // passes over stuffing bytes.
    ElementCursor = end;
}

void File_MpegPs::ReadPackHeader() {
    const uint64_t inBuffer = BufferData != nullptr && BufferCursor < BufferLength ? BufferLength - BufferCursor : 0;
    const uint64_t length = std::min(ElementLength, inBuffer);
    const uint8_t* b = BufferData + BufferCursor;
    bool mpeg2 = false;
    uint64_t cursor = 0;
    // Every byte is read only when it is there.
    if (length >= 1 && (b[0] & 0xC0) == 0x40) {
        if (length < 10) {
            DistrustElement();
            return;
        }
        mpeg2 = true;
        if (!StatusBits[IsAccepted]) {
            // The rate has 22 bits across three bytes. Bytes 01 89 C3 give 16384 + 8768 + 48 =
            // 25200.
            ProgramMuxRate = (static_cast<uint32_t>(b[6]) << 14) | (static_cast<uint32_t>(b[7]) << 6) | (b[8] >> 2);
        }
        // The low three bits of the tenth byte count the stuffing bytes, 0 to 7, that belong to
        // the header.
        cursor = 10 + (b[9] & 7);
    } else {
        if (length < 8) {
            DistrustElement();
            return;
        }
        if ((b[0] & 0xF1) != 0x21 || (b[2] & 0x01) == 0 || (b[4] & 0x01) == 0 || (b[5] & 0x80) == 0 ||
            (b[7] & 0x01) == 0) {
            DistrustElement();
            return;
        }
        if (!StatusBits[IsAccepted]) {
            ProgramMuxRate = (static_cast<uint32_t>(b[5] & 0x7F) << 15) | (static_cast<uint32_t>(b[6]) << 7) | (b[7] >> 1);
        }
        cursor = 8;
    }
    // The element was sized by the distance to the next start code, so a true header fills it
    // exactly. Any surplus or shortage shows that the start code was found by chance or that data
    // was damaged.
    if (cursor != ElementLength) {
        DistrustElement();
        return;
    }
    ElementCursor = cursor;
    // What follows is set up once, by the pack header that gets the stream accepted. Later pack
    // headers are only checked.
    if (!IsElementIntact() || StatusBits[IsAccepted]) return;
    MarkAccepted();
    if (!IsNestedParser) FillFieldByName(Stream_General, 0, "Format", u"MPEG-PS", true);
    for (uint8_t id : {0xB9, 0xBB, 0xBD, 0xBF, 0xFD}) Streams[id].SearchingPayload = true;
    for (int id = 0xC0; id <= 0xEF; ++id) Streams[id].SearchingPayload = true;
    auto timed = [this](int id) {
        Streams[id].SearchingTimeStampStart = true;
        Streams[id].SearchingTimeStampEnd = true;
    };
    timed(0xBD);
    timed(0xFD);
    for (int id = 0xC0; id <= 0xEF; ++id) timed(id);
    MpegVersion = mpeg2 ? 2 : 1;
    // The distance grows with the mux rate. 25200 gives 5040000 bytes, which lies between the
    // limits of 2 and 16 MiB and is kept. A rate of 0 ends up at 2 MiB.
    uint64_t distance = static_cast<uint64_t>(ProgramMuxRate) * 200 * (NeedsLongerScan ? 4 : 1);
    distance = std::min<uint64_t>(distance, 16 * kMiB);
    ScanDistance = std::max<uint64_t>(distance, 2 * kMiB);
}

void File_MpegPs::ReadSystemHeader() {
    const uint64_t inBuffer = BufferData != nullptr && BufferCursor < BufferLength ? BufferLength - BufferCursor : 0;
    const uint64_t length = std::min(ElementLength, inBuffer);
    const uint8_t* b = BufferData + BufferCursor;
    if (length < 6) {
        DistrustElement();
        return;
    }
    if ((b[0] & 0x80) == 0 || (b[2] & 0x01) == 0 || (b[4] & 0x20) == 0) {
        DistrustElement();
        return;
    }
    // The upper six bits count the audio streams and the low five bits of the next byte the video
    // streams. Bytes 04 E1 announce one of each.
    const uint8_t audioBound = b[3] >> 2;
    const uint8_t videoBound = b[4] & 0x1F;
    // These classes are set to 0 first and restored below if the list names their id. A stream
    // that is not listed is then not waited for.
    PendingCounters[kPrivate1] = 0;
    PendingCounters[kPrivate2] = 0;
    PendingCounters[kSl] = 0;
    uint64_t c = 6;
    while (c < length && (b[c] & 0x80) != 0) {
        const uint8_t id = b[c];
        // List entries begin with a byte whose top bit is set. They take three bytes, except 0xB7,
        // which takes six. The two bits checked next lie in the entry's second last byte, at
        // offset 1 or 4. An entry cut by the end of the header is ignored.
        const uint64_t size = id == 0xB7 ? 6 : 3;
        if (length - c < size) break;
        if ((b[c + size - 2] & 0xC0) != 0xC0) {
            DistrustElement();
            return;
        }
        if (id == 0xB7 && ((b[c + 1] & 0xFE) != 0xC0 || b[c + 3] != 0xB6)) {
            DistrustElement();
            return;
        }
        // The list tells that such a stream exists but not how many there are. The non-zero value
        // keeps the scan going, and CountDown leaves it alone.
        if (id == 0xBD) PendingCounters[kPrivate1] = kNotAnnounced;
        if (id == 0xBF) {
            PendingCounters[kPrivate2] = kNotAnnounced;
            PendingCounters[kSl] = kNotAnnounced;
        }
        if (id == 0xFD) PendingCounters[kExtension] = kNotAnnounced;
        c += size;
    }
    ElementCursor = length;
    // The bounds announce the streams once: a repeated system header restates them, and
    // adding them again would make the 8-bit counters wrap and never reach 0.
    if (!SystemHeaderBoundsTaken) {
        SystemHeaderBoundsTaken = true;
        PendingCounters[kVideo] = videoBound;
        PendingCounters[kAudio] = audioBound;
    }
    ScanDistance = std::min<uint64_t>(ScanDistance, 8 * kMiB);
    // Once video and some audio or private stream are expected, the system header has told what is
    // needed and later ones are skipped.
    if ((PendingCounters[kPrivate1] != 0 || PendingCounters[kAudio] != 0) && PendingCounters[kVideo] != 0) {
        Streams[0xBB].SearchingPayload = false;
    }
    Streams[0xBC].SearchingPayload = true;
}

// ---- Payload routing ----

void File_MpegPs::ReadElementBody() {
    if (Streams.empty()) return;
    RouteBody();
}

void File_MpegPs::AcceptProgramStream() {
    if (StatusBits[IsAccepted]) return;
    MarkAccepted();
    if (!IsNestedParser) FillFieldByName(Stream_General, 0, "Format", u"MPEG-PS", true);
}

void File_MpegPs::RouteBody() {
    const uint8_t id = CurrentStreamId;
    // Packets may come here only because of their time stamps, which were taken while the header
    // was read. Their payload is dropped.
    if (!Streams[id].SearchingPayload) {
        ElementCursor = ElementLength;
        return;
    }
    if (IsPesStream && !StatusBits[IsAccepted]) AcceptProgramStream();
    if (id == 0xB9) {
        // After the end code anything may follow, so the next packet has to be searched for again.
        SyncFound = false;
        ElementCursor = ElementLength;
    } else if (id == 0xBA) {
        ReadPackHeader();
    } else if (id == 0xBB) {
        ReadSystemHeader();
    } else if (id == 0xBC) {
        ReadProgramStreamMap();
    } else if (id == 0xBD) {
        ReadPrivateStream1();
    } else if (id == 0xBF) {
        ReadPrivateStream2();
    } else if (id >= 0xC0 && id <= 0xDF) {
        ReadAudioStream();
    } else if (id >= 0xE0 && id <= 0xEF) {
        ReadVideoStream();
    } else if (id == 0xFA) {
        ReadSlStream();
    } else if (id == 0xFD) {
        ReadExtensionStream();
    } else if (id >= 0xB9) {
        ElementCursor = ElementLength;
    } else {
        DistrustElement();
    }
    // Whatever a branch left unread is passed over, so the cursor stands at the element's end when
    // this method returns.
    ElementCursor = ElementLength;
}

void File_MpegPs::FirstPacketOfBarePes(MpegPsStream& record, Counter counter) {
    if (!IsPesStream) return;
    // Both counters still unannounced means that no stream has been started yet. All counters go
    // to 0 and this one to 1, so the scan can end as soon as this single stream's parser is
    // filled.
    if (PendingCounters[kVideo] == kNotAnnounced && PendingCounters[kAudio] == kNotAnnounced) {
        std::fill(std::begin(PendingCounters), std::end(PendingCounters), 0);
        PendingCounters[counter] = 1;
        record.StreamType = TsStreamType;
    } else if (!IsNestedParser) {
        // A second stream in a bare PES file: a program stream without pack headers.
        std::fill(std::begin(PendingCounters), std::end(PendingCounters), kNotAnnounced);
        // The callers test IsPesStream again after this call, so the second stream is already
        // handled as part of a program stream. Earlier counts are withdrawn because the number of
        // streams is unknown again.
        IsPesStream = false;
    }
}

void File_MpegPs::StartParsers(MpegPsStream& record) {
    for (auto& parser : record.Parsers) {
        if (parser) StartSubParser(parser.get(), TotalFileSize);
    }
}

void File_MpegPs::CountDown(Counter counter) {
    // 0 stays 0 (a byte going below it would read as "not announced"), and a class announced
    // without a count is not counted down.
    uint8_t& value = PendingCounters[counter];
    if (value != 0 && value != kNotAnnounced) --value;
}

void File_MpegPs::FeedRecordParsers(MpegPsStream& record, Counter counter) {
    if ((CurrentStreamId == 0xBD || CurrentStreamId == 0xFD) && !InContinuation) {
        // A sub-stream takes the time stamps of the packet that carries it.
        const MpegPsStream& carrier = Streams[CurrentStreamId];
        // The file position proves that the carrier's stamp came from this very packet. Without
        // the comparison, a packet that has no stamp could pass on an old one.
        const bool hasPts = CurrentTiming.PresentationTime != kAll && carrier.TimeStampEnd.Pts.FilePos == PacketFileOffset;
        const bool hasDts = CurrentTiming.DecodeTime != kAll && carrier.TimeStampEnd.Dts.FilePos == PacketFileOffset;
        if (hasPts) {
            if (carrier.SearchingTimeStampEnd) record.TimeStampEnd.Pts = {PacketFileOffset, carrier.TimeStampEnd.Pts.Value};
        }
        const bool start = SearchingTimeStampStart && record.SearchingTimeStampStart;
        if (hasDts && start) record.TimeStampStart.Dts.Value = carrier.TimeStampEnd.Dts.Value;
        if (hasDts && carrier.SearchingTimeStampEnd) {
            record.TimeStampEnd.Dts = {PacketFileOffset, carrier.TimeStampEnd.Dts.Value};
        }
        if (hasPts && start) {
            record.TimeStampStart.Pts.Value = carrier.TimeStampEnd.Pts.Value;
            record.SearchingTimeStampStart = false;
        }
    }
    ElementCursor = std::min(ElementCursor, ElementLength);
    if (record.Parsers.size() == 1 && record.Parsers[0] && record.Parsers[0]->StatusBits[IsFinished]) {
        // A finished parser takes no more data, so the payload is dropped without being fed.
        ElementCursor = ElementLength;
        return;
    }
    const uint64_t start = SatAdd(BufferCursor, ElementCursor);
    uint64_t size = ElementLength - ElementCursor;
    // The piece is clipped to what the buffer holds. When nothing is left, the parsers are called
    // with a null pointer and size 0.
    if (BufferData == nullptr || start > BufferLength) {
        size = 0;
    } else if (size > BufferLength - start) {
        size = BufferLength - start;
    }
    const uint8_t* data = size != 0 ? BufferData + start : nullptr;
    for (size_t i = 0; i < record.Parsers.size();) {
        File__Analyze* parser = record.Parsers[i].get();
        if (parser == nullptr || parser->StatusBits[IsFinished]) {
            ++i;
            continue;
        }
        if (parser->WantsFeederTiming) {
            // Times that are not known are not passed on, so the parser keeps what it was given
            // before.
            if (CurrentTiming.ClockTime != kAll) parser->CurrentTiming.ClockTime = CurrentTiming.ClockTime;
            if (CurrentTiming.PresentationTime != kAll) parser->CurrentTiming.PresentationTime = CurrentTiming.PresentationTime;
            if (CurrentTiming.DecodeTime != kAll) parser->CurrentTiming.DecodeTime = CurrentTiming.DecodeTime;
        }
        FeedSubParser(parser, data, size);
        if (!NeedsLongerScan && parser->NeedsLongerScan) {
            NeedsLongerScan = true;
            // The distance is multiplied once for the whole program stream: 2 MiB become 8 MiB.
            // The flag taken over from the parser keeps a second one from multiplying it again,
            // and a distance too large for the step becomes kAll.
            ScanDistance = ScanDistance > kAll / 4 ? kAll : ScanDistance * 4;
        }
        if (!CountsFramesRead && parser->CountsFramesRead && parser->StatusBits[IsAccepted]) CountsFramesRead = true;
        if (record.Parsers.size() > 1) {
            // As long as several candidates compete, one that finished without accepting is
            // removed. The index is not advanced, since the next candidate has moved into its
            // place. The last one left is not removed here.
            if (parser->StatusBits[IsFinished] && !parser->StatusBits[IsAccepted]) {
                record.Parsers.erase(record.Parsers.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            if (parser->StatusBits[IsAccepted]) {
                // The first candidate, in list order, that accepts the data is the stream's
                // parser; the others are dropped before they are fed, so the choice is made
                // once and never depends on what a later candidate would have said.
                std::unique_ptr<File__Analyze> winner = std::move(record.Parsers[i]);
                record.Parsers.clear();
                record.Parsers.push_back(std::move(winner));
                break;
            }
        }
        ++i;
    }
    // A stream is counted down once, and only when a single parser is left. While candidates still
    // compete, its format is open and the scan has to go on.
    if (record.Parsers.size() == 1 && !record.CountedAsFilled && record.Parsers[0] &&
        record.Parsers[0]->StatusBits[IsFilled]) {
        CountDown(counter);
        record.CountedAsFilled = true;
    }
    // The stamps belong to the first payload piece of a packet. A continuation does not pass
    // through ReadElementHeader, so without this the later pieces would be fed with the same times
    // again.
    CurrentTiming.PresentationTime = kAll;
    CurrentTiming.DecodeTime = kAll;
    ElementCursor = ElementLength;
}

void File_MpegPs::ReadProgramStreamMap() {
    MpegVersion = 2;
    // Declared before the map parser, which keeps a pointer to it, and so destroyed after it.
    MpegTsMultiplexState mux;
    mux.CreateStreams(256);
    File_Mpeg_Psi map;
    map.FromTransportStream = false;
    map.Multiplex = &mux;
    StartSubParser(&map, TotalFileSize);
    FeedElementToSubParser(&map);
    map.MarkFinished();
    // A map that failed to parse leaves all stream types as they were.
    if (!IsElementIntact()) return;
    for (size_t id = 0; id < 255; ++id) {
        // A type of 0xFF marks an id without an entry. The types take effect when a stream's first
        // packet creates its parsers, so a map that arrives later does not change a parser already
        // chosen.
        if (mux.Streams[id]->StreamType != 0xFF) Streams[id].StreamType = mux.Streams[id]->StreamType;
    }
}

// Looks at the start of a private stream 1 payload and sets the sub-stream id, the size of the
// header before the data, and whether the id may be trusted to choose a parser. False means that
// the payload fits none of the known layouts.
bool File_MpegPs::DetectPrivateSubId() {
    PrivateSubIdReliable = false;
    const uint64_t start = SatAdd(BufferCursor, ElementCursor);
    if (BufferData == nullptr || start >= BufferLength || ElementCursor >= ElementLength) return false;
    const uint64_t size = std::min(ElementLength - ElementCursor, BufferLength - start);
    if (size < 4) return false;
    const uint8_t* p = BufferData + start;
    const uint8_t b0 = p[0];
    auto take = [this](uint8_t id, uint64_t headerLength, bool reliable) {
        PrivateSubId = id;
        PrivateSubHeaderLength = headerLength;
        PrivateSubIdReliable = reliable;
        return true;
    };
    // The payload starts with AC-3 data itself, so there is no sub-header to skip, and the first
    // byte must not be read as an id.
    if (p[0] == 0x0B && p[1] == 0x77) return take(0, 0, false);
    if (b0 <= 0x0F || (b0 >= 0x20 && b0 <= 0x3F) || (b0 >= 0x70 && b0 <= 0x7F)) return take(b0, 1, true);
    if (b0 == 0x80 && p[1] == 0 && p[2] == 0 && p[3] == 0) return take(0x80, 4, true);
    if (b0 >= 0xA0 && b0 <= 0xAF && size >= 7 && p[6] == 0x80) return take(b0, 1, true);
    if (b0 == 0xFF) {
        if (p[1] == 0xA0 || p[1] == 0xA1 || p[1] == 0x90) return take(p[3], 4, false);
        return false;
    }
    const uint64_t frames = p[1];
    const uint64_t pointer = (static_cast<uint64_t>(p[2]) << 8) | p[3];
    // Here the audio sync cannot be verified: there is no frame, or the pointer leads past the
    // payload. The id still separates the sub-streams but is not used to choose a parser. The
    // check also ensures that the offsets tried below lie inside the payload.
    if (frames == 0 || pointer + 8 > size) return take(b0, 4, false);
    auto syncAt = [&](const uint8_t* sync, uint64_t count) {
        // The base from which the pointer counts is not taken for granted, so three neighbouring
        // places are tried. A pointer of 1 tests offsets 5, 4 and 3, where 4 is the first byte
        // after the sub-header.
        for (uint64_t offset : {pointer + 4, pointer + 3, pointer + 2}) {
            if (offset + count <= size && std::equal(sync, sync + count, p + offset)) return true;
        }
        return false;
    };
    static const uint8_t kAc3[2] = {0x0B, 0x77};
    static const uint8_t kDts[4] = {0x7F, 0xFE, 0x80, 0x01};
    if (((b0 >= 0x80 && b0 <= 0x87) || (b0 >= 0xB0 && b0 <= 0xCF)) && syncAt(kAc3, 2)) return take(b0, 4, true);
    if (((b0 >= 0x88 && b0 <= 0x8F) || (b0 >= 0x98 && b0 <= 0x9F)) && syncAt(kDts, 4)) return take(b0, 4, true);
    return false;
}

// Chooses one parser from what is known about the stream, most specific source first. Null means
// that nothing decided, and the callers then set up a list of candidates.
File__Analyze* File_MpegPs::CreateAudioOrPrivateParser() {
    const uint64_t start = SatAdd(BufferCursor, ElementCursor);
    uint64_t size = 0;
    if (BufferData != nullptr && start < BufferLength && ElementCursor < ElementLength) {
        size = std::min(ElementLength - ElementCursor, BufferLength - start);
    }
    const uint8_t* p = size != 0 ? BufferData + start : nullptr;
    auto begins = [&](std::initializer_list<uint8_t> bytes, uint64_t offset = 0) {
        if (size < offset + bytes.size()) return false;
        return std::equal(bytes.begin(), bytes.end(), p + offset);
    };
    if (IsPesStream) {
        // Tested before the stream type, so this identifier wins whatever type is given.
        if (TsFormatIdentifier == 0x42535344) {
            File__Analyze* parser = ByName(u"Aes3");
            if (auto* aes3 = dynamic_cast<File_Aes3*>(parser)) aes3->FromSmpte302M = true;
            return parser;
        }
        switch (TsStreamType) {
            case 0x03: case 0x04:
                // The payload's sync decides: ADTS (sync, layer bits 00, which MPEG audio
                // never uses) is AAC whatever stream type the map gave it.
                if (size >= 2 && p[0] == 0xFF && (p[1] & 0xF6) == 0xF0) return NewAacParser(AacMode::Adts);
                return NewMpegaParser();
            case 0x0F: return NewAacParser(AacMode::Adts);
            case 0x11: return NewAacParser(AacMode::Latm);
            case 0x80: return NewPcmParser(TsStreamType);
            case 0x81: case 0x83: case 0x84: case 0x87: case 0xA1: return NewAc3Parser();
            case 0x82: case 0x85: case 0x86: case 0xA2: return NewDtsParser();
            case 0x90: return ByName(u"Pgs");
            case 0xEA: return CreateFileUnknown();
            default: break;
        }
        switch (TsDescriptorTag) {
            case 0x56: return ByName(u"Teletext");
            case 0x59: return ByName(u"DvbSubtitle");
            case 0x6A: case 0x7A: case 0x81: return NewAc3Parser();
            case 0x7B: return NewDtsParser();
            case 0x7C: return NewAacParser(AacMode::Unknown);
            default: break;
        }
        if (size > 2 && begins({0x0B, 0x77})) return NewAc3Parser();
        if (size > 4 && begins({0x7F, 0xFE, 0x80, 0x01})) return NewDtsParser();
        return nullptr;
    }
    if (CurrentStreamId == 0xBD && PrivateSubIdReliable) {
        const uint8_t s = PrivateSubId;
        // These ranges have to agree with those in DetectPrivateSubId. Ids 0xB0 to 0xBF pass the
        // detection but have no entry here, so they get null and are tried with both AC-3 and DTS.
        if (s <= 0x0F || (s >= 0x20 && s <= 0x3F) || (s >= 0x70 && s <= 0x7F)) return NewRleParser();
        if ((s >= 0x80 && s <= 0x87) || (s >= 0xC0 && s <= 0xCF)) return NewAc3Parser();
        if (s >= 0x88 && s <= 0x9F) return NewDtsParser();
        if (s >= 0xA0 && s <= 0xAF) return NewPcmParser(TsStreamType);
        return nullptr;
    }
    if (size > 2 && begins({0x0B, 0x77})) return NewAc3Parser();
    if (size > 4 && begins({0x7F, 0xFE, 0x80, 0x01})) return NewDtsParser();
    if (size > 2 && (begins({0xFF, 0xA0}) || begins({0xFF, 0xA1}))) return ByName(u"Ps2Audio");
    if (size > 6 && begins({0xFF, 0x90}) && begins({0x0B, 0x77}, 4)) return NewAc3Parser();
    if (size > 6 && begins({0xFF, 0x90}) && begins({0x00, 0x00}, 4)) return NewRleParser();
    return nullptr;
}

void File_MpegPs::ReadPrivateStream1() {
    // A continuation belongs to the sub-stream found at the start of its packet, so the id must
    // survive until then.
    if (!InContinuation) {
        PrivateSubId = 0;
        PrivateSubHeaderLength = 0;
        if (!IsPesStream && !DetectPrivateSubId()) {
            ElementCursor = ElementLength;
            return;
        }
    }
    MpegPsStream& sub = PrivateStreams[PrivateSubId];
    if (sub.ParsersCreated == 0) {
        FirstPacketOfBarePes(PrivateStreams[0], kPrivate1);
        AcceptProgramStream();
        ++Streams[0xBD].ParsersCreated;
        ++sub.ParsersCreated;
        sub.SearchingPayload = true;
        sub.SearchingTimeStampStart = true;
        sub.SearchingTimeStampEnd = true;
        // The cursor still stands on the sub-header here, because some tests look at its bytes,
        // such as FF 90 followed by a sync at offset 4. Skipping it has to wait until the parser
        // is chosen.
        if (File__Analyze* parser = CreateAudioOrPrivateParser()) {
            sub.Parsers.emplace_back(parser);
        } else {
            for (File__Analyze* candidate : {NewAc3Parser(), NewDtsParser()}) {
                if (candidate != nullptr) sub.Parsers.emplace_back(candidate);
            }
        }
        StartParsers(sub);
    }
    // Now the sub-header is passed over, clipped to the element and without moving the cursor
    // back.
    if (!InContinuation) ElementCursor = std::max(ElementCursor, std::min(PrivateSubHeaderLength, ElementLength));
    FeedRecordParsers(sub, kPrivate1);
}

void File_MpegPs::ReadPrivateStream2() {
    if (IsPesStream) {
        if (TsProgramFormatIdentifier == 0x54534856 && TsStreamType == 0xA1 && !InContinuation) ReadHdvAuxAudioDate();
        ElementCursor = ElementLength;
        AcceptProgramStream();
        return;
    }
    if (StatusBits[IsAccepted]) {
        const uint64_t menu = AddStream(Stream_Menu);
        if (menu != kAll) {
            FillFieldByName(Stream_Menu, menu, "Format", u"DVD-Video", true);
            FillFieldByName(Stream_Menu, menu, "Codec", u"DVD-Video", true);
        }
    }
    // One packet is enough to know that the menu exists. With the search off, later packets are
    // skipped and no second menu stream is added.
    Streams[0xBF].SearchingPayload = false;
    PendingCounters[kPrivate2] = 0;
    ElementCursor = ElementLength;
}

void File_MpegPs::ReadHdvAuxAudioDate() {
    const uint64_t start = SatAdd(BufferCursor, ElementCursor);
    // The date lies in the 12 bytes after the first 31, so both the element and the buffer must
    // hold 43 bytes from here.
    if (BufferData == nullptr || start >= BufferLength || ElementLength - ElementCursor < 31 + 12 ||
        BufferLength - start < 31 + 12) {
        return;
    }
    WoxLib::BitStream bits;
    bits.SetBuffer(BufferData + start + 31, 12);
    // Two decimal digits share a value, the tens in the upper four bits: 0x59 gives 59. The fields
    // and gaps read below add up to 96 bits, exactly the 12 bytes given to the reader.
    auto bcd = [](uint32_t v) { return static_cast<uint8_t>((v >> 4) * 10 + (v & 0x0F)); };
    bits.SkipBits(42);
    const uint32_t day = bits.ReadBits(6);
    bits.SkipBits(3);
    const uint32_t month = bits.ReadBits(5);
    const uint32_t year = bits.ReadBits(8);
    bits.SkipBits(9);
    const uint32_t second = bits.ReadBits(7);
    bits.SkipBits(1);
    const uint32_t minute = bits.ReadBits(7);
    bits.SkipBits(2);
    const uint32_t hour = bits.ReadBits(6);
    WideText date;
    date.AssignDateFromParts(bcd(year), bcd(month), bcd(day), bcd(hour), bcd(minute), bcd(second));
    if (date.empty() || !StatusBits[IsAccepted]) return;
    // The first date read becomes the start and stays, because the field is no longer empty
    // afterwards. The end is filled again with each further date.
    if (GetFieldByName(Stream_General, 0, "Encoded_Date").empty()) {
        FillFieldByName(Stream_General, 0, "Encoded_Date", date);
        FillFieldByName(Stream_General, 0, "Duration_Start", date);
    }
    FillFieldByName(Stream_General, 0, "Duration_End", date, true);
}

void File_MpegPs::ReadAudioStream() {
    MpegPsStream& record = Streams[CurrentStreamId];
    if (record.ParsersCreated == 0) {
        FirstPacketOfBarePes(record, kAudio);
        // Must follow FirstPacketOfBarePes, which may just have turned a bare PES file into a
        // program stream. A type from a program stream map is kept, and only a missing one is
        // filled in from the MPEG version.
        if (!IsPesStream && record.StreamType == 0) record.StreamType = MpegVersion == 2 ? 4 : 3;
        AcceptProgramStream();
        // Counted even if no parser could be made, so the creation is not tried again with each
        // packet.
        ++record.ParsersCreated;
        if (File__Analyze* parser = CreateAudioOrPrivateParser()) {
            record.Parsers.emplace_back(parser);
        } else {
            // The order matters: FeedRecordParsers keeps the first in the list that accepts the
            // data.
            for (File__Analyze* candidate : {NewMpegaParser(), NewAc3Parser(), NewDtsParser(),
                                             NewAacParser(AacMode::Adts), NewAacParser(AacMode::Latm)}) {
                if (candidate != nullptr) record.Parsers.emplace_back(candidate);
            }
        }
        StartParsers(record);
    }
    FeedRecordParsers(record, kAudio);
}

void File_MpegPs::ReadVideoStream() {
    MpegPsStream& record = Streams[CurrentStreamId];
    if (record.ParsersCreated == 0) {
        FirstPacketOfBarePes(record, kVideo);
        AcceptProgramStream();
        ++record.ParsersCreated;
        std::vector<File__Analyze*> candidates;
        // The type comes from the program stream map or, in a bare PES stream, from the transport
        // stream. An unknown or absent type lets all four video parsers compete.
        switch (record.StreamType) {
            case 0x01: case 0x02: case 0x80: candidates = {NewMpegvParser()}; break;
            case 0x10: candidates = {NewMpeg4vParser()}; break;
            case 0x1B: candidates = {NewAvcParser()}; break;
            default: candidates = {NewMpegvParser(), NewAvcParser(), NewMpeg4vParser(), NewAvsVParser()}; break;
        }
        for (File__Analyze* candidate : candidates) {
            if (candidate != nullptr) record.Parsers.emplace_back(candidate);
        }
        StartParsers(record);
    }
    FeedRecordParsers(record, kVideo);
}

void File_MpegPs::SkipSlPacketHeader() {
    const SlConfig& sl = *SlSettings;
    const uint64_t start = SatAdd(BufferCursor, ElementCursor);
    if (BufferData == nullptr || start >= BufferLength || ElementCursor >= ElementLength) return;
    const uint64_t size = std::min(ElementLength - ElementCursor, BufferLength - start);
    // The lengths come from the stream's configuration: they are used only to skip bits,
    // never as the width of a value read, and the skip never passes the payload.
    WoxLib::BitStream bits;
    bits.SetBuffer(BufferData + start, static_cast<size_t>(size));
    // A bit is read only if the configuration says that the field is present. Calls whose result
    // is not used are still needed, since they move the reader past the flag.
    auto flag = [&bits](bool present) { return present && bits.ReadBits(1) != 0; };
    const bool accessUnitStart = flag(sl.UseAccessUnitStartFlag);
    flag(sl.UseAccessUnitEndFlag);
    const bool ocr = flag(sl.OcrLength != 0);
    const bool idle = flag(sl.UseIdleFlag);
    const bool padding = flag(sl.UsePaddingFlag);
    const uint32_t paddingBits = padding ? bits.ReadBits(3) : 0;
    // An idle packet, or one whose padding flag comes with a count of 0, has no further header
    // fields.
    if (!idle && (!padding || paddingBits != 0)) {
        bits.SkipBits(sl.PacketSeqNumLength);
        const bool degradation = flag(sl.DegradationPriorityLength != 0);
        if (ocr) bits.SkipBits(sl.OcrLength);
        if (accessUnitStart) {
            flag(sl.UseRandomAccessPointFlag);
            bits.SkipBits(sl.AuSeqNumLength);
            const bool decodingTime = flag(sl.UseTimeStampsFlag);
            const bool compositionTime = flag(sl.UseTimeStampsFlag);
            const bool instantBitrate = flag(sl.InstantBitrateLength != 0);
            if (decodingTime) bits.SkipBits(sl.TimeStampLength);
            if (compositionTime) bits.SkipBits(sl.TimeStampLength);
            bits.SkipBits(sl.AuLength);
            if (instantBitrate) bits.SkipBits(sl.InstantBitrateLength);
        }
        if (degradation) bits.SkipBits(sl.DegradationPriorityLength);
    }
    // Byte-aligned; an underrun means the header took the whole payload.
    const uint64_t used = bits.HasUnderrun() ? size : size - bits.CountRemainingBits() / 8;
    ElementCursor += used;
}

void File_MpegPs::ReadSlStream() {
    MpegPsStream& record = Streams[CurrentStreamId];
    if (record.ParsersCreated == 0) {
        FirstPacketOfBarePes(record, kSl);
        ++record.ParsersCreated;
        if (!StatusBits[IsAccepted]) MarkAccepted();
        record.SearchingTimeStampStart = true;
        if (TsSubParser) {
            // The ready-made parser moves into the record, which owns it from now on. TsSubParser
            // is empty afterwards.
            record.Parsers.push_back(std::move(TsSubParser));
        } else {
            std::vector<File__Analyze*> candidates;
            if (TsStreamType == 0) candidates = {NewAacParser(AacMode::Adts), NewAacParser(AacMode::Latm)};
            if (TsStreamType == 0x0F) candidates = {NewAacParser(AacMode::Adts)};
            if (TsStreamType == 0x11) candidates = {NewAacParser(AacMode::Latm)};
            for (File__Analyze* candidate : candidates) {
                if (candidate != nullptr) record.Parsers.emplace_back(candidate);
            }
        }
        StartParsers(record);
    }
    // The SL header stands only at the beginning of a packet. Skipping it in a continuation would
    // eat payload, and without a configuration its layout is not known.
    if (SlSettings && !InContinuation) SkipSlPacketHeader();
    FeedRecordParsers(record, kSl);
}

void File_MpegPs::ReadExtensionStream() {
    const uint8_t extension = StreamIdExtension;
    MpegPsStream& record = ExtensionStreams[extension];
    if (record.ParsersCreated == 0) {
        FirstPacketOfBarePes(record, kExtension);
        if (!StatusBits[IsAccepted]) MarkAccepted();
        ++Streams[0xFD].ParsersCreated;
        ++record.ParsersCreated;
        record.SearchingPayload = true;
        record.SearchingTimeStampStart = true;
        record.SearchingTimeStampEnd = true;
        std::vector<File__Analyze*> candidates;
        const uint8_t type = record.StreamType;
        // A type in this range settles that the identifiers below are not consulted. Only 0x0F
        // names a parser, and the others fall through to the full candidate list.
        if (type >= 0x01 && type <= 0x7F) {
            if (type == 0x0F) candidates = {NewAacParser(AacMode::Adts)};
        } else if (TsFormatIdentifier == 0x41432D33) {
            candidates = {NewAc3Parser()};
        } else if (TsFormatIdentifier >= 0x44545331 && TsFormatIdentifier <= 0x44545333) {
            candidates = {NewDtsParser()};
        } else if (TsFormatIdentifier == 0x56432D31) {
            candidates = {NewVc1Parser()};
        } else if (TsFormatIdentifier == 0x64726163) {
            candidates = {NewDiracParser()};
        } else if (TsProgramFormatIdentifier == 0x48444D56) {
            if (type == 0x81 || type == 0x83 || type == 0x84 || type == 0xA1) candidates = {NewAc3Parser()};
            if (type == 0x82 || type == 0x85 || type == 0x86 || type == 0xA2) candidates = {NewDtsParser()};
            if (type == 0xEA) candidates = {NewVc1Parser()};
        } else if ((extension >= 0x55 && extension <= 0x5F) || extension == 0x75) {
            candidates = {NewVc1Parser()};
        } else if (extension >= 0x60 && extension <= 0x6F) {
            candidates = {NewDiracParser()};
        } else if (extension == 0x71 || extension == 0x72 || extension == 0x76) {
            candidates = {NewDtsParser(), NewAc3Parser()};
        }
        // Reached when no rule named a parser. The four formats then compete, and the first to
        // accept stays.
        if (candidates.empty()) candidates = {NewDiracParser(), NewVc1Parser(), NewAc3Parser(), NewDtsParser()};
        for (File__Analyze* candidate : candidates) {
            if (candidate != nullptr) record.Parsers.emplace_back(candidate);
        }
        // If the 0x72 part arrived before its core, it has parsers of its own. They are dropped,
        // because from now on its data is fed to the core's parser.
        if (extension == 0x71 || extension == 0x76) ExtensionStreams[0x72].Parsers.clear();
        StartParsers(record);
    }
    if (extension == 0x72 && (!ExtensionStreams[0x71].Parsers.empty() || !ExtensionStreams[0x76].Parsers.empty())) {
        // The HD part of a stream goes to the parser of its core.
        const uint64_t cursor = ElementCursor;
        if (!ExtensionStreams[0x71].Parsers.empty()) FeedRecordParsers(ExtensionStreams[0x71], kExtension);
        if (!ExtensionStreams[0x76].Parsers.empty()) {
            // Feeding moves the cursor to the end of the element, so it is put back for the second
            // core. Otherwise that one would get no data.
            ElementCursor = cursor;
            FeedRecordParsers(ExtensionStreams[0x76], kExtension);
        }
        return;
    }
    FeedRecordParsers(record, kExtension);
}

}  // namespace LumoraLib
