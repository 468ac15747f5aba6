#include "pimlink/pim_interfaces.h"

// Out of line so the library holds (and exports) them for modules that derive.
IClient::IClient() = default;
IClient::IClient(const IClient&) = default;
IClient& IClient::operator=(const IClient&) { return *this; }

IOutLook::IOutLook() = default;
IOutLook::IOutLook(const IOutLook&) = default;
IOutLook& IOutLook::operator=(const IOutLook&) { return *this; }

INewMessageListener::INewMessageListener() = default;
INewMessageListener::INewMessageListener(const INewMessageListener&) = default;
INewMessageListener& INewMessageListener::operator=(const INewMessageListener&) { return *this; }
