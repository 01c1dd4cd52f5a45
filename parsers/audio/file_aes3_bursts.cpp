// File_Aes3: the SMPTE 337M burst layer — the preamble search in every word layout, the
// confirmation of each later preamble, the burst length, the burst information with its
// data type, the codec parser of each data type, and the repacking of little-endian or
// padded words into packed big-endian words that a nested File_Aes3 reads.
#include <cstring>

#include "engine/parser_factory.h"
#include "parsers/audio/file_aac.h"
#include "parsers/audio/file_ac3.h"
#include "parsers/audio/file_aes3.h"

namespace LumoraLib {

namespace {

// Doubles as the overflow result of ReadNumber and as the ceiling that scaled rates are clamped
// to, so a rate equal to it is treated as unusable.
constexpr uint64_t kAll = ~static_cast<uint64_t>(0);

// A word layout: bytes of Pa and Pb as stored, container and significant bits, byte order.
struct BurstLayout {
    // Equals ContainerBits / 4 in each row: two 20-bit words take 5 bytes, two 24-bit ones 6. It
    // is also how many bytes of Pattern are compared, so a new row must keep the two in step.
    uint8_t WordPairSize;
    uint8_t ContainerBits;
    uint8_t DataBits;
    char Order;
    // Only the first WordPairSize bytes count; the rest are zero fill. With 20 significant bits,
    // the same two words read 6F 87 25 4E 1F when packed and 6F 87 20 54 E1 F0 in 24-bit
    // containers, where each word ends with four zero bits.
    uint8_t Pattern[8];
};

// Tested in this order. Words narrower than their container sit in its high-order bits, in
// either byte order.
constexpr BurstLayout kLayouts[] = {
    {4, 16, 16, 'B', {0xF8, 0x72, 0x4E, 0x1F}},
    {4, 16, 16, 'L', {0x72, 0xF8, 0x1F, 0x4E}},
    {5, 20, 20, 'B', {0x6F, 0x87, 0x25, 0x4E, 0x1F}},
    {6, 24, 24, 'B', {0x96, 0xF8, 0x72, 0xA5, 0x4E, 0x1F}},
    {6, 24, 24, 'L', {0x72, 0xF8, 0x96, 0x1F, 0x4E, 0xA5}},
    {6, 24, 16, 'B', {0xF8, 0x72, 0x00, 0x4E, 0x1F, 0x00}},
    {6, 24, 16, 'L', {0x00, 0x72, 0xF8, 0x00, 0x1F, 0x4E}},
    {6, 24, 20, 'B', {0x6F, 0x87, 0x20, 0x54, 0xE1, 0xF0}},
    {6, 24, 20, 'L', {0x20, 0x87, 0x6F, 0xF0, 0xE1, 0x54}},
    {8, 32, 16, 'B', {0xF8, 0x72, 0x00, 0x00, 0x4E, 0x1F, 0x00, 0x00}},
    {8, 32, 16, 'L', {0x00, 0x00, 0x72, 0xF8, 0x00, 0x00, 0x1F, 0x4E}},
    {8, 32, 20, 'B', {0x6F, 0x87, 0x20, 0x00, 0x54, 0xE1, 0xF0, 0x00}},
    {8, 32, 20, 'L', {0x00, 0x20, 0x87, 0x6F, 0x00, 0xF0, 0xE1, 0x54}},
    {8, 32, 24, 'B', {0x96, 0xF8, 0x72, 0x00, 0xA5, 0x4E, 0x1F, 0x00}},
    {8, 32, 24, 'L', {0x00, 0x72, 0xF8, 0x96, 0x00, 0x1F, 0x4E, 0xA5}},
};

// The three values together pick at most one row. Before a preamble has been found they match
// none, and the null result makes ConfirmSync skip its comparison.
const BurstLayout* FindLayout(uint8_t containerBits, uint8_t dataBits, char order) {
    for (const BurstLayout& layout : kLayouts) {
        if (layout.ContainerBits == containerBits && layout.DataBits == dataBits && layout.Order == order) return &layout;
    }
    return nullptr;
}

// The codec parsers of the data types (0: none). Each kind gets a parser of its own, so that
// a stream whose bursts change type never feeds one codec's parser another's data.
enum BurstCodec : uint8_t { kNoCodec = 0, kNestedAes3, kAc3, kMpega, kAacAdts, kAac, kDts, kDolbyE };

// Several data types share one codec, so a change from type 4 to type 5 keeps the running parser,
// while a change from 1 to 4 replaces it. kNestedAes3 is never returned here: ParseRepacked alone
// sets it.
uint8_t CodecOfDataType(uint8_t dataType) {
    switch (dataType) {
        case 1: case 16: case 21: return kAc3;
        case 4: case 5: case 6: case 8: case 9: return kMpega;
        case 7: case 19: return kAacAdts;
        case 10: return kAac;
        // DTS bursts (types I, II and III) in IEC 61937 streams.
        case 11: case 12: case 13: return kDts;
        case 28: return kDolbyE;
        default: return kNoCodec;
    }
}

File__Analyze* CreateByName(const char16_t* name) { return ParserRegistry::CreateByName(WoxLib::WideText(name)); }

// The caller owns the returned parser. The result is null for a codec without a case here, and
// ReadBurst also copes with a null from the registry.
File__Analyze* CreateCodecParser(uint8_t codec) {
    switch (codec) {
        case kAc3: {
            File__Analyze* parser = CreateByName(u"Ac3");
            // The cast yields null when the registry gave nothing or a parser of another class,
            // and the frame limit is then left alone.
            if (auto* ac3 = dynamic_cast<File_Ac3*>(parser)) ac3->FramesToParse = 2;
            return parser;
        }
        case kMpega: return CreateByName(u"Mpega");
        case kAacAdts:
        case kAac: {
            // By its own class: the name selects another input mode.
            auto* aac = new File_Aac();
            // The mode is fixed at creation, which is why the two AAC kinds are distinct codecs
            // although they share a class: moving between them makes a new parser.
            aac->Mode = codec == kAacAdts ? AacMode::Adts : AacMode::Unknown;
            return aac;
        }
        case kDts: return CreateByName(u"Dts");
        case kDolbyE: return CreateByName(u"DolbyE");
        default: return nullptr;
    }
}

// Reads the leading decimal digits and stops at the first other character, so "386000 / 384000"
// gives 386000. Text that is empty or starts with anything but a digit gives 0.
uint64_t ReadNumber(const WideText& text) {
    uint64_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') break;
        // Tested before multiplying: a value that passes can take any further digit without
        // wrapping. Numbers from 18446744073709551610 upwards therefore come back as kAll.
        if (value > (kAll - 9) / 10) return kAll;
        value = value * 10 + static_cast<uint64_t>(c - u'0');
    }
    return value;
}

}  // namespace

