#include "parsers/captions/file_ancillary.h"

#include <algorithm>
#include <cmath>

#include "parsers/captions/file_cdp.h"

namespace LumoraLib {

namespace {

constexpr uint64_t kNoTime = FrameTiming::kNoValue;
constexpr uint8_t kAfdBarDataDid = 0x41, kAfdBarDataSdid = 0x05;
constexpr uint8_t kCdpDid = 0x61, kCdpSdid = 0x01;

bool IsFlagAt(const uint8_t* p) { return p[0] == 0x00 && p[1] == 0xFF && p[2] == 0xFF; }

}  // namespace

File_Ancillary::File_Ancillary() { ParserLabel = u"Ancillary"; }

File_Ancillary::~File_Ancillary() = default;

File__Analyze* CreateFileAncillary() { return new File_Ancillary(); }

bool File_Ancillary::TakeAfdBarData(std::vector<uint8_t>& out) {
    if (AfdBarDataPackets.empty()) return false;
    out = std::move(AfdBarDataPackets.front());
    AfdBarDataPackets.pop_front();
    return true;
}

bool File_Ancillary::FindSync() {
    // The packets are framed by ParseBufferChunk; the element loop has nothing to find.
    SyncFound = true;
    return true;
}

void File_Ancillary::ResetAfterSeek() {
    // Held packets are captions of the frames before the jump (or of the whole file, when
    // a container resets its parsers at its end): they are decoded, not dropped.
    FeedHeldCdpPacketsNow();
    if (CdpParser) CdpParser->DropSyncAfterSeek();
    AfdBarDataPackets.clear();
    AspectRatio = 0;
}

void File_Ancillary::CreateCdpParser() {
    if (CdpParser) return;
    CdpParser = std::make_unique<File_Cdp>();
    StartSubParser(CdpParser.get(), TotalFileSize);
}

void File_Ancillary::FeedCdp(const std::vector<uint8_t>& words, uint64_t decodeTime) {
    if (!CdpParser || CdpParser->StatusBits[IsFinished]) return;
    if (CdpParser->WantsFeederTiming) CdpParser->CurrentTiming.DecodeTime = decodeTime;
    if (AspectRatio != 0) CdpParser->AspectRatio = AspectRatio;
    FeedSubParser(CdpParser.get(), words.data(), words.size());
}

uint64_t File_Ancillary::HeldPacketDecodeTime(uint64_t now, double frameRate, size_t count, size_t index) {
    if (now == kNoTime || index >= count) return now;
    const double frameDuration = frameRate > 0 && std::isfinite(frameRate) ? 1e9 / frameRate : 0;
    const double back = std::round(frameDuration * static_cast<double>(count - index));
    return back >= static_cast<double>(now) ? 0 : now - static_cast<uint64_t>(back);
}

void File_Ancillary::ReleaseHeldCdpPackets() {
    // Held packets belong to the frames before this one.
    const size_t n = HeldCdpPackets.size();
    const uint64_t now = CurrentTiming.DecodeTime;
    for (size_t i = 0; i < n; ++i) FeedCdp(HeldCdpPackets[i], HeldPacketDecodeTime(now, FrameRate, n, i));
    HeldCdpPackets.clear();
}

void File_Ancillary::FeedHeldCdpPacketsNow() {
    if (HeldCdpPackets.empty()) return;
    if (!CdpParser || CdpParser->StatusBits[IsFinished]) {
        HeldCdpPackets.clear();
        return;
    }
    // The input may be read to its end already, and a caption parser fed at the end of the
    // input would finish after the first of them: the size is lifted while they are fed.
    const uint64_t savedSize = TotalFileSize, savedCursor = BufferCursor, savedElement = ElementCursor;
    TotalFileSize = kNone;
    BufferCursor = ElementCursor = 0;
    ReleaseHeldCdpPackets();
    TotalFileSize = savedSize;
    BufferCursor = savedCursor;
    ElementCursor = savedElement;
}

void File_Ancillary::ParseBufferChunk() {
    if (!HeldCdpPackets.empty() && AspectRatio != 0 && FrameRate != 0) ReleaseHeldCdpPackets();

    const uint64_t start = BufferCursor + ElementCursor;
    const uint64_t inBuffer = start < BufferLength ? BufferLength - start : 0;
    const uint64_t size = ElementLength > ElementCursor ? std::min(ElementLength - ElementCursor, inBuffer) : 0;
    const uint8_t* data = BufferData != nullptr ? BufferData + start : nullptr;
    const uint64_t cursorAtStart = ElementCursor;
    if (data == nullptr || size == 0) {
        // A picture of the video: only the oldest AFD/bar data packet is for it.
        while (AfdBarDataPackets.size() > 1) AfdBarDataPackets.pop_back();
        return;
    }
    if (!StatusBits[IsAccepted]) {
        MarkAccepted();
        if (NeedsSync) FillFieldByName(Stream_General, 0, "Format", u"Ancillary");
    }

    uint64_t offset = 0;
    while (offset < size) {
        if (NeedsSync) {
            // Each packet begins with the ancillary data flag; garbage before it is skipped.
            while (size - offset >= 6 && !IsFlagAt(data + offset)) ++offset;
            if (size - offset < 6) break;
        }
        const uint64_t length = ReadPacket(data, size, offset, cursorAtStart);
        if (length == 0) break;  // cut by the end of the buffer: dropped
        offset += length;
    }
    ElementCursor = ElementLength;
}

uint64_t File_Ancillary::ReadPacket(const uint8_t* data, uint64_t size, uint64_t offset, uint64_t cursorAtStart) {
    const uint64_t w = WithTenBit ? 2 : 1;
    const uint64_t flag = NeedsSync ? 3 * w : 0;
    const uint64_t headerEnd = offset + flag + 3 * w;
    if (headerEnd > size) return 0;
    DataID = data[offset + flag];
    SecondaryDataID = data[offset + flag + w];
    DataCount = data[offset + flag + 2 * w];
    bool checksum = WithChecksum;
    if (!NeedsSync && !WithChecksum && size == w * (DataCount + 4ull)) checksum = true;
    const uint64_t values = DataCount + 3ull + (NeedsSync ? 3 : 0) + (checksum ? 1 : 0);
    const uint64_t length = w * values;
    if (length > size - offset) return 0;

    const uint8_t* words = data + headerEnd;
    if ((DataID == kAfdBarDataDid && SecondaryDataID == kAfdBarDataSdid) ||
        (DataID == kCdpDid && SecondaryDataID == kCdpSdid)) {
        Words.resize(DataCount);
        for (uint64_t k = 0; k < DataCount; ++k) Words[k] = words[k * w];
    }
    if (DataID == kAfdBarDataDid && SecondaryDataID == kAfdBarDataSdid) {
        if (AfdBarDataPackets.size() < kMaxAfdBarDataPackets) AfdBarDataPackets.push_back(Words);
    } else if (DataID == kCdpDid && SecondaryDataID == kCdpSdid) {
        HandleCdpPacket(cursorAtStart + offset);
    }
    return length;
}

void File_Ancillary::HandleCdpPacket(uint64_t packetOffset) {
    CreateCdpParser();
    if (FeedCdpImmediately || (!HoldCdpPackets && AspectRatio != 0 && FrameRate != 0)) {
        const uint64_t saved = ElementCursor;
        ElementCursor = packetOffset;  // the caption parser's offsets are the packet's
        FeedCdp(Words, CurrentTiming.DecodeTime);
        ElementCursor = saved;
        return;
    }
    if (HeldCdpPackets.size() >= kMaxHeldCdpPackets) {
        // Nothing has released them (no video rate known): the oldest goes on now rather
        // than the list growing with the file.
        FeedCdp(HeldCdpPackets.front(), kNoTime);
        HeldCdpPackets.pop_front();
    }
    HeldCdpPackets.push_back(Words);
}

void File_Ancillary::FinalizeStreamFields() {
    if (!CdpParser) return;
    // Packets still held at the end are captions too: they are decoded now.
    FeedHeldCdpPacketsNow();
    if (!CdpParser->StatusBits[IsAccepted]) return;
    FinishSubParserAtEnd(CdpParser.get());
    const uint64_t count = CdpParser->CountStreamsOrFields(Stream_Text, kNone);
    for (uint64_t i = 0; i < count; ++i) {
        if (!MergeStream(CdpParser.get(), Stream_Text, i, i, true)) continue;
        WoxLib::WideText mode = u"Ancillary data / ";
        mode += CdpParser->GetFieldByName(Stream_Text, i, "MuxingMode");
        FillFieldByName(Stream_Text, i, "MuxingMode", mode, true);
    }
}

}  // namespace LumoraLib
