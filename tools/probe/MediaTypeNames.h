#pragma once

#include <cstdint>
#include <string>

#include "net/WireFormat.h"

// Names of the media type GUIDs that stream servers commonly send, as DirectShow publishes
// them, and the FOURCC codes that many subtypes and bitmap compressions are.

// The GUID in registry form: {73646976-0000-0010-8000-00AA00389B71}.
std::string GuidText(const WireGuid& guid);

// The DirectShow name of a known major type, subtype or format type ("MEDIATYPE_Video",
// "MEDIASUBTYPE_RGB24", "FORMAT_VideoInfo"), or an empty text.
std::string KnownGuidName(const WireGuid& guid);
// KnownGuidName, and for a subtype of the FOURCC form XXXXXXXX-0000-0010-8000-00AA00389B71
// whose code is printable, the name made of its code ("MEDIASUBTYPE_YUY2").
std::string SubtypeName(const WireGuid& subtype);

// The four characters of a FOURCC code, or an empty text when any of them is not printable.
std::string FourccText(uint32_t code);

// The FOURCC of a subtype of the FOURCC form, or 0 for any other GUID.
uint32_t SubtypeFourcc(const WireGuid& subtype);