// ---- Sync ----

bool File_Aes3::FindSync() {
    if (PcmPassThrough || BufferData == nullptr) return false;
    uint64_t p = BufferCursor;
    // Alignment counts from the start of the input, not of the buffer. With 10 bytes already
    // parsed, cursor 0 and pairs of 4 bytes, the search starts at p = 2, which is input offset 12.
    if (WordPairSize != 0) {
        // Only positions on a word-pair boundary of the input can hold a preamble.
        const uint64_t misalign = (BytesParsedTotal + p) % WordPairSize;
        if (misalign != 0) p += WordPairSize - misalign;
    }
    const BurstLayout* found = nullptr;
    // Aligning can push p past the end of the buffer, so p is compared first; otherwise the
    // unsigned subtraction would wrap. The 16 bytes are what ReadElementHeader needs to reach Pd
    // in the widest layout.
    while (p <= BufferLength && BufferLength - p >= 16) {
        const uint8_t first = BufferData[p];
        // A cheap filter before the table walk. It has to contain the first byte of each pattern
        // in kLayouts: a row starting with another value would never be tried.
        if (first == 0xF8 || first == 0x72 || first == 0x6F || first == 0x96 || first == 0x00 || first == 0x20) {
            const uint64_t at = BytesParsedTotal + p;
            for (const BurstLayout& layout : kLayouts) {
                if (WordPairSize != 0 && layout.WordPairSize != WordPairSize) continue;
                // Repacked words are packed big-endian ones: no further repacking, and so no
                // chain of nested parsers, however the payload looks.
                if (WholeBurstFeeds && (layout.Order != 'B' || layout.DataBits != layout.ContainerBits)) continue;
                // Matters while the pair size is still unknown and p moves byte by byte: offset 12
                // can hold a 4-byte or 6-byte pair, but not a 5-byte or 8-byte one.
                if (at % layout.WordPairSize != 0) continue;
                if (std::memcmp(BufferData + p, layout.Pattern, layout.WordPairSize) != 0) continue;
                found = &layout;
                break;
            }
            if (found) break;
        }
        p += WordPairSize != 0 ? WordPairSize : 1;
    }
    // Leaves the cursor on the preamble, or else on the first position not yet tested, so a
    // preamble cut by the end of the buffer is not passed over. The clamp covers a p that was
    // stepped beyond the end.
    BufferCursor = p < BufferLength ? p : BufferLength;
    if (found == nullptr) return false;
    // From here on the pair size is known, so later searches try only the layouts of this size,
    // and the other fields select how Pd is read and whether words are repacked.
    WordPairSize = found->WordPairSize;
    ContainerBits = found->ContainerBits;
    DataBits = found->DataBits;
    ByteOrder = found->Order;
    BurstFound = true;
    return true;
}

