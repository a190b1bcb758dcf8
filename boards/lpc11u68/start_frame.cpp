// The demo starts from the frame the image names (image_options.hpp; 0 as
// built), set right after its init.
#include "platform/frontend_hooks.hpp"
#include "image_options.hpp"
#include "demo/main.hpp"

namespace frontend {

void stateStarted(State& state) {
    if (state.__instanceof__(TypeId::Main)) static_cast<Main&>(state).frame = image::crossfadeImageOptions.startFrame;
}

}  // namespace frontend
