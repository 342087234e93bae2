// The text screen: video memory, cursor and the front end that shows it.
#pragma once

namespace dos::host {

struct Video {};

}  // namespace dos::host
