#pragma once
// The program's only window: the Start button runs one repair, the panel shows how it went.
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <memory>

#include "Classes/RunController.h"

class InputFence;
class WarningDialog;
namespace platform { class WarningBox; }

class TfrmMain : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    QPushButton* btnStart;
    QLabel* Panel1;

    // The run behind the button; tests count or prepare the repair objects through its createRepair.
    RunController run;

    // Runs one repair on a worker thread and writes its outcome into the panel; the window
    // keeps painting meanwhile but takes no input.
    void btnStartClick();
    bool running() const { return run.running(); }
    // Ends the program as closing the window would: at once while no run is going, else once the run
    // has ended, instead of being refused like a close during the run.
    void quitWhenIdle();
    // `text` as the panel shows a progress: cut at the end with an ellipsis where it is too wide.
    QString panelFitted(const QString& text) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class WindowView;
    // The tooltip of the button and the panel: the database a click will change.
    void showDatabase();

    std::unique_ptr<WarningDialog> warningBox_;
    std::unique_ptr<InputFence> inputFence_;  // on an X server only
    std::unique_ptr<WindowView> view_;
    platform::WarningBox* previousBox_;
    bool placed_ = false;
    bool quitAfterRun_ = false;
};
