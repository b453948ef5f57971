// Build step: writes the demonstration camera's clip from a demonstration
// photo. Usage: qv_make_demo_clip <photo> <clip>
#include "walking_clip.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <photo> <clip>\n", argv[0]);
        return 2;
    }
    if (!qv::demo::write_walking_clip(argv[2], argv[1])) {
        std::fprintf(stderr, "[DemoClip] Could not make %s from %s\n", argv[2], argv[1]);
        return 1;
    }
    return 0;
}
