// Hand-made inputs for the report writers: a field source backed by maps and
// frame events built from readable values.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/event_collection.h"
#include "cli/report_context.h"

namespace QuillonTest {

using WoxLib::WideText;

// Field values by name: one map for the general stream, one shared by the other stream kinds. A
// name missing from its map reads as empty text, so a test makes a field unknown by leaving it
// out.
struct FakeFile {
    std::map<std::u16string, WideText> General;
    std::map<std::u16string, WideText> Video;
};

class FakeFields : public Quillon::ReportFieldSource {
public:
    std::vector<FakeFile> Files;

    size_t CountFiles() const override { return Files.size(); }
    // A file index past the end and an unknown name both give empty text, so a caller cannot tell
    // the two apart.
    WideText GetFieldOfFile(size_t file, LumoraLib::StreamKind kind, const WideText& name) const override {
        if (file >= Files.size()) return WideText();
        const auto& fields = kind == LumoraLib::Stream_General ? Files[file].General : Files[file].Video;
        const auto it = fields.find(name);
        return it == fields.end() ? WideText() : it->second;
    }
};

// A PAL DV file as the DV parser describes it.
inline FakeFile DvFile(const char16_t* completeName, const char16_t* frameCount = u"3") {
    FakeFile f;
    f.General[u"CompleteName"] = completeName;
    WideText name(completeName);
    // The file name is what follows the last slash: "/tapes/mixed.dv" gives "mixed.dv". A name
    // with no slash is used whole.
    const size_t slash = name.rfind(u'/');
    f.General[u"FileName"] = slash == WideText::npos ? name : WideText(name.substr(slash + 1));
    f.Video[u"Format"] = u"DV";
    f.Video[u"FrameRate"] = u"25.000";
    f.Video[u"Standard"] = u"PAL";
    f.Video[u"FrameCount"] = frameCount;
    // Both counts start equal; a test that wants them to disagree overrides one afterwards.
    f.Video[u"FrameCount_Speed"] = frameCount;
    return f;
}

// The defaults give a clean frame at 10:00:00:00, recorded 2009-03-14 12:30:00, at level 10, so a
// test sets only what differs. The errors pointer is handed on as it is and must outlive the
// event; the tests use string literals.
struct EventDesc {
    int tcH = 10, tcM = 0, tcS = 0, tcF = 0;
    bool noTimeCode = false, dropFrame = false, tcRepeat = false, tcNonConsecutive = false;
    int year = 9, month = 3, day = 14;  // year 127: none
    int recH = 12, recM = 30, recS = 0;
    int recFrames = 0x7F;  // 0x7F: none
    bool noRecTime = false, recJump = false, recStart = false, recEnd = false;
    int arb = 0x10;  // valid, value 0
    int level = 10;
    const char* errors = nullptr;
};

inline LumoraLib::DvFrameEvent MakeEvent(const EventDesc& s) {
    LumoraLib::DvFrameEvent e;
    if (s.noTimeCode) {
        e.TimeCode = LumoraLib::kDvTimeCodeNone;
    } else {
        // Seconds of the day sit above the low 8 bits, which hold the frame: 10:00:00:05 is 36000
        // * 256 + 5 = 9216005. The drop-frame mark is only a flag and does not change the count.
        const uint32_t sod = static_cast<uint32_t>((s.tcH * 60 + s.tcM) * 60 + s.tcS);
        e.TimeCode = (sod << 8) | static_cast<uint32_t>(s.tcF) | (s.dropFrame ? LumoraLib::kDvTimeCodeDropFrame : 0);
    }
    if (s.tcRepeat) e.TimeCode |= LumoraLib::kDvTimeCodeRepeated;
    if (s.tcNonConsecutive) e.TimeCode |= LumoraLib::kDvTimeCodeNonConsecutive;
    const uint32_t recSod =
        s.noRecTime ? LumoraLib::kDvRecTimeNone : static_cast<uint32_t>((s.recH * 60 + s.recM) * 60 + s.recS);
    // A time of day is at most 86399 and fits below bit 17, so the year can be added above it
    // without overlap.
    e.RecDateTime = recSod | (static_cast<uint32_t>(s.year) << 17);
    if (s.recJump) e.RecDateTime |= LumoraLib::kDvRecDateTimeJump;
    if (s.recStart) e.RecDateTime |= LumoraLib::kDvRecStart;
    if (s.recEnd) e.RecDateTime |= LumoraLib::kDvRecEnd;
    e.RecDateFrames = s.year == 127 ? LumoraLib::kDvRecDateNone
                                    : LumoraLib::EncodeRecDateMonthDay(static_cast<uint8_t>(s.month),
                                                                       static_cast<uint8_t>(s.day));
    // The mask keeps the frame number within its seven bits, away from the month and day.
    e.RecDateFrames |= static_cast<uint16_t>(s.recFrames & 0x7F);
    e.ArbitraryBits = static_cast<uint8_t>(s.arb);
    e.Level = static_cast<uint8_t>(s.level);
    e.Errors = s.errors;
    return e;
}

// A store filled through the library callback, as during a run: each file's
// frames are moved to FileEvents when the next file starts or Finish is called.
class EventFeed {
public:
    Quillon::EventCollector Collector;
    std::vector<Quillon::FileEventList> FileEvents;

    void StartFile() {
        Finish();
        Collector.BeginFile();
    }
    void Frame(const EventDesc& s) {
        const LumoraLib::DvFrameEvent e = MakeEvent(s);
        // The address is worked out at each call, so a copied or moved feed reports to its own
        // collector.
        Quillon::OnLibraryEvent(reinterpret_cast<const uint8_t*>(&e), sizeof e, Handle());
    }
    // The lists of every file started so far.
    const std::vector<Quillon::FileEventList>& Finish() {
        // StartFile calls Finish before the first file too; the check keeps that call from adding
        // an empty list.
        if (Collector.Collecting) {
            FileEvents.push_back(std::move(Collector.Current));
            // A moved-from list has no promised content, so a new one replaces it before the next
            // file.
            Collector.Current = Quillon::FileEventList();
            Collector.EndFile();
        }
        return FileEvents;
    }
    uint64_t Handle() { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&Collector)); }
};

inline std::string Utf8(const WideText& t) { return t.EncodeUtf8(); }

}  // namespace QuillonTest
