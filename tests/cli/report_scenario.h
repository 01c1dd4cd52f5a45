// One analysed file as the XML writers see it: five reported frames (clean
// first, REC START, a repeated time code with concealment, audio errors only,
// clean last), a frame-count disagreement and the DV summary texts.
#pragma once

#include "report_test_support.h"

namespace QuillonTest {

struct XmlScenario {
    FakeFields fields;
    EventFeed feed;

    explicit XmlScenario(const char16_t* name = u"/tapes/a&<b>.dv") {
        FakeFile f = DvFile(name, u"7");
        f.Video[u"FrameCount_Speed"] = u"6";
        f.Video[u"Errors_Stats_End_05"] =
            u"Frame Count: 6&&"
            u"Frame count with video error concealment: 1 frames &"
            u"Total video error concealment:         3 errors (       3 \"A\" errors)&"
            u"Frame count with CH1 audio error code: 1 frames &"
            u"Total audio error code for CH1:         1 errors (       1 Dseq=2)&"
            u"Frame count with DIF incoherency: 1 frames &&"
            u"Absolute time\tDV timecode range        \tRecorded date/time range                         \tFrame range&"
            u"00:00:00.000\t10:00:00:00 - 10:00:00:05\t2009-03-14 12:30:00 - 2009-03-14 12:30:00    \t       0 -        5&&"
            u"Percent of frames with Error: 33.33%";
        f.Video[u"Errors_Stats_End_03"] = u"Frame count with DIF incoherency: 1 frames ";
        fields.Files.push_back(f);

        feed.StartFile();
        EventDesc s;
        s.level = 3;
        feed.Frame(s);  // 0: first
        s = EventDesc{};
        s.tcF = 1, s.recStart = true, s.level = 5;
        feed.Frame(s);  // 1: REC START only
        s = EventDesc{};
        s.tcF = 2, s.tcRepeat = true, s.level = 5, s.errors = "  3  \"A\"( 2 )\t\t\t\t\t\t\t\t\t\t";
        feed.Frame(s);  // 2: info and error
        s = EventDesc{};
        s.tcF = 3, s.level = 10;
        feed.Frame(s);  // 3: not reported at the default verbosity
        s = EventDesc{};
        s.tcF = 4, s.level = 5, s.errors = "\t1 Dseq=2\t\t\t\t\t\t\t\t\t";
        feed.Frame(s);  // 4: error only
        s = EventDesc{};
        s.tcF = 5, s.level = 3;
        feed.Frame(s);  // 5: last
        feed.Finish();
    }

    Quillon::ReportContext Context(float verbosity = 0.5f) const {
        return Quillon::ReportContext{fields, feed.FileEvents, verbosity};
    }
};

}  // namespace QuillonTest
