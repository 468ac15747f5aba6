/*
 * Finds a menu string in the language library that the registry's tag names, or in the given
 * module when there is none. Each call reads the tag again, maps the library for as long as the
 * lookup takes and hands back a copy, so nothing is kept between calls.
 */
#include "text_module.h"

#include "btfolder/language.h"

namespace btshellmenu {

namespace {

const wchar_t kProductKey[] = L"SOFTWARE\\Veltora\\QXE";

std::wstring ModuleFolder(HINSTANCE module)
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(module, path, MAX_PATH);
    if (wchar_t* slash = wcsrchr(path, L'\\'))
        *slash = 0;
    return path;
}

// The language tag, terminated even when the value fills all 50 bytes.
std::wstring ShellLanguage()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return L"";
    // At most 50 bytes, 25 units, are read into 26, so the last unit stays zero and ends the text.
    wchar_t tag[26] = {};
    DWORD bytes = 50;
    const LONG rc = RegQueryValueExW(key, L"ShellLanguage", nullptr, nullptr, reinterpret_cast<BYTE*>(tag), &bytes);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? std::wstring(tag) : std::wstring();
}

std::wstring LoadText(HINSTANCE module, UINT id)
{
    const wchar_t* text = nullptr;
    // With a size of 0 LoadStringW stores a pointer to the resource itself, which need not be
    // terminated; the returned length bounds the copy.
    const int length = LoadStringW(module, id, reinterpret_cast<wchar_t*>(&text), 0);
    return length > 0 && text ? std::wstring(text, size_t(length)) : std::wstring();
}

} // namespace

std::wstring LoadMenuText(HINSTANCE module, UINT id)
{
    const std::wstring tag = ShellLanguage();
    // a value from the registry names a file beside ours or nothing
    const std::wstring name = tag.empty() ? std::wstring() : btfolder::LanguageLibraryName(tag);
    HINSTANCE language = nullptr;
    if (!name.empty()) {
        const std::wstring path = ModuleFolder(module) + L"\\" + name;
        if (path.size() < MAX_PATH)
            language = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    }
    const std::wstring text = LoadText(language ? language : module, id);
    if (language)
        FreeLibrary(language);
    // The string owns its characters, so it outlives the unmapped library.
    return text;
}

} // namespace btshellmenu
