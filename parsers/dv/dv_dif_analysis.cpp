#include "parsers/dv/dv_dif_analysis.h"

#include <algorithm>
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "parsers/dv/dif_sequence_start.h"
#include "util/platform/text_platform.h"
#include "util/section_lock.h"

namespace LumoraLib {

using WoxLib::WideText;

namespace {


// The first eight blocks of a DIF sequence, one of their IDs possibly damaged. `p` has at least
// 640 bytes.
inline bool IsSequenceStart(const uint8_t* p) { return DifSequenceStart::Matches(p); }

inline bool IsNullBlock(const uint8_t* b) { return b[0] == 0 && b[1] == 0 && b[2] == 0; }

// DIF channels in a mask of them; at least 1, so that a base of blocks is never 0.
inline uint64_t ChannelCount(uint8_t mask) {
    uint64_t n = 0;
    for (; mask; mask &= static_cast<uint8_t>(mask - 1)) ++n;
    return n ? n : 1;
}

// BCD with the tens digit in the bits above bit 3.
inline uint8_t FromBcd(uint8_t v) { return static_cast<uint8_t>((v >> 4) * 10 + (v & 0x0F)); }

// ----- text pieces (appended in place, so reused texts keep their capacity) -----
// The pieces of the error columns are ASCII: they are written into a WideText for the report
// line and straight into the bytes handed to the receiver, as `Text`.

template <class Text>
void AppendAscii(Text& t, const char* s) {
    const size_t n = std::strlen(s);
    const size_t at = t.size();
    t.resize(at + n);
    for (size_t i = 0; i < n; ++i) t[at + i] = static_cast<typename Text::value_type>(s[i]);
}

template <class Text>
void AppendDecimal(Text& t, uint64_t v) {
    char digits[20];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) t.push_back(static_cast<typename Text::value_type>(digits[--n]));
}

template <class Text>
void AppendRightAligned(Text& t, uint64_t v, size_t width) {
    size_t digits = 1;
    for (uint64_t x = v; x >= 10; x /= 10) ++digits;
    for (; digits < width; ++digits) t.push_back(' ');
    AppendDecimal(t, v);
}

// An ASCII WideText (a formatted number) right-aligned.
template <class Text>
void AppendRightAligned(Text& t, const WideText& s, size_t width) {
    for (size_t i = s.size(); i < width; ++i) t.push_back(' ');
    for (const char16_t c : s) t.push_back(static_cast<typename Text::value_type>(c));
}

// Two digits, tens first; values above 99 keep all their digits.
void AppendTwoDigits(WideText& t, unsigned v) {
    if (v >= 100) {
        AppendDecimal(t, v);
        return;
    }
    t.push_back(static_cast<char16_t>(u'0' + v / 10));
    t.push_back(static_cast<char16_t>(u'0' + v % 10));
}

// hours ":" minutes ":" seconds, each on two digits: the head of time-code and recording-time texts.
void AppendClock(WideText& t, const DvTimeValue& v) {
    AppendTwoDigits(t, v.Hours);
    t.push_back(u':');
    AppendTwoDigits(t, v.Minutes);
    t.push_back(u':');
    AppendTwoDigits(t, v.Seconds);
}

template <class Text>
void AppendHexDigit(Text& t, unsigned v) {
    t.push_back(static_cast<typename Text::value_type>("0123456789ABCDEF"[v & 0x0F]));
}

void DropLastTwo(WideText& t) {
    if (t.size() >= 2) t.resize(t.size() - 2);
}

WideText Percent(uint64_t count, uint64_t base) {
    if (base == 0) return WoxLib::FormatFloat32(0.0f, 2);
    return WoxLib::FormatFloat32(static_cast<float>(count * 100) / static_cast<float>(base), 2);
}

bool SameClock(const DvTimeValue& a, const DvTimeValue& b) {
    return a.Seconds == b.Seconds && a.Minutes == b.Minutes && a.Hours == b.Hours;
}

bool SameTime(const DvTimeValue& a, const DvTimeValue& b) {
    return a.Frames == b.Frames && SameClock(a, b);
}

void AdvanceOneSecond(DvTimeValue& t) {
    if (++t.Seconds < 60) return;
    t.Seconds = 0;
    if (++t.Minutes < 60) return;
    t.Minutes = 0;
    if (++t.Hours >= 24) t.Hours = 0;
}

constexpr const char16_t* kNoTimeCodeText = u"XX:XX:XX:XX";
constexpr const char16_t* kNoDateText = u"XXXX-XX-XX";
constexpr const char16_t* kNoRecTimeText = u"XX:XX:XX.XXX";

}  // namespace

// What the evaluation of one frame decided, for the event, the texts and the line.
struct DvDifAnalysis::FrameMarks {
    uint64_t AbsoluteMs = 0;
    bool TimeCodeRepeated = false;
    bool TimeCodeNonConsecutive = false;
    bool DateJump = false;
    bool ArbitraryRepeated = false;
    bool ArbitraryNonConsecutive = false;
    bool RecStart = false;
    bool RecEnd = false;
    std::array<bool, 10> Fired{};
    // Column 1.
    uint64_t VideoBlocks = 0;
    uint64_t VideoErrorTotal = 0;
    // Column 2, per channel 0-3.
    std::array<uint64_t, 8> AudioErrorTotal{};
    std::array<bool, 8> AudioNoValidBlock{};
    std::array<uint8_t, 8> AudioFirstSeq{};
    std::array<uint8_t, 8> AudioSeqCount{};
    uint64_t AudioBlocks = 0;
};

// ===== scan ===================================================================================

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

constexpr size_t kSequenceBlocks = 150;
constexpr size_t kSequenceBytes = kSequenceBlocks * DvDifAnalysis::kBlockSize;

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
        // A block cut by the end of the bytes stays with the caller, who knows whether more of
        // it comes (a container drops the tail of a packet that is not whole blocks).
        if (cursor < size && (SearchingPattern || size - cursor >= kBlockSize)) {
            if (!Held) Held = std::make_unique<uint8_t[]>(kHeldCapacity);
            HeldLength = size - cursor;
            std::memcpy(Held.get(), data + cursor, HeldLength);
            cursor = size;
        }
    }

    if (fileSize != 0 && fileSize != ~static_cast<uint64_t>(0)) {
        config.Progress.store(static_cast<float>(bufferFileOffset + cursor) / static_cast<float>(fileSize),
                              std::memory_order_relaxed);
    }
    return true;
}

