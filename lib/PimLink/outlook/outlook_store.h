#pragma once
// What the four Outlook stores (OutlookContact, OutlookCalendar, OutlookNote, OutlookMail)
// hold alike after the engine's part: the snapshot file, Outlook's application object, the
// default folder of their item type and the snapshot walk's position; and the hooks they
// share: CountItems, GetSnapFile, FreeText and the snapshot walk over their item kinds.

#include "outlook/outlook_model.h"
#include "windows_item_abs.h"

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <vector>

// The file error that leaves the mail and notes stores' constructors when their snapshot
// file can be neither opened nor created.
class SnapFileError : public std::runtime_error {
public:
    SnapFileError() : std::runtime_error("the snapshot file cannot be opened") {}
};

class OutlookStore : public WindowsItemAbs {
public:
    ~OutlookStore() override;

    int CountItems() override;
    pimfile::SnapFile& GetSnapFile() override { return SnapFile; }
    void FreeText(char* text) override;
    ItemSnap GetFirstItemSnap() override;
    ItemSnap GetNextItemSnap() override;

    bool HasApplication() const { return bool(OutlookApplication); }
    bool HasFolder() const { return bool(StoreFolder); }
    uint32_t Position() const { return SnapPosition; }

protected:
    enum class OnSnapFailure { RunClosed, Raise };

    // Connects to Outlook's default folder folderNumber and opens snapName under the save
    // folder. An E_ABORT from GetNamespace or GetDefaultFolder leaves the constructor.
    OutlookStore(long folderNumber, const wchar_t* snapName, OnSnapFailure onSnapFailure,
                 std::initializer_list<const olmodel::ItemKind*> kinds);

    // The first of the store's kinds the item answers; null for none (and a null item).
    const olmodel::ItemKind* KindOf(const olmodel::DispatchRef& item, olmodel::DispatchRef& view) const;

    pimfile::SnapFile SnapFile;
    olmodel::Application OutlookApplication;
    olmodel::Folder StoreFolder;
    uint32_t SnapPosition = 1;

private:
    ItemSnap SnapAtPosition();

    std::vector<const olmodel::ItemKind*> kinds_;
};

// One property read under its own guard: E_ABORT goes on to the reader's outer guard, any
// other COM error or exception is dropped and the field keeps its reset value.
template <class Read>
void GuardedRead(Read&& read)
{
    try {
        read();
    } catch (const ComError& error) {
        if (error.Code() == int32_t(0x80004004))
            throw;
    } catch (...) {
    }
}

// The rows of a read: a property and where it goes in the record.
template <class Record>
struct PropertyRow {
    void (*read)(const olmodel::Item& item, Record& record);
};

// Reads the rows in order; false when E_ABORT ended the reading. A COM error outside the
// rows' own guards ends the reading too but counts as read.
template <class Record, size_t N>
bool ReadRows(const PropertyRow<Record> (&rows)[N], const olmodel::Item& item, Record& record)
{
    try {
        for (const PropertyRow<Record>& row : rows)
            GuardedRead([&] { row.read(item, record); });
    } catch (const ComError& error) {
        if (error.Code() == int32_t(0x80004004))
            return false;
    }
    return true;
}

// The formats of the four stores: the converter writes the record, the text is copied into
// a block the store's FreeText gives back.
class IConvert;
char* FormatWithConverter(IConvert& converter, void* record);
