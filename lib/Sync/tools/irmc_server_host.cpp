// IrmcServerHost.exe FOLDER: the synchronisation library's server on 127.0.0.1 for obexftp.
// The PC's contacts are an in-memory store holding two cards; the state files go to FOLDER.
// Prints "listening PORT", serves until its input closes, then prints each contact as
// "item ID" followed by its text.

#include "sync/sync_api.h"

#include "fake_pim.h"
#include "goep_standin.h"
#include "sync_context.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: IrmcServerHost FOLDER\n");
        return 2;
    }
    irmc::testing::FakePim pc;
    pc.templatePath = argv[1];
    pc.Add(ITEM_CONTACTS, "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Host;One\r\nEND:VCARD\r\n");
    pc.Add(ITEM_CONTACTS, "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Host;Two\r\nEND:VCARD\r\n");
    irmc::testing::UseFakePim(pc);
    goep::SetServerTcp(0);
    init_profile();
    if (sync_register_client() != 0 || sync_server_resp() != 0) {
        std::fprintf(stderr, "the server did not come up\n");
        return 1;
    }
    std::printf("listening %u\n", unsigned(goep::ServerTcpPort(&irmc::Ctx().server_record)));
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    sync_deregister_server();
    deinit_profile(5000);
    std::lock_guard<std::recursive_mutex> guard(pc.lock);
    for (const auto& item : pc.contacts().items)
        std::printf("item %s\n%s", item.first.c_str(), item.second.c_str());
    std::fflush(stdout);
    return 0;
}
