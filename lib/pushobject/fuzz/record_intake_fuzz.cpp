// Any NAME, TYPE or LENGTH header: what the inbox takes fits the store record's fields, and
// a name it takes is a plain file name.

#include "file_names.h"
#include "obex_push_lib.h"
#include "record_intake.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    uint8_t kind = data[0] % 3;
    data++;
    size--;
    // the record with a guard on either side of each field
    std::vector<uint8_t> record(OBSTORE_RECORD_SIZE, 0xEE);
    if (kind == 0) {
        std::vector<uint16_t> units;
        for (size_t i = 0; i + 1 < size; i += 2)
            units.push_back(uint16_t(data[i] | data[i + 1] << 8));
        std::wstring name;
        if (push::TakeName(units.data(), units.size(), name) == push::INTAKE_OK) {
            if (!names::IsPlainFileName(name) || name.size() > OBSTORE_NAME_UNITS - 1)
                abort();
            for (size_t i = 0; i < name.size(); ++i) {
                record[OBSTORE_NAME + 2 * i] = uint8_t(name[i]);
                record[OBSTORE_NAME + 2 * i + 1] = uint8_t(uint32_t(name[i]) >> 8);
            }
            record[OBSTORE_NAME + 2 * name.size()] = record[OBSTORE_NAME + 2 * name.size() + 1] = 0;
        } else if (!name.empty()) {
            abort();
        }
    } else if (kind == 1) {
        std::string type;
        if (push::TakeType(data, size, type) == push::INTAKE_OK) {
            if (type.size() + 1 > OBSTORE_TYPE_BYTES || type.find('\0') != std::string::npos)
                abort();
            std::memcpy(record.data() + OBSTORE_TYPE, type.c_str(), type.size() + 1);
        }
    } else if (size >= 4) {
        uint32_t length = uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
        if ((push::TakeLength(length) == push::INTAKE_OK) != (length <= OBEX_PUSH_MAX_OBJECT_BYTES))
            abort();
    }
    // nothing reached the bytes between and after the fields
    for (size_t i = 0; i < OBSTORE_NAME; ++i)
        if (record[i] != 0xEE)
            abort();
    for (size_t i = OBSTORE_TYPE + OBSTORE_TYPE_BYTES; i < record.size(); ++i)
        if (record[i] != 0xEE)
            abort();
    return 0;
}
