/*
 * Four parsers of the same build read a tracker module's header in one pass and fill the general
 * stream and one audio stream from it. CheckLeadingSignature waits until the bytes that identify
 * the format are there. ParseBufferChunk then reads fields in file order, so each skip has to keep
 * the cursor in step with the layout. Nothing is filled until the header has proved intact; then
 * the cursor is put at the end, which passes over the music data, and the parser accepts.
 */
#include "parsers/audio_other/file_modules.h"

#include <cstring>
#include <string>

#include "parsers/misc/file_start_step.h"

namespace LumoraLib {

File__Analyze* CreateFileImpulseTracker() { return new File_ImpulseTracker(); }
File__Analyze* CreateFileModule() { return new File_Module(); }
File__Analyze* CreateFileScreamTracker3() { return new File_ScreamTracker3(); }
File__Analyze* CreateFileExtendedModule() { return new File_ExtendedModule(); }

namespace {

// The signature test: wait for `needed` bytes; then pass, or reject.
bool Decide(File__Analyze& parser, uint64_t needed, bool matches) {
    // The caller works out the match before this test runs, so on short data its value means
    // nothing yet. Waiting has to come before rejecting, or a file that arrives in small pieces
    // would be refused.
    if (BytesHere(parser) < needed) return false;
    if (!matches) {
        parser.Reject();
        return false;
    }
    return true;
}

// Skips a table that may run past the data: what is there of it.
void SkipTable(File__Analyze& parser, uint64_t count) {
    // A cursor already at or past the end counts as nothing left; the plain unsigned subtraction
    // would wrap to a huge number. With 120 bytes left, a count of 300 moves the cursor by 120.
    const uint64_t left = parser.ElementLength > parser.ElementCursor ? parser.ElementLength - parser.ElementCursor : 0;
    parser.ElementCursor += count < left ? count : left;
}

// A version as "major.minor", the minor part as two decimal digits written separately.
WideText VersionText(uint32_t major, uint32_t tens, uint32_t units) {
    // The two minor parts stay separate so that a leading zero survives: 1, 0 and 4 give "1.04".
    return WideText::FromUtf8(std::to_string(major) + "." + std::to_string(tens) + std::to_string(units));
}

// Only spaces at the two ends go; those inside stay. For a text of spaces alone the first loop
// runs up to the end and the result is empty.
WideText TrimBlanks(WideText text) {
    size_t begin = 0, end = text.size();
    while (begin < end && text[begin] == u' ') ++begin;
    while (end > begin && text[end - 1] == u' ') --end;
    return WideText(text.substr(begin, end - begin));
}

}  // namespace

// ---- Impulse Tracker ----

bool File_ImpulseTracker::CheckLeadingSignature() { return Decide(*this, 4, BytesAt(*this, 0, "IMPM", 4)); }

void File_ImpulseTracker::ParseBufferChunk() {
    // This test stands first in all four parsers: the reads below assume that the cursor is at the
    // start of the header.
    if (PassOverLaterBuffer(*this)) return;
    WideText songName;
    uint8_t createdLow = 0, createdHigh = 0, compatibleLow = 0, compatibleHigh = 0, tempo = 0;
    uint16_t flags = 0;
    SkipBytes(4);
    ReadTextLocal(26, songName);
    SkipBytes(2 + 2 + 2 + 2 + 2);  // pattern highlight, orders, instruments, samples, patterns
    // Each version is a little-endian word read as two bytes, low one first. The high byte is the
    // major number and the low byte holds two digits of 4 bits: 0x14 and 0x02 give "2.14".
    ReadUInt8(createdLow);
    ReadUInt8(createdHigh);
    ReadUInt8(compatibleLow);
    ReadUInt8(compatibleHigh);
    ReadUInt16LE(flags);
    SkipBytes(5);  // special, global volume, mix volume, initial speed
    ReadUInt8(tempo);
    // A header that is cut short ends here, before acceptance and before any field is filled.
    if (!IsElementIntact()) return;
    ElementCursor = ElementLength;
    MarkAccepted();
    FillFieldByName(Stream_General, 0, "Format", u"Impulse Tracker");
    WideText version(u"Version ");
    version += VersionText(compatibleHigh, compatibleLow >> 4, compatibleLow & 0x0F);
    FillFieldByName(Stream_General, 0, "Format_Version", version);
    FillFieldByName(Stream_General, 0, "Track", songName);
    WideText application(u"Impulse Tracker ");
    application += VersionText(createdHigh, createdLow >> 4, createdLow & 0x0F);
    FillFieldByName(Stream_General, 0, "Encoded_Application", application);
    FillNamedUInt8(Stream_General, 0, "BPM", tempo);
    AddStream(Stream_Audio);
    // Bit 0 of the flags chooses between two channels and one.
    FillNamedUInt8(Stream_Audio, 0, "Channel(s)", (flags & 1) ? 2 : 1);
    FinishEarlyIfQuick();
}

// ---- MOD ----

bool File_Module::CheckLeadingSignature() {
    static const char* const kIds[] = {"M.K.", "M!K!", "6CHN", "8CHN", "FLT4", "FLT8"};
    bool known = false;
    for (const char* id : kIds) known = known || BytesAt(*this, kIdOffset, id, 4);
    // The id lies behind the song name and the sample table, so 1084 bytes must be present before
    // a file can be turned down.
    return Decide(*this, kIdOffset + 4, known);
}

void File_Module::ParseBufferChunk() {
    if (PassOverLaterBuffer(*this)) return;
    WideText songName, sampleName;
    ReadTextLocal(20, songName);
    // The 31 sample entries take 30 bytes each. With the 20-byte name before them and the 2 + 128
    // bytes after them, the cursor reaches 20 + 930 + 130 = 1080, which is kIdOffset. The sample
    // names go into one variable in turn and into no field.
    for (int k = 0; k < 31; ++k) {
        ReadTextLocal(22, sampleName);
        SkipBytes(8);  // length, fine tune, volume, loop start and length
    }
    SkipBytes(2);  // song length, restart position
    SkipBytes(128);  // pattern table
    SkipBytes(4);  // module id
    if (!IsElementIntact()) return;
    ElementCursor = ElementLength;
    MarkAccepted();
    FillFieldByName(Stream_General, 0, "Format", u"Module");
    // The song name, as the other trackers give theirs; writers pad it with blanks or zeros.
    FillFieldByName(Stream_General, 0, "Track", TrimBlanks(songName));
    AddStream(Stream_Audio);
    FinishEarlyIfQuick();
}

// ---- Scream Tracker 3 ----

bool File_ScreamTracker3::CheckLeadingSignature() {
    // Two marks are required, at offsets 28 and 44, because the file opens with the free text of
    // the song name.
    return Decide(*this, 48, BytesAt(*this, 28, "\x1A", 1) && BytesAt(*this, 44, "SCRM", 4));
}

void File_ScreamTracker3::ParseBufferChunk() {
    if (PassOverLaterBuffer(*this)) return;
    WideText songName;
    uint16_t orders = 0, instruments = 0, patterns = 0, createdWith = 0;
    uint8_t tempo = 0;
    ReadTextLocal(28, songName);
    SkipBytes(4);  // marker, type, reserved
    ReadUInt16LE(orders);
    ReadUInt16LE(instruments);
    ReadUInt16LE(patterns);
    SkipBytes(2);  // flags
    ReadUInt16LE(createdWith);
    // These 8 bytes include the "SCRM" that the signature check has already compared.
    SkipBytes(8);  // format information, "SCRM", global volume, initial speed
    ReadUInt8(tempo);
    SkipBytes(13);
    SkipBytes(32);  // channel settings
    if (!IsElementIntact()) return;
    // The tables hold one byte for each order and two for each instrument and pattern: 10 orders,
    // 5 instruments and 4 patterns take 10 + 2 * 9 = 28 bytes. They come after the intact test, so
    // a file cut off inside them is still described.
    SkipTable(*this, orders + 2 * (static_cast<uint64_t>(instruments) + patterns));
    ElementCursor = ElementLength;
    MarkAccepted();
    FillFieldByName(Stream_General, 0, "Format", u"Scream Tracker 3");
    FillFieldByName(Stream_General, 0, "Track", songName);
    // The word's top 4 bits name the tracker (1: Scream Tracker), the rest its version as
    // hexadecimal digits (0x320: 3.20).
    if ((createdWith >> 12) == 1) {
        // For 0x1320 the major number is 3 and the low byte 0x20 splits into 2 and 0. With another
        // value in the top 4 bits the application is left out.
        const uint32_t minor = createdWith & 0xFF;
        WideText application(u"Scream Tracker ");
        application += VersionText((createdWith >> 8) & 0x0F, minor >> 4, minor & 0x0F);
        FillFieldByName(Stream_General, 0, "Encoded_Application", application);
    }
    FillNamedUInt8(Stream_General, 0, "BPM", tempo);
    AddStream(Stream_Audio);
    FinishEarlyIfQuick();
}

// ---- Extended module ----

bool File_ExtendedModule::CheckLeadingSignature() {
    // The byte at offset 37 directly follows the 17-byte text and the 20-byte module name, so both
    // ends of the name field are checked.
    return Decide(*this, 38, BytesAt(*this, 0, "Extended Module: ", 17) && BytesAt(*this, 37, "\x1A", 1));
}

void File_ExtendedModule::ParseBufferChunk() {
    if (PassOverLaterBuffer(*this)) return;
    WideText moduleName, trackerName;
    uint8_t minor = 0, major = 0;
    uint16_t channels = 0, patterns = 0, instruments = 0, tempo = 0, bpm = 0;
    SkipBytes(17);
    ReadTextLocal(20, moduleName);
    SkipBytes(1);
    ReadTextLocal(20, trackerName);
    // The minor number comes first in the file.
    ReadUInt8(minor);
    ReadUInt8(major);
    SkipBytes(4 + 2 + 2);  // header size, song length, restart position
    ReadUInt16LE(channels);
    ReadUInt16LE(patterns);
    ReadUInt16LE(instruments);
    SkipBytes(2);  // flags
    ReadUInt16LE(tempo);
    ReadUInt16LE(bpm);
    if (!IsElementIntact()) return;
    // The table size is fixed, but a shorter rest of the file is accepted, as the intact test is
    // already behind.
    SkipTable(*this, 256);  // pattern order table
    ElementCursor = ElementLength;
    MarkAccepted();
    FillFieldByName(Stream_General, 0, "Format", u"Extended Module");
    // The minor byte is split as a decimal number here, not by 4-bit digits as in the two parsers
    // above: 4 gives "04" and 10 gives "10".
    FillFieldByName(Stream_General, 0, "Format_Version", VersionText(major, minor / 10, minor % 10));
    FillFieldByName(Stream_General, 0, "Track", TrimBlanks(moduleName));
    FillFieldByName(Stream_General, 0, "Encoded_Application", TrimBlanks(trackerName));
    FillNamedUInt16(Stream_General, 0, "Tempo", tempo);
    FillNamedUInt16(Stream_General, 0, "BPM", bpm);
    AddStream(Stream_Audio);
    FillNamedUInt16(Stream_Audio, 0, "Sampler, Channels", channels);
    FillNamedUInt16(Stream_Audio, 0, "Sampler, Patterns", patterns);
    FillNamedUInt16(Stream_Audio, 0, "Sampler, Instruments", instruments);
    FinishEarlyIfQuick();
}

}  // namespace LumoraLib
