// File_Aac: the LATM multiplex of LOAS frames (AudioMuxElement, StreamMuxConfig, payload
// lengths and payloads).
#include "parsers/audio/file_aac.h"

namespace LumoraLib {

namespace {
// Passed to ReadAudioSpecificConfig when the stream codes no length for the configuration (version
// 0); the version 1 path passes a count of bits left instead.
constexpr uint64_t kAll = ~static_cast<uint64_t>(0);
}  // namespace

// Reads a 2-bit byte count minus one, then that many bytes, most significant first. Count bits 01
// followed by bytes 1 and 44 give 1 * 256 + 44 = 300. At most four bytes are read, so the result
// fits 32 bits.
uint32_t File_Aac::ReadLatmValue() {
    uint8_t bytesForValue = 0;
    ReadBitsToUInt8(2, bytesForValue);
    uint32_t value = 0;
    for (uint8_t k = 0; k <= bytesForValue; ++k) {
        uint8_t byte = 0;
        ReadBitsToUInt8(8, byte);
        value = value * 256 + byte;
    }
    return value;
}

// Reads one multiplex element: an optional new configuration, then the sub-frames it describes.
// The configuration lives in LatmStreamState and outlasts the call, so an element that sets
// useSameStreamMux, or one read without MuxConfigPresent, is decoded with what an earlier element
// stored.
void File_Aac::ReadAudioMuxElement() {
    PushElementLevel();
    if (MuxConfigPresent) {
        bool useSameStreamMux = false;
        if (BitReader.BitsRemaining != 0) useSameStreamMux = BitReader.ReadUpTo8Bits(1) != 0;
        if (!useSameStreamMux) ReadStreamMuxConfig();
    }
    LatmState& s = LatmStreamState;
    if (SamplingFrequencyIndex == 0xFF) {
        // No configuration yet: nothing of this frame can be read.
        SkipBits(BitReader.BitsRemaining);
    } else if (AudioMuxVersionA) {
        PushElementLevel();
        SkipBits(BitReader.BitsRemaining);
        PopElementLevel();
    } else {
        // numSubFrames holds the count minus one, so 0 still means one pass. The lengths of a
        // sub-frame come directly before its payloads, so the two calls must alternate in this
        // order.
        for (uint32_t k = 0; k <= s.numSubFrames && IsElementIntact(); ++k) {
            ReadPayloadLengthInfo();
            ReadPayloadMux();
        }
        // Skipped in one step: the length may be anything up to 4 billion bits.
        if (s.otherDataPresent) SkipBits(s.otherDataLenBits);
    }
    // The bits left in the current byte go with the reader's closing.
    PopElementLevel();
}

// Fills LatmStreamState with the layout that ReadPayloadLengthInfo and ReadPayloadMux later
// follow: which streams exist, which program and layer each belongs to, and how its frame length
// is coded. The fields have no markers between them, so each one must be consumed in order even if
// its value is not kept.
void File_Aac::ReadStreamMuxConfig() {
    PushElementLevel();
    LatmState& s = LatmStreamState;
    bool version = false;
    ReadBitFlag(version);
    s.audioMuxVersion = version ? 1 : 0;
    if (version) {
        ReadBitFlag(AudioMuxVersionA);
    } else {
        // The flag is coded only when the version bit is set; without this reset the value from an
        // earlier configuration would remain.
        AudioMuxVersionA = false;
    }
    if (AudioMuxVersionA) {
        PushElementLevel();
        SkipBits(BitReader.BitsRemaining);
        PopElementLevel();
    } else {
        if (version) {
            // taraBufferFullness is not read: version 1 streams give no configuration.
            PushElementLevel();
            SkipBits(BitReader.BitsRemaining);
            PopElementLevel();
        }
        ReadBitFlag(s.allStreamsSameTimeFraming);
        ReadBitsToUInt8(6, s.numSubFrames);
        // numProgram, like numLayer below, is a count minus one, hence the <= in the loops.
        ReadBitsToUInt8(4, s.numProgram);
        uint8_t streamCount = 0;
        for (uint8_t prog = 0; prog <= s.numProgram && IsElementIntact(); ++prog) {
            ReadBitsToUInt8(3, s.numLayer);
            for (uint8_t lay = 0; lay <= s.numLayer && IsElementIntact(); ++lay) {
                // 16 programs of 8 layers: at most 128 streams.
                const uint8_t stream = streamCount++;
                // Streams are numbered in reading order and mapped both ways: chunks go from
                // stream to program and layer, payloads from program and layer to stream. With two
                // layers in program 0 and one in program 1, streamID[1][0] is 2.
                s.progSIndx[stream] = prog;
                s.laySIndx[stream] = lay;
                s.streamID[prog][lay] = stream;
                bool useSameConfig = false;
                // The very first stream has no earlier configuration to share, so the flag is not
                // coded for it and its configuration is always read.
                if (prog != 0 || lay != 0) ReadBitFlag(useSameConfig);
                if (!useSameConfig) {
                    if (!version) {
                        ReadAudioSpecificConfig(kAll);
                    } else {
                        const uint32_t ascLen = ReadLatmValue();
                        const uint64_t left = BitReader.BitsRemaining;
                        ReadAudioSpecificConfig(left > ascLen ? left - ascLen : 0);
                    }
                }
                ReadBitsToUInt8(3, s.frameLengthType[stream]);
                // The type decides which length field follows, so each case must consume exactly
                // its own bits to keep the next stream aligned.
                switch (s.frameLengthType[stream]) {
                    case 0:
                        SkipBitsSmall(8);  // latmBufferFullness
                        if (!s.allStreamsSameTimeFraming) {
                            PushElementLevel();
                            // Nothing further is interpreted in this case: the reader is emptied,
                            // so later reads of this element find no bits.
                            SkipBits(BitReader.BitsRemaining);
                            PopElementLevel();
                        }
                        break;
                    case 1: ReadBitsToUInt16(9, s.frameLength[stream]); break;
                    case 2:
                        PushElementLevel();
                        SkipBits(BitReader.BitsRemaining);
                        PopElementLevel();
                        break;
                    case 3: case 4: case 5: SkipBitsSmall(6); break;
                    // Types 6 and 7, the only values left in a 3-bit field.
                    default: SkipBitsSmall(1); break;
                }
            }
        }
        ReadBitFlag(s.otherDataPresent);
        if (s.otherDataPresent) {
            if (version) {
                s.otherDataLenBits = ReadLatmValue();
            } else {
                s.otherDataLenBits = 0;
                // Each round reads a continuation bit and then a byte, building the length in base
                // 256. Bytes 1 and 44, with the bit set only before the first, give 300 bits.
                bool escape = true;
                // Four escapes fill the 32 bits; more would only shift the top out.
                while (escape && IsElementIntact()) {
                    ReadBitFlag(escape);
                    uint8_t part = 0;
                    ReadBitsToUInt8(8, part);
                    s.otherDataLenBits = s.otherDataLenBits * 256 + part;
                }
            }
        }
        bool crc = false;
        ReadBitFlag(crc);
        // The checksum is stepped over, not compared.
        if (crc) SkipBitsSmall(8);
    }
    PopElementLevel();
    // Set only if the whole configuration was read intact; a failed one does not clear an earlier
    // true.
    if (IsElementIntact()) LatmConfigParsed = true;
}

// Reads the length part of one sub-frame. In the chunked layout it also records the program and
// layer of each chunk, which ReadPayloadMux needs, so it must run first.
void File_Aac::ReadPayloadLengthInfo() {
    PushElementLevel();
    LatmState& s = LatmStreamState;
    auto readSlotLength = [this, &s](uint8_t stream) {
        uint32_t sum = 0;
        // Starting at 255 forces the first read. Bytes add up until one is below 255: 255, 255, 10
        // give 520, and a length of exactly 255 is coded as 255, 0.
        uint8_t tmp = 255;
        while (tmp == 255 && IsElementIntact()) {
            ReadBitsToUInt8(8, tmp);
            sum += tmp;
        }
        s.MuxSlotLengthBytes[stream] = sum;
    };
    if (s.allStreamsSameTimeFraming) {
        for (uint8_t prog = 0; prog <= s.numProgram && IsElementIntact(); ++prog) {
            for (uint8_t lay = 0; lay <= s.numLayer && IsElementIntact(); ++lay) {
                const uint8_t stream = s.streamID[prog][lay];
                const uint8_t type = s.frameLengthType[stream];
                if (type == 0) {
                    readSlotLength(stream);
                } else if (type == 3 || type == 5 || type == 7) {
                    // These types carry a 2-bit length code, which is not kept. Type 1 has nothing
                    // here because its length is fixed in the configuration.
                    SkipBitsSmall(2);
                }
            }
        }
    } else {
        ReadBitsToUInt8(4, s.numChunk);
        for (uint8_t chunk = 0; chunk <= s.numChunk && IsElementIntact(); ++chunk) {
            uint8_t streamIndx = 0;
            ReadBitsToUInt8(4, streamIndx);
            // The 4-bit index reaches streams 0 to 15 only. Its program and layer are stored per
            // chunk so that the payloads can be visited in the same order.
            const uint8_t prog = s.progCIndx[chunk] = s.progSIndx[streamIndx];
            const uint8_t lay = s.layCIndx[chunk] = s.laySIndx[streamIndx];
            const uint8_t stream = s.streamID[prog & 15][lay & 7];
            const uint8_t type = s.frameLengthType[stream];
            if (type == 0) {
                readSlotLength(stream);
                SkipBitsSmall(1);  // AuEndFlag
            } else if (type == 3 || type == 5 || type == 7) {
                SkipBitsSmall(2);
            }
        }
    }
    PopElementLevel();
}

void File_Aac::ReadPayloadMux() {
    PushElementLevel();
    LatmState& s = LatmStreamState;
    auto payload = [this, &s](uint8_t prog, uint8_t lay) {
        const uint8_t stream = s.streamID[prog & 15][lay & 7];
        switch (s.frameLengthType[stream]) {
            case 0: ReadRawDataBlock(); break;
            // The configured value is 20 bytes short of the real size: 100 means 8 * 100 + 160 =
            // 960 bits, or 120 bytes.
            case 1: SkipBits(8ull * s.frameLength[stream] + 160); break;
            default:
                PushElementLevel();
                // No length was kept for these types, so the start of the next payload is unknown
                // and the rest is dropped.
                SkipBits(BitReader.BitsRemaining);
                PopElementLevel();
                break;
        }
    };
    // Must visit the streams in the same order as ReadPayloadLengthInfo, because the payloads
    // carry no label of their own.
    if (s.allStreamsSameTimeFraming) {
        for (uint8_t prog = 0; prog <= s.numProgram && IsElementIntact(); ++prog) {
            for (uint8_t lay = 0; lay <= s.numLayer && IsElementIntact(); ++lay) payload(prog, lay);
        }
    } else {
        for (uint8_t chunk = 0; chunk <= s.numChunk && IsElementIntact(); ++chunk) {
            payload(s.progCIndx[chunk], s.layCIndx[chunk]);
        }
    }
    PopElementLevel();
}

}  // namespace LumoraLib
