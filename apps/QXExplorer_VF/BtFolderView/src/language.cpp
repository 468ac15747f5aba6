/*
 * Turns a Windows language identifier into the short tag used in file names, and builds the names
 * of the help file and the language library from it. Names that may come from outside pass a plain
 * file name check, and one that fails is replaced by the default help file or by an empty text.
 */
#include "btfolder/language.h"

#include "file_names.h"

namespace btfolder {

std::wstring LanguageTag(uint16_t languageId)
{
    struct Row { uint16_t id; const wchar_t* tag; };
    static const Row kRows[] = {
        {1025, L"ARA"}, {1026, L"BG"},  {1028, L"CHT"}, {3076, L"CHT"}, {1029, L"CZE"}, {1030, L"DEN"},
        {1031, L"GER"}, {1032, L"GRE"}, {1034, L"SPA"}, {3082, L"SPA"}, {1035, L"FIN"}, {1036, L"FRA"},
        {1037, L"HEB"}, {1038, L"HUN"}, {1040, L"ITA"}, {1041, L"JPN"}, {1042, L"KOR"}, {1043, L"HOL"},
        {1044, L"NOR"}, {1045, L"POL"}, {1046, L"BPO"}, {1048, L"ROM"}, {1049, L"RUS"}, {1050, L"CRO"},
        {1051, L"SK"},  {1053, L"SWE"}, {1055, L"TUR"}, {1060, L"SL"},  {1061, L"ET"},  {1062, L"LV"},
        {1063, L"LT"},  {2052, L"CHS"}, {2070, L"EPO"},
    };
    // The whole identifier must match, sublanguage included, which is why 1028 and 3076 have a row
    // each. An identifier without a row gives an empty tag.
    for (const Row& r : kRows)
        if (r.id == languageId)
            return r.tag;
    return {};
}

std::wstring HelpFileName(const std::wstring& tag)
{
    return tag.empty() ? L"lumeway user guide.chm" : L"lumeway user guide_" + tag + L".chm";
}

std::wstring HelpFileToOpen(const std::wstring& registryValue)
{
    return names::IsPlainFileName(registryValue) ? registryValue : HelpFileName({});
}

std::wstring LanguageLibraryName(const std::wstring& tag)
{
    // The finished name is checked, not the tag alone; the caller must be ready for an empty
    // result.
    const std::wstring name = L"BtFolderView_" + tag + L".dll";
    return names::IsPlainFileName(name) ? name : std::wstring();
}

} // namespace btfolder
