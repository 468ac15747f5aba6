#pragma once
// What the main program does at start-up and exit besides its windows: the registry marks other
// deliverables read, the single-instance rule and the choice of the user-interface language
// library.

#include <windows.h>

#include <string>

// HKLM keys: the maker key with the marks, the product key with the language choice.
extern const wchar_t kMakerKey[];   // "Software\veltora"
extern const wchar_t kProductKey[]; // "SOFTWARE\Veltora\QXE"
extern const wchar_t kInstanceMutexName[];

// Writes qxe_path (the running program's path) and qxe_ready in the native registry view and in
// the 32-bit view, where 32-bit readers look. Keys are created non-volatile.
void WriteQxePath(const std::wstring& modulePath);
void WriteQxeReady(DWORD value);

// The user's UI language id; tests pin it.
using UiLanguageQuery = LANGID (*)();
void SetUiLanguageQuery(UiLanguageQuery query);
LANGID UserUiLanguage();

struct LanguageRow {
    LANGID id;
    const wchar_t* library;
    const wchar_t* helpSuffix;
};
// The language table; null for a language it does not list.
const LanguageRow* FindLanguageRow(LANGID id);
// Writes Language and HelpFile of the user's UI language; 1 when both were written.
int WriteLangInfoToRegByLocal();

// Reads the product key: when DisableLangFromLocal is missing or 0 the language values are first
// derived from the UI language. Returns the Language value as read (empty when none).
std::wstring ChooseLanguageLibraryName();
// A text of the product key as read into 50 bytes (empty when missing); a DWORD of it (0 when
// the key or the value is missing or of another type).
std::wstring ReadProductText(const wchar_t* valueName);
DWORD ReadProductDword(const wchar_t* valueName);
// The folder of the running program, without the last backslash.
std::wstring ProgramFolder();
// Loads a resource-only library by its plain file name from the program's folder, as data;
// null when the name is not a plain file name or the library does not load.
HMODULE LoadProgramResourceLibrary(const std::wstring& programFolder, const std::wstring& name);
// Loads a language library by its plain file name from the program's folder; null when the name
// is not a plain file name or the library does not load. Remembers the name for
// IsRightToLeftLanguage (cleared when nothing was loaded).
HMODULE LoadLanguageLibrary(const std::wstring& programFolder, const std::wstring& name);
int IsRightToLeftLanguage();
// The model's texts come from this module's string table (the language library, or the
// program's own resources); null returns to the built-in English texts.
void UseResourceTexts(HMODULE module);

// The single-instance rule: the mutex, and the running main window (the top-level window that
// answers QXWM_APP_IS_APP_STARTED with that message's own number).
class CInstanceMutex {
public:
    CInstanceMutex() = default;
    ~CInstanceMutex() { Close(); }
    CInstanceMutex(const CInstanceMutex&) = delete;
    CInstanceMutex& operator=(const CInstanceMutex&) = delete;
    // True when this is the first instance.
    bool Acquire(const wchar_t* name = kInstanceMutexName);
    void Close();

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};
HWND FindRunningInstance();
// Brings the running instance forward (restored when minimised); false when there is none.
bool ActivateRunningInstance();