void DvDifAnalysis::EndCutPacket(FileConfig& config) {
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
}  // namespace

void DvDifAnalysis::ScanSpan(const uint8_t* data, size_t size, size_t& cursor, FileConfig& config, bool final) {
    for (;;) {
        if (SearchingPattern) {
            while (size - cursor >= kSyncPatternSize && !IsSequenceStart(data + cursor)) ++cursor;
            if (size - cursor < kSyncPatternSize) {
                if (final) cursor = size;
                return;  // the rest waits for more data
            }
            SearchingPattern = false;
            ExpectedBlockPosition = 0;
            SequenceKnown = false;
        }
        const size_t left = size - cursor;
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
            } else if (position != 0 && left >= 3 * kBlockSize) {
                SequenceId = DifSequenceStart::IdentityOfBlocks(b);
            } else {
                SequenceId = b[(left >= (first + 1) * kBlockSize ? first : 0) * kBlockSize + 1] &
                             DifSequenceStart::kSequenceBits;
            }
            SequenceKnown = true;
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
                if (place == kSequenceBlocks) {
                    // Neither: the stream lost or gained bytes.
                    SearchingPattern = true;
                    ++cursor;
                    continue;
                }
                cursor += g * kBlockSize;
                ExpectedBlockPosition = static_cast<uint8_t>(place);
                if (place == 0) continue;
                const uint8_t* c = data + cursor;
                const uint8_t newId = c[1] & DifSequenceStart::kSequenceBits;
                // The first sequence of a frame entered after its header was lost starts the frame.
                // It follows on from the sequence in progress, or, at a sequence's start or in a
                // run of null blocks (which carry no sequence), from the last one that had blocks.
                const bool inSequence = position != 0 && sequenceHadBlocks;
                const bool fromKnown = inSequence || LastSequenceKnown;
                const uint8_t from = inSequence ? id : LastSequenceId;
                if (newId == 0x04 && fromKnown && from != 0x04 && FrameHasData)
                    AnalyseFrame(config, false, c, size - cursor);
                SequenceId = newId;
                SequenceKnown = true;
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
    const bool frameStartHeader = !isNull && sct == 0 && (id1 & 0xFC) == 0x04;
    const unsigned difChannel = DifChannelOf(id1);
    const unsigned sequence = SequenceOf(id1);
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
    // Dseq 0, FSC clear, FSP set (so never a null block).
    const bool frameStartHeader = (id1 & 0xFC) == 0x04;
    const unsigned sequence = SequenceOf(id1);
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

// ===== per-frame evaluation ===================================================================

void DvDifAnalysis::AnalyseFrame(FileConfig& config, bool parserFinished, const uint8_t* next,
                                 size_t nextSize) {
    if (!AnalysisOn) {
        if (!config.GetDvDifAnalysis()) return;
        AnalysisOn = true;
    }
    if (parserFinished && HeldLength != 0) {
        // What waited for more bytes is read with what there is.
        const size_t held = HeldLength;
        HeldLength = 0;
        size_t at = 0;
        ScanSpan(Held.get(), held, at, config, true);
    }
    if (AnalysedFrameCount == 0 && LeadingBlocksAreFrame()) AnalysedFrameCount = 1;
    if (AnalysedFrameCount != 0) EvaluateFrame(config, parserFinished);
    PrimeNextFrame(next, nextSize);
}

double DvDifAnalysis::AbsoluteFrameRate(const DvTimeValue& timeCode, bool is50, uint8_t stype) const {
    if (stype == 24) return is50 ? 50.0 : 60000.0 / 1001.0;
    if (is50) return 25.0;
    return timeCode.Valid && !timeCode.DropFrame ? 30.0 : 29.97;
}

uint64_t DvDifAnalysis::AbsoluteMsOf(uint64_t n, double rate) {
    if (RateSegmentRate == 0) {
        RateSegmentRate = rate;
    } else if (rate != RateSegmentRate) {
        RateSegmentMs += static_cast<double>(n - RateSegmentFrame) * 1000.0 / RateSegmentRate;
        RateSegmentFrame = n;
        RateSegmentRate = rate;
    }
    return static_cast<uint64_t>(RateSegmentMs + static_cast<double>(n - RateSegmentFrame) * 1000.0 / rate);
}

uint64_t DvDifAnalysis::FrameBlocksExpected() const {
    const uint64_t sequences = IsFrame50() ? 12 : 10;
    const uint64_t channels = std::max(StreamDifChannels, ChannelCount(FrameVideoChannels | FrameAudioChannels));
    return sequences * kSequenceBlocks * channels;
}

void DvDifAnalysis::Show(ShownPair& shown, const DvTimeValue& time, const DvRecDate& date, bool is50) {
    shown.Latest ^= 1;
    shown[0].Time = time;
    shown[0].Date = date;
    shown[0].Is50 = is50;
    shown[0].Pending = true;
}

const WideText& DvDifAnalysis::TextOf(ShownText& shown, ShownKind kind) {
    if (!shown.Pending) return shown.Text;
    shown.Pending = false;
    WideText& t = shown.Text;
    t.clear();
    const DvTimeValue& v = shown.Time;
    switch (kind) {
        case ShownKind::TimeCode:
            AppendClock(t, v);
            t.push_back(v.DropFrame && !shown.Is50 ? u';' : u':');
            AppendTwoDigits(t, v.Frames);
            break;
        case ShownKind::RecDate:
            AppendAscii(t, shown.Date.Year < 75 ? "20" : "19");
            AppendTwoDigits(t, shown.Date.Year);
            t.push_back(u'-');
            AppendTwoDigits(t, shown.Date.Month);
            t.push_back(u'-');
            AppendTwoDigits(t, shown.Date.Day);
            break;
        case ShownKind::RecTime:
            AppendClock(t, v);
            if (v.Frames == 45) {
                AppendAscii(t, "    ");
            } else {
                const unsigned ms = v.Frames * (shown.Is50 ? 40u : 33u);
                t.push_back(u'.');
                t.push_back(static_cast<char16_t>(u'0' + ms / 100));
                t.push_back(static_cast<char16_t>(u'0' + (ms % 100) / 10));
                t.push_back(static_cast<char16_t>(u'0' + ms % 10));
            }
            break;
    }
    return t;
}

AnalysisRange& DvDifAnalysis::FirstRangeFor(uint64_t n, const WideText& absoluteTimeText) {
    if (AnalysisRanges.empty()) {
        AnalysisRange r;
        r.StartFrame = n;  // the table starts it at frame 0, time 0
        r.StartRecTimeText = absoluteTimeText;
        AnalysisRanges.push_back(std::move(r));
    }
    return AnalysisRanges.front();
}

void DvDifAnalysis::SplitContinuity(uint64_t n, uint64_t absoluteMs) {
    if (!AnalysisRanges.empty()) {
        AnalysisRange& last = AnalysisRanges.back();
        last.EndFrame = n;
        last.EndTimeCodeText = TextOf(TimeCodeShown[1], ShownKind::TimeCode);
        last.EndRecDateText = TextOf(RecDateShown[1], ShownKind::RecDate);
        last.EndRecTimeText = TextOf(RecTimeShown[1], ShownKind::RecTime);
    }
    AnalysisRange r;
    r.StartFrame = n;
    r.StartAbsoluteMs = absoluteMs;
    r.StartRecTimeText = TextOf(RecTimeShown[0], ShownKind::RecTime);
    r.StartTimeCodeText = TextOf(TimeCodeShown[0], ShownKind::TimeCode);
    r.StartRecDateText = TextOf(RecDateShown[0], ShownKind::RecDate);
    AnalysisRanges.push_back(std::move(r));
}

void DvDifAnalysis::EvaluateFrame(FileConfig& config, bool parserFinished) {
    const uint64_t n = AnalysedFrameCount - 1;
    const bool is50 = IsFrame50();
    FrameMarks m;
    DvFrameEvent ev;
    bool errorFlag = false, markFlag = false, arbitraryFlag = false, split = false;

    // Values the packs cannot express as a date or a time of day read as absent, so that they
    // neither print as nonsense nor spill into the neighbouring bits of the record. A frame
    // number past the frame rate reads as "no frame number".
    if (RecDate.Valid && (RecDate.Year > 99 || RecDate.Month < 1 || RecDate.Month > 12 || RecDate.Day < 1 ||
                          RecDate.Day > 31))
        RecDate.Valid = false;
    if (RecTime.Valid && (RecTime.Hours > 23 || RecTime.Minutes > 59 || RecTime.Seconds > 60))
        RecTime.Valid = false;
    if (RecTime.Valid && RecTime.Frames != 45 && RecTime.Frames >= (is50 ? 25 : 30)) RecTime.Frames = 45;

    // Absolute time.
    m.AbsoluteMs = AbsoluteMsOf(n, AbsoluteFrameRate(TimeCode, is50, FrameStype()));
    WideText absoluteText;
    const bool anyValue = TimeCode.Valid || RecDate.Valid || RecTime.Valid;
    if (anyValue && AnalysisRanges.empty()) absoluteText.AssignDurationMs(m.AbsoluteMs);

    // Time code.
    if (TimeCode.Valid) {
        Show(TimeCodeShown, TimeCode, DvRecDate(), is50);
        const uint32_t secondsOfDay =
            (static_cast<uint32_t>(TimeCode.Hours) * 60 + TimeCode.Minutes) * 60 + TimeCode.Seconds;
        ev.TimeCode = ((secondsOfDay & 0x7FFFF) << 8) | (TimeCode.Frames & 0x3F) |
                      (TimeCode.DropFrame && !is50 ? kDvTimeCodeDropFrame : 0);
        AnalysisRange& first = FirstRangeFor(n, absoluteText);
        if (first.StartFrame == n) first.StartTimeCodeText = TextOf(TimeCodeShown[0], ShownKind::TimeCode);
        if (TimeCode.Hours || TimeCode.Minutes || TimeCode.Seconds || TimeCode.Frames) TimeCodeNonZeroSeen = true;
    } else {
        ev.TimeCode = kDvTimeCodeNone;
    }
    const bool timeCodeRepeated = TimeCode.Valid && TimeCodePrevious.Valid && SameTime(TimeCode, TimeCodePrevious);
    // The next frame follows on from a repeated value, not from the one expected here (720-line
    // streams carry every time code on two frames, from 00:00:00:00 on too).
    if (timeCodeRepeated) TimeCodeExpected = TimeCode;
    if (TimeCodeNonZeroSeen) {
        if (timeCodeRepeated) {
            m.TimeCodeRepeated = true;
            ev.TimeCode |= kDvTimeCodeRepeated;
            if (TimeCode.Hours || TimeCode.Minutes || TimeCode.Seconds) errorFlag = true;
        } else if (TimeCode.Valid && TimeCodeExpected.Valid && !SameTime(TimeCode, TimeCodeExpected)) {
            m.TimeCodeNonConsecutive = true;
            ev.TimeCode |= kDvTimeCodeNonConsecutive;
            errorFlag = true;
            split = true;
            TimeCodeExpected = TimeCode;
        }
    }

    const uint8_t system = FrameVauxSourceSeen || FrameHeaderSeen || LastFrameSystemKnown
                               ? (is50 ? kDvSystem625 : kDvSystem525)
                               : kDvSystemUnknown;

    // Recording date.
    if (RecDate.Valid) {
        Show(RecDateShown, DvTimeValue(), RecDate, is50);
        ev.RecDateTime |= static_cast<uint32_t>(RecDate.Year & 0x7F) << 17;
        ev.RecDateFrames |= EncodeRecDateMonthDay(RecDate.Month, RecDate.Day);
        AnalysisRange& first = FirstRangeFor(n, absoluteText);
        if (first.StartFrame == n) first.StartRecDateText = TextOf(RecDateShown[0], ShownKind::RecDate);
    } else {
        ev.RecDateTime |= kDvRecYearNone << 17;
        ev.RecDateFrames |= kDvRecDateNone;
    }

    // Recording time.
    if (RecTime.Valid) {
        Show(RecTimeShown, RecTime, DvRecDate(), is50);
        const uint32_t secondsOfDay =
            (static_cast<uint32_t>(RecTime.Hours) * 60 + RecTime.Minutes) * 60 + RecTime.Seconds;
        ev.RecDateTime |= secondsOfDay & 0x1FFFF;
        ev.RecDateFrames |= RecTime.Frames == 45 ? kDvRecFramesNone : (RecTime.Frames & 0x7F);
        AnalysisRange& first = FirstRangeFor(n, absoluteText);
        if (first.StartFrame == n) first.StartRecTimeText = TextOf(RecTimeShown[0], ShownKind::RecTime);
    } else {
        ev.RecDateTime |= kDvRecTimeNone;
        ev.RecDateFrames |= kDvRecFramesNone;
    }

    // Recording date/time jump.
    if (RecTime.Valid && RecTimeNext.Valid && !SameClock(RecTime, RecTimeNext) &&
        !SameClock(RecTime, RecTimePrevious)) {
        m.DateJump = true;
        ev.RecDateTime |= kDvRecDateTimeJump;
        if (!(SourceControlSeen && !RecStartBit)) {
            errorFlag = true;
            split = true;
        }
    }
    if (split) SplitContinuity(n, m.AbsoluteMs);

    // Arbitrary bits: valid once the frame had a video block; inconsistent when it carried two
    // different values (15, "no information", aside).
    // The value is the one most blocks carry (the lowest of equals).
    uint8_t value = 15;
    {
        ArbitraryBitRecord& a = ArbitraryBits;
        unsigned carried = 0;  // bit per value some block carries
#if defined(__SSE2__)
        // Two counts at a time: a count is 0 when both its halves are.
        for (unsigned v = 0; v < 16; v += 2) {
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&a.Counts[v]));
            const __m128i zero = _mm_cmpeq_epi32(_mm_or_si128(c, _mm_shuffle_epi32(c, _MM_SHUFFLE(2, 3, 0, 1))),
                                                 _mm_setzero_si128());
            carried |= (~static_cast<unsigned>(_mm_movemask_pd(_mm_castsi128_pd(zero))) & 3u) << v;
        }
#else
        for (unsigned v = 0; v < 16; ++v) carried |= static_cast<unsigned>(a.Counts[v] != 0) << v;
#endif
        a.Valid = carried != 0;
        const unsigned informative = carried & 0x7FFFu;  // 15 is "no information"
        a.Inconsistent = (informative & (informative - 1)) != 0;
        if ((carried & (carried - 1)) == 0) {
            if (carried) value = static_cast<uint8_t>(__builtin_ctz(carried));
        } else {
            uint64_t best = 0;
            for (uint8_t v = 0; v < 16; ++v) {
                if (a.Counts[v] > best) {
                    best = a.Counts[v];
                    value = v;
                }
            }
        }
    }
    if (ArbitraryBits.Valid) {
        ev.ArbitraryBits = static_cast<uint8_t>(value + kDvArbitraryValid);
        ArbitraryBits.Value = value;
        if (value != 0) ArbitraryBitsNonZeroSeen = true;
        const bool repeated = ArbitraryBitsPrevious.Valid && ArbitraryBitsPrevious.Value == value && value != 15;
        // After a repeat the next value follows on from the repeated one, from 0 on too.
        if (repeated) ArbitraryBitsExpected.Valid = false;
        if (ArbitraryBitsNonZeroSeen) {
            if (repeated) {
                m.ArbitraryRepeated = true;
                ev.ArbitraryBits |= kDvArbitraryRepeated;
                arbitraryFlag = true;
            } else if (ArbitraryBitsExpected.Valid && ArbitraryBitsExpected.Value != value) {
                m.ArbitraryNonConsecutive = true;
                ev.ArbitraryBits |= kDvArbitraryNonConsecutive;
                arbitraryFlag = true;
                ArbitraryBitsExpected = ArbitraryBits;
            }
        }
    }

    // REC marks (the bits are 0 at the marked point).
    if (SourceControlSeen && !RecStartBit) {
        m.RecStart = true;
        ev.RecDateTime |= kDvRecStart;
        markFlag = true;
    }
    if (SourceControlSeen && !RecEndBit) {
        m.RecEnd = true;
        ev.RecDateTime |= kDvRecEnd;
        markFlag = true;
    }

    // Audio channels: which sequences carry each, and whether it holds any valid block. This runs
    // on every frame, clean ones included, so that a channel that had clean audio is known to
    // have had valid data when it later drops out entirely.
    // The counts are kept per DIF channel, so each audio channel is judged on its own blocks.
    const uint8_t seqPerChannel = Audio50 ? 6 : 5;
    const uint64_t blocksPerChannel = Audio50 ? 54 : 45;
    static constexpr std::array<uint8_t, 8> kFirstSeq50 = {0, 6, 0, 6, 0, 6, 0, 6};
    static constexpr std::array<uint8_t, 8> kFirstSeq60 = {0, 5, 0, 5, 0, 5, 0, 5};
    m.AudioFirstSeq = Audio50 ? kFirstSeq50 : kFirstSeq60;
    m.AudioSeqCount.fill(seqPerChannel);
    if (!NoAudioCountsHasEntries && !AudioErrorCountsHasEntries) {
        // No block without audio or in error: every channel present holds valid data.
        ChannelHasValidData |= ChannelsPresent;
    } else {
        for (size_t c = 0; c < 8; ++c) {
            if (!(ChannelsPresent & (1u << c))) continue;
            uint64_t sum = 0;
            for (size_t d = m.AudioFirstSeq[c]; d < size_t(m.AudioFirstSeq[c]) + m.AudioSeqCount[c]; ++d)
                sum += NoAudioCounts[c][d] + AudioErrorCounts[c / 2][d];
            if (sum < blocksPerChannel) ChannelHasValidData |= static_cast<uint8_t>(1u << c);
            else ChannelsPresent &= static_cast<uint8_t>(~(1u << c));
        }
    }

    // Error columns.
    bool anyFired = false;
    // countsAsError false: the column is shown and counted on its own line, but the frame is
    // not counted among the frames with errors.
    const auto fire = [&](size_t column, bool countsAsError = true) {
        m.Fired[column - 1] = true;
        anyFired = true;
        ++ColumnFrameCounts[column - 1];
        if (!countsAsError) return;
        if (!FrameErrorLatch) {
            FrameErrorLatch = true;
            ++FramesWithError;
        }
        // Counted apart: a frame whose arbitrary bits fired first still counts here when a later
        // column fires too.
        if (column != 5 && !FrameErrorNoArbitraryBitsLatch) {
            FrameErrorNoArbitraryBitsLatch = true;
            ++FramesWithErrorNoArbitraryBits;
        }
    };

    if (StaCountsHasEntries) {
        for (size_t v = 0; v < 16; ++v) {
            m.VideoErrorTotal += StaCounts[v];
            StaTotals[v] += StaCounts[v];
        }
        m.VideoBlocks = (is50 ? 1620 : 1350) * ChannelCount(FrameVideoChannels);
        ++FramesWithVideoError;
        errorFlag = true;
        fire(1);
    }

    if (AudioQuantization != 0xFF && (NoAudioCountsHasEntries || AudioErrorCountsHasEntries)) {
        bool any = false;
        m.AudioBlocks = is50 ? 54 : 45;
        for (size_t c = 0; c < 8; ++c) {
            if (!(ChannelHasValidData & (1u << c))) continue;
            uint64_t t = 0;
            for (size_t d = m.AudioFirstSeq[c]; d < size_t(m.AudioFirstSeq[c]) + m.AudioSeqCount[c]; ++d) {
                t += AudioErrorCounts[c / 2][d];
                AudioErrorTotals[c][d] += AudioErrorCounts[c / 2][d];
            }
            AudioErrorTotalsHasEntries = true;
            if (t == 0) continue;
            m.AudioErrorTotal[c] = t;
            m.AudioNoValidBlock[c] = t >= blocksPerChannel;
            ++FramesWithAudioError[c];
            any = true;
        }
        if (any) {
            errorFlag = true;
            fire(2);
        }
    }

    if (TimeCode.Incoherent) {
        ++FramesWithTimeCodeIncoherency;
        errorFlag = true;
        fire(3);
    }

    if (NullBlockCount > 0 || ExcessBlockCount > 0 || DamagedBlockCount > 0) {
        ++FramesWithNullBlocks;
        errorFlag = true;
        fire(4);
    }

    if (ArbitraryBits.Inconsistent) {
        ++FramesWithArbitraryBitInconsistency;
        arbitraryFlag = true;
        fire(5);
    }

    if (SttsRanges) {
        const SttsRangeList& ranges = *SttsRanges;
        while (SttsRangeCursor < ranges.size() && ranges[SttsRangeCursor].EndFrame <= n) ++SttsRangeCursor;
        if (SttsRangeCursor < ranges.size() && ranges[SttsRangeCursor].FirstFrame <= n) {
            ++FramesWithSttsFluctuation;
            errorFlag = true;
            fire(6);
        }
    }

    // Recording date or time packs that disagree within the frame (a frame that mixes two
    // recordings) go in column 7 and on a summary line of their own: the time-code column, its
    // summary lines and the error percentages count what they always have. The frame is still
    // listed with the frames in error.
    if (RecDate.Incoherent || RecTime.Incoherent) {
        ++FramesWithRecDateTimeIncoherency;
        errorFlag = true;
        fire(7, false);
    }

    // Level.
    const bool always = n == 0 || parserFinished;
    uint8_t level = 10;
    if (always || errorFlag || markFlag || arbitraryFlag) level = 9;
    if (always || errorFlag || markFlag) level = 5;
    if (always || errorFlag) level = 3;
    ev.Level = level;

    // Report line or delivery, under one hold of the per-file lock: the receiver (if any) is read
    // and called in the same hold.
    WoxLib::SectionLockScope lock(config.Lock);
    const EventCallback receiver = config.EventCallbackFn;
    if (!receiver) {
        BuildColumnTexts(m, ErrorColumnsText);
        BuildReportLine(n, m);
        ReportLevel10 += LineText;
        if (level <= 9) ReportLevel9 += LineText;
        if (level <= 5) ReportLevel5 += LineText;
        if (level <= 3) ReportLevel3 += LineText;
        return;
    }
    if (anyFired) {
        // (written into the text kept from the frames before, which needs no new memory)
        BuildColumnTexts(m, ErrorsLocal);
        if (ErrorsLocal.size() > 10) ev.Errors = ErrorsLocal.c_str();
    }
    receiver(reinterpret_cast<const uint8_t*>(&ev), kDvFrameEventSize, config.EventUserHandle);
    // The frame's system goes in version 1 of the record, which a receiver of version 0 passes
    // over: version 0 keeps every bit its layout leaves at 0 (no time code stays 0x07FFFF3F).
    DvFrameEventV1 v1;
    v1.Frame = ev;
    v1.Frame.Code = EventHeaderCode::DvFrameV1;
    v1.System = system;
    receiver(reinterpret_cast<const uint8_t*>(&v1), kDvFrameEventV1Size, config.EventUserHandle);
}

