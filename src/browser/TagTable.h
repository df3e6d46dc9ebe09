// The HTML tags the document model tells apart: their numbers and their names.
#pragma once

#include <cstdint>
#include <string_view>

namespace linkvane::dom {

/// Tags the model itself tells apart, by number. Every other tag name gets a
/// number of its own in its document (TDocumentData::TagOf), above these.
enum TTag : uint32_t {
    // Names of the nodes that are no elements, and of the fragment holder.
    tagDocument,
    tagText,
    tagComment,
    tagFragment,
    // Elements, in the order of the name table (TagTable.cpp).
    tagA,
    tagADDRESS,
    tagAREA,
    tagARTICLE,
    tagASIDE,
    tagAUDIO,
    tagB,
    tagBASE,
    tagBASEFONT,
    tagBGSOUND,
    tagBLOCKQUOTE,
    tagBODY,
    tagBR,
    tagBUTTON,
    tagCANVAS,
    tagCAPTION,
    tagCENTER,
    tagCOL,
    tagDATALIST,
    tagDD,
    tagDETAILS,
    tagDIALOG,
    tagDIR,
    tagDIV,
    tagDL,
    tagDT,
    tagEMBED,
    tagFIELDSET,
    tagFIGCAPTION,
    tagFIGURE,
    tagFONT,
    tagFOOTER,
    tagFORM,
    tagFRAME,
    tagFRAMESET,
    tagH1,
    tagH2,
    tagH3,
    tagH4,
    tagH5,
    tagH6,
    tagHEAD,
    tagHEADER,
    tagHGROUP,
    tagHR,
    tagHTML,
    tagI,
    tagIFRAME,
    tagIMG,
    tagINPUT,
    tagKEYGEN,
    tagLABEL,
    tagLEGEND,
    tagLI,
    tagLINK,
    tagLISTING,
    tagMAIN,
    tagMENU,
    tagMETA,
    tagNAV,
    tagNOEMBED,
    tagNOFRAMES,
    tagNOSCRIPT,
    tagOBJECT,
    tagOL,
    tagOPTGROUP,
    tagOPTION,
    tagP,
    tagPARAM,
    tagPLAINTEXT,
    tagPRE,
    tagRP,
    tagSCRIPT,
    tagSEARCH,
    tagSECTION,
    tagSELECT,
    tagSMALL,
    tagSOURCE,
    tagSPAN,
    tagSTRONG,
    tagSTYLE,
    tagSUMMARY,
    tagTABLE,
    tagTBODY,
    tagTD,
    tagTEMPLATE,
    tagTEXTAREA,
    tagTFOOT,
    tagTH,
    tagTHEAD,
    tagTITLE,
    tagTR,
    tagTRACK,
    tagU,
    tagUL,
    tagVIDEO,
    tagWBR,
    tagXMP,
    tagKnownCount
};

/// A tag's names: as serialized ("div", "foreignObject") and upper case
/// ("DIV", "#text" for the node kinds without tags).
struct TTagNames {
    std::string_view Local;
    std::string_view Upper;
};

/// The names of a tag below tagKnownCount.
const TTagNames& KnownTag(uint32_t Tag);

/// The tag of a known local name ("div", exactly as the parser gives it), or
/// tagKnownCount for any other name.
uint32_t KnownTagOf(std::string_view LocalName);

} // namespace linkvane::dom
