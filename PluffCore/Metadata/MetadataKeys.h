#pragma once
// The image-property key texts the metadata policy and writer use beyond the common ones of
// PluffCore/Base/PropertyDict.h. Each constant holds the text exchanged in property dictionaries.

#include "PluffCore/Base/PropertyDict.h"

#include <string_view>

namespace pluff {

// Top level.
inline constexpr std::string_view kCGImagePropertyThumbnailImages = "ThumbnailImages";
inline constexpr std::string_view kCGImagePropertyImages = "Images";
// Set inside a dictionary: embed no thumbnail.
inline constexpr std::string_view kCGImageDestinationEmbedThumbnail = "EmbedThumbnail";
inline constexpr std::string_view kCGImageDestinationLossyCompressionQuality = "LossyCompressionQuality";

// Exif.
inline constexpr std::string_view kCGImagePropertyExifSubsecTime = "SubsecTime";
inline constexpr std::string_view kCGImagePropertyExifSubsecTimeOriginal = "SubsecTimeOriginal";
inline constexpr std::string_view kCGImagePropertyExifSubsecTimeDigitized = "SubsecTimeDigitized";
inline constexpr std::string_view kCGImagePropertyExifOffsetTime = "OffsetTime";
inline constexpr std::string_view kCGImagePropertyExifOffsetTimeOriginal = "OffsetTimeOriginal";
inline constexpr std::string_view kCGImagePropertyExifOffsetTimeDigitized = "OffsetTimeDigitized";
inline constexpr std::string_view kCGImagePropertyExifCameraOwnerName = "CameraOwnerName";
inline constexpr std::string_view kCGImagePropertyExifBodySerialNumber = "BodySerialNumber";
inline constexpr std::string_view kCGImagePropertyExifLensSpecification = "LensSpecification";
inline constexpr std::string_view kCGImagePropertyExifLensMake = "LensMake";
inline constexpr std::string_view kCGImagePropertyExifLensModel = "LensModel";
inline constexpr std::string_view kCGImagePropertyExifLensSerialNumber = "LensSerialNumber";
inline constexpr std::string_view kCGImagePropertyExifColorSpace = "ColorSpace";
inline constexpr std::string_view kCGImagePropertyExifSubjectArea = "SubjectArea";
inline constexpr std::string_view kCGImagePropertyExifSubjectLocation = "SubjectLocation";
inline constexpr std::string_view kCGImagePropertyExifMakerNote = "MakerNote";
inline constexpr std::string_view kCGImagePropertyExifPixelXDimension = "PixelXDimension";
inline constexpr std::string_view kCGImagePropertyExifPixelYDimension = "PixelYDimension";

// ExifAux.
inline constexpr std::string_view kCGImagePropertyExifAuxLensInfo = "LensInfo";
inline constexpr std::string_view kCGImagePropertyExifAuxLensModel = "LensModel";
inline constexpr std::string_view kCGImagePropertyExifAuxSerialNumber = "SerialNumber";
inline constexpr std::string_view kCGImagePropertyExifAuxLensID = "LensID";
inline constexpr std::string_view kCGImagePropertyExifAuxLensSerialNumber = "LensSerialNumber";
inline constexpr std::string_view kCGImagePropertyExifAuxImageNumber = "ImageNumber";
inline constexpr std::string_view kCGImagePropertyExifAuxOwnerName = "OwnerName";
inline constexpr std::string_view kCGImagePropertyExifAuxFirmware = "Firmware";

// DNG.
inline constexpr std::string_view kCGImagePropertyDNGUniqueCameraModel = "UniqueCameraModel";
inline constexpr std::string_view kCGImagePropertyDNGLocalizedCameraModel = "LocalizedCameraModel";
inline constexpr std::string_view kCGImagePropertyDNGCameraSerialNumber = "CameraSerialNumber";
inline constexpr std::string_view kCGImagePropertyDNGLensInfo = "LensInfo";

// TIFF.
inline constexpr std::string_view kCGImagePropertyTIFFMake = "Make";
inline constexpr std::string_view kCGImagePropertyTIFFModel = "Model";
inline constexpr std::string_view kCGImagePropertyTIFFArtist = "Artist";
inline constexpr std::string_view kCGImagePropertyTIFFCopyright = "Copyright";
inline constexpr std::string_view kCGImagePropertyTIFFImageDescription = "ImageDescription";
// Windows' own tags in IFD0 (UCS-2 bytes, kept as the list of byte values), named as exiv2 does.
inline constexpr std::string_view kPluffPropertyTIFFXPTitle = "XPTitle";
inline constexpr std::string_view kPluffPropertyTIFFXPComment = "XPComment";
inline constexpr std::string_view kPluffPropertyTIFFXPAuthor = "XPAuthor";
inline constexpr std::string_view kPluffPropertyTIFFXPKeywords = "XPKeywords";
inline constexpr std::string_view kPluffPropertyTIFFXPSubject = "XPSubject";

// CIFF.
inline constexpr std::string_view kCGImagePropertyCIFFDescription = "Description";
inline constexpr std::string_view kCGImagePropertyCIFFFirmware = "Firmware";
inline constexpr std::string_view kCGImagePropertyCIFFOwnerName = "OwnerName";
inline constexpr std::string_view kCGImagePropertyCIFFCameraSerialNumber = "CameraSerialNumber";
inline constexpr std::string_view kCGImagePropertyCIFFLensModel = "LensModel";
inline constexpr std::string_view kCGImagePropertyCIFFLensMaxMM = "LensMaxMM";
inline constexpr std::string_view kCGImagePropertyCIFFLensMinMM = "LensMinMM";
inline constexpr std::string_view kCGImagePropertyCIFFWhiteBalanceIndex = "WhiteBalanceIndex";
inline constexpr std::string_view kCGImagePropertyCIFFFlashExposureComp = "FlashExposureComp";
inline constexpr std::string_view kCGImagePropertyCIFFMeasuredEV = "MeasuredEV";

// GPS.
inline constexpr std::string_view kCGImagePropertyGPSDateStamp = "DateStamp";
inline constexpr std::string_view kCGImagePropertyGPSTimeStamp = "TimeStamp";
inline constexpr std::string_view kCGImagePropertyGPSAltitude = "Altitude";
inline constexpr std::string_view kCGImagePropertyGPSAltitudeRef = "AltitudeRef";

// IPTC.
inline constexpr std::string_view kCGImagePropertyIPTCObjectName = "ObjectName";
inline constexpr std::string_view kCGImagePropertyIPTCCaptionAbstract = "Caption/Abstract";
inline constexpr std::string_view kCGImagePropertyIPTCSubLocation = "SubLocation";
inline constexpr std::string_view kCGImagePropertyIPTCCity = "City";
inline constexpr std::string_view kCGImagePropertyIPTCProvinceState = "Province/State";
inline constexpr std::string_view kCGImagePropertyIPTCCountryPrimaryLocationName = "Country/PrimaryLocationName";
inline constexpr std::string_view kCGImagePropertyIPTCCountryPrimaryLocationCode = "Country/PrimaryLocationCode";
inline constexpr std::string_view kCGImagePropertyIPTCDateCreated = "DateCreated";
inline constexpr std::string_view kCGImagePropertyIPTCTimeCreated = "TimeCreated";
inline constexpr std::string_view kCGImagePropertyIPTCDigitalCreationDate = "DigitalCreationDate";
inline constexpr std::string_view kCGImagePropertyIPTCDigitalCreationTime = "DigitalCreationTime";
inline constexpr std::string_view kCGImagePropertyIPTCReleaseDate = "ReleaseDate";
inline constexpr std::string_view kCGImagePropertyIPTCReleaseTime = "ReleaseTime";
inline constexpr std::string_view kCGImagePropertyIPTCExpirationDate = "ExpirationDate";
inline constexpr std::string_view kCGImagePropertyIPTCExpirationTime = "ExpirationTime";
inline constexpr std::string_view kCGImagePropertyIPTCByline = "Byline";
inline constexpr std::string_view kCGImagePropertyIPTCBylineTitle = "BylineTitle";
inline constexpr std::string_view kCGImagePropertyIPTCCopyrightNotice = "CopyrightNotice";
inline constexpr std::string_view kCGImagePropertyIPTCCredit = "Credit";
inline constexpr std::string_view kCGImagePropertyIPTCSource = "Source";
inline constexpr std::string_view kCGImagePropertyIPTCContact = "Contact";
inline constexpr std::string_view kCGImagePropertyIPTCCreatorContactInfo = "CreatorContactInfo";
inline constexpr std::string_view kCGImagePropertyIPTCRightsUsageTerms = "RightsUsageTerms";
inline constexpr std::string_view kPluffPropertyIPTCWriterEditor = "Writer/Editor";

// PNG.
inline constexpr std::string_view kCGImagePropertyPNGCreationTime = "CreationTime";
inline constexpr std::string_view kCGImagePropertyPNGModificationTime = "ModificationTime";
inline constexpr std::string_view kCGImagePropertyPNGAuthor = "Author";
inline constexpr std::string_view kCGImagePropertyPNGCopyright = "Copyright";
inline constexpr std::string_view kCGImagePropertyPNGTitle = "Title";
inline constexpr std::string_view kCGImagePropertyPNGDescription = "Description";
// Text chunks with no key of their own, under their keyword.
inline constexpr std::string_view kPluffPropertyPNGSoftware = "Software";
inline constexpr std::string_view kPluffPropertyPNGComment = "Comment";
inline constexpr std::string_view kPluffPropertyPNGSource = "Source";

// JFIF.
inline constexpr std::string_view kCGImagePropertyJFIFIsProgressive = "IsProgressive";

// The text stored under `key` in the sub-dictionary `inDict`, when it is a text.
inline std::optional<std::string> propertyText(const PropertyDict& dict, std::string_view key, std::string_view inDict) {
    auto value = valueForCFKey(dict, key, inDict);
    if (value && value->is_string()) return value->get<std::string>();
    return std::nullopt;
}

} // namespace pluff

namespace pluff {
// The source's XMP properties, keyed by XMP property key ("Xmp.dc.creator", "Xmp.exif.GPSLatitude",
// nested ones as "Xmp.iptc.CreatorContactInfo/Iptc4xmpCore:CiEmailWork") in the model XmpKeys.h
// describes: texts, lists of texts for arrays, container nodes for structs. Filtered by the same keep flags as the rest; never written when the dictionary holds
// `kCGImageMetadataShouldExcludeXMP` true.
inline constexpr std::string_view kPluffPropertyXMPDictionary = "{XMP}";
// The camera maker's notes as exiv2 decodes them, keyed by exiv2 key ("Exif.Canon.LensModel",
// "Exif.CanonCs.LensType", "Exif.MakerNote.ByteOrder"), each a pair [exiv2 type name, exiv2 text].
// A maker dictionary like the others ("{Maker…}"): it goes with the camera group and never
// survives a redaction.
inline constexpr std::string_view kPluffPropertyMakerNoteDictionary = "{MakerNote}";
} // namespace pluff
