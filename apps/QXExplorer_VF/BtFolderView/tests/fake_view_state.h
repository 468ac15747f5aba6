/*
 * Stands in for the folder's view while menu plans are built: a query returns the field a test has
 * set, and a fresh object reports no search, no waiting, style 0 and no selection.
 */
#pragma once
// A view state the menu tests set by hand.

#include "btfolder/folder_view_state.h"

namespace btfolder_test {

struct FakeViewState : btfolder::FolderViewState {
    bool deviceSearch = false, serviceSearch = false, waiting = false;
    int listStyle = 0;
    // Borrowed: the item must outlive the queries.
    const btfolder::ListItemData* selected = nullptr;
    std::vector<std::wstring> labels;
    bool IsDeviceSearchRunning() const override { return deviceSearch; }
    bool IsServiceSearchRunning() const override { return serviceSearch; }
    bool IsWaitingForListing() const override { return waiting; }
    int ListStyle() const override { return listStyle; }
    const btfolder::ListItemData* FirstSelectedItem() const override { return selected; }
    std::vector<std::wstring> SelectedLabels() const override { return labels; }
};

} // namespace btfolder_test
