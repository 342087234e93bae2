// Conventional memory: the arena of memory control blocks.
#pragma once

namespace dos::host {

struct MemoryArena {};

}  // namespace dos::host
