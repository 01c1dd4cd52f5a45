// DvDifAnalysis, the block scan: each block read against its place in its DIF sequence, whole
// sequences at once, damaged IDs read in place, lost blocks stepped over and the sequence start
// searched again when the stream lost or gained bytes; the packs of the subcode, VAUX and audio
// blocks decoded into the frame's values.
#include <algorithm>
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/file_config.h"
#include "parsers/dv/dif_sequence_start.h"
#include "parsers/dv/dv_dif_analysis.h"
#include "parsers/dv/dv_dif_shared.h"

namespace LumoraLib {

namespace {

// The first eight blocks of a DIF sequence, one of their IDs possibly damaged. `p` has at least
// 640 bytes.
inline bool IsSequenceStart(const uint8_t* p) { return DifSequenceStart::Matches(p); }

// BCD with the tens digit in the bits above bit 3.
inline uint8_t FromBcd(uint8_t v) { return static_cast<uint8_t>((v >> 4) * 10 + (v & 0x0F)); }

}  // namespace

// The fixed layout of a DIF sequence: section type and block number of each of its 150 blocks.
struct SequenceLayout {
    uint8_t Sct[150];
    uint8_t Dbn[150];
};

constexpr SequenceLayout MakeSequenceLayout() {
    SequenceLayout l{};
    for (unsigned p = 0; p < 150; ++p) {
        if (p == 0) {
            l.Sct[p] = 0, l.Dbn[p] = 0;
        } else if (p < 3) {
            l.Sct[p] = 1, l.Dbn[p] = static_cast<uint8_t>(p - 1);
        } else if (p < 6) {
            l.Sct[p] = 2, l.Dbn[p] = static_cast<uint8_t>(p - 3);
        } else if ((p - 6) % 16 == 0) {
            l.Sct[p] = 3, l.Dbn[p] = static_cast<uint8_t>((p - 6) / 16);
        } else {
            l.Sct[p] = 4, l.Dbn[p] = static_cast<uint8_t>((p - 6) / 16 * 15 + (p - 6) % 16 - 1);
        }
    }
    return l;
}

constexpr SequenceLayout kLayout = MakeSequenceLayout();

// A block's sequence (DIF channel x 16 + Dseq, 0-63), from byte 1 of its ID; the DIF channel is
// (FSP clear ? 2 : 0) + FSC.
struct SequenceTable {
    uint8_t Of[256];
};

constexpr SequenceTable MakeSequenceTable() {
    SequenceTable t{};
    for (unsigned id1 = 0; id1 < 256; ++id1) {
        const unsigned difChannel = ((id1 & 0x04) ? 0u : 2u) + ((id1 & 0x08) ? 1u : 0u);
        t.Of[id1] = static_cast<uint8_t>(difChannel * 16 + (id1 >> 4));
    }
    return t;
}

constexpr SequenceTable kSequences = MakeSequenceTable();

inline unsigned SequenceOf(uint8_t id1) { return kSequences.Of[id1]; }
inline unsigned DifChannelOf(uint8_t id1) { return kSequences.Of[id1] >> 4; }

namespace {

// The first four bytes of a block, byte 0 lowest.
inline uint32_t IdWord(const uint8_t* b) {
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

// What of a block's ID word the layout fixes: the section type (top bits of byte 0), the Dseq,
// FSC and FSP bits (byte 1, the same in every block of one sequence) and the block number.
constexpr uint32_t kIdMask = 0x00FFFCE0u;

struct SequenceIds {
    uint32_t Word[150];
};

constexpr SequenceIds MakeSequenceIds() {
    SequenceIds ids{};
    for (unsigned p = 0; p < 150; ++p) ids.Word[p] = static_cast<uint32_t>(kLayout.Sct[p]) << 5 | static_cast<uint32_t>(kLayout.Dbn[p]) << 16;
    return ids;
}

constexpr SequenceIds kSequenceIds = MakeSequenceIds();

// Four 32-bit lanes (a compiler vector type: one register where the target has them).
using U32x4 = uint32_t __attribute__((vector_size(16)));

// The checks of positions 2-149, four positions each: what of the ID word is compared (in
// video blocks also the arbitrary bits and the STA bits, expected 0), the fixed part of its
// value and the part that comes from the sequence (Dseq, channel and, in video blocks, the
// arbitrary bits).
struct BodyCheck {
    alignas(16) uint32_t Mask[4];
    alignas(16) uint32_t Fixed[4];
    alignas(16) uint32_t Varying[4];
};

struct BodyChecks {
    static constexpr size_t First = 2;
    static constexpr size_t Count = (150 - First) / 4;
    BodyCheck Check[Count];
};

constexpr BodyChecks MakeBodyChecks() {
    BodyChecks checks{};
    for (unsigned p = BodyChecks::First; p < 150; ++p) {
        const bool video = kLayout.Sct[p] == 4;
        BodyCheck& c = checks.Check[(p - BodyChecks::First) / 4];
        const unsigned lane = (p - BodyChecks::First) % 4;
        c.Mask[lane] = kIdMask | (video ? 0xF000000Fu : 0u);
        c.Fixed[lane] = kSequenceIds.Word[p];
        c.Varying[lane] = 0x0000FC00u | (video ? 0x0Fu : 0u);
    }
    return checks;
}

constexpr BodyChecks kBodyChecks = MakeBodyChecks();

#if !defined(__SSE2__)
inline U32x4 Load(const uint32_t (&lanes)[4]) {
    U32x4 v;
    std::memcpy(&v, lanes, sizeof v);
    return v;
}
#endif

}  // namespace

namespace {

// The packs of `Blocks` VAUX blocks in a row whose type byte (at 3, 8, ... 73 of each block) is
// 0x60-0x63, as bits of the type byte offsets from the first block (64 offsets a word), taken
// lowest first, so block after block and each block's packs in their order.
template <unsigned Blocks>
class VauxPackBits {
public:
    static constexpr size_t kBytes = Blocks * DvDifAnalysis::kBlockSize;
    static constexpr size_t kWords = (kBytes + 63) / 64;

    explicit VauxPackBits(const uint8_t* b) {
#if defined(__SSE2__)
        const __m128i keep = _mm_set1_epi8(static_cast<char>(0xFC));
        const __m128i want = _mm_set1_epi8(0x60);
        const auto bits = [&](size_t at) -> uint64_t {
            if (at >= kBytes) return 0;
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at));
            return static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, keep), want)));
        };
#pragma GCC unroll 4
        for (size_t w = 0; w < kWords; ++w) {
            const size_t at = w * 64;
            Words[w] = (bits(at) | bits(at + 16) << 16 | bits(at + 32) << 32 | bits(at + 48) << 48) &
                       kTypeOffsets.Words[w];
        }
#else
        const uint8_t keep = 0xFC;
        const uint8_t want = 0x60;
        for (size_t at = 0; at < kBytes; ++at) {
            if ((kTypeOffsets.Words[at / 64] >> (at % 64) & 1) && (b[at] & keep) == want)
                Words[at / 64] |= uint64_t{1} << (at % 64);
        }
#endif
    }
    bool Empty() {
        while (Word < kWords && Words[Word] == 0) ++Word;
        return Word == kWords;
    }
    // The offset of the next pack (after Empty() said there is one).
    size_t Offset() const { return Word * 64 + static_cast<size_t>(__builtin_ctzll(Words[Word])); }
    void Next() { Words[Word] &= Words[Word] - 1; }

