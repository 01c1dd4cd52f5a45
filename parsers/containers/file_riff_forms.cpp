// File_Riff: the smaller files built from chunks: CD audio track files, QCP speech, MP3 in
// RIFF, standard MIDI files, the forms that only name themselves (RIFF MIDI, palette, DIB,
// multimedia movie), the DivX menu, index-only and ancillary packet forms, the SMV and CMJP
// motion-JPEG layouts and the W3DI tag trailer.
//
// Pictures and MIDI events are described by parsers of other families, looked up by name:
// while those are not built, each form keeps the fields it has of its own.
#include <cmath>

#include "framework/fill_rules.h"
#include "parsers/audio/file_mpega.h"
#include "parsers/containers/file_riff.h"
#include "util/saturating.h"

namespace LumoraLib {

namespace {

// Turns the smaller chunk-built forms into General, Audio, Video and Menu fields.
// DispatchOtherFormBody picks a handler from the code of the current element; a form with children
// sets DescendIntoElement, and DispatchOtherFormChunk then sorts those children by LevelCode(1),
// the code of the enclosing form. Both return true for a chunk dealt with or still being waited
// for, and false for a form left to the caller. Some results pass between chunks through members:
// the SMV header sets the block size and frame count with which the first picture block seeks past
// the others.
constexpr uint64_t kAll = ~static_cast<uint64_t>(0);
// A stream key holds two ASCII characters in its upper half and zero below: here "00", the shape
// that the mask in ReadIndxItem also gives.
constexpr uint32_t kStream00 = 0x30300000;

// The first character lands in the highest byte, so "fmt " becomes 0x666D7420. The array of five
// admits literals of exactly four characters plus the NUL; another length does not compile. Going
// through uint8_t keeps a character above 0x7F from being sign-extended over its neighbours.
constexpr uint32_t Cc(const char (&s)[5]) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8) | static_cast<uint8_t>(s[3]);
}

using WoxLib::SatAdd;
using WoxLib::SatMul;

}  // namespace

// ---- Dispatch of the forms of this file ----

bool File_Riff::DispatchOtherFormBody() {
    const uint32_t code = static_cast<uint32_t>(CurrentElementCode);
    if (code == Cc("CDDA")) {
        MarkAccepted();
        SkipDataRegion = true;
        DescendIntoElement = true;
    } else if (code == Cc("QLCM")) {
        ReadNamingForm(u"QLCM");
    } else if (code == Cc("RMP3")) {
        ReadRmp3Form();
    } else if (code == Cc("RMID")) {
        ReadNamingForm(u"RIFF MIDI");
    } else if (code == Cc("PAL ")) {
        ReadNamingForm(u"RIFF Palette");
    } else if (code == Cc("RDIB")) {
        ReadNamingForm(u"RIFF DIB");
    } else if (code == Cc("RMMP")) {
        ReadNamingForm(u"RIFF MMP");
    } else if (code == Cc("menu")) {
        ReadDivxMenuForm();
    } else if (code == Cc("INDX")) {
        SkipDataRegion = true;
        DescendIntoElement = true;
    } else if (code == Cc("rcrd")) {
        ReadRcrdForm();
    } else if (code == Cc("CADP")) {
        ReadCadpForm();
    } else if (code == Cc("CMP4")) {
        // A body that is not whole yet also returns true: the code belongs to this dispatcher, and
        // false would report it as unknown.
        if (!WaitForWholeChunk()) return true;
        ReadCmp4Form();
    } else if (code == Cc("CMJP")) {
        ReadCmjpForm();
    } else if (code == Cc("MThd")) {
        if (!WaitForWholeChunk()) return true;
        ReadMidiHeader();
    } else if (code == Cc("MTrk") && IsBigEndian) {
        // Without IsBigEndian this test fails and the code ends in the final else, reported as not
        // handled.
        ReadMidiTrack();
    } else if (code == Cc("SMV0")) {
        if (!WaitForWholeChunk()) return true;
        ReadSmvHeader();
    } else if (code == Cc("SMV:")) {
        if (!WaitForWholeChunk()) return true;
        ReadSmvBlock();
    } else if (code == Cc("W3DI")) {
        if (!WaitForWholeChunk()) return true;
        ReadW3diTags();
    } else {
        return false;
    }
    return true;
}