// False means the buffer ends before the question can be settled. True means it is settled, and
// SyncFound then tells the answer: it is cleared when something other than the expected preamble
// stands at the cursor.
bool File_Aes3::ConfirmSync() {
    if (BufferData == nullptr || BufferCursor > BufferLength) return false;
    if (!IsNestedBurstParser && (WordPairSize == 4 || WordPairSize == 6 || WordPairSize == 8)) {
        // The zero padding between bursts, up to the next word pair holding data.
        while ((BytesParsedTotal + BufferCursor) % WordPairSize != 0) {
            if (BufferCursor >= BufferLength) return false;
            // Data before the pair boundary cannot be padding, so the position is not where a
            // burst ends and a new search is needed.
            if (BufferData[BufferCursor] != 0) {
                SyncFound = false;
                return true;
            }
            ++BufferCursor;
        }
        // A pair is skipped only if all its bytes are zero. A preamble that begins with zero
        // bytes, such as 00 00 72 F8 00 00 1F 4E, therefore stops the loop at its own start.
        while (BufferLength - BufferCursor >= WordPairSize) {
            bool zero = true;
            for (uint64_t k = 0; k < WordPairSize && zero; ++k) zero = BufferData[BufferCursor + k] == 0;
            if (!zero) break;
            BufferCursor += WordPairSize;
        }
        if (BufferLength - BufferCursor < WordPairSize) return false;
        if (FrameCounter != 0 && SecondBurstOffset == kAll) SecondBurstOffset = BufferCursor;
    }
    if (BufferLength - BufferCursor < 16) return false;
    const BurstLayout* layout = FindLayout(ContainerBits, DataBits, ByteOrder);
    // Only the layout found by the search is accepted here. A burst in another layout drops the
    // sync and is left to FindSync.
    if (layout != nullptr && std::memcmp(BufferData + BufferCursor, layout->Pattern, layout->WordPairSize) != 0) {
        SyncFound = false;
    }
    return true;
}

void File_Aes3::SkipGuardBand() {
    const uint64_t group = WordPairSize == 6 ? 6 : WordPairSize == 8 ? 8 : 0;
    uint64_t p = BufferCursor;
    // Does no bounds check of its own: callers first make sure that count bytes remain from that
    // position.
    auto zero = [this](uint64_t at, uint64_t count) {
        for (uint64_t k = 0; k < count; ++k) {
            if (BufferData[at + k] != 0) return false;
        }
        return true;
    };
    const uint64_t need = group != 0 ? group : 8;
    if (BufferLength - p < need) {
        ElementStack[ElementDepth].CutByBufferEnd = true;
        return;
    }
    if (group != 0) {
        while (BufferLength - p >= 2 * group && zero(p, group / 2)) p += group;
    } else if (zero(p, 8)) {
        while (BufferLength - p >= 2 && zero(p, 2)) p += 2;
    }
    // Reached with too few bytes when the two-byte steps ran through zeros to the end of the
    // buffer. ElementCursor is not moved in that case, so the band is examined again from its
    // start.
    if (BufferLength - p < need) {
        ElementStack[ElementDepth].CutByBufferEnd = true;
        return;
    }
    // ElementCursor is relative to BufferCursor, hence the difference rather than p itself.
    ElementCursor = p - BufferCursor;
}

