#pragma once
// Naming of the vCard file that ExportVObjectFromOffice writes. The name comes from contact
// text, which can come from a peer, so it is reduced to a plain file name that stays in the
// caller's folder.

#include "records/contact_record.h"
#include "records/ole_date.h"

#include <string>

namespace pimengine {

enum { EXPORT_PATH_LIMIT = 260 };

// fileAs, else firstName middleName lastName joined, else the local time "%4d%2d%2d%2d%2d%2d";
// each reduced by names::PlainFileName, the first that leaves something wins; ".vcf" appended.
std::wstring ContactFileName(const ContactRecord& contact, const CivilTime& now);

// folder "\" name, else the first free "base (n).ext" (n from 2): an export never replaces a
// file. A path of EXPORT_PATH_LIMIT characters or more, or no free name, takes guidName.
std::wstring ExportPath(const std::wstring& folder, std::wstring& name, const std::wstring& guidName);

// A new GUID in its registry text form, with braces.
std::wstring NewGuidText();

} // namespace pimengine
