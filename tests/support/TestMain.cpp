#include <QCoreApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sim/Cursors.h>
#include <sim/DeviceInfoSets.h>
#include <sim/Direct3D.h>
#include <sim/Machine.h>
#include <sim/Windows.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#endif

#include <thread>

namespace {

#ifndef _WIN32
// Puts the simulated machine back after every test, and fails a test that left handles or
// device information sets open, left windows open, left Direct3D objects unreleased or called
// one after its last release.
// A run that was given no namespace root gets one of its own, which its subprocesses inherit,
// so parallel test processes never share named objects.
class SimulatedMachineListener : public testing::EmptyTestEventListener
{
public:
    void OnTestProgramStart(const testing::UnitTest&) override
    {
        if (std::getenv(sim::kNamespaceVariable) != nullptr)
            return;
        std::string pattern = (std::filesystem::temp_directory_path() / "vonari-sim-XXXXXX");
        if (mkdtemp(pattern.data()) == nullptr)
            return;
        ownRoot = pattern;
        setenv(sim::kNamespaceVariable, ownRoot.c_str(), 1);
    }

    // Runs before the result printer's, so a leak shows as this test's failure.
    void OnTestEnd(const testing::TestInfo&) override
    {
        const std::vector<sim::OpenHandle> open = sim::openHandles();
        if (!open.empty()) {
            std::ostringstream list;
            for (const sim::OpenHandle& handle : open)
                list << ' ' << handle.kind << '@' << handle.handle;
            ADD_FAILURE() << "the test left " << open.size() << " handle(s) open:" << list.str();
        }
        if (const size_t sets = sim::openDeviceInfoSets(); sets != 0)
            ADD_FAILURE() << "the test left " << sets << " device information set(s) open";
        if (const std::size_t live = sim::liveComObjects(); live != 0)
            ADD_FAILURE() << "the test left " << live << " Direct3D object(s) unreleased";
        if (const std::size_t calls = sim::callsOnReleasedObjects(); calls != 0)
            ADD_FAILURE() << "the test made " << calls << " call(s) on released Direct3D objects";
        if (const std::size_t live = sim::liveGdiObjects(); live != 0)
            ADD_FAILURE() << "the test left " << live << " GDI object(s) undeleted";
        const std::vector<sim::OpenWindow> windows = sim::openWindows();
        if (!windows.empty()) {
            std::ostringstream list;
            for (const sim::OpenWindow& window : windows)
                list << " window@" << window.window;
            ADD_FAILURE() << "the test left " << windows.size() << " window(s) open:" << list.str();
        }
        sim::reset();
    }

    void OnTestProgramEnd(const testing::UnitTest&) override
    {
        if (ownRoot.empty())
            return;
        std::error_code ignored;
        std::filesystem::remove_all(ownRoot, ignored);
    }

private:
    std::string ownRoot;
};
#endif

} // namespace

// Every test binary runs with the application object the server's code expects to exist.
int main(int argc, char** argv)
{
    // A sanitizer starts a helper thread of its own with the process's first new thread; one
    // started here first means tests that count threads count only those of the code under test.
    std::thread([] {}).join();
    testing::InitGoogleMock(&argc, argv);
#ifndef _WIN32
    testing::UnitTest::GetInstance()->listeners().Append(new SimulatedMachineListener);
#endif
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral("26.8.14"));
    return RUN_ALL_TESTS();
}