// False comes back only for a form this file does not know. A child that a known form does not use
// falls to the skip at the end and still counts as handled.
bool File_Riff::DispatchOtherFormChunk() {
    const uint64_t depth = ElementDepth;
    const uint32_t code = static_cast<uint32_t>(CurrentElementCode);
    const uint32_t form = LevelCode(1);
    if (form == Cc("CDDA")) {
        if (depth == 2 && code == Cc("fmt ")) {
            if (!WaitForWholeChunk()) return true;
            // No return here: the shared skip at the end passes over what the handler left unread,
            // whether it stopped at the version or read all its fields.
            ReadCddaFormat();
        }
    } else if (form == Cc("QLCM")) {
        if (depth == 2 && code == Cc("fmt ")) {
            if (!WaitForWholeChunk()) return true;
            ReadQlcmFormat();
            return true;
        }
    } else if (form == Cc("RMP3")) {
        if (depth == 2 && code == Cc("data")) {
            // Returns without the shared skip, because the MP3 frames of this body have still to
            // be streamed to the parser that ReadRmp3Data sets up.
            ReadRmp3Data();
            return true;
        }
        if (depth == 2 && code == Cc("INFO")) {
            DescendIntoElement = true;
            return true;
        }
        if (depth == 3 && LevelCode(2) == Cc("INFO")) {
            ReadAviInfoListItem();
            return true;
        }
    } else if (form == Cc("INDX")) {
        if (depth == 2) {
            if (!WaitForWholeChunk()) return true;
            ReadIndxItem();
        }
    } else if (form == Cc("rcrd")) {
        DispatchRcrd();
        return true;
    } else if (form != Cc("RMID") && form != Cc("PAL ") && form != Cc("RDIB") && form != Cc("RMMP") &&
               form != Cc("menu")) {
        return false;
    }
    SkipRestOfChunk();
    return true;
}

// ---- Forms that name the file ----

void File_Riff::ReadNamingForm(const char16_t* format) {
    // The form code is enough for acceptance: no child has to be read, so Format is there even
    // when the body is empty.
    MarkAccepted();
    FillFieldByName(Stream_General, 0, "Format", format);
    // Their data chunks (a MIDI file, a picture, a movie) are passed over.
    SkipDataRegion = true;
    DescendIntoElement = true;
}

// ---- CD audio track ----

void File_Riff::ReadCddaFormat() {
    uint16_t version = 0;
    ReadUInt16LE(version);
    // Only version 1 has the layout read below; another version leaves the fields and the audio
    // stream out, though the form is already accepted.
    if (version != 1) {
        SkipRestOfChunk();
        return;
    }
    uint16_t track = 0;
    uint32_t serial = 0;
    // Each position takes three bytes and one skipped byte, four in all.
    uint8_t start[3] = {}, length[3] = {};
    ReadUInt16LE(track);
    ReadUInt32LE(serial);
    SkipBytes(8);
    for (uint8_t& b : start) ReadUInt8(b);
    SkipBytes(1);
    for (uint8_t& b : length) ReadUInt8(b);
    SkipBytes(1);
    if (!IsElementIntact()) return;
    // CD frames of 1/75 s, written as frame, second, minute.
    const uint64_t frames = static_cast<uint64_t>(length[2]) * 4500 + length[1] * 75u + length[0];
    // Bytes 10, 30, 3 mean 3 x 4500 + 30 x 75 + 10 = 15760 frames.
    const uint64_t startFrames = static_cast<uint64_t>(start[2]) * 4500 + start[1] * 75u + start[0];
    FillNamedUInt32(Stream_General, 0, "Track/Position", track);
    FillFieldByName(Stream_General, 0, "Format", u"CDDA");
    FillFieldByName(Stream_General, 0, "Format/Info", u"Compact Disc for Digital Audio");
    FillNamedUInt32(Stream_General, 0, "UniqueID", serial);
    // The track's audio (2352 bytes per CD frame) and the small file that names it.
    const uint64_t own = TotalFileSize == kAll ? 0 : TotalFileSize;
    // An unknown file size was turned into 0 before this sum, as adding to the all-ones value
    // would wrap around. A track of 15760 frames adds 37067520 bytes.
    FillNamedUInt64(Stream_General, 0, "FileSize", own + frames * 2352, true);

    const uint64_t pos = AddStream(Stream_Audio);
    if (pos != kNone) {
        FillFieldByName(Stream_Audio, pos, "Format", u"PCM");
        FillFieldByName(Stream_Audio, pos, "Format_Settings_Endianness", u"Little");
        FillNamedUInt32(Stream_Audio, pos, "BitDepth", 16);
        FillNamedUInt32(Stream_Audio, pos, "Channel(s)", 2);
        FillNamedUInt32(Stream_Audio, pos, "SamplingRate", 44100);
        FillNamedUInt32(Stream_Audio, pos, "FrameRate", 75);
        // 44100 samples x 16 bits x 2 channels.
        FillNamedUInt32(Stream_Audio, pos, "BitRate", 1411200);
        FillFieldByName(Stream_Audio, pos, "Compression_Mode", u"Lossless");
        FillNamedUInt64(Stream_Audio, pos, "FrameCount", frames);
        const float duration = static_cast<float>(frames) * 1000.0f / 75.0f;
        const float delay = static_cast<float>(startFrames) * 1000.0f / 75.0f;
        // Adding a half before floor rounds to the nearest millisecond: 15760 frames last 210133.3
        // ms and are stored as 210133.
        FillNamedUInt64(Stream_Audio, pos, "Duration", static_cast<uint64_t>(std::floor(duration + 0.5f)));
        FillNamedUInt64(Stream_Audio, pos, "Delay", static_cast<uint64_t>(std::floor(delay + 0.5f)));
    }
    FinishEarlyIfQuick();
}

