// File_P2_Clip: the clip XML of a P2 card (CONTENTS/CLIP/<clip ID>.XML) and the MXF essence
// files it stands for: CONTENTS/VIDEO/<clip ID>.MXF and CONTENTS/AUDIO/<clip ID><channel>.MXF.
#include "parsers/packages/file_package_xml.h"

namespace LumoraLib {

using tinyxml2::XMLElement;
using WoxLib::WideText;

namespace {

// "2011-05-06T12:34:56+00:00" as "UTC 2011-05-06 12:34:56"; other offsets stay written.
WideText P2Date(WideText text) {
    // The length test guards the index: a date without a time part, such as "2011-05-06", has no
    // character at position 10 and stays as it is.
    if (text.size() > 10 && text[10] == u'T') text[10] = u' ';
    // The first 19 characters are the date and time down to the seconds; the offset is cut off
    // because "UTC" now stands for it.
    if (text.find(u"+00:00") != WideText::npos) text = WideText(u"UTC ") + text.substr(0, 19);
    return text;
}

// The rates written as 23.97, 29.97 and 59.94 are replaced by their exact ratios over 1001; any
// other text is parsed as a number.
double P2FrameRate(const WideText& text) {
    double rate;
    if (text.starts_with(u"23.97")) {
        rate = 24000.0 / 1001;
    } else if (text.starts_with(u"29.97")) {
        rate = 30000.0 / 1001;
    } else if (text.starts_with(u"59.94")) {
        rate = 60000.0 / 1001;
    } else {
        rate = text.ParseFloat64();
    }
    // Interlaced rates are written in fields.
    if (text.find(u'i') != WideText::npos) rate /= 2;
    return rate;
}

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

}  // namespace

// Loads the XML, accepts it by its P2Main root, then fills the General stream and lists the
// essence files. A document that is not loaded returns false without a rejection from here, while
// a wrong root is rejected.
bool File_P2_Clip::CheckLeadingSignature() {
    const Load load = LoadDocument(5, 65536, true);
    if (load != Load::Loaded) return false;
    const XMLElement* root = Document.FirstChildElement("P2Main");
    if (root == nullptr) {
        Reject();
        return false;
    }
    AcceptPackage("P2 Clip");

    const XMLElement* content = root->FirstChildElement("ClipContent");
    // The root alone identifies the format, so a clip without content is still accepted, just with
    // nothing described.
    if (content == nullptr) return true;
    if (const XMLElement* id = content->FirstChildElement("GlobalClipID"))
        FillFieldByName(Stream_General, 0, "UniqueID", TextOf(id));

    // The duration is the frame count times the edit unit, a fraction of a second: 250 frames at
    // "1/25" give 250 * 1000 * 1 / 25 = 10000 ms. Without a slash both parts are 0 and no duration
    // is filled, which also keeps the division away from a zero denominator.
    const uint64_t frames = ChildText(content, "Duration").ParseUInt64();
    const WideText editUnit = ChildText(content, "EditUnit");
    const size_t slash = editUnit.find(u'/');
    const uint64_t num = slash == WideText::npos ? 0 : WideText(editUnit.substr(0, slash)).ParseUInt64();
    const uint64_t den = slash == WideText::npos ? 0 : WideText(editUnit.substr(slash + 1)).ParseUInt64();
    if (frames != 0 && num != 0 && den != 0) {
        const float ms = static_cast<float>(frames) * 1000.0f * static_cast<float>(num) / static_cast<float>(den);
        FillFieldByName(Stream_General, 0, "Duration", WoxLib::FormatFloat32(ms, 0));
    }

    // The essence names are built from this file's own name: ".../CLIP/0001AB.XML" stands
    // beside ".../VIDEO" and ".../AUDIO".
    const WideText& name = InputFileName;
    bool essence = false;
    WideText folder;
    WideText clip;
    // The tail "CLIP/0001AB.XML" is 5 + 6 + 4 = 15 characters long, and a longer name is required
    // so that a folder stands in front of it. For "CONTENTS/CLIP/0001AB.XML" `at` is 9, the folder
    // is "CONTENTS/" and the clip "0001AB". The folder name is compared without regard to case.
    if (name.size() > 15) {
        const size_t at = name.size() - 15;
        essence = Lower(name[at]) == u'c' && Lower(name[at + 1]) == u'l' && Lower(name[at + 2]) == u'i' &&
                  Lower(name[at + 3]) == u'p' && name[at + 4] == u'/';
        if (essence) {
            folder = name.substr(0, at);
            clip = name.substr(at + 5, 6);
            // The card's CONTENTS folder holds the clip and its essence: nothing outside it
            // is opened.
            ReferencedFiles->PackageFolder = folder;
        }
    }

    if (const XMLElement* list = content->FirstChildElement("EssenceList")) {
        uint64_t audioIndex = 0;
        for (const XMLElement* e = list->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
            const std::string_view kind = e->Name();
            if (kind == "Video") {
                ReferencedFile file;
                if (const XMLElement* rate = e->FirstChildElement("FrameRate")) file.FrameRate = P2FrameRate(TextOf(rate));
                // When the file does not lie in a CLIP folder the essence paths cannot be built,
                // so no file is listed; the metadata below is still read.
                if (!essence) continue;
                file.FileNames.push_back(folder + u"VIDEO/" + clip + u".MXF");
                file.Kind = Stream_Video;
                file.NamesFromOwnerPath = true;
                // Stream identifiers count from 1 in the order of the list, across video and audio
                // together. The size is taken before Append, hence the + 1.
                file.StreamId = WoxLib::FormatUInt64(ReferencedFiles->Files.size() + 1);
                ReferencedFiles->Append(file);
            } else if (kind == "Audio") {
                if (!essence) continue;
                ReferencedFile file;
                WideText index = WoxLib::FormatUInt64(audioIndex);
                // The channel number in the file name has two digits and starts at 0, so the first
                // audio file of clip 0001AB is "0001AB00.MXF".
                if (audioIndex < 10) index.insert(0, u"0");
                file.FileNames.push_back(folder + u"AUDIO/" + clip + index + u".MXF");
                file.Kind = Stream_Audio;
                file.NamesFromOwnerPath = true;
                file.StreamId = WoxLib::FormatUInt64(ReferencedFiles->Files.size() + 1);
                ReferencedFiles->Append(file);
                ++audioIndex;
            }
        }
    }

    if (const XMLElement* metadata = content->FirstChildElement("ClipMetadata")) ReadClipMetadata(metadata);
    return true;
}

// All of these elements are optional, and a missing one leaves its field unfilled. The values go
// to the General stream, because they describe the clip and not a single essence file.
void File_P2_Clip::ReadClipMetadata(const XMLElement* metadata) {
    const auto fill = [&](const char* field, const WideText& value) {
        FillFieldByName(Stream_General, 0, field, value);
    };
    if (const XMLElement* access = metadata->FirstChildElement("Access")) {
        if (const XMLElement* e = access->FirstChildElement("CreationDate")) fill("Recorded_Date", P2Date(TextOf(e)));
        if (const XMLElement* e = access->FirstChildElement("LastUpdateDate")) fill("Tagged_Date", P2Date(TextOf(e)));
    }
    if (const XMLElement* device = metadata->FirstChildElement("Device")) {
        const XMLElement* maker = device->FirstChildElement("Manufacturer");
        const XMLElement* model = device->FirstChildElement("ModelName");
        // Maker and model are joined into one value, so both must be present; one alone is not
        // reported.
        if (maker != nullptr && model != nullptr) fill("Encoded_Application", TextOf(maker) + u" " + TextOf(model));
    }
    if (const XMLElement* shoot = metadata->FirstChildElement("Shoot")) {
        if (const XMLElement* e = shoot->FirstChildElement("StartDate")) fill("Duration_Start", P2Date(TextOf(e)));
        if (const XMLElement* e = shoot->FirstChildElement("EndDate")) fill("Duration_End", P2Date(TextOf(e)));
        if (const XMLElement* location = shoot->FirstChildElement("Location")) {
            const XMLElement* longitude = location->FirstChildElement("Longitude");
            const XMLElement* latitude = location->FirstChildElement("Latitude");
            // A location needs both coordinates and is written with the latitude first.
            if (longitude != nullptr && latitude != nullptr)
                fill("Recorded_Location", TextOf(latitude) + u", " + TextOf(longitude));
        }
    }
    if (const XMLElement* scenario = metadata->FirstChildElement("Scenario")) {
        if (const XMLElement* e = scenario->FirstChildElement("ProgramName")) fill("Title", TextOf(e));
        // The dot belongs to the element name, here and in "TakeNo."; without it the lookup would
        // find nothing.
        if (const XMLElement* e = scenario->FirstChildElement("SceneNo.")) fill("Scene Number", TextOf(e));
        if (const XMLElement* e = scenario->FirstChildElement("TakeNo.")) fill("Take Number", TextOf(e));
    }
    if (const XMLElement* news = metadata->FirstChildElement("News")) {
        if (const XMLElement* e = news->FirstChildElement("Reporter")) fill("Reporter", TextOf(e));
        if (const XMLElement* e = news->FirstChildElement("Purpose")) fill("Purpose", TextOf(e));
        if (const XMLElement* e = news->FirstChildElement("Object")) fill("Object", TextOf(e));
    }
}

// The caller receives a new heap object and owns it.
File__Analyze* CreateFileP2_Clip() { return new File_P2_Clip(); }

}  // namespace LumoraLib
