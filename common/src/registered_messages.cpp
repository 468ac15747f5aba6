#include "registered_messages.h"

#include <cwchar>

namespace regmsg {

const wchar_t* const kGroupGuids[kGroupCount] = {
    L"{04C4FC21-ABB5-4a49-AD74-205293D2FF24}",
    L"{DB189626-1662-4777-B110-5801430C3C85}",
    L"{87475B92-FD06-4b54-9D7D-53710DD0A1DC}",
    L"{087AC928-74F9-4b87-9ED9-0318AAA89B3B}",
    L"{8007B5AA-A6A0-4b90-8036-81044CC4DD8C}",
    L"{0573FE9F-7D53-4abe-842B-AB7DCA782A1E}",
    L"{E469E649-5ABE-4a7e-B946-73BC127D13F6}",
    L"{5BF19A92-B284-45ce-A86B-C3926BFE2D25}",
    L"{43DDA80A-1221-479f-8675-9ADDE9AA35B6}",
    L"{EA81EDD7-95DC-4d87-A435-17B8E9E75773}",
    L"{6297DB25-9F5E-4472-87AF-9F6E399DC30A}",
    L"{73B86696-FB7C-4fb5-B5DF-E3FAEEA30E35}",
    L"{0286E36F-47A5-4f61-BD5E-F41609DB2E71}",
    L"{802CAB1D-F45A-4f71-940E-B674198DA6FE}",
    L"{486CD33F-1E96-4b08-9B86-4629FAB1A6A1}",
    L"{0A40E487-4F82-4eaa-A764-1B918AF8E0E9}",
    L"{0222EDFC-CE58-4edc-AB65-34AC11437C96}",
    L"{56CE5CAC-9AC1-4f34-AF0E-798E6A98D0B9}",
};

#define VLT_TABLE_ROW(name, group, marks) {L## #name, group, marks},
const Message kMessages[kMessageCount] = {VLT_REGISTERED_MESSAGES(VLT_TABLE_ROW)};
#undef VLT_TABLE_ROW

std::wstring RegistrationString(const wchar_t* name, int group)
{
    std::wstring s = name;
    s += L'-';
    if (group >= 1 && group <= kGroupCount)
        s += kGroupGuids[group - 1];
    return s;
}

const Message& Row(Id id) { return kMessages[size_t(id)]; }

const wchar_t* Name(Id id) { return Row(id).name; }

bool FindByName(const wchar_t* name, Id* id)
{
    for (int i = 0; name && i < kMessageCount; ++i)
        if (std::wcscmp(kMessages[i].name, name) == 0) {
            *id = Id(i);
            return true;
        }
    return false;
}

std::vector<std::wstring> ShellFolderRegistrationStrings()
{
    std::vector<std::wstring> out;
    const Message& last = Row(Id::WM_PM_SERVICE_DISPLAY_PROPERTY);
    for (const Message& m : kMessages) {
        if (!(m.marks & kShellFolder) || &m == &last)
            continue;
        out.push_back(RegistrationString(m.name, m.group));
        if (&m == &Row(Id::WM_FTP_DISCONNECT))
            out.push_back(RegistrationString(kShellProgressDispaired, Row(Id::WM_FTP_DISCONNECT).group));
    }
    out.push_back(RegistrationString(last.name, last.group));
    return out;
}

} // namespace regmsg
