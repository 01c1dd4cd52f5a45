// The XML package parsers: P2 clips, XDCAM clips, DCP asset maps, DXW wrappers, Smooth
// Streaming server manifests and image-sequence sidecars. Each reads its whole XML file in its
// signature step (the document is parsed from the buffered bytes, the same bytes the engine
// read), accepts, and names the files of the package in a ReferencedFileSet; those files are
// opened only when the package is finished, by nested engine instances whose descriptions are
// merged into the package's streams. XML names are matched exactly, texts are UTF-8.
#pragma once

#include <cstdint>
#include <memory>

#include <tinyxml2.h>

#include "framework/file_analyze.h"
#include "parsers/packages/referenced_file_set.h"

namespace LumoraLib {

class File__PackageXml : public File__Analyze {
public:
    ~File__PackageXml() override;

protected:
    enum class Load { Wait, Rejected, Loaded };
    // The whole input parsed into Document: its size within the bounds, every byte of it in
    // the buffer, and (when asked) beginning with "<?xml". A file whose first byte past a
    // byte-order mark and blanks is not "<" is rejected at once, before it is waited for.
    Load LoadDocument(uint64_t minimumSize, uint64_t maximumSize, bool needDeclaration);
    // Accepts, fills General "Format" and creates the set.
    void AcceptPackage(const char* format);
    void ReadLeadingHeader() override;
    void FinalizeStreamFields() override;

    static WoxLib::WideText TextOf(const tinyxml2::XMLElement* element);
    static WoxLib::WideText AttributeOf(const tinyxml2::XMLElement* element, const char* name);
    static bool HasAttribute(const tinyxml2::XMLElement* element, const char* name);
    // The text of the first child of that name; empty when absent.
    static WoxLib::WideText ChildText(const tinyxml2::XMLElement* element, const char* name);

    tinyxml2::XMLDocument Document;
    std::unique_ptr<ReferencedFileSet> ReferencedFiles;
};

class File_P2_Clip : public File__PackageXml {
protected:
    bool CheckLeadingSignature() override;

private:
    void ReadClipMetadata(const tinyxml2::XMLElement* metadata);
};

class File_Xdcam_Clip : public File__PackageXml {
protected:
    bool CheckLeadingSignature() override;
};

class File_Dcp : public File__PackageXml {
protected:
    bool CheckLeadingSignature() override;
};

class File_Dxw : public File__PackageXml {
protected:
    bool CheckLeadingSignature() override;
};

class File_Ism : public File__PackageXml {
protected:
    bool CheckLeadingSignature() override;
};

class File_SequenceInfo : public File__PackageXml {
protected:
    bool CheckLeadingSignature() override;

private:
    void CollectFrames(ReferencedFile& record);
};

// The constructor functions the engine registers by these names.
File__Analyze* CreateFileP2_Clip();
File__Analyze* CreateFileXdcam_Clip();
File__Analyze* CreateFileDcp();
File__Analyze* CreateFileDxw();
File__Analyze* CreateFileIsm();
File__Analyze* CreateFileSequenceInfo();

}  // namespace LumoraLib