template <class Text>
void DvDifAnalysis::BuildColumnTexts(const FrameMarks& m, Text& out) {
    out.clear();
    // Each column is written in place, then its TAB.
    if (m.Fired[0]) {
        AppendRightAligned(out, Percent(m.VideoErrorTotal, m.VideoBlocks), 5);
        AppendAscii(out, "% (");
        // The list is written in place; its last two characters (", ") go.
        const size_t list = out.size();
        for (unsigned v = 0; v < 16; ++v) {
            if (!StaCounts[v]) continue;
            AppendRightAligned(out, StaCounts[v], 8);
            AppendAscii(out, " \"");
            AppendHexDigit(out, v);
            AppendAscii(out, "\" errors, ");
        }
        if (out.size() - list >= 2) out.resize(out.size() - 2);
        out.push_back(')');
    }
    out.push_back('\t');

    if (m.Fired[1]) {
        const size_t column = out.size();
        for (size_t c = 0; c < 8; ++c) {
            if (!m.AudioErrorTotal[c]) continue;
            if (out.size() != column) AppendAscii(out, ", ");
            AppendAscii(out, "CH");
            AppendDecimal(out, c + 1);
            if (m.AudioNoValidBlock[c]) {
                AppendAscii(out, ": no valid DIF");
                continue;
            }
            AppendAscii(out, ": ");
            AppendRightAligned(out, Percent(m.AudioErrorTotal[c], m.AudioBlocks), 0);
            AppendAscii(out, "% (");
            const size_t list = out.size();
            for (size_t d = m.AudioFirstSeq[c]; d < size_t(m.AudioFirstSeq[c]) + m.AudioSeqCount[c]; ++d) {
                if (!AudioErrorCounts[c / 2][d]) continue;
                AppendRightAligned(out, AudioErrorCounts[c / 2][d], 2);
                AppendAscii(out, " Dseq=");
                AppendHexDigit(out, static_cast<unsigned>(d));
                AppendAscii(out, ", ");
            }
            if (out.size() - list >= 2) out.resize(out.size() - 2);
            out.push_back(')');
        }
    }
    out.push_back('\t');

    if (m.Fired[2]) AppendAscii(out, "Timecode incoherency, first detected value is used");
    out.push_back('\t');

    if (m.Fired[3]) {
        const size_t column = out.size();
        if (NullBlockCount > 0) {
            AppendDecimal(out, NullBlockCount);
            AppendAscii(out, " NULL DIFs");
        }
        if (ExcessBlockCount > 0) {
            if (out.size() != column) AppendAscii(out, ", ");
            AppendDecimal(out, ExcessBlockCount);
            AppendAscii(out, " extra DIFs");
        }
        if (DamagedBlockCount > 0) {
            if (out.size() != column) AppendAscii(out, ", ");
            AppendDecimal(out, DamagedBlockCount);
            AppendAscii(out, " DIFs with a damaged ID");
        }
    }
    out.push_back('\t');

    if (m.Fired[4]) {
        const size_t column = out.size();
        for (unsigned v = 0; v < 16; ++v) {
            if (!ArbitraryBits.Counts[v]) continue;
            AppendDecimal(out, ArbitraryBits.Counts[v]);
            AppendAscii(out, " Arb bit=\"");
            AppendHexDigit(out, v);
            AppendAscii(out, "\", ");
        }
        if (out.size() - column >= 2) out.resize(out.size() - 2);
    }
    out.push_back('\t');

    if (m.Fired[5]) AppendAscii(out, "stts flucuation");
    out.push_back('\t');

    if (m.Fired[6]) AppendAscii(out, "Recorded date/time incoherency, first detected value is used");
    out.push_back('\t');
    // Columns 8 to 10 never hold anything.
    for (size_t k = 7; k < 10; ++k) out.push_back('\t');
}

