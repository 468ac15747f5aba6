/*
 * Runs both ends of Basic Printing over the bound library: a sender that pushes one chosen file to
 * a remote printer, and a printer that takes documents and SOAP job requests. Library events reach
 * two static callbacks, which find the live object through a process-wide pointer; results go to
 * the owner window as posted messages. To send, PrintFile reserves the link and starts the
 * connection, then OpenChosenDocument must succeed before SimplePush, after which the library
 * pulls the bytes by events. To receive, a request opens the file, data events fill it and the
 * continue event closes and prints it.
 */
#include "roles/basic_printing_profile.h"

#include "file_names.h"
#include "roles/front_end_host.h"
#include "roles/print_documents.h"
#include "roles/profile_servers.h"
#include "roles/role_log.h"
#include "roles/role_settings.h"
#include "text_convert.h"
#include "whole_file.h"

#include <cstdlib>
#include <cstring>

namespace qxroles {
namespace fs = std::filesystem;
namespace {

// The printer's busy answer (OBEX "service unavailable"): a document while another one is
// written, a CreateJob while every job slot is taken.
constexpr uint8_t kPrinterBusy = 0x53;

// Not owned here. Methods load it afresh and treat null as printing being off; Initialize must run
// after it is bound to register anything.
std::atomic<const PrintingLibrary*> printingLibrary{nullptr};
std::atomic<CQXBasicPrintingProfile*> livePrinting{nullptr};
std::atomic<uint32_t> lastPrintingSerial{0};
std::atomic<uint32_t> lastPrintJob{0};

bool IsSoapOperation(BppOperation operation)
{
    return (operation & BPP_OP_SOAP_MASK) || operation == BPP_OP_SOAP_UNKNOWN;
}

// A name the library hands over: UTF-16 code units as GOEP decoded them, zero-terminated.
std::wstring LibraryUnitsText(const uint16_t* units, size_t capacity)
{
    // Stops at the first zero or at capacity, whichever comes first, so an unterminated field is
    // not read past its end; a null pointer gives an empty string.
    std::wstring out;
    for (size_t i = 0; units && i < capacity && units[i]; ++i)
        out.push_back(wchar_t(units[i]));
    return out;
}

void PutLibraryUnits(const std::wstring& text, uint16_t* units, size_t capacity)
{
    // capacity counts 16-bit units, hence the doubling for bytes. With capacity 4, ABCDE becomes
    // A, B, C, 0: the loop stops one unit early so that the zeroed last unit stays as terminator.
    std::memset(units, 0, capacity * 2);
    for (size_t i = 0; i < text.size() && i + 1 < capacity; ++i)
        units[i] = uint16_t(text[i]);
}

const char* PrintRequestKindName(unsigned kind)
{
    switch (kind) {
    case 1: return "SimplePush";
    case 4: return "CreateJob SOAP";
    case 8: return "SendDocument";
    case 32: return "GetJobAttributes SOAP";
    case 64: return "GetPrinterAttributes SOAP";
    case 128: return "CancelJob SOAP";
    case 256: return "GetEvent SOAP";
    case 1024: return "GetMargins SOAP";
    default: return "UNKNOWN";
    }
}

uint32_t NewJobId()
{
    uint32_t id = 0;
    while (id == 0) // 0 means "no job"
        id = uint32_t(std::rand());
    return id;
}

} // namespace

void SetPrintingLibrary(const PrintingLibrary* bound) { printingLibrary = bound; }
const PrintingLibrary* BoundPrintingLibrary() { return printingLibrary.load(); }

CQXBasicPrintingProfile::CQXBasicPrintingProfile() : serial_(++lastPrintingSerial) { livePrinting = this; }

CQXBasicPrintingProfile::~CQXBasicPrintingProfile()
{
    // Deregister before the pointer and the files go, so the library is told to stop before what
    // its events use disappears. Only registrations that succeeded are undone.
    if (const PrintingLibrary* api = printingLibrary.load()) {
        if (printerRegistered_)
            (void)api->DeregisterPrinter(&printer_);
        if (senderRegistered_)
            (void)api->DeregisterSender(&sender_);
    }
    // Clears the pointer only while it still names this object; a newer object that has taken over
    // keeps receiving events.
    CQXBasicPrintingProfile* self = this;
    livePrinting.compare_exchange_strong(self, nullptr);
    for (std::FILE* file : {documentFile_, printFile_, referenced_})
        if (file)
            std::fclose(file);
}

CQXBasicPrintingProfile* CQXBasicPrintingProfile::Live() { return livePrinting.load(); }

int CQXBasicPrintingProfile::Initialize()
{
    const PrintingLibrary* api = printingLibrary.load();
    if (!api) {
        RoleLog("BppApi is not loaded: printing is off\n");
        return 1;
    }
    printerRegistered_ = api->RegisterPrinter(&printer_, &CQXBasicPrintingProfile::PrinterCallback) == 0;
    RoleLog(printerRegistered_ ? "Printer registered." : "Printer Error: Could not add Printer.");
    for (uint8_t channel : {BPP_PRINTER_JOB, BPP_PRINTER_STATUS})
        if (api->InitPrinterChannel(&printer_, channel) != 0)
            RoleLog("Printer Error: Could not initialize Job channel.");
    targetService_ = 0x1118;
    request_.operation = BPP_OP_SIMPLE_PUSH;
    senderRegistered_ = api->RegisterSender(&sender_, &CQXBasicPrintingProfile::SenderCallback) == 0;
    RoleLog(senderRegistered_ ? "Sender registered." : "Sender Error: Could not add Sender.");
    if (api->InitSenderChannel(&sender_, BPP_SENDER_JOB) != 0)
        RoleLog("Sender Error: Could not add Sender.");
    // the password is a setting (never traced); the realm a zero character set and "Network"
    const std::wstring pin = ValidPin(FrontHost().PrintPasswordSetting());
    password_.assign(pin.begin(), pin.end());
    // The leading zero byte plus seven letters make 8. The length has to be given, because a plain
    // C string would end at that zero.
    realm_.assign("\0Network", 8);
    BppAuthInfo auth{};
    auth.password = reinterpret_cast<const uint8_t*>(password_.data());
    auth.passwordLength = uint8_t(password_.size());
    auth.userId = reinterpret_cast<const uint8_t*>("");
    auth.userIdLength = 0;
    auth.realm = reinterpret_cast<const uint8_t*>(realm_.data());
    auth.realmLength = uint8_t(realm_.size());
    (void)api->ClientSetAuthInfo(&sender_, &auth);
    return 1;
}

// Returns 1 only when the connection is under way; the outcome then comes to owner as a connected
// or disconnected message. A 0 means the job ended here: no library, no choice, an unusable file,
// a busy link or a refused connect.
int CQXBasicPrintingProfile::PrintFile(OwnerWindow owner, const _BD_ADDR& target)
{
    if (!printingLibrary.load()) {
        RoleLog("BppApi is not loaded: printing is off\n");
        return 0;
    }
    // numbered before the choice: an earlier job's notice handled inside it is known for that
    // job's (0 means "no job")
    uint32_t job = ++lastPrintJob;
    if (job == 0)
        job = ++lastPrintJob;
    job_ = job;
    FrontEndHost& host = FrontHost();
    FileChoice choice;
    choice.title = FrontText(61265, L"Select Print File");
    choice.filter = L"Text Files|*.TXT|XHTML Files|*.XHTML||";
    choice.folder = L"\\";
    std::wstring path;
    if (!host.ChooseFile(host.RegisteredClientWindow(), choice, path)) {
        RoleLog("Get the file name failed error code = %d\n", 0);
        return 0;
    }
    // the job's own file, written once its choice is made
    owner_ = owner;
    chosen_ = files::PathFromWide(path);
    std::error_code error;
    // The overload with an error code reports a missing file without throwing. The size must fit
    // the 32-bit total of the request: 0xFFFFFFFF bytes pass, one more is refused, and so is an
    // empty file.
    const uintmax_t size = fs::file_size(chosen_, error);
    if (error || size == 0 || size > 0xFFFFFFFFu)
        return 0;
    const std::wstring title = chosen_.filename().wstring();
    document_ = BppJob{};
    PutLibraryUnits(title, document_.name, BPP_JOB_NAME_BYTES / 2);
    std::wstring extension = chosen_.extension().wstring();
    if (!extension.empty())
        extension.erase(0, 1);
    std::strncpy(document_.type, DocumentFormat(extension), 40);

    // the library's connection is this job's from here to its end; one still going down for
    // an earlier job is not taken over (the library would refuse it too)
    {
        // The link is reserved before Connect, so an event that arrives at once already finds its
        // job. The lock covers only this block: it is not recursive, and event handling takes it
        // again through Link and EndLink.
        std::lock_guard<std::mutex> guard(linkLock_);
        if (link_.job != 0) {
            RoleLog("BPP_Connect: the connection of job %u is still going down\n", unsigned(link_.job));
            return 0;
        }
        link_ = PrintLink{job, target};
    }
    const PrintingLibrary* api = printingLibrary.load();
    ObexTransportAddress address{};
    address.kind = GOEP_TRANSPORT_BLUETOOTH;
    std::memcpy(address.address, target.addr, 6);
    request_.operation = BPP_OP_SIMPLE_PUSH;
    // 2 means started, with the result to follow as an event. A library unbound since the first
    // check counts as status 1, an ordinary failure.
    const BppStatus status = api ? api->Connect(&sender_, &address, targetService_) : BppStatus(1);
    if (status == 2) {
        RoleLog("Connect to the BPP Print status = %d", int(status));
        return 1;
    }
    RoleLog("BPP_Connect() returned %d\n", int(status));
    // Nothing was started, so the reservation is given back; otherwise later jobs would be turned
    // away as if this connection were still going down.
    EndLink(job);
    return 0;
}

CQXBasicPrintingProfile::PrintLink CQXBasicPrintingProfile::Link() const
{
    std::lock_guard<std::mutex> guard(linkLock_);
    return link_;
}

void CQXBasicPrintingProfile::EndLink(uint32_t job)
{
    std::lock_guard<std::mutex> guard(linkLock_);
    // Only the holder's own number clears the link: with job 7 in place, a late EndLink(6) changes
    // nothing, and a second EndLink(7) finds 0 and does nothing.
    if (link_.job == job)
        link_ = PrintLink{};
}

void CQXBasicPrintingProfile::PostConnection(OwnerWindow owner, regmsg::Id message, const PrintLink& link)
{
    PostToOwner(owner, message, 0, std::make_unique<Posted<PrintConnectionNote>>(PrintConnectionNote{link.job, link.printer}));
}

bool CQXBasicPrintingProfile::OpenChosenDocument()
{
    if (documentFile_)
        std::fclose(documentFile_);
    documentFile_ = OpenStream(chosen_, "rb").release();
    const long long size = MeasureStream(documentFile_);
    request_.operation = BPP_OP_SIMPLE_PUSH;
    request_.offset = 0;
    request_.length = 0;
    // Measured anew from the open stream, since the file can have changed after PrintFile checked
    // it. An empty file, or one too large for 32 bits, gives 0, which the next test treats like a
    // failed open.
    request_.total = size > 0 && size <= 0xFFFFFFFFll ? uint32_t(size) : 0;
    if (request_.total == 0) {
        RoleLog("Unable to open file");
        if (documentFile_)
            std::fclose(documentFile_);
        documentFile_ = nullptr;
        return false;
    }
    return true;
}

// Returns 1 when the push was taken (status 2 or 0), 0 when it failed and a disconnect is under
// way, and -1 when not even that could be started. It relies on request_ as OpenChosenDocument
// filled it.
int CQXBasicPrintingProfile::SimplePush()
{
    const PrintingLibrary* api = printingLibrary.load();
    const BppStatus status = api ? api->SimplePush(&sender_, &request_, &document_) : BppStatus(1);
    RoleLog("Send/Push Document status = %d", int(status));
    if (status == 2 || status == 0)
        return 1;
    return Disconnect() ? 0 : -1;
}

std::wstring CQXBasicPrintingProfile::GetFileName() const { return LibraryUnitsText(document_.name, BPP_JOB_NAME_BYTES / 2); }

bool CQXBasicPrintingProfile::Disconnect()
{
    const PrintingLibrary* api = printingLibrary.load();
    return api && api->Disconnect(&sender_, targetService_) == 2;
}

void CQXBasicPrintingProfile::AbortSender()
{
    if (const PrintingLibrary* api = printingLibrary.load())
        api->Abort(&sender_, BPP_SENDER_JOB);
}

void CQXBasicPrintingProfile::SenderCallback(BppCallbackParms* parms)
{
    // The callback is static and finds its object through livePrinting. Events without an object
    // or without data are dropped here, so the handlers use parms.data unchecked.
    CQXBasicPrintingProfile* self = livePrinting.load();
    if (self && parms && parms->data)
        self->OnSenderEvent(*parms);
}

void CQXBasicPrintingProfile::PrinterCallback(BppCallbackParms* parms)
{
    CQXBasicPrintingProfile* self = livePrinting.load();
    if (self && parms && parms->data)
        self->OnPrinterEvent(*parms);
}

void CQXBasicPrintingProfile::OnSenderEvent(BppCallbackParms& parms)
{
    BppData& data = *parms.data;
    const PrintingLibrary* api = printingLibrary.load();
    const OwnerWindow owner = owner_.load();
    // the job whose connection this event is of
    const PrintLink link = Link();
    switch (parms.event) {
    case BPP_EVENT_DATA_REQ: {
        // The library names the offset of each piece, so the stream is positioned each time
        // instead of simply being read on. Without a file, a buffer or a valid position the answer
        // is a length of 0.
        if (!documentFile_ || !data.buffer || std::fseek(documentFile_, long(data.offset), SEEK_SET) != 0) {
            RoleLog("Sender error reading file, channel = %x\n", unsigned(parms.channelId));
            data.length = 0;
            return;
        }
        // length is the room on entry and the bytes read on return: asked for 1000 with 300 left,
        // it becomes 300. The progress message below carries the offset where this piece starts.
        data.length = uint32_t(std::fread(data.buffer, 1, data.length, documentFile_));
        PostValueToOwner(owner, regmsg::Id::WM_BPP_PRT_UPDATE_PROGRESS_MSG, data.offset, data.total);
        return;
    }
    case BPP_EVENT_RESPONSE_COMPLETE:
        RoleLog("Sender received %s response\n", PrintRequestKindName(data.operation));
        return;
    case BPP_EVENT_COMPLETE:
        // Connection events share this code with finished operations; status 0 is the connect and
        // 3 the disconnect, and neither closes the document.
        if (data.operation == BPP_OP_CONNECTION) {
            if (parms.status == 0) {
                RoleLog("Sender Connect Complete, channel = %x\n", unsigned(parms.channelId));
                PostConnection(owner, regmsg::Id::WM_BPP_SND_CONNECTED, link);
            } else if (parms.status == 3) {
                RoleLog("Sender Disconnect Complete, channel = %x\n", unsigned(parms.channelId));
                // the connection's last event: the next job may connect
                EndLink(link.job);
                if (link.job != 0)
                    PostConnection(owner, regmsg::Id::WM_BPP_SND_DISCONNECTED, link);
                targetService_ = 0x1118;
            }
            return;
        }
        if (documentFile_)
            std::fclose(documentFile_);
        documentFile_ = nullptr;
        RoleLog("Sender Operation Complete status = %d\n", int(parms.status));
        PostValueToOwner(owner, regmsg::Id::WM_BPP_SND_COMPLETE, link.job, 0);
        return;
    case BPP_EVENT_CONNECT_FAILED:
        RoleLog("Sender Session Failed status = %d\n", int(parms.status));
        // a failed connect may still report its transport's end (status 3): told once
        EndLink(link.job);
        if (link.job != 0)
            PostConnection(owner, regmsg::Id::WM_BPP_SND_DISCONNECTED, link);
        return;
    case BPP_EVENT_ABORTED:
        if (documentFile_)
            std::fclose(documentFile_);
        documentFile_ = nullptr;
        RoleLog("Sender Aborted status = %d, channel = %d\n", int(parms.status), int(parms.channelId));
        PostValueToOwner(owner, regmsg::Id::WM_BPP_SND_ABORT, link.job, 0);
        return;
    case BPP_EVENT_SERVER_DATA_REQ:
        ReadReferencedObject(data);
        return;
    case BPP_EVENT_REQUEST_IND:
        AnswerReferencedObject(parms);
        return;
    case BPP_EVENT_SERVER_COMPLETE:
        if (data.operation == BPP_OP_CONNECTION)
            RoleLog(parms.status == 0 ? "Ref Obj Chnl Connect Complete, channel = %x\n"
                                      : "Ref Obj Chnl Disconnect Complete, channel = %x\n",
                    unsigned(parms.channelId));
        else
            RoleLog("Ref Obj Chnl Operation Complete status = %d\n", int(parms.status));
        if (referenced_)
            std::fclose(referenced_);
        referenced_ = nullptr;
        return;
    case 0x85:
        RoleLog("Ref Obj Chnl Session Failed status = %d\n", int(parms.status));
        return;
    case BPP_EVENT_SERVER_ABORTED:
        RoleLog("Ref Obj Chnl Aborted status = %d\n", int(parms.status));
        if (referenced_)
            std::fclose(referenced_);
        referenced_ = nullptr;
        return;
    case BPP_EVENT_CONTINUE:
        // a document's body is all here and its answer is due: it is closed and handed to the
        // printer now, so that the sender hears success only for a document that was; one
        // that could not be is refused with 0x50
        if ((data.operation == BPP_OP_SIMPLE_PUSH || data.operation == BPP_OP_SEND_DOCUMENT) &&
            !ClosePrintFile(parms.channelId, true)) {
            if (api)
                api->ServerAccept(parms.channel, 0x50, &data);
            return;
        }
        if (api)
            api->ServerContinue(parms.channel);
        return;
    default:
        return;
    }
}

void CQXBasicPrintingProfile::AnswerReferencedObject(BppCallbackParms& parms)
{
    BppData& data = *parms.data;
    const std::wstring name = LibraryUnitsText(reinterpret_cast<const uint16_t*>(data.buffer), 256);
    RoleLog("Getting Ref Obj = %s\n", text::WideToUtf8(name).c_str());
    RoleLog("Offset = %ld\n", long(data.offset));
    RoleLog("Count = %ld\n", long(data.length));
    if (referenced_)
        std::fclose(referenced_);
    referenced_ = nullptr;
    // The name comes from the other device. Only one that passes as a plain file name is joined to
    // the images folder; for others no file is opened.
    if (names::IsPlainFileName(name))
        referenced_ = OpenStream(FrontHost().ProgramFolder() / "Bpp_App" / "images" / files::PathFromWide(name), "rb").release();
    const long long measured = MeasureStream(referenced_);
    const uint32_t size = measured > 0 && measured <= 0xFFFFFFFFll ? uint32_t(measured) : 0;
    RoleLog("FileSize = %d\n", int(size));
    // With a size of 1000 and offset 800, 200 bytes are left: a request for 500 is answered with
    // 200, a request with length 0 also with 200. An offset at or past the end gives 0 instead of
    // wrapping below zero.
    const uint32_t left = data.offset < size ? size - data.offset : 0;
    // no buffer: the library asks for each piece (ReadReferencedObject) at the object's own
    // offset; the request's buffer holds only the object's name, which is gone once this returns
    BppData answer = data;
    answer.buffer = nullptr;
    answer.total = size;
    answer.length = data.length ? std::min(data.length, left) : left;
    if (const PrintingLibrary* api = printingLibrary.load())
        (void)api->SendReferencedObjectRsp(parms.channel, &answer);
}

void CQXBasicPrintingProfile::ReadReferencedObject(BppData& data)
{
    // Serves the data events of both sender and printer with the object that
    // AnswerReferencedObject opened. Here too length turns from room into bytes read, and 0 stands
    // for no object or a failed seek.
    if (!referenced_ || !data.buffer || std::fseek(referenced_, long(data.offset), SEEK_SET) != 0) {
        RoleLog("Printer error reading file, channel = %x\n", 0x83u);
        data.length = 0;
        return;
    }
    data.length = uint32_t(std::fread(data.buffer, 1, data.length, referenced_));
}

void CQXBasicPrintingProfile::OnPrinterEvent(BppCallbackParms& parms)
{
    BppData& data = *parms.data;
    const PrintingLibrary* api = printingLibrary.load();
    // Printer messages go to the window of the last job sent from here if there is one, else to
    // the server's main window, else to 0 when there are no settings.
    const OwnerWindow main = owner_.load() ? owner_.load() : (ServerSettings() ? ServerSettings()->MainWindow() : 0);
    switch (parms.event) {
    case BPP_EVENT_SERVER_DATA_IND:
        // SOAP arrives in pieces and is gathered per channel until its request event; a document's
        // pieces go straight to the open print file.
        if (IsSoapOperation(data.operation)) {
            std::string& soap = SoapBuffer(parms.channelId);
            if (soap.empty())
                RoleLog("Printer accepts SOAP data.");
            // a peer may send any amount: past the cap the channel goes, as for a failed allocation
            if (soap.size() + data.length > kSoapRequestCap) {
                RoleLog("Could not allocat memory for SOAP request");
                std::string().swap(soap);
                if (api)
                    api->Abort(&printer_, parms.channelId);
                return;
            }
            soap.append(reinterpret_cast<const char*>(data.buffer), data.length);
            return;
        }
        if (!printFile_) {
            RoleLog("Printer error reading file, channel = %x", unsigned(parms.channelId));
            data.length = 0;
            return;
        }
        // fwrite's count goes back in length, so a short write shows both to the library and in
        // the progress, which here counts up to the end of the piece.
        data.length = uint32_t(std::fwrite(data.buffer, 1, data.length, printFile_));
        PostValueToOwner(main, regmsg::Id::WM_BPP_PRT_SVR_UPDATE_PROGRESS_MSG, data.offset + data.length, data.total);
        return;
    case BPP_EVENT_REQUEST_IND:
        OnPrinterRequest(parms);
        return;
    case BPP_EVENT_SERVER_COMPLETE:
        if (data.operation == BPP_OP_CONNECTION) {
            _BD_ADDR remote{};
            std::memcpy(remote.addr, parms.remoteAddress, 6);
            if (parms.status == 0) {
                PostToOwner(main, regmsg::Id::WM_BPP_PRT_CONNECTED_MSG, serial_, std::make_unique<Posted<_BD_ADDR>>(remote));
                RoleLog("Printer Connect Complete, channel = %x\n", unsigned(parms.channelId));
            } else if (parms.status == 3) {
                PostToOwner(main, regmsg::Id::WM_BPP_PRT_DISCONNECTED_MSG, 0, std::make_unique<Posted<_BD_ADDR>>(remote));
                RoleLog("Printer Disconnect Complete, channel = %x\n", unsigned(parms.channelId));
                ClosePrintFile(parms.channelId, false);
            }
            return;
        }
        std::string().swap(SoapBuffer(parms.channelId));
        // a document is already printed at its answer; this one came without that step
        (void)ClosePrintFile(parms.channelId, true);
        RoleLog("Printer Operation Complete status = %d\n", int(parms.status));
        return;
    case 0x85:
    case BPP_EVENT_SERVER_ABORTED:
        RoleLog(parms.event == 0x85 ? "Print Session Failed status = %d\n" : "Print Session Aborted status = %d\n",
                int(parms.status));
        // Half a request must not stay in the buffer: the next one on this channel would be
        // appended to it.
        std::string().swap(SoapBuffer(parms.channelId));
        ClosePrintFile(parms.channelId, false);
        return;
    case BPP_EVENT_CONTINUE:
        // a document's body is all here and its answer is due: it is closed and handed to the
        // printer now, so that the sender hears success only for a document that was; one
        // that could not be is refused with 0x50
        if ((data.operation == BPP_OP_SIMPLE_PUSH || data.operation == BPP_OP_SEND_DOCUMENT) &&
            !ClosePrintFile(parms.channelId, true)) {
            if (api)
                api->ServerAccept(parms.channel, 0x50, &data);
            return;
        }
        if (api)
            api->ServerContinue(parms.channel);
        return;
    case BPP_EVENT_SERVER_DATA_REQ:
        ReadReferencedObject(data);
        return;
    default:
        return;
    }
}

void CQXBasicPrintingProfile::OnPrinterRequest(BppCallbackParms& parms)
{
    BppData& data = *parms.data;
    const PrintingLibrary* api = printingLibrary.load();
    if (!api)
        return;
    const BppOperation kind = data.operation;
    if (kind == BPP_OP_SIMPLE_PUSH || kind == BPP_OP_SEND_DOCUMENT) {
        // a document of any job the library still lists, not only of the latest one
        if (kind == BPP_OP_SEND_DOCUMENT && !IsLiveJob(data.jobId)) {
            RoleLog("SendDocument Invalid JobId = %d", int(data.jobId));
            api->ServerAccept(parms.channel, 0x43, &data);
            return;
        }
        // one document at a time: a second one would be written into the first one's file
        if (printFile_) {
            RoleLog("The Print file has opend\n");
            api->ServerAccept(parms.channel, kPrinterBusy, &data);
            return;
        }
        if (kind == BPP_OP_SEND_DOCUMENT) {
            RoleLog("Printing JobId = %d", int(data.jobId));
            RoleLog("SendDocument JobId = %d", int(data.jobId));
        } else {
            RoleLog("Printing");
        }
        OpenPrintFile(data, kind == BPP_OP_SIMPLE_PUSH, parms.channelId);
        // OpenPrintFile reports failure only by a null printFile_, so that picks the answer: 0x22
        // to go on, 0x50 to refuse.
        api->ServerAccept(parms.channel, printFile_ ? 0x22 : 0x50, &data);
        return;
    }
    if (!IsSoapOperation(kind))
        return;
    RoleLog("Printer accepts SOAP request.\n");
    // every job entry still linked: the job is refused as busy, and no entry is reused
    BppJob* job = kind == BPP_OP_CREATE_JOB ? FreeJobSlot() : nullptr;
    // This refusal comes before BuildSoapResponse, which would already replace printerJobId_; the
    // current job stays as it was.
    if (kind == BPP_OP_CREATE_JOB && !job) {
        RoleLog("CreateJob refused: %d jobs open\n", int(kJobSlots));
        std::string().swap(SoapBuffer(parms.channelId));
        api->ServerAccept(parms.channel, kPrinterBusy, &data);
        return;
    }
    // One lasting buffer serves even channel ids and one odd ids. response points into it, so the
    // text must not be a local of this call.
    std::string& answer = answers_[parms.channelId & 1];
    const uint16_t length = BuildSoapResponse(kind, data.jobId, answer);
    std::string().swap(SoapBuffer(parms.channelId));
    if (!length) {
        api->Abort(&printer_, parms.channelId);
        return;
    }
    BppData response{};
    response.operation = kind;
    // BuildSoapResponse must have run by now: for CreateJob it has just drawn the new id, which
    // the request could not carry.
    response.jobId = kind == BPP_OP_CREATE_JOB ? printerJobId_ : data.jobId;
    if (job) {
        *job = BppJob{};
        response.job = job;
    }
    response.buffer = reinterpret_cast<uint8_t*>(&answer[0]);
    response.total = length;
    if (api->SendResponse(parms.channel, &response) != 0)
        api->Abort(&printer_, parms.channelId);
}

BppJob* CQXBasicPrintingProfile::FreeJobSlot()
{
    // the library clears an entry's links when it unlinks it (on GoepPrint's thread, as here)
    for (BppJob& job : jobs_)
        if (!job.next && !job.prev)
            return &job;
    return nullptr;
}

bool CQXBasicPrintingProfile::IsLiveJob(uint32_t jobId) const
{
    if (jobId == 0)
        return false;
    for (const BppJob& job : jobs_)
        if (job.next && uint32_t(job.jobId) == jobId)
            return true;
    return false;
}

// Returns the length of the finished answer, or 0 when there is none to send, on which the caller
// aborts the channel. Job requests succeed only for the newest job: after CreateJob gives 1234 and
// a second one 5678, a status request for 1234 gets the Fail template, though SendDocument still
// takes 1234 while the library lists it.
uint16_t CQXBasicPrintingProfile::BuildSoapResponse(uint16_t kind, uint32_t jobId, std::string& answer)
{
    const fs::path folder = FrontHost().ProgramFolder() / "Bpp_App" / "soap";
    const bool current = printerJobId_ != 0 && jobId == printerJobId_;
    const char* file = nullptr;
    bool insert = true;
    switch (kind) {
    case BPP_OP_CREATE_JOB: file = "CreateJobResponse.xml"; break;
    case BPP_OP_GET_JOB_ATTRIBUTES:
        file = current ? "GetJobAttributesResponse.xml" : "GetJobAttributesResponseFail.xml";
        break;
    case BPP_OP_GET_PRINTER_ATTRIBUTES:
        file = "GetPrinterAttributesResponse.xml";
        insert = false;
        break;
    case BPP_OP_CANCEL_JOB: file = current ? "CancelJobResponse.xml" : "CancelJobResponseFail.xml"; break;
    case BPP_OP_GET_EVENT: file = current ? "GetEventResponse.xml" : "GetEventResponseFail.xml"; break;
    default: return 0;
    }
    std::string text;
    // Read before any id changes, so a missing template leaves the current job untouched. The
    // 16-bit limit is that of the returned length.
    if (!files::ReadWholeFile(folder / file, text) || text.empty() || text.size() > 0xFFFF)
        return 0;
    if (kind == BPP_OP_CREATE_JOB) {
        printerJobId_ = NewJobId();
        jobId = printerJobId_;
    } else if (kind == BPP_OP_CANCEL_JOB && current) {
        // The local jobId keeps the old id for the answer, while a repeated cancel no longer
        // matches and gets the Fail template.
        printerJobId_ = 0;
    }
    if (insert) {
        // Must come before the header is built, since it changes the length. The copy written next
        // is a by-product: the answer is made from text, whether or not that file opens.
        text = InsertJobId(text, jobId);
        // the working copy, in the user's temporary folder
        if (Stream copy = OpenStream(FrontHost().TempFolder() / "tempSoap.xml", "wb"))
            std::fwrite(text.data(), 1, text.size(), copy.get());
    }
    // SOAP over OBEX: the header lines, with the length of the envelope as it now is
    answer = "CONTENT-LENGTH: " + std::to_string(text.size()) + "\r\nCONTENT-TYPE: text/xml; charset=\"utf-8\"\r\n\r\n" + text;
    // The header counts too: an envelope of 500 bytes gets 64 header bytes and returns 564, while
    // one of 65500 gets 66 and, at 65566, no longer fits 16 bits.
    if (answer.size() > 0xFFFF)
        return 0;
    return uint16_t(answer.size());
}

void CQXBasicPrintingProfile::OpenPrintFile(BppData& data, bool push, uint8_t channel)
{
    printChannel_ = channel;
    const fs::path folder = FrontHost().TempFolder();
    // Joining an empty path adds the separator, so the length given to ReceivedPrintName counts
    // it.
    const std::wstring folderText = (folder / fs::path()).wstring();
    const std::wstring peerName = data.job ? LibraryUnitsText(data.job->name, BPP_JOB_NAME_BYTES / 2) : std::wstring();
    printPath_ = folder / files::PathFromWide(ReceivedPrintName(peerName, folderText.size()));
    // Opening for writing empties an existing file of the same name.
    printFile_ = OpenStream(printPath_, "w+b").release();
    if (!printFile_) {
        RoleLog(push ? "[BPP] Could not open the Print file\n" : "Could not open the Print file\n");
        printPath_.clear();
    }
}

// Returns false only when printing was asked for and failed. Having nothing to close counts as
// true, so the close that follows an already printed document does nothing and prints no second
// copy.
bool CQXBasicPrintingProfile::ClosePrintFile(uint8_t channel, bool print)
{
    // the document is the channel's that opened it: the other channel's requests and its end
    // (a sender asking for the job's state while the document arrives) leave it whole
    if (!printFile_ || channel != printChannel_)
        return true;
    // Closing writes out the buffered rest; if that fails the document is incomplete and is not
    // printed. It also has to come before ShellPrint, which is given the file by its path.
    const bool whole = std::fclose(printFile_) == 0;
    printFile_ = nullptr;
    bool printed = true;
    if (print) {
        FrontEndHost& host = FrontHost();
        printed = whole && host.ShellPrint(host.RegisteredClientWindow(), printPath_);
        if (!printed)
            RoleLog("Print Failed\n");
    }
    printPath_.clear();
    return printed;
}

} // namespace qxroles