// ---- Bursts ----

void File_Aes3::ReadElementHeader() {
    ElementLevelRecord& element = ElementStack[ElementDepth - 1];
    if (PcmPassThrough) {
        ElementStack[ElementDepth].CutByBufferEnd = true;
        return;
    }
    const uint64_t available = BufferLength - BufferCursor;
    if (available < 16) {
        DistrustElement();
        return;
    }
    const uint8_t* b = BufferData + BufferCursor;
    // Takes the byte indices from most to least significant, so one helper serves both byte
    // orders: (9, 10, 11) for big-endian, (11, 10, 9) for little-endian.
    auto u24 = [b](int i, int j, int k) { return uint64_t(b[i]) << 16 | uint64_t(b[j]) << 8 | b[k]; };
    uint64_t pd = 0;
    // Folds order, container bits and data bits into one switch key. Both sizes stay below 100, so
    // two layouts cannot share a key. RepackToBigEndian builds the same key.
    const int layout = ByteOrder * 10000 + ContainerBits * 100 + DataBits;
    switch (layout) {
        case 'B' * 10000 + 1616: pd = uint64_t(b[6]) << 8 | b[7]; break;
        // Packed 20-bit words put Pd in the last 20 bits of the first 10 bytes. Byte 7 also holds
        // the end of Pc in its high half, which the mask removes.
        case 'B' * 10000 + 2020: pd = u24(7, 8, 9) & 0xFFFFF; break;
        case 'B' * 10000 + 2416: pd = uint64_t(b[9]) << 8 | b[10]; break;
        // Here Pd fills the high 20 bits of its 24-bit container, so the shift drops the four
        // padding bits.
        case 'B' * 10000 + 2420: pd = u24(9, 10, 11) >> 4; break;
        case 'B' * 10000 + 2424: pd = u24(9, 10, 11); break;
        case 'B' * 10000 + 3216: pd = uint64_t(b[12]) << 8 | b[13]; break;
        case 'B' * 10000 + 3220: pd = u24(12, 13, 14) >> 4; break;
        case 'B' * 10000 + 3224: pd = u24(12, 13, 14); break;
        case 'L' * 10000 + 1616: pd = uint64_t(b[7]) << 8 | b[6]; break;
        case 'L' * 10000 + 2416: pd = uint64_t(b[11]) << 8 | b[10]; break;
        case 'L' * 10000 + 2420: pd = u24(11, 10, 9) >> 4; break;
        case 'L' * 10000 + 2424: pd = u24(11, 10, 9); break;
        case 'L' * 10000 + 3216: pd = uint64_t(b[15]) << 8 | b[14]; break;
        case 'L' * 10000 + 3220: pd = u24(15, 14, 13) >> 4; break;
        case 'L' * 10000 + 3224: pd = u24(15, 14, 13); break;
        default: break;
    }
    // Pd counts significant bits, while the element is measured in stored ones. With 16-bit words
    // in 24-bit containers, a Pd of 12288 becomes 18432.
    if (ContainerBits != DataBits && DataBits != 0) pd = ContainerBits * pd / DataBits;
    // Adds the four preamble words: 4 * ContainerBits / 8 bytes. A Pd of 12288 in plain 16-bit
    // words gives 1536 + 8 = 1544; in the 24-bit containers above it gives 2304 + 12 = 2316.
    uint64_t length = pd / 8 + ContainerBits / 2;
    if (WholeBurstFeeds && length > available) length = available;

    if (!IsNestedParser && !StatusBits[IsAccepted] && WordPairSize != 0) {
        // A probed input is only taken for bursts when the next burst stands where this one
        // says it ends.
        uint64_t next = BufferCursor + length;
        while (next < BufferLength && BufferData[next] == 0) ++next;
        // The computed end may lie beyond the buffer, so next is compared before the subtraction.
        // The burst then stays undecided until more data is there.
        if (next > BufferLength || BufferLength - next < WordPairSize) {
            ElementStack[ElementDepth].CutByBufferEnd = true;
            return;
        }
        next -= next % WordPairSize;
        // The comparison is with this burst's own Pa and Pb, so the following burst has to use the
        // same layout as well as stand in the right place.
        if (next < BufferCursor + WordPairSize ||
            std::memcmp(BufferData + next, BufferData + BufferCursor, WordPairSize) != 0) {
            // Not a burst after all: search again from the next byte.
            SyncFound = false;
            // Code 1 marks a one-byte element that ReadElementBody ignores, which moves the parser
            // past the false preamble without accepting the input.
            element.Code = 1;
            SetElementLength(1);
            return;
        }
    }
    element.Code = 0;
    SetElementLength(length);
}

