#pragma once

// What the fuzz targets share: the reading of an input's leading bytes and cuts, and their
// start-up.

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

namespace Vonari {

// An input read from the front. Past its end every byte reads as 0, so that any input, however
// short, makes a whole script.
class FuzzInput
{
public:
    explicit FuzzInput(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    uint8_t take()
    {
        if (bytes_.empty())
            return 0;
        const uint8_t byte = bytes_.front();
        bytes_ = bytes_.subspan(1);
        return byte;
    }

    // One length byte per cut, then the rest in cuts + 1 pieces: each cut one as long as its
    // length byte or as what is left, the last one the rest. More cuts than the pieces allow
    // are read as the most they do. Returns the number of pieces.
    template <size_t kMostPieces>
    size_t cut(size_t cuts, std::array<std::span<const uint8_t>, kMostPieces>& pieces)
    {
        static_assert(kMostPieces > 0);
        cuts = std::min(cuts, kMostPieces - 1);
        std::array<size_t, kMostPieces - 1> lengths{};
        for (size_t i = 0; i < cuts; ++i)
            lengths[i] = take();
        for (size_t i = 0; i < cuts; ++i) {
            const size_t length = std::min(lengths[i], bytes_.size());
            pieces[i] = bytes_.first(length);
            bytes_ = bytes_.subspan(length);
        }
        pieces[cuts] = bytes_;
        return cuts + 1;
    }

    std::span<const uint8_t> rest() const { return bytes_; }

private:
    std::span<const uint8_t> bytes_;
};

// A command line: the program's name, then the input's arguments, separated by NUL or newline
// bytes.
inline QStringList argumentsOf(const QString& program, const uint8_t* data, size_t size)
{
    QStringList arguments{program};
    const char* const end = reinterpret_cast<const char*>(data) + size;
    const char* start = reinterpret_cast<const char*>(data);
    for (const char* at = start; at <= end; ++at) {
        if (at == end || *at == '\0' || *at == '\n') {
            arguments << QString::fromUtf8(start, at - start);
            start = at + 1;
        }
    }
    return arguments;
}

// The code under test prints its progress on standard output; libFuzzer writes its own lines to
// standard error.
inline void silenceStandardOutput()
{
    std::freopen("/dev/null", "w", stdout);
}

// For a target whose code expects an application object, as in the program.
inline void startApplication(int* argc, char*** argv)
{
    // Qt gives each thread a glib event loop, which no target runs; glib's slice allocator
    // would keep its memory from input to input, and libFuzzer, finding inputs that do not
    // free all they take, would stop checking each one for leaks.
    setenv("QT_NO_GLIB", "1", 1);
    static QCoreApplication application(*argc, *argv);
    silenceStandardOutput();
}

} // namespace Vonari
