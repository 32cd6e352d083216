/*
 * Checks that the main window paints the field holding keyboard focus with a fixed highlight
 * colour and gives the field that loses focus its own background back. Each test builds a fresh
 * TfrmKVR over a temporary directory with a fixed clock, shows it active, and keeps edtFK's colour
 * as the reference for an unpainted line edit. Focus moves through focusOn, and every colour is
 * read through CWykonawca::backgroundOf. The tests cover line edits, combo boxes and spin boxes,
 * controls that are left alone, direct calls to paintField, and a focused field deleted before
 * focus moves on.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "GuiTestSupport.h"
#include "WindowControls.h"
#include "platform/Clock.h"
#include "shell/CWykonawca.h"
#include "shell/TfrmKVR.h"

namespace {

// Registering the environment in a namespace-scope initialiser makes gtest set it up before any
// test in this binary runs; the pointer itself is never used.
const auto* const kConfigHome = ::testing::AddGlobalTestEnvironment(new IsolatedConfigHome);

// A line edit of a class of its own: matched by exact class name, so never painted.
class DerivedEdit : public QLineEdit {
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;
};

// Tests compare with this colour exactly, so a change to the painted colour must be made here as
// well.
const QColor kHighlight(196, 234, 238);

class FocusHighlighterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal assertion in SetUp skips the test body, so no test reaches a null window.
        ASSERT_TRUE(dir.isValid());
        window = std::make_unique<TfrmKVR>(clock, dir.path());
        ASSERT_TRUE(showActive(*window));
        // Read right after the window is shown and before any test moves focus; tests treat it as
        // the colour of a line edit that is not highlighted.
        normalBase = baseOf(control<QLineEdit>(*window, "edtFK"));
    }

    static QColor baseOf(const QWidget* w) { return CWykonawca::backgroundOf(w); }

    void onPage(QWidget* page)
    {
        // Events posted by the page switch are handled before the test goes on, so later focus
        // moves and colour reads see the new page in place.
        control<QStackedWidget>(*window, "pgKVR")->setCurrentWidget(page);
        QCoreApplication::processEvents();
    }

    QTemporaryDir dir;
    // A fixed time keeps every date the window derives the same on every run.
    FixedClock clock{QDateTime(QDate(2024, 3, 15), QTime(10, 0))};
    std::unique_ptr<TfrmKVR> window;
    QColor normalBase;
};

TEST_F(FocusHighlighterTest, TabbingBetweenFieldsMovesTheHighlight)
{
    TfrmKVR& w = *window;
    focusOn(control<QLineEdit>(w, "edtFK"));
    EXPECT_EQ(baseOf(control<QLineEdit>(w, "edtFK")), kHighlight);

    focusOn(control<QLineEdit>(w, "edtArchFK"));
    // Moving focus must both paint the new field and put normalBase back on the old one, so the
    // highlighter has to remember which field it painted last.
    EXPECT_EQ(baseOf(control<QLineEdit>(w, "edtFK")), normalBase);
    EXPECT_EQ(baseOf(control<QLineEdit>(w, "edtArchFK")), kHighlight);

    // A drop-down list and the spin edit are painted too.
    const QColor comboFace = baseOf(control<QComboBox>(w, "cmbKodFK"));
    // comboFace is read before the combo box gets focus and is what it must show again once focus
    // leaves; a combo box is not compared against normalBase.
    focusOn(control<QComboBox>(w, "cmbKodFK"));
    EXPECT_EQ(baseOf(control<QLineEdit>(w, "edtArchFK")), normalBase);
    EXPECT_EQ(baseOf(control<QComboBox>(w, "cmbKodFK")), kHighlight);
    focusOn(control<QSpinBox>(w, "edtDzienFK"));
    EXPECT_EQ(baseOf(control<QComboBox>(w, "cmbKodFK")), comboFace);
    EXPECT_EQ(baseOf(control<QSpinBox>(w, "edtDzienFK")), kHighlight);
}

TEST_F(FocusHighlighterTest, EachFieldGetsItsOwnBackgroundBack)
{
    TfrmKVR& w = *window;
    w.setFtpFieldsEnabled(true);  // the SFTP fields are white
    // edtRok's own colour is read on the settings page once the SFTP fields are enabled; the
    // checks below expect white back on edtUzytkownik and yearBase on edtRok, not one shared
    // colour.
    onPage(control<QWidget>(w, "tbsUstawienia"));
    const QColor yearBase = baseOf(control<QLineEdit>(w, "edtRok"));

    focusOn(control<QLineEdit>(w, "edtUzytkownik"));
    EXPECT_EQ(baseOf(control<QLineEdit>(w, "edtUzytkownik")), kHighlight);
    focusOn(control<QLineEdit>(w, "edtRok"));
    EXPECT_EQ(baseOf(control<QLineEdit>(w, "edtUzytkownik")), QColor(Qt::white));
    EXPECT_EQ(baseOf(control<QLineEdit>(w, "edtRok")), kHighlight);
    focusOn(control<QLineEdit>(w, "edtUzytkownik"));
    EXPECT_EQ(baseOf(control<QLineEdit>(w, "edtRok")), yearBase);
    EXPECT_EQ(baseOf(control<QLineEdit>(w, "edtUzytkownik")), kHighlight);
}

TEST_F(FocusHighlighterTest, ControlsOfOtherKindsAreNotPainted)
{
    TfrmKVR& w = *window;
    auto* readOnly = new QLineEdit(QStringLiteral("tylko do odczytu"), control<QGroupBox>(w, "gbxFK"));
    readOnly->setReadOnly(true);
    auto* derived = new DerivedEdit(control<QGroupBox>(w, "gbxFK"));
    // Both extra edits go into gbxFK's layout and are shown so that they can take focus like the
    // window's own controls.
    control<QGroupBox>(w, "gbxFK")->layout()->addWidget(readOnly);
    control<QGroupBox>(w, "gbxFK")->layout()->addWidget(derived);
    readOnly->show();
    derived->show();

    struct Case {
        const char* name;
        QWidget* control;
    };
    const Case cases[] = {{"check box", control<QCheckBox>(w, "chbWindows")},
                          {"read-only edit", readOnly},
                          {"derived edit", derived}};
    // For each case: highlight edtFK, move focus to the control, and check that edtFK lost its
    // highlight while the control kept its colour; then move back and check the control's colour
    // once more.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QColor own = baseOf(c.control);
        focusOn(control<QLineEdit>(w, "edtFK"));
        ASSERT_EQ(baseOf(control<QLineEdit>(w, "edtFK")), kHighlight);
        focusOn(c.control);
        // Focus must really have arrived, otherwise an unchanged colour would prove nothing.
        ASSERT_EQ(QApplication::focusWidget(), c.control);
        EXPECT_EQ(baseOf(control<QLineEdit>(w, "edtFK")), normalBase);
        EXPECT_EQ(baseOf(c.control), own);
        focusOn(control<QLineEdit>(w, "edtFK"));
        EXPECT_EQ(baseOf(c.control), own);
    }
}

TEST_F(FocusHighlighterTest, PaintFieldSkipsDisabledAndUntabbableControls)
{
    TfrmKVR& w = *window;
    // paintField's bool result and the colour afterwards are checked separately, since a true
    // result for the check box still leaves it unpainted.
    CWykonawca& h = w.highlighter();
    EXPECT_FALSE(h.paintField(nullptr, kHighlight, true));
    EXPECT_FALSE(
        h.paintField(control<QLineEdit>(w, "edtWersjaKVR"), kHighlight, true));  // disabled, no tab stop
    EXPECT_NE(baseOf(control<QLineEdit>(w, "edtWersjaKVR")), kHighlight);
    EXPECT_TRUE(h.paintField(control<QCheckBox>(w, "chbWindows"), kHighlight, true));  // passes, not painted
    EXPECT_NE(baseOf(control<QCheckBox>(w, "chbWindows")), kHighlight);
}

TEST_F(FocusHighlighterTest, ADestroyedFieldIsForgotten)
{
    TfrmKVR& w = *window;
    auto* temporary = new QLineEdit(control<QGroupBox>(w, "gbxStart"));
    temporary->show();
    // The temporary edit lies in gbxStart on the Start page, so that page is shown before the edit
    // is focused.
    onPage(control<QWidget>(w, "tbsStart"));
    focusOn(temporary);
    EXPECT_EQ(w.highlighter().previousControl(), temporary);
    // The field the highlighter last recorded is deleted; the next focus move must still paint
    // edtFK and record it as previousControl.
    delete temporary;
    onPage(control<QWidget>(w, "tbsFK"));
    focusOn(control<QLineEdit>(w, "edtFK"));
    EXPECT_EQ(baseOf(control<QLineEdit>(w, "edtFK")), kHighlight);
    EXPECT_EQ(w.highlighter().previousControl(), control<QLineEdit>(w, "edtFK"));
}

}  // namespace

#include "focus_highlighter_test.moc"