void DvDifAnalysis::BuildReportLine(uint64_t n, const FrameMarks& m) {
    WideText& l = LineText;
    l.clear();
    AppendRightAligned(l, n, 8);
    l.push_back(u'\t');
    AbsoluteText.AssignDurationMs(m.AbsoluteMs);
    l += AbsoluteText;
    l.push_back(u'\t');
    if (TimeCode.Valid) l += TextOf(TimeCodeShown[0], ShownKind::TimeCode);
    else l += kNoTimeCodeText;
    l.push_back(u'\t');
    l.push_back(m.TimeCodeRepeated ? u'R' : m.TimeCodeNonConsecutive ? u'N' : u' ');
    l.push_back(u'\t');
    if (RecDate.Valid) l += TextOf(RecDateShown[0], ShownKind::RecDate);
    else l += kNoDateText;
    l.push_back(u' ');
    if (RecTime.Valid) l += TextOf(RecTimeShown[0], ShownKind::RecTime);
    else l += kNoRecTimeText;
    l.push_back(u'\t');
    l.push_back(m.DateJump ? u'N' : u' ');
    l.push_back(u'\t');
    if (ArbitraryBits.Valid) AppendHexDigit(l, ArbitraryBits.Value);
    else l.push_back(u'X');
    l.push_back(u'\t');
    l.push_back(m.ArbitraryRepeated ? u'R' : m.ArbitraryNonConsecutive ? u'N' : u' ');
    l.push_back(u'\t');
    l.push_back(m.RecStart ? u'S' : u' ');
    l.push_back(u'\t');
    l.push_back(m.RecEnd ? u'E' : u' ');
    l.push_back(u'\t');
    for (size_t k = 0; k < 10; ++k) {
        l.push_back(m.Fired[k] ? static_cast<char16_t>(u'1' + k) : u' ');
        l.push_back(u'\t');
    }
    l += ErrorColumnsText;
    l.push_back(u'&');
}

