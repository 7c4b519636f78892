/*
 * Builds, formats and delivers the tray program's log lines, all through one shared State. init
 * sets the switches and opens the outputs before other threads exist; after that the switches are
 * only read, and a recursive lock guards the outputs. A Line gathers its text and hands it to
 * write when it is destroyed, while Qt's messages and unhandled exceptions reach write through the
 * two handlers that init installs. write stamps the line, formats it with formatLine and sends it
 * to the file, standard error and the debugger, whichever are on.
 */
#include "common/TrayLog.h"

#include "base/WideString.h"
#include "common/RawArgOption.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRecursiveMutex>
#include <QThread>

#include <fileapi.h>
#include <libloaderapi.h>
#include <wchar.h>

#include <cstdio>
#include <cstring>

namespace Vonari {

namespace {

// Logs left by rotate. A new run rotates before it creates its own file, so the folder can then
// hold these 12 and the new one.
constexpr int kKeptLogs = 12;
constexpr DWORD kModulePathLength = 260;
// Indexed by Level, so the order must follow the enum: Trace 0 is T, Info 1 is I, Warning 2 is W
// and Error 3 is E.
constexpr char kLevelLetters[] = "TIWE";
constexpr int kTimeWidth = 9;
constexpr int kCategoryWidth = 9;
constexpr char kVerboseLoggingRules[] =
    "qt.rhi.*=true\nqt.scenegraph.*=true\nqt.qpa.backingstore=true\nqt.quick.dirty=false";

struct State
{
    // Recursive because a thread can come back into write while it holds the lock, for instance
    // when Qt reports a message, or a crash is caught, during an output. A plain mutex would
    // deadlock there.
    QRecursiveMutex mutex; // around every output
    QFile file;
    QTextStream stream; // bound to the file once it is open
    QElapsedTimer clock;
    Qt::HANDLE mainThread = nullptr;
    // Written only by init, before other threads exist.
    bool toStderr = false;
    bool toDebugger = false;
    bool verbose = false;
    bool diagnose = false;
    bool started = false;
};

State& state()
{
    // Built on first use, so a line written before init still finds a state; with no switch set
    // and no file open, that line goes nowhere.
    static State instance;
    return instance;
}

bool hasArgument(int argc, char** argv, const char* wanted)
{
    // Starts at 1 to pass over the program's own name. The whole argument must match, so
    // "--log-file=x" is not found by asking for "--log-file=".
    for (int i = 1; i < argc; ++i) {
        if (argv[i] != nullptr && std::strcmp(argv[i], wanted) == 0)
            return true;
    }
    return false;
}

// Console, pipe or disk file: a process started without standard error has none of these.
bool standardErrorUsable()
{
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

void attachConsole()
{
    // A process that already has a console goes straight to reopening the streams; otherwise it
    // joins its parent's, and when that fails the streams are left alone. Attaching alone does not
    // redirect the C runtime's stdout and stderr, hence the reopening on CONOUT$.
    if (GetConsoleWindow() == nullptr && !AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    _wfreopen(W("CONOUT$"), W("w"), stdout);
    _wfreopen(W("CONOUT$"), W("w"), stderr);
}

// Empty when neither the per-user folder nor the temporary folder is known: a folder under the
// file system's root is no place for the log.
QString defaultLogFolder()
{
    QString base = qEnvironmentVariable("LOCALAPPDATA");
    if (base.isEmpty())
        base = QDir::tempPath();
    return base.isEmpty() ? QString() : base + QStringLiteral("/Brevane Link/logs");
}

// The default file in the folder, after rotating it; empty when the folder cannot be made.
QString newLogPath(const QString& folder)
{
    // mkpath(".") creates the folder with its missing parents and also succeeds when it already
    // exists.
    if (folder.isEmpty() || !QDir(folder).mkpath(QStringLiteral(".")))
        return {};
    TrayLog::rotate(folder);
    // The name must keep matching the "tray-*.log" pattern in rotate, or old logs would pile up.
    // The process id keeps apart two runs started in the same second.
    return QDir(folder).filePath(
        QStringLiteral("tray-%1-%2.log")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")))
            .arg(QCoreApplication::applicationPid()));
}

void openFile(State& s, const QString& path)
{
    // Append keeps what a file named by --log-file already holds. When opening fails the stream
    // gets no device, and write skips the file because it is not open.
    s.file.setFileName(path);
    if (s.file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        s.stream.setDevice(&s.file);
}

void closeFile(State& s)
{
    const QMutexLocker lock(&s.mutex);
    if (!s.file.isOpen())
        return;
    // The stream has a buffer of its own, which must reach the file before the file closes. The
    // stream stays bound afterwards, so write relies on isOpen to leave it alone.
    s.stream.flush();
    s.file.close();
}

// The module's file name and the offset into it, or "?" when no module holds the address.
QString placeOf(const void* address)
{
    HMODULE module = nullptr;
    // FROM_ADDRESS takes the pointer as an address inside a module rather than as a name.
    // UNCHANGED_REFCOUNT means the module handle needs no release.
    if (address == nullptr ||
        !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module))
        return QStringLiteral("?");
    WideChar path[kModulePathLength];
    const DWORD length = GetModuleFileNameW(module, path, kModulePathLength);
    if (length == 0)
        return QStringLiteral("?");
    const QString file = QString::fromUtf16(reinterpret_cast<const char16_t*>(path), length);
    const qsizetype folderEnd = qMax(file.lastIndexOf(u'/'), file.lastIndexOf(u'\\'));
    // A module handle is the module's load address, so the difference stays the same wherever the
    // module is loaded: address 0x7ff600001234 in a module at 0x7ff600000000 gives "+0x1234".
    const quintptr offset = quintptr(address) - quintptr(module);
    return file.mid(folderEnd + 1) + QStringLiteral("+0x") + QString::number(offset, 16);
}

} // namespace

TrayLog::Line::Line(int32_t level, const char* category)
    : m_level(level), m_category(category)
{
    // The verbose switch is read once, here. Without a stream, operator<< skips its values and the
    // destructor writes nothing.
    if (level != Trace || isVerbose())
        m_stream = std::make_unique<QTextStream>(&m_text);
}

TrayLog::Line::~Line()
{
    if (!m_stream)
        return;
    // Pushes whatever the stream still buffers into m_text; without it the end of the line could
    // be missing.
    m_stream->flush();
    write(m_level, m_category, m_text);
}

void TrayLog::init(int argc, char** argv)
{
    State& s = state();
    if (s.started)
        return;
    // Set before any of the work, so a second call returns at once instead of reopening the
    // outputs.
    s.started = true;
    s.clock.start();
    s.mainThread = QThread::currentThreadId();

    s.diagnose = hasArgument(argc, argv, "--diagnose");
    // --diagnose implies verbose logging here and the console below, without their own switches.
    s.verbose = s.diagnose || hasArgument(argc, argv, "--verbose") || hasArgument(argc, argv, "-v");
    const bool consoleWanted = s.diagnose || hasArgument(argc, argv, "--log-console");
    const bool fileWanted = !hasArgument(argc, argv, "--no-log-file");
    const QString filePath = rawArgOption(argc, argv, "--log-file=", {});
    const QString folder = rawArgOption(argc, argv, "--log-dir=", {});

    s.toStderr = standardErrorUsable();
    // A console is attached only when standard error is not usable already, so output redirected
    // to a pipe or file stays there. Usability is then tested again, since attaching can fail.
    if (consoleWanted && !s.toStderr) {
        attachConsole();
        s.toStderr = standardErrorUsable();
    }
    // With no standard error the debugger output is always on, so lines have an outlet even when
    // no file is open.
    s.toDebugger = IsDebuggerPresent() || !s.toStderr;

    if (fileWanted) {
        // --log-file comes first, then --log-dir, then the default folder. A path given in full is
        // used as it is, with no folder made and no rotation.
        const QString path =
            filePath.isEmpty() ? newLogPath(folder.isEmpty() ? defaultLogFolder() : folder)
                               : filePath;
        if (!path.isEmpty())
            openFile(s, path);
    }

    qInstallMessageHandler(&TrayLog::messageHandler);
    // Rules the user has set in the environment are kept. Qt picks the variable up when its
    // logging starts, so it has to be in place before the application object is built.
    if (s.verbose && !qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", kVerboseLoggingRules);
    SetUnhandledExceptionFilter(&TrayLog::crashFilter);

    info("diag") << "log started " << QDateTime::currentDateTime().toString(Qt::ISODate)
                 << " pid=" << QCoreApplication::applicationPid() << " file="
                 << (s.file.isOpen() ? s.file.fileName() : QStringLiteral("(none)"))
                 << " stderr=" << int(s.toStderr) << " verbose=" << int(s.verbose);
}

QString TrayLog::formatLine(qint64 elapsedNanoseconds, int32_t level, const char* category,
                            bool otherThread, const QString& text)
{
    const bool known = level >= Trace && level <= Error;
    const QChar letter = QLatin1Char(kLevelLetters[known ? level : Error]);
    // One pass over the pattern, so that a "%" in the text or category is never substituted.
    return QStringLiteral("[%1] %2 %3%4 %5")
        .arg(QString::number(double(elapsedNanoseconds) / 1e9, 'f', 3).rightJustified(kTimeWidth),
             QString(letter),
             QString::fromUtf8(category != nullptr ? category : "?").leftJustified(kCategoryWidth),
             otherThread ? QStringLiteral("*") : QStringLiteral(" "), text);
}

void TrayLog::write(int32_t level, const char* category, const QString& text)
{
    State& s = state();
    // Tested here as well as in Line, because messageHandler calls write directly.
    if (level == Trace && !s.verbose)
        return;
    // Before init the clock has not been started and the time is written as 0. Time and text are
    // settled before the lock is taken, so lines from two threads can land in a slightly different
    // order from their times.
    const qint64 elapsed = s.clock.isValid() ? s.clock.nsecsElapsed() : 0;
    const bool otherThread = s.mainThread != nullptr && s.mainThread != QThread::currentThreadId();
    const QString line = formatLine(elapsed, level, category, otherThread, text);

    const QMutexLocker lock(&s.mutex);
    if (s.file.isOpen()) {
        s.stream << line << '\n';
        // Flushed line by line, so that what is logged just before a sudden end has already left
        // the program's buffers.
        s.stream.flush();
    }
    if (s.toStderr) {
        const QByteArray bytes = line.toLocal8Bit();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    if (s.toDebugger) {
        const QString withEnd = line + u'\n';
        OutputDebugStringW(reinterpret_cast<LPCWSTR>(withEnd.utf16()));
    }
}

void TrayLog::section(const QString& title)
{
    info("diag") << "---- " << title << " ----";
}

bool TrayLog::isVerbose()
{
    return state().verbose;
}

bool TrayLog::isDiagnose()
{
    return state().diagnose;
}

void TrayLog::flush()
{
    closeFile(state());
}

QString TrayLog::help()
{
    return QStringLiteral(
        "  --verbose, -v      log the per-event categories (window and frame tracing)\n"
        "  --log-console      attach to the launching terminal and print there too\n"
        "  --log-file=PATH    write the log to PATH instead of the default location\n"
        "  --log-dir=DIR      keep logs in DIR instead of the default location\n"
        "  --no-log-file      do not write a log file\n"
        "  --diagnose         write the rendering capability report and exit\n");
}

void TrayLog::rotate(const QString& folder)
{
    const QFileInfoList logs =
        QDir(folder).entryInfoList({QStringLiteral("tray-*.log")}, QDir::Files, QDir::Time);
    // QDir::Time sorts the newest first, so the entries from index 12 on are the oldest: with 15
    // logs, 12, 13 and 14 are deleted.
    for (qsizetype i = kKeptLogs; i < logs.size(); ++i)
        QFile::remove(logs[i].filePath());
}

void TrayLog::messageHandler(QtMsgType type, const QMessageLogContext& context,
                             const QString& message)
{
    const char* category = context.category;
    // "default" is what Qt calls messages logged without a category of their own; they appear as
    // "qt".
    if (category == nullptr || std::strcmp(category, "default") == 0)
        category = "qt";
    QString text = message;
    // The source place is added only when the file's name or path contains "qml".
    if (context.file != nullptr && context.line > 0 &&
        QString::fromUtf8(context.file).contains(QStringLiteral("qml")))
        text += QStringLiteral(" [%1:%2]").arg(QString::fromUtf8(context.file)).arg(context.line);
    // Debug messages become trace lines, so write drops them unless the log is verbose. Critical
    // and fatal messages both become errors.
    write(type == QtDebugMsg     ? Trace
          : type == QtInfoMsg    ? Info
          : type == QtWarningMsg ? Warning
                                 : Error,
          category, text);
}

LONG WINAPI TrayLog::crashFilter(EXCEPTION_POINTERS* exception)
{
    // The record may be missing; the line is written all the same.
    const EXCEPTION_RECORD* record = exception != nullptr ? exception->ExceptionRecord : nullptr;
    const DWORD code = record != nullptr ? record->ExceptionCode : 0;
    const void* address = record != nullptr ? record->ExceptionAddress : nullptr;
    write(Error, "crash",
          QStringLiteral("unhandled exception 0x%1 at %2 (%3)")
              .arg(QString::number(code, 16).rightJustified(8, u'0'),
                   QString::number(quintptr(address), 16), placeOf(address)));
    // The line is written first, since closing shuts the file to it. CONTINUE_SEARCH then passes
    // the exception on to the system's own handling.
    closeFile(state());
    return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace Vonari
