// PrintHost: BppApi bound by ordinal, as the main program binds it, in either role.
//
//   PrintHost printer FOLDER [--tcp] [--password P]
//       serves the job and status channels (also on 127.0.0.1 with --tcp), prints
//       "listening JOB STATUS" (the TCP ports, 0 without --tcp) and a line per event; stores
//       documents in FOLDER under their names when plain, else under one of its own; answers
//       SOAP requests; ends when stdin closes.
//   PrintHost send ADDRESS FILE [--type T] [--job] [--events] [--soap DIR] [--password P]
//       prints FILE on the printer at ADDRESS: by SimplePush, or CreateJob then SendDocument
//       (--job); --events asks the status channel for one GetEvent. Prints "progress DONE
//       TOTAL", "jobid N", each GetEvent document and "result CODE"; writes each SOAP answer
//       into DIR.

#include "bppapi/bpp_api.h"

#include "file_names.h"
#include "whole_file.h"

#include <windows.h>

#include <chrono>
#include <cstdarg>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Pointers to the library's exports, filled by BindApi before either role uses them. decltype
// takes only the types from the header's declarations, so the program needs no import library and
// a changed signature shows up at compile time.
struct Api {
    decltype(&BPP_ServerAccept) serverAccept;
    decltype(&BPP_ServerContinue) serverContinue;
    decltype(&BPP_Abort) abort;
    decltype(&BPP_Connect) connect;
    decltype(&BPP_Disconnect) disconnect;
    decltype(&BPP_RegisterSender) registerSender;
    decltype(&BPP_DeregisterSender) deregisterSender;
    decltype(&BPP_InitSenderChannel) initSenderChannel;
    decltype(&BPP_SimplePush) simplePush;
    decltype(&BPP_SendDocument) sendDocument;
    decltype(&BPP_SendRequest) sendRequest;
    decltype(&BPP_ClientAccept) clientAccept;
    decltype(&BPP_ClientSetAuthInfo) clientSetAuthInfo;
    decltype(&BPP_RegisterPrinter) registerPrinter;
    decltype(&BPP_DeregisterPrinter) deregisterPrinter;
    decltype(&BPP_InitPrinterChannel) initPrinterChannel;
    decltype(&BPP_SendResponse) sendResponse;
    decltype(&BPP_ServerAuthenticate) serverAuthenticate;
    decltype(&BPP_ServerSetAuthInfo) serverSetAuthInfo;
};
Api g_api;

// Looks an export up by number and casts it to the pointer type of the field it is given. No name
// is checked at run time, so a wrong number would bind the wrong function without any error here.
template <typename F> bool Bind(HMODULE module, int ordinal, F& out)
{
    out = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal))));
    return out != nullptr;
}

bool BindApi()
{
    // The chain stops at the first export that is missing and the caller then exits, so a partly
    // filled g_api is never called through. Each number has to match the library's export table.
    HMODULE m = LoadLibraryW(L"BppApi.dll");
    return m && Bind(m, 4, g_api.serverAccept) && Bind(m, 5, g_api.serverContinue) && Bind(m, 6, g_api.abort) &&
           Bind(m, 7, g_api.connect) && Bind(m, 8, g_api.disconnect) && Bind(m, 9, g_api.registerSender) &&
           Bind(m, 10, g_api.deregisterSender) && Bind(m, 11, g_api.initSenderChannel) &&
           Bind(m, 12, g_api.simplePush) && Bind(m, 13, g_api.sendDocument) && Bind(m, 14, g_api.sendRequest) &&
           Bind(m, 3, g_api.clientAccept) && Bind(m, 17, g_api.clientSetAuthInfo) &&
           Bind(m, 18, g_api.registerPrinter) && Bind(m, 19, g_api.deregisterPrinter) &&
           Bind(m, 20, g_api.initPrinterChannel) && Bind(m, 21, g_api.sendResponse) &&
           Bind(m, 25, g_api.serverAuthenticate) && Bind(m, 26, g_api.serverSetAuthInfo);
}

