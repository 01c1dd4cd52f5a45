// File_Eia708: the CEA-708 (DTVCC) caption decoder.
//
// A transport (cc_data of video user data, or a caption distribution packet) feeds it the
// DTVCC byte pairs, one pair per buffer, after setting cc_type to the pair's role (3 starts a
// caption channel packet, 2 continues it). The decoder reassembles the packets, splits them
// into service blocks and keeps per service the window model of the standard (eight windows
// on a 15-row screen). It reports one Text stream per service seen; the caption text itself
// stays in the model, for inspection.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/file_analyze.h"

namespace LumoraLib {

struct Eia708Cell {
    char16_t Code = u' ';
    uint8_t Attribute = 0;
};

using Eia708Row = std::vector<Eia708Cell>;

struct Eia708Window {
    bool Visible = false;
    uint8_t RowCount = 0;     // 1 to 12
    uint8_t ColumnCount = 0;  // 1 to the screen width
    bool RelativePositioning = false;
    uint8_t AnchorVertical = 0;
    uint8_t AnchorHorizontal = 0;
    std::vector<Eia708Row> Rows;
    // Screen position of the window's top-left cell; may lie outside the screen, whose
    // cells are then simply not drawn.
    uint16_t RowOffset = 0;
    uint16_t ColumnOffset = 0;
    uint8_t CursorRow = 0;
    uint8_t CursorColumn = 0;
};

struct Eia708Service {
    static constexpr unsigned kScreenRows = 15;
    static constexpr uint8_t kNoWindow = 255;

    explicit Eia708Service(unsigned screenColumns);

    std::array<std::unique_ptr<Eia708Window>, 8> Windows;
    std::vector<Eia708Row> Screen;  // 15 rows of ScreenColumns cells
    unsigned ScreenColumns = 32;
    uint8_t CurrentWindow = kNoWindow;
};

class File_Eia708 : public File__Analyze {
public:
    // A caption channel packet is at most 128 bytes, header byte included.
    static constexpr size_t kMaxPacketSize = 128;
    static constexpr uint8_t kPacketData = 2;
    static constexpr uint8_t kPacketStart = 3;
    static constexpr uint8_t kSyncPoint = 4;
    // The screen is 32 columns wide at 4:3 and 42 at 16:9; no picture makes it wider or
    // narrower than those.
    static constexpr unsigned kNarrowScreenColumns = 32;
    static constexpr unsigned kWideScreenColumns = 42;

    File_Eia708();
    ~File_Eia708() override;

    // Set by the feeder before each pair: 2 packet data, 3 packet start, 4 sync point.
    uint8_t cc_type = 255;
    // Display aspect ratio of the picture (single-precision 4/3 until the feeder knows better).
    double AspectRatio = static_cast<double>(4.0f / 3.0f);
    // Indexed by service number; null = never seen.
    std::vector<std::unique_ptr<Eia708Service>> Services;

    // For inspection: the service record of a number, or null.
    const Eia708Service* GetService(size_t number) const {
        return number < Services.size() ? Services[number].get() : nullptr;
    }
    // The screen width a service created now would get.
    unsigned ScreenColumnsForAspectRatio() const;

    void ResetAfterSeek() override;
    void ParseBufferChunk() override;
    void CompleteStreamFields() override;

private:
    // Packet reassembly: bytes of the packet being received, and its announced size.
    std::array<uint8_t, kMaxPacketSize> Packet{};
    size_t PacketFill = 0;
    size_t PacketSize = 0;  // 0: no packet in progress
    // Cursor over the packet being decoded; a read past its end gives 0 and sets Overrun.
    size_t ReadPosition = 0;
    size_t ReadEnd = 0;
    bool Overrun = false;

    void AppendPacketBytes(const uint8_t* data, size_t size);
    void DecodePacket();
    uint8_t NextByte();
    void SkipPacketBytes(size_t count);
    void ParseServiceBlock(uint8_t serviceNumber, uint8_t blockSize);
    // One code from the service block; returns the bytes it took.
    size_t DecodeCode(Eia708Service& service);
    size_t DecodeExtendedCode(Eia708Service& service);

    Eia708Window* CurrentWindowOf(Eia708Service& service);
    void PutCharacter(Eia708Service& service, char16_t code);
    void Backspace(Eia708Service& service);
    void FormFeed(Eia708Service& service);
    void CarriageReturn(Eia708Service& service);
    void HorizontalCarriageReturn(Eia708Service& service);
    void SetPenLocation(Eia708Service& service, uint8_t p1, uint8_t p2);
    void ClearWindows(Eia708Service& service, uint8_t bitmap);
    void DisplayWindows(Eia708Service& service, uint8_t bitmap);
    void HideWindows(Eia708Service& service, uint8_t bitmap);
    void ToggleWindows(Eia708Service& service, uint8_t bitmap);
    void DeleteWindows(Eia708Service& service, uint8_t bitmap);
    void DefineWindow(Eia708Service& service, uint8_t windowId, const uint8_t* p);

    // Screen drawing: one cell of a window (when the window is visible and the cell falls
    // on the screen), or the window's whole area from its cells or blank.
    static void DrawCell(Eia708Service& service, const Eia708Window& window, unsigned row, unsigned column);
    static void DrawWindow(Eia708Service& service, const Eia708Window& window, bool blank);
};

File__Analyze* CreateFileEia708();

}  // namespace LumoraLib