void DvDifAnalysis::PrimeNextFrame(const uint8_t* next, size_t nextSize) {
    // The system of the frame that ended, for what follows on from it.
    const bool is50 = IsFrame50();
    if (FrameVauxSourceSeen || FrameHeaderSeen) {
        LastFrameSystemKnown = true;
        LastFrame50 = is50;
    }
    if (FrameVauxSourceSeen) LastFrameStype = FrameVideoStype;
    if (FrameVideoChannels | FrameAudioChannels)
        StreamDifChannels = std::max(StreamDifChannels, ChannelCount(FrameVideoChannels | FrameAudioChannels));

    // Time code expected next.
    if (!TimeCodeExpected.Valid) TimeCodeExpected = TimeCode;
    if (TimeCodeExpected.Valid) {
        DvTimeValue& e = TimeCodeExpected;
        const uint8_t rate = is50 ? 25 : 30;
        if (++e.Frames >= rate) {
            e.Frames = 0;
            if (++e.Seconds >= 60) {
                e.Seconds = 0;
                ++e.Minutes;
                if (!is50 && e.DropFrame && e.Minutes % 10 != 0) e.Frames = 2;
                if (e.Minutes >= 60) {
                    e.Minutes = 0;
                    if (++e.Hours >= 24) e.Hours = 0;
                }
            }
        }
    }

    // Recording time: the next second and the previous value.
    RecTimeNext = RecTime;
    RecTimePrevious = RecTime;
    if (RecTimeNext.Valid) AdvanceOneSecond(RecTimeNext);

    // Arbitrary bits count 0 to 11 and start again.
    if (!ArbitraryBitsExpected.Valid && ArbitraryBits.Value != 15) ArbitraryBitsExpected = ArbitraryBits;
    if (ArbitraryBitsExpected.Valid && ArbitraryBitsExpected.Value != 15) {
        if (++ArbitraryBitsExpected.Value >= 12) ArbitraryBitsExpected.Value = 0;
    }

    TimeCodePrevious = TimeCode;
    TimeCode.Incoherent = TimeCode.Valid = false;
    RecDate.Incoherent = RecDate.Valid = false;
    RecTime.Incoherent = RecTime.Valid = false;

    ArbitraryBitsPrevious = ArbitraryBits;
    ArbitraryBits.Reset();

    ++AnalysedFrameCount;
    SourceControlSeen = false;
    NullBlockCount = 0;
    if (StaCountsHasEntries) StaCounts.fill(0);
    StaCountsHasEntries = false;
    if (AudioErrorCountsHasEntries)
        for (auto& row : AudioErrorCounts) row.fill(0);
    AudioErrorCountsHasEntries = false;
    if (NoAudioCountsHasEntries)
        for (auto& row : NoAudioCounts) row.fill(0);
    NoAudioCountsHasEntries = false;
    FrameVideoChannels = FrameAudioChannels = 0;
    FrameBlockCount = 0;
    FrameHeaderSeen = FrameVauxSourceSeen = false;
    FrameDsfVotes = 0;
    if (SequencesSeenInPart) BlockPositionsSeen.fill(0);
    SequenceHeadersSeen = SequencesSeenWhole = SequencesSeenInPart = 0;
    ExcessBlockCount = 0;
    DamagedBlockCount = 0;
    FrameErrorLatch = false;
    FrameErrorNoArbitraryBitsLatch = false;

    FrameHasData = !(next == nullptr || nextSize < 3 || IsNullBlock(next));
}

