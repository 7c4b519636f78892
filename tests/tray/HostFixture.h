#pragma once

#include "HostSignals.h"
#include "ManualRelaunchClock.h"

#include "app/EngineHost.h"
#include "debugstore/DebugStore.h"
#include "support/LogCapture.h"
#include "support/ServerFolder.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace Vonari {

// A host whose folder holds the given server program, on a relaunch clock the test moves, with
// a debug store and every signal written down. Once the host is gone, neither a server process
// nor the socket's file may be left.
class HostFixture : public testing::Test
{
protected:
    explicit HostFixture(const QString& program) : folder(program) { host->setDebugStore(&store); }

    void TearDown() override
    {
        host.reset();
        EXPECT_TRUE(childProcesses().empty());
        EXPECT_FALSE(QFileInfo::exists(ipcSocketFile()));
    }

    // How many lines of the tray's standard output read exactly so.
    qsizetype outputLines(const std::string& text) const
    {
        return std::ranges::count(log.lines(LogStream::output), text);
    }

    LogCapture log;
    ServerFolder folder;
    ManualRelaunchClock clock;
    DebugStore store;
    std::unique_ptr<EngineHost> host = std::make_unique<EngineHost>(folder.path(), clock);
    HostSignals seen{*host};
};

} // namespace Vonari
