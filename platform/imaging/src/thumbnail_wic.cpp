// RetrieveThumbnail through the Windows Imaging Component: decode, scale to fit 160 x 120,
// encode as JPEG into a file of the library's own naming in the thumbs folder.

#include "imaging/imaging.h"

#include <windows.h>
#include <wincodec.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <string>

namespace {

// Makes a JPEG thumbnail in steps that each depend on the one before: COM is started, an empty
// file is reserved under a fresh name, the picture is decoded, converted, scaled and encoded over
// that file, and the name is returned in LocalAlloc memory. A failure after the reservation
// deletes the file, so no empty or partial thumbnail is left under a name the caller never learns.
constexpr UINT kThumbWidth = 160, kThumbHeight = 120;

// Owns one COM reference and releases it at scope end. It must not be copied, as both copies would
// release the same reference.
template <typename T> struct Com {
    T* p = nullptr;
    ~Com() { if (p) p->Release(); }
    // For out-parameters: the callee overwrites p without a release, so use it only while p is
    // null.
    T** operator&() { return &p; }
    T* operator->() const { return p; }
};

// COM on this thread for the call, whatever the thread had.
struct ComScope {
    // Fails with RPC_E_CHANGED_MODE when the thread is already in a single-threaded apartment; COM
    // is usable there all the same, so callers go on without checking hr.
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // Only a successful CoInitializeEx is balanced, S_FALSE for an already initialized thread
    // included.
    ~ComScope() { if (SUCCEEDED(hr)) CoUninitialize(); }
};

// A new file of the folder, made exclusively so two callers never share one.
std::wstring ReserveName(const std::wstring& folder)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 1000; ++attempt) {
        wchar_t name[40];
        // Process id and counter mixed with the tick count make clashes rare, while CREATE_NEW is
        // what rules them out. Process 0x1234 with a mixed value of 0xab gives thm0123400ab.jpg.
        std::swprintf(name, 40, L"thm%05lx%04x.jpg", GetCurrentProcessId() & 0xFFFFF, (counter++ ^ GetTickCount()) & 0xFFFF);
        const std::wstring path = folder + L"\\" + name;
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return name;
        }
        // Only a taken name is worth another try; a missing folder or denied access would fail the
        // same way each time.
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    return {};
}

bool WriteThumbnail(IWICImagingFactory* factory, const wchar_t* imagePath, const std::wstring& outPath)
{
    Com<IWICBitmapDecoder> decoder;
    if (FAILED(factory->CreateDecoderFromFilename(imagePath, nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand, &decoder)))
        return false;
    GUID container{};
    // The container is judged from the decoder, not the file's extension, so a PNG named .jpg is
    // refused.
    if (FAILED(decoder->GetContainerFormat(&container)) || container != GUID_ContainerFormatJpeg)
        return false;
    Com<IWICBitmapFrameDecode> frame;
    UINT width = 0, height = 0;
    if (FAILED(decoder->GetFrame(0, &frame)) || FAILED(frame->GetSize(&width, &height)) || !width || !height)
        return false;
    // fit the box, keep the aspect, never enlarge
    const double scale = std::min({1.0, double(kThumbWidth) / width, double(kThumbHeight) / height});
    // Adding 0.5 rounds to nearest, and max keeps a thin picture from vanishing: 2000 x 2 scales
    // by 0.08 to 160 x 0.16, whose height would round to 0 and becomes 1.
    const UINT w = std::max<UINT>(1, UINT(width * scale + 0.5));
    const UINT h = std::max<UINT>(1, UINT(height * scale + 0.5));
    // Frame, converter and scaler form a chain that is pulled through when WriteSource asks for
    // pixels, so all must live until then.
    Com<IWICBitmapScaler> scaler;
    Com<IWICFormatConverter> converter;
    // to colour first: Wine converts gray pixels to this form only
    if (FAILED(factory->CreateFormatConverter(&converter)) ||
        FAILED(converter->Initialize(frame.p, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                     WICBitmapPaletteTypeCustom)) ||
        FAILED(factory->CreateBitmapScaler(&scaler)) ||
        FAILED(scaler->Initialize(converter.p, std::min(w, kThumbWidth), std::min(h, kThumbHeight),
                                  WICBitmapInterpolationModeFant)))
        return false;
    Com<IWICStream> stream;
    Com<IWICBitmapEncoder> encoder;
    Com<IWICBitmapFrameEncode> target;
    Com<IPropertyBag2> options;
    // SetPixelFormat may replace this with the nearest format the encoder supports, hence the
    // comparison after the call.
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    // The && chain runs in order and stops at the first failure. The frame has to be committed
    // before the encoder.
    return SUCCEEDED(factory->CreateStream(&stream)) &&
           SUCCEEDED(stream->InitializeFromFilename(outPath.c_str(), GENERIC_WRITE)) &&
           SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatJpeg, nullptr, &encoder)) &&
           SUCCEEDED(encoder->Initialize(stream.p, WICBitmapEncoderNoCache)) &&
           SUCCEEDED(encoder->CreateNewFrame(&target, &options)) && SUCCEEDED(target->Initialize(options.p)) &&
           SUCCEEDED(target->SetSize(std::min(w, kThumbWidth), std::min(h, kThumbHeight))) &&
           SUCCEEDED(target->SetPixelFormat(&format)) && format == GUID_WICPixelFormat24bppBGR &&
           SUCCEEDED(target->WriteSource(scaler.p, nullptr)) && SUCCEEDED(target->Commit()) &&
           SUCCEEDED(encoder->Commit());
}

} // namespace

extern "C" wchar_t* RetrieveThumbnail(const wchar_t* imagePath, const wchar_t* thumbsFolder)
{
    if (!imagePath || !thumbsFolder || !*thumbsFolder)
        return nullptr;
    // Declared before the factory so that it is destroyed after it: the last Release must come
    // before CoUninitialize.
    ComScope com;
    Com<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(&factory))))
        return nullptr;
    const std::wstring folder = thumbsFolder;
    const std::wstring name = ReserveName(folder);
    if (name.empty())
        return nullptr;
    const std::wstring path = folder + L"\\" + name;
    bool written = WriteThumbnail(factory.p, imagePath, path);
    if (!written) {
        // WriteThumbnail's stream was released on its return, so its handle no longer holds the
        // file open.
        DeleteFileW(path.c_str());
        return nullptr;
    }
    // LMEM_FIXED makes the returned handle the pointer itself, usable without LocalLock.
    auto* copy = static_cast<wchar_t*>(LocalAlloc(LMEM_FIXED, (name.size() + 1) * sizeof(wchar_t)));
    if (!copy) {
        DeleteFileW(path.c_str());
        return nullptr;
    }
    std::wmemcpy(copy, name.c_str(), name.size() + 1);
    return copy;
}