// ---- QCP ----

void File_Riff::ReadQlcmFormat() {
    uint8_t major = 0, minor = 0;
    uint64_t codec = 0;
    uint16_t codecVersion = 0, bitRate = 0, packetSize = 0, blockSize = 0, rate = 0, sampleSize = 0;
    uint32_t rateCount = 0;
    WideText name;
    ReadUInt8(major);
    ReadUInt8(minor);
    // Read as one little-endian number, so Data1 is the low 32 bits, Data2 the next 16 and Data3
    // the top 16. The constants compared below are built the same way: 0x11D0B1155E7F6D41 stands
    // for 5E7F6D41, B115, 11D0.
    ReadUInt64LE(codec);  // Data1, Data2 and Data3 of the codec GUID
    SkipBytes(8);
    ReadUInt16LE(codecVersion);
    ReadTextLocal(80, name);
    ReadUInt16LE(bitRate);
    ReadUInt16LE(packetSize);
    ReadUInt16LE(blockSize);
    ReadUInt16LE(rate);
    ReadUInt16LE(sampleSize);
    ReadUInt32LE(rateCount);
    // The count comes from the file. Saturating keeps a huge one from wrapping to a small skip
    // that would look valid.
    SkipBytes(SatMul(rateCount, 4));
    SkipBytes(16);
    // The last four bytes are optional: both lengths of the chunk are accepted, and any other
    // ending is distrusted just below.
    if (ElementCursor < ElementLength) SkipBytes(4);
    if (ElementCursor != ElementLength) {
        DistrustElement();
        return;
    }
    if (!IsElementIntact()) return;
    // An unlisted codec still gets its audio stream with rates and depth, only without Format and
    // Codec.
    const char16_t* format = codec == 0x11D0B1155E7F6D41ULL || codec == 0x11D0B1155E7F6D42ULL ? u"QCELP"
                             : codec == 0x46B59076E689D48DULL                                 ? u"EVRC"
                             : codec == 0xED49A7978D7C2B75ULL                                 ? u"SMV"
                                                                                              : nullptr;
    const uint64_t pos = AddStream(Stream_Audio);
    if (pos == kNone) return;
    if (format != nullptr) {
        FillFieldByName(Stream_Audio, pos, "Format", format);
        FillFieldByName(Stream_Audio, pos, "Codec", format);
    }
    FillNamedUInt32(Stream_Audio, 0, "BitRate", bitRate);
    FillNamedUInt32(Stream_Audio, 0, "SamplingRate", rate);
    FillNamedUInt32(Stream_Audio, 0, "BitDepth", sampleSize);
    FillNamedUInt32(Stream_Audio, 0, "Channel(s)", 1);
}

// ---- MP3 in RIFF ----

