#pragma once
// The library's folders under the user's application-data folder:
//   "\Veltora"                     the favourite-client files
//   "\Veltora\client", "\server"   the synchronisation library's files of each side
//   template folder\device\        the change-tracking files of one peer device
// and the process-wide side flag and device sub-folder that choose the save folder.

#include <cstddef>
#include <string>

// Bytes of the callers' narrow path buffers; a folder path that does not fit is not written.
enum { kNarrowPathBuffer = 256 };

// Builds "\Veltora", creates it and writes its narrow path into `buffer`; 0 (and an empty
// text) when the path needs more than `size` bytes.
int GetDataFolder(char* buffer, size_t size);

// Builds the client (isClient non-zero) or server template folder, creates it and writes its
// narrow path, without a trailing backslash, into a buffer of kNarrowPathBuffer bytes; 1,
// or 0 with an empty text when the path does not fit.
int GetTemplatePath(int isClient, char* buffer);

// The same as wide text, which holds every profile path: the folder is created by that text and
// written into `chars` wide characters; 1, or 0 with an empty text when it does not fit.
int GetTemplatePathWide(int isClient, wchar_t* buffer, size_t chars);

// Joins the COM apartment and creates the data folder and both template folders; 1.
int InitPimLink();
int UninitPimLink();

// The save folder of the current side and device, ending in a backslash, created on the way.
std::wstring GetSaveFilePrefix();

// Deletes everything below the data folder except files whose names contain ".config", and
// every folder that becomes empty; the data folder stays. 1 when nothing but those files is
// left, 0 when a file could not be deleted or a folder could not be listed (the rest is
// deleted all the same).
int ClearSyncHistroy();
int ClearFolderExceptConfig(const std::wstring& folder);
// How many clearings of the history this process ran: what a store keeps in memory beside its
// files (the notes of what its peer received and wrote) is dropped at its next operation after
// one, the files gone with it.
unsigned SyncHistoryClearings();

// The side flag (non-zero: client side, the initial value); returns the value.
int SetIsClient(int value);
int GetIsClient();
// The device sub-folder of the save folder (initially empty).
void SetDeviceSubFolder(const std::wstring& folder);
std::wstring GetDeviceSubFolder();

// The application-data folder the functions above build on; tests pin it.
std::wstring GetAppDataFolder();
void PinAppDataFolder(const std::wstring& folder);
void UnpinAppDataFolder();