void File_Aes3::ReadElementBody() {
    if (CurrentElementCode != 0) return;
    if (!StatusBits[IsAccepted]) MarkAccepted();
    // Only packed big-endian words can be read as one continuous bit string, which ReadBurst
    // relies on. This includes packed 20-bit words.
    if (DataBits == ContainerBits && ByteOrder == 'B') {
        ReadBurst();
    } else {
        RepackToBigEndian();
    }
    // The whole burst counts as consumed, however far the reading got, so the next element starts
    // at the computed end.
    ElementCursor = ElementLength;
}

// NeverStopEarly blocks the filling too, not just the finish. At a parse speed of 1.0 the streams
// are filled but parsing goes on.
void File_Aes3::FillAndFinishIfQuick() {
    if (StatusBits[IsFinished] || NeverStopEarly) return;
    if (!StatusBits[IsFilled]) MarkFilled();
    if (ParseSpeedSetting != 1.0f) MarkFinished();
}

void File_Aes3::ReadBurst() {
    const uint64_t inBuffer = BufferLength - BufferCursor;
    const uint64_t length = ElementLength < inBuffer ? ElementLength : inBuffer;
    FastBitReader r;
    r.Attach(BufferData + BufferCursor, length);
    r.SkipBits(2u * DataBits);  // Pa, Pb
    r.SkipBits(3 + 5 + 1 + 2);  // data_stream_number, data_type_dependent, error_flag, data_mode
    const uint8_t dataType = r.ReadUpTo8Bits(5);
    // Pc is as wide as the other words. The fields read so far make 16 bits, so a 20-bit word
    // leaves 4 to skip and a 24-bit word 8; without this Pd and the payload would be read from the
    // wrong place.
    if (DataBits > 16) r.SkipBits(4);
    if (DataBits > 20) r.SkipBits(4);
    r.SkipBits(DataBits);  // Pd
    if (r.Overrun) {
        DataType = 0;
        DistrustElement();
        return;
    }
    DataType = dataType;
    // Now at the first payload byte: 8, 10 or 12 for words of 16, 20 or 24 bits, the same DataBits
    // / 2 used as the preamble size below.
    ElementCursor = r.BytesConsumed();

    const uint8_t codec = CodecOfDataType(dataType);
    if (codec != kNoCodec && codec != SubParserCodec) {
        SubParser.reset(CreateCodecParser(codec));
        // Stays at none when no parser could be created, so the next burst of this type tries
        // again.
        SubParserCodec = SubParser ? codec : static_cast<uint8_t>(kNoCodec);
        if (SubParser) StartSubParser(SubParser.get(), TotalFileSize);
    }
    if (!SubParser || codec == kNoCodec) {
        // Nothing reads this data type: the burst layer names it.
        FillAndFinishIfQuick();
        return;
    }
    File__Analyze& sub = *SubParser;
    if (sub.WantsFeederTiming) sub.CurrentTiming = CurrentTiming;
    const uint64_t payload = length > ElementCursor ? length - ElementCursor : 0;
    FeedSubParser(&sub, BufferData + BufferCursor + ElementCursor, payload);
    // Counts only bursts handed to a codec parser; those of a type nobody reads returned earlier.
    ++FrameCounter;
    // Runs once, at the first burst after which the codec parser has filled its streams, because
    // MarkFilled below closes the condition.
    if (!StatusBits[IsFilled] && sub.StatusBits[IsFilled]) {
        MergeAllStreams(&sub);
        const WideText overall = sub.GetFieldByName(Stream_General, 0, "OverallBitRate");
        const uint64_t x = ReadNumber(overall);
        const uint64_t preamble = DataBits / 2;
        // Without a usable rate the codec's own text stays as merged. Otherwise 384000 with an
        // element of 1544 bytes and a preamble of 8 gives 384000 * 1544 / 1536, written as "386000
        // / 384000". The length test also keeps the divisor above zero.
        if (x != 0 && x != kAll && ElementLength > preamble) {
            // The rate with the preamble words, then the codec's own.
            const unsigned __int128 withPreamble = static_cast<unsigned __int128>(x) * ElementLength / (ElementLength - preamble);
            WideText text = WoxLib::FormatUInt64(withPreamble > kAll ? kAll : static_cast<uint64_t>(withPreamble));
            text += u" / ";
            text += overall;
            FillFieldByName(Stream_General, 0, "OverallBitRate", text, true);
        }
        // Bit rate divided by payload bits gives bursts per second: 384000 / (1536 * 8) = 31.25.
        const uint64_t rate = ReadNumber(sub.GetFieldByName(Stream_Audio, 0, "BitRate"));
        // A burst without payload (Pd 0) gives no burst rate.
        if (rate != 0 && rate != kAll && payload != 0) BurstRate = static_cast<double>(rate) / (static_cast<double>(payload) * 8);
        MarkFilled();
    }
    if (sub.StatusBits[IsFinished]) FinishEarlyIfQuick();
}

