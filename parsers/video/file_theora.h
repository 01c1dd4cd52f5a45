// File_Theora: a Theora video stream as Ogg carries it, described from its identification
// header (the first packet, whole): picture size, frame rate, aspect ratio and nominal bit
// rate. Later packets are passed over; the first of them fills the stream.
#pragma once

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Theora : public File__Analyze {
public:
    File_Theora();
    ~File_Theora() override;

protected:
    void ReadElementBody() override;

private:
    void ReadIdentification();
};

File__Analyze* CreateFileTheora();

}  // namespace LumoraLib
