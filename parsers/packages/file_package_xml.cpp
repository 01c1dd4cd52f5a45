// The XML package parsers' shared steps, and the asset map, DXW and Smooth Streaming parsers.
#include "parsers/packages/file_package_xml.h"

#include <cstring>

namespace LumoraLib {

using tinyxml2::XMLElement;
using WoxLib::WideText;

File__PackageXml::~File__PackageXml() = default;

// Checks run from cheapest to dearest: size, first bytes, completeness, then the parse. Wait
// changes nothing, so the step can run again once more bytes are buffered; each Rejected has
// already called Reject().
File__PackageXml::Load File__PackageXml::LoadDocument(uint64_t minimumSize, uint64_t maximumSize,
                                                      bool needDeclaration) {
    // Both bounds are inclusive: with a maximum of 65536, a file of 65536 bytes passes and one of
    // 65537 does not. An unknown size is refused because completeness is judged against it below.
    if (TotalFileSize == kNone || TotalFileSize < minimumSize || TotalFileSize > maximumSize) {
        Reject();
        return Load::Rejected;
    }
    // The tests below take p[0] as the first byte of the file, so the buffer must start at offset
    // 0 with nothing consumed.
    if (BufferData == nullptr || BufferFileOffset != 0 || BufferCursor != 0) return Load::Wait;
    const uint8_t* p = BufferData;
    const uint64_t have = BufferLength;
    // The first meaningful byte decides before anything is waited for.
    uint64_t i = have >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF ? 3 : 0;
    while (i < have && (p[i] == ' ' || p[i] == '\t' || p[i] == '\r' || p[i] == '\n')) ++i;
    // With i equal to have, only blanks have arrived and nothing is decided yet. The bytes EF BB
    // BF 20 3C give i = 4, which is "<", and pass.
    if (i < have && p[i] != '<') {
        Reject();
        return Load::Rejected;
    }
    // The comparison is at byte 0, not at i, so a byte-order mark or blank before the declaration
    // fails it. Callers that ask for it pass a minimum size of 5, so it has run before any parse.
    if (needDeclaration && have >= 5 && std::memcmp(p, "<?xml", 5) != 0) {
        Reject();
        return Load::Rejected;
    }
    // Past this point the buffer holds at least TotalFileSize bytes, which the parse relies on for
    // its length.
    if (have < TotalFileSize) return Load::Wait;
    if (i >= have) {
        Reject();
        return Load::Rejected;
    }
    // tinyxml2 parses its own copy of the text, so elements stay valid for as long as Document
    // does, whatever becomes of the buffer.
    if (Document.Parse(reinterpret_cast<const char*>(p), static_cast<size_t>(TotalFileSize)) != tinyxml2::XML_SUCCESS) {
        Reject();
        return Load::Rejected;
    }
    return Load::Loaded;
}

// Call this once the root element is confirmed and before the first Append, since the set does not
// exist until then.
void File__PackageXml::AcceptPackage(const char* format) {
    MarkAccepted();
    FillFieldByName(Stream_General, 0, "Format", WideText::FromUtf8(format));
    ReferencedFiles = std::make_unique<ReferencedFileSet>(this, PerFileConfig, TotalFileSize);
}

void File__PackageXml::ReadLeadingHeader() {
    // The document was read whole by the signature step.
    ElementCursor = ElementLength;
}

// The set is null when the input was not accepted, or when a parser accepts without AcceptPackage,
// as the XDCAM clip does.
void File__PackageXml::FinalizeStreamFields() {
    if (ReferencedFiles) ReferencedFiles->ParseRemainingFiles();
}

// A null element is allowed, so the result of a failed lookup can be passed straight in. An absent
// element and one without text both give an empty string.
WideText File__PackageXml::TextOf(const XMLElement* element) {
    const char* text = element != nullptr ? element->GetText() : nullptr;
    return text != nullptr ? WideText::FromUtf8(text) : WideText();
}

WideText File__PackageXml::AttributeOf(const XMLElement* element, const char* name) {
    const char* value = element != nullptr ? element->Attribute(name) : nullptr;
    return value != nullptr ? WideText::FromUtf8(value) : WideText();
}

// Tells a missing attribute from an empty one, which AttributeOf returns alike.
bool File__PackageXml::HasAttribute(const XMLElement* element, const char* name) {
    return element != nullptr && element->Attribute(name) != nullptr;
}

WideText File__PackageXml::ChildText(const XMLElement* element, const char* name) {
    return element != nullptr ? TextOf(element->FirstChildElement(name)) : WideText();
}

// ---- DCP asset map ----

bool File_Dcp::CheckLeadingSignature() {
    const Load load = LoadDocument(5, 65536, true);
    if (load != Load::Loaded) return false;
    std::string prefix;
    // tinyxml2 does not resolve namespaces: "am:" is simply part of the element name. The prefix
    // found on the root is then used for every child lookup.
    const XMLElement* root = Document.FirstChildElement("AssetMap");
    if (root == nullptr) {
        prefix = "am:";
        root = Document.FirstChildElement("am:AssetMap");
    }
    if (root == nullptr) {
        Reject();
        return false;
    }
    AcceptPackage("DCP");
    FillFieldByName(Stream_General, 0, "Format_Version", WideText(prefix.empty() ? u"Interop" : u"SMPTE"));
    // Passes null through, so a chain of lookups ends in null when any level is missing.
    const auto child = [&](const XMLElement* e, const char* name) {
        return e != nullptr ? e->FirstChildElement((prefix + name).c_str()) : nullptr;
    };
    if (const XMLElement* e = child(root, "IssueDate")) FillFieldByName(Stream_General, 0, "Encoded_Date", TextOf(e));
    if (const XMLElement* e = child(root, "Issuer")) FillFieldByName(Stream_General, 0, "EncodedBy", TextOf(e));
    if (const XMLElement* e = child(root, "Creator")) FillFieldByName(Stream_General, 0, "Encoded_Library", TextOf(e));
    const XMLElement* list = child(root, "AssetList");
    // The first Asset, then every element after it, whatever its name.
    for (const XMLElement* asset = child(list, "Asset"); asset != nullptr; asset = asset->NextSiblingElement()) {
        const XMLElement* path = child(child(child(asset, "ChunkList"), "Chunk"), "Path");
        if (path == nullptr) continue;
        ReferencedFile file;
        file.FileNames.push_back(TextOf(path));
        // Numbered by records kept, not by assets seen: if the second of three assets has no path,
        // the other two get "1" and "2".
        file.StreamId = WoxLib::FormatUInt64(ReferencedFiles->Files.size() + 1);
        ReferencedFiles->Append(file);
    }
    return true;
}

// ---- DXW wrapper ----

namespace {

// The match is case-sensitive. For Stream_None the set picks the kind itself, from the streams
// found in the opened file.
StreamKind DxwKind(const WideText& type) {
    if (type == u"video") return Stream_Video;
    if (type == u"audio") return Stream_Audio;
    if (type == u"data") return Stream_Text;
    return Stream_None;
}

}  // namespace

bool File_Dxw::CheckLeadingSignature() {
    const Load load = LoadDocument(0, 1048576, false);
    if (load != Load::Loaded) return false;
    const XMLElement* root = Document.FirstChildElement("indexFile");
    // A missing root and a missing namespace both leave ns null, so one test covers them, and root
    // is non-null after it.
    const char* ns = root != nullptr ? root->Attribute("xmlns") : nullptr;
    if (ns == nullptr || std::strcmp(ns, "urn:digimetrics-xml-wrapper") != 0) {
        Reject();
        return false;
    }
    AcceptPackage("DXW");
    for (const XMLElement* clip = root->FirstChildElement("clip"); clip != nullptr;
         clip = clip->NextSiblingElement("clip")) {
        ReferencedFile file;
        if (HasAttribute(clip, "file")) {
            file.FileNames.push_back(AttributeOf(clip, "file"));
            if (HasAttribute(clip, "type")) file.Kind = DxwKind(AttributeOf(clip, "type"));
        }
        // A frame rate marks an image sequence: the frame names join one record, in document
        // order, after the clip's own file if it has one. The set later reports the number of
        // names as the frame count.
        if (HasAttribute(clip, "framerate")) {
            file.FrameRate = AttributeOf(clip, "framerate").ParseFloat64();
            // Repeated here because a sequence may name its files in frame elements alone, in
            // which case the branch above is skipped.
            if (HasAttribute(clip, "type")) file.Kind = DxwKind(AttributeOf(clip, "type"));
            for (const XMLElement* frame = clip->FirstChildElement("frame"); frame != nullptr;
                 frame = frame->NextSiblingElement("frame")) {
                if (HasAttribute(frame, "file")) file.FileNames.push_back(AttributeOf(frame, "file"));
            }
        }
        // Every clip takes a number, even one that names no file; the set passes over such a
        // record without opening anything.
        file.StreamId = WoxLib::FormatUInt64(ReferencedFiles->Files.size() + 1);
        ReferencedFiles->Append(file);
    }
    return true;
}

// ---- Smooth Streaming server manifest ----

bool File_Ism::CheckLeadingSignature() {
    const Load load = LoadDocument(0, 1048576, false);
    if (load != Load::Loaded) return false;
    const XMLElement* root = Document.FirstChildElement("smil");
    if (root == nullptr) {
        Reject();
        return false;
    }
    AcceptPackage("ISM");
    for (const XMLElement* body = root->FirstChildElement("body"); body != nullptr;
         body = body->NextSiblingElement("body")) {
        for (const XMLElement* sw = body->FirstChildElement("switch"); sw != nullptr;
             sw = sw->NextSiblingElement("switch")) {
            // Walks all children rather than one name at a time, so video and audio records keep
            // their order in the manifest.
            for (const XMLElement* media = sw->FirstChildElement(); media != nullptr;
                 media = media->NextSiblingElement()) {
                const char* name = media->Name();
                const bool video = std::strcmp(name, "video") == 0;
                if (!video && std::strcmp(name, "audio") != 0) continue;
                ReferencedFile file;
                file.Kind = video ? Stream_Video : Stream_Audio;
                if (HasAttribute(media, "src")) file.FileNames.push_back(AttributeOf(media, "src"));
                for (const XMLElement* param = media->FirstChildElement("param"); param != nullptr;
                     param = param->NextSiblingElement("param")) {
                    // The track ID becomes the leading part of the merged stream's ID: track "2"
                    // holding a nested stream "1" gives "2-1", unless root IDs alone are asked
                    // for. If several trackID parameters carry a value, the last wins.
                    const char* paramName = param->Attribute("name");
                    if (paramName != nullptr && std::strcmp(paramName, "trackID") == 0 && HasAttribute(param, "value"))
                        file.StreamId = AttributeOf(param, "value");
                }
                ReferencedFiles->Append(file);
            }
        }
    }
    return true;
}

File__Analyze* CreateFileDcp() { return new File_Dcp(); }
File__Analyze* CreateFileDxw() { return new File_Dxw(); }
File__Analyze* CreateFileIsm() { return new File_Ism(); }

}  // namespace LumoraLib
