#pragma once

#include <QString>
#include <QTextStream>
#include <QtGlobal>

#include <windows.h>

#include <cstdint>
#include <memory>

namespace Vonari {

// The tray program's one process-wide log. A line is collected on the stack in a `Line` and
// written when the line goes out of scope: to the per-run log file, to standard error when the
// process has a usable one, and to the debugger's output. Qt's own messages and unhandled
// exceptions are routed here too. Any thread may write; the outputs of one line are written
// together under one lock, so lines never interleave.
class TrayLog
{
public:
    enum Level : int32_t { Trace = 0, Info = 1, Warning = 2, Error = 3 };

    // One line being built. A trace line while the log is not verbose has no stream: streaming
    // into it formats nothing.
    class Line
    {
    public:
        Line(int32_t level, const char* category);
        ~Line();
        Line(const Line&) = delete;
        Line& operator=(const Line&) = delete;

        QTextStream* stream() const { return m_stream.get(); }

        template <typename Value>
        Line& operator<<(const Value& value)
        {
            if (m_stream)
                *m_stream << value;
            return *this;
        }

    private:
        int32_t m_level;
        const char* m_category; // not copied: categories are constants
        QString m_text;
        std::unique_ptr<QTextStream> m_stream;
    };

    // Reads the logging switches from main's raw arguments, before the application object
    // exists, opens the outputs and writes the first line. Only the first call acts.
    static void init(int argc, char** argv);

    static Line trace(const char* category) { return Line(Trace, category); }
    static Line info(const char* category) { return Line(Info, category); }
    static Line warning(const char* category) { return Line(Warning, category); }
    static Line error(const char* category) { return Line(Error, category); }

    // A null category is written as "?"; a trace line is dropped unless the log is verbose.
    static void write(int32_t level, const char* category, const QString& text);
    // The written form of a line, `otherThread` for a line from a thread other than init's.
    static QString formatLine(qint64 elapsedNanoseconds, int32_t level, const char* category,
                              bool otherThread, const QString& text);
    static void section(const QString& title);

    static bool isVerbose();
    static bool isDiagnose();
    // Closes the log file; later lines go only to standard error and the debugger.
    static void flush();
    static QString help();
    // Keeps the newest logs of the folder and deletes the others.
    static void rotate(const QString& folder);

    static void messageHandler(QtMsgType type, const QMessageLogContext& context,
                               const QString& message);
    // Writes the crash line, closes the file and leaves the crash to the system.
    static LONG WINAPI crashFilter(EXCEPTION_POINTERS* exception);
};

} // namespace Vonari