// Guards the output and the sender's completion flags. It isn't recursive: Say takes it, so Say
// must not be called while it is held.
std::mutex g_lock;
std::condition_variable g_changed;

void Say(const char* format, ...)
{
    std::lock_guard<std::mutex> guard(g_lock);
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    // Flushed after each line, so that a program reading through a pipe sees an event when it
    // happens and not when a buffer fills.
    std::fflush(stdout);
}

// A SOAP answer: the HTTP-like header lines, then the envelope.
std::string SoapAnswer(const std::string& action, const std::string& inner)
{
    // The operation status comes after the inner elements in every answer, so callers pass only
    // what is special to their operation.
    const std::string envelope =
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:" + action +
        "Response xmlns:u=\"urn:schemas-bluetooth-org:service:Printer:1\">" + inner + "<OperationStatus>0x0000</OperationStatus></u:" +
        action + "Response></s:Body></s:Envelope>";
    // The length counts the envelope alone, without the header lines and the blank line after
    // them.
    return "CONTENT-LENGTH: " + std::to_string(envelope.size()) + "\r\nCONTENT-TYPE: text/xml; charset=\"utf-8\"\r\n\r\n" + envelope;
}

std::string SoapRequest(const std::string& action, const std::string& inner)
{
    const std::string envelope =
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:" + action +
        " xmlns:u=\"urn:schemas-bluetooth-org:service:Printer:1\">" + inner + "</u:" + action + "></s:Body></s:Envelope>";
    // The action's name goes both into this header, after the '#', and into the envelope's
    // element, so the two can't disagree.
    return "CONTENT-LENGTH: " + std::to_string(envelope.size()) +
           "\r\nCONTENT-TYPE: text/xml; charset=\"utf-8\"\r\nSOAPACTION: \"urn:schemas-bluetooth-org:service:Printer:1#" +
           action + "\"\r\n\r\n" + envelope;
}

// ---- printer ----

struct PrinterHost {
    std::filesystem::path folder;
    std::string password;
    // Registered with the library by address, so the host must stay in place until
    // deregisterPrinter.
    BppPrinter record{};
    // Null while no document is being stored; the data and close steps test it for that.
    FILE* file = nullptr;
    std::filesystem::path filePath;
    unsigned nextOwnName = 1;
    uint32_t nextJobId = 1;
    // Records handed to the library with CreateJob answers, used in turn: the ninth job takes the
    // first slot again.
    BppJob jobs[8]{};
    unsigned nextJob = 0;
    // One answer text per channel, kept here because sendResponse is given a pointer into it and
    // not a copy.
    std::string answers[2];
};
PrinterHost* g_printer = nullptr;

std::wstring WideOf(const uint16_t* name)
{
    std::wstring out;
    // Ends at the zero, at 260 units, or at once for a null name, which gives an empty string.
    for (size_t i = 0; name && name[i] && i < 260; ++i)
        out.push_back(wchar_t(name[i]));
    return out;
}

void OpenDocument(PrinterHost& host, const BppJob* job)
{
    std::wstring name = job ? WideOf(job->name) : L"";
    // The name comes from the sender and is joined to the folder below, so only one that passes
    // this check is used. Anything else, possibly with path parts in it, is replaced by
    // "document-1.bin", "document-2.bin" and so on.
    if (!names::IsPlainFileName(name))
        name = L"document-" + std::to_wstring(host.nextOwnName++) + L".bin";
    host.filePath = host.folder / name;
    // An existing file of that name is overwritten. On failure the pointer stays null, and
    // PrinterEvent picks its reply code from that.
    host.file = _wfopen(host.filePath.c_str(), L"wb");
}

void CloseDocument(PrinterHost& host, bool keep)
{
    // Completed and aborted events also arrive when no document is open, for instance after a SOAP
    // request; there is nothing to do then.
    if (!host.file)
        return;
    std::fclose(host.file);
    host.file = nullptr;
    // A document that was broken off is deleted, so the folder doesn't keep half a file. The file
    // is closed first because Windows refuses to delete one that is open this way.
    if (!keep) {
        std::error_code ignored;
        std::filesystem::remove(host.filePath, ignored);
    }
}