void File_Riff::ReadRmp3Form() {
    MarkAccepted();
    FillFieldByName(Stream_General, 0, "Format", u"RMP3");
    FormKind = RiffFormKind::Rmp3;
    DescendIntoElement = true;
}

void File_Riff::ReadRmp3Data() {
    // The size is filled only when both ends of the data are known and in order; the subtraction
    // below would otherwise wrap.
    const bool intact = IsElementIntact() && DataBegin != kAll && DataEnd >= DataBegin;
    if (intact) {
        if (CountStreamsOrFields(Stream_Audio, kNone) == 0) AddStream(Stream_Audio);
        FillNamedUInt64(Stream_Audio, 0, "StreamSize", DataEnd - DataBegin, true);
    }
    // The frames streamed after this header go to the MPEG audio parser of stream "00".
    CurrentElementCode = Cc("00wb");
    // The stack entry takes the same new code as CurrentElementCode, so the two stay in step while
    // the frames are streamed.
    ElementStack[ElementDepth].Code = Cc("00wb");
    WaveDataRegion = true;
    RiffStreamRecord& record = GetOrCreateStream(kStream00);
    // One stream per file: a second data chunk feeds the same parser.
    if (record.StreamKind != Stream_None) return;
    // The raw pointer stays usable for the calls below after record.Parsers has taken ownership of
    // the object.
    auto* mpega = new File_Mpega();
    mpega->DelayFromLeadingBytes = true;
    mpega->NeverStopEarly = true;
    record.Parsers.emplace_back(mpega);
    StartSubParser(mpega, TotalFileSize);
    record.StreamType = Cc("auds");
    record.Counted = true;
    SearchingStreamCount = 1;
    record.StreamKind = Stream_Audio;
    record.StreamPos = 0;
    // Needed when the size test above failed and no stream was added there: the record points at
    // audio stream 0, which has to exist.
    if (CountStreamsOrFields(Stream_Audio, kNone) == 0) AddStream(Stream_Audio);
}

// ---- Standard MIDI file ----

void File_Riff::ReadMidiHeader() {
    // Format, track count and division: the events are not read.
    SkipBytes(6);
    // The body must be exactly six bytes long; with any other length the file is rejected rather
    // than accepted as MIDI.
    if (ElementLength != ElementCursor) DistrustElement();
    if (!IsElementIntact()) {
        Reject();
        return;
    }
    MarkAccepted();
    FillFieldByName(Stream_General, 0, "Format", u"MIDI");
}

void File_Riff::ReadMidiTrack() {
    // The events are passed over before the check, so a track adds its audio stream only if the
    // whole skip succeeded. Each track that gets this far adds one.
    SkipRestOfChunk();
    if (!IsElementIntact()) return;
    const uint64_t pos = AddStream(Stream_Audio);
    if (pos != kNone) {
        FillFieldByName(Stream_Audio, pos, "Format", u"MIDI");
        FillFieldByName(Stream_Audio, pos, "Codec", u"Midi");
    }
    FinishEarlyIfQuick();
}

// ---- Forms of one stream or none ----

void File_Riff::ReadCadpForm() {
    // Bytes of this body already in the buffer, with 0 in place of a wrapped subtraction when the
    // cursor is past the buffered data.
    const uint64_t held = BufferLength - BufferCursor > ElementCursor ? BufferLength - BufferCursor - ElementCursor : 0;
    // Only the four codec bytes are needed, so the chunk is not awaited whole. With 1000 bytes
    // buffered, the chunk at 990 and the element cursor at 8, two are held: the element is marked
    // as cut and left for a later call.
    if (held <= 3 && !ElementStack[ElementDepth].CompleteInBuffer) {
        ElementStack[ElementDepth].CutByBufferEnd = true;
        return;
    }
    uint32_t codec = 0;
    ReadUInt32BE(codec);
    SkipRestOfChunk();
    if (!IsElementIntact()) return;
    const uint64_t pos = AddStream(Stream_Audio);
    if (pos == kNone) return;
    if (codec == Cc("Adpc")) FillFieldByName(Stream_Audio, pos, "Format", u"ADPCM");
    // The size covers the whole body, the four codec bytes included. An unknown codec gets a size
    // but no Format.
    FillNamedUInt64(Stream_Audio, pos, "StreamSize", ElementLength);
}

