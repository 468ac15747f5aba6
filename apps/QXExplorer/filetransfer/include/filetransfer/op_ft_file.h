#pragma once
// The plain file record of the transfer front ends: what the object-push front end pushes and
// what every entry of a file-transfer listing begins with.

#include <cstdint>
#include <new>
#include <string>

class CQXOPFTFile {
public:
    CQXOPFTFile(const std::wstring& name, uint32_t attributes, int32_t tempFile)
        : m_dwAttributes(attributes), m_strName(name), m_bTempFile(tempFile)
    {
    }

    const std::wstring& GetName() const { return m_strName; }
    // False, with the name as it was, when the text cannot be stored.
    bool SetName(const std::wstring& name) noexcept
    {
        try {
            m_strName = name;
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    uint32_t m_dwAttributes;  // 0x10 a folder; 128 (normal) for a business card
    std::wstring m_strName;
    int32_t m_bTempFile;      // the push deletes the file when done (an exported card)
};
