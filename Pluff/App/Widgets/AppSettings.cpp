/*
 * Keeps the shown tab, the stored tab and the window's fixed size in step. A tab change reaches
 * tabChosen(), which hides the panes, stores the choice, refits the window and starts a delay,
 * after which the animation brings the panes back. A change in the settings enters through
 * selectStoredTab(), which switches the tab widget and so takes the same path. The circle ends
 * because an unchanged tab is neither stored nor faded again.
 */
#include "Pluff/App/Widgets/AppSettings.h"

#include "Pluff/App/Widgets/AppSettingsEffects.h"
#include "Pluff/App/Widgets/AppSettingsGeneral.h"
#include "Pluff/App/Widgets/AppSettingsVariables.h"
#include "Pluff/Effects/EffectsController.h"
#include "Pluff/Interface/Widgets/Symbols.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "Pluff/Telemetry/AppTracking.h"
#include "Pluff/WatchedFolders/WatchedFoldersStore.h"
#include "Pluff/WatchedFolders/Widgets/AppSettingsWatchedFolders.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace pluff {

QString AppSettings::rawValue(Tab tab) { return settingsTabRawValue(tab); }

std::optional<AppSettings::Tab> AppSettings::tabFromRaw(const QString& text) { return settingsTabFromRaw(text); }

void AppSettings::setOpener(std::function<QWidget*()> open) {
    // An empty opener is passed on as empty. Wrapped in the lambda below it would look set and
    // throw when called.
    if (!open) return setSettingsOpener({});
    setSettingsOpener([open = std::move(open)] { open(); });
}

void AppSettings::open(Tab tab) { openSettings(tab); }

AppSettings::AppSettings(UserDefaults& defaults, Model& model, QWidget* parent, EffectsController* effects)
    : QWidget(parent), m_defaults(defaults), m_tabs(new QTabWidget), m_fadeInDelay(new QTimer(this)),
      m_fadeIn(new QVariantAnimation(this)) {
    setWindowTitle(tr("Settings"));
    // The window deletes itself on closing, so a pointer to it must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* general = new AppSettingsGeneral(
        defaults, [](bool consent) { AppTracking::shared().setUsageReportingConsent(consent); });
    // The pages must be added in the order of the Tab values, since shownTab(), pane() and
    // tabChosen() cast between a page's index and its Tab.
    m_tabs->addTab(general, symbolIcon("gearshape"), tr("General"));
    m_tabs->addTab(new AppSettingsWatchedFolders(model, WatchedFoldersStore::shared()),
                   symbolIcon("folder.badge.gearshape"), tr("Watched"));
    m_tabs->addTab(new AppSettingsVariables(model, defaults), symbolIcon("curlybraces"), tr("Variables"));
    m_tabs->addTab(new AppSettingsEffects(effects ? *effects : EffectsController::shared(), defaults),
                   symbolIcon("camera.filters"), tr("Effects"));
    m_fadeIn->setDuration(150);
    m_fadeIn->setStartValue(0.0);
    m_fadeIn->setEndValue(1.0);
    m_fadeIn->setEasingCurve(QEasingCurve::InQuad);
    connect(m_fadeIn, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setContentOpacity(value.toDouble()); });
    connect(m_fadeIn, &QAbstractAnimation::finished, this, [this] { setContentOpacity(1); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabs);

    m_fadeInDelay->setSingleShot(true);
    m_fadeInDelay->setInterval(250);
    connect(m_fadeInDelay, &QTimer::timeout, m_fadeIn, [this] { m_fadeIn->start(); });

    // A pane that grows or shrinks while shown (a warning line comes, a caption wraps anew) takes
    // the window with it.
    for (int i = 0; i < m_tabs->count(); ++i) m_tabs->widget(i)->installEventFilter(this);

    // Runs before currentChanged is connected, so the first tab appears at full opacity, without a
    // fade and without being written back.
    selectStoredTab();
    connect(m_tabs, &QTabWidget::currentChanged, this, &AppSettings::tabChosen);
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == QLatin1String(preferencesTabKey)) selectStoredTab();
    });
}