void File_Riff::ReadCmp4Form() {
    MarkAccepted();
    WideText title;
    // Everything left in the body is the title, which is why the dispatcher waits for the whole
    // chunk first.
    ReadTextLocal(ElementLength - ElementCursor, title);
    if (!IsElementIntact()) return;
    FillFieldByName(Stream_General, 0, "Format", u"CMP4");
    FillFieldByName(Stream_General, 0, "Title", title);
}

void File_Riff::ReadDivxMenuForm() {
    const uint64_t pos = AddStream(Stream_Menu);
    if (pos != kNone) {
        FillFieldByName(Stream_Menu, pos, "Format", u"DivX Menu");
        FillFieldByName(Stream_Menu, pos, "Codec", u"DivX");
    }
    // Done even when no stream could be added; DispatchOtherFormChunk then skips each child of the
    // menu.
    DescendIntoElement = true;
}

void File_Riff::ReadIndxItem() {
    const uint32_t code = static_cast<uint32_t>(CurrentElementCode);
    // Keeps the first two characters: "ix00" and "ix01" both give 0x69780000 and take the branch
    // below.
    CurrentStreamId = code & 0xFFFF0000;
    if (CurrentStreamId == 0x69780000) {  // "ix"
        uint32_t entries = 0;
        SkipBytes(4);
        ReadUInt32LE(entries);
        SkipBytes(16);
        const uint64_t left = ElementLength > ElementCursor ? ElementLength - ElementCursor : 0;
        // Entries are 24 bytes each and the count is not believed beyond the body: 10 entries want
        // 240 bytes, but with 100 left the cursor moves 100.
        const uint64_t wanted = SatMul(entries, 24);
        ElementCursor += wanted < left ? wanted : left;
    }
    // The chunk index is emptied after each item, so no entries build up over the file. Its flags
    // and cursor are reset with it: an empty index is sorted and has no current entry.
    ChunkIndex.clear();
    ChunkIndexRunStarts.clear();
    ChunkIndexManyRuns = false;
    ChunkIndexSorted = true;
    ChunkIndexCursor = kNoEntry;
}

// ---- Ancillary packets ----

void File_Riff::ReadRcrdForm() {
    MarkAccepted();
    // A Format that is already set is kept, so a later rcrd does not add a second one.
    if (GetFieldByName(Stream_General, 0, "Format").empty()) {
        FillFieldByName(Stream_General, 0, "Format", u"Ancillary media packets");
    }
    // The slot is a pointer to a pointer, and either may be null. The feed without bytes comes
    // before the payloads of this record.
    if (AncillaryParserSlot != nullptr && *AncillaryParserSlot != nullptr) {
        FeedSubParser(*AncillaryParserSlot, nullptr, 0);
    }
    SkipDataRegion = true;
    DescendIntoElement = true;
}

// The nesting is rcrd, then desc or fld, then finf or anc within fld, then pos and pyld within
// anc. Each test checks the parent's code as well as the depth, so the same code elsewhere is only
// skipped.
void File_Riff::DispatchRcrd() {
    const uint64_t depth = ElementDepth;
    const uint32_t code = static_cast<uint32_t>(CurrentElementCode);
    if (depth == 2 && code == Cc("desc")) {
        if (!WaitForWholeChunk()) return;
        uint32_t version = 0;
        ReadUInt32LE(version);
        if (version == 2) SkipBytes(16);
        SkipRestOfChunk();
        return;
    }
    if (depth == 2 && code == Cc("fld ")) {
        DescendIntoElement = true;
        return;
    }
    if (depth == 3 && LevelCode(2) == Cc("fld ")) {
        if (code == Cc("anc ")) {
            DescendIntoElement = true;
            return;
        }
        if (code == Cc("finf")) {
            if (!WaitForWholeChunk()) return;
            SkipBytes(4);
        }
        SkipRestOfChunk();
        return;
    }
    if (depth == 4 && LevelCode(3) == Cc("anc ")) {
        if (!WaitForWholeChunk()) return;
        if (code == Cc("pos ")) {
            SkipBytes(12);
        } else if (code == Cc("pyld") && AncillaryParserSlot != nullptr && *AncillaryParserSlot != nullptr) {
            File__Analyze* ancillary = *AncillaryParserSlot;
            // The time has to be set before the feed, so that the payload is read with the
            // presentation time of this packet.
            ancillary->CurrentTiming.PresentationTime = CurrentTiming.PresentationTime;
            FeedSubParser(ancillary, BufferData + BufferCursor + ElementCursor, ElementLength - ElementCursor);
        }
        // Moves this parser's own cursor to the end of the payload, also when no ancillary parser
        // was there to take it.
        SkipRestOfChunk();
        return;
    }
    SkipRestOfChunk();
}

