#pragma once
// The program's only window: the Start button runs one repair, the panel shows how it went.
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <memory>

class TBGRepair;
class TInputFence;
class TWarningBox;
namespace platform { class WarningBox; }

class TfrmMain : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    QPushButton* btnStart;
    QLabel* Panel1;

    // Makes the repair object of one click; tests count or prepare their own here.
    std::function<std::unique_ptr<TBGRepair>()> CreateRepair;

    // Runs one repair on a worker thread and writes its outcome into the panel; the window
    // keeps painting meanwhile but takes no input.
    void btnStartClick();
    bool Running() const { return FRunning; }
    // `text` as the panel shows a progress: cut at the end with an ellipsis where it is too wide.
    QString PanelFitted(const QString& text) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Outcome;
    // The tooltip of the button and the panel: the database a click will change.
    void ShowDatabase();
    Outcome runOnWorker(TBGRepair& repair);

    std::unique_ptr<TWarningBox> FWarningBox;
    std::unique_ptr<TInputFence> FInputFence;  // on an X server only
    platform::WarningBox* FPreviousBox;
    bool FRunning = false;
    bool FPlaced = false;
};
