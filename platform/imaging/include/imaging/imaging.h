#pragma once
// The Imaging library's interface (Imaging.dll, exports by name): thumbnails and picture sizes
// of JPEG files. Paths are full paths: a relative one would resolve against the process's
// working directory.

extern "C" {

// Writes a JPEG thumbnail of the image, scaled to fit 160 x 120 with its aspect kept, into
// thumbsFolder under a name of the library's own, and returns that name (a plain file name,
// not a path). The name is allocated with LocalAlloc: the caller frees it with LocalFree.
// Null when the image cannot be read or the thumbnail cannot be written.
wchar_t* RetrieveThumbnail(const wchar_t* imagePath, const wchar_t* thumbsFolder);

// The picture's size in pixels from the JPEG's frame header; non-zero when it was read (the
// outputs are then set), 0 otherwise.
int GetPixelSize(const wchar_t* imagePath, int* width, int* height);

} // extern "C"