void AnswerSoap(PrinterHost& host, BppChannel* channel, BppData& data)
{
    // The low bit tells the two channels apart: 0x81 uses slot 1 and 0x82 slot 0, so an answer on
    // one channel doesn't overwrite the text of the other.
    std::string& text = host.answers[channel->id & 1];
    BppData answer{};
    answer.operation = data.operation;
    switch (data.operation) {
    case BPP_OP_CREATE_JOB: {
        // The slot is cleared before reuse so that nothing of an earlier job shows through. Ids
        // come from a separate counter and keep rising, so job 9 sits in slot 0 with an id of its
        // own.
        BppJob& job = host.jobs[host.nextJob++ % 8];
        job = BppJob{};
        answer.job = &job;
        answer.jobId = host.nextJobId++;
        text = SoapAnswer("CreateJob", "<JobId>" + std::to_string(answer.jobId) + "</JobId>");
        break;
    }
    case BPP_OP_GET_JOB_ATTRIBUTES:
        text = SoapAnswer("GetJobAttributes", "<JobId>" + std::to_string(data.jobId) +
                                                  "</JobId><JobState>printing</JobState><JobName>PrintHost</JobName>");
        break;
    case BPP_OP_GET_PRINTER_ATTRIBUTES:
        text = SoapAnswer("GetPrinterAttributes", "<PrinterName>Lumeway PC Printer</PrinterName><PrinterState>idle</PrinterState>");
        break;
    case BPP_OP_CANCEL_JOB: text = SoapAnswer("CancelJob", "<JobId>" + std::to_string(data.jobId) + "</JobId>"); break;
    case BPP_OP_GET_EVENT:
        text = SoapAnswer("GetEvent", "<JobId>" + std::to_string(data.jobId) +
                                          "</JobId><JobState>completed</JobState><PrinterState>idle</PrinterState>"
                                          "<PrinterStateReasons>none</PrinterStateReasons>");
        break;
    case BPP_OP_GET_MARGINS: text = SoapAnswer("GetMargins", "<Margins>5 5 5 5</Margins>"); break;
    default:
        // An operation with no answer here ends the request at once, and the return keeps a text
        // left from an earlier answer from being sent.
        g_api.abort(&host.record, channel->id);
        return;
    }
    answer.buffer = reinterpret_cast<uint8_t*>(&text[0]);
    answer.total = uint32_t(text.size());
    if (g_api.sendResponse(channel, &answer) != 0)
        g_api.abort(&host.record, channel->id);
}

// The library's callback for both printer channels. It finds its state through g_printer, since
// the record it gets carries no pointer to the host that this code uses.
void PrinterEvent(BppCallbackParms* parms)
{
    PrinterHost& host = *g_printer;
    BppData& data = *parms->data;
    BppChannel* channel = parms->channel;
    Say("event %02X channel %02X operation %04X status %u job %u\n", parms->event, parms->channelId, data.operation,
        parms->status, data.jobId);
    // SOAP bodies share the data events with documents; this keeps them from being written into
    // the file.
    const bool isSoap = (data.operation & BPP_OP_SOAP_MASK) || data.operation == BPP_OP_SOAP_UNKNOWN;
    switch (parms->event) {
    case BPP_EVENT_CONTINUE:
        // With a password set, the connection on the job channel must first be challenged. If the
        // challenge can't be started the channel is aborted; otherwise control falls to
        // serverContinue as for any other step.
        if (!host.password.empty() && parms->channelId == BPP_PRINTER_JOB && data.operation == BPP_OP_CONNECTION &&
            g_api.serverAuthenticate(channel) != 0) {
            g_api.abort(&host.record, parms->channelId);
            break;
        }
        g_api.serverContinue(channel);
        break;
    case BPP_EVENT_REQUEST_IND:
        if (data.operation == BPP_OP_SIMPLE_PUSH || data.operation == BPP_OP_SEND_DOCUMENT) {
            // Opened before the request is accepted, because the reply depends on whether the file
            // could be created: 0x22 if so, 0x50 if not.
            OpenDocument(host, data.job);
            g_api.serverAccept(channel, host.file ? 0x22 : 0x50, &data);
        } else if (isSoap) {
            AnswerSoap(host, channel, data);
        }
        break;
    case BPP_EVENT_SERVER_DATA_IND:
        // A short write, as on a full disk, aborts the transfer; the aborted event then removes
        // the partial file.
        if (!isSoap && host.file && std::fwrite(data.buffer, 1, data.length, host.file) != data.length)
            g_api.abort(&host.record, parms->channelId);
        break;
    case BPP_EVENT_SERVER_COMPLETE: CloseDocument(host, true); break;
    case BPP_EVENT_SERVER_ABORTED: CloseDocument(host, false); break;
    default: break;
    }
}

