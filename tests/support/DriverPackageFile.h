#pragma once

#include "base/WideString.h"

#include <QString>
#include <QTemporaryDir>

#include <fstream>
#include <string>

namespace Vonari {

// A driver package file on disk, in a folder of its own that goes with it: the simulated driver
// store knows a package by its file, and names its service after the file.
class DriverPackageFile
{
public:
    explicit DriverPackageFile(const QString& fileName)
        : file_(folder_.filePath(fileName))
    {
        std::ofstream(file_.toStdString()) << "[Version]\n";
    }

    bool valid() const { return folder_.isValid(); }
    QString file() const { return file_; }
    WideString path() const
    {
        const std::u16string text = file_.toStdU16String();
        return WideString(text.begin(), text.end());
    }

private:
    QTemporaryDir folder_;
    const QString file_;
};

} // namespace Vonari
