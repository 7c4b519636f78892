#pragma once

#include "app/Tray.h"
#include "app/TrayStartup.h"
#include "skin/Glyphs.h"
#include "skin/Skin.h"
#include "skin/SkinDefs.h"
#include "support/HelperTray.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QImage>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QQmlAbstractUrlInterceptor>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickAsyncImageProvider>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>
#include <utility>

namespace Vonari::SetupHarness {

inline constexpr int kPatienceMs = 20000;

// Sends the files of chosen names elsewhere: a picture to one that fails or that the test
// holds, the sweep's own file to one that is missing.
class Redirects final : public QQmlAbstractUrlInterceptor
{
public:
    QUrl intercept(const QUrl& url, DataType) override
    {
        const auto target = targets.constFind(url.fileName());
        return target == targets.constEnd() ? url : *target;
    }

    QMap<QString, QUrl> targets;
};

// A picture that stays decoding until the test lets it finish.
class HeldResponse final : public QQuickImageResponse
{
public:
    QQuickTextureFactory* textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(m_image);
    }

    void finish()
    {
        m_image = QImage(4, 4, QImage::Format_ARGB32_Premultiplied);
        m_image.fill(Qt::white);
        emit finished();
    }

private:
    QImage m_image;
};

// "image://held/...": every request is held until released. The engine asks on its loader
// thread and deletes a response there when it likes, so the test never touches a response: each
// waits on the gate of its time, and letting go of that gate finishes every response still
// waiting on it, through a queued call on the response's own thread.
class HeldPictures final : public QQuickAsyncImageProvider
{
public:
    QQuickImageResponse* requestImageResponse(const QString&, const QSize&) override
    {
        auto* response = new HeldResponse;
        const QMutexLocker lock(&m_mutex);
        QObject::connect(m_gate.get(), &QObject::destroyed, response, &HeldResponse::finish,
                         Qt::QueuedConnection);
        ++m_requests;
        return response;
    }

    int requests()
    {
        const QMutexLocker lock(&m_mutex);
        return m_requests;
    }

    void releaseAll()
    {
        std::unique_ptr<QObject> opened;
        {
            const QMutexLocker lock(&m_mutex);
            opened = std::exchange(m_gate, std::make_unique<QObject>());
        }
        // Outside the lock, since a response may be asked for meanwhile.
        opened.reset();
    }

private:
    QMutex m_mutex;
    std::unique_ptr<QObject> m_gate = std::make_unique<QObject>();
    int m_requests = 0;
};

struct Options
{
    bool preview = false;
    int requirements = 7;
    int phase = Tray::PhaseNone;
    // File name -> where it is fetched from instead.
    QMap<QString, QUrl> redirects;
};

// The real setup window over a real controller, built as the start-up builds it: the night skin
// in its own context, the design language's file selector and the glyph provider.
class SetupWindow
{
public:
    explicit SetupWindow(const Options& options)
    {
        Tray& tray = m_helper.tray();
        tray.setSetupPreview(options.preview);
        tray.setSetupRequirements(options.requirements);
        tray.setSetupPhase(options.phase);
        const QString name = Skin::chooseName(QCoreApplication::arguments());
        m_skin = std::make_unique<Skin>(*SkinDefs::find(name), Skin::Night);
        Skin::installFileSelector(&m_engine, name);
        Glyphs::install(&m_engine);
        m_redirects.targets = options.redirects;
        ownHeldPictures(m_redirects.targets);
        m_engine.addUrlInterceptor(&m_redirects);
        m_held = new HeldPictures;
        m_engine.addImageProvider(QStringLiteral("held"), m_held);
        m_engine.rootContext()->setContextProperty(QStringLiteral("backend"), &tray);
        m_window
            = qobject_cast<QQuickWindow*>(buildWindow(m_engine, QStringLiteral("Setup"), *m_skin));
    }

    ~SetupWindow() { m_engine.removeUrlInterceptor(&m_redirects); }

    SetupWindow(const SetupWindow&) = delete;
    SetupWindow& operator=(const SetupWindow&) = delete;

    Tray& tray() { return m_helper.tray(); }
    QQuickWindow* window() const { return m_window; }
    HeldPictures& held() { return *m_held; }

    QVariant value(const char* name) const { return m_window->property(name); }
    void set(const char* name, const QVariant& value) { m_window->setProperty(name, value); }
    // The loaded sweep, or null while it is not.
    QObject* sweep() const { return value("sweep").value<QObject*>(); }

    QQuickItem* scroll() const
    {
        return m_window->findChild<QQuickItem*>(QStringLiteral("setupScroll"));
    }
    qreal scrollPosition() const { return scroll()->property("contentY").toReal(); }

    // The step cards in the window, by their titles.
    QQuickItem* stepTitled(const QString& title) const
    {
        for (QQuickItem* item : m_window->findChildren<QQuickItem*>()) {
            if (item->property("basePhase").isValid()
                && item->property("title").toString() == title)
                return item;
        }
        return nullptr;
    }

    // Waits until the intro has shown the steps.
    bool waitForIntro()
    {
        return serveUntil([this] { return !value("introRunning").toBool(); }, kPatienceMs);
    }

private:
    // The engine's picture cache is the process's: a held picture an earlier window of the
    // process loaded would come from it, never asked for. Each window's are named apart.
    static void ownHeldPictures(QMap<QString, QUrl>& targets)
    {
        static int windows = 0;
        ++windows;
        for (QUrl& target : targets) {
            if (target.scheme() == u"image" && target.host() == u"held")
                target.setPath(QStringLiteral("/%1%2").arg(windows).arg(target.path()));
        }
    }

    HelperTray m_helper;
    std::unique_ptr<Skin> m_skin;
    Redirects m_redirects;
    QQmlApplicationEngine m_engine;
    HeldPictures* m_held = nullptr; // the engine's
    QQuickWindow* m_window = nullptr;
};

} // namespace Vonari::SetupHarness
