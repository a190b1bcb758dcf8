// The demo's program where the board passes no options of its own (the web
// page, and the desktop's tests): the defaults. On those boards main() is
// renamed, since the board starts the program itself (demo/CMakeLists.txt).
#include "run.hpp"

int main() { crossfade::run({}); }
