// The demo's program on the chip: the options the image holds, as they are
// at power-on.
#include "image_options.hpp"
#include "run.hpp"

int main() {
    crossfade::run({image::crossfadeImageOptions.startFrame, image::crossfadeImageOptions.portableRows});
}