private:
    struct Offsets {
        uint64_t Words[kWords];
    };
    static constexpr Offsets MakeTypeOffsets() {
        Offsets o{};
        for (size_t block = 0; block < Blocks; ++block)
            for (size_t at = 3; at < DvDifAnalysis::kBlockSize - 2; at += 5) {
                const size_t offset = block * DvDifAnalysis::kBlockSize + at;
                o.Words[offset / 64] |= uint64_t{1} << (offset % 64);
            }
        return o;
    }
    static constexpr Offsets kTypeOffsets = MakeTypeOffsets();
    uint64_t Words[kWords] = {};
    size_t Word = 0;
};

}  // namespace

// The pack of the fourth sync block.
inline void DvDifAnalysis::ReadSubcodeBlock(const uint8_t* b) {
    switch (b[30]) {
        case 0x13: ReadTimeCodePack(b + 31); break;
        case 0x62: ReadRecDatePack(b + 31); break;
        case 0x63: ReadRecTimePack(b + 31, true); break;
        default: break;
    }
}

// 15 packs a block; most are empty (0xFF), and only 0x60, 0x62 and 0x63 matter here.
inline void DvDifAnalysis::ReadVauxPack(const uint8_t* p) {
    switch (p[0]) {
        case 0x60:
            // The frame's system is the one most of its source packs give (one per sequence or
            // more): a damaged byte in the first one must not make it a frame of the other
            // system, whose length would shift the absolute time of every frame after it.
            if (!FrameVauxSourceSeen) {
                FrameVauxSourceSeen = true;
                FrameVauxSource = p[3];
                FrameVauxSourceVotes = 1;
                FrameVideo50 = p[3] & 0x20;
                FrameVideoStype = p[3] & 0x1F;
                if (!VauxSourceSeen) {
                    VauxSourceSeen = true;
                    StaCountingOn = true;
                    Video50 = FrameVideo50;
                    VideoStype = FrameVideoStype;
                }
            } else if (p[3] == FrameVauxSource) {
                ++FrameVauxSourceVotes;
            } else if (FrameVauxSourceVotes != 0) {
                --FrameVauxSourceVotes;
            } else {
                FrameVauxSource = p[3];
                FrameVauxSourceVotes = 1;
                FrameVideo50 = p[3] & 0x20;
                FrameVideoStype = p[3] & 0x1F;
            }
            break;
        case 0x62: ReadRecDatePack(p + 1); break;
        case 0x63: ReadRecTimePack(p + 1, false); break;
        default: break;
    }
}

template <unsigned Blocks>
inline void DvDifAnalysis::ReadVauxBlocks(const uint8_t* b) {
    // The packs that matter are found in one pass over the blocks' bytes, and only those are
    // read, in their order.
    for (VauxPackBits<Blocks> packs(b); !packs.Empty(); packs.Next())
        ReadVauxPack(b + packs.Offset());
}

namespace {

// The three VAUX blocks of a sequence with their IDs (which carry the Dseq) set to all ones: the
// payload bytes, in which alone the packs lie.
constexpr size_t kVauxBytes = 3 * DvDifAnalysis::kBlockSize;

#if defined(__SSE2__)
inline __m128i VauxVector(const uint8_t* b, size_t at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at));
    return at % DvDifAnalysis::kBlockSize == 0 ? _mm_or_si128(v, _mm_cvtsi32_si128(0x00FFFFFF)) : v;
}
#endif

// Whether the VAUX payload at `b` is `held` (16-byte aligned, as CopyVauxPayload left it).
inline bool SameVauxPayload(const uint8_t* b, const uint8_t* held) {
#if defined(__SSE2__)
    __m128i same = _mm_cmpeq_epi8(VauxVector(b, 0), _mm_load_si128(reinterpret_cast<const __m128i*>(held)));
#pragma GCC unroll 15
    for (size_t at = 16; at < kVauxBytes; at += 16) {
        same = _mm_and_si128(same,
                             _mm_cmpeq_epi8(VauxVector(b, at), _mm_load_si128(reinterpret_cast<const __m128i*>(held + at))));
    }
    return _mm_movemask_epi8(same) == 0xFFFF;
#else
    for (size_t at = 0; at < kVauxBytes; ++at) {
        if ((at % DvDifAnalysis::kBlockSize < 3 ? 0xFF : b[at]) != held[at]) return false;
    }
    return true;
#endif
}

inline void CopyVauxPayload(const uint8_t* b, uint8_t* held) {
#if defined(__SSE2__)
#pragma GCC unroll 15
    for (size_t at = 0; at < kVauxBytes; at += 16)
        _mm_store_si128(reinterpret_cast<__m128i*>(held + at), VauxVector(b, at));
#else
    for (size_t at = 0; at < kVauxBytes; ++at) held[at] = at % DvDifAnalysis::kBlockSize < 3 ? 0xFF : b[at];
#endif
}

}  // namespace

__attribute__((always_inline)) inline void DvDifAnalysis::ReadSequenceVaux(const uint8_t* b, uint8_t dseq) {
    // Recorders write the same packs in the same places every other sequence: the places found
    // in the same payload before are taken again, and only a changed payload is searched anew.
    VauxMemo& memo = VauxMemos[dseq & 1];
    if (!memo.Held || !SameVauxPayload(b, memo.Bytes)) {
        CopyVauxPayload(b, memo.Bytes);
        memo.Count = 0;
        for (VauxPackBits<3> packs(b); !packs.Empty(); packs.Next())
            memo.Offsets[memo.Count++] = static_cast<uint8_t>(packs.Offset());
        memo.Held = true;
    }
    for (size_t i = 0; i < memo.Count; ++i) ReadVauxPack(b + memo.Offsets[i]);
}

// `dseq` is the block's (b[1] >> 4), the same for every block of a sequence read at once.
__attribute__((always_inline)) inline void DvDifAnalysis::ReadAudioBlock(const uint8_t* b, unsigned difChannel,
                                                                          uint8_t dseq) {
    // Most audio blocks carry no pack that matters here: one test passes them over.
    switch (static_cast<uint8_t>(b[3] - 0x50) < 4 ? b[3] : 0) {
        case 0x50: {
            AudioFsc = difChannel & 1;  // the sequence's FSC, whatever the block's ID says
            Audio50 = b[6] & 0x20;
            AudioQuantization = b[7] & 0x07;
            // Two audio channels per DIF channel: the first and the second half of its
            // sequences (CH1-CH2 in the first DIF channel, CH3-CH4 in the one with FSC
            // set, CH5-CH8 in the two of DVCPRO HD 1080 with FSP clear).
            const size_t channel = 2 * difChannel + (dseq >= (Audio50 ? 6 : 5) ? 1 : 0);
            ChannelsPresent |= static_cast<uint8_t>(1u << channel);
            if ((b[5] & 0x0F) == 0x0F) {
                NoAudioCounts[channel][dseq] += 9;
                NoAudioCountsHasEntries = true;
            }
            break;
        }
        case 0x51:
            RecStartBit = b[5] & 0x80;
            RecEndBit = b[5] & 0x40;
            SourceControlSeen = true;
            break;
        case 0x52: ReadRecDatePack(b + 4); break;
        case 0x53: ReadRecTimePack(b + 4, false); break;
        default: break;
    }
    // The error code: 0x8000 for 16-bit samples, 0x800 for 12-bit ones.
    if (b[8] == 0x80) {
        bool error = false;
        if (AudioQuantization == 0) error = b[9] == 0;
        else if (AudioQuantization == 1) error = b[10] == 0;
        else if (AudioQuantization == 0xFF)
            error = (b[9] == 0 && b[10] == 0x80 && b[11] == 0) || (b[9] == 0x80 && b[10] == 0);
        if (error) {
            ++AudioErrorCounts[difChannel][dseq];
            AudioErrorCountsHasEntries = true;
        }
    }
}

