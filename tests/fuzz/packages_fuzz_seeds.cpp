// Seeds of packages_fuzz: one document of each package kind, behind the two bytes of the chunk
// size and the byte that picks its parser.
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_seeds.h"

namespace {

// The first size byte stays 0, so chunk alone sets the size. The target takes the parser number
// modulo 6: a 6 here would quietly run the P2 parser again.
std::vector<uint8_t> Seed(uint8_t chunk, uint8_t parser, const std::string& xml) {
    std::vector<uint8_t> b = {0, chunk, parser};
    // No terminating zero is copied, so the input ends with the last character of the XML.
    b.insert(b.end(), xml.begin(), xml.end());
    return b;
}

// The parser numbers below are indexes into kParsers in packages_fuzz.cpp; reordering that table
// sends these documents to other parsers without a compile error.
void WritePackageSeeds(FuzzSeeds::SeedFolder& folder) {
    // 300 edit units of 1001/30000 s last 10.01 s.
    folder.Write("p2_clip", Seed(255, 0,
                                 "<?xml version=\"1.0\"?><P2Main><ClipContent><GlobalClipID>0A</GlobalClipID>"
                                 "<Duration>300</Duration><EditUnit>1001/30000</EditUnit><EssenceList><Video>"
                                 "<FrameRate>59.94i</FrameRate></Video><Audio/><Audio/></EssenceList><ClipMetadata>"
                                 "<Access><CreationDate>2011-05-06T12:34:56+00:00</CreationDate></Access><Device>"
                                 "<Manufacturer>P</Manufacturer><ModelName>M</ModelName></Device><Shoot><Location>"
                                 "<Longitude>1</Longitude><Latitude>2</Latitude></Location></Shoot><Scenario>"
                                 "<SceneNo.>4</SceneNo.></Scenario><News><Reporter>R</Reporter></News></ClipMetadata>"
                                 "</ClipContent></P2Main>"));
    // Values sit in attributes here, not in element text as in the P2 seed; 1500 frames at 25 per
    // second last 60 s.
    folder.Write("xdcam_clip", Seed(7, 1,
                                    "<?xml version=\"1.0\"?><NonRealTimeMeta><Duration value=\"1500\"/>"
                                    "<LtcChangeTable tcFps=\"25\"/><CreationDate value=\"2012\"/><LastUpdate value=\"2013\"/>"
                                    "<Device manufacturer=\"S\" modelName=\"P\"/></NonRealTimeMeta>"));
    // The second Asset is empty, which covers an asset without a chunk list or path.
    folder.Write("dcp_smpte", Seed(255, 2,
                                   "<?xml version=\"1.0\"?><am:AssetMap xmlns:am=\"x\"><am:Creator>C</am:Creator>"
                                   "<am:AssetList><am:Asset><am:ChunkList><am:Chunk><am:Path>a.mxf</am:Path></am:Chunk>"
                                   "</am:ChunkList></am:Asset><am:Asset/></am:AssetList></am:AssetMap>"));
    // A file is named both on the clip and on its nested frame, while the second clip names none.
    folder.Write("dxw", Seed(31, 3,
                             "<indexFile xmlns=\"urn:digimetrics-xml-wrapper\"><clip file=\"a.dv\" type=\"video\" "
                             "framerate=\"25\"><frame file=\"b.dv\"/></clip><clip type=\"audio\"/></indexFile>"));
    folder.Write("ism", Seed(255, 4,
                             "<smil><body><switch><video src=\"v.ismv\"><param name=\"trackID\" value=\"1\"/></video>"
                             "<audio src=\"a.isma\"/></switch></body></smil>"));
    // A UTF-8 byte order mark and a space precede the root element, and there is no XML
    // declaration.
    folder.Write("sequence_info", Seed(255, 5, "\xEF\xBB\xBF <SEQUENCEINFO><FPS>24</FPS></SEQUENCEINFO>"));
}

const FuzzSeeds::Registration registration("packages_fuzz", WritePackageSeeds);

}  // namespace
