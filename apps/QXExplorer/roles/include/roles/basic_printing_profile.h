#pragma once
// The printing front end over BppApi, both roles at once. As sender it pushes a document the
// user chooses to a printer; as printer it takes pushed documents and SOAP job requests,
// stores a document in the temporary folder under a plain name and hands it to the shell's
// "print" verb, answering SOAP from the templates in the program folder's "Bpp_App\soap".
// Messages carry payload keys (`Posted<_BD_ADDR>`, `Posted<PrintConnectionNote>`) or plain
// numbers (progress, a job's number).

#include "bppapi/bpp_api.h"
#include "bt_types.h"
#include "roles/owner_messages.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

namespace qxroles {

// The BppApi entry points used here, bound by ordinal by the program; tests give their own.
struct PrintingLibrary {
    void (*ServerAccept)(BppChannel*, uint8_t, BppData*);                     // 4
    void (*ServerContinue)(BppChannel*);                                      // 5
    void (*Abort)(void*, uint8_t);                                            // 6
    BppStatus (*Connect)(BppSender*, ObexTransportAddress*, uint16_t);        // 7
    BppStatus (*Disconnect)(BppSender*, uint16_t);                            // 8
    BppStatus (*RegisterSender)(BppSender*, bpp_sender_callback);             // 9
    BppStatus (*DeregisterSender)(BppSender*);                                // 10
    BppStatus (*InitSenderChannel)(BppSender*, uint8_t);                      // 11
    BppStatus (*SimplePush)(BppSender*, BppData*, BppJob*);                   // 12
    BppStatus (*SendReferencedObjectRsp)(BppChannel*, BppData*);              // 16
    BppStatus (*ClientSetAuthInfo)(BppSender*, BppAuthInfo*);                 // 17
    BppStatus (*RegisterPrinter)(BppPrinter*, bpp_printer_callback);          // 18
    BppStatus (*DeregisterPrinter)(BppPrinter*);                              // 19
    BppStatus (*InitPrinterChannel)(BppPrinter*, uint8_t);                    // 20
    BppStatus (*SendResponse)(BppChannel*, BppData*);                         // 21
};
// Null: printing is off.
void SetPrintingLibrary(const PrintingLibrary* library);
const PrintingLibrary* BoundPrintingLibrary();

// A SOAP request body is never kept beyond this.
constexpr size_t kSoapRequestCap = 64 * 1024;

// A print connection's connected or disconnected notice: the job whose connection it is and
// that job's printer. A job's connection is its own from its connect to its end: a late end of
// an earlier job's ends nothing of the job under way.
struct PrintConnectionNote {
    uint32_t job = 0;
    _BD_ADDR printer{};
};

class CQXBasicPrintingProfile {
public:
    // The front end (the frame's `m_pbasicPrintProfile`); its destruction deregisters both roles.
    CQXBasicPrintingProfile();
    ~CQXBasicPrintingProfile();
    static CQXBasicPrintingProfile* Live();
    // This front end's number, never reused: the printer's connected notice carries it (its
    // wParam), so that one handled after printing stopped is known for a stopped front end's.
    uint32_t Serial() const { return serial_; }

    int Initialize();
    // Asks for a document and connects; 1 when the connection is pending. Each call is a new
    // job (`CurrentJob`, numbered on entry); its connect is refused while an earlier job's
    // connection is still going down.
    int PrintFile(OwnerWindow owner, const _BD_ADDR& target);
    // The job the last PrintFile started; the sender's notices name theirs (the connection's
    // in a `PrintConnectionNote`, the push's completion and abort in wParam).
    uint32_t CurrentJob() const { return job_.load(); }
    // The frame's step once connected: opens the chosen document again; false when it is
    // missing or empty.
    bool OpenChosenDocument();
    // 1 when the push is under way; else the connection is closed: 0 while its disconnection
    // is under way, -1 when none was started.
    int SimplePush();
    std::wstring GetFileName() const;
    // True when a disconnection is under way (its end comes as WM_BPP_SND_DISCONNECTED).
    bool Disconnect();
    void AbortSender();

    static void SenderCallback(BppCallbackParms* parms);
    static void PrinterCallback(BppCallbackParms* parms);

    // Tests read these.
    uint32_t PrinterJobId() const { return printerJobId_; }
    const std::filesystem::path& PrintFilePath() const { return printPath_; }
    const BppJob& Document() const { return document_; }
    BppPrinter& Printer() { return printer_; }

private:
    void OnSenderEvent(BppCallbackParms& parms);
    void OnPrinterEvent(BppCallbackParms& parms);
    void OnPrinterRequest(BppCallbackParms& parms);
    void OpenPrintFile(BppData& data, bool push, uint8_t channel);
    // Only the end of the channel that opened the document closes it (and prints it when
    // `print`): false when it was to be printed and could not be (its file did not close
    // whole, or printing was refused).
    bool ClosePrintFile(uint8_t channel, bool print);
    uint16_t BuildSoapResponse(uint16_t kind, uint32_t jobId, std::string& answer);
    void AnswerReferencedObject(BppCallbackParms& parms);
    void ReadReferencedObject(BppData& data);
    std::string& SoapBuffer(uint8_t channel) { return soap_[channel & 1]; }
    BppJob* FreeJobSlot();
    bool IsLiveJob(uint32_t jobId) const;

    // The job whose connection the library holds (0: none) and its printer, under linkLock_.
    struct PrintLink {
        uint32_t job = 0;
        _BD_ADDR printer{};
    };
    PrintLink Link() const;
    void EndLink(uint32_t job);
    void PostConnection(OwnerWindow owner, regmsg::Id message, const PrintLink& link);

    const uint32_t serial_;
    BppSender sender_{};
    BppPrinter printer_{};
    std::atomic<uint32_t> job_{0};
    mutable std::mutex linkLock_;
    PrintLink link_;
    uint16_t targetService_ = 0x1118;
    std::atomic<OwnerWindow> owner_{0};
    std::filesystem::path chosen_;
    BppJob document_{};
    BppData request_{};
    std::FILE* documentFile_ = nullptr;
    std::string soap_[2];
    std::string answers_[2];
    // The job entries CreateJob answers hand to the library, which keeps each one linked until
    // its document completes or its channel drops; a slot is free only while it is unlinked.
    static constexpr size_t kJobSlots = 4;
    BppJob jobs_[kJobSlots]{};
    uint32_t printerJobId_ = 0;
    std::FILE* printFile_ = nullptr;
    uint8_t printChannel_ = 0; // the printer channel whose document printFile_ is
    std::filesystem::path printPath_;
    std::FILE* referenced_ = nullptr;
    std::string password_;
    std::string realm_;
    bool printerRegistered_ = false;
    bool senderRegistered_ = false;
};

} // namespace qxroles
