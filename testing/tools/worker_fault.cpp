// worker_fault.exe [fault]: with "fault", a worker thread writes through a null pointer while
// the main thread waits for it, and main would return 0; without, it ends at once with 0.
// The test scripts' judges of how a Windows program ended are tried on it.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

DWORD WINAPI WriteThroughNull(void*)
{
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "fault") != 0) {
        std::puts("worker_fault: no fault asked for");
        return 0;
    }
    HANDLE worker = CreateThread(nullptr, 0, WriteThroughNull, nullptr, 0, nullptr);
    if (!worker)
        return 2;
    // the process ends with the fault; the bound only keeps a broken run from hanging
    WaitForSingleObject(worker, 60000);
    CloseHandle(worker);
    return 0;
}