bool DvDifAnalysis::ScanBlocks(const uint8_t* data, size_t size, size_t& cursor, FileConfig& config,
                               uint64_t bufferFileOffset, uint64_t fileSize) {
    if (!ScanBegun || !data || cursor > size) return false;
    if (!AnalysisOn) {
        if (!config.GetDvDifAnalysis()) return false;
        AnalysisOn = true;
    }

    for (;;) {
        if (Packets.Active()) {
            // Their payloads are the blocks; the bytes after the packets' end, if they end here,
            // are read as they are.
            // Up to the end of the second sequence unpacked: the bytes are scanned while the
            // cache still holds them, and whole sequences at once.
            const size_t want = 2 * kSequenceBytes - Unpacked.size() % kSequenceBytes;
            cursor += Packets.Strip(data + cursor, size - cursor, Unpacked, want);
            ScanUnpacked(config);
            if (Packets.Active()) {
                if (cursor == size) break;
                continue;
            }
            // What the packets' end leaves (a cut block, the first bytes after them) is read
            // in front of the bytes that follow.
            JoinUnpackedToHeld();
            const uint8_t* back = nullptr;
            const size_t n = Packets.TakeBack(back);
            if (n != 0) {
                if (!Held) Held = std::make_unique<uint8_t[]>(kHeldCapacity);
                std::memcpy(Held.get() + HeldLength, back, std::min(n, kHeldCapacity - HeldLength));
                HeldLength += std::min(n, kHeldCapacity - HeldLength);
            }
            if (cursor == size) break;
            continue;
        }
        ScanPlainBytes(data, size, cursor, config);
        if (!PacketsBegan) break;
        PacketsBegan = false;
    }

    if (fileSize != 0 && fileSize != ~static_cast<uint64_t>(0)) {
        config.Progress.store(static_cast<float>(bufferFileOffset + cursor) / static_cast<float>(fileSize),
                              std::memory_order_relaxed);
    }
    return true;
}

void DvDifAnalysis::ScanUnpacked(FileConfig& config) {
    size_t at = 0;
    ScanningUnpacked = true;
    ScanPlainBytes(Unpacked.data(), Unpacked.size(), at, config);
    ScanningUnpacked = false;
    // (a cut block stays, in front of the next payloads)
    Unpacked.erase(Unpacked.begin(), Unpacked.begin() + static_cast<std::ptrdiff_t>(at));
}

void DvDifAnalysis::JoinUnpackedToHeld() {
    if (Unpacked.empty()) return;
    if (!Held) Held = std::make_unique<uint8_t[]>(kHeldCapacity);
    const size_t take = std::min(Unpacked.size(), kHeldCapacity - HeldLength);
    std::memcpy(Held.get() + HeldLength, Unpacked.data(), take);
    HeldLength += take;
    Unpacked.clear();
}

void DvDifAnalysis::ScanPlainBytes(const uint8_t* data, size_t size, size_t& cursor, FileConfig& config) {
    // Bytes held from the call before come first: the new bytes are added behind them until the
    // scan has read past them, then it goes on in the caller's bytes.
    while (HeldLength != 0 && cursor < size) {
        const size_t take = std::min(size - cursor, kHeldCapacity - HeldLength);
        std::memcpy(Held.get() + HeldLength, data + cursor, take);
        const size_t old = HeldLength;
        HeldLength += take;
        cursor += take;
        size_t at = 0;
        ScanSpan(Held.get(), HeldLength, at, config, false);
        if (PacketsBegan) {
            // Packets begin at `at`: the held bytes from there are unpacked (the bytes of the
            // packets' end there, if any, are lost with the held bytes) and the caller's bytes
            // taken into the held ones are given back, to be unpacked from where they are.
            if (at < old) Packets.Strip(Held.get() + at, old - at, Unpacked);
            cursor -= at < old ? HeldLength - old : HeldLength - at;
            HeldLength = 0;
            return;
        }
        if (at >= old) {
            cursor -= HeldLength - at;
            HeldLength = 0;
            break;
        }
        std::memmove(Held.get(), Held.get() + at, HeldLength - at);
        HeldLength -= at;
    }
    if (HeldLength == 0) {
        ScanSpan(data, size, cursor, config, false);
        if (PacketsBegan) return;
        // A block cut by the end of the bytes stays with the caller, who knows whether more of
        // it comes (a container drops the tail of a packet that is not whole blocks).
        // (unpacked bytes not read yet stay in front of the next ones unpacked)
        if (cursor < size && !ScanningUnpacked && (SearchingPattern || size - cursor >= kBlockSize)) {
            if (!Held) Held = std::make_unique<uint8_t[]>(kHeldCapacity);
            HeldLength = size - cursor;
            std::memcpy(Held.get(), data + cursor, HeldLength);
            cursor = size;
        }
    }
}

bool DvDifAnalysis::PacketsBeginAt(const uint8_t* b, size_t left, uint8_t position, uint8_t id) const {
    if (!DvBusPackets::IsHeader(b)) return false;
    if (position == 0) return left >= DvBusPackets::kSequenceStartBytes && DvBusPackets::StartsSequence(b);
    return left >= DvBusPackets::kHeaderBytes + kBlockSize && InPlace(b + DvBusPackets::kHeaderBytes, position, id);
}

void DvDifAnalysis::EndCutPacket(FileConfig& config) {
    if (!Unpacked.empty() && AnalysisOn) JoinUnpackedToHeld();
    if (HeldLength != 0 && AnalysisOn) {
        const size_t held = HeldLength;
        HeldLength = 0;
        size_t at = 0;
        ScanSpan(Held.get(), held, at, config, true);
    }
    LoseBlockPosition();
}

inline bool DvDifAnalysis::InPlace(const uint8_t* b, unsigned position, uint8_t id) {
    if (position >= kSequenceBlocks) return (b[0] & 0xE0) == 0 && b[2] == 0;
    return (b[0] >> 5) == kLayout.Sct[position] && b[2] == kLayout.Dbn[position] &&
           (b[1] & DifSequenceStart::kSequenceBits) == id;
}

unsigned DvDifAnalysis::PlaceOf(const uint8_t* b) {
    const unsigned dbn = b[2];
    switch (b[0] >> 5) {
        case 0: return dbn == 0 ? 0 : kSequenceBlocks;
        case 1: return dbn < 2 ? 1 + dbn : kSequenceBlocks;
        case 2: return dbn < 3 ? 3 + dbn : kSequenceBlocks;
        case 3: return dbn < 9 ? 6 + 16 * dbn : kSequenceBlocks;
        case 4: return dbn < 135 ? 7 + dbn / 15 * 16 + dbn % 15 : kSequenceBlocks;
        default: return kSequenceBlocks;
    }
}

namespace {
// Blocks after a block out of place that the scan looks at: a run of damaged IDs up to this
// long is read in place, and a place given by a block's own ID is looked for this far.
constexpr size_t kLookAhead = 8;
// A longer stretch of blocks that say nothing (a dropout, a clogged head, bytes of 0xFF) keeps
// the block grid: the blocks after it are looked for this far on the grid before the stream is
// searched byte by byte.
constexpr size_t kStretchLookAhead = kSequenceBlocks + kLookAhead;
}  // namespace

// Whether the block at `c`, at the place `place` its own ID gives, is followed by two blocks in
// their places (a header by the subcode blocks of its sequence): three blocks that agree are
// the stream in order again, which random bytes hardly ever give.
bool DvDifAnalysis::Resumes(const uint8_t* c, unsigned place) {
    const uint8_t* n = c + kBlockSize;
    if (place == 0) return (n[0] >> 5) == 1 && n[2] == 0 && InPlace(n + kBlockSize, 2, n[1] & DifSequenceStart::kSequenceBits);
    const uint8_t id = c[1] & DifSequenceStart::kSequenceBits;
    if (!InPlace(n, place + 1, id)) return false;
    if (place + 1 < kSequenceBlocks) return InPlace(n + kBlockSize, place + 2, id);
    return (n[kBlockSize] >> 5) == 1 && n[kBlockSize + 2] == 0;  // the next sequence's first subcode block
}

