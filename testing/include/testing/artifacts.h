#pragma once
// Files a test leaves for people and later checks to read (captures, transcripts): the build's
// "artifacts" folder, $VLT_BINARY_DIR/artifacts (under Wine through drive Z:).

#include <cstddef>
#include <string>

namespace testing_support {

// Writes `size` bytes as the artifact `name`, replacing an older one; false when VLT_BINARY_DIR
// is not set or the file cannot be written.
bool WriteArtifact(const std::string& name, const void* data, size_t size);
inline bool WriteArtifact(const std::string& name, const std::string& text)
{
    return WriteArtifact(name, text.data(), text.size());
}

} // namespace testing_support