void File_Aes3::RepackToBigEndian() {
    const uint64_t inBuffer = BufferLength - BufferCursor;
    const uint64_t length = ElementLength < inBuffer ? ElementLength : inBuffer;
    const uint8_t* in = BufferData + BufferCursor;
    // The buffer only grows and is reused from burst to burst. The input length is enough, since
    // no rule below writes more bytes than it reads.
    if (Repacked.size() < length) Repacked.resize(length);
    uint8_t* out = Repacked.data();
    uint64_t produced = 0;
    auto put = [&out, &produced](std::initializer_list<int> bytes) {
        for (int b : bytes) out[produced++] = static_cast<uint8_t>(b);
    };
    const int layout = ByteOrder * 10000 + ContainerBits * 100 + DataBits;
    const uint64_t group = ContainerBits == 16 ? 4 : ContainerBits == 24 ? 6 : 8;
    uint64_t g = 0;
    // Works on whole word pairs, because two 20-bit words share a byte once packed. What is left
    // after the last pair is dropped, except for the 16-bit case after the loop.
    for (; g + group <= length; g += group) {
        const uint8_t* b = in + g;
        switch (layout) {
            case 'L' * 10000 + 1616: put({b[1], b[0], b[3], b[2]}); break;
            case 'L' * 10000 + 2416: put({b[2], b[1], b[5], b[4]}); break;
            case 'L' * 10000 + 2420:
                // Packs two 20-bit words into 5 bytes, the second starting in the low half of the
                // third byte. The preamble 20 87 6F F0 E1 54 becomes 6F 87 25 4E 1F, which the
                // nested parser finds as its packed 20-bit layout.
                put({b[2], b[1], (b[0] & 0xF0) | (b[5] >> 4), uint8_t(b[5] << 4) | (b[4] >> 4), uint8_t(b[4] << 4) | (b[3] >> 4)});
                break;
            case 'L' * 10000 + 2424: put({b[2], b[1], b[0], b[5], b[4], b[3]}); break;
            case 'L' * 10000 + 3216: put({b[3], b[2], b[7], b[6]}); break;
            case 'L' * 10000 + 3220:
                put({b[3], b[2], (b[1] & 0xF0) | (b[7] >> 4), uint8_t(b[7] << 4) | (b[6] >> 4), uint8_t(b[6] << 4) | (b[5] >> 4)});
                break;
            case 'L' * 10000 + 3224: put({b[3], b[2], b[1], b[7], b[6], b[5]}); break;
            case 'B' * 10000 + 2420:
                put({b[0], b[1], (b[2] & 0xF0) | (b[3] >> 4), uint8_t(b[3] << 4) | (b[4] >> 4), uint8_t(b[4] << 4) | (b[5] >> 4)});
                break;
            case 'B' * 10000 + 2416: put({b[0], b[1], b[3], b[4]}); break;
            case 'B' * 10000 + 3216: put({b[0], b[1], b[4], b[5]}); break;
            case 'B' * 10000 + 3220:
                put({b[0], b[1], (b[2] & 0xF0) | (b[4] >> 4), uint8_t(b[4] << 4) | (b[5] >> 4), uint8_t(b[5] << 4) | (b[6] >> 4)});
                break;
            case 'B' * 10000 + 3224: put({b[0], b[1], b[2], b[4], b[5], b[6]}); break;
            // Ends the loop with nothing produced, which the test after it turns into a burst
            // without payload parsing.
            default: g = length; break;
        }
    }
    // A 16-bit burst may end on half a pair: 1546 bytes make 386 pairs and one more word, swapped
    // here on its own.
    if (layout == 'L' * 10000 + 1616 && g < length && length - g >= 2) put({in[g + 1], in[g]});
    if (produced == 0) {
        // No rule for this layout: the burst is named from its data type alone.
        FillAndFinishIfQuick();
        return;
    }
    ParseRepacked(Repacked.data(), produced, true);
}