// A function that returns a function pointer. The result is null when the module doesn't export
// the name, and RunPrinter then prints port 0.
uint16_t (*ServerTcpPort(HMODULE goepPrint))(GoepServerRecord*)
{
    return reinterpret_cast<uint16_t (*)(GoepServerRecord*)>(
        reinterpret_cast<void*>(GetProcAddress(goepPrint, "GoepStandIn_ServerTcpPort")));
}

int RunPrinter(int argc, wchar_t** argv)
{
    PrinterHost host;
    host.folder = argv[2];
    bool tcp = false;
    for (int i = 3; i < argc; ++i) {
        if (!wcscmp(argv[i], L"--tcp"))
            tcp = true;
        else if (!wcscmp(argv[i], L"--password") && i + 1 < argc)
            host.password = std::filesystem::path(argv[++i]).string();
    }
    // Set before BindApi loads the library, so the value is in place before any server is
    // registered.
    if (tcp)
        _wputenv(L"VLT_GOEP_SERVER_TCP=0"); // the CRT's copy, which GoepPrint reads
    if (!BindApi()) {
        std::fprintf(stderr, "BppApi.dll or an export of it is missing\n");
        return 2;
    }
    // Must be set before registration, as PrinterEvent reads it without a null check.
    g_printer = &host;
    if (g_api.registerPrinter(&host.record, PrinterEvent) != 0 || g_api.initPrinterChannel(&host.record, 0x81) != 0 ||
        g_api.initPrinterChannel(&host.record, 0x82) != 0) {
        std::fprintf(stderr, "the printer did not register\n");
        return 2;
    }
    if (!host.password.empty()) {
        BppAuthInfo info{reinterpret_cast<const uint8_t*>(host.password.data()), uint8_t(host.password.size()), nullptr, 0,
                         nullptr, 0};
        // The length is tested before the call is made. That order matters because info holds the
        // size in one byte, where 260 would have become 4.
        if (host.password.size() >= BPP_AUTH_BYTES || g_api.serverSetAuthInfo(&host.record.job, &info) != 0) {
            std::fprintf(stderr, "the password is longer than 19 characters\n");
            return 2;
        }
    }
    auto port = ServerTcpPort(GetModuleHandleW(L"GoepPrint.dll"));
    Say("listening %u %u\n", port ? port(&host.record.job.goep.server) : 0, port ? port(&host.record.status.goep.server) : 0);
    char buffer[256];
    // The input's content is ignored; the loop only keeps this thread, and with it the host on its
    // stack, alive until stdin closes.
    while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
    }
    g_api.deregisterPrinter(&host.record);
    return 0;
}

// ---- sender ----

struct SenderHost {
    // Registered by address like the printer's, so the host must outlive the registration.
    BppSender record{};
    std::string document;
    std::filesystem::path soapFolder;
    unsigned soapCount = 0;
    // Each channel gathers its answer in a buffer of its own, so an event document can't mix with
    // an answer on the job channel.
    std::vector<uint8_t> response = std::vector<uint8_t>(70000);
    std::vector<uint8_t> statusResponse = std::vector<uint8_t>(70000);
    // Indexed directly by channel id, 1 or 2, which is why there are three elements.
    bool done[3] = {};
    uint16_t failure[3] = {};
    uint32_t jobId = 0;
    unsigned eventDocuments = 0;
};
SenderHost* g_sender = nullptr;

