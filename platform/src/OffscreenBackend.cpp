#include "OffscreenBackend.h"
// Everything is inline: the frame lives in the window itself.
