// 编辑 > 在所有题库中查找…: a text looked for in every bank of the open
// bank's folder. The banks are read on a worker thread, one after another;
// each bank's finds are handed to this window as soon as it is read, so the
// list fills while the search goes on. Opening a result hands its bank and
// id to the main window.
#pragma once

#include "bank/bank_library.h"

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QTreeView;

// The results: one row per question found, in bank order, then file order.
class FoundQuestionsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { Bank, Id, Content, ColumnCount };
    enum Role {
        MatchRole = Qt::UserRole + 1,  // on the column that holds the match: QPoint(start, length) in its text
        PathRole,                      // the bank's path
        IdRole,                        // the question's id
    };

    explicit FoundQuestionsModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void clear();
    void append(const QString& bankPath, const QString& bankName, const std::vector<FoundQuestion>& found);

private:
    // Kept small: the bank's path and name are shared by its rows, and only
    // the part of the content shown is held.
    struct Row {
        QString path;
        QString bank;
        std::int32_t id = 0;
        QString text;  // the content on one line, cut around the match
        FoundIn field = FoundIn::Content;
        int start = 0;  // the match in `text` (Content) or in the id's digits (Id)
        int length = 0;
    };
    std::vector<Row> rows_;
};

class FindAllWindow : public QWidget {
    Q_OBJECT

public:
    // A window of its own, owned by `parent` (the main window).
    explicit FindAllWindow(QWidget* parent = nullptr);
    // Stops the search and waits for its thread.
    ~FindAllWindow() override;

    QLineEdit* edit;           // what to find
    QPushButton* findButton;   // 查找
    QTreeView* results;        // 题库 / 题号 / 内容
    FoundQuestionsModel* model;
    QLabel* status;            // progress, then what was found
    QLabel* problems;          // banks that are damaged or can't be read

    // The bank and id of a result the author opens (double-click, Enter).
    std::function<void(const QString& bankPath, std::int32_t id)> openResult;
    // Whether the open bank has changes not saved, which the search can't see.
    std::function<bool()> openBankUnsaved;

    // The folder whose banks are searched ("" is the working directory):
    // what folderOf gives when a search starts, else the one set.
    std::function<QString()> folderOf;
    void setFolder(const QString& folder) { folder_ = folder; }
    const QString& folder() const { return folder_; }

    // Searches the folder for the edit's text, stopping a search still
    // running; an empty text only clears the results.
    void startSearch();
    // Stops a running search; its thread is gone when this returns.
    void stopSearch();
    bool searching() const { return running_; }

    // At most this many questions are listed; past them the finds are only
    // counted, and the status asks for a longer text. Taken when a search starts.
    static constexpr int kDefaultRowLimit = 1000;
    void setRowLimit(int rows) { rowLimit_ = rows; }

signals:
    void bankSearched(int read, int total);
    void searchFinished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // What the worker and the window share: the stop request.
    struct Search {
        std::atomic<bool> stop{false};
    };
    void started(std::uint64_t generation, int total);
    // `finds` lists at most what is still to be shown of the `found` questions.
    void bankRead(std::uint64_t generation, const BankFinds& finds, int found);
    void finished(std::uint64_t generation);
    void showStatus();
    void openRow(const QModelIndex& index);

    QString folder_;
    QTimer* typingTimer_;
    std::shared_ptr<Search> search_;
    std::thread worker_;
    std::uint64_t generation_ = 0;  // of the search whose finds are shown
    bool running_ = false;
    int rowLimit_ = kDefaultRowLimit;
    int banksTotal_ = 0;
    int banksRead_ = 0;
    int banksWithFinds_ = 0;
    int questionsFound_ = 0;
    QStringList damaged_;
    QStringList unreadable_;
};