void SenderEvent(BppCallbackParms* parms)
{
    SenderHost& host = *g_sender;
    BppData& data = *parms->data;
    const uint8_t id = parms->channelId;
    switch (parms->event) {
    case BPP_EVENT_DATA_REQ: {
        // Both the offset and the length are held to the document. With 1000 bytes, an offset of
        // 900 and room for 256, n is 100; at the end n is 0. The count goes back through
        // data.length.
        const size_t offset = std::min<size_t>(data.offset, host.document.size());
        const size_t n = std::min<size_t>(data.length, host.document.size() - offset);
        std::memcpy(data.buffer, host.document.data() + offset, n);
        data.length = uint32_t(n);
        Say("progress %u %u\n", unsigned(offset + n), unsigned(host.document.size()));
        break;
    }
    case BPP_EVENT_DATA_IND: {
        std::vector<uint8_t>& buffer = id == BPP_SENDER_STATUS ? host.statusResponse : host.response;
        // Added in 64 bits, so a large offset can't wrap round and pass the test. An answer that
        // would reach the buffer's 70000 bytes is aborted before anything is copied.
        if (uint64_t(data.offset) + data.length >= buffer.size()) {
            g_api.abort(&host.record, id);
            break;
        }
        std::memcpy(buffer.data() + data.offset, data.buffer, data.length);
        // The whole buffer is offered again each time, from its start; the piece's own offset
        // decides where it lands.
        BppData accept{};
        accept.buffer = buffer.data();
        accept.length = uint32_t(buffer.size());
        g_api.clientAccept(parms->channel, &accept);
        break;
    }
    case BPP_EVENT_RESPONSE_COMPLETE: {
        const std::string text(reinterpret_cast<char*>(data.buffer), data.length);
        if (data.operation == BPP_OP_CREATE_JOB)
            host.jobId = data.jobId;
        if (data.operation == BPP_OP_GET_EVENT) {
            // Printed before the lock is taken, since Say locks the same mutex and would otherwise
            // wait for itself.
            Say("event document %s\n", text.c_str());
            std::lock_guard<std::mutex> guard(g_lock);
            ++host.eventDocuments;
            g_changed.notify_all();
        }
        if (!host.soapFolder.empty()) {
            // Files are numbered from 1 across both channels, in the order the answers complete. A
            // failed write is reported but doesn't stop the job.
            const auto path = host.soapFolder / ("answer-" + std::to_string(++host.soapCount) + ".txt");
            FILE* out = _wfopen(path.c_str(), L"wb");
            if (!out || std::fwrite(text.data(), 1, text.size(), out) != text.size())
                std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
            if (out)
                std::fclose(out);
        }
        break;
    }
    case BPP_EVENT_COMPLETE:
    case BPP_EVENT_CONNECT_FAILED:
    case BPP_EVENT_ABORTED: {
        std::lock_guard<std::mutex> guard(g_lock);
        if (id >= 1 && id <= 2) {
            host.done[id] = true;
            // An end other than a completed one is never recorded as 0: when it brings no status
            // it becomes 1, so Await can't take it for success.
            host.failure[id] = parms->event == BPP_EVENT_COMPLETE ? parms->status : (parms->status ? parms->status : 1);
        }
        g_changed.notify_all();
        break;
    }
    case BPP_EVENT_CONTINUE: g_api.serverContinue(parms->channel); break;
    default: break;
    }
}

