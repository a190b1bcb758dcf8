#include "main.hpp"

void Main::update() {}
