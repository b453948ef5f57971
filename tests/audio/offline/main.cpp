// Chimes on a machine without any sound server. The tests create their own
// Qt application objects; PulseAudio is pointed at a socket that does not
// exist, so no server the developer's machine might run is ever reached.

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    setenv("PULSE_SERVER", "unix:/nonexistent/quorvantel-test/pulse/native", 1);
    return RUN_ALL_TESTS();
}
