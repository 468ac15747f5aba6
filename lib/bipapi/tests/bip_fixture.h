#pragma once
// What the imaging tests share: the GOEP code linked in as BipApi's GoepImage, an Imaging table
// (the stand-in's own on Windows, a copying thumbnail maker on the host), an initiator that
// records its events and moves bodies from and to strings, and the responder of the
// application layer served over an in-process pair.

#include "bipapi/bip_api.h"

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace biptest {

// Installs the tables (once per process).
void UseLinkedLibraries();

// A UTF-16 text in the wire's byte order, with its terminator, into units.
void WireText(const std::u16string& text, uint16_t* units, size_t capacity);

struct Recorded {
    uint8_t event;
    uint16_t status;
    uint8_t reason;
    uint32_t kind;
};

class TestInitiator {
public:
    TestInitiator();
    ~TestInitiator();

    // Connects to the device the route serves; true when event 4 with status 0 came.
    bool connect(uint16_t service = BIP_SERVICE_PUSH);
    // BIP_Disconnect and its completion: event 4, status 3, on the built-in request.
    bool disconnect();
    // Sends the request and waits for its end (event 4, 6 or 7); the event's status and reason.
    Recorded run(BipRequest& request);
    // Waits until an event of this code has been recorded count times.
    bool waitFor(uint8_t event, size_t count = 1);

    BipInitiator initiator{};
    std::string toSend;             // a push's body
    std::string received;           // a pull's body chunks
    std::string descriptor;         // a received Img-Description
    std::u16string receivedHandle;  // a received Img-Handle, native order
    uint16_t nbReturnedHandles = 0;
    bool refuseAccept = false;      // answer the accept step with null
    std::function<void(BipInitiatorEvent&)> onEvent; // runs first

    std::vector<Recorded> events();

private:
    static void Callback(BipInitiatorEvent* event);
    void handle(BipInitiatorEvent& event);

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Recorded> events_;
    bool connected_ = false; // the last connection event: the library's state is GOEP's thread's
    size_t sent_ = 0;
};

// The device address the route serves with the application layer's responder.
extern const uint8_t kResponderAddress[6];

// The application layer over folder, served to the initiator's route; the application events
// are recorded.
class TestResponder {
public:
    explicit TestResponder(const std::filesystem::path& folder);
    ~TestResponder();
    bool registered() const { return status == 0; }
    std::vector<BipAppEvent> events();
    bool waitFor(uint8_t event, size_t count = 1);

    BtStatus status = 1;

private:
    static void Callback(BipAppEvent* event);
};

// A small valid JPEG (w x h, gray), made without any library.
std::string TinyJpeg(uint16_t width, uint16_t height);

} // namespace biptest
