#pragma once
// The two profile-manager events that are passed on rather than turned into messages: print
// data the HCRP server stored, and a notice for the media-player plug-in.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qxroles {

// The print spooler; tests record the job instead.
class PrintSpooler {
public:
    virtual ~PrintSpooler() = default;
    // The default printer's name; false when there is none.
    virtual bool DefaultPrinter(std::wstring& name) = 0;
    // One document (level 1, no name, the default data type) of one page with the bytes.
    virtual bool PrintRaw(const std::wstring& printer, const std::vector<uint8_t>& data) = 0;
};
// Null puts the system's spooler back.
void SetPrintSpooler(PrintSpooler* spooler);
#ifdef _WIN32
// The installed spooler, else the system's.
PrintSpooler& CurrentPrintSpooler();
#endif

// Sends the file the HCRP driver wrote ("vltr_hcrp.tmp" in the user's application-data
// folder) to the default printer, when it is not empty.
void PrintHcrpServerData();
// Sends the 5 bytes of a player notice to the plug-in's window as WM_COPYDATA, waiting at most
// kPlayerNoticeTimeoutMs for the player (and not at all for one that is hung).
void RelayPlayerEvent(const uint8_t* body);
constexpr unsigned kPlayerNoticeTimeoutMs = 2000;

constexpr const wchar_t* kPlayerPlugInWindow = L"{1F4A7616-23DE-45df-A7F2-12F21C4A35F3}";
constexpr const wchar_t* kHcrpDataFile = L"vltr_hcrp.tmp";

} // namespace qxroles