// The nested parser is created once and kept, so its findings build up over successive bursts.
// wholeBurst is read only at that creation; later calls do not change the mode.
void File_Aes3::ParseRepacked(const uint8_t* data, uint64_t size, bool wholeBurst) {
    if (!SubParser || SubParserCodec != kNestedAes3) {
        auto* nested = new File_Aes3();
        nested->IsNestedBurstParser = true;
        nested->WholeBurstFeeds = wholeBurst;
        if (ContainerSampleRate != 0) nested->ContainerSampleRate = ContainerSampleRate;
        // Takes ownership and destroys any earlier sub-parser. SubParserCodec must change with it,
        // since the static_cast below trusts that value to tell the class.
        SubParser.reset(nested);
        SubParserCodec = kNestedAes3;
        StartSubParser(nested, TotalFileSize);
    }
    auto& nested = static_cast<File_Aes3&>(*SubParser);
    ElementCursor = 0;
    nested.CurrentTiming = CurrentTiming;
    FeedSubParser(&nested, data, size);
    ElementCursor = ElementLength;
    if (!FromSmpte302M) ++FrameCounter;
    // Merging happens once, on the feed after which the nested parser is filled while this one is
    // not yet.
    if (StatusBits[IsFilled] || !nested.StatusBits[IsFilled]) return;
    MergeAllStreams(&nested);
    const WideText overall = nested.GetFieldByName(Stream_General, 0, "OverallBitRate");
    if (!overall.empty()) {
        WideText first = overall, rest;
        const size_t cut = overall.find(u" / ");
        if (cut != WideText::npos) {
            first = overall.substr(0, cut);
            rest = overall.substr(cut);
        }
        const uint64_t v = ReadNumber(first);
        // Only the first number includes the stored word format, so it alone is scaled from
        // repacked to stored size. For 2316 bytes repacked to 1544, "386000 / 384000" becomes
        // "579000 / 384000".
        if (v != 0 && v != kAll && size != 0) {
            const unsigned __int128 scaled = static_cast<unsigned __int128>(v) * ElementLength / size;
            first = WoxLib::FormatUInt64(scaled > kAll ? kAll : static_cast<uint64_t>(scaled));
        }
        first += rest;
        FillFieldByName(Stream_General, 0, "OverallBitRate", first, true);
    }
    // Copied unscaled: the number of bursts per second does not depend on how the words are
    // stored.
    BurstRate = nested.BurstRate;
    MarkFilled();
    if (!FromSmpte302M) FinishEarlyIfQuick();
}

}  // namespace LumoraLib
