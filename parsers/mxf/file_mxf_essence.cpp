// File_Mxf: the choice of each essence track's sub-parser, from its descriptor (the picture or
// sound coding label, then the essence container label) or from the element key alone.
//
// Stream parsers other than DV are created through the registry by name: a family that has
// no row yet gives an inert parser, so the track keeps what the container knows of it.
#include "parsers/mxf/file_mxf.h"

#include "engine/parser_factory.h"
#include "framework/file_unknown.h"
#include "parsers/audio/file_aes3.h"
#include "parsers/audio/file_channel_grouping.h"
#include "parsers/captions/file_ancillary.h"
#include "parsers/dv/file_dvdif.h"
#include "parsers/packages/referenced_file_set.h"
#include "parsers/video/file_mpegv.h"

namespace LumoraLib {

namespace {

// Bytes 0-6 and byte 8 of a coding label: 06.0E.2B.34.04.01.01.vv.04.
bool IsCodingLabel(const Unsigned128& label) {
    // The shift drops byte 7, the vv of the pattern, so labels that differ in that byte alone are
    // treated alike.
    return (label.hi >> 8) == 0x060E2B34040101ull && LabelByte(label, 8) == 0x04;
}

}  // namespace

// Kind is set before the lookup, so the track is typed even when the inert parser is returned. The
// result is not null, and the caller takes ownership of it.
File__Analyze* File_Mxf::CreateNamedParser(const char16_t* name, MxfEssence& essence, StreamKind kind) {
    essence.Kind = kind;
    ParserRegistryRow row;
    // A row can be found and still have no Create function, and Create itself may return null.
    // Both cases fall through to the inert parser, as an unknown name does.
    if (ParserRegistry::FindByName(WideText(name), row) && row.Create != nullptr) {
        if (File__Analyze* parser = row.Create()) return parser;
    }
    // No parser of that family: an inert one takes the bytes, so the choice is made once.
    return new File__Analyze();
}

// The descriptor's byte order: "Big" exactly, anything else little-endian.
static char DescriptorByteOrder(const MxfDescriptor* descriptor) {
    // A null descriptor gives 'L' as well, so callers can pass on whatever they have.
    return descriptor != nullptr && descriptor->Info("Format_Settings_Endianness") == u"Big" ? 'B' : 'L';
}

// The element flag decides which descriptor values are handed over: true passes the quantization
// bits, false passes the word pair size and the channel count. Byte order and sampling rate go to
// both forms.
File__Analyze* File_Mxf::CreateAes3Parser(MxfEssence& essence, const MxfDescriptor* descriptor, bool element) {
    essence.Kind = Stream_Audio;
    File_Aes3* parser = new File_Aes3();
    parser->ByteOrder = DescriptorByteOrder(descriptor);
    parser->FromMxfAudioElement = element;
    // ChooseParserByKey may have no descriptor to pass. The parser then keeps its own defaults for
    // all the container values, with byte order 'L'.
    if (descriptor == nullptr) return parser;
    if (descriptor->HasInfo("SamplingRate")) parser->ContainerSampleRate = descriptor->Info("SamplingRate").ParseUInt32();
    if (element) {
        if (descriptor->QuantizationBits != kMxfUnset32) parser->ContainerQuantizationBits = descriptor->QuantizationBits;
    } else {
        // 0xFFFF marks a BlockAlign that was not given, so it must not be passed on as a size.
        if (descriptor->BlockAlign != 0xFFFF) parser->WordPairSize = descriptor->BlockAlign;
        if (descriptor->HasInfo("Channel(s)")) parser->ContainerChannelCount = descriptor->Info("Channel(s)").ParseUInt32();
    }
    return parser;
}

// Two mono tracks with consecutive element numbers are the two channels of one AES3 pair.
File__Analyze* File_Mxf::CreateChannelGroupingParser(MxfEssence& essence, const MxfDescriptor* descriptor) {
    // The low 32 bits of the key are bytes 12 to 15, so subtracting 1 from trackNumber lowers the
    // element number in byte 15. That is how the second half of a pair finds the first in
    // Essences.
    essence.Kind = Stream_Audio;
    const uint32_t trackNumber = static_cast<uint32_t>(CurrentKey.lo);
    const uint8_t number = LabelByte(CurrentKey, 15);
    const uint8_t base = ElementNumbersFromOne ? 1 : 0;
    File_ChannelGrouping* parser = nullptr;
    // Parity is counted from the first number in use. With base 1, element 3 gives (3 - 1) % 2 = 0
    // and opens a pair, while element 4 gives 1 and looks for element 3. Number 0 with base 1
    // fails the first test, which also keeps the subtraction from going negative.
    if (number >= base && ((number - base) % 2) == 0) {
        parser = new File_ChannelGrouping();
        parser->ChannelPosition = 0;
        if (descriptor != nullptr && descriptor->HasInfo("SamplingRate")) {
            parser->SamplingRate = descriptor->Info("SamplingRate").ParseUInt32();
        }
        // The partner track tests this flag before it looks at this track's parser, so a pair
        // cannot form without it.
        essence.ChannelGroupingDone = true;
    } else {
        // The zero test stops trackNumber - 1 from wrapping to 0xFFFFFFFF.
        auto previous = trackNumber != 0 ? Essences.find(trackNumber - 1) : Essences.end();
        File_ChannelGrouping* first = previous != Essences.end() && previous->second.ChannelGroupingDone
                                          ? dynamic_cast<File_ChannelGrouping*>(previous->second.Parser.get())
                                          : nullptr;
        // Without a first half that already has its Shared state, the track is parsed alone as
        // AES3. The test comes before the new parser is allocated, so nothing has to be freed on
        // this path.
        if (first == nullptr || !first->Shared) return CreateAes3Parser(essence, descriptor, false);
        parser = new File_ChannelGrouping();
        parser->ChannelPosition = 1;
        // Both halves must use the same Shared state, since it is what joins the two channels into
        // one pair.
        parser->Shared = first->Shared;
        parser->SourceStreamId = trackNumber - 1;
    }
    parser->ChannelTotal = 2;
    parser->ByteOrder = DescriptorByteOrder(descriptor);
    if (descriptor != nullptr && descriptor->BlockAlign != 0xFFFF) {
        // A BlockAlign of up to 4 is taken as the size of one sample, and a larger one as covering
        // two: 3 stays 3, and 6 becomes 3.
        parser->SampleSize = descriptor->BlockAlign <= 4 ? descriptor->BlockAlign : descriptor->BlockAlign / 2;
    }
    return parser;
}

// For formats that are named but not decoded: the nested parser is started, given one stream, and
// that stream 0 gets the format text. Unlike CreateNamedParser, this does not go through the
// registry.
File__Analyze* File_Mxf::CreateRawParser(MxfEssence& essence, StreamKind kind, const char16_t* format) {
    essence.Kind = kind;
    File_Unknown* parser = new File_Unknown();
    StartSubParser(parser, TotalFileSize);
    parser->AddStream(kind);
    parser->FillFieldByName(kind, 0, "Format", WideText(format));
    return parser;
}

File__Analyze* File_Mxf::CreateDvParser(MxfEssence& essence) {
    essence.Kind = Stream_Video;
    essence.Streamed = true;
    return CreateFileDvDif();
}

// Gives each MPEG video parser access to the one ancillary parser that TakeSharedAncillaryParser
// later hands to a data track. The two functions can be called in either order.
File__Analyze* File_Mxf::CreateMpegVideoParser(MxfEssence& essence) {
    File__Analyze* parser = CreateNamedParser(u"Mpegv", essence, Stream_Video);
    // The cast fails when the registry gave the inert parser. The track then gets no ancillary
    // slot, and essence.MpegVideo is left unchanged.
    if (auto* mpegv = dynamic_cast<File_Mpegv*>(parser)) {
        if (SharedAncillaryParser == nullptr) {
            // SharedAncillaryHeld owns the parser until a data track claims it, while
            // SharedAncillaryParser is a plain pointer to the same object. If a data track came
            // first, that pointer is already set and this block is skipped.
            SharedAncillaryHeld = std::make_unique<File_Ancillary>();
            SharedAncillaryParser = SharedAncillaryHeld.get();
        }
        // The slot is the address of the member pointer, not a copy of it, so this File_Mxf must
        // outlive the video parser's use of it.
        mpegv->AncillarySlot = &SharedAncillaryParser;
        essence.MpegVideo = mpegv;
    }
    return parser;
}

// The first caller gets the shared parser and becomes its owner; later callers each get a separate
// new one, so no two tracks own the same object.
File__Analyze* File_Mxf::TakeSharedAncillaryParser() {
    if (SharedAncillaryParserHandedOver) return new File_Ancillary();
    SharedAncillaryParserHandedOver = true;
    // release() gives up ownership without destroying the parser, so SharedAncillaryParser and the
    // video parsers' slots still point to it.
    if (SharedAncillaryHeld) return SharedAncillaryHeld.release();
    SharedAncillaryParser = new File_Ancillary();
    return SharedAncillaryParser;
}

// Returns nullptr when the labels lead to no choice. A coding label that is present but not listed
// here also ends in nullptr; the container label is tried just when EssenceCompression is not a
// coding label.
File__Analyze* File_Mxf::ChooseParserByDescriptor(MxfEssence& essence, const MxfDescriptor& descriptor) {
    const Unsigned128& label = descriptor.EssenceCompression;
    if (!IsCodingLabel(label)) return ChooseParserByEssenceContainer(essence, descriptor);
    const uint8_t b9 = LabelByte(label, 9), b10 = LabelByte(label, 10), b11 = LabelByte(label, 11),
                  b12 = LabelByte(label, 12), b13 = LabelByte(label, 13), b14 = LabelByte(label, 14);
    // Bytes 9 and 10 split the labels: 01.02 leads to the picture parsers, and 02.02 further down
    // to the sound parsers. The later bytes narrow the choice step by step.
    if (b9 == 0x01 && b10 == 0x02) {
        if (b11 == 0x01 && b12 == 0x01) return CreateRawParser(essence, Stream_Video, u"YUV");
        if (b11 == 0x01 && b12 == 0x7F) return CreateRawParser(essence, Stream_Video, u"RV24");
        if (b11 != 0x02) return nullptr;
        switch (b12) {
            case 0x01:
                if ((b13 >= 0x01 && b13 <= 0x04) || b13 == 0x11) return CreateMpegVideoParser(essence);
                if (b13 == 0x20) return CreateNamedParser(u"Mpeg4v", essence, Stream_Video);
                // 0x31: H.264 by profile (what ffmpeg writes), 0x32: AVC Intra.
                if (b13 == 0x31 || b13 == 0x32) return CreateNamedParser(u"Avc", essence, Stream_Video);
                return nullptr;
            case 0x02: return CreateDvParser(essence);
            case 0x03: return b13 == 0x01 ? CreateNamedParser(u"Jpeg", essence, Stream_Video) : nullptr;
            case 0x71: return CreateNamedParser(u"Vc3", essence, Stream_Video);
            default: return nullptr;
        }
    }
    if (b9 == 0x02 && b10 == 0x02) {
        if (b11 == 0x01) return CreateAes3Parser(essence, &descriptor, false);
        if (b11 != 0x02 || b12 != 0x03) return nullptr;
        if (b13 == 0x01 && b14 == 0x01) {
            // The A-law coding value is overridden when bytes 12 and 13 of the container label are
            // 02.06. Those tracks go to the AES3 parser, and the others are described as raw
            // "Alaw".
            if (LabelByte(descriptor.EssenceContainer, 12) == 0x02 && LabelByte(descriptor.EssenceContainer, 13) == 0x06) {
                return CreateAes3Parser(essence, &descriptor, false);
            }
            return CreateRawParser(essence, Stream_Audio, u"Alaw");
        }
        if (b13 == 0x01 && b14 == 0x10) return CreateAes3Parser(essence, &descriptor, false);
        if (b13 == 0x02 && b14 == 0x01) return CreateNamedParser(u"Ac3", essence, Stream_Audio);
        if (b13 == 0x02 && b14 >= 0x04 && b14 <= 0x06) return CreateNamedParser(u"Mpega", essence, Stream_Audio);
        // This may still end in an AES3 parser, when the track is the second of a pair and its
        // first half cannot be used.
        if (b13 == 0x02 && b14 == 0x1C) return CreateChannelGroupingParser(essence, &descriptor);
        if (b13 == 0x03 && b14 == 0x01) return CreateNamedParser(u"Aac", essence, Stream_Audio);
        if (b13 == 0x04 && b14 >= 0x01 && b14 <= 0x08) return CreateNamedParser(u"Aac", essence, Stream_Audio);
    }
    return nullptr;
}

File__Analyze* File_Mxf::ChooseParserByEssenceContainer(MxfEssence& essence, const MxfDescriptor& descriptor) {
    // The low half of the label holds bytes 8 to 15, and the shift drops bytes 14 and 15. For
    // example, 0D.01.03.01.02.06.01.00 becomes 0x0D0103010206, so variants that differ in the last
    // two bytes share a case.
    const uint64_t bytes8to13 = descriptor.EssenceContainer.lo >> 16;
    switch (bytes8to13) {
        case 0x0D0103010201ull:
            // This container label serves both picture and sound, so the descriptor's Kind has to
            // decide.
            if (descriptor.Kind == Stream_Video) return CreateMpegVideoParser(essence);
            if (descriptor.Kind == Stream_Audio) return CreateAes3Parser(essence, &descriptor, true);
            return nullptr;
        case 0x0D0103010205ull: return CreateRawParser(essence, Stream_Video, u"YUV");
        case 0x0D0103010206ull:
            // A single channel may be half of an AES3 pair and goes to the grouping parser; any
            // other count is parsed directly.
            return descriptor.ChannelCount == 1 ? CreateChannelGroupingParser(essence, &descriptor)
                                                : CreateAes3Parser(essence, &descriptor, false);
        case 0x0D010301020Aull: return CreateRawParser(essence, Stream_Audio, u"Alaw");
        case 0x0D010301020Cull: return CreateNamedParser(u"Jpeg", essence, Stream_Video);
        case 0x0D0103010211ull: return CreateNamedParser(u"Vc3", essence, Stream_Video);
        case 0x0D0103010210ull:  // AVC byte stream (ffmpeg's)
        case 0x0D0103010216ull: return CreateNamedParser(u"Avc", essence, Stream_Video);
        case 0x0E0403010206ull: return CreateNamedParser(u"Vc3", essence, Stream_Video);
        default: return nullptr;
    }
}

// Works from the element key: bytes 8 to 11 select the family, byte 12 the item, byte 14 the type
// and byte 15 the number. Byte 13 is not tested. The descriptor may be null and is passed on to
// the AES3 parser alone.
void File_Mxf::ChooseParserByKey(MxfEssence& essence, const MxfDescriptor* descriptor) {
    const uint32_t k = static_cast<uint32_t>(CurrentKey.lo >> 32);
    const uint8_t item = LabelByte(CurrentKey, 12), type = LabelByte(CurrentKey, 14),
                  number = LabelByte(CurrentKey, 15);
    auto wrap = [&essence](const char16_t* text) { essence.Infos["Format_Settings_Wrapping"] = text; };
    File__Analyze* parser = nullptr;
    if (k == 0x0D010301u) {
        switch (item) {
            case 0x05:
                // Kind and StreamPos are set before the type is tested, so a track of unknown type
                // is still typed and placed although it ends up with the inert parser.
                essence.Kind = Stream_Video;
                essence.StreamPos = number;
                if (type == 0x01) parser = CreateMpegVideoParser(essence);
                break;
            case 0x06:
                essence.Kind = Stream_Audio;
                essence.StreamPos = number;
                if (type == 0x10) parser = CreateAes3Parser(essence, descriptor, true);
                break;
            case 0x14:
                // The element's content is itself parsed as MXF, by a nested instance. Kind is
                // left as it was.
                if (type == 0x01) parser = new File_Mxf();
                break;
            case 0x15:
                essence.Kind = Stream_Video;
                essence.StreamPos = number;
                if (type == 0x01) parser = CreateRawParser(essence, Stream_Video, u"RV24");
                else if (type == 0x02) parser = CreateRawParser(essence, Stream_Video, u"YUV");
                else if (type >= 0x05 && type <= 0x07) {
                    parser = CreateMpegVideoParser(essence);
                    // The three types share one parser and differ in the wrapping text: 0x05 gives
                    // "Frame", 0x06 "Clip" and 0x07 "Custom".
                    wrap(type == 0x05 ? u"Frame" : type == 0x06 ? u"Clip" : u"Custom");
                } else if (type == 0x08) parser = CreateNamedParser(u"Jpeg", essence, Stream_Video);
                else if (type == 0x0D) parser = CreateNamedParser(u"Vc3", essence, Stream_Video);
                break;
            case 0x16:
                essence.Kind = Stream_Audio;
                essence.StreamPos = number;
                if (type >= 0x01 && type <= 0x04) parser = CreateAes3Parser(essence, descriptor, false);
                else if (type == 0x05) parser = CreateNamedParser(u"Mpega", essence, Stream_Audio);
                else if (type >= 0x08 && type <= 0x0A) {
                    parser = CreateRawParser(essence, Stream_Audio, u"Alaw");
                    wrap(type == 0x08 ? u"Frame" : type == 0x09 ? u"Clip" : u"Custom");
                }
                break;
            case 0x17:
                // Ancillary data packets (captions, AFD); the other data elements have no
                // parser and are looked at again with each element.
                if (type == 0x02) parser = TakeSharedAncillaryParser();
                // Returning here skips the reset at the end, so essence.Parser stays as it was.
                // Other types without a parser, such as 0x03, break instead and get the inert one.
                if (type >= 0x08 && type <= 0x0A) return;
                break;
            case 0x18:
                essence.Kind = Stream_Video;
                essence.StreamPos = number;
                if (type == 0x01 || type == 0x02) parser = CreateDvParser(essence);
                break;
            default: break;
        }
    } else if (k == 0x0E040301u && item == 0x15) {
        essence.Kind = Stream_Video;
        essence.StreamPos = number;
        if (type >= 0x05 && type <= 0x07) {
            parser = CreateNamedParser(u"Vc3", essence, Stream_Video);
            wrap(type == 0x05 ? u"Frame" : type == 0x06 ? u"Clip" : u"Custom");
        }
    }
    // Every path that reaches this point leaves a parser in place, inert if nothing matched.
    if (parser == nullptr) parser = new File__Analyze();
    // The essence takes ownership here, and a parser it held before is destroyed.
    essence.Parser.reset(parser);
}

// ---- Locators ----

void File_Mxf::PruneLocators() {
    if (Locators.size() == 1) {
        Locators.clear();
        return;
    }
    for (auto it = Locators.begin(); it != Locators.end();) {
        bool listed = false;
        for (const auto& [uid, descriptor] : Descriptors) {
            // The running "or" keeps listed true once any descriptor refers to this locator,
            // whatever the later references are.
            for (const Unsigned128& ref : descriptor.Locators) listed = listed || ref == it->first;
        }
        // erase() invalidates the iterator and returns the next one, so the loop header must not
        // advance it.
        it = listed ? std::next(it) : Locators.erase(it);
    }
}

namespace {

// "scheme://...": a URL, described and never fetched.
bool IsUrl(const WideText& name) {
    // A scheme starts with a letter, so an empty name or one that begins with a digit, slash or
    // dot is a file name.
    if (name.empty() || !((name[0] >= u'A' && name[0] <= u'Z') || (name[0] >= u'a' && name[0] <= u'z'))) return false;
    for (size_t k = 1; k < name.size(); ++k) {
        const char16_t c = name[k];
        if (c == u':') return name.compare(k, 3, u"://") == 0;
        const bool ok = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' ||
                        c == u'.' || c == u'-';
        // A slash or any other character outside the scheme set, met before a colon, settles it as
        // a file name, as in "media/a.mxf".
        if (!ok) return false;
    }
    return false;
}

}  // namespace

// External essence named by network locators: each is parsed by a nested engine instance
// into the stream its descriptor gave (the set opens only regular files beside this one).
// URLs are described as the stream's "Source" and never fetched.
void File_Mxf::ParseLocatedEssences() {
    // Pruning comes first so that locators no descriptor refers to are not opened. ReferencedFiles
    // then doubles as the "already done" mark: once it exists, a later call returns without
    // parsing again.
    PruneLocators();
    if (Locators.empty() || ReferencedFiles) return;
    ReferencedFiles = std::make_unique<ReferencedFileSet>(this, PerFileConfig, TotalFileSize);
    for (const auto& [uid, locator] : Locators) {
        // A locator needs a name, a stream kind and a stream position to be of use, since the
        // result is written into that existing stream.
        if (locator.IsTextLocator || locator.EssenceLocator.empty() || locator.Kind == Stream_None ||
            locator.StreamPos == kMxfUnset64) {
            continue;
        }
        // Without a file of our own (input fed from memory) there is no folder to look in.
        if (IsUrl(locator.EssenceLocator) || InputFileName.empty()) {
            FillFieldByName(locator.Kind, locator.StreamPos, "Source", locator.EssenceLocator);
            continue;
        }
        ReferencedFile file;
        file.FileNames.push_back(locator.EssenceLocator);
        file.Kind = locator.Kind;
        file.StreamPos = locator.StreamPos;
        // The ID already filled for the stream is passed along with the file.
        file.StreamId = GetFieldByName(locator.Kind, locator.StreamPos, "ID");
        if (locator.Kind == Stream_Video) {
            // The locator holds no frame rate, so it is taken from the descriptor that refers to
            // it. If several do, the last one in map order wins.
            for (const auto& [duid, descriptor] : Descriptors) {
                for (const Unsigned128& ref : descriptor.Locators) {
                    if (ref == uid) file.FrameRate = descriptor.SampleRate;
                }
            }
        }
        ReferencedFiles->Append(file);
    }
    // Parsing starts after every file has been appended, so the set is complete by then.
    ReferencedFiles->ParseRemainingFiles();
}

}  // namespace LumoraLib
