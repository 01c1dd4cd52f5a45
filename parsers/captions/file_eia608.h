// File_Eia608: the CEA-608 (line 21) caption decoder of one television field.
//
// The creator starts it as a sub-parser and feeds one 2-byte code word per buffer (parity bit
// included). The decoder keeps the whole caption state (two data channels, caption and text
// modes, displayed and pop-on memories, roll-up windows, extended data service packets) but
// reports only which channels were opened: one Text stream per channel, CC1, CC2, T1, T2 for
// field 1 and CC3, CC4, T3, T4 for field 2.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/file_analyze.h"

namespace LumoraLib {

// One character cell: a UTF-16 unit and its attribute (bits 0-2 colour, bit 4 underline,
// bit 5 italics).
struct Eia608Cell {
    char16_t Code = u' ';
    uint8_t Attribute = 0;
};

struct Eia608Channel {
    static constexpr unsigned kRows = 15;
    static constexpr unsigned kColumns = 32;
    using CellRow = std::array<Eia608Cell, kColumns>;

    // Caption channels (0, 1) get both memories; text channels (2, 3) only the displayed one.
    explicit Eia608Channel(bool withNonDisplayed);

    std::vector<CellRow> DisplayedMemory;
    std::vector<CellRow> NonDisplayedMemory;
    bool WritingNonDisplayed = false;
    unsigned Column = 0;  // 0 to 32
    unsigned Row = 14;    // 0 to 14
    uint8_t Attribute = 0;
    unsigned RollUpDepth = 0;
    bool Active = false;

    // The memory characters and row edits go to.
    std::vector<CellRow>& WrittenMemory() {
        return WritingNonDisplayed && !NonDisplayedMemory.empty() ? NonDisplayedMemory : DisplayedMemory;
    }
};

class File_Eia608 : public File__Analyze {
public:
    static constexpr uint8_t kFieldUnknown = 0xFF;
    static constexpr size_t kNoXdsPacket = static_cast<size_t>(-1);
    static constexpr size_t kXdsPacketLimit = 36;
    // XdsCurrent of a packet that outgrew the limit: it has left the list, and the rest of
    // it is passed over until its end code or the next start code.
    static constexpr size_t kXdsOverflowedPacket = static_cast<size_t>(-2);

    File_Eia608();
    ~File_Eia608() override;

    // 0 = field 1, 1 = field 2, 255 = learned from the field-specific control codes.
    uint8_t cc_type = kFieldUnknown;
    bool TextMode = false;
    uint8_t DataChannel = 0;
    // Index DataChannel + 2 x TextMode; entries never opened stay null.
    std::vector<std::unique_ptr<Eia608Channel>> Channels;
    std::vector<std::vector<uint8_t>> XdsPackets;
    size_t XdsCurrent = kNoXdsPacket;
    uint8_t LastControlPair[2] = {0, 0};

    // For inspection: the channel record at an index (0 CC1, 1 CC2, 2 T1, 3 T2), or null.
    const Eia608Channel* GetChannel(size_t index) const {
        return index < Channels.size() ? Channels[index].get() : nullptr;
    }

    void PrepareInput() override;
    void ResetAfterSeek() override;
    void ParseBufferChunk() override;
    void CompleteStreamFields() override;
    void ConcludeBufferPass() override;

private:
    void DecodePair(uint8_t cc1, uint8_t cc2);
    void HandleControlCode(uint8_t cc1, uint8_t cc2);
    void HandlePreambleAddress(uint8_t c, uint8_t cc2);
    void HandleMidRowOrSpecial(uint8_t cc2);
    void HandleExtendedSet1(uint8_t cc2);
    void HandleExtendedSet2(uint8_t cc2);
    void HandleMiscCommand(uint8_t cc2);
    void HandleTabOffset(uint8_t cc2);
    void HandleXds(uint8_t b, uint8_t t);
    void PutStandardCharacter(uint8_t byte);
    void PutCharacter(char16_t code);
    void CarriageReturn(Eia608Channel& channel);
    // The channel DataChannel + 2 x TextMode when it exists and is active, else null.
    Eia608Channel* TargetChannel();
    size_t FindXdsPacket(uint8_t b, uint8_t t) const;
};

// The constructor function the engine registers under the forced names "CEA-608" and "EIA-608".
File__Analyze* CreateFileEia608();

}  // namespace LumoraLib
