// What the settings pages ask of the program: the radio through the frame's calls, the shell
// view's window, PimLink's favourite-client exports, the built-in modems and the fax relay.
#include "pref_page_host_adapter.h"

#include "device/modem_info.h"
#include "faxrelay/fax_relay.h"
#include "filetransfer/ft_dialogs.h"
#include "frame_calls.h"

namespace {

class PrefPageHostAdapter : public PrefPageHost {
public:
    bool CheckRadioFeature(int feature) override { return CurrentFrameCalls().checkRadioFeature(uint8_t(feature)) != 0; }
    HWND RegisteredClientWindow() override { return GetRegisteredClientWindow(); }

    int CheckClientSupport(int clientType) override
    {
        using Check = int(__cdecl*)(int);
        const auto check = reinterpret_cast<Check>(PimLinkExport("CheckClientSupport"));
        return check ? check(clientType) : 0;
    }
    int GetFavoriteClient(uint32_t itemType, int isClient) override
    {
        using Get = int(__cdecl*)(uint32_t, int);
        const auto get = reinterpret_cast<Get>(PimLinkExport("GetFavoriteClient"));
        return get ? get(itemType, isClient) : -1;
    }
    void SetFavoriteClient(uint32_t itemType, int clientType, int isClient) override
    {
        using Set = void(__cdecl*)(uint32_t, int, int);
        if (const auto set = reinterpret_cast<Set>(PimLinkExport("SetFavoriteClient")))
            set(itemType, clientType, isClient);
    }
    void ClearSyncHistory() override
    {
        using Clear = int(__cdecl*)();
        if (const auto clear = reinterpret_cast<Clear>(PimLinkExport("ClearSyncHistroy")))
            clear();
    }

    bool BuiltInModem(int index, CString& model, int& comPort) override
    {
        FaxRelaySeams& seams = FaxRelaySeamsInUse();
        if (!seams.isOnBoardModem || !seams.modemComPort || !seams.isOnBoardModem(index))
            return false;
        comPort = seams.modemComPort(index);
        model = CModemInfo().GetModel(index).c_str();
        return true;
    }
    void CloseFaxRelays() override
    {
        DisconnectComClient();
        DisconnectComServer();
    }
};

PrefPageHostAdapter g_adapter;

} // namespace

void InstallPrefPageHost() { SetPrefPageHost(&g_adapter); }