// ---- SMV and CMJP ----

void File_Riff::ReadSmvHeader() {
    MarkAccepted();
    SkipBytes(4);  // "SMV0"
    // Version 1 stores its numbers high byte first, version 2 low byte first: 00 01 40 in the one
    // and 40 01 00 in the other both give 320.
    auto read24 = [this](bool bigEndian) {
        uint8_t b[3] = {};
        for (uint8_t& x : b) ReadUInt8(x);
        return bigEndian ? (static_cast<uint32_t>(b[0]) << 16) | (b[1] << 8) | b[2]
                         : (static_cast<uint32_t>(b[2]) << 16) | (b[1] << 8) | b[0];
    };
    uint8_t version = 0;
    SkipBytes(1);
    ReadUInt8(version);
    SkipBytes(3);
    const bool v1 = version == '1';
    const uint32_t width = read24(v1);
    const uint32_t height = read24(v1);
    SkipBytes(6);
    // Version 1 has no block size, but its three bytes are skipped all the same: the rate and
    // frame count then lie at the same offset in both versions.
    const uint32_t block = v1 ? (SkipBytes(3), 0u) : read24(false);
    const uint32_t rate = read24(v1);
    const uint32_t frames = read24(v1);
    SkipBytes(21);
    if (version == '1') {
        FillFieldByName(Stream_General, 0, "Format_Profile", u"SMV v1");
        const uint64_t pos = AddStream(Stream_Video);
        FillFieldByName(Stream_Video, pos, "MuxingMode", u"SMV v1");
        FillNamedUInt32(Stream_Video, pos, "Width", width);
        FillNamedUInt32(Stream_Video, pos, "Height", height);
        FillNamedFloat64(Stream_Video, pos, "FrameRate", static_cast<double>(rate), 3);
        FillNamedUInt32(Stream_Video, pos, "FrameCount", frames);
        FinishEarlyIfQuick();
    } else if (version == '2') {
        // The block size gains the three bytes of the size field that ReadSmvBlock reads before
        // each picture, and the stored frame count is one less than the number of pictures. Values
        // 4093 and 99 give 100 blocks of 4096 bytes, a StreamSize of 409600.
        SmvBlockSize = block + 3;
        SmvFrameCount = frames + 1;
        FillFieldByName(Stream_General, 0, "Format_Profile", u"SMV v2");
        const uint64_t pos = AddStream(Stream_Video);
        FillFieldByName(Stream_Video, pos, "Format", u"JPEG");
        FillFieldByName(Stream_Video, pos, "Codec", u"JPEG");
        FillFieldByName(Stream_Video, pos, "MuxingMode", u"SMV v2");
        FillNamedUInt32(Stream_Video, pos, "Width", width);
        FillNamedUInt32(Stream_Video, pos, "Height", height);
        FillNamedUInt32(Stream_Video, pos, "FrameRate", rate);
        FillNamedUInt32(Stream_Video, pos, "FrameCount", SmvFrameCount);
        FillNamedUInt64(Stream_Video, pos, "StreamSize", static_cast<uint64_t>(SmvFrameCount) * SmvBlockSize);
    } else {
        // Another version adds no video stream. Version 2 alone does not finish here, as its first
        // picture block is still to be read.
        FinishEarlyIfQuick();
    }
}