AppSettings::Tab AppSettings::shownTab() const {
    return static_cast<Tab>(m_tabs->currentIndex());
}

QWidget* AppSettings::pane(Tab tab) const {
    return tab == Tab::presets ? nullptr : m_tabs->widget(static_cast<int>(tab));
}

double AppSettings::contentOpacity() const { return m_opacity; }

bool AppSettings::isFadeInPending() const { return m_fadeInDelay->isActive(); }

void AppSettings::selectStoredTab() {
    // Missing or unknown text falls back to General, as does the value that has no page.
    Tab tab = tabFromRaw(m_defaults.value(preferencesTabKey).toString()).value_or(Tab::general);
    if (tab == Tab::presets) tab = Tab::general;
    m_tabs->setCurrentIndex(static_cast<int>(tab));
    fitToPane();
}

void AppSettings::tabChosen(int index) {
    if (index == m_shownIndex) return;
    m_fadeInDelay->stop();
    // A fade still running would raise the opacity again right after it is set to 0. A change 0.3
    // s after the last one meets the fade 0.05 s after its start.
    m_fadeIn->stop();
    setContentOpacity(0);
    m_shownIndex = index;
    const QString stored = rawValue(static_cast<Tab>(index));
    // A tab that came from the settings is already stored there and is not written a second time.
    if (m_defaults.value(preferencesTabKey).toString() != stored) m_defaults.setValue(preferencesTabKey, stored);
    fitToPane();
    m_fadeInDelay->start();
}

void AppSettings::setContentOpacity(double opacity) {
    m_opacity = opacity;
    for (int i = 0; i < m_tabs->count(); ++i) {
        QWidget* pane = m_tabs->widget(i);
        if (opacity >= 1) {
            // Removing the effect also deletes it, so the next hiding makes a new one for each
            // pane.
            pane->setGraphicsEffect(nullptr);
            continue;
        }
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(pane->graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(pane);
            pane->setGraphicsEffect(effect);
        }
        effect->setOpacity(opacity);
    }
}

bool AppSettings::eventFilter(QObject* watched, QEvent* event) {
    // Other panes are passed over because their height does not count towards the window. The flag
    // folds a burst of layout requests into one refit on the next turn of the event loop, and the
    // event itself still goes on to the pane.
    if (event->type() == QEvent::LayoutRequest && watched == m_tabs->currentWidget() && !m_refitScheduled) {
        m_refitScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_refitScheduled = false;
            fitToPane();
        });
    }
    return QWidget::eventFilter(watched, event);
}

// The window takes the selected pane's height: the tab widget sizes itself by the pages whose
// height is not ignored.
void AppSettings::fitToPane() {
    m_shownIndex = m_tabs->currentIndex();
    for (int i = 0; i < m_tabs->count(); ++i)
        m_tabs->widget(i)->setSizePolicy(QSizePolicy::Preferred,
                                         i == m_shownIndex ? QSizePolicy::Fixed : QSizePolicy::Ignored);
    // The page's width inside the tab frame, so wrapped captions are measured as they will be drawn.
    const int frame = m_tabs->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, m_tabs);
    // Must come before the size hint is read below, because the wrapping width decides the height.
    // With a frame of 2 the pane is fitted to 620 - 4 = 616.
    if (auto* pane = qobject_cast<SettingsPane*>(m_tabs->currentWidget())) pane->setFitWidth(windowWidth - 2 * frame);
    const int tabBar = m_tabs->tabBar()->sizeHint().height();
    const int pane = m_tabs->currentWidget()->sizeHint().height();
    // The frame counts at top and bottom: a tab bar of 30, a pane of 400 and a frame of 2 make
    // 434.
    const QSize size(windowWidth, tabBar + pane + 2 * frame);
    // A fixed size sets minimum and maximum alike, so if both match, the size is already in force
    // and is left alone.
    if (size != minimumSize() || size != maximumSize()) setFixedSize(size);
}

} // namespace pluff