// ===== summary ================================================================================

std::vector<DvSummaryField> DvDifAnalysis::FinalizeAnalysis(FileConfig& config) {
    std::vector<DvSummaryField> fields;
    if (!AnalysisOn) {
        if (!config.GetDvDifAnalysis()) return fields;
        AnalysisOn = true;
    }
    // Frames evaluated: the frame starts met, less the first one, which only primed.
    const uint64_t frames = AnalysedFrameCount ? AnalysedFrameCount - 1 : 0;

    WideText shortSummary, longSummary;
    if (frames != 0) {
        AppendAscii(longSummary, "Frame Count: ");
        AppendDecimal(longSummary, frames);
        AppendAscii(longSummary, "&&");
    }

    // Errors.
    WideText errors;
    const auto countLine = [&errors](const char* text, uint64_t count) {
        if (!count) return;
        AppendAscii(errors, text);
        AppendDecimal(errors, count);
        AppendAscii(errors, " frames &");
    };
    countLine("Frame count with video error concealment: ", FramesWithVideoError);
    {
        WideText list;
        uint64_t sum = 0;
        for (unsigned v = 0; v < 16; ++v) {
            if (!StaTotals[v]) continue;
            sum += StaTotals[v];
            AppendRightAligned(list, StaTotals[v], 8);
            AppendAscii(list, " \"");
            AppendHexDigit(list, v);
            AppendAscii(list, "\" errors, ");
        }
        if (list.size() > 2) {
            DropLastTwo(list);
            AppendAscii(errors, "Total video error concealment:  ");
            AppendRightAligned(errors, sum, 8);
            AppendAscii(errors, " errors (");
            errors += list;
            AppendAscii(errors, ")&");
        }
    }
    if (AudioErrorTotalsHasEntries) {
        for (unsigned c = 0; c < 8; ++c) {
            if (FramesWithAudioError[c]) {
                AppendAscii(errors, "Frame count with CH");
                AppendDecimal(errors, c + 1);
                AppendAscii(errors, " audio error code: ");
                AppendDecimal(errors, FramesWithAudioError[c]);
                AppendAscii(errors, " frames &");
            }
            WideText list;
            uint64_t sum = 0;
            for (unsigned d = 0; d < 16; ++d) {
                if (!AudioErrorTotals[c][d]) continue;
                sum += AudioErrorTotals[c][d];
                AppendRightAligned(list, AudioErrorTotals[c][d], 8);
                AppendAscii(list, " Dseq=");
                AppendHexDigit(list, d);
                AppendAscii(list, ", ");
            }
            if (list.size() > 2) {
                DropLastTwo(list);
                AppendAscii(errors, "Total audio error code for CH");
                AppendDecimal(errors, c + 1);
                AppendAscii(errors, ":  ");
                AppendRightAligned(errors, sum, 8);
                AppendAscii(errors, " errors (");
                errors += list;
                AppendAscii(errors, ")&");
            }
        }
    }
    countLine("Frame count with DV timecode incoherency: ", FramesWithTimeCodeIncoherency);
    countLine("Frame count with DIF incoherency: ", FramesWithNullBlocks);
    countLine("Frame count with Arbitrary bit inconsistency: ", FramesWithArbitraryBitInconsistency);
    countLine("Frame count with stts fluctuation: ", FramesWithSttsFluctuation);
    countLine("Frame count with recorded date/time incoherency: ", FramesWithRecDateTimeIncoherency);
    if (!errors.empty()) {
        shortSummary += errors;
        shortSummary.push_back(u'&');
        longSummary += errors;
        longSummary.push_back(u'&');
    }

    // Continuity table.
    if ((RecDateShown[0].Held() || RecTimeShown[0].Held()) && !AnalysisRanges.empty()) {
        const uint64_t previousEnd = AnalysisRanges.size() >= 2 ? AnalysisRanges[AnalysisRanges.size() - 2].EndFrame : 0;
        AnalysisRange& last = AnalysisRanges.back();
        last.EndFrame = frames;
        if (last.EndFrame - previousEnd == 1) {
            last.EndTimeCodeText = last.StartTimeCodeText;
            last.EndRecDateText = last.StartRecDateText;
            last.EndRecTimeText = last.StartRecTimeText;
        } else {
            last.EndTimeCodeText = TextOf(TimeCodeShown[0], ShownKind::TimeCode);
            last.EndRecDateText = TextOf(RecDateShown[0], ShownKind::RecDate);
            last.EndRecTimeText = TextOf(RecTimeShown[0], ShownKind::RecTime);
        }

        const auto orPlaceholder = [](const WideText& t, const char16_t* placeholder) -> WideText {
            return t.empty() ? WideText(placeholder) : t;
        };
        WideText table(u"Absolute time\tDV timecode range        \tRecorded date/time range                         \tFrame range&");
        uint64_t start = 0;
        bool firstRange = true;
        for (const AnalysisRange& r : AnalysisRanges) {
            WideText absolute;
            // The first range is shown from frame 0, whatever frame first carried a value.
            absolute.AssignDurationMs(firstRange ? 0 : r.StartAbsoluteMs);
            firstRange = false;
            table += absolute;
            table.push_back(u'\t');
            table += orPlaceholder(r.StartTimeCodeText, kNoTimeCodeText);
            AppendAscii(table, " - ");
            table += orPlaceholder(r.EndTimeCodeText, kNoTimeCodeText);
            table.push_back(u'\t');
            table += orPlaceholder(r.StartRecDateText, kNoDateText);
            table.push_back(u' ');
            table += orPlaceholder(r.StartRecTimeText, kNoTimeCodeText);
            AppendAscii(table, " - ");
            table += orPlaceholder(r.EndRecDateText, kNoDateText);
            table.push_back(u' ');
            table += orPlaceholder(r.EndRecTimeText, kNoTimeCodeText);
            table.push_back(u'\t');
            AppendRightAligned(table, start, 8);
            AppendAscii(table, " - ");
            // A range that ended where it began (a break at its own first frame) shows one frame.
            AppendRightAligned(table, r.EndFrame > start ? r.EndFrame - 1 : start, 8);
            table.push_back(u'&');
            start = r.EndFrame;
        }
        longSummary += table;
        longSummary.push_back(u'&');
    }

    // Percentages.
    if (FramesWithError != 0) {
        WideText block;
        const auto percentLine = [&block, frames](const char* text, uint64_t count) {
            AppendAscii(block, text);
            block += Percent(count, frames);
            AppendAscii(block, "%&");
        };
        percentLine("Percent of frames with Error: ", FramesWithErrorNoArbitraryBits);
        percentLine("Percent of frames with Error (including Arbitrary bit inconsistency): ", FramesWithError);
        static constexpr const char* kColumnLines[6] = {
            "Percent of frames with Video Error Concealment: ", "Percent of frames with Audio Errors: ",
            "Percent of frames with Timecode Incoherency: ",    "Percent of frames with DIF Incoherency: ",
            "Percent of frames with Arbitrary bit inconsistency: ", "Percent of frames with Stts Fluctuation: "};
        for (size_t k = 0; k < 6; ++k)
            if (ColumnFrameCounts[k]) percentLine(kColumnLines[k], ColumnFrameCounts[k]);
        longSummary += block;
        longSummary.push_back(u'&');
    }

    if (shortSummary.size() > 2) DropLastTwo(shortSummary);
    if (longSummary.size() > 2) DropLastTwo(longSummary);
    if (shortSummary.empty()) {
        shortSummary = u"No identified errors";
        longSummary += u"&&No identified errors";
    }

    const float verbosity = LibraryConfig::Instance().GetVerbosity();
    const WideText& levelLines = verbosity >= 1.0f   ? ReportLevel10
                                 : verbosity >= 0.9f ? ReportLevel9
                                 : verbosity >= 0.5f ? ReportLevel5
                                                     : ReportLevel3;
    const WideText& endText = verbosity >= 0.5f ? longSummary : shortSummary;

    fields.reserve(10);
    fields.emplace_back(u"Errors_Stats_Begin",
                        u"Frame # \tAbsolute time\tDV timecode\tN\tRecorded date/time     \tN\tA\tN\tS\tE\t1\t2\t3\t4"
                        u"\t5\t6\t7\t8\t9\t0\t1\t2\t3\t4\t5\t6\t7\t8\t9\t0");
    fields.emplace_back(u"Errors_Stats_03", ReportLevel3);
    fields.emplace_back(u"Errors_Stats_05", ReportLevel5);
    fields.emplace_back(u"Errors_Stats_09", ReportLevel9);
    fields.emplace_back(u"Errors_Stats_10", ReportLevel10);
    fields.emplace_back(u"Errors_Stats", levelLines);
    fields.emplace_back(u"Errors_Stats_End_03", shortSummary);
    fields.emplace_back(u"Errors_Stats_End_05", longSummary);
    fields.emplace_back(u"Errors_Stats_End", endText);
    WideText count;
    AppendDecimal(count, frames);
    fields.emplace_back(u"FrameCount_Speed", count);
    return fields;
}

}  // namespace LumoraLib
