#pragma once
// What the inbox takes from a request's NAME, TYPE and LENGTH headers before any of it
// reaches the store record: a name cut to its last path element that is a plain file name,
// a type that fits the record's field, a length within the inbox's limit. Each answers
// INTAKE_OK when taken, else the response code that refuses the request.

#include "obex_vocabulary.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace push {

enum : uint8_t {
    INTAKE_OK = obex::RSP_SUCCESS,
    INTAKE_BAD_REQUEST = obex::RSP_BAD_REQUEST,
    INTAKE_TOO_LARGE = obex::RSP_TOO_LARGE,
};
enum : size_t { INTAKE_NAME_UNITS = 259, INTAKE_TYPE_BYTES = 40 };

// What follows the last backslash or slash.
std::wstring LastPathElement(const std::wstring& name);

// units: the header's UTF-16 units without its terminating 0 (a header may carry none).
uint8_t TakeName(const uint16_t* units, size_t count, std::wstring& name);
// The same for a name given as text (the front end's, appended to a received object's).
uint8_t TakeNameText(const std::wstring& text, std::wstring& name);
// data: the header's bytes, normally ending in a 0; type: the text up to it.
uint8_t TakeType(const uint8_t* data, size_t size, std::string& type);
uint8_t TakeLength(uint32_t length);

} // namespace push