// Starts an operation on the channel and waits for its end: its result, 0 on success.
template <typename Start> uint16_t Await(SenderHost& host, uint8_t channel, Start start)
{
    {
        // Cleared before the start, not after: the end may be signalled from another thread before
        // start returns, and a later reset would wipe it out.
        std::lock_guard<std::mutex> guard(g_lock);
        host.done[channel] = false;
        host.failure[channel] = 0;
    }
    const uint16_t status = start();
    // With 0 or 2 the outcome is still to come as an event. Any other status means that nothing
    // was started, so waiting would only run into the timeout.
    if (status != 0 && status != 2)
        return status;
    std::unique_lock<std::mutex> guard(g_lock);
    // The predicate also covers an end that came before the wait began. After five minutes the
    // result is 0xFFFF.
    if (!g_changed.wait_for(guard, std::chrono::minutes(5), [&] { return host.done[channel]; }))
        return 0xFFFF;
    return host.failure[channel];
}

// A GetEvent's GET stays open for the printer's next event documents: after the first one this
// sender ends it itself, unless the printer ended it.
uint16_t AwaitOneEventDocument(SenderHost& host, BppData& request)
{
    {
        std::lock_guard<std::mutex> guard(g_lock);
        host.done[2] = false;
        host.failure[2] = 0;
        host.eventDocuments = 0;
    }
    const uint16_t status = g_api.sendRequest(&host.record, &request);
    if (status != 0 && status != 2)
        return status;
    std::unique_lock<std::mutex> guard(g_lock);
    // Either the first document or the end of the request wakes this up; the end is looked at
    // first, so a failure is returned as such.
    if (!g_changed.wait_for(guard, std::chrono::minutes(5), [&] { return host.done[2] || host.eventDocuments; }))
        return 0xFFFF;
    if (host.done[2])
        return host.failure[2];
    // Released around the abort because the aborted event takes this lock in SenderEvent; holding
    // it could block the very event waited for next.
    guard.unlock();
    g_api.abort(&host.record, 2);
    guard.lock();
    if (!g_changed.wait_for(guard, std::chrono::minutes(5), [&] { return host.done[2]; }))
        return 0xFFFF;
    // The abort was this side's own doing after a document had arrived, so the status it left in
    // failure[2] is not reported.
    return 0;
}

bool ParseAddress(const std::wstring& text, uint8_t out[6])
{
    unsigned bytes[6];
    if (swscanf(text.c_str(), L"%2x:%2x:%2x:%2x:%2x:%2x", &bytes[0], &bytes[1], &bytes[2], &bytes[3], &bytes[4], &bytes[5]) != 6)
        return false;
    // byte 0 the least significant, as the stack keeps addresses
    for (int i = 0; i < 6; ++i)
        out[i] = uint8_t(bytes[5 - i]);
    return true;
}