bool DvDifAnalysis::NewFrameAt(uint8_t id, unsigned place, const uint8_t* s, size_t available) const {
    const unsigned sequence = SequenceOf(id);
    const bool met = SequenceMet(sequence);
    // A sequence new to the frame is the frame's, unless it is a frame's first one.
    if (!met && id != kFrameStartSequence) return false;
    const uint64_t expected = FrameBlocksExpected();
    // Blocks since the frame's start, the bytes passed over with them.
    const uint64_t passed = FrameBlockCount + (FrameSkippedBytes + SkippedPastFrame) / kBlockSize;
    // A sequence met again past a frame's blocks: the next frame, whose start was damaged or
    // lost.
    if (met && passed >= expected) return true;
    // The blocks this frame holds if a frame began before this sequence, its sequences before
    // this one all there: most of a frame (the frame lost blocks), or only what a drive that
    // re-sent some blocks wrote again (the sequence is then this frame's, its blocks extra).
    const unsigned channelSequences = IsFrame50() ? 12 : 10;
    const uint64_t before = (uint64_t{sequence >> 4} * channelSequences + (sequence & 15)) * kSequenceBlocks + place;
    const uint64_t own = passed > before ? passed - before : 0;
    if (2 * own >= expected) return true;
    // A time code of another frame in the sequence's subcode says a new frame too.
    if (place == 0 && met && TimeCode.Valid && available >= 2 * kBlockSize && s[kBlockSize + 30] == 0x13 &&
        PackBytes(s + kBlockSize + 31) != TimeCodePackBytes)
        return true;
    return false;
}

void DvDifAnalysis::ScanStretch(const uint8_t* data, size_t size, size_t& cursor, size_t blocks, FileConfig& config) {
    for (size_t k = 0; k < blocks; ++k) {
        const uint8_t* b = data + cursor;
        // A frame holds so many blocks: the stretch goes on in the next frame, whose start it hit.
        if (FrameHasData && FrameBlockCount >= FrameBlocksExpected()) AnalyseFrame(config, false, b, size - cursor);
        if (IsNullBlock(b)) ++NullBlockCount;
        else ++DamagedBlockCount;
        ++FrameBlockCount;
        cursor += kBlockSize;
        if (++ExpectedBlockPosition == kSequenceBlocks) {
            ExpectedBlockPosition = 0;
            if (SequenceKnown) {
                LastSequenceId = SequenceId;
                LastSequenceKnown = true;
            }
            SequenceKnown = false;
        }
    }
}

void DvDifAnalysis::NoteSkippedBytes(uint64_t bytes) {
    if (bytes == 0) return;
    if (FrameBlockCount >= FrameBlocksExpected()) SkippedPastFrame += bytes;
    else FrameSkippedBytes += bytes;
}

void DvDifAnalysis::EnterSequenceAt(const uint8_t* b, size_t available, uint8_t id, unsigned place,
                                    FileConfig& config) {
    if (FrameHasData && NewFrameAt(id, place, b, available)) AnalyseFrame(config, false, b, available);
    SequenceId = id;
    SequenceKnown = true;
}

