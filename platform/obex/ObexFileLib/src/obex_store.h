#pragma once
// The store objects of the stand-in: the fixed record callers read, and what only the library
// keeps about each (its file, its progress callback).

#include "obex_file_lib.h"
#include "obex/obex_packet.h"

#include "file_replace.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace obexfile {

struct StoreState {
    // The library's thread reads and writes the file under this lock, and a close takes it too,
    // so a caller that closes the store while a body part is on its way never pulls the file
    // from under it; what comes after the close is dropped.
    std::mutex lock;
    bool isClosed = false;
    std::unique_ptr<uint8_t[]> record; // the caller's fixed record: lives as long as the state
    std::wstring path;     // the local file, once opened or created
    FILE* file = nullptr;  // an opened file
    // A created file: written beside its place and put there only by OBSTORE_Commit, so a
    // transfer that fails, or a store closed without a commit, leaves what was there before.
    std::unique_ptr<files::FileReplacement> incoming;
    bool created = false;  // the library made the file (and may delete it)
    bool pushSource = false; // opened as the caller's own object to send (mode 0): may be deleted
    ObStoreProgressCallback progress = nullptr;
    void* context = nullptr;
    uint32_t done = 0;
    std::string type;      // the TYPE the request named, with its NUL
    // created without a name: the file takes the record's name, in folder, when the store is
    // committed
    bool nameAtCommit = false;
    std::wstring folder;
    // OBSTORE_Commit settled the received object (stored or thrown away): a delete or close
    // after it leaves the file as the commit did
    bool committed = false;
    // The server's request this store was made for (see BindToServerRequest); a store made
    // anywhere else is no request's, so nothing done with it answers one.
    std::weak_ptr<void> serverConnection;
    uint32_t serverRequest = 0;
    bool isServers = false;
};

// The library's state of a live store; null for anything else.
StoreState* StateOf(ObStore store);
// The same, kept alive for the holder even if the caller closes the store meanwhile.
std::shared_ptr<StoreState> Hold(ObStore store);
std::wstring NameOf(ObStore store);
uint32_t LengthOf(ObStore store);
void SetLength(ObStore store, uint32_t length);
// A received header's value as the header accessors give it: unicode text in the caller's
// byte order, anything else as sent.
std::vector<uint8_t> HostOrder(const obex::Header& header);
// Closes the store's file, keeping the record.
void CloseFile(ObStore store);
// The body of a request on the library's thread, while the caller may close the store.
enum class BodyWrite { Stored, TooLarge, Failed, Closed };
// Appends received bytes to a created store's file; beyond the largest object nothing is
// written (TooLarge).
BodyWrite ReceiveBody(ObStore store, const uint8_t* data, size_t size);
// Reads the next bytes of an opened store's file: 0 at its end or once the store is closed.
size_t SendBody(ObStore store, uint8_t* buffer, size_t max);
// Tells the store's progress callback (not under any lock) unless the store is closed.
void ReportProgress(ObStore store, uint32_t more);
// The folder the store path leads to: the local directory and the levels appended below it.
std::wstring CurrentFolder();
// Puts a created store's received object in its place (under the store's lock, held by the
// caller): OBSTORE_OK, else the response code for the device (the file that was there stays).
// Either way the object is settled: nothing more is written, stored or thrown away.
uint8_t CommitIncoming(StoreState& state, ObStore store);

namespace testing {
// Where a body part waits once its store is held, when a test asked for it (ObexStandIn_HoldBody).
void BodyHoldPoint();
} // namespace testing

// The server side's part in the store (obex_file_server.cpp). A store made while the server
// tells the start of a PUT or GET, on the thread telling it, is that request's; only such a
// store answers it, and only while it waits: a store of the request that could not be opened
// or created refuses it with the code (another store's failure, the client's, touches no
// request), and a store that the library did not create is deleted only as the object of its
// own DELETE request.
void BindToServerRequest(StoreState& state);
void NoteStoreFailure(ObStore store, uint8_t code);
uint8_t DeleteRequested(ObStore store);

} // namespace obexfile
