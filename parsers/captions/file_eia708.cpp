/*
 * Turns DTVCC byte pairs into packets, packets into service blocks, and block codes into edits of
 * the windows and screen kept for that service. ParseBufferChunk passes bytes to
 * AppendPacketBytes, which calls DecodePacket once the announced size is reached or a new packet
 * start cuts the old one short. From there ParseServiceBlock picks the service and DecodeCode
 * reads one code at a time through NextByte and SkipPacketBytes, which share one read cursor and
 * the Overrun flag. Text goes to the service's current window, so a window must be defined before
 * characters have an effect. A visible window's edits are copied to the service screen, and
 * CompleteStreamFields finally reports one Text stream per service created.
 */
#include "parsers/captions/file_eia708.h"

#include <algorithm>
#include <cmath>

#include "engine/file_config.h"

namespace LumoraLib {

namespace {

// The row field in DefineWindow has four bits and can announce 16 rows; this is the cap applied to
// it.
constexpr unsigned kMaxWindowRows = 12;

// Resets the cells but keeps the number of rows and columns, so cursors and size checks stay
// valid.
void BlankRows(std::vector<Eia708Row>& rows) {
    for (auto& row : rows) std::fill(row.begin(), row.end(), Eia708Cell());
}

// A screen position computed from stream values, kept far from any wrap.
uint16_t ClampPosition(double value) {
    // The negated test also catches NaN, which compares false with everything and whose conversion
    // to an integer would be undefined.
    if (!(value > 0)) return 0;
    if (value >= 65535.0) return 65535;
    return static_cast<uint16_t>(value);
}

}  // namespace

// The width is fixed when the service is created: a later change of AspectRatio does not resize an
// existing screen, and drawing is clipped to ScreenColumns instead.
Eia708Service::Eia708Service(unsigned screenColumns)
    : Screen(kScreenRows, Eia708Row(screenColumns)), ScreenColumns(screenColumns) {}

File_Eia708::File_Eia708() {
    ParserLabel = u"EIA-708";
    WantsFeederTiming = true;
}

File_Eia708::~File_Eia708() = default;

File__Analyze* CreateFileEia708() { return new File_Eia708(); }

// Scales 24 columns by the ratio: 4/3 gives 32, and 16/9 gives 42.67, which is held to 42.
unsigned File_Eia708::ScreenColumnsForAspectRatio() const {
    // The picture's ratio comes from the stream and may be anything (65535:1, NaN): the
    // screen is never made wider or narrower than the standard's two widths.
    const double columns = AspectRatio * 24;
    // Written as a negation so that NaN takes the narrow width instead of reaching the cast below.
    if (!(columns >= kNarrowScreenColumns)) return kNarrowScreenColumns;
    if (columns >= kWideScreenColumns) return kWideScreenColumns;
    return static_cast<unsigned>(columns);
}

// Blanks text but keeps the window definitions, visibility and cursors, so characters arriving
// after the jump still have a window to go to. When the last cc_type was a sync point, the whole
// state is kept, including a half-received packet.
void File_Eia708::ResetAfterSeek() {
    if (cc_type == kSyncPoint) return;
    // Bytes after a jump do not continue the packet received before it.
    PacketFill = 0;
    // Zero means no packet is in progress, so the next byte appended is taken as a packet header.
    PacketSize = 0;
    for (auto& service : Services) {
        if (!service) continue;
        for (auto& window : service->Windows) {
            if (window) BlankRows(window->Rows);
        }
        BlankRows(service->Screen);
    }
}

void File_Eia708::ParseBufferChunk() {
    CurrentTiming.PresentationTime = CurrentTiming.DecodeTime;
    // The comparisons come before the subtractions because these are unsigned: a cursor past the
    // end would otherwise give a huge size.
    const uint64_t available = ElementLength > ElementCursor ? ElementLength - ElementCursor : 0;
    const uint64_t inBuffer = BufferCursor + ElementCursor < BufferLength ? BufferLength - BufferCursor - ElementCursor : 0;
    const uint64_t size = std::min(available, inBuffer);
    const uint8_t* data = BufferData != nullptr ? BufferData + BufferCursor + ElementCursor : nullptr;
    // The element is marked as consumed before the early returns, so dropped bytes are not offered
    // again.
    ElementCursor = ElementLength;
    if (data == nullptr || size == 0) return;

    if (!StatusBits[IsAccepted]) {
        // Bytes before the first packet start cannot be framed: they are dropped.
        if (cc_type != kPacketStart) return;
        MarkAccepted();
    }
    if (cc_type == kPacketStart && PacketSize != 0) {
        // A packet start while the previous packet is still short: that one was cut
        // (a lost pair); what came of it is decoded, and framing restarts here.
        DecodePacket();
        PacketSize = 0;
        PacketFill = 0;
    }
    AppendPacketBytes(data, static_cast<size_t>(size));
}

// Works byte by byte because the feeder's buffers need not line up with packets. A header of 0xC2
// has size code 2, so the packet is 4 bytes: the header and three more. Code 0 stands for the full
// 128 bytes, since the largest other code, 63, gives 126.
void File_Eia708::AppendPacketBytes(const uint8_t* data, size_t size) {
    for (size_t k = 0; k < size; ++k) {
        if (PacketSize == 0) {
            // Packet header: sequence number (2 bits), packet size code (6 bits).
            const uint8_t code = data[k] & 0x3F;
            PacketSize = code == 0 ? kMaxPacketSize : static_cast<size_t>(code) * 2;
            PacketFill = 0;
        }
        // PacketSize is at most 128 and the packet is closed as soon as the fill reaches it, so
        // this index stays inside the array.
        Packet[PacketFill++] = data[k];
        if (PacketFill >= PacketSize) {
            DecodePacket();
            PacketSize = 0;
            PacketFill = 0;
        }
    }
}

// The 0 returned past the end is also a valid byte value, so callers must test Overrun before
// acting on what they read.
uint8_t File_Eia708::NextByte() {
    if (ReadPosition >= ReadEnd) {
        Overrun = true;
        return 0;
    }
    return Packet[ReadPosition++];
}

void File_Eia708::SkipPacketBytes(size_t count) {
    // Compares with the bytes left rather than adding first. ReadPosition does not pass ReadEnd,
    // so the subtraction cannot wrap.
    if (count > ReadEnd - ReadPosition) {
        ReadPosition = ReadEnd;
        Overrun = true;
        return;
    }
    ReadPosition += count;
}

void File_Eia708::DecodePacket() {
    ReadPosition = 1;  // after the packet header
    // Uses the bytes received, not the announced size: a packet cut short is decoded as far as it
    // goes, without reading leftovers of an earlier packet.
    ReadEnd = PacketFill;
    Overrun = false;
    while (ReadPosition < ReadEnd && !Overrun) {
        const uint8_t header = NextByte();
        // The top three bits are the service and the low five the block size: 0x25 is service 1
        // with 5 bytes.
        uint8_t serviceNumber = header >> 5;
        const uint8_t blockSize = header & 0x1F;
        if (serviceNumber == 7) {
            // Extended service number: two null-fill bits, then six bits.
            serviceNumber = NextByte() & 0x3F;
            if (Overrun) break;
        }
        // Moves on by the header byte alone, so a run of zero padding is passed over one byte at a
        // time.
        if (serviceNumber == 0) continue;  // null block, or padding
        ParseServiceBlock(serviceNumber, blockSize);
    }
}

// Creates the service on first sight, even for an empty block, and that is enough for it to be
// reported as a stream. Numbers reach 63 at most through the extended form, which bounds the list
// to 64 entries.
void File_Eia708::ParseServiceBlock(uint8_t serviceNumber, uint8_t blockSize) {
    if (Services.size() <= serviceNumber) Services.resize(static_cast<size_t>(serviceNumber) + 1);
    if (!Services[serviceNumber]) Services[serviceNumber] = std::make_unique<Eia708Service>(ScreenColumnsForAspectRatio());
    Eia708Service& service = *Services[serviceNumber];
    // DecodeCode returns at least 1, so the loop below advances on every pass, and Overrun stops
    // it at the end of the packet.
    size_t consumed = 0;
    while (consumed < blockSize && !Overrun) consumed += DecodeCode(service);
}

// Returns the length of the code with its parameters, even for codes that are ignored, because a
// wrong length would make parameter bytes be read as text. The range tests run in ascending order
// and rely on the earlier ones having returned.
size_t File_Eia708::DecodeCode(Eia708Service& service) {
    const uint8_t b = NextByte();
    if (Overrun) return 1;
    if (b >= 0x20 && b <= 0x7E) {
        PutCharacter(service, static_cast<char16_t>(b));
        return 1;
    }
    if (b >= 0xA0) {
        PutCharacter(service, static_cast<char16_t>(b));  // Latin-1, U+00A0 to U+00FF
        return 1;
    }
    switch (b) {
        case 0x08: Backspace(service); return 1;
        case 0x0C: FormFeed(service); return 1;
        case 0x0D: CarriageReturn(service); return 1;
        case 0x0E: HorizontalCarriageReturn(service); return 1;
        // The extended decoder counts from the byte after 0x10, so the prefix itself is added
        // here.
        case 0x10: return 1 + DecodeExtendedCode(service);
        case 0x7F: PutCharacter(service, u'\u266A'); return 1;
        default: break;
    }
    if (b < 0x10) return 1;  // C0 codes without effect
    // 0x10 has already been handled, which leaves 0x11 to 0x17 with one parameter byte; the next
    // range has two.
    if (b <= 0x17) {
        SkipPacketBytes(1);
        return 2;
    }
    if (b <= 0x1F) {
        SkipPacketBytes(2);
        return 3;
    }
    if (b <= 0x87) {
        // The window need not exist yet. Until it is defined, CurrentWindowOf gives null and
        // characters are dropped.
        service.CurrentWindow = static_cast<uint8_t>(b - 0x80);
        return 1;
    }
    if (b <= 0x8C) {
        const uint8_t bitmap = NextByte();
        // Without its bitmap the command is abandoned, so no window is changed by the 0 that
        // NextByte supplies.
        if (Overrun) return 2;
        switch (b) {
            case 0x88: ClearWindows(service, bitmap); break;
            case 0x89: DisplayWindows(service, bitmap); break;
            case 0x8A: HideWindows(service, bitmap); break;
            case 0x8B: ToggleWindows(service, bitmap); break;
            default: DeleteWindows(service, bitmap); break;
        }
        return 2;
    }
    switch (b) {
        case 0x8D:  // DLY: no delay is applied
            SkipPacketBytes(1);
            return 2;
        case 0x90:  // SPA: pen attributes, not kept
            SkipPacketBytes(2);
            return 3;
        case 0x91:  // SPC: pen colour, not kept
            SkipPacketBytes(3);
            return 4;
        case 0x92: {
            const uint8_t p1 = NextByte();
            const uint8_t p2 = NextByte();
            if (!Overrun) SetPenLocation(service, p1, p2);
            return 3;
        }
        case 0x97:  // SWA: window attributes, not kept
            SkipPacketBytes(4);
            return 5;
        default: break;
    }
    if (b >= 0x98) {
        // All six parameters are read before any is used, so a truncated definition leaves the
        // existing window and the current selection untouched. Codes 0x98 to 0x9F give window
        // numbers 0 to 7.
        uint8_t p[6];
        for (uint8_t& v : p) v = NextByte();
        if (!Overrun) DefineWindow(service, static_cast<uint8_t>(b - 0x98), p);
        return 7;
    }
    return 1;  // 0x8E, 0x8F, 0x93 to 0x96
}

// The returned count excludes the 0x10 prefix. As in DecodeCode, the control ranges return their
// full parameter length so that the reader stays in step.
size_t File_Eia708::DecodeExtendedCode(Eia708Service& service) {
    const uint8_t e = NextByte();
    if (Overrun) return 1;
    if (e <= 0x07) {
        PutCharacter(service, u'_');
        return 1;
    }
    if (e <= 0x0F) {
        SkipPacketBytes(1);
        return 2;
    }
    if (e <= 0x17) {
        SkipPacketBytes(2);
        return 3;
    }
    if (e <= 0x1F) {
        SkipPacketBytes(3);
        return 4;
    }
    if (e >= 0x81 && e <= 0x87) {
        SkipPacketBytes(4);
        return 5;
    }
    if (e >= 0x88 && e <= 0x8F) {
        SkipPacketBytes(5);
        return 6;
    }
    if (e >= 0x90 && e <= 0x9F) {
        // Variable-length command: the low five bits give the number of bytes that follow. The
        // skip is cut to what the packet holds, so a length of 5 with 3 bytes left skips 3 and
        // returns 5, counting the code and length bytes.
        const size_t length = NextByte() & 0x1F;
        const size_t left = ReadEnd - ReadPosition;
        const size_t skipped = std::min(length, left);
        ReadPosition += skipped;
        return 2 + skipped;
    }
    // Characters of the G2 and G3 sets, written with ASCII stand-ins.
    switch (e) {
        case 0x20: case 0x21: case 0x30: PutCharacter(service, u' '); break;
        case 0x25:
            for (int k = 0; k < 3; ++k) PutCharacter(service, u'.');
            break;
        case 0x2A: PutCharacter(service, u'S'); break;
        case 0x2C:
            PutCharacter(service, u'O');
            PutCharacter(service, u'E');
            break;
        case 0x31: case 0x32: case 0x33: case 0x34: PutCharacter(service, u'\''); break;
        case 0x35: PutCharacter(service, u'.'); break;
        case 0x3A: PutCharacter(service, u's'); break;
        case 0x3F: PutCharacter(service, u'Y'); break;
        case 0x7A: case 0x7B: case 0x7C: case 0x7D: case 0x7E: case 0x7F: PutCharacter(service, u'+'); break;
        default: PutCharacter(service, u'_'); break;
    }
    return 1;
}

// Null covers both no selection, since kNoWindow is outside the eight slots, and a selected slot
// without a window. Callers must test for it.
Eia708Window* File_Eia708::CurrentWindowOf(Eia708Service& service) {
    return service.CurrentWindow < service.Windows.size() ? service.Windows[service.CurrentWindow].get() : nullptr;
}

// Copies one cell from window to screen. It checks bounds but not visibility, which the callers
// test first; a cell off the screen is skipped while its text stays in the window.
void File_Eia708::DrawCell(Eia708Service& service, const Eia708Window& window, unsigned row, unsigned column) {
    const unsigned screenRow = window.RowOffset + row;
    const unsigned screenColumn = window.ColumnOffset + column;
    if (screenRow >= Eia708Service::kScreenRows || screenColumn >= service.ScreenColumns) return;
    if (row >= window.Rows.size() || column >= window.Rows[row].size()) return;
    service.Screen[screenRow][screenColumn] = window.Rows[row][column];
}

// Blanking affects the screen alone, so the window's own cells survive and can be drawn again. The
// breaks are enough because later rows and columns lie even further outside.
void File_Eia708::DrawWindow(Eia708Service& service, const Eia708Window& window, bool blank) {
    for (unsigned r = 0; r < window.Rows.size(); ++r) {
        const unsigned screenRow = window.RowOffset + r;
        if (screenRow >= Eia708Service::kScreenRows) break;
        for (unsigned c = 0; c < window.Rows[r].size(); ++c) {
            const unsigned screenColumn = window.ColumnOffset + c;
            if (screenColumn >= service.ScreenColumns) break;
            service.Screen[screenRow][screenColumn] = blank ? Eia708Cell() : window.Rows[r][c];
        }
    }
}

void File_Eia708::PutCharacter(Eia708Service& service, char16_t code) {
    Eia708Window* window = CurrentWindowOf(service);
    if (window == nullptr) return;
    // There is no wrapping: after the last column is written the cursor rests at ColumnCount, and
    // further characters are dropped until a command moves it. In a 32-column window the 33rd
    // character is lost.
    if (window->CursorColumn >= window->ColumnCount || window->CursorRow >= window->RowCount) return;
    window->Rows[window->CursorRow][window->CursorColumn].Code = code;
    if (window->Visible) DrawCell(service, *window, window->CursorRow, window->CursorColumn);
    ++window->CursorColumn;
}

void File_Eia708::Backspace(Eia708Service& service) {
    Eia708Window* window = CurrentWindowOf(service);
    // A cursor resting just past the last column is accepted, so backspacing on a full 32-column
    // row erases column 31. At column 0 nothing happens; the cursor does not go back to the
    // previous row.
    if (window == nullptr || window->CursorColumn == 0 || window->CursorRow >= window->RowCount) return;
    --window->CursorColumn;
    if (window->CursorColumn >= window->ColumnCount) return;
    window->Rows[window->CursorRow][window->CursorColumn] = Eia708Cell();
    if (window->Visible) DrawCell(service, *window, window->CursorRow, window->CursorColumn);
}

void File_Eia708::FormFeed(Eia708Service& service) {
    Eia708Window* window = CurrentWindowOf(service);
    if (window == nullptr) return;
    BlankRows(window->Rows);
    if (window->Visible) DrawWindow(service, *window, true);
    window->CursorRow = 0;
    window->CursorColumn = 0;
}

void File_Eia708::CarriageReturn(Eia708Service& service) {
    Eia708Window* window = CurrentWindowOf(service);
    if (window == nullptr) return;
    // Above the last row the cursor just moves down. On the last row the text scrolls instead: the
    // top row is rotated to the bottom and blanked, and the cursor row stays. The whole window is
    // redrawn because every row has moved.
    if (window->CursorRow + 1u < window->RowCount) {
        ++window->CursorRow;
    } else if (!window->Rows.empty()) {
        std::rotate(window->Rows.begin(), window->Rows.begin() + 1, window->Rows.end());
        std::fill(window->Rows.back().begin(), window->Rows.back().end(), Eia708Cell());
        if (window->Visible) DrawWindow(service, *window, false);
    }
    window->CursorColumn = 0;
}

// Erases the cursor's row and returns to its start without changing rows. Each cell is blanked
// before DrawCell, which copies the window's current content.
void File_Eia708::HorizontalCarriageReturn(Eia708Service& service) {
    Eia708Window* window = CurrentWindowOf(service);
    if (window == nullptr) return;
    if (window->CursorRow < window->Rows.size()) {
        Eia708Row& row = window->Rows[window->CursorRow];
        for (unsigned c = 0; c < row.size(); ++c) {
            row[c] = Eia708Cell();
            if (window->Visible) DrawCell(service, *window, window->CursorRow, c);
        }
    }
    window->CursorColumn = 0;
}

void File_Eia708::SetPenLocation(Eia708Service& service, uint8_t p1, uint8_t p2) {
    Eia708Window* window = CurrentWindowOf(service);
    if (window == nullptr) return;
    const uint8_t row = p1 & 0x0F;
    const uint8_t column = p2 & 0x3F;
    // If either coordinate is outside the window, both are reset: row 5, column 10 in a four-row
    // window puts the pen at 0, 0, not at column 10.
    if (row < window->RowCount && column < window->ColumnCount) {
        window->CursorRow = row;
        window->CursorColumn = column;
    } else {
        window->CursorRow = 0;
        window->CursorColumn = 0;
    }
}

void File_Eia708::ClearWindows(Eia708Service& service, uint8_t bitmap) {
    // FormFeed acts on the current window, so the selection is switched for each bit set and
    // restored afterwards. Slots without a window are ignored by FormFeed itself.
    const uint8_t saved = service.CurrentWindow;
    for (int w = 7; w >= 0; --w) {
        if (!(bitmap & (1u << w))) continue;
        service.CurrentWindow = static_cast<uint8_t>(w);
        FormFeed(service);
    }
    service.CurrentWindow = saved;
}

void File_Eia708::DisplayWindows(Eia708Service& service, uint8_t bitmap) {
    // Runs from 7 down to 0 so that, where windows shown by the same command overlap, the lower
    // number is drawn last and ends up on top.
    for (int w = 7; w >= 0; --w) {
        Eia708Window* window = service.Windows[w].get();
        if (!(bitmap & (1u << w)) || window == nullptr || window->Visible) continue;
        window->Visible = true;
        DrawWindow(service, *window, false);
    }
}

// The window keeps its cells and stays selectable: text written while it is hidden appears when it
// is displayed again.
void File_Eia708::HideWindows(Eia708Service& service, uint8_t bitmap) {
    for (int w = 7; w >= 0; --w) {
        Eia708Window* window = service.Windows[w].get();
        if (!(bitmap & (1u << w)) || window == nullptr || !window->Visible) continue;
        window->Visible = false;
        DrawWindow(service, *window, true);
    }
}

void File_Eia708::ToggleWindows(Eia708Service& service, uint8_t bitmap) {
    for (int w = 7; w >= 0; --w) {
        Eia708Window* window = service.Windows[w].get();
        if (!(bitmap & (1u << w)) || window == nullptr) continue;
        window->Visible = !window->Visible;
        // Visible has already been flipped here, so a window just hidden is blanked and one just
        // shown is drawn from its cells.
        DrawWindow(service, *window, !window->Visible);
    }
}

void File_Eia708::DeleteWindows(Eia708Service& service, uint8_t bitmap) {
    // Window 1 asked for but never defined while window 0 exists: window 0 goes too.
    if ((bitmap & 0x02) && !service.Windows[1] && service.Windows[0]) bitmap |= 0x01;
    for (int w = 7; w >= 0; --w) {
        if (!(bitmap & (1u << w))) continue;
        Eia708Window* window = service.Windows[w].get();
        // The screen must be blanked before the reset below, since the window holds the position
        // and size of the area to erase.
        if (window != nullptr && window->Visible) DrawWindow(service, *window, true);
        service.Windows[w].reset();
        // Drops the selection with the window, so later text is ignored until another window is
        // selected or defined.
        if (service.CurrentWindow == w) service.CurrentWindow = Eia708Service::kNoWindow;
    }
}

// Defines a window or redefines an existing one in place, and makes it current. Sizes are coded as
// one less than the count, so a row field of 1 means two rows.
void File_Eia708::DefineWindow(Eia708Service& service, uint8_t windowId, const uint8_t* p) {
    if (windowId >= service.Windows.size()) return;
    service.CurrentWindow = windowId;
    if (!service.Windows[windowId]) service.Windows[windowId] = std::make_unique<Eia708Window>();
    Eia708Window& window = *service.Windows[windowId];

    window.Visible = (p[0] & 0x20) != 0;
    window.RelativePositioning = (p[1] & 0x80) != 0;
    window.AnchorVertical = p[1] & 0x7F;
    window.AnchorHorizontal = p[2];
    const uint8_t anchorPoint = p[3] >> 4;
    const unsigned rowCount = p[3] & 0x0F;
    const unsigned columnCount = p[4] & 0x3F;

    // Offsets in wide types: the horizontal one scales with the picture's ratio.
    unsigned rowOffset, columnOffset;
    if (window.RelativePositioning) {
        // Relative anchors are percentages of the screen: a vertical value of 80 gives row 12 of
        // 15. Absolute anchors, below, are on a grid five times finer than the cells, so 60 also
        // gives row 12.
        rowOffset = static_cast<unsigned>(static_cast<float>(window.AnchorVertical) * 15.0f / 100.0f);
        // A NaN or infinite ratio becomes 0, which puts the column offset at 0.
        const double ratio = std::isfinite(AspectRatio) ? AspectRatio : 0.0;
        columnOffset = ClampPosition(ratio * 24 * window.AnchorHorizontal / 100);
    } else {
        rowOffset = window.AnchorVertical / 5u;
        columnOffset = window.AnchorHorizontal / 5u;
    }
    unsigned vertical = 0, horizontal = 0;
    if (anchorPoint <= 8) {
        // Anchor points number a 3 by 3 grid row by row: 0 is top left, 4 the centre, 8 bottom
        // right. With point 7 and a row field of 1, v is 2 and the window's full height of 2 is
        // taken off, so an anchor at row 12 puts its top at row 10. Values above 8 are treated as
        // top left.
        const unsigned v = anchorPoint / 3, h = anchorPoint % 3;
        vertical = v == 0 ? 0 : v == 1 ? (rowCount + 1) / 2 : rowCount + 1;
        horizontal = h == 0 ? 0 : h == 1 ? (columnCount + 1) / 2 : columnCount + 1;
    }
    if (vertical < rowOffset) rowOffset -= vertical;
    if (horizontal < columnOffset) columnOffset -= horizontal;
    window.RowOffset = static_cast<uint16_t>(rowOffset);
    window.ColumnOffset = static_cast<uint16_t>(columnOffset);

    window.RowCount = static_cast<uint8_t>(std::min(rowCount + 1, kMaxWindowRows));
    unsigned columns = columnCount + 1;
    // A ratio of 0 applies no cap, leaving up to 64 columns. Otherwise the cap follows the current
    // ratio, which may differ from the one the service's screen was created with; drawing clips
    // the difference.
    if (AspectRatio != 0) columns = std::min(columns, ScreenColumnsForAspectRatio());
    window.ColumnCount = static_cast<uint8_t>(columns);

    window.CursorRow = 0;
    window.CursorColumn = 0;
    // The cells must match RowCount and ColumnCount exactly, because PutCharacter checks the
    // cursor against those counts and then indexes Rows. On a redefinition, cells inside both the
    // old and new sizes keep their text.
    window.Rows.resize(window.RowCount);
    for (Eia708Row& row : window.Rows) row.resize(window.ColumnCount);
}

void File_Eia708::CompleteStreamFields() {
    const bool showEmpty = PerFileConfig != nullptr && PerFileConfig->GetEia708DisplayEmptyStream();
    if (showEmpty && Services.size() < 2) Services.resize(2);
    // Starts at 1 because service 0 is never created. With the empty-stream option, service 1 is
    // reported even if no block for it arrived.
    for (size_t i = 1; i < Services.size(); ++i) {
        if (!Services[i] && !(i == 1 && showEmpty)) continue;
        const uint64_t pos = AddStream(Stream_Text);
        // When no stream can be added, the remaining services are left unreported.
        if (pos == kNone) return;
        FillFieldByName(Stream_Text, pos, "ID", WoxLib::FormatUInt64(i));
        FillFieldByName(Stream_Text, pos, "Format", u"EIA-708");
        FillFieldByName(Stream_Text, pos, "StreamSize", u"0");
        FillFieldByName(Stream_Text, pos, "BitRate_Mode", u"CBR");
    }
}

}  // namespace LumoraLib
