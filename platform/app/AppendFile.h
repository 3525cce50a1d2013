#pragma once
// Appending to a file shared with other processes, each addition in one write: one write() of an
// O_APPEND file (FILE_APPEND_DATA on Windows) lands at the end as a whole, so additions of two
// processes never interleave. The file appears with its first addition already in it, so exactly one
// writer sees itself create the file.
#include <functional>
#include <string>

namespace kalvo {

// Appends the bytes `bytesFor(createsFile)` gives, in one write; `createsFile` is true for the writer
// whose addition creates the file. False when the file cannot be opened or the write falls short (a full
// disk may keep the part written, as any append would). Exceptions of `bytesFor` pass through.
bool AppendInOneWrite(const std::string& path, const std::function<std::string(bool createsFile)>& bytesFor);

} // namespace kalvo
