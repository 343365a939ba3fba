#include <iostream>

#include "core/app/signals.h"

int main() {
    std::cout << "VivizodOvo running; stop with Ctrl-C." << std::endl;
    vivi::WaitForStopSignal();
    return 0;
}
