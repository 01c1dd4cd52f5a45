// File_Mpegv: user data — DVD captions, AFD, ATSC A/53 (captions and bar data), SCTE 20
// captions and encoder texts. A/53 and SCTE 20 captions arrive in decoding order and are put
// back into display order through the temporal records before they are fed.
#include <cstring>

#include "parsers/captions/file_dtvcc_transport.h"
#include "parsers/captions/file_scte20.h"
#include "parsers/video/file_afdbardata.h"
#include "parsers/video/file_mpegv.h"

namespace LumoraLib {

namespace {

using WoxLib::WideText;

// Serves two ends: as SyncSearchLimit it is a bound no offset can exceed, and in ReadEncoderText
// it marks a start that was not found.
constexpr uint64_t kAll = ~static_cast<uint64_t>(0);

bool StartsWith(const WideText& text, const char16_t* prefix) {
    const size_t n = std::char_traits<char16_t>::length(prefix);
    return text.size() >= n && text.compare(0, n, prefix) == 0;
}

}  // namespace

// The first bytes tell the payloads apart, and what matches no signature is tried as encoder text.
// When the element does not lie wholly in the buffer, p stays null, and ReadEncoderText makes the
// same test and passes the element over.
void File_Mpegv::ReadUserData() {
    const uint64_t length = ElementLength;
    const uint8_t* p = BufferData != nullptr && BufferCursor + length <= BufferLength ? BufferData + BufferCursor : nullptr;
    // The comparisons below read four bytes, hence the lower limit on the length.
    if (p != nullptr && length > 3) {
        if (p[0] == 'C' && p[1] == 'C' && p[2] == 0x01 && p[3] == 0xF8) return ReadDvdCaptions();
        if (std::memcmp(p, "DTG1", 4) == 0) return ReadAfdUserData();
        if (std::memcmp(p, "GA94", 4) == 0) return ReadGa94();
        if (p[0] == 0x03) return ReadScte20();
    }
    ReadEncoderText();
}

void File_Mpegv::ReadDvdCaptions() {
    SkipBytes(4);
    // The parser is made at the first caption element and kept, so that its state carries over
    // from one element to the next.
    if (!DvdCaptionParser) {
        DvdCaptionsSeen = true;
        NeedsLongerScan = true;
        SyncSearchLimit = kAll;
        DvdCaptionParser = std::make_unique<File_DtvccTransport>();
        StartCaptionParser(DvdCaptionParser.get());
        DvdCaptionParser->Carriage = File_DtvccTransport::kCarriageDvd;
    }
    // These captions are fed as they arrive, without reordering, so the time shift is 0.
    PassTimestamps(DvdCaptionParser.get(), 0);
    FeedElementToSubParser(DvdCaptionParser.get());
}

void File_Mpegv::ReadAfdUserData() {
    SkipBytes(4);
    if (!AfdParser) {
        AfdParser = std::make_unique<File_AfdBarData>();
        StartSubParser(AfdParser.get(), TotalFileSize);
        AfdParser->Format = File_AfdBarData::kFormatA53Afd;
        // The hint is taken once, when the parser is made. The ranges leave room for rounding: 4/3
        // = 1.3333 gives 0 and 16/9 = 1.7778 gives 1. Other ratios leave the hint as the parser
        // had it.
        const float ratio = DisplayAspectRatio();
        if (ratio >= 1.33f && ratio < 1.336f) {
            AfdParser->AspectRatioHint = 0;
        } else if (ratio >= 1.774f && ratio < 1.78f) {
            AfdParser->AspectRatioHint = 1;
        }
    }
    PassTimestamps(AfdParser.get(), 0);
    FeedElementToSubParser(AfdParser.get());
}

void File_Mpegv::ReadGa94() {
    SkipBytes(4);
    uint8_t type = 0;
    ReadUInt8(type);
    // An element of just the four signature bytes passes the length test in ReadUserData but has
    // no type byte.
    if (!IsElementIntact()) return;
    if (type == 0x03) {
        ReadA53Captions();
    } else if (type == 0x06) {
        if (!BarDataParser) {
            BarDataParser = std::make_unique<File_AfdBarData>();
            StartSubParser(BarDataParser.get(), TotalFileSize);
            BarDataParser->Format = File_AfdBarData::kFormatA53BarData;
        }
        PassTimestamps(BarDataParser.get(), 0);
        FeedElementToSubParser(BarDataParser.get());
    } else {
        ElementCursor = ElementLength;
    }
}

// ---- Caption payloads kept per picture ----

// The display-order record of the current picture and the caption payload at the element
// cursor (cut to kMaxCaptionPayload). `next`, the first record still to be delivered, moves up
// to the run of seen pictures before this one when it fell far behind. False: the picture has
// no record; the element is passed over.
bool File_Mpegv::LocateCaptionPayload(uint64_t& next, uint64_t& index, uint64_t& start, uint64_t& count) {
    // With a base of 20, temporal_reference 3 selects record 23.
    index = TemporalBase + temporal_reference;
    if (index >= TemporalRecords.size()) {
        ElementCursor = ElementLength;
        return false;
    }
    // With next at 2 and index 12, 2 + 8 < 12 starts the walk back from 12. If records 9 to 11
    // were seen and 8 was not, delivery goes on from 9, and the gap no longer holds it up.
    if (next + 8 < index) {
        uint64_t first = index;
        while (first > 1 && TemporalRecords[first - 1] && TemporalRecords[first - 1]->PictureSeen) --first;
        next = first;
    }
    start = BufferCursor + ElementCursor;
    // The comparison keeps the unsigned difference from wrapping when the cursor is past the end.
    count = ElementLength > ElementCursor ? ElementLength - ElementCursor : 0;
    if (count > kMaxCaptionPayload) count = kMaxCaptionPayload;
    return true;
}

// ---- A/53 captions ----

void File_Mpegv::ReadA53Captions() {
    A53CaptionsSeen = true;
    NeedsLongerScan = true;
    SyncSearchLimit = kAll;
    uint64_t index, start, count;
    if (!LocateCaptionPayload(NextA53Record, index, start, count)) return;
    TemporalRecord& record = RecordAt(index);
    // The payload is copied into the record because its delivery may have to wait for pictures
    // read from later data.
    if (BufferData != nullptr && start + count <= BufferLength) {
        record.A53Data.assign(BufferData + start, BufferData + start + count);
        record.HasA53Data = true;
    }
    ElementCursor = ElementLength;
    DeliverA53Captions();
}

// Feeds the waiting records together or not at all: one missing picture or payload in the run
// keeps the rest back. With four slots and record 0 delivered, a picture at 3 that is decoded
// first waits; once 1 and 2 have come, 1, 2 and 3 are fed in that order.
void File_Mpegv::DeliverA53Captions() {
    const uint64_t slots = TemporalRecords.size();
    if (NextA53Record >= slots) return;
    for (uint64_t i = NextA53Record; i < slots; ++i) {
        const TemporalRecord* r = TemporalRecords[i].get();
        if (r == nullptr || !r->PictureSeen || !r->HasA53Data) return;
    }
    for (uint64_t i = NextA53Record; i < slots; ++i) {
        TemporalRecord& r = *TemporalRecords[i];
        if (!A53CaptionParser) {
            A53CaptionParser = std::make_unique<File_DtvccTransport>();
            StartCaptionParser(A53CaptionParser.get());
            A53CaptionParser->Carriage = File_DtvccTransport::kCarriageA53;
        }
        // The shift tells how many frames a record lies before the last one: with four slots,
        // record 1 gets two frame durations and record 3 gets none.
        PassTimestamps(A53CaptionParser.get(), (slots - i - 1) * FrameDuration);
        A53CaptionParser->AspectRatio =
            MpegVersion == 1 ? Mpeg1PixelAspect(aspect_ratio_information) : Mpeg2DisplayAspect(aspect_ratio_information);
        FeedSubParser(A53CaptionParser.get(), r.A53Data.data(), r.A53Data.size());
    }
    NextA53Record = slots;
}

// ---- SCTE 20 captions ----

void File_Mpegv::ReadScte20() {
    SkipBytes(1);
    Scte20CaptionsSeen = true;
    NeedsLongerScan = true;
    SyncSearchLimit = kAll;
    uint64_t index, start, count;
    if (!LocateCaptionPayload(NextScte20Record, index, start, count)) return;
    TemporalRecord& record = RecordAt(index);
    // A picture may carry several payloads, so they are collected in a list; those beyond the cap
    // are dropped.
    if (BufferData != nullptr && start + count <= BufferLength &&
        record.Scte20Payloads.size() < kMaxScte20PayloadsPerPicture) {
        record.Scte20Payloads.emplace_back(BufferData + start, BufferData + start + count);
        // Scte20Delivered runs parallel to Scte20Payloads and must grow with it.
        record.Scte20Delivered.push_back(false);
        const size_t n = record.Scte20Payloads.size();
        // A further payload can arrive after its picture was delivered. If record 5 was fed,
        // NextScte20Record is 6; stepping back to 5 lets the new payload out, and the delivered
        // flags keep the earlier one from being fed twice.
        if (n > 1 && record.Scte20Delivered[n - 2] && NextScte20Record == index + 1) NextScte20Record = index;
    }
    ElementCursor = ElementLength;
    DeliverScte20Captions();
}

void File_Mpegv::DeliverScte20Captions() {
    const uint64_t slots = TemporalRecords.size();
    if (NextScte20Record >= slots) return;
    size_t expected = 0;
    for (uint64_t i = NextScte20Record; i < slots; ++i) {
        const TemporalRecord* r = TemporalRecords[i].get();
        if (r == nullptr || !r->PictureSeen || r->Scte20Payloads.empty()) return;
        // The first waiting record sets how many payloads an interlaced frame must have. If it
        // holds two and a later interlaced frame holds one so far, delivery waits for the second.
        if (i == NextScte20Record) expected = r->Scte20Payloads.size();
        const bool interlacedFrame = !progressive_sequence && !r->progressive_frame && r->picture_structure == 3;
        if (interlacedFrame && r->Scte20Payloads.size() != expected) return;
    }
    for (uint64_t i = NextScte20Record; i < slots; ++i) {
        TemporalRecord& r = *TemporalRecords[i];
        if (!Scte20Parser) {
            Scte20Parser = std::make_unique<File_Scte20>();
            StartCaptionParser(Scte20Parser.get());
        }
        // The field layout is taken from the stored record, since the picture being read now may
        // be a different one.
        Scte20Parser->picture_structure = r.picture_structure;
        Scte20Parser->progressive_sequence = progressive_sequence;
        Scte20Parser->top_field_first = r.top_field_first;
        for (size_t k = 0; k < r.Scte20Payloads.size(); ++k) {
            if (r.Scte20Delivered[k]) continue;
            PassTimestamps(Scte20Parser.get(), (slots - i - 1) * FrameDuration);
            FeedSubParser(Scte20Parser.get(), r.Scte20Payloads[k].data(), r.Scte20Payloads[k].size());
            r.Scte20Delivered[k] = true;
        }
    }
    NextScte20Record = slots;
}

// ---- Encoder texts ----

void File_Mpegv::ReadEncoderText() {
    const uint64_t length = ElementLength;
    if (BufferData == nullptr || BufferCursor + length > BufferLength || length < 4) {
        ElementCursor = ElementLength;
        return;
    }
    const uint8_t* p = BufferData + BufferCursor;
    // Accepts printable characters other than "@" and some punctuation; a space or ")" counts just
    // inside the text, not as its first character.
    auto startByte = [](uint8_t b, bool first) {
        if ((b >= 0x30 && b <= 0x3F) || (b >= 0x41 && b <= 0x7D)) return true;
        if (b == 0x22 || b == 0x27 || b == 0x28) return true;
        return !first && (b == 0x20 || b == 0x29);
    };
    uint64_t start = kAll;
    // Four fitting bytes in a row are needed, so that stray printable bytes in binary data are not
    // taken for a text.
    for (uint64_t i = 0; i + 4 <= length; ++i) {
        if (startByte(p[i], true) && startByte(p[i + 1], false) && startByte(p[i + 2], false) &&
            startByte(p[i + 3], false)) {
            start = i;
            break;
        }
    }
    if (start == kAll) {
        ElementCursor = ElementLength;
        return;
    }
    uint64_t end = start;
    // Once started, the text may also hold line breaks and the punctuation that was refused at its
    // start.
    while (end < length) {
        const uint8_t b = p[end];
        if (b == 0x0D || b == 0x0A || (b >= 0x20 && b <= 0x3F) || (b >= 0x41 && b <= 0x7D)) {
            ++end;
        } else {
            break;
        }
    }
    WideText text;
    text.AssignLocalCounted(reinterpret_cast<const char*>(p + start), static_cast<size_t>(end - start));
    // The cursor stops right behind the text, so that ReadZeroStuffing below checks what follows
    // it.
    ElementCursor = end;

    while (text.size() > 3 && text.compare(1, 3, u"enc") == 0) text.erase(0, 1);
    while (text.size() > 5 && text.compare(3, 3, u"MPE") == 0) text.erase(0, 1);
    // Leading "0" characters are dropped too; a text of "0000" becomes empty and is ignored below.
    size_t zeros = 0;
    while (zeros < text.size() && text[zeros] == u'0') ++zeros;
    text.erase(0, zeros);

    if (!ReadZeroStuffing()) return;
    if (!IsElementIntact() || text.empty()) return;

    // A build text completes the library named before it: "X" followed by "build 12" gives "X
    // build 12".
    if (StartsWith(text, u"build")) {
        Library += u" ";
        Library += text;
    } else {
        Library = text;
    }
    if (StartsWith(text, u"Created with Nero")) {
        LibraryName = u"Ahead Nero";
        return;
    }
    struct Row {
        const char16_t* Start;
        const char16_t* Name;
        int Kind;  // 0 after start, 1 between start and ")", 2 after "Version. ", 3 between start and " by", 4 unchanged
    };
    // The first matching row wins, so the general "encoded by TMPGEnc " has to stay behind the
    // longer texts that begin with it.
    static const Row kRows[] = {
        {u"encoded by avi2mpg1 ver ", u"avi2mpg1", 0},
        {u"encoded by TMPGEnc (ver. ", u"TMPGEnc", 1},
        {u"encoded by TMPGEnc 4.0 XPress Version. ", u"TMPGEnc XPress", 0},
        {u"encoded by TMPGEnc MPEG Editor ", u"TMPGEnc MPEG Editor", 2},
        {u"encoded by TMPGEnc ", u"TMPGEnc", 0},
        {u"MPEG Encoder v", u"MPEG Encoder", 3},
    };
    // The match is made on Library, not on text, so an appended build is seen here as part of the
    // whole.
    for (const Row& row : kRows) {
        if (!StartsWith(Library, row.Start)) continue;
        LibraryName = row.Name;
        switch (row.Kind) {
            case 0: LibraryVersion = Library.substr(std::char_traits<char16_t>::length(row.Start)); break;
            case 1: LibraryVersion = Library.ExtractBetween(row.Start, u")"); break;
            case 2: {
                const size_t at = Library.find(u"Version. ");
                // 9 is the length of "Version. ".
                LibraryVersion = at == WideText::npos ? WideText() : WideText(Library.substr(at + 9));
                break;
            }
            case 3: LibraryVersion = Library.ExtractBetween(row.Start, u" by"); break;
            default: break;
        }
        return;
    }
    // No row matched: the whole text serves as the name, and LibraryVersion is not touched.
    LibraryName = Library;
}

}  // namespace LumoraLib
