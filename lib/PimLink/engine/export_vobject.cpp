#include "windows_item_abs.h"

#include "anchor_time.h"
#include "export_file_name.h"

#include <cstring>

// Only contacts are exported as files: a store of other items that supplies ReadItemById
// also overrides this, so the record read here is a ContactRecord.
void WindowsItemAbs::ExportVObjectFromOffice(const char* itemId, const wchar_t* folder, std::wstring& fileName)
{
    if (!itemId || !folder)
        return;
    void* record = nullptr;
    if (ReadItemById(itemId, &record).empty() || !record) {
        if (record)
            FreeRecord(record);
        return;
    }
    char* text = FormatVObject(record);
    const auto& contact = *static_cast<const ContactRecord*>(record);
    std::wstring name = pimengine::ContactFileName(contact, pimengine::LocalNowFields());
    const std::wstring path = pimengine::ExportPath(folder, name, pimengine::NewGuidText() + L".vcf");

    const std::vector<uint8_t> content(text, text ? text + std::strlen(text) : text);
    const bool written = pimfile::WriteNewFile(path, content);
    if (text)
        FreeText(text);
    FreeRecord(record);
    // a file that could not be written is not reported as exported
    if (written)
        fileName = name;
}