void DvDifAnalysis::ScanSpan(const uint8_t* data, size_t size, size_t& cursor, FileConfig& config, bool final) {
    for (;;) {
        if (SearchingPattern) {
            const size_t from = cursor;
            while (size - cursor >= kSyncPatternSize && !IsSequenceStart(data + cursor)) {
                if (!ScanningUnpacked && !final && DvBusPackets::IsHeader(data + cursor)) {
                    // (a sequence start in bus packets needs a few bytes more)
                    if (size - cursor < DvBusPackets::kSequenceStartBytes) {
                        NoteSkippedBytes(cursor - from);
                        return;
                    }
                    if (DvBusPackets::StartsSequence(data + cursor)) {
                        NoteSkippedBytes(cursor - from);
                        Packets.Begin();
                        PacketsBegan = true;
                        return;
                    }
                }
                ++cursor;
            }
            if (size - cursor < kSyncPatternSize) {
                if (final) cursor = size;
                NoteSkippedBytes(cursor - from);
                return;  // the rest waits for more data
            }
            NoteSkippedBytes(cursor - from);
            SearchingPattern = false;
            ExpectedBlockPosition = 0;
            SequenceKnown = false;
        }
        size_t left = size - cursor;
        if (left < kBlockSize) {
            if (final) cursor = size;
            return;
        }
        const uint8_t position = ExpectedBlockPosition;
        // A sequence is judged whole at its start: whole sequences whose blocks all sit where the
        // layout puts them (a few damaged IDs among them) are read in one go, one after the other;
        // anything else (a null block, a lost byte, a block of another sequence) goes block by
        // block below.
        if (position == 0) {
            if (left < kSequenceBytes && !final) return;
            // The sequence that ended is the one a sequence entered without its header follows.
            const auto enterSequence = [this] {
                if (SequenceKnown) {
                    LastSequenceId = SequenceId;
                    LastSequenceKnown = true;
                }
                SequenceKnown = false;
            };
            enterSequence();
            if (left >= kSequenceBytes) {
                SequenceRead read;
                do {
                    enterSequence();
                    read = ScanSequence(data + cursor, size - cursor, config);
                    if (read != SequenceRead::Whole) break;
                    cursor += kSequenceBytes;
                    FrameBlockCount += kSequenceBlocks;
                } while (size - cursor >= kSequenceBytes);
                if (read == SequenceRead::Whole) continue;
                // (whole sequences read before this one moved the cursor)
                left = size - cursor;
                if (read == SequenceRead::HeaderOnly) {
                    cursor += kBlockSize;  // the rest goes block by block
                    ++FrameBlockCount;
                    ExpectedBlockPosition = 1;
                    continue;
                }
            }
        }
        const uint8_t* b = data + cursor;
        const bool isNull = IsNullBlock(b);
        // The sequence of the blocks from here: from its subcode and first VAUX blocks. (Known
        // before this block: the sequence had blocks other than null blocks.)
        const bool sequenceHadBlocks = SequenceKnown;
        if (!SequenceKnown && !isNull) {
            const size_t first = position == 0 ? 1 : 0;
            if (left < (first + 3) * kBlockSize && !final) return;
            if (position == 0 && left >= 4 * kBlockSize) {
                SequenceId = DifSequenceStart::IdentityOf(b);
                // (subcode and VAUX blocks of which no two agree, or fewer than two are of their
                // section: an intact header says which)
                const uint8_t own = b[1] & DifSequenceStart::kSequenceBits;
                const uint8_t* c = b + kBlockSize;
                const uint8_t i0 = c[1] & DifSequenceStart::kSequenceBits;
                const uint8_t i1 = c[kBlockSize + 1] & DifSequenceStart::kSequenceBits;
                const uint8_t i2 = c[2 * kBlockSize + 1] & DifSequenceStart::kSequenceBits;
                const unsigned ofTheirSection = ((c[0] >> 5) == 1) + ((c[kBlockSize] >> 5) == 1) +
                                                ((c[2 * kBlockSize] >> 5) == 2);
                if (own != SequenceId && (b[0] & 0xE0) == 0 && b[2] == 0 && !DvBusPackets::IsHeader(b) &&
                    ((i0 != i1 && i0 != i2 && i1 != i2) || ofTheirSection < 2))
                    SequenceId = own;
            } else if (position != 0 && left >= 3 * kBlockSize) {
                SequenceId = DifSequenceStart::IdentityOfBlocks(b);
            } else {
                SequenceId = b[(left >= (first + 1) * kBlockSize ? first : 0) * kBlockSize + 1] &
                             DifSequenceStart::kSequenceBits;
            }
            SequenceKnown = true;
            // (a frame's first header decides for itself, in ScanBlock; a block out of place says
            // nothing yet)
            if (FrameHasData && (position != 0 || SequenceId != kFrameStartSequence) &&
                InPlace(b, position, SequenceId) && NewFrameAt(SequenceId, position, b, left))
                AnalyseFrame(config, false, b, left);
        }
        const uint8_t id = SequenceId;
        // Video blocks, 135 of every 150, are read inline.
        if (kLayout.Sct[position] == 4 && (b[0] & 0xE0) == 0x80 && b[2] == kLayout.Dbn[position] &&
            (b[1] & DifSequenceStart::kSequenceBits) == id) {
            ScanVideoBlock(b, position, id, false);
            cursor += kBlockSize;
            ++FrameBlockCount;
            ExpectedBlockPosition = position == 149 ? 0 : position + 1;
            continue;
        }
        bool damaged = false;
        if (!isNull && !InPlace(b, position, id)) {
            if (left < (kLookAhead + 2) * kBlockSize && !final) {
                // (this block is read again with more bytes: as it was, not as a known sequence's)
                SequenceKnown = sequenceHadBlocks;
                return;
            }
            if (!ScanningUnpacked && !final && PacketsBeginAt(b, left, position, id)) {
                // The block of this place follows a bus packet header: it is read unpacked.
                SequenceKnown = sequenceHadBlocks;
                Packets.Begin();
                PacketsBegan = true;
                return;
            }
            const size_t room = left / kBlockSize;
            // Blocks that follow in their places: this block's ID was damaged.
            for (size_t j = 1; j <= kLookAhead && j < room && position + j <= kSequenceBlocks; ++j) {
                if (InPlace(b + j * kBlockSize, position + j, id)) {
                    damaged = true;
                    break;
                }
            }
            // The stream's last block, inside a sequence, with nothing after it to say otherwise:
            // read as the block of its place too, not passed over unseen.
            if (final && room == 1 && position != 0) damaged = true;
            if (!damaged && !ScanningUnpacked && DvBusPackets::IsHeader(b)) {
                // Bus packet headers kept by a capture: the search recognises them.
                SearchingPattern = true;
                continue;
            }
            if (!damaged) {
                // A block whose own ID the next block follows: blocks were lost before it.
                size_t g = 0;
                unsigned place = kSequenceBlocks;
                for (; g < kLookAhead && g + 1 < room; ++g) {
                    const uint8_t* c = b + g * kBlockSize;
                    place = IsNullBlock(c) ? kSequenceBlocks : PlaceOf(c);
                    // (the block here, taken for what it says it is, must say something new)
                    if (place == kSequenceBlocks || (g == 0 && place == position)) {
                        place = kSequenceBlocks;
                        continue;
                    }
                    const uint8_t* n = c + kBlockSize;
                    if (place == 0 ? (n[0] >> 5) == 1 && n[2] == 0
                                   : InPlace(n, place + 1, c[1] & DifSequenceStart::kSequenceBits))
                        break;
                    place = kSequenceBlocks;
                }
                bool nullsAfter = false;
                if (place == kSequenceBlocks && !ScanningUnpacked) {
                    // A longer damaged stretch: the blocks in order after it, or null blocks.
                    if (room < kStretchLookAhead + 3 && !final) {
                        SequenceKnown = sequenceHadBlocks;
                        return;
                    }
                    for (g = 1; g < kStretchLookAhead && g + 2 < room; ++g) {
                        const uint8_t* c = b + g * kBlockSize;
                        if (IsNullBlock(c) && IsNullBlock(c + kBlockSize)) {
                            nullsAfter = true;
                            break;
                        }
                        place = PlaceOf(c);
                        if (place != kSequenceBlocks && Resumes(c, place)) break;
                        place = kSequenceBlocks;
                    }
                }
                if (place == kSequenceBlocks && !nullsAfter) {
                    // Neither: the stream lost or gained bytes (or a stretch longer than the
                    // look): searched byte by byte.
                    SearchingPattern = true;
                    ++cursor;
                    NoteSkippedBytes(1);
                    continue;
                }
                // The blocks before it are a damaged stretch, at the places the block order gives
                // them (a frame start they hold included).
                if (g != 0) ScanStretch(data, size, cursor, g, config);
                if (nullsAfter) continue;
                ExpectedBlockPosition = static_cast<uint8_t>(place);
                if (place == 0) continue;
                // A sequence entered without its header: it may start the next frame (a frame whose
                // first blocks were lost or damaged).
                const uint8_t* c = data + cursor;
                EnterSequenceAt(c, size - cursor, c[1] & DifSequenceStart::kSequenceBits, place, config);
                continue;
            }
        }
        if (kLayout.Sct[position] == 4 && !isNull) {
            ScanVideoBlock(b, position, id, damaged);
        } else {
            const uint8_t sct = isNull ? 0 : kLayout.Sct[position];
            const uint8_t id1 = isNull ? 0 : static_cast<uint8_t>(id | (b[1] & 0x03));
            ScanBlock(b, size - cursor, position, sct, id1, config);
        }
        // (after the block, which may have started its frame)
        if (damaged) ++DamagedBlockCount;
        cursor += kBlockSize;
        ++FrameBlockCount;
        ExpectedBlockPosition = position == 149 ? 0 : position + 1;
    }
}

