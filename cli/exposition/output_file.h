// The file `metrics -o` writes, for node_exporter's textfile collector and the like.
#pragma once

#include <string>
#include <string_view>

namespace sensorscope::cli {

// Replaces the regular file at `path` with `text` so that a reader never sees half of it: a
// temporary file beside it, synced, renamed over it, and the directory synced. The target is a
// regular file or absent; anything else (a FIFO, a device, a symbolic link, a directory) is
// refused and left as it was. An existing file keeps its mode, and its owner where the
// process may give it. Throws EFailure.
void ReplaceFile(const std::string& path, std::string_view text);

} // namespace sensorscope::cli
