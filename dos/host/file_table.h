// The system's table of open file handles.
#pragma once

namespace dos::host {

struct FileTable {};

}  // namespace dos::host
