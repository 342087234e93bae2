// The keyboard: keys from the terminal or from a pipe, or scripted in tests.
#pragma once

namespace dos::host {

struct Keyboard {};

}  // namespace dos::host
