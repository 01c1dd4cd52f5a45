/*
 * Decodes one CEA-608 byte pair per buffer into the screen memories of up to four channels: two
 * for captions, two for text. DecodePair sorts pairs by their first byte into XDS data, control
 * codes and characters. Control codes set DataChannel and TextMode, which together choose the
 * channel that later characters go to, and an opening command must have activated that channel
 * first. XDS packets are gathered beside this, and while one is open it takes the character pairs.
 * At the end, CompleteStreamFields reports the channels that were ever opened.
 */
#include "parsers/captions/file_eia608.h"

#include "engine/file_config.h"

namespace LumoraLib {

namespace {

constexpr uint64_t kNoTime = FrameTiming::kNoValue;

// CEA-608 standard characters that differ from ASCII, for the bytes 0x20 to 0x7F.
char16_t StandardCharacter(uint8_t byte) {
    switch (byte) {
        case 0x2A: return u'\u00E1';
        case 0x5C: return u'\u00E9';
        case 0x5E: return u'\u00ED';
        case 0x5F: return u'\u00F3';
        case 0x60: return u'\u00FA';
        case 0x7B: return u'\u00E7';
        case 0x7C: return u'\u00F7';
        case 0x7D: return u'\u00D1';
        case 0x7E: return u'\u00F1';
        case 0x7F: return u'\u25A0';
        default: return static_cast<char16_t>(byte);
    }
}

// Special characters, 0x11 0x30 to 0x3F; the transparent space is stored as a space.
constexpr char16_t kSpecialCharacters[16] = {
    u'\u00AE', u'\u00B0', u'\u00BD', u'\u00BF', u'\u2122', u'\u00A2', u'\u00A3', u'\u266A',
    u'\u00E0', u' ',      u'\u00E8', u'\u00E2', u'\u00EA', u'\u00EE', u'\u00F4', u'\u00FB',
};

// ASCII stand-ins for the extended characters, cc_data_2 0x20 to 0x3F.
constexpr char kExtendedSet1[33] = "AEOUUu'!*'_CSx\"\"AACEEEeIIiOUuU\"\"";
constexpr char kExtendedSet2[33] = "AaIIiOoOo{}\\^_|~AaOosY |AaOo    ";

// Rows of the preamble address codes, by first byte 0x10 to 0x17.
constexpr unsigned kPreambleRows[8] = {10, 0, 2, 11, 13, 4, 6, 8};

void BlankRow(Eia608Channel::CellRow& row) { row.fill(Eia608Cell()); }

void BlankMemory(std::vector<Eia608Channel::CellRow>& memory) {
    for (auto& row : memory) BlankRow(row);
}

}  // namespace

static_assert(sizeof(kExtendedSet2) == 33 && sizeof(kExtendedSet1) == 33, "32 entries each");

// Text channels are built without non-displayed memory. Its vector is then empty, so blanking it
// does nothing.
Eia608Channel::Eia608Channel(bool withNonDisplayed)
    : DisplayedMemory(kRows), NonDisplayedMemory(withNonDisplayed ? kRows : 0) {}

File_Eia608::File_Eia608() {
    ParserLabel = u"EIA-608";
    WantsFeederTiming = true;  // the feeding parser passes its frame timing
}

File_Eia608::~File_Eia608() = default;

File__Analyze* CreateFileEia608() { return new File_Eia608(); }

void File_Eia608::PrepareInput() {
    // With a known duration, missing times start at 0, which gives ConcludeBufferPass a clock to
    // advance.
    if (CurrentTiming.Duration != kNoTime) {
        if (CurrentTiming.PresentationTime == kNoTime) CurrentTiming.PresentationTime = 0;
        if (CurrentTiming.DecodeTime == kNoTime) CurrentTiming.DecodeTime = 0;
    }
}

void File_Eia608::ResetAfterSeek() {
    for (auto& channel : Channels) {
        if (!channel) continue;
        BlankMemory(channel->DisplayedMemory);
        BlankMemory(channel->NonDisplayedMemory);
        // The channel object stays, so it is still reported, but characters are ignored until a
        // new opening command.
        channel->Active = false;
    }
    XdsPackets.clear();
    // XdsCurrent is an index into the list just emptied, so the two are reset together.
    XdsCurrent = kNoXdsPacket;
}

void File_Eia608::ParseBufferChunk() {
    CurrentTiming.PresentationTime = CurrentTiming.DecodeTime;
    const uint64_t available = ElementLength > ElementCursor ? ElementLength - ElementCursor : 0;
    if (BufferData == nullptr || available == 0) return;  // an empty feed carries no pair
    if (!StatusBits[IsAccepted]) MarkAccepted();
    if (available < 2) {
        DistrustElement();  // waits for the second byte when the buffer was cut
        return;
    }
    const uint8_t* pair = BufferData + BufferCursor + ElementCursor;
    ElementCursor += 2;
    // Bit 7 is parity and is removed without being checked: 0x94 0x2C becomes 0x14 0x2C.
    DecodePair(static_cast<uint8_t>(pair[0] & 0x7F), static_cast<uint8_t>(pair[1] & 0x7F));
}

void File_Eia608::ConcludeBufferPass() {
    ++FramesParsed;
    if (FrameNumber != kNone) ++FrameNumber;
    if (CurrentTiming.Duration != kNoTime) {
        if (CurrentTiming.DecodeTime != kNoTime) CurrentTiming.DecodeTime += CurrentTiming.Duration;
        CurrentTiming.PresentationTime = CurrentTiming.DecodeTime;
    }
}

void File_Eia608::DecodePair(uint8_t cc1, uint8_t cc2) {
    // A control code is sent twice for robustness; the copy right after it is dropped.
    if (LastControlPair[0] != 0 || LastControlPair[1] != 0) {
        const bool repeated = LastControlPair[0] == cc1 && LastControlPair[1] == cc2;
        // Forgotten before the comparison result is used, so just one copy is dropped: of three
        // identical pairs in a row, the first and third are executed. A zero pair in between also
        // clears it, and the next copy then counts as a new command.
        LastControlPair[0] = LastControlPair[1] = 0;
        if (repeated) return;
    }

    if (cc1 == 0x00) return;
    if (cc1 < 0x10) {
        HandleXds(cc1, cc2);
        return;
    }
    if (cc1 < 0x20) {
        HandleControlCode(cc1, cc2);
        return;
    }
    // Character bytes belong to the open XDS packet, not to a caption. Control codes were handled
    // above and may come between its pairs.
    if (XdsCurrent != kNoXdsPacket) {
        HandleXds(cc1, cc2);
        return;
    }
    if (TargetChannel() == nullptr) return;
    PutStandardCharacter(cc1);
    // A second byte below 0x20 is no character; 0x00 there fills up a pair that carries a single
    // one.
    if (cc2 >= 0x20) PutStandardCharacter(cc2);
}

Eia608Channel* File_Eia608::TargetChannel() {
    // Indexes 0 and 1 are the caption channels, 2 and 3 the text channels of the same two data
    // channels.
    const size_t index = static_cast<size_t>(DataChannel) + (TextMode ? 2 : 0);
    if (index >= Channels.size() || !Channels[index] || !Channels[index]->Active) return nullptr;
    return Channels[index].get();
}

void File_Eia608::HandleControlCode(uint8_t cc1, uint8_t cc2) {
    // Bit 3 is the data channel: 0x14 addresses channel 0, 0x1C channel 1.
    DataChannel = (cc1 >> 3) & 1;
    const bool miscRange = cc2 >= 0x20 && cc2 <= 0x2F;
    // When the feeder gave no field, the first miscellaneous command reveals it, since its first
    // byte differs by field. Once known, the value is not changed here.
    if (cc_type == kFieldUnknown && miscRange) {
        if (cc1 == 0x14 || cc1 == 0x1C) cc_type = 0;
        if (cc1 == 0x15 || cc1 == 0x1D) cc_type = 1;
    }
    // Drops the channel bit so that both channels share the cases below: 0x1C is handled as 0x14.
    uint8_t c = cc1 & 0xF7;
    if (c == 0x15 && miscRange) c = 0x14;  // field-2 form of the miscellaneous commands

    if (cc2 >= 0x40) {
        HandlePreambleAddress(c, cc2);
    } else {
        switch (c) {
            case 0x11: HandleMidRowOrSpecial(cc2); break;
            case 0x12: HandleExtendedSet1(cc2); break;
            case 0x13: HandleExtendedSet2(cc2); break;
            case 0x14: HandleMiscCommand(cc2); break;
            case 0x17: HandleTabOffset(cc2); break;
            default: break;
        }
    }
    // Stored for ignored codes too, so that their repeated copy is dropped as well.
    LastControlPair[0] = cc1;
    LastControlPair[1] = cc2;
}

void File_Eia608::HandlePreambleAddress(uint8_t c, uint8_t cc2) {
    Eia608Channel* channel = TargetChannel();
    if (channel == nullptr) return;
    channel->Column = 0;
    // Text mode has no row addressing; the code then changes just the column and the attribute.
    if (!TextMode) {
        // For example c = 0x13 with cc2 = 0x60 gives 11 + 1 = 12, the thirteenth row.
        unsigned row = kPreambleRows[(c - 0x10) & 7] + ((cc2 & 0x20) ? 1 : 0);
        channel->Row = row > 14 ? 14 : row;
    }
    if (cc2 & 0x10) {
        // Indents go in steps of four columns: 0x56 gives (0x56 >> 1) & 7 = 3, column 12.
        channel->Column = ((cc2 >> 1) & 7) * 4u;
        channel->Attribute = 0;
    } else {
        // The low three bits hold the colour, 0x20 stands for italics and 0x10 for underline. 0x4F
        // therefore ends up as 0x30.
        channel->Attribute = (cc2 & 0x0E) == 0x0E ? 0x20 : static_cast<uint8_t>((cc2 >> 1) & 7);
    }
    if (cc2 & 1) channel->Attribute |= 0x10;
}

void File_Eia608::HandleMidRowOrSpecial(uint8_t cc2) {
    Eia608Channel* channel = TargetChannel();
    if (channel == nullptr) return;
    if (cc2 >= 0x20 && cc2 <= 0x2F) {
        // The italics codes 0x2E and 0x2F are added to the current attribute, while a colour code
        // replaces it: 0x23 gives colour 1 and underline, 0x11.
        if (cc2 >= 0x2E) {
            channel->Attribute |= 0x20;
        } else {
            channel->Attribute = static_cast<uint8_t>((cc2 >> 1) & 7);
        }
        if (cc2 & 1) channel->Attribute |= 0x10;
    } else if (cc2 >= 0x30 && cc2 <= 0x3F) {
        PutCharacter(kSpecialCharacters[cc2 - 0x30]);
    }
}

void File_Eia608::HandleExtendedSet1(uint8_t cc2) {
    Eia608Channel* channel = TargetChannel();
    if (channel == nullptr || cc2 < 0x20 || cc2 > 0x3F) return;
    // The extended character replaces the standard one sent before it as a fallback.
    if (channel->Column > 0) --channel->Column;
    // If the fallback was written in column 5, the column was 6 and is now 5 again; the
    // replacement lands there and moves it back to 6.
    PutCharacter(static_cast<char16_t>(kExtendedSet1[cc2 - 0x20]));
}

void File_Eia608::HandleExtendedSet2(uint8_t cc2) {
    Eia608Channel* channel = TargetChannel();
    if (channel == nullptr || cc2 < 0x20 || cc2 > 0x3F) return;
    if (channel->Column > 0) --channel->Column;
    PutCharacter(static_cast<char16_t>(kExtendedSet2[cc2 - 0x20]));
}

void File_Eia608::HandleMiscCommand(uint8_t cc2) {
    if (cc2 < 0x20 || cc2 > 0x2F) return;
    // The commands that choose a caption or text style: RCL, RU2 to RU4, RDC, TR and RTD. No other
    // command creates or activates a channel.
    const bool opening = cc2 == 0x20 || (cc2 >= 0x25 && cc2 <= 0x27) || (cc2 >= 0x29 && cc2 <= 0x2B);
    if (opening) {
        TextMode = cc2 == 0x2A || cc2 == 0x2B;
        // An opening command also ends the current XDS packet; otherwise the characters that
        // follow would be added to it.
        XdsCurrent = kNoXdsPacket;
        const size_t index = static_cast<size_t>(DataChannel) + (TextMode ? 2 : 0);
        // Channels between may stay null, which TargetChannel checks for: if the first command is
        // TR on data channel 1, the index is 3 and entries 0 to 2 are empty.
        if (Channels.size() <= index) Channels.resize(index + 1);
        if (!Channels[index]) Channels[index] = std::make_unique<Eia608Channel>(index < 2);
        Channels[index]->Active = true;
    }
    // Has to come before the lookup, so that EOC acts on the caption channel even when text mode
    // was on.
    if (cc2 == 0x2F) TextMode = false;

    Eia608Channel* channel = TargetChannel();
    if (channel == nullptr) return;
    switch (cc2) {
        case 0x20:  // RCL
            TextMode = false;
            channel->WritingNonDisplayed = true;
            break;
        case 0x21: {  // BS
            if (channel->Column > 0) --channel->Column;
            const unsigned column = channel->Column < Eia608Channel::kColumns ? channel->Column : Eia608Channel::kColumns - 1;
            channel->WrittenMemory()[channel->Row][column].Code = u' ';
            break;
        }
        case 0x22:  // alarm off: acts as a carriage return
        case 0x2D:  // CR
            CarriageReturn(*channel);
            break;
        case 0x24: {  // DER
            auto& row = channel->WrittenMemory()[channel->Row];
            // Blanks from the cursor to the end of the row; the column itself does not move.
            for (unsigned k = channel->Column; k < Eia608Channel::kColumns; ++k) row[k].Code = u' ';
            break;
        }
        case 0x25:
        case 0x26:
        case 0x27:  // RU2, RU3, RU4
            // The command itself encodes the depth: 0x25 gives 2 rows, 0x27 gives 4.
            channel->RollUpDepth = static_cast<unsigned>(cc2 - 0x25) + 2;
            channel->WritingNonDisplayed = false;
            break;
        case 0x29:  // RDC
            channel->WritingNonDisplayed = false;
            break;
        case 0x2A:  // TR
            // Depth 15 with the bottom row as base makes the whole screen scroll for text.
            channel->RollUpDepth = 15;
            channel->Row = 14;
            channel->Attribute = 0;
            CarriageReturn(*channel);
            break;
        case 0x2C:  // EDM
            for (auto& row : channel->DisplayedMemory) {
                for (auto& cell : row) {
                    if (cell.Code != u' ') cell = Eia608Cell();
                }
            }
            break;
        case 0x2E:  // ENM
            BlankMemory(channel->NonDisplayedMemory);
            break;
        case 0x2F:  // EOC
            // Flips the prepared caption onto the screen; what was shown becomes the non-displayed
            // memory, with its content kept.
            channel->DisplayedMemory.swap(channel->NonDisplayedMemory);
            if (channel->DisplayedMemory.empty()) {
                // A text channel has no pop-on memory: keep what it shows.
                channel->DisplayedMemory.swap(channel->NonDisplayedMemory);
            }
            // Characters after the flip are dropped until an opening command such as RCL activates
            // the channel again.
            channel->Active = false;
            break;
        default:  // 0x23 alarm on, 0x28 FON, 0x2B RTD
            break;
    }
}

void File_Eia608::CarriageReturn(Eia608Channel& channel) {
    auto& memory = channel.DisplayedMemory;
    const unsigned depth = channel.RollUpDepth;
    const unsigned y = channel.Row;
    // Moves the rows of the roll-up window up by one, from the top down so that no row is
    // overwritten before it is copied. With depth 3 and row 14, row 13 goes to 12, then 14 to 13,
    // and row 14 is blanked below. A depth of 0 or 1 moves nothing.
    for (unsigned i = 1; i + 1 <= depth; ++i) {
        // Near the top the window is cut off: at row 1 with depth 4, just row 1 moves, to row 0.
        if (y + i < depth) continue;  // row y - depth + i would be above the screen
        const unsigned target = y + i - depth;
        if (target + 1 >= Eia608Channel::kRows) continue;
        memory[target] = memory[target + 1];
    }
    BlankRow(memory[y]);
    channel.Column = 0;
}

void File_Eia608::HandleTabOffset(uint8_t cc2) {
    Eia608Channel* channel = TargetChannel();
    if (channel == nullptr || cc2 < 0x21 || cc2 > 0x23) return;
    unsigned column = channel->Column + (cc2 - 0x20u);
    // Moves the cursor without writing: column 30 with an offset of 3 stops at 31.
    channel->Column = column > 31 ? 31 : column;
}

void File_Eia608::PutStandardCharacter(uint8_t byte) { PutCharacter(StandardCharacter(byte)); }

void File_Eia608::PutCharacter(char16_t code) {
    Eia608Channel* channel = TargetChannel();
    if (channel == nullptr) return;
    // The column may stand one past the last after a full row. Further characters then overwrite
    // the last column instead of writing outside the row.
    if (channel->Column >= Eia608Channel::kColumns) channel->Column = Eia608Channel::kColumns - 1;
    channel->WrittenMemory()[channel->Row][channel->Column].Code = code;
    ++channel->Column;
}

size_t File_Eia608::FindXdsPacket(uint8_t b, uint8_t t) const {
    for (size_t k = 0; k < XdsPackets.size(); ++k) {
        const auto& packet = XdsPackets[k];
        // A stored packet begins with its start pair, which serves as its key. One that was
        // emptied is not matched.
        if (packet.size() >= 2 && packet[0] == b && packet[1] == t) return k;
    }
    return kNoXdsPacket;
}

void File_Eia608::HandleXds(uint8_t b, uint8_t t) {
    if (b >= 0x01 && b <= 0x0D && (b & 1)) {
        // Start: a packet of the same class and type starts over.
        XdsCurrent = FindXdsPacket(b, t);
        // The old content goes but the slot is reused. The start pair is then appended further
        // down and becomes the key again.
        if (XdsCurrent != kNoXdsPacket) {
            XdsPackets[XdsCurrent].clear();
        } else {
            XdsPackets.emplace_back();
            XdsCurrent = XdsPackets.size() - 1;
        }
    } else if (b >= 0x02 && b <= 0x0E && !(b & 1)) {
        // Continue: resumes the packet that its start code opened.
        XdsCurrent = FindXdsPacket(static_cast<uint8_t>(b - 1), t);
        return;
    }

    // Tested before the index check, as this marker is no index. It stays set until the end code,
    // so the rest of the long packet does not show up as caption text.
    if (XdsCurrent == kXdsOverflowedPacket) {
        if (b == 0x0F) XdsCurrent = kNoXdsPacket;
        TextMode = false;
        return;
    }
    if (XdsCurrent == kNoXdsPacket || XdsCurrent >= XdsPackets.size()) {
        XdsCurrent = kNoXdsPacket;
        return;
    }
    std::vector<uint8_t>& packet = XdsPackets[XdsCurrent];
    packet.push_back(b);
    packet.push_back(t);
    if (b == 0x0F) {
        // The end pair closes the packet, which is removed without being evaluated. Erasing shifts
        // the later entries, so the index is given up at once.
        XdsPackets.erase(XdsPackets.begin() + static_cast<std::ptrdiff_t>(XdsCurrent));
        XdsCurrent = kNoXdsPacket;
    } else if (packet.size() >= kXdsPacketLimit) {
        // Too long to be a packet: it leaves the list (an emptied one could never be found
        // again, and each start would add one more to search), its rest is passed over.
        XdsPackets.erase(XdsPackets.begin() + static_cast<std::ptrdiff_t>(XdsCurrent));
        XdsCurrent = kXdsOverflowedPacket;
    }
    TextMode = false;
}

void File_Eia608::CompleteStreamFields() {
    const bool showEmpty = PerFileConfig != nullptr && PerFileConfig->GetEia608DisplayEmptyStream();
    // The two caption channels are to be listed even when nothing opened them, so the loop must
    // reach both.
    if (showEmpty && Channels.size() < 2) Channels.resize(2);
    for (size_t i = 0; i < Channels.size(); ++i) {
        if (!Channels[i] && !(i < 2 && showEmpty)) continue;
        const uint64_t pos = AddStream(Stream_Text);
        if (pos == kNone) return;
        FillFieldByName(Stream_Text, pos, "Format", u"EIA-608");
        FillFieldByName(Stream_Text, pos, "StreamSize", u"0");
        FillFieldByName(Stream_Text, pos, "BitRate_Mode", u"CBR");
        // Without a known field the channel number would be ambiguous, so no ID is written.
        if (cc_type == 0 || cc_type == 1) {
            WideText id = i < 2 ? u"CC" : u"T";
            // The second field's channels count from 3: cc_type 1 with i = 0 gives CC3, while
            // cc_type 0 with i = 3 gives T2.
            id += static_cast<char16_t>(u'1' + 2 * cc_type + (i % 2));
            FillFieldByName(Stream_Text, pos, "ID", id);
        }
    }
}

}  // namespace LumoraLib
