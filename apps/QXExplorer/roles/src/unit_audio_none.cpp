/*
 * Supplies a UnitAudio whose calls do nothing, so callers can use the object from SystemUnitAudio
 * without a null check.
 */
#include "roles/unit_audio.h"

namespace qxroles {

namespace {

// Without DirectShow the link comes up without audio.
class NoUnitAudio final : public UnitAudio {
public:
    void Initialize(OwnerWindow, const std::wstring&, const std::wstring&) override {}
    // False tells the caller that playback was never set up; InitializeCom likewise reports
    // failure.
    bool PlayInitialized() override { return false; }
    void RunCapture() override {}
    void RunPlay() override {}
    void StopCapture() override {}
    void StopPlay() override {}
    void Release() override {}
    bool InitializeCom() override { return false; }
    void UninitializeCom() override {}
};

} // namespace

std::unique_ptr<UnitAudio> SystemUnitAudio() { return std::make_unique<NoUnitAudio>(); }

} // namespace qxroles