void File_Riff::ReadSmvBlock() {
    uint32_t size = 0;
    ReadUInt24LE(size);
    const uint64_t left = ElementLength > ElementCursor ? ElementLength - ElementCursor : 0;
    // A picture size larger than the body is cut to what the chunk holds, so the parser is not fed
    // bytes beyond it.
    const uint64_t picture = size < left ? size : left;
    // Only the first picture is described.
    std::unique_ptr<File__Analyze> jpeg(CreateParserByName(u"Jpeg"));
    if (jpeg && picture != 0) {
        StartSubParser(jpeg.get(), picture);
        FeedSubParser(jpeg.get(), BufferData + BufferCursor + ElementCursor, picture);
        FinishSubParserAtEnd(jpeg.get());
        jpeg->MarkFinished();
        // The merge comes after the parser has been finished, and only if it found a video stream
        // to copy from.
        if (jpeg->CountStreamsOrFields(Stream_Video, kNone) != 0) MergeStream(jpeg.get(), Stream_Video, 0, 0, true);
    }
    SkipRestOfChunk();
    // The other blocks hold the other pictures: passed over.
    const uint64_t end = SatAdd(SatAdd(BufferFileOffset, BufferCursor), ElementLength);
    // The first block is already behind. With 100 blocks of 4096 bytes, 99 x 4096 = 405504 bytes
    // remain; the test for zero keeps the subtraction from wrapping.
    const uint64_t rest = SmvFrameCount != 0 ? SatMul(SmvFrameCount - 1, SmvBlockSize) : 0;
    // Cleared once used: a later picture block computes a rest of 0 and asks for no seek.
    SmvBlockSize = 0;
    uint64_t target = SatAdd(end, rest);
    // A header that promises more blocks than the file holds leads to the end of the file, not
    // past it.
    if (TotalFileSize != kAll && target > TotalFileSize) target = TotalFileSize;
    if (target > end) RequestSeek(target);
}

void File_Riff::ReadCmjpForm() {
    CurrentStreamId = 0;
    // Unlike SMV, this form does not wait for its whole chunk: a picture only partly in the buffer
    // is skipped and adds no stream.
    const bool whole = ElementStack[ElementDepth].CompleteInBuffer;
    const uint64_t left = ElementLength > ElementCursor ? ElementLength - ElementCursor : 0;
    std::unique_ptr<File__Analyze> jpeg(CreateParserByName(u"Jpeg"));
    if (jpeg && whole) {
        StartSubParser(jpeg.get(), left);
        FeedSubParser(jpeg.get(), BufferData + BufferCursor + ElementCursor, left);
    }
    SkipRestOfChunk();
    if (!whole || !IsElementIntact()) return;
    const uint64_t pos = AddStream(Stream_Video);
    if (pos == kNone) return;
    FillNamedUInt64(Stream_Video, pos, "StreamSize", ElementLength);
    if (jpeg) {
        FinishSubParserAtEnd(jpeg.get());
        jpeg->MarkFinished();
        if (jpeg->CountStreamsOrFields(Stream_Video, kNone) != 0) MergeStream(jpeg.get(), Stream_Video, 0, pos, true);
        // Comes last because the move empties the local pointer. The stream record then owns the
        // parser, which outlives this call.
        GetOrCreateStream(0).Parsers.push_back(std::move(jpeg));
    }
}

// ---- W3DI trailer ----

void File_Riff::ReadW3diTags() {
    // Six NUL-terminated texts in fixed order, then a 32-bit track number. All are read before the
    // first field is filled, so a damaged trailer gives no fields at all.
    WideText texts[6];
    for (WideText& text : texts) {
        const uint64_t left = ElementLength > ElementCursor ? ElementLength - ElementCursor : 0;
        const uint8_t* p = BufferData + BufferCursor + ElementCursor;
        uint64_t n = 0;
        while (n < left && p[n] != 0) ++n;
        // A text without its NUL: the trailer is not trusted at all.
        if (n == left) {
            SkipRestOfChunk();
            return;
        }
        // Reads the text without its NUL, which the next line steps over; an empty text is valid
        // and has length 0.
        ReadTextLocal(n, text);
        SkipBytes(1);
    }
    uint32_t track = 0;
    ReadUInt32LE(track);
    if (!IsElementIntact()) return;
    SkipRestOfChunk();  // what lies before the footer, and the footer (size and "W3DI")
    FillFieldByName(Stream_General, 0, "Track", texts[0]);
    FillFieldByName(Stream_General, 0, "Performer", texts[1]);
    FillFieldByName(Stream_General, 0, "Album", texts[2]);
    FillFieldByName(Stream_General, 0, "Unknown", texts[3]);
    FillFieldByName(Stream_General, 0, "Genre", texts[4]);
    FillFieldByName(Stream_General, 0, "Comment", texts[5]);
    FillNamedUInt32(Stream_General, 0, "Track/Position", track);
}

}  // namespace LumoraLib
