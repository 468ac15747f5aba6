#include "device_records.h"

#include "btcoreapi/app_debug.h"
#include "file_replace.h"
#include "whole_file.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace irmc {

namespace {


template <size_t N> struct Table {
    std::vector<bytes::Record<N>> records = std::vector<bytes::Record<N>>(DEVICE_TABLE_SIZE);
    // the file was there but could not be read: nothing may be saved over it
    bool unreadable = false;
};

// Reads whole records until one is short or the table is full; selects the last record of
// address. A phone not yet known takes the first free record, or the last one when the table
// is full. The new record is handed to fresh() after its address is set. A file that is there
// but cannot be read answers -1, a fresh record in current and the table kept from saving.
template <size_t N, typename Fresh>
int LoadTable(const std::string& path, const uint8_t address[6], Table<N>& table, bytes::Record<N>& current, Fresh fresh)
{
    for (auto& r : table.records)
        r.clear();
    size_t read = 0;
    int match = -1;
    std::string bytes;
    const files::FileRead result = files::ReadFileIfPresent(files::PathFromUtf8(path), bytes);
    table.unreadable = result == files::FileRead::Unreadable;
    if (table.unreadable) {
        AppDebugTraceA("sync: the device records %s could not be read\n", path.c_str());
        current.clear();
        std::memcpy(current.raw, address, 6);
        fresh(current);
        return -1;
    }
    if (result == files::FileRead::Read) {
        while (read < DEVICE_TABLE_SIZE && (read + 1) * N <= bytes.size()) {
            std::memcpy(table.records[read].raw, bytes.data() + read * N, N);
            if (std::memcmp(table.records[read].raw, address, 6) == 0)
                match = int(read);
            ++read;
        }
    }
    if (match < 0) {
        if (read >= DEVICE_TABLE_SIZE)
            read = DEVICE_TABLE_SIZE - 1;
        auto& r = table.records[read];
        r.clear();
        std::memcpy(r.raw, address, 6);
        fresh(r);
        match = int(read);
    }
    current = table.records[size_t(match)];
    return match;
}

Table<2912>& ClientTable()
{
    static Table<2912> t;
    return t;
}
Table<752>& ServerTable()
{
    static Table<752> t;
    return t;
}

} // namespace

std::string ReadField(const uint8_t* field, size_t size)
{
    const void* end = std::memchr(field, 0, size);
    return std::string(reinterpret_cast<const char*>(field),
                       end ? size_t(static_cast<const uint8_t*>(end) - field) : size - 1);
}

void WriteField(uint8_t* field, size_t size, const std::string& value)
{
    std::memset(field, 0, size);
    std::memcpy(field, value.data(), value.size() < size ? value.size() : size - 1);
}

std::string sync_address_text(const uint8_t address[6])
{
    char text[13];
    for (int i = 0; i < 6; ++i)
        std::snprintf(text + 2 * i, 3, "%02x", address[i]);
    return std::string(text, 12);
}

int sync_client_load_state(const std::string& folder, const uint8_t address[6], ClientDevice& current)
{
    return LoadTable(folder + "irmc_client", address, ClientTable(), current, [](ClientDevice&) {});
}

int sync_server_load_state(const std::string& folder, const uint8_t address[6], ServerDevice& current)
{
    return LoadTable(folder + "irmc_server", address, ServerTable(), current, [](ServerDevice& r) {
        for (int type = 0; type < 6; ++type)
            for (int store = 0; store < int(STORES); ++store)
                r.setU32(IntAt(SERVER_CHANGE_COUNTER, type, store), 1);
    });
}

int sync_client_save_state(const std::string& folder, int index, const ClientDevice& current)
{
    if (ClientTable().unreadable)
        return 0; // the file holds the other phones' records still
    auto& records = ClientTable().records;
    if (index >= 0 && size_t(index) < records.size())
        records[size_t(index)] = current;
    std::string file;
    // a record gets its SN from the phone's first change log; the first without one ends the file
    for (const auto& r : records) {
        if (r.raw[CLIENT_SN] == 0)
            break;
        file.append(reinterpret_cast<const char*>(r.raw), r.size());
    }
    if (!files::WriteWholeFile(files::PathFromUtf8(folder + "irmc_client"), file)) {
        AppDebugTraceA("sync_client_save_state failure\n");
        return 0;
    }
    return 1;
}

int sync_server_save_state(const std::string& folder, int index, const ServerDevice& current)
{
    if (ServerTable().unreadable)
        return 0; // the file holds the other phones' records still
    auto& records = ServerTable().records;
    if (index >= 0 && size_t(index) < records.size())
        records[size_t(index)] = current;
    std::string file;
    static const uint8_t zero[12] = {};
    for (const auto& r : records)
        if (std::memcmp(r.raw, zero, sizeof zero) != 0)
            file.append(reinterpret_cast<const char*>(r.raw), r.size());
    if (!files::WriteWholeFile(files::PathFromUtf8(folder + "irmc_server"), file)) {
        AppDebugTraceA("sync_server_save_state failure\n");
        return 0;
    }
    return 1;
}

bool sync_state_folder_usable(const std::string& folder)
{
    if (folder.empty())
        return false; // no folder: the files would land wherever the process runs
    const std::filesystem::path probe = files::PathFromUtf8(folder + "irmc_probe");
    const std::string written = "irmc";
    std::string read;
    const bool usable = files::WriteWholeFile(probe, written) && files::ReadWholeFile(probe, read) && read == written;
    std::error_code error;
    std::filesystem::remove(probe, error);
    return usable;
}

} // namespace irmc
