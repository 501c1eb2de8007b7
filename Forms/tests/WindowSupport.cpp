/*
 * Sets up the window and data module for a test, counts repair objects and answers message boxes.
 * countRepairs replaces the factory the window's run uses, so each run reports to the test's
 * Counts. BoxWatcher polls by timer, which also fires inside a box's own event loop; that lets it
 * dismiss a box while the test is still blocked in the click that led to it.
 */
#include "WindowSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace wintest {

Program::Program()
{
    dmBG = dm.get();
    frm->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(frm.get()));
}

Program::~Program()
{
    // Cleared first, so the global never points at a freed data module while the rest is torn
    // down.
    dmBG = nullptr;
    dm.reset();
    frm.reset();
}

namespace {

class CountedRepair : public TBGRepair {
public:
    explicit CountedRepair(Counts& c) : c_(c) { ++c_.made; }
    ~CountedRepair() override { ++c_.freed; }

private:
    Counts& c_;
};

}  // namespace

void countRepairs(TfrmMain& frm, Counts& counts, std::function<void(int, int, const std::string&)> progress)
{
    // Counts is held by reference and must outlive every run started with this factory; progress
    // is copied.
    frm.run.createRepair = [&counts, progress] {
        auto r = std::make_unique<CountedRepair>(counts);
        if (progress)
            r->onProgress = [progress](const StepProgress& p) { progress(p.number, p.total, describe(p)); };
        return r;
    };
}

BoxWatcher::BoxWatcher(TfrmMain& frm, Dismiss how) : frm_(frm), how_(how)
{
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start(20);
}

void BoxWatcher::poll()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->isVisible() || box->property("seen").toBool()) continue;
        // Marked before dismissal, so a box that is still visible at a later tick is not recorded
        // twice.
        box->setProperty("seen", true);
        SeenBox s;
        s.title = box->windowTitle();
        s.text = box->text();
        s.icon = box->icon();
        for (QAbstractButton* b : box->buttons()) s.buttons << b->text().remove(QLatin1Char('&'));
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        s.okIsDefault = ok && box->defaultButton() == ok;
        s.okIsEscape = ok && box->escapeButton() == ok;
        s.plainText = box->textFormat() == Qt::PlainText;
        s.modal = QApplication::activeModalWidget() == box && box->isModal();
        s.parent = box->parentWidget();
        s.centre = box->frameGeometry().center();
        s.screenCentre = frm_.screen()->availableGeometry().center();
        s.cursor = QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : -1;
        s.panel = frm_.Panel1->text();
        s.running = frm_.running();
        seen.push_back(s);
        switch (how_) {
        case Dismiss::Ok: QTest::mouseClick(ok, Qt::LeftButton); break;
        case Dismiss::Escape: QTest::keyClick(box, Qt::Key_Escape); break;
        case Dismiss::CloseBox: box->close(); break;
        }
    }
}

bool waitFor(const std::function<bool()>& done, std::chrono::seconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // zero timeout.
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(20);
    }
    return true;
}

}  // namespace wintest
