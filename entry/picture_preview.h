// The picture preview of the entry dialog: shows an image file given its path.
#pragma once

#include <QLabel>
#include <QString>

// Where a stored picture path ("unit\123.bmp", "\123.bmp") is on disk, relative
// to the bank's folder, where captured pictures are written: "\" becomes
// "/", and a leading "\" (a picture of an empty unit folder) names a file in
// the bank's folder itself. The empty path stays empty.
QString PictureFileOnDisk(const QString& storedPath);

// PictureFileOnDisk joined to the bank's folder `folder` ("" leaves it relative).
QString PictureFileIn(const QString& folder, const QString& storedPath);

// An image view: a BMP, PNG or JPEG file scaled into the view with its aspect
// kept. A path that names no readable picture leaves the view empty with a
// short note; one that leads out of folder() (the bank's folder), or names no regular file, is never read (platform::ReadPictureFile).
class PicturePreview : public QLabel {
    Q_OBJECT

public:
    explicit PicturePreview(QWidget* parent = nullptr);

    // The folder paths given to showFile are read in: the bank's folder.
    void setFolder(const QString& folder) { folder_ = folder; }
    const QString& folder() const { return folder_; }

    // Shows the picture at `path` (on-disk form, relative to folder()).
    void showFile(const QString& path);

    // The path last given to showFile, and whether a picture is shown.
    const QString& path() const { return path_; }
    bool hasPicture() const { return hasPicture_; }

private:
    QString folder_;
    QString path_;
    bool hasPicture_ = false;
};