namespace {

// Positions of a sequence (0-149) as bits, 64 a word.
using PositionBits = std::array<uint64_t, 3>;

constexpr PositionBits MakeVideoPositions() {
    PositionBits bits{};
    for (size_t p = 0; p < kSequenceBlocks; ++p)
        if (kLayout.Sct[p] == 4) bits[p >> 6] |= uint64_t{1} << (p & 63);
    return bits;
}

constexpr PositionBits kVideoPositions = MakeVideoPositions();

// What a second look at a sequence finds when its first look saw IDs out of place, arbitrary
// bits that differ or concealed blocks: the positions (1-149) whose IDs are not those of their
// places, and each block's arbitrary bits (low nibble of byte 0) and STA (high nibble of byte 3)
// by position, 0-1 and 150 on padding.
struct SequenceDetail {
    PositionBits Out;
    alignas(16) uint8_t Arbitrary[176];
    alignas(16) uint8_t Sta[176];
};

// `WithOut`: the positions out of place are wanted too (else Out is left as it is).
template <bool WithOut>
inline void ReadSequenceDetail(const uint8_t* s, uint32_t sequence, SequenceDetail& d) {
    if (WithOut) {
        d.Out = PositionBits{};
        if (((IdWord(s + DvDifAnalysis::kBlockSize) & kIdMask) ^ (kSequenceIds.Word[1] | sequence)) != 0) d.Out[0] |= 2;
    }
#if defined(__SSE2__)
    _mm_store_si128(reinterpret_cast<__m128i*>(d.Arbitrary), _mm_set1_epi8(-1));
    _mm_store_si128(reinterpret_cast<__m128i*>(d.Sta), _mm_set1_epi8(-1));
    const auto pair = [](const uint8_t* at) {
        return _mm_loadh_pi(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at))),
                            reinterpret_cast<const __m64*>(at + DvDifAnalysis::kBlockSize));
    };
    const __m128i idMask = _mm_set1_epi32(static_cast<int>(kIdMask));
    const __m128i ids = _mm_set1_epi32(static_cast<int>(sequence));
    const __m128i low = _mm_set1_epi32(0x0F);
    // Four ID words a check, as the first look takes them; four checks give 16 positions, whose
    // nibbles are packed to bytes and whose bits out of place go to `lanes` (bit 0: position 2).
    PositionBits lanes{};
    const auto quad = [&](size_t q, size_t checks) __attribute__((always_inline)) {
        __m128i arbitrary[4], sta[4];
        uint64_t out = 0;
#pragma GCC unroll 4
        for (size_t k = 0; k < 4; ++k) {
            if (k >= checks) {
                arbitrary[k] = sta[k] = _mm_setzero_si128();
                continue;
            }
            const size_t i = 4 * q + k;
            const uint8_t* b = s + (BodyChecks::First + 4 * i) * DvDifAnalysis::kBlockSize;
            const __m128i w = _mm_castps_si128(
                _mm_shuffle_ps(pair(b), pair(b + 2 * DvDifAnalysis::kBlockSize), _MM_SHUFFLE(2, 0, 2, 0)));
            if (WithOut) {
                const __m128i fixed = _mm_load_si128(reinterpret_cast<const __m128i*>(kBodyChecks.Check[i].Fixed));
                const __m128i in = _mm_cmpeq_epi32(_mm_and_si128(w, idMask), _mm_or_si128(fixed, ids));
                out |= static_cast<uint64_t>(~_mm_movemask_ps(_mm_castsi128_ps(in)) & 0xF) << (4 * k);
            }
            arbitrary[k] = _mm_and_si128(w, low);
            sta[k] = _mm_srli_epi32(w, 28);
        }
        if (WithOut) lanes[q / 4] |= out << (16 * (q % 4));
        const size_t at = BodyChecks::First + 16 * q;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d.Arbitrary + at),
                         _mm_packus_epi16(_mm_packs_epi32(arbitrary[0], arbitrary[1]),
                                          _mm_packs_epi32(arbitrary[2], arbitrary[3])));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d.Sta + at),
                         _mm_packus_epi16(_mm_packs_epi32(sta[0], sta[1]), _mm_packs_epi32(sta[2], sta[3])));
    };
    constexpr size_t kQuads = kBodyChecks.Count / 4;
#pragma GCC unroll 9
    for (size_t q = 0; q < kQuads; ++q) quad(q, 4);
    quad(kQuads, kBodyChecks.Count % 4);
    if (WithOut) {
        d.Out[0] |= lanes[0] << BodyChecks::First;
        d.Out[1] = lanes[1] << BodyChecks::First | lanes[0] >> (64 - BodyChecks::First);
        d.Out[2] = lanes[2] << BodyChecks::First | lanes[1] >> (64 - BodyChecks::First);
    }
#else
    d.Arbitrary[0] = d.Arbitrary[1] = d.Sta[0] = d.Sta[1] = 0xFF;
    for (size_t p = BodyChecks::First; p < kSequenceBlocks; ++p) {
        const uint8_t* b = s + p * DvDifAnalysis::kBlockSize;
        if (WithOut && ((IdWord(b) & kIdMask) ^ (kSequenceIds.Word[p] | sequence)) != 0)
            d.Out[p >> 6] |= uint64_t{1} << (p & 63);
        d.Arbitrary[p] = b[0] & 0x0F;
        d.Sta[p] = b[3] >> 4;
    }
#endif
}

// (the target may lack a population count instruction, and the library's fallback is a call)
// Each byte of the result holds the set bits of that byte of x (at most 8).
inline uint64_t ByteBitCounts(uint64_t x) {
    x -= (x >> 1) & 0x5555555555555555u;
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    return (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
}

// The set bits of three words (their byte counts, at most 24 a byte, summed at once).
inline uint64_t BitCount(const PositionBits& bits) {
    return ((ByteBitCounts(bits[0]) + ByteBitCounts(bits[1]) + ByteBitCounts(bits[2])) * 0x0101010101010101u) >> 56;
}

// The positions whose byte in `values` (by position, SequenceDetail's layout) is `v`.
inline PositionBits PositionsOf(const uint8_t* values, uint8_t v) {
    PositionBits bits{};
#if defined(__SSE2__)
    const __m128i want = _mm_set1_epi8(static_cast<char>(v));
#pragma GCC unroll 10
    for (size_t j = 0; j < 10; ++j) {
        const __m128i got = _mm_load_si128(reinterpret_cast<const __m128i*>(values + 16 * j));
        bits[j / 4] |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(got, want))))
                       << (16 * (j % 4));
    }
#else
    for (size_t p = 0; p < kSequenceBlocks; ++p)
        if (values[p] == v) bits[p >> 6] |= uint64_t{1} << (p & 63);
#endif
    return bits;
}

// Adds to counts[v] the positions of `left` whose byte in `values` is v (0-15): one pass over
// the bytes per value present, and a sequence's blocks mostly share one or two values. Returns
// the values met, a bit each.
template <class Counts>
inline unsigned CountValues(const uint8_t* values, PositionBits left, Counts& counts) {
    unsigned met = 0;
    for (size_t w = 0; w < 3; ++w) {
        while (left[w] != 0) {
            const uint8_t v = values[w * 64 + static_cast<size_t>(__builtin_ctzll(left[w]))];
            const PositionBits same = PositionsOf(values, v);
            PositionBits hit;
            for (size_t k = 0; k < 3; ++k) {
                hit[k] = same[k] & left[k];
                left[k] &= ~hit[k];
            }
            counts[v & 0x0F] += BitCount(hit);
            met |= 1u << (v & 0x0F);
        }
    }
    return met;
}

}  // namespace

bool DvDifAnalysis::FindDamagedIds(const uint8_t* s, const std::array<uint64_t, 3>& out, uint64_t& count) {
    // The reading block by block takes a block out of its place for a damaged one when one of
    // the next kLookAhead blocks is in its place, and takes a null block for a null block: the
    // same holds here when every run of blocks out of place is that short, none of them is a
    // null block and the last block of the sequence is in its place.
    size_t run = 0;
    size_t last = kSequenceBlocks;
    for (size_t w = 0; w < 3; ++w) {
        for (uint64_t bits = out[w]; bits != 0; bits &= bits - 1) {
            const size_t p = w * 64 + static_cast<size_t>(__builtin_ctzll(bits));
            run = p == last + 1 ? run + 1 : 1;
            last = p;
            if (p == kSequenceBlocks - 1 || run > kLookAhead || (p != 0 && IsNullBlock(s + p * kBlockSize)))
                return false;
            ++count;
        }
    }
    return true;
}

__attribute__((always_inline)) inline DvDifAnalysis::SequenceRead DvDifAnalysis::ScanSequence(const uint8_t* s,
                                                                                               size_t available,
                                                                                               FileConfig& config) {
    // One pass over the IDs: every block must sit where the layout puts it, all of one Dseq
    // and DIF channel (the header may be a null block). The same pass sees whether the video
    // blocks' arbitrary bits all agree and whether any of them conceals.
    // The subcode and first VAUX blocks give the sequence's Dseq and channel (one of them may be
    // damaged): block 1's own section type and block number are checked here.
    const uint8_t sequenceId = DifSequenceStart::IdentityOf(s);
    const uint32_t sequence = static_cast<uint32_t>(sequenceId) << 8;
    const bool headerOut = !IsNullBlock(s) && ((IdWord(s) & 0x00FF00E0u) != 0 || (s[1] & 0xFC) != sequenceId);
    uint32_t mismatch = (IdWord(s + kBlockSize) & kIdMask) ^ (kSequenceIds.Word[1] | sequence);
    // Positions 2-149 (subcode, VAUX, audio and video), four blocks at a time: the ID word of
    // each, kept to what the layout fixes (and, in video blocks, the arbitrary bits), must
    // equal the layout's value with this sequence's Dseq, channel and first arbitrary bits.
    const uint32_t arbitrary = s[7 * kBlockSize] & 0x0Fu;
    const uint8_t* b = s + BodyChecks::First * kBlockSize;
#if defined(__SSE2__)
    // The varying bits of each lane lie within its mask, so ((w ^ varying) & mask) ^ fixed is the
    // same test in one operation less.
    const __m128i varying = _mm_set1_epi32(static_cast<int>(sequence | arbitrary));
    // The first 8 bytes of two blocks in one register, of two more in another, and one shuffle
    // that keeps the ID word of each: five instructions for four ID words.
    const auto pair = [](const uint8_t* at) {
        return _mm_loadh_pi(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at))),
                            reinterpret_cast<const __m64*>(at + kBlockSize));
    };
    __m128i differ = _mm_setzero_si128();
