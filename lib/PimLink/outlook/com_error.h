#pragma once
// The COM error that every failing call into Outlook's object model raises: the call's
// HRESULT, so E_ABORT stays recognisable wherever it is caught.

#include <cstdint>
#include <exception>

class ComError : public std::exception {
public:
    explicit ComError(int32_t code) : code_(code) {}
    int32_t Code() const { return code_; }
    const char* what() const noexcept override { return "COM error"; }

private:
    int32_t code_;
};

// Raises the COM error of a failed HRESULT; success codes (S_FALSE too) pass.
inline void ThrowIfFailed(int32_t code)
{
    if (code < 0)
        throw ComError(code);
}
