#include "version_info.h"

#include "btcoreapi/app_debug.h"
#include "seams/winver.h"

#include <cstring>
#include <vector>

IMPLEMENT_DYNAMIC(CVersionInfo, CObject)

static_assert(sizeof(OSVERSIONINFOEXW) == 284, "the extended version record");
static_assert(sizeof(VS_FIXEDFILEINFO) == 13 * 4, "13 words of fixed file information");

CVersionInfo::CVersionInfo() { Reset(); }

void CVersionInfo::Reset()
{
    std::memset(&m_ffi, 0, sizeof m_ffi);
    m_dwTranslation = 0;
    for (CString* s : {&m_strLanguageName, &m_strComments, &m_strCompanyName, &m_strFileDescription, &m_strFileVersion,
                       &m_strInternalName, &m_strLegalCopyright, &m_strLegalTrademarks, &m_strOriginalFilename,
                       &m_strPrivateBuild, &m_strProductName, &m_strProductVersion, &m_strSpecialBuild})
        s->Empty();
    m_bValid = FALSE;
}

BOOL CVersionInfo::ReadInfo(LPCTSTR lpszFilePath)
{
    Reset();
    wchar_t buffer[513] = {};
    lstrcpynW(buffer, lpszFilePath ? lpszFilePath : L"", 513);
    DWORD handle = 0;
    DWORD size = ::GetFileVersionInfoSizeW(buffer, &handle);
    if (size == 0) {
        AppDebugTrace(L"CVersionInfo::ReadInfo : Could  not get version info\n");
        return FALSE;
    }
    std::vector<BYTE> data(size + 1);
    ::GetFileVersionInfoW(buffer, 0, size, data.data());

    void* value = nullptr;
    UINT length = 0;
    if (::VerQueryValueW(data.data(), L"\\", &value, &length) && length)
        std::memcpy(&m_ffi, value, sizeof m_ffi);
    else
        AppDebugTrace(L"CVersionInfo::ReadInfo : Could  not get fixed version info\n");

    if (::VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &value, &length) && length >= 4) {
        const WORD* entry = static_cast<const WORD*>(value);
        DWORD raw;
        std::memcpy(&raw, entry, 4);
        wchar_t name[511] = {};
        ::VerLanguageNameW(raw, name, 510);
        m_dwTranslation = DWORD(entry[0]) << 16 | entry[1];
        m_strLanguageName = name;
    } else {
        AppDebugTrace(L"CVersionInfo::ReadInfo : Could  not get language info, using default\n");
    }

    // US English in the Windows Latin code page when the file names no translation
    CString block;
    block.Format(L"%08.8lX", m_dwTranslation ? (unsigned long)m_dwTranslation : 0x040904E4ul);
    const struct {
        const wchar_t* name;
        CString* target;
    } kValues[] = {
        {L"Comments", &m_strComments},           {L"CompanyName", &m_strCompanyName},
        {L"FileDescription", &m_strFileDescription}, {L"FileVersion", &m_strFileVersion},
        {L"InternalName", &m_strInternalName},   {L"LegalCopyright", &m_strLegalCopyright},
        {L"LegalTrademarks", &m_strLegalTrademarks}, {L"OriginalFilename", &m_strOriginalFilename},
        {L"PrivateBuild", &m_strPrivateBuild},   {L"ProductName", &m_strProductName},
        {L"ProductVersion", &m_strProductVersion}, {L"SpecialBuild", &m_strSpecialBuild},
    };
    for (const auto& v : kValues) {
        wsprintfW(buffer, L"\\StringFileInfo\\%s\\%s", block.GetString(), v.name);
        if (::VerQueryValueW(data.data(), buffer, &value, &length) && length)
            *v.target = static_cast<const wchar_t*>(value);
    }
    m_bValid = TRUE;
    return TRUE;
}

BOOL CVersionInfo::GetOsInfo()
{
    m_osvi.dwOSVersionInfoSize = sizeof m_osvi;
    if (!::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&m_osvi))) {
        AppDebugTrace(L"%s(Line %d) FAIL(%d) \n", L"CVersionInfo::GetOsInfo", __LINE__, int(::GetLastError()));
        return FALSE;
    }
    // the suite's one answer to which Windows this is (tests pin it)
    seams::WindowsVersion version = seams::GetWindowsVersion();
    m_osvi.dwMajorVersion = version.major;
    m_osvi.dwMinorVersion = version.minor;
    AppDebugTrace(L"%s Version: MajVer[%d]:MinVer[%d]", L"CVersionInfo::GetOsInfo", int(m_osvi.dwMajorVersion),
                  int(m_osvi.dwMinorVersion));
    AppDebugTrace(L":Bld[%d]:SP[%s]\n", int(m_osvi.dwBuildNumber), m_osvi.szCSDVersion);
    return TRUE;
}
