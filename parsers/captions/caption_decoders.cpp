/*
 * Pairs go in through FeedPair, which picks a slot, creates its decoder if needed and feeds it
 * through the owner. Text streams come out through RefreshStreams during parsing and
 * FinalizeStreams at the end. Both first clear the owner's Text streams and then copy in slot
 * order, so repeated calls replace the earlier result instead of adding to it.
 */
#include "parsers/captions/caption_decoders.h"

#include "parsers/captions/file_eia608.h"
#include "parsers/captions/file_eia708.h"

namespace LumoraLib {

bool CaptionDecoders::FeedPair(File__Analyze& owner, uint8_t ccType, const uint8_t pair[2], double aspectRatio,
                               bool syncBeforeStart) {
    const size_t slot = SlotOfType(ccType);
    // Types 2 and 3 share slot 2; a type of 4 or more maps to itself, so it is refused here.
    if (slot >= kSlots) return false;
    const bool dtvcc = ccType >= 2;
    if (!Slots[slot]) {
        if (dtvcc) {
            Slots[slot] = std::make_unique<File_Eia708>();
        } else {
            auto cea608 = std::make_unique<File_Eia608>();
            cea608->cc_type = ccType;
            Slots[slot] = std::move(cea608);
        }
        owner.StartSubParser(Slots[slot].get(), owner.TotalFileSize);
    }
    File__Analyze& decoder = *Slots[slot];
    if (decoder.StatusBits[IsFinished]) return false;
    if (decoder.WantsFeederTiming) {
        decoder.CurrentTiming.ClockTime = owner.CurrentTiming.ClockTime;
        decoder.CurrentTiming.PresentationTime = owner.CurrentTiming.PresentationTime;
        decoder.CurrentTiming.DecodeTime = owner.CurrentTiming.DecodeTime;
    }
    // The cast holds because slot 2 is only ever filled with a File_Eia708.
    if (dtvcc) {
        auto& cea708 = static_cast<File_Eia708&>(decoder);
        if (aspectRatio != 0) cea708.AspectRatio = aspectRatio;
        if (ccType == File_Eia708::kPacketStart && syncBeforeStart) {
            cea708.cc_type = File_Eia708::kSyncPoint;
            owner.FeedSubParser(&decoder, nullptr, 0);
        }
        // Set for each pair, since types 2 and 3 share this decoder and the empty feed above
        // leaves kSyncPoint behind.
        cea708.cc_type = ccType;
    }
    owner.FeedSubParser(&decoder, pair, 2);
    return true;
}

// Removes from the last position down, so the positions still to be removed don't shift. This
// takes out every Text stream of the owner, wherever it came from.
void CaptionDecoders::RemoveTextStreams(File__Analyze& owner) {
    for (uint64_t count = owner.CountStreamsOrFields(Stream_Text, File__Base::kNone); count != 0; --count) {
        owner.RemoveStream(Stream_Text, count - 1);
    }
}

void CaptionDecoders::CopyStreams(File__Analyze& owner, File__Analyze& decoder, const char16_t* muxingMode1,
                                  const char16_t* muxingMode2) {
    if (decoder.StatusBits[IsAccepted]) decoder.RunUpdate();
    const uint64_t count = decoder.CountStreamsOrFields(Stream_Text, File__Base::kNone);
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t pos = owner.AddStream(Stream_Text);
        // Without a new stream to merge into, the decoder's remaining streams are left out.
        if (pos == File__Base::kNone) return;
        owner.MergeStream(&decoder, Stream_Text, i, pos, true);
        if (muxingMode1 != nullptr) owner.FillFieldByName(Stream_Text, pos, "MuxingMode", muxingMode1);
        if (muxingMode2 != nullptr) owner.FillFieldByName(Stream_Text, pos, "MuxingMode", muxingMode2);
        owner.FillFieldByName(Stream_Text, pos, "ID", decoder.GetFieldByName(Stream_Text, i, "ID"), true);
    }
}

void CaptionDecoders::RefreshStreams(File__Analyze& owner, const char16_t* muxingMode1, const char16_t* muxingMode2) {
    RemoveTextStreams(owner);
    for (auto& decoder : Slots) {
        // Stricter than at the finish: an accepted decoder that isn't filled yet is not reported
        // here.
        if (!decoder || !decoder->StatusBits[IsFilled]) continue;
        if (decoder->CountStreamsOrFields(Stream_Text, File__Base::kNone) == 0) continue;
        CopyStreams(owner, *decoder, muxingMode1, muxingMode2);
    }
}

void CaptionDecoders::FinalizeStreams(File__Analyze& owner, const char16_t* muxingMode1, const char16_t* muxingMode2) {
    RemoveTextStreams(owner);
    for (auto& decoder : Slots) {
        if (!decoder || !decoder->StatusBits[IsAccepted]) continue;
        // Must precede the copy, so that what the decoder adds on finishing is included.
        owner.FinishSubParserAtEnd(decoder.get());
        CopyStreams(owner, *decoder, muxingMode1, muxingMode2);
    }
}

void CaptionDecoders::DropSyncAfterSeek() {
    for (auto& decoder : Slots) {
        if (decoder) decoder->DropSyncAfterSeek();
    }
}

}  // namespace LumoraLib
