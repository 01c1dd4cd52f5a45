// Shared helpers of the caption carrier tests: a parser fed buffer by buffer outside any
// file, and builders of CEA-608 pairs, DTVCC packets, cc_data entries and caption
// distribution packets.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/file_config.h"
#include "engine/library_config.h"
#include "framework/file_analyze.h"

namespace CaptionTest {

using namespace LumoraLib;
using Bytes = std::vector<uint8_t>;

// A parser of its own configuration, started as a nested parser of unknown length.
template <class Parser>
struct Fed {
    FileConfig Config;
    Parser P;
    Fed() {
        LibraryConfig::Instance().EnsureDefaults();
        P.AttachStreamStore(&Config, nullptr, nullptr);
        P.IsNestedParser = true;
        P.StartInput(File__Base::kNone);
    }
    void Feed(const Bytes& bytes) { P.FeedBuffer(bytes.empty() ? nullptr : bytes.data(), bytes.size()); }
    void Finish() { P.MarkFinished(); }
    uint64_t Count(StreamKind kind) { return P.CountStreamsOrFields(kind, File__Base::kNone); }
    std::string Field(StreamKind kind, uint64_t pos, const char* name) {
        return P.GetFieldByName(kind, pos, name).EncodeUtf8();
    }
    // "ID" and "MuxingMode" of every Text stream, as "ID:MuxingMode" texts.
    std::vector<std::string> Texts() {
        std::vector<std::string> out;
        for (uint64_t t = 0; t < Count(Stream_Text); ++t) {
            out.push_back(Field(Stream_Text, t, "ID") + ":" + Field(Stream_Text, t, "MuxingMode"));
        }
        return out;
    }
};

// CEA-608 pairs (parity included) that open the first caption channel of a field:
// resume caption loading, "Hi", end of caption, control codes sent twice.
inline std::vector<std::pair<uint8_t, uint8_t>> OpeningPairs(bool secondChannel = false) {
    const uint8_t c = secondChannel ? 0x1C : 0x94;  // 0x14 / 0x1C with parity
    return {{c, 0x20}, {c, 0x20}, {0xC8, 0xE9}, {c, 0x2F}, {c, 0x2F}};
}

// A DTVCC packet of the given service blocks, padded to an even length.
inline Bytes DtvccPacket(const Bytes& blocks, uint8_t sequence = 0) {
    Bytes packet = {0};
    packet.insert(packet.end(), blocks.begin(), blocks.end());
    if (packet.size() % 2) packet.push_back(0);
    const size_t size = packet.size();
    packet[0] = static_cast<uint8_t>((sequence << 6) | ((size / 2) & 0x3F));
    return packet;
}

// One service block (standard service numbers 1 to 6).
inline Bytes ServiceBlock(uint8_t service, const Bytes& codes) {
    Bytes block = {static_cast<uint8_t>(service << 5 | (codes.size() & 0x1F))};
    block.insert(block.end(), codes.begin(), codes.end());
    return block;
}

// Define window 0 (visible, one row of 32 columns, anchored at a fixed position), make it
// current, then the text.
inline Bytes WindowWithText(const std::string& text, uint8_t anchorVertical = 50, uint8_t anchorHorizontal = 50) {
    Bytes codes = {0x98, 0x20, anchorVertical, anchorHorizontal, 0x00, 0x1F, 0x00, 0x80};
    codes.insert(codes.end(), text.begin(), text.end());
    return codes;
}

// cc_data entries (marker bits, cc_valid, cc_type, two bytes), as CDPs and A/53 carry them.
struct CcEntry {
    uint8_t Type;
    uint8_t Data1, Data2;
    bool Valid = true;
};

inline Bytes CcEntries(const std::vector<CcEntry>& entries) {
    Bytes out;
    for (const CcEntry& e : entries) {
        out.push_back(static_cast<uint8_t>(0xF8 | (e.Valid ? 4 : 0) | (e.Type & 3)));
        out.push_back(e.Data1);
        out.push_back(e.Data2);
    }
    return out;
}

// The cc_data entries of CEA-608 pairs of one field, and of a DTVCC packet.
inline std::vector<CcEntry> Field608(const std::vector<std::pair<uint8_t, uint8_t>>& pairs, uint8_t field) {
    std::vector<CcEntry> out;
    for (const auto& [a, b] : pairs) out.push_back({field, a, b});
    return out;
}
inline std::vector<CcEntry> Dtvcc(const Bytes& packet) {
    std::vector<CcEntry> out;
    for (size_t k = 0; k + 1 < packet.size(); k += 2) {
        out.push_back({static_cast<uint8_t>(k == 0 ? 3 : 2), packet[k], packet[k + 1]});
    }
    return out;
}

// A caption distribution packet: header, caption data section, footer; with the atom header
// of Final Cut caption tracks when asked.
inline Bytes Cdp(const std::vector<CcEntry>& entries, bool appleHeader = false, uint16_t identifier = 0x9669) {
    Bytes body = {static_cast<uint8_t>(identifier >> 8), static_cast<uint8_t>(identifier), 0, 0x4F, 0x43, 0, 1};
    body.push_back(0x72);
    body.push_back(static_cast<uint8_t>(0xE0 | (entries.size() & 0x1F)));
    const Bytes data = CcEntries(entries);
    body.insert(body.end(), data.begin(), data.end());
    body.insert(body.end(), {0x74, 0, 1, 0});
    body[2] = static_cast<uint8_t>(body.size());
    if (!appleHeader) return body;
    const uint32_t size = static_cast<uint32_t>(body.size() + 8);
    Bytes out = {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 8),
                 static_cast<uint8_t>(size), 'c', 'c', 'd', 'p'};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// An ancillary data packet (DID, SDID, DC, user data words, checksum), in the one-byte form.
inline Bytes AncPacket(uint8_t did, uint8_t sdid, const Bytes& words, bool checksum = true, bool flag = false) {
    Bytes out;
    if (flag) out.insert(out.end(), {0x00, 0xFF, 0xFF});
    out.insert(out.end(), {did, sdid, static_cast<uint8_t>(words.size())});
    out.insert(out.end(), words.begin(), words.end());
    if (checksum) out.push_back(0x00);
    return out;
}

}  // namespace CaptionTest

namespace CaptionTest {

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace CaptionTest
