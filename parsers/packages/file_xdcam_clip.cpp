// File_Xdcam_Clip: the metadata XML an XDCAM recorder writes beside each clip (C0001M01.XML
// beside C0001.MXF), with the description of the clip's essence folded in.
#include "parsers/packages/file_package_xml.h"

#include "engine/file_config.h"
#include "engine/lumora_internal.h"
#include "engine/nested_open.h"
#include "util/disk_file.h"

namespace LumoraLib {

using tinyxml2::XMLElement;
using WoxLib::WideText;

bool File_Xdcam_Clip::CheckLeadingSignature() {
    const Load load = LoadDocument(5, 65536, true);
    if (load != Load::Loaded) return false;
    const XMLElement* root = Document.FirstChildElement("NonRealTimeMeta");
    if (root == nullptr) {
        Reject();
        return false;
    }
    MarkAccepted();
    FillFieldByName(Stream_General, 0, "Format", WideText(u"XDCAM Clip"));
    if (const XMLElement* e = root->FirstChildElement("CreationDate"))
        FillFieldByName(Stream_General, 0, "Recorded_Date", AttributeOf(e, "value"));
    if (const XMLElement* e = root->FirstChildElement("LastUpdate"))
        FillFieldByName(Stream_General, 0, "Tagged_Date", AttributeOf(e, "value"));
    const uint64_t frames = AttributeOf(root->FirstChildElement("Duration"), "value").ParseUInt64();
    const uint64_t fps = AttributeOf(root->FirstChildElement("LtcChangeTable"), "tcFps").ParseUInt64();
    if (frames != 0 && fps != 0) {
        const float ms = static_cast<float>(frames) * 1000.0f / static_cast<float>(fps);
        FillFieldByName(Stream_General, 0, "Duration", WoxLib::FormatFloat32(ms, 0));
    }

    uint64_t total = TotalFileSize;
    // The essence lies beside the XML, named by the clip ID that stands before "M01.XML".
    const WideText& name = InputFileName;
    if (name.size() > 12 && name.ends_with(u"M01.XML")) {
        WideText base = name.substr(0, name.size() - 12) + name.substr(name.size() - 12, 5);
        const auto existing = [](const WideText& path) {
            return path.find_first_of(u"*?") == WideText::npos && WoxLib::DiskFile::IsExistingFile(path);
        };
        if (existing(base + u".MXF")) base += u".MXF";
        if (existing(base + u".MP4")) base += u".MP4";
        // The essence is opened as every referenced file is: a regular file of this folder,
        // not a file above this one, within the reach of the top-level open.
        Lumora_Internal nested;
        nested.SetOption(u"File_IsReferenced", u"1");
        if (PerFileConfig != nullptr) {
            // The disc's folder pruning keeps the essence from being analysed on its own: its
            // DV frames are analysed here, once, and reach the clip's receiver.
            if (PerFileConfig->GetEventCallback() != nullptr)
                nested.Config.SetEventCallback(PerFileConfig->GetEventCallback(), PerFileConfig->GetEventUserHandle());
            if (PerFileConfig->GetDvDifAnalysis()) nested.SetOption(u"File_DvDif_Analysis", u"1");
        }
        NestedOpen open(PerFileConfig, InputFileName);
        const NestedOpenResult result = open.OpenFile(nested, base);
        if (result != NestedOpenResult::Opened) {
            // The essence the clip stands for is not described: its name and the reason are,
            // on a stream of their own (the clip's XML does not say what the essence holds).
            ResetCurrentStream();
            const uint64_t at = AddStream(Stream_Chapters);
            if (at != kNone) {
                FillFieldByName(Stream_Chapters, at, "Source", base);
                FillFieldByName(Stream_Chapters, at, "Source_Info", WideText::FromUtf8(NestedOpenVerdict(result)));
            }
        } else {
            MergeFromEngine(&nested);
            const uint64_t videos = CountStreamsOrFields(Stream_Video);
            if (videos != 0) FillFieldByName(Stream_Video, videos - 1, "Source", base);
            // Each file's bytes once, however often the files below name it.
            open.Covered.erase(NestedOpen::Canonical(InputFileName));
            for (const auto& [file, size] : open.Covered) total += size;
            if (PerFileConfig != nullptr) {
                WoxLib::SectionLockScope lock(PerFileConfig->Lock);
                PerFileConfig->CoveredFiles = open.Covered;
            }
            const WideText commercial = nested.GetFieldByName(Stream_General, 0, u"Format_Commercial_IfAny");
            FillFieldByName(Stream_General, 0, "Format_Commercial_IfAny", commercial);
            if (!commercial.empty()) {
                WideText rest = commercial;
                const size_t at = rest.find(u"XDCAM ");
                if (at != WideText::npos) rest.erase(at, 6);
                FillFieldByName(Stream_General, 0, "Format_Commercial", WideText(u"XDCAM Clip ") + rest, true);
            }
        }
    }
    // The essence's description replaces the clip's; what the essence does not say, the
    // clip's XML still does.
    const auto keep = [&](const char* field, const WideText& value) {
        if (GetFieldByName(Stream_General, 0, field).empty()) FillFieldByName(Stream_General, 0, field, value);
    };
    if (const XMLElement* e = root->FirstChildElement("CreationDate")) keep("Recorded_Date", AttributeOf(e, "value"));
    if (const XMLElement* e = root->FirstChildElement("LastUpdate")) keep("Tagged_Date", AttributeOf(e, "value"));
    if (frames != 0 && fps != 0) {
        keep("Duration", WoxLib::FormatFloat32(static_cast<float>(frames) * 1000.0f / static_cast<float>(fps), 0));
    }
    if (const XMLElement* device = root->FirstChildElement("Device")) {
        FillFieldByName(Stream_General, 0, "Encoded_Application",
                        AttributeOf(device, "manufacturer") + u" " + AttributeOf(device, "modelName"), true);
    }
    if (total != TotalFileSize) FillFieldByName(Stream_General, 0, "FileSize", WoxLib::FormatUInt64(total), true);
    return true;
}

File__Analyze* CreateFileXdcam_Clip() { return new File_Xdcam_Clip(); }

}  // namespace LumoraLib
