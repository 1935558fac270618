#pragma once
// The parts of the showcase window: the photo wells, the filter thumbnails, the four sections, the
// output settings and the export bar. Each shows what the model holds and is refreshed on the
// model's `changed`; text being typed is never replaced while it has the focus.

#include "Pluff/Showcase/ShowcaseModel.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMimeData;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSlider;
class QSpinBox;
class QVBoxLayout;

namespace pluff {

class EffectThumbnailRenderer;

// One line of text that, when it does not fit, is cut in the middle ("/home/…/export") so both its
// start and its end stay readable. `text()` is the whole text.
class MiddleTruncatedLabel : public QLabel {
    Q_OBJECT
public:
    explicit MiddleTruncatedLabel(QWidget* parent = nullptr);
    QString shownText() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A 180 × 120 drop target showing a picture, or "Drop a photo here"; outlined while a drag of
// files hovers over it.
class PhotoWell : public QFrame {
    Q_OBJECT
public:
    explicit PhotoWell(std::function<void(const std::vector<std::filesystem::path>&)> onDrop, QWidget* parent = nullptr);
    void setPicture(const std::optional<Image>& picture);
    bool isTargeted() const { return targeted_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    std::function<void(const std::vector<std::filesystem::path>&)> onDrop_;
    QImage picture_;
    bool targeted_ = false;
};

// A square thumbnail of an effect on a source picture, rendered (at twice its size in pixels) once
// it is on show and again when its key changes; hidden rows ask for nothing.
class FilterThumbnail : public QWidget {
    Q_OBJECT
public:
    FilterThumbnail(int size, QWidget* parent = nullptr);
    ~FilterThumbnail() override;
    void setContent(const std::optional<Image>& source, const std::string& photoKey, std::shared_ptr<const Effect> effect);
    // "showcase|<photo key>|ready or none|<effect id>|<size as a double>"
    const std::string& key() const { return key_; }
    int pixelSize() const { return size_ * 2; }
    const EffectThumbnailRenderer& renderer() const { return *renderer_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void request();
    int size_;
    std::optional<Image> source_;
    std::shared_ptr<const Effect> effect_;
    std::string key_;
    std::string requestedKey_;
    std::unique_ptr<EffectThumbnailRenderer> renderer_;
};

// The part of a section that lists the selected packs' filters with All / None. A row is built
// when it first comes into view in the section's scroll area.
class FilterListView : public QWidget {
    Q_OBJECT
public:
    enum class Kind { showcase, gallery };
    FilterListView(ShowcaseModel& model, Kind kind, QWidget* parent = nullptr);
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void scheduleBuildingRowsInView();
    void buildRowsInView();
    QWidget* makeRow(const ShowcaseFilterRef& ref);
    void fillRow(QWidget* widget, const ShowcaseFilterRef& ref);
    void refreshRow(const ShowcaseFilterRef& ref); // a row that was built
    ShowcaseModel& model_;
    Kind kind_;
    QVBoxLayout* rows_ = nullptr;
    QLabel* hint_ = nullptr;
    std::string structure_;
    struct Row {
        QCheckBox* tick = nullptr;
        QLabel* tagline = nullptr;
        QLabel* edited = nullptr;
        QWidget* busy = nullptr;
        QPushButton* regenerate = nullptr;
        QPlainTextEdit* description = nullptr;
        QLabel* error = nullptr;
        FilterThumbnail* thumbnail = nullptr;
    };
    std::map<std::string, Row> rowWidgets_; // the rows built so far
    std::vector<QPointer<QWidget>> lazyRows_; // rows not built yet
    QPointer<QScrollArea> watchedScrollArea_;
    bool buildScheduled_ = false;
};

class ShowcaseSectionView : public QWidget {
    Q_OBJECT
public:
    explicit ShowcaseSectionView(ShowcaseModel& model, QWidget* parent = nullptr);
    void refresh();

private:
    ShowcaseModel& model_;
    PhotoWell* well_ = nullptr;
    QLabel* photoName_ = nullptr;
    QSlider* intensity_ = nullptr;
    QLabel* percent_ = nullptr;
    QWidget* describeRow_ = nullptr;
    QPushButton* generateAll_ = nullptr;
    QCheckBox* replace_ = nullptr;
    FilterListView* filters_ = nullptr;
};

class GallerySectionView : public QWidget {
    Q_OBJECT
public:
    explicit GallerySectionView(ShowcaseModel& model, QWidget* parent = nullptr);
    void refresh();

private:
    ShowcaseModel& model_;
    QFrame* box_ = nullptr;
    QVBoxLayout* photos_ = nullptr;
    std::string structure_;
    QRadioButton* spread_ = nullptr;
    QRadioButton* every_ = nullptr;
    QSpinBox* perPhoto_ = nullptr;
    QLabel* summary_ = nullptr;
    FilterListView* filters_ = nullptr;
};

class PacksSectionView : public QWidget {
    Q_OBJECT
public:
    explicit PacksSectionView(ShowcaseModel& model, QWidget* parent = nullptr);
    void refresh();

private:
    struct Card {
        QLabel* count = nullptr;
        QLineEdit* path = nullptr;
        QLabel* pathError = nullptr;
        QLineEdit* price = nullptr;
        QCheckBox* free = nullptr;
        QLabel* priceError = nullptr;
        QLineEdit* tagline = nullptr;
        QLabel* words = nullptr;
        QLabel* edited = nullptr;
        QWidget* busy = nullptr;
        QPushButton* regenerate = nullptr;
        QPlainTextEdit* description = nullptr;
        QLabel* error = nullptr;
    };
    QWidget* makeCard(const std::shared_ptr<PluffPack>& pack);
    ShowcaseModel& model_;
    QWidget* header_ = nullptr;
    QPushButton* generateAll_ = nullptr;
    QCheckBox* replace_ = nullptr;
    QLabel* hint_ = nullptr;
    QVBoxLayout* notices_ = nullptr;
    QVBoxLayout* cards_ = nullptr;
    std::string structure_;
    std::map<std::string, Card> cardWidgets_;
};

class HeroSectionView : public QWidget {
    Q_OBJECT
public:
    explicit HeroSectionView(ShowcaseModel& model, QWidget* parent = nullptr);
    void refresh();

private:
    struct Card {
        PhotoWell* well = nullptr;
        MiddleTruncatedLabel* photoName = nullptr;
        QComboBox* filter = nullptr;
        QSlider* intensity = nullptr;
        QLabel* percent = nullptr;
        FilterThumbnail* thumbnail = nullptr;
    };
    QWidget* makeCard(const std::shared_ptr<PluffPack>& pack);
    ShowcaseModel& model_;
    QLineEdit* width_ = nullptr;
    QLabel* hint_ = nullptr;
    QVBoxLayout* cards_ = nullptr;
    std::string structure_;
    std::map<std::string, Card> cardWidgets_;
};

class ShowcaseOutputView : public QWidget {
    Q_OBJECT
public:
    explicit ShowcaseOutputView(ShowcaseModel& model, QWidget* parent = nullptr);
    void refresh();
    // The slider's value as a stored quality: whole, halves away from zero.
    static int qualityFromSlider(double value);

private:
    ShowcaseModel& model_;
    QPushButton* folderButton_ = nullptr;
    MiddleTruncatedLabel* folder_ = nullptr;
    QPushButton* chooseFolder_ = nullptr;
    QComboBox* format_ = nullptr;
    QSlider* quality_ = nullptr;
    QLabel* qualityValue_ = nullptr;
    QLineEdit* longEdge_ = nullptr;
    QCheckBox* extra_ = nullptr;
    QLineEdit* extraSize_ = nullptr;
    QRadioButton* replace_ = nullptr;
    QRadioButton* skip_ = nullptr;
    std::map<std::string, QCheckBox*> stages_;
    QLabel* keyNote_ = nullptr;
};

class ShowcaseExportBar : public QWidget {
    Q_OBJECT
public:
    explicit ShowcaseExportBar(ShowcaseModel& model, QWidget* parent = nullptr);
    void refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The issue list is as tall as its lines at the bar's width, at most 70 points; it scrolls
    // beyond that.
    void fitIssues();
    ShowcaseModel& model_;
    QWidget* issuesArea_ = nullptr;
    QLabel* issues_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* show_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* exportTo_ = nullptr;
    QPushButton* export_ = nullptr;
};

// Files dropped on a widget, as local paths.
std::vector<std::filesystem::path> droppedFiles(const QMimeData* data);

} // namespace pluff
