#pragma once
// A view host that records what the link asks of the view, and what it sends to the main window.

#include "btfolder/main_link.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace btfolder_test {

constexpr uintptr_t kMain = 0x1000;
constexpr uint8_t kPhoneAddress[6] = {0x13, 0x71, 0xDA, 0x7D, 0x1A, 0x00};

struct SentRecord {
    uintptr_t window;
    uint32_t code;
    std::vector<uint8_t> bytes;
};

class FakeLinkHost : public btfolder::LinkHost {
public:
    uintptr_t LookUpMainWindow() override { return mainWindow; }
    void StartMainProgram() override { calls.push_back("start"); mainWindow = startedWindow; }
    btfolder::SendOutcome SendCopyData(uintptr_t window, uint32_t code, const uint8_t* data, size_t size) override
    {
        if (sendFails)
            return btfolder::SendOutcome::NotSent;
        // an unanswered send still reached the main window, which carries it out later
        sent.push_back({window, code, std::vector<uint8_t>(data, data + size)});
        // the send serves what the main window sends back meanwhile
        if (duringSend)
            std::exchange(duringSend, nullptr)();
        if (sendRefused)
            return btfolder::SendOutcome::Refused;
        return sendUnanswered ? btfolder::SendOutcome::Unanswered : btfolder::SendOutcome::Taken;
    }
    void PostServiceProperties(uintptr_t, uint16_t serviceClass) override
    {
        calls.push_back("properties " + std::to_string(serviceClass));
    }
    void PostToView(btfolder::TriggerKind kind, uint32_t id) override
    {
        calls.push_back((kind == btfolder::TriggerKind::User ? "post user+" : "post command ") + std::to_string(id));
    }
    void ShowMessage(uint32_t textId, uint32_t captionId, uint32_t style, const std::vector<std::wstring>& args) override
    {
        calls.push_back("box " + std::to_string(textId) + "/" + std::to_string(captionId) + "/" + std::to_string(style));
        boxArgs = args;
        // the box's loop serves what the main window sends meanwhile
        if (duringBox)
            std::exchange(duringBox, nullptr)();
    }
    btfolder::ViewLevel Level() const override { return level; }
    std::wstring FolderText() const override { return folderText; }
    const btfolder::ListItemData* Selected() const override { return selected; }
    std::wstring PathText() const override { return pathText; }
    std::vector<std::wstring> SelectedLabels() const override { return labels; }
    void Refresh() override { calls.push_back("refresh"); }
    void Refill() override { calls.push_back("refill"); }
    void EmptyList() override { calls.push_back("empty"); }
    void SortByDeviceOrder() override { calls.push_back("sort"); }
    void RemoveDeviceRow(const std::wstring& addressText) override
    {
        calls.push_back("remove " + std::string(addressText.begin(), addressText.end()));
    }
    void SetSearchMenuEntry(bool searching) override { calls.push_back(searching ? "menu cancel" : "menu search"); }
    void CloseProgress() override { calls.push_back("close progress"); }
    void GoToRoot() override { calls.push_back("root"); }
    void GoToDesktop() override { calls.push_back("desktop"); }
    void GoBack() override { calls.push_back("back"); }
    void ListingArrived(const uint8_t*, size_t size) override
    {
        calls.push_back("listing " + std::to_string(size));
        // as the view does: the awaited listing is here
        if (listingEndsWaitOf)
            listingEndsWaitOf->waitingForListing = false;
    }
    void CancelRemoteOperation() override { calls.push_back("cancel remote"); }

    std::vector<uint32_t> Codes() const
    {
        std::vector<uint32_t> codes;
        for (const SentRecord& record : sent)
            codes.push_back(record.code);
        return codes;
    }

    uintptr_t mainWindow = kMain;
    bool sendFails = false;       // the main window takes no record
    bool sendUnanswered = false;  // it takes them, and answers only after the send's bound
    bool sendRefused = false;     // it answers that it took nothing (busy), and tells the user itself
    uintptr_t startedWindow = 0;
    btfolder::ViewLevel level = btfolder::ViewLevel::Devices;
    std::wstring folderText;
    const btfolder::ListItemData* selected = nullptr;
    std::wstring pathText;
    std::vector<std::wstring> labels;
    std::vector<std::wstring> boxArgs;
    std::vector<SentRecord> sent;
    std::vector<std::string> calls;
    std::function<void()> duringBox;                    // runs once, inside the next box
    std::function<void()> duringSend;                   // runs once, inside the next send
    btfolder::MainLink* listingEndsWaitOf = nullptr;
};

} // namespace btfolder_test
