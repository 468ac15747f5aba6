#pragma once
// The last file a transfer command worked on and the text of its last result, which both
// transfer front ends inherit and the main window shows after a failed command.

#include <windows.h>

#include <string>

class CQXOPFTLastFileAndError {
public:
    virtual ~CQXOPFTLastFileAndError() = default;

    // A null name stores the text "Empty name"; an empty name stays empty.
    void SetLastFileName(const wchar_t* name);
    // The fixed text of the result, loaded in the user-interface language of the moment.
    void SetLastErrorFromHR(HRESULT hr);
    void SetLastFileAndError(const wchar_t* name, HRESULT hr);
    std::wstring GetLastFileName() const { return m_strLastFileName; }
    std::wstring GetLastErrorText() const { return m_strLastError; }
    void EmptyLastFileAndError();

    // The string id of a result's text.
    static unsigned ErrorTextId(HRESULT hr);

private:
    std::wstring m_strLastFileName;
    std::wstring m_strLastError;
};
