#pragma once
// The imaging front end over BipApi: as initiator it pushes one picture the user chooses to a
// remote responder (and its thumbnail when the responder asks), as responder it switches image
// receiving on and off. Messages to the initiator window carry payload keys: the push's
// target and number (`Posted<ImagingNote>`) or the progress (`Posted<ImagingProgress>`).

#include "bipapi/bip_api.h"
#include "bt_types.h"
#include "roles/owner_messages.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace qxroles {

// The BipApi entry points used here, bound by ordinal by the program; tests give their own.
struct ImagingLibrary {
    BtStatus (*RegisterInitiator)(BipInitiator*, bip_initiator_callback);  // 2
    BtStatus (*DeregisterInitiator)(BipInitiator*);                        // 3
    BtStatus (*Abort)(void*, uint8_t);                                     // 4
    BtStatus (*Connect)(BipInitiator*, ObexTransportAddress*, uint16_t);   // 5
    BtStatus (*Disconnect)(BipInitiator*);                                 // 6
    BtStatus (*SendRequest)(BipInitiator*, BipRequest*);                   // 7
    BtStatus (*RegisterAppCallback)(bip_app_callback, const wchar_t*);     // 19
    BtStatus (*DeregisterAppCallback)();                                   // 20
    BtStatus (*ForceDisconnect)(BipInitiator*);                            // 21
    BipAppBlock* (*GetResp)();                                             // 22
    int (*IsConnected)();                                                  // 17
};
// Null: imaging is off (every call does nothing).
void SetImagingLibrary(const ImagingLibrary* library);
const ImagingLibrary* BoundImagingLibrary();
// Whether the imaging library holds a connection (BIP_IsConnected); false while it is unbound.
bool ImagingConnectionUp();

struct ImagingProgress {
    uint32_t sent;
    uint32_t size;
};

// What an initiator message is for: the push's target and its number (taken when SendImage
// started it), so that a step handled after that push ended acts on nothing.
struct ImagingNote {
    _BD_ADDR target;
    uint32_t push;
};

// Which side an imaging command is for: the PC's own push (the initiator) or a phone's
// operation on the PC (the responder).
enum class ImagingSide { Client, Server };

class CQXBasicImagingProfile {
public:
    static CQXBasicImagingProfile& Profile();

    // Returns 1. Enable registers the responder with the folder; disable deregisters it.
    int EnableImageReceive(OwnerWindow window, bool enable, const std::wstring& folder);
    // Asks for a picture and connects; the outcome comes as messages. Returns 1 when the
    // connection is pending. Refused with the "connecting" box (owned by `initiatorWindow`),
    // before any file choice, while a push connects or an earlier push's connection is still
    // going down. The target is the command's own copy: a second command inside the file choice
    // is refused and changes nothing here.
    int SendImage(_BD_ADDR target, OwnerWindow initiatorWindow);
    int Connect(const _BD_ADDR& target);
    // 1 when the request of `kind` (1 put image, 4 put linked thumbnail) is ready.
    int PrepareRequest(BipRequest* request, uint32_t kind);
    // Ends the side's operation; a side that is idle is left alone, and so is the other side.
    int Abort(ImagingSide side);
    // Whether a phone's operation runs on the responder (from its accept to its end); false
    // while imaging is unbound.
    bool ResponderBusy() const;
    // Command 1039 (the progress window's Cancel, for the client): the client's connection is
    // forced down while connected; the server's operation is aborted while it runs. Nothing
    // when the side is idle.
    void ClientForceDisconnect(ImagingSide side);
    void Disconnect();

    bool RegisterInitiator();
    void AbortAndDeregisterInitiator();

    // The frame's steps: the put image once connected, the thumbnail when asked (the image
    // file rewound). 1 when the library took the request.
    int SendImageRequest();
    int SendThumbnailRequest();

    // The push under way's number, 0 while the initiator is idle.
    uint32_t CurrentPush() const { return push_.load(); }
    bool Connected() const { return connected_.load(); }
    bool Connecting() const { return connecting_.load(); }
    const _BD_ADDR& Target() const { return target_; }
    BipRequest& Request() { return request_; }
    BipInitiator& Initiator() { return initiator_; }

    static void QXBIPInitiatorCallback(BipInitiatorEvent* event);
    static void OnBipResponderEvent(BipAppEvent* event);

    ~CQXBasicImagingProfile();

private:
    CQXBasicImagingProfile() = default;
    // SendImage's file choice, file and connect for `push`: 1 when the connection is pending,
    // else back to idle (before any box it shows); a push ended while the user chose does nothing.
    int ChooseAndConnect(const _BD_ADDR& target, OwnerWindow initiatorWindow, uint32_t push);
    void FileErrorBox(OwnerWindow window);
    void OnInitiatorEvent(BipInitiatorEvent& event);
    void OnComplete(BipInitiatorEvent& event, uint32_t push);
    // The message with the push's note.
    void Post(regmsg::Id message, uintptr_t wParam, uint32_t push);
    // Both flags back to idle: the image file and the descriptor go too.
    void ToIdle();
    // The same for a library event of `push`'s connection, only while that push is under way.
    void ToIdle(uint32_t push);
    bool IsCurrent(uint32_t push) const;
    // The library's connection of `push` is over: the next push may connect.
    void EndLink(uint32_t push);
    void CloseImage();
    void FreeDescriptor();
    bool OpenImageFile(const std::wstring& path);

    BipInitiator initiator_{};
    BipRequest request_{};
    _BD_ADDR target_{};
    std::atomic<OwnerWindow> initiatorWindow_{0};
    std::atomic<bool> connected_{false};
    std::atomic<bool> connecting_{false};
    std::atomic<uint32_t> push_{0}; // the push under way, 0 when idle
    uint32_t lastPush_ = 0;         // the last push's number; SendImage's, on the window's thread
    // The push whose connection the library holds, from its connect to its end (the end of a
    // push may come before its connection's): the push each library event is for.
    std::atomic<uint32_t> linkPush_{0};
    uint16_t thumbnailHandle_[BIP_HANDLE_UNITS] = {};
    std::atomic<OwnerWindow> responderWindow_{0};
    std::wstring imageFolder_;
    std::mutex fileLock_;  // the image stream: the GUI thread opens and rewinds it, the library reads it
    std::FILE* image_ = nullptr;
    std::vector<uint8_t> descriptor_;
    bool registered_ = false;
};

// Log names.
const char* ObexStatusName(unsigned status);
const char* BipRequestKindName(uint32_t kind);
const char* ObexResponseName(unsigned reason);

} // namespace qxroles
