// File_Id3v2: reading the tag header, the frames and their contents.
#include "parsers/tags/file_id3v2.h"

#include <cstring>
#include <vector>

#include "engine/library_config.h"
#include "parsers/tags/tag_text.h"
#include "util/base64_url.h"
#include "util/byte_decoders.h"

namespace LumoraLib {

using WoxLib::WideText;

// Turns one ID3v2 tag into General and Audio fields. ParseBufferChunk waits until the whole tag is
// buffered or the input ends, then hands it to ParseTag, which undoes unsynchronisation, steps
// over the extended header and walks the frames. ReadFrame clears the shared frame texts and picks
// a reader by identifier; the reader sets FrameText or ItemName and ItemValue, and
// MapFrameToFields files them under CurrentFrameId. Year, date and time frames only leave parts
// behind, so FillRecordedDateFromParts has to run after the last frame.
File__Analyze* CreateFileId3v2() { return new File_Id3v2(); }

namespace {

// Packs an identifier the way ParseTag does, so it can serve as a case label. With a zero fourth
// character only the low 24 bits are used: "TXX\0" gives 0x545858, while "TXXX" gives 0x54585858,
// so identifiers of three and four letters cannot collide in one switch.
constexpr uint32_t Id(const char* s) {
    return s[3] == 0 ? (static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 16) |
                           (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8) | static_cast<uint8_t>(s[2])
                     : (static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24) |
                           (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16) |
                           (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8) | static_cast<uint8_t>(s[3]);
}

// Where the text of encoding `encoding` that starts at body[0] ends: the offset of its
// terminator, and the terminator's width; npos when there is none.
constexpr uint64_t kNoEnd = ~0ull;
// The width is set even when no terminator is found. An encoding above 3 is searched like a
// single-byte one.
uint64_t FindTerminator(uint8_t encoding, const uint8_t* body, uint64_t size, uint64_t& width) {
    if (encoding == 1 || encoding == 2) {
        width = 2;
        // Stepping by whole code units matters: in 41 00 00 42 the two middle zeros belong to
        // different characters, and a search byte by byte would end the text at offset 1. An odd
        // last byte is left out.
        for (uint64_t i = 0; i + 1 < size; i += 2)
            if (body[i] == 0 && body[i + 1] == 0) return i;
        return kNoEnd;
    }
    width = 1;
    const void* z = size != 0 ? std::memchr(body, 0, size) : nullptr;
    return z != nullptr ? static_cast<uint64_t>(static_cast<const uint8_t*>(z) - body) : kNoEnd;
}

// A text in one of the four encodings, up to its terminator or the end of the bytes.
WideText DecodeText(uint8_t encoding, const uint8_t* b, uint64_t size) {
    WideText out;
    if (size == 0) return out;
    uint64_t width = 0;
    // Whatever follows the first terminator is dropped, so a text frame holding several terminated
    // values yields only the first.
    const uint64_t end = FindTerminator(encoding, b, size, width);
    if (end != kNoEnd) size = end;
    switch (encoding) {
        case 0: out.AssignLatin1Counted(reinterpret_cast<const char*>(b), static_cast<size_t>(size)); break;
        // Encoding 1 carries a byte order mark that is removed here; without one the text is read
        // as little-endian. The mark is looked for in each call, so a description and its value
        // may differ in byte order. Masking with ~1 drops a half code unit at the end.
        case 1:
            if (size >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
                out.AssignUtf16BE(b + 2, static_cast<size_t>((size - 2) & ~1ull));
            } else if (size >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
                out.AssignUtf16LE(b + 2, static_cast<size_t>((size - 2) & ~1ull));
            } else {
                out.AssignUtf16LE(b, static_cast<size_t>(size & ~1ull));
            }
            break;
        case 2: out.AssignUtf16BE(b, static_cast<size_t>(size & ~1ull)); break;
        case 3: out = DecodeTagText(b, static_cast<size_t>(size)); break;
        default: break;
    }
    return out;
}

}  // namespace

// Several types share one name, and 0, 17 and everything above 20 give an empty text. The result
// points to a literal, so the caller has nothing to free.
const char16_t* NamePictureType(uint8_t type) {
    switch (type) {
        case 1: case 2: return u"File icon";
        case 3: return u"Cover (front)";
        case 4: return u"Cover (back)";
        case 5: return u"Leaflet page";
        case 6: return u"Media";
        case 7: case 8: case 10: return u"Performer";
        case 9: return u"Conductor";
        case 11: return u"Composer";
        case 12: return u"Lyricist";
        case 13: return u"Recording Location";
        case 14: return u"During recording";
        case 15: return u"During performance";
        case 16: return u"Screen capture";
        case 18: return u"Illustration";
        case 19: return u"Performer logo";
        case 20: return u"Publisher logo";
        default: return u"";
    }
}

File_Id3v2::File_Id3v2() {
    ParserLabel = u"Id3v2";
    MaxHeldBytes = 0x800000;
}

void File_Id3v2::ParseBufferChunk() {
    // The tag is parsed once; bytes arriving after that are consumed unread.
    if (TagParsed) {
        ElementCursor = BytesAtCursor(*this);
        return;
    }
    const uint64_t available = BytesAtCursor(*this);
    // With an unknown total size this stays false, so a short buffer then means waiting and not
    // the end of the input.
    const bool inputEnds = TotalFileSize != kNone && BufferFileOffset + BufferLength >= TotalFileSize;
    // A tag fed in pieces is held until it is whole.
    if (available < 10) {
        if (inputEnds) Reject();
        else ElementStack[ElementDepth].CutByBufferEnd = true;
        return;
    }
    const uint8_t* b = BufferData + BufferCursor;
    // The stored size leaves out the 10-byte header and uses seven bits per byte: 00 00 02 01 is 2
    // * 128 + 1 = 257, so the tag takes 267 bytes.
    const uint64_t total = 10 + static_cast<uint64_t>(SyncSafe28(b + 6));
    if (available < total && !inputEnds) {
        ElementStack[ElementDepth].CutByBufferEnd = true;  // the rest of the tag is still to come
        return;
    }
    // The smaller value applies only when the input ends inside the tag; the frames that are
    // present are then still read.
    const uint64_t size = available < total ? available : total;
    ParseTag(b, size);
    ElementCursor = size;
}

void File_Id3v2::ParseTag(const uint8_t* data, uint64_t size) {
    // Set before the checks, so a rejected tag is not parsed again on the next call.
    TagParsed = true;
    if (size < 10 || std::memcmp(data, "ID3", 3) != 0) {
        Reject();
        return;
    }
    MajorVersion = data[3];
    const uint8_t flags = data[5];
    uint64_t bodySize = SyncSafe28(data + 6);
    // The check for 10 bytes above keeps this subtraction from wrapping.
    if (bodySize > size - 10) bodySize = size - 10;  // a tag cut by the end of the input
    if (MajorVersion < 2 || MajorVersion > 4) {
        Reject();
        return;
    }
    MarkAccepted();
    // A General stream that already exists is reused, while the Audio stream is added on each
    // successful parse. Both must exist before the frames are read, because the fields go to index
    // 0 of each.
    if (CountStreamsOrFields(Stream_General, kNone) == 0) AddStream(Stream_General);
    AddStream(Stream_Audio);

    const bool tagUnsynchronised = (flags & 0x80) != 0;
    const uint8_t* body = data + 10;
    // Versions 2.2 and 2.3 unsynchronise the whole tag, frame headers included: the bytes are
    // restored first. Version 2.4 does it frame by frame.
    std::vector<uint8_t> restored;
    if (tagUnsynchronised && MajorVersion < 4) {
        restored.reserve(static_cast<size_t>(bodySize));
        for (uint64_t i = 0; i < bodySize; ++i) {
            restored.push_back(body[i]);
            // The zero stuffed after an FF is skipped: FF 00 E0 becomes FF E0, and FF 00 00
            // becomes FF 00. An FF in the last position is kept as it is.
            if (body[i] == 0xFF && i + 1 < bodySize && body[i + 1] == 0) ++i;
        }
        // From here on the body points into the restored vector, which must stay unchanged until
        // the frame loop is over.
        body = restored.data();
        bodySize = restored.size();
    }

    uint64_t pos = 0;
    if ((flags & 0x40) != 0) {
        if (MajorVersion == 2) {
            // Version 2.2: the whole tag is compressed, with no defined method: nothing to read.
            pos = bodySize;
        } else if (bodySize >= 4) {
            // 2.3: a plain size of the bytes after it; 2.4: a syncsafe size of the whole header.
            const uint64_t ext = MajorVersion == 3
                                     ? 4 + ((static_cast<uint64_t>(body[0]) << 24) | (static_cast<uint64_t>(body[1]) << 16) |
                                            (static_cast<uint64_t>(body[2]) << 8) | body[3])
                                     : SyncSafe28(body);
            // At least the four size bytes are passed over, even if the stored size is smaller. A
            // 2.3 size of 6 gives position 10, whereas a 2.4 size of 10 already counts its own
            // four bytes and gives the same position.
            pos = ext < 4 ? 4 : ext;
            if (pos > bodySize) pos = bodySize;
        } else {
            pos = bodySize;
        }
    }

    const uint64_t headerSize = MajorVersion == 2 ? 6 : 10;
    std::vector<uint8_t> frameCopy;
    // The position never exceeds the body size, so the unsigned difference cannot wrap; a rest too
    // short for a frame header ends the loop.
    while (pos < bodySize && bodySize - pos >= headerSize) {
        const uint8_t* h = body + pos;
        if (h[0] == 0) break;  // padding
        uint32_t id = 0;
        uint64_t frameSize = 0;
        uint8_t format = 0, status = 0;
        if (MajorVersion == 2) {
            id = (static_cast<uint32_t>(h[0]) << 16) | (static_cast<uint32_t>(h[1]) << 8) | h[2];
            frameSize = (static_cast<uint64_t>(h[3]) << 16) | (static_cast<uint64_t>(h[4]) << 8) | h[5];
        } else {
            id = (static_cast<uint32_t>(h[0]) << 24) | (static_cast<uint32_t>(h[1]) << 16) |
                 (static_cast<uint32_t>(h[2]) << 8) | h[3];
            frameSize = MajorVersion == 3 ? ((static_cast<uint64_t>(h[4]) << 24) | (static_cast<uint64_t>(h[5]) << 16) |
                                             (static_cast<uint64_t>(h[6]) << 8) | h[7])
                                          : SyncSafe28(h + 4);
            status = h[8];
            format = h[9];
        }
        pos += headerSize;
        // A size beyond the tag is cut to what remains of it.
        if (frameSize > bodySize - pos) frameSize = bodySize - pos;
        const uint8_t* frame = body + pos;
        // The position moves to the next frame before any check below, so each "continue" skips
        // exactly one frame.
        pos += frameSize;
        (void)status;

        if (MajorVersion == 3 && (format & 0xC0) != 0) continue;  // compressed or encrypted: unreadable
        if (MajorVersion == 4 && (format & 0x0C) != 0) continue;  // the same in 2.4
        uint64_t frameBytes = frameSize;
        uint64_t dataLength = kNone;
        // The first four bytes of such a frame state its data length. They are taken off here, and
        // the value is compared with the frame's size after restoring, not with the stored one.
        if (MajorVersion == 4 && (format & 0x01) != 0) {
            if (frameBytes < 4) continue;
            dataLength = SyncSafe28(frame);
            frame += 4;
            frameBytes -= 4;
        }
        // Either the tag flag or the frame's own flag is enough to restore the frame. The buffer
        // is reused, so the pointer passed to ReadFrame is valid only until the next restored
        // frame.
        if (MajorVersion == 4 && (tagUnsynchronised || (format & 0x02) != 0)) {
            frameCopy.clear();
            for (uint64_t i = 0; i < frameBytes; ++i) {
                frameCopy.push_back(frame[i]);
                if (frame[i] == 0xFF && i + 1 < frameBytes && frame[i + 1] == 0) ++i;
            }
            if (dataLength != kNone && dataLength != frameCopy.size()) continue;  // not what it says: skipped
            ReadFrame(id, frameCopy.data(), frameCopy.size());
            continue;
        }
        if (dataLength != kNone && dataLength != frameBytes) continue;
        ReadFrame(id, frame, frameBytes);
    }

    // Runs after the loop because the year, date and time frames may come in any order, and before
    // the fields are marked as filled.
    FillRecordedDateFromParts();
    MarkFilled();
    MarkFinished();
}

void File_Id3v2::ReadFrame(uint32_t id, const uint8_t* body, uint64_t size) {
    CurrentFrameId = id;
    // Cleared for each frame, since the mapping reads these members and would otherwise see the
    // texts of an earlier frame.
    FrameText.clear();
    ItemName.clear();
    ItemValue.clear();
    // The first letter sits in bits 16 to 23 of a three-letter identifier and in bits 24 to 31 of
    // a four-letter one.
    const char c0 = static_cast<char>(MajorVersion == 2 ? (id >> 16) & 0xFF : (id >> 24) & 0xFF);
    switch (id) {
        case Id("TXXX"): case Id("TXX\0"): ReadUserText(body, size); return;
        case Id("COMM"): case Id("COM\0"): ReadComment(body, size); return;
        case Id("USLT"): ReadUnsyncedLyrics(body, size); return;
        case Id("SYLT"): ReadSyncedLyrics(body, size); return;
        case Id("APIC"): case Id("PIC\0"): ReadPicture(body, size); return;
        case Id("WXXX"): case Id("WXX\0"): ReadUserUrl(body, size); return;
        case Id("RGAD"): ReadReplayGainAdjustment(body, size); return;
        // These frames fill nothing. TCP needs its case, as its first letter would otherwise send
        // it on to ReadTextFrame.
        case Id("PRIV"): case Id("TCP\0"): case Id("UFID"): case Id("GEOB"): case Id("POPM"): case Id("PCNT"):
            return;
        default: break;
    }
    if (c0 == 'T') {
        ReadTextFrame(body, size);
    } else if (c0 == 'W') {
        // A link frame has no encoding byte: the body is Latin-1 from its first byte.
        FrameText.AssignLatin1Counted(reinterpret_cast<const char*>(body), static_cast<size_t>(size));
        MapFrameToFields();
    } else if (id == Id("MCDI")) {
        // The body is binary disc data, so only its presence is recorded.
        FrameText = u"Yes";
        MapFrameToFields();
    }
}

void File_Id3v2::ReadTextFrame(const uint8_t* body, uint64_t size) {
    if (size == 0) return;
    FrameText = DecodeText(body[0], body + 1, size - 1);
    // "0" is emptied and so fills no field, "1" becomes "Yes", and any other text passes
    // unchanged.
    if (CurrentFrameId == Id("TCMP")) {
        if (FrameText == u"0") FrameText.clear();
        else if (FrameText == u"1") FrameText = u"Yes";
    }
    if (!FrameText.empty()) MapFrameToFields();
}

bool File_Id3v2::ReadDescribedText(const uint8_t* body, uint64_t size, bool withLanguage) {
    ItemName.clear();
    ItemValue.clear();
    if (size <= 3) return false;
    const uint8_t encoding = body[0];
    if (encoding > 3) return false;
    // The value starts right after the description's terminator. For encoding 0, "eng", "Mood", a
    // zero and "Calm", the description starts at 4 and is 4 long, so the value starts at 4 + 4 + 1
    // = 9. The three language bytes are skipped and not kept.
    uint64_t pos = 1 + (withLanguage ? 3 : 0);
    if (pos > size) return false;
    uint64_t width = 0;
    const uint64_t end = FindTerminator(encoding, body + pos, size - pos, width);
    // Without a terminator the description cannot be told from the value, so the frame is given up
    // with both texts empty.
    if (end == kNoEnd) return false;
    ItemName = DecodeText(encoding, body + pos, end);
    pos += end + width;
    ItemValue = DecodeText(encoding, body + pos, size - pos);
    return true;
}

bool File_Id3v2::ReadDescribedUrl(const uint8_t* body, uint64_t size) {
    ItemName.clear();
    ItemValue.clear();
    if (size == 0) return false;
    const uint8_t encoding = body[0];
    uint64_t width = 0;
    const uint64_t end = FindTerminator(encoding, body + 1, size - 1, width);
    if (end == kNoEnd) return false;
    ItemName = DecodeText(encoding, body + 1, end);
    const uint64_t pos = 1 + end + width;
    // The encoding byte covers only the description; the address after it is Latin-1 and runs to
    // the end of the frame.
    ItemValue.AssignLatin1Counted(reinterpret_cast<const char*>(body + pos), static_cast<size_t>(size - pos));
    return true;
}

void File_Id3v2::ReadUserText(const uint8_t* body, uint64_t size) {
    if (!ReadDescribedText(body, size, false)) return;
    if (ItemName.empty()) ItemName = u"Comment";
    MapFrameToFields();
}

void File_Id3v2::ReadUserUrl(const uint8_t* body, uint64_t size) {
    // An empty address is dropped here, whereas ReadUserText passes an empty value on.
    if (!ReadDescribedUrl(body, size) || ItemValue.empty()) return;
    if (ItemName.empty()) ItemName = u"URL";
    MapFrameToFields();
}

void File_Id3v2::ReadComment(const uint8_t* body, uint64_t size) {
    if (!ReadDescribedText(body, size, true)) return;
    // Comments with these descriptions carry data that players keep for themselves and are left
    // out of the fields.
    static const char16_t* const kPlayerData[] = {u"iTunes_CDDB_IDs", u"iTunNORM", u"iTunSMPB", u"Songs-DB_Tempo",
                                                  u"Songs-DB_Preference", u"MusicMatch_Tempo",
                                                  u"MusicMatch_Preference"};
    for (const char16_t* name : kPlayerData)
        if (ItemName == name) return;
    if (ItemName == u"MusicMatch_Mood") {
        // A mood that is already filled wins; this comment is then dropped.
        if (!GetFieldByName(Stream_General, 0, "Mood").empty()) return;
        ItemName = u"Mood";
    }
    if (ItemName.empty()) ItemName = u"Comment";
    MapFrameToFields();
}

void File_Id3v2::ReadUnsyncedLyrics(const uint8_t* body, uint64_t size) {
    if (!ReadDescribedText(body, size, true)) return;
    // The field name is fixed below, so a description is kept by putting it in front of the
    // lyrics.
    if (!ItemName.empty()) ItemValue = ItemName + TranslateTerm(u": ") + ItemValue;
    ItemName = u"Lyrics";
    MapFrameToFields();
}

void File_Id3v2::ReadSyncedLyrics(const uint8_t* body, uint64_t size) {
    if (size < 6) return;
    FrameText = DecodeText(body[0], body + 6, size - 6);
    MapFrameToFields();
}

void File_Id3v2::ReadPicture(const uint8_t* body, uint64_t size) {
    if (size < 1) return;
    const uint8_t encoding = body[0];
    uint64_t pos = 1;
    WideText mime;
    if (MajorVersion == 2) {
        if (size < 4) return;
        // Version 2.2 has a fixed three-letter format in place of a terminated MIME text; any
        // other format leaves the MIME type empty.
        if (std::memcmp(body + 1, "JPG", 3) == 0) mime = u"image/jpeg";
        else if (std::memcmp(body + 1, "PNG", 3) == 0) mime = u"image/png";
        pos = 4;
    } else {
        const void* z = std::memchr(body + 1, 0, static_cast<size_t>(size - 1));
        if (z == nullptr) return;
        // The offset counts from the start of the body, so the text from byte 1 is one shorter:
        // "image/png" ends at offset 10, has 9 characters, and the type byte is at 11.
        const uint64_t end = static_cast<uint64_t>(static_cast<const uint8_t*>(z) - body);
        mime.AssignLatin1Counted(reinterpret_cast<const char*>(body + 1), static_cast<size_t>(end - 1));
        pos = end + 1;
    }
    if (pos >= size) return;
    const uint8_t type = body[pos++];
    uint64_t width = 0;
    const uint64_t end = FindTerminator(encoding, body + pos, size - pos, width);
    if (end == kNoEnd) return;
    const WideText description = DecodeText(encoding, body + pos, end);
    pos += end + width;
    if (pos > size) return;
    const std::string picture(reinterpret_cast<const char*>(body + pos), static_cast<size_t>(size - pos));
    // Reached only once the whole layout has been read, so a picture cut before its description
    // ends fills no cover field at all.
    MapFrameToFields();
    FillFieldByName(Stream_General, 0, "Cover_Description", description);
    FillFieldByName(Stream_General, 0, "Cover_Type", NamePictureType(type));
    FillFieldByName(Stream_General, 0, "Cover_Mime", mime);
    // Base64 makes the binary picture fit a text field; its output is plain ASCII and therefore
    // valid UTF-8.
    FillFieldByName(Stream_General, 0, "Cover_Data", WideText::FromUtf8(WoxLib::ToBase64Text(picture)));
}

void File_Id3v2::ReadReplayGainAdjustment(const uint8_t* body, uint64_t size) {
    if (size < 4) return;
    // The big-endian bytes are assembled into an integer first, so copying the bits into the float
    // gives the same peak on hosts of either byte order.
    uint32_t bits = (static_cast<uint32_t>(body[0]) << 24) | (static_cast<uint32_t>(body[1]) << 16) |
                    (static_cast<uint32_t>(body[2]) << 8) | body[3];
    float peak = 0;
    std::memcpy(&peak, &bits, 4);
    // The peak is followed by two-byte records; an odd last byte is ignored.
    for (uint64_t pos = 4; pos + 2 <= size; pos += 2) {
        const uint16_t record = static_cast<uint16_t>((body[pos] << 8) | body[pos + 1]);
        // The top three bits name the record, 0x0200 is the sign and the low nine bits are tenths.
        // 0x2E40 gives name 1, negative, 64, hence -6.4; the three bits between name and sign are
        // not used.
        const uint8_t name = static_cast<uint8_t>(record >> 13);
        const bool negative = (record & 0x0200) != 0;
        double gain = (record & 0x01FF) / 10.0;
        if (negative) gain = -gain;
        // Name 1 is the track gain and name 2 the album gain. A value that is already filled is
        // kept.
        if (name == 1 && GetFieldByName(Stream_Audio, 0, "ReplayGain_Gain").empty())
            FillNamedFloat64(Stream_Audio, 0, "ReplayGain_Gain", gain, 1);
        if (name == 2 && GetFieldByName(Stream_General, 0, "Album_ReplayGain_Gain").empty())
            FillNamedFloat64(Stream_General, 0, "Album_ReplayGain_Gain", gain, 1);
    }
    // Zero, negative and huge peaks are left out, and so is NaN, which fails both comparisons.
    if (peak > 0 && peak < 1e6f && GetFieldByName(Stream_Audio, 0, "ReplayGain_Peak").empty())
        FillNamedFloat64(Stream_Audio, 0, "ReplayGain_Peak", peak, 6);
}

void File_Id3v2::FillRecordedDateFromParts() {
    // A recording date filled directly from a frame takes precedence over the gathered parts.
    if (DateYear.empty() || !GetFieldByName(Stream_General, 0, "Recorded_Date").empty()) return;
    WideText date = DateYear;
    // Each part is used only if the larger one before it is there, so no gap can arise: 2004, 1503
    // and 1230 give "2004-03-15 12:30", and without the date frame only "2004" remains.
    if (!DateMonth.empty()) {
        date += u"-" + DateMonth;
        if (!DateDay.empty()) {
            date += u"-" + DateDay;
            if (!TimeHour.empty()) {
                date += u" " + TimeHour;
                if (!TimeMinute.empty()) date += u":" + TimeMinute;
            }
        }
    }
    FillFieldByName(Stream_General, 0, "Recorded_Date", date);
}

}  // namespace LumoraLib
