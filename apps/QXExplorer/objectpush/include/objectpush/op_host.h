#pragma once
// Everything the object-push front end asks of the rest of the program: the main window's
// document (the sending device), the object-push settings, the registered client window, the
// permission dialogs, message boxes and the file dialog. The main window's pieces install
// themselves; without them, and under tests, every window is asked through the prompt seam.

#include "bt_types.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

class CDevice;
class CQXDocumentModel;

struct OpSettings {
    bool allowPush = false;      // others may send objects to this computer
    bool prompt = false;         // ask before accepting an incoming object
    bool outlook = false;        // Outlook contacts serve business cards
    bool outlookExpress = false; // the Outlook Express address book serves them
    std::wstring inbox;
    bool present = false;        // the object-push settings page exists
};

class OpHost {
public:
    virtual ~OpHost() = default;

    virtual OpSettings Settings() = 0;
    // The main window's active document holds devices.
    virtual bool HasDocument() = 0;
    // The document's device of that address, or null.
    virtual CDevice* FindDevice(const uint8_t* address) = 0;
    // The owner of the front end's dialogs: the first registered shell view, or null.
    virtual HWND ClientWindow() = 0;
    virtual void BringToForeground(HWND window) = 0;

    // Whether the device lets objects in without a question now (always, or until its tick).
    virtual bool PushAllowedWithoutAsking(CDevice* device) = 0;
    // Whether cards of the device are imported without the question.
    virtual bool ImportsWithoutAsking(CDevice* device) = 0;
    // Dialog 375 (device, object name): IDOK accepts.
    virtual INT_PTR AskPushPermission(CDevice* device, const std::wstring& name, HWND owner) = 0;
    // Dialog 376 (device, question): IDOK imports.
    virtual INT_PTR AskImportVCard(CDevice* device, const std::wstring& question, HWND owner) = 0;
    // The access prompt of a device's request to take or delete a file (template 369, the
    // file-transfer server's, with its count-down): IDYES or 1121 allows this one request; any
    // other end, a prompt that could not be shown or ran out included, refuses it.
    virtual INT_PTR AskAccess(HWND owner, const std::wstring& text, const std::wstring& name) = 0;
    // A message box; owner null is the foreground window.
    virtual int ShowMessage(HWND owner, const std::wstring& text, const std::wstring& caption, unsigned style) = 0;
    // The contact dialog (template 115) on the settings' bridge: IDOK with the file name the
    // bridge exported into the inbox; any other end exported nothing.
    virtual INT_PTR SelectContact(HWND owner, std::wstring& exportedFile) = 0;
    // The standard open-file dialog: true with the chosen path.
    virtual bool ChooseFile(HWND owner, const std::wstring& initial, const std::wstring& extension,
                            const std::wstring& filter, std::wstring& path) = 0;
    // The folder the program runs from, ending with a backslash: where the bridges are.
    virtual std::wstring ProgramFolder() = 0;
    // Drops the link of the document's device of that address (a push's end lets go of its own
    // device, never of whichever device is selected); nothing when it is gone.
    virtual void DisconnectDevice(const uint8_t* address) = 0;
    // Whether the link to the device of that address is up now (the stack's link state, asked
    // as the file-transfer front end asks it: LinkIsUp).
    virtual bool LinkUp(const uint8_t* address);
};

// The devices' allow-until words (the permission prompt's AllowedUntilWord: the low 32 bits of
// a deadline on the clock seam, 0: none) as deadlines on the 64-bit clock (seams::NowMs). The
// deadline is taken when the prompt writes the word (Granted), never when a push first reads
// it: a word read weeks later, or one kept from an earlier run of the program, lets nobody in,
// and the 32-bit word coming round never lets a device in again.
class OpAllowDeadlines {
public:
    // The prompt has just written `word` for the device of that address.
    void Granted(const uint8_t* address, uint32_t word);
    // Whether the device's word is the one last granted to it and its deadline has not passed.
    bool Allowed(const uint8_t* address, uint32_t word);

private:
    struct Grant {
        uint32_t word;
        uint64_t deadline;
    };
    std::mutex lock_;
    std::map<uint64_t, Grant> granted_;
};

// The program's push grants: the permission prompt writes them, the object-push front end reads
// them.
OpAllowDeadlines& OpPushGrants();

// A text of the program's language.
std::wstring OpText(unsigned id);

// Null restores the default host (the program's settings and document through their
// accessors, the windows through the prompt seam).
void SetOpHost(OpHost* host);
OpHost& CurrentOpHost();
// The default host's document: the main window's active one (null: none).
void SetOpDocument(CQXDocumentModel* document);
CQXDocumentModel* OpDocument();
