// File_Mxf: the item handlers of the header metadata sets (structural sets and descriptors),
// of the index table segments and of the system scheme and private sets.
//
// Each handler gets the bytes of one item (never more: an item of the wrong size gives
// short reads, and nothing of a short read is stored) and writes into the record at
// CurrentInstanceUID of its map; items met before the set's InstanceUID land under the zero
// key and are moved when it comes.
#include "parsers/mxf/file_mxf.h"

namespace LumoraLib {

namespace {

// A batch of 16-byte references (u32 count, u32 item length, the items), appended.
void ReadUidBatch(MxfByteReader& r, std::vector<Unsigned128>& out) {
    uint32_t count = r.U32();
    const uint32_t length = r.U32();
    if (!r.Intact || length < 16) return;
    while (count-- != 0 && r.Has(length)) {
        MxfByteReader item;
        item.Data = r.Take(length);
        item.Left = length;
        const Unsigned128 uid = item.UL();
        if (item.Intact) out.push_back(uid);
    }
}

MxfUmid ReadUmid(MxfByteReader& r) {
    MxfUmid umid;
    umid.First = r.UL();
    umid.Second = r.UL();
    return umid;
}

// Moves the record under the zero key (items read before the InstanceUID) to the new key.
template <class Record>
void MoveZeroRecord(std::map<Unsigned128, Record>& map, const Unsigned128& uid) {
    auto zero = map.find(Unsigned128());
    if (zero == map.end()) return;
    map[uid] = std::move(zero->second);
    map.erase(Unsigned128());
}

void MoveZeroComponent(std::map<Unsigned128, MxfComponent>& map, const Unsigned128& uid) {
    auto zero = map.find(Unsigned128());
    if (zero == map.end()) return;
    const MxfComponent moved = std::move(zero->second);
    map.erase(zero);
    MxfComponent& target = map[uid];
    if (moved.Duration != kMxfUnset64) target.Duration = moved.Duration;
    if (!moved.SourcePackageID.IsZero()) target.SourcePackageID = moved.SourcePackageID;
    if (moved.SourceTrackID != kMxfUnset32) target.SourceTrackID = moved.SourceTrackID;
    if (!moved.StructuralComponents.empty()) target.StructuralComponents = moved.StructuralComponents;
}

const char* const kProfileNames[8] = {"", "High", "Spatial Scalable", "SNR Scalable", "Main", "Simple", "6", "7"};
const char* const kLevelNames[16] = {"",  "1", "2", "3",  "High", "4",  "High 1440", "5",
                                     "Main", "6", "Low", "7", "8", "9", "10", "11"};

}  // namespace

void MxfDescriptor::FillChromaSubsampling() {
    if (SubsamplingHorizontal == kMxfUnset32 || SubsamplingVertical == kMxfUnset32) return;
    const uint32_t h = SubsamplingHorizontal, v = SubsamplingVertical;
    const char16_t* text = nullptr;
    switch (h) {
        case 1: text = v == 1 ? u"4:4:4" : u""; break;
        case 2: text = v == 1 ? u"4:2:2" : v == 2 ? u"4:2:0" : u""; break;
        case 4: text = v == 1 ? u"4:1:1" : u""; break;
        default: return;
    }
    Infos["ChromaSubsampling"] = text;
}

void File_Mxf::ReadInstanceUID(MxfByteReader& r) {
    const Unsigned128 uid = r.UL();
    if (!r.Intact) return;
    CurrentInstanceUID = uid;
    // A zero InstanceUID names the records of sets met before their InstanceUID: moving
    // onto it would drop them.
    if (uid == Unsigned128()) return;
    MoveZeroRecord(Prefaces, uid);
    MoveZeroRecord(Identifications, uid);
    MoveZeroRecord(ContentStorages, uid);
    MoveZeroRecord(Packages, uid);
    MoveZeroRecord(Tracks, uid);
    MoveZeroRecord(Descriptors, uid);
    MoveZeroRecord(Locators, uid);
    MoveZeroComponent(Components, uid);
}

// ---- Structural sets ----

void File_Mxf::ReadPrefaceItem(MxfByteReader& r) {
    switch (LocalTag) {
        case 0x3B02: {
            const uint16_t year = r.U16();
            const uint8_t month = r.U8(), day = r.U8(), hour = r.U8(), minute = r.U8(), second = r.U8(),
                          quarter = r.U8();
            // A writer that did not know the date leaves all zeros: that is no date.
            if (r.Intact && (year != 0 || month != 0 || day != 0)) {
                FillFieldByName(Stream_General, 0, "Encoded_Date",
                                MxfTimestampText(year, month, day, hour, minute, second, quarter), true);
            }
            break;
        }
        case 0x3B03: {
            const Unsigned128 uid = r.UL();
            if (r.Intact) Prefaces[CurrentPrefaceUID].ContentStorage = uid;
            break;
        }
        case 0x3B06: {
            std::vector<Unsigned128> list;
            ReadUidBatch(r, list);
            auto& target = Prefaces[CurrentPrefaceUID].Identifications;
            target.insert(target.end(), list.begin(), list.end());
            break;
        }
        case 0x3B08: {
            const Unsigned128 uid = r.UL();
            if (r.Intact) Prefaces[CurrentPrefaceUID].PrimaryPackage = uid;
            break;
        }
        case 0x3B09: OperationalPattern = r.UL(); break;
        case 0x3C0A:
            ReadInstanceUID(r);
            if (r.Intact) CurrentPrefaceUID = CurrentInstanceUID;
            break;
        default: break;
    }
}

void File_Mxf::ReadIdentificationItem(MxfByteReader& r) {
    switch (LocalTag) {
        case 0x3C01: {
            WideText t = r.Utf16(LocalLength);
            if (r.Intact) Identifications[CurrentInstanceUID].CompanyName = t;
            break;
        }
        case 0x3C02: {
            WideText t = r.Utf16(LocalLength);
            if (r.Intact) Identifications[CurrentInstanceUID].ProductName = t;
            break;
        }
        case 0x3C03: {
            uint16_t parts[5];
            for (uint16_t& part : parts) part = r.U16();
            if (r.Intact) {
                WideText t;
                for (int k = 0; k < 5; ++k) {
                    if (k != 0) t += u'.';
                    t += WoxLib::FormatUInt16(parts[k]);
                }
                Identifications[CurrentInstanceUID].ProductVersion = t;
            }
            break;
        }
        case 0x3C04: {
            WideText t = r.Utf16(LocalLength);
            if (r.Intact) Identifications[CurrentInstanceUID].VersionString = t;
            break;
        }
        case 0x3C0A: ReadInstanceUID(r); break;
        default: break;
    }
}

void File_Mxf::ReadContentStorageItem(MxfByteReader& r) {
    if (LocalTag == 0x1901) {
        std::vector<Unsigned128> list;
        ReadUidBatch(r, list);
        auto& target = ContentStorages[CurrentInstanceUID].Packages;
        target.insert(target.end(), list.begin(), list.end());
    } else if (LocalTag == 0x3C0A) {
        ReadInstanceUID(r);
    }
}

void File_Mxf::ReadEssenceContainerDataItem(MxfByteReader& r) {
    if (LocalTag == 0x3C0A) ReadInstanceUID(r);
}

void File_Mxf::ReadPackageItem(MxfByteReader& r) {
    switch (LocalTag) {
        case 0x4401: {
            const MxfUmid umid = ReadUmid(r);
            if (r.Intact) Packages[CurrentInstanceUID].PackageUID = umid;
            break;
        }
        case 0x4403: {
            std::vector<Unsigned128> list;
            ReadUidBatch(r, list);
            auto& target = Packages[CurrentInstanceUID].Tracks;
            target.insert(target.end(), list.begin(), list.end());
            break;
        }
        case 0x3C0A: ReadInstanceUID(r); break;
        default: break;
    }
}

void File_Mxf::ReadSourcePackageItem(MxfByteReader& r) {
    if (LocalTag == 0x4701) {
        const Unsigned128 uid = r.UL();
        if (r.Intact) Packages[CurrentInstanceUID].Descriptor = uid;
    } else {
        ReadPackageItem(r);
    }
    Packages[CurrentInstanceUID].IsSourcePackage = true;
}

void File_Mxf::ReadTrackItem(MxfByteReader& r) {
    switch (LocalTag) {
        case 0x4801: {
            const uint32_t id = r.U32();
            MxfTrack& track = Tracks[CurrentInstanceUID];
            if (r.Intact && track.TrackID == kMxfUnset32) track.TrackID = id;
            break;
        }
        case 0x4802: {
            WideText t = r.Utf16(LocalLength);
            if (r.Intact) Tracks[CurrentInstanceUID].TrackName = t;
            break;
        }
        case 0x4803: {
            const Unsigned128 uid = r.UL();
            if (r.Intact) Tracks[CurrentInstanceUID].Sequence = uid;
            break;
        }
        case 0x4804: {
            const uint32_t number = r.U32();
            if (r.Intact) {
                Tracks[CurrentInstanceUID].TrackNumber = number;
                HasTrackNumbers = true;
            }
            break;
        }
        case 0x3C0A: ReadInstanceUID(r); break;
        default: break;
    }
}

void File_Mxf::ReadEventTrackItem(MxfByteReader& r) {
    if (LocalTag == 0x4901 || LocalTag == 0x4902) return;
    ReadTrackItem(r);
}

void File_Mxf::ReadTimelineTrackItem(MxfByteReader& r) {
    if (LocalTag == 0x4B01) {
        const double rate = r.Rational();
        if (r.Intact) Tracks[CurrentInstanceUID].EditRate = rate;
    } else if (LocalTag != 0x4B02) {
        ReadTrackItem(r);
    }
}

void File_Mxf::ReadComponentItem(MxfByteReader& r) {
    if (LocalTag == 0x0202) {
        const uint64_t duration = r.U64();
        if (r.Intact && duration != kMxfUnset64) Components[CurrentInstanceUID].Duration = duration;
    } else if (LocalTag == 0x3C0A) {
        ReadInstanceUID(r);
    }
}

void File_Mxf::ReadSequenceItem(MxfByteReader& r) {
    if (LocalTag == 0x1001) {
        std::vector<Unsigned128> list;
        ReadUidBatch(r, list);
        auto& target = Components[CurrentInstanceUID].StructuralComponents;
        target.insert(target.end(), list.begin(), list.end());
    } else {
        ReadComponentItem(r);
    }
}

void File_Mxf::ReadSourceClipItem(MxfByteReader& r) {
    switch (LocalTag) {
        case 0x1101: {
            const MxfUmid umid = ReadUmid(r);
            if (r.Intact) Components[CurrentInstanceUID].SourcePackageID = umid;
            break;
        }
        case 0x1102: {
            const uint32_t id = r.U32();
            MxfComponent& component = Components[CurrentInstanceUID];
            if (r.Intact && component.SourceTrackID == kMxfUnset32) component.SourceTrackID = id;
            break;
        }
        case 0x1201: break;
        default: ReadComponentItem(r); break;
    }
}

void File_Mxf::ReadTimecodeComponentItem(MxfByteReader& r) {
    if (ItemIndexInSet == 0) {
        TimecodeStart = kMxfUnset64;
        TimecodeRoundedBase = 0;
        TimecodeDropFrame = false;
        TimecodeStartSeconds = 0;
    }
    auto seconds = [this]() {
        TimecodeStartSeconds = static_cast<double>(TimecodeStart) / TimecodeRoundedBase;
        if (TimecodeDropFrame) TimecodeStartSeconds = TimecodeStartSeconds * 1001 / 1000;
    };
    switch (LocalTag) {
        case 0x1501: {
            const uint64_t start = r.U64();
            if (r.Intact && start != kMxfUnset64) {
                TimecodeStart = start;
                if (TimecodeRoundedBase != 0) seconds();
            }
            break;
        }
        case 0x1502: {
            const uint16_t base = r.U16();
            if (r.Intact && base != 0 && base != 0xFFFF) {
                TimecodeRoundedBase = base;
                if (TimecodeStart != kMxfUnset64) seconds();
            }
            break;
        }
        case 0x1503: {
            const uint8_t drop = r.U8();
            if (r.Intact && drop != 0 && drop != 0xFF) {
                if (!TimecodeDropFrame && TimecodeStartSeconds != 0) TimecodeStartSeconds = TimecodeStartSeconds * 1001 / 1000;
                TimecodeDropFrame = true;
            }
            break;
        }
        default: ReadComponentItem(r); break;
    }
}

void File_Mxf::ReadDmSegmentItem(MxfByteReader& r) {
    if (LocalTag != 0x6101) ReadComponentItem(r);
}

void File_Mxf::ReadNetworkLocatorItem(MxfByteReader& r) {
    if (LocalTag == 0x4001) {
        WideText t = r.Utf16(LocalLength);
        if (r.Intact) Locators[CurrentInstanceUID].EssenceLocator = t;
    } else if (LocalTag == 0x3C0A) {
        ReadInstanceUID(r);
    }
}

void File_Mxf::ReadTextLocatorItem(MxfByteReader& r) {
    if (LocalTag == 0x4101) {
        WideText t = r.Utf16(LocalLength);
        if (r.Intact) {
            MxfLocator& locator = Locators[CurrentInstanceUID];
            locator.EssenceLocator = t;
            locator.IsTextLocator = true;
        }
    } else if (LocalTag == 0x3C0A) {
        ReadInstanceUID(r);
    }
}

// ---- Descriptors ----

void File_Mxf::ReadDescriptorItem(MxfByteReader& r) {
    switch (LocalTag) {
        case 0x2F01: {
            std::vector<Unsigned128> list;
            ReadUidBatch(r, list);
            CurrentDescriptor().Locators = list;
            break;
        }
        case 0x3001: {
            const double rate = r.Rational();
            MxfDescriptor& d = CurrentDescriptor();
            d.SampleRate = rate;
            d.Infos["FrameRate"] = WoxLib::FormatFloat64(rate, 3);
            if (rate != 0 && d.Duration != kMxfUnset64) {
                d.Infos["Duration"] = WoxLib::FormatFloat64(static_cast<double>(d.Duration) / rate * 1000, 0);
            }
            break;
        }
        case 0x3002: {
            const uint64_t duration = r.U64();
            if (r.Intact && duration != 0) {
                MxfDescriptor& d = CurrentDescriptor();
                d.Duration = duration;
                if (d.SampleRate != 0) {
                    d.Infos["Duration"] = WoxLib::FormatFloat64(static_cast<double>(duration) / d.SampleRate * 1000, 0);
                }
            }
            break;
        }
        case 0x3004: {
            const Unsigned128 ul = r.UL();
            if (r.Intact) {
                MxfDescriptor& d = CurrentDescriptor();
                d.EssenceContainer = ul;
                d.Infos["Format_Settings_Wrapping"] =
                    WideText::FromUtf8(NameEssenceWrapping(LabelByte(ul, 13), LabelByte(ul, 14), LabelByte(ul, 15)));
            }
            break;
        }
        case 0x3006: {
            const uint32_t id = r.U32();
            MxfDescriptor& d = CurrentDescriptor();
            if (r.Intact && d.LinkedTrackID == kMxfUnset32) d.LinkedTrackID = id;
            break;
        }
        case 0x3C0A: ReadInstanceUID(r); break;
        default: break;
    }
}

void File_Mxf::ReadPictureDescriptorItem(MxfByteReader& r) {
    if (LocalTag >= 0x3201 && LocalTag <= 0x3218) {
        MxfDescriptor& d = CurrentDescriptor();
        const bool interlaced = d.Info("ScanType") == u"Interlaced";
        const uint32_t factor = interlaced ? 2 : 1;
        switch (LocalTag) {
            case 0x3201: {
                const Unsigned128 ul = r.UL();
                if (r.Intact) {
                    d.EssenceCompression = ul;
                    d.Kind = Stream_Video;
                    d.Infos["Format"] = WideText::FromUtf8(NameEssenceCompression(ul));
                    d.Infos["Format_Version"] = WideText::FromUtf8(NameEssenceCompressionVersion(ul));
                }
                break;
            }
            case 0x3202: {
                const uint32_t v = r.U32();
                if (r.Intact && d.Height == kMxfUnset32) d.Height = v * factor;
                break;
            }
            case 0x3203: {
                const uint32_t v = r.U32();
                if (r.Intact && d.Width == kMxfUnset32) d.Width = v;
                break;
            }
            case 0x3204: {
                const uint32_t v = r.U32();
                if (r.Intact) d.Height = v * factor;
                break;
            }
            case 0x3205: {
                const uint32_t v = r.U32();
                if (r.Intact) d.Width = v;
                break;
            }
            case 0x3208: {
                const uint32_t v = r.U32();
                if (r.Intact) d.Height_Display = v * factor;
                break;
            }
            case 0x3209: {
                const uint32_t v = r.U32();
                if (r.Intact) d.Width_Display = v;
                break;
            }
            case 0x320A: {
                const uint32_t v = r.U32();
                if (r.Intact) d.Width_Display_Offset = v;
                break;
            }
            case 0x320B: {
                const uint32_t v = r.U32();
                if (r.Intact) d.Height_Display_Offset = v * factor;
                break;
            }
            case 0x320C: {
                const uint8_t layout = r.U8();
                if (!r.Intact) break;
                const bool fields = layout == 1 || layout == 4 || layout == 255;
                if (layout != 0 && !d.HasInfo("ScanType") && fields) {
                    for (uint32_t* h : {&d.Height, &d.Height_Display, &d.Height_Display_Offset}) {
                        if (*h != kMxfUnset32) *h *= 2;
                    }
                }
                d.Infos["ScanType"] = fields ? u"Interlaced" : u"Progressive";
                break;
            }
            case 0x320E: {
                const double ratio = r.Rational();
                if (r.Intact && ratio != 0) {
                    d.DisplayAspectRatio = ratio;
                    d.Infos["DisplayAspectRatio"] = WoxLib::FormatFloat64(ratio, 3);
                }
                break;
            }
            case 0x3218: {
                const uint8_t afd = r.U8();
                if (r.Intact) d.ActiveFormat = afd;
                break;
            }
            default: break;
        }
    } else {
        ReadDescriptorItem(r);
    }
    MxfDescriptor& d = CurrentDescriptor();
    if (d.Kind == Stream_None) {
        d.Kind = Stream_Video;
        CountPendingStream();
    }
}

void File_Mxf::ReadCdciDescriptorItem(MxfByteReader& r) {
    switch (LocalTag) {
        case 0x3301: {
            const uint32_t depth = r.U32();
            if (r.Intact && depth != 0) CurrentDescriptor().Infos["BitDepth"] = WoxLib::FormatUInt32(depth);
            break;
        }
        case 0x3302:
        case 0x3308: {
            const uint32_t v = r.U32();
            if (r.Intact) {
                MxfDescriptor& d = CurrentDescriptor();
                (LocalTag == 0x3302 ? d.SubsamplingHorizontal : d.SubsamplingVertical) = v;
                d.FillChromaSubsampling();
            }
            break;
        }
        case 0x3303: case 0x330B: case 0x3304: case 0x3305: case 0x3306: case 0x3309: case 0x3307: break;
        default: ReadPictureDescriptorItem(r); break;
    }
    MxfDescriptor& d = CurrentDescriptor();
    auto it = d.Infos.find("ColorSpace");
    if (it == d.Infos.end() || it->second.empty()) d.Infos["ColorSpace"] = u"YUV";
}

void File_Mxf::ReadRgbaDescriptorItem(MxfByteReader& r) {
    if (LocalTag < 0x3401 || LocalTag > 0x3409 || LocalTag == 0x3402) ReadPictureDescriptorItem(r);
    MxfDescriptor& d = CurrentDescriptor();
    auto it = d.Infos.find("ColorSpace");
    if (it == d.Infos.end() || it->second.empty()) d.Infos["ColorSpace"] = u"RGB";
}

void File_Mxf::ReadMpegVideoDescriptorItem(MxfByteReader& r) {
    auto entry = Primer.find(LocalTag);
    if (entry == Primer.end()) {
        ReadCdciDescriptorItem(r);
        return;
    }
    const Unsigned128& ul = entry->second;
    if (ul.hi != 0x060E2B3401010105ull || (ul.lo & 0xFFFFFFFFFF00FFFFull) != 0x0401060201000000ull) return;
    MxfDescriptor& d = CurrentDescriptor();
    switch (LabelByte(ul, 13)) {
        case 0x04: {
            const uint8_t type = r.U8();
            if (!r.Intact) break;
            if (type == 2 && !d.HasInfo("ScanType")) {
                for (uint32_t* h : {&d.Height, &d.Height_Display, &d.Height_Display_Offset}) {
                    if (*h != kMxfUnset32) *h *= 2;
                }
            }
            d.Infos["ScanType"] = type == 1 ? u"Progressive" : type == 2 ? u"Interlaced" : u"";
            break;
        }
        case 0x09: {
            const uint16_t count = r.U16();
            if (r.Intact) d.HasBPictures = count != 0;
            break;
        }
        case 0x0A: {
            const uint8_t value = r.U8();
            const uint8_t profile = (value >> 4) & 0x7, level = value & 0xF;
            if (r.Intact && profile != 0 && level != 0) {
                d.Infos["Format_Profile"] =
                    WideText::FromUtf8(std::string(kProfileNames[profile]) + "@" + kLevelNames[level]);
            }
            break;
        }
        case 0x0B: {
            const uint32_t rate = r.U32();
            if (r.Intact) d.Infos["BitRate"] = WoxLib::FormatUInt32(rate);
            break;
        }
        default: break;
    }
}

void File_Mxf::ReadSoundDescriptorItem(MxfByteReader& r) {
    switch (LocalTag) {
        case 0x3D01: {
            const uint32_t bits = r.U32();
            if (r.Intact && bits != 0) {
                MxfDescriptor& d = CurrentDescriptor();
                d.QuantizationBits = bits;
                d.Infos["BitDepth"] = WoxLib::FormatUInt32(bits);
            }
            break;
        }
        case 0x3D02: case 0x3D04: case 0x3D05: case 0x3D0C: break;
        case 0x3D03: {
            const double rate = r.Rational();
            if (r.Intact) CurrentDescriptor().Infos["SamplingRate"] = WoxLib::FormatFloat64(rate, 0);
            break;
        }
        case 0x3D06: {
            const Unsigned128 ul = r.UL();
            if (r.Intact) {
                MxfDescriptor& d = CurrentDescriptor();
                d.EssenceCompression = ul;
                d.Kind = Stream_Audio;
                d.Infos["Format"] = WideText::FromUtf8(NameEssenceCompression(ul));
                d.Infos["Format_Version"] = WideText::FromUtf8(NameEssenceCompressionVersion(ul));
                if ((ul.lo >> 24) == 0x04020201'7Eull) d.Infos["Format_Settings_Endianness"] = u"Big";
            }
            break;
        }
        case 0x3D07: {
            const uint32_t channels = r.U32();
            if (r.Intact) {
                MxfDescriptor& d = CurrentDescriptor();
                d.ChannelCount = channels;
                d.Infos["Channel(s)"] = WoxLib::FormatUInt32(channels);
            }
            break;
        }
        default: ReadDescriptorItem(r); break;
    }
    MxfDescriptor& d = CurrentDescriptor();
    if (d.Kind == Stream_None) {
        d.Kind = Stream_Audio;
        CountPendingStream();
    }
}

void File_Mxf::ReadWaveDescriptorItem(MxfByteReader& r) {
    switch (LocalTag) {
        case 0x3D09: {
            const uint32_t bps = r.U32();
            if (r.Intact) {
                MxfDescriptor& d = CurrentDescriptor();
                d.AvgBps = bps;
                d.Infos["BitRate"] = WoxLib::FormatUInt64(static_cast<uint64_t>(bps) * 8);
            }
            break;
        }
        case 0x3D0A: {
            const uint16_t align = r.U16();
            if (r.Intact) CurrentDescriptor().BlockAlign = align;
            break;
        }
        case 0x3D0B: break;
        default:
            if ((LocalTag >= 0x3D29 && LocalTag <= 0x3D32)) break;
            ReadSoundDescriptorItem(r);
            return;
    }
    MxfDescriptor& d = CurrentDescriptor();
    if (d.Kind == Stream_None) {
        d.Kind = Stream_Audio;
        CountPendingStream();
    }
}

void File_Mxf::ReadAes3DescriptorItem(MxfByteReader& r) {
    switch (LocalTag) {
        case 0x3D08: case 0x3D0D: case 0x3D0F: case 0x3D10: case 0x3D11: case 0x3D12: case 0x3D13: break;
        default: ReadWaveDescriptorItem(r); return;
    }
    MxfDescriptor& d = CurrentDescriptor();
    if (d.Kind == Stream_None) {
        d.Kind = Stream_Audio;
        CountPendingStream();
    }
}

void File_Mxf::ReadAncDescriptorItem(MxfByteReader& r) {
    ReadDescriptorItem(r);
    MxfDescriptor& d = CurrentDescriptor();
    if (d.DataKind == 0) {
        d.DataKind = 7;
        CountPendingStream();
    }
}

void File_Mxf::ReadMultipleDescriptorItem(MxfByteReader& r) {
    if (LocalTag == 0x3F01) {
        std::vector<Unsigned128> list;
        ReadUidBatch(r, list);
        auto& target = CurrentDescriptor().SubDescriptors;
        target.insert(target.end(), list.begin(), list.end());
    } else {
        ReadDescriptorItem(r);
    }
}

void File_Mxf::ReadJpeg2000SubDescriptorItem(MxfByteReader& r) {
    if (LocalTag == 0x3C0A) ReadInstanceUID(r);
}

// ---- Index tables, system scheme, private sets ----

void File_Mxf::ReadIndexTableItem(MxfByteReader& r) {
    switch (LocalTag) {
        case 0x3F08: {
            const uint8_t v = r.U8();
            if (r.Intact) IndexSliceCount = v;
            break;
        }
        case 0x3F0E: {
            const uint8_t v = r.U8();
            if (r.Intact) IndexPosTableCount = v;
            break;
        }
        case 0x3C0A:
            ReadInstanceUID(r);
            IndexSliceCount = IndexPosTableCount = 0;
            break;
        default: break;  // the arrays are walked by the item length alone
    }
}

void File_Mxf::ReadSystemScheme1Item(MxfByteReader& r) {
    if (LocalTag == 0x3C0A) {
        ReadInstanceUID(r);
    } else if (LocalTag == 0x0102) {
        uint32_t count = r.U32();
        const uint32_t length = r.U32();
        if (!r.Intact || length < 8) return;
        while (count-- != 0 && r.Has(length)) {
            const uint8_t* entry = r.Take(length);
            if (SystemScheme1TimecodeMs == kMxfUnset64) {
                // The frame digits add nothing: no frame rate is known here.
                const uint32_t seconds = ((entry[1] >> 4) & 0x7) * 10 + (entry[1] & 0xF);
                const uint32_t minutes = ((entry[2] >> 4) & 0x7) * 10 + (entry[2] & 0xF);
                const uint32_t hours = ((entry[3] >> 4) & 0x3) * 10 + (entry[3] & 0xF);
                SystemScheme1TimecodeMs = (uint64_t(hours) * 3600 + uint64_t(minutes) * 60 + seconds) * 1000;
            }
        }
    }
}

void File_Mxf::ReadPrivateSet1(MxfByteReader& r) {
    if (LocalTag == 0x3C0A) ReadInstanceUID(r);
}

void File_Mxf::ReadPrivateSet2(MxfByteReader& r) {
    if (LocalTag == 0x3C0A) ReadInstanceUID(r);
}

}  // namespace LumoraLib
