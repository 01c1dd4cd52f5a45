// File_Ogg: sync on 'OggS', pages and their segment tables, the packet forms of other
// containers, routing packets to the logical streams, and the totals.
#include "parsers/containers/file_ogg.h"
#include "parsers/audio_other/file_vorbis.h"
#include "util/crc32_msb.h"
#include "util/saturating.h"

#include <array>
#include <cstring>

namespace LumoraLib {

using WoxLib::FormatUInt64;
using WoxLib::WideText;

namespace {

constexpr uint64_t kAll = ~static_cast<uint64_t>(0);
constexpr uint64_t kIdentificationSpan = 0x40000;  // 256 KiB at the start, 256 KiB at the end
constexpr uint8_t kCapture[4] = {'O', 'g', 'g', 'S'};

using WoxLib::SatAdd;

// The page checksum: the CRC-32 of the whole page from 0, its checksum field (bytes 22 to 25,
// little-endian) taken as zeros.
bool PageChecksumHolds(const uint8_t* page, uint64_t size) {
    uint32_t crc = 0;
    for (uint64_t i = 0; i < size; ++i) {
        const uint8_t byte = i >= 22 && i < 26 ? 0 : page[i];
        crc = WoxLib::Crc32MsbUpdate(crc, byte);
    }
    const uint32_t stored = static_cast<uint32_t>(page[22]) | static_cast<uint32_t>(page[23]) << 8 |
                            static_cast<uint32_t>(page[24]) << 16 | static_cast<uint32_t>(page[25]) << 24;
    return crc == stored;
}

}  // namespace

File__Analyze* CreateFileOgg() { return new File_Ogg(); }

File_Ogg::File_Ogg() {
    ParserLabel = u"OGG";
    NeedsSync = true;
    SyncGiveUpOffset = 0x10000;
}

File_Ogg::~File_Ogg() = default;

bool File_Ogg::CheckLeadingSignature() {
    if (BufferData == nullptr || BufferLength - BufferCursor < 4) return false;
    if (std::memcmp(BufferData + BufferCursor, "RIFF", 4) == 0) {
        FinishEarlyIfQuick();
        return false;
    }
    return true;
}

bool File_Ogg::FindSync() {
    const uint8_t* b = BufferData;
    const uint64_t length = b != nullptr ? BufferLength : 0;
    uint64_t c = BufferCursor < length ? BufferCursor : length;
    while (length - c >= 4) {
        const void* found = std::memchr(b + c, 'O', static_cast<size_t>(length - c - 3));
        if (found == nullptr) {
            c = length - 3;
            break;
        }
        c = static_cast<uint64_t>(static_cast<const uint8_t*>(found) - b);
        if (std::memcmp(b + c, kCapture, 4) != 0) {
            ++c;
            continue;
        }
        // A candidate counts when its whole page is here and its checksum holds or another page
        // follows it.
        if (length - c < 27) {
            BufferCursor = c;
            return false;
        }
        const uint8_t segments = b[c + 26];
        if (length - c < 27u + segments) {
            BufferCursor = c;
            return false;
        }
        uint64_t size = 27 + segments;
        for (uint8_t k = 0; k < segments; ++k) size += b[c + 27 + k];
        if (c + size == length && SatAdd(BufferFileOffset, length) >= TotalFileSize) break;  // the last page
        // A page whose checksum holds is one, whatever follows it (bytes a damaged copy or a
        // writer left between two pages).
        if (length - c >= size && PageChecksumHolds(b + c, size)) break;
        if (length - c < size + 4) {
            BufferCursor = c;
            return false;
        }
        if (std::memcmp(b + c + size, kCapture, 4) == 0) break;
        ++c;
    }
    if (length - c < 4) {
        // Keep a capture pattern cut by the end of the buffer.
        while (c < length && std::memcmp(b + c, kCapture, static_cast<size_t>(length - c)) != 0) ++c;
        BufferCursor = c;
        return false;
    }
    BufferCursor = c;
    SyncFound = true;
    return true;
}

bool File_Ogg::ConfirmSync() {
    if (BufferData == nullptr || BufferLength - BufferCursor < 4) return true;
    if (std::memcmp(BufferData + BufferCursor, kCapture, 4) != 0) SyncFound = false;
    return true;
}

void File_Ogg::ReadElementHeader() {
    ElementLevelRecord& element = ElementStack[ElementDepth - 1];
    if (SizedBlocks) {
        uint16_t length = 0;
        ReadUInt16BE(length);
        if (!IsElementIntact()) return;
        ChunkSizes.assign(1, length);
        LastChunkComplete = true;
        element.Code = 0;
        SetElementLength(2 + static_cast<uint64_t>(length));
        return;
    }
    if (XiphLacing) {
        if (ChunkSizes.empty()) {
            uint8_t count = 0;
            ReadUInt8(count);
            uint64_t used = 1;
            uint64_t packets = 0;
            for (uint16_t k = 0; k < count && IsElementIntact(); ++k) {
                uint64_t size = 0;
                uint8_t lace = 255;
                while (lace == 255 && IsElementIntact()) {
                    ReadUInt8(lace);
                    size += lace;
                    ++used;
                }
                ChunkSizes.push_back(size);
                packets += size;
            }
            if (!IsElementIntact()) {
                ChunkSizes.clear();
                return;
            }
            // The last packet is what remains; sizes beyond the data leave it empty.
            const uint64_t taken = SatAdd(used, packets);
            ChunkSizes.push_back(ElementLength > taken ? ElementLength - taken : 0);
            LastChunkComplete = true;
        }
        element.Code = 0;
        SetElementLength(ElementLength);
        return;
    }

    uint8_t flags = 0, segments = 0;
    uint64_t granule = 0;
    uint32_t serial = 0;
    SkipBytes(5);
    ReadUInt8(flags);
    ReadUInt64LE(granule);
    ReadUInt32LE(serial);
    SkipBytes(8);
    ReadUInt8(segments);
    if (!IsElementIntact()) return;
    Continued = (flags & 0x01) != 0;
    EndOfStream = (flags & 0x04) != 0;
    ChunkSizes.assign(1, 0);
    LastChunkComplete = true;
    uint64_t total = 0;
    for (uint8_t k = 0; k < segments; ++k) {
        uint8_t lace = 0;
        ReadUInt8(lace);
        total += lace;
        ChunkSizes.back() += lace;
        if (lace < 255) {
            ChunkSizes.push_back(0);
            LastChunkComplete = true;
        } else {
            LastChunkComplete = false;
        }
    }
    if (!IsElementIntact()) return;
    if (LastChunkComplete) ChunkSizes.pop_back();
    OggStreamRecord& record = OggStreams[serial];
    // -1 says that no packet ends on the page: it is no position.
    if (granule != kAll) record.GranulePosition = granule;
    PageGranule = granule;
    element.Code = serial;
    SetElementLength(27 + static_cast<uint64_t>(segments) + total);
}

void File_Ogg::ReadElementBody() {
    OggStreamRecord& record = OggStreams[CurrentElementCode];
    if (!record.Parser) {
        if (ParsingEnd) {
            ElementCursor = ElementLength;
            return;
        }
        record.Parser = std::make_unique<File_Ogg_SubElement>();
        record.Parser->InAnotherContainer = IsNestedParser;
        StartSubParser(record.Parser.get(), TotalFileSize);
        ++StreamsToDo;
    }
    File_Ogg_SubElement* sub = record.Parser.get();
    sub->MultipleStreams = OggStreams.size() > 1;
    const uint64_t packetsStart = ElementCursor;
    if (sub->TheoraGranules && !record.FirstFramesSeen && !ParsingEnd && !SizedBlocks && !XiphLacing)
        NoteFirstTheoraFrames(record);

    if (record.SearchingPayload) {
        for (size_t k = 0; k < ChunkSizes.size(); ++k) {
            const uint64_t size = ChunkSizes[k];
            if (size > ElementLength - ElementCursor) {
                ElementCursor = ElementLength;
                break;
            }
            if (Continued || sub->BufferFileOffset != sub->TotalFileSize)
                FeedSubParser(sub, BufferData + BufferCursor + ElementCursor, size);
            if (k + 1 < ChunkSizes.size() || LastChunkComplete) FeedSubParser(sub, nullptr, 0);
            ElementCursor += size;
            Continued = false;
            if (!StatusBits[IsAccepted] && sub->StatusBits[IsAccepted]) MarkAccepted();
            if (sub->StatusBits[IsFinished] || (ElementCursor >= ElementLength && EndOfStream)) {
                record.SearchingPayload = false;
                // A stream whose start its first audio or video page gives is done with that
                // page, which may come after the headers that finished its parser.
                if (!EndOfStream && !record.FirstFramesSeen && CanPlaceStart(*sub)) record.AwaitingStart = true;
                else if (StreamsToDo != 0) --StreamsToDo;
                break;
            }
            if (sub->SeekTarget != kNone) break;
        }
    }
    if (!record.FirstFramesSeen && !ParsingEnd && !SizedBlocks && !XiphLacing && sub->IdentifiedKind == Stream_Audio) {
        // After the page's packets went to the codec: the setup header may end on it.
        if (const auto* vorbis = dynamic_cast<const File_Vorbis*>(sub->Parser.get()); vorbis && vorbis->ModeCount != 0)
            NoteFirstVorbisSamples(record, *vorbis, packetsStart);
    }
    if (record.AwaitingStart && (record.FirstFramesSeen || EndOfStream)) {
        record.AwaitingStart = false;
        if (StreamsToDo != 0) --StreamsToDo;
    }
    ElementCursor = ElementLength;

    if (!ParsingEnd) {
        const uint64_t position = SatAdd(SatAdd(BufferFileOffset, BufferCursor), ElementCursor);
        if (StreamsToDo == 0 || position > kIdentificationSpan) {
            if (IsNestedParser) {
                if (!StatusBits[IsFinished] && !NeverStopEarly) {
                    if (!StatusBits[IsFilled]) MarkFilled();
                    if (ParseSpeedSetting != 1.0f) MarkFinished();
                }
            } else if (TotalFileSize != kAll && TotalFileSize >= kIdentificationSpan) {
                RequestSeek(TotalFileSize - kIdentificationSpan);
            }
            if (SeekTarget != kNone) {
                for (auto& [serial, other] : OggStreams) other.GranulePosition = 0;
            }
            ParsingEnd = true;
        }
    }
}

bool File_Ogg::CanPlaceStart(const File_Ogg_SubElement& sub) const {
    if (IsNestedParser || SizedBlocks || XiphLacing) return false;
    if (sub.TheoraGranules) return true;
    const auto* vorbis = dynamic_cast<const File_Vorbis*>(sub.Parser.get());
    return vorbis != nullptr && vorbis->ModeCount != 0;
}

void File_Ogg::NoteFirstTheoraFrames(OggStreamRecord& record) {
    // Theora header packets have their top bit set; every other packet, an empty one too, is
    // one frame. The first packet of a page that goes on from the last one is of the kind
    // that packet began as.
    uint64_t at = ElementCursor, frames = 0;
    for (size_t k = 0; k < ChunkSizes.size(); ++k) {
        const uint64_t size = ChunkSizes[k];
        if (at > ElementLength || size > ElementLength - at) return;
        bool frame = record.OpenPacketIsFrame;
        if (k != 0 || !Continued) frame = size == 0 || (BufferData[BufferCursor + at] & 0x80) == 0;
        at += size;
        if (k + 1 < ChunkSizes.size() || LastChunkComplete) {
            if (frame) ++frames;
        } else {
            record.OpenPacketIsFrame = frame;
        }
    }
    if (frames == 0 || PageGranule == kAll) return;
    record.FirstFramesSeen = true;
    record.FirstFramesGranule = PageGranule;
    record.FirstFramesCount = frames;
}

void File_Ogg::NoteFirstVorbisSamples(OggStreamRecord& record, const File_Vorbis& vorbis, uint64_t packetsStart) {
    // The page's packets from the start of its data: header packets (odd first byte) and
    // empty ones decode nothing.
    uint64_t at = packetsStart;
    bool audioEnded = false;
    for (size_t k = 0; k < ChunkSizes.size(); ++k) {
        const uint64_t size = ChunkSizes[k];
        if (at > ElementLength || size > ElementLength - at) return;
        uint32_t block = record.OpenPacketBlock;
        if (k != 0 || !Continued) block = size == 0 ? 0 : vorbis.PacketBlockSize(BufferData[BufferCursor + at]);
        at += size;
        if (k + 1 < ChunkSizes.size() || LastChunkComplete) {
            if (block == 0) continue;
            // The stream's first audio packet counts half its block, as though the block before
            // it (in the stream it was cut from) were of its size.
            const uint32_t before = record.PreviousBlock != 0 ? record.PreviousBlock : block;
            record.SamplesDecoded = SatAdd(record.SamplesDecoded, before / 4 + block / 4);
            record.PreviousBlock = block;
            audioEnded = true;
        } else {
            record.OpenPacketBlock = block;
        }
    }
    if (!audioEnded || PageGranule == kAll) return;
    record.FirstFramesSeen = true;
    // A first granule position below what the packets decode counts from 0.
    record.FirstSample = PageGranule >= record.SamplesDecoded ? PageGranule - record.SamplesDecoded : 0;
}

void File_Ogg::CompleteStreamFields() {
    for (auto& [serial, record] : OggStreams) {
        File_Ogg_SubElement* sub = record.Parser.get();
        if (sub == nullptr) continue;
        if (!sub->StatusBits[IsFilled]) sub->MarkFilled();
        MergeAllStreams(sub);
        MergeStream(sub, Stream_General, 0, 0, true);
        record.Kind = sub->IdentifiedKind;
        record.Pos = record.Kind < Stream_Max && CountStreamsOrFields(record.Kind, kNone) != 0
                         ? CountStreamsOrFields(record.Kind, kNone) - 1
                         : kNone;
        if (!SizedBlocks && !XiphLacing) {
            record.GranuleResolution = sub->GranuleResolution;
            if (record.Kind == Stream_Audio && record.GranuleResolution == 0 && record.Pos != kNone) {
                const double rate = GetFieldByName(Stream_Audio, record.Pos, "SamplingRate").ParseFloat64();
                if (rate > 0 && rate < 1e12) record.GranuleResolution = static_cast<uint64_t>(rate);
            }
        }
        if (IsNestedParser) continue;
        if (record.Kind == Stream_Audio && record.Pos != kNone && record.GranulePosition != 0 &&
            record.GranuleResolution != 0) {
            // A stream cut from a longer one lasts from its first sample; positions that do not
            // agree count from 0.
            const uint64_t first = record.FirstSample <= record.GranulePosition ? record.FirstSample : 0;
            const unsigned __int128 ms =
                (static_cast<unsigned __int128>(record.GranulePosition - first) * 1000 + record.GranuleResolution / 2) /
                record.GranuleResolution;
            FillFieldByName(Stream_Audio, record.Pos, "Duration",
                            FormatUInt64(ms > kAll ? kAll : static_cast<uint64_t>(ms)), true);
        }
        const StreamKind kind = record.Kind < Stream_Max && record.Pos != kNone ? record.Kind : Stream_General;
        const uint64_t pos = kind == Stream_General ? 0 : record.Pos;
        FillFieldByName(kind, pos, "ID", FormatUInt64(serial));
        FillFieldByName(kind, pos, "ID/String",
                        FormatUInt64(serial) + WideText(u" (0x") + FormatUInt64(serial, 16) + WideText(u")"), true);
    }
    FillFieldByName(Stream_General, 0, "Format", u"OGG", true);
    if (CountStreamsOrFields(Stream_Video, kNone) == 0 && CountStreamsOrFields(Stream_Image, kNone) == 0) {
        FillFieldByName(Stream_General, 0, "InternetMediaType", u"audio/ogg", true);
    } else {
        // The type a codec gave its logical stream's General stream is not the file's.
        ClearFieldByName(Stream_General, 0, "InternetMediaType");
    }
}

void File_Ogg::FinalizeStreamFields() {
    for (auto& [serial, record] : OggStreams) {
        File_Ogg_SubElement* sub = record.Parser.get();
        if (sub == nullptr) continue;
        if (!sub->StatusBits[IsFinished]) FinishSubParserAtEnd(sub);
        if (record.Kind < Stream_Max && record.Pos != kNone) MergeStream(sub, record.Kind, 0, record.Pos, true);
        MergeStream(sub, Stream_General, 0, 0, true);
        // The last granule position holds for the whole stream, also where only its start
        // and its end were read and the frames counted are fewer.
        if (IsNestedParser) continue;
        if (record.Kind == Stream_Video && record.Pos != kNone && record.GranulePosition != 0 && sub->TheoraGranules &&
            !SizedBlocks && !XiphLacing) {
            // The frame a granule position names, counted from 0: its key frame's number and the
            // frames since it (from 3.2.1 on, the count of frames up to it).
            const auto frameOf = [sub](uint64_t granule) {
                const uint64_t mask = sub->GranuleShift >= 64 ? kAll : (uint64_t{1} << sub->GranuleShift) - 1;
                const uint64_t key = sub->GranuleShift >= 64 ? 0 : granule >> sub->GranuleShift;
                const uint64_t count = SatAdd(key, granule & mask);
                return sub->GranuleCountsFromOne ? (count == 0 ? 0 : count - 1) : count;
            };
            const uint64_t last = frameOf(record.GranulePosition);
            // A stream cut from a longer one starts at the first frame of its first page of
            // frames, not at frame 0; positions that do not agree count from 0.
            uint64_t first = 0;
            if (record.FirstFramesSeen) {
                const uint64_t lastOnPage = frameOf(record.FirstFramesGranule);
                if (lastOnPage + 1 >= record.FirstFramesCount && lastOnPage <= last)
                    first = lastOnPage + 1 - record.FirstFramesCount;
            }
            const uint64_t frames = SatAdd(last - first, 1);
            const unsigned __int128 ms =
                (static_cast<unsigned __int128>(frames) * sub->FrameRateDenominator * 1000 + sub->FrameRateNumerator / 2) /
                sub->FrameRateNumerator;
            FillFieldByName(Stream_Video, record.Pos, "Duration",
                            FormatUInt64(ms > kAll ? kAll : static_cast<uint64_t>(ms)), true);
        }
    }
    if (!SourceFileName.empty()) OggStreams.clear();
}

}  // namespace LumoraLib