int RunSender(int argc, wchar_t** argv)
{
    SenderHost host;
    ObexTransportAddress address{};
    address.kind = GOEP_TRANSPORT_BLUETOOTH;
    if (!ParseAddress(argv[2], address.address)) {
        std::fprintf(stderr, "the address is not XX:XX:XX:XX:XX:XX\n");
        return 2;
    }
    const std::filesystem::path file = argv[3];
    std::string type = "application/octet-stream", password;
    bool job = false, events = false;
    for (int i = 4; i < argc; ++i) {
        // An option that takes a value is recognised only when another argument follows it.
        if (!wcscmp(argv[i], L"--type") && i + 1 < argc)
            type = std::filesystem::path(argv[++i]).string();
        else if (!wcscmp(argv[i], L"--job"))
            job = true;
        else if (!wcscmp(argv[i], L"--events"))
            events = true;
        else if (!wcscmp(argv[i], L"--soap") && i + 1 < argc)
            host.soapFolder = argv[++i];
        else if (!wcscmp(argv[i], L"--password") && i + 1 < argc)
            password = std::filesystem::path(argv[++i]).string();
    }
    // The document is held in memory for the whole run, because SenderEvent serves pieces of it at
    // the offsets the library asks for.
    if (!files::ReadWholeFile(file, host.document)) {
        std::fprintf(stderr, "cannot read %s\n", file.string().c_str());
        return 2;
    }
    if (!BindApi()) {
        std::fprintf(stderr, "BppApi.dll or an export of it is missing\n");
        return 2;
    }
    // Set before registering, since SenderEvent uses it unchecked.
    g_sender = &host;
    if (g_api.registerSender(&host.record, SenderEvent) != 0 || g_api.initSenderChannel(&host.record, 1) != 0 ||
        g_api.initSenderChannel(&host.record, 2) != 0) {
        std::fprintf(stderr, "the sender did not register\n");
        return 2;
    }
    if (!password.empty()) {
        BppAuthInfo info{reinterpret_cast<const uint8_t*>(password.data()), uint8_t(password.size()), nullptr, 0, nullptr, 0};
        if (g_api.clientSetAuthInfo(&host.record, &info) != 0) {
            std::fprintf(stderr, "the password is longer than 19 characters\n");
            return 2;
        }
    }
    // From here each step runs only if the ones before it gave 0, so result keeps the first
    // failure. The lambdas may refer to locals because Await blocks until the operation ends or
    // times out.
    uint16_t result = Await(host, 1, [&] { return g_api.connect(&host.record, &address, 0x1118); });
    std::string createJob = SoapRequest("CreateJob", "<JobName>" + file.filename().string() + "</JobName>");
    if (result == 0 && job) {
        BppData request{};
        request.operation = BPP_OP_CREATE_JOB;
        request.buffer = reinterpret_cast<uint8_t*>(&createJob[0]);
        request.total = uint32_t(createJob.size());
        result = Await(host, 1, [&] { return g_api.sendRequest(&host.record, &request); });
        if (result == 0)
            Say("jobid %u\n", host.jobId);
    }
    BppJob documentRecord{};
    const std::wstring name = file.filename().wstring();
    // Stops one unit short of the array, which was zeroed above, so a long name is cut and still
    // ends in a zero. The type below is cut the same way.
    for (size_t i = 0; i < name.size() && i + 1 < BPP_JOB_NAME_BYTES / 2; ++i)
        documentRecord.name[i] = uint16_t(name[i]);
    std::strncpy(documentRecord.type, type.c_str(), sizeof documentRecord.type - 1);
    if (result == 0) {
        BppData request{};
        // Only the size is given; the bytes are fetched later through the data request events.
        request.total = uint32_t(host.document.size());
        result = Await(host, 1, [&] {
            return job ? g_api.sendDocument(&host.record, &request, &documentRecord)
                       : g_api.simplePush(&host.record, &request, &documentRecord);
        });
    }
    // The job id is the one from the CreateJob answer, or 0 when --job wasn't given.
    std::string getEvent = SoapRequest("GetEvent", "<JobId>" + std::to_string(host.jobId) + "</JobId>");
    if (result == 0 && events) {
        result = Await(host, 2, [&] { return g_api.connect(&host.record, &address, 0x1123); });
        if (result == 0) {
            BppData request{};
            request.operation = BPP_OP_GET_EVENT;
            request.buffer = reinterpret_cast<uint8_t*>(&getEvent[0]);
            request.total = uint32_t(getEvent.size());
            result = AwaitOneEventDocument(host, request);
        }
    }
    // Done whatever happened before, and its own outcome is dropped so that it can't hide the
    // result of the printing.
    Await(host, 1, [&] { return g_api.disconnect(&host.record, 0x1118); });
    Say("result %u\n", result);
    g_api.deregisterSender(&host.record);
    // 1 stands for a print that failed, apart from the 2 used for bad arguments and setup errors.
    return result == 0 ? 0 : 1;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    // The count is tested before argv[1] is read, and it also guarantees the fixed arguments that
    // the two Run functions take without checking.
    if (argc >= 3 && !wcscmp(argv[1], L"printer"))
        return RunPrinter(argc, argv);
    if (argc >= 4 && !wcscmp(argv[1], L"send"))
        return RunSender(argc, argv);
    std::fprintf(stderr, "usage: PrintHost printer FOLDER [--tcp] [--password P]\n"
                         "       PrintHost send ADDRESS FILE [--type T] [--job] [--events] [--soap DIR] [--password P]\n");
    return 2;
}