#pragma GCC unroll 12
    for (size_t i = 0; i < kBodyChecks.Count; ++i, b += 4 * kBlockSize) {
        const __m128i w =
            _mm_castps_si128(_mm_shuffle_ps(pair(b), pair(b + 2 * kBlockSize), _MM_SHUFFLE(2, 0, 2, 0)));
        const BodyCheck& c = kBodyChecks.Check[i];
        const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(c.Mask));
        const __m128i fixed = _mm_load_si128(reinterpret_cast<const __m128i*>(c.Fixed));
        differ = _mm_or_si128(differ, _mm_xor_si128(_mm_and_si128(_mm_xor_si128(w, varying), mask), fixed));
    }
    differ = _mm_or_si128(differ, _mm_shuffle_epi32(differ, 0x4E));
    differ = _mm_or_si128(differ, _mm_shuffle_epi32(differ, 0xB1));
    mismatch |= static_cast<uint32_t>(_mm_cvtsi128_si32(differ));
#else
    const U32x4 varying = U32x4{} + (sequence | arbitrary);
    U32x4 differ{};
#pragma GCC unroll 4
    for (size_t i = 0; i < kBodyChecks.Count; ++i, b += 4 * kBlockSize) {
        const U32x4 w = {IdWord(b), IdWord(b + kBlockSize), IdWord(b + 2 * kBlockSize), IdWord(b + 3 * kBlockSize)};
        const BodyCheck& c = kBodyChecks.Check[i];
        differ |= (w & Load(c.Mask)) ^ Load(c.Fixed) ^ (varying & Load(c.Varying));
    }
    for (size_t lane = 0; lane < 4; ++lane) mismatch |= differ[lane];
#endif
    // The STA bits of video blocks are compared with 0: any set means a block conceals.
    const uint32_t concealed = mismatch & 0xF0000000u;
    // Blocks whose IDs are not in their places: a few short runs of damaged IDs among blocks in
    // theirs are read as the blocks of their places (as the block by block reading reads them);
    // anything else goes block by block.
    // They, the arbitrary bits and the STA are taken from a second look at the IDs, made once
    // and only for such a sequence.
    SequenceDetail detail;
    bool detailRead = false;
    const auto readDetail = [&] {
        if (detailRead) return;
        ReadSequenceDetail<false>(s, sequence, detail);
        detailRead = true;
    };
    PositionBits damaged{};
    uint64_t damagedCount = 0;
    if ((mismatch & kIdMask) != 0 || headerOut) {
        ReadSequenceDetail<true>(s, sequence, detail);
        if (headerOut) detail.Out[0] |= 1;
        detailRead = true;
        if (!FindDamagedIds(s, detail.Out, damagedCount)) return SequenceRead::NotInOrder;
        damaged = detail.Out;
    }

    // A sequence the frame had already may begin the next frame (whose first sequences were
    // damaged or lost); a frame's first header decides in ScanSequenceHeader.
    if (sequenceId != kFrameStartSequence && SequenceMet(SequenceOf(sequenceId)) && FrameHasData &&
        NewFrameAt(sequenceId, 0, s, available))
        AnalyseFrame(config, false, s, available);
    // May close the frame before it; a damaged header is this sequence's.
    ScanSequenceHeader(s, available, headerOut ? static_cast<uint8_t>(sequenceId | (s[1] & 0x03)) : s[1], config);
    if (headerOut) ++DamagedBlockCount;

    // The sequence's positions (the header's aside) must all be new to the frame; otherwise
    // the blocks go one by one, each counted where it belongs.
    SequenceId = sequenceId;
    SequenceKnown = true;
    const uint64_t sequenceBit = uint64_t{1} << SequenceOf(sequenceId);
    if ((SequencesSeenWhole | SequencesSeenInPart) & sequenceBit) return SequenceRead::HeaderOnly;
    SequencesSeenWhole |= sequenceBit;
    DamagedBlockCount += damagedCount - (headerOut ? 1 : 0);

    // Subcode and VAUX, then the audio blocks, in their order (the video blocks change
    // nothing they read).
    const uint8_t id1 = sequenceId;
    const unsigned difChannel = DifChannelOf(id1);
    FrameHasData = true;
    ReadSubcodeBlock(s + 1 * kBlockSize);
    ReadSubcodeBlock(s + 2 * kBlockSize);
    ReadSequenceVaux(s + 3 * kBlockSize, id1 >> 4);
    FrameAudioChannels |= static_cast<uint8_t>(1u << difChannel);
    const uint8_t dseq = id1 >> 4;
#pragma GCC unroll 9
    for (size_t p = 6; p < kSequenceBlocks; p += 16) ReadAudioBlock(s + p * kBlockSize, difChannel, dseq);

    // The 135 video blocks: blocks whose arbitrary bits all agree and that conceal nothing, as
    // on most of a tape, are counted at once.
    FrameVideoChannels |= static_cast<uint8_t>(1u << difChannel);
    // The arbitrary bits of a block whose ID was damaged are not counted.
    if ((mismatch & 0x0Fu) == 0 && damagedCount == 0) {
        ArbitraryBits.Counts[arbitrary] += 135;
    } else {
        readDetail();
        CountValues(detail.Arbitrary,
                    {kVideoPositions[0] & ~damaged[0], kVideoPositions[1] & ~damaged[1], kVideoPositions[2] & ~damaged[2]},
                    ArbitraryBits.Counts);
    }
    if (concealed != 0 && StaCountingOn) {
        readDetail();
        // (blocks that conceal nothing have their count, at 0, dropped again)
        const uint64_t none = StaCounts[0];
        if (CountValues(detail.Sta, kVideoPositions, StaCounts) & ~1u) StaCountsHasEntries = true;
        StaCounts[0] = none;
    }
    return SequenceRead::Whole;
}

