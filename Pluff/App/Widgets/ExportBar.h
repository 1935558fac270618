#pragma once
// The bar at the foot of the inspector: the activity indicator (a progress ring summing up size
// estimates, descriptions and exports, with a popover listing them) and the main export button.
// While an export waits for its descriptions the bar says so ("Describing 3 of 13…") with a Stop
// that lets the export go on without them; when the export gave up on a model that took too
// long, the bar says that below until the next export starts. Main thread only.

#include "Pluff/ImageList/ActivitySummary.h"
#include "Pluff/Model/ExportStart.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVariantAnimation>
#include <QWidget>

#include <memory>
#include <optional>

namespace pluff {

class ImageListEstimates;
class SaveConfettiEmitter;
class SaveConfettiWindowController;
class UserDefaults;

// What the ring shows in one frame: the values, the arc's fraction as drawn (it eases towards the
// values' fraction), the angle of the spinning arc and the check-mark morph (0 ring … 1 check mark).
struct ExportRingFrame {
    ExportRingValues ring;
    double fraction = 0;
    double spinAngle = 0;
    double morph = 0;
};
// Draws the export progress ring (track, arc or spinning arc, check mark) into `frame`.
void paintExportRing(QPainter& painter, const QRectF& frame, const ExportRingFrame& shown, const QPalette& palette);

// The ring with its failure dot; a click opens the popover. A new fraction eases in over 0.25 s and
// the change into or out of the check mark springs (when the check mark is asked for).
class ActivityIndicator : public QAbstractButton {
    Q_OBJECT
public:
    explicit ActivityIndicator(QWidget* parent = nullptr);
    void setSnapshot(const ActivitySnapshot& snapshot);
    // The export bar never asks for it.
    void setShowsCompletionCheckmark(bool shows);
    const ActivitySnapshot& snapshot() const { return m_snapshot; }
    ExportRingValues ringValues() const;
    bool isSpinning() const { return m_spin.state() == QAbstractAnimation::Running; }
    // What the next paint draws.
    ExportRingFrame shownFrame() const;
    QSize sizeHint() const override { return {20, 20}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void follow(const ExportRingValues& ring);

    ActivitySnapshot m_snapshot;
    bool m_showsCheckmark = false;
    QVariantAnimation m_spin;
    QVariantAnimation m_fractionAnimation; // progress 0…1 of the ease from m_fractionFrom to m_fractionTo
    double m_fractionFrom = 0;
    double m_fractionTo = 0;
    QVariantAnimation m_morphAnimation;    // seconds since the check mark was asked for or dropped
    double m_morphFrom = 0;
    double m_morphTo = 0;
};

// The main export button.
class SaveImagesButton : public QPushButton {
    Q_OBJECT
public:
    explicit SaveImagesButton(const QString& title, QWidget* parent = nullptr);
    // The last pointer point over the button, and the one of the last press.
    std::optional<QPointF> pointerLocation() const { return m_pointer; }
    std::optional<QPointF> clickLocation() const { return m_click; }
    void clearClickLocation() { m_click.reset(); }
    void rememberPress() { m_click = m_pointer; }
    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;

private:
    std::optional<QPointF> m_pointer;
    std::optional<QPointF> m_click;
};

class ExportBar;

// The list of background work under the indicator.
class ActivityPopover : public QFrame {
    Q_OBJECT
public:
    explicit ActivityPopover(ExportBar& bar);
    void rebuild();

private:
    ExportBar& m_bar;
};

class ExportBar : public QWidget {
    Q_OBJECT
public:
    struct Parts {
        Model* model = nullptr;
        UserDefaults* defaults = nullptr;
        ImageListEstimates* estimates = nullptr;     // not owned; default: the shared estimator's
        ImageDescribeService* describe = nullptr;     // default: the shared service
        FilePanelHost* panelHost = nullptr;           // default: dialogs over this bar's window
        FolderAccessStore* access = nullptr;          // default: the shared store
        ExportStart::Services startServices;
        SaveConfettiWindowController* confetti = nullptr; // default: the shared one
        std::function<bool()> reduceMotion;               // default: the appearance state's
    };

    explicit ExportBar(Parts parts, QWidget* parent = nullptr);
    ~ExportBar() override;

    ActivityIndicator* indicator() const { return m_indicator; }
    SaveImagesButton* saveButton() const { return m_save; }
    QLabel* describingLabel() const { return m_describing; }
    QPushButton* stopDescribingButton() const { return m_stopDescribing; }
    QLabel* descriptionNotice() const { return m_notice; }
    ActivityPopover* popover() const { return m_popover; }
    SaveConfettiEmitter* confettiEmitter() const { return m_confetti; }
    ExportStart& exportStart() { return *m_start; }
    Model& model() { return m_model; }
    ImageListEstimates& estimates() { return *m_estimates; }
    ImageDescribeService& describe() { return m_describe; }
    ProcessParams settings() const;
    const ActivitySnapshot& snapshot() const { return m_indicator->snapshot(); }
    // Whether the export button may be pressed now; File › Export All Images follows it.
    bool canExport() const;

    // Reads the services again (coalesced per event-loop turn when scheduled).
    void refresh();
    void togglePopover();
    // The button's press: sound, click point, then the export.
    void press();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleRefresh();

    Model& m_model;
    UserDefaults& m_defaults;
    std::unique_ptr<ImageListEstimates> m_ownEstimates;
    ImageListEstimates* m_estimates;
    ImageDescribeService& m_describe;
    std::unique_ptr<FilePanelHost> m_ownHost;
    std::unique_ptr<FilePanels> m_panels;
    std::unique_ptr<ExportStart> m_start;
    void showExportDescriptions();

    ActivityIndicator* m_indicator;
    QLabel* m_describing;
    QPushButton* m_stopDescribing;
    QLabel* m_notice;
    SaveImagesButton* m_save;
    ActivityPopover* m_popover;
    SaveConfettiEmitter* m_confetti;
    bool m_refreshScheduled = false;
};

} // namespace pluff
