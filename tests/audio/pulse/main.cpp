// The real playback path: a private PulseAudio server with a null sink is
// started before the Qt application object, so Qt Multimedia finds a device.

#include "pulse_server.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests (CTest discovery at build time) needs no server.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    std::string why_not;
    const auto server = qv::test::PulseServer::start(why_not);
    qv::test::set_running_pulse_server(server.get(), why_not);

    int result = 0;
    {
        QCoreApplication app(argc, argv); // gone before the server stops
        result = RUN_ALL_TESTS();
    }
    qv::test::set_running_pulse_server(nullptr, "the server has stopped");
    return result;
}