void DvDifAnalysis::ScanBlock(const uint8_t* b, size_t available, uint8_t position, uint8_t sct, uint8_t id1,
                              FileConfig& config) {
    const bool isNull = IsNullBlock(b);
    // Frame start: the first header block of a frame (Dseq 0, FSC clear, FSP set: DVCPRO HD
    // repeats Dseq 0 with FSP clear for its second channel pair), or a null block.
    const unsigned difChannel = DifChannelOf(id1);
    const unsigned sequence = SequenceOf(id1);
    // (the frame's first header met again soon: its blocks written again, extra blocks)
    const bool frameStartHeader =
        !isNull && sct == 0 && (id1 & 0xFC) == kFrameStartSequence && HeaderStartsFrame(b, available);
    if (!isNull && !frameStartHeader && position < 150 && PositionMetBefore(sequence, position)) {
        ++ExcessBlockCount;
        return;
    }

    if (sct == 0 && !isNull) {
        FrameHasData = true;
        if (!DsfValid) {
            DsfValid = true;
            Dsf = b[3] & 0x80;
            DseqPrevious = Dsf ? 11 : 9;
        }
    }

    switch (sct) {
        case 1:  // subcode
            FrameHasData = true;
            ReadSubcodeBlock(b);
            break;
        case 2:  // VAUX
            FrameHasData = true;
            ReadVauxBlocks<1>(b);
            break;
        case 3:
            FrameAudioChannels |= static_cast<uint8_t>(1u << difChannel);
            ReadAudioBlock(b, difChannel, id1 >> 4);
            break;
        case 4: break;  // video blocks are read by ScanVideoBlock
        default: break;
    }

    // A null block starts a frame only past the blocks of the frame before it: a frame whose
    // last sequences were recorded as null blocks is still one frame (its container packet),
    // and only a run of null blocks beyond a whole frame (a gap in the tape) is a frame of its
    // own, closed in turn when it holds a frame's worth of blocks.
    const bool frameStart =
        frameStartHeader ? FrameHasData
        : isNull         ? NullBlockStartsFrame()
                         : false;
    if (frameStart) AnalyseFrame(config, false, b, available);
    if (frameStartHeader) SequenceHeadersSeen |= uint64_t{1} << sequence;
    if (sct == 0 && !isNull) NoteFrameHeader(b);

    if (isNull) ++NullBlockCount;
}

// ScanBlock for the header of a sequence read at once, whose section type and block number
// (0 both) the sequence check has seen: byte 1 alone decides, and no other section applies.
__attribute__((always_inline)) inline void DvDifAnalysis::ScanSequenceHeader(const uint8_t* b, size_t available,
                                                                              uint8_t id1, FileConfig& config) {
    const bool isNull = IsNullBlock(b);
    const unsigned sequence = SequenceOf(id1);
    // Dseq 0, FSC clear, FSP set (so never a null block), unless the frame's first header is met
    // again soon (its blocks written again: extra blocks).
    const bool frameStartHeader = (id1 & 0xFC) == kFrameStartSequence && HeaderStartsFrame(b, available);
    if (frameStartHeader) {
        FrameHasData = true;
        if (!DsfValid) {
            DsfValid = true;
            Dsf = b[3] & 0x80;
            DseqPrevious = Dsf ? 11 : 9;
        }
        AnalyseFrame(config, false, b, available);
        SequenceHeadersSeen |= uint64_t{1} << sequence;
    } else if (!isNull) {
        if (PositionMetBefore(sequence, 0)) {
            ++ExcessBlockCount;
            return;
        }
        FrameHasData = true;
        if (!DsfValid) {
            DsfValid = true;
            Dsf = b[3] & 0x80;
            DseqPrevious = Dsf ? 11 : 9;
        }
    } else {
        if (NullBlockStartsFrame())
            AnalyseFrame(config, false, b, available);
        ++NullBlockCount;
        return;
    }
    NoteFrameHeader(b);
}

inline bool DvDifAnalysis::PositionMetBefore(unsigned sequence, uint8_t position) {
    const uint64_t sequenceBit = uint64_t{1} << sequence;
    if (position == 0) {
        if (SequenceHeadersSeen & sequenceBit) return true;
        SequenceHeadersSeen |= sequenceBit;
        return false;
    }
    if (SequencesSeenWhole & sequenceBit) return true;
    const size_t index = size_t{sequence} * kSequenceBlocks + position;
    uint64_t& word = BlockPositionsSeen[index >> 6];
    const uint64_t bit = uint64_t{1} << (index & 63);
    if (word & bit) return true;
    word |= bit;
    SequencesSeenInPart |= sequenceBit;
    return false;
}

inline void DvDifAnalysis::ScanVideoBlock(const uint8_t* b, uint8_t position, uint8_t id1, bool damaged) {
    if (PositionMetBefore(SequenceOf(id1), position)) {
        ++ExcessBlockCount;
        return;
    }
    FrameVideoChannels |= static_cast<uint8_t>(1u << DifChannelOf(id1));
    // The arbitrary bits are only counted here; their validity and consistency follow from the
    // counts when the frame is judged. A damaged ID's are not.
    if (!damaged) ++ArbitraryBits.Counts[b[0] & 0x0F];
    const uint8_t sta = b[3] >> 4;
    if (sta != 0 && StaCountingOn) {
        ++StaCounts[sta];
        StaCountsHasEntries = true;
    }
}

void DvDifAnalysis::DecodeTimeCodePack(const uint8_t* pc) {
    const uint32_t raw = PackBytes(pc);
    if (pc[0] == 0 && pc[1] == 0 && pc[2] == 0 && pc[3] == 0) return;
    const uint8_t frames = FromBcd(pc[0] & 0x3F);
    const uint8_t dropFrame = (pc[0] >> 6) & 1;
    const uint8_t seconds = FromBcd(pc[1] & 0x7F);
    const uint8_t minutes = FromBcd(pc[2] & 0x7F);
    const uint8_t hours = FromBcd(pc[3] & 0x3F);
    if (frames == 45 || seconds == 85 || minutes == 85 || hours == 45) return;
    DvTimeValue& t = TimeCode;
    if (t.Valid) {
        if (t.Frames != frames || t.Seconds != seconds || t.Minutes != minutes || t.Hours != hours ||
            t.DropFrame != dropFrame)
            t.Incoherent = true;
    } else if (!t.Incoherent) {
        t.Frames = frames;
        t.Seconds = seconds;
        t.Minutes = minutes;
        t.Hours = hours;
        t.DropFrame = dropFrame;
        t.Valid = true;
        TimeCodePackBytes = raw;
    }
}

void DvDifAnalysis::DecodeRecDatePack(const uint8_t* pc) {
    const uint32_t raw = PackBytes(pc);
    const uint8_t day = FromBcd(pc[1] & 0x3F);
    const uint8_t month = FromBcd(pc[2] & 0x1F);
    const uint8_t year = FromBcd(pc[3]);
    if (month > 12 || day > 31) return;
    DvRecDate& d = RecDate;
    // As with the time code, the frame's first date stands and a different one marks the frame
    // incoherent (a frame that mixes two recordings); only a date that differs in the day
    // alone replaces it.
    if (d.Valid && (d.Month != month || d.Year != year)) {
        d.Incoherent = true;
    } else if (!d.Incoherent) {
        d.Day = day;
        d.Month = month;
        d.Year = year;
        d.Valid = true;
        RecDatePackBytes = raw;
    }
}

void DvDifAnalysis::DecodeRecTimePack(const uint8_t* pc, bool fromSubcode) {
    const uint32_t raw = PackBytes(pc);
    const uint8_t frames = FromBcd(pc[0] & 0x3F);
    const uint8_t seconds = FromBcd(pc[1] & 0x7F);
    const uint8_t minutes = FromBcd(pc[2] & 0x7F);
    const uint8_t hours = FromBcd(pc[3] & 0x3F);
    if (fromSubcode) {
        if (seconds > 60 || minutes > 59 || hours > 23) return;
    } else if (seconds == 85 || minutes == 85 || hours == 45) {
        return;
    }
    DvTimeValue& t = RecTime;
    // The frame's first time of day stands and a different one marks the frame incoherent;
    // a pack that differs only in the frame number (the subcode's and the VAUX packs may) still
    // completes it.
    if (t.Valid && (t.Seconds != seconds || t.Minutes != minutes || t.Hours != hours)) {
        t.Incoherent = true;
    } else if (!t.Incoherent) {
        t.Frames = frames;
        t.Seconds = seconds;
        t.Minutes = minutes;
        t.Hours = hours;
        t.Valid = true;
        RecTimePackBytes = raw;
    }
}

}  // namespace LumoraLib
