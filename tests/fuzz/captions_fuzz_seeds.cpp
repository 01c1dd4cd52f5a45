// Seeds of captions_fuzz: an SCC file, caption distribution packets (with and without the
// atom header of Final Cut caption tracks), ancillary data packets carrying them, cc_data and
// SCTE 20 user data, each after the byte that chooses the road.
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_seeds.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Entries come in threes and their number shares a byte with three flag bits, so at most 31 fit;
// the 27 bytes of kEntries give 0xE0 | 9 = 0xE9. The packet length is filled in last, once the
// body is complete: 9 + 27 + 8 = 44. The atom size counts its own 8 bytes as well, so it is 52.
Bytes Cdp(const Bytes& entries, bool apple) {
    Bytes body = {0x96, 0x69, 0, 0x4F, 0x43, 0, 1, 0x72, static_cast<uint8_t>(0xE0 | (entries.size() / 3))};
    body.insert(body.end(), entries.begin(), entries.end());
    body.insert(body.end(), {0x80, 0x02, 0xAA, 0xBB, 0x74, 0, 1, 0});
    body[2] = static_cast<uint8_t>(body.size());
    if (!apple) return body;
    Bytes out = {0, 0, 0, static_cast<uint8_t>(body.size() + 8), 'c', 'c', 'd', 'p'};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// CEA-608 field-1 pairs opening CC1, then a DTVCC packet of service 1 defining a window.
const Bytes kEntries = {0xFC, 0x94, 0x20, 0xFC, 0xC8, 0xE9, 0xFC, 0x94, 0x2F, 0xFF, 0x07, 0x2A,
                        0xFE, 0x98, 0x20, 0xFE, 0x32, 0x32, 0xFE, 0x00, 0x1F, 0xFE, 0x00, 0x80, 0xFE, 'o', 'k'};

// The length is one byte, so a buffer must stay below 256 bytes or the target would split the seed
// elsewhere.
void Append(Bytes& out, const Bytes& buffer) {
    out.push_back(static_cast<uint8_t>(buffer.size()));
    out.insert(out.end(), buffer.begin(), buffer.end());
}

void WriteCaptionSeeds(FuzzSeeds::SeedFolder& folder) {
    const std::string scc =
        "Scenarist_SCC V1.0\r\n\r\n00:00:00:00\t9420 9420 c8e9 942f 942f\r\n\r\n00:00:02:00\t1C20 1C20 C8E9 1C2F\n";
    // The target reads the leading 0x00 twice, as the road and as part of the chunk size.
    Bytes sccSeed = {0x00, 0x07};
    sccSeed.insert(sccSeed.end(), scc.begin(), scc.end());
    folder.Write("scc", sccSeed);

    for (const bool apple : {false, true}) {
        Bytes cdp = {static_cast<uint8_t>(apple ? 0x0A : 0x02)};
        for (int k = 0; k < 3; ++k) Append(cdp, Cdp(kEntries, apple));
        folder.Write(apple ? "cdp_final_cut" : "cdp", cdp);
    }

    const Bytes packet = Cdp(kEntries, false);
    Bytes anc = {0x03};
    Bytes one = {0x61, 0x01, static_cast<uint8_t>(packet.size())};
    one.insert(one.end(), packet.begin(), packet.end());
    one.push_back(0);
    Append(anc, one);
    // Only a 0 is written, which the target feeds as an empty buffer between two packets.
    Append(anc, {});
    Append(anc, {0x41, 0x05, 0x01, 0x08, 0x00});
    folder.Write("anc", anc);

    // Bit 5 makes the target derive ratios from the next byte, which is also the first buffer's
    // length: 51 gives an aspect ratio of 5.1 and a frame rate of 17.
    Bytes flagged = {0x63};
    Bytes withFlag = {0x00, 0xFF, 0xFF};
    withFlag.insert(withFlag.end(), one.begin(), one.end());
    Append(flagged, withFlag);
    folder.Write("anc_flagged", flagged);

    Bytes tenBit = {0x0C};
    Bytes ten;
    // Each byte becomes a 16-bit word, low byte first, so 0x61 turns into 0x0261 and 48 bytes into
    // 96.
    for (uint8_t b : one) ten.insert(ten.end(), {b, 0x02});
    Append(tenBit, ten);
    folder.Write("anc_ten_bit", tenBit);

    Bytes a53 = {0x05};
    Bytes ccData = {static_cast<uint8_t>(0xC0 | (kEntries.size() / 3)), 0xFF};
    ccData.insert(ccData.end(), kEntries.begin(), kEntries.end());
    ccData.push_back(0xFF);
    Append(a53, ccData);
    folder.Write("cc_data", a53);

    // The second byte is both the picture structure and the first length. The last length, 0xA5,
    // exceeds the two bytes left and is cut to 2.
    folder.Write("scte20", {0x17, 0x01, 0x05, 0x01, 0x14, 0xA5, 0x00, 0x00});
}

// This must stay below kEntries: objects of one file are initialised in order, so the entries are
// ready whenever the writer runs.
const FuzzSeeds::Registration registration("captions_fuzz", WriteCaptionSeeds);

}  // namespace
