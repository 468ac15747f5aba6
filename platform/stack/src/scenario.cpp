#include "stack_sim/scenario.h"

#include "stack_sim/remote_services.h"

#include "hex_text.h"
#include "whole_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace stacksim {

namespace {

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool ParseNumber(std::string_view text, uint32_t& out)
{
    uint64_t value = 0;
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty() || text.size() > 10)
        return false;
    for (char c : text) {
        int d = hex::DigitValue(c);
        if (d < 0 || d >= base)
            return false;
        value = value * base + d;
    }
    if (value > 0xFFFFFFFFu)
        return false;
    out = uint32_t(value);
    return true;
}

bool ParseYesNo(std::string_view text, bool& out)
{
    if (text == "yes" || text == "1" || text == "true") {
        out = true;
        return true;
    }
    if (text == "no" || text == "0" || text == "false") {
        out = false;
        return true;
    }
    return false;
}

bool ParseServices(std::string_view text, std::vector<uint16_t>& out)
{
    out.clear();
    while (!(text = Trim(text)).empty()) {
        size_t end = text.find_first_of(" \t,");
        uint32_t value;
        if (!ParseNumber(text.substr(0, end), value) || value > 0xFFFF)
            return false;
        out.push_back(uint16_t(value));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return true;
}

enum class Section { None, Radio, Device };

// One "key = value" line of a section; returns an error text or null.
const char* ApplyRadio(LocalRadio& radio, std::string_view key, std::string_view value)
{
    if (key == "address")
        return ParseAddress(value, radio.address) ? nullptr : "bad address";
    if (key == "name") {
        if (value.size() > SCENARIO_NAME_MAX)
            return "name longer than 248 bytes";
        radio.name = std::string(value);
        return nullptr;
    }
    if (key == "class")
        return ParseNumber(value, radio.classOfDevice) ? nullptr : "bad class of device";
    if (key == "extended-inquiry")
        return ParseYesNo(value, radio.extendedInquiry) ? nullptr : "expected yes or no";
    if (key == "simple-pairing")
        return ParseYesNo(value, radio.simplePairing) ? nullptr : "expected yes or no";
    if (key == "maker-answer") {
        std::vector<uint16_t> bytes;
        if (!ParseServices(value, bytes) || bytes.empty() || bytes.size() > SCENARIO_MAKER_ANSWER_MAX)
            return "expected 1 to 64 bytes";
        radio.makerAnswer.clear();
        for (uint16_t b : bytes) {
            if (b > 0xFF)
                return "expected 1 to 64 bytes";
            radio.makerAnswer.push_back(uint8_t(b));
        }
        return nullptr;
    }
    return "unknown key";
}

// "CLASS KIND ARGUMENT": the class joins the device's services.
const char* ApplyService(RemoteDevice& device, std::string_view value, std::string& why)
{
    const size_t classEnd = value.find_first_of(" \t");
    uint32_t serviceClass;
    if (!ParseNumber(value.substr(0, classEnd), serviceClass) || serviceClass > 0xFFFF)
        return "expected service = CLASS KIND ARGUMENT";
    std::string_view rest = classEnd == std::string_view::npos ? std::string_view() : Trim(value.substr(classEnd));
    const size_t kindEnd = rest.find_first_of(" \t");
    const std::string_view kindName = rest.substr(0, kindEnd);
    const std::string_view argument = kindEnd == std::string_view::npos ? std::string_view() : Trim(rest.substr(kindEnd));
    if (kindName.empty())
        return "expected service = CLASS KIND ARGUMENT";
    const RemoteServiceKind* kind = FindRemoteServiceKind(kindName);
    if (!kind) {
        why = "unknown service kind \"" + std::string(kindName) + "\"";
        return why.c_str();
    }
    if (const char* refused = kind->check(argument)) {
        why = std::string(kindName) + ": " + refused;
        return why.c_str();
    }
    for (const HostedService& hosted : device.hosted)
        if (hosted.serviceClass == serviceClass)
            return "the device hosts a service of this class already";
    device.hosted.push_back({uint16_t(serviceClass), std::string(kindName), std::string(argument)});
    return nullptr;
}

const char* ApplyDevice(RemoteDevice& device, std::string_view key, std::string_view value, std::string& why)
{
    if (key == "address")
        return ParseAddress(value, device.address) ? nullptr : "bad address";
    if (key == "name") {
        if (value.size() > SCENARIO_NAME_MAX)
            return "name longer than 248 bytes";
        device.name = std::string(value);
        return nullptr;
    }
    if (key == "class")
        return ParseNumber(value, device.classOfDevice) ? nullptr : "bad class of device";
    if (key == "services")
        return ParseServices(value, device.services) ? nullptr : "bad service list";
    if (key == "pin") {
        if (value.empty() || value.size() > SCENARIO_PIN_MAX)
            return "PIN must have 1 to 16 characters";
        device.pin = std::string(value);
        return nullptr;
    }
    if (key == "pairing") {
        if (value == "pin")
            device.pairing = Pairing::Pin;
        else if (value == "accept")
            device.pairing = Pairing::Accept;
        else if (value == "reject")
            device.pairing = Pairing::Reject;
        else
            return "pairing must be pin, accept or reject";
        return nullptr;
    }
    if (key == "answers-pages")
        return ParseYesNo(value, device.answersPages) ? nullptr : "expected yes or no";
    if (key == "discoverable")
        return ParseYesNo(value, device.discoverable) ? nullptr : "expected yes or no";
    if (key == "service")
        return ApplyService(device, value, why);
    if (key == "connects-to") {
        static const uint16_t kServerClasses[] = {0x110A, 0x110B, 0x110C, 0x110E, 0x1101, 0x1115,
                                                  0x1116, 0x1117, 0x1124, 0x1111, 0x1126};
        uint32_t serviceClass = 0;
        if (!ParseNumber(value, serviceClass) ||
            std::find(std::begin(kServerClasses), std::end(kServerClasses), serviceClass) == std::end(kServerClasses))
            return "connects-to names the local class of a profile server";
        device.connectsTo = uint16_t(serviceClass);
        return nullptr;
    }
    return "unknown key";
}

} // namespace

