// Pictures an import brings along, written as a captured picture is: a
// 24-bit BMP file on white, named by the tick count, never over another file.
#pragma once

#include <QImage>
#include <QString>

// Writes `picture` as a new BMP file in the folder `folder` (a path on disk),
// named by the tick count, or the next free number where that name is taken.
// Gives the file's name and path; false (with the path tried) when the
// folder refuses the file. The picture is converted in place when it is
// moved in.
bool WriteNewBmp(QImage picture, const QString& folder, QString& name, QString& diskPath);
