// File_Exr: OpenEXR images. The version field and the header's attribute list (name, type,
// size, value) are read up to the empty name that ends it; the offset table and the pixel data
// are never read. Reached by name (forced format or the file's extension) only.
#pragma once

#include <cstdint>
#include <string>

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Exr : public File__Analyze {
public:
    File_Exr();

protected:
    void SetUpAcceptedStreams() override;
    bool CheckLeadingSignature() override;
    void ReadLeadingHeader() override;
    bool CanReadElementHeader() override;
    void ReadElementHeader() override;
    void ReadElementBody() override;

private:
    void ReadComments();
    void ReadCompression();
    void ReadDataWindow();
    void ReadDisplayWindow();
    void ReadPixelAspectRatio();
    // The length of the NUL-terminated text at `offset` of the buffer's cursor: kNone when the
    // buffer ends first, kTooLong when it is longer than names may be.
    uint64_t TextLength(uint64_t offset) const;

    std::string AttributeName;
    std::string AttributeType;
    uint64_t NameLength = 0;
    uint64_t TypeLength = 0;
    uint64_t AttributeSize = 0;
    // The longest name or type name: 31 bytes, or 255 when the file says it holds long names.
    uint64_t MaxNameLength = 31;
    bool HeaderDone = false;
};

// The constructor function the engine registers as "Exr".
File__Analyze* CreateFileExr();

}  // namespace LumoraLib