bool StaysInside(std::string_view path)
{
    if (path.empty() || path.size() > 260)
        return false;
    while (!path.empty()) {
        size_t end = path.find_first_of("/\\");
        std::string_view element = path.substr(0, end);
        if (element.empty() || element == "." || element == ".." ||
            element.find_first_of(":*?\"<>|") != std::string_view::npos)
            return false;
        for (char c : element)
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
        if (end == std::string_view::npos)
            break;
        path.remove_prefix(end + 1);
        if (path.empty())
            return false;
    }
    return true;
}

bool ParseAddress(std::string_view text, _BD_ADDR& out)
{
    text = Trim(text);
    if (text.size() != 17)
        return false;
    _BD_ADDR address;
    for (int i = 0; i < 6; ++i) {
        int hi = hex::DigitValue(text[i * 3]);
        int lo = hex::DigitValue(text[i * 3 + 1]);
        if (hi < 0 || lo < 0 || (i < 5 && text[i * 3 + 2] != ':'))
            return false;
        address.addr[5 - i] = uint8_t(hi << 4 | lo);
    }
    out = address;
    return true;
}

std::string AddressText(const _BD_ADDR& a)
{
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", a.addr[5], a.addr[4], a.addr[3], a.addr[2],
                  a.addr[1], a.addr[0]);
    return text;
}

bool ParseScenario(std::string_view text, Scenario& out, std::string& error)
{
    Scenario scenario;
    Section section = Section::None;
    bool deviceHasAddress = false;
    int lineNumber = 0;
    std::string detail; // an error text made for this line
    auto fail = [&](const char* why) {
        error = "line " + std::to_string(lineNumber) + ": " + why;
        return false;
    };
    auto closeDevice = [&]() { return section != Section::Device || deviceHasAddress; };

    while (!text.empty()) {
        ++lineNumber;
        size_t end = text.find('\n');
        std::string_view line = Trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            if (!closeDevice())
                return fail("the device before this line has no address");
            if (line == "[radio]") {
                section = Section::Radio;
            } else if (line == "[device]") {
                section = Section::Device;
                scenario.devices.emplace_back();
                deviceHasAddress = false;
            } else {
                return fail("unknown section");
            }
            continue;
        }
        size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            return fail("expected key = value");
        std::string_view key = Trim(line.substr(0, equals));
        std::string_view value = Trim(line.substr(equals + 1));
        const char* why = "key outside a section";
        if (section == Section::Radio) {
            why = ApplyRadio(scenario.radio, key, value);
        } else if (section == Section::Device) {
            why = ApplyDevice(scenario.devices.back(), key, value, detail);
            deviceHasAddress |= why == nullptr && key == "address";
        }
        if (why)
            return fail(why);
    }
    if (!closeDevice())
        return fail("the last device has no address");
    for (RemoteDevice& device : scenario.devices)
        for (const HostedService& hosted : device.hosted)
            if (std::find(device.services.begin(), device.services.end(), hosted.serviceClass) == device.services.end())
                device.services.push_back(hosted.serviceClass);
    for (size_t i = 0; i < scenario.devices.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (!std::memcmp(scenario.devices[i].address.addr, scenario.devices[j].address.addr, 6)) {
                error = "device " + AddressText(scenario.devices[i].address) + " appears twice";
                return false;
            }
    out = std::move(scenario);
    return true;
}

bool LoadScenarioFile(const std::string& path, Scenario& out, std::string& error)
{
    std::string text;
    if (!files::ReadWholeFile(files::PathFromUtf8(path), text)) {
        error = "cannot open " + path;
        return false;
    }
    if (!ParseScenario(text, out, error)) {
        error = path + ": " + error;
        return false;
    }
    out.folder = FolderOfPath(path);
    return true;
}

std::string FolderOfPath(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string ScenarioPath(const Scenario& scenario, const std::string& relative)
{
    if (scenario.folder.empty())
        return relative;
    return scenario.folder + "/" + relative;
}

} // namespace stacksim
