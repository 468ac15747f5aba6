#pragma once
// What the library calls of PimLink, as a table: the DLL binds PimLink.dll's exports by
// name at run time; tests put the engine linked into them here.

#include "pimlink/pim_types.h"

#include <cstdint>

class IClient;
class IOutLook;

namespace irmc {

struct PimApi {
    int (*setAbortFlag)(int value);
    int (*setIsClient)(int value);
    int (*getFavoriteClient)(uint32_t itemType, int isClient);
    int (*getTemplatePath)(int isClient, char* buffer);
    int (*initPimLinkHandle)(const char* deviceSubFolder);
    void (*uninitPimLinkHandle)();
    int (*createClientInstanceHandle)(_clientType clientType, IClient** client);
    int (*destroyClientInstanceHandle)(IClient* client);
    int (*querryInterfaceHandle)(IClient* client, int itemType, IOutLook** store);
    int (*getModifiedItem)(IOutLook* store, const char* anchor, int flag, PortableItemNode* head);
    int (*setModifiedItem)(IOutLook* store, PortableItemNode* head);
    int (*getItemCount)(IOutLook* store);
    int (*updateTimestamp)(IOutLook* store);
    int (*clearTheList)(PortableItemNode* head);
    void (*loadEngine)();
    void (*saveEngine)();
    // The template folder as wide text (getTemplatePath's is in the ANSI code page, which
    // cannot hold every profile path); 1, or 0 when it does not fit `chars`. Null when the
    // bound PimLink lacks it.
    int (*getTemplatePathW)(int isClient, wchar_t* buffer, int chars);
    // The peer received one item the store's listing reported (0 noted), and the store's
    // listings end without a time stamp. Null when the bound PimLink lacks them.
    int (*markItemDelivered)(IOutLook* store, const char* itemId);
    int (*takeBackListing)(IOutLook* store);
    // The number naming a store's notes of what the peer received, and one item noted there
    // without the store (0 noted). Null when the bound PimLink lacks them.
    int (*deliveryNotesOf)(IOutLook* store);
    int (*markItemDeliveredIn)(int notes, const char* itemId);
    // The phone's database was replaced: the store forgets what the old one received or wrote
    // (0 done). Null when the bound PimLink lacks it.
    int (*forgetDelivered)(IOutLook* store);
    // takeBackListing for the store whose notes deliveryNotesOf named (0 taken back), with no
    // store opened: the one current as a listing is taken back may be another. Null when the
    // bound PimLink lacks it.
    int (*takeBackListingIn)(int notes);
};

// The table in use; its entries are null when PimLink cannot be bound.
const PimApi& Pim();
void SetPimApi(const PimApi& api);

} // namespace irmc
