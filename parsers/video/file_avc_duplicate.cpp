// File_Avc's copy of its elementary stream: one configuration packet from the first sequence
// and picture parameter sets, then one packet per picture holding its NAL units with 32-bit
// lengths, each behind a 32-byte header (PTS, DTS, payload size, kind).
#include <algorithm>
#include <cstring>

#include "parsers/video/file_avc.h"

namespace LumoraLib {

using WoxLib::WideText;

namespace {

// The parameter set kept until the configuration packet is written.
constexpr uint64_t kDuplicateParameterSetLimit = 1048576;
// A picture larger than this is not copied (the copy would no longer be bounded).
constexpr uint64_t kDuplicatePictureLimit = 64 * 1048576;

void PutBigEndian(uint8_t* out, uint64_t value, int bytes) {
    for (int k = 0; k < bytes; ++k) out[k] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - k)));
}

}  // namespace

bool File_Avc::HandleDuplicateRequest(const WideText& request) {
    std::vector<WideText> targets;
    bool forThisParser = false;
    bool flv = false;
    for (const DuplicateRequestItem& item : SplitDuplicateRequest(request)) {
        if (item.IsTarget()) {
            if (!item.Removal) targets.push_back(item.Text);
        } else if (item.StartsWith(u"parser=Avc")) {
            forThisParser = true;
        } else if (!item.Removal && item.Text == u"format=Flv") {
            flv = true;
        }
    }
    if (!forThisParser) return false;
    DuplicateLastPicture = kNoPicture;
    DuplicateBuffer.clear();
    DuplicateConfigurationWritten = false;
    DuplicatePictureTooLarge = false;
    DuplicateFlv = flv;
    for (const WideText& target : targets) DuplicateWriter.ParseTarget(target);
    return true;
}

void File_Avc::ApplyOptionChange() {
    if (ApplyDuplicateRequests()) DuplicateRequested = true;
    // The copy starts with a sequence parameter set; the handlers mark the rest once one came.
    if (DuplicateRequested && NalTypeTable.size() > 7) NalTypeTable[7].Duplicate = true;
}

uint64_t File_Avc::TakeDuplicateBytes() {
    const uint64_t written = DuplicateWriter.WriteOffset;
    DuplicateWriter.WriteOffset = 0;
    return written;
}
uint64_t File_Avc::TakeDuplicateBytesAt(uint64_t) { return TakeDuplicateBytes(); }
uint64_t File_Avc::TakeDuplicateBytesNamed(const WideText&) { return TakeDuplicateBytes(); }

void File_Avc::WriteDuplicatePacket(uint8_t kind, uint64_t pts, uint64_t dts, const uint8_t* payload, uint64_t size) {
    // One write per packet: a memory area that wraps never starts again inside a packet.
    DuplicatePacket.resize(32 + size);
    uint8_t* p = DuplicatePacket.data();
    PutBigEndian(p, pts, 8);
    PutBigEndian(p + 8, dts, 8);
    PutBigEndian(p + 16, size, 8);
    std::memset(p + 24, 0, 8);
    p[24] = kind;
    if (size != 0) std::memcpy(p + 32, payload, size);
    DuplicateWriter.WriteBytes(p, 32 + size);
}

void File_Avc::FlushDuplicatePicture() {
    if (!DuplicateBuffer.empty() && !DuplicatePictureTooLarge) {
        WriteDuplicatePacket(0, DuplicatePicturePts, DuplicatePictureDts, DuplicateBuffer.data(), DuplicateBuffer.size());
    }
    DuplicateBuffer.clear();
    DuplicatePictureTooLarge = false;
}

void File_Avc::DuplicateNalUnit(uint8_t type, uint32_t picture) {
    if (DuplicateWriter.Mode == DuplicateSink::kModeNone || BufferData == nullptr || BufferCursor == 0) return;
    // The NAL unit from its header byte (just before the body) to the end of the element.
    const uint64_t inBuffer = BufferLength > BufferCursor ? BufferLength - BufferCursor : 0;
    if (ElementLength > inBuffer) return;
    const uint8_t* nal = BufferData + BufferCursor - 1;
    const uint64_t length = ElementLength + 1;

    if (!DuplicateConfigurationWritten) {
        if (type == 7) {
            if (length <= kDuplicateParameterSetLimit) DuplicateBuffer.assign(nal, nal + length);
        } else if (type == 8 && length <= 0xFFFF && DuplicateBuffer.size() <= 0xFFFF) {
            uint8_t profile = 0, level = 0;
            for (const auto& sps : SeqParameterSets) {
                if (sps && sps->Valid) {
                    profile = sps->profile_idc;
                    level = sps->level_idc;
                    break;
                }
            }
            std::vector<uint8_t> payload;
            if (DuplicateFlv) payload.push_back(0x01);
            const uint8_t lead[] = {profile, 0x00, level, 0xFF, 0xE1};
            payload.insert(payload.end(), lead, lead + 5);
            payload.push_back(static_cast<uint8_t>(DuplicateBuffer.size() >> 8));
            payload.push_back(static_cast<uint8_t>(DuplicateBuffer.size()));
            payload.insert(payload.end(), DuplicateBuffer.begin(), DuplicateBuffer.end());
            payload.push_back(0x01);
            payload.push_back(static_cast<uint8_t>(length >> 8));
            payload.push_back(static_cast<uint8_t>(length));
            payload.insert(payload.end(), nal, nal + length);
            WriteDuplicatePacket(1, CurrentTiming.PresentationTime, CurrentTiming.DecodeTime, payload.data(), payload.size());
            DuplicateBuffer.clear();
            DuplicateConfigurationWritten = true;
        }
        return;
    }
    if (picture == kNoPicture) return;
    if (picture != DuplicateLastPicture && DuplicateLastPicture != kNoPicture) FlushDuplicatePicture();
    if (DuplicateBuffer.empty() && !DuplicatePictureTooLarge) {
        // Each packet carries its own picture's times, taken at its first NAL unit.
        const FrameTiming& t = PictureEventStateKnown ? PictureEventTiming : CurrentTiming;
        DuplicatePicturePts = t.PresentationTime;
        DuplicatePictureDts = t.DecodeTime;
    }
    if (DuplicateBuffer.size() + 4 + length > kDuplicatePictureLimit) {
        DuplicatePictureTooLarge = true;
        DuplicateBuffer.clear();
    } else if (!DuplicatePictureTooLarge) {
        const size_t at = DuplicateBuffer.size();
        DuplicateBuffer.resize(at + 4 + length);
        PutBigEndian(DuplicateBuffer.data() + at, length, 4);
        std::memcpy(DuplicateBuffer.data() + at + 4, nal, length);
    }
    DuplicateLastPicture = picture;
}

}  // namespace LumoraLib
