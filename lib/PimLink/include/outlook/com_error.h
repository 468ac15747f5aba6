#pragma once
// The COM error that every failing call into Outlook's object model raises: the call's
// HRESULT, so E_ABORT stays recognisable wherever it is caught.

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

class ComError : public std::exception {
public:
    explicit ComError(int32_t code) : code_(code) {}
    // With the description of the error information the failing object offered.
    ComError(int32_t code, std::wstring description) : code_(code), description_(std::move(description)) {}
    int32_t Code() const { return code_; }
    const std::wstring& Description() const { return description_; }
    const char* what() const noexcept override { return "COM error"; }

private:
    int32_t code_;
    std::wstring description_;
};

const int32_t kAbortCode = int32_t(0x80004004); // E_ABORT

// Raises the COM error of a failed HRESULT; success codes (S_FALSE too) pass.
inline void ThrowIfFailed(int32_t code)
{
    if (code < 0)
        throw ComError(code);
}
